// Vimo_distr_routing: lateral subsurface flow and water-table depth.
#include "model/routing/Vimo_distr_routing.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing_kernels.hpp"
#include "model/routing/Vimo_distr_routing_work.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace Vimo_distr_routing {

using tavren::Array1;
using tavren::Array2;
using tavren::Array3;
namespace mpp = module_mpp_land;

namespace {

// The first fault a sweep met, with what its message reports. The sweeps
// only note it and skip the cell; the message and the stop come after the
// sweep, so no message is formatted inside it.
struct sweep_fault {
    enum kind_t { none, no_distance, no_soil, negative_head, positive_flow, over_saturation };
    kind_t kind = none;
    int i = 0, j = 0, ti = 0, tj = 0, layer = 0;
    float q = 0, d = 0, soldep = 0, beta = 0, lksat = 0, f = 0, dzdx = 0, so8 = 0, z = 0, zt = 0;
    float smc = 0, smcmax = 0;
    // Keeps the first fault only.
    bool note(kind_t k) {
        if (kind != none)
            return false;
        kind = k;
        return true;
    }
};

[[noreturn]] void stop_subsurface1(const sweep_fault &x) {
    switch (x.kind) {
    case sweep_fault::no_distance:
        tavren::msg_line("FATAL ERROR: dist(i,j,index) is <= zero ");
        hydro_stop("In ROUTE_SUBSURFACE1() - dist(i,j,index) is <= zero ");
    case sweep_fault::no_soil:
        hydro_stop("In ROUTE_SUBSURFACE1() - soldep is = zero");
    case sweep_fault::negative_head:
        tavren::msg_record("hsub<0 at gridcell...", x.i, x.j, x.f, x.zt, x.z, x.soldep);
        hydro_stop("In ROUTE_SUBSURFACE1() - hsub<0 at gridcell ");
    default: {
        const float b = std::max(x.beta, 1.0e-20f);
        tavren::msg_record("FATAL ERROR: qqsub should be negative, qqsub =", x.q,
                           "gamma=", -(x.d * x.soldep * b * x.lksat), "hh=", x.f, "beta=", b,
                           "dzdx=", x.dzdx, "so8RT=", x.so8, "latksat=", x.lksat,
                           "tan(beta)=", std::tan(b), x.i, x.j, x.z, x.zt);
        tavren::msg_record("ixx0=", x.ti, "jyy0=", x.tj);
        tavren::msg_record("soldep =", x.soldep, "nexp=", 1.0f);
        hydro_stop("In ROUTE_SUBSURFACE1() - qqsub should be negative");
    }
    }
}

} // namespace

void findzwat(int ixrt, int jxrt, int NSOIL, const Array3<float> &SMCRT,
              const Array3<float> &SMCREFRT, const Array3<float> &SMCWLTRT, const float *zsoil,
              const Array1<float> &dzsoil, Array2<int> &satlayer, Array2<float> &ZWATRT,
              Array2<float> &drainwat) {
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            int top = 0;
            for (int k = NSOIL; k >= 1; --k) {
                const bool sat =
                    SMCRT(i, j, k) >= SMCREFRT(i, j, k) && SMCREFRT(i, j, k) > SMCWLTRT(i, j, k);
                if (sat && (k == NSOIL || top == k + 1))
                    top = k;
            }
            float drain = 0.0f;
            if (top == 0) {
                satlayer(i, j) = NSOIL + 1;
                ZWATRT(i, j) = -zsoil[NSOIL - 1];
            } else {
                satlayer(i, j) = top;
                ZWATRT(i, j) = top == 1 ? 0.0f : -zsoil[top - 2];
                for (int k = top; k <= NSOIL; ++k)
                    drain += (SMCRT(i, j, k) - SMCREFRT(i, j, k)) * dzsoil(k);
            }
            drainwat(i, j) = drain;
        }
}

