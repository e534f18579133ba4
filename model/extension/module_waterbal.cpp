// The per-segment water balance (see module_waterbal.hpp).
#include "model/extension/module_waterbal.hpp"

#include <algorithm>
#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/io/module_HYDRO_io_getters.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace mpp = module_mpp_land;
namespace dd = module_dabe_data;
namespace dl = module_dabialoop;

namespace module_waterbal {

// Set by balance_ini and read by all routines below. The accumulators grow during a pass and are
// turned into station balances by run_calbalance, which then sets them back to zero.
float cellarea = 0.0f;
int ixrt = 0, jxrt = 0, nlinks = 0, gnlinks = 0;
tavren::Array2<double> acc_sfcwater;
tavren::Array1<double> cvol0, accdischarge;

void clear_state() {
    cellarea = 0.0f;
    ixrt = jxrt = nlinks = gnlinks = 0;
    acc_sfcwater = {};
    cvol0 = {};
    accdischarge = {};
}

namespace {

// The segment of local link l, 0 when it has none or l is no local link.
int segment_of_link(int l) {
    // Segment 0 stands for none and is refused by in_segments, so callers need no separate test
    // for a bad link.
    if (l < 1 || !dd::mseg_l.allocated() || l > static_cast<int>(dd::mseg_l.size()))
        return 0;
    return dd::mseg_l(l);
}

// Guards the s - 1 index into per-segment lists, which hold gnlinks entries.
bool in_segments(int s) {
    return s >= 1 && s <= gnlinks;
}

} // namespace

// May be called again: arrays are allocated the first time and the accumulators zeroed each time,
// while station balances already present are kept.
void balance_ini() {
    const auto &rt = module_RT_data::rt_domain(1);
    ixrt = rt.ixrt;
    jxrt = rt.jxrt;
    nlinks = rt.nlinks;
    gnlinks = rt.gnlinks;
    const float dx = module_namelist::nlst_rt(1).DXRT;
    cellarea = dx * dx;
    if (!cvol0.allocated())
        cvol0 = tavren::Array1<double>(std::max(nlinks, 1));
    if (!acc_sfcwater.allocated())
        acc_sfcwater = tavren::Array2<double>(ixrt, jxrt);
    const int nobs = std::max(dl::lnumobs, 1);
    if (!accdischarge.allocated())
        accdischarge = tavren::Array1<double>(nobs);
    if (!dd::lobsbalance.allocated()) {
        // A station that no evaluation has reached counts as failed.
        dd::lobsbalance = tavren::Array1<double>(nobs);
        dd::lobsbalance.fill(0.0);
    }
    acc_sfcwater.fill(0.0);
    accdischarge.fill(0.0);
    cvol0.fill(0.0);
    // Volumes are held as depths over one routing cell, the same measure as the discharge. With
    // DXRT = 100 the cell area is 10000, and a volume of 50000 becomes 5.0.
    if (nlinks > 0 && rt.cvol.allocated())
        for (int k = 1; k <= nlinks && k <= static_cast<int>(rt.cvol.size()); ++k)
            cvol0(k) = static_cast<double>(rt.cvol(k) / cellarea);
}

// The loop below runs over the whole accumulator, so a field of another shape or too few values
// stops the run before anything is read out of bounds.
void accsfcwater(std::span<const float> field, int ixrt_in, int jxrt_in) {
    if (ixrt_in != ixrt || jxrt_in != jxrt ||
        field.size() < static_cast<std::size_t>(ixrt) * static_cast<std::size_t>(jxrt))
        hydro_stop("drv_waterbacc: the surface water input holds " + std::to_string(field.size()) +
                   " values of " + std::to_string(ixrt_in) + " x " + std::to_string(jxrt_in) +
                   " cells; the water balance was set up for " + std::to_string(ixrt) + " x " +
                   std::to_string(jxrt));
    double *acc = acc_sfcwater.data();
    const std::size_t n = acc_sfcwater.size();
    // Each value is scaled by 1/1000, so 2.5 adds 0.0025. Summing in double keeps small additions
    // from being lost in a large total.
    for (std::size_t c = 0; c < n; ++c)
        acc[c] += static_cast<double>(field[c] / 1000.0f);
}

// Adds this process's share of water and cell counts to both lists, which the caller must have
// sized to gnlinks and zeroed.
void landwaterin(std::vector<double> &landwater, std::vector<double> &ncell) {
    const bool io = mpp::my_id == mpp::io_id;
    const std::size_t whole =
        static_cast<std::size_t>(mpp::global_rt_nx) * static_cast<std::size_t>(mpp::global_rt_ny);
    std::vector<int> g(io ? whole : 1, -9999);
    if (io)
        get2d_int_file("seg_maskRt2d", g, mpp::global_rt_nx, mpp::global_rt_ny,
                       std::string(tavren::trim_trailing(module_zorv_hybridda::seginfofile)));
    tavren::Array2<int> mask(ixrt, jxrt);
    // Every process takes its block of the segment mask.
    mpp::decompose_rt_int(g, mask.span(), mpp::global_rt_nx, mpp::global_rt_ny, ixrt, jxrt);
    std::vector<int>().swap(g);
    // Owned cells only: a halo row or column belongs to the neighbour.
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? ixrt - 1 : ixrt;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? jxrt - 1 : jxrt;
    // With neighbours on both sides and ixrt = 50, i runs over 2..49. Including the halo would
    // count those cells twice once the processes are summed.
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int s = mask(i, j);
            if (!in_segments(s))
                continue;
            landwater[static_cast<std::size_t>(s - 1)] += acc_sfcwater(i, j);
            ncell[static_cast<std::size_t>(s - 1)] += 1.0;
        }
}

