// module_HYDRO_drv: land-grid runoff onto the routing grid (runoffdisag,
// tavrendissag, disagdrv) and the routing grid back onto the land grid
// (aggregateDomain).
#include <cmath>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/parallel/land_routing_index.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace module_HYDRO_drv {

namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;

// Turns a land-cell depth into routing-cell depths without changing its volume: each cell of the
// block takes its weight's share of depth x land area, divided by its own area. With depth 3, land
// area 40000, weight 0.25 and routing area 10000 the result is 0.25 * 40000 * 3 / 10000 = 3. The
// block gets back exactly the land volume only while its infxswgt values sum to 1, which
// aggregateDomain arranges when it rebuilds them.
void runoffdisag_blocks(const Array2<float> &vfrac, Array2<float> &vfrac_rt,
                        const Array2<float> &area_lsm, const Array2<float> &area_rt,
                        const Array2<float> &infxswgt, int A, int ix, int jx, int sx, int sy) {
    const mpp::LandRoutingIndex index{A, sx, sy};
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const float c = vfrac(i, j), a = area_lsm(i, j);
            index.for_each(i, j, [&](int ii, int jj) {
                // A negative land value spreads as zero, so the routing grid never receives
                // negative water from it.
                if (c < 0.0f)
                    vfrac_rt(ii, jj) = 0.0f;
                else
                    vfrac_rt(ii, jj) = infxswgt(ii, jj) * a * c / area_rt(ii, jj);
            });
        }
}

// Runs the local kernel, then the halo exchange. The exchange involves the neighbouring processes,
// so no process may skip this call on the strength of its own data.
void runoffdisag(const Array2<float> &vfrac, Array2<float> &vfrac_rt, const Array2<float> &area_lsm,
                 const Array2<float> &area_rt, const Array2<float> &infxswgt, int AGGFACTRT, int ix,
                 int jx) {
    runoffdisag_blocks(vfrac, vfrac_rt, area_lsm, area_rt, infxswgt, AGGFACTRT, ix, jx,
                       mpp::left_id >= 0 ? 1 : 0, mpp::down_id >= 0 ? 1 : 0);
    const auto &rt1 = rt_domain(1);
    // Every process fills its neighbours' halo of the spread field.
    mpp::mpp_land_com_real(vfrac_rt.span(), rt1.ixrt, rt1.jxrt, mpp::halo_copy);
}

// Builds LANDRUNOFFRT in layers: surface runoff first, then a replacement where the forcing mask
// is 0 or less, then the soil drainage on top. The drainage must come last, or the replacement
// would overwrite it.
void tavrendissag(int did, int FORCINGOPT, const Array2<float> *forcingMask,
                  const Array2<float> &factor) {
    auto &rt = rt_domain(did);
    const auto &nl = nlst_rt(did);
    const Array2<float> alsm = plane(rt.dist_lsm, 9), art = plane(rt.dist, 9);
    runoffdisag(rt.infxsrt, rt.LANDRUNOFFRT, alsm, art, rt.infxswgt, nl.AGGFACTRT, rt.ix, rt.jx);
    if (FORCINGOPT == 3 || FORCINGOPT == 13) {
        if (!forcingMask)
            hydro_stop("tavrendissag: forcing option " + std::to_string(FORCINGOPT) +
                       " needs the forcing mask, which this step was not given");
        Array2<float> tmp(rt.ixrt, rt.jxrt);
        tmp.fill(0.0f);
        // The second runoff field is spread over the whole grid and the mask applied afterwards,
        // cell by cell, so the halo exchange inside runs on every process whatever its mask holds.
        runoffdisag(rt.infxsrt2, tmp, alsm, art, rt.infxswgt, nl.AGGFACTRT, rt.ix, rt.jx);
        for (std::size_t k = 0; k < tmp.size(); ++k)
            if (forcingMask->flat(k) <= 0.0f)
                rt.LANDRUNOFFRT.flat(k) = tmp.flat(k);
    }
    if (nl.UGRNOFFOPT == 2) {
        Array2<float> tmp(rt.ixrt, rt.jxrt);
        tmp.fill(0.0f);
        runoffdisag(rt.soldrain, tmp, alsm, art, rt.infxswgt, nl.AGGFACTRT, rt.ix, rt.jx);
        // The caller multiplies by the factor afterwards, so the drainage is
        // weighted by BASEFLOWFACTOR. A cell with factor 0 would divide by
        // zero and lose the drainage to NaN: it routes none.
        for (std::size_t k = 0; k < tmp.size(); ++k) {
            // Dividing by the factor here cancels the later multiplication: drainage 2 with
            // BASEFLOWFACTOR 0.5 and factor 4 adds 0.25, which becomes 1 = 2 * 0.5 once
            // multiplied.
            const float f = factor.flat(k);
            if (f != 0.0f)
                rt.LANDRUNOFFRT.flat(k) += tmp.flat(k) * nl.BASEFLOWFACTOR / f;
        }
    }
}

