// Land-grid and routing-grid outputs on a land grid of 5 x 3 cells with 2 x 2
// routing cells each (routing grid 10 x 6). Every process fills its blocks
// (routing halo included) from formulas of the global cell, so the file the
// I/O process writes must hold the formulas' values whatever the process
// count: the same file at 1, 2, 3 and 4 processes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_grid.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/model/io/output_test_support.hpp"

using namespace module_HYDRO_io;
using namespace module_mpp_land;
using tavren::Array2;
using tavren::Array3;
using tavren::NcFile;

namespace {

constexpr int gnx = 5, gny = 3, agg = 2;
constexpr int grnx = gnx * agg, grny = gny * agg;

bool io() {
    return my_id == io_id;
}

// Land cell (i, j) of this block -> value base + gi + 100 gj.
float land_value(float base, int i, int j) {
    return base + static_cast<float>(local_startx + i - 1) +
           100.0f * static_cast<float>(local_starty + j - 1);
}
float rt_value(float base, int i, int j) {
    return base + static_cast<float>(local_startx_rt + i - 1) +
           100.0f * static_cast<float>(local_starty_rt + j - 1);
}
// The same over the global grid, element (gi, gj) at (gj - 1) nx + gi - 1.
std::vector<float> global_field(float base, int nx, int ny, float scale = 1.0f) {
    std::vector<float> v(static_cast<std::size_t>(nx) * ny);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            v[static_cast<std::size_t>(j - 1) * nx + i - 1] =
                (base + static_cast<float>(i) + 100.0f * static_cast<float>(j)) * scale;
    return v;
}

std::vector<float> read_floats(const NcFile &f, const std::string &var, std::size_t rec = 0,
                               bool record = false) {
    const std::size_t n = static_cast<std::size_t>(grnx) * grny;
    std::vector<float> v(record ? n : f.inq_var(var).size());
    if (record)
        f.get_vara(var, {rec, 0, 0},
                   {1, static_cast<std::size_t>(grny), static_cast<std::size_t>(grnx)}, v);
    else
        f.get_var(var, v);
    return v;
}

class OutputGrid : public ::testing::Test {
  protected:
    // The decomposition is made for each test: every test starts from a reset.
    void SetUp() override {
        mpp_land_init();
        int nx = gnx, ny = gny;
        mpp_land_par_ini(1, nx, ny, agg);
        if (io())
            scratch_ = std::make_unique<output_test::Scratch>();
        output_rt_state::clear_state();
        auto &nl = module_namelist::nlst_rt(1);
        nl.startdate = "2026-06-01_00:00:00";
        nl.olddate = "2026-06-01_06:00:00";
        nl.DT = 300.0f;
        nl.OUT_DT = 60.0f;
        nl.IGRID = 1;
        nl.DXRT = 250.0f;
        nl.OVERBANK = 0;
        nl.DOMAIN_MSK_OPT = 0;
        auto &rt = module_RT_data::rt_domain(1);
        rt.out_counts = 7; // the hourly output of 06:00
        rt.ix = local_nx;
        rt.jx = local_ny;
        rt.ixrt = local_rt_nx;
        rt.jxrt = local_rt_ny;
    }
    void TearDown() override {
        output_rt_state::clear_state();
        tavren::set_message_stream(nullptr);
        scratch_.reset();
    }