void route_subsurface1(const Array3<float> &dist, const Array2<float> &ZWATRT,
                       const Array2<float> &LKSATRT, const Array2<float> &SOLDEPRT, int ixrt,
                       int jxrt, const Array3<float> &so8RT, const Array3<int> &so8RT_D,
                       const Array2<float> &drainwat, float DT, Array2<float> &QSUBRT,
                       Array2<float> &QSUBBDRYRT, float &QSUBBDRYTRT) {
    const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
    double *inflow = detail::sized(detail::work.in, n);
    double *bnd = detail::sized(detail::work.bnd, n);
    for (std::size_t c = 0; c < n; ++c)
        inflow[c] = bnd[c] = 0.0;
    auto at = [ixrt](int i, int j) { return static_cast<std::size_t>(j - 1) * ixrt + (i - 1); };
    sweep_fault fault;

    for (int j = 2; j <= jxrt - 1; ++j)
        for (int i = 2; i <= ixrt - 1; ++i) {
            int ti = so8RT_D(i, j, 1), tj = so8RT_D(i, j, 2);
            const int m = so8RT_D(i, j, 3);
            const float d = dist(i, j, m);
            if (d <= 0.0f) {
                fault.note(sweep_fault::no_distance);
                continue;
            }
            const float soldep = SOLDEPRT(i, j);
            if (soldep == 0.0f) {
                fault.note(sweep_fault::no_soil);
                continue;
            }
            // ZWATRT is a depth below the surface: the head falls toward the
            // target by the terrain slope less the deepening of the table.
            const float dzdx = (ZWATRT(i, j) - ZWATRT(ti, tj)) / d;
            float beta = so8RT(i, j, m) - dzdx;
            if (beta < 1e-20f) {
                // Flat or rising water table toward the stored target: the
                // steepest neighbour, ties to the lower direction code.
                float best = -1.0f;
                for (int k = 1; k <= 8; ++k) {
                    const int ni = i + di8[k], nj = j + dj8[k];
                    const float s =
                        so8RT(i, j, k) - (ZWATRT(i, j) - ZWATRT(ni, nj)) / dist(i, j, k);
                    if (s > best) {
                        best = s;
                        ti = ni;
                        tj = nj;
                    }
                }
                beta = best;
            }
            if (beta <= 0.0f)
                continue;
            const float f = 1.0f - ZWATRT(i, j) / soldep;
            if (f < 0.0f) {
                if (fault.note(sweep_fault::negative_head)) {
                    fault.i = i, fault.j = j, fault.f = f, fault.soldep = soldep;
                    fault.zt = ZWATRT(ti, tj), fault.z = ZWATRT(i, j);
                }
                continue;
            }
            float q = subsurface_flow(f, d, soldep, beta, LKSATRT(i, j));
            q = cap_by_drainable(q, dist(i, j, 9), DT, drainwat(i, j));
            if (q > 0.0f) {
                if (fault.note(sweep_fault::positive_flow)) {
                    fault.q = q, fault.d = d, fault.soldep = soldep, fault.beta = beta;
                    fault.lksat = LKSATRT(i, j), fault.f = f, fault.dzdx = dzdx;
                    fault.so8 = so8RT(i, j, m), fault.i = i, fault.j = j;
                    fault.z = ZWATRT(i, j), fault.zt = ZWATRT(ti, tj), fault.ti = ti, fault.tj = tj;
                }
                continue;
            }
            QSUBRT(i, j) += q;
            inflow[at(ti, tj)] -= q;
            if (mpp::on_domain_edge(ti, tj, ixrt, jxrt)) {
                // The edge cell passes everything out of the domain.
                inflow[at(ti, tj)] += q;
                bnd[at(ti, tj)] += q;
                QSUBBDRYTRT += q;
            }
        }
    if (fault.kind != sweep_fault::none)
        stop_subsurface1(fault);

    // Every process reaches these exchanges: the scheme is chosen by
    // RT_OPTION, the same everywhere.
    mpp::mpp_land_com_real8(std::span<double>(inflow, n), ixrt, jxrt, 1);
    mpp::mpp_land_com_real8(std::span<double>(bnd, n), ixrt, jxrt, 1);
    float *qs = QSUBRT.data();
    float *qb = QSUBBDRYRT.data();
    for (std::size_t c = 0; c < n; ++c) {
        qs[c] = static_cast<float>(static_cast<double>(qs[c]) + inflow[c]);
        qb[c] = static_cast<float>(static_cast<double>(qb[c]) + bnd[c]);
    }
    mpp::mpp_land_com_real(QSUBRT.span(), ixrt, jxrt, 99);
    mpp::mpp_land_com_real(QSUBBDRYRT.span(), ixrt, jxrt, 99);
}

