// Vimo_distr_routing: disaggregation of the land-grid state onto the routing
// grid, and the carry of ponded water from step to step.
#include "model/routing/Vimo_distr_routing.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/land_routing_index.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing_kernels.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace Vimo_distr_routing {

using tavren::Array1;
using tavren::Array2;
using tavren::Array3;

namespace {

// Layer plane k of a routing soil field, as the span the halo exchange takes.
std::span<float> layer_plane(Array3<float> &a, int k) {
    // Layers are stored one after another, each a contiguous horizontal plane, so the 1-based
    // layer k starts (k - 1) planes into the data.
    const std::size_t plane = static_cast<std::size_t>(a.extent(1)) * a.extent(2);
    return {a.data() + (k - 1) * plane, plane};
}

} // namespace

// Works in three passes: ice content per land layer, then one sweep in which each land cell fills
// its whole block of routing cells, then the halo exchanges. Within a routing cell the order
// matters: infxsubrt is assigned before soil excess is added to it, the layers are filled before
// the bottom one scales LKSATRT, and the limits are checked once the column is final. SICE is
// changed as well as read. Faults of category and saturation are remembered during the sweep and
// stop the run before any halo is exchanged.
void disaggregatedomain(
    int ix, int jx, int NSOIL, int ixrt, int jxrt, int AGGFACTRT, Array3<float> &SICE,
    const Array3<float> &smc, const Array3<float> &sh2ox, const Array2<float> &area,
    const Array2<float> &infxsrt, const Array2<float> &smcmax1, const Array2<float> &smcref1,
    const Array2<float> &smcwlt1, const Array2<int> &VEGTYP, const Array2<float> &LKSAT,
    const Array3<float> &dist, const Array2<float> &infxswgt, const Array2<float> &OVROUGHRTFAC,
    const Array2<float> &LKSATFAC, const Array2<int> &CHANNELGRID, const Array3<float> &sh2owgt,
    Array3<float> &SMCREFRT, Array2<float> &infxsubrt, Array3<float> &SMCMAXRT,
    Array3<float> &SMCWLTRT, Array3<float> &SMCRT, Array2<float> &OVROUGHRT, Array2<int> &LAKEGRID,
    Array2<float> &LKSATRT, const std::array<float, 50> &OVROUGH, const Array1<float> &dzsoil,
    Array2<int> &SOLTYPRT, const Array2<int> &SOLTYP) {
    // This switch comes from domain 1 whatever domain the fields belong to, so it is not among the
    // arguments.
    const int subrt = module_namelist::nlst_rt(1).SUBRTSWCRT;
    const module_mpp_land::LandRoutingIndex index = module_mpp_land::land_routing_index(AGGFACTRT);

    // Step 1: frozen water of every land layer.
    for (int k = 1; k <= NSOIL; ++k)
        for (int j = 1; j <= jx; ++j)
            for (int i = 1; i <= ix; ++i)
                SICE(i, j, k) = smc(i, j, k) - sh2ox(i, j, k);

    // Also the distance in memory between a cell's values in two successive layers, which
    // cascade_excess needs to step through the column from a pointer to layer 1.
    const std::size_t plane = static_cast<std::size_t>(ixrt) * jxrt;
    // The layer fields exist only when the domain routes subsurface water.
    const bool layers = subrt != 0 && SMCRT.allocated();
    const float *dz = dzsoil.data();

    // The first land-use category outside the table and the first layer
    // above saturation: noted in the sweep, reported after it.
    struct first_fault {
        // Just the first case of each kind is kept, so a later one does not overwrite the indices
        // that are reported.
        bool found;
        int i, j, k, veg;
        float smc, smcmax;
    } bad_veg{}, over_max{};

    // Step 2: each land cell's block, land rows south to north, block rows
    // south to north, cells west to east.
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            // Surface water as a volume (depth times area), so that the weights share out volume.
            // For 2 mm on 1000000 m2, a routing cell of 62500 m2 with weight 1/16 gets 0.0625 *
            // 2000000 / 62500 = 2 mm. The block keeps the land cell's volume if its weights sum to
            // 1.
            const float V = infxsrt(i, j) * area(i, j);
            const int veg = VEGTYP(i, j);
            // Such a category would index past the end of OVROUGH, so the block is skipped. Its
            // cells keep their old values, which do not matter because the run stops after the
            // sweep.
            if (veg > static_cast<int>(OVROUGH.size())) {
                if (!bad_veg.found)
                    bad_veg = {true, i, j, 0, veg, 0.0f, 0.0f};
                continue;
            }
            index.for_each(i, j, [&](int ixx, int jyy) {
                // A plain assignment: whatever infxsubrt held from the step before is dropped
                // here, and the soil excess below is added on top.
                infxsubrt(ixx, jyy) = infxswgt(ixx, jyy) * V / dist(ixx, jyy, 9);

                if (layers) {
                    float *smc = &SMCRT(ixx, jyy, 1);
                    float *smcmax = &SMCMAXRT(ixx, jyy, 1);
                    // Runs from the top layer down, so that when layer k overflows, the layers
                    // above it already hold this step's water and limits and can take up the
                    // excess.
                    for (int k = 1; k <= NSOIL; ++k) {
                        // Computed for each layer because the ice content varies with depth, while
                        // the three soil parameters have one value per land cell.
                        const layer_limits lim = effective_limits(SICE(i, j, k), smcmax1(i, j),
                                                                  smcref1(i, j), smcwlt1(i, j));
                        SMCREFRT(ixx, jyy, k) = lim.smcref;
                        SMCWLTRT(ixx, jyy, k) = lim.smcwlt;
                        // No room for liquid water is left in this layer. Saturation and content
                        // both get the same small positive value, so the column check further down
                        // finds the layer neither above saturation nor depleted. The negated
                        // comparison also catches a NaN.
                        if (!(lim.smcmax > 0.0f)) {
                            SMCMAXRT(ixx, jyy, k) = 0.001f;
                            SMCRT(ixx, jyy, k) = 0.001f;
                            continue;
                        }
                        SMCMAXRT(ixx, jyy, k) = lim.smcmax;
                        const float c = sh2ox(i, j, k) * sh2owgt(ixx, jyy, k);
                        // For example, liquid water 0.30 with weight 1.2 gives 0.36, which fits
                        // under a saturation of 0.40. With weight 1.5 it gives 0.45, and the 0.05
                        // too much has to rise through the layers above.
                        if (c <= SMCMAXRT(ixx, jyy, k)) {
                            SMCRT(ixx, jyy, k) = c;
                        } else {
                            const float e = cascade_excess(k, c, smc, smcmax, dz, plane);
                            if (e > 0.0f)
                                infxsubrt(ixx, jyy) += e;
                        }
                    }
                }

                // Categories count from 1 and the table from 0, so category 16 reads element 15.
                // The fallback of 0.1 for categories of 0 or less is not scaled by OVROUGHRTFAC.
                OVROUGHRT(ixx, jyy) = veg <= 0 ? 0.1f : OVROUGH[veg - 1] * OVROUGHRTFAC(ixx, jyy);

                // The wetness of the bottom layer alone sets the share of conductivity. With any
                // other switch value LKSATRT keeps what it held before the call.
                if (subrt == 1 && layers) {
                    const float f =
                        conductivity_share(SMCRT(ixx, jyy, NSOIL), SMCREFRT(ixx, jyy, NSOIL),
                                           SMCMAXRT(ixx, jyy, NSOIL));
                    LKSATRT(ixx, jyy) = LKSAT(i, j) * LKSATFAC(ixx, jyy) * f;
                }

                // Removes any lake number from the cell: -9999 lies below 1, the lowest value the
                // land-to-lake transfer treats as a lake. Cells with a positive CHANNELGRID keep
                // their entry.
                if (veg == 16 && CHANNELGRID(ixx, jyy) <= 0)
                    LAKEGRID(ixx, jyy) = -9999;
                SOLTYPRT(ixx, jyy) = SOLTYP(i, j);

                // A separate loop, because an overflowing lower layer can still raise the content
                // of a layer filled earlier; a check inside the filling loop could miss that.
                if (layers)
                    for (int k = 1; k <= NSOIL; ++k) {
                        const float s = SMCRT(ixx, jyy, k);
                        if (s > SMCMAXRT(ixx, jyy, k)) {
                            if (!over_max.found)
                                over_max = {true, ixx, jyy, k, 0, s, SMCMAXRT(ixx, jyy, k)};
                            continue;
                        }
                        if (s <= 0.0f) {
                            tavren::msg_record(
                                "FATAL ERROR: SMCRT fully depleted upon disaggregation...", ixx,
                                jyy, k, "SMCRT=", s, "SH2OWGT=", sh2owgt(ixx, jyy, k),
                                "SH2O=", sh2ox(i, j, k));
                            tavren::msg_record("SMC=", smc(i, j, k), "SICE =", SICE(i, j, k));
                            tavren::msg_record("VEGTYP = ", veg);
                            tavren::msg_record("i,j,krt, nsoil", i, j, k, NSOIL);
                            // The difference is the layer's liquid water on the land cell. With
                            // smc 0.30 and ice 0.30 it is 0, the layer is simply frozen and the
                            // run goes on; above 0.00001 there was water to hand down, so a dry
                            // routing cell is an error.
                            if (std::fabs(smc(i, j, k) - SICE(i, j, k)) > 1e-5f)
                                hydro_stop("In disaggregateDomain() - SMCRT depleted");
                            tavren::msg_line(
                                "SMC = SICE, soil layer totally frozen, proceeding...");
                            // Keeps the content positive for the routing that follows. Setting the
                            // ice equal to the total moisture drops the tiny remainder, and the
                            // cells of this block still to come are computed with that value.
                            SMCRT(ixx, jyy, k) = 0.001f;
                            SICE(i, j, k) = smc(i, j, k);
                        }
                    }
            });
        }

    if (bad_veg.found) {
        tavren::msg_record("FATAL ERROR: land-use category", bad_veg.veg, "at land cell", bad_veg.i,
                           bad_veg.j, "has no overland roughness");
        hydro_stop("In disaggregateDomain() - VEGTYP " + std::to_string(bad_veg.veg) +
                   " outside the 50 categories of OVROUGH");
    }
    if (over_max.found) {
        tavren::msg_record("FATAL ERROR: SMCMAX exceeded upon disaggregation3...", over_max.i,
                           over_max.j, over_max.k, over_max.smc, over_max.smcmax);
        hydro_stop("In disaggregateDomain() - SMCMAX exceeded upon disaggregation3");
    }

    // Step 3: halos. Every process reaches these exchanges: they depend only
    // on SUBRTSWCRT of domain 1 and NSOIL, the same everywhere.
    module_mpp_land::mpp_land_com_real(infxsubrt.span(), ixrt, jxrt, 99);
    module_mpp_land::mpp_land_com_real(LKSATRT.span(), ixrt, jxrt, 99);
    module_mpp_land::mpp_land_com_real(OVROUGHRT.span(), ixrt, jxrt, 99);
    module_mpp_land::mpp_land_com_integer(LAKEGRID.span(), ixrt, jxrt, 99);
    // The exchange takes one horizontal field at a time, so each layer is sent as its own plane,
    // in the same order on all processes.
    if (subrt == 1)
        for (int k = 1; k <= NSOIL; ++k) {
            module_mpp_land::mpp_land_com_real(layer_plane(SMCMAXRT, k), ixrt, jxrt, 99);
            module_mpp_land::mpp_land_com_real(layer_plane(SMCRT, k), ixrt, jxrt, 99);
            module_mpp_land::mpp_land_com_real(layer_plane(SMCWLTRT, k), ixrt, jxrt, 99);
        }
}

