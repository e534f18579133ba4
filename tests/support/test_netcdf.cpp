/*
 * Exercises the netCDF wrapper by writing small files to a scratch directory, reading them back
 * and comparing values, shapes, attributes or whole files byte for byte. Conversions, slabs and
 * optional queries run against a fixture of two records on a 2 x 3 grid. Failures are caught by a
 * helper that hands the exception back, so a test can check its status, file, item name and
 * wording. A writer is closed or synchronised before a second handle reads its file. Raw library
 * calls appear where the wrapper's own answer would hide what is being checked, such as a stored
 * type or a closed id.
 */
#include "support/array.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "tests/support/scratch_dir.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tavren::NcError;
using tavren::NcFile;
using tavren::NcFormat;
using tavren::NcMode;
using tavren::NcType;

// A relative name, so the tests must run in the directory that holds the fixture. Messages quote
// the path as it was given, and expected texts are built from this same string.
const std::string fixture = "nc_read.nc";

// Builds paths inside a scratch directory and does not create the files. Declare it before the
// NcFile handles of a test: locals are destroyed in reverse order, so the handles close before the
// directory object goes.
class TempDir {
  public:
    std::string file(const std::string &name) const { return (dir_ / name).string(); }

  private:
    tavren::testing::ScratchDir dir_;
};

// Runs f, which must throw NcError, and returns the error.
NcError expect_nc_error(const std::function<void()> &f) {
    // An exception of another type is not caught here and fails the calling test by itself.
    try {
        f();
    } catch (const NcError &e) {
        return e;
    }
    ADD_FAILURE() << "no NcError thrown";
    return NcError(0, "", "", "");
}

// Asks the library about the raw id, which it answers with NC_EBADID once the file is closed. Call
// it before another file is opened, because the library may give a freed id out again.
bool is_closed(int ncid) {
    int fmt = 0;
    return nc_inq_format(ncid, &fmt) == NC_EBADID;
}

TEST(NcWrite, EveryTypeRoundTripsInEachFormat) {
    TempDir tmp;
    // The lists hold the ends of each integer range and values that a detour through another type
    // would spoil. The smallest int is written as -2147483647 - 1 because the literal 2147483648
    // does not fit an int.
    const std::vector<signed char> bytes = {-128, -1, 0, 1, 126, 127};
    // Shorts are passed in and read back as int, so the conversion to and from the stored 16-bit
    // type is part of the round trip.
    const std::vector<int> shorts = {-32768, -1, 0, 1, 2, 32767};
    const std::vector<int> ints = {-2147483647 - 1, -9999, 0, 1, 7, 2147483647};
    const std::vector<float> floats = {0.1f, -3.4e38f, 1.0e-38f, 1.0f / 3.0f, -0.0f, 16777217.0f};
    const std::vector<double> doubles = {0.1, -1.0e300, 4.9e-324, 1.0 / 3.0, -0.0, 40.0000001};
    const std::vector<float> rec0 = {1, 2, 3, 4, 5, 6}, rec1 = {7, 8, 9, 10, 11, 12};
    const std::string d0 = "2019-06-01_00:00:00", d1 = "2019-06-01_01:00:00";

    struct Case {
        NcFormat format;
        int nc_format;
    };
    for (const Case c : {Case{NcFormat::Classic, NC_FORMAT_CLASSIC},
                         Case{NcFormat::Offset64, NC_FORMAT_64BIT_OFFSET},
                         Case{NcFormat::NetCDF4, NC_FORMAT_NETCDF4}}) {
        SCOPED_TRACE(c.nc_format);
        const std::string path = tmp.file("rt" + std::to_string(c.nc_format) + ".nc");
        {
            // The writer lives in its own block and is closed before the file is opened again.
            // Definitions come first, and enddef leaves define mode so that data can be written.
            NcFile f = NcFile::create(path, c.format);
            f.def_dim("time", tavren::nc_unlimited);
            f.def_dim("y", 2);
            f.def_dim("x", 3);
            f.def_dim("DateStrLen", 19);
            f.def_var("b", NcType::Byte, {"y", "x"});
            f.def_var("s", NcType::Short, {"y", "x"});
            f.def_var("i", NcType::Int, {"y", "x"});
            f.def_var("f", NcType::Float, {"y", "x"});
            f.def_var("d", NcType::Double, {"y", "x"});
            f.def_var("scalar", NcType::Double, {});
            f.def_var("times", NcType::Char, {"time", "DateStrLen"});
            f.def_var("rec", NcType::Float, {"time", "y", "x"});
            f.enddef();
            f.put_var("b", bytes);
            f.put_var("s", shorts);
            f.put_var("i", ints);
            f.put_var("f", floats);
            f.put_var("d", doubles);
            // A variable without dimensions still holds one value, so its buffer has one element.
            f.put_var("scalar", std::vector<double>{2.5});
            // Records in reverse order: the second write must not lose the first.
            f.put_vara("rec", {1, 0, 0}, {1, 2, 3}, rec1);
            f.put_vara("rec", {0, 0, 0}, {1, 2, 3}, rec0);
            f.put_vara("times", {0, 0}, {1, 19}, d0);
            f.put_vara("times", {1, 0}, {1, 19}, d1);
            f.close();
            EXPECT_FALSE(f.is_open());
        }
        NcFile f = NcFile::open(path);
        int fmt = 0;
        // Asks the library which format is on disk, since reading the values back would succeed in
        // any of the three.
        ASSERT_EQ(nc_inq_format(f.ncid(), &fmt), NC_NOERR);
        EXPECT_EQ(fmt, c.nc_format);

        std::vector<signed char> b(6);
        std::vector<int> s(6), i(6);
        std::vector<float> fl(6), rec(12);
        std::vector<double> d(6), scalar(1);
        // Two records of 19 characters make 38. The stamps follow one another without separator or
        // terminator, hence the comparison with d0 + d1.
        std::string times(38, ' ');
        f.get_var("b", b);
        f.get_var("s", s);
        f.get_var("i", i);
        f.get_var("f", fl);
        f.get_var("d", d);
        f.get_var("scalar", scalar);
        f.get_var("rec", rec);
        f.get_var("times", times);
        EXPECT_EQ(b, bytes);
        EXPECT_EQ(s, shorts);
        EXPECT_EQ(i, ints);
        // An ordinary comparison would accept 0.0 for -0.0, so the bit patterns are compared.
        for (std::size_t k = 0; k < 6; ++k) {
            // Bit for bit, including the sign of zero.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fl[k]), std::bit_cast<std::uint32_t>(floats[k]));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(d[k]), std::bit_cast<std::uint64_t>(doubles[k]));
        }
        EXPECT_EQ(scalar[0], 2.5);
        EXPECT_EQ(std::vector<float>(rec.begin(), rec.begin() + 6), rec0);
        EXPECT_EQ(std::vector<float>(rec.begin() + 6, rec.end()), rec1);
        EXPECT_EQ(times, d0 + d1);
        EXPECT_EQ(f.dimlen("time"), 2u);
        EXPECT_EQ(f.inq_var("s").type, NcType::Short);
    }
}

