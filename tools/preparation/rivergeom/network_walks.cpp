/*
 * Places river points on a routing grid and carries channel width and depth along a network of
 * nodes. On the shape side, read_shape fills the tables, feature_points cuts out one feature's
 * points, place_point turns each into a cell, and shape2model joins those cells through
 * checkallpaths and averages them per basin. On the network side, the three findnext functions
 * follow the downstream links from one node and change the two grids in place. They share the
 * visited marks in the net, which are set here but not cleared, so a caller resets them between
 * passes. Indices are 1-based until a vector is addressed.
 */
#include "tools/preparation/rivergeom/network_walks.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "support/list_directed.hpp"
#include "support/map_projection.hpp"
#include "support/netcdf.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace rivergeom {
namespace {

using tavren::ListRecord;

// The small accessors below index without bounds checks, so each walk calls this first to prove
// that the tables and grids agree in size. A negative dimension counts as 0 cells instead of
// wrapping to a huge unsigned number.
int nodes(const ChannelNet &net) {
    const auto n = net.tonode.size();
    const auto cells = static_cast<std::size_t>(std::max(net.ixrt, 0)) *
                       static_cast<std::size_t>(std::max(net.jxrt, 0));
    if (net.chanxi.size() != n || net.chanyj.size() != n || net.masksave.size() != n ||
        net.width2d.size() != cells || net.depth2d.size() != cells)
        throw std::invalid_argument("rivergeom: a node table or grid has the wrong size");
    return static_cast<int>(n);
}

// Folds every kind of missing link into 0: with 5 nodes, a table entry of -999, 0 or 6 gives 0,
// and 5 gives 5. The node a itself must be within 1 to n.
int down(const ChannelNet &net, int a) {
    const int t = net.tonode[static_cast<std::size_t>(a - 1)];
    return t >= 1 && t <= static_cast<int>(net.tonode.size()) ? t : 0;
}

bool on_grid(const ChannelNet &net, int k) {
    const int i = net.chanxi[static_cast<std::size_t>(k - 1)];
    const int j = net.chanyj[static_cast<std::size_t>(k - 1)];
    return i >= 1 && i <= net.ixrt && j >= 1 && j <= net.jxrt;
}

// Valid only after on_grid(k) held, since a column or row of 0 would wrap in the unsigned
// arithmetic. With ixrt = 10, column 3 and row 2 give (2 - 1) * 10 + 2 = 12.
std::size_t cell(const ChannelNet &net, int k) {
    return static_cast<std::size_t>(net.chanyj[static_cast<std::size_t>(k - 1)] - 1) *
               static_cast<std::size_t>(net.ixrt) +
           static_cast<std::size_t>(net.chanxi[static_cast<std::size_t>(k - 1)] - 1);
}

char &mark(ChannelNet &net, int a) {
    return net.masksave[static_cast<std::size_t>(a - 1)];
}

[[noreturn]] void cycle(int a) {
    tools_common::fail("rivergeom: the channel network holds a cycle through node " +
                       std::to_string(a));
}

// A marked walk from a to the outlet, on a list of the nodes on the path:
// the first step of every link going down, then the second steps coming back
// up. It stops at a node visited before (after stepping into it).
template <class Step> void marked_walk(ChannelNet &net, int a, Step step) {
    const int n = nodes(net);
    if (a < 1 || a > n)
        return;
    std::vector<int> path;
    for (int cur = a;;) {
        // The mark is tested after the link into this node was stepped and put on the path, so a
        // tributary still exchanges values with an already visited main stem, once going down and
        // once coming back.
        if (mark(net, cur))
            break;
        mark(net, cur) = 1;
        const int t = down(net, cur);
        if (t == 0)
            break;
        if (static_cast<int>(path.size()) >= n)
            cycle(cur);
        step(cur, t);
        path.push_back(cur);
        cur = t;
    }
    // Going back from the outlet end lets a value found far downstream climb the whole path. For a
    // chain 1, 2, 3 with widths 0, 0, 5 the way down fills only node 2; the way back then gives
    // node 1 its 5.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        step(*it, down(net, *it));
}

// Works in both directions: whichever end is missing takes the other's value. Because qt may
// change too, a value can also travel downstream on the first pass. With both ends missing nothing
// changes.
void fill(float &qa, float &qt) {
    if (qa <= 0 && qt > 0)
        qa = qt;
    else if (qt <= 0 && qa > 0)
        qt = qa;
}

// Only the upstream value is a reference, so the downstream one stays as it is: 8 above 5 becomes
// 5, while 3 above 5 stays 3.
void lower(float &qa, float qt) {
    if (qa > 0 && qt > 0)
        qa = std::min(qa, qt);
}

bool in_grid(int ixrt, int jxrt, int i, int j) {
    return i >= 1 && i <= ixrt && j >= 1 && j <= jxrt;
}

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

// The count is checked against n before the read, and library errors become a tool stop that
// carries their message, so callers can index the result up to n without further tests.
template <class T> std::vector<T> read_whole(tavren::NcFile &f, const char *var, std::size_t n) {
    if (!f.has_var(var))
        tools_common::fail(f.path() + " has no variable " + var);
    std::vector<T> v(n);
    try {
        f.require_count(var, n);
        f.get_var(var, v);
    } catch (const tavren::NcError &e) {
        tools_common::fail(e.what());
    }
    return v;
}

std::size_t cells_of(int ixrt, int jxrt) {
    return static_cast<std::size_t>(std::max(ixrt, 0)) *
           static_cast<std::size_t>(std::max(jxrt, 0));
}

} // namespace

