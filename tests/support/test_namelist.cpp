#include "support/namelist.hpp"
#include "tests/support/scratch_dir.hpp"

#include "support/freeformat.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace {

using tavren::NamelistError;
using tavren::NamelistGroup;

// One variable of every kind the reader binds, with recognisable start values.
struct Vars {
    int i = -7;
    float r = -7.0f;
    double d = -7.0;
    bool l = false;
    std::string s = "unset   ";
    std::array<float, 4> a{-1.0f, -1.0f, -1.0f, -1.0f};
    std::array<int, 3> n{-1, -1, -1};

    NamelistGroup group() {
        NamelistGroup g("grp");
        g.add("I", i).add("R", r).add("D", d).add("L", l).add("S", s, 8).add("A", a).add("N", n);
        return g;
    }
};

// The variables that differ from their start values, e.g. "i=3 a=1,2,-1,-1".
std::string changed(const Vars &v) {
    const Vars start;
    std::ostringstream os;
    auto item = [&](const char *name) -> std::ostream & {
        if (os.tellp() > 0)
            os << ' ';
        return os << name << '=';
    };
    auto list = [&](const auto &a) {
        for (std::size_t k = 0; k < a.size(); ++k)
            os << (k ? "," : "") << a[k];
    };
    if (v.i != start.i)
        item("i") << v.i;
    if (v.r != start.r)
        item("r") << v.r;
    if (v.d != start.d)
        item("d") << v.d;
    if (v.l != start.l)
        item("l") << (v.l ? 'T' : 'F');
    if (v.s != start.s)
        item("s") << '[' << v.s << ']';
    if (v.a != start.a) {
        item("a");
        list(v.a);
    }
    if (v.n != start.n) {
        item("n");
        list(v.n);
    }
    return os.str();
}

TEST(Namelist, ReadsValuesOfEveryForm) {
    const std::pair<const char *, const char *> cases[] = {
        // Omitted keys keep their values; an empty group is fine.
        {"&GRP\n/\n", ""},
        {"&grp /", ""},
        // Commas, blanks and line ends separate; names ignore case.
        {"&Grp i = 3, R=2.5 d=1.d0\n l=.true. /", "i=3 r=2.5 d=1 l=T"},
        // Real forms: exponent letters E, D, Q; leading period; integer text.
        {"&GRP r = 1.0e-3 d = 2.5D+2 /", "r=0.001 d=250"},
        {"&GRP r = .5, d = -3 /", "r=0.5 d=-3"},
        {"&GRP r = 1., d = 1q0 /", "r=1 d=1"},
        // Signs and the ends of the integer range.
        {"&GRP i = +12 /", "i=12"},
        {"&GRP i = -2147483648 /", "i=-2147483648"},
        {"&GRP i = 2147483647 /", "i=2147483647"},
        // Logical forms.
        {"&GRP l = T /", "l=T"},
        {"&GRP l = .t. /", "l=T"},
        {"&GRP l = true /", "l=T"},
        {"&GRP l = .TRUE. l = .false. /", ""},
        {"&GRP l = .true., l = F /", ""},
        // Text: both quotes, padded, cut, doubled quote, separators inside.
        {"&GRP s = 'ab' /", "s=[ab      ]"},
        {"&GRP s = \"a/b, !c=d\" /", "s=[a/b, !c=]"},
        {"&GRP s = 'it''s' /", "s=[it's    ]"},
        {"&GRP s = '' /", "s=[        ]"},
        // Arrays: partial lists, repeat counts, element subscripts, empty values.
        {"&GRP a = 1.5, 2 /", "a=1.5,2,-1,-1"},
        {"&GRP a = 3*0.0 /", "a=0,0,0,-1"},
        {"&GRP a = 1, 2*5 9 /", "a=1,5,5,9"},
        {"&GRP a(3) = 7, 8 /", "a=-1,-1,7,8"},
        {"&GRP a = 1,,3 /", "a=1,-1,3,-1"},
        {"&GRP a = ,2 /", "a=-1,2,-1,-1"},
        {"&GRP a = 2*, 4 /", "a=-1,-1,4,-1"},
        {"&GRP n = 3*4 /", "n=4,4,4"},
        {"&GRP s = 1*'x' /", "s=[x       ]"},
        // Values over several lines; the later of two settings wins.
        {"&GRP a = 1,\n 2,\n 3 i = 1\n i = 2 /", "i=2 a=1,2,3,-1"},
        // Comments, other groups before and after, group closed mid-line.
        {"! header\n&OTHER i = 99 s = 'x' /\n&GRP ! this one\n i = 5 ! five\n/\n&GRP i = 6 /",
         "i=5"},
        // A group whose name only starts with ours is another group.
        {"&GRPX i = 1 /\n&GRP i = 2 /", "i=2"},
        // Windows line ends and tabs.
        {"&GRP\r\n\ti\t=\t4\r\n/\r\n", "i=4"},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        Vars v;
        ASSERT_NO_THROW(v.group().read(text));
        EXPECT_EQ(changed(v), expected);
    }
}

