#pragma once
// rivergeom's library: the river points of the shape file and their placement
// on the routing grid, which the tool and its earlier outline form
// (shape2model) share; the walks along the channel network and the outline
// helpers that the tool keeps but does not take.
//
// The grids are ixrt by jxrt, i fastest from the west, j from the south.
//
// Node k (1-based) lies in the routing cell (chanxi(k), chanyj(k)) of the
// width and depth grids (ixrt by jxrt, i fastest); tonode(k) is its
// downstream node, none when it is below 1 or past the nodes. A value above 0
// is present. Nodes off the grid take no part in a step.
#include <string>
#include <utility>
#include <vector>

namespace rivergeom {

// The land grid's projection and extent (longitude bounds shifted by 360
// where below 0; lon1 keeps its sign).
struct MapInfo {
    std::string geo_file, project; // project: "LC", "ME", "CE" or "ST"
    float truelat1 = 0, truelat2 = 0, cen_lat = 0, cen_lon = 0, dxkm = 0, stand_lon = 0;
    float lat1 = 0, lon1 = 0, maxlat = 0, maxlon = 0, minlat = 0, minlon = 0;
};

// The river features of a shape file: a width and a depth per feature, its
// two segment values (offset of the first point, extent) in seg[2k], seg[2k+1],
// and the points' latitudes and longitudes (below 0 shifted by 360).
struct ShapeRivers {
    int num_points = 0, num_features = 0;
    std::vector<float> width, depth, lat, lon;
    std::vector<int> seg;
};

// Queries "num_points" and "num_features" (a missing one stops in the
// dimension query), prints them with nbasin, and reads "WIDTH", "DEPTH",
// "LAT", "LON" (as 8-byte reals into 4-byte ones) and "segments"; a missing
// variable or one of another size, and a "WIDTH" or "DEPTH" value that is
// not a finite number, stop naming file and variable.
ShapeRivers read_shape(const std::string &shapefile, int nbasin);

// The 1-based point indices of feature k (0-based): s + 1 .. s + c + 1, cut
// to 1 .. num_points (an empty range when nothing is left).
std::pair<long long, long long> feature_points(const ShapeRivers &r, int k);

// The routing cell (i, j) of a point, false when the point lies outside the
// land grid's extent (NaN included), projects to no finite place or falls
// outside the inner cells (1 < i < ixrt, 1 < j < jxrt). Routing cell (1, 1)
// is centred on the first land-grid cell; for ME and CE the reference
// longitude takes the points' 360 shift, as those projections use the plain
// difference.
bool place_point(const MapInfo &map, int ixrt, int jxrt, float lat, float lon, int &i, int &j);

// The grids the placement fills: basinmask and the representative channel
// cell of each basin (b2i, b2j, -999 for none), the per-cell values width2d0,
// depth2d0 and the basin values width2d, depth2d.
struct RiverGrids {
    int ixrt = 0, jxrt = 0;
    std::vector<int> basinmask, b2i, b2j;
    std::vector<float> width2d0, depth2d0, width2d, depth2d;
};

// The earlier, outline form of the mapping, feature by feature: the placed
// points set width2d0 and depth2d0 of their cells to the feature's values
// (the last feature wins); the feature's cells, joined in order by
// checkallpaths (and the last to the first for more than two), mark its
// outline, and every marked cell of a basin with a representative cell adds
// the feature's width and depth to that cell's running mean in width2d and
// depth2d. width2d and depth2d hold the starting values on entry.
void shape2model(RiverGrids &g, const ShapeRivers &r, const MapInfo &map);

struct ChannelNet {
    int ixrt = 0, jxrt = 0;
    std::vector<int> tonode, chanxi, chanyj;
    std::vector<char> masksave; // 1 visited in the current pass, else 0
    std::vector<float> width2d, depth2d;
};

// Marked walk from a: upstream filling only (a missing value at a takes the
// downstream one), before and after the walk from the downstream node.
void findnext0(ChannelNet &net, int a);

// Marked walk from a: fill, then where both ends are present the upstream
// value is lowered to the smaller one.
void findnext_old(ChannelNet &net, int a);

// Marks a (without testing the mark); when the downstream width is present,
// a takes the downstream width and depth; otherwise the walk goes on from the
// downstream node and a then takes the downstream width, depth and mark. A
// network that comes back on itself ends the tool with a message.
void findnext2(ChannelNet &net, int a);

// In the box of columns i1..i2 and rows j1..j2 (cut to the grid), every row
// scanned from the west and from the east and every column from the south
// and from the north: cells holding 0 become -1 up to the first non-zero
// cell of the scan.
void checkmask(std::vector<int> &grid, int ixrt, int jxrt, int i1, int i2, int j1, int j2);

// A feature's outline on a mask grid: marks (1) the cell of list entry k and,
// with more than one cell in the list, the cell of entry k2 and a staircase
// of cells from the one toward the other. Cells more than 1000 apart in
// either direction are not joined (a warning); a target off the grid is
// ignored. Entries are 1-based; listi/listj hold the columns and rows.
void checkallpaths(std::vector<int> &mask, int ixrt, int jxrt, const std::vector<int> &listi,
                   const std::vector<int> &listj, int k, int k2);

} // namespace rivergeom