// Sets the outer edge of the whole domain to 0.6 of the next cell inward; sides with a
// neighbouring process are left alone. The columns are done before the rows, so a corner is damped
// twice: v(1, 1) = 0.6 * v(1, 2) = 0.36 * v(2, 2). Needs at least two cells across each edge it
// sets.
void setbdy(Array2<float> &v, int nx, int ny) {
    if (mpp::right_id < 0)
        for (int j = 1; j <= ny; ++j)
            v(nx, j) = 0.6f * v(nx - 1, j);
    if (mpp::left_id < 0)
        for (int j = 1; j <= ny; ++j)
            v(1, j) = 0.6f * v(2, j);
    if (mpp::up_id < 0)
        for (int i = 1; i <= nx; ++i)
            v(i, ny) = 0.6f * v(i, ny - 1);
    if (mpp::down_id < 0)
        for (int i = 1; i <= nx; ++i)
            v(i, 1) = 0.6f * v(i, 2);
}

// Works in a fixed order: channel water first wets the routed soil, then surface water is averaged
// and its weights rebuilt, then the soil is aggregated. Wetting after aggregate_soil would leave
// that water out of sh2ox and the weights. The new infxswgt steers the next runoffdisag.
void aggregateDomain(int did) {
    auto &rt = rt_domain(did);
    const auto &nl = nlst_rt(did);
    const int A = nl.AGGFACTRT, nsoil = nl.NSOIL;
    const mpp::LandRoutingIndex index = mpp::land_routing_index(A);
    const bool sub = nl.SUBRTSWCRT == 1;
    if (nl.RIVER2LAND == 1 && sub && nsoil >= 1) {
        const float land_width = static_cast<float>(A) * nl.DXRT;
        for (int l = 1; l <= rt.nlinks; ++l) {
            const int ic = rt.chanxi(l), jc = rt.chanyj(l);
            if (ic <= 0 || jc <= 0)
                continue;
            // The flow sets how strongly the channel wets its cell, reaching full strength at 5: a
            // flow of 2.5 gives f = 0.5, and negative flow gives 0.
            const float f = std::clamp(rt.qlink(l, 1) / 5.0f, 0.0f, 1.0f);
            float w = rt.Bw(l);
            if (nl.OVERBANK >= 1 && rt.chWidth.allocated()) {
                w = rt.chWidth(l);
                // Widths outside this range count as no usable width, so the link wets nothing;
                // valid ones are capped at the side of a land cell.
                if (w >= 90000.0f || w <= 0.0f)
                    continue;
                w = std::min(w, land_width);
            }
            // r is the wetted fraction of the cell. Length 100, width 10, f = 0.5 and area 10000
            // give r = 0.05, moving a moisture of 0.30 with maximum 0.40 to 0.95 * 0.30 + 0.05 *
            // 0.40 = 0.305. The outer max keeps a layer already above its maximum from being
            // lowered.
            const float r = rt.CHANLEN(l) * w * f / rt.node_area(l);
            for (int k = 1; k <= nsoil; ++k)
                rt.SMCRT(ic, jc, k) =
                    std::max(rt.SMCRT(ic, jc, k),
                             (1.0f - r) * rt.SMCRT(ic, jc, k) + r * rt.SMCMAXRT(ic, jc, k));
        }
    }
    const float a2 = static_cast<float>(A * A);
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i) {
            float S = 0.0f, V = 0.0f;
            index.for_each(i, j, [&](int ii, int jj) {
                S += rt.sfcheadsubrt(ii, jj);
                V += rt.sfcheadsubrt(ii, jj) * rt.dist(ii, jj, 9);
            });
            // The land depth is the plain mean, while the weights are shares of volume. With A =
            // 2, equal areas and depths 0, 0, 2, 6 the mean is 2 and the weights are 0, 0, 0.25,
            // 0.75. A dry block gets equal weights, so they still sum to 1 and V is never divided
            // by when zero.
            rt.sfcheadrt(i, j) = S / a2;
            index.for_each(i, j, [&](int ii, int jj) {
                rt.infxswgt(ii, jj) =
                    V > 0.0f ? rt.sfcheadsubrt(ii, jj) * rt.dist(ii, jj, 9) / V : 1.0f / a2;
            });
        }
    // Every process refreshes its neighbours' halo of the new weights.
    mpp::mpp_land_com_real(rt.infxswgt.span(), rt.ixrt, rt.jxrt, mpp::halo_copy);
    // Without subsurface routing SMCRT is not carried back: sh2ox stays as it is and only the
    // total moisture is renewed.
    if (sub)
        aggregate_soil(did);
    else
        for (std::size_t k = 0; k < rt.smc.size(); ++k)
            rt.smc.flat(k) = rt.sh2ox.flat(k) + rt.SICE.flat(k);
}