ShapeRivers read_shape(const std::string &shapefile, int nbasin) {
    ShapeRivers r;
    tools_common::get_file_dimension0(shapefile, "num_points", r.num_points);
    tools_common::get_file_dimension0(shapefile, "num_features", r.num_features);
    say(ListRecord() << "lat lon points = " << r.num_points);
    say(ListRecord() << "river nodes  = " << r.num_features);
    say(ListRecord() << "nbasin       = " << nbasin);
    auto f = tavren::NcFile::try_open(shapefile);
    if (!f)
        tools_common::fail("cannot open the shape file " + shapefile);
    const auto nf = static_cast<std::size_t>(std::max(r.num_features, 0));
    const auto np = static_cast<std::size_t>(std::max(r.num_points, 0));
    auto to_float = [](const std::vector<double> &d) {
        return std::vector<float>(d.begin(), d.end());
    };
    // A width or depth that is not a number would vanish from the cell
    // means without a word.
    auto finite = [&](const char *var, std::vector<double> v) {
        // The check sees the doubles as read, before to_float narrows them. The vector is taken by
        // value and handed back so that the call can sit between reading and converting.
        try {
            f->require_finite(var, v);
        } catch (const tavren::NcError &e) {
            tools_common::fail(e.what());
        }
        return v;
    };
    r.width = to_float(finite("WIDTH", read_whole<double>(*f, "WIDTH", nf)));
    r.depth = to_float(finite("DEPTH", read_whole<double>(*f, "DEPTH", nf)));
    // Coordinates get no such check here; a point with a NaN coordinate is turned away later by
    // the extent test in place_point.
    r.lat = to_float(read_whole<double>(*f, "LAT", np));
    r.lon = to_float(read_whole<double>(*f, "LON", np));
    r.seg = read_whole<int>(*f, "segments", 2 * nf);
    // Brings longitudes to the same 0 to 360 convention as the map's bounds, for example -105 to
    // 255; otherwise western points would fail the extent test.
    for (auto &x : r.lon)
        if (x < 0)
            x += 360.0f;
    return r;
}

// The sums are made in 64 bits so that a large offset plus extent cannot overflow. An offset of 5
// with an extent of 3 gives points 6 to 9. The range is empty when first exceeds last, and a k
// past the table throws from at().
std::pair<long long, long long> feature_points(const ShapeRivers &r, int k) {
    const long long s = r.seg.at(static_cast<std::size_t>(2 * k));
    const long long c = r.seg.at(static_cast<std::size_t>(2 * k + 1));
    return {std::max(s + 1, 1LL), std::min(s + c + 1, static_cast<long long>(r.num_points))};
}

