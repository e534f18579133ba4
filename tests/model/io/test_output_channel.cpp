// Channel point, grid channel and lake output files, at every process count.
// The routing grid (12 x 8) has a channel node on every cell with
// (i + 2j) mod 3 = 0, numbered row by row over the whole grid; each process
// numbers the nodes of its block itself. Every node value is a function of
// the node's global number, so a file that depended on the decomposition
// would fail at some process count.
#include <gtest/gtest.h>
#include <mpi.h>

#include <array>
#include <functional>

#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/io/module_HYDRO_io_output_channel.hpp"
#include "model/io/module_HYDRO_io_output_gw2d.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "test_output_support.hpp"

using namespace module_HYDRO_io;
using namespace output_test;

namespace {

// Runs the channel, lake and reach writers on small made-up inputs and compares the netCDF files
// they leave with values worked out from global node, lake or reach numbers. Tests of the mpp_
// writers call them on every process, since the values are gathered from all blocks; the I/O
// process then reads the files in its scratch directory. The plain output_ writers take whole
// arrays and are called on the I/O process alone. Because writers carry state from one call to the
// next, the fixture clears it around each test, and set_clock goes before the calls whose time
// comes from the output count.
const std::string golden_dir = OUTPUT_GOLDEN_DIR;
constexpr int gx = 12, gy = 8;
constexpr float missing = -9.0E15f;

// Each row has 4 such cells: columns 1, 4, 7, 10 in row 1 and 2, 5, 8, 11 in row 2, which gives 32
// nodes on the 8 rows.
bool channel_cell(int gi, int gj) {
    return (gi + 2 * gj) % 3 == 0;
}
// Global node number of a channel cell, row by row over the whole grid.
int global_node(int gi, int gj) {
    // Counts channel cells up to the one asked for: (1,1) is node 1, (4,1) node 2 and (2,2) node
    // 5. A cell off the channel is passed over and gives -1.
    int n = 0;
    for (int j = 1; j <= gy; ++j)
        for (int i = 1; i <= gx; ++i)
            if (channel_cell(i, j)) {
                ++n;
                if (i == gi && j == gj)
                    return n;
            }
    return -1;
}
int total_nodes() {
    int n = 0;
    for (int j = 1; j <= gy; ++j)
        for (int i = 1; i <= gx; ++i)
            n += channel_cell(i, j);
    return n;
}
// The overlap at (1,1) shows that a lake overrides the node's values, while (2,1) is a lake cell
// without a node.
bool lake_cell(int gi, int gj) {
    return gj == 1 && gi <= 2; // (1,1) is also a channel cell
}
// Orders run 1 to 5 and repeat, so node 8 has order 3. Node 7 would have order 2 but gets 12, a
// two-digit order that does not fit the one character it has in a station name.
int order_of(int g) {
    return g == 7 ? 12 : (g - 1) % 5 + 1;
}

// This process's block: local node numbers row by row, their global numbers.
struct Network {
    int nx = 0, ny = 0, nlinks = 0, gnlinks = 0;
    // index holds a cell's local node number, counted from 1, or -9999; map_l2g[k] is the global
    // number of local node k + 1.
    std::vector<int> index, lakegrid, map_l2g;
    // Columns follow one another, nlinks values each. f receives the global number plus 1000 for
    // each further column, so node 5 arrives as 5 and then as 1005. With 32 nodes the two ranges
    // cannot meet.
    std::vector<float> per_node(const std::function<float(int)> &f, int cols = 1) const {
        std::vector<float> v(static_cast<std::size_t>(nlinks * cols));
        for (int c = 0; c < cols; ++c)
            for (int k = 0; k < nlinks; ++k)
                v[static_cast<std::size_t>(c * nlinks + k)] = f(map_l2g[k] + 1000 * c);
        return v;
    }
    std::vector<int> per_node_int(const std::function<int(int)> &f) const {
        std::vector<int> v(static_cast<std::size_t>(nlinks));
        for (int k = 0; k < nlinks; ++k)
            v[static_cast<std::size_t>(k)] = f(map_l2g[k]);
        return v;
    }
};

Network build_network() {
    // Comes first, because the block sizes and start positions read below are those of the new
    // decomposition.
    decompose();
    Network n;
    n.nx = mpp::local_rt_nx;
    n.ny = mpp::local_rt_ny;
    n.index.assign(static_cast<std::size_t>(n.nx * n.ny), -9999);
    n.lakegrid.assign(n.index.size(), -9999);
    for (int j = 1; j <= n.ny; ++j)
        for (int i = 1; i <= n.nx; ++i) {
            const int gi = mpp::local_startx_rt + i - 1, gj = mpp::local_starty_rt + j - 1;
            // Cells are stored row by row with the column running fastest, counted from 0.
            const std::size_t c = static_cast<std::size_t>((j - 1) * n.nx + i - 1);
            if (lake_cell(gi, gj))
                n.lakegrid[c] = 1;
            if (channel_cell(gi, gj)) {
                // The local number and its entry in map_l2g are made in the same step; adding one
                // without the other would give nodes their neighbours' values.
                n.index[c] = ++n.nlinks;
                n.map_l2g.push_back(global_node(gi, gj));
            }
        }
    n.gnlinks = total_nodes();
    // Every process passes its final count, so this has to stay behind the loop that numbers the
    // nodes.
    mpp::mpp_chrt_nlinks_collect(n.nlinks);
    return n;
}

template <class T> std::vector<T> read_all(const std::string &file, const std::string &var) {
    auto f = tavren::NcFile::open(file);
    // The vector takes the size of the whole variable, so one with several dimensions comes back
    // flat: station names, for example, as one run of characters.
    std::vector<T> v(f.inq_var(var).size());
    f.get_var(var, v);
    return v;
}

// A missing attribute gives the text "<absent>", so the comparison fails with a readable value.
std::string read_text_att(const std::string &file, const std::string &att) {
    return tavren::NcFile::open(file).get_att_text(tavren::nc_global, att).value_or("<absent>");
}

// Some writers keep a file open over several output times, and the grid writer keeps gathered
// grids. Clearing both modules before and after each test stops one test's open file or lake grid
// from showing up in the next.
class OutputChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        clear_output_channel_state();
        clear_output_gw2d_state();
    }
    void TearDown() override {
        clear_output_channel_state();
        clear_output_gw2d_state();
    }
};

