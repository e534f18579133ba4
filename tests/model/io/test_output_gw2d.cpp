// The two-dimensional groundwater outputs, at every process count. Every
// field is a function of the global cell, so a file that depended on the
// decomposition would fail at some count.
#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <functional>

#include "model/io/module_HYDRO_io_gw_spinup.hpp"
#include "model/io/module_HYDRO_io_output_gw2d.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "test_output_support.hpp"

using namespace module_HYDRO_io;
using namespace output_test;

namespace {

// Both paths come from macros that the build has to define. The tests look for their output by
// bare file name in a scratch directory, so a relative path here would be resolved from there.
const std::string golden_dir = OUTPUT_GOLDEN_DIR;
const std::string nc_dir = OUTPUT_NC_DIR;
// The global grid is 12 x 8, so one layer holds 96 cells; the offsets written as 96 below depend
// on this. nsoil must match the number of thicknesses in call_gw.
constexpr int gx = 12, gy = 8, nsoil = 4;

// Local block (halo included) of f(global i, global j).
std::vector<float> field(const std::function<float(int, int)> &f, int layers = 1) {
    // The order is i fastest, then j, then layer. Local index i stands for global column
    // local_startx_rt + i - 1, so a halo cell gets the same value as its owner on the neighbouring
    // process. Layer k adds 1000 * (k - 1), which makes a swapped layer visible: layer 4 lies 3000
    // above layer 1.
    const int nx = mpp::local_rt_nx, ny = mpp::local_rt_ny;
    std::vector<float> v;
    for (int k = 1; k <= layers; ++k)
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                v.push_back(f(mpp::local_startx_rt + i - 1, mpp::local_starty_rt + j - 1) +
                            1000.0f * (k - 1));
    return v;
}

// A local block as the spin-up writer takes it.
template <class T> tavren::Array2<T> as_grid(const std::vector<float> &v) {
    // The flat copy relies on field() using the storage order of the array, and on v holding a
    // single layer; more values than nx * ny would run past the end.
    tavren::Array2<T> a(mpp::local_rt_nx, mpp::local_rt_ny);
    for (std::size_t k = 0; k < v.size(); ++k)
        a.flat(k) = static_cast<T>(v[k]);
    return a;
}

// Each cell of the grid gets a different value, from 301.125 at (1, 1) to 313 at (12, 8), so a
// misplaced cell shows up. Steps of 0.125 are exact in a float, which allows comparison without a
// tolerance.
float head_at(int i, int j) {
    return 300.0f + i + 0.125f * j;
}

// The vector is sized from the variable itself, so it holds all records one after another and a
// test can check the record count from the length.
template <class T> std::vector<T> read_all(const std::string &file, const std::string &var) {
    auto f = tavren::NcFile::open(file);
    std::vector<T> v(f.inq_var(var).size());
    f.get_var(var, v);
    return v;
}

// Whole grid of f in model row order, as the file must hold it.
std::vector<float> whole(const std::function<float(int, int)> &f) {
    // No halo here: cell (i, j) lands at (j - 1) * 12 + (i - 1), so (6, 1) is element 5 and (12,
    // 8) is element 95.
    std::vector<float> v;
    for (int j = 1; j <= gy; ++j)
        for (int i = 1; i <= gx; ++i)
            v.push_back(f(i, j));
    return v;
}

// The writers keep state between calls, such as the open file and its record count. Clearing it on
// both sides of a test keeps a file left open by a failed test out of the next one.
class OutputGw2d : public ::testing::Test {
  protected:
    void SetUp() override {
        decompose();
        clear_output_gw2d_state();
        gw_spinup_clear_state();
    }
    void TearDown() override {
        clear_output_gw2d_state();
        gw_spinup_clear_state();
    }
};

// Runs one output step on every process with fields that differ from each other, so that swapped
// arguments would change the file. split is the number of output times per file, and output_gw = 0
// switches the writing off. The writer gathers the blocks, so all processes must make the call.
void call_gw(int split, const std::string &date, const std::string &geo, int output_gw = 1) {
    auto head = field(head_at);
    auto soil = field([](int i, int j) { return 0.01f * (i + j); }, nsoil);
    auto conv = field([](int i, int j) { return 1.0f * i - j; });
    auto excess = field([](int i, int j) { return 0.5f * i * j; });
    auto qsgw = field([](int i, int) { return -0.25f * i; });
    auto qch = field([](int, int j) { return 2.0f * j; });
    const auto lat = field([](int, int j) { return 40.0f + 0.01f * j; });
    const auto lon = field([](int i, int) { return -97.0f + 0.01f * i; });
    const std::vector<float> dz{0.1f, 0.3f, 0.6f, 1.0f};
    sub_output_gw(0, split, mpp::local_rt_nx, mpp::local_rt_ny, nsoil, date, head, soil, conv,
                  excess, qsgw, qch, geo, dz, lat, lon, output_gw);
}

TEST_F(OutputGw2d, GroundwaterRecordsSplitAfterThreeOutputTimes) {
    Scratch dir("gw_domain");
    const std::string geo = nc_dir + "/output_geo_finegrid.nc";
    const char *dates[] = {"2019-06-01_00:00:00", "2019-06-01_01:00:00", "2019-06-01_02:00:00",
                           "2019-06-01_03:00:00"};
    // With a split of 3, calls 1 to 3 fill the first file and call 4 opens the second, which takes
    // its name from the date of that call.
    for (int c = 1; c <= 4; ++c) {
        set_clock(c, dates[c - 1]);
        call_gw(3, dates[c - 1], geo);
    }
    const std::string f1 = "201906010000.GW_DOMAIN0", f2 = "201906010300.GW_DOMAIN0";
    if (io()) {
        // Only the closed file is published; the open one is still temporary.
        EXPECT_TRUE(fs::exists(f1));
        EXPECT_FALSE(fs::exists(f2));
    }
    // Closing publishes the second file. It comes before the return of the other processes, so
    // that all of them take part.
    close_gw2d_outputs();
    if (!io())
        return;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{f1, f2}));
    // The dates are an hour apart, yet the times step by 300 s: they follow the output count from
    // set_clock, as (c - 1) * 300, and not the date strings.
    EXPECT_EQ(read_all<int>(f1, "time"), (std::vector<int>{0, 300, 600}));
    EXPECT_EQ(read_all<int>(f2, "time"), std::vector<int>{900});
    const auto head = read_all<float>(f1, "HEAD");
    const auto expected = whole(head_at);
    ASSERT_EQ(head.size(), 3 * expected.size());
    // The offset skips two records of 96 cells, so this compares the third and last record of the
    // file.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), head.begin() + 2 * 96));
    const auto soil = read_all<float>(f1, "SOIL_M");
    // Soil moisture has a layer dimension between record and row: 3 records x 4 layers x 96 cells.
    // The exact comparison below works because it repeats the float arithmetic of field().
    ASSERT_EQ(soil.size(), 3u * nsoil * 96);
    EXPECT_EQ(soil[3 * 96 + 5], 0.01f * (6 + 1) + 3000.0f); // record 1, layer 4, cell (6, 1)
    // Depth is the running sum of the layer thicknesses, negative downwards: 0.1, 0.1 + 0.3, and
    // so on down to 2.0. The sum is made in floats, hence the tolerance.
    const auto depth = read_all<float>(f1, "depth");
    const std::vector<float> bottoms{-0.1f, -0.4f, -1.0f, -2.0f};
    for (int k = 0; k < nsoil; ++k)
        EXPECT_NEAR(depth[k], bottoms[k], 1e-6f) << "layer " << k + 1;
    // Coordinates are centres of 100 m cells, with the southern row first: row 1 lies at 50, and
    // column 12 at 11 * 100 + 50 = 1150.
    EXPECT_EQ(read_all<double>(f1, "y"),
              (std::vector<double>{50, 150, 250, 350, 450, 550, 650, 750}));
    EXPECT_EQ(read_all<double>(f1, "x")[11], 1150.0);
    EXPECT_EQ(read_all<float>(f1, "LATITUDE")[95], 40.0f + 0.01f * 8);
    auto f = tavren::NcFile::open(f1);
    EXPECT_EQ(f.get_att<float>("lambert_conformal_conic", "standard_parallel"),
              (std::vector<float>{30.0f, 60.0f}));
    // The valid time is that of the last record in the file, the third call, and not that of the
    // first record which names the file.
    EXPECT_EQ(f.get_att_text(tavren::nc_global, "model_output_valid_time"), "2019-06-01_02:00:00");
    expect_golden_header(f1, golden_dir, "gw_domain", dir.dir().parent_path());
    if (have_xarray()) {
        EXPECT_EQ(xarray_check(f1, "time"), "ok");
    }
}

