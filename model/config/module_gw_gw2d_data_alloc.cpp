// Allocation of the two-dimensional groundwater state of a domain.
#include "model/config/module_gw_gw2d_data_alloc.hpp"

#include <algorithm>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/parallel/mpp_land.hpp"

namespace module_gw_gw2d {

namespace {
// Compared with the four neighbour ranks below; a rank equal to it means that side of the block
// has no neighbour, so the own cells reach the edge.
constexpr int no_neighbour = -1;

void create(tavren::Array2<float> &a, int nx, int ny) {
    a.allocate(std::max(0, nx), std::max(0, ny));
}
} // namespace

void gw2d_allocate(int did, int ix, int jx) {
    module_gw_gw2d_data::gw2d_record &g = module_gw_gw2d_data::gw2d(did);
    if (g.allo_status == 1)
        return;
    g.allo_status = 1;
    // Kept as passed, without the clamp to 0 that the arrays get: a negative ix stays negative
    // here while the arrays are empty.
    g.ix = ix;
    g.jx = jx;

    // Own cells: a side with a neighbour process carries one halo column or row.
    using namespace module_mpp_land;
    // Bounds are 1-based and inclusive: with ix = 10 and neighbours left and right, istart is 2
    // and iend is 9; with neither, 1 and 10.
    g.jstart = down_id == no_neighbour ? 1.0f : 2.0f;
    g.jend = static_cast<float>(up_id == no_neighbour ? jx : jx - 1);
    g.istart = left_id == no_neighbour ? 1.0f : 2.0f;
    g.iend = static_cast<float>(right_id == no_neighbour ? ix : ix - 1);

    g.LTYPE.allocate(std::max(0, ix), std::max(0, jx));
    for (auto *a : {&g.ELEV, &g.BOTELV, &g.HC, &g.POR, &g.CONVGW, &g.GwExcess, &g.QSGW_FINE,
                    &g.QSGWRT, &g.QGW_CHANRT})
        create(*a, ix, jx);
    g.HEAD.allocate(std::max(0, ix), std::max(0, jx));
    g.NEWHEAD.allocate(std::max(0, ix), std::max(0, jx));
    // The land-grid sizes in this record must be set before the call, since QSGW takes its shape
    // from them and not from the arguments.
    const module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    create(g.QSGW, rt.ix, rt.jx);
}

} // namespace module_gw_gw2d
