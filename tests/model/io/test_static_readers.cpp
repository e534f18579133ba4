// The static grid readers, run at 1, 2 and 4 processes.
//
// Evidence:
// - fixture fields encode each cell's position (10 j + i, rows counted from
//   the south in routing files and in file order in the land-grid file), so a
//   cell delivered to the wrong place, or a row left unturned, shows as a
//   wrong value; every block is checked cell by cell, halo included, and the
//   wrong cells are counted;
// - collective routing reads are compared with the whole field read serially
//   on each process;
// - node numbers are compared with the numbering worked out by hand from the
//   network drawn in routing_network.cdl, both per block and gathered.
// Fatal paths that stop inside a collective reader run only on one process,
// where no other rank can be left waiting; serial readers' fatal paths run on
// every process independently.
#include "model/io/module_HYDRO_io.hpp"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/wrong_cells.hpp"

namespace io = module_HYDRO_io;
namespace mpp = module_mpp_land;

namespace {

// Takes the fixture's name without its extension; text_file below takes the whole file name, since
// the text tables carry their own.
std::string nc(const std::string &name) {
    return tavren::testing::fixture(name + ".nc").string();
}
std::string text_file(const std::string &name) {
    return tavren::testing::fixture(name).string();
}
// A bare name, not passed through fixture(), so it can be quoted word for word in the expected
// messages.
const std::string missing_file = "no_such_static_file.nc";

// Must run before any block size is taken, because local_nx, local_ny and their routing
// counterparts describe the current decomposition. The factor is the number of routing cells along
// one side of a land cell: 4 x 3 land cells with factor 2 give the 8 x 6 routing grid.
void decompose(int gnx, int gny, int factor) {
    mpp::mpp_land_init();
    // The sizes go in as local variables, so callers can pass literals and keep their own values
    // whatever the call does with its arguments.
    int nx = gnx, ny = gny;
    mpp::mpp_land_par_ini(1, nx, ny, factor);
}

// Separates what is expected on the I/O process alone, such as the detailed failure line of a
// collective read or a gathered field, from what each process must show.
bool on_io() {
    return mpp::my_id == mpp::io_id;
}

// What one call wrote to the message stream and standard output, and the
// message it stopped with (empty when it returned).
struct Captured {
    std::string stream, out, stop;
};

// Runs one call and returns its output whether it came back or stopped. Only FatalStop is caught,
// so the tests that expect a stop hold a tavren::ThrowOnStop while they call this.
Captured capture(const std::function<void()> &call) {
    Captured c;
    // Created before the call so that its messages land here, and read through log.text() before
    // the function ends and the log goes with it.
    tavren::testing::CapturedMessages log;
    ::testing::internal::CaptureStdout();
    try {
        call();
    } catch (const tavren::FatalStop &e) {
        c.stop = e.what();
    }
    // Placed after the catch so that it runs on both paths. GoogleTest allows one capture of
    // standard output at a time, so a capture left open would break the next call of this
    // function.
    c.out = ::testing::internal::GetCapturedStdout();
    c.stream = log.text();
    return c;
}

// An empty part is found in any text, at position 0. The case tables rely on this: an empty
// expected line means that nothing is checked.
bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The cast comes first so that the product is formed in size_t and not in int. The value belongs
// to the decomposition in force at the time of the call.
std::size_t land_block_size() {
    return static_cast<std::size_t>(mpp::local_nx) * mpp::local_ny;
}
// Counts the halo cells too, as local_rt_nx and local_rt_ny are the extents given to the
// collective routing readers.
std::size_t rt_block_size() {
    return static_cast<std::size_t>(mpp::local_rt_nx) * mpp::local_rt_ny;
}

// ---------------------------------------------------------------------------
// One-dimensional getters

TEST(OneDimensionalGetters, ReadWholeVariables) {
    const tavren::NcFile f = tavren::NcFile::open(nc("vectors"));
    // The starting values -1 and '?' do not occur in the expected results, so an element the
    // getter left unwritten would fail the comparison.
    std::vector<int> ids(3, -1);
    std::vector<float> vals(3, -1.0f);
    std::string names(12, '?');
    io::get_1d_netcdf_int(f, "ids", ids, "reader", true);
    io::get_1d_netcdf_real(f, "vals", vals, "reader", true);
    io::get_1d_netcdf_text(f, "names", names, "reader", true);
    EXPECT_EQ(ids, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(vals, (std::vector<float>{0.5f, 1.5f, 2.5f}));
    // The length 12 has to be given, because the text holds NUL characters: built from the literal
    // alone, the string would end after "ab".
    EXPECT_EQ(names, std::string("ab\0\0cdefg\0\0\0", 12));
}

// Runs each getter on a variable that is absent or of the wrong type. The standard output is
// compared whole, so an extra or missing line fails as well. Text differs from the numeric getters
// when the variable is absent and the call is not fatal: it writes two lines, one for the variable
// and one for the values.
TEST(OneDimensionalGetters, FailuresWriteTheirLinesAndStopOnlyWhenFatal) {
    const tavren::NcFile f = tavren::NcFile::open(nc("vectors"));
    enum Kind { Int, Real, Text };
    struct Case {
        const char *what;
        Kind kind;
        const char *var;
        bool fatal;
        std::string out;  // standard output, whole
        std::string stop; // empty: the getter returns
    };
    // The caller's trailing blanks are not part of the lines.
    const Case cases[] = {
        {"int, missing", Int, "nothere", false, " reader: get_1d_netcdf_int: values: nothere\n",
         ""},
        {"real, missing", Real, "nothere", false, " reader: get_1d_netcdf_real: values: nothere\n",
         ""},
        {"int, missing, fatal", Int, "nothere", true,
         " reader: get_1d_netcdf_real: variable: nothere\n",
         "get_1d_netcdf: nothere is missing from " + nc("vectors")},
        {"real, missing, fatal", Real, "nothere", true,
         " reader: get_1d_netcdf_real: variable: nothere\n",
         "get_1d_netcdf: nothere is missing from " + nc("vectors")},
        {"text, missing", Text, "nothere", false,
         " reader: get_1d_netcdf_text: variable: nothere\n"
         " reader: get_1d_netcdf_text: values: nothere\n",
         ""},
        {"text, missing, fatal", Text, "nothere", true,
         " reader: get_1d_netcdf_text: variable: nothere\n",
         "get_1d_netcdf_text: nothere is missing from " + nc("vectors")},
        {"int from text", Int, "names", true, " reader: get_1d_netcdf_int: values: names\n",
         "get_1d_netcdf_int: cannot read names of " + nc("vectors")},
        {"real from text", Real, "names", false, " reader: get_1d_netcdf_real: values: names\n",
         ""},
        {"text from int", Text, "ids", true, " reader: get_1d_netcdf_text: values: ids\n",
         "get_1d_netcdf_text: cannot read ids of " + nc("vectors")},
    };
    // Stays alive for the whole loop, so that a fatal case comes back to capture as an exception
    // and the next case can run.
    tavren::ThrowOnStop hook;
    for (const Case &c : cases) {
        // Sized to the variable (names: 12 characters), so only the failure
        // under test can occur.
        const std::size_t n = std::string(c.var) == "names" ? 12 : 3;
        // Three fresh buffers are made for each case although only one is passed to a getter; new
        // ones keep an earlier case from affecting the check below.
        std::vector<int> ia(n, -1);
        std::vector<float> ra(n, -1.0f);
        std::string ta(n, '?');
        const Captured got = capture([&] {
            if (c.kind == Int)
                io::get_1d_netcdf_int(f, c.var, ia, "reader  ", c.fatal);
            if (c.kind == Real)
                io::get_1d_netcdf_real(f, c.var, ra, "reader  ", c.fatal);
            if (c.kind == Text)
                io::get_1d_netcdf_text(f, c.var, ta, "reader  ", c.fatal);
        });
        EXPECT_EQ(got.out, c.out) << c.what;
        EXPECT_EQ(got.stop, c.stop) << c.what;
        // Contents are checked only when the getter returned: a failure that is not fatal must
        // leave the caller's array exactly as it was. After a stop nothing is claimed about them.
        if (c.stop.empty()) {
            EXPECT_EQ(ia, std::vector<int>(n, -1)) << c.what;
            EXPECT_EQ(ra, std::vector<float>(n, -1.0f)) << c.what;
            EXPECT_EQ(ta, std::string(n, '?')) << c.what;
        }
    }
}

// The variable ids has 3 elements, so 2 and 4 test one too few and one too many. The fatal flag is
// false, yet the call must stop: a wrong size is not among the failures that flag lets pass. The
// array must still be untouched afterwards.
TEST(OneDimensionalGetters, AnArrayOfAnotherSizeStopsNamingFileAndVariable) {
    const tavren::NcFile f = tavren::NcFile::open(nc("vectors"));
    tavren::ThrowOnStop hook;
    for (const std::size_t n : {2u, 4u}) {
        std::vector<int> ids(n, -1);
        const Captured got =
            capture([&] { io::get_1d_netcdf_int(f, "ids", ids, "reader", false); });
        EXPECT_TRUE(has(got.stop, "ids") && has(got.stop, nc("vectors"))) << got.stop;
        EXPECT_EQ(ids, std::vector<int>(n, -1));
    }
}

// ---------------------------------------------------------------------------
// Land-grid static file (3 x 2 cells)

float land_code(int i, int j) {
    // Tens give the row and units the column, so cell (3, 2) holds 10 * 2 + 3 = 23 and a swap of
    // row and column shows at once.
    return static_cast<float>(10 * j + i);
}

// Whole-grid expectations, file order, (i, j) from 1.
float expected_xlat(int i, int j) {
    // The first index is the row in file order and the second the column, both shifted from
    // 1-based to 0-based: (3, 1) reads v[0][2] = 40.13.
    static const float v[2][3] = {{40.11f, 40.12f, 40.13f}, {40.21f, 40.22f, 40.23f}};
    return v[j - 1][i - 1];
}
// Cell (1, 2) must come out as the missing value -9999, while the other five hold a category
// number.
int expected_landuse(int i, int j) {
    static const int v[2][3] = {{1, 2, 1}, {-9999, 3, 2}};
    return v[j - 1][i - 1];
}
// Only cells (1, 1) and (3, 2) depend on the groundwater option: they are 14 with the
// two-dimensional scheme and 1 otherwise. The other four are the same either way.
int expected_soil(int i, int j, bool two_d_groundwater) {
    const int bedrock = two_d_groundwater ? 14 : 1;
    // Not static, unlike the tables above: a static array would be filled on the first call and
    // keep that call's bedrock value for the other option.
    const int v[2][3] = {{bedrock, 3, 1}, {2, 7, bedrock}};
    return v[j - 1][i - 1];
}

TEST(LandStatic, SizeAndFieldsReachEveryBlockInFileRowOrder) {
    // Needed before get_file_dimension, which is a collective reader. The grid size is known only
    // from that call, so the decomposition has to come after it.
    mpp::mpp_land_init();
    int ix = 0, jx = 0;
    io::get_file_dimension(nc("geo_static"), ix, jx);
    EXPECT_EQ(ix, 3);
    EXPECT_EQ(jx, 2);
    decompose(ix, jx, 1);

    // HGT_M stands in for the missing HGT; with both XLAT and XLAT_M present
    // XLAT is taken.
    std::vector<float> hgt(land_block_size(), 0.0f), xlat(land_block_size(), 0.0f);
    const Captured got = capture([&] {
        io::get2d_lsm_real("HGT", hgt, mpp::local_nx, mpp::local_ny, nc("geo_static"));
        io::get2d_lsm_real("XLAT", xlat, mpp::local_nx, mpp::local_ny, nc("geo_static"));
    });
    // The checker asks for the expected value by whole-grid position, so the same function serves
    // however the grid is divided.
    EXPECT_EQ(tavren::testing::wrong_land_cells(hgt, land_code), 0);
    EXPECT_EQ(tavren::testing::wrong_land_cells(xlat, expected_xlat), 0);
    // Compared whole and on each process, not only on the I/O process: one closing line per field,
    // naming the variable as the caller asked for it (HGT, not HGT_M).
    EXPECT_EQ(got.stream, " finish reading variable from get2d_lsm_real HGT\n"
                          " finish reading variable from get2d_lsm_real XLAT\n");
}

// Neither a missing file nor a missing variable stops get2d_lsm_real. No ThrowOnStop is held here,
// and the caller learns of the failure only from the -9999 values and the messages.
TEST(LandStatic, UnreadableFieldsLeaveEveryBlockMissingAndTheRunGoesOn) {
    decompose(3, 2, 1);
    struct Case {
        std::string file, var, io_line;
    };
    const Case cases[] = {
        {missing_file, "HGT", "get2d_real: failed to open the netcdf file: " + missing_file},
        {nc("geo_static"), "nothere",
         "get2d_real: failed to find the variables: nothere in " + nc("geo_static")},
    };
    for (const Case &c : cases) {
        // Filled with 0 so that the -9999 checked below can only have come from the reader.
        std::vector<float> block(land_block_size(), 0.0f);
        // The file name is given three trailing blanks. The second case can reach the search for
        // the variable only if they are dropped before the file is opened.
        const Captured got = capture([&] {
            io::get2d_lsm_real(c.var, block, mpp::local_nx, mpp::local_ny, c.file + "   ");
        });
        EXPECT_EQ(tavren::testing::wrong_land_cells(block, [](int, int) { return -9999.0f; }), 0)
            << c.var;
        // Comparing the two truth values checks both sides: the detailed line must be present on
        // the I/O process and absent on the others.
        EXPECT_EQ(has(got.stream, c.io_line), on_io()) << got.stream;
        // The closing line is written after a failed read too, so it is no sign that the field was
        // read.
        EXPECT_TRUE(has(got.stream, "finish reading variable from get2d_lsm_real " + c.var));
    }
}

TEST(LandStatic, DominantCategories) {
    decompose(3, 2, 1);
    std::vector<int> veg(land_block_size(), 0);
    io::get2d_lsm_vegtyp(veg, mpp::local_nx, mpp::local_ny, nc("geo_static"));
    EXPECT_EQ(tavren::testing::wrong_land_cells(veg, expected_landuse), 0);

    // A reference into the shared namelist, not a copy. The old value is kept and put back after
    // the loop, since later tests in this process see the same settings.
    int &option = module_namelist::nlst_rt(1).GWBASESWCRT;
    const int kept = option;
    // Option 3 is the one for which expected_soil switches its two bedrock cells from 1 to 14;
    // option 1 stands for the ordinary case.
    for (const int gw : {1, 3}) {
        option = gw;
        std::vector<int> soil(land_block_size(), 0);
        io::get2d_lsm_soltyp(soil, mpp::local_nx, mpp::local_ny, nc("geo_static"));
        EXPECT_EQ(tavren::testing::wrong_land_cells(
                      soil, [gw](int i, int j) { return expected_soil(i, j, gw == 3); }),
                  0)
            << "GWBASESWCRT " << gw;
    }
    // Reached even when a check above fails, because EXPECT records a failure without leaving the
    // test.
    option = kept;
}

TEST(LandStatic, Get2dRealStatus) {
    // Eight elements for a 3 x 2 field: an open failure fills only the six.
    std::vector<float> a(8, 5.0f);
    // An absent variable and an absent file both return -1 but treat the array differently: the
    // first leaves all eight elements at 5, the second writes -9999 into the 3 * 2 = 6 cells of
    // the field and nothing beyond them.
    EXPECT_EQ(io::get2d_real("nothere", a, 3, 2, nc("geo_static")), -1);
    EXPECT_EQ(a, std::vector<float>(8, 5.0f));
    EXPECT_EQ(io::get2d_real("HGT", a, 3, 2, missing_file), -1);
    EXPECT_EQ(a, (std::vector<float>{-9999, -9999, -9999, -9999, -9999, -9999, 5, 5}));
    std::vector<float> hgt(6, 0.0f);
    EXPECT_EQ(io::get2d_real("HGT", hgt, 3, 2, nc("geo_static")), 0);
    // The values follow file order, with row 1 first: get2d_real does not turn the rows, unlike
    // the routing readers.
    EXPECT_EQ(hgt, (std::vector<float>{11, 12, 13, 21, 22, 23}));
}

TEST(LandStatic, MonthlyFieldsBetweenTwoMonths) {
    const tavren::NcFile f = tavren::NcFile::open(nc("monthly"));
    // The two readers blend the chosen month with the next by day over length of month. For month
    // 12, day 15 the green fraction is 0.12 - 0.11 * 15/31, about 0.0668. Day 0 has weight 0 and
    // gives the chosen month itself. In February 31 days exceed the month's length, hence the cap,
    // which gives the value of March.
    struct Case {
        bool albedo;
        int month, day;
        float cell1; // cell 2 is constant: 0.5 green fraction, 20 % albedo
    };
    // Month 12, day 15: layer 12 moved towards layer 1 by 15/31. Month 2,
    // day 31: the weight is capped at 1, the next month's layer.
    const Case cases[] = {
        {false, 12, 15, 0.12f + (0.01f - 0.12f) * (15.0f / 31.0f)},
        {false, 2, 31, 0.03f},
        {false, 1, 0, 0.01f},
        {true, 12, 15, 1.2f + (0.1f - 1.2f) * (15.0f / 31.0f)},
        {true, 2, 31, 0.3f},
    };
    for (const Case &c : cases) {
        std::vector<float> a(2, 0.0f);
        std::string units;
        if (c.albedo)
            io::get_albedo12m_netcdf(f, a, units, 2, 1, 12, c.month, c.day);
        else
            io::get_greenfrac_netcdf(f, a, units, 2, 1, 12, c.month, c.day);
        // Agreement to float rounding (1e-6).
        EXPECT_NEAR(a[0], c.cell1, 1e-6f) << c.albedo << " " << c.month << " " << c.day;
        // The second cell has the same value in both months, so blending cannot change it. For
        // albedo it shows the conversion on its own: 20 percent comes back as 0.2.
        EXPECT_NEAR(a[1], c.albedo ? 0.2f : 0.5f, 1e-6f);
        // Units come back at a fixed length of 256 characters, so the expected word is brought to
        // the same length before comparing.
        EXPECT_EQ(units, tavren::fit_text("fraction", 256));
    }
}

TEST(LandStatic, TwoDimensionalReadsOnAnOpenFile) {
    const tavren::NcFile f = tavren::NcFile::open(nc("monthly"));
    std::string units;
    std::vector<float> a(2, -1.0f);
    int ierr = 77;
    io::get_2d_netcdf("nothere", f, a, units, 2, 1, false, ierr);
    EXPECT_NE(ierr, 0);
    // With the fatal flag false an absent variable leaves the field alone, so the starting -1 must
    // survive.
    EXPECT_EQ(a, std::vector<float>(2, -1.0f));

    // A slab of a four-dimensional variable: GREENFRAC(Time, month, y, x) is
    // (x, y, month, Time) in model order, so layer 1 is month 1 of time 1.
    ierr = 77;
    // Success leaves ierr as it was, so the 77 set beforehand must still be there. A caller
    // therefore has to give ierr a value before the call and cannot expect 0 after a good read.
    io::get_2d_netcdf_cows("GREENFRAC", f, a, 2, 1, 1, false, ierr);
    EXPECT_EQ(ierr, 77);
    EXPECT_EQ(a, (std::vector<float>{0.01f, 0.5f}));
    // There is no second time: the failed read is reported in ierr.
    io::get_2d_netcdf_cows("GREENFRAC", f, a, 2, 1, 2, false, ierr);
    // The same variable with time 2 in place of 1: here the reader must replace the 77 that the
    // good read left alone.
    EXPECT_NE(ierr, 77);
}

// Fatal paths of the land-grid readers. Collective readers run only on one
// process, serial ones on every process.
TEST(LandStatic, FatalPaths) {
    decompose(3, 2, 1);
    // In the shape messages the rows come first: a field asked for as 3 columns by 2 rows is
    // reported as an expected 2 x 3.
    struct Case {
        const char *what;
        bool collective;
        // The calls hold references to the local arrays and counters declared below, so those must
        // be declared before the table and live until the loop has ended.
        std::function<void()> call;
        std::string out;    // a line expected on standard output (empty: none checked)
        std::string stream; // a line expected on the message stream besides the stop
        std::string stop;   // the stop message; "shape" checks for file and variable
    };
    // The collective cases pass 3 and 2 as block sizes. That fits this array because they run on a
    // single process, whose block is the whole grid.
    std::vector<int> cat(land_block_size());
    std::vector<float> grid(6);
    int ix = 0, jx = 0;
    // Quotes the name without trailing blanks, although the first case passes two. Its stop
    // message is compared exactly, so the reader must trim the name before using it in messages.
    const std::string open_line = "Problem opening geo_static file: '" + missing_file + "'\n";
    const Case cases[] = {
        {"dimension, no file", true, [&] { io::get_file_dimension(missing_file + "  ", ix, jx); },
         open_line, "",
         "In get_file_dimension() - Problem opening geo_static file: '" + missing_file + "'"},
        {"dimension, no west_east", true, [&] { io::get_file_dimension(nc("vectors"), ix, jx); },
         "", "", "In get_file_dimension() - nf_inq_dimid:  west_east problem"},
        {"land use, no file", true, [&] { io::get2d_lsm_vegtyp(cat, 3, 2, missing_file); },
         open_line, "",
         "In get2d_lsm_vegtyp() - Problem opening geo_static file: '" + missing_file + "'"},
        {"land use, no land_cat", true, [&] { io::get2d_lsm_vegtyp(cat, 3, 2, nc("monthly")); }, "",
         "", "In get2d_lsm_vegtyp() - nf_inq_dimid:  land_cat problem"},
        {"soil, no file", true, [&] { io::get2d_lsm_soltyp(cat, 3, 2, missing_file); }, open_line,
         "", "In get2d_lsm_soltyp() - problem to open geo_static file.: '" + missing_file + "'"},
        {"soil, no soil_cat", true, [&] { io::get2d_lsm_soltyp(cat, 3, 2, nc("monthly")); }, "", "",
         "In get2d_lsm_soltyp() - nf_inq_dimid:  soil_cat problem"},
        {"land use, no LANDUSEF", false,
         [&] {
             std::string u;
             // The temporary file object lives until the end of this statement, so it stays open
             // throughout the call.
             io::get_landuse_netcdf(tavren::NcFile::open(nc("monthly")), grid, u, 3, 2, 3);
         },
         "", " name = \"LANDUSEF\"\n",
         "In get_landuse_netcdf() - nf_inq_varid problem: LANDUSEF of " + nc("monthly")},
        {"2-D read, no variable, fatal", false,
         [&] {
             std::string u;
             int ierr = 0;
             io::get_2d_netcdf("nothere", tavren::NcFile::open(nc("monthly")), grid, u, 3, 2, true,
                               ierr);
         },
         "", " name = \"nothere\"\n",
         "In get_2d_netcdf() - nf_inq_varid problem: nothere of " + nc("monthly")},
        {"get2d_real, no file, fatal", false,
         [&] { io::get2d_real("HGT", grid, 3, 2, missing_file, true); }, "",
         " get2d_real: failed to open the netcdf file: " + missing_file + "\n",
         "get2d_real: failed to open the netcdf file: " + missing_file},
        {"get2d_real, misshapen variable", false,
         [&] { io::get2d_real("short_field", grid, 3, 2, nc("geo_static")); }, "", "", "shape"},
        {"get2d_real, rows and columns swapped", false,
         [&] { io::get2d_real("swapped_field", grid, 3, 2, nc("geo_static")); }, "", "",
         "get2d_real: shape: \"swapped_field\" in \"" + nc("geo_static") +
             "\": the variable is 3 x 2, the reader expects 2 x 3"},
    };
    tavren::ThrowOnStop hook;
    for (const Case &c : cases) {
        if (c.collective && mpp::numprocs != 1)
            continue;
        const Captured got = capture(c.call);
        // "shape" is a marker and not a message: for this case only the names of the variable and
        // the file are required, and the wording is left open. The swapped_field case checks the
        // full text.
        if (c.stop == "shape")
            EXPECT_TRUE(has(got.stop, "short_field") && has(got.stop, nc("geo_static")))
                << c.what << ": " << got.stop;
        else
            EXPECT_EQ(got.stop, c.stop) << c.what;
        EXPECT_TRUE(has(got.out, c.out)) << c.what << "\nstdout: " << got.out;
        EXPECT_TRUE(has(got.stream, c.stream)) << c.what << "\nstream: " << got.stream;
        // Uses the message actually caught and not c.stop, which may be the marker "shape". The
        // fatal line on the stream must carry the same text as the exception.
        EXPECT_TRUE(has(got.stream, " The job is stopped due to the fatal error. " + got.stop))
            << c.what;
    }
}

// ---------------------------------------------------------------------------
// Routing-grid fields (8 x 6 over a 4 x 3 land grid, AGGFACTRT 2)

constexpr int rt_nx = 8, rt_ny = 6;

// Same formula as land_code, but here j = 1 is the southern row, while land_code counts rows in
// file order. Cell (8, 6), the north-east corner, gives 68.
float rt_code(int i, int j) {
    return static_cast<float>(10 * j + i);
}

// Takes 1-based positions in a whole field stored with i running fastest: (2, 1) is element 1 and
// (1, 2) is element 8. The row length is fixed at rt_nx, so this is not for process blocks or for
// the 2 x 3 grid of routing_small.
template <class T> T at(const std::vector<T> &whole, int i, int j) {
    return whole[(j - 1) * rt_nx + (i - 1)];
}

TEST(RoutingFields, BlocksWithHalosAreSlicesOfTheSerialField) {
    decompose(4, 3, 2);
    const std::string file = nc("routing_network");
    const std::size_t whole = static_cast<std::size_t>(rt_nx) * rt_ny;

    // Serial read: rows turned south-first.
    std::vector<float> topo(whole);
    // The serial reader is first checked against values known by hand. Only then does it serve as
    // the reference for the collective reads below.
    io::readrt2d_real("TOPOGRAPHY", topo, rt_nx, rt_ny, file);
    int wrong = 0;
    for (int j = 1; j <= rt_ny; ++j)
        for (int i = 1; i <= rt_nx; ++i)
            wrong += at(topo, i, j) != rt_code(i, j);
    EXPECT_EQ(wrong, 0);
    std::vector<int> code(whole);
    io::readrt2d_int("FLOWDIRECTION", code, rt_nx, rt_ny, file);
    // North-east is 128 in the D8 code, which a signed byte cannot hold: it reads back as 128 -
    // 256 = -128.
    EXPECT_EQ(at(code, 2, 1), -128); // the byte as stored; only the network reader turns it

    for (const char *var : {"CHANNELGRID", "FLOWDIRECTION", "STREAMORDER", "LAKEGRID", "frxst_pts",
                            "basn_msk", "LINKID"}) {
        std::vector<int> serial(whole), block(rt_block_size(), 0);
        io::readrt2d_int(var, serial, rt_nx, rt_ny, file);
        // Given the extents of the block and not of the grid. The result is compared by whole-grid
        // position with the serial field, so a shifted block or a wrong halo cell is counted.
        io::nreadrt2d_int(var, block, mpp::local_rt_nx, mpp::local_rt_ny, file);
        EXPECT_EQ(
            tavren::testing::wrong_rt_cells(block, [&](int i, int j) { return at(serial, i, j); }),
            0)
            << var;
    }
    for (const char *var : {"TOPOGRAPHY", "LATITUDE", "LONGITUDE"}) {
        std::vector<float> serial(whole), block(rt_block_size(), 0.0f);
        io::readrt2d_real(var, serial, rt_nx, rt_ny, file);
        io::nreadrt2d_real(var, block, mpp::local_rt_nx, mpp::local_rt_ny, file);
        EXPECT_EQ(
            tavren::testing::wrong_rt_cells(block, [&](int i, int j) { return at(serial, i, j); }),
            0)
            << var;
    }
}

TEST(RoutingFields, RowOrderNameFallbackAndMissingValues) {
    // routing_small: 2 x 3, rows 30, 20, 10 from north to south.
    const std::string file = nc("routing_small");
    std::vector<float> r(6);
    std::vector<int> k(6);
    // The routing readers return the southern row first, so the file's 30, 20, 10 becomes 10, 20,
    // 30.
    io::readrt2d_real("TOPOGRAPHY", r, 2, 3, file);
    EXPECT_EQ(r, (std::vector<float>{10, 10, 20, 20, 30, 30}));
    io::readrt2d_int("basn_msk", k, 2, 3, file);
    EXPECT_EQ(k, (std::vector<int>{10, 10, 20, 20, 30, 30}));
    // The same variable through get2d_int keeps the file's order, north first. Turning the rows is
    // the work of readrt2d_int, so swapping one reader for the other would flip the grid.
    io::get2d_int("basn_msk", k, 2, 3, file);
    EXPECT_EQ(k, (std::vector<int>{30, 30, 20, 20, 10, 10}));
    io::readrt2d_real("LATITUDE", r, 2, 3, file);
    EXPECT_EQ(r, (std::vector<float>{40.1f, 40.1f, 40.2f, 40.2f, 40.3f, 40.3f}));

    // A real variable under neither name: one line, never a stop.
    tavren::ThrowOnStop hook;
    // The fatal flag makes no difference to readrt2d_real when the variable is absent: with true
    // as with false it writes one line, fills the field and returns.
    for (const bool fatal : {false, true}) {
        const Captured got = capture([&] { io::readrt2d_real("nothere", r, 2, 3, file, fatal); });
        EXPECT_EQ(got.stop, "");
        EXPECT_EQ(got.stream,
                  " get2d_real: failed to find the variables: nothere in " + file + "\n");
        // An absent variable leaves -9999.9, while a file that cannot be opened leaves -9999.0, as
        // checked next. Comparing with just one of the two values would miss the other failure.
        EXPECT_EQ(r, std::vector<float>(6, -9999.9f));
    }
    capture([&] { io::readrt2d_real("TOPOGRAPHY", r, 2, 3, missing_file); });
    EXPECT_EQ(r, std::vector<float>(6, -9999.0f));
    const Captured noint = capture([&] { io::readrt2d_int("nothere", k, 2, 3, file); });
    EXPECT_EQ(noint.stream, " get2d_int: failed to find the variable: nothere in " + file + "\n");
    // The integer reader marks an absent variable with -9999.
    EXPECT_EQ(k, std::vector<int>(6, -9999));
}

// The six blocks that read_routing_seq fills, all of the same size. That size must be
// rt_block_size() of the current decomposition, because read passes the local extents along with
// them.
struct SetupFields {
    std::vector<float> topo, lksat, retdep, ovrough;
    std::vector<int> channel, link;
    // link starts at 123 and not 0, so that a test can tell a LINKID that was never read from one
    // that was.
    explicit SetupFields(std::size_t n)
        : topo(n, 0), lksat(n, 0), retdep(n, 0), ovrough(n, 0), channel(n, 0), link(n, 123) {}
    void read(const std::string &file, int channel_option, int udmp_opt) {
        io::read_routing_seq(mpp::local_rt_nx, mpp::local_rt_ny, topo, channel, link, lksat, "", "",
                             file, retdep, ovrough, channel_option, udmp_opt);
    }
};

TEST(RoutingFields, SetupFieldsAndTheirDefaults) {
    decompose(4, 3, 2);
    std::vector<int> channel_serial(rt_nx * rt_ny), link_serial(rt_nx * rt_ny);
    // The channel grid of routing_network is also the expected one for routing_factors, so the two
    // fixtures must keep the same CHANNELGRID.
    io::readrt2d_int("CHANNELGRID", channel_serial, rt_nx, rt_ny, nc("routing_network"));
    io::readrt2d_int("LINKID", link_serial, rt_nx, rt_ny, nc("routing_network"));
    const auto channel = [&](int i, int j) { return at(channel_serial, i, j); };
    // Takes blocks of either element type and shortens the many checks below to a count of wrong
    // cells.
    const auto count = [](const auto &block, auto expect) {
        return tavren::testing::wrong_rt_cells(block, expect);
    };

    // With the factor fields; no LINKID, which channel option 3 does not read.
    {
        SetupFields s(rt_block_size());
        const Captured got = capture([&] { s.read(nc("routing_factors"), 3, 0); });
        EXPECT_EQ(count(s.topo, rt_code), 0);
        EXPECT_EQ(count(s.channel, channel), 0);
        EXPECT_EQ(count(s.link, [](int, int) { return 123; }), 0);
        // Row 1 must hold 1000, the value the whole block gets below when the file has no such
        // factor. The other rows encode their position, so (3, 2) gives 203.
        EXPECT_EQ(
            count(s.lksat, [](int i, int j) { return j == 1 ? 1000.0f : float(100 * j + i); }), 0);
        // Rows 1 and 2 hold the default 1.0 and the rows north of them 2.5, so a grid with its
        // rows unturned would fail.
        EXPECT_EQ(count(s.retdep, [](int, int j) { return j <= 2 ? 1.0f : 2.5f; }), 0);
        // Column 1 holds the default 1.0; the others are half their column number, so column 4
        // gives 2.0.
        EXPECT_EQ(count(s.ovrough, [](int i, int) { return i == 1 ? 1.0f : 0.5f * i; }), 0);
        // Compared whole: the two factors named here are announced when they are read, and nothing
        // is written for the third one, lksat.
        EXPECT_EQ(got.stream, " read RETDEPRTFAC\n read OVROUGHRTFAC\n");
    }
    // Without them, in a reach network: LINKID read, every factor its default.
    {
        SetupFields s(rt_block_size());
        // The file has none of the factor fields. Channel option 1 makes the reader take LINKID,
        // so the starting 123 must be gone from every cell.
        s.read(nc("routing_network"), 1, 0);
        EXPECT_EQ(count(s.link, [&](int i, int j) { return at(link_serial, i, j); }), 0);
        EXPECT_EQ(count(s.lksat, [](int, int) { return 1000.0f; }), 0);
        EXPECT_EQ(count(s.retdep, [](int, int) { return 1.0f; }), 0);
        EXPECT_EQ(count(s.ovrough, [](int, int) { return 1.0f; }), 0);
    }
    // No file: the open-failure fill, which the LKSATFAC default keeps.
    {
        SetupFields s(rt_block_size());
        s.read(missing_file, 3, 0);
        EXPECT_EQ(count(s.topo, [](int, int) { return -9999.0f; }), 0);
        EXPECT_EQ(count(s.channel, [](int, int) { return -9999; }), 0);
        // Unlike lksat, which keeps the open-failure value, the two factors checked next are 1.0
        // even when there is no file.
        EXPECT_EQ(count(s.lksat, [](int, int) { return -9999.0f; }), 0);
        EXPECT_EQ(count(s.retdep, [](int, int) { return 1.0f; }), 0);
        EXPECT_EQ(count(s.ovrough, [](int, int) { return 1.0f; }), 0);
    }
}

// ---------------------------------------------------------------------------
// Network dimensions

// Global node numbers of routing_network, [j - 1][i - 1], row 1 the southern;
// 0: no channel cell. Cells draining into a channel cell first (1..13), then
// the outlets (14..16), each row by row from the south.
constexpr int expected_node[rt_ny][rt_nx] = {
    {0, 1, 0, 0, 0, 0, 0, 0},    // j = 1: (2,1) north-east, stored as -128
    {14, 0, 2, 3, 0, 0, 4, 15},  // j = 2: (1,2) onto land, (8,2) off the grid
    {0, 0, 0, 5, 6, 7, 0, 0},    // j = 3
    {0, 0, 0, 8, 9, 10, 0, 0},   // j = 4
    {11, 12, 13, 0, 0, 0, 0, 0}, // j = 5
    {0, 0, 0, 0, 0, 0, 0, 16},   // j = 6: (8,6) off the grid
};
// Turns the 0 of the table into the -9999 the reader stores where there is no channel: (1, 2)
// gives 14 and (1, 1) gives -9999.
int node_or_missing(int i, int j) {
    const int n = expected_node[j - 1][i - 1];
    return n > 0 ? n : -9999;
}

// One call of the network reader and its results: gch receives the global node numbers of the
// block and ch the numbers local to it.
struct Network {
    std::vector<int> gch, ch;
    // Starting values that cannot be taken for results. An nlakes still at 42 after the call shows
    // that the reader did not set it.
    int gnlinks = -1, nlinks = -1, nlinksl = -1, nlakes = 42;
    void read(int channel_option, int udmp_opt, const std::string &links) {
        // Both blocks are sized on each call from the current decomposition, so decompose has to
        // run first.
        gch.assign(rt_block_size(), 0);
        ch.assign(rt_block_size(), 0);
        io::mpp_read_routedim(1, mpp::global_rt_nx, mpp::global_rt_ny, gch, gnlinks,
                              mpp::local_rt_nx, mpp::local_rt_ny, "", links, "", nlinks, ch,
                              channel_option, nc("routing_network"), nlinksl, udmp_opt, nlakes);
    }
};

TEST(Network, NodeNumbersAreTheSameOnEveryProcessCount) {
    decompose(4, 3, 2);
    // The map is kept in rt_domain(1), shared by the tests of this process, so one left by an
    // earlier read is dropped before the reader builds its own.
    module_RT_data::rt_domain(1).map_l2g.deallocate();
    Network net;
    net.read(3, 0, "");
    // 13 cells that drain into another channel cell plus 3 outlets. The total is for the whole
    // grid and must be the same on each process.
    EXPECT_EQ(net.gnlinks, 16);
    // Channel option 3 is a grid network and has no reach table, so no reaches are counted.
    EXPECT_EQ(net.nlinksl, 0);
    // The result is the largest lake number and not the count of lakes, which here would be 3.
    EXPECT_EQ(net.nlakes, 7); // LAKEGRID holds 1, 3 and 7
    EXPECT_EQ(tavren::testing::wrong_rt_cells(net.gch, node_or_missing), 0);

    // Local numbers run row by row over the block, halo included, and map
    // back to the global ones.
    const tavren::Array1<int> &map = module_RT_data::rt_domain(1).map_l2g;
    int n = 0, wrong = 0;
    // On one process the first channel cells met are (2, 1) and (1, 2), so local 1 stands for
    // global 1 and local 2 for global 14: the local order is by position, while the global order
    // puts the outlets last.
    for (std::size_t k = 0; k < net.ch.size(); ++k) {
        if (net.gch[k] >= 1) {
            // n goes up here, once per channel cell, and the next line uses the new value as the
            // 1-based index into the map.
            wrong += net.ch[k] != ++n;
            // The size is tested first, so that map(n) is not evaluated beyond the end of the map;
            // a map that is too short is counted as wrong instead.
            wrong += n > static_cast<int>(map.size()) || map(n) != net.gch[k];
        } else {
            wrong += net.ch[k] != -9999;
        }
    }
    // nlinks counts the channel cells of this block with its halo. Where blocks overlap a cell is
    // counted on more than one process, so the sum over processes can exceed 16.
    EXPECT_EQ(net.nlinks, n);
    EXPECT_EQ(static_cast<int>(map.size()), n);
    EXPECT_EQ(wrong, 0);

    // Gathered on the I/O process: the whole numbering, whatever the blocks.
    std::vector<int> whole(on_io() ? rt_nx * rt_ny : 1, 0);
    // Called by every process, outside the on_io branch, because each has to contribute its block.
    mpp::write_io_rt_int(net.gch, whole);
    if (on_io()) {
        int bad = 0;
        for (int j = 1; j <= rt_ny; ++j)
            for (int i = 1; i <= rt_nx; ++i)
                bad += at(whole, i, j) != node_or_missing(i, j);
        EXPECT_EQ(bad, 0);
    }
}

TEST(Network, OptionsAndReachCounts) {
    decompose(4, 3, 2);
    // The netCDF table is named by a text brought to 256 characters, so the reader must cope with
    // the padding when it decides what kind of table it has and opens it.
    const std::string padded_nc = tavren::fit_text(nc("links"), 256);
    struct Case {
        const char *what;
        int channel_option, udmp_opt;
        std::string links;
        int gnlinks, nlinksl, nlakes;
        bool numbered; // nodes numbered; otherwise every channel cell holds 2, or -9999 with option
                       // 4
    };
    const Case cases[] = {
        {"reach network, text table", 1, 0, text_file("links.txt"), 16, 5, 7, true},
        {"user mapping, netCDF table", 2, 1, padded_nc, 16, 4, 42, false},
        {"no channel grid", 4, 0, text_file("links.txt"), 0, 5, 42, false},
    };
    for (const Case &c : cases) {
        // Done for each case, so that the check for an allocated map further down cannot be met by
        // the map of the case before.
        module_RT_data::rt_domain(1).map_l2g.deallocate();
        Network net;
        // capture is used here only to keep the reader's messages out of the test output.
        capture([&] { net.read(c.channel_option, c.udmp_opt, c.links); });
        EXPECT_EQ(net.gnlinks, c.gnlinks) << c.what;
        EXPECT_EQ(net.nlinksl, c.nlinksl) << c.what;
        // Only the reach network case sets the lake count, to 7; the other two must leave the
        // starting 42.
        EXPECT_EQ(net.nlakes, c.nlakes) << c.what;
        const auto expect = [&](int i, int j) {
            if (c.numbered)
                return node_or_missing(i, j);
            // The && binds before the ?:, so a cell holds 2 only if the option is not 4 and the
            // table has a node there. With option 4 the whole block is -9999.
            return c.channel_option != 4 && expected_node[j - 1][i - 1] > 0 ? 2 : -9999;
        };
        EXPECT_EQ(tavren::testing::wrong_rt_cells(net.gch, expect), 0) << c.what;
        const tavren::Array1<int> &map = module_RT_data::rt_domain(1).map_l2g;
        // The map must exist after each option, even with option 4, where the grid has no channel
        // cells at all.
        EXPECT_TRUE(map.allocated()) << c.what;
        EXPECT_EQ(static_cast<int>(map.size()), net.nlinks) << c.what;
        if (!c.numbered) {
            // Without numbering, the map repeats what the channel cells hold, so each entry is 2
            // and no longer identifies a single node.
            for (int v : map)
                EXPECT_EQ(v, 2) << c.what;
        }
    }
}

TEST(Network, ReachCountOfATable) {
    struct Case {
        std::string file;
        int channel_option, start, expected;
    };
    const Case cases[] = {
        {text_file("links.txt"), 1, 0, 5},        // a header, five reaches, a blank line
        {text_file("links.txt"), 2, 10, 15},      // added to what nlinksl held
        {text_file("links_header.txt"), 1, 0, 0}, // the header alone
        {text_file("links_empty.txt"), 1, 0, 0},  // not even a header
        {tavren::fit_text(nc("links"), 256), 1, 0, 4},
        {text_file("links.txt"), 3, 10, 10}, // grid networks have no reach table
    };
    for (const Case &c : cases) {
        // get_nlinksl adds to the variable it is given: with option 2 and a start of 10 the five
        // reaches make 15. A caller that wants the plain count has to start from 0.
        int n = c.start;
        capture([&] { io::get_nlinksl(n, c.channel_option, c.file); });
        // Option 3 with the same table must leave the 10 alone, which shows that the option
        // decides and not the presence of a file.
        EXPECT_EQ(n, c.expected) << c.file << " option " << c.channel_option;
    }
}

TEST(Network, FatalPaths) {
    struct Case {
        const char *what;
        // True only for the last case, which goes through the block-wise setup reader. The others
        // use serial readers and run on every process.
        bool collective;
        std::function<void()> call;
        std::string out, stream, stop;
    };
    // Six elements for the 2 x 3 grid of routing_small. The calls in the table refer to this
    // array, so it must outlive the loop.
    std::vector<int> grid(6), big(rt_nx * rt_ny);
    int nlinks = 0, nlinksl = 0, nlakes = 0;
    std::vector<float> topo, lksat, ret, ovr;
    std::vector<int> chan, link;
    const Case cases[] = {
        // A channel cell with flow direction 0 gets no number.
        {"broken topology", false,
         [&] {
             // routing_small has 3 channel cells but only 2 can be numbered, because (1, 2) has
             // flow direction 0. The reader must stop and name that cell, since a network with an
             // unnumbered node cannot be used.
             io::read_routedim(2, 3, "", "", "", nlinks, grid, 3, nc("routing_small"), nlinksl, 0,
                               nlakes);
         },
         "", " Apparent error in network topology 2 3\n ixrt = 2 jxrt = 3\n",
         "READ_ROUTEDIM: CHANNELGRID and FLOWDIRECTION of " + nc("routing_small") +
             " number 2 of its 3 channel cells; the first channel cell without a D8 flow "
             "direction: (1, 2), FLOWDIRECTION = 0"},
        {"reach network without LINKID", false,
         [&] {
             // The same grid with channel option 1: the read now needs LINKID and stops on its
             // absence, so the message differs from that of the case before.
             io::read_routedim(2, 3, "", "", "", nlinks, grid, 1, nc("routing_small"), nlinksl, 0,
                               nlakes);
         },
         "", "", "get2d_int: failed to find the variable: LINKID in " + nc("routing_small")},
        {"get2d_int, no file, fatal", false,
         [&] { io::get2d_int("CHANNELGRID", grid, 2, 3, missing_file, true); }, "",
         " get2d_int: failed to open the netcdf file: " + missing_file + "\n",
         "get2d_int: failed to open the netcdf file: " + missing_file},
        // A grid whose read reports a failure is never used, fatal flag or not.
        {"get2d_int, a value beyond the integer range", false,
         [&] { io::get2d_int("big_ids", grid, 2, 3, nc("routing_small"), false); }, "",
         " get2d_int: failed to read the variable: big_ids in " + nc("routing_small") + "\n",
         "get2d_int: failed to read the variable: big_ids in " + nc("routing_small")},
        {"readrt2d_int, a value beyond the integer range", false,
         [&] { io::readrt2d_int("big_ids", grid, 2, 3, nc("routing_small"), false); }, "",
         " get2d_int: failed to read the variable: big_ids in " + nc("routing_small") + "\n",
         "get2d_int: failed to read the variable: big_ids in " + nc("routing_small")},
        {"get2d_int, rows and columns swapped", false,
         [&] { io::get2d_int("basn_msk_swapped", grid, 2, 3, nc("routing_small"), false); }, "", "",
         "get2d_int: shape: \"basn_msk_swapped\" in \"" + nc("routing_small") +
             "\": the variable is 2 x 3, the reader expects 3 x 2"},
        {"reach table, no netCDF file", false,
         [&] { io::get_nlinksl(nlinksl, 1, "no_such_links.nc"); },
         " Problem opening file: no_such_links.nc\n", "",
         "READ_ROUTEDIM: get_netcdf_dim: Problem opening file: no_such_links.nc"},
        {"setup fields without LINKID", true,
         [&] {
             // Done inside the call because the block size is needed next and, up to here, this
             // test has set no decomposition of its own.
             decompose(4, 3, 2);
             const std::size_t n = rt_block_size();
             topo.assign(n, 0);
             // Assigned from right to left, so the four fields all become copies of topo with the
             // size of the block.
             lksat = ret = ovr = topo;
             chan.assign(n, 0);
             link = chan;
             // The same file is read without trouble under option 3 in
             // SetupFieldsAndTheirDefaults; it is option 1 that makes the absent LINKID fatal.
             io::read_routing_seq(mpp::local_rt_nx, mpp::local_rt_ny, topo, chan, link, lksat, "",
                                  "", nc("routing_factors"), ret, ovr, 1, 0);
         },
         "", "", "get2d_int: failed to find the variable: LINKID in " + nc("routing_factors")},
    };
    tavren::ThrowOnStop hook;
    for (const Case &c : cases) {
        if (c.collective && mpp::numprocs != 1)
            continue;
        const Captured got = capture(c.call);
        // Compared exactly for each case, as every entry here holds a full message; the land-grid
        // table needs its "shape" marker for one of its cases.
        EXPECT_EQ(got.stop, c.stop) << c.what;
        EXPECT_TRUE(has(got.out, c.out)) << c.what << "\nstdout: " << got.out;
        EXPECT_TRUE(has(got.stream, c.stream)) << c.what << "\nstream: " << got.stream;
        // A stop must also leave its message on the stream, after the fixed opening words, and not
        // only in the exception.
        EXPECT_TRUE(has(got.stream, " The job is stopped due to the fatal error. " + c.stop))
            << c.what;
    }
}

} // namespace