TEST(NcRead, ConvertsAsTheLibraryDoes) {
    NcFile f = NcFile::open(fixture);
    // The same byte variable is read into int and into signed char. Both must give -128 for the
    // first value, so the stored byte is taken as signed.
    std::vector<int> as_int(6);
    f.get_var("LU_MASK", as_int);
    EXPECT_EQ(as_int, (std::vector<int>{-128, -1, 0, 1, 126, 127}));
    std::vector<signed char> as_byte(6);
    f.get_var("LU_MASK", as_byte);
    EXPECT_EQ(as_byte, (std::vector<signed char>{-128, -1, 0, 1, 126, 127}));
    f.get_var("ISLTYP", as_int);
    EXPECT_EQ(as_int, (std::vector<int>{-32768, 1, 2, 3, 4, 32767}));

    std::vector<double> as_double(6);
    f.get_var("CHANNELGRID", as_double);
    EXPECT_EQ(as_double, (std::vector<double>{-9999, 0, 1, 2, 3, 2147483647.0}));
    f.get_var("HGT", as_double);
    // The stored value is a float widened to double. It equals 1e-30f converted, not the double
    // literal 1e-30, which lies closer to the decimal value.
    EXPECT_EQ(as_double[4], static_cast<double>(1e-30f));
    std::vector<float> as_float(6);
    f.get_var("LAT", as_float);
    EXPECT_EQ(as_float[0], 40.1f);

    // A value the target type cannot hold is an error, not a silent success.
    const NcError e = expect_nc_error([&] { f.get_var("HGT", as_int); });
    // One HGT value is 3.4e38, far beyond the range of int, so the library reports NC_ERANGE and
    // the wrapper must pass that on.
    EXPECT_EQ(e.status(), NC_ERANGE);
    EXPECT_EQ(e.name(), "HGT");
    // Text and numbers do not convert.
    std::vector<int> dates_as_int(38);
    // The buffer has the right count, 2 x 19 = 38, so the size check passes and the error comes
    // from the mix of text and numbers.
    EXPECT_EQ(expect_nc_error([&] { f.get_var("Times", dates_as_int); }).status(), NC_ECHAR);
}

TEST(NcRead, ShapesAndSlabsInFileOrder) {
    NcFile f = NcFile::open(fixture);
    const tavren::NcVarInfo t2 = f.inq_var("T2");
    EXPECT_EQ(t2.type, NcType::Float);
    // Dimensions are listed in file order, the slowest first: Time, then rows, then columns. The
    // size is their product, 2 x 2 x 3 = 12, and for a scalar the empty product, 1.
    EXPECT_EQ(t2.dims,
              (std::vector<tavren::NcDim>{{"Time", 2}, {"south_north", 2}, {"west_east", 3}}));
    EXPECT_EQ(t2.size(), 12u);
    const tavren::NcVarInfo crs = f.inq_var("crs");
    EXPECT_TRUE(crs.dims.empty());
    EXPECT_EQ(crs.size(), 1u);

    // A (south_north, west_east) variable fills a model array (i, j) with i = west_east.
    tavren::Array2<float> hgt(3, 2);
    // The file's values go into the array in storage order, with i running fastest and both
    // subscripts starting at 1. So hgt(2, 1) is the second value of the first row, and hgt(1, 2)
    // is the fourth value, which opens the second row.
    f.get_var("HGT", hgt);
    EXPECT_EQ(hgt(2, 1), 101.25f);
    EXPECT_EQ(hgt(1, 2), 103.125f);

    struct Slab {
        const char *var;
        std::vector<std::size_t> start, count;
        std::vector<float> want;
    };
    // Start and count follow file order and start counts from 0. For LU_MASK, start {0, 1} and
    // count {2, 2} take columns 2 and 3 of both rows: offsets 1, 2, 4 and 5 of -128, -1, 0, 1,
    // 126, 127, which gives -1, 0, 126, 127.
    for (const Slab &s : {Slab{"T2", {1, 0, 1}, {1, 2, 2}, {8, 9, 11, 12}},
                          Slab{"LU_MASK", {0, 1}, {2, 2}, {-1, 0, 126, 127}},
                          Slab{"HGT", {1, 2}, {1, 1}, {3.4e38f}}}) {
        SCOPED_TRACE(s.var);
        std::vector<float> got(s.want.size());
        f.get_vara(s.var, s.start, s.count, got);
        EXPECT_EQ(got, s.want);
    }
    std::string date(19, ' ');
    // One record is taken whole: start {1, 0} is the first character of the second stamp, and the
    // buffer has exactly its 19 characters.
    f.get_vara("Times", {1, 0}, {1, 19}, date);
    EXPECT_EQ(date, "2019-06-01_01:00:00");
}

