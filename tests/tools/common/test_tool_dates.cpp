// The tools' date routines give the main program's results, and a bad date
// ends the tool with the tools' stop code.
#include "model/config/module_date_utils_rt.hpp"
#include "tools/common/tool_dates.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace model = module_date_utils_rt;
namespace tc = tools_common;

// out_len sets the length of the string handed to the routines. It equals the length of odate
// except in the last row, where a date of 10 characters is to fill 19.
struct NewDateCase {
    const char *odate;
    int idt;
    std::size_t out_len;
};

TEST(ToolDates, NewDateMatchesModelAndBothNames) {
    const NewDateCase cases[] = {
        {"2000-02-28_23:59:59", 1, 19},
        {"2001-01-01_00:00:00", -1, 19},
        {"19991231", 1, 8},
        {"2012-02-28_12", 36, 13},
        {"2020-03-01_00:00:00.25", -50, 22},
        {"202001010000", 1440 * 366, 12},
        {"2000-02-28", 1, 19},
    };
    // The strings have their full length before the calls, and each routine writes into its own,
    // so no result can come from an earlier call.
    for (const auto &c : cases) {
        std::string m(c.out_len, ' '), t(c.out_len, ' '), t2(c.out_len, ' ');
        model::geth_newdate(m, c.odate, c.idt);
        tc::geth_newdate(t, c.odate, c.idt);
        tc::geth_newdate2(t2, c.odate, c.idt);
        EXPECT_EQ(t, m) << c.odate << " + " << c.idt;
        EXPECT_EQ(t2, m) << c.odate << " + " << c.idt;
    }
    // Agreement with the model would also hold if both were wrong in the same way, so one leap day
    // is checked against a fixed date.
    std::string leap(10, ' ');
    tc::geth_newdate(leap, "2000-02-28", 1);
    EXPECT_EQ(leap, "2000-02-29");
}

TEST(ToolDates, DifferencesAndTablesMatchModel) {
    const char *pairs[][2] = {{"2001-03-01_00:00:00", "2000-02-28_00:00:00"},
                              {"2000-01-01_00", "2000-01-02_06"},
                              {"20000301", "20000201"}};
    for (const auto &p : pairs) {
        int m = 0, t = 0;
        model::geth_idts(p[0], p[1], m);
        tc::geth_idts(p[0], p[1], t);
        EXPECT_EQ(t, m) << p[0] << " - " << p[1];
    }
    // The result is the first date minus the second, in hours for dates that end with the hour: a
    // day and six hours backwards is -(24 + 6) = -30.
    int h = 0;
    tc::geth_idts("2000-01-01_00", "2000-01-02_06", h);
    EXPECT_EQ(h, -30);
    // 1900 and 2100 are century years without a leap day in the Gregorian calendar, and 2000 is
    // one with it. 3600 and 7200 are divisible by 400 too; what is asked here is just that both
    // sides agree.
    for (int y : {1900, 2000, 2004, 2100, 3600, 7200})
        EXPECT_EQ(tc::nfeb(y), model::nfeb(y)) << y;
    for (const char *d : {"2000-02-01", "1900-02-15", "2021-04-30"})
        EXPECT_EQ(tc::nmdays(d), model::nmdays(d)) << d;
    // Besides matching the model, each abbreviation has to lead back to its own month number.
    for (int k = 1; k <= 12; ++k) {
        EXPECT_EQ(tc::mm_to_monthabbr(k), model::mm_to_monthabbr(k));
        EXPECT_EQ(tc::monthabbr_to_mm(tc::mm_to_monthabbr(k)), k);
    }
    for (const char *in : {"2000-01-02_03:04:05", "20000102030405", "2000-01-02", "2000010203"}) {
        std::string m(19, ' '), t(19, ' ');
        model::swap_date_format(in, m);
        tc::swap_date_format(in, t);
        EXPECT_EQ(t, m) << in;
    }
}

TEST(ToolDatesDeath, BadDatesEndWithTheToolsStop) {
    // The threadsafe style starts the test program afresh for each death test and runs it up to
    // the statement, instead of running the statement straight after a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stop = testing::ExitedWithCode(231);
    EXPECT_EXIT(
        {
            std::string n(19, ' ');
            tc::geth_newdate(n, "2000-1", 1);
        },
        stop, "");
    // Each date is acceptable by itself; the stop comes from mixing the form with dashes and the
    // form without.
    EXPECT_EXIT(
        {
            int d = 0;
            tc::geth_idts("2000-01-01", "20000101", d);
        },
        stop, "");
    // Month names are case-sensitive, and 13 below is the first number past the table.
    EXPECT_EXIT(tc::monthabbr_to_mm("jan"), stop, "");
    EXPECT_EXIT(tc::mm_to_monthabbr(13), stop, "");
    EXPECT_EXIT(tc::nmdays("2000-13-01"), stop, "");
    EXPECT_EXIT(
        {
            std::string o(8, ' ');
            tc::swap_date_format("2000-01", o);
        },
        stop, "");
}

} // namespace