// The flow has two columns: 1.5 g in the first, the one expected in the file, and -g in the
// second, so that a mix-up of the columns would show as a negative flow.
void call_chrtgrd(const Network &n, const std::string &date) {
    const auto q = n.per_node([](int g) { return g > 1000 ? -(g - 1000.0f) : 1.5f * g; }, 2);
    const auto h = n.per_node([](int g) { return 0.25f * g; });
    const auto v = n.per_node([](int g) { return 10.0f * g; });
    // The volumes v go in beside the flows and the depths h go in last; they are read back as
    // cvolume and streamhead.
    mpp_output_chrtgrd(0, 0, n.nx, n.ny, n.nlinks, n.index, "2019-06-01_00:00:00", date, q, v,
                       300.0f, "", n.gnlinks, n.map_l2g, gx, gy, n.lakegrid, h);
}

TEST_F(OutputChannel, GridChannelPlacesNodesByGlobalNumberAndZeroesLakes) {
    const Network n = build_network();
    Scratch dir("chrtgrd");
    set_clock(1, "2019-06-01_00:00:00");
    call_chrtgrd(n, "2019-06-01_00:00:00");
    set_clock(2, "2019-06-01_00:05:00");
    call_chrtgrd(n, "2019-06-01_00:05:00");
    // This return must stay behind the writer calls, in which every process takes part.
    if (!io())
        return;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"201906010000.CHRTOUT_GRID0",
                                                     "201906010005.CHRTOUT_GRID0"}));
    const std::string f1 = "201906010000.CHRTOUT_GRID0";
    const auto index = read_all<int>(f1, "index");
    const auto flow = read_all<float>(f1, "streamflow");
    const auto head = read_all<float>(f1, "streamhead");
    const auto vol = read_all<float>(f1, "cvolume");
    int wrong = 0;
    for (int j = 1; j <= gy; ++j)
        for (int i = 1; i <= gx; ++i) {
            const std::size_t c = static_cast<std::size_t>((j - 1) * gx + i - 1);
            const int g = channel_cell(i, j) ? global_node(i, j) : -9999;
            // The lake test comes before the node test. Cell (1,1) is node 1 but must hold 0 in
            // all three fields, while its index stays 1; a cell that is neither lake nor node
            // holds the missing value.
            float ef = missing, eh = missing, ev = missing;
            if (lake_cell(i, j))
                ef = eh = ev = 0.0f;
            else if (g > 0)
                ef = 1.5f * g, eh = 0.25f * g, ev = 10.0f * g;
            // Equality is exact here: multiples of 0.25 up to node 32 have no rounding in a float.
            wrong += index[c] != g || flow[c] != ef || head[c] != eh || vol[c] != ev;
        }
    EXPECT_EQ(wrong, 0) << "cells with a wrong index, flow, depth or volume";
    EXPECT_EQ(read_all<int>(f1, "time"), std::vector<int>{0});
    // The second output time of the clock is one step of 300 s after the first.
    EXPECT_EQ(read_all<int>("201906010005.CHRTOUT_GRID0", "time"), std::vector<int>{300});
    EXPECT_EQ(read_text_att(f1, "model_output_valid_time"), "2019-06-01_00:00:00");
    expect_golden_header(f1, golden_dir, "chrtout_grid", dir.dir().parent_path());
    if (have_xarray()) {
        EXPECT_EQ(xarray_check(f1, "time"), "ok");
    }
}

