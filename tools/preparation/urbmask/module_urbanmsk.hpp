#pragma once
// Marks the urban routing cells of a runoff-factor file: every routing cell
// under a land cell of land-use category 13 ("LU_INDEX" of the land-grid
// static file) gets "forcingMask" 0. Both files store their southern row
// first. The runoff-factor file is edited through a copy renamed over it; a
// grid that cannot be read, or a routing grid smaller than the land grid
// times the aggregation factor, ends the tool before anything is written.

#include <string>

namespace module_urbanmsk {

void geo2maskdrv(const std::string &geofile, const std::string &factfile, int aggfactrt);

} // namespace module_urbanmsk
