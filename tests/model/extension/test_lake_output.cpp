// The extension lake output on the calling process: nothing for no lakes,
// the grid digit 0 whatever IGRID, the derived totals, the file replaced at
// the same date, and seven balance lines per call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_namelist.hpp"
#include "model/extension/zorv_lake_output.hpp"
#include "support/netcdf.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

// Input for two lakes. The first has round numbers; the second uses 0.1, 0.2 and 0.3, which binary
// floating point cannot hold exactly, so its totals show whether the sums are carried and printed
// in double precision.
struct Lakes {
    std::vector<float> lat{40.5f, 41.0f}, lon{-105.0f, -104.5f}, qi{1.5f, 2.0f}, qo{0.5f, 0.1f},
        wse{300.25f, 301.0f}, obs{-1.0f, 3.0f};
    std::vector<double> river{5.0, 0.1}, base{10.0, 0.2}, out{12.0, 0.3};
    void write(int n, const char *date) const {
        output_lakes_zorv(n, date, lat, lon, qi, qo, wse, river, base, out, obs);
    }
};

// A file that cannot be opened yields an empty vector, so a comparison with expected lines fails.
std::vector<std::string> lines(const char *path) {
    std::ifstream in(path);
    std::vector<std::string> r;
    for (std::string l; std::getline(in, l);)
        r.push_back(l);
    return r;
}

// Sizes the vector from the variable in the file, so comparing it with the expected values checks
// the lake count as well.
std::vector<double> doubles(const std::string &file, const char *var) {
    auto nc = tavren::NcFile::open(file);
    std::vector<double> v(nc.inq_var(var).size());
    nc.get_var(var, v);
    return v;
}

TEST(LakeOutput, NoLakesWritesNothing) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    // The count 0 decides, not the vectors, which still hold two lakes. An empty directory rules
    // out the balance log as well as the NetCDF file.
    Lakes().write(0, "2015-06-01_03:00:00");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LakeOutput, FileAndBalanceLines) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    module_namelist::nlst_rt(1).IGRID = 2;
    Lakes lakes;
    lakes.write(2, "2015-06-01_03:00:00");
    const std::string file = "201506010300.LAKEOUT_DOMAIN0";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The second total is written as a sum because 0.1 + 0.2 gives 0.30000000000000004, and an
    // exact comparison with 0.3 would fail.
    EXPECT_EQ(doubles(file, "lakein_total_acc"), (std::vector<double>{15.0, 0.1 + 0.2}));
    // Balance is total inflow minus outflow: 15 - 12 = 3. For the second lake a rounding remainder
    // of about 5.6e-17 is left and must be kept, not flushed to zero.
    EXPECT_EQ(doubles(file, "dlakeAll"), (std::vector<double>{3.0, 0.2 + 0.1 - 0.3}));
    EXPECT_EQ(doubles(file, "lakeOutAll_acc"), lakes.out);
    {
        // The inner block ends the life of this handle before the same file is written again
        // further down.
        auto nc = tavren::NcFile::open(file);
        EXPECT_EQ(nc.get_att_text("inflow_river_acc", "units"), "meter^3 ");
        EXPECT_EQ(nc.get_att_text("dlakeAll", "description"), "in/out balance");
        EXPECT_FALSE(nc.has_var("time"));
    }
    // Numbers appear with just the digits needed to read them back: 0.1 stays short in both float
    // and double, while the inexact sum needs all 17. The order of the lines is checked too.
    EXPECT_EQ(lines(lake_balance_log), (std::vector<std::string>{
                                           "201506010300 lakein_rive_all= 5 0.1",
                                           "201506010300 lakein_all= 15 0.30000000000000004",
                                           "201506010300 lakeout_all= 12 0.3",
                                           "201506010300 lakeinAllBase= 10 0.2",
                                           "201506010300 QLAKEI = 1.5 2",
                                           "201506010300 QLAKEO = 0.5 0.1",
                                           "201506010300 obsLakO= -1 3",
                                       }));

    // The same date again: the file is replaced, the log grows by seven lines.
    lakes.out = {1.0, 1.0};
    lakes.write(2, "2015-06-01_03:00:00");
    EXPECT_EQ(doubles(file, "lakeOutAll_acc"), lakes.out);
    EXPECT_EQ(lines(lake_balance_log).size(), 14u);
}

} // namespace