TEST(Namelist, RealsReadToTheNearestValueOfTheirType) {
    // 0.1 as a float read directly, not by way of a double.
    Vars v;
    v.group().read("&GRP r = 0.1, d = 0.1 /");
    EXPECT_EQ(v.r, 0.1f);
    EXPECT_EQ(v.d, 0.1);
    // Too small for a float: the nearest float, not an error.
    v.group().read("&GRP r = 1e-60 /");
    EXPECT_EQ(v.r, 0.0f);
}

struct Bad {
    const char *text;
    const char *why; // part of what()
};

TEST(Namelist, RejectsMissingGroupsUnknownKeysAndBadValues) {
    const Bad cases[] = {
        {"", "group not found"},
        {"&OTHER i = 1 /", "group not found"},
        {" ! &GRP i = 1 /", "group not found"},
        {"&GRP i = 1\n", "not closed"},
        {"&GRP i = 1\n&OTHER /", "not closed"},
        {"&GRP j = 1 /", "unknown key J"},
        {"&GRP j(2) = 1 /", "unknown key J"},
        {"&GRP i = 1.5 /", "bad value for I"},
        {"&GRP i = 2147483648 /", "bad value for I"},
        {"&GRP i = 12abc /", "bad value for I"},
        {"&GRP i = .true. /", "bad value for I"},
        {"&GRP r = abc /", "bad value for R"},
        {"&GRP r = 1.0e /", "bad value for R"},
        {"&GRP r = 0x1p3 /", "bad value for R"},
        {"&GRP r = 1e39 /", "bad value for R"},
        {"&GRP r = nan /", "bad value for R: nan"},
        {"&GRP r = -Infinity /", "bad value for R"},
        {"&GRP r = . /", "bad value for R"},
        {"&GRP l = 1 /", "bad value for L"},
        {"&GRP l = yes /", "bad value for L"},
        {"&GRP s = abc /", "text without quotes for S"},
        {"&GRP i = '3' /", "quoted text for I"},
        {"&GRP s = 'abc\n' /", "not closed on its line"},
        {"&GRP i = 1 2 /", "too many values for I: 2"},
        {"&GRP a = 5*1.0 /", "too many values for A: 5*1.0"},
        {"&GRP a(4) = 1, 2 /", "too many values for A"},
        {"&GRP a(5) = 1 /", "element out of range"},
        {"&GRP a(0) = 1 /", "element out of range"},
        {"&GRP i(1) = 1 /", "element out of range"},
        {"&GRP a = 0*1 /", "bad repeat count"},
        {"&GRP = 1 /", "expected key = value"},
        {"&GRP 5 /", "expected key = value"},
        {"&GRP i = = 1 /", "misplaced '='"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.text);
        Vars v;
        try {
            v.group().read(c.text);
            ADD_FAILURE() << "no error";
        } catch (const NamelistError &e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("GRP"), std::string::npos) << e.what();
        }
    }
}

TEST(Namelist, FindsAGroupWhereverTheTextBeforeItEnds) {
    // The group sought starts after another group's "/" on the same line, or
    // after text that only looks like a group start (in quotes, in a comment).
    const char *texts[] = {
        "&OTHER x = 1 / &GRP i = 3 /",
        "&OTHER x = 1 /&GRP i = 3 /",
        "&OTHER x = 1, y = 2\n / &GRP i = 3 /",
        "&OTHER s = 'a / &GRP i = 9 /' / &GRP i = 3 /",
        "&OTHER x = 1 ! / &GRP i = 9 /\n / &GRP i = 3 /",
        "&OTHER x = 1 / $GRP i = 3 /",
        "&OTHER x = 1\n&GRP i = 3 /", // an unclosed group ends at the next line's group
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        Vars v;
        EXPECT_NO_THROW(v.group().read(text));
        EXPECT_EQ(changed(v), "i=3");
    }
    // Text before the group start on its own line is not a group end.
    Vars v;
    EXPECT_THROW(v.group().read("x = 1 &GRP i = 3 /"), NamelistError);
}