// The node index and the lake grid are gathered only when some process's
// block changed: a channel cell turned into a lake cell between two output
// times, on the processes holding it only, is zero in the second file, and
// the first file's lake is there again in a third once the cell is restored.
TEST_F(OutputChannel, GridChannelFollowsALakeGridChangedOnSomeProcesses) {
    Network n = build_network();
    Scratch dir("chrtgrd_lake");
    constexpr int ci = 11, cj = gy; // a channel cell of the last process
    ASSERT_TRUE(channel_cell(ci, cj));
    // The cell's position in this block, counted from 1. For a block that starts at column 7,
    // column 11 becomes 5. Outside the range the cell belongs to another process.
    const int li = ci - mpp::local_startx_rt + 1, lj = cj - mpp::local_starty_rt + 1;
    const bool holds = li >= 1 && li <= n.nx && lj >= 1 && lj <= n.ny;
    // The 0 is only a filler: lc is used under holds alone.
    const std::size_t lc = holds ? static_cast<std::size_t>((lj - 1) * n.nx + li - 1) : 0;
    const char *dates[] = {"2019-06-01_00:00:00", "2019-06-01_00:05:00", "2019-06-01_00:10:00"};
    for (int k = 0; k < 3; ++k) {
        // Changes the grid between the calls on the holding processes only. The others pass the
        // same grid as before, so a decision to gather made by each process for itself would leave
        // the processes at odds.
        if (holds)
            n.lakegrid[lc] = k == 1 ? 1 : -9999;
        set_clock(k + 1, dates[k]);
        call_chrtgrd(n, dates[k]);
    }
    if (!io())
        return;
    const std::size_t c = static_cast<std::size_t>((cj - 1) * gx + ci - 1);
    // Cell (11,8) is the last node, number 32, so its flow is 48 in the first and third files and
    // 0 in the second.
    const float node_flow = 1.5f * static_cast<float>(global_node(ci, cj));
    const char *files[] = {"201906010000.CHRTOUT_GRID0", "201906010005.CHRTOUT_GRID0",
                           "201906010010.CHRTOUT_GRID0"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(files[k]);
        const auto flow = read_all<float>(files[k], "streamflow");
        EXPECT_EQ(flow[c], k == 1 ? 0.0f : node_flow);
        EXPECT_EQ(flow[0], 0.0f); // the first lake, in every file
        // Turning the cell into a lake changes its values but not its node number, so the index
        // field stays the same.
        EXPECT_EQ(read_all<int>(files[k], "index"), read_all<int>(files[0], "index"));
    }
}

// One output time of the channel points: flows depend on the output time c,
// the interval maximum is given per call.
struct PointCall {
    // Counted in steps of 300 s: 12 gives 3600 s, in line with the date 01:00:00 of the first
    // call.
    int k;            // output index of the schedule
    float max_factor; // qlink_max = factor * node number before the call
    std::string date;
};

// Writes one output time. qmax and qacc belong to the caller and have to live through the whole
// series: qmax is filled here and set to zero by the writer, while qacc carries the largest value
// so far from call to call.
void call_chrt(const Network &n, const PointCall &p, int c, int split, int order_to_write,
               std::vector<float> &qmax, std::vector<float> &qacc, bool forecast_point) {
    const auto q = n.per_node([c](int g) { return g > 1000 ? 0.0f : 1.5f * g + c; }, 2);
    const auto h = n.per_node([](int g) { return 0.25f * g; });
    const auto v = n.per_node([](int g) { return 10.0f * g; });
    const auto lat = n.per_node([](int g) { return 40.0f + 0.01f * g; });
    const auto lon = n.per_node([](int g) { return -100.0f - 0.01f * g; });
    const auto elev = n.per_node([](int g) { return 300.0f + g; });
    const auto ord = n.per_node_int(order_of);
    // Node 3 is the one forecast point, and only if asked for; other nodes carry -9999.
    const auto frx = n.per_node_int([&](int g) { return forecast_point && g == 3 ? 3 : -9999; });
    // Filled anew for each call, since the writer has cleared the maxima of the interval before.
    for (int k = 0; k < n.nlinks; ++k)
        qmax[static_cast<std::size_t>(k)] = p.max_factor * n.map_l2g[k];
    const std::vector<float> none;
    mpp_output_chrt(n.gnlinks, 0, n.map_l2g, 0, split, n.nlinks, ord, "2019-06-01_00:00:00", p.date,
                    lon, lat, h, v, elev, q, 300.0f, p.k, frx, order_to_write, 0, 0, {}, "", 300.0f,
                    none, none, none, none, 0, n.map_l2g, qmax, qacc);
}

