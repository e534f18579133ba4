/*
 * Works out each result in a separate string, then brings it to its fixed length through one
 * shared helper. The two case routines run the same loop and differ only in the letter ranges they
 * pass.
 */
#include "coupled_build/jqt_string_utilities.hpp"

#include <cstdlib>
#include <iostream>

#include "support/hydro_stop.hpp"

namespace jqt_string_utilities {

namespace {

constexpr std::size_t kUnblankLength = 1024;
constexpr std::size_t kCaseLength = 256;

// resize both pads and cuts: for n = 4, "ab" gains two blanks and "abcdef" becomes "abcd".
std::string fit(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

std::string shift_case(std::string_view str, char from, char to) {
    const std::string_view t = tavren::trim_trailing(str);
    std::string out(t.substr(0, kCaseLength));
    for (char &c : out) {
        // Relies on the 26 letters having consecutive codes: in ASCII 'c' gives 99 - 97 + 65 = 67,
        // 'C'.
        if (c >= from && c < from + 26) {
            c = static_cast<char>(c - from + to);
        }
    }
    return fit(std::move(out), kCaseLength);
}

} // namespace

void strrep(std::string &str, std::string_view old_text, std::string_view new_text) {
    if (old_text.empty()) {
        // Nothing to find: a scan for it would never move on.
        return;
    }
    const std::size_t length = str.size();
    std::string out;
    out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        // Near the end substr returns a shorter piece, which cannot match. Replacing "aa" by "b"
        // in "aaa" gives "ba", then one blank.
        if (std::string_view(str).substr(i, old_text.size()) == old_text) {
            out += new_text;
            i += old_text.size();
        } else {
            out += str[i];
            ++i;
        }
    }
    str = fit(std::move(out), length);
}

std::string unblank(std::string_view str) {
    std::string out;
    for (const char c : str) {
        if (c != ' ' && c != '\t') {
            out += c;
        }
    }
    if (out.empty()) {
        std::cout.flush();
        std::cerr << "FATAL ERROR: In unblank() - String is all blanks." << std::endl;
        std::exit(1);
    }
    if (out.size() > kUnblankLength) {
        out.resize(kUnblankLength);
    }
    return fit(std::move(out), kUnblankLength);
}

std::string upcase(std::string_view str) {
    return shift_case(str, 'a', 'A');
}

std::string downcase(std::string_view str) {
    return shift_case(str, 'A', 'a');
}

} // namespace jqt_string_utilities
