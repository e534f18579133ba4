// module_dabialoop: pass-loop stations and series (see module_dabialoop.hpp).
#include "model/extension/module_dabialoop.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/freeformat.hpp"
#include "support/messages.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
using tavren::Array1;

namespace module_dabialoop {

int gnumobs = 0;
Array1<int> gid2obslist;
int lnumobs = 0;
Array1<int> lobslist2mod, lobs2gobs;
int nts = 0, ntse = 0;
int nadjustlist = 0;
Array1<int> adjustlist;
tavren::Array2<float> obspair;
std::vector<std::string> pairdate;

void clear_state() {
    gnumobs = lnumobs = nts = ntse = nadjustlist = 0;
    gid2obslist = {};
    lobslist2mod = {};
    lobs2gobs = {};
    adjustlist = {};
    obspair = {};
    pairdate.clear();
}

std::vector<int> read_adjust_list(const std::string &path) {
    std::vector<int> ids;
    std::ifstream in(path);
    if (!in)
        return ids;
    tavren::FreeFormatReader r(in, path);
    try {
        while (true) {
            float a = 0.0f, b = 0.0f;
            int id = 0;
            r.read(a, b, id);
            ids.push_back(id > 0 ? id : 0);
        }
    } catch (const tavren::TextReadError &) {
        // End of the file or the first unreadable record.
    }
    return ids;
}

void interpmissing(std::span<float> v, int n, int &limit) {
    n = std::min(n, static_cast<int>(v.size()));
    auto at = [&](int k) -> float & { return v[static_cast<std::size_t>(k - 1)]; };
    auto reject = [&] {
        for (int k = 1; k <= n; ++k)
            at(k) = -999.0f;
    };
    if (limit == 0)
        limit = n / 10;
    const int big = limit < 0 ? -limit : limit;
    int run = 0, total = 0;
    for (int k = 1; k <= n; ++k) {
        if (at(k) < 0.0f) {
            ++run;
            ++total;
        } else {
            run = 0;
        }
        if (run >= big) {
            reject();
            return;
        }
    }
    if (limit > 0 && total > limit)
        reject();
    if (n >= 1 && at(1) < 0.0f)
        for (int k = 2; k <= n; ++k)
            if (at(k) >= 0.0f) {
                at(1) = at(k);
                break;
            }
    if (n >= 3 && at(n) < 0.0f)
        for (int k = n - 1; k >= 2; --k)
            if (at(k) >= 0.0f) {
                at(n) = at(k);
                break;
            }
    for (int k = 2; k <= n - 1; ++k) {
        if (at(k) >= 0.0f)
            continue;
        int m = 0;
        for (int t = k + 1; t <= n; ++t)
            if (at(t) >= 0.0f) {
                m = t;
                break;
            }
        if (m == 0) {
            reject();
            return;
        }
        const float d = static_cast<float>(m - k);
        at(k) = (d / (d + 1.0f)) * at(k - 1) + at(m) / (d + 1.0f);
    }
}

void readobstxt(int c, const std::string &date) {
    namespace da = module_zorv_hybridda;
    const std::string name = da::obs_file_name(da::obsdir, date);
    const bool io = mpp::my_id == mpp::io_id;
    // The I/O process tests the file and broadcasts the answer: processes
    // that saw different directories would otherwise part at the broadcast.
    int found = 0;
    if (io) {
        std::error_code ec;
        found = fs::exists(name, ec) ? 1 : 0;
    }
    mpp::mpp_land_bcast_int1(found);
    if (found != 1) {
        tavren::msg_line("Warning: " + name + " does not exist. ");
        return;
    }
    std::vector<float> buf(static_cast<std::size_t>(std::max(gnumobs, 1)), -9999.0f);
    if (io) {
        for (const auto &rec : da::read_obs_text(name, 4)) {
            const int id = rec.station;
            if (id < 1 || nadjustlist <= 0 || id > static_cast<int>(gid2obslist.size()))
                continue;
            const auto end = adjustlist.begin() + nadjustlist;
            if (std::find(adjustlist.begin(), end, id) == end)
                continue;
            const int s = gid2obslist(id);
            if (s >= 1 && s <= gnumobs)
                buf[static_cast<std::size_t>(s - 1)] = rec.value;
        }
    }
    if (c >= 1 && c <= static_cast<int>(pairdate.size()))
        pairdate[static_cast<std::size_t>(c - 1)] = date;
    mpp::mpp_land_bcast_real(gnumobs, buf);
    if (!obspair.allocated() || c < 1 || c > obspair.extent(2))
        return;
    for (int j = 1; j <= lnumobs; ++j) {
        const int s = lobs2gobs(j);
        if (s >= 1 && s <= gnumobs)
            obspair(j, c) = buf[static_cast<std::size_t>(s - 1)];
    }
}

} // namespace module_dabialoop

void readobsarr_drv(Array1<float> &dst, int, const std::string &date) {
    using namespace module_dabialoop;
    int t = 0;
    for (int c = std::min(nts, static_cast<int>(pairdate.size())); c >= 1; --c)
        if (pairdate[static_cast<std::size_t>(c - 1)].substr(0, 19) == date.substr(0, 19)) {
            t = c;
            break;
        }
    if (t == 0 || !obspair.allocated())
        return;
    for (int j = 1; j <= lnumobs; ++j) {
        const int l = lobslist2mod(j);
        if (l >= 1 && l <= static_cast<int>(dst.size()))
            dst(l) = obspair(j, t);
    }
}
