// Halo exchanges of routing-grid blocks and channel-node lists, run at 1, 2,
// 3, 4, 6 and 9 processes (6 and 9 give blocks with four neighbours and three
// process rows).
//
// Evidence: every cell holds a value that depends on its global index (and,
// in sum mode, on the process that holds the copy), so a value taken from the
// wrong cell, a received pair added in swapped order or a copy lost shows as a
// count of wrong cells summed over the processes. The channel-node exchange is
// checked bit for bit against the same exchange done on a whole grid through
// the grid halo exchange, with -999 markers among the node values: on node
// maps that every block holding a cell agrees on (as node numbering gives
// them) in both modes, and on maps that differ between processes in copy
// mode; a sum over such maps counts a copy without a node as 0.
#include "model/parallel/mpp_land.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"
#include "tests/support/capture_messages.hpp"

using namespace module_mpp_land;

namespace {

int wrong_everywhere(int local) {
    int total = 0;
    MPI_Allreduce(&local, &total, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    return total;
}

struct Grid {
    int gnx, gny, factor;
};

std::string name_of(const Grid &g) {
    return std::to_string(g.gnx) + " x " + std::to_string(g.gny) + " land cells, factor " +
           std::to_string(g.factor);
}

void decompose(const Grid &g) {
    mpp_land_init();
    int nx = g.gnx, ny = g.gny;
    mpp_land_par_ini(1, nx, ny, g.factor);
}

// Grids valid at every process count used here: blocks of two or more own
// columns and rows, and one whose end blocks have a single own column (row)
// next to their only neighbour.
std::vector<Grid> grids() {
    mpp_land_init();
    int cols = 0, rows = 0;
    getnx_ny(numprocs, cols, rows);
    return {{7, 5, 2},
            {2 * cols, 2 * rows, 1},
            {std::max(2 * cols - 2, 1), std::max(2 * rows - 2, 1), 1}};
}

// Routing-cell range of rank r in global indices, halos included.
struct Range {
    int x0, x1, y0, y1;
};
Range rt_range(int r) {
    const int cols = left_right_np, rows = up_down_np, a = rt_aggfactrt;
    const int p = r % cols, q = r / cols;
    const int sx = decomp_start(global_nx, cols, p), nx = decomp_cells(global_nx, cols, p);
    const int sy = decomp_start(global_ny, rows, q), ny = decomp_cells(global_ny, rows, q);
    Range g{};
    g.x0 = p == 0 ? 1 : a * (sx - 1);
    g.x1 = a * (sx - 1 + nx) + (p < cols - 1 ? 1 : 0);
    g.y0 = q == 0 ? 1 : a * (sy - 1);
    g.y1 = a * (sy - 1 + ny) + (q < rows - 1 ? 1 : 0);
    return g;
}

bool own_cell(int i, int j) {
    return i >= is && i <= ie && j >= js && j <= je;
}
int gidx(int i, int j) {
    return (local_startx_rt + i - 1) + (local_starty_rt + j - 2) * global_rt_nx;
}
std::size_t at(int i, int j) {
    return static_cast<std::size_t>(j - 1) * local_rt_nx + (i - 1);
}

// The value rank r holds for global cell g: distinct per cell and per rank,
// exact in every element type.
template <class T> T copy_value(int g) {
    return static_cast<T>(3 * g + 1);
}
template <class T> T rank_value(int r, int g) {
    return static_cast<T>(8 * g + r + 1);
}

// The grid exchange of one element type, as the callers name it.
template <class T> void exchange(std::vector<T> &a, int mode);
template <> void exchange(std::vector<float> &a, int mode) {
    mpp_land_com_real(a, local_rt_nx, local_rt_ny, mode);
}
template <> void exchange(std::vector<double> &a, int mode) {
    mpp_land_com_real8(a, local_rt_nx, local_rt_ny, mode);
}
template <> void exchange(std::vector<int> &a, int mode) {
    mpp_land_com_integer(a, local_rt_nx, local_rt_ny, mode);
}

template <class T> int wrong_after_copy() {
    std::vector<T> a(static_cast<std::size_t>(local_rt_nx) * local_rt_ny);
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            a[at(i, j)] = own_cell(i, j) ? copy_value<T>(gidx(i, j)) : static_cast<T>(-5);
    exchange(a, halo_copy);
    int wrong = 0;
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            if (a[at(i, j)] != copy_value<T>(gidx(i, j)))
                ++wrong;
    return wrong;
}

template <class T> int wrong_after_sum() {
    std::vector<T> a(static_cast<std::size_t>(local_rt_nx) * local_rt_ny);
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            a[at(i, j)] = rank_value<T>(my_id, gidx(i, j));
    exchange(a, halo_sum);
    std::vector<Range> ranges;
    for (int r = 0; r < numprocs; ++r)
        ranges.push_back(rt_range(r));
    int wrong = 0;
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i) {
            const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
            T want = 0;
            for (int r = 0; r < numprocs; ++r)
                if (gi >= ranges[r].x0 && gi <= ranges[r].x1 && gj >= ranges[r].y0 &&
                    gj <= ranges[r].y1)
                    want += rank_value<T>(r, gidx(i, j));
            if (a[at(i, j)] != want)
                ++wrong;
        }
    return wrong;
}

TEST(Halo, CopyModeGivesEveryCellItsOwnersValue) {
    for (const Grid &g : grids()) {
        SCOPED_TRACE(name_of(g));
        decompose(g);
        EXPECT_EQ(wrong_everywhere(wrong_after_copy<float>()), 0) << "4-byte reals";
        EXPECT_EQ(wrong_everywhere(wrong_after_copy<double>()), 0) << "8-byte reals";
        EXPECT_EQ(wrong_everywhere(wrong_after_copy<int>()), 0) << "integers";
    }
}

TEST(Halo, SumModeAddsEveryCopyOfACellOnce) {
    // The expected sum of a cell is worked out from the block ranges of all
    // ranks: two copies along a shared side, four at a shared corner.
    for (const Grid &g : grids()) {
        SCOPED_TRACE(name_of(g));
        decompose(g);
        EXPECT_EQ(wrong_everywhere(wrong_after_sum<float>()), 0) << "4-byte reals";
        EXPECT_EQ(wrong_everywhere(wrong_after_sum<double>()), 0) << "8-byte reals";
        EXPECT_EQ(wrong_everywhere(wrong_after_sum<int>()), 0) << "integers";
    }
}

// ---------------------------------------------------------------- channel

// A node map of the block: cells where pick(global i, global j, rank) holds
// get the next node position.
std::vector<int> node_map(const std::function<bool(int, int, int)> &pick, int &n) {
    std::vector<int> map(static_cast<std::size_t>(local_rt_nx) * local_rt_ny, 0);
    n = 0;
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            if (pick(local_startx_rt + i - 1, local_starty_rt + j - 1, my_id))
                map[at(i, j)] = ++n;
    return map;
}

// The exchange done on a whole grid, as its definition reads: -999 on every
// cell (or `blank`), node values on the two outer columns and rows, the grid
// exchange, then every such node takes the cell's value back unless it is -999.
template <class T>
void reference_exchange(const std::vector<int> &map, std::vector<T> &v, int n, int mode,
                        T blank = static_cast<T>(-999)) {
    const int nx = local_rt_nx, ny = local_rt_ny;
    std::vector<T> t(map.size(), blank);
    auto border = [&](auto visit) {
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                if (j <= 2 || j >= ny - 1 || i <= 2 || i >= nx - 1)
                    visit(i, j);
    };
    if (n != 0)
        border([&](int i, int j) {
            if (map[at(i, j)] > 0)
                t[at(i, j)] = v[map[at(i, j)] - 1];
        });
    exchange(t, mode);
    if (n != 0)
        border([&](int i, int j) {
            if (map[at(i, j)] > 0 && t[at(i, j)] != static_cast<T>(-999))
                v[map[at(i, j)] - 1] = t[at(i, j)];
        });
}

template <class T>
void channel_exchange(const std::vector<int> &map, std::vector<T> &v, int n, int mode) {
    if constexpr (std::is_same_v<T, float>)
        mpp_channel_com_real(map, local_rt_nx, local_rt_ny, v, n, mode);
    else if constexpr (std::is_same_v<T, double>)
        mpp_channel_com_real8(map, local_rt_nx, local_rt_ny, v, n, mode);
    else
        mpp_channel_com_int(map, local_rt_nx, local_rt_ny, v, n, mode);
}

// Node values: the node's global cell index and the rank, every fifth one the
// -999 marker.
template <class T> std::vector<T> node_values(const std::vector<int> &map, int n) {
    std::vector<T> v(static_cast<std::size_t>(n));
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            if (const int k = map[at(i, j)]; k > 0)
                v[k - 1] =
                    gidx(i, j) % 5 == 0 ? static_cast<T>(-999) : rank_value<T>(my_id, gidx(i, j));
    return v;
}

template <class T> int bits_differ(const std::vector<T> &a, const std::vector<T> &b) {
    int wrong = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::memcmp(&a[k], &b[k], sizeof(T)) != 0)
            ++wrong;
    return wrong;
}

