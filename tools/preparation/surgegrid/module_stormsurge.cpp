/*
 * Turns a list of latitude, longitude and height points into gridded wave-height fields.
 * drivestorm() takes the reference point from the land-grid file; without a routing-grid file it
 * grids on the land cells, otherwise it checks the aggregation factor and lets ext_opt choose the
 * mode. A mode first calls place(), which sizes the grid and drops the points into it, then
 * spreads the heights to neighbours in sweeps repeated until nothing changes. Grids are stored i
 * fastest, a negative value marks a cell still open to filling, and wave and mask pass by
 * reference from the mode to output().
 */
#include "tools/preparation/surgegrid/module_stormsurge.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>

#include "support/freeformat.hpp"
#include "support/list_directed.hpp"
#include "support/map_projection.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/land_projection.hpp"
#include "tools/common/plain_readers.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_stop.hpp"

namespace module_stormsurge {

namespace {

namespace plain = tools_common::plain;
using tavren::ListRecord;
using tools_common::fail;

// Must be negative: the spreading loops recognise an open cell by a value below 0.
constexpr float kUnreached = -99.0f;
// Set by createstormriver() on ground above 0 outside the channels. It is negative too, so the
// second flood can fill a cleared cell again.
constexpr float kCleared = -9999.0f;

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

struct Projection {
    std::string code;
    float truelat1 = 0, truelat2 = 0, stand_lon = 0, dx = 0;
};

// The projection attributes of the land-grid file; every one must be there,
// and be a finite number (the reader refuses a NaN, which would put every
// point outside the grid unnoticed).
Projection projection(const std::string &geo_file) {
    const tools_common::LandProjection lp = tools_common::read_land_projection(geo_file, true);
    return {lp.code, lp.truelat1, lp.truelat2, lp.stand_lon, lp.dx};
}

// Reads the three numbers of a point from its own line: a line that lacks
// one, or leaves one empty (",," or a "/" before it), is a read error naming
// the line, rather than a value taken from the next line or left at 0.
void read_point_line(const std::string &file, long line, const std::string &text, float &lat,
                     float &lon, float &h) {
    const std::string where = "the storm point file " + file + ", line " + std::to_string(line);
    // The line gets a stream of its own, so a missing number shows up as end of file instead of
    // being taken from the following line.
    std::istringstream is(text);
    tavren::FreeFormatReader r(is);
    int k = 0;
    for (float *v : {&lat, &lon, &h}) {
        ++k;
        const char *name = k == 1 ? "latitude" : k == 2 ? "longitude" : "height";
        tavren::Field f = tavren::Field::value;
        try {
            f = r.next(*v);
        } catch (const tavren::TextReadError &e) {
            // Running out of text means a number is missing and gets its own message; other errors
            // are bad text and keep the reader's reason.
            if (e.kind() == tavren::TextReadError::Kind::end_of_file)
                fail(where + ": the line ends before the " + name +
                     " (every line: latitude, longitude, height)");
            fail(where + ": the " + name + ": " + tools_common::line_read_reason(e));
        }
        if (f != tavren::Field::value)
            fail(where + ": the " + name + " is empty (every line: latitude, longitude, height)");
        if (!std::isfinite(*v))
            fail(where + ": the " + name + " is " + tools_common::not_finite_text(*v) +
                 "; it must be a finite number");
    }
}

// What check_line() reports about the last point of the list. any stays false when the list is
// empty; the indices may lie outside the grid.
struct Placement {
    bool any = false;
    int last_ii = 0, last_jj = 0;
};

// The common start of every mode: the points read, the projection set up,
// the grid filled with -99 and each point's height put in its cell (cells
// counted from (1, 1) at the reference point; coordinates truncated, the last
// point in a cell wins). on_placed is called for each placed point.
template <class OnPlaced>
Placement place(const std::string &geo_file, const std::string &point_file, float lat1, float lon1,
                int nx, int ny, float spacing_divisor, Grid &grid, OnPlaced on_placed) {
    const Points pts = readinsurge(point_file);
    const Projection p = projection(geo_file);
    // The land spacing over 1000, divided by the cells per land cell: a dx of 1000 with divisor 4
    // gives 0.25. The land-grid mode passes 1 and keeps the land spacing.
    const float dx = p.dx / 1000.0f / spacing_divisor;
    say(ListRecord() << "map projection is " << p.code);
    // The max() keeps a negative size from turning into a huge unsigned one.
    grid.assign(static_cast<std::size_t>(std::max(nx, 0)) * std::max(ny, 0), kUnreached);
    Placement pl;
    for (std::size_t k = 0; k < pts.inh.size(); ++k) {
        float x = 0, y = 0;
        tavren::lltoxy_generic(pts.inlat[k], pts.inlon[k], x, y, p.code, dx, lat1, lon1, 1.0f, 1.0f,
                               p.stand_lon, p.truelat1, p.truelat2);
        // Truncated toward zero; coordinates far outside any grid are out.
        const int ii = std::fabs(x) < 2.0e9f ? static_cast<int>(x) : -1;
        // The bound keeps the cast inside the range of int, beyond which its result is undefined;
        // a NaN fails the test as well and gives -1. A coordinate of 5.9 falls in cell 5, and 0.7
        // in cell 0, which is off the grid.
        const int jj = std::fabs(y) < 2.0e9f ? static_cast<int>(y) : -1;
        // Recorded before the range test, so that a last point off the grid is still reported.
        pl.any = true;
        pl.last_ii = ii;
        pl.last_jj = jj;
        if (ii >= 1 && ii <= nx && jj >= 1 && jj <= ny) {
            grid[static_cast<std::size_t>(jj - 1) * nx + (ii - 1)] = pts.inh[k];
            on_placed(ii, jj);
        }
    }
    return pl;
}

// Index arithmetic for 1-based cells, used for the land grid as well. at() does not check its
// arguments, so each caller keeps i and j inside the grid.
struct RoutingGrid {
    int nx, ny;
    std::size_t at(int i, int j) const { return static_cast<std::size_t>(j - 1) * nx + (i - 1); }
};

Grid read_topography(const std::string &fulldom, int nx, int ny) {
    Grid t(static_cast<std::size_t>(nx) * ny);
    plain::get2d_real_fulldom("TOPOGRAPHY", t, nx, ny, fulldom);
    // A NaN makes every comparison with the ground false, so the floods would treat such a cell as
    // neither sea nor low land without any sign of it.
    for (std::size_t k = 0; k < t.size(); ++k)
        if (!std::isfinite(t[k])) {
            // Told in the file's own order, whose first row is the northern one.
            const auto i = static_cast<int>(k % static_cast<std::size_t>(nx)) + 1;
            const int j = static_cast<int>(k / static_cast<std::size_t>(nx)) + 1;
            // Storage row 1 is the southern one, so with ny = 100 it is reported as y 100.
            fail(fulldom + ": TOPOGRAPHY holds " + tools_common::not_finite_text(t[k]) + " at x " +
                 std::to_string(i) + ", y " + std::to_string(ny - j + 1) +
                 "; the terrain must be finite numbers");
        }
    return t;
}

// Without points only the heading is printed, and for a last point off the grid only its indices,
// since topo has no value there.
void check_line(const Placement &pl, const RoutingGrid &g, const Grid &topo) {
    ListRecord r;
    r << "check elevation ...,ii,jj,elevation ";
    if (pl.any) {
        r << pl.last_ii << pl.last_jj;
        if (pl.last_ii >= 1 && pl.last_ii <= g.nx && pl.last_jj >= 1 && pl.last_jj <= g.ny)
            r << topo[g.at(pl.last_ii, pl.last_jj)];
    }
    say(r);
}

void ix_line(int nx, int ny) {
    say(ListRecord() << "ix=" << nx << "jx=" << ny);
    std::cout.flush();
}

// Zero would make the cell spacing in place() infinite and a negative factor would turn it round.
// drivestorm() calls this for the check alone and ignores the result.
float routing_divisor(int aggregation_factor) {
    if (aggregation_factor <= 0)
        fail("the aggregation factor must be 1 or more, not " + std::to_string(aggregation_factor));
    return static_cast<float>(aggregation_factor);
}

// The four neighbours of (i, j) in the order west, east, south, north.
template <class F> void neighbours4(const RoutingGrid &g, int i, int j, F f) {
    // The tests leave out neighbours beyond the edge, so f receives only cells that exist: corner
    // (1, 1) of a larger grid gives two calls. Where f overwrites, this order decides which value
    // stays.
    if (i > 1)
        f(i - 1, j);
    if (i < g.nx)
        f(i + 1, j);
    if (j > 1)
        f(i, j - 1);
    if (j < g.ny)
        f(i, j + 1);
}

// The eight neighbours in the order west, east, south, north, north-east,
// north-west, south-west, south-east.
constexpr std::pair<int, int> kEight[] = {{-1, 0}, {1, 0},  {0, -1},  {0, 1},
                                          {1, 1},  {-1, 1}, {-1, -1}, {1, -1}};

void write_grids(const std::string &file, int nx, int ny,
                 std::initializer_list<std::pair<const char *, const Grid *>> vars) {
    try {
        tavren::NcOutputFile out(file, tavren::NcFormat::Classic);
        auto &nc = out.file();
        nc.def_dim("ix", static_cast<std::size_t>(nx));
        nc.def_dim("jx", static_cast<std::size_t>(ny));
        for (const auto &[name, g] : vars)
            nc.def_var(name, tavren::NcType::Float, {"jx", "ix"});
        // A classic file accepts data only after define mode has ended, so all variables are
        // defined first and filled in a second loop.
        nc.enddef();
        for (const auto &[name, g] : vars) {
            // Scaled in a copy, as the caller's grid is const. Marker values are scaled too: -99
            // is written as -99000 and -9999 as -9999000.
            Grid mm(g->size());
            for (std::size_t k = 0; k < mm.size(); ++k)
                mm[k] = (*g)[k] * 1000.0f;
            nc.put_var(name, mm);
        }
        out.commit();
    } catch (const tavren::NcError &e) {
        fail("failed to write the wave-height file " + file + ": " + e.what());
    }
}

// The flood of the low-land and river modes: a wet cell (W > 0) not yet
// spread, and allowed by may_spread, carries its level L = P to neighbours
// for which floods(n, L) holds; their depth is L less the ground above 0.
template <class MaySpread, class Floods>
void flood(const RoutingGrid &g, const Grid &topo, Grid &wave, Grid &mask, MaySpread may_spread,
           Floods floods) {
    // A marked cell does not spread again. As each further sweep needs a newly marked cell, this
    // also guarantees that the loop ends.
    std::vector<int> mark(wave.size(), -1);
    // W is the water depth and P the water level. Both are changed in place, so water can run far
    // towards higher i and j within one sweep, while the other directions may take a sweep per
    // cell.
    Grid W = wave, P = mask;
    for (bool changed = true; changed;) {
        changed = false;
        for (int j = 1; j <= g.ny; ++j)
            for (int i = 1; i <= g.nx; ++i) {
                const auto q = g.at(i, j);
                if (!(W[q] > 0 && mark[q] != 1 && may_spread(q)))
                    continue;
                mark[q] = 1;
                // The level is passed on unchanged, however much the depth varies on the way.
                const float L = P[q];
                neighbours4(g, i, j, [&](int a, int b) {
                    const auto n = g.at(a, b);
                    if (!floods(n, W, P, L))
                        return;
                    P[n] = L;
                    // Level 3 over ground 2 gives depth 1, over ground -5 depth 3, and over ground
                    // 5 depth -2. A cell with a negative depth does not spread, and a rule that
                    // tests W may fill it again from another neighbour.
                    W[n] = topo[n] > 0 ? L - topo[n] : L;
                    changed = true;
                });
            }
        // Only positive values are handed back. Ground above the level therefore keeps its old
        // wave value, although its mask takes the level.
        for (std::size_t k = 0; k < W.size(); ++k) {
            if (W[k] > 0)
                wave[k] = W[k];
            if (P[k] > 0)
                mask[k] = P[k];
        }
    }
}

} // namespace

Points readinsurge(const std::string &file) {
    say(ListRecord() << "stormInFile = " << file);
    // A directory opens as a stream that reads nothing, as if it were empty.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        fail("cannot open the storm point file " + file + ": it is a directory");
    std::ifstream in(file);
    if (!in)
        fail("cannot open the storm point file " + file);
    // The three vectors run in parallel and grow together once a whole line has been read. A file
    // without points leaves them empty, and place() then leaves the whole grid at -99.
    Points p;
    // One point per non-blank line.
    try {
        tavren::FreeFormatReader r(in, file);
        while (r.more_records()) {
            const std::string text = r.read_line();
            float lat = 0, lon = 0, h = 0;
            read_point_line(file, r.line_number(), text, lat, lon, h);
            p.inlat.push_back(lat);
            p.inlon.push_back(lon);
            p.inh.push_back(h);
        }
    } catch (const tavren::TextReadError &e) {
        fail("the storm point file " + file + ": " + e.what());
    }
    // A device error can end the reading just as the end of the file does; this keeps a partial
    // list from being used.
    if (in.bad())
        fail("failed to read the storm point file " + file);
    return p;
}

void ini_domain(const std::string &geo_file, float &lat1, float &lon1, int ix, int jx) {
    // Every mode places its points from the first land cell: there must be one.
    for (const auto &[name, len] :
         {std::pair<const char *, int>{"west_east", ix}, {"south_north", jx}})
        if (len <= 0)
            fail(geo_file + ": the dimension " + name + " has length " + std::to_string(len) +
                 ": the land grid holds no cell");
    // The whole field is read although only its first cell is kept. place() gives that cell to the
    // projection as the position of x = 1, y = 1.
    Grid g(static_cast<std::size_t>(ix) * jx);
    for (const auto &[name, v] :
         {std::pair<const char *, float *>{"XLAT_M", &lat1}, {"XLONG_M", &lon1}}) {
        plain::get2d_real(name, g, ix, jx, geo_file);
        *v = g.at(0);
        if (!std::isfinite(*v))
            fail(geo_file + ": " + name + " at the first cell is " +
                 tools_common::not_finite_text(*v) + "; it must be a finite number");
    }
}

// Spreads heights over the sea without reducing them. With ext_opt 0 the mask is a copy of the
// finished wave; with 1 it is spread separately by extendmask(), which also covers land lower than
// the height.
void createstormgeo(const std::string &geo_file, float lat1, float lon1, int ixrt, int jxrt,
                    const std::string &point_file, Grid &wave, int aggregation_factor,
                    const std::string &fulldom, int ext_opt, Grid &mask) {
    const RoutingGrid g{ixrt, jxrt};
    const float divisor = routing_divisor(aggregation_factor);
    // The points and projection first, then the terrain (each placed point
    // prints its elevation), then the placement.
    Grid topo;
    bool topo_read = false;
    const Placement pl =
        place(geo_file, point_file, lat1, lon1, ixrt, jxrt, divisor, wave, [&](int ii, int jj) {
            // Read at the first placed point, after the list and the projection have been
            // accepted, and kept for the points that follow.
            if (!topo_read) {
                topo = read_topography(fulldom, ixrt, jxrt);
                topo_read = true;
            }
            say(ListRecord() << "ii,jj,elevation" << ii << jj << topo[g.at(ii, jj)]);
        });
    if (!topo_read)
        topo = read_topography(fulldom, ixrt, jxrt);
    ix_line(ixrt, jxrt);
    // Copied before the sea spreading, so that extendmask() starts from the placed points alone.
    mask = wave;
    if (ext_opt == 1)
        extendmask(ixrt, jxrt, mask, fulldom);
    std::vector<int> mark(wave.size(), -1);
    check_line(pl, g, topo);
    Grid W = wave;
    // Sea spreading: only sea cells (ground at or below 0) spread; land
    // neighbours get 0 or the (negative) deficit of the height below ground.
    for (bool changed = true; changed;) {
        changed = false;
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                const auto q = g.at(i, j);
                // Land reached by the water holds 0 or less and so fails the first test, which
                // limits the spread to one land cell beyond the sea.
                if (!(W[q] > 0 && mark[q] != 1 && topo[q] <= 0))
                    continue;
                mark[q] = 1;
                const float h = W[q];
                neighbours4(g, i, j, [&](int a, int b) {
                    const auto n = g.at(a, b);
                    if (!(W[n] < 0))
                        return;
                    // Height 3 beside ground 5 gives -2, beside ground 2 it gives 0. A deficit is
                    // still negative and may be replaced by a later neighbour's value; a 0 stays.
                    W[n] = topo[n] <= 0 ? h : std::min(0.0f, h - topo[n]);
                    changed = true;
                });
            }
    }
    wave = W;
    if (ext_opt == 0)
        mask = wave;
}