// Turns the segment sums into one mean depth per station, applies the limit of option 2 and
// restarts the accumulation.
void balance2obs(std::vector<double> &landwater, std::vector<double> &ncell) {
    // Every process needs the global totals of its stations' segments.
    if (gnlinks > 0) {
        mpp::sum_real8(landwater, gnlinks);
        mpp::sum_real8(ncell, gnlinks);
    }
    auto &rt = module_RT_data::rt_domain(1);
    if (!rt.balanceObs.allocated())
        rt.balanceObs = tavren::Array1<float>(std::max(rt.nlinks, 1));
    // Links without a station, or whose segment has no cells, keep 9999 as their mark.
    rt.balanceObs.fill(9999.0f);
    for (int i = 1; i <= dl::lnumobs; ++i) {
        const int link = dl::lobslist2mod(i);
        const int s = segment_of_link(link);
        if (!in_segments(s))
            continue;
        const std::size_t k = static_cast<std::size_t>(s - 1);
        if (ncell[k] > 0.0) {
            // A total of 0.6 over 300 cells gives 0.002. Dividing the global sums makes the result
            // independent of how a segment is split among processes. A segment without cells
            // leaves the earlier balance in place.
            dd::lobsbalance(i) = landwater[k] / ncell[k];
            rt.balanceObs(link) = static_cast<float>(dd::lobsbalance(i));
        }
        if (dd::lobsbalance(i) < 0.0)
            tavren::msg_record("Warning negative balance at station List :", dl::lobs2gobs(i),
                               dd::lobsbalance(i));
    }
    // A balance at or below the limit becomes -999, which createnewpar refuses because it is not
    // above zero. balanceObs was filled before this and keeps the computed mean.
    if (dd::watbalanceopt == 2) {
        const double limit = static_cast<double>(dd::watbalanceval);
        for (double &b : dd::lobsbalance)
            if (b <= limit)
                b = -999.0;
    }
    // Zeroed after use so that the next evaluation covers its own period alone.
    acc_sfcwater.fill(0.0);
    if (dl::lnumobs >= 1)
        accdischarge.fill(0.0);
}

void run_calbalance() {
    std::vector<double> landwater(static_cast<std::size_t>(std::max(gnlinks, 0)), 0.0);
    std::vector<double> ncell(landwater.size(), 0.0);
    landwaterin(landwater, ncell);
    balance2obs(landwater, ncell);
}

// Adds the observed flow over the window as a depth on one routing cell: a value of 20 with obsdt
// = 3600 and a cell area of 10000 adds 7.2.
void accobsdisch() {
    const float dt = module_zorv_hybridda::obsdt;
    for (int i = 1; i <= dl::lnumobs; ++i)
        for (int c = 1; c <= dl::nts; ++c)
            accdischarge(i) += static_cast<double>(dl::obspair(i, c) * dt / cellarea);
}

// Adds the starting depth of every local link to its segment. Links without a segment, or beyond
// the caller's list, are left out.
void calinivolume(std::vector<double> &vol) {
    for (int k = 1; k <= nlinks; ++k) {
        const int s = segment_of_link(k);
        if (in_segments(s) && static_cast<std::size_t>(s) <= vol.size())
            vol[static_cast<std::size_t>(s - 1)] += cvol0(k);
    }
}

// Subtracts each station's accumulated discharge from the segment the station lies on; calstreamin
// adds the same amount to the segment given by m2seg_l.
void caldischarge(std::vector<double> &x) {
    for (int i = 1; i <= dl::lnumobs; ++i) {
        const int s = segment_of_link(dl::lobslist2mod(i));
        if (in_segments(s) && static_cast<std::size_t>(s) <= x.size())
            x[static_cast<std::size_t>(s - 1)] -= accdischarge(i);
    }
}

void calstreamin(std::vector<double> &x) {
    for (int i = 1; i <= dl::lnumobs; ++i) {
        const int l = dl::lobslist2mod(i);
        if (!dd::m2seg_l.allocated() || l < 1 || l > static_cast<int>(dd::m2seg_l.size()))
            continue;
        const int s = dd::m2seg_l(l);
        if (in_segments(s) && static_cast<std::size_t>(s) <= x.size())
            x[static_cast<std::size_t>(s - 1)] += accdischarge(i);
    }
}

// Returns 0 in seg for a link without a segment.
void getseg(int &seg, int link) {
    seg = segment_of_link(link);
}

} // namespace module_waterbal

// The drivers do nothing when the balance option is 0. The other two also wait for the accumulator
// to be allocated, so a call ahead of set-up has no effect.
void drv_waterbini() {
    if (module_dabe_data::watbalanceopt != 0)
        module_waterbal::balance_ini();
}

void drv_waterbacc(std::span<const float> field, int ixrt, int jxrt) {
    if (module_dabe_data::watbalanceopt != 0 && module_waterbal::acc_sfcwater.allocated())
        module_waterbal::accsfcwater(field, ixrt, jxrt);
}

void drv_runwaterb() {
    if (module_dabe_data::watbalanceopt != 0 && module_waterbal::acc_sfcwater.allocated())
        module_waterbal::run_calbalance();
}