template <class T>
int differences(const std::vector<int> &map, int n, int mode, T blank = static_cast<T>(-999)) {
    std::vector<T> want = node_values<T>(map, n), got = want;
    reference_exchange(map, want, n, mode, blank);
    channel_exchange(map, got, n, mode);
    // A second call runs on the plan the first one built.
    std::vector<T> want2 = want, got2 = got;
    reference_exchange(map, want2, n, mode, blank);
    channel_exchange(map, got2, n, mode);
    return bits_differ(got, want) + bits_differ(got2, want2);
}

TEST(ChannelHalo, NodeExchangeMatchesTheWholeGridFormBitForBit) {
    struct Map {
        const char *name;
        bool agreed; // every block holding a cell holds its node too
        std::function<bool(int, int, int)> pick;
    };
    const std::vector<Map> maps = {
        {"dense", true, [](int gi, int gj, int) { return (gi + 2 * gj) % 3 != 0; }},
        {"sparse", true, [](int gi, int gj, int) { return gi % 5 == 0 || gj == 4; }},
        // Another choice per process: the marker of a cell without a node on
        // the sending side arrives at nodes of the receiving side.
        {"per process", false, [](int gi, int gj, int r) { return (gi * 7 + gj * 3 + r) % 4 < 2; }},
    };
    for (const Grid &g : grids()) {
        decompose(g);
        for (const Map &m : maps)
            for (const int mode : {halo_copy, halo_sum}) {
                SCOPED_TRACE(name_of(g) + ", map " + m.name + ", mode " + std::to_string(mode));
                int n = 0;
                const std::vector<int> map = node_map(m.pick, n);
                // A sum over maps the blocks disagree on counts a missing
                // node as 0, not as the marker.
                const bool zero = mode != halo_copy && !m.agreed;
                EXPECT_EQ(wrong_everywhere(differences<float>(map, n, mode, zero ? 0.0f : -999.0f)),
                          0)
                    << "real";
                EXPECT_EQ(wrong_everywhere(differences<double>(map, n, mode, zero ? 0.0 : -999.0)),
                          0)
                    << "real8";
                EXPECT_EQ(wrong_everywhere(differences<int>(map, n, mode, zero ? 0 : -999)), 0)
                    << "int";
            }
    }
}

