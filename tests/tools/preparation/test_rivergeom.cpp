// rivergeom end to end on a 6 x 5 routing grid (one basin whose only channel
// cell lies in the file's first, northern row) and a latitude-longitude land
// grid of one-degree routing cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::run_tool;

std::vector<float> grid(const std::string &file, const char *var) {
    const auto f = tavren::NcFile::open(file);
    std::vector<float> v(30);
    f.get_var(var, v);
    return v;
}
float at(const std::vector<float> &g, int i, int j) {
    return g[static_cast<std::size_t>((j - 1) * 6 + (i - 1))];
}

class Rivergeom : public ::testing::Test {
  protected:
    void SetUp() override { dir_.enter(); }
    tavren::testing::ToolResult run(const std::string &shape, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{fixture(shape).string(), fixture("rg_fulldom.nc").string(),
                                      fixture("rg_geo.nc").string(), "geom.nc", "1000"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_tool(RIVERGEOM_EXE, args);
    }
    tavren::testing::ScratchDir dir_;
};

TEST_F(Rivergeom, PointsAveragedPerCellThenPerBasinOntoTheChannelCell) {
    // Widths 10, 20, 30 in one cell: 20, and the second and third points are
    // reported. The basin's channel cell lies in the file's first row, the
    // output's last (row 5).
    auto r = run("rg_shape.nc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" No seg_info file input ... "), std::string::npos);
    EXPECT_NE(r.out.find(" map projection is CE"), std::string::npos);
    int reports = 0;
    const std::string point = "   2.000000       3.000000    ";
    for (std::size_t p = r.out.find(point); p != std::string::npos; p = r.out.find(point, p + 1))
        ++reports;
    EXPECT_EQ(reports, 2) << r.out;
    auto w = grid("geom.nc", "width2d");
    EXPECT_FLOAT_EQ(at(w, 6, 5), 20.0f);
    EXPECT_FLOAT_EQ(at(grid("geom.nc", "depth2d"), 6, 5), 2.0f);
    // 0.0 is stored as -99999.0.
    EXPECT_EQ(at(w, 1, 1), -99999.0f);
    EXPECT_FALSE(fs::exists("geom.ncorg.nc"));
    const auto h = run_tool("/usr/bin/env", {"ncdump", "-h", "geom.nc"});
    EXPECT_EQ(h.out, "netcdf geom {\ndimensions:\n\twest_east = 6 ;\n\tsouth_north = 5 ;\n"
                     "variables:\n\tfloat width2d(south_north, west_east) ;\n"
                     "\tfloat depth2d(south_north, west_east) ;\n}\n");
    // Cells of 10 (one point) and 30 (three points): the basin cell gets 20,
    // the mean of the cell means. The earlier output is read back first.
    r = run("rg_shape2.nc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FLOAT_EQ(at(grid("geom.nc", "width2d"), 6, 5), 20.0f);
}

TEST_F(Rivergeom, TheNetworkFillsMissingValuesAndRaisesThemDownstream) {
    struct Case {
        const char *seg;
        int row;
        std::vector<float> widths;
    };
    const Case cases[] = {
        // Missing, 5, missing, 3, missing along a chain: 5 everywhere.
        {"rg_chain_seg.nc", 1, {5, 5, 5, 5, 5}},
        // 1 and 2 join in 3, which flows into 4: 10, 20, 20, 20.
        {"rg_confluence_seg.nc", 2, {10, 20, 20, 20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seg);
        fs::copy_file(fixture("rg_earlier.nc"), "geom.nc", fs::copy_options::overwrite_existing);
        const auto r = run("rg_shape_none.nc", {fixture(c.seg).string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto w = grid("geom.nc", "width2d");
        for (std::size_t k = 0; k < c.widths.size(); ++k)
            EXPECT_EQ(at(w, static_cast<int>(k) + 1, c.row), c.widths[k]) << "node " << k + 1;
        // A value of the earlier output that nothing touches stays.
        EXPECT_EQ(at(w, 6, 4), 7.0f);
        // The state before the passes, as it was.
        EXPECT_EQ(at(grid("geom.ncorg.nc", "width2d"), 1, c.row), c.row == 1 ? -99999.0f : 10.0f);
    }
}

TEST_F(Rivergeom, BadArgumentsAndNetworksStop) {
    EXPECT_NE(run_tool(RIVERGEOM_EXE, {"a", "b", "c"}).status, 0);
    fs::copy_file(fixture("rg_earlier.nc"), "geom.nc", fs::copy_options::overwrite_existing);
    const auto r = run("rg_shape_none.nc", {fixture("rg_cycle_seg.nc").string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cycle through node"), std::string::npos) << r.err;
    // The earlier output is left as it was.
    EXPECT_EQ(at(grid("geom.nc", "width2d"), 2, 1), 5.0f);
    // The diagnostic file is not written either: the cycle is found first.
    EXPECT_FALSE(fs::exists("geom.ncorg.nc"));
    // An existing output that is no netCDF file: the reader says so and
    // fills the starting values with -9999.0, which stays where nothing new
    // comes.
    std::ofstream("geom.nc") << "not netcdf\n";
    const auto z = run("rg_shape.nc");
    ASSERT_EQ(z.status, 0) << z.err;
    EXPECT_NE(z.out.find("get2d_real: failed to open the netcdf file: geom.nc"), std::string::npos)
        << z.out;
    EXPECT_EQ(at(grid("geom.nc", "width2d"), 1, 1), -9999.0f);
    EXPECT_FLOAT_EQ(at(grid("geom.nc", "width2d"), 6, 5), 20.0f);
}

// Inputs that would give a useless or silently wrong file: the tool stops
// with a message naming file and variable and writes nothing.
TEST_F(Rivergeom, UnusableInputsStopWithNothingWritten) {
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    auto set_first = [](const char *file, const char *var, auto value, std::size_t n) {
        auto f = tavren::NcFile::open(file, tavren::NcMode::Write);
        std::vector<decltype(value)> v(n);
        f.get_var(var, v);
        v[0] = value;
        f.put_var(var, v);
    };
    const struct {
        const char *name;
        const char *fulldom, *geo;
        std::function<void()> setup;
        const char *message;
        std::string dxrt = "1000", seg = fixture("rg_chain_seg.nc").string();
    } cases[] = {
        {"basn_msk across", "rg_fulldom_basn_xy.nc", "rg_geo.nc", [] {}, "\"basn_msk\""},
        {"XLAT_M one row", "rg_fulldom.nc", "rg_geo_short.nc", [] {}, "\"XLAT_M\""},
        {"NaN XLAT_M", "rg_fulldom.nc", "rg_geo.nc", [&] { set_first("geo.nc", "XLAT_M", nan, 9); },
         "\"XLAT_M\" in \"geo.nc\": nan"},
        {"NaN WIDTH", "rg_fulldom.nc", "rg_geo.nc",
         [&] { set_first("shape.nc", "WIDTH", static_cast<double>(nan), 3); },
         "\"WIDTH\" in \"shape.nc\": nan"},
        // A spacing that places no point: the output would lose the shape.
        {"dxrt 0", "rg_fulldom.nc", "rg_geo.nc", [] {},
         "argument 5: dxrt = \"0\" is not a positive grid spacing", "0"},
        {"dxrt negative", "rg_fulldom.nc", "rg_geo.nc", [] {},
         "argument 5: dxrt = \"-1000\" is not a positive grid spacing", "-1000"},
        // A segment file that is named must be there: no silent run
        // without the network fill.
        {"segment file absent", "rg_fulldom.nc", "rg_geo.nc", [] {},
         "argument 6: the segment file seg_typo.nc does not exist", "1000", "seg_typo.nc"},
        {"segment file a directory", "rg_fulldom.nc", "rg_geo.nc",
         [] { fs::create_directory("seg_dir.nc"); },
         "argument 6: the segment file seg_dir.nc is not a regular file", "1000", "seg_dir.nc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &e : fs::directory_iterator("."))
            fs::remove_all(e.path());
        fs::copy_file(fixture("rg_shape.nc"), "shape.nc");
        fs::copy_file(fixture(c.fulldom), "fulldom.nc");
        fs::copy_file(fixture(c.geo), "geo.nc");
        c.setup();
        const auto r =
            run_tool(RIVERGEOM_EXE, {"shape.nc", "fulldom.nc", "geo.nc", "geom.nc", c.dxrt, c.seg});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists("geom.nc"));
        EXPECT_FALSE(fs::exists("geom.ncorg.nc"));
    }
}

// Basin ids need not be small: one far above the cell count is a basin
// like any other.
TEST_F(Rivergeom, AHugeBasinIdIsABasinLikeAnyOther) {
    fs::copy_file(fixture("rg_fulldom.nc"), "fulldom.nc");
    {
        auto f = tavren::NcFile::open("fulldom.nc", tavren::NcMode::Write);
        f.put_var("basn_msk", std::vector<int>(30, 2000000000));
    }
    // With the memory of an ordinary run: no table as long as the id.
    const auto r =
        run_tool("/bin/sh", {"-c", "ulimit -v 4000000 && exec \"$0\" \"$@\"", RIVERGEOM_EXE,
                             fixture("rg_shape.nc").string(), "fulldom.nc",
                             fixture("rg_geo.nc").string(), "geom.nc", "1000"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FLOAT_EQ(at(grid("geom.nc", "width2d"), 6, 5), 20.0f);
}

} // namespace