// Fills open cells whose ground is lower than the height passed on: 3 enters a cell at 2 but not
// one at 3. The height is neither reduced nor compared with 0, so land and sea are treated alike.
void extendmask(int ixrt, int jxrt, Grid &mask, const std::string &fulldom) {
    const RoutingGrid g{ixrt, jxrt};
    const Grid topo = read_topography(fulldom, ixrt, jxrt);
    std::vector<int> mark(mask.size(), -1);
    say(ListRecord() << "check elevation ...,ii,jj,elevation " << 0 << 0);
    for (bool changed = true; changed;) {
        changed = false;
        // New values go to a copy while the tests read mask, so the front moves one cell per sweep
        // in all directions. If two cells reach the same neighbour in one sweep, the later in the
        // scan wins.
        Grid P = mask;
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                const auto q = g.at(i, j);
                const float v = mask[q];
                if (!(v > 0 && mark[q] != 1))
                    continue;
                mark[q] = 1;
                neighbours4(g, i, j, [&](int a, int b) {
                    const auto n = g.at(a, b);
                    if (mask[n] < 0 && topo[n] < v) {
                        P[n] = v;
                        changed = true;
                    }
                });
            }
        for (std::size_t k = 0; k < P.size(); ++k)
            if (P[k] >= 0)
                mask[k] = P[k];
    }
}