TEST(NcRead, ShapeChecksCompareRowsAndColumnsNotOnlyTheCount) {
    TempDir tmp;
    const std::string path = tmp.file("shapes.nc");
    {
        // The grid, its transpose and the list hold six values each, so a check of the count alone
        // could not tell them apart. Closing without enddef is enough here, as the close completes
        // the definitions.
        NcFile w = NcFile::create(path);
        w.def_dim("Time", 1);
        w.def_dim("south_north", 2);
        w.def_dim("west_east", 3);
        w.def_dim("n", 6);
        w.def_var("grid", NcType::Float, {"south_north", "west_east"});
        w.def_var("timed", NcType::Float, {"Time", "south_north", "west_east"});
        w.def_var("transposed", NcType::Float, {"west_east", "south_north"});
        w.def_var("list", NcType::Float, {"n"});
        w.def_var("row", NcType::Float, {"Time", "west_east"});
        w.close();
    }
    const NcFile f = NcFile::open(path);
    struct Case {
        const char *var;
        std::vector<std::size_t> lens;
        bool fits;
    };
    // A leading dimension of length one counts on neither side: timed is 1 x 2 x 3 and fits {2,
    // 3}, and row is 1 x 3 and fits {3}. The remaining lengths must agree in number and order, so
    // 3 x 2 does not fit {2, 3} although both hold six values.
    const Case cases[] = {
        {"grid", {2, 3}, true},
        {"timed", {2, 3}, true},   // a time dimension of one record
                                   // changes nothing
        {"grid", {1, 2, 3}, true}, // nor does one the reader names
        {"row", {3}, true},        // a grid of one row
        {"row", {1, 3}, true},
        {"transposed", {2, 3}, false}, // the right size, the wrong shape
        {"grid", {3, 2}, false},
        {"list", {2, 3}, false},
        {"grid", {6}, false},
        {"timed", {4, 3}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.var) + (c.fits ? " fits" : " does not fit"));
        if (c.fits) {
            EXPECT_NO_THROW(f.require_shape(c.var, c.lens));
            continue;
        }
        // The status is the wrapper's own nc_eshape, because the library has not failed. The error
        // still names the variable and the file, like an error from the library.
        const NcError e = expect_nc_error([&] { f.require_shape(c.var, c.lens); });
        EXPECT_EQ(e.status(), tavren::nc_eshape);
        EXPECT_EQ(e.name(), c.var);
        EXPECT_EQ(e.file(), path);
    }
    EXPECT_EQ(expect_nc_error([&] {
                  f.require_shape("transposed", {2, 3});
              }).what(),
              "shape: \"transposed\" in \"" + path +
                  "\": the variable is 3 x 2, the reader expects 2 x 3");
    // The count alone, whatever the rank.
    EXPECT_NO_THROW(f.require_count("transposed", 6));
    // For require_count the product decides, so both the 3 x 2 variable and the list pass with 6.
    // A missing variable is reported as NC_ENOTVAR, not as a wrong shape.
    EXPECT_NO_THROW(f.require_count("list", 6));
    EXPECT_EQ(expect_nc_error([&] { f.require_count("list", 5); }).status(), tavren::nc_eshape);
    EXPECT_EQ(expect_nc_error([&] { f.require_shape("nothere", {6}); }).status(), NC_ENOTVAR);
}

// The second member is the length of a row, from which the number of rows follows: six values with
// nx 2 are three rows, so the first and last change places and the middle one stays. Values within
// a row keep their order.
TEST(NcRead, RowsTurnedFromNorthFirstToSouthFirst) {
    struct Case {
        std::vector<int> grid;
        std::size_t nx;
        std::vector<int> turned;
    };
    const Case cases[] = {
        {{31, 32, 21, 22, 11, 12}, 2, {11, 12, 21, 22, 31, 32}}, // odd number of rows
        {{41, 31, 21, 11}, 1, {11, 21, 31, 41}},                 // even, one column
        {{1, 2, 3}, 3, {1, 2, 3}},                               // one row
        {{}, 4, {}},
    };
    for (const Case &c : cases) {
        // The reversal works in place and the case is const, so it runs on a copy.
        std::vector<int> g = c.grid;
        tavren::reverse_rows(std::span<int>(g), c.nx);
        EXPECT_EQ(g, c.turned);
    }
}

