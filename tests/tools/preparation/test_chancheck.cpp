// chancheck end to end on a copy of a segment file holding four small
// networks (each node its own segment).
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

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::run_tool;

std::vector<float> var(const char *name) {
    const auto f = tavren::NcFile::open("seg_info.nc");
    std::vector<float> v(f.dimlen("n"));
    f.get_var(name, v);
    return v;
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Chancheck, ParametersBecomeConsistentDownstream) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("cc_seg.nc"), "seg_info.nc");
    const auto r = run_tool(CHANCHECK_EXE, {"seg_info.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto n = var("CHMann_m"), s = var("CHAN_SS_m"), w = var("BOTWID_m");
    // 0.05, 0.06, 0.04 along a chain: the middle node takes 0.05.
    EXPECT_FLOAT_EQ(n[1], 0.05f);
    EXPECT_FLOAT_EQ(n[2], 0.04f);
    // Equal values, order 1 to 2: a tenth further downstream.
    EXPECT_FLOAT_EQ(n[4], 0.045f);
    EXPECT_FLOAT_EQ(s[4], 0.9f);
    EXPECT_FLOAT_EQ(w[4], 11.0f);
    // Widths 12 and 8 joining into 10: 12, whichever branch comes first.
    EXPECT_FLOAT_EQ(w[7], 12.0f);
    // A node without a segment changes nothing below it.
    EXPECT_FLOAT_EQ(n[9], 0.09f);
    EXPECT_FLOAT_EQ(w[9], 5.0f);
    // Equal values and orders: nothing.
    EXPECT_FLOAT_EQ(n[0], 0.05f);
    EXPECT_FLOAT_EQ(w[0], 10.0f);
}

TEST(Chancheck, BadNetworksStopAndLeaveTheFile) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    for (const char *bad : {"cc_badseg.nc", "cc_loop.nc"}) {
        SCOPED_TRACE(bad);
        fs::copy_file(fixture(bad), "seg_info.nc", fs::copy_options::overwrite_existing);
        const std::string before = slurp("seg_info.nc");
        const auto r = run_tool(CHANCHECK_EXE, {"seg_info.nc"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("seg_info.nc"), std::string::npos) << r.err;
        EXPECT_EQ(slurp("seg_info.nc"), before);
    }
    const auto usage = run_tool(CHANCHECK_EXE, {});
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.err.find("Usage: seg_info.nc "), std::string::npos);
}

// A value that is not a number would be compared into its neighbours (an
// infinite width spreads down the network) and written back: the tool stops
// naming file, variable and element, and leaves the file as it was.
TEST(Chancheck, ParametersThatAreNotFiniteStopAndLeaveTheFile) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char *var;
        std::size_t element;
        float value;
        const char *message;
    } cases[] = {
        // Node 4 flows into 5: the width would be passed on.
        {"BOTWID_m", 3, inf, "values: \"BOTWID_m\" in \"seg_info.nc\": inf at element 4"},
        {"CHMann_m", 0, -inf, "values: \"CHMann_m\" in \"seg_info.nc\": -inf at element 1"},
        {"CHAN_SS_m", 5, std::numeric_limits<float>::quiet_NaN(),
         "values: \"CHAN_SS_m\" in \"seg_info.nc\": nan at element 6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.var);
        fs::copy_file(fixture("cc_seg.nc"), "seg_info.nc", fs::copy_options::overwrite_existing);
        {
            auto f = tavren::NcFile::open("seg_info.nc", tavren::NcMode::Write);
            std::vector<float> v(f.dimlen("n"));
            f.get_var(c.var, v);
            v[c.element] = c.value;
            f.put_var(c.var, v);
        }
        const std::string before = slurp("seg_info.nc");
        const auto r = run_tool(CHANCHECK_EXE, {"seg_info.nc"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slurp("seg_info.nc"), before);
        for (const auto &e : fs::directory_iterator("."))
            EXPECT_EQ(e.path().filename(), "seg_info.nc");
    }
}

} // namespace
