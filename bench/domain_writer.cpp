/*
 * Builds a synthetic routing domain in memory and writes it out as the model's input files.
 * make_domain fills one Domain step by step: terrain, pit filling, flow directions, channels, main
 * stem, lakes and reaches, each step reading what the earlier ones stored, so their order is
 * fixed. write_domain calls it and then hands the finished Domain to one writer per file, which
 * only read it. Grids are flat arrays with the southern row first, addressed by cell numbers from
 * 0 or by column and row from 1. write_gauged_segments stands apart and updates a segment file
 * that must already exist, and make_reach_network makes a reach table without any grid.
 */
#include "bench/domain_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <numeric>
#include <queue>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace domain_writer {

using tavren::NcFile;
using tavren::NcFormat;
using tavren::NcType;

namespace {

// Turns cell sizes into degrees: 250 m is about 0.00225 degrees of latitude. Longitude is further
// divided by the cosine of the domain's latitude in make_domain.
constexpr double metres_per_degree = 111320.0;
// The step has to survive the conversion of the filled surface to float. Near 1500 m floats lie
// about 0.00012 m apart, so cells 0.01 m apart stay distinct and keep a strict descent.
constexpr double fill_step = 0.01; // m a filled cell stands above the cell that reached it

// The eight neighbours in the order steepest-descent ties are broken.
struct Neighbour {
    // di counts columns to the east and dj rows to the north, because row 1 is the southernmost;
    // code is the value stored in flowdir for a step in that direction.
    int di, dj, code;
};
// Clockwise from east, each code twice the one before: 1 is east, 4 south, 16 west, 64 north.
// flow_directions and main_stem replace their choice only for a strictly larger value, so the
// earlier entry wins a tie; reordering the list changes generated domains.
constexpr Neighbour neighbours[8] = {{1, 0, 1},   {1, -1, 2},  {0, -1, 4}, {-1, -1, 8},
                                     {-1, 0, 16}, {-1, 1, 32}, {0, 1, 64}, {1, 1, 128}};

std::string path_in(const std::string &dir, const char *name) {
    return (std::filesystem::path(dir) / name).string();
}

std::ofstream open_text(const std::string &path) {
    std::ofstream out(path);
    if (!out)
        throw std::runtime_error("domain_writer: cannot create " + path);
    return out;
}

// Closing first flushes the buffer, so a full disk shows in the stream state and is reported. Left
// to the destructor, such a failure would pass silently.
void close_text(std::ofstream &out, const std::string &path) {
    out.close();
    if (!out)
        throw std::runtime_error("domain_writer: failed to write " + path);
}

// Deterministic random numbers in [0, 1), the same on every platform.
struct SplitMix {
    // The whole state of the generator: it advances by a fixed odd constant per draw, so equal
    // seeds give equal sequences.
    std::uint64_t s;
    double next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Keeps the top 53 bits, which a double holds exactly, and scales by 2^-53. The largest
        // result is 1 - 2^-53, so 1 itself is never returned.
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long days_from_civil(int y, int m, int d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year. For 1970-01-01 this gives year 1969, era 4, year of era 369 and day of
    // year 306, and the return value comes to 0.
    y -= m <= 2;
    // Integer division truncates towards zero, so a negative year is shifted by 399 first to get
    // the floor; an era is 400 years or 146097 days.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
// The inverse of days_from_civil, with the same eras and years starting in March; forcing_stamp
// uses the pair to carry hours over month and year ends.
void civil_from_days(long z, int &y, int &m, int &d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The day of the era less its leap days, divided by 365, gives the year of the era from 0 to
    // 399; the last term keeps the era's final day in year 399.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0, so 10 and 11 are January and February. The year line below
    // adds 1 for those two to undo the shift.
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// ---------------------------------------------------------------------------
// Terrain and network

std::vector<double> raw_terrain(const DomainParams &s, int nxrt, int nyrt, double dxrt,
                                int icentre) {
    // Adds up, per cell, a plane rising northwards from the outlet's row, the valley sides where
    // the terrain asks for them, and smoothed noise. The result may hold pits; fill_pits removes
    // them.
    std::vector<double> z(static_cast<std::size_t>(nxrt) * nyrt);
    // Random relief: values on a lattice of 4 x 4 cells, interpolated bilinearly.
    const int lat_step = 4, lnx = nxrt / lat_step + 2, lny = nyrt / lat_step + 2;
    // The lattice reaches one point past the last cell. With 9 columns lnx is 4, the last cell
    // falls on lattice column 2 and the interpolation reads column 3, still inside.
    std::vector<double> lattice(static_cast<std::size_t>(lnx) * lny);
    // The random values depend on the seed and the lattice size alone, so the same parameters give
    // the same terrain on each run.
    SplitMix rng{s.seed};
    for (double &v : lattice)
        v = rng.next();
    for (int j = 1; j <= nyrt; ++j)
        for (int i = 1; i <= nxrt; ++i) {
            // Distance north of row 1, which therefore lies at the outlet elevation before side
            // slopes and noise are added.
            const double y = (j - 1) * dxrt;
            double h = s.outlet_elevation + s.slope * y;
            if (s.terrain == TerrainKind::v_valley)
                h += s.side_slope * std::abs(i - icentre) * dxrt;
            // Random terrain takes its noise height from relief, the other kinds from roughness.
            // Zero or less switches the noise off.
            const double amplitude = s.terrain == TerrainKind::random ? s.relief : s.roughness;
            if (amplitude > 0) {
                const double fx = double(i - 1) / lat_step, fy = double(j - 1) / lat_step;
                const int li = static_cast<int>(fx), lj = static_cast<int>(fy);
                const double ax = fx - li, ay = fy - lj;
                const auto at = [&](int a, int b) { return lattice[b * lnx + a]; };
                // The four weights add up to 1, so n stays between 0 and 1 and the noise only
                // raises the surface, by at most the amplitude.
                const double n = (1 - ax) * (1 - ay) * at(li, lj) + ax * (1 - ay) * at(li + 1, lj) +
                                 (1 - ax) * ay * at(li, lj + 1) + ax * ay * at(li + 1, lj + 1);
                h += amplitude * n;
            }
            z[(j - 1) * nxrt + (i - 1)] = h;
        }
    return z;
}

// Priority flood from the outlet alone: the grid's edges are walls, so every
// cell ends strictly above the neighbour that reached it.
std::vector<float> fill_pits(const std::vector<double> &z, int nxrt, int nyrt, int outlet) {
    // Heights are computed in double and rounded to float once at the end, so the small steps do
    // not gather rounding errors along a long flat path.
    std::vector<double> f(z.size());
    // A cell is closed when it is queued, not when it is taken out, so it enters the queue once
    // and its height is set once.
    std::vector<char> closed(z.size(), 0);
    using Item = std::tuple<double, long, int>; // elevation, arrival, cell
    // std::greater turns the queue into a smallest-first one. Equal heights leave in order of
    // arrival, which makes the shape of filled flats reproducible.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    long arrival = 0;
    // The outlet keeps its raw height, and the rest of the surface is raised as far as needed to
    // drain to it.
    f[outlet] = z[outlet];
    closed[outlet] = 1;
    open.emplace(f[outlet], arrival++, outlet);
    while (!open.empty()) {
        const int c = std::get<2>(open.top());
        open.pop();
        const int ci = c % nxrt + 1, cj = c / nxrt + 1;
        for (const Neighbour &n : neighbours) {
            const int i = ci + n.di, j = cj + n.dj;
            if (i < 1 || i > nxrt || j < 1 || j > nyrt)
                continue;
            const int k = (j - 1) * nxrt + (i - 1);
            if (closed[k])
                continue;
            // Cells leave the queue in rising order, so the first one to reach k is the lowest
            // neighbour of k on the filled surface.
            closed[k] = 1;
            // Higher ground keeps its own height; a pit is lifted just above the cell that reached
            // it. With z at 10.00 and that cell at 10.50 the result is 10.51, with z at 12.00 it
            // stays 12.00.
            f[k] = std::max(z[k], f[c] + fill_step);
            open.emplace(f[k], arrival++, k);
        }
    }
    return std::vector<float>(f.begin(), f.end());
}

// Gives each cell the code of its steepest descent on the filled surface. It needs the topography,
// the grid sizes and the outlet to be set before.
void flow_directions(Domain &d) {
    d.flowdir.assign(d.topography.size(), no_direction);
    for (int j = 1; j <= d.nyrt; ++j)
        for (int i = 1; i <= d.nxrt; ++i) {
            const int c = d.cell(i, j);
            if (c == d.outlet) {
                // The one cell whose step leaves the grid, which makes downstream return -1 there.
                // The other cells choose among neighbours inside the grid only.
                d.flowdir[c] = 4; // south, off the grid
                continue;
            }
            double best = 0;
            for (const Neighbour &n : neighbours) {
                const int a = i + n.di, b = j + n.dj;
                if (a < 1 || a > d.nxrt || b < 1 || b > d.nyrt)
                    continue;
                // Both heights are widened to double before the subtraction, so small drops are
                // not rounded again.
                const double drop = double(d.topography[c]) - d.topography[d.cell(a, b)];
                // Distance in cell widths. A drop of 1.2 to a diagonal neighbour counts as 0.85
                // and loses to a drop of 1.0 straight ahead.
                const double dist = (n.di != 0 && n.dj != 0) ? std::sqrt(2.0) : 1.0;
                if (drop > 0 && drop / dist > best) {
                    best = drop / dist;
                    d.flowdir[c] = n.code;
                }
            }
            // After filling, the neighbour that reached a cell is lower, so this fires only if
            // that guarantee is broken. Going on would leave a cell without a path to the outlet,
            // which accumulation and reaches rely on.
            if (d.flowdir[c] == no_direction)
                throw std::logic_error("domain_writer: a filled cell without a lower neighbour");
        }
}

// Downstream cell index, or -1 off the grid.
int downstream(const Domain &d, int c) {
    // A code that step_of does not know also gives -1, so callers treat a cell without a direction
    // like the end of the flow path.
    int di = 0, dj = 0;
    if (!step_of(d.flowdir[c], di, dj))
        return -1;
    const int i = c % d.nxrt + 1 + di, j = c / d.nxrt + 1 + dj;
    if (i < 1 || i > d.nxrt || j < 1 || j > d.nyrt)
        return -1;
    return d.cell(i, j);
}

// Length in metres of the step out of a cell. The outlet's step to the south, off the grid, counts
// as one straight cell width.
float step_length(const Domain &d, int c) {
    int di = 0, dj = 0;
    step_of(d.flowdir[c], di, dj);
    return (di != 0 && dj != 0) ? d.dxrt * std::sqrt(2.0f) : d.dxrt;
}

// Cells from the highest to the lowest: every cell comes before its downstream cell.
std::vector<int> high_to_low(const Domain &d) {
    // Flow descends strictly, so sorting by height alone gives an upstream-to-downstream order.
    // The stable sort leaves equal heights in cell order, which keeps the reach numbering the same
    // between runs.
    std::vector<int> by(d.topography.size());
    std::iota(by.begin(), by.end(), 0);
    std::stable_sort(by.begin(), by.end(),
                     [&](int a, int b) { return d.topography[a] > d.topography[b]; });
    return by;
}

// Marks the channel cells and their stream orders in two walks from high to low; by must come from
// high_to_low on the same topography.
void channels_and_orders(Domain &d, const std::vector<int> &by) {
    const std::size_t n = d.topography.size();
    // Every cell counts itself. When the walk reaches a cell, all that drains into it has already
    // been added, so the value passed on is final.
    d.accumulation.assign(n, 1);
    for (int c : by)
        if (const int k = downstream(d, c); k >= 0)
            d.accumulation[k] += d.accumulation[c];
    // Channel cells get 0 and the rest the missing value, and later tests take anything not
    // negative as channel. Drained area grows downstream, so once a path becomes a channel it
    // stays one down to the outlet.
    d.channel.assign(n, missing);
    for (std::size_t c = 0; c < n; ++c)
        if (d.accumulation[c] >= d.params.channel_threshold)
            d.channel[c] = 0;
    // Strahler: the largest upstream order, one more where two or more share it.
    std::vector<int> up_max(n, 0), up_count(n, 0);
    d.order.assign(n, 0);
    for (int c : by) {
        if (d.channel[c] < 0)
            continue;
        // A head without channel inflow has order 1. Inflows of order 2 and 2 give 3, while 2 and
        // 1 give 2.
        d.order[c] = up_count[c] == 0 ? 1 : up_max[c] + (up_count[c] >= 2 ? 1 : 0);
        const int k = downstream(d, c);
        if (k < 0 || d.channel[k] < 0)
            continue;
        // A larger order restarts the count at 1, since smaller tributaries seen before no longer
        // matter.
        if (d.order[c] > up_max[k]) {
            up_max[k] = d.order[c];
            up_count[k] = 1;
        } else if (d.order[c] == up_max[k]) {
            ++up_count[k];
        }
    }
}

// Channel cells of the main stem, from its head down to the outlet: upstream
// of each cell the channel cell of the largest drained area.
std::vector<int> main_stem(const Domain &d) {
    // Climbs from the outlet, taking at each cell the channel inflow with the largest drained
    // area, until a cell has none.
    std::vector<int> stem{d.outlet};
    for (;;) {
        const int c = stem.back(), ci = c % d.nxrt + 1, cj = c / d.nxrt + 1;
        int best = -1;
        for (const Neighbour &n : neighbours) {
            const int i = ci + n.di, j = cj + n.dj;
            if (i < 1 || i > d.nxrt || j < 1 || j > d.nyrt)
                continue;
            const int k = d.cell(i, j);
            if (d.channel[k] >= 0 && downstream(d, k) == c &&
                (best < 0 || d.accumulation[k] > d.accumulation[best]))
                best = k;
        }
        if (best < 0)
            break;
        stem.push_back(best);
    }
    // Turned round so that positions grow downstream; place_lakes and the upstream gauge in
    // make_domain count along the stem in that direction.
    std::reverse(stem.begin(), stem.end());
    return stem;
}

// Spreads the lakes evenly along the main stem, given from head to outlet. It throws when they do
// not fit and runs before build_reaches, which makes each lake one reach.
void place_lakes(Domain &d, const std::vector<int> &stem) {
    const DomainParams &s = d.params;
    // Stays missing here even under a lake; make_domain writes the lake numbers for grid networks
    // only.
    d.lakegrid.assign(d.topography.size(), missing);
    const int len = static_cast<int>(stem.size());
    int next_free = 0; // first stem position a lake may take
    for (int l = 1; l <= s.nlakes; ++l) {
        // Centres lake l at l / (nlakes + 1) of the stem, but never over the lake before. With 40
        // cells, 2 lakes and 4 cells per lake they start at positions 11 and 24.
        int first = std::max(next_free, len * l / (s.nlakes + 1) - s.lake_cells / 2);
        // The cell below the lake must be a channel cell, not the outlet's exit.
        if (s.lake_cells < 1 || first + s.lake_cells > len - 1)
            throw std::invalid_argument("domain_writer: the main stem of " + std::to_string(len) +
                                        " cells holds no room for lake " + std::to_string(l));
        Lake lake;
        // A provisional identifier: on reach networks build_reaches replaces it by the link of the
        // lake's reach.
        lake.id = lake_id_base + l;
        float bottom = std::numeric_limits<float>::max();
        for (int p = first; p < first + s.lake_cells; ++p) {
            lake.cells.push_back(stem[p]);
            // The lowest cell of the lake is the base for the three levels below, which keeps the
            // orifice under the weir and the weir under the maximum.
            bottom = std::min(bottom, d.topography[stem[p]]);
        }
        const int last = lake.cells.back();
        lake.area = static_cast<float>(s.lake_cells) * d.dxrt * d.dxrt / 1.0e6f; // km2
        lake.orifice_elevation = bottom + 0.5f;
        lake.weir_elevation = bottom + 3.0f;
        lake.max_elevation = bottom + 5.0f;
        lake.lat = d.lat[last];
        lake.lon = d.lon[last];
        d.lakes.push_back(lake);
        next_free = first + s.lake_cells + 1; // one channel cell between two lakes
    }
}

// Returns the lake's number from 1, or 0 for a cell outside all lakes. It searches every lake
// cell, which is fine for a few lookups; build_reaches works with an array per cell instead.
int lake_of(const Domain &d, int c) {
    for (std::size_t l = 0; l < d.lakes.size(); ++l)
        for (int k : d.lakes[l].cells)
            if (k == c)
                return static_cast<int>(l) + 1;
    return 0;
}

// Reaches: runs of channel cells between confluences, lake boundaries and the
// length limit; every lake is one reach.
void build_reaches(Domain &d, const std::vector<int> &by) {
    // Works in three stages: mark the cells where a reach starts, walk down from each start to
    // collect its cells, then derive the reach table from the cells. It expects lake cells still
    // marked as channel, so make_domain removes them only afterwards.
    const std::size_t n = d.topography.size();
    // lake holds the number of the lake covering a cell, from 1, or 0 for none; nup counts the
    // channel cells that flow directly into a cell.
    std::vector<int> lake(n, 0), nup(n, 0);
    for (std::size_t l = 0; l < d.lakes.size(); ++l)
        for (int c : d.lakes[l].cells)
            lake[c] = static_cast<int>(l) + 1;
    for (std::size_t c = 0; c < n; ++c)
        if (d.channel[c] >= 0)
            if (const int k = downstream(d, static_cast<int>(c)); k >= 0 && d.channel[k] >= 0)
                ++nup[k];
    std::vector<char> start(n, 0);
    std::vector<int> reach_of(n, 0);
    for (int c : by) {
        if (d.channel[c] < 0)
            continue;
        const int k = downstream(d, c);
        // No inflow means a channel head, two or more a confluence; both start a reach.
        if (nup[c] != 1)
            start[c] = 1;
        // Entering or leaving a lake also starts a reach, at the cell below the boundary. A
        // tributary that joins inside a lake sets a mark there too, which the loop below takes
        // away again.
        if (k >= 0 && d.channel[k] >= 0 && lake[k] != lake[c])
            start[k] = 1;
    }
    // A lake is one reach: tributaries joining it inside end there.
    for (const Lake &l : d.lakes)
        for (std::size_t p = 1; p < l.cells.size(); ++p)
            start[l.cells[p]] = 0;
    // Starts are visited from high to low, so a reach gets a smaller number than the reach it
    // drains into.
    for (int c : by) {
        if (d.channel[c] < 0 || !start[c])
            continue;
        std::vector<int> cells{c};
        for (;;) {
            const int k = downstream(d, cells.back());
            // The reach ends before the grid edge, before the next start and before a lake
            // boundary.
            if (k < 0 || d.channel[k] < 0 || start[k] || lake[k] != lake[cells.back()])
                break;
            // Splits long runs at the length limit: with reach_cells at 5 a run of 12 cells
            // becomes reaches of 5, 5 and 2. Lakes are exempt, as they must stay whole, and 0
            // turns the limit off.
            if (d.params.reach_cells > 0 && lake[k] == 0 &&
                static_cast<int>(cells.size()) >= d.params.reach_cells) {
                start[k] = 1; // comes later in the walk: k lies lower
                break;
            }
            cells.push_back(k);
        }
        // Numbers count from 1, so 0 in reach_of can mean a cell outside the channels.
        const int r = static_cast<int>(d.reach_cells.size()) + 1;
        for (int k : cells)
            reach_of[k] = r;
        d.reach_cells.push_back(std::move(cells));
    }

    ReachTable &t = d.reaches;
    t.resize(d.reach_cells.size());
    const auto &params = channel_params();
    for (std::size_t r = 0; r < d.reach_cells.size(); ++r) {
        const std::vector<int> &cells = d.reach_cells[r];
        const int first = cells.front(), last = cells.back(), below = downstream(d, last);
        // Links run from 1001 in reach order, so a link and its reach number cannot be confused in
        // small tables.
        t.link[r] = 1000 + static_cast<int>(r) + 1;
        t.order[r] = d.order[last];
        // Includes the step from the last cell into the reach below, the same distance over which
        // the slope measures its drop.
        float length = 0;
        for (int c : cells)
            length += step_length(d, c);
        // At the outlet there is no cell below, so the bed is continued by one cell at the general
        // slope of the terrain.
        const float end =
            below >= 0 ? d.topography[below] : d.topography[last] - d.params.slope * d.dxrt;
        t.length[r] = length;
        // The lower limit keeps the slope positive where the drop is close to nothing, for
        // instance at the outlet when the general slope is 0.
        t.so[r] = std::max((d.topography[first] - end) / length, 1.0e-5f);
        t.alt[r] = d.topography[first];
        t.lat[r] = static_cast<float>(d.lat[last]);
        t.lon[r] = static_cast<float>(d.lon[last]);
        t.qi[r] = 0.0f;
        // A reach of 1800 m gets 0.5 hours.
        t.musk[r] = length / 3600.0f; // hours: a travel time of 1 m/s
        // Weighting 0: plain Muskingum keeps its coefficients non-negative,
        // as the model requires, for every sub-step up to 7200 MusK s (twice
        // the travel time); with 0.2 a sub-step had to lie between 0.4 and
        // 1.6 travel times of every reach, which no one sub-step does on
        // reaches of 250 m to several km.
        t.musx[r] = 0.0f;
        // Orders beyond the table use its last row, and anything under 1 would use the first.
        const ChannelParams &p =
            params[std::clamp(t.order[r], 1, static_cast<int>(params.size())) - 1];
        t.bw[r] = p.bw;
        t.chslp[r] = p.chssl;
        t.mann[r] = p.mann;
        t.waterbody[r] = no_waterbody;
        // Reaches do not cross lake boundaries, so the first cell tells whether the whole reach is
        // a lake.
        if (lake[first] > 0) {
            // On a reach network the lake takes its reach's link as its
            // identifier: the model sets a lake's initial level (ifd) through
            // the reach whose link equals lake_id.
            Lake &l = d.lakes[static_cast<std::size_t>(lake[first] - 1)];
            l.reach = static_cast<int>(r) + 1;
            if (d.params.network == NetworkKind::reach)
                l.id = t.link[r];
            // Has to follow the change of identifier above, so that the reach table and the lake
            // table carry the same number.
            t.waterbody[r] = l.id;
        }
    }
    // A separate pass, because a reach drains into one with a higher number whose link was not yet
    // assigned in the loop above. A value of 0 in to marks the outlet reach.
    for (std::size_t r = 0; r < d.reach_cells.size(); ++r) {
        const int below = downstream(d, d.reach_cells[r].back());
        t.to[r] = below >= 0 && reach_of[below] > 0 ? t.link[reach_of[below] - 1] : 0;
    }
    d.linkid.assign(n, missing);
    for (std::size_t c = 0; c < n; ++c)
        if (reach_of[c] > 0)
            d.linkid[c] = t.link[reach_of[c] - 1];
    // Every cell drains into the reach of the first channel cell on its path.
    d.cell_reach.assign(n, 0);
    // Walked from low to high, so the downstream cell already knows its reach and a land cell can
    // copy it. The other direction would copy zeros.
    for (auto it = by.rbegin(); it != by.rend(); ++it) {
        const int c = *it;
        const int k = downstream(d, c);
        d.cell_reach[c] = reach_of[c] > 0 ? reach_of[c] : (k >= 0 ? d.cell_reach[k] : 0);
    }
}

// A routing grid in the routing-grid file's order (northern row first).
template <class T> std::vector<T> north_first(const Domain &d, const std::vector<T> &g) {
    // Row j goes to row nyrt - j: with 3 rows the southern row 1 becomes the last one. Columns
    // keep their west-to-east order.
    std::vector<T> out(g.size());
    for (int j = 1; j <= d.nyrt; ++j)
        std::copy_n(g.begin() + static_cast<std::ptrdiff_t>(j - 1) * d.nxrt, d.nxrt,
                    out.begin() + static_cast<std::ptrdiff_t>(d.nyrt - j) * d.nxrt);
    return out;
}

template <class T> std::vector<float> as_float(const std::vector<T> &v) {
    return std::vector<float>(v.begin(), v.end());
}

std::string quoted(const std::string &s) {
    return "'" + s + "'";
}

// A group's settings, one " KEY = value" line each, with `settings` written
// over them: a key the lines hold gets the new value, another key is added
// at the end.
std::string with_settings(const std::string &lines,
                          const std::vector<std::pair<std::string, std::string>> &settings) {
    // The added line end lets the search below match a key on the first line as well; it is cut
    // off again on return.
    std::string text = "\n";
    text += lines; // every key line now follows a line end
    for (const auto &[key, value] : settings) {
        // The key is matched together with the line end and blank before it and the equals sign
        // after it, so setting DTRT does not touch DTRT_CH.
        std::string head = "\n ";
        head += key;
        head += " = ";
        const std::size_t at = text.find(head);
        if (at == std::string::npos) {
            // The added line joins the searched text, so a later setting of the same key
            // overwrites it instead of writing the key twice.
            text += head.substr(1);
            text += value;
            text += '\n';
            continue;
        }
        const std::size_t from = at + head.size();
        // Replaces everything after the equals sign up to the line end: " RT_OPTION = 1" with the
        // value 2 becomes " RT_OPTION = 2", in its old place.
        text.replace(from, text.find('\n', from) - from, value);
    }
    return text.substr(1);
}

} // namespace

// All columns are sized together, since row r of each describes the same reach and
// write_route_link stores them on one dimension.
void ReachTable::resize(std::size_t n) {
    for (auto *v : {&link, &to, &order, &waterbody})
        v->resize(n);
    for (auto *v : {&lon, &lat, &alt, &qi, &musk, &musx, &length, &mann, &so, &chslp, &bw})
        v->resize(n);
}

// Row k, counted from 0, serves stream order k + 1. build_reaches and write_chanparm_tbl share
// this table, so the reach file and the text table agree.
const std::vector<ChannelParams> &channel_params() {
    static const std::vector<ChannelParams> table = {
        {1.5f, 0.02f, 3.0f, 0.14f},   {3.0f, 0.02f, 1.0f, 0.12f},   {5.0f, 0.02f, 0.5f, 0.09f},
        {10.0f, 0.03f, 0.18f, 0.09f}, {20.0f, 0.03f, 0.05f, 0.07f}, {40.0f, 0.03f, 0.05f, 0.06f},
        {60.0f, 0.03f, 0.05f, 0.03f}, {60.0f, 0.10f, 0.05f, 0.03f}, {60.0f, 0.30f, 0.05f, 0.03f},
        {60.0f, 0.30f, 0.05f, 0.03f}};
    return table;
}

// Leaves di and dj as they were when the code is unknown. Callers that ignore the result, such as
// step_length, therefore set both to 0 first.
bool step_of(int code, int &di, int &dj) {
    for (const Neighbour &n : neighbours)
        if (n.code == code) {
            di = n.di;
            dj = n.dj;
            return true;
        }
    return false;
}

// Computes the whole domain without touching the disk and throws on parameters that allow none.
// The grid sizes come first, as the cell numbering and all arrays depend on them.
Domain make_domain(const DomainParams &params) {
    // Written as a negated comparison so that a DX that is not a number is refused too.
    if (params.nx < 1 || params.ny < 2 || params.aggfactrt < 1 || !(params.dx > 0))
        throw std::invalid_argument("domain_writer: the land grid needs at least 1 x 2 cells, "
                                    "AGGFACTRT >= 1 and DX > 0");
    Domain d;
    d.params = params;
    d.nx = params.nx;
    d.ny = params.ny;
    d.nxrt = params.nx * params.aggfactrt;
    d.nyrt = params.ny * params.aggfactrt;
    d.dxrt = params.dx / static_cast<float>(params.aggfactrt);
    // The middle column, or the left one of the two middle ones: 5 of 9 and 4 of 8. The valley
    // floor and the outlet share it.
    const int icentre = (d.nxrt + 1) / 2;
    d.outlet = d.cell(icentre, 1);
    // All cells drain to the outlet, so its accumulation equals the number of cells. A threshold
    // up to that number leaves at least the outlet as a channel, which main_stem takes for
    // granted.
    if (params.channel_threshold < 1 || params.channel_threshold > d.nxrt * d.nyrt)
        throw std::invalid_argument(
            "domain_writer: channel threshold " + std::to_string(params.channel_threshold) +
            " leaves no channel on " + std::to_string(d.nxrt * d.nyrt) + " routing cells");

    d.lat.resize(static_cast<std::size_t>(d.nxrt) * d.nyrt);
    d.lon.resize(d.lat.size());
    const double dlat = d.dxrt / metres_per_degree;
    // A degree of longitude shrinks with the cosine of the latitude. The value at lat0 serves all
    // rows, so columns run along meridians; at 40 degrees a 250 m cell spans about 0.00293
    // degrees.
    const double dlon =
        d.dxrt / (metres_per_degree * std::cos(params.lat0 * std::numbers::pi / 180.0));
    for (int j = 1; j <= d.nyrt; ++j)
        for (int i = 1; i <= d.nxrt; ++i) {
            // Half a cell is added to give the centre, so lat0 and lon0 are the south-west corner
            // of the grid.
            d.lat[d.cell(i, j)] = params.lat0 + (j - 0.5) * dlat;
            d.lon[d.cell(i, j)] = params.lon0 + (i - 0.5) * dlon;
        }

    d.topography =
        fill_pits(raw_terrain(params, d.nxrt, d.nyrt, d.dxrt, icentre), d.nxrt, d.nyrt, d.outlet);
    // The steps from here to build_reaches must keep their order: directions need the filled
    // surface, channels the directions, lakes the main stem and reaches the lakes.
    flow_directions(d);
    const std::vector<int> by = high_to_low(d);
    channels_and_orders(d, by);
    const std::vector<int> stem = main_stem(d);
    place_lakes(d, stem);
    build_reaches(d, by);

    d.basin.assign(d.topography.size(), 1);
    d.frxst.assign(d.topography.size(), missing);
    d.frxst[d.outlet] = 1;
    if (params.upstream_gauge) {
        // Starts halfway along the main stem and moves upstream until it is clear of a lake.
        int p = static_cast<int>(stem.size()) / 2;
        while (p > 0 && lake_of(d, stem[p]) > 0)
            --p;
        // On a stem of one cell the position is the outlet itself, which keeps gauge number 1.
        if (stem[p] != d.outlet)
            d.frxst[stem[p]] = 2;
    }
    // The grid network sees lake cells as lakes, not channels; the channel
    // cell below a lake holds the lake's number, which is where the grid
    // channel routing hands the lake's outflow to the channel.
    if (params.network == NetworkKind::grid)
        for (std::size_t l = 0; l < d.lakes.size(); ++l) {
            // Has to wait until build_reaches is done, because that treats lake cells as channel.
            for (int c : d.lakes[l].cells) {
                d.channel[c] = missing;
                d.order[c] = 0;
                d.lakegrid[c] = static_cast<int>(l) + 1;
            }
            // place_lakes guarantees a channel cell here and keeps it free of the next lake.
            // Without that gap the next round of this loop would erase the number again.
            d.channel[downstream(d, d.lakes[l].cells.back())] = static_cast<int>(l) + 1;
        }

    // Land grid: the mean routing elevation and the centre of each land cell.
    const int a = params.aggfactrt;
    // Land cell J covers routing rows (J - 1) * a + 1 to J * a: with a factor of 4, land row 2
    // covers rows 5 to 8.
    d.hgt.assign(static_cast<std::size_t>(d.nx) * d.ny, 0.0f);
    d.land_lat.resize(d.hgt.size());
    d.land_lon.resize(d.hgt.size());
    for (int J = 1; J <= d.ny; ++J)
        for (int I = 1; I <= d.nx; ++I) {
            double sum = 0;
            for (int j = (J - 1) * a + 1; j <= J * a; ++j)
                for (int i = (I - 1) * a + 1; i <= I * a; ++i)
                    sum += d.topography[d.cell(i, j)];
            const std::size_t k = static_cast<std::size_t>(J - 1) * d.nx + (I - 1);
            d.hgt[k] = static_cast<float>(sum / (a * a));
            // The centre of the block of routing cells, measured from the same corner as the
            // routing grid, so both grids cover the same area.
            d.land_lat[k] = params.lat0 + (J - 0.5) * a * dlat;
            d.land_lon[k] = params.lon0 + (I - 0.5) * a * dlon;
        }
    return d;
}

// ---------------------------------------------------------------------------
// Writers, one per file kind

void write_land_grid(const std::string &dir, const Domain &d) {
    constexpr int land_cats = 20, soil_cats = 16, land_use = 7, soil_type = 3;
    auto f = NcFile::create(path_in(dir, DomainFiles::land), NcFormat::Classic);
    f.def_dim("Time", 1);
    f.def_dim("south_north", static_cast<std::size_t>(d.ny));
    f.def_dim("west_east", static_cast<std::size_t>(d.nx));
    f.def_dim("land_cat", land_cats);
    f.def_dim("soil_cat", soil_cats);
    const std::vector<std::string> grid{"Time", "south_north", "west_east"};
    for (const char *v : {"HGT_M", "XLAT_M", "XLONG_M"})
        f.def_var(v, NcType::Float, grid);
    f.def_var("LANDUSEF", NcType::Float, {"Time", "land_cat", "south_north", "west_east"});
    f.def_var("SOILCTOP", NcType::Float, {"Time", "soil_cat", "south_north", "west_east"});
    f.put_att(tavren::nc_global, "DX", d.params.dx);
    f.put_att(tavren::nc_global, "DY", d.params.dx);
    // The classic netCDF formats separate defining from writing, so all dimensions, variables and
    // attributes must be in place before the first put_var. The other netCDF writers here follow
    // the same order.
    f.enddef();
    // Land-grid files store the southern row first: memory order as it is.
    f.put_var("HGT_M", d.hgt);
    f.put_var("XLAT_M", as_float(d.land_lat));
    f.put_var("XLONG_M", as_float(d.land_lon));
    const std::size_t cells = d.hgt.size();
    std::vector<float> frac(cells * land_cats, 0.0f);
    // The category is a slower dimension than the rows and columns, so one category is a
    // contiguous block of cells values; category 7 starts at 6 * cells. One category gets fraction
    // 1 and the others 0, so the fractions add up to 1.
    std::fill_n(frac.begin() + static_cast<std::ptrdiff_t>((land_use - 1) * cells), cells, 1.0f);
    f.put_var("LANDUSEF", frac);
    frac.assign(cells * soil_cats, 0.0f);
    std::fill_n(frac.begin() + static_cast<std::ptrdiff_t>((soil_type - 1) * cells), cells, 1.0f);
    f.put_var("SOILCTOP", frac);
    f.close();
}

void write_routing_grid(const std::string &dir, const Domain &d) {
    // The 64-bit offset format allows larger files than the classic one, which matters for fine
    // routing grids.
    auto f = NcFile::create(path_in(dir, DomainFiles::routing), NcFormat::Offset64);
    f.def_dim("y", static_cast<std::size_t>(d.nyrt));
    f.def_dim("x", static_cast<std::size_t>(d.nxrt));
    const std::vector<std::string> yx{"y", "x"};
    for (const char *v :
         {"TOPOGRAPHY", "LATITUDE", "LONGITUDE", "LKSATFAC", "RETDEPRTFAC", "OVROUGHRTFAC"})
        f.def_var(v, NcType::Float, yx);
    for (const char *v :
         {"CHANNELGRID", "STREAMORDER", "LAKEGRID", "frxst_pts", "basn_msk", "LINKID"})
        f.def_var(v, NcType::Int, yx);
    f.def_var("FLOWDIRECTION", NcType::Byte, yx);
    f.put_att("TOPOGRAPHY", "units", "m");
    f.put_att(tavren::nc_global, "DX", d.dxrt);
    f.enddef();
    f.put_var("TOPOGRAPHY", north_first(d, d.topography));
    f.put_var("LATITUDE", north_first(d, as_float(d.lat)));
    f.put_var("LONGITUDE", north_first(d, as_float(d.lon)));
    // A constant field looks the same in either row order, so it is written without turning it.
    const std::vector<float> ones(d.topography.size(), 1.0f);
    for (const char *v : {"LKSATFAC", "RETDEPRTFAC", "OVROUGHRTFAC"})
        f.put_var(v, ones);
    f.put_var("CHANNELGRID", north_first(d, d.channel));
    f.put_var("STREAMORDER", north_first(d, d.order));
    f.put_var("LAKEGRID", north_first(d, d.lakegrid));
    f.put_var("frxst_pts", north_first(d, d.frxst));
    f.put_var("basn_msk", north_first(d, d.basin));
    f.put_var("LINKID", north_first(d, d.linkid));
    // A signed byte holds north-east (128) as -128.
    std::vector<signed char> code(d.flowdir.size());
    // The rows are turned but the codes are not: they name compass directions, which do not depend
    // on the row order of the file.
    const std::vector<int> nf = north_first(d, d.flowdir);
    for (std::size_t k = 0; k < nf.size(); ++k)
        code[k] = static_cast<signed char>(nf[k] == 128 ? -128 : nf[k]);
    f.put_var("FLOWDIRECTION", code);
    f.close();
}

// Takes a full path and a table alone, so it writes the reaches of a domain as well as those of
// make_reach_network.
void write_route_link(const std::string &path, const ReachTable &t) {
    auto f = NcFile::create(path, NcFormat::Offset64);
    f.def_dim("linkDim", t.size());
    for (const char *v : {"link", "to", "order", "NHDWaterbodyComID"})
        f.def_var(v, NcType::Int, {"linkDim"});
    for (const char *v :
         {"lon", "lat", "alt", "Qi", "MusK", "MusX", "Length", "n", "So", "ChSlp", "BtmWdth"})
        f.def_var(v, NcType::Float, {"linkDim"});
    f.enddef();
    f.put_var("link", t.link);
    f.put_var("to", t.to);
    f.put_var("order", t.order);
    f.put_var("NHDWaterbodyComID", t.waterbody);
    f.put_var("lon", t.lon);
    f.put_var("lat", t.lat);
    f.put_var("alt", t.alt);
    f.put_var("Qi", t.qi);
    f.put_var("MusK", t.musk);
    f.put_var("MusX", t.musx);
    f.put_var("Length", t.length);
    f.put_var("n", t.mann);
    f.put_var("So", t.so);
    f.put_var("ChSlp", t.chslp);
    f.put_var("BtmWdth", t.bw);
    f.close();
}

// Stores the cells of all reaches as one long list. The list has no reach column: overlaps tells
// how many records belong to each reach, so with 3 and 2 the first three are the first reach's and
// the next two the second's.
void write_mapping(const std::string &dir, const Domain &d) {
    // One polygon per reach, in reach order; its records are the cells that
    // drain into it first, each with weight 1.
    const std::size_t nreach = d.reaches.size();
    std::vector<std::vector<int>> cells(nreach);
    for (std::size_t c = 0; c < d.cell_reach.size(); ++c)
        if (d.cell_reach[c] > 0)
            cells[d.cell_reach[c] - 1].push_back(static_cast<int>(c));
    std::vector<int> overlaps(nreach), ii, jj;
    for (std::size_t r = 0; r < nreach; ++r) {
        overlaps[r] = static_cast<int>(cells[r].size());
        for (int c : cells[r]) {
            // File indices count from 1, with j from the southern row as in memory.
            ii.push_back(c % d.nxrt + 1);
            jj.push_back(c / d.nxrt + 1);
        }
    }
    auto f = NcFile::create(path_in(dir, DomainFiles::mapping), NcFormat::Offset64);
    f.def_dim("polyid", nreach);
    f.def_dim("data", ii.size());
    f.def_var("polyid", NcType::Int, {"polyid"});
    f.def_var("overlaps", NcType::Int, {"polyid"});
    f.def_var("i_index", NcType::Int, {"data"});
    f.def_var("j_index", NcType::Int, {"data"});
    f.def_var("regridweight", NcType::Double, {"data"});
    f.enddef();
    // The polygon identifiers are the links, in the same order as the rows of the reach file.
    f.put_var("polyid", d.reaches.link);
    f.put_var("overlaps", overlaps);
    f.put_var("i_index", ii);
    f.put_var("j_index", jj);
    f.put_var("regridweight", std::vector<double>(ii.size(), 1.0));
    f.close();
}

void write_lake_table(const std::string &dir, const Domain &d) {
    const std::size_t n = d.lakes.size();
    auto f = NcFile::create(path_in(dir, DomainFiles::lake_nc), NcFormat::Offset64);
    f.def_dim("nlakes", n);
    f.def_var("lake_id", NcType::Int, {"nlakes"});
    for (const char *v : {"LkArea", "LkMxE", "WeirE", "WeirC", "WeirL", "OrificeC", "OrificeA",
                          "OrificeE", "lat", "lon", "ifd"})
        f.def_var(v, NcType::Float, {"nlakes"});
    f.enddef();
    std::vector<int> id(n);
    std::vector<float> v(n);
    for (std::size_t l = 0; l < n; ++l)
        id[l] = d.lakes[l].id;
    f.put_var("lake_id", id);
    // Fills the shared buffer v from all lakes and writes it as one variable; the buffer is reused
    // by the next call.
    const auto column = [&](const char *name, auto value) {
        for (std::size_t l = 0; l < n; ++l)
            v[l] = static_cast<float>(value(d.lakes[l]));
        f.put_var(name, v);
    };
    column("LkArea", [](const Lake &k) { return k.area; });
    column("LkMxE", [](const Lake &k) { return k.max_elevation; });
    column("WeirE", [](const Lake &k) { return k.weir_elevation; });
    // The constant columns are repeated as literals in write_lakeparm_tbl, so a change here
    // belongs there too, or the two lake files disagree.
    column("WeirC", [](const Lake &) { return 0.4f; });
    column("WeirL", [](const Lake &) { return 10.0f; });
    column("OrificeC", [](const Lake &) { return 0.1f; });
    column("OrificeA", [](const Lake &) { return 1.0f; });
    column("OrificeE", [](const Lake &k) { return k.orifice_elevation; });
    column("lat", [](const Lake &k) { return k.lat; });
    column("lon", [](const Lake &k) { return k.lon; });
    column("ifd", [](const Lake &) { return 0.9f; });
    f.close();
}

void write_lakeparm_tbl(const std::string &dir, const Domain &d) {
    const std::string path = path_in(dir, DomainFiles::lake_tbl);
    std::ofstream out = open_text(path);
    out << "lake LkArea LkMxE WeirC WeirL WeirE OrificeC OrificeA OrificeE lat lon ifd\n";
    // Every value as the 4-byte real the lake file holds, in digits that read back exactly.
    char line[320];
    for (std::size_t l = 0; l < d.lakes.size(); ++l) {
        const Lake &k = d.lakes[l];
        const float v[11] = {k.area,
                             k.max_elevation,
                             0.4f,
                             10.0f,
                             k.weir_elevation,
                             0.1f,
                             1.0f,
                             k.orifice_elevation,
                             static_cast<float>(k.lat),
                             static_cast<float>(k.lon),
                             0.9f};
        // The text table numbers the lakes by position from 1, while the netCDF file carries the
        // lake's own identifier. Each further field takes at most 16 characters, so twelve fields
        // fit well into the line.
        int used = std::snprintf(line, sizeof line, "%zu", l + 1);
        for (float x : v)
            used += std::snprintf(line + used, sizeof line - used, " %.9g", x);
        out << line << "\n";
    }
    close_text(out, path);
}

void write_chanparm_tbl(const std::string &dir) {
    const std::string path = path_in(dir, DomainFiles::chanparm);
    std::ofstream out = open_text(path);
    const auto &p = channel_params();
    out << "Channel parameters by stream order\nStreamOrder\n"
        << p.size() << ",1, 'Bw HLINK ChSSlp MannN'\n";
    char line[128];
    for (std::size_t k = 0; k < p.size(); ++k) {
        std::snprintf(line, sizeof line, "%zu, %.6g, %.6g, %.6g, %.6g\n", k + 1, p[k].bw,
                      p[k].hlink, p[k].chssl, p[k].mann);
        out << line;
    }
    close_text(out, path);
}

void write_hydro_tbl(const std::string &dir) {
    // Overland roughness by land use and soil hydraulics by soil category, as
    // many classes as the land grid's category dimensions.
    const std::string path = path_in(dir, DomainFiles::hydro_tbl);
    std::ofstream out = open_text(path);
    out << "20, 'land-use categories'\nOV_ROUGH2D  land use\n";
    char line[96];
    for (int k = 1; k <= 20; ++k) {
        // Roughness rises from 0.060 in class 1 to 0.250 in class 20, so the classes can be told
        // apart.
        std::snprintf(line, sizeof line, "%.3f, 'class %d'\n", 0.05 + 0.01 * k, k);
        out << line;
    }
    out << "16, 'soil categories'\nSATDK  MAXSMC  REFSMC  WLTSMC  soil\n";
    for (int k = 1; k <= 16; ++k) {
        std::snprintf(line, sizeof line, "%.3e, 0.45, 0.3, 0.05, 'soil %d'\n", 1.0e-6 * k, k);
        out << line;
    }
    close_text(out, path);
}

void write_gwbuckparm_tbl(const std::string &dir, const Domain &d) {
    // One basin (basn_msk is 1 everywhere); fixed columns, decimals written out.
    const std::string path = path_in(dir, DomainFiles::gwbuck_tbl);
    std::ofstream out = open_text(path);
    out << "Basin,Coeff.,Expon.,Zmax,Zinit\n";
    // The table needs one row per basin, so the highest basin number sets its length.
    int basins = 0;
    for (int b : d.basin)
        basins = std::max(basins, b);
    char line[64];
    for (int b = 1; b <= basins; ++b) {
        // The first row reads as 1 in eight columns, then 0.5000, 2.000, 50.00 and 1.0000 in
        // widths 6, 6, 6 and 7. The first three values are those write_gw_buckets stores per
        // reach.
        std::snprintf(line, sizeof line, "%8d,%6.4f,%6.3f,%6.2f,%7.4f\n", b, 0.5, 2.0, 50.0, 1.0);
        out << line;
    }
    close_text(out, path);
}

void write_gw_buckets(const std::string &dir, const Domain &d) {
    // Buckets of reach networks, matched by reach identifier.
    const std::size_t n = d.reaches.size();
    auto f = NcFile::create(path_in(dir, DomainFiles::gwbuck_nc), NcFormat::Offset64);
    f.def_dim("BasinDim", n);
    for (const char *v : {"Coeff", "Expon", "Zmax"})
        f.def_var(v, NcType::Float, {"BasinDim"});
    f.def_var("ComID", NcType::Int, {"BasinDim"});
    f.enddef();
    f.put_var("Coeff", std::vector<float>(n, 0.5f));
    f.put_var("Expon", std::vector<float>(n, 2.0f));
    f.put_var("Zmax", std::vector<float>(n, 50.0f));
    // Rows are tied to reaches by link, not by position.
    f.put_var("ComID", d.reaches.link);
    f.close();
}

void write_gwhires(const std::string &dir, const Domain &d) {
    // Rows in memory order: the two-dimensional groundwater reader keeps the
    // file's order. Head 2 m below the surface over a bed 20 m below it.
    auto f = NcFile::create(path_in(dir, DomainFiles::gwhires), NcFormat::Offset64);
    f.def_dim("y", static_cast<std::size_t>(d.nyrt));
    f.def_dim("x", static_cast<std::size_t>(d.nxrt));
    for (const char *v : {"HC", "IHEAD", "BOTELV", "POR"})
        f.def_var(v, NcType::Float, {"y", "x"});
    f.def_var("LTYPE", NcType::Int, {"y", "x"});
    f.enddef();
    const std::size_t n = d.topography.size();
    std::vector<float> head(n), bed(n);
    for (std::size_t c = 0; c < n; ++c) {
        // Both levels follow the surface, so the saturated depth is 18 m in every cell.
        head[c] = d.topography[c] - 2.0f;
        bed[c] = d.topography[c] - 20.0f;
    }
    f.put_var("HC", std::vector<float>(n, 0.0005f));
    f.put_var("IHEAD", head);
    f.put_var("BOTELV", bed);
    f.put_var("POR", std::vector<float>(n, 0.3f));
    f.put_var("LTYPE", std::vector<int>(n, 1));
    f.close();
}

void write_stream_geometry(const std::string &dir, const Domain &d) {
    // Rows in memory order: the stream geometry is read as stored.
    auto f = NcFile::create(path_in(dir, DomainFiles::stream_geometry), NcFormat::Offset64);
    f.def_dim("y", static_cast<std::size_t>(d.nyrt));
    f.def_dim("x", static_cast<std::size_t>(d.nxrt));
    f.def_var("width2d", NcType::Float, {"y", "x"});
    f.def_var("depth2d", NcType::Float, {"y", "x"});
    f.enddef();
    const std::size_t n = d.channel.size();
    // Cells outside the channels keep the missing value. On a grid network this includes lake
    // cells, since make_domain has taken them out of the channel grid by now.
    std::vector<float> width(n, static_cast<float>(missing)), depth(n, static_cast<float>(missing));
    for (std::size_t c = 0; c < n; ++c)
        if (d.channel[c] >= 0) {
            // Width grows with stream order: 4 for order 1 and 8 for order 3.
            width[c] = 2.0f + 2.0f * static_cast<float>(d.order[c]);
            depth[c] = 0.5f;
        }
    f.put_var("width2d", width);
    f.put_var("depth2d", depth);
    f.close();
}

// Writes defaults that fit the domain and lets the caller's settings replace or extend them group
// by group. File names for parts the domain does not use are left empty, so a grid network names
// no reach or mapping file although write_domain writes both.
void write_hydro_namelist(const std::string &dir, const Domain &d) {
    const bool reach = d.params.network == NetworkKind::reach;
    const std::string path = path_in(dir, DomainFiles::hydro_namelist);
    std::ofstream out = open_text(path);
    char dxrt[32], dtrt[32];
    // Nine significant digits bring a float back exactly, so the model reads the same DXRT that
    // the grid was built with.
    std::snprintf(dxrt, sizeof dxrt, "%.9g", d.dxrt);
    std::snprintf(dtrt, sizeof dtrt, "%.9g", d.params.dtrt);
    std::ostringstream keys;
    keys << " NSOIL = 4\n"
         << " ZSOIL8 = -0.1, -0.4, -1.0, -2.0\n"
         << " SPLIT_OUTPUT_COUNT = 1\n"
         << " IGRID = 1\n"
         << " GEO_STATIC_FLNM = " << quoted(DomainFiles::land) << "\n"
         << " GEO_FINEGRID_FLNM = " << quoted(DomainFiles::routing) << "\n"
         << " OUT_DT = 60.0\n"
         << " RST_DT = 1440.0\n"
         << " RT_OPTION = 1\n"
         << " CHANRTSWCRT = 1\n"
         << " CHANNEL_OPTION = " << (reach ? 2 : 3) << "\n"
         << " SUBRTSWCRT = 1\n"
         << " OVRTSWCRT = 1\n"
         << " AGGFACTRT = " << d.params.aggfactrt << "\n"
         << " DTRT_TER = " << dtrt << "\n"
         << " DTRT_CH = " << dtrt << "\n"
         << " DXRT = " << dxrt << "\n"
         << " GWBASESWCRT = 1\n"
         << " GWBASMSKFIL = ''\n"
         << " GWBUCKPARM_FILE = " << quoted(DomainFiles::gwbuck_nc) << "\n"
         << " ROUTE_LINK_F = " << quoted(reach ? DomainFiles::route_link : "") << "\n"
         << " ROUTE_LAKE_F = " << quoted(d.lakes.empty() ? "" : DomainFiles::lake_nc) << "\n"
         << " UDMAP_FILE = " << quoted(reach ? DomainFiles::mapping : "") << "\n"
         << " UDMP_OPT = " << (reach ? 1 : 0) << "\n"
         << " SYS_CPL = 1\n"
         << " CHRTOUT_DOMAIN = 2\n"
         << " CHRTOUT_GRID = 0\n"
         << " LSMOUT_DOMAIN = 0\n"
         << " RTOUT_DOMAIN = 0\n"
         << " OUTPUT_GW = 0\n"
         << " OUTLAKE = " << (d.lakes.empty() ? 0 : 1) << "\n"
         << " DABE = 0\n"
         << " FACTORIN = 1.0\n";
    // The exclamation mark starts a comment in a Fortran namelist. Each group closes with a slash
    // on its own line, which relies on with_settings returning text that ends in a line end or is
    // empty.
    out << "! Synthetic domain: " << d.nx << " x " << d.ny << " land cells, AGGFACTRT "
        << d.params.aggfactrt << ", " << (reach ? "reach" : "grid") << " channel network.\n"
        << "&HYDRO_NLIST\n"
        << with_settings(keys.str(), d.params.hydro_settings)
        << "/\n\n&LAGCHECK_NLST\n/\n\n&LNDRIVER_NLST\n"
        << with_settings(d.params.stream_geometry ? std::string(" STREAMGEOFILE = ") +
                                                        quoted(DomainFiles::stream_geometry) + "\n"
                                                  : std::string(),
                         d.params.lndriver_settings)
        << "/\n\n&HYDRO_WAVE\n WAVESWITCH = 0\n/\n";
    // This group and the data-assimilation factor group further down appear only when they have
    // settings, the water management group only when there are lakes; without lakes wm_settings
    // has no effect.
    if (!d.params.dabe_settings.empty())
        out << "\n&HYDRO_DABE\n" << with_settings("", d.params.dabe_settings) << "/\n";
    if (!d.lakes.empty())
        out << "\n&WATERMANAGEMENT\n"
            << with_settings(" WMSWITCH = 0\n", d.params.wm_settings) << "/\n";
    if (!d.params.dafactor_settings.empty())
        out << "\n&NAMELIST_DAFACTOR\n" << with_settings("", d.params.dafactor_settings) << "/\n";
    close_text(out, path);
}

void write_tavren_namelist(const std::string &dir, const Domain &d) {
    const DomainParams &s = d.params;
    const std::string path = path_in(dir, DomainFiles::tavren_namelist);
    std::ofstream out = open_text(path);
    // A domain without forcing files still gets a run length of one hour.
    const int hours = std::max(s.forcing_hours, 1);
    std::ostringstream keys;
    keys << " FORCINGDIR = " << quoted(DomainFiles::forcing_dir) << "\n"
         << " GEO_FILE = " << quoted(DomainFiles::land) << "\n"
         << " NSOIL = 4\n"
         << " FORCING_TIMESTEP = 3600\n"
         << " START_YEAR = " << s.start_year << "\n"
         << " START_MONTH = " << s.start_month << "\n"
         << " START_DAY = " << s.start_day << "\n"
         << " START_HOUR = " << s.start_hour << "\n"
         << " START_MIN = 0\n"
         << " KHOUR = " << hours << "\n"
         << " FORCINGOPT = 1\n"
         << " TIMESTEP = " << s.timestep << "\n"
         << " DABIALOOP = 0\n"
         << " UGRNOFFOPT = 1\n";
    out << "&TAVREN\n" << with_settings(keys.str(), s.tavren_settings) << "/\n";
    close_text(out, path);
}

// Hours count from 1, as in the file loop of write_forcing. With storm_start 2 and storm_hours 3
// it rains in hours 3, 4 and 5.
ForcingHour forcing_hour(const DomainParams &s, int h) {
    const bool storm = h > s.storm_start && h <= s.storm_start + s.storm_hours;
    const float rain = storm ? s.storm_rate : 0.0f; // mm over the hour
    // Runoff and drainage are depths over the hour, the rain is a rate per second: 36 mm gives
    // 0.01 mm/s.
    return {rain * s.runoff_fraction, rain * s.drainage_fraction, rain / 3600.0f};
}

// The time h hours after the start as YYYYMMDDHH00. A start on 31 January 2020 at 23 with h = 1
// gives 202002010000.
std::string forcing_stamp(const DomainParams &s, int h) {
    const long hours =
        days_from_civil(s.start_year, s.start_month, s.start_day) * 24L + s.start_hour + h;
    long days = hours / 24;
    int hour = static_cast<int>(hours % 24);
    // The remainder of a negative number is negative in C++, so a time before 1970 is moved into
    // the range 0 to 23 and one day is taken back.
    if (hour < 0) {
        hour += 24;
        --days;
    }
    int y = 0, m = 0, dd = 0;
    civil_from_days(days, y, m, dd);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d00", y, m, dd, hour);
    return text;
}

// One small file per forcing hour, each with the same value for the same station. The names come
// from forcing_stamp, so they match the times of the forcing files.
void write_observations(const std::string &dir, const Domain &d) {
    const std::filesystem::path odir = std::filesystem::path(dir) / "obs";
    std::filesystem::create_directories(odir);
    char value[32];
    std::snprintf(value, sizeof value, "%.9g", d.params.obs_value);
    for (int h = 1; h <= d.params.forcing_hours; ++h) {
        const std::string path = (odir / (forcing_stamp(d.params, h) + ".obs.txt")).string();
        std::ofstream out = open_text(path);
        out << "0.0 0.0 " << d.params.obs_station << " " << value << "\n";
        close_text(out, path);
    }
}

void write_lake_observations(const std::string &dir, const Domain &d) {
    const std::filesystem::path odir = std::filesystem::path(dir) / "lakeobs";
    std::filesystem::create_directories(odir);
    char value[32];
    // Only the file name changes from hour to hour, so the outflow text is made once.
    std::snprintf(value, sizeof value, "%.9g", d.params.lakeobs_outflow);
    for (int h = 1; h <= d.params.forcing_hours; ++h) {
        const std::string path = (odir / (forcing_stamp(d.params, h) + ".lakeobs.txt")).string();
        std::ofstream out = open_text(path);
        out << "1 -9999 " << value << "\n";
        close_text(out, path);
    }
}

void write_gauged_segments(const std::string &dir, const Domain &d, float gauge_peak,
                           int gauge_peak_hour) {
    // The segment file must already be in dir. Its node coordinates and links are read, the
    // gauge-dependent variables are computed from them, and observations and a gauge list are
    // written to match.
    const std::string path = path_in(dir, "seg_info.nc");
    tavren::NcUpdateFile up(path);
    NcFile &f = up.file();
    const std::size_t n = f.dimlen("n");
    const int gn = static_cast<int>(n);
    auto ints = [&](const char *name) {
        // Checks the number of values before reading, so the buffer of n values fits the variable.
        std::vector<int> v(n);
        f.require_count(name, n);
        f.get_var(name, v);
        return v;
    };
    const std::vector<int> xi = ints("chanxi"), yj = ints("chanyj"), to = ints("to_node"),
                           s2m = ints("seg2m");
    // Node number of each routing cell's channel node (0: none).
    std::vector<int> node_at(d.topography.size(), 0);
    for (int k = 1; k <= gn; ++k) {
        const int i = xi[static_cast<std::size_t>(k - 1)], j = yj[static_cast<std::size_t>(k - 1)];
        if (i >= 1 && i <= d.nxrt && j >= 1 && j <= d.nyrt)
            node_at[static_cast<std::size_t>(d.cell(i, j))] = k;
    }
    // Gauges in gauge order (frxst_pts 1, 2, ..): their nodes.
    std::vector<std::pair<int, int>> by_number;
    for (std::size_t c = 0; c < d.frxst.size(); ++c)
        if (d.frxst[c] > 0 && node_at[c] > 0)
            by_number.emplace_back(d.frxst[c], node_at[c]);
    // Sorted by gauge number, which fixes the order for the file's gauge list, the observation
    // files and adj.txt alike.
    std::sort(by_number.begin(), by_number.end());
    // Indexed by node number directly, hence one element more than there are nodes.
    std::vector<char> gauge(n + 1, 0);
    for (const auto &[number, node] : by_number)
        gauge[static_cast<std::size_t>(node)] = 1;
    // A node's segment: the first gauge downstream, itself included.
    std::vector<int> seg(n, missing);
    for (int k = 1; k <= gn; ++k) {
        int m = k;
        // Follows the downstream links until a gauge or the end of the network; the step limit
        // stops the walk if the links form a ring. For nodes 1 to 4 in a row with a gauge at 3,
        // nodes 1 to 3 get segment 3 and node 4 stays missing.
        for (int steps = 0; m >= 1 && m <= gn && steps <= gn; ++steps) {
            if (gauge[static_cast<std::size_t>(m)]) {
                seg[static_cast<std::size_t>(k - 1)] = m;
                break;
            }
            m = to[static_cast<std::size_t>(m - 1)];
        }
    }
    // A cell's segment: that of the first node its flow path reaches.
    std::vector<int> mask(d.topography.size(), -999);
    for (int j = 1; j <= d.nyrt; ++j)
        for (int i = 1; i <= d.nxrt; ++i) {
            int x = i, y = j;
            // Walks the flow directions of the routing grid from the cell itself, again with a
            // limit on the steps.
            for (std::size_t steps = 0; steps <= mask.size(); ++steps) {
                const int node = node_at[static_cast<std::size_t>(d.cell(x, y))];
                // The first node decides, even one without a gauge below it: the cell then stays
                // at -999 and the walk does not go on.
                if (node > 0) {
                    mask[static_cast<std::size_t>(d.cell(i, j))] =
                        seg[static_cast<std::size_t>(node - 1)] > 0
                            ? seg[static_cast<std::size_t>(node - 1)]
                            : -999;
                    break;
                }
                int di = 0, dj = 0;
                if (!step_of(d.flowdir[static_cast<std::size_t>(d.cell(x, y))], di, dj))
                    break;
                x += di;
                y += dj;
                if (x < 1 || x > d.nxrt || y < 1 || y > d.nyrt)
                    break;
            }
        }
    std::vector<int> obs_list(n, missing), to_seg(n, missing), m2seg(n, 0), lake2seg(n, missing),
        lake_count(n, missing);
    for (std::size_t g = 0; g < by_number.size() && g < n; ++g)
        obs_list[g] = by_number[g].second;
    for (int k = 1; k <= gn; ++k) {
        const int s = seg[static_cast<std::size_t>(k - 1)];
        const int m = s2m[static_cast<std::size_t>(k - 1)];
        if (m >= 1 && m <= gn)
            m2seg[static_cast<std::size_t>(m - 1)] = s > 0 ? s : 0;
        // A node is its own segment exactly when it carries a gauge. Its to_seg is the next gauge
        // downstream, or missing below the last one.
        if (s == k) { // a gauge: the segment below its downstream node
            const int below = to[static_cast<std::size_t>(k - 1)];
            to_seg[static_cast<std::size_t>(k - 1)] =
                below >= 1 && below <= gn ? seg[static_cast<std::size_t>(below - 1)] : missing;
            // Gauge nodes start from 0 lakes and other nodes keep the missing value, so the lake
            // loop below must come after this one or its counts would be overwritten.
            lake_count[static_cast<std::size_t>(k - 1)] = 0;
        }
    }
    for (std::size_t l = 0; l < d.lakes.size() && l < n; ++l) {
        const auto &cells = d.lakes[l].cells;
        // A lake belongs to the segment of its most upstream cell.
        const int s = cells.empty() ? -999 : mask[static_cast<std::size_t>(cells.front())];
        lake2seg[l] = s > 0 ? s : missing;
        if (s > 0 && s <= gn)
            lake_count[static_cast<std::size_t>(s - 1)] += 1;
    }
    f.put_var("seg_maskRt2d", mask); // the file's rows run south to north, as memory
    f.put_var("seg", seg);
    f.put_var("m2seg", m2seg);
    f.put_var("obsList", obs_list);
    f.put_var("to_seg", to_seg);
    f.put_var("lake2seg", lake2seg);
    f.put_var("seg_lake_count", lake_count);
    // The attribute is new to the file, so definition mode is entered again after the data is
    // written.
    f.redef();
    f.put_att(tavren::nc_global, "obs_num", static_cast<int>(by_number.size()));
    f.enddef();
    up.commit();

    const std::filesystem::path odir = std::filesystem::path(dir) / "obs";
    std::filesystem::create_directories(odir);
    for (int h = 1; h <= d.params.forcing_hours; ++h) {
        const std::string p = (odir / (forcing_stamp(d.params, h) + ".obs.txt")).string();
        // The names equal those of write_observations, so this replaces any files written there
        // for the same hours.
        std::ofstream out = open_text(p);
        // A triangle six hours wide on each side of the peak: for a peak at hour 12 it is 1 at
        // hour 12, 0.5 at hour 9 and 0 up to hour 6 and from hour 18.
        const float rise =
            std::max(0.0f, 1.0f - std::fabs(static_cast<float>(h - gauge_peak_hour)) / 6.0f);
        for (std::size_t g = 0; g < by_number.size(); ++g) {
            char value[32];
            std::snprintf(value, sizeof value, "%.3f",
                          1.0f + gauge_peak * rise / static_cast<float>(g + 1));
            out << "0.0 0.0 " << by_number[g].second << " " << value << "\n";
        }
        close_text(out, p);
    }
    const std::string adj = path_in(dir, "adj.txt");
    std::ofstream out = open_text(adj);
    for (const auto &[number, node] : by_number)
        out << "0.0 0.0 " << node << "\n";
    close_text(out, adj);
}

// The fields are uniform in space: a whole land grid takes the single values forcing_hour gives
// for the hour.
void write_forcing(const std::string &dir, const Domain &d) {
    const std::filesystem::path fdir = std::filesystem::path(dir) / DomainFiles::forcing_dir;
    std::filesystem::create_directories(fdir);
    const std::size_t cells = d.hgt.size();
    for (int h = 1; h <= d.params.forcing_hours; ++h) {
        const ForcingHour v = forcing_hour(d.params, h);
        auto f = NcFile::create((fdir / (forcing_stamp(d.params, h) + ".forcing.nc")).string(),
                                NcFormat::Classic);
        f.def_dim("Time", 1);
        f.def_dim("south_north", static_cast<std::size_t>(d.ny));
        f.def_dim("west_east", static_cast<std::size_t>(d.nx));
        for (const char *name : {"SFCRNOFF", "UGDRNOFF", "RAINRATE"})
            f.def_var(name, NcType::Float, {"Time", "south_north", "west_east"});
        f.put_att("SFCRNOFF", "units", "mm");
        f.put_att("UGDRNOFF", "units", "mm");
        f.put_att("RAINRATE", "units", "mm s-1");
        f.enddef();
        f.put_var("SFCRNOFF", std::vector<float>(cells, v.sfcrnoff));
        f.put_var("UGDRNOFF", std::vector<float>(cells, v.ugdrnoff));
        f.put_var("RAINRATE", std::vector<float>(cells, v.rainrate));
        f.close();
    }
}

Domain write_domain(const std::string &dir, const DomainParams &params) {
    // Built before the directory is created, so parameters that are refused leave nothing on disk.
    Domain d = make_domain(params);
    std::filesystem::create_directories(dir);
    write_land_grid(dir, d);
    write_routing_grid(dir, d);
    write_route_link(path_in(dir, DomainFiles::route_link), d.reaches);
    write_mapping(dir, d);
    // Guarded because the lake files are sized by the number of lakes, and a netCDF dimension of
    // length 0 means an unlimited one.
    if (!d.lakes.empty()) {
        write_lake_table(dir, d);
        write_lakeparm_tbl(dir, d);
    }
    write_chanparm_tbl(dir);
    write_hydro_tbl(dir);
    write_gwbuckparm_tbl(dir, d);
    write_gw_buckets(dir, d);
    write_gwhires(dir, d);
    if (params.stream_geometry)
        write_stream_geometry(dir, d);
    write_hydro_namelist(dir, d);
    write_tavren_namelist(dir, d);
    if (params.forcing_hours > 0)
        write_forcing(dir, d);
    if (params.obs_station > 0)
        write_observations(dir, d);
    // A negative outflow switches the lake observations off, while 0 is a valid value.
    if (params.lakeobs_outflow >= 0.0f && !d.lakes.empty())
        write_lake_observations(dir, d);
    return d;
}

// ---------------------------------------------------------------------------
// Large reach networks

int reach_network_id(int k) {
    // Reach 1 gets 17 and reach 2 gets 27, rising with k. An int holds the result up to k =
    // 214748364.
    return 10 * k + 7;
}

// Fills a table of n reaches with uniform geometry, where only identifiers, links and, in the
// tree, orders vary. Reach 1 is the outlet, and a reach drains into one with a smaller number, the
// reverse of build_reaches.
ReachTable make_reach_network(ReachNetworkKind kind, int n) {
    if (n < 1)
        throw std::invalid_argument("domain_writer: a reach network needs at least one reach");
    ReachTable t;
    t.resize(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        const std::size_t r = static_cast<std::size_t>(k - 1);
        t.link[r] = reach_network_id(k);
        // In the tree reaches 6 and 7 both drain into 3; in the other kind reach 7 drains into 6.
        // Reach 1 gets 0 either way, which marks the outlet.
        const int down = kind == ReachNetworkKind::binary_tree ? k / 2 : k - 1;
        t.to[r] = down >= 1 ? reach_network_id(down) : 0;
        int depth = 0;
        // Counts the halvings down to reach 1, its distance from the outlet in the tree: 0 for
        // reach 1 and 2 for reach 5.
        for (int m = k; m > 1; m /= 2)
            ++depth;
        // The order falls by one for every four levels away from the outlet: 6 at depth 0, 5 at
        // depth 4, and 1 from depth 17 on. It is set by depth, not by the Strahler rule of
        // channels_and_orders.
        t.order[r] = kind == ReachNetworkKind::binary_tree ? 1 + std::max(20 - depth, 0) / 4 : 1;
        t.waterbody[r] = no_waterbody;
        t.lon[r] = -105.0f;
        t.lat[r] = 40.0f;
        t.alt[r] = 1500.0f;
        t.qi[r] = 0.0f;
        t.musk[r] = 1000.0f / 3600.0f; // hours: 1 km at 1 m/s
        t.musx[r] = 0.2f;
        t.length[r] = 1000.0f;
        t.mann[r] = 0.05f;
        t.so[r] = 0.001f;
        t.chslp[r] = 0.5f;
        t.bw[r] = 5.0f;
    }
    return t;
}

} // namespace domain_writer