    // The land-grid fields of NSOIL layers: stc k -> 1000 k, smc 2000 k + 0.5,
    // sh2ox 3000 k + 0.25, the five plain fields 10, 20, ... 50.
    static void fill_land(int nsoil) {
        auto &nl = module_namelist::nlst_rt(1);
        auto &rt = module_RT_data::rt_domain(1);
        nl.NSOIL = nsoil;
        for (auto *f : {&rt.stc, &rt.smc, &rt.sh2ox})
            f->allocate(local_nx, local_ny, nsoil);
        for (int k = 1; k <= nsoil; ++k)
            for (int j = 1; j <= local_ny; ++j)
                for (int i = 1; i <= local_nx; ++i) {
                    rt.stc(i, j, k) = land_value(1000.0f * k, i, j);
                    rt.smc(i, j, k) = land_value(2000.0f * k + 0.5f, i, j);
                    rt.sh2ox(i, j, k) = land_value(3000.0f * k + 0.25f, i, j);
                }
        float base = 10.0f;
        for (auto *f : {&rt.smcmax1, &rt.smcref1, &rt.smcwlt1, &rt.infxsrt, &rt.sfcheadrt}) {
            f->allocate(local_nx, local_ny);
            for (int j = 1; j <= local_ny; ++j)
                for (int i = 1; i <= local_nx; ++i)
                    (*f)(i, j) = land_value(base, i, j);
            base += 10.0f;
        }
    }

