#pragma once
// Allocation of the two-dimensional groundwater state of a domain
// (module_gw_gw2d). It lives beside the record in the config library: it
// needs only the record, rt_domain's land-grid size and the neighbour ranks
// of module_mpp_land.

namespace module_gw_gw2d {

// Sets the sizes (ix x jx, the routing block with its halo: the caller
// passes ixrt and jxrt of rt_domain(did)), the own-cell bounds from the
// neighbour ranks, and creates every array of gw2d(did) without values; QSGW
// takes the land-grid size ix x jx of rt_domain(did). Runs once per domain:
// when allo_status is already 1 it returns without touching anything. A
// negative size gives an empty array. No communication.
void gw2d_allocate(int did, int ix, int jx);

} // namespace module_gw_gw2d