TEST(NcErrors, BufferThatDoesNotFitTheVariableIsRefused) {
    TempDir tmp;
    NcFile f = NcFile::open(fixture);
    NcFile w = NcFile::create(tmp.file("w.nc"));
    w.def_dim("x", 4);
    w.def_var("v", NcType::Int, {"x"});
    w.enddef();

    // Sentinels around the part of the buffer handed over show that nothing is
    // written past it (nor into it).
    std::vector<float> buf(8, -7.0f);
    // The span covers the first five of eight elements that start as -7. The loop compares the
    // whole buffer after the refusals, so a write inside or beyond the span would show.
    const std::span<float> five = std::span(buf).first(5);
    struct Case {
        const char *what;
        std::function<void()> call;
        std::string var;
    };
    // The first five calls read or write the wrong amount in different ways, and the last asks for
    // four values from a buffer of one. In the read with the wrong rank the buffer does match its
    // count, so it is the start that must be refused.
    const std::vector<Case> cases = {
        {"whole read, buffer too small", [&] { f.get_var("HGT", five); }, "HGT"},
        {"whole read, buffer too large", [&] { f.get_var("HGT", std::span(buf).first(7)); }, "HGT"},
        {"slab read, start of the wrong rank",
         [&] {
             f.get_vara("T2", {0, 0}, {1, 1}, std::span(buf).first(1));
         },
         "T2"},
        {"slab read, count larger than the buffer",
         [&] {
             f.get_vara("T2", {0, 0, 0}, {1, 2, 3}, five);
         },
         "T2"},
        {"whole write, buffer too small",
         [&] {
             w.put_var("v", std::vector<int>{1, 2, 3});
         },
         "v"},
        {"slab write, count larger than the buffer",
         [&] { w.put_vara("v", {0}, {4}, std::vector<int>{1}); }, "v"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const NcError e = expect_nc_error(c.call);
        // The refusal comes from the wrapper's check, before the library could run past the
        // buffer.
        EXPECT_EQ(e.status(), tavren::nc_eshape);
        EXPECT_EQ(e.name(), c.var);
        EXPECT_NE(std::string(e.what()).find("\"" + e.file() + "\""), std::string::npos)
            << e.what();
        EXPECT_EQ(buf, std::vector<float>(8, -7.0f));
    }
    // The message gives both sizes and the shape behind the first, so the mismatch can be
    // understood from the log: 2 x 3 makes 6 values against a buffer of 5.
    EXPECT_EQ(expect_nc_error([&] { f.get_var("HGT", five); }).what(),
              "nc_get_var: \"HGT\" in \"" + fixture +
                  "\": the variable holds 6 values (2 x 3), the buffer 5");
    // The variable was filled when the definitions ended, so untouched elements read as
    // NC_FILL_INT. Had a refused write stored a value before failing, it would show here.
    std::vector<int> back(4, 5);
    w.get_var("v", back);
    EXPECT_EQ(back, std::vector<int>(4, NC_FILL_INT)); // the refused writes wrote nothing
}

// Reals into an integer variable (a file made elsewhere, updated in place):
// whole values are stored, a fraction is refused rather than cut.
TEST(NcErrors, RealsWithAFractionAreNotCutIntoAnIntegerVariable) {
    TempDir tmp;
    NcFile w = NcFile::create(tmp.file("w.nc"));
    w.def_dim("x", 3);
    w.def_var("v", NcType::Int, {"x"});
    w.def_var("r", NcType::Float, {"x"});
    w.enddef();
    w.put_var("v", std::vector<float>{1.0f, -2.0f, 30.0f});
    // A real variable takes fractions as they are; the check applies to integer targets.
    w.put_var("r", std::vector<float>{0.75f, 1.5f, -2.25f});
    // The first set has a fraction, the second a NaN, which has no whole value to store. In both
    // sets the bad value is the second or third, so a good value precedes it.
    for (const auto &values :
         {std::vector<float>{1.0f, 0.75f, 3.0f}, std::vector<float>{1.0f, 2.0f, std::nanf("")}}) {
        const NcError whole = expect_nc_error([&] { w.put_var("v", values); });
        EXPECT_EQ(whole.name(), "v");
        EXPECT_NE(std::string(whole.what()).find("at element "), std::string::npos) << whole.what();
        const NcError slab = expect_nc_error([&] {
            // The slab holds elements 2 and 3, which include the bad value in both sets: {0.75, 3}
            // and {2, NaN}. It is passed as double, so the check covers that type as well as
            // float.
            w.put_vara("v", {1}, {2}, std::vector<double>{values[1], values[2]});
        });
        EXPECT_NE(std::string(slab.what()).find("would be cut to a whole number"),
                  std::string::npos)
            << slab.what();
    }
    std::vector<int> back(3);
    w.get_var("v", back);
    EXPECT_EQ(back, (std::vector<int>{1, -2, 30})); // the refused writes wrote nothing
}

TEST(NcErrors, NameTheFileTheItemAndTheLibraryReason) {
    TempDir tmp;
    const std::string missing = tmp.file("absent.nc");
    const std::string made = tmp.file("made.nc");
    // Leaves an existing file behind for the case that must not overwrite it.
    NcFile::create(made).close();
    NcFile f = NcFile::open(fixture);
    std::vector<float> buf(6);

    struct Case {
        const char *what;
        std::function<void()> call;
        int status;
        std::string file, name;
    };
    // Statuses come from two sources: ENOENT is a system error number, the NC_ values are the
    // library's. The name tells what was sought: a variable or dimension by its name, an attribute
    // as variable:attribute, and a global attribute with nothing before the colon. If the variable
    // itself is missing, it is named without the attribute. The fixture has two records, so start
    // 2 lies just past the last.
    const std::vector<Case> cases = {
        {"missing file", [&] { NcFile::open(missing); }, ENOENT, missing, ""},
        {"missing variable", [&] { f.get_var("SOILCTOP", buf); }, NC_ENOTVAR, fixture, "SOILCTOP"},
        {"missing variable, shape", [&] { f.inq_var("SOILCTOP"); }, NC_ENOTVAR, fixture,
         "SOILCTOP"},
        {"missing dimension", [&] { f.dimlen("polyid"); }, NC_EBADDIM, fixture, "polyid"},
        {"attribute of a missing variable", [&] { f.get_att_text("SOILCTOP", "units"); },
         NC_ENOTVAR, fixture, "SOILCTOP"},
        {"text attribute read as numbers", [&] { f.get_att<float>(tavren::nc_global, "TITLE"); },
         NC_ECHAR, fixture, ":TITLE"},
        {"numeric attribute read as text", [&] { f.get_att_text("HGT", "missing_value"); },
         NC_ECHAR, fixture, "HGT:missing_value"},
        {"write to a read-only file", [&] { f.put_var("HGT", buf); }, NC_EPERM, fixture, "HGT"},
        {"slab past the last record",
         [&] {
             f.get_vara("T2", {2, 0, 0}, {1, 2, 3}, buf);
         },
         NC_EINVALCOORDS, fixture, "T2"},
        {"create over an existing file when told not to",
         [&] { NcFile::create(made, NcFormat::Classic, false); }, NC_EEXIST, made, ""},
        {"variable on a dimension never defined",
         [&] {
             NcFile g = NcFile::create(made);
             g.def_var("v", NcType::Int, {"nodim"});
         },
         NC_EBADDIM, made, "nodim"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // In the last case the file handle is local to the call, so the exception also unwinds
        // through its destructor.
        const NcError e = expect_nc_error(c.call);
        const std::string what = e.what();
        EXPECT_EQ(e.status(), c.status) << what;
        EXPECT_EQ(e.file(), c.file);
        EXPECT_EQ(e.name(), c.name);
        EXPECT_NE(what.find("\"" + c.file + "\""), std::string::npos) << what;
        // Errors about a file as a whole carry an empty name, and then the message has no item to
        // quote.
        if (!c.name.empty()) {
            EXPECT_NE(what.find("\"" + c.name + "\""), std::string::npos) << what;
        }
        // nc_strerror explains system error numbers as well as the library's own, so one
        // comparison serves both kinds.
        EXPECT_NE(what.find(nc_strerror(c.status)), std::string::npos) << what;
    }
}

TEST(NcQueries, OptionalItemsAreTestedWithoutExceptions) {
    NcFile f = NcFile::open(fixture);
    EXPECT_TRUE(f.has_var("HGT"));
    EXPECT_FALSE(f.has_var("SOILCTOP"));
    EXPECT_TRUE(f.has_dim("west_east"));
    EXPECT_FALSE(f.has_dim("polyid"));
    // inq_dimlen returns an empty optional for a dimension that is absent, where dimlen throws.
    // Use the first for items a file may lack and the second for those it must have.
    EXPECT_EQ(f.inq_dimlen("Time"), 2u);
    EXPECT_EQ(f.inq_dimlen("polyid"), std::nullopt);

    EXPECT_EQ(f.get_att_text("HGT", "units"), "m");
    EXPECT_EQ(f.get_att_text("HGT", "description"), std::nullopt);
    // An attribute that is absent gives nullopt, but one of the wrong kind, text against numbers,
    // is an error. Between numeric types the library converts, so LAT_0 can be read as double or
    // rounded to float.
    EXPECT_EQ(f.get_att<float>("HGT", "scale_factor"), std::nullopt);
    EXPECT_EQ(f.get_att_text(tavren::nc_global, "TITLE"), "two by three");
    EXPECT_EQ(f.get_att<int>(tavren::nc_global, "ISWATER"), std::vector<int>{16});
    EXPECT_EQ(f.get_att<double>(tavren::nc_global, "DX"), std::vector<double>{250.0});
    EXPECT_EQ(f.get_att<double>(tavren::nc_global, "LAT_0"), std::vector<double>{40.0000001});
    EXPECT_EQ(f.get_att<float>(tavren::nc_global, "LAT_0"), std::vector<float>{40.0000001f});
    EXPECT_EQ(f.get_att<float>("crs", "standard_parallel"), (std::vector<float>{30.0f, 60.0f}));

    int status = 0;
    // An absent file gives an empty result, with the reason in status. The pointer may be left
    // out, as the second call does.
    EXPECT_FALSE(NcFile::try_open(fixture + ".absent", NcMode::Read, &status));
    EXPECT_EQ(status, ENOENT);
    EXPECT_TRUE(NcFile::try_open(fixture));

    // On a closed handle these queries answer as if the item were absent. dimlen on a closed
    // handle throws NC_EBADID instead.
    f.close();
    EXPECT_FALSE(f.has_var("HGT"));
    EXPECT_EQ(f.inq_dimlen("Time"), std::nullopt);
}

TEST(NcWrite, AttributesWrittenReplacedAndCopied) {
    TempDir tmp;
    const std::string path = tmp.file("atts.nc");
    NcFile src = NcFile::open(fixture);
    NcFile f = NcFile::create(path, NcFormat::Offset64);
    f.def_dim("x", 2);
    f.def_var("h", NcType::Float, {"x"});
    f.def_var("lambert_conformal_conic", NcType::Int, {});
    f.put_att("h", "units", "m");
    // The C++ type of the value decides the type stored, so the f suffix matters: without it the
    // attribute would be written as a double.
    f.put_att("h", "missing_value", -9.0e15f);
    f.put_att("h", "valid_range", std::vector<double>{-1.0, 1.0});
    f.put_att(tavren::nc_global, "output_decimation_factor", 1);
    f.put_att(tavren::nc_global, "model_output_valid_time", "2019-06-01_00:00:00");
    // The attribute goes to a variable of another name in another file, and its two values must
    // arrive there. The target variable has to be defined first.
    src.copy_att("crs", "standard_parallel", f, "lambert_conformal_conic");
    f.enddef();
    f.put_var("h", std::vector<float>{1.0f, 2.0f});

    // An output writer's record step: back to define mode, replace the time stamp, sync.
    f.redef();
    // Writing an attribute that exists replaces its value. The data written before redef must
    // survive the change of mode.
    f.put_att(tavren::nc_global, "model_output_valid_time", "2019-06-01_01:00:00");
    f.enddef();
    // The writer stays open, so its buffered changes have to reach the file before the second
    // handle opens it.
    f.sync();

    NcFile r = NcFile::open(path); // a second handle sees the synchronised file
    EXPECT_EQ(r.get_att_text("h", "units"), "m");
    EXPECT_EQ(r.get_att<float>("h", "missing_value"), std::vector<float>{-9.0e15f});
    EXPECT_EQ(r.get_att<double>("h", "valid_range"), (std::vector<double>{-1.0, 1.0}));
    EXPECT_EQ(r.get_att<int>(tavren::nc_global, "output_decimation_factor"), std::vector<int>{1});
    EXPECT_EQ(r.get_att_text(tavren::nc_global, "model_output_valid_time"), "2019-06-01_01:00:00");
    EXPECT_EQ(r.get_att<float>("lambert_conformal_conic", "standard_parallel"),
              (std::vector<float>{30.0f, 60.0f}));
    nc_type t = NC_NAT;
    // Reading through get_att converts to the type asked for and would hide the stored one, so the
    // library is asked directly.
    ASSERT_EQ(nc_inq_atttype(r.ncid(), r.varid("h"), "missing_value", &t), NC_NOERR);
    EXPECT_EQ(t, NC_FLOAT);
}

TEST(NcLifetime, FileClosesWhenTheHandleLeavesScopeEvenOnAnException) {
    TempDir tmp;
    const std::string path = tmp.file("scope.nc");
    int written = -1;
    try {
        NcFile f = NcFile::create(path);
        f.def_dim("x", 4);
        f.def_var("v", NcType::Int, {"x"});
        // The id is kept outside the block, since the handle no longer exists when the check is
        // made.
        written = f.ncid();
        // Thrown before enddef, so the destructor has to close a file that is still in define
        // mode.
        throw std::runtime_error("caller failed in define mode");
    } catch (const std::runtime_error &) {
    }
    EXPECT_TRUE(is_closed(written));

    int read = -1;
    try {
        NcFile f = NcFile::open(path);
        read = f.ncid();
        std::vector<int> v(3);
        // The buffer of three is refused by an exception from the wrapper itself, and the
        // unwinding must close the file just the same.
        f.get_var("v", v); // refused: 4 values
    } catch (const NcError &) {
    }
    EXPECT_TRUE(is_closed(read));

    // The close in the destructor completed the definitions.
    NcFile f = NcFile::open(path);
    EXPECT_EQ(f.dimlen("x"), 4u);
    EXPECT_TRUE(f.has_var("v"));

    // Moving hands the file over: the moved-from handle no longer closes it,
    // the assigned-to handle closes what it held before.
    NcFile g = NcFile::open(fixture);
    // The id of the fixture is noted before g is assigned another file. If the assignment merely
    // overwrote the id, the fixture would stay open with no handle left to close it.
    const int held = g.ncid();
    NcFile h = std::move(f);
    EXPECT_FALSE(f.is_open());
    g = std::move(h);
    EXPECT_TRUE(is_closed(held));
    EXPECT_EQ(g.dimlen("x"), 4u);

    g.close();
    g.close(); // closing twice does nothing
    // The handle keeps its path after closing, and the path moved along from f through h to g, so
    // the error can still name the file.
    const NcError e = expect_nc_error([&] { g.dimlen("x"); });
    EXPECT_EQ(e.status(), NC_EBADID);
    EXPECT_EQ(e.file(), path);
}

// A file opened for reading must be as long as its header says: a truncated
// copy would read as zeros. Files opened for writing are not checked, nor
// netCDF-4 files (the HDF5 layer checks them).
TEST(NcTruncated, FilesShorterThanTheirHeaderAreRefusedNamingTheFile) {
    TempDir tmp;
    for (const NcFormat format : {NcFormat::Classic, NcFormat::Offset64}) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::string path = tmp.file("whole.nc");
        {
            NcFile f = NcFile::create(path, format);
            f.def_dim("time", tavren::nc_unlimited);
            f.def_dim("x", 5);
            // One fixed variable and two record variables, so the expected length has to include
            // both parts: 5 x 4 = 20 bytes of fixed data and 2 x (5 x 8 + 4) = 88 bytes of records
            // after the header.
            f.def_var("fixed", NcType::Float, {"x"});
            f.def_var("rec", NcType::Double, {"time", "x"});
            f.def_var("step", NcType::Int, {"time"});
            f.enddef();
            f.put_var("fixed", std::vector<float>(5, 1.0f));
            f.put_vara("rec", {0, 0}, {2, 5}, std::vector<double>(10, 2.0));
            f.put_vara("step", {0}, {2}, std::vector<int>{1, 2});
            f.close();
        }
        const auto size = fs::file_size(path);
        // The end computed from the header must equal the real size exactly. A larger result would
        // refuse whole files, a smaller one would let cut files through.
        EXPECT_EQ(tavren::classic_data_end(path), static_cast<long long>(size));
        EXPECT_NO_THROW(NcFile::open(path));
        // Records interleave their variables, rec before step, so the last four bytes are the step
        // value of the second record. One missing value must be enough for a refusal.
        fs::resize_file(path, size - 4);
        const NcError e = expect_nc_error([&] { NcFile::open(path); });
        EXPECT_EQ(e.status(), tavren::nc_etruncated);
        const std::string want = "netCDF file " + path +
                                 " is truncated: " + std::to_string(size - 4) +
                                 " bytes, its header declares " + std::to_string(size);
        EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
        // An optional input that exists but is cut is no absent input.
        tavren::ThrowOnStop hook;
        try {
            // try_open returns an empty result for a file that is absent, but stops the run for
            // one that is cut. Returning empty here would let a run go on as if the input had not
            // been supplied. The hook turns the stop into an exception.
            NcFile::try_open(path);
            ADD_FAILURE() << "no stop";
        } catch (const tavren::FatalStop &stop) {
            EXPECT_EQ(std::string(stop.what()), want);
        }
        EXPECT_NO_THROW(NcFile::open(path, NcMode::Write));
        // The hook is still in force, so a stop on an absent file would surface as an exception
        // here.
        EXPECT_FALSE(NcFile::try_open(tmp.file("absent.nc")).has_value());
    }
}

TEST(NcFinite, NanAndInfinityAreNamedByElementFillValuesPass) {
    TempDir tmp;
    const std::string path = tmp.file("finite.nc");
    {
        // The file supplies names and dimensions; no data are written to it. The values to be
        // checked come from the buffers handed to require_finite, which uses the file to turn an
        // index into a position.
        NcFile f = NcFile::create(path);
        f.def_dim("one", 1);
        f.def_dim("y", 3);
        f.def_dim("x", 4);
        f.def_dim("n", 5);
        f.def_var("grid", NcType::Float, {"one", "y", "x"});
        f.def_var("column", NcType::Double, {"n"});
        f.def_var("single", NcType::Float, {"one"});
        f.close();
    }
    const NcFile f = NcFile::open(path);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The "no data" values are finite and pass.
    std::vector<float> grid(12, -9999.0f);
    grid[11] = 9.96921e36f;
    EXPECT_NO_THROW(f.require_finite("grid", std::span<const float>(grid)));
    // Index 6 with rows of 4 is 1 x 4 + 2. The message counts from 1 and puts x first, hence cell
    // (3, 2). The leading dimension of length one is left out of the position.
    grid[6] = nan; // row 2 (file order), column 3
    NcError e = expect_nc_error([&] { f.require_finite("grid", std::span<const float>(grid)); });
    EXPECT_EQ(e.status(), tavren::nc_enotfinite);
    EXPECT_EQ(e.name(), "grid");
    EXPECT_EQ(std::string(e.what()),
              "values: \"grid\" in \"" + path + "\": nan at cell (3, 2) (x 3, y 2)");
    std::vector<double> column(5, 0.0);
    // A variable with one dimension is reported by element, counted from 1: index 2 becomes
    // element 3 of n. The sign of the infinity is kept in the message.
    column[2] = -std::numeric_limits<double>::infinity();
    e = expect_nc_error([&] { f.require_finite("column", std::span<const double>(column)); });
    EXPECT_EQ(std::string(e.what()),
              "values: \"column\" in \"" + path + "\": -inf at element 3 of n");
    // Here the sole dimension has length one. Leaving it out as in the grid would leave no
    // position to name, so the message must still say element 1 of one.
    const std::vector<float> single{nan};
    e = expect_nc_error([&] { f.require_finite("single", std::span<const float>(single)); });
    EXPECT_EQ(std::string(e.what()),
              "values: \"single\" in \"" + path + "\": nan at element 1 of one");
}

} // namespace