TEST(ChannelHalo, CopyGivesHaloNodesTheOwnersValueAndKeepsTheirOwnUnderTheMarker) {
    // Nodes on every cell; the owner's value of a node whose global index is a
    // multiple of 5 is the marker, so the halo copy keeps its own value there.
    for (const Grid &g : grids()) {
        SCOPED_TRACE(name_of(g));
        decompose(g);
        int n = 0;
        const std::vector<int> map = node_map([](int, int, int) { return true; }, n);
        std::vector<float> v(static_cast<std::size_t>(n));
        std::vector<float> want(v.size());
        for (int j = 1; j <= local_rt_ny; ++j)
            for (int i = 1; i <= local_rt_nx; ++i) {
                const int k = map[at(i, j)], c = gidx(i, j);
                const float own = c % 5 == 0 ? -999.0f : copy_value<float>(c);
                const float halo = rank_value<float>(my_id, c); // stale copy
                v[k - 1] = own_cell(i, j) ? own : halo;
                want[k - 1] = own_cell(i, j) || c % 5 != 0 ? own : halo;
            }
        mpp_channel_com_real(map, local_rt_nx, local_rt_ny, v, n, halo_copy);
        int wrong = 0;
        for (std::size_t k = 0; k < v.size(); ++k)
            if (v[k] != want[k])
                ++wrong;
        EXPECT_EQ(wrong_everywhere(wrong), 0);
    }
}