    std::unique_ptr<output_test::Scratch> scratch_;
};

// The routing-grid fields a caller hands over, filled by formula; the
// surface head is 0.5 + formula (so never negative), the maxima 7000, 8000.
struct RtFields {
    Array2<float> fx, fy, strm, head, lat, lon, bdry, maxh, accmaxh;
    RtFields() {
        int b = 0;
        for (auto *a : {&fx, &fy, &strm, &head, &lat, &lon, &bdry, &maxh, &accmaxh}) {
            a->allocate(local_rt_nx, local_rt_ny);
            for (int j = 1; j <= local_rt_ny; ++j)
                for (int i = 1; i <= local_rt_nx; ++i)
                    (*a)(i, j) = rt_value(1000.0f * static_cast<float>(b + 1), i, j);
            ++b; // fx 1000, fy 2000, ..., accmaxh 9000
        }
    }
    void write(std::string_view date, int split, std::string_view geo) {
        output_rt(1, split, local_rt_nx, local_rt_ny, date, fx, fy, strm, head, geo, lat, lon, 1,
                  bdry, maxh, accmaxh);
    }
};

std::string geo_file(const char *name) {
    return std::string(OUTPUT_NC_DIR) + "/output_" + name + ".nc";
}

TEST_F(OutputGrid, LandGridFileHoldsEveryLayerInNameOrder) {
    struct Case {
        int nsoil;
        const char *golden; // nullptr: names checked only
    };
    for (const Case c : {Case{4, "lsm_nsoil4.cdl"}, Case{12, nullptr}}) {
        SCOPED_TRACE(c.nsoil);
        fill_land(c.nsoil);
        const std::string name = output_file_name("2026-06-01_06:00:00", ".LSMOUT_DOMAIN", 1);
        EXPECT_EQ(name, "202606010600.LSMOUT_DOMAIN1");
        output_lsm(name + "   ", 1);
        if (!io())
            continue;
        if (c.golden)
            output_test::expect_header(name, c.golden);
        if (output_test::have_xarray()) {
            EXPECT_EQ(output_test::xarray_eval(name, "len(ds.data_vars)"),
                      std::to_string(3 * c.nsoil + 5) + "\n");
        }
        const NcFile f = NcFile::open(name);
        EXPECT_EQ(f.has_var("stc9"), c.nsoil >= 9);
        EXPECT_EQ(f.has_var("stc10"), c.nsoil >= 10);
        EXPECT_EQ(f.dimlen("depth"), static_cast<std::size_t>(c.nsoil));
        for (int k = 1; k <= c.nsoil; ++k) {
            EXPECT_EQ(read_floats(f, "stc" + std::to_string(k)),
                      global_field(1000.0f * k, gnx, gny));
            EXPECT_EQ(read_floats(f, "smc" + std::to_string(k)),
                      global_field(2000.0f * k + 0.5f, gnx, gny));
            EXPECT_EQ(read_floats(f, "sh2ox" + std::to_string(k)),
                      global_field(3000.0f * k + 0.25f, gnx, gny));
        }
        float base = 10.0f;
        for (const char *v : {"smcmax1", "smcref1", "smcwlt1", "infxsrt", "sfcheadrt"}) {
            EXPECT_EQ(read_floats(f, v), global_field(base, gnx, gny)) << v;
            base += 10.0f;
        }
    }
    if (io()) {
        EXPECT_EQ(scratch_->names(), std::set<std::string>{"202606010600.LSMOUT_DOMAIN1"});
    }
}

TEST_F(OutputGrid, LandGridCreateFailureStopsEveryProcess) {
    fill_land(4);
    tavren::ThrowOnStop stop;
    // Every process learns the I/O process's failed create and stops.
    EXPECT_THROW(output_lsm("no_such_directory/202606010600.LSMOUT_DOMAIN1", 1), tavren::FatalStop);
}

TEST_F(OutputGrid, RoutingGridFileOneRecord) {
    RtFields in;
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    in.write("2026-06-01_06:00:00", 1, geo_file("no_such_geo"));
    EXPECT_EQ(output_rt_state::OUTPUT_COUNT, 0);
    // The maximum of the interval starts again from 0; the run's maximum stays.
    for (std::size_t k = 0; k < in.maxh.size(); ++k) {
        EXPECT_EQ(in.maxh.data()[k], 0.0f);
        EXPECT_GT(in.accmaxh.data()[k], 0.0f);
    }
    if (!io())
        return;
    const std::string name = "202606010600.RTOUT_DOMAIN1";
    EXPECT_EQ(scratch_->names(), std::set<std::string>{name});
    output_test::expect_header(name, "rt_plain.cdl");
    const NcFile f = NcFile::open(name);
    std::vector<int> t(1);
    f.get_var("time", t);
    // The seventh hourly output: 06:00, as the file's name says, though the
    // model step is 300 s.
    EXPECT_EQ(t[0], 21600); // (7 - 1) x 60 x OUT_DT
    std::vector<double> x(grnx), y(grny);
    f.get_var("x", x);
    f.get_var("y", y);
    EXPECT_EQ(x.front(), 1.0);
    EXPECT_EQ(x.back(), grnx);
    EXPECT_EQ(y.back(), grny);
    EXPECT_EQ(read_floats(f, "lat"), global_field(5000.0f, grnx, grny));
    EXPECT_EQ(read_floats(f, "lon"), global_field(6000.0f, grnx, grny));
    EXPECT_EQ(read_floats(f, "Q_SFCFLX_X", 0, true), global_field(1000.0f, grnx, grny, 62500.0f));
    EXPECT_EQ(read_floats(f, "Q_SFCFLX_Y", 0, true), global_field(2000.0f, grnx, grny, 62500.0f));
    EXPECT_EQ(read_floats(f, "QSTRMVOLRT", 0, true), global_field(3000.0f, grnx, grny));
    EXPECT_EQ(read_floats(f, "sfcheadsubrt", 0, true), global_field(4000.0f, grnx, grny));
    EXPECT_EQ(read_floats(f, "QBDRYRT", 0, true), global_field(7000.0f, grnx, grny));
    EXPECT_EQ(read_floats(f, "maxsfchead", 0, true), global_field(8000.0f, grnx, grny));
    EXPECT_EQ(read_floats(f, "accmaxsfchead", 0, true), global_field(9000.0f, grnx, grny));
    if (output_test::have_xarray()) {
        EXPECT_EQ(output_test::xarray_eval(name, "str(ds.time.values[0])[:19]"),
                  "2026-06-01T06:00:00\n");
    }
}

TEST_F(OutputGrid, RoutingGridSwitchedOffDoesNothing) {
    RtFields in;
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    testing::internal::CaptureStdout();
    output_rt(1, 1, local_rt_nx, local_rt_ny, "2026-06-01_06:00:00", in.fx, in.fy, in.strm, in.head,
              geo_file("no_such_geo"), in.lat, in.lon, 0, in.bdry, in.maxh, in.accmaxh);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(msgs.str(), "");
    EXPECT_EQ(in.maxh(1, 1), rt_value(8000.0f, 1, 1)); // not reset either
    if (io()) {
        EXPECT_TRUE(scratch_->names().empty());
    }
}

// A negative surface head is reported, cell by cell, by the process holding
// it; the value is written as it is.
TEST_F(OutputGrid, NegativeSurfaceHeadIsReported) {
    RtFields in;
    in.head(2, 1) = -0.5f;
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    in.write("2026-06-01_06:00:00", 1, geo_file("geo_plain"));
    const std::string m = msgs.str();
    const auto at = m.find("check negative sfc, v, i,j");
    ASSERT_NE(at, std::string::npos);
    const std::string line = m.substr(at, m.find('\n', at) - at);
    EXPECT_NE(line.find("-0.5"), std::string::npos) << line;
    EXPECT_NE(line.find("before write SFCHEADSUBRT"), std::string::npos) << line;
    EXPECT_EQ(m.find("check negative sfc", at + 1), std::string::npos);
}

TEST_F(OutputGrid, RoutingGridMissingGeoFileIsReportedOnEveryProcess) {
    RtFields in;
    testing::internal::CaptureStdout();
    in.write("2026-06-01_06:00:00", 1, geo_file("no_such_geo"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Problem opening geo_finegrid file: '" + geo_file("no_such_geo") + "'"),
              std::string::npos);
    EXPECT_NE(out.find("HIRES_OUTPUT will not be georeferenced..."), std::string::npos);
}

TEST_F(OutputGrid, RoutingGridOverbankProjectionAndBasinMask) {
    auto &nl = module_namelist::nlst_rt(1);
    auto &rt = module_RT_data::rt_domain(1);
    nl.OVERBANK = 2;
    nl.DOMAIN_MSK_OPT = 1;
    rt.floodMsk2d.allocate(local_rt_nx, local_rt_ny);
    rt.floodMsk2d_acc.allocate(local_rt_nx, local_rt_ny);
    rt.basn_msk.allocate(local_rt_nx, local_rt_ny);
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i) {
            rt.floodMsk2d(i, j) = rt_value(10000.0f, i, j);
            rt.floodMsk2d_acc(i, j) = rt_value(11000.0f, i, j);
            // Outside the basin: global column 1.
            rt.basn_msk(i, j) = local_startx_rt + i - 1 == 1 ? -1 : 1;
        }
    RtFields in;
    in.write("2026-06-01_06:00:00", 1, geo_file("geo_lambert"));
    // The caller's arrays: the run's maximum is 0 outside the basin.
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i) {
            EXPECT_EQ(in.accmaxh(i, j), rt.basn_msk(i, j) < 0 ? 0.0f : rt_value(9000.0f, i, j));
            EXPECT_EQ(rt.floodMsk2d(i, j), 0.0f);
            EXPECT_EQ(rt.floodMsk2d_acc(i, j), rt_value(11000.0f, i, j));
        }
    nl.OVERBANK = 0;
    nl.DOMAIN_MSK_OPT = 0;
    if (!io())
        return;
    const std::string name = "202606010600.RTOUT_DOMAIN1";
    output_test::expect_header(name, "rt_overbank_lambert.cdl");
    const NcFile f = NcFile::open(name);
    std::vector<float> acc = global_field(9000.0f, grnx, grny);
    std::vector<float> maxh = global_field(8000.0f, grnx, grny);
    for (int j = 0; j < grny; ++j)
        acc[static_cast<std::size_t>(j) * grnx] = maxh[static_cast<std::size_t>(j) * grnx] = 0.0f;
    EXPECT_EQ(read_floats(f, "accmaxsfchead", 0, true), acc);
    EXPECT_EQ(read_floats(f, "maxsfchead", 0, true), maxh);
    EXPECT_EQ(read_floats(f, "floodMsk2d", 0, true), global_field(10000.0f, grnx, grny));
    EXPECT_EQ(read_floats(f, "floodMsk2d_acc", 0, true), global_field(11000.0f, grnx, grny));
}