namespace {

// Binary mode keeps line-end bytes as they are on platforms that translate them. A file that
// cannot be opened gives an empty string.
std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Station records of three variables and a fixed one, two output times of
// five and three stations, then a record of one variable alone.
void write_station_file(const std::string &path, NcFormat format, bool fill, bool runs,
                        bool extra_record_var) {
    NcFile f = NcFile::create(path, format);
    // Set before the definitions end, because that is when the fixed variables get their fill.
    f.set_fill(fill);
    f.def_dim("recNum", tavren::nc_unlimited);
    f.def_dim("station", 5);
    f.def_var("flow", NcType::Float, {"recNum"});
    f.def_var("lat", NcType::Float, {"station"});
    f.def_var("order", NcType::Int, {"recNum"});
    f.def_var("stage", NcType::Float, {"recNum"});
    // A record variable missing from the fields below means they no longer cover a whole record,
    // so put_records cannot write one solid block and has to go through the library.
    if (extra_record_var)
        f.def_var("pair", NcType::Int, {"recNum"});
    // Gives order its own fill value, so a record left unwritten reads as -1 and not as the
    // library's default.
    f.put_att("order", "_FillValue", -1);
    f.enddef();
    f.put_var("lat", std::vector<float>{1, 2, 3, 4, 5});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values include a negative zero, a NaN and numbers near the ends of the float range,
    // whose bytes must come through unchanged.
    const std::vector<std::vector<float>> flow = {{0.5f, -0.0f, nan, 3.4e38f, 1e-38f},
                                                  {7.0f, 8.0f, 9.0f}};
    const std::vector<std::vector<float>> stage = {{1, 2, 3, 4, 5}, {-1, -2, -3}};
    const std::vector<std::vector<int>> order = {{1, -2147483647 - 1, 3, 2147483647, -9999},
                                                 {4, 5, 6}};
    std::size_t first = 0;
    for (std::size_t t = 0; t < 2; ++t) {
        const std::size_t n = flow[t].size();
        if (extra_record_var)
            f.put_vara("pair", {first}, {n}, order[t]);
        if (runs) {
            // The fields are given as stage, flow, order, while the file defines flow, order,
            // stage. put_records has to place them by their definition and not by the order of the
            // list.
            const std::vector<tavren::NcRecordValues> fields = {
                {"stage", std::span<const float>(stage[t])},
                {"flow", std::span<const float>(flow[t])},
                {"order", std::span<const int>(order[t])}};
            f.put_records(first, n, fields);
        } else {
            f.put_vara("flow", {first}, {n}, flow[t]);
            f.put_vara("order", {first}, {n}, order[t]);
            f.put_vara("stage", {first}, {n}, stage[t]);
        }
        // The runs start at records 0 and 5, which leaves first at 8. The single stage value then
        // goes to record 9, so record 8 is written by no variable and the file ends up with ten
        // records.
        first += n;
    }
    // The file stays writable, its fill mode as it was: a record of one
    // variable leaves the others' values to the fill (or to nothing).
    f.put_vara("stage", {first + 1}, {1}, std::vector<float>{42.0f});
    // The fixed variable is rewritten after the records to show that the library's own writes
    // still land in the right place after a block write.
    f.put_var("lat", std::vector<float>{5, 4, 3, 2, 1});
    f.close();
}

} // namespace

