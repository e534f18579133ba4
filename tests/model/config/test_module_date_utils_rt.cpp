/*
 * Checks the date routines against tables of literal dates: adding an interval, taking the
 * difference of two dates, month lengths, month abbreviations and rewriting between the dashed and
 * the compact form. The routines hand results back through reference arguments, and the length of
 * the string passed in selects how many fields are written, so small helpers wrap them into
 * functions that return a value. The last test covers the stops: each call runs while standard
 * output and the message stream are captured, and the printed line and the stop text are compared
 * exactly.
 */
#include "model/config/module_date_utils_rt.hpp"

#include "support/date_arith.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace du = module_date_utils_rt;

namespace {

// Captures standard output and the message stream while in scope.
struct Capture {
    // Must stay ahead of old: members are initialised in declaration order, and the initialiser of
    // old points std::cout at this stream's buffer, which has to exist by then.
    std::ostringstream out;
    std::streambuf *old;
    tavren::testing::CapturedMessages msg;
    Capture() : old(std::cout.rdbuf(out.rdbuf())) {}
    // Runs before the members are destroyed, so std::cout is never left pointing at the buffer of
    // a dead stream.
    ~Capture() { std::cout.rdbuf(old); }
};

// ndate comes in by value with a meaning of its own: its length selects the form of the result,
// and its characters are what remains where the routine writes nothing.
std::string advanced(std::string ndate, const std::string &odate, int idt) {
    du::geth_newdate(ndate, odate, idt);
    return ndate;
}

int difference(const std::string &ndate, const std::string &odate) {
    // A value that no table expects, so a call that returns without setting idt fails the
    // comparison.
    int idt = -12345;
    du::geth_idts(ndate, odate, idt);
    return idt;
}

} // namespace

TEST(GethNewdate, AddsInTheUnitOfTheLastField) {
    struct Case {
        std::string odate;
        // Counted in the unit of odate's last field, so the same number means days in one row and
        // ten-thousandths of a second in another.
        int idt;
        std::string expected; // ndate has the expected length
    };
    // With one fraction digit the unit is a tenth of a second, so 00.5 plus 5 gives 01.0. With
    // four digits -600 is -0.06 s, and 00.0500 minus that much borrows back to 59.9900 of the
    // previous year. A date ending in hours takes 25 as one day and one hour.
    const Case cases[] = {
        // leap years
        {"2012-02-28_23:00:00", 3600, "2012-02-29_00:00:00"},
        {"1900-02-28_00:00:00", 86400, "1900-03-01_00:00:00"},
        {"2000-02-28_00:00:00", 86400, "2000-02-29_00:00:00"},
        {"3600-02-28_00:00:00", 86400, "3600-03-01_00:00:00"},
        {"2400-02-28_00:00:00", 86400, "2400-02-29_00:00:00"},
        // carries and borrows through every field
        {"2011-12-31_23:59:59", 1, "2012-01-01_00:00:00"},
        {"2012-03-01_00:00:00", -1, "2012-02-29_23:59:59"},
        {"2012-01-01_00:00:00", -86400 * 365, "2011-01-01_00:00:00"},
        {"2013-01-01_00", -24 * 366, "2012-01-01_00"},
        // days, hours, minutes by length
        {"2012-01-01", 31, "2012-02-01"},
        {"2012-01-01", 366, "2013-01-01"},
        {"2012-01-01_00", 25, "2012-01-02_01"},
        {"2012-01-01_00:00", 1500, "2012-01-02_01:00"},
        {"2012-01-01_00:00", -1, "2011-12-31_23:59"},
        // the separator is carried, blank included
        {"2012-01-01 00:00:00", 60, "2012-01-01 00:01:00"},
        {"2012-01-01T00", 1, "2012-01-01T01"},
        // compact form
        {"20120101000000", 86400, "20120102000000"},
        {"2012010123", 1, "2012010200"},
        {"20120301", -1, "20120229"},
        {"201201010000005", 5, "201201010000010"},
        // fractions of a second
        {"2012-01-01_00:00:00.5", 5, "2012-01-01_00:00:01.0"},
        {"2012-01-01_00:00:00.0500", -600, "2011-12-31_23:59:59.9900"},
        {"2012-01-01_00:00:00.99", 1, "2012-01-01_00:00:01.00"},
        // the whole 32-bit range, the most negative value included
        {"2000-01-01_00:00:00", 2147483647, "2068-01-19_03:14:07"},
        {"2000-01-01_00:00:00", -2147483647 - 1, "1931-12-13_20:45:52"},
        // the year is written in four digits with leading zeros, as the
        // start date is, so that years below 1000 compare and name files
        // like any other; a blank-padded year (files of earlier versions)
        // still reads
        {"0012-01-01", 0, "0012-01-01"},
        {"  12-12-31", 1, "0013-01-01"},
        {"0999-12-31_23:00:00", 3600, "1000-01-01_00:00:00"},
        {"1000-01-01_00", -1, "0999-12-31_23"},
        {"0999-06-01_00:00:00", 3600, "0999-06-01_01:00:00"},
        {"099906010000", 60, "099906010100"},
        {"0000-01-01_00:00", 1, "0000-01-01_00:01"},
        // the unit follows odate: 90 minutes, seconds print as 00
        {"2012-01-01_00:00", 90, "2012-01-01_01:30:00"},
        {"2012-01-01_06:30:15", 0, "2012-01-01_06"},
        // a fraction keeps its value in a result with other fraction digits
        {"2012-01-01_00:00:00.5", 0, "2012-01-01_00:00:00.5000"},
        {"2012-01-01_00:00:00.1234", 0, "2012-01-01_00:00:00.1"},
        {"2012-01-01_00:00:00", 0, "2012-01-01_00:00:00.00"},
    };
    // The result starts as blanks of the expected length, so a digit the routine fails to write
    // shows up as a blank, and the expected text alone selects the output form.
    for (const auto &c : cases)
        EXPECT_EQ(advanced(std::string(c.expected.size(), ' '), c.odate, c.idt), c.expected)
            << c.odate << " + " << c.idt;
}

