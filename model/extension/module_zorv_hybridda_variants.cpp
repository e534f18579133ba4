// module_zorv_hybridda: the operations the standalone program does not call
// (see the end of module_zorv_hybridda.hpp). The nudging, the intake and the
// mode-4 step of the called forms run through the first three.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_date_utils_rt.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/io/module_HYDRO_io_getters.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;
using tavren::Array1;
using tavren::msg_record;

namespace module_zorv_hybridda {

tavren::Array2<float> refkdt_2d;
bool readrefkdt = false;

namespace {

int size_of(const auto &a) {
    return static_cast<int>(a.size());
}

// countda := c + 1, or 1 past the last sub-step of the interval.
void advance_count(int c) {
    countda = c + 1 > ncounts ? 1 : c + 1;
}

} // namespace

void getcurrqlink_old(Array1<float> &qout, int n, const Array1<int> &to_node,
                      const Array1<int> &list, int count) {
    if (ncounts < 1)
        return; // the weight c / ncounts is undefined
    const int c = countda;
    const auto len = static_cast<std::size_t>(std::max(n, 0));
    nudge_links(qout.span().first(std::min(len, qout.size())), qlink2.span(), mask1.span(),
                mask2.span(), to_node.span(), list.span(), count, c, ncounts);
    advance_count(c);
}

void getcurrqlink_old_org(Array1<float> &out) {
    const auto &rt = module_RT_data::rt_domain(1);
    const int n = std::min({nlinks, size_of(out), size_of(qlink1), size_of(qlink2), size_of(mask1),
                            size_of(mask2), rt.qlink.allocated() ? rt.qlink.extent(1) : 0});
    const int c = countda;
    for (int l = 1; l <= n; ++l) {
        const float flow = rt.qlink(l, 1);
        const bool before = mask1(l) >= 0.0f, now = mask2(l) >= 0.0f;
        if (ncounts < 1 || (!before && !now)) {
            out(l) = flow;           // no weight, or nothing observed (case D)
        } else if (before && !now) { // case A: back toward the link's own flow
            qlink2(l) = flow;
            out(l) = nudge_toward(qlink1(l), flow, c, ncounts);
        } else { // cases B and C: toward the observation
            qlink1(l) = flow;
            out(l) = nudge_toward(flow, qlink2(l), c, ncounts);
        }
    }
    if (ncounts >= 1)
        advance_count(c);
}

void addonobs() {
    readobs();
    auto &rt = module_RT_data::rt_domain(1);
    const int n = std::min(
        {nlinks, size_of(rt.qlinkObs), size_of(rt.maskObs), size_of(qlink2), size_of(mask2)});
    for (int l = 1; l <= n; ++l) {
        rt.qlinkObs(l) = qlink2(l);
        rt.maskObs(l) = mask2(l);
    }
}

void readobsfarr() {
    std::string &next = module_dabe_data::nextobsdate;
    module_date_utils_rt::geth_newdate(next, std::string(next),
                                       static_cast<int>(std::lround(obsdt)));
    readobsarr_drv(qlink2, nlinks, next);
    mask2 = qlink2;
    qlink1_from_flow();
}

void update(int i, int j, float &r1, float &r2) {
    if (!readrefkdt)
        return;
    if (!refkdt_2d.allocated() || i < 1 || j < 1 || i > refkdt_2d.extent(1) ||
        j > refkdt_2d.extent(2))
        hydro_stop("update: cell (" + std::to_string(i) + ", " + std::to_string(j) +
                   ") is outside refkdt_2d");
    r1 = r2 = refkdt_2d(i, j);
    if (r1 <= 0.0f) {
        msg_record("refkdt_2d(i,j), i, j = ", r1, i, j, ix, jx);
        hydro_stop("Fatal error refkdt <= 0.  ");
    }
}

void getdimen() {
    const std::string seg(tavren::trim_trailing(seginfofile));
    msg_record("read the dimension from ", seg);
    auto nc = tavren::NcFile::try_open(seg);
    if (!nc)
        hydro_stop("getdimen: cannot open the segment file " + seg);
    const auto n = nc->inq_dimlen("n");
    if (!n)
        hydro_stop("getdimen: no dimension n in the segment file " + seg);
    gnlinks = static_cast<int>(*n);
    int count = 0;
    getattint(seg, "obs_num", count);
    nobs = obs_num = count;
    g_nobs = std::max(nobs, gnlinks);
}

void findobs(int &result, const std::string &name) {
    result = -99;
    const std::string text(tavren::trim_trailing(name));
    if (text.find_first_not_of(' ') == std::string::npos)
        return;
    // A name that is not a number is not a station either: it warns as well.
    bool zero = false;
    try {
        std::istringstream in(text);
        tavren::FreeFormatReader r(in, "findobs");
        int k = -1;
        r.read(k);
        zero = k == 0;
    } catch (const tavren::TextReadError &) {
    }
    if (!(zero && obs_num > 0))
        msg_record("Warning, obs not found ", text);
}

void readkro() {}

void readrtnc() {}

} // namespace module_zorv_hybridda