TEST_F(OutputChannel, ChannelPointsSplitEveryThreeOutputTimesAndFilterByOrder) {
    const Network n = build_network();
    Scratch dir("chrt");
    std::vector<float> qmax(static_cast<std::size_t>(n.nlinks)), qacc(qmax.size(), 0.0f);
    // Maxima of 2, 7, 3 and 1 times the node number. The drop after the second call separates the
    // interval maximum, which follows it, from the accumulated one, which stays at 7.
    const std::vector<PointCall> calls = {{12, 2.0f, "2019-06-01_01:00:00"},
                                          {24, 7.0f, "2019-06-01_02:00:00"},
                                          {36, 3.0f, "2019-06-01_03:00:00"},
                                          {48, 1.0f, "2019-06-01_04:00:00"}};
    int wrong_local = 0;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        call_chrt(n, calls[c], static_cast<int>(c + 1), 3, 3, qmax, qacc, true);
        for (float x : qmax)
            wrong_local += x != 0.0f; // the interval maximum starts again
    }
    EXPECT_EQ(wrong_local, 0);
    // Stations: the points of order 3 or more, in global node order.
    std::vector<int> station_nodes;
    // Of the 32 nodes 19 qualify: 3, 4, 5, 7, 8, 9, 10, 13 and so on up to 30. Node 7 is among
    // them only because of its order 12.
    for (int g = 1; g <= n.gnlinks; ++g)
        if (order_of(g) >= 3)
            station_nodes.push_back(g);
    const std::size_t m = station_nodes.size();
    const std::string f1 = "201906010100.CHRTOUT_DOMAIN0";
    const std::string f2 = "201906010400.CHRTOUT_DOMAIN0";
    // The first file was closed at its third output time; the second is
    // still open (under its temporary name) until the end of the run.
    if (io()) {
        EXPECT_TRUE(fs::exists(f1));
        EXPECT_FALSE(fs::exists(f2));
    }
    // Called on every process, ahead of the return of the others. It gives the second file, which
    // holds one output time of three, its final name.
    close_channel_outputs();
    if (!io())
        return;
    ASSERT_TRUE(fs::exists(f2));
    const auto parent = read_all<int>(f1, "parent_index");
    const auto prev = read_all<int>(f1, "prevChild");
    const auto last = read_all<int>(f1, "lastChild");
    const auto flow = read_all<float>(f1, "streamflow");
    const auto fmax = read_all<float>(f1, "streamflowMax");
    const auto facc = read_all<float>(f1, "acc_streamflowMax");
    const auto tobs = read_all<int>(f1, "time_observation");
    const auto ord = read_all<int>(f1, "order");
    ASSERT_EQ(parent.size(), 3 * m);
    const std::array<float, 3> max_expected{2.0f, 7.0f, 3.0f}, acc_expected{2.0f, 7.0f, 7.0f};
    int wrong = 0;
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t s = 0; s < m; ++s) {
            // Records lie output time by output time, with all stations in each. Node 3 is station
            // 0, so its records are 0, 19 and 38.
            const std::size_t r = c * m + s;
            const int g = station_nodes[s];
            wrong += parent[r] != static_cast<int>(s);
            // Links a record to the same station's record one output time earlier, m places back;
            // the first output time has none and holds -1.
            wrong += prev[r] != (c == 0 ? -1 : static_cast<int>(r - m));
            wrong += flow[r] != 1.5f * g + static_cast<float>(c + 1);
            wrong += fmax[r] != max_expected[c] * g || facc[r] != acc_expected[c] * g;
            wrong += tobs[r] != 3600 * static_cast<int>(c + 1) || ord[r] != order_of(g);
        }
    EXPECT_EQ(wrong, 0) << "wrong record values in the first file";
    std::vector<int> last_expected(m);
    // lastChild points at each station's record of the third output time: station 0 to record 38.
    for (std::size_t s = 0; s < m; ++s)
        last_expected[s] = static_cast<int>(2 * m + s);
    EXPECT_EQ(last, last_expected);
    // A name takes 11 characters: the station number in 6, an underscore, the order in 1, then
    // "_S" and the forecast flag.
    const auto ids = read_all<char>(f1, "station_id");
    ASSERT_EQ(ids.size(), 11 * m);
    // Node 3 (order 3) is the forecast point; node 7 has order 12.
    EXPECT_EQ(std::string(ids.data(), 11), "     1_3_S1");
    EXPECT_EQ(std::string(ids.data() + 11, 11), "     2_4_S0");
    EXPECT_EQ(std::string(ids.data() + 33, 11), "     4_*_S0");
    EXPECT_EQ(station_nodes[3], 7);
    auto f = tavren::NcFile::open(f1);
    // This writer's attribute name has blanks; the earlier point writer checked further down uses
    // underscores.
    EXPECT_EQ(f.get_att<int>(tavren::nc_global, "stream order output"), std::vector<int>{3});
    EXPECT_EQ(read_text_att(f1, "time_coverage_end"), "2019-06-01_03:00:00");
    EXPECT_EQ(read_text_att(f1, "time_coverage_start"), "2019-06-01_00:00:00");
    // The fourth output time opened a file of its own.
    EXPECT_EQ(read_all<int>(f2, "parent_index").size(), m);
    EXPECT_EQ(read_all<int>(f2, "time_observation"), std::vector<int>(m, 4 * 3600));
    // The accumulated maximum runs on over the change of file. Node 3 has 21 here, although the
    // maximum of the fourth interval is only 3.
    EXPECT_EQ(read_all<float>(f2, "acc_streamflowMax")[0], 7.0f * station_nodes[0]);
    expect_golden_header(f1, golden_dir, "chrtout_domain", dir.dir().parent_path());
    if (have_xarray()) {
        EXPECT_EQ(xarray_check(f1, "time_observation"), "ok");
    }
}