namespace {

// Flow of one four-direction pair from the upstream cell's saturated
// fraction f and conductivity K; soldep and d are those of the first cell.
inline float pair_flow(float f, float soldep, float d, float S, float K) {
    return f * (-(soldep * d) * S * K);
}

// Head gradient from the first cell to the second: the terrain slope less
// the deepening of the water table (depths below the surface).
inline float pair_slope(float slope, float z0, float z1, float d) {
    float S = slope + 1e-30f - (z0 - z1) / d;
    if (std::fabs(S) < 1e-20f)
        S = 1e-20f;
    return S;
}

// Flow out of the domain through the outer-edge cell (i, j), booked in the
// cell, in the boundary field and in the total. Adding -q is the same
// arithmetic as taking q off.
inline void edge_outflow(Array2<float> &QSUBRT, Array2<float> &QSUBBDRYRT, float &QSUBBDRYTRT,
                         int i, int j, float out) {
    QSUBRT(i, j) += out;
    QSUBBDRYRT(i, j) += out;
    QSUBBDRYTRT += out;
}

} // namespace

void route_subsurface2(const Array3<float> &dist, const Array2<float> &ZWATRT,
                       const Array2<float> &slopeXRT, const Array2<float> &slopeYRT,
                       const Array2<float> &LKSATRT, const Array2<float> &SOLDEPRT, int ixrt,
                       int jxrt, const Array2<float> &drainwat, float DT, Array2<float> &QSUBRT,
                       Array2<float> &QSUBBDRYRT, float &QSUBBDRYTRT) {
    QSUBRT.fill(0.0f);
    const bool west = mpp::left_id < 0, east = mpp::right_id < 0;
    const bool south = mpp::down_id < 0, north = mpp::up_id < 0;

    // The pairs are not limited by the water a cell can give, so a cell that
    // drains toward several neighbours could send more than its saturated
    // layers hold; that deficit would be water made from nothing. Each
    // upstream cell's outflows are therefore scaled down together to its
    // drainable water before any is booked. The flows depend only on the
    // water table, which does not change in the step, so the outflows of
    // every cell are known first.
    Array2<float> &scale = detail::work.scale;
    detail::sized(scale, ixrt, jxrt);
    {
        Array2<float> &out = scale; // total outflow (m3/s) first, then the scale
        out.fill(0.0f);
        sweep_fault fault;
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt - 1; ++i) {
                const float S =
                    pair_slope(slopeXRT(i, j), ZWATRT(i, j), ZWATRT(i + 1, j), dist(i, j, 3));
                const int ui = S >= 0.0f ? i : i + 1;
                const float f = 1.0f - ZWATRT(ui, j) / SOLDEPRT(ui, j);
                if (f < 0.0f) {
                    if (fault.note(sweep_fault::negative_head)) {
                        fault.i = i, fault.j = j, fault.f = f, fault.zt = ZWATRT(i + 1, j);
                        fault.z = ZWATRT(i, j), fault.soldep = SOLDEPRT(i, j);
                    }
                    continue;
                }
                out(ui, j) +=
                    std::fabs(pair_flow(f, SOLDEPRT(i, j), dist(i, j, 3), S, LKSATRT(ui, j)));
            }
        if (fault.kind != sweep_fault::none) {
            tavren::msg_record("hsub<0 at gridcell...", fault.i, fault.j, fault.f, fault.zt,
                               fault.z, fault.soldep, 1.0f);
            hydro_stop("In ROUTE_SUBSURFACE2() - hsub<0 at gridcell");
        }
        for (int j = 1; j <= jxrt - 1; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                const float S =
                    pair_slope(slopeYRT(i, j), ZWATRT(i, j), ZWATRT(i, j + 1), dist(i, j, 1));
                const int uj = S >= 0.0f ? j : j + 1;
                const float f = 1.0f - ZWATRT(i, uj) / SOLDEPRT(i, uj);
                if (f < 0.0f)
                    continue;
                out(i, uj) +=
                    std::fabs(pair_flow(f, SOLDEPRT(i, j), dist(i, j, 1), S, LKSATRT(i, uj)));
            }
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                const float avail = drainwat(i, j) * dist(i, j, 9) / DT;
                const float o = out(i, j);
                scale(i, j) = o > avail ? avail / o : 1.0f;
            }
        // Own cells know all their pairs; halo cells take their owner's scale.
        // Every process reaches this exchange (same RT_OPTION everywhere).
        mpp::mpp_land_com_real(scale.span(), ixrt, jxrt, 99);
    }

    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt - 1; ++i) {
            const float S =
                pair_slope(slopeXRT(i, j), ZWATRT(i, j), ZWATRT(i + 1, j), dist(i, j, 3));
            const int ui = S >= 0.0f ? i : i + 1;
            const float f = 1.0f - ZWATRT(ui, j) / SOLDEPRT(ui, j);
            const float q =
                pair_flow(f, SOLDEPRT(i, j), dist(i, j, 3), S, LKSATRT(ui, j)) * scale(ui, j);
            QSUBRT(i, j) += q;
            QSUBRT(i + 1, j) -= q;
            if (i == 1 && S < 0.0f && west)
                edge_outflow(QSUBRT, QSUBBDRYRT, QSUBBDRYTRT, 1, j, -q);
            if (i == ixrt - 1 && S > 0.0f && east)
                edge_outflow(QSUBRT, QSUBBDRYRT, QSUBBDRYTRT, ixrt, j, q);
        }
    mpp::mpp_land_lr_com(QSUBRT.span(), ixrt, jxrt, 99);
    mpp::mpp_land_lr_com(QSUBBDRYRT.span(), ixrt, jxrt, 99);

    for (int j = 1; j <= jxrt - 1; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            const float S =
                pair_slope(slopeYRT(i, j), ZWATRT(i, j), ZWATRT(i, j + 1), dist(i, j, 1));
            const int uj = S >= 0.0f ? j : j + 1;
            const float f = 1.0f - ZWATRT(i, uj) / SOLDEPRT(i, uj);
            if (f < 0.0f)
                continue;
            const float q =
                pair_flow(f, SOLDEPRT(i, j), dist(i, j, 1), S, LKSATRT(i, uj)) * scale(i, uj);
            QSUBRT(i, j) += q;
            QSUBRT(i, j + 1) -= q;
            if (j == 1 && S < 0.0f && south)
                edge_outflow(QSUBRT, QSUBBDRYRT, QSUBBDRYTRT, i, 1, -q);
            if (j == jxrt - 1 && S > 0.0f && north)
                edge_outflow(QSUBRT, QSUBBDRYRT, QSUBBDRYTRT, i, jxrt, q);
        }
    mpp::mpp_land_ub_com(QSUBRT.span(), ixrt, jxrt, 99);
    mpp::mpp_land_ub_com(QSUBBDRYRT.span(), ixrt, jxrt, 99);
}

