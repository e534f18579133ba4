// gaugeseg end to end: a chain of nodes 1..5 (5 the outlet) in the middle
// row of a 6 x 3 latitude-longitude routing grid of one-degree cells, lake 1
// on node 2's cell, a gauge (its record over two lines) on node 4's cell.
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
#include "tests/support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::run_tool;
using tavren::testing::slurp;

std::vector<int> var(const char *name) {
    const auto f = tavren::NcFile::open("seg_info.nc");
    std::vector<int> v(5);
    f.get_var(name, v);
    return v;
}

class Gaugeseg : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.enter();
        fs::copy_file(fixture("gs_seg.nc"), "seg_info.nc");
    }
    tavren::testing::ToolResult run() {
        return run_tool(GAUGESEG_EXE, {fixture("gs_geo.nc").string(),
                                       fixture("gs_fulldom.nc").string(), "1000", "1"});
    }
    tavren::testing::ScratchDir dir_;
};

TEST_F(Gaugeseg, StationsLakesAndSegments) {
    fs::copy_file(fixture("station_list.txt"), "station_list.txt");
    auto r = run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(var("seg"), (std::vector<int>{2, 2, 4, 4, -99}));
    EXPECT_EQ(var("to_seg"), (std::vector<int>{-999, 4, -999, -99, -999}));
    EXPECT_EQ(var("station_mask"), (std::vector<int>{-9999, 2, -9999, 1, -9999}));
    EXPECT_EQ(var("obsList"), (std::vector<int>{2, 4, 0, 0, 0}));
    EXPECT_EQ(var("lake2seg")[0], 4);
    EXPECT_EQ(var("seg_lake_count")[3], 1);
    EXPECT_EQ(var("station_id")[3], 77);
    EXPECT_EQ(var("stationi")[3], 4);
    {
        const auto f = tavren::NcFile::open("seg_info.nc");
        EXPECT_EQ(f.get_att<int>(tavren::nc_global, "obs_num").value(), std::vector<int>{2});
    }
    EXPECT_TRUE(fs::exists("check2d.nc"));
    EXPECT_TRUE(fs::exists("lake_list.txt"));
    // A rerun on its own output changes nothing: the gauge is listed, the
    // lake node is not listed again.
    const auto seg = var("seg"), mask = var("station_mask"), list = var("obsList");
    r = run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("stationid found in stationList"), std::string::npos);
    EXPECT_EQ(var("seg"), seg);
    EXPECT_EQ(var("station_mask"), mask);
    EXPECT_EQ(var("obsList"), list);
    const auto f = tavren::NcFile::open("seg_info.nc");
    EXPECT_EQ(f.get_att<int>(tavren::nc_global, "obs_num").value(), std::vector<int>{2});
}

TEST_F(Gaugeseg, FourItemListsAndMissingFilesStop) {
    fs::copy_file(fixture("station_list4.txt"), "station_list.txt");
    const std::string before = slurp("seg_info.nc");
    auto r = run();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("four-value lists need ii and jj added"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("seg_info.nc"), before);
    fs::remove("station_list.txt");
    r = run();
    EXPECT_EQ(r.status, 231);
    EXPECT_NE(r.out.find("Error: station_list.txt does not exist. "), std::string::npos);
    EXPECT_EQ(slurp("seg_info.nc"), before);
    // A directory of that name is no list either (it would read as an empty
    // one and every output be rewritten without a gauge).
    fs::create_directory("station_list.txt");
    r = run();
    EXPECT_EQ(r.status, 231);
    EXPECT_NE(r.out.find("Error: station_list.txt is not a regular file. "), std::string::npos)
        << r.out;
    EXPECT_EQ(slurp("seg_info.nc"), before);
    for (const char *f : {"lake_list.txt", "check2d.nc"})
        EXPECT_FALSE(fs::exists(f)) << f;
    fs::remove("station_list.txt");
    EXPECT_NE(run_tool(GAUGESEG_EXE, {"a", "b"}).status, 0);
}

// Bad inputs and outputs that cannot be replaced: the tool stops with a
// message naming the culprit, before any of its three outputs is replaced
// and without leaving a temporary behind.
TEST_F(Gaugeseg, FailuresChangeNoFile) {
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *name;
        std::function<void()> setup;
        const char *message;
        const char *dx = "1000";
    } cases[] = {
        {"text obs_num",
         [] {
             auto f = tavren::NcFile::open("seg_info.nc", tavren::NcMode::Write);
             f.redef();
             f.put_att(tavren::nc_global, "obs_num", std::string_view("2"));
             f.enddef();
         },
         "obs_num"},
        // Found inside the lake reading, with the lake list in the making.
        {"lake number above n",
         [] {
             auto f = tavren::NcFile::open("seg_info.nc", tavren::NcMode::Write);
             f.put_var("LAKENODE", std::vector<int>{9, 0, 0, 0, 0});
         },
         "LAKENODE(1) = 9"},
        // Targets that cannot be renamed over: refused before seg_info.nc
        // is replaced.
        {"lake_list.txt a directory", [] { fs::create_directory("lake_list.txt"); },
         "lake_list.txt"},
        {"check2d.nc a directory", [] { fs::create_directory("check2d.nc"); }, "check2d.nc"},
        {"NaN reference latitude",
         [nan] {
             auto f = tavren::NcFile::open("geo.nc", tavren::NcMode::Write);
             std::vector<float> lat(18);
             f.get_var("XLAT_M", lat);
             lat[0] = nan;
             f.put_var("XLAT_M", lat);
         },
         "\"XLAT_M\" in \"geo.nc\": nan"},
        {"NaN station latitude",
         [] { std::ofstream("station_list.txt") << "nan -104.5 88 1 0 0\n"; },
         "station_list.txt, line 1"},
        // A spacing that places no gauge: refused at the argument.
        {"dxIn 0", [] {}, "argument 3: dxIn = \"0\" is not a positive grid spacing", "0"},
        {"dxIn negative", [] {}, "argument 3: dxIn = \"-1000\" is not a positive grid spacing",
         "-1000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &e : fs::directory_iterator("."))
            fs::remove_all(e.path());
        fs::copy_file(fixture("gs_seg.nc"), "seg_info.nc");
        fs::copy_file(fixture("gs_geo.nc"), "geo.nc");
        fs::copy_file(fixture("station_list.txt"), "station_list.txt");
        c.setup();
        const std::string before = slurp("seg_info.nc");
        const auto r =
            run_tool(GAUGESEG_EXE, {"geo.nc", fixture("gs_fulldom.nc").string(), c.dx, "1"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slurp("seg_info.nc"), before);
        for (const char *f : {"lake_list.txt", "check2d.nc"})
            EXPECT_FALSE(fs::is_regular_file(f)) << f;
        for (const auto &e : fs::directory_iterator("."))
            EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
}

} // namespace
