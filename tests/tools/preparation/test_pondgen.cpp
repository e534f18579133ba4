// pondgen end to end on a strip of four nodes 1 -> 2 -> 3 -> 4 along the
// southern row (heights 3, 2, 1, 0.5, a basin each), cells of 1 km2.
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

// The southern row of a grid of the routing-grid file (stored north first).
std::vector<int> south_row(const char *var) {
    const auto f = tavren::NcFile::open("Fulldom.nc");
    std::vector<int> v(8);
    f.get_var(var, v);
    return {v.begin() + 4, v.end()};
}

std::vector<std::string> lines(const std::string &file) {
    std::ifstream in(file);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

// Sets element k (file order) of a variable of the routing-grid file.
template <class T> void set_value(const char *var, std::size_t k, T value) {
    auto f = tavren::NcFile::open("Fulldom.nc", tavren::NcMode::Write);
    std::vector<T> v(8);
    f.get_var(var, v);
    v[k] = value;
    f.put_var(var, v);
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Pondgen : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.enter();
        fs::copy_file(fixture("pg_fulldom.nc"), "Fulldom.nc");
        fs::copy_file(fixture("maskedNode.txt"), "maskedNode.txt");
    }
    tavren::testing::ToolResult run(const char *node, const char *wall) {
        return run_tool(PONDGEN_EXE, {node, wall, "1000000", "Fulldom.nc"});
    }
    tavren::testing::ScratchDir dir_;
};

TEST_F(Pondgen, ADamFloodsItsBasinBelowTheWall) {
    // Dam at node 3 (ground 1.0), wall 1.5: the top at 2.5.
    const auto r = run("3", "1.5");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Cell 2 floods; the repair adds the dam cell, which becomes the dam again.
    EXPECT_EQ(south_row("LAKEGRID"), (std::vector<int>{-9999, 1, -9999, -9999}));
    EXPECT_EQ(south_row("CHANNELGRID"), (std::vector<int>{0, -9999, 1, 0}));
    EXPECT_EQ(south_row("landuse"), (std::vector<int>{2, 16, 16, 2}));
    EXPECT_EQ(south_row("basn_msk"), (std::vector<int>{1, -9999, 3, -1}));
    EXPECT_NE(r.out.find("lake volume for lake            1   500000.0     m^3"), std::string::npos)
        << r.out;
    const auto tbl = lines("LAKEPARM.TBL");
    ASSERT_EQ(tbl.size(), 2u);
    EXPECT_EQ(tbl[0].size(), 122u);
    EXPECT_EQ(tbl[1].size(), 140u);
    EXPECT_EQ(tbl[1], "       1      2.0000      1.5000      0.4000   5000.0000      0.5000"
                      "      0.1000      1.0000      0.2500   40.000000 -103.000000       2.500");
    {
        const auto f = tavren::NcFile::open("LAKEPARM.nc");
        EXPECT_EQ(f.dimlen("nlakes"), 1u);
        std::vector<double> weir(1);
        f.get_var("WeirE", weir);
        EXPECT_EQ(weir[0], 1.5);
    }
    EXPECT_TRUE(fs::exists("lake_out.nc"));
    EXPECT_TRUE(fs::exists("fort.77"));
    // A second dam on the updated grid appends one line and one table entry.
    const auto r2 = run("4", "1.0");
    ASSERT_EQ(r2.status, 0) << r2.out << r2.err;
    EXPECT_EQ(lines("LAKEPARM.TBL").size(), 3u);
    EXPECT_EQ(tavren::NcFile::open("LAKEPARM.nc").dimlen("nlakes"), 2u);
    EXPECT_NE(r2.out.find("has no downstream node"), std::string::npos);
}

