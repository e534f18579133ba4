// module_dabialoop: the operations the main program does not call (see the
// end of module_dabialoop.hpp). The set-up and readobstxt run through them.
#include <algorithm>
#include <cstddef>

#include "model/config/module_date_utils_rt.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace mpp = module_mpp_land;
using tavren::Array1;

namespace module_dabialoop {

// Works backwards from khour hours after start: column w + 1 is read for end minus w times obsdt,
// so column 1 is the newest time. With khour 3, obsdt 3600 and a start at 00:00:00, end is
// 03:00:00 and w = 2 reads 01:00:00 into column 3. Each local station's row then goes through
// interpmissing as one series.
void readobs(const std::string &start, int khour) {
    namespace da = module_zorv_hybridda;
    std::string end(19, ' ');
    module_date_utils_rt::geth_newdate(end, tavren::fit_text(start, 19), khour * 3600);
    tavren::msg_record("end date = ", end);
    // Every process runs every column: each is one broadcast.
    for (int w = 0; w < nts; ++w) {
        std::string date(19, ' ');
        module_date_utils_rt::geth_newdate(date, end, -static_cast<int>(da::obsdt) * w);
        if (w < static_cast<int>(pairdate.size()))
            pairdate[static_cast<std::size_t>(w)] = date;
        readobstxt(w + 1, date);
    }
    // This test has to follow the loop: a process that holds no obspair must still have joined
    // every broadcast above.
    if (!obspair.allocated())
        return;
    const int n = std::min(nts, obspair.extent(2));
    std::vector<float> v(static_cast<std::size_t>(std::max(n, 0)));
    for (int j = 1; j <= std::min(lnumobs, obspair.extent(1)); ++j) {
        for (int c = 1; c <= n; ++c)
            v[static_cast<std::size_t>(c - 1)] = obspair(j, c);
        interpmissing(v, n, da::maxbadnum);
        for (int c = 1; c <= n; ++c)
            obspair(j, c) = v[static_cast<std::size_t>(c - 1)];
    }
}

void readobsarr(Array1<float> &dst, int count, const std::string &date) {
    readobsarr_drv(dst, count, date);
}

// Only the first nadjustlist entries count, cut to the real length of adjustlist; a zero or
// negative count matches no id.
bool checkobslist(int id) {
    const int n = std::min(nadjustlist, static_cast<int>(adjustlist.size()));
    if (n <= 0)
        return false;
    const auto end = adjustlist.begin() + n;
    return std::find(adjustlist.begin(), end, id) != end;
}

void decompobs_real(std::span<float> global, std::span<float> local) {
    if (local.size() < static_cast<std::size_t>(std::max(lnumobs, 0)))
        hydro_stop("decompobs_real: " + std::to_string(local.size()) + " values for the " +
                   std::to_string(lnumobs) + " local stations");
    // Every process takes the I/O process's station values; the broadcast
    // stops the run when global is shorter than gnumobs.
    mpp::mpp_land_bcast_real(gnumobs, global);
    for (int j = 1; j <= std::min(lnumobs, static_cast<int>(lobs2gobs.size())); ++j) {
        // Station numbers are 1-based and the spans 0-based: lobs2gobs(2) = 5 copies global[4] to
        // local[1]. A station without a valid global number keeps the value local came in with.
        const int s = lobs2gobs(j);
        if (s >= 1 && s <= gnumobs)
            local[static_cast<std::size_t>(j - 1)] = global[static_cast<std::size_t>(s - 1)];
    }
}

void getobsorder(const Array1<int> &v) {
    const int n = std::min(
        {lnumobs, static_cast<int>(lobsorder.size()), static_cast<int>(lobslist2mod.size())});
    for (int j = 1; j <= n; ++j) {
        // With lobslist2mod(1) = 7 and v(7) = 3, lobsorder(1) becomes 3; an index outside v gives
        // 0.
        const int l = lobslist2mod(j);
        lobsorder(j) = l >= 1 && l <= static_cast<int>(v.size()) ? v(l) : 0;
    }
}

} // namespace module_dabialoop
