// roughtune end to end: the first run creates the roughness file, the next
// ones move the routing cells of gauge 3's segment (the south-west 2 x 2 of
// the 4 x 4 grid) by bisection.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/tools/tool_test_files.hpp"

namespace {

using namespace tavren::testing;
using F = std::vector<float>;
using S = std::vector<std::string>;

// Builds the expected 16 values with x running fastest: element k lies in row k / 4 and column k %
// 4, so 0, 1, 4 and 5 are the first two cells of the first two rows.
F on_segment(float inside, float outside) {
    F g(16, outside);
    for (int k : {0, 1, 4, 5})
        g[static_cast<std::size_t>(k)] = inside;
    return g;
}

// The size check has to come first, since the loop indexes want by the size of got. A failing
// ASSERT_EQ leaves only this helper; the calling test records the failure and goes on.
void expect_near(const F &got, const F &want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-6f) << "element " << k;
}

// googletest builds a new fixture object for each test, so each one starts with the two input
// files and no rough.nc, and its first run is a creating run. The tests name files without a path
// and rely on enter() having been called.
class Roughtune : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.copy_in(fixture("seg_info.nc"));
        dir.copy_in(fixture("bias.nc"));
        dir.enter();
    }
    // Both numbers are passed as text. In these tests count "1" rebuilds the search bounds around
    // the present roughness while "5" keeps the stored ones; max_opt "0" judges by bias and "1" by
    // peak.
    ToolResult run(const std::string &count, const std::string &max_opt) {
        return run_tool(ROUGHTUNE_EXE, {"rough.nc", "seg_info.nc", count, max_opt});
    }
    ScratchDir dir;
};

TEST_F(Roughtune, FirstRunCreatesThenBiasMovesTheSegment) {
    const auto first = run("1", "0");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find(" First time and create the new parm file. "), std::string::npos);
    EXPECT_EQ(nc_values<float>("rough.nc", "OVROUGHRTFAC"), F(16, 1.0f));
    EXPECT_EQ(nc_values<float>("rough.nc", "OVROUGHRTFAC_low"), F(16, 0.2f));
    EXPECT_EQ(nc_values<float>("rough.nc", "OVROUGHRTFAC_high"), F(16, 5.0f));
    EXPECT_EQ(nc_values<float>("rough.nc", "bias_old"), F(4, 0.0f));
    EXPECT_FALSE(std::filesystem::exists("flag_ovrough.txt"));

    // Index 2 belongs to gauge 3, and a positive bias means too much water in the model.
    nc_overwrite("bias.nc", "bias", F{0, 0, 3.0f, 0});
    const auto r = run("1", "0");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" model has more water, increase the roughness"), std::string::npos);
    // Count 1 first resets the bounds from 0.2 and 5.0 to 0.5 and 2.0 on the whole grid. Too much
    // water then raises the segment's lower bound to the present 1.0, and the new roughness is the
    // midpoint (1.0 + 2.0) / 2 = 1.5. Cells outside the segment keep 1.0 but still show the reset
    // bounds.
    expect_near(nc_values<float>("rough.nc", "OVROUGHRTFAC"), on_segment(1.5f, 1.0f));
    expect_near(nc_values<float>("rough.nc", "OVROUGHRTFAC_low"), on_segment(1.0f, 0.5f));
    expect_near(nc_values<float>("rough.nc", "OVROUGHRTFAC_high"), F(16, 2.0f));
    expect_near(nc_values<float>("rough.nc", "bias_old"), {0, 0, 3.0f, 0});
    EXPECT_EQ(tokens(slurp("flag_ovrough.txt")), S{"1"});
}

// Stations judged by bias or peak, after a start without a reset (bounds
// 0.2 and 5.0 around 1.0).
TEST_F(Roughtune, WhenAStationIsDue) {
    // The bias and the two peaks go into bias.nc and bias_old into rough.nc, each at gauge 3.
    // Standard output must contain says and must not contain lacks.
    struct Case {
        const char *name;
        std::string count, max_opt;
        float bias, bias_old, v_model_max, v_obs_max;
        float roughness; // on the segment after the run
        std::string says, lacks;
    };
    // With count 5 the change since bias_old decides: 3.0 after 2.5 moves nothing, 3.0 after 1.5
    // does. More water gives (1.0 + 5.0) / 2 = 3.0, less water (0.2 + 1.0) / 2 = 0.6. For peaks,
    // 12.0 against 10.5 is close enough and 13.0 is not.
    const std::vector<Case> cases = {
        {"small_bias_not_due", "1", "0", 0.5f, 0.0f, 0, 0, 1.0f,
         " no update for k, m, obsIndex 1 3 3", "roughness"},
        {"small_change_not_due", "5", "0", 3.0f, 2.5f, 0, 0, 1.0f, " no update", "roughness"},
        {"change_due", "5", "0", 3.0f, 1.5f, 0, 0, 3.0f, "more water, increase", "no update"},
        {"less_water", "5", "0", -3.0f, 0.0f, 0, 0, 0.6f, "less water, decrease", "no update"},
        {"peak_close_not_due", "5", "1", 0, 0, 12.0f, 10.5f, 1.0f, "", "roughness"},
        {"peak_above_due", "5", "1", 0, 0, 13.0f, 10.5f, 3.0f,
         " model peak has more water, increase the roughness", "no update"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without the removal a case would go on from the roughness and bounds left by the one
        // before it. The creating run restores 1.0 with 0.2 and 5.0, and it must precede the write
        // of bias_old, which needs an existing rough.nc.
        std::filesystem::remove("rough.nc");
        ASSERT_EQ(run("5", "0").status, 0);
        nc_overwrite("rough.nc", "bias_old", F{0, 0, c.bias_old, 0});
        nc_overwrite("bias.nc", "bias", F{0, 0, c.bias, 0});
        nc_overwrite("bias.nc", "v_model_max", F{0, 0, c.v_model_max, 0});
        nc_overwrite("bias.nc", "v_obs_max", F{0, 0, c.v_obs_max, 0});
        const auto r = run(c.count, c.max_opt);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.lacks), std::string::npos) << r.out;
        const auto rough = nc_values<float>("rough.nc", "OVROUGHRTFAC");
        EXPECT_NEAR(rough[0], c.roughness, 1e-6f);
        EXPECT_EQ(rough[15], 1.0f); // outside every segment
    }
}