// The spin-up file georeferenced by the routing-grid file (its projection and
// coordinates) or, without one, with no projection and zero coordinates.
TEST_F(OutputGw2d, SpinupGeoreferenceFollowsTheRoutingGridFile) {
    // projection tells whether the file must contain the projection variable, and y1 is the
    // expected first y coordinate.
    struct Case {
        std::string geo;
        bool projection;
        double y1;
    };
    const std::vector<Case> cases = {
        {nc_dir + "/output_geo_finegrid.nc", true, 50.0},
        {"no_such_routing_grid.nc", false, 0.0},
    };
    for (const auto &c : cases) {
        // Both cases write the same file name, so each needs its own scratch directory and a
        // cleared writer state.
        Scratch dir("gw_spinup");
        gw_spinup_clear_state();
        // Output count 0 gives (0 - 1) * 300 = -300 s, for both cycles because the clock is not
        // advanced between them.
        set_clock(0, "2019-06-01_00:00:00");
        for (int cycle = 1; cycle <= 2; ++cycle) {
            const auto head = as_grid<double>(field(head_at));
            auto conv = as_grid<float>(field([](int i, int j) { return 1.0f * i - j; }));
            const auto excess = as_grid<float>(field([](int i, int j) { return 0.5f * i * j; }));
            const auto lat = as_grid<float>(field([](int, int j) { return 40.0f + 0.01f * j; }));
            const auto lon = as_grid<float>(field([](int i, int) { return -97.0f + 0.01f * i; }));
            output_gw_spinup(0, 1000000, mpp::local_rt_nx, mpp::local_rt_ny, "2019-06-01_00:00:00",
                             "2019-06-01_00:00:00", head, conv, excess, c.geo, 300.0f, lat, lon, 1);
        }
        // The file is read only after the state has been cleared, and every process clears it
        // before the others drop out.
        gw_spinup_clear_state();
        // This must be continue and not return: the other processes are still needed for the
        // gathers of the next case.
        if (!io())
            continue;
        const std::string f1 = "201906010000.GW_SPINUP0";
        ASSERT_EQ(dir.files(), std::vector<std::string>{f1}) << c.geo;
        auto f = tavren::NcFile::open(f1);
        EXPECT_EQ(f.has_var("lambert_conformal_conic"), c.projection) << c.geo;
        EXPECT_EQ(read_all<double>(f1, "y")[0], c.y1) << c.geo;
        // No output time has passed during the spin-up: every record is at -DT.
        EXPECT_EQ(read_all<int>(f1, "time"), (std::vector<int>{-300, -300}));
        const auto head = read_all<float>(f1, "GwHead");
        const auto expected = whole(head_at);
        ASSERT_EQ(head.size(), 2 * expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), head.begin() + 96)) << c.geo;
    }
}