bool place_point(const MapInfo &map, int ixrt, int jxrt, float lat, float lon, int &i, int &j) {
    // Written as a negated "inside" test because comparisons with NaN are false, so a NaN
    // coordinate lands in the rejecting branch.
    if (!(map.minlat <= lat && lat <= map.maxlat && map.minlon <= lon && lon <= map.maxlon))
        return false;
    // With lon1 = -100 the reference becomes 260, so a point at 262 lies 2 degrees east of it and
    // not 362.
    float lon_ref = map.lon1;
    if ((map.project == "ME" || map.project == "CE") && lon_ref < 0)
        lon_ref += 360.0f;
    float x = 0, y = 0;
    tavren::lltoxy_generic(lat, lon, x, y, map.project, map.dxkm, map.lat1, lon_ref, 1.0f, 1.0f,
                           map.stand_lon, map.truelat1, map.truelat2);
    // Adding a half before the truncating cast rounds to the nearest cell: 4.4 becomes 4 and 4.6
    // becomes 5.
    const float fi = x + 0.5f, fj = y + 0.5f;
    // Converting a float outside the range of int is undefined, so the limits stay below
    // 2147483647; NaN fails this test as well.
    if (!(fi > -2.0e9f && fi < 2.0e9f && fj > -2.0e9f && fj < 2.0e9f))
        return false;
    i = static_cast<int>(fi);
    j = static_cast<int>(fj);
    // i and j are already written when this returns false, so callers must go by the result and
    // not by the outputs.
    return 1 < i && i < ixrt && 1 < j && j < jxrt;
}

void shape2model(RiverGrids &g, const ShapeRivers &r, const MapInfo &map) {
    const auto cells = cells_of(g.ixrt, g.jxrt);
    const auto nf = static_cast<std::size_t>(std::max(r.num_features, 0));
    const auto np = static_cast<std::size_t>(std::max(r.num_points, 0));
    if (g.basinmask.size() != cells || g.width2d0.size() != cells || g.depth2d0.size() != cells ||
        g.width2d.size() != cells || g.depth2d.size() != cells || g.b2j.size() != g.b2i.size() ||
        r.width.size() != nf || r.depth.size() != nf || r.seg.size() != 2 * nf ||
        r.lat.size() != np || r.lon.size() != np)
        throw std::invalid_argument("rivergeom: shape2model grid or river table of the wrong size");
    auto at = [&](int i, int j) {
        return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.ixrt) +
               static_cast<std::size_t>(i - 1);
    };
    // The first segment pairs (four, or as many as there are).
    for (std::size_t k = 0; k < std::min<std::size_t>(4, nf); ++k)
        say(ListRecord() << r.seg[2 * k] << r.seg[2 * k + 1]);
    say(ListRecord() << "map%minlat, map%minlon = " << map.minlat << map.minlon);
    const int nbasin = static_cast<int>(g.b2i.size());
    // The mask belongs to one feature at a time and is wiped at the end of each round, while
    // counter runs across all features because the basin means do.
    std::vector<int> mask(cells, 0), counter(cells, 0), listi, listj;
    for (int k = 0; k < r.num_features; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        listi.clear();
        listj.clear();
        int i1 = INT_MAX, i2 = INT_MIN, j1 = INT_MAX, j2 = INT_MIN;
        const auto [first, last] = feature_points(r, k);
        for (long long p = first; p <= last; ++p) {
            int i = 0, j = 0;
            if (!place_point(map, g.ixrt, g.jxrt, r.lat[static_cast<std::size_t>(p - 1)],
                             r.lon[static_cast<std::size_t>(p - 1)], i, j))
                continue;
            const auto q = at(i, j);
            g.width2d0[q] = r.width[kk];
            g.depth2d0[q] = r.depth[kk];
            mask[q] = 1;
            // Points keep their order and repeats of a cell stay in the list, since the outline is
            // drawn from entry to entry; a repeated cell simply gives a path without steps.
            listi.push_back(i);
            listj.push_back(j);
            i1 = std::min(i1, i);
            i2 = std::max(i2, i);
            j1 = std::min(j1, j);
            j2 = std::max(j2, j);
        }
        const int count0 = static_cast<int>(listi.size());
        if (count0 > 1000)
            say(ListRecord() << "check: count0, seg(1,i), seg(2,i) " << count0 << r.seg[2 * kk]
                             << r.seg[2 * kk + 1]);
        if (count0 == 0)
            continue;
        // Four placed points give the links 1-2, 2-3 and 3-4, and the call below closes the ring
        // with 4-1. A single point needs no link, as its cell was marked when it was placed.
        for (int m = 1; m < count0; ++m)
            checkallpaths(mask, g.ixrt, g.jxrt, listi, listj, m, m + 1);
        if (count0 > 2)
            checkallpaths(mask, g.ixrt, g.jxrt, listi, listj, count0, 1);
        // The box of the placed points holds every marked cell, because a path between two cells
        // stays within their rows and columns. The clearing loop below relies on the same fact.
        for (int j = j1; j <= j2; ++j)
            for (int i = i1; i <= i2; ++i) {
                const auto q = at(i, j);
                const int b = g.basinmask[q];
                if (mask[q] != 1 || b < 1 || b > nbasin)
                    continue;
                const int ci = g.b2i[static_cast<std::size_t>(b - 1)];
                const int cj = g.b2j[static_cast<std::size_t>(b - 1)];
                if (!(ci > 0 && in_grid(g.ixrt, g.jxrt, ci, cj)))
                    continue;
                const auto rep = at(ci, cj);
                const float n = static_cast<float>(counter[rep]);
                // With a count of 0 the starting value has no weight, so the first contribution
                // replaces it: 10 and then 20 give 10, then (10 * 1 + 20) / 2 = 15. A feature
                // counts once per marked cell, so long outlines weigh more.
                g.width2d[rep] = (g.width2d[rep] * n + r.width[kk]) / (1 + n);
                g.depth2d[rep] = (g.depth2d[rep] * n + r.depth[kk]) / (1 + n);
                ++counter[rep];
            }
        for (int j = j1; j <= j2; ++j)
            for (int i = i1; i <= i2; ++i)
                mask[at(i, j)] = 0;
    }
}

