/*
 * Builds a LandProjection from the global attributes of a netCDF file. The real-valued attributes
 * go through one lambda that knows whether each is required; MAP_PROJ is read as an integer,
 * checked against its range and only then turned into its two-letter code. The first unusable
 * required attribute ends the tool, so a returned projection is complete.
 */
#include "tools/common/land_projection.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "support/netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common {

LandProjection read_land_projection(const std::string &geo_file, bool need_dx) {
    auto f = tavren::NcFile::try_open(geo_file);
    if (!f)
        fail("cannot open the land-grid file " + geo_file);
    LandProjection p;
    // An optional attribute that is missing or holds text leaves v at the struct's 0, and only
    // required values are tested for being finite. An attribute with several values gives its
    // first.
    auto real = [&](const char *name, float &v, bool required) {
        std::optional<std::vector<float>> a;
        try {
            a = f->get_att<float>(tavren::nc_global, name);
        } catch (const tavren::NcError &) {
            // a text attribute of that name holds no number
        }
        if (a && !a->empty())
            v = a->front();
        else if (required)
            fail(geo_file + " has no global attribute " + name + " (the projection needs it)");
        // Every position the projection gives would be NaN or infinite.
        if (required && !std::isfinite(v))
            fail(geo_file + ": the global attribute " + name + " is " + std::to_string(v) +
                 ", not a finite number (the projection needs it)");
    };
    real("TRUELAT1", p.truelat1, true);
    real("TRUELAT2", p.truelat2, true);
    real("CEN_LAT", p.cen_lat, false);
    real("CEN_LON", p.cen_lon, false);
    real("STAND_LON", p.stand_lon, true);
    real("DX", p.dx, need_dx);
    std::optional<std::vector<int>> mp;
    try {
        mp = f->get_att<int>(tavren::nc_global, "MAP_PROJ");
    } catch (const tavren::NcError &) {
    }
    if (!mp || mp->empty())
        fail(geo_file + " has no global attribute MAP_PROJ");
    p.map_proj = mp->front();
    const char *codes[] = {"LC", "ME", "CE", "ST"};
    if (p.map_proj < 1 || p.map_proj > 4)
        fail(geo_file + ": MAP_PROJ = " + std::to_string(p.map_proj) +
             " is none of 1 (LC), 2 (ME), 3 (CE), 4 (ST)");
    // The range check must come before this lookup: 1 picks codes[0], "LC", and 4 picks codes[3],
    // "ST".
    p.code = codes[p.map_proj - 1];
    return p;
}

} // namespace tools_common
