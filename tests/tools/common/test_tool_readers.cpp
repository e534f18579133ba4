// The tool support library's readers, dimension queries, argument numbers
// and debug writer, run through reader_probe so that their stops show as
// exit status and output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using tavren::testing::run_tool;

// One probe run and what it must show. The default for out_lacks suits runs that end in a stop, as
// the probe prints "values:" only after a reader has returned. Runs that do print values name some
// other text that would betray a wrong path.
struct Case {
    const char *name;
    std::vector<std::string> args; // "@" stands for the fixture readers.nc
    // The status as the parent process sees it. Only the low eight bits of an exit code survive,
    // so the stop code 888 arrives as 888 - 3 * 256 = 120.
    int status;
    std::vector<std::string> out_has; // lines (or parts) standard output holds
    std::string err_has = "";         // part of standard error ("" = not checked)
    std::string out_lacks = "values:";
};

// The get2d readers report failure by returning 0 and leave the probe's 42s, the readfulldom
// readers fill the grid with a missing value, and the one-dimensional readers stop with status 1.
// GRID holds 1 to 6 in file order, so flipping its two rows of three gives 4 5 6 1 2 3. The LIST5
// message itself contains "values:", so that case forbids "values: 1" instead of the default. For
// arg_real, 1e39 counts as infinite because the largest float is about 3.4e38.
const std::vector<Case> cases = {
    {"get2d_real_takes_the_M_name",
     {"get2d_real", "XLAT", "@", "3", "2"},
     0,
     {" returned 1\n values: 1.5 2.5 3.5 4.5 5.5 6.5\n"},
     "",
     "failed"},
    {"readfulldom_real2d_missing_file_fills_9999",
     {"readfulldom_real2d", "XLAT", "missing.nc", "3", "2"},
     0,
     {" reading variable XLAT\n get2d_real: failed to open the netcdf file: missing.nc\n values: "
      "-9999 -9999 -9999 -9999 -9999 -9999\n"},
     "",
     "find"},
    {"readfulldom_real2d_missing_variable_prefill",
     {"readfulldom_real2d", "NOPE", "@", "3", "2"},
     0,
     {" values: -9999.9 -9999.9 -9999.9 -9999.9 -9999.9 -9999.9\n"},
     "",
     "open"},
    {"readfulldom_int2d_flips_the_rows",
     {"readfulldom_int2d", "GRID", "@", "3", "2"},
     0,
     {" reading variable GRID\n values: 4 5 6 1 2 3\n"},
     "",
     "failed"},
    {"readfulldom_int2d_missing_variable",
     {"readfulldom_int2d", "NOPE", "@", "3", "2"},
     0,
     {" get2d_int: failed to find the variable: NOPE in ", " values: -9999 -9999 -9999"},
     "",
     "get2d_real"},
    {"readrt2d_int0_does_not_flip",
     {"readrt2d_int0", "GRID", "@", "3", "2"},
     0,
     {" reading variable GRID\n values: 1 2 3 4 5 6\n"},
     "",
     "failed"},
    {"get2d_int_refuses_a_transposed_grid",
     {"get2d_int", "GRIDT", "@", "3", "2"},
     0,
     {" get2d_int: failed to read the variable: GRIDT in ", " returned 0\n values: 42 42 42"},
     "GRIDT",
     "reading"},
    {"get2d_int_missing_file_leaves_the_grid",
     {"get2d_int", "GRID", "missing.nc", "3", "2"},
     0,
     {" get2d_int: failed to open the netcdf file: missing.nc\n returned 0\n values: 42 42 42 42 "
      "42 42\n"},
     "",
     "failed to find"},
    {"get_1d_real_missing_file_stops",
     {"get_1d_netcdf_real", "missing.nc", "LIST", "4"},
     1,
     {" Error:  get_1d_netcdf_real: variable: LIST\n"},
     "missing.nc"},
    {"get_1d_real_refuses_n_plus_one_values",
     {"get_1d_netcdf_real", "@", "LIST5", "4"},
     1,
     {" Error: get_1d_netcdf_int: values: LIST5\n"},
     "LIST5",
     "values: 1"},
    {"get_1d_int_reads_the_list",
     {"get_1d_netcdf_int", "@", "ILIST", "4"},
     0,
     {" values: 7 8 9 10\n"},
     "",
     "Error"},
    {"get_1d_real8_reads_the_list",
     {"get_1d_netcdf_real8", "@", "DLIST", "4"},
     0,
     {" values: 0.1 0.2 0.3 0.4\n"},
     "",
     "Error"},
    {"get_file_dimension0_missing_dimension_stops",
     {"get_file_dimension0", "@", "nope"},
     1,
     {},
     "In get_file_dimension() - nf_inq_dimid: ",
     " len"},
    {"get_file_dimension0_length", {"get_file_dimension0", "@", "n5"}, 0, {" len 5\n"}},
    {"get_dim_prints_the_sizes", {"get_dim", "@"}, 0, {" ixrt = 3 jxrt =2\n"}},
    {"get_dim_missing_file_stops_888",
     {"get_dim", "missing.nc"},
     888 % 256,
     {"FATAL ERROR: Problem opening file: 'missing.nc'\n"}},
    {"int_argument", {"arg_int", " 3,"}, 0, {" int 3\n"}},
    {"int_argument_not_a_number", {"arg_int", "x3"}, 1, {}, "argument 1 \"x3\" is not an integer"},
    {"int_argument_real_text", {"arg_int", "1.5"}, 1, {}, "read error"},
    {"int_argument_empty", {"arg_int", ""}, 1, {}, "read error"},
    {"real_argument", {"arg_real", "2.5e0"}, 0, {" real 2.5\n"}},
    {"real_argument_nan", {"arg_real", "nan"}, 1, {}, "argument 1 \"nan\" is not a finite number"},
    {"real_argument_infinite", {"arg_real", "-Inf"}, 1, {}, "is not a finite number"},
    {"real_argument_overflow", {"arg_real", "1e39"}, 1, {}, "is not a finite number"},
};

