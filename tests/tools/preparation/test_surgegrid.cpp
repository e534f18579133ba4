// surgegrid end to end on a latitude-longitude land grid of one-degree cells
// (DX 1000, factor 1) and 6 x 3 routing grids whose western half is sea.
// Values are checked in the file's millimetres, rows from the south.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/text_files.hpp"
#include "tools/preparation/surgegrid/module_stormsurge.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::run_tool;
using tavren::testing::slurp;
using Rows = std::vector<std::vector<float>>; // rows south to north, in mm

Rows rows(const std::string &file, const char *var) {
    const auto f = tavren::NcFile::open(file);
    const auto nx = f.dimlen("ix"), ny = f.dimlen("jx");
    std::vector<float> v(nx * ny);
    f.get_var(var, v);
    Rows r(ny);
    for (std::size_t j = 0; j < ny; ++j)
        r[j].assign(v.begin() + static_cast<long>(j * nx),
                    v.begin() + static_cast<long>((j + 1) * nx));
    return r;
}

class Surgegrid : public ::testing::Test {
  protected:
    void SetUp() override { dir_.enter(); }
    tavren::testing::ToolResult run(const std::string &fulldom, const std::string &points, int opt,
                                    const std::string &geo = "sg_geo.nc") {
        return run_tool(SURGEGRID_EXE,
                        {fixture(geo).string(),
                         fulldom == "none" ? "none" : fixture(fulldom).string(),
                         fixture(points).string(), "wave.nc", "1", std::to_string(opt)});
    }
    tavren::testing::ScratchDir dir_;
};

constexpr float U = -99000.0f;   // unreached
constexpr float C = -9999000.0f; // cleared by the river mode

