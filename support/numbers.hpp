#pragma once
// Numbers written as text: the one lexer behind the namelist reader and the
// free-format records (and their fixed-column fields).
//
// Integer: an optional sign, then decimal digits, and nothing else.
// Real: an optional sign, digits with an optional decimal point (at least one
// digit), then an optional exponent given by a letter E, D or Q (either case)
// or by a bare sign, then a signed or unsigned integer ("1.5", ".5", "1.",
// "2.5D+2", "1.0e-3", "1.0+3"); or the words Inf, Infinity or NaN (either case,
// with an optional sign). A value is read to the nearest value of its type;
// one too large for the type is out of range, one too small for it reads as
// zero.

#include <string_view>

namespace tavren {

enum class NumberParse { ok, bad, out_of_range };

NumberParse parse_integer(std::string_view s, long long &v);

// T is float or double. With `implied` > 0, a real written without a decimal
// point has its last `implied` digits after the point ("12345" with 4 implied
// decimals is 1.2345), as formatted fields with implied decimals are read.
template <class T> NumberParse parse_real(std::string_view s, T &v, int implied = 0);

} // namespace tavren