TEST_F(OutputChannel, ChannelPointsWithoutForecastPointsMarkPointOne) {
    const Network n = build_network();
    Scratch dir("chrt_nofrxst");
    std::vector<float> qmax(static_cast<std::size_t>(n.nlinks)), qacc(qmax.size(), 0.0f);
    // One output time per file and a lowest order of 1, so all 32 nodes are stations and the file
    // is complete when the call returns.
    call_chrt(n, {12, 1.0f, "2019-06-01_01:00:00"}, 1, 1, 1, qmax, qacc, false);
    if (!io())
        return;
    const std::string f1 = "201906010100.CHRTOUT_DOMAIN0";
    const auto ids = read_all<char>(f1, "station_id");
    const std::size_t m = static_cast<std::size_t>(n.gnlinks);
    ASSERT_EQ(ids.size(), 11 * m);
    EXPECT_EQ(std::string(ids.data(), 11), "     1_1_S1");
    int flagged = 0;
    // The flag is the last of the 11 characters. Exactly one station may carry it, the first one,
    // which stands in when no node is marked.
    for (std::size_t s = 0; s < m; ++s)
        flagged += ids[11 * s + 10] == '1';
    EXPECT_EQ(flagged, 1);
    // Character 66 starts the seventh name, node 7, whose order 12 shows as '*'.
    EXPECT_EQ(std::string(ids.data() + 66, 11), "     7_*_S0");
    // Split 1: the file is complete after one output time, no previous records.
    EXPECT_EQ(read_all<int>(f1, "prevChild"), std::vector<int>(m, -1));
    std::vector<int> last(m);
    // With a single output time each station's last record is its first one.
    for (std::size_t s = 0; s < m; ++s)
        last[s] = static_cast<int>(s);
    EXPECT_EQ(read_all<int>(f1, "lastChild"), last);
}

// Lakes: 3 lakes, lake i computed by rank (i - 1) mod numprocs; the other
// processes hold stale values, which the merge must not let through.
struct Lakes {
    // The lake's number on the process that computes it, -99 on the others.
    std::vector<int> mask;
    std::vector<float> lat, lon, third, qin, qout;
    std::vector<double> level;
};
// Values depend on lake i and output time c: lake 2 at c = 1 has inflow 21, outflow 11 and level
// 302.125. Entries of other processes are -1, so one slipping through the merge would show in the
// file.
Lakes lakes_at(int c) {
    int np = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &np);
    Lakes l;
    for (int i = 1; i <= 3; ++i) {
        const bool mine = (i - 1) % np == mpp::my_id;
        l.mask.push_back(mine ? i : -99);
        l.lat.push_back(mine ? 45.0f + i : -1.0f);
        l.lon.push_back(mine ? -90.0f - i : -1.0f);
        l.third.push_back(0.0f);
        l.qin.push_back(mine ? 10.0f * i + c : -1.0f);
        l.qout.push_back(mine ? 5.0f * i + c : -1.0f);
        l.level.push_back(mine ? 300.0 + i + 0.125 * c : -1.0);
    }
    return l;
}

TEST_F(OutputChannel, LakeRecordsSplitAfterTwoOutputTimes) {
    decompose();
    Scratch dir("lakes1");
    for (int c = 1; c <= 2; ++c) {
        // The dates lie an hour apart, yet the times expected below step by 300 s: they follow the
        // output count given here, not the date text.
        set_clock(c, c == 1 ? "2019-06-01_00:00:00" : "2019-06-01_01:00:00");
        Lakes l = lakes_at(c);
        mpp_output_lakes(l.mask, 0, 2, 3, "2019-06-01_00:00:00",
                         module_namelist::nlst_rt(1).olddate, l.lat, l.lon, l.third, l.qin, l.qout,
                         l.level, 300.0f, 0);
    }
    if (!io())
        return;
    const std::string f = "201906010000.LAKEOUT_DOMAIN0";
    ASSERT_EQ(dir.files(), std::vector<std::string>{f}); // closed at its split, nothing left over
    // Three lakes at two output times make records 0 to 5, and the latest record of each lake is
    // in the second half.
    EXPECT_EQ(read_all<int>(f, "lastChild"), (std::vector<int>{3, 4, 5}));
    // One value for the file, that of its latest output time, unlike time_observation with one per
    // record.
    EXPECT_EQ(read_all<int>(f, "time"), std::vector<int>{300});
    EXPECT_EQ(read_all<int>(f, "time_observation"), (std::vector<int>{0, 0, 0, 300, 300, 300}));
    const auto in = read_all<float>(f, "inflow");
    ASSERT_EQ(in.size(), 6u);
    EXPECT_EQ(in[1], 21.0f); // lake 2, first output time
    EXPECT_EQ(in[4], 22.0f); // lake 2, second output time
    // Record 5 is lake 3 at the second output time: 300 + 3 + 0.125 * 2.
    EXPECT_EQ(read_all<float>(f, "wse")[5], 303.25f);
    EXPECT_EQ(read_all<float>(f, "latitude"), (std::vector<float>{46.0f, 47.0f, 48.0f}));
    const auto ids = read_all<char>(f, "station_id");
    EXPECT_EQ(std::string(ids.begin(), ids.end()), "     1     2     3");
    EXPECT_EQ(read_text_att(f, "model_output_valid_time"), "2019-06-01_01:00:00");
    expect_golden_header(f, golden_dir, "lakeout_layout1", dir.dir().parent_path());
    if (have_xarray()) {
        EXPECT_EQ(xarray_check(f, "time"), "ok");
    }
}

