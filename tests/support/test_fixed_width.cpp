// Fixed-column fields: right-justified, asterisks when a value does not fit.
#include "support/fixed_width.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct RealCase {
    double value;
    int width, decimals;
    const char *text;
};

TEST(FixedWidth, RealFields) {
    // A zero before the point is given up when the field is one column short: 0.5 with two
    // decimals is "0.50" in four columns and ".50" in three. 123456.7 needs nine columns for
    // "123456.70", so eight give asterisks.
    const RealCase cases[] = {
        {3.14159, 8, 3, "   3.142"},   {-0.5, 6, 2, " -0.50"},
        {0.5, 4, 2, "0.50"},           {0.5, 3, 2, ".50"},
        {-0.5, 4, 2, "-.50"},          {123456.7, 8, 2, "********"},
        {12.3, 11, 1, "       12.3"},  {-9999.0, 11, 1, "    -9999.0"},
        {40.0, 12, 6, "   40.000000"}, {-105.5, 12, 6, " -105.500000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tavren::fixed_real(c.value, c.width, c.decimals), c.text);
    }
    // NaN and infinity have no digits to print and fill the field with asterisks.
    EXPECT_EQ(tavren::fixed_real(std::nan(""), 5, 1), "*****");
    EXPECT_EQ(tavren::fixed_real(std::numeric_limits<double>::infinity(), 3, 1), "***");
}

TEST(FixedWidth, IntegerAndTextFields) {
    EXPECT_EQ(tavren::fixed_int(42, 6), "    42");
    EXPECT_EQ(tavren::fixed_int(-9999, 8), "   -9999");
    EXPECT_EQ(tavren::fixed_int(123456, 5), "*****");
    EXPECT_EQ(tavren::fixed_text("id", 5), "id   ");
    // Text that is too long loses its end, where a number would turn into asterisks.
    EXPECT_EQ(tavren::fixed_text("station", 3), "sta");
    EXPECT_EQ(tavren::right_text("ab", 4), "  ab");
}

} // namespace
