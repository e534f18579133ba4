/*
 * Blank-padding, trimming and case helpers that return a new string or a length and leave the
 * caller's text unchanged.
 */
#include "text.hpp"

#include <cctype>

namespace tavren {

std::string fit_text(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, std::min(s.size(), n)));
    r.resize(n, ' ');
    return r;
}

std::size_t len_trim(std::string_view s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? 0 : e + 1;
}

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    // Both positions are inclusive, hence the + 1: "  ab " gives b 2, e 3 and two characters.
    return std::string(s.substr(b, e - b + 1));
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char &c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

} // namespace tavren