TEST_F(Surgegrid, SeaSpreadingAndTheMaskExtension) {
    // Option 0, land at 1.0: the sea takes 2.0, the land touching it 0.
    auto r = run("sg_land1.nc", "sg_point_sea2.txt", 0);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<float> row1 = {2000, 2000, 2000, 0, U, U};
    EXPECT_EQ(rows("wave.nc", "waveHeight"), Rows(3, row1));
    EXPECT_EQ(rows("wave.nc", "maskHeight"), Rows(3, row1));
    EXPECT_NE(r.out.find(" ii,jj,elevation           2           2  -1.000000    "),
              std::string::npos)
        << r.out;
    // Land at 3.0: the deficit -1.0 on the coast.
    r = run("sg_land3.nc", "sg_point_sea2.txt", 0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(rows("wave.nc", "waveHeight"),
              Rows(3, std::vector<float>{2000, 2000, 2000, -1000, U, U}));
    // Option 1: the mask over every connected cell lower than 2.0.
    r = run("sg_land1.nc", "sg_point_sea2.txt", 1);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(rows("wave.nc", "waveHeight"), Rows(3, row1));
    EXPECT_EQ(rows("wave.nc", "maskHeight"), Rows(3, std::vector<float>(6, 2000)));
    r = run("sg_land3.nc", "sg_point_sea2.txt", 1);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(rows("wave.nc", "maskHeight"),
              Rows(3, std::vector<float>{2000, 2000, 2000, U, U, U}));
    const auto h = run_tool("/usr/bin/env", {"ncdump", "-h", "wave.nc"});
    EXPECT_EQ(h.out, "netcdf wave {\ndimensions:\n\tix = 6 ;\n\tjx = 3 ;\nvariables:\n"
                     "\tfloat waveHeight(jx, ix) ;\n\tfloat maskHeight(jx, ix) ;\n}\n");
}

TEST_F(Surgegrid, LowLandFloodStopsAtTheRidge) {
    // Sea at -1.0, a plain at 1.0, a ridge at 3.0 and a hollow at 0.5 behind it.
    const auto r = run("sg_plain.nc", "sg_point_coast.txt", 4);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(rows("wave.nc", "waveHeight"),
              Rows(3, std::vector<float>{2000, 2000, 1000, 1000, U, U}));
    EXPECT_EQ(rows("wave.nc", "maskHeight"),
              Rows(3, std::vector<float>{2000, 2000, 2000, 2000, U, U}));
}

TEST_F(Surgegrid, RiverSpreadingFollowsTheChannel) {
    // A channel rising 0.5, 1.0, 1.5, 2.5, 4.0 inland from the coast in the
    // middle row, banks at 3.0; option 3.
    auto r = run("sg_river.nc", "sg_point_coast.txt", 3);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Rows wave3 = {
        {2000, C, C, C, C, C}, {2000, 1500, 1000, 500, U, U}, {2000, C, C, C, C, C}};
    const Rows mask3 = {{2000, 2000, 2000, 2000, C, C},
                        {2000, 2000, 2000, 2000, 2000, U},
                        {2000, 2000, 2000, 2000, C, C}};
    EXPECT_EQ(rows("wave.nc", "waveHeight"), wave3);
    EXPECT_EQ(rows("wave.nc", "maskHeight"), mask3);
    const std::string three = slurp("wave.nc");
    // Every option but 0, 1, 2 and 4 is this mode with the mask kept.
    for (const int opt : {5, -1, 99}) {
        SCOPED_TRACE(opt);
        ASSERT_EQ(run("sg_river.nc", "sg_point_coast.txt", opt).status, 0);
        EXPECT_EQ(slurp("wave.nc"), three);
    }
    // Option 2 clears the mask on land.
    r = run("sg_river.nc", "sg_point_coast.txt", 2);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(rows("wave.nc", "waveHeight"), wave3);
    EXPECT_EQ(rows("wave.nc", "maskHeight"), Rows(3, std::vector<float>{2000, C, C, C, C, C}));
}

TEST_F(Surgegrid, PlacementLandGridModeAndFailures) {
    // x = 0.6 is dropped, 1.99 goes to column 1, the last point in a cell wins
    // (a negative height too), a point on land stays where it is.
    auto r = run("sg_land1.nc", "sg_points_place.txt", 0);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto w = rows("wave.nc", "waveHeight");
    EXPECT_EQ(w[0][0], -3000.0f);
    EXPECT_EQ(w[2][5], 4000.0f);
    EXPECT_EQ(w[1][1], U);
    // No routing-grid file: the land grid, "waveHeight" only; a lake and the
    // ring of land touching it take the height.
    r = run("none", "sg_point_lake.txt", 0, "sg_geo_lake.nc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("the wave height is gridded on the land grid"), std::string::npos);
    {
        const auto f = tavren::NcFile::open("wave.nc");
        EXPECT_FALSE(f.has_var("maskHeight"));
    }
    w = rows("wave.nc", "waveHeight");
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[3], (std::vector<float>{U, 1500, 1500, 1500, 1500, 1500, U}));
    EXPECT_EQ(w[1], (std::vector<float>{U, U, 1500, 1500, 1500, U, U}));
    EXPECT_EQ(w[0], std::vector<float>(7, U));
    // A header line in the point file, too few arguments, an output that
    // cannot be written: non-zero exits.
    const std::string before = slurp("wave.nc");
    r = run("sg_land1.nc", "sg_points_header.txt", 0);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("sg_points_header.txt"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("wave.nc"), before);
    EXPECT_NE(run_tool(SURGEGRID_EXE, {"a", "b", "c"}).status, 0);
    r = run_tool(SURGEGRID_EXE,
                 {fixture("sg_geo.nc").string(), fixture("sg_land1.nc").string(),
                  fixture("sg_point_sea2.txt").string(), "no/such/dir/wave.nc", "1", "0"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no/such/dir/wave.nc"), std::string::npos) << r.err;
    r = run_tool(SURGEGRID_EXE, {fixture("sg_geo.nc").string(), fixture("sg_land1.nc").string(),
                                 fixture("sg_point_sea2.txt").string(), "w.nc", "0", "0"});
    EXPECT_NE(r.status, 0);
    // A factor that does not turn the land grid into the routing grid would
    // put the points on the wrong cells, or on none.
    for (const char *factor : {"2", "99999"}) {
        SCOPED_TRACE(factor);
        r = run_tool(SURGEGRID_EXE, {fixture("sg_geo.nc").string(), fixture("sg_land1.nc").string(),
                                     fixture("sg_point_sea2.txt").string(), "w.nc", factor, "0"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(
            r.err.find(std::string("the aggregation factor ") + factor + " does not fit the grids"),
            std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists("w.nc"));
    }
}

// A copy of fixture `from` named `to`, with element k of var set to value
// (var empty: none), or with the global attribute att set to value.
std::string spoiled(const std::string &from, const std::string &to, const std::string &var,
                    std::size_t k, float value, const std::string &att = "") {
    fs::copy_file(fixture(from), to, fs::copy_options::overwrite_existing);
    auto f = tavren::NcFile::open(to, tavren::NcMode::Write);
    if (!var.empty()) {
        std::vector<float> v(f.inq_var(var).size());
        f.get_var(var, v);
        v.at(k) = value;
        f.put_var(var, v);
    }
    if (!att.empty()) {
        f.redef();
        f.put_att(tavren::nc_global, att, value);
        f.enddef();
    }
    f.close();
    return fs::absolute(to).string();
}

// Bad points, a point file that is a directory, NaN in the land-grid or
// routing-grid file and a land grid without rows stop the run naming the
// file and the line or variable, and leave the output as it was.
TEST_F(Surgegrid, BadInputsStopAndLeaveTheOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string geo = fixture("sg_geo.nc").string(), fd = fixture("sg_land1.nc").string();
    {
        auto f = tavren::NcFile::create("geo_norows.nc", tavren::NcFormat::Classic);
        f.def_dim("west_east", 6);
        f.def_dim("south_north", 0);
        f.def_var("XLAT_M", tavren::NcType::Float, {"south_north", "west_east"});
        f.def_var("XLONG_M", tavren::NcType::Float, {"south_north", "west_east"});
        f.enddef();
        f.close();
    }
    fs::create_directory("points_dir");
    struct Case {
        std::string points, geo, fd, message;
    };
    const Case cases[] = {
        {"1.5,,2.0\n", geo, fd, "pts.txt, line 1: the longitude is empty"},
        {"1.5 1.5 /\n", geo, fd, "pts.txt, line 1: the height is empty"},
        {"1.5 1.5\n0.5 0.5 1.0\n0.6 0.6 1.0\n", geo, fd,
         "pts.txt, line 1: the line ends before the height"},
        {"\n1.5 1.5 2.0\n1.5 1.5 NaN\n", geo, fd, "pts.txt, line 3: the height is nan"},
        {"1.5 1.5 Inf\n", geo, "none", "pts.txt, line 1: the height is inf"},
        {"NaN 1.5 2.0\n", geo, fd, "pts.txt, line 1: the latitude is nan"},
        {"", geo, fd, "points_dir: it is a directory"},
        {"1.5 1.5 2.0\n", spoiled("sg_geo.nc", "g_lat.nc", "XLAT_M", 0, nan), fd,
         "g_lat.nc: XLAT_M at the first cell is nan"},
        {"1.5 1.5 2.0\n", spoiled("sg_geo.nc", "g_dx.nc", "", 0, nan, "DX"), fd,
         "g_dx.nc: the global attribute DX is nan"},
        // Told in the file's order: its first row is the northern one.
        {"1.5 1.5 2.0\n", geo, spoiled("sg_land1.nc", "fd_nan.nc", "TOPOGRAPHY", 13, nan),
         "fd_nan.nc: TOPOGRAPHY holds nan at x 2, y 3"},
        {"1.5 1.5 2.0\n", fs::absolute("geo_norows.nc").string(), fd,
         "the dimension south_north has length 0"},
        {"1.5 1.5 2.0\n", fs::absolute("geo_norows.nc").string(), "none",
         "the dimension south_north has length 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::ofstream("wave.nc") << "OLD";
        std::ofstream("pts.txt") << c.points;
        const bool dir = c.message.find("directory") != std::string::npos;
        const auto r = run_tool(SURGEGRID_EXE,
                                {c.geo, c.fd, dir ? "points_dir" : "pts.txt", "wave.nc", "1", "4"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slurp("wave.nc"), "OLD");
    }
}

// The routines outside the tool's flow.
TEST(StormsurgeRoutines, DisaggregationAndNeighbourPull) {
    module_stormsurge::Grid land = {1.0f, -5.0f, 2.0f, 3.0f}, rt;
    module_stormsurge::disagrt(land, rt, 3, 2, 2);
    ASSERT_EQ(rt.size(), 36u);
    EXPECT_EQ(rt[0], 1.0f);
    EXPECT_EQ(rt[3], 0.0f) << "a negative land value gives a block of 0";
    EXPECT_EQ(rt[35], 3.0f);
    EXPECT_EQ(rt[6 * 3 + 2], 2.0f);
}

} // namespace