// The spin-up output's time is exact beyond 2^26 s (in 4-byte reals
// 223697 x 300 s came out 4 s off).
TEST_F(OutputGw2d, SpinupTimeIsExactBeyondTwoToThe26Seconds) {
    Scratch dir("gw_spinup_time");
    gw_spinup_clear_state();
    // The time is (223698 - 1) * 300 = 67109100 s, just above 2^26 = 67108864. Floats there are 8
    // s apart and this value falls halfway between two of them, so any pass through a float would
    // show.
    set_clock(223698, "2019-06-01_00:00:00");
    const auto head = as_grid<double>(field(head_at));
    auto conv = as_grid<float>(field([](int i, int j) { return 1.0f * i - j; }));
    // Only the time is checked, so one grid serves for the excess, latitude and longitude.
    const auto grid = as_grid<float>(field([](int i, int j) { return 0.5f * i * j; }));
    output_gw_spinup(0, 1000000, mpp::local_rt_nx, mpp::local_rt_ny, "2019-06-01_00:00:00",
                     "2019-06-01_00:00:00", head, conv, grid, "", 300.0f, grid, grid, 1);
    gw_spinup_clear_state();
    if (io()) {
        EXPECT_EQ(read_all<int>("201906010000.GW_SPINUP0", "time"), std::vector<int>{67109100});
    }
}

