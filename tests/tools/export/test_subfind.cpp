// subfind end to end on a latitude-longitude source grid of 200 x 150
// one-degree cells starting at (-60, 0).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using tavren::testing::fixture;
using tavren::testing::run_tool;

std::string fort19() {
    std::ifstream in("fort.19");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Subfind, TheChildsBoxWidenedByFiftyCellsAndClipped) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    struct Case {
        const char *child, *record;
    };
    const Case cases[] = {
        // Corners 10-12 N, 80-83 E: cells 81..84 and 71..73, widened by 50.
        {"subfind_dst.nc", "          31         134          21         123\n"},
        // Corners reaching the south-west and north-east edges: clipped.
        {"subfind_corner.nc", "           1         200           1         150\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.child);
        const auto r =
            run_tool(SUBFIND_EXE, {fixture("subfind_src.nc").string(), fixture(c.child).string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(" map projection is CE"), std::string::npos);
        EXPECT_EQ(fort19(), c.record);
    }
    const auto bad = run_tool(
        SUBFIND_EXE, {fixture("subfind_badproj.nc").string(), fixture("subfind_dst.nc").string()});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("MAP_PROJ = 6"), std::string::npos) << bad.err;
    // A child lying wholly west of the source grid, or one whose corners
    // project nowhere (a NaN latitude): no range, and no fort.19 written.
    // A source grid whose projection holds a NaN: every position would be
    // NaN.
    struct Bad {
        const char *cdl, *from, *to, *message;
    };
    const Bad bads[] = {{"subfind_dst.cdl", "XLONG_M = 80, 83, 80, 83",
                         "XLONG_M = -80, -83, -80, -83", "lies outside"},
                        {"subfind_dst.cdl", "XLAT_M = 10,", "XLAT_M = NaN,", "nan at cell (1, 1)"},
                        {"subfind_src.cdl", ":STAND_LON = 0.f", ":STAND_LON = NaNf",
                         "the global attribute STAND_LON is nan, not a finite number"}};
    for (const auto &b : bads) {
        SCOPED_TRACE(b.to);
        std::ifstream in(fixture(b.cdl));
        std::stringstream text;
        text << in.rdbuf();
        std::string cdl = text.str();
        const auto at = cdl.find(b.from);
        ASSERT_NE(at, std::string::npos);
        cdl.replace(at, std::string(b.from).size(), b.to);
        std::ofstream("bad.cdl") << cdl;
        ASSERT_EQ(run_tool("/usr/bin/env", {"ncgen", "-o", "bad.nc", "bad.cdl"}).status, 0);
        std::ofstream("fort.19") << "old\n";
        const bool src = std::string(b.cdl) == "subfind_src.cdl";
        const auto r = run_tool(SUBFIND_EXE, {src ? "bad.nc" : fixture("subfind_src.nc").string(),
                                              src ? fixture("subfind_dst.nc").string() : "bad.nc"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
        EXPECT_EQ(fort19(), "old\n");
    }
    const auto missing = run_tool(SUBFIND_EXE, {"absent.nc", fixture("subfind_dst.nc").string()});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("In get_file_dimension() - Problem opening file"),
              std::string::npos);
}

} // namespace
