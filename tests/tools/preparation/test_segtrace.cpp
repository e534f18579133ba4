// segtrace end to end: a 4 x 4 routing grid draining south to the node of
// segment 5 at (2, 1), a node without a segment at (3, 3), a flow loop on the
// east edge and an interior cell without a direction at (3, 2).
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
#include "tests/tools/tool_test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::run_tool;

std::vector<int> var(const char *name, std::size_t n) {
    const auto f = tavren::NcFile::open("seg_info.nc");
    std::vector<int> v(n);
    f.get_var(name, v);
    return v;
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Segtrace, FlowPathsCarryTheirSegments) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("st_seg.nc"), "seg_info.nc");
    const auto r = run_tool(SEGTRACE_EXE, {fixture("st_fulldom.nc").string(), "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Rows from the south.
    EXPECT_EQ(var("seg_maskRt2d", 16), (std::vector<int>{-99, 5, -99, -99, //
                                                         5, 5, -99, -99,   //
                                                         5, 5, 5, -99,     //
                                                         5, 5, 5, -99}));
    EXPECT_EQ(var("seg_masklnd2d", 4), (std::vector<int>{5, -999, 5, 5}));
    // Only the interior cell without a direction warns.
    EXPECT_NE(r.out.find("warning no flow direction, i, j =            3           2           0"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("warning no flow direction, i, j =            4"), std::string::npos);
    {
        const auto f = tavren::NcFile::open("seg_info.nc");
        std::vector<float> kept(2);
        f.get_var("kept", kept);
        EXPECT_EQ(kept[1], 4.0f);
    }
}

TEST(Segtrace, MasksThatDoNotFitAndBadArgumentsStop) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("st_seg.nc"), "seg_info.nc");
    const std::string before = slurp("seg_info.nc");
    // Factor 1: a land mask of 4 x 4 does not fit the file's 2 x 2.
    auto r = run_tool(SEGTRACE_EXE, {fixture("st_fulldom.nc").string(), "1"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("seg_masklnd2d"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("seg_info.nc"), before);
    EXPECT_NE(run_tool(SEGTRACE_EXE, {fixture("st_fulldom.nc").string(), "0"}).status, 0);
    EXPECT_NE(run_tool(SEGTRACE_EXE, {"only"}).status, 0);
    fs::remove("seg_info.nc");
    r = run_tool(SEGTRACE_EXE, {fixture("st_fulldom.nc").string(), "2"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Error: seg_info.nc does not exist. "), std::string::npos);
    // Flow directions stored as reals: a NaN is no direction code.
    fs::copy_file(fixture("st_seg.nc"), "seg_info.nc");
    {
        auto f = tavren::NcFile::create("fd_real.nc", tavren::NcFormat::Classic);
        f.def_dim("x", 4);
        f.def_dim("y", 4);
        f.def_var("TOPOGRAPHY", tavren::NcType::Float, {"y", "x"});
        f.def_var("FLOWDIRECTION", tavren::NcType::Float, {"y", "x"});
        f.enddef();
        f.put_var("TOPOGRAPHY", std::vector<float>(16, 1.0f));
        std::vector<float> d(16, 4.0f);
        d[6] = std::numeric_limits<float>::quiet_NaN();
        f.put_var("FLOWDIRECTION", d);
        f.close();
    }
    r = run_tool(SEGTRACE_EXE, {"fd_real.nc", "2"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("FLOWDIRECTION"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nan at"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("seg_info.nc"), before);
}

// A routing-grid file whose TOPOGRAPHY or FLOWDIRECTION is missing or not a
// 4 x 4 grid stops before the trace: the readers' fill values would be taken
// for flow directions and written as masks. seg_info.nc stays as it was.
TEST(Segtrace, RoutingGridFieldsThatCannotBeReadStop) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("st_seg.nc"), "seg_info.nc");
    struct Case {
        const char *name, *var;
        bool topography_fits, direction_fits; // false: a grid of 4 x 2
        bool drop_topography, drop_direction;
    };
    const Case cases[] = {
        {"no FLOWDIRECTION", "FLOWDIRECTION", true, true, false, true},
        {"FLOWDIRECTION of 4 x 2", "FLOWDIRECTION", true, false, false, false},
        {"no TOPOGRAPHY", "TOPOGRAPHY", true, true, true, false},
        {"TOPOGRAPHY of 4 x 2", "TOPOGRAPHY", false, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "fd_bad.nc";
        {
            auto f = tavren::NcFile::create(file, tavren::NcFormat::Classic);
            f.def_dim("x", 4);
            f.def_dim("y", 4);
            f.def_dim("half", 2);
            if (!c.drop_topography)
                f.def_var("TOPOGRAPHY", tavren::NcType::Float,
                          {c.topography_fits ? "y" : "half", "x"});
            if (!c.drop_direction)
                f.def_var("FLOWDIRECTION", tavren::NcType::Int,
                          {c.direction_fits ? "y" : "half", "x"});
            f.enddef();
            if (!c.drop_topography)
                f.put_var("TOPOGRAPHY", std::vector<float>(c.topography_fits ? 16 : 8, 1.0f));
            if (!c.drop_direction)
                f.put_var("FLOWDIRECTION", std::vector<int>(c.direction_fits ? 16 : 8, 4));
            f.close();
        }
        const auto before = tavren::testing::snapshot(".");
        const auto r = run_tool(SEGTRACE_EXE, {file, "2"});
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.err.find(c.var), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("step 1"), std::string::npos) << r.out;
        EXPECT_EQ(tavren::testing::snapshot("."), before);
        fs::remove(file);
    }
}

} // namespace
