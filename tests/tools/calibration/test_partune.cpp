// partune end to end: the first run creates the runoff-parameter file, the
// next moves gauge 3 (bias 2.0, more water than observed) one bisection step.
// Segment file of 4 nodes, gauge 3 over nodes 1 to 3, land cell (1, 1) and
// the south-west 2 x 2 routing cells in its segment.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/tools/tool_test_files.hpp"

namespace {

using namespace tavren::testing;
using F = std::vector<float>;
using I = std::vector<int>;
using S = std::vector<std::string>;

// At namespace scope because the prepare steps of ErrorsChangeNoFile are lambdas without captures,
// which can still name these.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

const std::string namelist = "&NAMELIST_DAFACTOR\n DIS_DFACTOR = 1.0\n CHAN_DFACTOR = 1.0\n/\n";

// The south-west 2 x 2 cells of the 4 x 4 routing grid (row 1 first).
F on_segment(float inside, float outside) {
    F g(16, outside);
    // Cell k lies in row k / 4 and column k % 4, both from 0, so these four are the first two
    // columns of the first two rows.
    for (int k : {0, 1, 4, 5})
        g[static_cast<std::size_t>(k)] = inside;
    return g;
}

void expect_near(const F &got, const F &want, float tol = 1e-6f) {
    // Guards the indexing of want below. A fatal failure in a helper returns only from the helper,
    // so the calling test goes on with its next check.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], want[k], tol) << "element " << k;
}

// Each test gets a new fixture and so its own scratch directory, with the input files but no
// parm.nc, rt_parm.nc or flag.txt. partune finds its other inputs and outputs by name in the
// current directory, so state passes from one run to the next through files there, and the order
// of the runs within a test matters: the first makes parm.nc and later ones move what it holds.
class Partune : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *f : {"seg_info.nc", "bias.nc", "factor.nc", "GENPARM.TBL", "CHANPARM.TBL"})
            dir.copy_in(fixture(f));
        dir.write("hydro.namelist", namelist);
        dir.enter();
    }
    ToolResult run(const S &args) { return run_tool(PARTUNE_EXE, args); }
    ScratchDir dir;
};