// After a restart the since-date (the restart's) lies before the run's start
// date; the observation times count from the start date, as the output times
// do, and their units say so.
TEST_F(OutputChannel, LakeObservationTimesOfARestartedRunCountFromItsStart) {
    decompose();
    Scratch dir("lakes_restarted");
    set_clock(2, "2019-06-01_03:05:00");
    auto &c = module_namelist::nlst_rt(1);
    // Five minutes after this start gives 300 s. Counted from the since-date at 00:00 the same
    // moment would be 11100 s, so the two origins cannot be confused.
    c.startdate = "2019-06-01_03:00:00";
    c.sincedate = "2019-06-01_00:00:00";
    Lakes l = lakes_at(1);
    mpp_output_lakes(l.mask, 0, 1, 3, c.sincedate, c.olddate, l.lat, l.lon, l.third, l.qin, l.qout,
                     l.level, 300.0f, 0);
    if (!io())
        return;
    const std::string f = "201906010305.LAKEOUT_DOMAIN0";
    const tavren::NcFile nc = tavren::NcFile::open(f);
    EXPECT_EQ(read_all<int>(f, "time_observation"), (std::vector<int>{300, 300, 300}));
    EXPECT_EQ(nc.get_att_text("time_observation", "units").value_or("<absent>"),
              "seconds since 2019-06-01 03:00 UTC");
    EXPECT_EQ(nc.get_att_text("time", "units").value_or("<absent>"),
              "seconds since 2019-06-01 03:00 UTC");
}

TEST_F(OutputChannel, LakeValuesOneFilePerOutputTimeWithDisabledLakeMarked) {
    decompose();
    Scratch dir("lakes2");
    const std::vector<int> lake_id{1001, 1002, 1003};
    // Only no_outlet marks a lake as disabled; the 0 of lake 3 does not, and its identifier is
    // written as usual.
    const std::vector<int> outlet{5, no_outlet, 0};
    for (int c = 1; c <= 2; ++c) {
        set_clock(c, c == 1 ? "2019-06-01_00:00:00" : "2019-06-01_01:00:00");
        Lakes l = lakes_at(c);
        mpp_output_lakes2(l.mask, 0, 1, 3, "2019-06-01_00:00:00",
                          module_namelist::nlst_rt(1).olddate, l.lat, l.lon, l.third, l.qin, l.qout,
                          l.level, 300.0f, 0, lake_id, outlet);
    }
    if (!io())
        return;
    const std::string f1 = "201906010000.LAKEOUT_DOMAIN0", f2 = "201906010100.LAKEOUT_DOMAIN0";
    ASSERT_EQ(dir.files(), (std::vector<std::string>{f1, f2}));
    EXPECT_EQ(read_all<int>(f1, "time"), std::vector<int>{0});
    EXPECT_EQ(read_all<int>(f2, "time"), std::vector<int>{300});
    // 5 i + 2 for the second output time. The disabled lake 2 keeps its flow of 12; only its
    // identifier is replaced.
    EXPECT_EQ(read_all<float>(f2, "outflow"), (std::vector<float>{7.0f, 12.0f, 17.0f}));
    EXPECT_EQ(read_all<int>(f1, "lake_id"), (std::vector<int>{1001, no_outlet, 1003}));
    expect_golden_header(f1, golden_dir, "lakeout_layout2", dir.dir().parent_path());
    if (have_xarray()) {
        EXPECT_EQ(xarray_check(f1, "time"), "ok");
    }
}

// This layout has one value per lake and no records, so a second output time in the same file
// writes over the first. The file keeps the name of its first output time, while the time and the
// valid date move on.
TEST_F(OutputChannel, LayoutTwoWithSeveralOutputTimesHoldsTheLatestValues) {
    decompose();
    Scratch dir("lakes2_split");
    const std::vector<int> lake_id{1001, 1002, 1003};
    for (int c = 1; c <= 2; ++c) {
        set_clock(c, c == 1 ? "2019-06-01_00:00:00" : "2019-06-01_01:00:00");
        Lakes l = lakes_at(c);
        mpp_output_lakes2(l.mask, 0, 2, 3, "2019-06-01_00:00:00",
                          module_namelist::nlst_rt(1).olddate, l.lat, l.lon, l.third, l.qin, l.qout,
                          l.level, 300.0f, 0, lake_id);
    }
    if (!io())
        return;
    const std::string f = "201906010000.LAKEOUT_DOMAIN0";
    // 10 i + 2, the inflows of the second call; those of the first, 11, 21 and 31, are gone.
    EXPECT_EQ(read_all<float>(f, "inflow"), (std::vector<float>{12.0f, 22.0f, 32.0f}));
    EXPECT_EQ(read_all<int>(f, "time"), std::vector<int>{300});
    EXPECT_EQ(read_text_att(f, "model_output_valid_time"), "2019-06-01_01:00:00");
}