// Floods every connected cell below the water level. From a point of 4, ground at 1 ends with
// depth 3 in wave and level 4 in mask; the placed cell itself keeps 4 in both.
void createstormlow(const std::string &geo_file, float lat1, float lon1, int ixrt, int jxrt,
                    const std::string &point_file, Grid &wave, int aggregation_factor,
                    const std::string &fulldom, int /*ext_opt*/, Grid &mask) {
    const RoutingGrid g{ixrt, jxrt};
    const Placement pl = place(geo_file, point_file, lat1, lon1, ixrt, jxrt,
                               routing_divisor(aggregation_factor), wave, [](int, int) {});
    ix_line(ixrt, jxrt);
    const Grid topo = read_topography(fulldom, ixrt, jxrt);
    mask = wave;
    check_line(pl, g, topo);
    flood(
        g, topo, wave, mask, [](std::size_t) { return true; },
        [&](std::size_t n, const Grid &, const Grid &P, float L) {
            // Requiring a level above the ground makes the new depth positive, so each open cell
            // is filled once and can pass the water on.
            return P[n] < 0 && L > topo[n];
        });
}

// Floods twice. The first flood carries water over low land to channels that the sea does not
// touch; land outside the channels is then cleared, and the second flood spreads again from the
// wet sea and channel cells left.
void createstormriver(const std::string &geo_file, float lat1, float lon1, int ixrt, int jxrt,
                      const std::string &point_file, Grid &wave, int aggregation_factor,
                      const std::string &fulldom, int ext_opt, Grid &mask) {
    const RoutingGrid g{ixrt, jxrt};
    const Placement pl = place(geo_file, point_file, lat1, lon1, ixrt, jxrt,
                               routing_divisor(aggregation_factor), wave, [](int, int) {});
    ix_line(ixrt, jxrt);
    const Grid topo = read_topography(fulldom, ixrt, jxrt);
    std::vector<int> chan(topo.size());
    plain::get2d_int_fulldom("CHANNELGRID", chan, ixrt, jxrt, fulldom);
    mask = wave;
    check_line(pl, g, topo);
    // Tests the depth and not the level, so ground above the water is taken in as well. Level 3 at
    // ground 5 puts 3 in mask and leaves the depth negative: the cell joins the mask's fringe but
    // passes nothing on.
    auto any_ground = [](std::size_t n, const Grid &W, const Grid &, float) { return W[n] < 0; };
    // First flood: over all low land (and a fringe of higher ground).
    flood(
        g, topo, wave, mask, [](std::size_t) { return true; }, any_ground);
    // Keep the sea and the channels.
    for (std::size_t k = 0; k < topo.size(); ++k)
        if (topo[k] > 0 && chan[k] <= -99)
            wave[k] = mask[k] = kCleared;
    // Second flood: only wet sea and channel cells spread.
    flood(
        g, topo, wave, mask, [&](std::size_t q) { return topo[q] <= 0 || chan[q] > -99; },
        any_ground);
    // Limits the mask to cells with ground at or below 0; the flooded land stays in wave.
    if (ext_opt == 2)
        for (std::size_t k = 0; k < topo.size(); ++k)
            if (topo[k] > 0)
                mask[k] = kCleared;
}