TEST_F(Partune, FirstRunCreatesTheParameterFile) {
    const auto r = run({"parm.nc", "seg_info.nc", "0", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" First time and create the new parm file. "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("variable is : REFKDT_DATA  value is  0.6"), std::string::npos) << r.out;
    expect_near(nc_values<float>("parm.nc", "refkdt"), F(4, 0.6f));
    expect_near(nc_values<float>("parm.nc", "refkdt1d"), F(4, 0.6f));
    expect_near(nc_values<float>("parm.nc", "refkdt1d_old"), F(4, 0.6f));
    // Only gauge node 3 gets a window around its value, 0.6 plus and minus 0.5; the other nodes
    // have the wide range 0.05 to 3. The factor below follows the same pattern: 1.0 plus and minus
    // 0.5 against 0.00001 to 3.
    expect_near(nc_values<float>("parm.nc", "refkdt1d_low"), {0.05f, 0.05f, 0.1f, 0.05f});
    expect_near(nc_values<float>("parm.nc", "refkdt1d_high"), {3, 3, 1.1f, 3});
    expect_near(nc_values<float>("parm.nc", "factor1d"), F(4, 1.0f));
    expect_near(nc_values<float>("parm.nc", "factor1d_low"), {0.00001f, 0.00001f, 0.5f, 0.00001f});
    expect_near(nc_values<float>("parm.nc", "factor1d_high"), {3, 3, 1.5f, 3});
    EXPECT_EQ(nc_values<int>("parm.nc", "m_phase"), I(4, -999));
    EXPECT_EQ(nc_values<int>("parm.nc", "o_phase"), I(4, -999));
    EXPECT_EQ(nc_values<float>("parm.nc", "bias_old"), F(4, 0.0f));
    EXPECT_EQ(nc_values<float>("parm.nc", "magnitude_diff"), F(4, 9999.0f));
    EXPECT_EQ(nc_values<float>("parm.nc", "phase_diff"), F(4, 9999.0f));
    // Channel parameters by stream order (1, 2, 2, 3).
    expect_near(nc_values<float>("parm.nc", "BOTWID_high"), {1.5f, 3, 3, 5});
    // Nodes 2 and 3 are both of order 2 and so share one row of the channel table.
    expect_near(nc_values<float>("parm.nc", "CHAN_SS"), {3, 1, 1, 0.5f});
    expect_near(nc_values<float>("parm.nc", "CHMann_m"), {0.14f, 0.12f, 0.12f, 0.09f});
    // The creating run takes no step although gauge 3 has a bias, so neither file appears and
    // factor.nc keeps its 1.0.
    EXPECT_FALSE(std::filesystem::exists("flag.txt"));
    EXPECT_FALSE(std::filesystem::exists("rt_parm.nc"));
    EXPECT_EQ(nc_values<float>("factor.nc", "factor"), F(16, 1.0f));
}

TEST_F(Partune, NextRunsBisectAndHoldBackSmallChanges) {
    ASSERT_EQ(run({"parm.nc", "seg_info.nc", "0", "0", "0"}).status, 0);
    const auto r = run({"parm.nc", "seg_info.nc", "1", "1", "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" model bias has more water, increase the refkdt from "),
              std::string::npos)
        << r.out;
    // More water moves the lower bound of refkdt up to the old value and takes the middle of what
    // is left: 0.6 to 1.1 gives 0.85. The factor goes the other way: its upper bound drops to 1.0,
    // and the middle of 0.5 and 1.0 is 0.75.
    expect_near(nc_values<float>("parm.nc", "refkdt1d"), {0.6f, 0.6f, 0.85f, 0.6f});
    expect_near(nc_values<float>("parm.nc", "refkdt1d_low"), {0.05f, 0.05f, 0.6f, 0.05f});
    // refkdt is the 2 x 2 land grid, where only cell (1, 1) lies in the segment; refkdt1d has one
    // value per node.
    expect_near(nc_values<float>("parm.nc", "refkdt"), {0.85f, 0.6f, 0.6f, 0.6f});
    expect_near(nc_values<float>("parm.nc", "factor1d"), {1, 1, 0.75f, 1});
    expect_near(nc_values<float>("parm.nc", "factor1d_high"), {3, 3, 1.0f, 3});
    // The bias used by this run is kept for the next one to compare with; 2.0 against the initial
    // 0 also gives the difference of 2.0 below.
    expect_near(nc_values<float>("parm.nc", "bias_old"), {0, 0, 2.0f, 0});
    expect_near(nc_values<float>("parm.nc", "magnitude_diff"), {9999, 9999, 2.0f, 9999});
    expect_near(nc_values<float>("factor.nc", "factor"), on_segment(0.75f, 1.0f));
    // The old value 1.0 becomes the lower bound, and the middle of 1.0 and 10.0 is 5.5. Cells
    // outside the segment stay at 1.0 with the bound 0.4.
    expect_near(nc_values<float>("rt_parm.nc", "OVROUGHRTFAC"), on_segment(5.5f, 1.0f));
    expect_near(nc_values<float>("rt_parm.nc", "OVROUGHRTFAC_old"), on_segment(5.5f, 1.0f));
    expect_near(nc_values<float>("rt_parm.nc", "OVROUGHRTFAC_low"), on_segment(1.0f, 0.4f));
    EXPECT_EQ(tokens(slurp("flag.txt")), S{"1"});

    // The bias has not moved since: nothing is adjusted, the files stay.
    const auto parm = slurp("parm.nc");
    const auto factor = slurp("factor.nc");
    const auto again = run({"parm.nc", "seg_info.nc", "1", "0", "0"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find(" no update for k, m, obsIndex 1 3 3"), std::string::npos)
        << again.out;
    EXPECT_EQ(slurp("parm.nc"), parm);
    EXPECT_EQ(slurp("factor.nc"), factor);
    // The flag goes from 1 to 0 while the other two files are kept to the byte: it tells whether
    // this run moved anything, not whether an earlier one did.
    EXPECT_EQ(tokens(slurp("flag.txt")), S{"0"});

    // A new series: the bounds are reset around the current values with a
    // quarter of the half-width (the last change, 2.0, over order 2 is below
    // 5), then the station moves: refkdt 0.85 within 0.725 and 0.975 goes to
    // 0.9125, the factor 0.75 within 0.625 and 0.875 to 0.6875.
    ASSERT_EQ(run({"parm.nc", "seg_info.nc", "0", "0", "0"}).status, 0);
    // This bound and the factor's lower one show the reset, as the step after it replaces only the
    // opposite bounds.
    expect_near(nc_values<float>("parm.nc", "refkdt1d_high"), {3, 3, 0.975f, 3});
    expect_near(nc_values<float>("parm.nc", "refkdt1d"), {0.6f, 0.6f, 0.9125f, 0.6f});
    expect_near(nc_values<float>("parm.nc", "factor1d_low"),
                {0.00001f, 0.00001f, 0.625f, 0.00001f});
    expect_near(nc_values<float>("parm.nc", "factor1d"), {1, 1, 0.6875f, 1});
}

// The roughness of gauge 3's cells over a calibration: the first moving run
// finds no "rt_parm.nc" (1.0 between 0.4 and 10.0), each later series
// (countTime 0) resets the bounds around the current value and moves once.
// Every move goes the way its message says, and the value and its bounds
// stay within 0.4 and 10.0, the bounds of every reset.
TEST_F(Partune, RoughnessMovesTheWayTheMessageSaysWithinItsBounds) {
    // This run only creates parm.nc; the roughness file comes with the first move, made by the
    // first call of step.
    ASSERT_EQ(run({"parm.nc", "seg_info.nc", "0", "1", "0"}).status, 0);
    ASSERT_FALSE(std::filesystem::exists("rt_parm.nc"));
    float last = 1.0f;
    // Runs partune once and checks message, bounds and direction against last, which it then moves
    // on, so the calls form a chain and their order matters. A fatal failure leaves the lambda
    // only, with last unchanged. Without a wanted value the size of the move is not checked.
    const auto step = [&](const S &args, bool more, std::optional<float> want) {
        SCOPED_TRACE(std::string(more ? "more" : "less") + " water, from " + std::to_string(last));
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(more ? " increase the roughness\n" : " decrease the roughness\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find(more ? "decrease the roughness" : "increase the roughness"),
                  std::string::npos)
            << r.out;
        const auto value = nc_values<float>("rt_parm.nc", "OVROUGHRTFAC");
        const auto low = nc_values<float>("rt_parm.nc", "OVROUGHRTFAC_low");
        const auto high = nc_values<float>("rt_parm.nc", "OVROUGHRTFAC_high");
        ASSERT_EQ(value.size(), 16u);
        for (std::size_t k = 0; k < 16; ++k) {
            for (const float v : {value[k], low[k], high[k]}) {
                EXPECT_GE(v, 0.4f) << "cell " << k;
                EXPECT_LE(v, 10.0f) << "cell " << k;
            }
            EXPECT_LE(low[k], value[k]) << "cell " << k;
            EXPECT_LE(value[k], high[k]) << "cell " << k;
        }
        // Cell 0 stands for the segment; the next check makes sure its other three cells agree and
        // the twelve outside stay at 1.0.
        const float now = value[0];
        expect_near(value, on_segment(now, 1.0f));
        if (more) {
            EXPECT_GT(now, last);
        } else {
            EXPECT_LT(now, last);
        }
        if (want) {
            EXPECT_FLOAT_EQ(now, *want);
        }
        last = now;
    };
    // Gauge 3 has more water (bias0 2.0): 1.0 within 0.4 and 10.0 goes to 5.5.
    step({"parm.nc", "seg_info.nc", "1", "1", "0"}, true, 5.5f);
    // A new series with more water again: bounds 4.5 and 6.5, then 6.0.
    nc_overwrite("bias.nc", "bias0", F{0, 0, 1.5f, 0});
    nc_overwrite("bias.nc", "bias", F{0, 0, 3.5f, 0});
    // The bounds are 5.5 plus and minus 1.0, and more water takes the upper half: (5.5 + 6.5) / 2
    // = 6.0.
    step({"parm.nc", "seg_info.nc", "0", "1", "0"}, true, 6.0f);
    // Up by half steps to the upper bound (9.5 between 8.5 and 10.0 goes to
    // 9.75), then down with less water to near the lower one (1.25 between
    // 0.4 and 2.25 goes to 0.825, ... 0.4265625).
    for (int k = 0; k < 8; ++k)
        step({"parm.nc", "seg_info.nc", "0", "1", "0"}, true, std::nullopt);
    // Seven steps of 0.5 lead from 6.0 to 9.5; the eighth finds its upper bound cut from 10.5 to
    // 10.0 and so gains only 0.25.
    EXPECT_FLOAT_EQ(last, 9.75f);
    nc_overwrite("bias.nc", "bias0", F{0, 0, -1.5f, 0});
    // The bias stays the same over these runs and the value still moves each time, because every
    // run with count 0 starts a new series; within a series an unchanged bias is held back.
    for (int k = 0; k < 22; ++k)
        step({"parm.nc", "seg_info.nc", "0", "1", "0"}, false, std::nullopt);
    // Seventeen steps of 0.5 lead from 9.75 to 1.25. From there the lower bound is held at 0.4 and
    // each of the last five steps halves the distance to it: 0.825, 0.6125, 0.50625, 0.453125,
    // 0.4265625. The comparison has a tolerance because 0.4 has no exact float.
    EXPECT_NEAR(last, 0.4265625f, 1e-6f);
}

TEST_F(Partune, WaterBalanceVariant) {
    ASSERT_EQ(run({"parm.nc", "seg_info.nc", "0", "0", "1"}).status, 0);
    const auto r = run({"parm.nc", "seg_info.nc", "1", "0", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" 0.1 new refkdt= 0.85  m=  3"), std::string::npos) << r.out;
    expect_near(nc_values<float>("parm.nc", "refkdt1d"), {0.6f, 0.6f, 0.85f, 0.6f});
    EXPECT_FALSE(std::filesystem::exists("rt_parm.nc"));
    // A window bias of at most 1.0 in size moves nothing.
    nc_overwrite("bias.nc", "bias0", F{0, 0, 1.0f, 0});
    // The size of bias0 decides here, not that of bias, which jumps to 9.0 without causing a move.
    // A bias0 of exactly 1.0 still counts as small; the fixture's 2.0 moved refkdt in the run
    // before.
    nc_overwrite("bias.nc", "bias", F{0, 0, 9.0f, 0});
    ASSERT_EQ(run({"parm.nc", "seg_info.nc", "1", "0", "1"}).status, 0);
    EXPECT_EQ(tokens(slurp("flag.txt")), S{"0"});
}

TEST_F(Partune, WithoutFactorFileTheNodesTakeItsNewValue) {
    // Has to go before the first run, which otherwise takes the nodes' factor from the file, 1.0
    // in FirstRunCreatesTheParameterFile. Without the file all 16 cells and the 4 nodes start at
    // 0.25.
    std::filesystem::remove("factor.nc");
    ASSERT_EQ(run({"parm.nc", "seg_info.nc", "0", "0", "0"}).status, 0);
    EXPECT_EQ(nc_values<float>("factor.nc", "factor"), F(16, 0.25f));
    expect_near(nc_values<float>("parm.nc", "factor1d"), F(4, 0.25f));
}

TEST_F(Partune, DisDfactorZeroIsReset) {
    dir.write("hydro.namelist", "&NAMELIST_DAFACTOR\n DIS_DFACTOR = 0.0\n/\n");
    const auto r = run({"parm.nc", "seg_info.nc", "0", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" warning!, dis_dfactor <= 0, reset to be 1"), std::string::npos);
    // The same lower bounds that FirstRunCreatesTheParameterFile gets with DIS_DFACTOR = 1.0 in
    // the namelist.
    expect_near(nc_values<float>("parm.nc", "refkdt1d_low"), {0.05f, 0.05f, 0.1f, 0.05f});
}

// Every error exits non-zero and changes no file.
TEST_F(Partune, ErrorsChangeNoFile) {
    // The text in says must occur in the tool's output, and prepare spoils the otherwise complete
    // input set for one case; cases about arguments alone have none. Being a plain function
    // pointer, prepare cannot capture and gets the scratch directory as its argument.
    struct Case {
        const char *name;
        S args;
        std::string says;
        void (*prepare)(ScratchDir &) = nullptr;
    };
    const std::vector<Case> cases = {
        {"four_arguments",
         {"parm.nc", "seg_info.nc", "0", "0"},
         "Usage: lnd_parm_file parMaskFile"},
        {"six_arguments", {"parm.nc", "seg_info.nc", "0", "0", "0", "0"}, "water_balance: 1 using"},
        {"count_not_an_integer", {"parm.nc", "seg_info.nc", "first", "0", "0"}, "argument 3"},
        {"no_namelist",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "hydro.namelist",
         [](ScratchDir &) { std::filesystem::remove("hydro.namelist"); }},
        {"unknown_namelist_key",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "NAMELIST_DAFACTOR",
         [](ScratchDir &d) {
             // A key one D short of DIS_DFACTOR must stop the run, not be passed over.
             d.write("hydro.namelist", "&NAMELIST_DAFACTOR\n DIS_FACTOR = 1.0\n/\n");
         }},
        {"no_chanparm",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "CHANPARM.TBL",
         [](ScratchDir &) { std::filesystem::remove("CHANPARM.TBL"); }},
        {"rt_parm_without_parm_file",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "Error:  get_1d_netcdf_real: variable: magnitude_diff",
         [](ScratchDir &d) { d.write("rt_parm.nc", "x"); }},
        {"obsList_above_n",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "obsList",
         [](ScratchDir &) {
             nc_overwrite("seg_info.nc", "obsList", I{5, 0, 0, 0});
         }},
        {"mask_above_n",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "seg_masklnd2d",
         [](ScratchDir &) {
             // A valid 3 comes first, so the check has to reach the 6 in the last cell.
             nc_overwrite("seg_info.nc", "seg_masklnd2d", I{3, 0, 0, 6});
         }},
        // A value that is not a finite number would be bisected into the
        // bounds and written back.
        {"nan_dis_dfactor",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "bad value for DIS_DFACTOR: nan",
         [](ScratchDir &d) {
             d.write("hydro.namelist", "&NAMELIST_DAFACTOR\n DIS_DFACTOR = nan\n/\n");
         }},
        {"nan_genparm_value",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "GENPARM.TBL",
         [](ScratchDir &d) {
             std::string t;
             for (int k = 1; k <= 23; ++k)
                 t += "word\n";
             d.write("GENPARM.TBL", t + "nan\n");
         }},
        {"inf_chanparm_value",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "CHANPARM.TBL: row 2",
         [](ScratchDir &d) {
             // Row 1 is good, so the message has to name the row of the bad value, not just the
             // file.
             d.write("CHANPARM.TBL", "Channel parameters\nStreamOrder\n2,1, 'x'\n"
                                     "1, 1.5, 0.02, 3.0, 0.14\n2, inf, 0.02, 1.0, 0.12\n");
         }},
        {"nan_factor_cell",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "\"factor\" in \"factor.nc\": nan at cell (2, 1)",
         [](ScratchDir &) {
             F g(16, 1.0f);
             // Cells are named column first: index 1 is column 2 of row 1.
             g[1] = nan;
             nc_overwrite("factor.nc", "factor", g);
         }},
        {"nan_window_bias",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "\"bias0\" in \"bias.nc\": nan at element 3",
         [](ScratchDir &) {
             nc_overwrite("bias.nc", "bias0", F{0, 0, nan, 0});
         }},
        {"inf_bias_next_run",
         {"parm.nc", "seg_info.nc", "1", "1", "0"},
         "\"bias\" in \"bias.nc\": inf at element 3",
         [](ScratchDir &) {
             // A good first run is needed so that the run under test takes the path of a later
             // one. ASSERT_EQ leaves only this lambda, so after a failure here the case's own
             // checks still run.
             ASSERT_EQ(run_tool(PARTUNE_EXE, {"parm.nc", "seg_info.nc", "0", "0", "0"}).status, 0);
             nc_overwrite("bias.nc", "bias", F{0, 0, inf, 0});
         }},
        {"nan_refkdt1d_in_parm_file",
         {"parm.nc", "seg_info.nc", "0", "0", "0"},
         "\"refkdt1d\" in \"parm.nc\": nan at element 3",
         [](ScratchDir &) {
             ASSERT_EQ(run_tool(PARTUNE_EXE, {"parm.nc", "seg_info.nc", "0", "0", "0"}).status, 0);
             nc_overwrite("parm.nc", "refkdt1d", F{0.6f, 0.6f, nan, 0.6f});
         }},
        {"nan_roughness",
         {"parm.nc", "seg_info.nc", "0", "1", "0"},
         "\"OVROUGHRTFAC\" in \"rt_parm.nc\": nan at cell (1, 1)",
         [](ScratchDir &) {
             ASSERT_EQ(run_tool(PARTUNE_EXE, {"parm.nc", "seg_info.nc", "0", "0", "0"}).status, 0);
             // rt_parm.nc comes into being only with the first move, hence two good runs before it
             // can be spoilt.
             ASSERT_EQ(run_tool(PARTUNE_EXE, {"parm.nc", "seg_info.nc", "1", "1", "0"}).status, 0);
             F g(16, 1.0f);
             g[0] = nan;
             nc_overwrite("rt_parm.nc", "OVROUGHRTFAC", g);
         }},
        // A routing-grid mask that is there but of another shape must not
        // pass for a missing one (no cell in any segment, the step "taken").
        {"rt_mask_of_another_shape",
         {"parm.nc", "mask.nc", "1", "1", "0"},
         "\"seg_maskRt2d\" of \"mask.nc\" cannot be read as a grid of 4 x 4",
         [](ScratchDir &) {
             ASSERT_EQ(run_tool(PARTUNE_EXE, {"parm.nc", "seg_info.nc", "0", "0", "0"}).status, 0);
             write_mask_of_wrong_shape("mask.nc");
         }},
        // Every output is renamed into place only when all of them can be:
        // a flag that cannot be replaced stops the run before parm.nc,
        // factor.nc or rt_parm.nc take the step.
        {"flag_target_a_directory",
         {"parm.nc", "seg_info.nc", "1", "1", "0"},
         "flag.txt is a directory and cannot be replaced (no file changed)",
         [](ScratchDir &) {
             ASSERT_EQ(run_tool(PARTUNE_EXE, {"parm.nc", "seg_info.nc", "0", "0", "0"}).status, 0);
             // The creating run leaves no flag.txt; remove just returns false when there is none.
             std::filesystem::remove("flag.txt");
             std::filesystem::create_directory("flag.txt");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a directory of its own, entered in place of the fixture's, so that files
        // spoilt or made by one case do not reach the next.
        ScratchDir d;
        for (const char *f : {"seg_info.nc", "bias.nc", "factor.nc", "GENPARM.TBL", "CHANPARM.TBL"})
            d.copy_in(fixture(f));
        d.write("hydro.namelist", namelist);
        d.enter();
        if (c.prepare)
            c.prepare(d);
        // Taken after prepare, whose runs and edits are part of the starting state.
        const auto before = snapshot(d.path());
        const auto r = run_tool(PARTUNE_EXE, c.args);
        EXPECT_NE(r.status, 0) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        EXPECT_EQ(snapshot(d.path()), before);
    }
}

// A write that fails (a runoff-parameter file without magnitude_diff to
// overwrite) leaves the parameter file and "factor.nc" as they were and
// writes no "flag.txt".
TEST_F(Partune, FailingWriteLeavesTheOriginals) {
    {
        auto f = tavren::NcFile::create("parm.nc", tavren::NcFormat::Classic);
        f.def_dim("ix", 2);
        f.def_dim("jx", 2);
        f.def_dim("nlinks", 4);
        f.def_var("refkdt", tavren::NcType::Float, {"jx", "ix"});
        for (const char *v :
             {"refkdt1d_low", "refkdt1d_high", "refkdt1d", "refkdt1d_old", "factor1d_low",
              "factor1d_high", "factor1d", "factor1d_old", "v_model_max_old", "bias_old"})
            f.def_var(v, tavren::NcType::Float, {"nlinks"});
        f.def_var("m_phase", tavren::NcType::Int, {"nlinks"});
        f.def_var("o_phase", tavren::NcType::Int, {"nlinks"});
        f.enddef();
        // The values that the creating run gives gauge 3, here for all four nodes: finite and
        // within their bounds, so that the run gets past its input checks and fails on the missing
        // variable.
        f.put_var("refkdt", F(4, 0.6f));
        f.put_var("refkdt1d", F(4, 0.6f));
        f.put_var("refkdt1d_low", F(4, 0.1f));
        f.put_var("refkdt1d_high", F(4, 1.1f));
        f.put_var("factor1d", F(4, 1.0f));
        f.put_var("factor1d_low", F(4, 0.5f));
        f.put_var("factor1d_high", F(4, 1.5f));
        f.put_var("m_phase", I(4, -999));
        f.put_var("o_phase", I(4, -999));
        f.close();
    }
    const auto before = snapshot(dir.path());
    const auto r = run({"parm.nc", "seg_info.nc", "1", "0", "0"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("magnitude_diff"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir.path()), before);
}

} // namespace