TEST_F(OutputGw2d, SwitchedOffWritesNothingButTakesPartInTheGathers) {
    Scratch dir("gw_off");
    set_clock(1, "2019-06-01_00:00:00");
    // All processes make the call although nothing is written; one that stayed out of a gather
    // would leave the others waiting.
    call_gw(1, "2019-06-01_00:00:00", "", 0);
    close_gw2d_outputs();
    if (io()) {
        EXPECT_TRUE(dir.files().empty());
    }
}

TEST_F(OutputGw2d, FailedWriteKeepsThePreviousFile) {
    Scratch dir("gw_failure");
    set_clock(1, "2019-06-01_00:00:00");
    const std::string target = "201906010000.GW_DOMAIN0";
    // Only the output process prepares the old file and the fault, since it alone looks at the
    // files. The fault makes the write of the named variable fail after the new file has been
    // started.
    if (io()) {
        std::ofstream(target) << "previous output";
        output_fault_variable = "QGW_CHANRT";
    }
    std::string message;
    {
        // While the hook is in scope a fatal stop throws FatalStop instead of ending the program,
        // so the message can be caught and the files inspected.
        tavren::ThrowOnStop hook;
        try {
            call_gw(1, "2019-06-01_00:00:00", "");
        } catch (const tavren::FatalStop &e) {
            message = e.what();
        }
    }
    if (!io())
        return;
    EXPECT_NE(message.find("\"QGW_CHANRT\" of \"" + target + "\""), std::string::npos) << message;
    EXPECT_EQ(read_text(target), "previous output");
    // The old file must be the sole entry: an unfinished temporary file left behind would fail
    // here.
    EXPECT_EQ(dir.files(), std::vector<std::string>{target});
}

} // namespace

#include "model/io/module_HYDRO_io_output_rt_old.hpp"