void subsfc_rtng(const Array3<float> &dist, const Array2<float> &ZWATRT, Array2<float> &QSUBRT,
                 Array2<float> &QSUBBDRYRT, float &QSUBBDRYTRT, const Array2<float> &slopeXRT,
                 const Array2<float> &slopeYRT, Array3<float> &SMCRT, const Array2<float> &LKSATRT,
                 const Array2<float> &SOLDEPRT, Array2<float> &infxsubrt, int NSOIL,
                 const Array3<float> &SMCMAXRT, const Array3<float> &SMCREFRT, int ixrt, int jxrt,
                 float DT, const Array3<float> &so8RT, const Array3<int> &so8RT_D, int RT_OPTION,
                 const Array1<float> &dzsoil, const Array2<float> &drainwat,
                 const Array2<int> &satlayer) {
    if (RT_OPTION == 1 || RT_OPTION == 4)
        route_subsurface1(dist, ZWATRT, LKSATRT, SOLDEPRT, ixrt, jxrt, so8RT, so8RT_D, drainwat, DT,
                          QSUBRT, QSUBBDRYRT, QSUBBDRYTRT);
    else
        route_subsurface2(dist, ZWATRT, slopeXRT, slopeYRT, LKSATRT, SOLDEPRT, ixrt, jxrt, drainwat,
                          DT, QSUBRT, QSUBBDRYRT, QSUBBDRYTRT);

    const std::size_t plane = static_cast<std::size_t>(ixrt) * jxrt;
    const float *dz = dzsoil.data();
    sweep_fault fault;
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            float w = QSUBRT(i, j) / dist(i, j, 9) * DT;
            if (w > 0.0f) {
                int bad = 0;
                w = fill_column(w, &SMCRT(i, j, 1), &SMCMAXRT(i, j, 1), dz, NSOIL, plane, &bad);
                if (bad != 0) {
                    if (fault.note(sweep_fault::over_saturation)) {
                        fault.smc = SMCRT(i, j, bad), fault.smcmax = SMCMAXRT(i, j, bad);
                        fault.layer = bad, fault.i = i, fault.j = j;
                    }
                    continue;
                }
                if (w > 0.0f)
                    infxsubrt(i, j) += 1000.0f * w;
            } else if (w < 0.0f) {
                drain_column(w, &SMCRT(i, j, 1), &SMCREFRT(i, j, 1), dz, satlayer(i, j), NSOIL,
                             plane);
            }
        }
    if (fault.kind != sweep_fault::none) {
        tavren::msg_record("FATAL ERROR: Subsfc acct. SMCMAX exceeded...", fault.smc, fault.smcmax,
                           fault.layer, fault.i, fault.j);
        hydro_stop("In SUBSFC_RTNG() - SMCMAX exceeded");
    }
    // Every process reaches these exchanges: NSOIL is the same everywhere.
    for (int k = 1; k <= NSOIL; ++k)
        mpp::mpp_land_com_real(std::span<float>(SMCRT.data() + (k - 1) * plane, plane), ixrt, jxrt,
                               99);
}