void createstormfilegeo(const std::string &geo_file, float lat1, float lon1, int ix, int jx,
                        const std::string &point_file, const std::string &out_file) {
    Grid X;
    // Divisor 1 places the points on the land cells themselves.
    place(geo_file, point_file, lat1, lon1, ix, jx, 1.0f, X, [](int, int) {});
    std::vector<int> landmask(X.size());
    plain::get2d_int("LANDMASK", landmask, ix, jx, geo_file);
    const RoutingGrid g{ix, jx};
    std::vector<int> mark(X.size(), -1);
    // With fewer than three rows there is no interior row to spread from, and the placed points
    // are written as they are.
    if (jx >= 3) {
        for (bool changed = true; changed;) {
            changed = false;
            // X is read and Y written, so each sweep advances the front by one cell. Edge cells
            // can receive a height but do not spread it, as the loops cover the interior only.
            Grid Y = X;
            for (int j = 2; j <= jx - 1; ++j)
                for (int i = 2; i <= ix - 1; ++i) {
                    const auto q = g.at(i, j);
                    if (!(X[q] > 0 && mark[q] != 1 && landmask[q] == 0))
                        continue;
                    mark[q] = 1;
                    neighbours4(g, i, j, [&](int a, int b) {
                        const auto n = g.at(a, b);
                        // The neighbour's own land mask is not tested, so the heights also reach
                        // one cell into the area where the mask is not 0.
                        if (X[n] < 0) {
                            Y[n] = X[q];
                            changed = true;
                        }
                    });
                }
            for (std::size_t k = 0; k < Y.size(); ++k)
                if (Y[k] >= 0)
                    X[k] = Y[k];
        }
    }
    write_grids(out_file, ix, jx, {{"waveHeight", &X}});
}