// A write that fails part way leaves the earlier file of the same name as it
// was, removes the temporary and stops naming the file and the variable.
TEST_F(OutputChannel, FailedWriteKeepsThePreviousFile) {
    decompose();
    Scratch dir("failure");
    if (!io())
        return;
    set_clock(1, "2019-06-01_00:00:00");
    const std::vector<float> lake(3, 1.0f);
    const std::vector<int> gindex(gx * gy, -9999), glake(gx * gy, -9999);
    const std::vector<float> q(2, 0.0f), one(1, 0.0f);
    struct Case {
        // The file the writer would replace, and the variable at which its write is made to fail.
        std::string file, var;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"201906010000.CHRTOUT_GRID0", "streamhead",
         [&] {
             output_chrtgrd(0, 0, gx, gy, gindex, "", "2019-06-01_00:00:00", q, one, 300.0f, "", 1,
                            glake, one);
         }},
        {"201906010000.LAKEOUT_DOMAIN0", "outflow",
         [&] {
             output_lakes(0, 0, 3, "2019-06-01_00:00:00", "2019-06-01_00:00:00", lake, lake, lake,
                          lake, lake, lake, 300.0f, 0);
         }},
        {"201906010000.LAKEOUT_DOMAIN0", "lake_id",
         [&] {
             output_lakes2(0, 1, 3, "2019-06-01_00:00:00", "2019-06-01_00:00:00", lake, lake, lake,
                           lake, lake, lake, 300.0f, 0, std::vector<int>{1, 2, 3});
         }},
    };
    for (const auto &c : cases) {
        // The unnamed stream closes at the end of the statement, so the old text is in the file
        // before the writer starts.
        std::ofstream(c.file) << "previous output";
        output_fault_variable = c.var;
        // Stays empty if the writer does not stop, and then both searches below fail.
        std::string message;
        {
            tavren::ThrowOnStop hook;
            try {
                c.write();
            } catch (const tavren::FatalStop &e) {
                message = e.what();
            }
        }
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        EXPECT_NE(message.find("\"" + c.var + "\""), std::string::npos) << message;
        EXPECT_EQ(read_text(c.file), "previous output") << c.var;
        // Exactly one file may be left, the old one; a temporary would appear as a second name.
        EXPECT_EQ(dir.files(), std::vector<std::string>{c.file}) << "a temporary is left";
        // Two of the cases use the same file name, and the listing above expects a directory
        // without files of an earlier case.
        fs::remove(c.file);
    }
}

} // namespace

namespace {

// The earlier point writer, on gathered arrays: accumulation variables only
// with its flag 1; frxst_pts_out.txt created empty, or kept as it is.
TEST_F(OutputChannel, EarlierPointWriterAccumulationsByFlag) {
    decompose();
    Scratch dir("chrt_bak");
    if (!io())
        return;
    set_clock(3, "2019-06-01_00:10:00");
    const std::vector<int> order{1, 3, 4};
    // Two columns of three nodes: the flows, then zeros.
    const std::vector<float> v{1.0f, 2.0f, 3.0f}, q{1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f};
    for (int flag : {0, 1}) {
        std::vector<int> frx{-9999, 2, -9999};
        output_chrt_bak(0, 1, 3, order, "2019-06-01_00:00:00", "2019-06-01_00:10:00", v, v, v, v, q,
                        300.0f, 2, frx, 3, 3, {}, "", v, v, v, v, flag);
        const std::string f = "201906010010.CHRTOUT_DOMAIN0";
        auto nc = tavren::NcFile::open(f);
        // The bucket accumulation has to follow the flag in both directions, while streamflowMax
        // is not part of this writer's file with either value.
        EXPECT_EQ(nc.has_var("accBucket"), flag == 1);
        EXPECT_FALSE(nc.has_var("streamflowMax"));
        EXPECT_EQ(read_all<int>(f, "time"), std::vector<int>{600}); // from out_counts
        // With a lowest order of 3 the first node, of order 1, drops out, which leaves the flows 2
        // and 3.
        EXPECT_EQ(read_all<float>(f, "streamflow"), (std::vector<float>{2.0f, 3.0f}));
        EXPECT_EQ(nc.get_att<int>(tavren::nc_global, "stream_order_output"), std::vector<int>{3});
        if (flag == 1)
            expect_golden_header(f, golden_dir, "chrtout_domain_earlier", dir.dir().parent_path());
        // Flag 0 runs first, in an empty directory, so the text file is new and empty. Text is
        // then put in, and the pass with flag 1 must leave it there.
        if (flag == 0) {
            EXPECT_EQ(read_text("frxst_pts_out.txt"), "");
            std::ofstream("frxst_pts_out.txt") << "kept\n";
        }
    }
    EXPECT_EQ(read_text("frxst_pts_out.txt"), "kept\n");
}

} // namespace

namespace {

// Reach routing: the reaches arrive in reach-table order from their blocks;
// 10 reaches of orders 1..5 (twice), stations are those of order 4 or more.
TEST_F(OutputChannel, ReachPointsInTableOrderFilteredByOrder) {
    decompose();
    Scratch dir("chrt_reach");
    int length = 0, first = 0, last = 0;
    // Gives this process its share of the 10 reaches, the numbers first to last.
    module_mpp_ReachLS::reachls_ini(10, length, first, last);
    std::vector<int> ord, frx;
    // Holds at least two values, so that data() points at real storage on a process without
    // reaches; the span below is cut to the true length.
    std::vector<float> q(2 * static_cast<std::size_t>(std::max(length, 1)), 0.0f), v;
    for (int r = first; r <= last; ++r) {
        ord.push_back((r - 1) % 5 + 1);
        frx.push_back(-9999);
        v.push_back(static_cast<float>(r));
        // Fills the first column with 100 + r. The second column starts at position length and
        // stays 0.
        q[static_cast<std::size_t>(r - first)] = 100.0f + r;
    }
    // The interval maximum of reach r is r and nothing has been accumulated yet, so the
    // accumulated maximum in the file equals the reach number.
    std::vector<float> qmax(v), qacc(v.size(), 0.0f);
    set_clock(1, "2019-06-01_00:00:00");
    const std::vector<float> none;
    // With several reaches per process the flow array has one row per reach.
    const std::span<const float> flows(q.data(), 2 * static_cast<std::size_t>(length));
    // Orders repeat 1 to 5, so a lowest order of 4 keeps reaches 4, 5, 9 and 10. The node map is
    // empty, as the place in the reach table gives the order.
    mpp_output_chrt(10, 10, {}, 0, 1, length, ord, "2019-06-01_00:00:00", "2019-06-01_00:00:00", v,
                    v, v, v, v, flows, 300.0f, 0, frx, 4, length, 2, {}, "", 300.0f, none, none,
                    none, none, 1, {}, qmax, qacc);
    if (!io())
        return;
    const std::string f = "201906010000.CHRTOUT_DOMAIN0";
    EXPECT_EQ(read_all<float>(f, "streamflow"), (std::vector<float>{104, 105, 109, 110}));
    EXPECT_EQ(read_all<float>(f, "altitude"), (std::vector<float>{4, 5, 9, 10}));
    EXPECT_EQ(read_all<float>(f, "acc_streamflowMax"), (std::vector<float>{4, 5, 9, 10}));
    EXPECT_EQ(read_all<int>(f, "order"), (std::vector<int>{4, 5, 4, 5}));
}

} // namespace