void subsurfacerouting(int ixrt, int jxrt, int NSOIL, float DT, int RT_OPTION, const float *zsoil,
                       const Array1<float> &dzsoil, const Array3<float> &dist, Array3<float> &SMCRT,
                       const Array3<float> &SMCMAXRT, const Array3<float> &SMCREFRT,
                       const Array3<float> &SMCWLTRT, Array2<float> &ZWATRT, Array2<float> &QSUBRT,
                       Array2<float> &QSUBBDRYRT, float &QSUBBDRYTRT, const Array2<float> &slopeXRT,
                       const Array2<float> &slopeYRT, const Array2<float> &LKSATRT,
                       const Array2<float> &SOLDEPRT, Array2<float> &infxsubrt,
                       const Array3<float> &so8RT, const Array3<int> &so8RT_D) {
    Array2<int> &satlayer = detail::work.satlayer;
    Array2<float> &drainwat = detail::work.drainwat;
    detail::sized(satlayer, ixrt, jxrt);
    detail::sized(drainwat, ixrt, jxrt);
    drainwat.fill(0.0f);
    findzwat(ixrt, jxrt, NSOIL, SMCRT, SMCREFRT, SMCWLTRT, zsoil, dzsoil, satlayer, ZWATRT,
             drainwat);
    // Every process reaches these exchanges: the caller runs this step on
    // every process with the same settings.
    mpp::mpp_land_com_real(ZWATRT.span(), ixrt, jxrt, 99);
    mpp::mpp_land_com_real(drainwat.span(), ixrt, jxrt, 99);
    mpp::mpp_land_com_integer(satlayer.span(), ixrt, jxrt, 99);
    subsfc_rtng(dist, ZWATRT, QSUBRT, QSUBBDRYRT, QSUBBDRYTRT, slopeXRT, slopeYRT, SMCRT, LKSATRT,
                SOLDEPRT, infxsubrt, NSOIL, SMCMAXRT, SMCREFRT, ixrt, jxrt, DT, so8RT, so8RT_D,
                RT_OPTION, dzsoil, drainwat, satlayer);
}

void subsurfacerouting_drv(int did) {
    // SUBRTSWCRT of domain 1 is the same on every process: all return here
    // together or all go on to the exchanges.
    if (module_namelist::nlst_rt(1).SUBRTSWCRT != 1)
        return;
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    subsurfacerouting(rt.ixrt, rt.jxrt, nl.NSOIL, nl.DT, nl.RT_OPTION, rt.zsoil.data(), rt.dzsoil,
                      rt.dist, rt.SMCRT, rt.SMCMAXRT, rt.SMCREFRT, rt.SMCWLTRT, rt.ZWATRT,
                      rt.QSUBRT, rt.QSUBBDRYRT, rt.QSUBBDRYTRT, rt.slopeXRT, rt.slopeYRT,
                      rt.LKSATRT, rt.SOLDEPRT, rt.infxsubrt, rt.so8RT, rt.so8RT_D);
}

} // namespace Vimo_distr_routing