void disaggregatedomain_drv(int did) {
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    // The land-cell areas as a field of their own (plane 9 of dist_lsm).
    Array2<float> area(rt.ix, rt.jx);
    // Copied out because the routine expects a two-dimensional field, while the areas are one
    // plane of a three-dimensional array.
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i)
            area(i, j) = rt.dist_lsm(i, j, 9);
    disaggregatedomain(rt.ix, rt.jx, nl.NSOIL, rt.ixrt, rt.jxrt, nl.AGGFACTRT, rt.SICE, rt.smc,
                       rt.sh2ox, area, rt.infxsrt, rt.smcmax1, rt.smcref1, rt.smcwlt1, rt.vegtyp,
                       rt.LKSAT, rt.dist, rt.infxswgt, rt.OVROUGHRTFAC, rt.LKSATFAC, rt.CHANNELGRID,
                       rt.sh2owgt, rt.SMCREFRT, rt.infxsubrt, rt.SMCMAXRT, rt.SMCWLTRT, rt.SMCRT,
                       rt.OVROUGHRT, rt.LAKEGRID, rt.LKSATRT, rt.OVROUGH, rt.dzsoil, rt.SOLTYPRT,
                       rt.SOLTYP);
}

// Runs over the raw storage, halo included, so both fields must have the same shape. A cell with 2
// mm of new input and 5 mm left ponded enters routing with 7 mm. The ponded field itself is not
// cleared, so a second call in the same step would count that water twice.
void add_ponded_water(int did) {
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const std::size_t n = rt.infxsubrt.size();
    float *in = rt.infxsubrt.data();
    const float *h = rt.sfcheadsubrt.data();
    for (std::size_t c = 0; c < n; ++c)
        in[c] += h[c];
}

} // namespace Vimo_distr_routing