namespace {

// A file that cannot be created stops with the writer's own message. The
// working directory is removed from under the writer, so nothing can be
// created in it.
TEST_F(OutputChannel, CreationFailureStopsWithTheWritersMessage) {
    decompose();
    // The runs of this program at every process count, plain and shuffled,
    // share the working directory and run at once: the directory removed
    // below lies in this run's own.
    Scratch dir("creation_failure");
    if (!io())
        return;
    set_clock(1, "2019-06-01_00:00:00");
    const std::vector<float> lake(3, 1.0f), one(1, 0.0f), q(2, 0.0f), pts(3, 1.0f);
    const std::vector<float> pq(6, 1.0f);
    const std::vector<int> grid(gx * gy, -9999), order{1, 3, 4};
    struct Case {
        // message is how the stop text must begin; printed is a line expected on standard output,
        // or empty if none is checked. output_lakes2 stops with a short text and puts its reason
        // into the printed line.
        std::string message, printed;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"In output_chrtgrd() - Problem nf_create ", "",
         [&] {
             output_chrtgrd(0, 0, gx, gy, grid, "", "2019-06-01_00:00:00", q, one, 300.0f, "", 1,
                            grid, one);
         }},
        {"In output_lakes() - Problem nf_create", "",
         [&] {
             output_lakes(0, 0, 3, "2019-06-01_00:00:00", "2019-06-01_00:00:00", lake, lake, lake,
                          lake, lake, lake, 300.0f, 0);
         }},
        {"output_lakes", " Problem nf_create\n",
         [&] {
             output_lakes2(0, 1, 3, "2019-06-01_00:00:00", "2019-06-01_00:00:00", lake, lake, lake,
                           lake, lake, lake, 300.0f, 0, std::vector<int>{1, 2, 3});
         }},
        {"In output_chrt() - Problem nf_create points", "",
         [&] {
             std::vector<int> frx(3, -9999);
             output_chrt_bak(0, 1, 3, order, "", "2019-06-01_00:00:00", pts, pts, pts, pts, pq,
                             300.0f, 1, frx, 1, 3, {}, "", pts, pts, pts, pts, 0);
         }},
    };
    // Taken while the directory still exists, since the current path cannot be asked for once it
    // is removed.
    const fs::path old = fs::current_path();
    for (const auto &c : cases) {
        const fs::path gone = old / "scratch_removed_cwd";
        fs::create_directories(gone);
        fs::current_path(gone);
        // Possible on Linux because the directory is empty; the process then stands in a directory
        // that takes no new files.
        fs::remove(gone);
        std::string message;
        ::testing::internal::CaptureStdout();
        {
            tavren::ThrowOnStop hook;
            try {
                c.write();
            } catch (const tavren::FatalStop &e) {
                message = e.what();
            }
        }
        // The capture ends before the checks, so that their own failure reports reach the
        // terminal.
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The next case creates its directory again under old, so the process has to be back in
        // one that exists.
        fs::current_path(old);
        // Compares the beginning only: the stop text may go on after it.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        if (!c.printed.empty()) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        }
        // Drops what the failed writer may have kept, so the next case starts like a first call.
        clear_output_channel_state();
    }
}

} // namespace

namespace {

TEST_F(OutputChannel, EarlierPointFileOpensWithXarray) {
    // Asked before the decomposition and on every process, so none goes ahead into it on account
    // of the I/O process.
    if (!have_xarray())
        GTEST_SKIP() << "/usr/bin/python3 cannot import xarray";
    decompose();
    Scratch dir("chrt_bak_xarray");
    if (!io())
        return;
    set_clock(2, "2019-06-01_00:05:00");
    const std::vector<int> order{1, 3, 4};
    const std::vector<float> v{1.0f, 2.0f, 3.0f}, q{1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f};
    std::vector<int> frx(3, -9999);
    output_chrt_bak(0, 1, 3, order, "", "2019-06-01_00:05:00", v, v, v, v, q, 300.0f, 1, frx, 1, 3,
                    {}, "", v, v, v, v, 0);
    EXPECT_EQ(xarray_check("201906010005.CHRTOUT_DOMAIN0", "time"), "ok");
}

} // namespace
