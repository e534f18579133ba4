/*
 * Checks the message records, the fatal stop and the text helpers. Messages are captured in a
 * stream object and compared whole. For the stop, a hook turns the end of the process into a
 * FatalStop exception that the test can catch; the default end is observed through death tests in
 * child processes instead.
 */
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

#include <gtest/gtest.h>

#include "tests/support/capture_messages.hpp"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {
using Capture = tavren::testing::CapturedMessages;
} // namespace

TEST(Messages, RecordsAreListDirected) {
    Capture c;
    tavren::msg_record("dt =", 3600, 0.5f, 1.0e-7, true, 10.0f, 300.0);
    EXPECT_EQ(c.os.str(), " dt = 3600 0.5 1e-07 T 10 300\n");
}

TEST(Messages, RealsReadBackExactly) {
    // The text must carry enough digits for std::stof to return the same float, which 1/3 tests
    // hardest. The literal 16777217 is already rounded to 16777216 as a float.
    for (float v : {0.1f, 1.0f / 3.0f, 16777217.0f, -2.5e-30f}) {
        const std::string s = tavren::record(v);
        EXPECT_EQ(std::stof(s), v) << s;
    }
}

TEST(HydroStop, WritesFourLinesThenAborts) {
    Capture c;
    tavren::ThrowOnStop hook;
    ::testing::internal::CaptureStderr();
    // The blanks after x.nc are cut, as the first expected line shows.
    EXPECT_THROW(hydro_stop("file missing: x.nc   "), tavren::FatalStop);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string lines = " The job is stopped due to the fatal error. file missing: x.nc\n"
                              " ---\n"
                              " FATAL ERROR! Program stopped. Recompile with environment variable "
                              "HYDRO_D set to 1 for enhanced debug information.\n"
                              " \n";
    EXPECT_EQ(c.os.str(), lines);
    // The same lines reach standard error, whatever the message stream is.
    EXPECT_EQ(err, lines);
}

TEST(HydroStop, BlankMessageLeavesTheFirstLineAlone) {
    Capture c;
    tavren::ThrowOnStop hook;
    EXPECT_THROW(hydro_stop("     "), tavren::FatalStop);
    EXPECT_EQ(c.os.str().substr(0, c.os.str().find('\n')),
              " The job is stopped due to the fatal error. ");
}

// The salvage runs once before the default end, a failing one does not keep
// the run from ending, and a test's hook skips it.
TEST(HydroStop, SalvageRunsOnceBeforeTheDefaultEnd) {
    // The threadsafe style starts the test program anew for the child, rather than continuing from
    // a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto salvage_then_stop = [](bool throws) {
        Capture c;
        tavren::set_stop_salvage([throws] {
            std::cerr << "salvaged" << std::endl;
            if (throws)
                throw std::runtime_error("no room");
            // Stopping inside the salvage must end the run with the second message, not start the
            // salvage again, which would recurse without end.
            hydro_stop("stopped again inside the salvage");
        });
        hydro_stop("forcing file missing");
    };
    EXPECT_EXIT(salvage_then_stop(false), ::testing::ExitedWithCode(1),
                "forcing file missing(.|\n)*salvaged(.|\n)*stopped again inside the salvage");
    EXPECT_EXIT(salvage_then_stop(true), ::testing::ExitedWithCode(1),
                "forcing file missing(.|\n)*salvaged");
    {
        Capture c;
        tavren::ThrowOnStop hook;
        bool ran = false;
        tavren::set_stop_salvage([&ran] { ran = true; });
        EXPECT_THROW(hydro_stop("x"), tavren::FatalStop);
        EXPECT_FALSE(ran);
        // The salvage holds a reference to ran, so it is taken out before that local goes out of
        // scope.
        tavren::set_stop_salvage(nullptr);
    }
}

TEST(Text, FitTrimUpper) {
    EXPECT_EQ(tavren::fit_text("abc", 5), "abc  ");
    EXPECT_EQ(tavren::fit_text("abcdef", 3), "abc");
    EXPECT_EQ(tavren::len_trim("ab  "), 2u);
    EXPECT_EQ(tavren::len_trim("   "), 0u);
    EXPECT_EQ(tavren::trim("  a b  "), "a b");
    EXPECT_EQ(tavren::upper("Ab1"), "AB1");
}
