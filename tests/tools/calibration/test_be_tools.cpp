// beupdate and bemake end to end on the shared segment file (gauge 3, its
// segment nodes 1 to 3, seg2m (2, 3, 1, 4)), the station bias of gauge 3 and
// the link weights (0, 0.368421, 0.631579, 0).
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
#include "tests/tools/tool_test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::nc_overwrite;
using tavren::testing::run_tool;
using tavren::testing::slurp;
using tavren::testing::snapshot;
using F = std::vector<float>;

// Opens dabe.nc relative to the working directory, so the caller must already be in the scratch
// directory. Reading afresh on each call shows the state the latest run left. The buffer has four
// entries, one per segment node, so index 2 is element 3, the gauge's entry.
std::vector<float> dabe(const char *var) {
    const auto f = tavren::NcFile::open("dabe.nc");
    std::vector<float> v(4);
    f.get_var(var, v);
    return v;
}

void expect_near(const std::vector<float> &a, const std::vector<float> &b) {
    // ASSERT leaves the function on a size mismatch, which keeps the loop from indexing past the
    // end of b.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 1e-6) << "entry " << k + 1;
}

// GoogleTest builds a new fixture object for each test, so no dabe.nc or flag file carries over
// between tests. Runs within one test do share the directory, and several tests depend on that
// stored state.
class BeTools : public ::testing::Test {
  protected:
    void SetUp() override {
        // Entering comes first because the copy below has a relative target. The tools get no
        // argument for seg_info.nc; they look for it in the working directory.
        dir_.enter();
        fs::copy_file(fixture("seg_info.nc"), "seg_info.nc");
    }
    tavren::testing::ScratchDir dir_;
};

// Three runs share one dabe.nc, so their order matters: the first stores the bias and the bracket,
// the second moves the bracket, and the third sees the same bias again.
TEST_F(BeTools, BeupdateBisectsTheCorrectionUntilTheBiasSettles) {
    auto run = [](const char *bias) {
        return run_tool(BEUPDATE_EXE, {fixture(bias).string(), fixture("weight1d.nc").string(),
                                       fixture("rtout.nc").string(), "0.5", "0"});
    };
    // First run, bias 2.0: the correction 2.0 in [0, 2.6666667].
    auto r = run("bias.nc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FLOAT_EQ(dabe("vbias1d")[2], 2.0f);
    EXPECT_FLOAT_EQ(dabe("vbias1d_low")[2], 0.0f);
    EXPECT_NEAR(dabe("vbias1d_high")[2], 2.6666667f, 1e-6);
    // Correction times factor times weight: 2.0 * 0.5 * 0.368421 = 0.368421 at node 2, and 2.0 *
    // 0.5 * 0.631579 = 0.631579 at node 3.
    expect_near(dabe("be1d"), {0, 0.368421f, 0.631579f, 0});
    // The same values reordered through seg2m (2, 3, 1, 4): node 2 goes to position 3 and node 3
    // to position 1.
    expect_near(dabe("be"), {0.631579f, 0, 0.368421f, 0});
    // Compared as exact text, so the padding before the digit counts too. 1 reports an adjustment,
    // 0 a settled pass.
    EXPECT_EQ(slurp("flag_beadj.txt"), "           1\n");
    // The bias fell to 1.2: the correction rises to the middle of [2.0, 2.67].
    r = run("bias12.nc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" increase the be "), std::string::npos);
    // The old correction 2.0 becomes the lower bound, and the new one is (2.0 + 2.6666667) / 2 =
    // 2.333333.
    EXPECT_FLOAT_EQ(dabe("vbias1d_low")[2], 2.0f);
    EXPECT_NEAR(dabe("vbias1d")[2], 2.333333f, 1e-5);
    // No change of the bias: settled, nothing adjusted, dabe.nc unchanged.
    const std::string before = slurp("dabe.nc");
    r = run("bias12.nc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no be adjustment."), std::string::npos);
    EXPECT_EQ(slurp("flag_beadj.txt"), "           0\n");
    EXPECT_EQ(slurp("dabe.nc"), before);
    // Too few arguments must give a failing status.
    EXPECT_NE(run_tool(BEUPDATE_EXE, {"a"}).status, 0);
}

TEST_F(BeTools, BeupdateMinorTuneWidensTheBracket) {
    auto run = [](const char *bias, const char *minor) {
        return run_tool(BEUPDATE_EXE, {fixture(bias).string(), fixture("weight1d.nc").string(),
                                       fixture("rtout.nc").string(), "0.5", minor});
    };
    // A run without minor tuning has to come first, as it stores the bracket that the second run
    // widens.
    ASSERT_EQ(run("bias.nc", "0").status, 0);
    // Stored correction 2.0, upper bound 2.67: [0.0, 4.67] before bisecting.
    const auto r = run("bias12.nc", "1");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The bias is still positive, so the lower bound moves up from 0.0 to the stored correction
    // 2.0. The next value is then (2.0 + 4.6666667) / 2 = 3.3333333.
    EXPECT_FLOAT_EQ(dabe("vbias1d_low")[2], 2.0f);
    EXPECT_NEAR(dabe("vbias1d_high")[2], 4.6666667f, 1e-5);
    EXPECT_NEAR(dabe("vbias1d")[2], 3.3333333f, 1e-5);
}

TEST_F(BeTools, BemakeSpreadsTheStationBiasOverTheSegment) {
    auto run = [](const char *opt) {
        return run_tool(BEMAKE_EXE, {fixture("bias.nc").string(), fixture("weight1d.nc").string(),
                                     fixture("rtout.nc").string(), opt});
    };
    auto r = run("0");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // No factor enters here: 2.0 * 0.368421 = 0.736842 and 2.0 * 0.631579 = 1.263158.
    expect_near(dabe("be1d"), {0, 0.736842f, 1.263158f, 0});
    expect_near(dabe("be"), {1.263158f, 0, 0.736842f, 0});
    int lines = 0;
    // Restarting the search one past the last hit counts every occurrence; three are expected, one
    // for each segment node of gauge 3.
    for (std::size_t p = r.out.find("weight = "); p != std::string::npos;
         p = r.out.find("weight = ", p + 1))
        ++lines;
    EXPECT_EQ(lines, 3);
    // A missing parm_rekdt.nc gives a warning while the run still succeeds.
    EXPECT_NE(r.out.find("warning: parm_rekdt.nc does not exist. "), std::string::npos);
    // Added to the stored bias error.
    r = run("1");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("add the existed BE together.... "), std::string::npos);
    // Twice the first result, since option 1 adds the same contribution to what dabe.nc holds.
    expect_near(dabe("be1d"), {0, 1.473684f, 2.526316f, 0});
    // Both phase values of gauge 3: be 0 on its nodes, be1d kept.
    fs::copy_file(fixture("parm_rekdt.nc"), "parm_rekdt.nc");
    r = run("0");
    ASSERT_EQ(r.status, 0);
    expect_near(dabe("be"), {0, 0, 0, 0});
    // Back to the single contribution: option 0 replaces the doubled values stored by the previous
    // run.
    expect_near(dabe("be1d"), {0, 0.736842f, 1.263158f, 0});
    fs::remove("seg_info.nc");
    r = run("0");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Error: seg_info.nc does not exist. "), std::string::npos);
}

