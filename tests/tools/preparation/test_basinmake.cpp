// basinmake end to end on a copy of a 4 x 5 routing grid: a river in column 2
// flowing south out of the grid, the other cells draining into it, an
// interior cell without a direction at (3, 3).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// A grid of the file, rows turned to south first.
std::vector<int> south_first(const char *var) {
    const auto f = tavren::NcFile::open("Fulldom.nc");
    std::vector<int> v(20), s(20);
    f.get_var(var, v);
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 4; ++i)
            s[static_cast<std::size_t>((4 - r) * 4 + i)] = v[static_cast<std::size_t>(r * 4 + i)];
    return s;
}

class Basinmake : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.enter();
        fs::copy_file(fixture("bm_fulldom.nc"), "Fulldom.nc");
    }
    tavren::testing::ScratchDir dir_;
};

TEST_F(Basinmake, CellsTakeTheFirstOutletDownTheirPath) {
    // Outlet 7 at (2, 2), outlet 3 at (2, 4) (listed twice: the later line).
    const auto r = run_tool(BASINMAKE_EXE, {"Fulldom.nc", fixture("bucket2.CSV").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const int N = -9999;
    EXPECT_EQ(south_first("basn_msk"), (std::vector<int>{N, N, N, N, //
                                                         7, 7, 7, 7, //
                                                         7, 7, N, N, //
                                                         3, 3, 3, 3, //
                                                         3, 3, 3, 3}));
    // The channel cell below the last outlet leaves the network.
    EXPECT_EQ(south_first("CHANNELGRID"),
              (std::vector<int>{N, -1, N, N, N, 0, N, N, N, 0, N, N, N, 0, N, N, N, 0, N, N}));
    EXPECT_NE(r.out.find("warning no flow direction, i, j =            3           3           0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" finish"), std::string::npos);
}

TEST_F(Basinmake, AHeaderOnlyListMarksNoBasinAndBadListsStop) {
    auto r = run_tool(BASINMAKE_EXE, {"Fulldom.nc", fixture("bucket_header.CSV").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const int b : south_first("basn_msk"))
        EXPECT_EQ(b, -9999);
    for (const int c : south_first("CHANNELGRID"))
        EXPECT_TRUE(c == -1 || c == -9999);
    fs::copy_file(fixture("bm_fulldom.nc"), "Fulldom.nc", fs::copy_options::overwrite_existing);
    const std::string before = slurp("Fulldom.nc");
    r = run_tool(BASINMAKE_EXE, {"Fulldom.nc", "absent.CSV"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("absent.CSV"), std::string::npos);
    r = run_tool(BASINMAKE_EXE, {"Fulldom.nc", fixture("bucket_off.CSV").string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("record 1"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("Fulldom.nc"), before);
    // A line short of an item is refused, not completed from the next line
    // (which would give outlet 7 the next line's row and lose outlet 3),
    // wherever it stands.
    for (const char *rows : {"7,-105.0,40.0,gA,1,2,x,2\n3,-105.0,40.1,gB,1,2,x,2,4\n",
                             "3,-105.0,40.1,gB,1,2,x,2,4\n7,-105.0,40.0,gA,1,2,x,2\n"}) {
        SCOPED_TRACE(rows);
        std::ofstream("short.CSV") << "FID,lon,lat,name,a,b,c,i,j\n" << rows;
        r = run_tool(BASINMAKE_EXE, {"Fulldom.nc", "short.CSV"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("short.CSV, line " + std::string(rows[0] == '7' ? "2" : "3")),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(slurp("Fulldom.nc"), before);
    }
    // An outlet numbered below 1 would be taken for a channel cell (0) or no
    // channel (below 0) and its basin left unmarked.
    for (const char *fid : {"0", "-4"}) {
        SCOPED_TRACE(fid);
        std::ofstream("zero.CSV") << "FID,lon,lat,name,a,b,c,i,j\n"
                                  << fid << ",-105.0,40.1,gB,1,2,x,2,4\n";
        r = run_tool(BASINMAKE_EXE, {"Fulldom.nc", "zero.CSV"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("zero.CSV, line 2 (record 1): outlet number " + std::string(fid) +
                             " is below 1"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(slurp("Fulldom.nc"), before);
    }
    EXPECT_NE(run_tool(BASINMAKE_EXE, {"Fulldom.nc"}).status, 0);
}

} // namespace
