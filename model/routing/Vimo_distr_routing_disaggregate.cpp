// Vimo_distr_routing: disaggregation of the land-grid state onto the routing
// grid, and the carry of ponded water from step to step.
#include "model/routing/Vimo_distr_routing.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing_kernels.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace Vimo_distr_routing {

using tavren::Array2;
using tavren::Array3;

namespace {

// Layer plane k of a routing soil field, as the span the halo exchange takes.
std::span<float> layer_plane(Array3<float> &a, int k) {
    const std::size_t plane = static_cast<std::size_t>(a.extent(1)) * a.extent(2);
    return {a.data() + (k - 1) * plane, plane};
}

} // namespace

void disaggregatedomain_drv(int did) {
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    const int subrt = module_namelist::nlst_rt(1).SUBRTSWCRT;
    const int ix = rt.ix, jx = rt.jx, ixrt = rt.ixrt, jxrt = rt.jxrt;
    const int nsoil = nl.NSOIL, A = nl.AGGFACTRT;
    const int L = module_mpp_land::left_id >= 0 ? 1 : 0;
    const int D = module_mpp_land::down_id >= 0 ? 1 : 0;

    // Step 1: frozen water of every land layer.
    for (int k = 1; k <= nsoil; ++k)
        for (int j = 1; j <= jx; ++j)
            for (int i = 1; i <= ix; ++i)
                rt.SICE(i, j, k) = rt.smc(i, j, k) - rt.sh2ox(i, j, k);

    const std::size_t plane = static_cast<std::size_t>(ixrt) * jxrt;
    // The layer fields exist only when the domain routes subsurface water.
    const bool layers = subrt != 0 && rt.SMCRT.allocated();
    const float *dz = rt.dzsoil.data();

    // Step 2: each land cell's block, land rows south to north, block rows
    // south to north, cells west to east.
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const float V = rt.infxsrt(i, j) * rt.dist_lsm(i, j, 9);
            const int veg = rt.vegtyp(i, j);
            if (veg > static_cast<int>(rt.OVROUGH.size())) {
                tavren::msg_record("FATAL ERROR: land-use category", veg, "at land cell", i, j,
                                   "has no overland roughness");
                hydro_stop("In disaggregateDomain() - VEGTYP " + std::to_string(veg) +
                           " outside the 50 categories of OVROUGH");
            }
            for (int b = 1; b <= A; ++b)
                for (int a = 1; a <= A; ++a) {
                    const int ixx = (i - 1) * A + a + L;
                    const int jyy = (j - 1) * A + b + D;
                    rt.infxsubrt(ixx, jyy) = rt.infxswgt(ixx, jyy) * V / rt.dist(ixx, jyy, 9);

                    if (layers) {
                        float *smc = &rt.SMCRT(ixx, jyy, 1);
                        float *smcmax = &rt.SMCMAXRT(ixx, jyy, 1);
                        for (int k = 1; k <= nsoil; ++k) {
                            const layer_limits lim =
                                effective_limits(rt.SICE(i, j, k), rt.smcmax1(i, j),
                                                 rt.smcref1(i, j), rt.smcwlt1(i, j));
                            rt.SMCREFRT(ixx, jyy, k) = lim.smcref;
                            rt.SMCWLTRT(ixx, jyy, k) = lim.smcwlt;
                            if (!(lim.smcmax > 0.0f)) {
                                rt.SMCMAXRT(ixx, jyy, k) = 0.001f;
                                rt.SMCRT(ixx, jyy, k) = 0.001f;
                                continue;
                            }
                            rt.SMCMAXRT(ixx, jyy, k) = lim.smcmax;
                            const float c = rt.sh2ox(i, j, k) * rt.sh2owgt(ixx, jyy, k);
                            if (c <= rt.SMCMAXRT(ixx, jyy, k)) {
                                rt.SMCRT(ixx, jyy, k) = c;
                            } else {
                                const float e = cascade_excess(k, c, smc, smcmax, dz, plane);
                                if (e > 0.0f)
                                    rt.infxsubrt(ixx, jyy) += e;
                            }
                        }
                    }

                    rt.OVROUGHRT(ixx, jyy) =
                        veg <= 0 ? 0.1f : rt.OVROUGH[veg - 1] * rt.OVROUGHRTFAC(ixx, jyy);

                    if (subrt == 1 && layers) {
                        const float f = conductivity_share(rt.SMCRT(ixx, jyy, nsoil),
                                                           rt.SMCREFRT(ixx, jyy, nsoil),
                                                           rt.SMCMAXRT(ixx, jyy, nsoil));
                        rt.LKSATRT(ixx, jyy) = rt.LKSAT(i, j) * rt.LKSATFAC(ixx, jyy) * f;
                    }

                    if (veg == 16 && rt.CHANNELGRID(ixx, jyy) <= 0)
                        rt.LAKEGRID(ixx, jyy) = -9999;
                    rt.SOLTYPRT(ixx, jyy) = rt.SOLTYP(i, j);

                    if (layers)
                        for (int k = 1; k <= nsoil; ++k) {
                            const float s = rt.SMCRT(ixx, jyy, k);
                            if (s > rt.SMCMAXRT(ixx, jyy, k)) {
                                tavren::msg_record(
                                    "FATAL ERROR: SMCMAX exceeded upon disaggregation3...", ixx,
                                    jyy, k, s, rt.SMCMAXRT(ixx, jyy, k));
                                hydro_stop("In disaggregateDomain() - SMCMAX exceeded upon "
                                           "disaggregation3");
                            }
                            if (s <= 0.0f) {
                                tavren::msg_record(
                                    "FATAL ERROR: SMCRT fully depleted upon disaggregation...", ixx,
                                    jyy, k, "SMCRT=", s, "SH2OWGT=", rt.sh2owgt(ixx, jyy, k),
                                    "SH2O=", rt.sh2ox(i, j, k));
                                tavren::msg_record("SMC=", rt.smc(i, j, k),
                                                   "SICE =", rt.SICE(i, j, k));
                                tavren::msg_record("VEGTYP = ", veg);
                                tavren::msg_record("i,j,krt, nsoil", i, j, k, nsoil);
                                if (std::fabs(rt.smc(i, j, k) - rt.SICE(i, j, k)) > 1e-5f)
                                    hydro_stop("In disaggregateDomain() - SMCRT depleted");
                                tavren::msg_line(
                                    "SMC = SICE, soil layer totally frozen, proceeding...");
                                rt.SMCRT(ixx, jyy, k) = 0.001f;
                                rt.SICE(i, j, k) = rt.smc(i, j, k);
                            }
                        }
                }
        }

    // Step 3: halos. Every process reaches these exchanges: they depend only
    // on SUBRTSWCRT of domain 1 and NSOIL, the same everywhere.
    module_mpp_land::mpp_land_com_real(rt.infxsubrt.span(), ixrt, jxrt, 99);
    module_mpp_land::mpp_land_com_real(rt.LKSATRT.span(), ixrt, jxrt, 99);
    module_mpp_land::mpp_land_com_real(rt.OVROUGHRT.span(), ixrt, jxrt, 99);
    module_mpp_land::mpp_land_com_integer(rt.LAKEGRID.span(), ixrt, jxrt, 99);
    if (subrt == 1)
        for (int k = 1; k <= nsoil; ++k) {
            module_mpp_land::mpp_land_com_real(layer_plane(rt.SMCMAXRT, k), ixrt, jxrt, 99);
            module_mpp_land::mpp_land_com_real(layer_plane(rt.SMCRT, k), ixrt, jxrt, 99);
            module_mpp_land::mpp_land_com_real(layer_plane(rt.SMCWLTRT, k), ixrt, jxrt, 99);
        }
}

void add_ponded_water(int did) {
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const std::size_t n = rt.infxsubrt.size();
    float *in = rt.infxsubrt.data();
    const float *h = rt.sfcheadsubrt.data();
    for (std::size_t c = 0; c < n; ++c)
        in[c] += h[c];
}

} // namespace Vimo_distr_routing
