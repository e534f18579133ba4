// Free-format records of the tools, against worked examples of their layout.
#include "support/list_directed.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tavren::list_int;
using tavren::list_real;
using tavren::ListRecord;

// Integers fill 12 columns, right-justified, so -1234567890 leaves one blank in front. Reals carry
// seven significant digits in 15 columns: 40.5 prints as 40.50000 with four blanks where an
// exponent would stand. The pairs probe the switch to exponent form: 0.1 and 9999999 stay fixed,
// while 0.05, zero and -12345678 take E.
TEST(ListDirected, Fields) {
    EXPECT_EQ(list_int(3), "           3");
    EXPECT_EQ(list_int(-99), "         -99");
    EXPECT_EQ(list_int(-1234567890), " -1234567890");
    const std::pair<float, const char *> reals[] = {
        {40.5f, "   40.50000    "},        {-105.25f, "  -105.2500    "},
        {0.05f, "  5.0000000E-02"},        {0.0f, "  0.0000000E+00"},
        {-12345678.0f, " -1.2345678E+07"}, {0.1f, "  0.1000000    "},
        {1523.5f, "   1523.500    "},      {99.9999999f, "   100.0000    "},
        {9999999.0f, "   9999999.    "},   {-0.25f, " -0.2500000    "},
    };
    for (const auto &[v, text] : reals) {
        SCOPED_TRACE(text);
        EXPECT_EQ(list_real(v), text);
        EXPECT_EQ(list_real(v).size(), 15u);
    }
}

// Text after a number gets a blank before it, a number after text gets none. Text that opens a
// record also gets a blank, but the number opening the first record does not. In the third record
// the blank before </name> therefore adds to the text's own, giving two.
TEST(ListDirected, Records) {
    ListRecord a;
    a << 40.5f << "," << -105.25f << "," << 3 << ",(ii,jj)" << 12 << "," << 345;
    EXPECT_EQ(a.str(),
              "   40.50000     ,  -105.2500     ,           3 ,(ii,jj)          12 ,         345");
    ListRecord b;
    b << "<name>"
      << "STN01"
      << "</name>";
    EXPECT_EQ(b.str(), " <name>STN01</name>");
    ListRecord c;
    c << "<name>" << 7 << " </name>";
    EXPECT_EQ(c.str(), " <name>           7  </name>");
    ListRecord d;
    d << "(elev,lat,lonin,order,i,j) " << 1523.5f << "," << 40.5f << "," << -105.25f << "," << 3
      << "," << 12 << "," << 7;
    EXPECT_EQ(d.str(),
              " (elev,lat,lonin,order,i,j)    1523.500     ,   40.50000     ,  -105.2500     ,"
              "           3 ,          12 ,           7");
}

} // namespace