void output(int ixrt, int jxrt, const std::string &out_file, const Grid &wave, const Grid &mask) {
    write_grids(out_file, ixrt, jxrt, {{"waveHeight", &wave}, {"maskHeight", &mask}});
}

void drivestorm(const std::string &geo_file, const std::string &fulldom,
                const std::string &point_file, const std::string &out_file, int aggregation_factor,
                int ext_opt) {
    int ix = 0, jx = 0;
    plain::get_geo_dimension(geo_file, ix, jx);
    float lat1 = 0, lon1 = 0;
    ini_domain(geo_file, lat1, lon1, ix, jx);
    std::error_code ec;
    // A missing routing grid is an accepted case: the heights go on the land grid, waveHeight is
    // the only field written, and ext_opt and the factor play no part.
    if (!std::filesystem::exists(fulldom, ec)) {
        say(ListRecord() << "no routing-grid file " << fulldom
                         << ": the wave height is gridded on the land grid");
        createstormfilegeo(geo_file, lat1, lon1, ix, jx, point_file, out_file);
        return;
    }
    int ixrt = 0, jxrt = 0;
    plain::get_fulldom_dimension(fulldom, ixrt, jxrt);
    // The factor places every point on the routing grid: one that does not
    // make the land grid the routing grid puts the points on the wrong cells
    // (or on none).
    routing_divisor(aggregation_factor);
    // Both directions must fit exactly: 100 x 80 land cells with factor 4 need 400 x 320 routing
    // cells.
    if (static_cast<long>(ix) * aggregation_factor != ixrt ||
        static_cast<long>(jx) * aggregation_factor != jxrt)
        fail("the aggregation factor " + std::to_string(aggregation_factor) +
             " does not fit the grids: " + geo_file + " is " + std::to_string(ix) + " x " +
             std::to_string(jx) + " land cells, " + fulldom + " " + std::to_string(ixrt) + " x " +
             std::to_string(jxrt) + " routing cells; nothing written");
    // Values 0 and 1 spread over the sea and 4 over low land. Any other value takes the river
    // mode, in which 2 also clears the mask on ground above 0.
    Grid wave, mask;
    if (ext_opt == 0 || ext_opt == 1)
        createstormgeo(geo_file, lat1, lon1, ixrt, jxrt, point_file, wave, aggregation_factor,
                       fulldom, ext_opt, mask);
    else if (ext_opt == 4)
        createstormlow(geo_file, lat1, lon1, ixrt, jxrt, point_file, wave, aggregation_factor,
                       fulldom, ext_opt, mask);
    else
        createstormriver(geo_file, lat1, lon1, ixrt, jxrt, point_file, wave, aggregation_factor,
                         fulldom, ext_opt, mask);
    output(ixrt, jxrt, out_file, wave, mask);
}

