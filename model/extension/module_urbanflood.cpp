// module_urbanflood: the urban mask (see module_urbanflood.hpp).
#include "model/extension/module_urbanflood.hpp"

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/zorv_ncio.hpp"
#include "model/parallel/land_routing_index.hpp"
#include "model/parallel/mpp_land.hpp"

namespace mpp = module_mpp_land;

namespace module_urbanflood {

// Copies each land value to all routing cells under it. Both spans are stored with i running
// fastest, so cell (i, j) sits at (j - 1) * ix + (i - 1).
void lnd2rt(std::span<const float> land, std::span<float> rt, int agg, int ix, int jx) {
    auto &d = module_RT_data::rt_domain(1);
    const int ixrt = d.ixrt, jxrt = d.jxrt;
    const mpp::LandRoutingIndex index = mpp::land_routing_index(agg);
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const float v = land[static_cast<std::size_t>((j - 1) * ix + (i - 1))];
            index.for_each(i, j, [&](int ii, int jj) {
                // The cells under a land cell at the edge may reach past this block; they are
                // dropped here, and the exchange below fills the halo.
                if (ii >= 1 && ii <= ixrt && jj >= 1 && jj <= jxrt)
                    rt[static_cast<std::size_t>((jj - 1) * ixrt + (ii - 1))] = v;
            });
        }
    // Every process exchanges its halo with its neighbours.
    mpp::mpp_land_com_real(rt, ixrt, jxrt, mpp::halo_copy);
}

void urbanflood_ini() {
    auto &d = module_RT_data::rt_domain(1);
    const auto &nl = module_namelist::nlst_rt(1);
    if (!d.LU_INDEX.allocated())
        d.LU_INDEX.allocate(d.ix, d.jx);
    if (!d.urbanRt.allocated())
        d.urbanRt.allocate(d.ixrt, d.jxrt);
    lndrealread_zorv(nl.GEO_STATIC_FLNM, "LU_INDEX", d.LU_INDEX.span(), d.ix, d.jx);
    // The filter works on LU_INDEX itself, so after set-up that array holds 13.0 or 0 and no
    // longer the other categories. It must run before the spreading, which copies the values as
    // they are.
    for (float &v : d.LU_INDEX.span())
        if (v != 13.0f || nl.URBMINORD < 1)
            v = 0.0f;
    lnd2rt(d.LU_INDEX.span(), d.urbanRt.span(), nl.AGGFACTRT, d.ix, d.jx);
}

} // namespace module_urbanflood