TEST_F(OutputGrid, RoutingGridWithoutProjectionVariable) {
    RtFields in;
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    in.write("2026-06-01_06:00:00", 1, geo_file("geo_plain"));
    if (!io())
        return;
    // Written as a file without a projection: nothing to copy it from.
    output_test::expect_header("202606010600.RTOUT_DOMAIN1", "rt_plain.cdl");
}

TEST_F(OutputGrid, SplitFilesCollectTheirRecordsAndEachHasItsTime) {
    auto &rt = module_RT_data::rt_domain(1);
    module_namelist::nlst_rt(1).DT = 3600.0f;
    const char *dates[] = {"2026-06-01_00:00:00", "2026-06-01_01:00:00", "2026-06-01_02:00:00"};
    struct Case {
        int split;
        std::vector<std::string> files;     // after the three calls and the close
        std::vector<std::vector<int>> time; // per file
    };
    const Case cases[] = {
        {3, {"202606010000.RTOUT_DOMAIN1"}, {{0, 3600, 7200}}},
        {2, {"202606010000.RTOUT_DOMAIN1", "202606010200.RTOUT_DOMAIN1"}, {{0, 3600}, {7200}}},
        {1,
         {"202606010000.RTOUT_DOMAIN1", "202606010100.RTOUT_DOMAIN1", "202606010200.RTOUT_DOMAIN1"},
         {{0}, {3600}, {7200}}},
        // Never full: one file, closed at the end of the run.
        {0, {"202606010000.RTOUT_DOMAIN1"}, {{0, 3600, 7200}}},
    };
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.split);
        if (io())
            for (const auto &e : std::filesystem::directory_iterator(scratch_->dir()))
                std::filesystem::remove(e.path());
        RtFields in;
        for (int k = 0; k < 3; ++k) {
            rt.out_counts = k + 1;
            in.write(dates[k], c.split, geo_file("geo_plain"));
            // A split still filling is not under its name yet.
            if (io() && k == 0 && c.split != 1) {
                EXPECT_FALSE(std::filesystem::exists(c.files[0]));
            }
        }
        output_rt_close();
        if (!io())
            continue;
        std::set<std::string> want(c.files.begin(), c.files.end());
        EXPECT_EQ(scratch_->names(), want);
        for (std::size_t fi = 0; fi < c.files.size(); ++fi) {
            const NcFile f = NcFile::open(c.files[fi]);
            std::vector<int> t(f.dimlen("time"));
            f.get_var("time", t);
            EXPECT_EQ(t, c.time[fi]) << c.files[fi];
            // No ponding after the first call: the interval maxima are 0.
            for (std::size_t r = 0; r < t.size(); ++r) {
                const bool first_record = fi == 0 && r == 0;
                const auto m = read_floats(f, "maxsfchead", r, true);
                EXPECT_EQ(m, first_record ? global_field(8000.0f, grnx, grny)
                                          : std::vector<float>(m.size(), 0.0f));
                EXPECT_EQ(read_floats(f, "accmaxsfchead", r, true),
                          global_field(9000.0f, grnx, grny));
            }
        }
        if (c.split == 3 && output_test::have_xarray()) {
            EXPECT_EQ(output_test::xarray_eval(c.files[0], "[str(v)[:19] for v in ds.time.values]"),
                      "['2026-06-01T00:00:00', '2026-06-01T01:00:00', '2026-06-01T02:00:00']\n");
        }
    }
}