TEST(GethNewdate, LeavesAResultOfALengthItsFormLacks) {
    struct Case {
        std::string odate, ndate, expected;
    };
    // The separator is the eleventh character: in the first two rows the k turns into the blank or
    // the underscore of odate and the other characters stay. The ten-character odate has no
    // separator to hand on, so the third row stays whole.
    const Case cases[] = {
        // dashed: only the separator is set
        {"2012-01-01 00:00:00", "abcdefghijklmn", "abcdefghij lmn"},
        {"2012-01-01_00:00:00", "abcdefghijklmnopqr", "abcdefghij_lmnopqr"},
        {"2012-01-01", "abcdefghijklmn", "abcdefghijklmn"},
        // compact: untouched
        {"20120101000000", "abcdefghijklmnopqrs", "abcdefghijklmnopqrs"},
        {"20120101", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(advanced(c.ndate, c.odate, 1), c.expected) << c.odate;
}

TEST(GethNewdate, ResultMayOverwriteItsInput) {
    std::string date = "2012-12-31_23";
    // The same string is input and result, so the routine must have read all of odate before it
    // writes. One hour after 23 changes year, month, day and hour together, which would expose a
    // field read after it was overwritten.
    du::geth_newdate(date, date, 1);
    EXPECT_EQ(date, "2013-01-01_00");
}

TEST(GethIdts, DifferenceInTheUnitOfTheLastField) {
    struct Case {
        std::string ndate, odate;
        int expected;
    };
    // February 28 to March 1 of 2012 is two days, 172800 s, because of the 29th. The two years
    // around 2000 hold 731 days but the two around 3600 only 730, since 3600 is no leap year here.
    // From 59.9 to 01.0 is 11 tenths, and from 59.9900 to 00.0050 is 150 ten-thousandths.
    const Case cases[] = {
        {"2012-03-01_00:00:00", "2012-02-28_00:00:00", 172800},
        {"2012-02-28_00:00:00", "2012-03-01_00:00:00", -172800},
        {"2013-01-01", "2012-01-01", 366},
        {"1901-01-01", "1900-01-01", 365},
        {"2001-03-01", "1999-03-01", 731},
        {"3601-03-01", "3599-03-01", 730},
        {"  13-01-01", "  12-01-01", 366},
        {"1000-01-01_00:00:00", "0999-12-31_23:00:00", 3600},
        {"2012-01-02_01", "2012-01-01_00", 25},
        {"2012-01-01_01:30", "2012-01-01_00:00", 90},
        {"2012-01-01 00:01:00", "2012-01-01 00:00:00", 60},
        {"20120102000000", "20120101000000", 86400},
        {"20120101", "20120301", -60},
        {"2012-01-01_00:00:01.0", "2011-12-31_23:59:59.9", 11},
        {"2012-01-01_00:00:00.0050", "2011-12-31_23:59:59.9900", 150},
        {"2068-01-19_03:14:07", "2000-01-01_00:00:00", 2147483647},
        {"2000-01-01_00:00:00", "2068-01-19_03:14:07", -2147483647},
        {"2012-01-01_00", "2012-01-01_00", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(difference(c.ndate, c.odate), c.expected) << c.ndate << " - " << c.odate;
}

TEST(GethIdts, UndoesGethNewdate) {
    // Most of these lie next to the end of February or of a year, in leap and common years, so
    // even an interval of 1 or -1 often crosses a boundary. One has a fraction and one is compact.
    const std::string odates[] = {
        "2012-02-28",          "2000-02-28_23",          "1900-02-28_23:59",
        "2011-12-31_23:59:59", "2012-02-29_12:00:00.25", "20360229235959"};
    const int idts[] = {-100000, -86401, -3601, -1, 0, 1, 59, 3600, 86399, 100000};
    // The intermediate date gets the length of the start date, so both calls count in the same
    // unit and the interval must come back exactly. The largest steps, 100000 days from 2012, end
    // in the years 1738 and 2285, well inside the four-digit range.
    for (const auto &o : odates)
        for (int idt : idts)
            EXPECT_EQ(difference(advanced(std::string(o.size(), ' '), o, idt), o), idt)
                << o << " + " << idt;
}

TEST(DateUtils, FebruaryAndMonthLengths) {
    // Years divisible by 100 but not by 400 have 28 days, and so do 3600 and 7200 although 400
    // divides them: multiples of 3600 are an exception to the 400-year rule. 4000 is not such a
    // multiple and keeps 29.
    const std::pair<int, int> febs[] = {{1900, 28}, {2000, 29}, {2011, 28}, {2012, 29}, {2100, 28},
                                        {2400, 29}, {3600, 28}, {4000, 29}, {7200, 28}};
    for (auto [year, days] : febs)
        EXPECT_EQ(du::nfeb(year), days) << year;

    // The month is enough: the day and hour may be present or absent without changing the answer,
    // but the year is needed for February.
    const std::pair<std::string, int> months[] = {
        {"2012-02-15", 29}, {"1900-02", 28}, {"2012-04-01_00", 30}, {"2012-12", 31}};
    for (const auto &[date, days] : months)
        EXPECT_EQ(du::nmdays(date), days) << date;
}

TEST(DateUtils, MonthAbbreviations) {
    const char *names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Months count from 1 and the table from 0. Both directions are checked in one pass, so each
    // name and number must map back to each other; 0, 13 and a lower-case name stop the run, as
    // FatalStops shows.
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(du::mm_to_monthabbr(m), names[m - 1]);
        EXPECT_EQ(du::monthabbr_to_mm(names[m - 1]), m);
    }
}

TEST(SwapDateFormat, RewritesInTheOtherForm) {
    struct Case {
        std::string dashed, compact;
    };
    // The compact form drops the dashes, the separator, the colons and the point, so fraction
    // digits follow the seconds directly: 15.2 seconds ends in 152, the fifteenth digit being the
    // tenth.
    const Case cases[] = {
        {"2012-01-01", "20120101"},
        {"2012-01-01_06", "2012010106"},
        {"2012-01-01_06:30", "201201010630"},
        {"2012-01-01_06:30:15", "20120101063015"},
        {"2012-01-01_06:30:15.2", "201201010630152"},
        {"2012-01-01_06:30:15.2500", "201201010630152500"},
    };
    for (const auto &c : cases) {
        std::string out(c.compact.size(), ' ');
        du::swap_date_format(c.dashed, out);
        EXPECT_EQ(out, c.compact);
        // On the way back the separator has to be supplied, as the compact text holds none, and it
        // is an underscore. That is why no dashed row has a blank there.
        out.assign(c.dashed.size(), ' ');
        du::swap_date_format(c.compact, out);
        EXPECT_EQ(out, c.dashed);
    }
    // The result is cut or padded to outdate's length.
    std::string shorter(12, ' '), longer(19, '*');
    // The full compact result has 14 digits and is cut to 12, which drops the seconds. The second
    // call fills 10 of 19 characters, and the asterisks prove that the rest is overwritten with
    // blanks.
    du::swap_date_format("2012-01-01_06:30:15", shorter);
    du::swap_date_format("20120101", longer);
    EXPECT_EQ(shorter, "201201010630");
    EXPECT_EQ(longer, "2012-01-01         ");
}

TEST(GethNewdateChecked, SameArithmetic) {
    std::string ndate(19, ' ');
    // For a valid date the checked form agrees with geth_newdate. It differs on bad input, where
    // it prints the date with its length, as the rows with February 30 and hour 24 show.
    du::geth_newdate_checked(ndate, "2012-02-28_23:00:00", 3600);
    EXPECT_EQ(ndate, "2012-02-29_00:00:00");
}

// A restart's Since_Date is a full date of any year a start date takes, 0
// to 9999; a blank-padded year of files written by earlier versions reads.
TEST(DateUtils, FullDatesOfEveryStartYear) {
    for (const char *d : {"0000-01-01_00:00:00", "0999-06-01_00:00:00", " 999-06-01_00:00:00",
                          "9999-12-31_23:59:59"})
        EXPECT_TRUE(tavren::dates::is_full_date(d)) << d;
    // June has no 31st, the second text lacks seconds, and the third has a blank separator, which
    // the arithmetic accepts but a full date does not.
    for (const char *d : {"0999-06-31_00:00:00", "0999-06-01_00:00", "0999-06-01 00:00:00"})
        EXPECT_FALSE(tavren::dates::is_full_date(d)) << d;
}

TEST(DateUtils, FatalStops) {
    struct Case {
        // Called later by expect_stop, so the lambdas refer to n19, n10 and idt, which must
        // outlive the table.
        std::function<void()> call;
        std::string out;    // line on standard output
        std::string before; // lines on the message stream before the stop
        std::string stop;   // message of the stop
    };
    std::string n19(19, ' '), n10(10, ' ');
    int idt = 0;
    // Adding a day to the last day of 9999, or taking one from the first day of 0, leaves the
    // four-digit range and stops. Three days in ten-thousandths of a second are 2592000000 and the
    // 80 years from 2000 are 2524608000 s, both above the 32-bit limit of 2147483647.
    const Case cases[] = {
        {[&] { du::geth_newdate(n19, "2012-01-01_00:00:0", 1); },
         " ERROR: geth_newdate:  odd length: # 2012-01-01_00:00:0 #\n", "",
         "In geth_newdate() odd length"},
        {[&] { du::geth_newdate(n19, "201201010", 1); },
         " ERROR: geth_newdate:  odd length: # 201201010 #\n", "",
         "In geth_newdate() - odd length"},
        {[&] { du::geth_newdate(n19, "2012-13-01_00:00:00", 1); },
         " ERROR: geth_newdate:  bad date: # 2012-13-01_00:00:00 #\n", "",
         "In geth_newdate() - bad date"},
        {[&] { du::geth_newdate(n10, "2012-0a-01", 1); },
         " ERROR: geth_newdate:  bad date: # 2012-0a-01 #\n", "", "In geth_newdate() - bad date"},
        {[&] { du::geth_newdate(n10, "9999-12-31", 1); },
         " ERROR: geth_newdate:  result year out of range: # 9999-12-31 # 1\n", "",
         "In geth_newdate() - result year out of range"},
        {[&] { du::geth_newdate(n10, "0000-01-01", -1); },
         " ERROR: geth_newdate:  result year out of range: # 0000-01-01 # -1\n", "",
         "In geth_newdate() - result year out of range"},
        {[&] { du::geth_newdate_checked(n19, "2012-02-30_00:00:00", 1); },
         " Crazy ODATE:  2012-02-30_00:00:00 19\n", "", "In geth_newdate"},
        {[&] { du::geth_newdate_checked(n19, "2012-01-01_24:00:00", 1); },
         " Crazy ODATE:  2012-01-01_24:00:00 19\n", "", "In geth_newdate"},
        {[&] { du::geth_newdate_checked(n19, "2012010", 1); },
         " ERROR: geth_newdate:  odd length: # 2012010 #\n", "",
         "In geth_newdate() - error odd length"},
        {[&] { du::geth_idts("2012-01-01", "2012-01-01_00", idt); },
         " GETH_IDTS: NEWLEN /= OLDLEN:  2012-01-01 2012-01-01_00\n", "",
         "In geth_idts() - NEWLEN /= OLDLEN"},
        {[&] { du::geth_idts("2012-01-01", "2012010100", idt); },
         " GETH_IDTS: Dates appear to be different formats:  2012010100 2012-01-01\n", "",
         "In geth_idts() - Dates appear to be different formats"},
        {[&] { du::geth_idts("2012-01-01_0", "2012-01-01_0", idt); },
         " ERROR: geth_idts:  odd length: # 2012-01-01_0 #\n", "", "In geth_idts() - odd length"},
        {[&] { du::geth_idts("2012-03-01", "2012-02-30", idt); }, " Screwy ODATE:  2012-02-30\n",
         "", "In geth_idts() - Screwy ODATE"},
        {[&] { du::geth_idts("2012-13-01", "2012-01-01", idt); }, " Screwy NDATE:  2012-13-01\n",
         "", "In geth_idts() - Screwy NDATE"},
        {[&] { du::geth_idts("2012-01-01_00:60", "2012-01-01_00:00", idt); },
         " Screwy NDATE:  2012-01-01_00:60\n", "", "In geth_idts() - Screwy NDATE"},
        {[&] { du::geth_idts("2012-01-0x", "2012-01-01", idt); }, " Screwy NDATE:  2012-01-0x\n",
         "", "In geth_idts() - Screwy NDATE"},
        {[&] { du::geth_idts("2012-01-04_00:00:00.0000", "2012-01-01_00:00:00.0000", idt); },
         " GETH_IDTS: difference does not fit a 32-bit integer:  2012-01-04_00:00:00.0000 "
         "2012-01-01_00:00:00.0000\n",
         "", "In geth_idts() - difference does not fit a 32-bit integer"},
        {[&] { du::geth_idts("2080-01-01_00:00:00", "2000-01-01_00:00:00", idt); },
         " GETH_IDTS: difference does not fit a 32-bit integer:  2080-01-01_00:00:00 "
         "2000-01-01_00:00:00\n",
         "", "In geth_idts() - difference does not fit a 32-bit integer"},
        {[&] { du::nmdays("2012-13-01"); }, " Function nmdays:  hdate = <2012-13-01>\n", "",
         "In nmdays() - bad date"},
        {[&] { du::monthabbr_to_mm("jan"); }, "",
         " Function monthabbr_to_mm:  mon = <jan>\n Function monthabbr_to_mm:  Unrecognized mon\n",
         "In monthabbr_to_mm() - Unrecognized mon"},
        {[&] { du::mm_to_monthabbr(13); }, "", "", "In mm_to_monthabbr() - mm_to_monthabbr"},
        {[&] { du::mm_to_monthabbr(0); }, "", "", "In mm_to_monthabbr() - mm_to_monthabbr"},
        {[&] {
             std::string out(12, ' ');
             du::swap_date_format("2012-01-01_0", out);
         },
         " Unrecognized length: <2012-01-01_0>\n", "",
         "In swap_date_format() - Unrecognized length"},
        // Dashed texts too short to hold a day: the same stop, not an exception
        // from reading past the text.
        {[&] {
             std::string out(8, ' ');
             du::swap_date_format("2012-", out);
         },
         " Unrecognized length: <2012->\n", "", "In swap_date_format() - Unrecognized length"},
        {[&] {
             std::string out(8, ' ');
             du::swap_date_format("2012-01", out);
         },
         " Unrecognized length: <2012-01>\n", "", "In swap_date_format() - Unrecognized length"},
    };
    for (const auto &c : cases) {
        // Made anew for each row, so output of one call cannot pass for that of the next.
        Capture cap;
        EXPECT_EQ(tavren::testing::expect_stop(c.call), c.stop);
        EXPECT_EQ(cap.out.str(), c.out) << c.stop;
        const std::string expected_msg =
            c.before + " The job is stopped due to the fatal error. " + c.stop + "\n";
        // Only the beginning is compared: the lines before the stop and the stop line must come
        // first, and what the stop logs after them is left open.
        EXPECT_EQ(cap.msg.text().substr(0, expected_msg.size()), expected_msg);
    }
}
