// urbmask (its driver, called here) and urbscale (run as a program) on a
// copy of a runoff-factor file of 8 x 12 routing cells, whose forcingMask is
// 0 in two cells (5 and 40 in storage order) and 1 elsewhere.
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
#include "tools/preparation/urbmask/module_urbanmsk.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::run_tool;
using tavren::testing::slurp;

// Reads one variable of the factor.nc in the current directory, so it sees what the last tool run
// left there. The 96 values are the 8 x 12 routing cells with i varying fastest.
std::vector<float> field(const char *name) {
    const auto f = tavren::NcFile::open("factor.nc");
    std::vector<float> v(96);
    f.get_var(name, v);
    return v;
}

class Urban : public ::testing::Test {
  protected:
    // The scratch directory is entered before the copy because factor.nc is a relative name: each
    // test then changes its own copy and never the fixture.
    void SetUp() override {
        dir_.enter();
        fs::copy_file(fixture("urb_factor.nc"), "factor.nc");
    }
    tavren::testing::ScratchDir dir_;
};

TEST_F(Urban, UrbmaskMarksTheRoutingCellsOfUrbanLandCells) {
    const auto before = field("forcingMask");
    // Land cell (2, 3) of category 13, factor 4: routing cells i 5..8, j 9..12.
    module_urbanmsk::geo2maskdrv(fixture("urb_geo.nc").string(), "factor.nc", 4);
    const auto after = field("forcingMask");
    for (int j = 1; j <= 12; ++j)
        for (int i = 1; i <= 8; ++i) {
            // Storage index of the 1-based cell (i, j): (5, 9) gives 8 * 8 + 4 = 68 and (8, 12)
            // gives 95. The fixture's zeros at 5 and 40 are cells (6, 1) and (1, 6), outside the
            // block, so comparing with the earlier values also shows that they stay 0.
            const auto k = static_cast<std::size_t>((j - 1) * 8 + (i - 1));
            // Land cell 2 with factor 4 starts at i = (2 - 1) * 4 + 1 = 5, and land cell 3 at j =
            // (3 - 1) * 4 + 1 = 9. The block ends at the grid's edge, so the loop limits serve as
            // its upper bounds.
            const bool block = i >= 5 && j >= 9;
            EXPECT_EQ(after[k], block ? 0.0f : before[k]) << i << ", " << j;
        }
    // 13.5 is no urban category; a factor of 0 marks nothing.
    module_urbanmsk::geo2maskdrv(fixture("urb_geo.nc").string(), "factor.nc", 0);
    // The second call works on the file the first one changed, hence the comparison with after and
    // not before.
    EXPECT_EQ(field("forcingMask"), after);
    EXPECT_EQ(field("other")[0], 7.0f);
}

TEST_F(Urban, UrbmaskRefusesARoutingGridTooSmall) {
    const std::string before = slurp("factor.nc");
    // The driver ends the process, so EXPECT_EXIT runs it in a child process and matches the text
    // against its stderr. The file on disk is shared, which lets the parent check below what the
    // child left.
    EXPECT_EXIT(module_urbanmsk::geo2maskdrv(fixture("urb_geo_big.nc").string(), "factor.nc", 4),
                ::testing::ExitedWithCode(1), "smaller than the land grid");
    EXPECT_EQ(slurp("factor.nc"), before);
}

TEST_F(Urban, UrbscaleSetsTheFactorOfMaskedCells) {
    auto r = run_tool(URBSCALE_EXE, {"factor.nc", "0.3"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto f = field("factor");
    // The comparison is exact: the argument 0.3 has to arrive in the file as the float nearest to
    // it, and cells with mask 1 keep their factor of 1.
    for (std::size_t k = 0; k < f.size(); ++k)
        EXPECT_EQ(f[k], (k == 5 || k == 40) ? 0.3f : 1.0f) << k;
    EXPECT_EQ(field("forcingMask")[5], 0.0f);
    EXPECT_EQ(field("other")[95], 7.0f);
    // Taken after the successful run, so the two failing runs below are held against the already
    // scaled file.
    const std::string before = slurp("factor.nc");
    r = run_tool(URBSCALE_EXE, {"factor.nc"});
    EXPECT_NE(r.status, 0);
    r = run_tool(URBSCALE_EXE, {"factor.nc", "abc"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(slurp("factor.nc"), before);
    r = run_tool(URBSCALE_EXE, {});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Usage: factFile factor_value"), std::string::npos);
}

// A factor file without rows, and an integer "factor" that would store 0.3
// as 0, stop urbscale with the file unchanged.
TEST_F(Urban, UrbscaleRefusesAGridItCannotSet) {
    for (const bool rows : {false, true}) {
        auto f = tavren::NcFile::create("bad.nc", tavren::NcFormat::Classic);
        f.def_dim("global_rt_nx", 2);
        f.def_dim("global_rt_ny", rows ? 2 : 0);
        f.def_var("forcingMask", tavren::NcType::Float, {"global_rt_ny", "global_rt_nx"});
        // Each pass has one defect only: a real factor without rows, then an integer factor on a
        // full 2 x 2 grid. The message expected below can thus be tied to its cause.
        f.def_var("factor", rows ? tavren::NcType::Int : tavren::NcType::Float,
                  {"global_rt_ny", "global_rt_nx"});
        f.enddef();
        if (rows) {
            // One mask cell is 0, so there is a factor to set and the refusal cannot come from
            // having nothing to do.
            f.put_var("forcingMask", std::vector<float>{0, 1, 1, 1});
            f.put_var("factor", std::vector<int>{1, 1, 1, 1});
        }
        f.close();
        const std::string before = slurp("bad.nc");
        const auto r = run_tool(URBSCALE_EXE, {"bad.nc", "0.3"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(rows ? "factor of bad.nc is not a real variable"
                                  : "the dimension global_rt_ny of bad.nc has length 0"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(slurp("bad.nc"), before);
    }
    // A NaN mask cell is neither urban nor not, and a NaN factor would be
    // written back: both stop the run naming variable and cell.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char *var : {"forcingMask", "factor"}) {
        SCOPED_TRACE(var);
        auto f = tavren::NcFile::create("nan.nc", tavren::NcFormat::Classic);
        f.def_dim("global_rt_nx", 2);
        f.def_dim("global_rt_ny", 2);
        f.def_var("forcingMask", tavren::NcType::Float, {"global_rt_ny", "global_rt_nx"});
        f.def_var("factor", tavren::NcType::Float, {"global_rt_ny", "global_rt_nx"});
        f.enddef();
        const bool mask = std::string(var) == "forcingMask";
        f.put_var("forcingMask", std::vector<float>{0, 1, mask ? nan : 1.0f, 1});
        // The NaN factor lies in a cell whose mask is 1, which would not be set to 0.3: cells that
        // are merely carried over must be checked too.
        f.put_var("factor", std::vector<float>{1, 1, 1, mask ? 1.0f : nan});
        f.close();
        const std::string before = slurp("nan.nc");
        const auto r = run_tool(URBSCALE_EXE, {"nan.nc", "0.3"});
        EXPECT_NE(r.status, 0);
        std::string says = "\"";
        says += var;
        says += "\" in \"nan.nc\": nan at cell ";
        // Cells are named (i, j) from 1 on a grid 2 wide: element 2 of the mask is (1, 2), element
        // 3 of the factor is (2, 2).
        says += mask ? "(1, 2)" : "(2, 2)";
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_EQ(slurp("nan.nc"), before);
    }
}

} // namespace
