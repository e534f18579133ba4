// Vimo_distr_routing: overland routing schemes, the land-to-channel transfer
// and the overland step driver.
//
// The sweeps below address fields through flat indices c = (j-1)*ixrt + (i-1)
// (first index fastest, as tavren::Array stores them); direction plane k of
// dist starts at (k-1)*ixrt*jxrt.
#include "model/routing/Vimo_distr_routing.hpp"
#include "model/routing/module_landrt_substep.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_common.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing_kernels.hpp"
#include "model/routing/Vimo_distr_routing_work.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace Vimo_distr_routing {

using tavren::Array2;
using tavren::Array3;
namespace mpp = module_mpp_land;

namespace detail {
work_fields work;
}

void clear_state() {
    detail::work = detail::work_fields{};
}

namespace {

// The two double-precision accumulators of a sweep: the net change of each
// cell's depth (what it sent taken off, what it received added) and the
// bookings at the domain edge. Edge bookings land only on the block's outer
// rows and columns unless the scheme books water sent into cells outside the
// modelled area, so the edge field is cleared and applied on the perimeter
// alone otherwise: the sweeps are bound by memory traffic, and the whole-field
// passes over it cost more than the sweep's own arithmetic saves.
struct accumulators {
    double *in, *bnd;
    std::size_t n;
    int ixrt, jxrt;
    bool bnd_anywhere;
};

// Calls f(c) for every cell of the block's outer rows and columns once.
template <class F> void for_perimeter(int ixrt, int jxrt, F &&f) {
    const std::size_t nx = static_cast<std::size_t>(ixrt);
    for (std::size_t i = 0; i < nx; ++i) {
        f(i);
        if (jxrt > 1)
            f(static_cast<std::size_t>(jxrt - 1) * nx + i);
    }
    for (int j = 2; j <= jxrt - 1; ++j) {
        const std::size_t row = static_cast<std::size_t>(j - 1) * nx;
        f(row);
        if (ixrt > 1)
            f(row + nx - 1);
    }
}

accumulators zeroed_accumulators(std::size_t n, int ixrt, int jxrt, bool bnd_anywhere = false) {
    accumulators a{detail::sized(detail::work.in, n),
                   detail::sized(detail::work.bnd, n),
                   n,
                   ixrt,
                   jxrt,
                   bnd_anywhere};
    std::fill(a.in, a.in + n, 0.0);
    if (bnd_anywhere)
        std::fill(a.bnd, a.bnd + n, 0.0);
    else
        for_perimeter(ixrt, jxrt, [&](std::size_t c) { a.bnd[c] = 0.0; });
    return a;
}

// After a sweep: changes booked in halo cells reach their owners (flag 1),
// then each cell takes its edge bookings into QBDRYRT and its net change into
// the depth, both summed in double precision. Every process reaches these
// exchanges: the driver calls the scheme on every process in the same
// sub-step.
void apply_changes(accumulators &a, Array2<float> &QBDRYRT, Array2<float> &h, int ixrt, int jxrt) {
    mpp::mpp_land_com_real8(std::span<double>(a.in, a.n), ixrt, jxrt, 1);
    mpp::mpp_land_com_real8(std::span<double>(a.bnd, a.n), ixrt, jxrt, 1);
    float *qb = QBDRYRT.data(), *hp = h.data();
    const auto book_edge = [&](std::size_t c) {
        qb[c] = static_cast<float>(static_cast<double>(qb[c]) + a.bnd[c]);
    };
    if (a.bnd_anywhere)
        for (std::size_t c = 0; c < a.n; ++c)
            book_edge(c);
    else
        for_perimeter(ixrt, jxrt, book_edge);
    for (std::size_t c = 0; c < a.n; ++c)
        hp[c] = static_cast<float>(static_cast<double>(hp[c]) + a.in[c]);
    // A halo cell's net change lacks its owner's outflow: the owner's new
    // depth replaces it. This gives the halo exactly the depth it would
    // compute from the owner's net change, at half the bytes of exchanging
    // the change itself.
    mpp::mpp_land_com_real(h.span(), ixrt, jxrt, 99);
}

void refresh_fluxes(Array2<float> &fx, Array2<float> &fy, int ixrt, int jxrt) {
    mpp::mpp_land_com_real(fy.span(), ixrt, jxrt, 99);
    mpp::mpp_land_com_real(fx.span(), ixrt, jxrt, 99);
}

// The depth a receiver t gains from a depth moved out of cell c: the same
// volume over the receiver's area. On a uniform grid the ratio is exactly 1.
inline float gained_depth(float moved, const float *area, std::size_t c, std::size_t t) {
    return moved * (area[c] / area[t]);
}

// Books a depth that moved from cell c to cell t (area: plane 9 of dist).
// Into a cell on the outer edge it is boundary outflow: what left the cell is
// booked, not the uncapped 1000 * flow, which would count water that never
// existed when the cap binds.
void book_move(accumulators &acc, const float *area, std::size_t c, std::size_t t, float moved,
               bool at_edge, float &qbt) {
    acc.in[c] -= moved;
    if (at_edge) {
        acc.bnd[t] -= gained_depth(moved, area, c, t);
        qbt -= 0.001f * moved;
    } else {
        acc.in[t] += gained_depth(moved, area, c, t);
    }
}

// End of a sweep that books boundary outflow: the changes are applied, and the
// boundary field and the fluxes get their halos where the caller asks. Every
// process reaches these exchanges (see apply_changes).
void finish_edge_sweep(accumulators &acc, Array2<float> &QBDRYRT, Array2<float> &h, int ixrt,
                       int jxrt, Array2<float> &fx, Array2<float> &fy, bool refresh_flux_halos) {
    apply_changes(acc, QBDRYRT, h, ixrt, jxrt);
    if (refresh_flux_halos) {
        mpp::mpp_land_com_real(QBDRYRT.span(), ixrt, jxrt, 99);
        refresh_fluxes(fx, fy, ixrt, jxrt);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Steepest descent
// ---------------------------------------------------------------------------

namespace {

// The steepest-descent targets' constants (detail::steepest_target), built
// once per overland step: no sub-step changes the targets, distances or
// elevations they come from. A cell whose target is not a neighbour gets NaN
// and the sweep works it out itself, as without a table.
using detail::steepest_target;

void build_steepest_targets(std::vector<steepest_target> &tab, const Array3<float> &dist,
                            const Array2<float> &z, const Array3<int> &so8RT_D, int ixrt,
                            int jxrt) {
    const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
    steepest_target *tp = detail::sized(tab, n);
    const float *zp = z.data(), *dp = dist.data();
    const float *area = dp + 8 * n;
    const int *tgt = so8RT_D.data();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int j = 2; j <= jxrt - 1; ++j)
        for (int i = 2; i <= ixrt - 1; ++i) {
            const std::size_t c = static_cast<std::size_t>(j - 1) * ixrt + (i - 1);
            const int ti = tgt[c], tj = tgt[c + n], k = tgt[c + 2 * n];
            if (k < 1 || k > 8 || ti < 1 || ti > ixrt || tj < 1 || tj > jxrt) {
                tp[c] = {nan, nan, nan};
                continue;
            }
            const std::size_t t = static_cast<std::size_t>(tj - 1) * ixrt + (ti - 1);
            tp[c] = {1.0f / dp[c + (k - 1) * n], zp[c] - zp[t], area[c] / area[t]};
        }
}

// The steepest-descent sweep; tab (or nullptr) holds the cells' target
// constants, bit for bit what the sweep would compute from the fields.
void steepest_sweep(float dt, const Array3<float> &dist, Array2<float> &h,
                    const Array2<float> &RETDEPRT, const Array2<float> &OVROUGHRT, int ixrt,
                    int jxrt, Array2<float> &QBDRYRT, float &QBDRYTRT, const Array2<float> &z,
                    const Array3<int> &so8RT_D, Array2<float> &fx, Array2<float> &fy,
                    bool refresh_flux_halos, const steepest_target *tab) {
    const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
    accumulators acc = zeroed_accumulators(n, ixrt, jxrt);
    const float *hp = h.data(), *ret = RETDEPRT.data(), *rough = OVROUGHRT.data(), *zp = z.data(),
                *dp = dist.data();
    const float *area = dp + 8 * n;
    const int *tgt = so8RT_D.data();
    float *fxp = fx.data(), *fyp = fy.data();
    float qbt = QBDRYTRT;

    // Slopes and the re-scan on flat ground read only the depths of the start
    // of the call, so the order of the sweep does not matter and every block
    // layout gives the same result bit for bit. (A running depth updated in
    // sweep order would let a cell see what cells swept before it sent,
    // which differs at block edges between process counts.)
    for (int j = 2; j <= jxrt - 1; ++j)
        for (int i = 2; i <= ixrt - 1; ++i) {
            const std::size_t c = static_cast<std::size_t>(j - 1) * ixrt + (i - 1);
            const float hc = hp[c], rc = ret[c];
            if (!(hc > rc))
                continue;
            int ti = tgt[c], tj = tgt[c + n];
            std::size_t t = static_cast<std::size_t>(tj - 1) * ixrt + (ti - 1);
            float r, drop, ratio;
            if (tab && !std::isnan(tab[c].r)) {
                r = tab[c].r;
                drop = tab[c].drop;
                ratio = tab[c].ratio;
            } else {
                const int k = tgt[c + 2 * n];
                r = 1.0f / dp[c + (k - 1) * n];
                drop = zp[c] - zp[t];
                ratio = area[c] / area[t];
            }
            const float a = 0.001f * hc * r;
            float S = std::min(a, (drop - 0.001f * hp[t]) * r + a);
            if (S < 1.0e-10f) {
                float Smax = 0.0f;
                bool found = false;
                for (int kk = 1; kk <= 8; ++kk) {
                    const std::size_t cn = c + static_cast<std::ptrdiff_t>(dj8[kk]) * ixrt +
                                           static_cast<std::ptrdiff_t>(di8[kk]);
                    const float dk = dp[c + (kk - 1) * n];
                    const float Sk = (zp[c] - zp[cn]) / dk - 0.001f * (hp[cn] - hc) / dk;
                    if (Sk > 0.0f && Sk > Smax) {
                        Smax = Sk;
                        ti = i + di8[kk];
                        tj = j + dj8[kk];
                        t = cn;
                        found = true;
                    }
                }
                if (!found)
                    continue;
                S = Smax;
                ratio = area[c] / area[t];
            }
            const float flow = steepest_flow(hc, rc, S, r * dt, rough[c]);
            add_flux_parts(i, j, ti, tj, flow, fxp[c], fyp[c]);
            const float moved = moved_depth(hc, flow);
            acc.in[c] -= moved;
            if (mpp::on_domain_edge(ti, tj, ixrt, jxrt)) {
                acc.bnd[t] -= moved * ratio;
                qbt -= 0.001f * moved;
            } else {
                acc.in[t] += moved * ratio;
            }
        }
    QBDRYTRT = qbt;

    finish_edge_sweep(acc, QBDRYRT, h, ixrt, jxrt, fx, fy, refresh_flux_halos);
}

} // namespace

void route_overland1(float dt, const Array3<float> &dist, Array2<float> &h,
                     const Array2<float> &RETDEPRT, const Array2<float> &OVROUGHRT, int ixrt,
                     int jxrt, Array2<float> &QBDRYRT, float &QBDRYTRT, const Array2<float> &z,
                     const Array3<int> &so8RT_D, Array2<float> &fx, Array2<float> &fy,
                     bool refresh_flux_halos) {
    steepest_sweep(dt, dist, h, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT, QBDRYTRT, z, so8RT_D, fx,
                   fy, refresh_flux_halos, nullptr);
}

// ---------------------------------------------------------------------------
// Shared descent
// ---------------------------------------------------------------------------

void route_overland3(float dt, const Array3<float> &dist, Array2<float> &h,
                     const Array2<float> &RETDEPRT, const Array2<float> &OVROUGHRT, int ixrt,
                     int jxrt, Array2<float> &QBDRYRT, float &QBDRYTRT, Array2<float> &fx,
                     Array2<float> &fy, const Array2<float> &z, bool refresh_flux_halos) {
    const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
    accumulators acc = zeroed_accumulators(n, ixrt, jxrt);
    const float *hp = h.data(), *ret = RETDEPRT.data(), *rough = OVROUGHRT.data(), *zp = z.data(),
                *dp = dist.data();
    const float *area = dp + 8 * n;
    float *fxp = fx.data(), *fyp = fy.data();
    float qbt = QBDRYTRT;

    // Every cell reads only the depths of the start of the call: the order of
    // the sweep does not matter.
    for (int j = 2; j <= jxrt - 1; ++j)
        for (int i = 2; i <= ixrt - 1; ++i) {
            const std::size_t c = static_cast<std::size_t>(j - 1) * ixrt + (i - 1);
            const float hc = hp[c], rc = ret[c];
            if (!(hc > rc))
                continue;
            // Levels (mm) in 8-byte reals: at elevations of hundreds of
            // metres a 4-byte level resolves only about 0.03 mm, and the
            // shared water could then exceed the cell's own depth.
            const double ground = 1000.0 * static_cast<double>(zp[c]);
            const double L = static_cast<double>(hc) + ground;
            double Lk[9], DH[9];
            std::size_t cn[9];
            bool mark[9] = {};
            double sum = 0.0;
            int count = 0;
            for (int k = 1; k <= 8; ++k) {
                cn[k] = c + static_cast<std::ptrdiff_t>(dj8[k]) * ixrt +
                        static_cast<std::ptrdiff_t>(di8[k]);
                Lk[k] = 1000.0 * static_cast<double>(zp[cn[k]]) + static_cast<double>(hp[cn[k]]);
                if (L > Lk[k]) {
                    mark[k] = true;
                    sum += Lk[k];
                    ++count;
                }
            }
            const double Lm = count > 0 ? sum / count : L;
            double D = 0.0;
            for (int k = 1; k <= 8; ++k)
                if (mark[k]) {
                    DH[k] = Lm - Lk[k];
                    if (DH[k] > 0.0)
                        D += DH[k];
                    else
                        mark[k] = false;
                }
            if (!(D > 0.0))
                continue;
            const double E = std::min(L - std::max(ground, Lm), static_cast<double>(hc));
            for (int k = 1; k <= 8; ++k) {
                if (!mark[k])
                    continue;
                const float s = static_cast<float>(E * DH[k] / D);
                const float dk = dp[c + (k - 1) * n];
                const float S = ((zp[c] - zp[cn[k]]) + 0.001f * (s - hp[cn[k]])) * (1.0f / dk);
                if (!(s > rc))
                    continue;
                const float flow = share_flow(s, rc, S, dk, dt, rough[c]);
                const int ti = i + di8[k], tj = j + dj8[k];
                add_flux_parts(i, j, ti, tj, flow, fxp[c], fyp[c]);
                const float moved = moved_depth(s, flow);
                book_move(acc, area, c, cn[k], moved, mpp::on_domain_edge(ti, tj, ixrt, jxrt), qbt);
            }
        }
    QBDRYTRT = qbt;

    finish_edge_sweep(acc, QBDRYRT, h, ixrt, jxrt, fx, fy, refresh_flux_halos);
}

// ---------------------------------------------------------------------------
// Four directions
// ---------------------------------------------------------------------------

void route_overland4(float dt, const Array3<float> &dist, Array2<float> &h,
                     const Array2<float> &RETDEPRT, const Array2<float> &OVROUGHRT, int ixrt,
                     int jxrt, Array2<float> &QBDRYRT, const Array2<float> &z, Array2<float> &fx,
                     Array2<float> &fy, int code, bool refresh_flux_halos) {
    const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
    // Water sent into cells outside the modelled area is booked where it
    // went, anywhere in the block.
    accumulators acc = zeroed_accumulators(n, ixrt, jxrt, true);
    const float *hp = h.data(), *ret = RETDEPRT.data(), *rough = OVROUGHRT.data(), *zp = z.data(),
                *dp = dist.data();
    const float *area = dp + 8 * n;
    float *fxp = fx.data(), *fyp = fy.data();
    const bool valid = code == 1 || code == 3 || code == 5 || code == 7;
    const int oi = valid ? di8[code] : 0, oj = valid ? dj8[code] : 0;
    const float *dcode = valid ? dp + (code - 1) * n : dp;
    constexpr float outside = -99.0f;
    bool wrong_code = false;

    // Cells with z <= -99 m lie outside the modelled area. They never send:
    // water they held would otherwise be handed to their neighbours while
    // they kept it. Water sent into them leaves the modelled area and is
    // booked there as boundary outflow. A target on the outer edge of the
    // domain passes what it receives out of the domain and keeps its own
    // water. No depth changes during the pass, so the result does not depend
    // on the order of the sweep.
    for (int j = 2; j <= jxrt - 1; ++j)
        for (int i = 2; i <= ixrt - 1; ++i) {
            const std::size_t c = static_cast<std::size_t>(j - 1) * ixrt + (i - 1);
            const float hc = hp[c], rc = ret[c];
            if (!(hc > rc))
                continue;
            if (!valid) {
                wrong_code = true; // stops after the sweep
                continue;
            }
            const std::size_t t = c + static_cast<std::ptrdiff_t>(oj) * ixrt + oi;
            float S0 = cardinal_drop(hc, hp[t], zp[c], zp[t]);
            if (S0 > 0.0f)
                S0 = std::min(S0, 0.001f * hc);
            const float r = 1.0f / dcode[c];
            const float S = S0 * r;
            if (!(S0 > 0.001f * rc) || !(S > 1.0e-15f))
                continue;
            if (zp[c] <= outside)
                continue;
            const float flow = cardinal_flow(hc, rc, S0, S, r, dt, rough[c]);
            const int ti = i + oi, tj = j + oj;
            add_flux_parts(i, j, ti, tj, flow, fxp[c], fyp[c]);
            const float moved = moved_depth(hc, flow);
            acc.in[c] -= moved;
            if (zp[t] <= outside || mpp::on_domain_edge(ti, tj, ixrt, jxrt))
                acc.bnd[t] -= gained_depth(moved, area, c, t);
            else
                acc.in[t] += gained_depth(moved, area, c, t);
        }
    if (wrong_code)
        hydro_stop("wrong terrain method. ");

    apply_changes(acc, QBDRYRT, h, ixrt, jxrt);
    if (refresh_flux_halos)
        refresh_fluxes(fx, fy, ixrt, jxrt);
}

void route_overland4_drv(float dt, const Array3<float> &dist, Array2<float> &h,
                         const Array2<float> &RETDEPRT, const Array2<float> &OVROUGHRT, int ixrt,
                         int jxrt, Array2<float> &QBDRYRT, const Array2<float> &z,
                         Array2<float> &fx, Array2<float> &fy, bool refresh_flux_halos) {
    for (int code : {3, 5, 7, 1})
        route_overland4(dt, dist, h, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT, z, fx, fy, code,
                        refresh_flux_halos);
}

// ---------------------------------------------------------------------------
// Transfer, driver, report
// ---------------------------------------------------------------------------

void rtriver_cpl_drv(Array2<float> &h, Array2<float> &qstrmvolrt, Array2<float> &lake_inflort,
                     const Array2<float> &wave_mask, int ixrt, int jxrt,
                     const Array2<float> &RETDEPRT, const Array2<int> &CHANNELGRID,
                     const Array2<int> &LAKEGRID, int nlakes, bool with_channels,
                     bool refresh_inflow_halo) {
    const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
    float *hp = h.data(), *q = qstrmvolrt.data(), *lk = lake_inflort.data();
    const float *ret = RETDEPRT.data(), *wm = wave_mask.data();
    const int *ch = CHANNELGRID.data(), *lg = LAKEGRID.data();
    // Both switches are configuration, the same on every process: without
    // channels and lakes nothing moves and no exchange is needed.
    if (!with_channels && nlakes <= 0)
        return;
    if (with_channels)
        for (std::size_t c = 0; c < n; ++c)
            if (ch[c] >= 0 && wm[c] <= 0.0f && hp[c] > ret[c]) {
                q[c] += hp[c] - ret[c];
                hp[c] = ret[c];
            }
    if (nlakes > 0)
        for (std::size_t c = 0; c < n; ++c)
            if (lg[c] >= 1 && hp[c] > ret[c]) {
                lk[c] += hp[c] - ret[c];
                hp[c] = ret[c];
            }
    // Every process reaches these exchanges: the driver calls the transfer
    // in every sub-step on every process, with the same refresh_inflow_halo.
    mpp::mpp_land_com_real(h.span(), ixrt, jxrt, 99);
    if (refresh_inflow_halo)
        mpp::mpp_land_com_real(qstrmvolrt.span(), ixrt, jxrt, 99);
}

int overland_substeps(float DT, float DTRT_TER) {
    return module_landrt::overland_substeps(DT, DTRT_TER);
}

void overlandrouting(float DT, float DTRT_TER, int RT_OPTION, int ixrt, int jxrt,
                     const Array3<float> &dist, const Array2<float> &infxsubrt,
                     Array2<float> &sfcheadsubrt, Array2<float> &maxsfchead,
                     Array2<float> &accmaxsfchead, const Array2<float> &RETDEPRT,
                     const Array2<float> &OVROUGHRT, Array2<float> &QBDRYRT, float &QBDRYTRT,
                     const Array2<float> &TOPOGRAPHY, const Array3<int> &so8RT_D,
                     Array2<float> &Q_SFCFLX_X, Array2<float> &Q_SFCFLX_Y,
                     Array2<float> &qstrmvolrt, Array2<float> &lake_inflort,
                     const Array2<int> &CHANNELGRID, const Array2<int> &LAKEGRID, int nlakes,
                     bool with_channels) {
    const module_namelist::nlst_rt_record &nl1 = module_namelist::nlst_rt(1);
    const bool waves = nl1.waveFlag == 1;
    // The bank model and the urban rule work on the channel nodes of domain
    // 1 (rtriver_cpl_drv of the bank exchange); without them the transfer is
    // the plain one over every channel cell.
    const bool node_transfer = with_channels && (nl1.OVERBANK != 0 || nl1.URBMINORD >= 1);
    const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
    const int nsub = overland_substeps(DT, DTRT_TER);

    Q_SFCFLX_X.fill(0.0f);
    Q_SFCFLX_Y.fill(0.0f);
    std::copy(infxsubrt.data(), infxsubrt.data() + n, sfcheadsubrt.data());
    Array2<float> &wave_mask = detail::work.wave_mask;
    detail::sized(wave_mask, ixrt, jxrt);
    wave_mask.fill(0.0f);

    // The steepest-descent targets' constants, for all sub-steps of this call.
    std::vector<steepest_target> &targets = detail::work.steepest;
    if (RT_OPTION == 1)
        build_steepest_targets(targets, dist, TOPOGRAPHY, so8RT_D, ixrt, jxrt);

    float *hp = sfcheadsubrt.data(), *mx = maxsfchead.data(), *amx = accmaxsfchead.data();
    // Every process runs the same nsub sub-steps and the same scheme: DT,
    // DTRT_TER and RT_OPTION are shared configuration.
    for (int k = 1; k <= nsub; ++k) {
        if (waves)
            ::wave_drv(TOPOGRAPHY, sfcheadsubrt, wave_mask, ixrt, jxrt);
        if (node_transfer)
            ::rtriver_cpl_drv(sfcheadsubrt, qstrmvolrt, lake_inflort, wave_mask, ixrt, jxrt);
        else
            rtriver_cpl_drv(sfcheadsubrt, qstrmvolrt, lake_inflort, wave_mask, ixrt, jxrt, RETDEPRT,
                            CHANNELGRID, LAKEGRID, nlakes, with_channels, false);
        switch (RT_OPTION) {
        case 1:
            steepest_sweep(DTRT_TER, dist, sfcheadsubrt, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT,
                           QBDRYTRT, TOPOGRAPHY, so8RT_D, Q_SFCFLX_X, Q_SFCFLX_Y, false,
                           targets.data());
            break;
        case 3:
            route_overland3(DTRT_TER, dist, sfcheadsubrt, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT,
                            QBDRYTRT, Q_SFCFLX_X, Q_SFCFLX_Y, TOPOGRAPHY, false);
            break;
        case 4:
            route_overland4_drv(DTRT_TER, dist, sfcheadsubrt, RETDEPRT, OVROUGHRT, ixrt, jxrt,
                                QBDRYRT, TOPOGRAPHY, Q_SFCFLX_X, Q_SFCFLX_Y, false);
            break;
        default:
            break; // no scheme: the water stays where it is
        }
        for (std::size_t c = 0; c < n; ++c) {
            mx[c] = std::max(mx[c], hp[c]);
            amx[c] = std::max(amx[c], hp[c]);
        }
    }
    // The halos of the boundary amounts, of the fluxes and of the channel
    // inflow are read by no sub-step: refreshed once here. A halo cell's
    // inflow gathered in the sub-steps is replaced by its owner's total,
    // as an exchange after every transfer would leave it. Every process
    // reaches these exchanges (the transfer's condition is configuration).
    if (nsub >= 1 && !node_transfer && (with_channels || nlakes > 0))
        mpp::mpp_land_com_real(qstrmvolrt.span(), ixrt, jxrt, 99);
    mpp::mpp_land_com_real(QBDRYRT.span(), ixrt, jxrt, 99);
    refresh_fluxes(Q_SFCFLX_X, Q_SFCFLX_Y, ixrt, jxrt);

    float *fx = Q_SFCFLX_X.data(), *fy = Q_SFCFLX_Y.data();
    for (std::size_t c = 0; c < n; ++c) {
        fx[c] /= DT;
        fy[c] /= DT;
    }
}

void overlandrouting_drv(int did) {
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    if (nl.OVRTSWCRT != 1)
        return;
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    overlandrouting(nl.DT, nl.DTRT_TER, nl.RT_OPTION, rt.ixrt, rt.jxrt, rt.dist, rt.infxsubrt,
                    rt.sfcheadsubrt, rt.maxsfchead, rt.accmaxsfchead, rt.RETDEPRT, rt.OVROUGHRT,
                    rt.QBDRYRT, rt.QBDRYTRT, rt.TOPOGRAPHY, rt.so8RT_D, rt.Q_SFCFLX_X,
                    rt.Q_SFCFLX_Y, rt.qstrmvolrt, rt.lake_inflort, rt.CHANNELGRID, rt.LAKEGRID,
                    rt.nlakes, nl.CHANRTSWCRT != 0);
    rt.infxsubrt.fill(0.0f);
}

void checksfc(const Array2<float> &v, int nx, std::string_view label) {
    const module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(1);
    module_HYDRO_io::report_negative_depths({v.data(), v.size()}, nx, 1, rt.ixrt, 1, rt.jxrt,
                                            label);
}

} // namespace Vimo_distr_routing
