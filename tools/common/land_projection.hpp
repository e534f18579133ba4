#pragma once
// The projection of a land-grid static file, from its global attributes
// "TRUELAT1", "TRUELAT2", "CEN_LAT", "CEN_LON", "STAND_LON", "DX" and
// "MAP_PROJ" (1 "LC", 2 "ME", 3 "CE", 4 "ST"): what every tool that places
// points by latitude and longitude reads first. A file that cannot be opened,
// a required attribute that is missing or not a number, or a MAP_PROJ
// outside 1..4 ends the tool naming the file; CEN_LAT and CEN_LON are never
// required (they take part in no computation), DX only where asked.

#include <string>

namespace tools_common {

struct LandProjection {
    std::string code; // "LC", "ME", "CE" or "ST"
    int map_proj = 0;
    float truelat1 = 0, truelat2 = 0, cen_lat = 0, cen_lon = 0, stand_lon = 0, dx = 0;
};

LandProjection read_land_projection(const std::string &geo_file, bool need_dx);

} // namespace tools_common