TEST_F(Roughtune, ErrorsChangeNoFile) {
    // Creates rough.nc, so that the runs below meet stored values which a failure must leave
    // alone.
    ASSERT_EQ(run("1", "0").status, 0);
    struct Case {
        const char *name;
        S args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"three_arguments", {"rough.nc", "seg_info.nc", "1"}, "maxOpt, 0:use bias, 1: use peak"},
        {"count_not_an_integer", {"rough.nc", "seg_info.nc", "1.0", "0"}, "argument 3"},
        {"no_mask_file", {"rough.nc", "none.nc", "1", "0"}, "In get_file_dimension()"},
    };
    const auto before = snapshot(dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_tool(ROUGHTUNE_EXE, c.args);
        EXPECT_NE(r.status, 0) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
    // A routing-grid mask of another shape is not taken for a missing one
    // (which would "move" no cell and still store the step).
    write_mask_of_wrong_shape("mask.nc");
    {
        const auto with_mask = snapshot(dir.path());
        const auto r = run_tool(ROUGHTUNE_EXE, {"rough.nc", "mask.nc", "1", "0"});
        EXPECT_NE(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("\"seg_maskRt2d\" of \"mask.nc\" cannot be read as a grid of 4 x 4"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(snapshot(dir.path()), with_mask);
    }
    // A flag that cannot be replaced stops the run before the roughness file
    // takes the step.
    std::filesystem::remove("flag_ovrough.txt");
    std::filesystem::create_directory("flag_ovrough.txt");
    {
        const auto with_dir = snapshot(dir.path());
        const auto r = run("1", "0");
        EXPECT_NE(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("flag_ovrough.txt is a directory"), std::string::npos) << r.err;
        EXPECT_EQ(snapshot(dir.path()), with_dir);
    }
    // remove also deletes an empty directory. Left in place, it could stop the next run for a
    // reason other than the missing bias.nc.
    std::filesystem::remove("flag_ovrough.txt");
    // Without "bias.nc" the run stops before anything is written.
    std::filesystem::remove("bias.nc");
    const auto without = snapshot(dir.path());
    const auto r = run("1", "0");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(" Error:  get_1d_netcdf_real: variable: bias"), std::string::npos)
        << r.out;
    EXPECT_EQ(snapshot(dir.path()), without);
}

// A roughness, bound or bias that is not a finite number would be bisected
// into the bounds and written back: the run stops naming file, variable and
// element, and changes no file.
TEST_F(Roughtune, NonFiniteValuesStopAndChangeNoFile) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        const char *file, *var;
        F values;
        std::string count, max_opt, says;
    };
    // Values are stored row by row, four to a row, and the messages count from 1: element 0 is
    // cell (1, 1), and element 5 = 1 * 4 + 1 is cell (2, 2). In the station lists index 2 is
    // reported as element 3.
    F rough(16, 1.0f), low(16, 0.2f);
    rough[0] = nan;
    low[5] = -inf;
    // The lower bound is tested with count 5 because count 1 would replace the stored bounds, and
    // the peak with max_opt 1, the mode that judges by peak.
    const std::vector<Case> cases = {
        {"nan_roughness", "rough.nc", "OVROUGHRTFAC", rough, "1", "0",
         "\"OVROUGHRTFAC\" in \"rough.nc\": nan at cell (1, 1)"},
        {"inf_lower_bound", "rough.nc", "OVROUGHRTFAC_low", low, "5", "0",
         "\"OVROUGHRTFAC_low\" in \"rough.nc\": -inf at cell (2, 2)"},
        {"nan_bias_old",
         "rough.nc",
         "bias_old",
         {0, 0, nan, 0},
         "5",
         "0",
         "\"bias_old\" in \"rough.nc\": nan at element 3"},
        {"inf_bias",
         "bias.nc",
         "bias",
         {0, 0, inf, 0},
         "1",
         "0",
         "\"bias\" in \"bias.nc\": inf at element 3"},
        {"nan_peak",
         "bias.nc",
         "v_model_max",
         {0, 0, nan, 0},
         "5",
         "1",
         "\"v_model_max\" in \"bias.nc\": nan at element 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are renewed for each case. Otherwise the inf written to bias.nc by one case
        // would still be there when the next expects a message about v_model_max.
        dir.copy_in(fixture("bias.nc"));
        std::filesystem::remove("rough.nc");
        ASSERT_EQ(run("1", "0").status, 0);
        nc_overwrite(c.file, c.var, c.values);
        // Taken after the overwrite, so the bad value itself is part of the state that must
        // survive the run.
        const auto before = snapshot(dir.path());
        const auto r = run(c.count, c.max_opt);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

} // namespace