// --- routines outside the tool's flow -------------------------------------------

void cstormfilefulldom(const std::string &fulldom, int ixrt, int jxrt, const std::string &out_file,
                       Grid &wave) {
    const RoutingGrid g{ixrt, jxrt};
    const Grid topo = read_topography(fulldom, ixrt, jxrt);
    std::vector<int> chan(topo.size());
    plain::get2d_int_fulldom("CHANNELGRID", chan, ixrt, jxrt, fulldom);
    std::vector<int> mark(topo.size(), -1);
    // Starts as false when there is no interior row, which skips the sweeps. Keeping to the
    // interior also means that the eight offsets below cannot leave the grid.
    for (bool changed = jxrt >= 3; changed;) {
        changed = false;
        for (int j = 2; j <= jxrt - 1; ++j)
            for (int i = 2; i <= ixrt - 1; ++i) {
                const auto q = g.at(i, j);
                const float v = wave[q];
                if (!(v > 0 && mark[q] != 1 && chan[q] >= -99))
                    continue;
                mark[q] = 1;
                for (const auto &[di, dj] : kEight) {
                    const auto n = g.at(i + di, j + dj);
                    // Water enters channel cells whose ground is below v. The neighbour's own
                    // height is not tested, so a wet one takes v too; the marks let each cell
                    // spread once and so end the loop.
                    if (chan[n] > -99 && topo[n] < v) {
                        wave[n] = v;
                        changed = true;
                    }
                }
            }
    }
    write_grids(out_file, ixrt, jxrt, {{"waveHeight", &wave}});
}

