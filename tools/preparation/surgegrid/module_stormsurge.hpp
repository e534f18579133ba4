#pragma once
// The wave-height tool's module: storm points (latitude, longitude, height in
// metres) placed on the routing grid (or the land grid) and spread over the
// sea, low land or channels by the extension option, then written as a
// wave-height file ("waveHeight", "maskHeight" in millimetres over ("jx",
// "ix"), first row southern).
//
// Grids are ix by jx values, i west to east fastest, j south to north; the
// routing-grid file's rows are reversed on reading. -99.0 marks a cell no
// height reached; the spreading treats any negative value as unreached. The
// spreading passes repeat over the whole grid in place, south to north and
// west to east, until one changes nothing: where floods of different heights
// meet, that visiting order decides, so it is kept as it is.

#include <string>
#include <vector>

namespace module_stormsurge {

using Grid = std::vector<float>;

struct Points {
    std::vector<float> inlat, inlon, inh;
};

// The point file: three free-format numbers a line; blank lines skipped. A
// line that does not begin with a number, or holds fewer than three, stops
// the tool naming the file.
Points readinsurge(const std::string &file);

// Latitude and longitude of land cell (1, 1).
void ini_domain(const std::string &geo_file, float &lat1, float &lon1, int ix, int jx);

// The modes on the routing grid (wave and mask grids ixrt * jxrt, filled).
void createstormgeo(const std::string &geo_file, float lat1, float lon1, int ixrt, int jxrt,
                    const std::string &point_file, Grid &wave, int aggregation_factor,
                    const std::string &fulldom, int ext_opt, Grid &mask);
void createstormlow(const std::string &geo_file, float lat1, float lon1, int ixrt, int jxrt,
                    const std::string &point_file, Grid &wave, int aggregation_factor,
                    const std::string &fulldom, int ext_opt, Grid &mask);
void createstormriver(const std::string &geo_file, float lat1, float lon1, int ixrt, int jxrt,
                      const std::string &point_file, Grid &wave, int aggregation_factor,
                      const std::string &fulldom, int ext_opt, Grid &mask);
// The mask carried over every connected cell strictly lower than its height.
void extendmask(int ixrt, int jxrt, Grid &mask, const std::string &fulldom);
// Without a routing grid: the land grid, "waveHeight" only, written here.
void createstormfilegeo(const std::string &geo_file, float lat1, float lon1, int ix, int jx,
                        const std::string &point_file, const std::string &out_file);

// The wave-height file (metres times 1000).
void output(int ixrt, int jxrt, const std::string &out_file, const Grid &wave, const Grid &mask);

void drivestorm(const std::string &geo_file, const std::string &fulldom,
                const std::string &point_file, const std::string &out_file, int aggregation_factor,
                int ext_opt);

// Routines outside the tool's flow.
void cstormfilefulldom(const std::string &fulldom, int ixrt, int jxrt, const std::string &out_file,
                       Grid &wave);
void cstormfilefulldom0(const std::string &fulldom, int ixrt, int jxrt, int unused, Grid &wave);
void createstormgeomask(const std::string &geo_file, int ix, int jx, Grid &mask);
void disagrt(const Grid &land, Grid &rt, int n, int ix, int jx);

} // namespace module_stormsurge
