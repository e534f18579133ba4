/*
 * Lays numbers and text out in fields of a given width, padding with blanks. Numbers are
 * right-aligned by a shared helper that fills the field with asterisks when they do not fit,
 * whereas text is cut without a mark.
 */
#include "support/fixed_width.hpp"

#include <cmath>
#include <cstdio>

namespace tavren {

namespace {

std::string stars(int width) {
    return std::string(static_cast<std::size_t>(width > 0 ? width : 0), '*');
}

// A negative width takes the overflow branch and yields an empty string, so the subtraction below
// cannot wrap.
std::string right(std::string s, int width) {
    if (static_cast<int>(s.size()) > width) {
        return stars(width);
    }
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

} // namespace

std::string fixed_int(long long value, int width) {
    return right(std::to_string(value), width);
}

std::string fixed_real(double value, int width, int decimals) {
    if (!std::isfinite(value)) {
        return stars(width);
    }
    // The largest double has 309 integer digits; with sign, point and terminator, 200 decimals
    // still fit.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s(buf);
    // A rounded negative zero prints as "-0.00" in C; formatted output of
    // Fortran style shows "-0.00" too, so it is kept.
    if (static_cast<int>(s.size()) > width) {
        // Drop the optional leading zero ("0.5" -> ".5", "-0.5" -> "-.5").
        if (s.rfind("0.", 0) == 0) {
            s.erase(0, 1);
        } else if (s.rfind("-0.", 0) == 0) {
            s.erase(1, 1);
        }
    }
    // At width 3 with two decimals, 0.25 becomes ".25", but 1.25 becomes "***".
    return right(std::move(s), width);
}

std::string fixed_text(std::string_view text, int width) {
    std::string s(text.substr(0, static_cast<std::size_t>(width > 0 ? width : 0)));
    s.resize(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
    return s;
}

// Overlong text keeps its tail, unlike fixed_text: "abcdef" at width 4 gives "cdef".
std::string right_text(std::string_view text, int width) {
    if (static_cast<int>(text.size()) >= width) {
        return std::string(text.substr(text.size() - static_cast<std::size_t>(width)));
    }
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + std::string(text);
}

} // namespace tavren
