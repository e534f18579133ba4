// The coupled build's text routines and host-service substitutes.
#include "coupled_build/jqt_string_utilities.hpp"
#include "coupled_build/module_zom_utilities.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace jqt_string_utilities;

// Expected values for routines that return fixed-length text: the trailing blanks count in the
// comparison.
std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

TEST(StringUtilities, Strrep) {
    struct Case {
        std::string str, old_text, new_text, result;
    };
    // Each result is as long as its str. In the first row the two added dots use up the two
    // trailing blanks, so seven characters stay seven.
    const Case cases[] = {
        {"a.b.c  ", ".", "..", "a..b..c"}, // text put in is not searched again
        {"x-y-z", "-", "", "xyz  "},       // removal pads with blanks
        {"abc", "q", "zz", "abc"},         // not found: unchanged
        {"aaaa", "aa", "b", "bb  "},       // scanned once, left to right
        {"ab   ", "b", "xyzxyz", "axyzx"}, // cut to the text's length
        {"abc", "", "x", "abc"},           // empty search text: no change
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.str + " / " + c.old_text + " / " + c.new_text);
        // strrep changes its argument in place, so it gets a copy of the const row.
        std::string s = c.str;
        strrep(s, c.old_text, c.new_text);
        EXPECT_EQ(s, c.result);
    }
}

TEST(StringUtilities, CaseAndBlanks) {
    // The characters next to the letters in ASCII (` and { here, @ and [ below) must come back
    // unchanged, which catches a range one too wide.
    EXPECT_EQ(upcase("abc{xyz}`"), padded("ABC{XYZ}`", 256));
    EXPECT_EQ(downcase("ABC[XYZ]@"), padded("abc[xyz]@", 256));
    EXPECT_EQ(upcase("   "), std::string(256, ' '));
    EXPECT_EQ(upcase(std::string(300, 'a')), std::string(256, 'A'));
    EXPECT_EQ(unblank(" a b\tc "), padded("abc", 1024));
    EXPECT_EQ(unblank(std::string(1100, 'q')), std::string(1024, 'q'));
}

TEST(HostStubs, MessagesAndBroadcasts) {
    testing::internal::CaptureStdout();
    module_zom_utilities::zom_message("hello   ");
    module_zom_utilities::zom_debug(0, "level 0");
    module_zom_utilities::zom_debug(1000, "level 1000");
    // Each message gets one leading blank and loses its trailing ones; the debug level, 0 or 1000,
    // filters nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " hello\n level 0\n level 1000\n");
    float buf[3] = {1, 2, 3};
    module_zom_utilities::zom_dm_bcast_real(buf, 3, 0);
    EXPECT_EQ(buf[2], 3.0f);
}

TEST(HostStubsDeathTest, AbortsEndTheProgram) {
    // EXPECT_EXIT runs the call in a child process, so the test program survives the exit; the
    // pattern is matched against the child's stderr.
    EXPECT_EXIT(module_zom_utilities::zom_abort(), testing::ExitedWithCode(1), "zom_abort");
    EXPECT_EXIT(module_zom_utilities::zom_error_fatal("bad input  "), testing::ExitedWithCode(1),
                "zom_abort");
    // Text of only blanks and tabs is fatal here, whereas upcase returns it as blanks.
    EXPECT_EXIT(unblank(" \t "), testing::ExitedWithCode(1),
                "FATAL ERROR: In unblank\\(\\) - String is all blanks\\.");
}

} // namespace