// A "dabe.nc" of the named variables over nlinks = 4, each holding 0.
void make_dabe(const std::vector<std::string> &vars) {
    auto f = tavren::NcFile::create("dabe.nc", tavren::NcFormat::Classic);
    f.def_dim("nlinks", 4);
    for (const auto &v : vars)
        f.def_var(v, tavren::NcType::Float, {"nlinks"});
    // A classic file must leave define mode before data can be written, so all variables are
    // defined in the first loop and filled in the second.
    f.enddef();
    for (const auto &v : vars)
        f.put_var(v, F(4, 0.0f));
    f.close();
}

// Bad inputs stop both tools with a message naming the file and the item,
// and leave every file as it was (dabe.nc and flag_beadj.txt included).
TEST_F(BeTools, BadInputsStopAndChangeNoFile) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::string> inputs = {"bias.nc", "weight1d.nc", "rtout.nc"};
    const auto beupdate = [&] {
        auto args = inputs;
        args.insert(args.end(), {"0.5", "0"});
        return run_tool(BEUPDATE_EXE, args);
    };
    const auto bemake = [&](const char *opt) {
        auto args = inputs;
        args.push_back(opt);
        return run_tool(BEMAKE_EXE, args);
    };
    // A first beupdate run (bias 2.0) stores its state; the bias then
    // falls to 1.2, so that the next run would adjust and write.
    const auto stored_state = [&] {
        // ASSERT needs a function returning void, and on failure it leaves this lambda, not the
        // test.
        ASSERT_EQ(beupdate().status, 0);
        fs::copy_file(fixture("bias12.nc"), "bias.nc", fs::copy_options::overwrite_existing);
    };
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::function<tavren::testing::ToolResult()> run;
        // Each text must occur in standard error. Names such as "bias" and "be" are searched with
        // their quotes, because bare they would also match bias.nc or be1d. Element numbers count
        // from 1.
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"beupdate_nan_bias",
         [&] {
             nc_overwrite("bias.nc", "bias", F{0, 0, nan, 0});
         },
         beupdate,
         {"bias.nc", "\"bias\"", "element 3"}},
        {"beupdate_inf_bias",
         [&] {
             // The infinity sits away from the gauge's entry, so the whole array has to be
             // checked.
             nc_overwrite("bias.nc", "bias", F{0, inf, 2, 0});
         },
         beupdate,
         {"bias.nc", "\"bias\"", "element 2"}},
        {"beupdate_nan_weight",
         [&] {
             nc_overwrite("weight1d.nc", "weight1d", F{0, nan, 0.6f, 0});
         },
         beupdate,
         {"weight1d.nc", "weight1d", "element 2"}},
        {"beupdate_nan_bias_on_a_later_run",
         [&] {
             // This must precede the overwrite, since it copies bias12.nc over bias.nc and would
             // erase the NaN.
             stored_state();
             nc_overwrite("bias.nc", "bias", F{0, 0, nan, 0});
         },
         beupdate,
         {"bias.nc", "\"bias\"", "element 3"}},
        {"beupdate_nan_stored_old_bias",
         [&] {
             stored_state();
             nc_overwrite("dabe.nc", "bias1d_old", F{0, 0, nan, 0});
         },
         beupdate,
         {"dabe.nc", "bias1d_old", "element 3"}},
        {"beupdate_nan_stored_correction",
         [&] {
             stored_state();
             nc_overwrite("dabe.nc", "vbias1d", F{0, 0, nan, 0});
         },
         beupdate,
         {"dabe.nc", "vbias1d", "element 3"}},
        // The flag of a settled pass must not be replaced by that of a run
        // whose dabe.nc cannot be written.
        {"beupdate_stored_file_without_be",
         [&] {
             stored_state();
             make_dabe({"be1d", "vbias1d", "vbias1d_low", "vbias1d_high", "bias1d_old"});
             // stored_state left a 1 here; with 0 in place, a flag written by the failing run
             // would show up in the snapshot.
             std::ofstream("flag_beadj.txt") << "           0\n";
         },
         beupdate,
         {"dabe.nc", "\"be\""}},
        {"beupdate_flag_target_is_a_directory",
         [&] {
             stored_state();
             // The regular file has to go before a directory can take its name.
             fs::remove("flag_beadj.txt");
             fs::create_directory("flag_beadj.txt");
         },
         beupdate,
         {"flag_beadj.txt", "directory"}},
        // A finite factor whose product with the correction passes the
        // largest real: the infinity would stop the next run on dabe.nc.
        {"beupdate_product_past_the_largest_real",
         [&] {
             // With factor 1e38 the product at node 3 is about 10 * 1e38 * 0.63 = 6.3e38, above
             // the float limit of about 3.4e38. The usual bias 2.0 would give 1.3e38, still
             // finite.
             nc_overwrite("bias.nc", "bias", F{0, 0, 10, 0});
         },
         [&] {
             auto args = inputs;
             args.insert(args.end(), {"1e38", "0"});
             return run_tool(BEUPDATE_EXE, args);
         },
         {"\"be1d\" for dabe.nc is not finite at element", "no file changed"}},
        {"bemake_nan_bias",
         [&] {
             nc_overwrite("bias.nc", "bias", F{0, 0, nan, 0});
         },
         [&] { return bemake("0"); },
         {"bias.nc", "\"bias\"", "element 3"}},
        {"bemake_nan_weight",
         [&] {
             nc_overwrite("weight1d.nc", "weight1d", F{nan, 0.4f, 0.6f, 0});
         },
         [&] { return bemake("0"); },
         {"weight1d.nc", "weight1d", "element 1"}},
        {"bemake_adds_to_a_nan_stored_be1d",
         [&] {
             // Creates the dabe.nc that the next line spoils; option 1 then has to read it.
             ASSERT_EQ(bemake("0").status, 0);
             nc_overwrite("dabe.nc", "be1d", F{0, nan, 1, 0});
         },
         [&] { return bemake("1"); },
         {"dabe.nc", "be1d", "element 2"}},
        {"bemake_adds_to_a_file_without_be",
         [&] { make_dabe({"be1d"}); },
         [&] { return bemake("1"); },
         {"dabe.nc", "\"be\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also clears the directory that one case leaves under the name flag_beadj.txt,
        // and accepts names that do not exist.
        for (const char *f : {"dabe.nc", "flag_beadj.txt"})
            fs::remove_all(f);
        // Restores the inputs that the previous case may have spoiled, so the cases do not depend
        // on their order.
        for (const auto &f : inputs)
            fs::copy_file(fixture(f), f, fs::copy_options::overwrite_existing);
        c.prepare();
        // Taken after prepare, because preparing may itself run a tool and write files; what is
        // compared is the effect of the failing run.
        const auto before = snapshot(".");
        const auto r = c.run();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const auto &word : c.says)
            EXPECT_NE(r.err.find(word), std::string::npos) << word << "\n" << r.err;
        EXPECT_EQ(snapshot("."), before);
    }
}

} // namespace
