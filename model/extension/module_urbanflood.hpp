#pragma once
// module_urbanflood: the urban mask of the routing grid.
//
// Urban cells are the land cells whose LU_INDEX (land-grid static file
// GEO_STATIC_FLNM) is exactly 13.0; urbanRt of domain 1 holds 13.0 on the
// routing cells under them (AGGFACTRT x AGGFACTRT per land cell) and 0
// elsewhere, or 0 everywhere when URBMINORD is below 1.

#include <span>

namespace module_urbanflood {

// Collective: the I/O process reads and scatters, then the halo exchange.
void urbanflood_ini();

// The spreading and halo exchange of urbanflood_ini on given fields.
void lnd2rt(std::span<const float> land, std::span<float> rt, int agg, int ix, int jx);

} // namespace module_urbanflood