void cstormfilefulldom0(const std::string &fulldom, int ixrt, int jxrt, int /*unused*/,
                        Grid &wave) {
    const RoutingGrid g{ixrt, jxrt};
    const Grid topo = read_topography(fulldom, ixrt, jxrt);
    std::vector<int> mark(topo.size(), -1);
    for (bool changed = jxrt >= 3; changed;) {
        changed = false;
        for (int j = 2; j <= jxrt - 1; ++j)
            for (int i = 2; i <= ixrt - 1; ++i) {
                const auto q = g.at(i, j);
                // Works by pulling: a dry cell with ground at or below 0 looks for water around
                // it, where cstormfilefulldom() pushes from the wet cells.
                if (!(wave[q] <= 0 && mark[q] != 1 && topo[q] <= 0))
                    continue;
                mark[q] = 1;
                for (const auto &[di, dj] : kEight) {
                    // The first wet neighbour in the order of kEight supplies the value, west
                    // before east and sides before corners. wave changes in place, so a cell
                    // filled here can supply cells later in the same sweep.
                    const float v = wave[g.at(i + di, j + dj)];
                    if (v > 0) {
                        wave[q] = v;
                        changed = true;
                        break;
                    }
                }
            }
    }
}

// Spreads heights over lower ground of the land grid as extendmask() does, but from interior cells
// only. mask must already have ix * jx cells and hold the starting heights.
void createstormgeomask(const std::string &geo_file, int ix, int jx, Grid &mask) {
    const RoutingGrid g{ix, jx};
    Grid hgt(static_cast<std::size_t>(ix) * jx);
    plain::get2d_real("HGT_M", hgt, ix, jx, geo_file);
    for (;;) {
        // No marks are needed here: a filled cell is positive and not open any more, so each sweep
        // that changes something leaves fewer open cells, and the first without a change ends the
        // search.
        Grid P = mask;
        bool changed = false;
        for (int j = 2; j <= jx - 1; ++j)
            for (int i = 2; i <= ix - 1; ++i) {
                const float v = mask[g.at(i, j)];
                if (!(v > 0))
                    continue;
                neighbours4(g, i, j, [&](int a, int b) {
                    const auto n = g.at(a, b);
                    if (mask[n] < 0 && hgt[n] < v) {
                        P[n] = v;
                        changed = true;
                    }
                });
            }
        if (!changed)
            return;
        for (std::size_t k = 0; k < P.size(); ++k)
            if (P[k] >= 0)
                mask[k] = P[k];
        say(ListRecord() << "start another search .... ");
    }
}

// Copies each land cell into its n x n block of routing cells. With n = 4, land cell (2, 1) fills
// columns 5 to 8 of rows 1 to 4. rt is resized here, so its former content is lost.
void disagrt(const Grid &land, Grid &rt, int n, int ix, int jx) {
    const int nx = ix * n;
    rt.assign(static_cast<std::size_t>(nx) * jx * n, 0.0f);
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            // Negative values, the -99 of unreached cells among them, become 0.
            const float v = std::max(0.0f, land[static_cast<std::size_t>(j - 1) * ix + (i - 1)]);
            for (int b = (j - 1) * n + 1; b <= j * n; ++b)
                for (int a = (i - 1) * n + 1; a <= i * n; ++a)
                    rt[static_cast<std::size_t>(b - 1) * nx + (a - 1)] = v;
        }
}

} // namespace module_stormsurge