// A run of records written as one block gives the bytes of the library's own
// writes, variable after variable, in every format and fill mode; so does the
// form that goes through the library (netCDF-4, or a record variable the
// fields leave out).
TEST(NcRecords, RunsOfRecordsGiveTheBytesOfTheLibrarysWrites) {
    TempDir tmp;
    for (const NcFormat format : {NcFormat::Classic, NcFormat::Offset64, NcFormat::NetCDF4})
        for (const bool fill : {true, false})
            for (const bool extra : {false, true}) {
                // netCDF-4 goes through the library whether or not a variable is left out, so the
                // extra variable would add nothing.
                if (format == NcFormat::NetCDF4 && extra)
                    continue;
                SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " fill " +
                             std::to_string(fill) + " extra " + std::to_string(extra));
                const std::string a = tmp.file("runs.nc"), b = tmp.file("plain.nc");
                // Both files get the same values, the first by put_records and the second by one
                // put_vara per variable.
                write_station_file(a, format, fill, true, extra);
                write_station_file(b, format, fill, false, extra);
                // For netCDF-4 the comparison rests on the values read back below, not on the
                // bytes.
                if (format != NcFormat::NetCDF4) {
                    EXPECT_EQ(file_bytes(a), file_bytes(b));
                }
                NcFile f = NcFile::open(a);
                std::vector<float> flow(10), stage(10);
                std::vector<int> order(10);
                f.get_var("flow", flow);
                f.get_var("stage", stage);
                f.get_var("order", order);
                EXPECT_EQ(f.dimlen("recNum"), 10u);
                EXPECT_EQ(flow[0], 0.5f);
                EXPECT_TRUE(std::signbit(flow[1]));
                EXPECT_TRUE(std::isnan(flow[2]));
                // The second run starts at record 5, so index 7 is its third value: 9 for flow and
                // 6 for order. A wrong step between the runs would show here.
                EXPECT_EQ(flow[7], 9.0f);
                EXPECT_EQ(order[1], -2147483647 - 1);
                EXPECT_EQ(order[3], 2147483647);
                EXPECT_EQ(order[7], 6);
                // Record 8 was not written. With fill it must read -1; without fill its content is
                // not defined, so the value is compared with itself.
                EXPECT_EQ(order[8], fill ? -1 : order[8]);
                EXPECT_EQ(stage[6], -2.0f);
                EXPECT_EQ(stage[9], 42.0f);
            }
}