// The coordinates are gathered only when some process's block changed: one
// file per output time, a cell of lat changed between them on the processes
// holding it (its owner and the neighbours whose halo it is) must reach the
// next file, also where only its sign bit changed (-0.0 to 0.0).
TEST_F(OutputGrid, CoordinatesChangedOnSomeProcessesReachTheNextFile) {
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    RtFields in;
    constexpr int ci = grnx - 1, cj = grny; // owned by the last process
    const int li = ci - local_startx_rt + 1, lj = cj - local_starty_rt + 1;
    const bool holds = li >= 1 && li <= local_rt_nx && lj >= 1 && lj <= local_rt_ny;
    struct Case {
        const char *date;
        float cell; // lat of (ci, cj) in this call; NaN: the formula
    };
    const float formula = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{"2026-06-01_06:00:00", formula},
                          {"2026-06-01_07:00:00", formula},
                          {"2026-06-01_08:00:00", -0.0f},
                          {"2026-06-01_09:00:00", 0.0f},
                          {"2026-06-01_10:00:00", 42.0f}};
    std::vector<std::string> files;
    for (const Case &c : cases) {
        if (holds)
            in.lat(li, lj) = std::isnan(c.cell) ? rt_value(5000.0f, li, lj) : c.cell;
        in.write(c.date, 1, geo_file("geo_plain"));
        // "2026-06-01_06:00:00" -> "202606010600.RTOUT_DOMAIN1"
        const std::string d(c.date);
        files.push_back(d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) +
                        d.substr(14, 2) + ".RTOUT_DOMAIN1");
    }
    if (!io())
        return;
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k]);
        const NcFile f = NcFile::open(files[k]);
        std::vector<float> want = global_field(5000.0f, grnx, grny);
        const std::size_t cell = static_cast<std::size_t>(cj - 1) * grnx + ci - 1;
        if (!std::isnan(cases[k].cell))
            want[cell] = cases[k].cell;
        const std::vector<float> lat = read_floats(f, "lat");
        EXPECT_EQ(lat, want);
        EXPECT_EQ(std::signbit(lat[cell]), std::signbit(want[cell]));
        EXPECT_EQ(read_floats(f, "lon"), global_field(6000.0f, grnx, grny));
    }
}