TEST_F(Pondgen, FailuresLeaveEveryFileAsItWas) {
    ASSERT_EQ(run("3", "1.5").status, 0);
    // A second dam whose wall (top 0.7) floods nothing: no second "lake 2"
    // row, and the tables stay in step with the grid.
    {
        const std::string grid = slurp("Fulldom.nc"), tbl = slurp("LAKEPARM.TBL"),
                          nc = slurp("LAKEPARM.nc");
        const auto r = run("4", "0.2");
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("the wall of height 0.2 at the dam node 4 floods no cell"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(slurp("Fulldom.nc"), grid);
        EXPECT_EQ(slurp("LAKEPARM.TBL"), tbl);
        EXPECT_EQ(slurp("LAKEPARM.nc"), nc);
    }
    fs::remove("LAKEPARM.nc");
    const std::string grid = slurp("Fulldom.nc"), tbl = slurp("LAKEPARM.TBL");
    // The grid already holds a lake, the netCDF table is gone: refused.
    auto r = run("4", "1.0");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("LAKEPARM.nc"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("Fulldom.nc"), grid);
    EXPECT_EQ(slurp("LAKEPARM.TBL"), tbl);
    // A dam node the node list does not know.
    r = run("8", "1.0");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("dam node 8"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("Fulldom.nc"), grid);
    for (const auto &e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    EXPECT_EQ(run_tool(PONDGEN_EXE, {"3"}).status, 231);
}

// Inputs the tool refuses before it changes anything: each stops with a
// message naming the culprit, changes no file and leaves no temporary.
TEST_F(Pondgen, BadInputsStopWithNoFileChanged) {
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *name;
        std::function<void()> setup;
        const char *message;
        // node, wall height, cell area
        std::vector<std::string> args = {"3", "1.5", "1000000"};
    } cases[] = {
        // Targets that cannot be renamed over: found before the first rename,
        // not after the routing grid and the tables were replaced.
        {"fort.99 a directory", [] { fs::create_directory("fort.99"); }, "fort.99"},
        {"fort.77 a directory", [] { fs::create_directory("fort.77"); }, "fort.77"},
        // Lake ids with no table behind them, refused before any table is
        // sized by them.
        {"highest lake id", [] { set_value("LAKEGRID", 0, 2147483647); }, "2147483647 lakes"},
        {"huge lake id", [] { set_value("LAKEGRID", 0, 500000000); }, "500000000 lakes"},
        // A node id far beyond the grid's cells.
        {"huge node id",
         [] { std::ofstream("maskedNode.txt", std::ios::app) << "1 2 -1 2000000000\n"; },
         "maskedNode.txt, line 5: node id 2000000000"},
        // A line short of an item is not completed from the next line.
        {"three items",
         [] { std::ofstream("maskedNode.txt") << "1 1 2 1\n2 1 3\n3 1 4 3\n4 1 -1 4\n"; },
         "maskedNode.txt, line 2"},
        {"short last line",
         [] { std::ofstream("maskedNode.txt") << "1 1 2 1\n2 1 3 2\n3 1 4 3\n4 1\n"; },
         "maskedNode.txt, line 4"},
        // Terrain that is not a number: the dam cell (file row 2, column 3)
        // and a cell of the basin.
        {"NaN dam terrain", [nan] { set_value("TOPOGRAPHY", 6, nan); }, "\"TOPOGRAPHY\""},
        {"infinite dam terrain",
         [] { set_value("TOPOGRAPHY", 6, std::numeric_limits<float>::infinity()); },
         "inf at cell (3, 2)"},
        {"NaN basin terrain", [nan] { set_value("TOPOGRAPHY", 5, nan); }, "nan at cell (2, 2)"},
        {"NaN dam latitude", [nan] { set_value("LATITUDE", 6, nan); }, "LATITUDE"},
        // A wall whose top (1.3) lies below the one cell upstream (2.0): a
        // lake of no cell, which the tables and CHANNELGRID would still name.
        {"wall that floods no cell",
         [] {},
         "the wall of height 0.3 at the dam node 3 floods no cell",
         {"3", "0.3", "1000000"}},
        {"wall height 0", [] {}, "argument 2, the wall height thresh 0,", {"3", "0", "1000000"}},
        {"negative wall height",
         [] {},
         "argument 2, the wall height thresh -1.5,",
         {"3", "-1.5", "1000000"}},
        // A negative cell area makes a lake of negative area and volume.
        {"negative cell area",
         [] {},
         "argument 3, the cell area cell_area -1000000,",
         {"3", "1.5", "-1000000"}},
        {"cell area 0", [] {}, "argument 3, the cell area cell_area 0,", {"3", "1.5", "0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &e : fs::directory_iterator("."))
            fs::remove_all(e.path());
        fs::copy_file(fixture("pg_fulldom.nc"), "Fulldom.nc");
        fs::copy_file(fixture("maskedNode.txt"), "maskedNode.txt");
        c.setup();
        const std::string grid = slurp("Fulldom.nc");
        auto args = c.args;
        args.push_back("Fulldom.nc");
        const auto r = run_tool(PONDGEN_EXE, args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("already replaced"), std::string::npos) << r.err;
        EXPECT_EQ(slurp("Fulldom.nc"), grid);
        for (const char *f : {"LAKEPARM.TBL", "LAKEPARM.nc", "lake_out.nc"})
            EXPECT_FALSE(fs::exists(f)) << f;
        for (const auto &e : fs::directory_iterator("."))
            EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
}

// A table whose last line lost its line end (edited by hand): the new row
// still goes on a line of its own, and the earlier lines are kept as they are.
TEST_F(Pondgen, ARowIsAppendedOnALineOfItsOwn) {
    ASSERT_EQ(run("3", "1.5").status, 0);
    std::string tbl = slurp("LAKEPARM.TBL");
    ASSERT_EQ(tbl.back(), '\n');
    tbl.pop_back();
    std::ofstream("LAKEPARM.TBL", std::ios::binary) << tbl;
    const auto r = run("4", "1.0");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string after = slurp("LAKEPARM.TBL");
    ASSERT_EQ(after.substr(0, tbl.size() + 1), tbl + "\n");
    const auto l = lines("LAKEPARM.TBL");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1].size(), 140u);
    EXPECT_EQ(l[2].size(), 140u);
    EXPECT_EQ(l[2].substr(0, 8), "       2");
}

// The model reads the table's rows in free format: a lake area that fills
// its twelve columns (2,000,000 km2 from cells of 1e12 m2) is set off from
// the lake id by a blank, so that the row still reads as twelve values.
TEST_F(Pondgen, AWideValueStaysApartFromTheFieldBeforeIt) {
    const auto r = run_tool(PONDGEN_EXE, {"3", "1.5", "1e12", "Fulldom.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto l = lines("LAKEPARM.TBL");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1].substr(0, 9), "       1 ");
    std::istringstream row(l[1]);
    int lake = 0;
    std::vector<double> v(11);
    row >> lake;
    for (auto &x : v)
        row >> x;
    ASSERT_TRUE(row) << l[1];
    std::string rest;
    EXPECT_FALSE(row >> rest) << l[1];
    EXPECT_EQ(lake, 1);
    EXPECT_NEAR(v[0], 2.0e6, 1.0);
    EXPECT_EQ(v[1], 1.5);
    EXPECT_EQ(v[10], 2.5);
}

// What follows the fourth item of a line is not read: the lake is the same.
TEST_F(Pondgen, ItemsAfterTheFourthAreIgnored) {
    std::ofstream("maskedNode.txt") << "1 1 2 1\n2 1 3 2 7\n3 1 4 3\n4 1 -1 4\n";
    const auto r = run("3", "1.5");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(south_row("LAKEGRID"), (std::vector<int>{-9999, 1, -9999, -9999}));
}

} // namespace
