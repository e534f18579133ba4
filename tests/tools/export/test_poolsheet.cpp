// poolsheet end to end: the text lake table field for field.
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
using tavren::testing::lines;
using tavren::testing::run_tool;

const std::string kHeader = " lake    LkArea  LkMxH   WeirC   WeirL   WeirH   OrificeC        "
                            "OrificeA        OrificeE        lat     long    elevation";

TEST(Poolsheet, ConvertsANetcdfLakeTable) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    auto r = run_tool(POOLSHEET_EXE, {fixture("lakeparm_in.nc").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto l = lines("LAKEPARM.TBL");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], kHeader);
    EXPECT_EQ(l[0].size(), 122u);
    // LkMxH 10 gives 10.0000 and, as the weir height, 11.0000.
    EXPECT_EQ(l[1], "       1      2.0000     10.0000      0.4000   5000.0000     11.0000"
                    "      0.1000      1.0000      1.6667   40.500000 -105.250000       2.500");
    EXPECT_EQ(l[1].size(), 140u);
    EXPECT_EQ(l[2].substr(0, 8), "       7");
    EXPECT_EQ(l[2].substr(128), "    1500.125");
    // No lakes: the header only.
    r = run_tool(POOLSHEET_EXE, {fixture("lakeparm_empty.nc").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines("LAKEPARM.TBL"), std::vector<std::string>{kHeader});
    // The model's own table (LkMxE, ifd) is not converted, and nothing is
    // written.
    r = run_tool(POOLSHEET_EXE, {fixture("lakeparm_model.nc").string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Error:  get_1d_netcdf_real: variable: LkMxH"), std::string::npos)
        << r.out;
    EXPECT_EQ(lines("LAKEPARM.TBL"), std::vector<std::string>{kHeader});
    r = run_tool(POOLSHEET_EXE, {});
    EXPECT_EQ(r.status, 231);
    EXPECT_NE(r.out.find(" Usage: poolsheet.exe LAKEPARM.nc"), std::string::npos);
}

// The model reads the table in free format: a value too wide for its field
// (a 9-digit lake id, an area of 8 digits before the point) is written whole
// rather than as asterisks, and one that would fill its field to the first
// character is set off by a blank from the field before it. The other fields
// keep their columns.
TEST(Poolsheet, AValueTooWideForItsFieldIsWrittenWhole) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("lakeparm_in.nc"), "lp.nc");
    {
        auto f = tavren::NcFile::open("lp.nc", tavren::NcMode::Write);
        f.put_var("lake_id", std::vector<int>{1, 167299819});
        f.put_var("LkArea", std::vector<double>{12345678.5, 0.5});
        f.put_var("WeirL", std::vector<double>{5000, 1234567.5});
    }
    const auto r = run_tool(POOLSHEET_EXE, {"lp.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto l = lines("LAKEPARM.TBL");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], kHeader);
    EXPECT_EQ(l[1], "       1 12345678.5000     10.0000      0.4000   5000.0000     11.0000"
                    "      0.1000      1.0000      1.6667   40.500000 -105.250000       2.500");
    EXPECT_EQ(l[2], "167299819      0.5000    425.5000      0.4000 1234567.5000    426.5000"
                    "      0.1000      1.0000    420.0000   41.250000 -104.500000    1500.125");
}

} // namespace
