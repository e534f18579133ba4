// The netCDF getters and putters of the extension layers: one table of
// calls on getters.nc (and on files that do not exist), each with the line it
// must write, the stop it must make (or none) and the values it must leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/extension/zorv_ncio.hpp"
#include "model/io/module_HYDRO_io_getters.hpp"
#include "support/netcdf.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using tavren::testing::CapturedMessages;
using tavren::testing::fixture;
using tavren::testing::ScratchDir;

// A row pairs one deferred call with what it must leave behind. The two text fields work together:
// with an empty line and no stop the message stream must stay empty, while with an empty line and
// a stop the loop checks only the stop and the values.
struct Case {
    const char *what;
    std::function<void()> call;
    // Searched for with a space before it and a newline after it, so the text must run to the end
    // of a written line.
    std::string line;           // a line of the message stream ("" none expected)
    // A null pointer means the call must return; an empty string still means a stop, one whose
    // fatal message is empty. The 1-D real failures use that second form.
    const char *stop = nullptr; // the fatal message, when the call must stop
    // The default does nothing, so the loop can run the check of a row that has no values to look
    // at.
    std::function<void()> check = [] {};
};

// The rows run in order on the same variables, so a result stays in place until a later row
// overwrites it; moving a row can change what the next one starts from.
TEST(Getters, Table) {
    const std::string f = "getters.nc";
    int ival = 0;
    float rval = 0.0f;
    // The grids hold 3 x 2 = 6 values. The variable chlat has three, so room4 has one element to
    // spare and room2 is one short; the -1 they start with shows which elements were never
    // written.
    std::vector<float> grid(6, 0.0f), room4(4, -1.0f), room2(2, -1.0f);
    std::vector<int> igrid(6, 0), iroom(3, 0);

    // The lambdas capture by reference and run only in the loop below, so each sees the variables
    // as the rows before it left them.
    const Case cases[] = {
        {"HGT is found as HGT_M", [&] { get2d_real_file("HGT", grid, 3, 2, f); }, "", nullptr,
         [&] {
             EXPECT_EQ(grid, (std::vector<float>{1, 2, 3, 4, 5, 6}));
         }},
        {"integer grid", [&] { get2d_int_file("LU_INDEX  ", igrid, 3, 2, f + "  "); }, "", nullptr,
         [&] {
             // The call passes both the variable name and the file name with two trailing blanks,
             // so these values also show that such padding does not stop the variable being found.
             EXPECT_EQ(igrid, (std::vector<int>{11, 12, 13, 14, 15, 16}));
         }},
        {"missing file: -9999 everywhere, the run goes on",
         [&] { get2d_real_file("HGT", grid, 3, 2, "no_such.nc"); },
         "get2d_real: failed to open the netcdf file: no_such.nc", nullptr,
         [&] { EXPECT_EQ(grid, std::vector<float>(6, -9999.0f)); }},
        {"missing file, integer twin", [&] { get2d_int_file("LU_INDEX", igrid, 3, 2, "no.nc"); },
         "get2d_real: failed to open the netcdf file: no.nc", nullptr,
         [&] { EXPECT_EQ(igrid, std::vector<int>(6, -9999)); }},
        {"neither name: filled too", [&] { get2d_real_file("SLOPE", grid, 3, 2, f); },
         "get2d_real: failed to find the variables: SLOPE and SLOPE_M in getters.nc", nullptr,
         [&] { EXPECT_EQ(grid, std::vector<float>(6, -9999.0f)); }},
        {"a variable of another shape is a failed read",
         [&] { get2d_real_file("HGT", grid, 2, 3, f); },
         "get2d_real: failed to read the variable: HGT or HGT_M in getters.nc", nullptr,
         [&] { EXPECT_EQ(grid, std::vector<float>(6, -9999.0f)); }},
        {"integer attribute", [&] { getattint(f, "MAP_PROJ", ival); }, "", nullptr,
         [&] { EXPECT_EQ(ival, 1); }},
        {"missing integer attribute keeps the value, silently",
         [&] {
             // The row that reads MAP_PROJ leaves 1 here; setting 7 first makes a kept value
             // distinct from that result.
             ival = 7;
             getattint(f, "NO_ATT", ival);
         },
         "", nullptr, [&] { EXPECT_EQ(ival, 7); }},
        {"getattint on no file stops", [&] { getattint("no.nc", "MAP_PROJ", ival); },
         "Error: failed to open file: no.nc", "failed in getAttnInt"},
        {"real attribute", [&] { getfileattreal(f, "TRUELAT1", rval); }, "", nullptr,
         [&] { EXPECT_EQ(rval, 30.5f); }},
        {"missing real attribute keeps the value",
         [&] {
             // Set apart from the 30.5 that the TRUELAT1 row left, so the check can tell a value
             // that was kept from one that was read.
             rval = 2.5f;
             getfileattreal(f, "CEN_LAT", rval);
         },
         "Read attribute  Error file: getters.nc", nullptr, [&] { EXPECT_EQ(rval, 2.5f); }},
        {"a text attribute is not a real", [&] { getfileattreal(f, "TITLE", rval); },
         "Read attribute  Error file: getters.nc"},
        {"getfileattreal on no file stops", [&] { getfileattreal("no.nc", "TRUELAT1", rval); },
         "failed to open the netcdf file: no.nc", "stop in name list check"},
        {"missing dimension stops", [&] { get_file_dimension0(f, "land_cat", ival); },
         "In get_file_dimension() - nf_inq_dimid: land_catgetters.nc",
         "stopped: In get_file_dimension() - no dimension land_cat in getters.nc"},
        {"1-D integer", [&] { get_1d_int_file(f, "to_node", iroom, 99); }, "", nullptr,
         [&] {
             EXPECT_EQ(iroom, (std::vector<int>{2, 3, 0}));
         }},
        {"1-D real into a longer array", [&] { get_1d_real_file(f, "chlat", room4, 4); }, "",
         nullptr,
         [&] {
             // Three values come from the file and the fourth element keeps its starting -1: the
             // spare room is not filled.
             EXPECT_EQ(room4, (std::vector<float>{40.5f, 41.5f, 42.5f, -1.0f}));
         }},
        {"1-D real on no file: the variable message",
         [&] { get_1d_real_file("no.nc", "chlat", room4, 4); },
         "Error:  get_1d_netcdf_real: variable: chlat", ""},
        {"1-D variable longer than the array stops",
         [&] { get_1d_real_file(f, "chlat", room2, 2); }, "Error: get_1d_netcdf_int: values: chlat",
         "",
         [&] {
             // Both elements still hold -1, so the stop comes before even the part that would fit
             // is copied.
             EXPECT_EQ(room2, std::vector<float>(2, -1.0f)) << "nothing written past the array";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so a line written by an earlier call cannot satisfy this
        // one.
        CapturedMessages out;
        // Tests the pointer, not the text, so a row whose stop is "" takes this branch too.
        if (c.stop)
            EXPECT_EQ(tavren::testing::expect_stop(c.call), c.stop);
        else
            c.call();
        if (!c.line.empty()) {
            EXPECT_NE(out.text().find(" " + c.line + "\n"), std::string::npos) << out.text();
        } else if (!c.stop) {
            EXPECT_EQ(out.text(), "");
        }
        // Runs after a stop as well, which is how the row with the short array can look at what
        // the stopped call left.
        c.check();
    }
}

// Opens the file again and sizes the result from the variable itself, so a comparison covers every
// value stored, not just those the test wrote.
std::vector<float> read_floats(const std::string &file, const char *var) {
    auto nc = tavren::NcFile::open(file);
    std::vector<float> v(nc.inq_var(var).size());
    nc.get_var(var, v);
    return v;
}

TEST(Putters, ChannelParametersAndOneVariable) {
    ScratchDir dir;
    dir.copy_in(fixture("getters.nc"), "seg_info.nc");
    dir.enter();
    // Each vector has a fourth element, 9, beyond the count of 3 given to the call; the variables
    // read back must hold the first three alone.
    const std::vector<float> mann{0.2f, 0.3f, 0.4f, 9.0f}, bw{6, 7, 8, 9}, ss{1.5f, 2.5f, 3.5f, 9};
    {
        CapturedMessages out;
        outputchannel("seg_info.nc", mann, bw, ss, 3);
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(read_floats("seg_info.nc", "CHMann_m"), (std::vector<float>{0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(read_floats("seg_info.nc", "BOTWID_m"), (std::vector<float>{6, 7, 8}));
    EXPECT_EQ(read_floats("seg_info.nc", "CHAN_SS_m"), (std::vector<float>{1.5f, 2.5f, 3.5f}));

    out_1d_real("seg_info.nc", "chlat", std::vector<float>{1, 2, 3}, 3);
    EXPECT_EQ(read_floats("seg_info.nc", "chlat"), (std::vector<float>{1, 2, 3}));
}

TEST(Putters, MissingVariableWarnsAndTheRunGoesOn) {
    ScratchDir dir;
    dir.copy_in(fixture("getters.nc"), "dabe.nc");
    dir.enter();
    CapturedMessages out;
    out_1d_real("dabe.nc", "bias_m", std::vector<float>{1, 2, 3}, 3);
    EXPECT_NE(
        out.text().find(" Warning: out_1d_real: no variable bias_m in dabe.nc, not written\n"),
        std::string::npos)
        << out.text();
    // The values of the fixture are still there, so the skipped write did not land in another
    // variable.
    EXPECT_EQ(read_floats("dabe.nc", "chlat"), (std::vector<float>{40.5f, 41.5f, 42.5f}));
}

TEST(Putters, OtherFailuresStopAndLeaveTheFile) {
    ScratchDir dir;
    dir.copy_in(fixture("getters.nc"), "seg_info.nc");
    dir.enter();
    CapturedMessages out;
    // Two values for a variable of three: a count that does not match is a stop, unlike a variable
    // that is absent, which only warns.
    EXPECT_EQ(tavren::testing::expect_stop([] {
                  out_1d_real("seg_info.nc", "chlat", std::vector<float>{1, 2}, 2);
              }),
              "out_1d_real: failed to write chlat of seg_info.nc");
    // The first element is still 40.5 and not 1, so the short write was refused whole and not done
    // in part.
    EXPECT_EQ(read_floats("seg_info.nc", "chlat"), (std::vector<float>{40.5f, 41.5f, 42.5f}));
    // With no file to write to, the message names the file alone, not one of the three variables.
    EXPECT_EQ(tavren::testing::expect_stop([] {
                  const std::vector<float> v{1, 2, 3};
                  outputchannel("no_seg.nc", v, v, v, 3);
              }),
              "outputchannel: failed to write no_seg.nc");
}

} // namespace
