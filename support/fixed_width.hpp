#pragma once
// Fixed-column fields of formatted text records (the station and pair files,
// "staticData.txt", tables the tools write): each field is right-justified in
// its width, and a value that does not fit fills the field with asterisks,
// as formatted output does.
//
//   fixed_int(42, 6)          "    42"
//   fixed_real(3.14159, 8, 3) "   3.142"     (Fw.d: d decimals, rounded)
//   fixed_real(-0.5, 6, 2)    " -0.50"
//   fixed_real(123456.7, 8, 2) "********"
//   fixed_text("id", 5)       "id   "        (Aw: left, blank-padded or cut)

#include <string>
#include <string_view>

namespace tavren {

// Iw: the integer right-justified in w characters.
std::string fixed_int(long long value, int width);

// Fw.d: the value rounded to d decimals, right-justified in w characters; a
// leading "0" before the point is dropped when only that makes it fit
// (so F4.2 of 0.5 is "0.50" and F3.2 of 0.5 is ".50"). NaN and infinities
// give asterisks.
std::string fixed_real(double value, int width, int decimals);

// Aw: the text left-justified in w characters, blank-padded or cut.
std::string fixed_text(std::string_view text, int width);

// Iw right-justified text (for names set in a right-aligned column).
std::string right_text(std::string_view text, int width);

} // namespace tavren