// The namelist reader and the free-format records read numbers with one
// lexer: every text reads to the same bits in both, or fails in both; only
// a NaN or an infinity, which no setting means, the namelist reader refuses.
TEST(Namelist, NumbersReadAsTheFreeFormatRecordsReadThem) {
    const char *texts[] = {"1",      "-12",     "+3",         "1.5",        ".5",
                           "1.",     "2.5D+2",  "1.0e-3",     "1.0+3",      "1.0-3",
                           "7q1",    "-0.0",    "1e-40",      "1e-46",      "1e39",
                           "3.4e38", "Inf",     "-infinity",  "NaN",        "1e",
                           "e5",     "1.0.0",   "+",          "-",          "1.5x",
                           "0x1p3",  "1e99999", "2147483647", "2147483648", "-2147483648"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        const auto record = [&](auto &v) {
            std::istringstream in(t);
            tavren::FreeFormatReader r(in);
            try {
                r.read(v);
                return true;
            } catch (const tavren::TextReadError &) {
                return false;
            }
        };
        const auto listed = [&](auto &v) {
            try {
                NamelistGroup("G").add("V", v).read(std::string("&G v = ") + t + " /");
                return true;
            } catch (const NamelistError &) {
                return false;
            }
        };
        int i1 = 0, i2 = 0;
        const bool ri = record(i1), li = listed(i2);
        EXPECT_EQ(ri, li) << "integer";
        if (ri && li) {
            EXPECT_EQ(i1, i2);
        }
        float f1 = 0, f2 = 0;
        const bool rf = record(f1) && std::isfinite(f1), lf = listed(f2);
        EXPECT_EQ(rf, lf) << "real";
        if (rf && lf) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(f1), std::bit_cast<std::uint32_t>(f2));
        }
        double d1 = 0, d2 = 0;
        const bool rd = record(d1) && std::isfinite(d1), ld = listed(d2);
        EXPECT_EQ(rd, ld) << "double";
        if (rd && ld) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(d1), std::bit_cast<std::uint64_t>(d2));
        }
    }
}

TEST(Namelist, KeepsWhatWasReadBeforeAnError) {
    Vars v;
    EXPECT_THROW(v.group().read("&GRP i = 4, r = bad, d = 2 /"), NamelistError);
    EXPECT_EQ(v.i, 4);
    EXPECT_EQ(v.d, -7.0);
}

TEST(Namelist, ReadsGroupsInAnyOrderFromOneText) {
    const std::string text = "&SECOND x = 2 /\n&FIRST x = 1 /\n";
    int first = 0, second = 0;
    NamelistGroup("first").add("x", first).read(text);
    NamelistGroup("second").add("X", second).read(text);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(Namelist, ReportsTheKeysTheGroupGives) {
    // A key set to the value its variable had is still given; one the group
    // omits is not.
    int a = 0, b = 0, c = 0;
    std::vector<float> r(3, 0.0f);
    const auto given = NamelistGroup("G").add("A", a).add("B", b).add("C", c).add("R", r).read(
        "&G c = 0, R(2) = 1.0, a = 2, C = 3 /");
    EXPECT_EQ(given, (std::vector<std::string>{"C", "R", "A"}));
    EXPECT_EQ(c, 3);
}

TEST(Namelist, ReadsAFileWholeAndReportsAMissingOne) {
    const tavren::testing::ScratchDir dir;
    const auto path = dir.write("a.namelist", "&G\n k = 'v'\n/\n").string();
    std::string k;
    NamelistGroup("G").add("K", k, 3).read(tavren::read_namelist_file(path));
    EXPECT_EQ(k, "v  ");
    EXPECT_THROW(tavren::read_namelist_file((dir / "none").string()), NamelistError);
    // A directory is no empty namelist (whose groups would all be missing).
    std::filesystem::create_directory(dir / "sub.namelist");
    try {
        (void)tavren::read_namelist_file((dir / "sub.namelist").string());
        ADD_FAILURE() << "a directory was read as a namelist";
    } catch (const NamelistError &e) {
        EXPECT_NE(std::string(e.what()).find("sub.namelist: it is a directory"), std::string::npos)
            << e.what();
    }
}

} // namespace
