/*
 * Checks reading and writing of free-format text, and the reading of numbers from fixed columns.
 * Most tests run a table of short texts through a new reader on a string stream, then compare the
 * values, the position reached or the error. The reader works in records: read() fills its
 * arguments across as many lines as they need and drops the rest of the last line, while next()
 * goes value by value until end_record(). Blank-line handling and the end of the text are
 * therefore tested through what the following call finds.
 */
#include "support/freeformat.hpp"

#include "support/array.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using tavren::Field;
using tavren::FreeFormatReader;
using tavren::TextReadError;

TEST(FreeFormatReader, RecordsOfIntegers) {
    struct Case {
        std::string text;
        std::vector<int> expected; // the first record; -1 marks an item left as it was
        bool complete;
        int next; // first value of the following record, 0 when the text has none
    };
    // A line end counts as blank space around a comma. In "1,\n,3" two commas enclose nothing,
    // which makes a null value, but in "1\n,3\n4" the line end and the comma form one separator,
    // so 3 is the second item. A repeat count without a value, as in "2*,5", stands for two nulls.
    const Case cases[] = {
        {"1 2 3\n", {1, 2, 3}, true, 0},
        {"1,2,3", {1, 2, 3}, true, 0},
        {"1 , 2 ,3\n", {1, 2, 3}, true, 0},
        {"\t-4\t+5 0\r\n", {-4, 5, 0}, true, 0},
        // a record runs over lines, passes blank lines, drops the rest of its last line
        {"1\n\n  2\n3 4 5\n9\n", {1, 2, 3}, true, 9},
        {"1 2\r\n3\r\n9\r\n", {1, 2, 3}, true, 9},
        // null values
        {"1,,3\n", {1, -1, 3}, true, 0},
        {",2,3\n", {-1, 2, 3}, true, 0},
        {"1, ,3\n", {1, -1, 3}, true, 0},
        {"1,\n,3\n", {1, -1, 3}, true, 0},
        {"1\n,3\n4\n", {1, 3, 4}, true, 0},
        // repeats
        {"3*7\n", {7, 7, 7}, true, 0},
        {"2*,5\n", {-1, -1, 5}, true, 0},
        {"2* 5\n", {-1, -1, 5}, true, 0},
        {"1 2*8 4\n9\n", {1, 8, 8}, true, 9},
        {"5*1\n9\n", {1, 1, 1}, true, 9},
        // a slash ends the record
        {"1 / 5\n9\n", {1, -1, -1}, false, 9},
        {"1,2/\n", {1, 2, -1}, false, 0},
        {"/\n9\n", {-1, -1, -1}, false, 9},
        {"1,2,3/ 4\n9\n", {1, 2, 3}, true, 9},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        FreeFormatReader r(in);
        // The items start at -1 so that a null value, which leaves its item alone, can be told
        // from one that was read.
        std::vector<int> v(3, -1);
        // read() returns false when a slash comes before the list is filled. Nulls do not count as
        // missing: "1,,3" is complete, and so is "1,2,3/ 4", whose slash follows the third value.
        EXPECT_EQ(r.read(v), c.complete) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
        // Reading one more value shows where the record ended: after "5*1\n9" it must be 9, not
        // one of the two unused repeats.
        if (c.next != 0) {
            int n = 0;
            r.read(n);
            EXPECT_EQ(n, c.next) << c.text;
        }
        EXPECT_TRUE(r.at_end()) << c.text;
    }
}

