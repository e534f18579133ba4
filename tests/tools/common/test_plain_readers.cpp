// The plain grid readers and size queries of the tools, through a probe
// program (every failure ends the program).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"

namespace {

using tavren::testing::fixture;
using tavren::testing::run_tool;

std::string grid_file() {
    return fixture("plain_grid.nc").string();
}

// With ix = 2 and jx = 3 the file holds three rows of two values. The fulldom readers reverse the
// order of the rows but not the values within a row, so 10 11 | 20 21 | 30 31 comes back as 30 31
// | 20 21 | 10 11.
TEST(PlainReaders, FileOrderAndFlippedRows) {
    struct Case {
        const char *mode, *var, *printed;
    };
    const Case cases[] = {
        {"real", "HGT", "10 11 20 21 30 31 \n"},
        {"real_fulldom", "HGT", "30 31 20 21 10 11 \n"},
        {"int", "CHANNELGRID", "1 2 3 4 5 6 \n"},
        {"int_fulldom", "CHANNELGRID", "5 6 3 4 1 2 \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The probe takes the file before the variable, although the readers themselves take the
        // variable first.
        const auto r = run_tool(PROBE_EXE, {c.mode, grid_file(), c.var, "2", "3"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.printed);
    }
}

TEST(PlainReaders, FailuresEndTheToolNamingTheFile) {
    // In args the mode comes first and the file second, which the loop relies on when it looks for
    // args[1] in the error text. out is the beginning of standard output and err a part of
    // standard error.
    struct Case {
        std::vector<std::string> args;
        const char *out, *err;
    };
    const Case cases[] = {
        // No second name is tried.
        {{"real", grid_file(), "TOPOGRAPHY", "2", "3"},
         " failed to read the variabe: TOPOGRAPHY\n failed to read the netcdf file: ",
         " error reading variable , nf_get_var_real (no variable TOPOGRAPHY)"},
        {{"real", "absent.nc", "HGT", "2", "3"}, "", "failed to read the integer "},
        // A variable not holding ix * jx values.
        {{"real", grid_file(), "SHORT", "2", "3"}, "", " error reading variable , nf_get_var_real"},
        {{"fulldom_dim", fixture("plain_geo.nc").string()},
         "",
         "In get_file_dimension() - nf_inq_dimid: west_east problem"},
        {{"fulldom_dim", "absent.nc"},
         " Error in reading file : absent.nc",
         "In get_file_dimension() - Problem opening file"},
        {{"geo_dim", "absent.nc"}, "", "In get_file_dimension() - Problem opening file"},
        {{"geo_dim_reporting", "absent.nc"},
         " failed to openabsent.nc",
         "In get_file_dimension() - Problem opening file"},
        {{"geo_dim", grid_file()}, "", "In get_file_dimension() - nf_inq_dimid: west_east problem"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto r = run_tool(PROBE_EXE, c.args);
        EXPECT_NE(r.status, 0);
        // Only the beginning is compared, because the expected text may stop just before a path
        // that depends on where the fixtures lie. If the output is shorter than expected, substr
        // returns what there is and the comparison fails.
        EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Every stop names the file it concerns.
        EXPECT_NE(r.err.find(c.args[1]), std::string::npos) << r.err;
    }
    // The counterpart to the failures: the same file that makes fulldom_dim stop in the table is
    // accepted by geo_dim. The probe's starting values would print as "-1 -1".
    const auto ok = run_tool(PROBE_EXE, {"geo_dim", fixture("plain_geo.nc").string()});
    EXPECT_EQ(ok.out, "4 5\n");
}

} // namespace
