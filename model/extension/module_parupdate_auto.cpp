// The magnitude adjustment of runoff factors (see module_parupdate_auto.hpp).
#include "model/extension/module_parupdate_auto.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_channelupdate.hpp"
#include "model/extension/module_channelupdate_bias.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/extension/owned_links.hpp"
#include "model/extension/zorv_ncio.hpp"
#include "model/io/module_HYDRO_io_getters.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace mpp = module_mpp_land;
namespace cu = module_channelupdate;
namespace dd = module_dabe_data;
namespace dl = module_dabialoop;
using tavren::Array1;
using tavren::Array2;
using tavren::msg_line;
using tavren::msg_record;

namespace module_parupdate_auto {

// Per-station state, indexed by the local station number m from 1. The bracket arrays and the two
// old arrays carry information from one pass to the next, so a pass depends on what the previous
// mag_darun left in them.
Array1<float> factor1d, factor1d0, factor1d_old, factor1d_low, factor1d_high;
Array1<float> bias_old, v_model_max_old, magnitude_diff;
Array1<int> lake2seg;
int refkdtflag = 0;

// Back to the unallocated state. mag_ini allocates the station arrays when factor1d is
// unallocated, so a new set-up after this call sizes them for its own station count.
void clear_state() {
    for (auto *a : {&factor1d, &factor1d0, &factor1d_old, &factor1d_low, &factor1d_high, &bias_old,
                    &v_model_max_old, &magnitude_diff})
        *a = {};
    lake2seg = {};
    refkdtflag = 0;
}

namespace {

std::string seg_file() {
    return std::string(tavren::trim_trailing(module_zorv_hybridda::seginfofile));
}

// obspair(m, 4), the observation three intervals before the last; a pair
// array of fewer than four columns has none (missing).
float fourth_obs(int m) {
    return dl::obspair.extent(2) >= 4 ? dl::obspair(m, 4) : -9999.0f;
}
// Zero is a valid observation; a negative value, such as the -9999 of a missing column, is not.
bool fourth_obs_present(int m) {
    return fourth_obs(m) >= 0.0f; // NaN fails too
}

// A per-order value of the station's order (1..10; 0 outside, which the
// set-up refuses for every link).
float by_order(const Array1<float> &a, int order) {
    return order >= 1 && order <= static_cast<int>(a.size()) ? a(order) : 0.0f;
}

// A maximum at either end of the window may belong to a rise or recession that runs past it, so it
// gives no peak time. With ntse = 24, k = 2..23 is kept, while 1, 24 and the initial 0 return
// none. The callers pass -9999, which lies below both limits tested in createnewpar and so selects
// the bias reference there.
int interior_or(int k, int none) {
    return k > 1 && k < dl::ntse ? k : none;
}

// Lake corrections of one adjustment, by global station number: whether the
// station cleared the pending marks, and the segment (0: none) and value it
// marked. Filled by the process that owns the station's link.
struct LakeEvents {
    // Entry g belongs to global station g + 1. Entries start at zero and are filled by the owner
    // alone, so summing over the processes gives each one the owner's value unchanged.
    std::vector<int> clear, seg;
    std::vector<float> value;
    explicit LakeEvents(int n)
        : clear(static_cast<std::size_t>(n), 0), seg(static_cast<std::size_t>(n), 0),
          value(static_cast<std::size_t>(n), 0.0f) {}
};

// Records the correction for later replay and leaves the lake arrays untouched. The caller must
// have checked that the station's global number fits the event lists.
void lake_correction(LakeEvents &ev, int m, float v) {
    const auto &rt = module_RT_data::rt_domain(1);
    const float weight = module_namelist::nlst_rt(1).OBSLAKEWEIG;
    const int link = dl::lobslist2mod(m);
    if (rt.nlakes < 1 || weight == 0.0f || !rt.link_lake_count.allocated())
        return;
    const int c = rt.link_lake_count(link);
    const int s = dd::mseg_l(link);
    // A station without a segment has no lakes to correct.
    if (c < 1 || s < 1)
        return;
    const std::size_t g = static_cast<std::size_t>(dl::lobs2gobs(m) - 1);
    ev.seg[g] = s;
    // The error is shared equally among the lakes counted on the link: v = -6 with 3 lakes and a
    // weight of 0.5 gives -1.0 for each lake.
    ev.value[g] = v / static_cast<float>(c) * weight;
}

// Every process, in global station order: the marks and corrections the
// stations left, on its own copy of the lake arrays.
void replay_lake_events(LakeEvents &ev) {
    const int n = static_cast<int>(ev.clear.size());
    // Every process takes part: each station's entry comes from its owner.
    mpp::sum_int1d(ev.clear, n);
    mpp::sum_int1d(ev.seg, n);
    mpp::sum_real1d(ev.value, n);
    const int nlakes = module_RT_data::rt_domain(1).nlakes;
    // The order matters, because a clear wipes the marks of all stations before it. If station 1
    // clears and marks segment 5 and station 2 then clears without marking, no mark is left
    // pending.
    for (std::size_t g = 0; g < ev.clear.size(); ++g) {
        if (ev.clear[g])
            dl::lakeobsoutmsk.fill(0);
        if (ev.seg[g] < 1)
            continue;
        // Several lakes may lie on one segment, so the search goes on after a match.
        for (int k = 1; k <= nlakes; ++k)
            if (lake2seg(k) == ev.seg[g]) {
                dl::lakeobsouttmp(k) = ev.value[g];
                dl::lakeobsoutmsk(k) = 1;
            }
    }
    // The dates must be saved before the fill below sets them to zero.
    dl::maxqlakeodate0 = dl::maxqlakeodate;
    dl::maxqlakeo.fill(0.0f);
    dl::maxqlakeodate.fill(0);
}

} // namespace

// The old factor has to be stored as the upper bound before it is overwritten. With low 0.5 and
// factor 1.0, the bound becomes 1.0 and the factor 0.75. A factor already equal to its lower bound
// stays where it is.
void decrease(int m) {
    factor1d_high(m) = factor1d(m);
    factor1d_old(m) = factor1d(m);
    factor1d(m) = (factor1d_low(m) + factor1d(m)) * 0.5f;
    msg_record("new factor=", factor1d(m), " m= ", m);
}

// Mirror of decrease. Going on from low 0.5, factor 0.75 and high 1.0, the lower bound becomes
// 0.75 and the factor 0.875, so alternating steps close in on one value.
void increase(int m) {
    factor1d_low(m) = factor1d(m);
    factor1d_old(m) = factor1d(m);
    factor1d(m) = (factor1d(m) + factor1d_high(m)) * 0.5f;
    msg_record("new factor=", factor1d(m), " m= ", m);
}

// Samples the factors, builds the brackets and then derives the observed peaks and thresholds. The
// observed side is computed here once, while mag_darun renews the modelled side after each pass.
void mag_ini(const Array2<float> &factor) {
    const auto &rt = module_RT_data::rt_domain(1);
    const int n = dl::lnumobs;
    if (!factor1d.allocated() && n > 0) {
        for (auto *a : {&factor1d, &factor1d0, &factor1d_old, &factor1d_low, &factor1d_high,
                        &bias_old, &v_model_max_old, &magnitude_diff})
            *a = Array1<float>(n);
        magnitude_diff.fill(-99999.0f);
        factor1d_old.fill(-99999.0f);
    }
    if (rt.nlakes > 0) {
        // Every process reads the lakes' segments itself; the variable runs
        // over the gnlinks entries of the segment file's lists.
        lake2seg = Array1<int>(rt.nlakes);
        const std::string file = seg_file();
        std::vector<int> work(static_cast<std::size_t>(std::max(rt.gnlinks, 0)), -9999);
        try {
            const tavren::NcFile nc = tavren::NcFile::open(file);
            nc.require_count("lake2seg", work.size());
            nc.get_var("lake2seg", work);
        } catch (const tavren::NcError &e) {
            hydro_stop("mag_ini: the segment file " + file + ", variable lake2seg: " + e.what());
        }
        // Lakes beyond the end of the list get -9999, which never matches in replay_lake_events
        // because that looks up segments of 1 and above.
        for (int k = 1; k <= rt.nlakes; ++k)
            lake2seg(k) = static_cast<std::size_t>(k) <= work.size()
                              ? work[static_cast<std::size_t>(k - 1)]
                              : -9999;
    }
    msg_line("read in par netcdf file ... ");
    for (int m = 1; m <= n; ++m) {
        const int link = dl::lobslist2mod(m);
        factor1d(m) = factor(rt.chanxi(link), rt.chanyj(link));
    }
    // A process without stations may leave here, but not before the lake segments are read, since
    // it still replays the lake events of the others.
    if (n < 1) {
        msg_line("finish mag_ini ..... ");
        return;
    }
    // Taken before the raise to the lower limit below, so it keeps the value sampled from the
    // field. output falls back on it when MAGADJOPT is 2.
    factor1d0 = factor1d;
    bias_old.fill(-9999.0f);
    for (auto *a : {&cu::v_model_max, &v_model_max_old, &cu::v_obs_max, &cu::bias})
        a->fill(-999.0f);
    const float lo = cu::factor1dlow, hi = cu::factor1dhigh, dis = cu::dis_dfactor;
    // The lower bound comes from the sampled factor, the upper one from the factor after its
    // raise. With limits 0.1 and 10 and dis = 0.5, a factor of 0.05 gives low 0.025, raised to
    // 0.1, then factor 0.1 and high 0.15.
    for (int m = 1; m <= n; ++m) {
        factor1d_low(m) = factor1d(m) - dis * factor1d(m);
        if (factor1d_low(m) < lo)
            factor1d_low(m) = lo;
        if (factor1d(m) < lo)
            factor1d(m) = lo;
        factor1d_high(m) = dis * factor1d(m) + factor1d(m);
        if (factor1d_high(m) > hi)
            factor1d_high(m) = hi;
    }
    for (int m = 1; m <= n; ++m) {
        if (!fourth_obs_present(m))
            continue;
        float diff = 0.0f, vmin = 0.0f, vmax = 0.0f;
        int kmin = 0, kmax = 0;
        cu::getminmaxdiff(cu::series_row(dl::obspair, m, dl::ntse), dl::ntse, diff, vmin, vmax,
                          kmin, kmax, m);
        cu::v_obs_max(m) = vmax;
        cu::v_obs_min(m) = vmin;
        // The peak error that is tolerated grows with the observed peak but never falls below 1.0.
        // For a share of 0.1, a peak of 200 gives 20, while a peak of 5 gives 1.0 rather than 0.5.
        cu::dqlink_thresh(m) = std::max(1.0f, vmax * by_order(cu::dqlink0, dl::lobsorder(m)));
        dd::o_phase(m) = interior_or(kmax, -9999);
    }
    msg_line("finish mag_ini ..... ");
}

// Each station passes a chain of refusals, then is judged by its peak or, without peak times, by
// its bias, and moves its factor by at most one bracket step. It needs the model peak, phase and
// bias that mag_darun has just computed.
void createnewpar() {
    const auto &rt = module_RT_data::rt_domain(1);
    msg_record(" lNumObs = ", dl::lnumobs);
    const std::vector<char> own = owned_link_marks();
    // Without lakes the lists are empty, which makes events below false for every station.
    LakeEvents ev(rt.nlakes >= 1 ? std::max(dl::gnumobs, 0) : 0);
    const float pmm = cu::peakmaxmin;
    for (int m = 1; m <= dl::lnumobs; ++m) {
        const int link = dl::lobslist2mod(m);
        const int id = rt.l_gid(link);
        const int order = dl::lobsorder(m);
        // In the first adjustment bias_old still holds -9999, so a bias of 2 counts as a change of
        // 10001.
        const float dbias = cu::bias(m) - bias_old(m);
        const float vobs = cu::v_obs_max(m), vmin = cu::v_obs_min(m), vmod = cu::v_model_max(m);
        // The negated test also refuses NaN, the 0.0 of a station not yet evaluated and the -999
        // that balance2obs sets for a failed balance.
        if (dd::watbalanceopt >= 1 && !(dd::lobsbalance(m) > 0.0)) {
            msg_record("qxmag no mag adjustment, station failed for water balance: ", id);
            continue;
        }
        if (!fourth_obs_present(m)) {
            msg_record("qxmag  no mag adjustment, staition obsPair < 0 :", id);
            continue;
        }
        // Written as a negation so that a NaN peak is refused as well.
        if (!(vobs > by_order(cu::obs_max0, order))) {
            msg_record("qxmag  no mag adjustment, v_obs_max(m) .le.  obs_max0(lobsOrder(m) :", id,
                       vobs, by_order(cu::obs_max0, order));
            continue;
        }
        // Both sides must be flat. With a limit of 10, observed extremes of 18 and 12 and a model
        // peak of 8 the station is skipped; a model peak of 15 lets it go on.
        if (pmm > 0.0f && pmm > vobs - vmin && pmm > vmod) {
            msg_record("qxmag no mag adjustment (check peak o): ", id, pmm, vobs, vmin);
            msg_record("qxmag no mag adjustment (check peak m): ", id, pmm, vmod);
            continue;
        }
        msg_record("qxmag m_phase, o_phase, m = ", dd::m_phase(m), dd::o_phase(m), m, id);
        // A link in the halo is present on two processes. Both must move the factor to stay equal,
        // but a lake event or a count from both would be doubled by the sums.
        const bool owner = own[static_cast<std::size_t>(link)] != 0;
        const std::size_t g = static_cast<std::size_t>(dl::lobs2gobs(m) - 1);
        const bool events = owner && g < ev.clear.size();
        bool moved = false;
        if (dd::m_phase(m) < -989 || dd::o_phase(m) < -998) {
            magnitude_diff(m) = std::fabs(dbias);
            msg_line("using bias value as reference");
            if (pmm > 0.0f) {
                msg_record("qxmag  no mag adjustment, peakMaxMin >0 ", id, pmm);
                continue;
            }
            // Set ahead of the threshold test, so marks of an earlier adjustment are dropped even
            // if this station turns out not to move.
            if (events)
                ev.clear[g] = 1;
            // The change of the bias decides whether the factor moves, the sign of the bias itself
            // decides the direction. For an observed peak of 100 and a share of 0.05, the change
            // must exceed 5.
            if (std::fabs(dbias) > vobs * by_order(cu::dbias0, order)) {
                if (events)
                    lake_correction(ev, m, cu::bias(m));
                if (cu::bias(m) > 0.0f) {
                    msg_record("qxmag 0: model bias has more water, decrease the factor ",
                               factor1d(m), id);
                    decrease(m);
                } else {
                    msg_record("qxmag 0: model bias has less water, increase the factor",
                               factor1d(m), id);
                    increase(m);
                    msg_line("decrease the roughness");
                }
                moved = true;
            }
        } else {
            msg_line("using peak value as reference");
            magnitude_diff(m) = std::fabs(vmod - v_model_max_old(m));
            if (events)
                ev.clear[g] = 1;
            msg_record("qxmag v_model_max, v_model_max_old = ", vmod, v_model_max_old(m), id);
            const float d = vmod - vobs;
            // An error equal to the threshold, or NaN, leaves the factor alone.
            if (std::fabs(d) > cu::dqlink_thresh(m)) {
                if (events)
                    lake_correction(ev, m, d);
                msg_line("adjust peak value ............. ");
                msg_record("check:  bias, v_model_max, v_obs_max,thresh =", cu::bias(m), vmod, vobs,
                           cu::dqlink_thresh(m));
                if (vmod > vobs) {
                    msg_record("qxmag 1: model peak has more water, decrease the factor ",
                               factor1d(m), factor1d_low(m), factor1d_high(m), id);
                    decrease(m);
                } else {
                    msg_record("qxmag 1: model peak has less water, increase the factor",
                               factor1d(m), id);
                    increase(m);
                }
                moved = true;
            }
        }
        // A station on a halo link is adjusted by both processes, counted by its owner.
        if (moved && owner)
            refkdtflag += 1;
    }
    // Reached by every process, even one without stations, because the sums inside wait for all of
    // them.
    if (rt.nlakes >= 1 && dl::lakeobsoutmsk.allocated())
        replay_lake_events(ev);
}

// The order is fixed: renew the modelled peaks and biases, adjust, write the field, and then keep
// this pass's values as the old ones.
void mag_darun(FactorField &field) {
    refkdtflag = 0;
    msg_line("calculate the bias  ... ");
    for (int m = 1; m <= dl::lnumobs; ++m) {
        if (!fourth_obs_present(m))
            continue;
        float diff = 0.0f, vmin = 0.0f, vmax = 0.0f;
        int kmin = 0, kmax = 0;
        const std::vector<float> mod = cu::series_row(dl::modelpair, m, dl::ntse);
        cu::getminmaxdiff(mod, dl::ntse, diff, vmin, vmax, kmin, kmax, m);
        cu::v_model_max(m) = vmax;
        dd::m_phase(m) = interior_or(kmax, -9999);
        cu::calbias(cu::bias(m), cu::series_row(dl::obspair, m, dl::ntse), mod, dl::ntse,
                    cu::bias_count(m));
    }
    // When this is skipped the flag stays 0, and the output call below returns right after its
    // sum.
    if (cu::magadjopt > 0)
        createnewpar();
    output(field);
    if (dl::lnumobs >= 1) {
        // Must come after createnewpar, which compares against the previous pass. Saved earlier,
        // both differences would be zero.
        v_model_max_old = cu::v_model_max;
        bias_old = cu::bias;
    }
}

// Station factors go from local links to the global link list, back to every process, and through
// the segment mask onto the cells. The sums, gathers and broadcasts need all processes to make the
// same calls in the same order.
void output(FactorField &field) {
    const auto &rt = module_RT_data::rt_domain(1);
    // Every process takes the same decision from the sum.
    mpp::sum_int1(refkdtflag);
    if (refkdtflag == 0)
        return;
    msg_record("refkdtFlag > 0, update the parameters ..... ", rt.gnlinks);
    const bool io = mpp::my_id == mpp::io_id;
    const int gn = std::max(rt.gnlinks, 0);
    const int nobs = std::max(dl::gnumobs, 0);
    // At least one element is kept so that the broadcast buffers are never empty. Unfilled entries
    // of -999 are passed over when the stations are matched to links.
    std::vector<int> g2m(static_cast<std::size_t>(std::max(nobs, 1)), -999);
    std::vector<int> gid(static_cast<std::size_t>(std::max(gn, 1)), 0);
    if (io) {
        for (int k = 1; k <= nobs && k <= static_cast<int>(dl::gobslist2m.size()); ++k)
            g2m[static_cast<std::size_t>(k - 1)] = dl::gobslist2m(k);
        for (int k = 1; k <= gn && k <= static_cast<int>(dl::gobslist.size()); ++k)
            gid[static_cast<std::size_t>(k - 1)] = dl::gobslist(k);
    }
    std::vector<float> lfac(static_cast<std::size_t>(std::max(rt.nlinks, 1)), -9999.0f);
    // Must precede the gathering of the factors, or the restored values would miss this update.
    // The bracket bounds are not restored with the factor.
    if (module_namelist::nlst_rt(1).MAGADJOPT == 2 && field.basin_runoff)
        for (int m = 1; m <= dl::lnumobs; ++m) {
            const int link = dl::lobslist2mod(m);
            if (!((*field.basin_runoff)(rt.chanxi(link), rt.chanyj(link)) > 0.0f))
                factor1d(m) = factor1d0(m);
        }
    for (int m = 1; m <= dl::lnumobs; ++m)
        lfac[static_cast<std::size_t>(dl::lobslist2mod(m) - 1)] = factor1d(m);
    std::vector<float> gfac(static_cast<std::size_t>(std::max(gn, 1)), -9999.0f);
    // Every process sends its links' factors; the I/O process hands out the
    // whole list and the station lists.
    mpp::write_chanel_real(lfac, rt.map_l2g, gn, rt.nlinks, gfac);
    mpp::mpp_land_bcast_int1d(g2m);
    mpp::mpp_land_bcast_int1d(gid);
    mpp::mpp_land_bcast_real_1d(gfac);

    const std::size_t whole =
        static_cast<std::size_t>(mpp::global_rt_nx) * static_cast<std::size_t>(mpp::global_rt_ny);
    std::vector<int> gmask(io ? whole : 1, -9999);
    if (io)
        get2d_int_file("seg_maskRt2d", gmask, mpp::global_rt_nx, mpp::global_rt_ny, seg_file());
    const int nx = field.factor.extent(1), ny = field.factor.extent(2);
    Array2<int> mask(nx, ny);
    // Every process takes its block of the segment mask.
    mpp::decompose_rt_int(gmask, mask.span(), mpp::global_rt_nx, mpp::global_rt_ny, nx, ny);
    // Swapping with an empty vector releases the global mask at once, where clear would keep its
    // capacity.
    std::vector<int>().swap(gmask);

    // Station link id -> factor; a later station of the same id wins.
    std::unordered_map<int, float> by_id;
    for (int k = 1; k <= nobs; ++k) {
        const int m = g2m[static_cast<std::size_t>(k - 1)];
        if (m < 1 || m > gn)
            continue; // a station without a link of the network
        // The id is looked up by station number, the factor by global link position. If station 2
        // has link position 7, id 42 and factor 0.75, every cell with mask 42 receives 0.75.
        by_id[gid[static_cast<std::size_t>(k - 1)]] = gfac[static_cast<std::size_t>(m - 1)];
    }
    Array2<float> &f = field.factor;
    // Cells whose segment has no station keep the factor they had.
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            if (const auto it = by_id.find(mask(i, j)); it != by_id.end())
                f(i, j) = it->second;
    // Runs after the station factors so that lake cells end at 1.0 whatever their segment
    // received.
    if (rt.LAKEGRID.allocated() && rt.LAKEGRID.extent(1) == nx && rt.LAKEGRID.extent(2) == ny)
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                if (rt.LAKEGRID(i, j) > 0)
                    f(i, j) = 1.0f;
    const float lo = cu::factor1dlow, hi = cu::factor1dhigh;
    const bool masked = field.forcingopt == 3 || field.forcingopt == 13;
    std::vector<float> gmaskf(io && masked ? whole : 1, 1.0f);
    if (masked) {
        // Done before the factors are gathered, so the file sees the replaced value. With an upper
        // limit of 10, a cell at 10 gets mask 0.0 and factor 0.1.
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                if (f(i, j) >= hi) {
                    field.forcingmask(i, j) = 0.0f;
                    f(i, j) = 0.1f;
                }
        // Every process sends its block of the forcing mask.
        mpp::write_io_rt_real(field.forcingmask.span(), gmaskf);
    }
    std::vector<float> gf(io ? whole : 1, 1.0f);
    // Every process sends its block of the factor field.
    mpp::write_io_rt_real(f.span(), gf);
    if (io) {
        // Bounds the gathered copy, not the field in memory. With limits 0.2 and 5, a masked
        // cell's 0.1 is written as 0.2 and a 7 as 5.
        for (float &v : gf) {
            if (v > hi)
                v = hi;
            if (v < lo)
                v = lo;
        }
        outhybridforcing(field.forcingopt, gmaskf, gf, mpp::global_rt_nx, mpp::global_rt_ny);
    }
    msg_line("finish output ");
}

} // namespace module_parupdate_auto
