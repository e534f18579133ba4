// seamask end to end on a copy of a small routing-grid file.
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

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::run_tool;
using tavren::testing::slurp;

// Runs the seamask executable on files in a scratch directory and judges it by exit status, error
// text and the file left behind. The tool edits its argument in place, so the tests work on copies
// of the fixtures or on a file they build themselves. Successful edits are checked cell by cell
// through channelgrid, which expects a six-cell grid; refused runs are checked by comparing the
// file's bytes before and after.
std::vector<int> channelgrid(const std::string &file) {
    const auto f = tavren::NcFile::open(file);
    std::vector<int> v(6);
    f.get_var("CHANNELGRID", v);
    return v;
}

TEST(Seamask, ChannelCellsAtOrBelowSeaLevelEndTheNetwork) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("seamask_grid.nc"), "Fulldom.nc");
    const auto r = run_tool(SEAMASK_EXE, {"Fulldom.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // 0.0 and below go, 0.1 stays; -9999 and 2 are never touched.
    EXPECT_EQ(channelgrid("Fulldom.nc"), (std::vector<int>{-9999, 0, -9999, -9999, 2, 0}));
    {
        // The enclosing block ends this handle's life before the tool runs on the same file again.
        const auto f = tavren::NcFile::open("Fulldom.nc");
        std::vector<float> lat(6);
        f.get_var("LATITUDE", lat);
        EXPECT_EQ(lat[5], 6.0f) << "other variables stay";
        EXPECT_EQ(f.get_att_text("TOPOGRAPHY", "units").value_or(""), "m");
    }
    // A second run changes nothing, byte for byte.
    const std::string once = slurp("Fulldom.nc");
    ASSERT_EQ(run_tool(SEAMASK_EXE, {"Fulldom.nc"}).status, 0);
    EXPECT_EQ(slurp("Fulldom.nc"), once);
    // The scratch directory started empty, so any other name here would be a file the tool left
    // behind.
    for (const auto &e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename(), "Fulldom.nc");
}

TEST(Seamask, AFileWithoutChannelGridIsLeftAsItWas) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("seamask_nochannel.nc"), "Fulldom.nc");
    // Taken before the run, since the exit status alone would not show a file altered before the
    // failure.
    const std::string before = slurp("Fulldom.nc");
    const auto r = run_tool(SEAMASK_EXE, {"Fulldom.nc"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("CHANNELGRID of Fulldom.nc"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("Fulldom.nc"), before);
    const auto usage = run_tool(SEAMASK_EXE, {});
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.err.find("Usage: seamask.exe FulldomFile"), std::string::npos);
    EXPECT_NE(run_tool(SEAMASK_EXE, {"absent.nc"}).status, 0);
    // A grid without rows is no grid to edit.
    {
        auto f = tavren::NcFile::create("empty.nc", tavren::NcFormat::Classic);
        f.def_dim("y", 0);
        f.def_dim("x", 3);
        f.def_var("TOPOGRAPHY", tavren::NcType::Float, {"y", "x"});
        f.def_var("CHANNELGRID", tavren::NcType::Int, {"y", "x"});
        f.close();
    }
    // Read only after the block above has closed the file, so the bytes compared are the finished
    // ones.
    const std::string empty = slurp("empty.nc");
    const auto rows = run_tool(SEAMASK_EXE, {"empty.nc"});
    EXPECT_NE(rows.status, 0);
    EXPECT_NE(rows.err.find("the dimension y of empty.nc has length 0"), std::string::npos)
        << rows.err;
    EXPECT_EQ(slurp("empty.nc"), empty);
    // A NaN height decides no cell: the run stops naming it.
    fs::copy_file(fixture("seamask_grid.nc"), "nan.nc");
    {
        auto f = tavren::NcFile::open("nan.nc", tavren::NcMode::Write);
        std::vector<float> z(6);
        f.get_var("TOPOGRAPHY", z);
        // NaN compares false with every number, so a plain test against sea level would silently
        // keep this cell instead of reporting it.
        z[3] = std::numeric_limits<float>::quiet_NaN();
        f.put_var("TOPOGRAPHY", z);
        f.close();
    }
    // The baseline is the copy with the NaN already in it, not the fixture, so only the tool's own
    // writes could make the last comparison fail.
    const std::string with_nan = slurp("nan.nc");
    const auto nan = run_tool(SEAMASK_EXE, {"nan.nc"});
    EXPECT_NE(nan.status, 0);
    EXPECT_NE(nan.err.find("\"TOPOGRAPHY\" in \"nan.nc\": nan at cell"), std::string::npos)
        << nan.err;
    EXPECT_EQ(slurp("nan.nc"), with_nan);
}

} // namespace