void findnext0(ChannelNet &net, int a) {
    marked_walk(net, a, [&](int s, int t) {
        if (!on_grid(net, s) || !on_grid(net, t))
            return;
        const auto qa = cell(net, s), qt = cell(net, t);
        // Width and depth are filled independently, so a cell may keep its own width and still
        // take the depth from downstream.
        for (auto *g : {&net.width2d, &net.depth2d})
            if ((*g)[qa] <= 0 && (*g)[qt] > 0)
                (*g)[qa] = (*g)[qt];
    });
}

void findnext_old(ChannelNet &net, int a) {
    marked_walk(net, a, [&](int s, int t) {
        if (!on_grid(net, s) || !on_grid(net, t))
            return;
        const auto qa = cell(net, s), qt = cell(net, t);
        // Filling comes first so that a missing end is settled before the comparison; lower then
        // has an effect only where both values were present and differed.
        fill(net.width2d[qa], net.width2d[qt]);
        fill(net.depth2d[qa], net.depth2d[qt]);
        lower(net.width2d[qa], net.width2d[qt]);
        lower(net.depth2d[qa], net.depth2d[qt]);
    });
}

void findnext2(ChannelNet &net, int a) {
    const int n = nodes(net);
    if (a < 1 || a > n)
        return;
    // The nodes whose downstream values are copied on the way back.
    std::vector<int> path;
    for (int cur = a;;) {
        mark(net, cur) = 1;
        const int t = down(net, cur);
        if (t == 0 || !on_grid(net, cur) || !on_grid(net, t))
            break;
        const auto qa = cell(net, cur), qt = cell(net, t);
        // A present downstream width replaces the node's own values even when those are present
        // too. The node is finished here, so it is not put on the path.
        if (net.width2d[qt] > 0) {
            net.width2d[qa] = net.width2d[qt];
            net.depth2d[qa] = net.depth2d[qt];
            break;
        }
        // Marks do not stop this walk, so the path length does: a chain without a loop runs out of
        // links before n nodes have been stored.
        if (static_cast<int>(path.size()) >= n)
            cycle(cur);
        path.push_back(cur);
        cur = t;
    }
    // Nodes nearest the outlet come first, so each copies from a neighbour that is already
    // settled. Both ends of these links passed on_grid on the way down, which is why cell needs no
    // test here. If no width was found, the missing values are copied as they are.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const int t = down(net, *it);
        const auto qa = cell(net, *it), qt = cell(net, t);
        net.width2d[qa] = net.width2d[qt];
        net.depth2d[qa] = net.depth2d[qt];
        mark(net, *it) = mark(net, t);
    }
}