TEST(ToolReaders, Cases) {
    const std::string nc = tavren::testing::fixture("readers.nc").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const and shared, so the "@" is replaced in a copy.
        std::vector<std::string> args = c.args;
        for (auto &a : args) {
            if (a == "@")
                a = nc;
        }
        const auto r = run_tool(READER_PROBE_EXE, args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Each part is searched from the start of the output, so the order of separate parts is
        // not checked. Where lines must follow one another, the case joins them in a single part.
        for (const auto &part : c.out_has) {
            EXPECT_NE(r.out.find(part), std::string::npos) << "missing '" << part << "' in\n"
                                                           << r.out;
        }
        if (!c.err_has.empty()) {
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        }
        if (!c.out_lacks.empty()) {
            EXPECT_EQ(r.out.find(c.out_lacks), std::string::npos) << r.out;
        }
    }
}

// Both the name asked for and the same name with _M are tried before the reader gives up, and the
// message lists the two. The fixture path must be short enough for the whole text to fit into 256
// characters, or one of the checks below fails.
TEST(ToolReaders, MissingVariableLineIsPaddedTo256) {
    const std::string nc = tavren::testing::fixture("readers.nc").string();
    const auto r = run_tool(READER_PROBE_EXE, {"get2d_real", "NOPE", nc, "3", "2"});
    const std::string text = "get2d_real: failed to find the variables: NOPE and NOPE_M in " + nc;
    const auto at = r.out.find(text);
    ASSERT_NE(at, std::string::npos) << r.out;
    // The count starts at the first letter of the message, so a blank printed before it is not
    // included. Without a newline end would be npos, and the comparison would fail as well.
    const auto end = r.out.find('\n', at);
    EXPECT_EQ(end - at, 256u); // the buffer, blank-padded
    EXPECT_NE(r.out.find(" returned 0\n values: 42 42"), std::string::npos) << r.out;
}

// Two runs write the same file name with different values. Finding 5 and 7 afterwards shows that
// the second run replaced the 1 and 2 of the first.
TEST(ToolReaders, Check2dValueIntReplacesTheFile) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    ASSERT_EQ(run_tool(READER_PROBE_EXE, {"check2dvalueint", "g.nc", "2", "1", "1", "2"}).status,
              0);
    ASSERT_EQ(run_tool(READER_PROBE_EXE, {"check2dvalueint", "g.nc", "2", "1", "5", "7"}).status,
              0);
    const auto f = tavren::NcFile::open("g.nc");
    // The shape is given with the slowest dimension first, so the command line's ix = 2 and jx = 1
    // appear as {1, 2}.
    f.require_shape("var2d", {1, 2});
    std::vector<float> v(2);
    f.get_var("var2d", v);
    // Exact comparison is fine here, since small whole numbers are represented exactly as float.
    EXPECT_EQ(v, (std::vector<float>{5.0f, 7.0f}));
}

} // namespace