// Needs two passes over each block, since the weights divide by a mean that is known only after
// the first. smcaggwork is scratch space by layer, cleared for every land cell.
void aggregate_soil(int did) {
    auto &rt = rt_domain(did);
    const auto &nl = nlst_rt(did);
    if (nl.SUBRTSWCRT != 1)
        return;
    const int A = nl.AGGFACTRT, nsoil = nl.NSOIL;
    const mpp::LandRoutingIndex index = mpp::land_routing_index(A);
    const float a2 = static_cast<float>(A * A);
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i) {
            for (int k = 1; k <= nsoil; ++k)
                rt.smcaggwork(k) = 0.0f;
            index.for_each(i, j, [&](int ii, int jj) {
                for (int k = 1; k <= nsoil; ++k)
                    rt.smcaggwork(k) += rt.SMCRT(ii, jj, k);
            });
            for (int k = 1; k <= nsoil; ++k)
                rt.sh2ox(i, j, k) = rt.smcaggwork(k) / a2;
            index.for_each(i, j, [&](int ii, int jj) {
                for (int k = 1; k <= nsoil; ++k) {
                    // w is still the weight from before this update; it serves only the messages.
                    const float x = rt.SMCRT(ii, jj, k), w = rt.sh2owgt(ii, jj, k),
                                s = rt.sh2ox(i, j, k);
                    if (x < 0.0f)
                        tavren::msg_record("Error negative SMCRT", w, x, s);
                    if (w < 0.0f)
                        tavren::msg_record("Error negative SH2OWGT", w, x, s);
                    if (s < 0.0f)
                        hydro_stop("In module_HYDRO_drv aggregateDomain() - Error negative SH2OX");
                    // The weight is a ratio to the mean, not a fraction of a sum: moistures 0.2,
                    // 0.3, 0.3, 0.4 have mean 0.3 and weights of about 0.67, 1, 1, 1.33. The floor
                    // of 0.00001 keeps every weight positive, also when the mean is zero.
                    rt.sh2owgt(ii, jj, k) = s > 0.0f ? std::max(x / s, 0.00001f) : 0.00001f;
                }
            });
        }
    // Every process refreshes its neighbours' halo of the new weights.
    for (int k = 1; k <= nsoil; ++k) {
        // The exchange takes one 2-D field at a time; the layer is the slowest index, so layer k
        // is a contiguous run starting (k - 1) * plane_size values in.
        const std::size_t plane_size = static_cast<std::size_t>(rt.ixrt) * rt.jxrt;
        mpp::mpp_land_com_real(
            std::span<float>(rt.sh2owgt.data() + (k - 1) * plane_size, plane_size), rt.ixrt,
            rt.jxrt, mpp::halo_copy);
    }
    // Comes after sh2ox is final, so that the total moisture stays liquid plus ice.
    for (std::size_t k = 0; k < rt.smc.size(); ++k)
        rt.smc.flat(k) = rt.sh2ox.flat(k) + rt.SICE.flat(k);
}

} // namespace module_HYDRO_drv

// The extents passed in are ignored; sizes, areas and weights come from domain 1, so both arrays
// must match that domain.
void disagdrv(const tavren::Array2<float> &vfrac, tavren::Array2<float> &vfrac_rt, int /*ix*/,
              int /*jx*/, int /*ixrt*/, int /*jxrt*/) {
    auto &rt = module_RT_data::rt_domain(1);
    module_HYDRO_drv::runoffdisag(vfrac, vfrac_rt, module_HYDRO_drv::plane(rt.dist_lsm, 9),
                                  module_HYDRO_drv::plane(rt.dist, 9), rt.infxswgt,
                                  module_namelist::nlst_rt(1).AGGFACTRT, rt.ix, rt.jx);
}
