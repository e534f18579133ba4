// biasmake end to end, in a scratch directory holding copies of the
// segment file (4 nodes, gauge at node 3) and of a channel output whose
// points are the nodes (3, 1, 2, 4) with flows (12, 5, 7, 1).
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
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

class Biasmake : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.copy_in(fixture("seg_info.nc"));
        dir.copy_in(fixture("chrt.nc"));
        dir.enter();
        // m2seg starts unset, so that the run must write it. seg2m holds a
        // node -> model index map, as the static-data output writes it, that
        // differs from the inverse of the point map (2, 3, 1, 4): the run
        // must leave it alone.
        nc_overwrite("seg_info.nc", "m2seg", I{0, 0, 0, 0});
        nc_overwrite("seg_info.nc", "seg2m", I{4, 1, 3, 2});
    }
    ToolResult run(const std::string &obs, const std::string &reset = "1",
                   const std::string &date = "201506011300") {
        dir.write("obs.txt", obs);
        return run_tool(BIASMAKE_EXE, {"chrt.nc", "obs.txt", reset, date});
    }
    ScratchDir dir;
};

TEST_F(Biasmake, FirstRunMapsPointsMakesTheBiasAndThePairText) {
    const auto r = run("40.2 -97.8 3 10.0\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(" narg =            4\n", 0), 0u) << r.out;
    EXPECT_EQ(nc_values<int>("seg_info.nc", "m2seg"), (I{3, 1, 2, 4}));
    EXPECT_EQ(nc_values<int>("seg_info.nc", "seg2m"), (I{4, 1, 3, 2}));
    EXPECT_EQ(nc_values<float>("bias.nc", "bias"), (F{0, 0, 2, 0}));
    EXPECT_EQ(nc_values<float>("bias.nc", "bias0"), (F{0, 0, 2, 0}));
    EXPECT_EQ(nc_values<float>("bias.nc", "bias_old"), (F{0, 0, 2, 0}));
    EXPECT_EQ(nc_values<int>("bias.nc", "num_bias"), (I{0, 0, 1, 0}));
    EXPECT_EQ(nc_values<int>("bias.nc", "num_bias0"), (I{0, 0, 1, 0}));
    EXPECT_EQ(nc_values<float>("bias.nc", "v_model_max"), (F{0, 0, 12, 0}));
    EXPECT_EQ(nc_values<float>("bias.nc", "v_obs_max"), (F{0, 0, 10, 0}));
    EXPECT_EQ(slurp("201506011300.pair.txt"),
              "  date, model, obs, model_index, station_id\n"
              "201506011300       12.00       10.00              3              3 id\n");
    EXPECT_EQ(slurp("201506011300.lakeobs.txt"), "");
}

// The segment file changes in m2seg only: seg2m, every other variable and
// every attribute read the same after two runs as before them.
TEST_F(Biasmake, OnlyM2segOfTheSegmentFileChanges) {
    const auto dump = [] {
        const auto d = run_tool("/usr/bin/env", {"ncdump", "seg_info.nc"});
        EXPECT_EQ(d.status, 0) << d.err;
        std::string kept;
        std::istringstream lines(d.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(" m2seg = ", 0) != 0)
                kept += line + "\n";
        return kept;
    };
    const std::string before = dump();
    ASSERT_NE(before.find(" seg2m = 4, 1, 3, 2 ;\n"), std::string::npos) << before;
    for (const char *reset : {"1", "0"}) {
        const auto r = run("40.2 -97.8 3 10.0\n", reset);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(dump(), before) << "after the run with reset " << reset;
    }
    EXPECT_EQ(nc_values<int>("seg_info.nc", "m2seg"), (I{3, 1, 2, 4}));
}

// The pair text is named by the first 12 characters of the date, the lake
// text by the whole of it.
TEST_F(Biasmake, LongDateNamesTheTexts) {
    nc_overwrite("seg_info.nc", "lake2seg", I{3, 0, 0, 0});
    nc_overwrite("seg_info.nc", "seg_lake_count", I{0, 0, 1, 0});
    const auto r = run("40.2 -97.8 3 10.0\n", "1", "20150601130005");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(slurp("201506011300.pair.txt").find("\n201506011300       12.00"), std::string::npos);
    EXPECT_EQ(tokens(slurp("20150601130005.lakeobs.txt")).size(), 3u);
}

// A second run at the same gauge, model 10 and observation 14, continuing
// the window (0) or restarting it (1).
TEST_F(Biasmake, SecondRunContinuesOrRestartsTheWindow) {
    struct Case {
        const char *reset;
        float bias0;
        int num_bias0;
        float v_model_max;
    };
    for (const Case &c : {Case{"0", -1.0f, 2, 12.0f}, Case{"1", -4.0f, 1, 10.0f}}) {
        SCOPED_TRACE(c.reset);
        std::filesystem::remove("bias.nc");
        nc_overwrite("chrt.nc", "streamflow", F{12, 5, 7, 1});
        ASSERT_EQ(run("40.2 -97.8 3 10.0\n").status, 0);
        nc_overwrite("chrt.nc", "streamflow", F{10, 5, 7, 1});
        const auto r = run("40.2 -97.8 3 14.0\n", c.reset);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FLOAT_EQ(nc_values<float>("bias.nc", "bias")[2], -1.0f);
        EXPECT_EQ(nc_values<int>("bias.nc", "num_bias")[2], 2);
        EXPECT_FLOAT_EQ(nc_values<float>("bias.nc", "bias_old")[2], 2.0f);
        EXPECT_FLOAT_EQ(nc_values<float>("bias.nc", "v_obs_max")[2], 14.0f);
        EXPECT_FLOAT_EQ(nc_values<float>("bias.nc", "bias0")[2], c.bias0);
        EXPECT_EQ(nc_values<int>("bias.nc", "num_bias0")[2], c.num_bias0);
        EXPECT_FLOAT_EQ(nc_values<float>("bias.nc", "v_model_max")[2], c.v_model_max);
    }
}

// Lakes take 80 % of their gauge's bias; a gauge at node n takes part too.
TEST_F(Biasmake, LakeShares) {
    struct Case {
        const char *name;
        I lake2seg, seg_lake_count;
        std::string obs;
        F lake_text; // its tokens, as numbers
        F bias, biaslake;
    };
    const std::vector<Case> cases = {
        {"one_lake_on_gauge_3",
         {3, 0, 0, 0},
         {0, 0, 1, 0},
         "40.2 -97.8 3 10.0\n",
         {1, -9999, 1.6f},
         {0, 0, 0.4f, 0},
         {1.6f, 0, 0, 0}},
        {"two_lakes_on_gauge_3",
         {3, 3, 0, 0},
         {0, 0, 2, 0},
         "40.2 -97.8 3 10.0\n",
         {1, -9999, 0.8f, 2, -9999, 0.16f},
         {0, 0, 0.08f, 0},
         {0.8f, 0.16f, 0, 0}},
        {"lake_on_the_last_node",
         {4, 0, 0, 0},
         {0, 0, 0, 1},
         "40.25 -97.75 4 0.5\n",
         {1, -9999, 0.4f},
         {0, 0, 0, 0.1f},
         {0.4f, 0, 0, 0}},
        {"count_below_1_gives_no_share",
         {3, 0, 0, 0},
         {0, 0, 0, 0},
         "40.2 -97.8 3 10.0\n",
         {},
         {0, 0, 2.0f, 0},
         {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("bias.nc");
        nc_overwrite("seg_info.nc", "lake2seg", c.lake2seg);
        nc_overwrite("seg_info.nc", "seg_lake_count", c.seg_lake_count);
        const auto r = run(c.obs);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto lake = tokens(slurp("201506011300.lakeobs.txt"));
        ASSERT_EQ(lake.size(), c.lake_text.size());
        for (std::size_t k = 0; k < lake.size(); ++k)
            EXPECT_NEAR(std::stof(lake[k]), c.lake_text[k], 1e-6f) << k;
        const auto bias = nc_values<float>("bias.nc", "bias");
        const auto biaslake = nc_values<float>("bias.nc", "biaslake");
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(bias[k], c.bias[k], 1e-6f) << k;
            EXPECT_NEAR(biaslake[k], c.biaslake[k], 1e-6f) << k;
        }
    }
}

// Observations that give no pair: a node index below 1 or above n, a
// negative flow; a malformed line ends the reading.
TEST_F(Biasmake, ObservationsWithoutAPair) {
    const auto r = run("1 2 0 10.0\n"
                       "1 2 9 10.0\n"
                       "1 2 3 -999.0\n"
                       "1 2 3 11.0\n"
                       "1 2 three 10.0\n"
                       "1 2 3 20.0\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Warning: the obs not found from the list.  0\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("above n, skipped:  9"), std::string::npos) << r.out;
    // Only the line of 11.0 made a pair.
    EXPECT_EQ(nc_values<int>("bias.nc", "num_bias"), (I{0, 0, 1, 0}));
    EXPECT_FLOAT_EQ(nc_values<float>("bias.nc", "bias")[2], 1.0f);
    EXPECT_EQ(tokens(slurp("201506011300.pair.txt")).size(), 5u + 6u);
}

// The text is read line by line: a line short of an item ends the reading
// and does not take its flow from the next line; blank lines are passed over.
TEST_F(Biasmake, EachObservationLineStandsAlone) {
    struct Case {
        const char *name;
        std::string obs;
        int pairs; // at the gauge, node 3
    };
    for (const Case &c : {Case{"line_without_flow", "40.2 -97.8 3\n40.2 -97.8 3 10.0\n", 0},
                          Case{"full_line_then_short", "40.2 -97.8 3 10.0\n40.2 -97.8 3\n", 1},
                          Case{"blank_lines", "\n40.2 -97.8 3 10.0\n\n40.2 -97.8 3 11.0\n", 2}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("bias.nc");
        const auto r = run(c.obs);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(nc_values<int>("bias.nc", "num_bias")[2], c.pairs);
        EXPECT_EQ(tokens(slurp("201506011300.pair.txt")).size(), 5u + 6u * c.pairs);
    }
}

// A flow or running mean that is not a finite number stops the run, naming
// file, item and element, before any file is written.
TEST_F(Biasmake, NonFiniteInputsStopAndChangeNoFile) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        std::string obs;
        std::function<void()> prepare;
        std::vector<std::string> says;
    };
    const std::string good = "40.2 -97.8 3 10.0\n";
    const auto old_bias = [&](const char *var, F values) {
        return [&good, var, values, this] {
            ASSERT_EQ(run(good).status, 0);
            nc_overwrite("bias.nc", var, values);
        };
    };
    const std::vector<Case> cases = {
        {"nan_observed_flow",
         "40.2 -97.8 3 10.0\n40.2 -97.8 3 nan\n",
         [] {},
         {"obs.txt", "line 2", "nan"}},
        {"inf_observed_flow", "40.2 -97.8 3 inf\n", [] {}, {"obs.txt", "line 1", "inf"}},
        {"negative_inf_observed_flow", "40.2 -97.8 3 -inf\n", [] {}, {"obs.txt", "-inf"}},
        {"nan_model_flow",
         good,
         [&] {
             nc_overwrite("chrt.nc", "streamflow", F{nan, 5, 7, 1});
         },
         {"chrt.nc", "streamflow", "element 1"}},
        {"inf_model_flow_off_the_gauge",
         good,
         [&] {
             nc_overwrite("chrt.nc", "streamflow", F{12, 5, 7, inf});
         },
         {"chrt.nc", "streamflow", "element 4"}},
        {"nan_bias_in_bias_nc",
         good,
         old_bias("bias", F{0, 0, nan, 0}),
         {"bias.nc", "\"bias\"", "element 3"}},
        {"inf_v_obs_max_in_bias_nc",
         good,
         old_bias("v_obs_max", F{inf, 0, 0, 0}),
         {"bias.nc", "v_obs_max", "element 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("bias.nc");
        nc_overwrite("chrt.nc", "streamflow", F{12, 5, 7, 1});
        c.prepare();
        dir.write("obs.txt", c.obs);
        const auto before = snapshot(dir.path());
        const auto r = run_tool(BIASMAKE_EXE, {"chrt.nc", "obs.txt", "0", "201506011300"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const auto &word : c.says)
            EXPECT_NE(r.err.find(word), std::string::npos) << word << "\n" << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Every error exits non-zero and leaves the directory as it was.
TEST_F(Biasmake, ErrorsChangeNoFile) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string says; // in standard output or error
    };
    const std::vector<Case> cases = {
        {"three_arguments", {"chrt.nc", "obs.txt", "1"}, 1, "Usage: model_output_File  obs_File"},
        {"reset_not_an_integer", {"chrt.nc", "obs.txt", "x", "201506011300"}, 1, "argument 3"},
        {"model_file_missing",
         {"none.nc", "obs.txt", "1", "201506011300"},
         231,
         "model file does not exist. ....  none.nc"},
        {"obs_file_missing",
         {"chrt.nc", "none.txt", "1", "201506011300"},
         231,
         "obs file does not exist. ....  none.txt"},
        // A stream opens a directory and reads it as an empty text.
        {"obs_file_is_a_directory",
         {"chrt.nc", "obsdir", "1", "201506011300"},
         1,
         "cannot read the observation text \"obsdir\": it is a directory"},
        // The date names the two texts.
        {"blank_date", {"chrt.nc", "obs.txt", "1", "  "}, 1, "argument 4, the date"},
        // Every output is renamed into place only when all of them can be:
        // a lake text that cannot be replaced leaves seg_info.nc and the pair
        // text as they were.
        {"lake_text_target_a_directory",
         {"chrt.nc", "obs.txt", "1", "201506011400"},
         1,
         "201506011400.lakeobs.txt is a directory and cannot be replaced"},
    };
    dir.write("obs.txt", "40.2 -97.8 3 10.0\n");
    std::filesystem::create_directory(std::filesystem::path(dir.path()) / "obsdir");
    std::filesystem::create_directory(std::filesystem::path(dir.path()) /
                                      "201506011400.lakeobs.txt");
    const auto before = snapshot(dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_tool(BIASMAKE_EXE, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST_F(Biasmake, BadIndicesAndSizesStopNamingTheVariable) {
    dir.write("obs.txt", "40.2 -97.8 3 10.0\n");
    struct Case {
        const char *name;
        const char *var;
        I values;
    };
    for (const Case &c :
         {Case{"obsList", "obsList", {5, 0, 0, 0}}, Case{"lake2seg", "lake2seg", {0, 0, 7, 0}}}) {
        SCOPED_TRACE(c.name);
        nc_overwrite("seg_info.nc", c.var, c.values);
        const auto before = snapshot(dir.path());
        const auto r = run_tool(BIASMAKE_EXE, {"chrt.nc", "obs.txt", "1", "201506011300"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.var), std::string::npos) << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
        nc_overwrite("seg_info.nc", c.var, I{c.name[0] == 'o' ? 3 : 0, 0, 0, 0});
    }
    // A "bias.nc" of another size, or of n values laid out on other
    // dimensions (2 x 2 for the 4 nodes).
    struct Layout {
        const char *name;
        std::vector<std::pair<const char *, std::size_t>> dims;
        const char *says;
    };
    for (const Layout &c : {Layout{"five_nlinks", {{"nlinks", 5}}, "nlinks"},
                            Layout{"two_by_two", {{"a", 2}, {"b", 2}}, "nlinks"}}) {
        SCOPED_TRACE(c.name);
        dir.write("obs.txt", "40.2 -97.8 3 10.0\n");
        {
            auto f = tavren::NcFile::create("bias.nc", tavren::NcFormat::Classic);
            std::vector<std::string> dims;
            for (const auto &[name, len] : c.dims) {
                f.def_dim(name, len);
                dims.emplace_back(name);
            }
            for (const char *v :
                 {"bias0", "biaslake0", "bias", "biaslake", "bias_old", "v_model_max", "v_obs_max"})
                f.def_var(v, tavren::NcType::Float, dims);
            f.def_var("num_bias0", tavren::NcType::Int, dims);
            f.def_var("num_bias", tavren::NcType::Int, dims);
            f.close();
        }
        const auto before = snapshot(dir.path());
        const auto r = run_tool(BIASMAKE_EXE, {"chrt.nc", "obs.txt", "1", "201506011300"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("bias.nc"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// The counts of the running means in an existing "bias.nc" are refused
// below 0 (a division by zero, a NaN bias written) and at the largest int
// (one more pair wraps it).
TEST_F(Biasmake, CountsOfAnExistingBiasFileMustBeCounts) {
    ASSERT_EQ(run("40.2 -97.8 3 10.0\n").status, 0);
    for (const char *var : {"num_bias", "num_bias0"}) {
        for (const int bad : {-1, std::numeric_limits<int>::max()}) {
            SCOPED_TRACE(std::string(var) + " " + std::to_string(bad));
            const auto good = nc_values<int>("bias.nc", var);
            I spoiled = good;
            spoiled[2] = bad;
            nc_overwrite("bias.nc", var, spoiled);
            const auto before = snapshot(dir.path());
            const auto r = run_tool(BIASMAKE_EXE, {"chrt.nc", "obs.txt", "0", "201506011300"});
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            std::string says = "\"";
            says += var;
            says += "\" in \"bias.nc\": ";
            says += std::to_string(bad);
            says += " at element 3 is not a count";
            EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
            EXPECT_EQ(snapshot(dir.path()), before);
            nc_overwrite("bias.nc", var, good);
        }
    }
}

// A write that fails (the segment file has no m2seg to overwrite) leaves
// every file as it was.
TEST_F(Biasmake, FailingWriteLeavesTheOriginals) {
    std::filesystem::copy_file(fixture("seg_info_nomap.nc"), "seg_info.nc",
                               std::filesystem::copy_options::overwrite_existing);
    dir.write("obs.txt", "40.2 -97.8 3 10.0\n");
    const auto before = snapshot(dir.path());
    const auto r = run_tool(BIASMAKE_EXE, {"chrt.nc", "obs.txt", "1", "201506011300"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("m2seg"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir.path()), before);
}

} // namespace
