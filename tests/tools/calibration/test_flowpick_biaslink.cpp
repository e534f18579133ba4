// flowpick and biaslink end to end in scratch directories.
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

TEST(Flowpick, OneTextPerStationNeverOverwritten) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    std::ofstream("list.txt") << "40.0 -98.0 2\n41.0 -97.0 3 7\n40.5 -98.5 9\n";
    const std::string chrt = fixture("chrt3.nc").string();
    auto r = run_tool(FLOWPICK_EXE, {chrt, "list.txt", "201506011300", "6"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(slurp("201506011300_2_6_fcst.txt"), "  123.45       2    6 201506011300\n");
    // A flow too wide for F8.2 fills the field with asterisks.
    EXPECT_EQ(slurp("201506011300_3_6_fcst.txt"), "********       3    6 201506011300\n");
    // An index above the station count is skipped, with a line saying so.
    EXPECT_NE(r.out.find("station index 9"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists("201506011300_9_6_fcst.txt"));
    r = run_tool(FLOWPICK_EXE, {chrt, "list.txt", "201506011300", "-1"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(slurp("201506011300_2_0_ana.txt"), "  123.45       2   -1 201506011300\n");
    // A second run writes nothing.
    r = run_tool(FLOWPICK_EXE, {chrt, "list.txt", "201506011300", "6"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" 201506011300_2_6_fcst.txt exist, not create a new one."),
              std::string::npos);
    r = run_tool(FLOWPICK_EXE, {chrt, "list.txt", "201506011300"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(" Extract the streamflow for the selected stations."), std::string::npos);
    EXPECT_NE(run_tool(FLOWPICK_EXE, {chrt, "absent.txt", "201506011300", "6"}).status, 0);
}

// A flow that is not a finite number stops the run, naming file, variable
// and element, before any text is written (even for a station that is listed
// after one whose flow is fine).
TEST(Flowpick, NonFiniteFlowWritesNoText) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        tavren::testing::ScratchDir dir;
        dir.copy_in(fixture("chrt3.nc"));
        dir.enter();
        {
            auto f = tavren::NcFile::open("chrt3.nc", tavren::NcMode::Write);
            f.put_var("streamflow", std::vector<float>{1.5f, 123.45f, bad});
            f.close();
        }
        std::ofstream("list.txt") << "40.0 -98.0 2\n41.0 -97.0 3\n";
        const auto r = run_tool(FLOWPICK_EXE, {"chrt3.nc", "list.txt", "201506011300", "6"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("\"streamflow\" in \"chrt3.nc\""), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("element 3"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists("201506011300_2_6_fcst.txt"));
        EXPECT_FALSE(fs::exists("201506011300_3_6_fcst.txt"));
    }
}

std::vector<float> bias_m() {
    const auto f = tavren::NcFile::open("dabe.nc");
    std::vector<float> v(4);
    f.get_var("bias_m", v);
    return v;
}

TEST(Biaslink, SegmentBiasesSharedOverTheirLinksAndLimited) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    struct Case {
        const char *text;
        std::vector<float> expected;
    };
    // Segment 3 holds nodes 1 to 3, whose links (seg2m) are 2, 3 and 1;
    // node 4 (link 4) belongs to no segment. Stored: -0.1, -0.2, -0.3, -0.5.
    const Case cases[] = {
        {"3 -9.0 0\n", {-2.0f, -2.0f, -2.0f, -0.5f}},  {"3 -1.5 1\n", {-0.6f, -0.7f, -0.8f, -0.5f}},
        {"3 1.0 0\n", {0.0f, 0.0f, 0.0f, -0.5f}},      {"", {-0.1f, -0.2f, -0.3f, -0.5f}},
        {"57 -3.0 0\n", {-0.1f, -0.2f, -0.3f, -0.5f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        fs::copy_file(fixture("dabe_links.nc"), "dabe.nc", fs::copy_options::overwrite_existing);
        std::ofstream("bias.txt") << c.text;
        const auto r = run_tool(BIASLINK_EXE,
                                {"bias.txt", "dabe.nc", fixture("seg_info.nc").string(), "-2.0"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto v = bias_m();
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(v[k], c.expected[k]) << "link " << k + 1;
    }
    // Failures change no file.
    fs::copy_file(fixture("dabe_links.nc"), "dabe.nc", fs::copy_options::overwrite_existing);
    const std::string before = slurp("dabe.nc");
    std::ofstream("bias.txt") << "3 bad 0\n";
    auto r =
        run_tool(BIASLINK_EXE, {"bias.txt", "dabe.nc", fixture("seg_info.nc").string(), "-2.0"});
    EXPECT_NE(r.status, 0);
    r = run_tool(BIASLINK_EXE, {"absent.txt", "dabe.nc", fixture("seg_info.nc").string(), "-2.0"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Error: biasTex file does not exist. "), std::string::npos);
    EXPECT_EQ(slurp("dabe.nc"), before);
    EXPECT_NE(run_tool(BIASLINK_EXE, {"bias.txt"}).status, 0);
}

// A bias the links cannot take stops the run naming the file and the item;
// the bias file is left as it was.
TEST(Biaslink, BadBiasesStopAndLeaveTheBiasFile) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    enum class Stored { fixture, nan_on_link_4, integer };
    struct Case {
        const char *name;
        const char *text;
        Stored stored;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"nan_bias_in_the_text", "3 nan 0\n", Stored::fixture, {"bias.txt", "line 1", "nan"}},
        {"inf_bias_on_line_2", "3 -1.5 0\n3 inf 1\n", Stored::fixture, {"bias.txt", "line 2"}},
        // Link 4 is reached by no line: its NaN would be written back.
        {"nan_stored_bias",
         "3 -1.5 0\n",
         Stored::nan_on_link_4,
         {"dabe.nc", "bias_m", "element 4"}},
        // The shares -0.5 would be stored as 0.
        {"integer_bias_m", "3 -1.5 0\n", Stored::integer, {"dabe.nc", "bias_m", "real"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(fixture("dabe_links.nc"), "dabe.nc", fs::copy_options::overwrite_existing);
        if (c.stored == Stored::nan_on_link_4) {
            auto f = tavren::NcFile::open("dabe.nc", tavren::NcMode::Write);
            f.put_var("bias_m", std::vector<float>{-0.1f, -0.2f, -0.3f,
                                                   std::numeric_limits<float>::quiet_NaN()});
            f.close();
        } else if (c.stored == Stored::integer) {
            auto f = tavren::NcFile::create("dabe.nc", tavren::NcFormat::Classic);
            f.def_dim("nlinks", 4);
            f.def_var("bias_m", tavren::NcType::Int, {"nlinks"});
            f.enddef();
            f.put_var("bias_m", std::vector<int>{-1, -1, -1, -1});
            f.close();
        }
        std::ofstream("bias.txt") << c.text;
        const std::string before = slurp("dabe.nc");
        const auto r = run_tool(BIASLINK_EXE,
                                {"bias.txt", "dabe.nc", fixture("seg_info.nc").string(), "-2.0"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const auto &word : c.says)
            EXPECT_NE(r.err.find(word), std::string::npos) << word << "\n" << r.err;
        EXPECT_EQ(slurp("dabe.nc"), before);
    }
    // The biases are limited to [lowest, 0]: a lowest value above 0 is no
    // such range (it would set every link to it).
    std::ofstream("bias.txt") << "3 -1.5 0\n";
    const std::string before = slurp("dabe.nc");
    const auto r =
        run_tool(BIASLINK_EXE, {"bias.txt", "dabe.nc", fixture("seg_info.nc").string(), "1.0"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("thresh_value_lowest 1.0, is above 0"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("dabe.nc"), before);
}

} // namespace