// Separates the outside of an outline from its inside: a row 0 0 1 0 1 0 becomes -1 -1 1 0 1 -1,
// leaving the enclosed 0. A -1 from an earlier scan also ends a later one, so the result depends
// on the order of the scans.
void checkmask(std::vector<int> &grid, int ixrt, int jxrt, int i1, int i2, int j1, int j2) {
    if (grid.size() !=
        static_cast<std::size_t>(std::max(ixrt, 0)) * static_cast<std::size_t>(std::max(jxrt, 0)))
        throw std::invalid_argument("rivergeom: checkmask grid has the wrong size");
    // After the cut a box that lies wholly off the grid has its lower bound above its upper one,
    // and the loops do not run.
    i1 = std::max(i1, 1);
    j1 = std::max(j1, 1);
    i2 = std::min(i2, ixrt);
    j2 = std::min(j2, jxrt);
    auto v = [&](int i, int j) -> int & {
        return grid[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ixrt) +
                    static_cast<std::size_t>(i - 1)];
    };
    for (int j = j1; j <= j2; ++j) {
        for (int i = i1; i <= i2 && v(i, j) == 0; ++i)
            v(i, j) = -1;
        for (int i = i2; i >= i1 && v(i, j) == 0; --i)
            v(i, j) = -1;
    }
    for (int i = i1; i <= i2; ++i) {
        for (int j = j1; j <= j2 && v(i, j) == 0; ++j)
            v(i, j) = -1;
        for (int j = j2; j >= j1 && v(i, j) == 0; --j)
            v(i, j) = -1;
    }
}

void checkallpaths(std::vector<int> &mask, int ixrt, int jxrt, const std::vector<int> &listi,
                   const std::vector<int> &listj, int k, int k2) {
    const int count0 = static_cast<int>(std::min(listi.size(), listj.size()));
    if (mask.size() !=
        static_cast<std::size_t>(std::max(ixrt, 0)) * static_cast<std::size_t>(std::max(jxrt, 0)))
        throw std::invalid_argument("rivergeom: checkallpaths mask has the wrong size");
    if (k < 1 || k > count0)
        return;
    auto put = [&](int i, int j) {
        mask[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ixrt) +
             static_cast<std::size_t>(i - 1)] = 1;
    };
    const int i0 = listi[static_cast<std::size_t>(k - 1)];
    const int j0 = listj[static_cast<std::size_t>(k - 1)];
    // A start off the grid has no cell to mark or to walk from.
    if (!in_grid(ixrt, jxrt, i0, j0))
        return;
    put(i0, j0);
    if (count0 <= 1 || k2 < 1 || k2 > count0)
        return;
    const int it = listi[static_cast<std::size_t>(k2 - 1)];
    const int jt = listj[static_cast<std::size_t>(k2 - 1)];
    // The distance is tested before the target's grid position, so a far target is reported even
    // when it is off the grid. The start cell stays marked in either case.
    if (std::abs(it - i0) > 1000 || std::abs(jt - j0) > 1000) {
        std::cout << (ListRecord()
                      << "Warning: i, j, i0, j0, count0 " << it << jt << i0 << j0 << count0)
                         .str()
                  << '\n';
        return;
    }
    if (!in_grid(ixrt, jxrt, it, jt))
        return;
    put(it, jt);
    int i = i0, j = j0, steps = 0;
    while (i != it || j != jt) {
        if (++steps > 5000) {
            std::cout << (ListRecord()
                          << "check: i, j, i0, j0, count0 " << it << jt << i0 << j0 << count0)
                             .str()
                      << '\n';
            tools_common::hydro_stop("Error dead loop ");
        }
        // Each comparison pair yields 1, 0 or -1, so the path runs diagonally until one coordinate
        // matches and then straight: from (2, 2) to (5, 3) it marks (3, 3), (4, 3) and (5, 3).
        i += (it > i) - (it < i);
        j += (jt > j) - (jt < j);
        put(i, j);
    }
}

} // namespace rivergeom