TEST(ChannelHalo, SetUpAheadAndAProcessWithoutNodesGiveTheSameResult) {
    decompose({7, 5, 2});
    int n = 0;
    std::vector<int> map = node_map([](int gi, int gj, int) { return (gi + gj) % 2 == 0; }, n);
    // The map changes in place (every block drops the same cells): the
    // set-up is called again on every process.
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            if (gidx(i, j) % 3 == 0)
                map[at(i, j)] = -map[at(i, j)];
    mpp_channel_com_ini(map, local_rt_nx, local_rt_ny);
    EXPECT_EQ(wrong_everywhere(differences<double>(map, n, halo_sum)), 0);
    // Changed in place again without the set-up: the exchange sees that the
    // outer strips differ from its plan and builds a new one.
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            if (gidx(i, j) % 4 == 1)
                map[at(i, j)] = -map[at(i, j)];
    EXPECT_EQ(wrong_everywhere(differences<float>(map, n, halo_copy)), 0);
    EXPECT_EQ(wrong_everywhere(differences<int>(map, n, halo_sum)), 0);

    // The last rank holds no node list (n = 0, no map): it still takes part
    // and changes nothing; its neighbours' halo nodes keep their own values
    // where it would have been the owner.
    const bool none = my_id == numprocs - 1;
    std::vector<int> empty_map;
    const std::vector<int> &m = none ? empty_map : map;
    const int nn = none ? 0 : n;
    std::vector<float> want = none ? std::vector<float>{} : node_values<float>(map, n);
    std::vector<float> got = want;
    if (none) {
        std::vector<int> zeros(static_cast<std::size_t>(local_rt_nx) * local_rt_ny, 0);
        reference_exchange(zeros, want, 0, halo_copy);
    } else {
        reference_exchange(map, want, n, halo_copy);
    }
    channel_exchange(m, got, nn, halo_copy);
    EXPECT_EQ(wrong_everywhere(bits_differ(got, want)), 0);
}

// ------------------------------------------------------------ size checks

// Runs call on every process (all pass the same kind of bad argument, so all
// stop before any message) and gives the fatal message.
std::string stop_message(const std::function<void()> &call) {
    tavren::testing::CapturedMessages msgs;
    tavren::ThrowOnStop hook;
    try {
        call();
    } catch (const tavren::FatalStop &e) {
        return e.what();
    }
    return "(no stop)";
}