namespace {

// The earlier routing-grid writer: one inflow-volume line per call, two
// records in one file, no coordinates and, without a routing-grid file, no
// projection. 2 mm over 96 cells of 100 m x 100 m is 1920 m3, counted once
// per cell whatever the decomposition.
TEST_F(OutputGw2d, EarlierRoutingGridOutputAppendsOneVolumeLinePerCall) {
    Scratch dir("rt_old");
    // The fixture does not clear the state of this writer, so the test does it itself.
    clear_output_rt_old_state();
    const auto two = field([](int, int) { return 2.0f; });
    const auto head = field(head_at);
    const auto lat = field([](int, int j) { return 40.0f + 0.01f * j; });
    std::vector<float> dist;
    for (int k = 1; k <= 9; ++k) {
        // Plane 9 is the cell area, 100 m x 100 m, and the other eight hold distances of 100 m.
        // Each cell then gives 0.002 m * 10000 m2 = 20 m3, and 96 cells give 1920; halo cells
        // counted twice would raise the sum.
        const auto plane = field([k](int, int) { return k == 9 ? 10000.0f : 100.0f; });
        dist.insert(dist.end(), plane.begin(), plane.end());
    }
    const char *dates[] = {"2019-06-01_00:00:00", "2019-06-01_01:00:00"};
    for (int c = 1; c <= 2; ++c) {
        set_clock(c, dates[c - 1]);
        output_rt_old(0, 0, mpp::local_rt_nx, mpp::local_rt_ny, dates[c - 1], head, head, head, two,
                      two, two, two, lat, lat, "no_such_routing_grid.nc", dist);
    }
    close_output_rt_old();
    if (!io())
        return;
    // Each line is a number 20 characters wide with 7 decimals. The second equals the first
    // because a line holds the volume of its own call, not a running total.
    EXPECT_EQ(read_text("qstrmvolrt_accum.txt"), "        1920.0000000\n        1920.0000000\n");
    const std::string f = "201906010000.RTOUT_DOMAIN0";
    EXPECT_EQ(read_all<int>(f, "time"), (std::vector<int>{0, 300}));
    const auto sfc = read_all<float>(f, "sfcheadsubrt");
    const auto expected = whole(head_at);
    ASSERT_EQ(sfc.size(), 2 * expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sfc.begin() + 96));
    expect_golden_header(f, golden_dir, "rtout_domain_earlier", dir.dir().parent_path());
    clear_output_rt_old_state();
}

} // namespace

namespace {

// The groundwater writer stops with the spin-up writer's message when its
// file cannot be created (here: the working directory is gone).
TEST_F(OutputGw2d, CreationFailureStopsWithTheSharedMessage) {
    const fs::path old = fs::current_path();
    int np = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &np);
    // Named by the run too: the plain and shuffled variants run side by side.
    int pid = static_cast<int>(::getpid());
    // Process ids differ between processes, so all take the one of rank 0 and agree on the
    // directory name.
    MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
    const fs::path gone =
        old / ("scratch_gw_removed_cwd_np" + std::to_string(np) + "_" + std::to_string(pid));
    if (io())
        fs::create_directories(gone);
    // The two barriers fix the order: the directory exists before anyone enters it, and it is
    // removed only once everyone is inside.
    MPI_Barrier(MPI_COMM_WORLD);
    fs::current_path(gone);
    MPI_Barrier(MPI_COMM_WORLD);
    if (io())
        fs::remove(gone);
    set_clock(1, "2019-06-01_00:00:00");
    std::string message;
    {
        tavren::ThrowOnStop hook;
        try {
            call_gw(1, "2019-06-01_00:00:00", "");
        } catch (const tavren::FatalStop &e) {
            message = e.what();
        }
    }
    // Going back comes before the check and outside the try block, so later tests have a valid
    // working directory whether or not the call stopped.
    fs::current_path(old);
    if (io()) {
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(message.rfind("In output_gw_spinup() - Problem nf_create", 0), 0u) << message;
    }
}

} // namespace