TEST_F(OutputGrid, RoutingGridCreateFailureStopsEveryProcess) {
    RtFields in;
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    // The I/O process works in a directory that no longer exists.
    if (io()) {
        std::filesystem::create_directory("gone");
        std::filesystem::current_path("gone");
        std::filesystem::remove(scratch_->dir() / "gone");
    }
    {
        tavren::ThrowOnStop stop;
        EXPECT_THROW(in.write("2026-06-01_06:00:00", 1, geo_file("geo_plain")), tavren::FatalStop);
    }
    if (io())
        std::filesystem::current_path(scratch_->dir());
}

// A write that fails (the file system refuses to let the file grow) stops the
// run and leaves the file of the same name from before as it was. One process:
// the stop on the I/O process alone would leave the others waiting.
TEST_F(OutputGrid, FailedWritesKeepThePreviousFiles) {
    if (numprocs > 1)
        GTEST_SKIP() << "one process only";
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    fill_land(4);
    RtFields in;
    const std::string lsm = "202606010600.LSMOUT_DOMAIN1", rtf = "202606010600.RTOUT_DOMAIN1";
    output_lsm(lsm, 1);
    in.write("2026-06-01_06:00:00", 1, geo_file("geo_plain"));
    const std::string lsm_before = output_test::read_file(lsm);
    const std::string rt_before = output_test::read_file(rtf);
    fill_land(5); // a different file, were it written
    {
        tavren::ThrowOnStop stop;
        output_test::FileSizeLimit limit(1024);
        EXPECT_THROW(output_lsm(lsm, 1), tavren::FatalStop);
        EXPECT_THROW(in.write("2026-06-01_06:00:00", 1, geo_file("geo_plain")), tavren::FatalStop);
    }
    output_rt_state::clear_state(); // drops the unfinished file, as the end of the run would
    EXPECT_EQ(output_test::read_file(lsm), lsm_before);
    EXPECT_EQ(output_test::read_file(rtf), rt_before);
    EXPECT_EQ(scratch_->names(), (std::set<std::string>{lsm, rtf}));
    EXPECT_NE(msgs.str().find("writing \""), std::string::npos);
}

} // namespace