TEST(SizeChecks, ArraysThatAreNotTheirBlockStopWithBothSizes) {
    decompose({7, 5, 2});
    const int nx = local_rt_nx, ny = local_rt_ny;
    const std::size_t cells = static_cast<std::size_t>(nx) * ny;
    const std::string block =
        std::to_string(nx) + " x " + std::to_string(ny) + " = " + std::to_string(cells);
    std::vector<float> short_real(cells - 1);
    std::vector<double> short_real8(cells - 1);
    std::vector<int> short_int(cells - 1), map(cells, 0);
    std::vector<float> values(4), global(1);
    struct Case {
        const char *name;
        std::string text;
        std::function<void()> call;
    };
    const std::string has = " has " + std::to_string(cells - 1) + " elements, expected " + block;
    const std::vector<Case> cases = {
        {"copy exchange", "mpp_land_com_real: the array" + has,
         [&] { mpp_land_com_real(short_real, nx, ny, halo_copy); }},
        {"left-right half", "mpp_land_lr_com8: the array" + has,
         [&] { mpp_land_lr_com8(short_real8, nx, ny, halo_sum); }},
        {"integer exchange", "mpp_land_com_integer: the array" + has,
         [&] { mpp_land_com_integer(short_int, nx, ny, halo_copy); }},
        {"node map", "mpp_channel_com_real: the node map" + has,
         [&] { mpp_channel_com_real(short_int, nx, ny, values, 4, halo_copy); }},
        {"node beyond the list", "names node",
         [&] {
             std::vector<int> m = map;
             m[0] = 9; // cell (1, 1) is on the border of every block
             mpp_channel_com_real(m, nx, ny, values, 4, halo_copy);
         }},
        {"routing scatter", "decompose_rt_real: the local array" + has,
         [&] { decompose_rt_real(global, short_real, global_rt_nx, global_rt_ny, nx, ny); }},
        {"routing gather", "write_io_rt_int: the local array" + has,
         [&] {
             std::vector<int> g(1);
             write_io_rt_int(short_int, g);
         }},
        {"land scatter", "decompose_data_real: the local array has",
         [&] { decompose_data_real(global, short_real); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(stop_message(c.call).find(c.text), std::string::npos) << stop_message(c.call);
        mpp_land_sync();
    }
    // The global array of a gather is checked on the I/O process, which alone
    // writes it; the others pass a placeholder.
    std::vector<float> l(cells, 1.0f);
    if (my_id == io_id) {
        std::vector<float> short_global(static_cast<std::size_t>(global_rt_nx) * global_rt_ny - 1);
        EXPECT_NE(stop_message([&] {
                      write_io_rt_real(l, short_global);
                  }).find("write_io_rt_real: the global array has"),
                  std::string::npos);
    }
    mpp_land_sync();
}

TEST(StartUp, MpiAbortBecomesTheDefaultEndOfAFatalStop) {
    mpp_land_init();
    // Taken out and put back: support's own default is an empty one.
    tavren::AbortHook end = tavren::set_default_abort({});
    EXPECT_TRUE(static_cast<bool>(end));
    tavren::set_default_abort(std::move(end));
}

TEST(Decomposition, BlocksTooNarrowForTheirHaloStopAtStartUp) {
    mpp_land_init();
    int cols = 0, rows = 0;
    getnx_ny(numprocs, cols, rows);
    decompose({7, 5, 2});
    const int kept_nx = local_rt_nx, kept_ny = local_rt_ny;
    struct Case {
        const char *name;
        bool applies;
        Grid grid;
        bool stops;
    };
    const std::vector<Case> cases = {
        // Fewer land columns than process columns: column 0 gets none.
        {"no own column", cols >= 2, {cols - 1, 2 * rows, 2}, true},
        // One own routing column between two neighbours.
        {"one column between two neighbours", cols >= 3, {cols, 2 * rows, 1}, true},
        {"two columns between two neighbours", cols >= 3, {cols, 2 * rows, 2}, false},
        {"no own row", rows >= 2, {2 * cols, rows - 1, 3}, true},
        {"one row between two neighbours", rows >= 3, {2 * cols, rows, 1}, true},
        // End rows of one own row each, next to their only neighbour.
        {"one row next to one neighbour", rows >= 2, {2 * cols, 2 * rows - 2, 1}, false},
    };
    for (const Case &c : cases) {
        if (!c.applies)
            continue;
        SCOPED_TRACE(c.name);
        const std::string msg = stop_message([&] { decompose(c.grid); });
        if (!c.stops) {
            EXPECT_EQ(msg, "(no stop)");
            decompose({7, 5, 2});
            continue;
        }
        const std::string land = "the land grid of " + std::to_string(c.grid.gnx) + " x " +
                                 std::to_string(c.grid.gny) + " cells";
        const std::string procs =
            "process grid of " + std::to_string(cols) + " x " + std::to_string(rows) + " processes";
        EXPECT_NE(msg.find("mpp_land_par_ini: " + land), std::string::npos) << msg;
        EXPECT_NE(msg.find(procs), std::string::npos) << msg;
        // Factor 1 divides the land grid itself: the columns are land columns.
        const bool land_only = c.grid.factor == 1;
        EXPECT_EQ(msg.find(" own land ") != std::string::npos, land_only) << msg;
        EXPECT_EQ(msg.find("aggregation factor") != std::string::npos, !land_only) << msg;
        // Nothing of the decomposition in force has changed.
        EXPECT_EQ(local_rt_nx, kept_nx);
        EXPECT_EQ(local_rt_ny, kept_ny);
        mpp_land_sync();
    }
}

} // namespace