TEST(NcRecords, FieldsThatDoNotFitTheirVariablesAreRefusedNamingThem) {
    TempDir tmp;
    const std::string path = tmp.file("bad.nc");
    NcFile f = NcFile::create(path);
    f.def_dim("recNum", tavren::nc_unlimited);
    // As long as the run of three records below, so lat has a matching count and must be refused
    // for its dimension.
    f.def_dim("station", 3);
    f.def_var("flow", NcType::Float, {"recNum"});
    f.def_var("order", NcType::Int, {"recNum"});
    f.def_var("lat", NcType::Float, {"station"});
    f.enddef();
    const std::vector<float> three(3, 1.0f), two(2, 1.0f);
    const std::vector<int> ints(3, 1);
    struct Case {
        std::string var, why;
        std::vector<tavren::NcRecordValues> fields;
    };
    // One case per rule: the element type must be that of the variable, the buffer must hold the
    // three values of the run, the variable must have the unlimited dimension and no other, and a
    // variable may appear once in the list.
    const std::vector<Case> cases = {
        {"order", "of another type", {{"order", std::span<const float>(three)}}},
        {"flow", "the buffer 2", {{"flow", std::span<const float>(two)}}},
        {"lat", "unlimited dimension alone", {{"lat", std::span<const float>(three)}}},
        {"flow",
         "given twice",
         {{"flow", std::span<const float>(three)}, {"flow", std::span<const float>(three)}}},
    };
    for (const Case &c : cases) {
        const NcError e = expect_nc_error([&] { f.put_records(0, 3, c.fields); });
        EXPECT_EQ(e.status(), tavren::nc_eshape) << c.why;
        EXPECT_EQ(e.name(), c.var) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    // The checks cover the whole list first. In the last case the first field is valid by itself,
    // and still no record may have been added.
    EXPECT_EQ(f.dimlen("recNum"), 0u) << "nothing is written before the checks pass";
}

// A variable of a filled file can be left out of the fill pass: a writer
// that writes it whole saves the pass, the other variables keep their fill.
TEST(NcWrite, OneVariableLeftOutOfTheFillPass) {
    TempDir tmp;
    const std::string path = tmp.file("fill.nc");
    {
        NcFile f = NcFile::create(path, NcFormat::Classic);
        f.def_dim("x", 3);
        f.def_var("written", NcType::Float, {"x"});
        f.def_var("left", NcType::Float, {"x"});
        // Must come before enddef, which runs the fill pass over the fixed variables.
        f.set_var_fill("written", false);
        // An unknown name is refused, and the handle stays usable for the definitions that follow.
        const NcError e = expect_nc_error([&] { f.set_var_fill("none", false); });
        EXPECT_EQ(e.name(), "none");
        f.enddef();
        f.close();
    }
    NcFile f = NcFile::open(path);
    std::vector<float> written(3), left(3);
    f.get_var("written", written);
    f.get_var("left", left);
    // The data of written lie before those of left. Filling left extends the file past them, and
    // the bytes skipped on the way read as zeros, which tells them apart from the fill value.
    EXPECT_EQ(written, std::vector<float>(3, 0.0f)) << "not filled";
    EXPECT_EQ(left, std::vector<float>(3, NC_FILL_FLOAT));
}

// The bytes of a file do not depend on the I/O block it was created with,
// nor on the order its variables were written in: a file of a fixed grid, a
// fixed scalar and two record grids over two records, written with the
// library's block and with nc_grid_io_block, variables in file order and in
// reverse, with and without the fill pass.
TEST(NcWrite, TheIoBlockAndTheOrderOfWritesLeaveTheBytesAsTheyAre) {
    TempDir tmp;
    // 600 x 500 values of 4 bytes: more than one block of either size.
    constexpr std::size_t nx = 600, ny = 500;
    // A grid takes 600 x 500 x 4 = 1,200,000 bytes. The pattern repeats after 977 values, which
    // does not match the row length of 600, so rows differ: the second starts with 600 - 0.5 =
    // 599.5. No value is zero, so a gap in the file cannot pass for data.
    std::vector<float> grid(nx * ny);
    for (std::size_t k = 0; k < grid.size(); ++k)
        grid[k] = static_cast<float>(k % 977) - 0.5f;
    // A block of 0 asks for the library's own size. The third argument of create allows
    // overwriting, as one path is written again for several combinations.
    const auto write = [&](const std::string &path, std::size_t io_block, bool file_order,
                           bool fill) {
        NcFile f = NcFile::create(path, NcFormat::Offset64, true, io_block);
        f.set_fill(fill);
        f.def_dim("time", tavren::nc_unlimited);
        f.def_dim("y", ny);
        f.def_dim("x", nx);
        f.def_var("lat", NcType::Float, {"y", "x"});
        f.def_var("a", NcType::Float, {"time", "y", "x"});
        f.def_var("b", NcType::Float, {"time", "y", "x"});
        // Defined last but without the time dimension, so in the file it stands with lat ahead of
        // the records. The order of definition differs from the order on disk here.
        f.def_var("proj", NcType::Int, {});
        f.enddef();
        const auto fixed = [&] {
            f.put_var("lat", grid);
            f.put_var("proj", std::vector<int>{7});
        };
        const auto record = [&](std::size_t r, const char *var) {
            f.put_vara(var, {r, 0, 0}, {1, ny, nx}, grid);
        };
        if (file_order) {
            fixed();
            for (std::size_t r = 0; r < 2; ++r)
                for (const char *v : {"a", "b"})
                    record(r, v);
        } else {
            // The test before the decrement makes r run 1, 0 and stop without an unsigned index
            // passing below zero. Writing record 1 first makes the file grow past record 0, which
            // is then written into the gap, and the fixed variables come last.
            for (std::size_t r = 2; r-- > 0;)
                for (const char *v : {"b", "a"})
                    record(r, v);
            fixed();
        }
        f.close();
    };
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "fill" : "no fill");
        const std::string plain = tmp.file("plain.nc");
        // The reference: the library's block, variables in file order, for the same fill mode as
        // the files compared with it.
        write(plain, 0, true, fill);
        const std::string want = file_bytes(plain);
        // The combination of block 0 and file order repeats the reference, which shows that
        // writing twice gives the same bytes before the other combinations are judged.
        for (const std::size_t block : {std::size_t{0}, tavren::nc_grid_io_block})
            for (const bool file_order : {true, false}) {
                SCOPED_TRACE(std::to_string(block) + (file_order ? " file order" : " reversed"));
                const std::string path = tmp.file("other.nc");
                write(path, block, file_order, fill);
                EXPECT_EQ(file_bytes(path), want);
            }
    }
}