TEST(FreeFormatReader, RealValues) {
    struct Case {
        std::string text;
        float f;
        double d;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const double dinf = std::numeric_limits<double>::infinity();
    // The exponent may use d or be a bare sign, so "2.5+3" is 2500. 16777217 is 2^24 + 1, which a
    // float cannot hold and rounds to 16777216, while a double keeps it. 1e-60 is too small for a
    // float and becomes zero without an error.
    const Case cases[] = {
        {"1", 1.0f, 1.0},
        {"1.", 1.0f, 1.0},
        {".5", 0.5f, 0.5},
        {"-0.1", -0.1f, -0.1},
        {"+2.5e3", 2500.0f, 2500.0},
        {"2.5E+3", 2500.0f, 2500.0},
        {"2.5d3", 2500.0f, 2500.0},
        {"2.5D-3", 2.5e-3f, 2.5e-3},
        {"2.5+3", 2500.0f, 2500.0},
        {"2.5-3", 2.5e-3f, 2.5e-3},
        {"16777217", 16777216.0f, 16777217.0},
        {"1e-60", 0.0f, 1e-60},
        {"Inf", inf, dinf},
        {"-infinity", -inf, -dinf},
    };
    for (const auto &c : cases) {
        // The text stands twice in the record, once for the float and once for the double.
        std::istringstream in(c.text + " " + c.text + "\n");
        FreeFormatReader r(in);
        float f = -1.0f;
        double d = -1.0;
        r.read(f, d);
        EXPECT_EQ(f, c.f) << c.text;
        EXPECT_EQ(d, c.d) << c.text;
    }
    // NaN compares unequal to itself, so it cannot go through the table's EXPECT_EQ.
    std::istringstream in("NaN nan\n");
    FreeFormatReader r(in);
    float f = 0.0f;
    double d = 0.0;
    r.read(f, d);
    EXPECT_TRUE(std::isnan(f) && std::isnan(d));
}

TEST(FreeFormatReader, TextValues) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    // Inside quotes a doubled quote mark gives one, separators are ordinary characters, and a line
    // end is dropped, joining "ab" and "cd". Unquoted text stops at a comma or slash; after
    // "name/" the second string keeps its old value.
    const Case cases[] = {
        {"'abc def' x\n", {"abc def", "x"}}, {"\"it's\" 'it''s'\n", {"it's", "it's"}},
        {"abc,def\n", {"abc", "def"}},       {"'a,b/c' \"\"\n", {"a,b/c", ""}},
        {"'ab\ncd' 12\n", {"abcd", "12"}},   {"2*'x y'\n", {"x y", "x y"}},
        {"name/\n", {"name", "old"}},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        FreeFormatReader r(in);
        std::vector<std::string> v(c.expected.size(), "old");
        r.read(v);
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(FreeFormatReader, MixedItemsAndRanges) {
    std::istringstream in("7 'gage 1' 1.5, 2.25 3*4\n"
                          "10 20 30\n"
                          "40\n"
                          "50\n");
    FreeFormatReader r(in);
    int id = 0;
    std::string name;
    float a = 0;
    double b = 0;
    std::vector<int> pair(2);
    // A range in the argument list takes as many values as it has elements, here two of the three
    // that 3*4 supplies.
    EXPECT_TRUE(r.read(id, name, a, b, pair));
    EXPECT_EQ(id, 7);
    EXPECT_EQ(name, "gage 1");
    EXPECT_EQ(a, 1.5f);
    EXPECT_EQ(b, 2.25);
    EXPECT_EQ(pair, (std::vector<int>{4, 4})); // the third repeat is dropped with the record

    // A grid row by row into an array (first index fastest), a row over two lines.
    tavren::Array2<int> grid(2, 2);
    // Elements (1, j) and (2, j) are neighbours in memory, so a span from (1, j) covers one row of
    // the text.
    for (int j = 1; j <= 2; ++j)
        r.read(std::span<int>(&grid(1, j), 2));
    EXPECT_EQ(grid(1, 1), 10);
    EXPECT_EQ(grid(2, 1), 20);
    EXPECT_EQ(grid(1, 2), 40); // 30 is dropped with the rest of the first row's line
    EXPECT_EQ(grid(2, 2), 50);
    EXPECT_TRUE(r.at_end());
    // With no text left the read throws instead of leaving id as it was.
    EXPECT_THROW(r.read(id), TextReadError);
}

TEST(FreeFormatReader, ValueByValue) {
    std::istringstream in("5,,/ 6\n7 8\n");
    FreeFormatReader r(in);
    // v changes when a value arrives, so it still holds 5 after the null and after both
    // end_of_record results.
    int v = -1;
    EXPECT_EQ(r.next(v), Field::value);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(r.next(v), Field::null);
    EXPECT_EQ(r.next(v), Field::end_of_record);
    EXPECT_EQ(r.next(v), Field::end_of_record);
    EXPECT_EQ(v, 5);
    r.end_record();
    EXPECT_EQ(r.next(v), Field::value);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(r.next(v), Field::value);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(r.line_number(), 2);
}

TEST(FreeFormatReader, TableWithHeaderLines) {
    std::istringstream in("Channel parameters by order\n"
                          "StreamOrder\n"
                          "2, 4, 'Bw HLINK ChSSlp MannN'\n"
                          "1, 1.5, 0.02, 1.0, 0.14\n"
                          "2,\n"
                          "  3.0, 0.02, 1.0, 0.12\n");
    FreeFormatReader r(in, "CHANPARM.TBL");
    // Whole-line calls and value reads can be mixed because each of them leaves the reader at the
    // start of a line.
    r.skip_record();
    EXPECT_EQ(r.read_line(), "StreamOrder");
    int n = 0, unused = 0;
    // Two items are asked for, so the quoted column names after them are dropped with the line.
    r.read(n, unused);
    ASSERT_EQ(n, 2);
    std::vector<float> width(n), mann(n);
    for (int k = 0; k < n; ++k) {
        int label = 0;
        float depth = 0, slope = 0;
        // The second row breaks after "2,". The comma and the line end together are one separator,
        // so 3.0 goes to width[1] and no null comes between.
        r.read(label, width[k], depth, slope, mann[k]);
    }
    EXPECT_EQ(width, (std::vector<float>{1.5f, 3.0f}));
    EXPECT_EQ(mann, (std::vector<float>{0.14f, 0.12f}));
    EXPECT_TRUE(r.at_end());
}

TEST(FreeFormatReader, ReadsUntilEndOfFile) {
    // One text value per record; blank lines hold no value and are passed over.
    std::istringstream in("header\n a\n\n b\n\n");
    FreeFormatReader r(in);
    r.skip_record();
    int count = 0;
    std::string s;
    // The loop has no other exit than the exception. The two text values are counted before it,
    // and the failing third read leaves s at "b".
    try {
        for (;;) {
            r.read(s);
            ++count;
        }
    } catch (const TextReadError &e) {
        EXPECT_EQ(e.kind(), TextReadError::Kind::end_of_file);
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s, "b");
}

TEST(FreeFormatReader, CountsRecordsAsItReadsThem) {
    // Records of three values, counted with more_records: a record over
    // several lines is one record, blank lines are none, and what a record
    // leaves on its last line is dropped.
    struct Case {
        std::string text;
        std::vector<int> firsts; // first value of each record
    };
    // In the fourth text the second record is 4 5 6, taken from two lines, and 99 is dropped. In
    // the fifth, 4 5 6 share the first record's line and are dropped too, so the next record
    // starts at 7.
    const Case cases[] = {
        {"", {}},
        {"\n  \n\t\n", {}},
        {"1 2 3\n4 5 6\n", {1, 4}},
        {"1 2\n 3\n\n4\n5 6 99\n\n\n", {1, 4}},
        {"1 2 3 4 5 6\n7 8 9", {1, 7}},
        {"\n\n1,2,3\r\n\r\n", {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        FreeFormatReader r(in);
        std::vector<int> firsts;
        // more_records() passes blank lines and tells whether a value follows, so the loop ends
        // without an exception even when the text ends in blank lines.
        while (r.more_records()) {
            EXPECT_TRUE(r.more_records()); // asking again takes nothing
            int a = 0, b = 0, d = 0;
            r.read(a, b, d);
            firsts.push_back(a);
        }
        EXPECT_EQ(firsts, c.firsts);
        EXPECT_TRUE(r.at_end());
    }
    // A line and a skipped record start where more_records stopped.
    std::istringstream in("\n\nfirst line\n\nsecond\nthird 1\n");
    FreeFormatReader r(in);
    ASSERT_TRUE(r.more_records());
    EXPECT_EQ(r.read_line(), "first line");
    ASSERT_TRUE(r.more_records());
    r.skip_record();
    ASSERT_TRUE(r.more_records());
    std::string word;
    r.read(word);
    EXPECT_EQ(word, "third");
    // Reading "third" also dropped the 1 behind it, so no record remains.
    EXPECT_FALSE(r.more_records());
    // A record the text ends inside is an error, not a short count.
    std::istringstream cut("1 2 3\n4 5\n");
    FreeFormatReader rc(cut, "t.txt");
    int a = 0, b = 0, d = 0;
    ASSERT_TRUE(rc.more_records());
    rc.read(a, b, d);
    // A record that has begun counts as one more, since the 4 is there; its missing third value is
    // found by read().
    ASSERT_TRUE(rc.more_records());
    try {
        rc.read(a, b, d);
        ADD_FAILURE() << "no error";
    } catch (const TextReadError &e) {
        EXPECT_EQ(e.kind(), TextReadError::Kind::end_of_file);
        EXPECT_STREQ(e.what(), "t.txt, line 2: end of file");
    }
}

TEST(FreeFormatReader, ValuesThatDoNotFit) {
    using K = TextReadError::Kind;
    struct Case {
        std::string text;
        char type; // i int, l long long, f float, d double, s text
        K kind;
        std::string message;
    };
    // Range errors depend on the type asked for: 3000000000 is above the int limit of 2147483647,
    // and 1e50 is above the largest float, about 3.4e38. Too large a value is an error although
    // too small a one becomes zero. The line number is that of the last line taken, hence 0 for an
    // empty text and 2 after two blank lines.
    const Case cases[] = {
        {"abc\n", 'i', K::bad_value, "t.tbl, line 1: cannot read \"abc\" as an integer"},
        {"\n1.5\n", 'i', K::bad_value, "t.tbl, line 2: cannot read \"1.5\" as an integer"},
        {"1e3\n", 'i', K::bad_value, "t.tbl, line 1: cannot read \"1e3\" as an integer"},
        {"+\n", 'i', K::bad_value, "t.tbl, line 1: cannot read \"+\" as an integer"},
        {"+-5\n", 'i', K::bad_value, "t.tbl, line 1: cannot read \"+-5\" as an integer"},
        {"3000000000\n", 'i', K::bad_value,
         "t.tbl, line 1: out of range for \"3000000000\" as an integer"},
        {"99999999999999999999\n", 'l', K::bad_value,
         "t.tbl, line 1: out of range for \"99999999999999999999\" as an integer"},
        {"'5'\n", 'i', K::bad_value,
         "t.tbl, line 1: quoted text \"5\" where an integer is expected"},
        {"1.5.2\n", 'f', K::bad_value, "t.tbl, line 1: cannot read \"1.5.2\" as a real"},
        {"e5\n", 'f', K::bad_value, "t.tbl, line 1: cannot read \"e5\" as a real"},
        {"1.5e\n", 'f', K::bad_value, "t.tbl, line 1: cannot read \"1.5e\" as a real"},
        {"-\n", 'f', K::bad_value, "t.tbl, line 1: cannot read \"-\" as a real"},
        {"T\n", 'f', K::bad_value, "t.tbl, line 1: cannot read \"T\" as a real"},
        {"1e50\n", 'f', K::bad_value, "t.tbl, line 1: out of range for \"1e50\" as a real"},
        {"-1d400\n", 'd', K::bad_value,
         "t.tbl, line 1: out of range for \"-1d400\" as a double precision real"},
        {"0*5\n", 'i', K::bad_value, "t.tbl, line 1: bad repeat count \"0\""},
        {"'abc'd\n", 's', K::bad_value, "t.tbl, line 1: text after the closing quote of \"abc\""},
        {"", 'i', K::end_of_file, "t.tbl, line 0: end of file"},
        {"\n\n", 'd', K::end_of_file, "t.tbl, line 2: end of file"},
        {"'abc\n", 's', K::end_of_file, "t.tbl, line 1: end of file inside quoted text"},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        FreeFormatReader r(in, "t.tbl");
        int i = 0;
        long long l = 0;
        float f = 0;
        double d = 0;
        std::string s;
        try {
            // The type letter picks the overload of read(), which decides both the accepted form
            // and the wording of the message.
            switch (c.type) {
            case 'i':
                r.read(i);
                break;
            case 'l':
                r.read(l);
                break;
            case 'f':
                r.read(f);
                break;
            case 'd':
                r.read(d);
                break;
            default:
                r.read(s);
            }
            // Reached when read() did not throw; the failure is recorded and the remaining cases
            // still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const TextReadError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.text;
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A record short of values at the end of the file.
    std::istringstream in("1 2\n");
    FreeFormatReader r(in);
    std::vector<int> v(3);
    // Running out of text throws, which keeps the result false for records ended by a slash.
    EXPECT_THROW(r.read(v), TextReadError);
}

TEST(FreeFormatWriter, OneRecordPerLine) {
    std::ostringstream out;
    tavren::FreeFormatWriter w(out);
    // Ranges are written element by element and text without quotes, so "x y" would read back as
    // two values.
    w.write(1, 2.5f, "abc", std::vector<int>{3, 4}, 0.1, std::string("x y"));
    w.write();
    tavren::Array1<float> a(2);
    // Reals get the shortest digits that identify them in their own type: a float third needs
    // eight, 0.33333334.
    a(1) = 1.0f / 3.0f;
    a(2) = -2.5e30f;
    w.write("a =", a);
    EXPECT_EQ(out.str(), "1 2.5 abc 3 4 0.1 x y\n"
                         "\n"
                         "a = 0.33333334 -2.5e+30\n");
}

TEST(FreeFormatWriter, ReadsBackExactly) {
    const std::vector<float> fs{0.1f, 1.0f / 3.0f, 16777217.0f, -2.5e-30f, 1e30f};
    const std::vector<double> ds{0.1, 1.0 / 3.0, 1e-300, -123456789.125};
    std::stringstream io;
    // Writer and reader share one stream. The closing -7 lands in k if both ranges took exactly
    // their own number of values.
    tavren::FreeFormatWriter(io).write(fs, ds, -7);
    FreeFormatReader r(io);
    std::vector<float> f2(fs.size());
    std::vector<double> d2(ds.size());
    int k = 0;
    r.read(f2, d2, k);
    // Exact comparison is intended: the written digits must lead back to the same float or double.
    EXPECT_EQ(f2, fs);
    EXPECT_EQ(d2, ds);
    EXPECT_EQ(k, -7);
}

TEST(FixedColumns, FieldsWithAndWithoutDecimalPoints) {
    struct Case {
        std::string line;
        int first, width, decimals;
        double expected; // a float field: the float nearest to it
    };
    // Without a written point the last digits count as decimals: "12345" with four gives 1.2345. A
    // written point overrides this. An exponent applies afterwards, so "15E2" with one decimal is
    // 1.5 * 100 = 150. Blanks within a number are skipped, and a blank or missing field is zero.
    const Case cases[] = {
        {"12345", 1, 5, 4, 1.2345}, {"1.5", 1, 3, 4, 1.5},    {"   50", 1, 5, 2, 0.5},
        {"5", 1, 1, 3, 0.005},      {"-125", 1, 4, 2, -1.25}, {" 1 5", 1, 4, 1, 1.5},
        {"15E2", 1, 4, 1, 150.0},   {"1.5D1", 1, 5, 4, 15.0}, {"      ", 1, 6, 2, 0.0},
        {"ab", 5, 6, 2, 0.0}, // past the end of the line
    };
    for (const auto &c : cases)
        EXPECT_EQ(tavren::fixed_real<float>(c.line, c.first, c.width, c.decimals),
                  static_cast<float>(c.expected))
            << c.line;

    // One bucket row written with and one without decimal points.
    const std::string rows[] = {"       1,0.1000, 1.000, 50.00, 0.0100",
                                "       2,  1000,  1000,  5000,    100"};
    // Columns count from 1. In the second row columns 10 to 15 hold "  1000", which four decimals
    // turn into 0.1, and columns 24 to 29 hold "  5000", which two decimals turn into 50.
    for (const auto &row : rows) {
        EXPECT_EQ(tavren::fixed_real<float>(row, 10, 6, 4), 0.1f) << row;
        EXPECT_EQ(tavren::fixed_real<float>(row, 17, 6, 3), 1.0f) << row;
        EXPECT_EQ(tavren::fixed_real<float>(row, 24, 6, 2), 50.0f) << row;
        EXPECT_EQ(tavren::fixed_real<float>(row, 31, 7, 4), 0.01f) << row;
    }
    EXPECT_EQ(tavren::fixed_int(rows[1], 1, 8), 2);
    // Blanks are skipped inside integers too, so " -1 2" is -12, but a stray letter is an error.
    EXPECT_EQ(tavren::fixed_int(" -1 2", 1, 5), -12);
    EXPECT_EQ(tavren::fixed_int("", 1, 8), 0);
    EXPECT_THROW(tavren::fixed_int("  1x", 1, 4), TextReadError);
    EXPECT_THROW(tavren::fixed_real<double>("1.2.3", 1, 5, 2), TextReadError);
}
