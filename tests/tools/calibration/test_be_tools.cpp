// beupdate and bemake end to end on the shared segment file (gauge 3, its
// segment nodes 1 to 3, seg2m (2, 3, 1, 4)), the station bias of gauge 3 and
// the link weights (0, 0.368421, 0.631579, 0).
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

std::vector<float> dabe(const char *var) {
    const auto f = tavren::NcFile::open("dabe.nc");
    std::vector<float> v(4);
    f.get_var(var, v);
    return v;
}

void expect_near(const std::vector<float> &a, const std::vector<float> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 1e-6) << "entry " << k + 1;
}

class BeTools : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.enter();
        fs::copy_file(fixture("seg_info.nc"), "seg_info.nc");
    }
    tavren::testing::ScratchDir dir_;
};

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
    expect_near(dabe("be1d"), {0, 0.368421f, 0.631579f, 0});
    expect_near(dabe("be"), {0.631579f, 0, 0.368421f, 0});
    EXPECT_EQ(slurp("flag_beadj.txt"), "           1\n");
    // The bias fell to 1.2: the correction rises to the middle of [2.0, 2.67].
    r = run("bias12.nc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" increase the be "), std::string::npos);
    EXPECT_FLOAT_EQ(dabe("vbias1d_low")[2], 2.0f);
    EXPECT_NEAR(dabe("vbias1d")[2], 2.333333f, 1e-5);
    // No change of the bias: settled, nothing adjusted, dabe.nc unchanged.
    const std::string before = slurp("dabe.nc");
    r = run("bias12.nc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no be adjustment."), std::string::npos);
    EXPECT_EQ(slurp("flag_beadj.txt"), "           0\n");
    EXPECT_EQ(slurp("dabe.nc"), before);
    EXPECT_NE(run_tool(BEUPDATE_EXE, {"a"}).status, 0);
}

TEST_F(BeTools, BeupdateMinorTuneWidensTheBracket) {
    auto run = [](const char *bias, const char *minor) {
        return run_tool(BEUPDATE_EXE, {fixture(bias).string(), fixture("weight1d.nc").string(),
                                       fixture("rtout.nc").string(), "0.5", minor});
    };
    ASSERT_EQ(run("bias.nc", "0").status, 0);
    // Stored correction 2.0, upper bound 2.67: [0.0, 4.67] before bisecting.
    const auto r = run("bias12.nc", "1");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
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
    expect_near(dabe("be1d"), {0, 0.736842f, 1.263158f, 0});
    expect_near(dabe("be"), {1.263158f, 0, 0.736842f, 0});
    int lines = 0;
    for (std::size_t p = r.out.find("weight = "); p != std::string::npos;
         p = r.out.find("weight = ", p + 1))
        ++lines;
    EXPECT_EQ(lines, 3);
    EXPECT_NE(r.out.find("warning: parm_rekdt.nc does not exist. "), std::string::npos);
    // Added to the stored bias error.
    r = run("1");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("add the existed BE together.... "), std::string::npos);
    expect_near(dabe("be1d"), {0, 1.473684f, 2.526316f, 0});
    // Both phase values of gauge 3: be 0 on its nodes, be1d kept.
    fs::copy_file(fixture("parm_rekdt.nc"), "parm_rekdt.nc");
    r = run("0");
    ASSERT_EQ(r.status, 0);
    expect_near(dabe("be"), {0, 0, 0, 0});
    expect_near(dabe("be1d"), {0, 0.736842f, 1.263158f, 0});
    fs::remove("seg_info.nc");
    r = run("0");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Error: seg_info.nc does not exist. "), std::string::npos);
}

} // namespace