namespace {

// The spin-up and the earlier routing-grid files decode their time axis in
// xarray (the other layouts are checked where they are written).
TEST_F(OutputGw2d, SpinupAndEarlierRoutingGridFilesOpenWithXarray) {
    // The answer has to be the same on every process: if only some skipped, the rest would wait in
    // the gathers below.
    if (!have_xarray())
        GTEST_SKIP() << "/usr/bin/python3 cannot import xarray";
    Scratch dir("gw_xarray");
    clear_output_rt_old_state();
    set_clock(1, "2019-06-01_00:00:00");
    auto head = field(head_at);
    const auto conv = field([](int i, int j) { return 1.0f * i - j; });
    std::vector<float> c1 = conv, dist;
    // The field values do not matter for decoding the time axis, so all nine planes are alike and
    // head stands in for most arguments.
    for (int k = 1; k <= 9; ++k) {
        const auto plane = field([](int, int) { return 100.0f; });
        dist.insert(dist.end(), plane.begin(), plane.end());
    }
    auto conv_grid = as_grid<float>(c1);
    const auto grid = as_grid<float>(head);
    output_gw_spinup(0, 1000000, mpp::local_rt_nx, mpp::local_rt_ny, "2019-06-01_00:00:00",
                     "2019-06-01_00:00:00", as_grid<double>(head), conv_grid, grid, "", 300.0f,
                     grid, grid, 1);
    output_rt_old(0, 1, mpp::local_rt_nx, mpp::local_rt_ny, "2019-06-01_00:00:00", head, head, head,
                  head, head, head, head, head, head, "", dist);
    // Both files are opened under their final names only after these two calls, which all
    // processes make.
    close_gw2d_outputs();
    gw_spinup_clear_state();
    if (!io())
        return;
    EXPECT_EQ(xarray_check("201906010000.GW_SPINUP0", "time"), "ok");
    EXPECT_EQ(xarray_check("201906010000.RTOUT_DOMAIN0", "time"), "ok");
}

} // namespace

namespace {

TEST(OutputConventions, NamesUnitsAndTimeValues) {
    // The name keeps the date down to the minute without separators, so 13:45:30 becomes 1345. The
    // grid number has room for one character; 10 and -1 do not fit and give an asterisk, as a
    // Fortran I1 field does.
    struct Name {
        std::string date, suffix;
        int igrid;
        std::string name;
    };
    for (const auto &c : std::vector<Name>{
             {"2019-06-01_13:45:30", ".GW_DOMAIN", 1, "201906011345.GW_DOMAIN1"},
             {"1999-12-31_23:59:00", ".CHRTOUT_GRID", 9, "199912312359.CHRTOUT_GRID9"},
             {"2019-06-01_00:00:00", ".LAKEOUT_DOMAIN", 10, "201906010000.LAKEOUT_DOMAIN*"},
             {"2019-06-01_00:00:00", ".GW_SPINUP", -1, "201906010000.GW_SPINUP*"}})
        EXPECT_EQ(output_file_name(c.date, c.suffix, c.igrid), c.name);
    // The units text also drops the seconds, and its length is fixed at 34 characters.
    const std::string units = output_time_units("2019-06-01_07:30:00");
    EXPECT_EQ(units, "seconds since 2019-06-01 07:30 UTC");
    EXPECT_EQ(units.size(), 34u);
    // Output time n lies (n - 1) output intervals (OUT_DT, minutes) after
    // the start, whatever the model step: the seventh hourly output is 06:00.
    struct Time {
        // The expected time is (out_counts - 1) * out_dt * 60: count 4 at 0.25 minutes gives 3 *
        // 15 = 45, and count 0 gives one interval before the start. Fractions of a second are
        // dropped: count 3 at 0.0375 minutes is 4.5 s and gives 4.
        int out_counts;
        float out_dt;
        int t;
    };
    // Past 2^26 s the times stay whole seconds (a 4-byte product gave
    // 67258864 and 72000896): 779 outputs of 1439 minutes, 80001 of 15.
    for (const auto &c : std::vector<Time>{{1, 5.0f, 0},
                                           {2, 5.0f, 300},
                                           {0, 5.0f, -300},
                                           {7, 60.0f, 21600},
                                           {4, 0.25f, 45},
                                           {3, 0.0375f, 4},
                                           {780, 1439.0f, 67258860},
                                           {80002, 15.0f, 72000900}})
        EXPECT_EQ(output_time_value(c.out_counts, c.out_dt), c.t)
            << c.out_counts << " " << c.out_dt;
}

} // namespace
