#pragma once
// Fixed-length text fields.
//
// In memory text is std::string. Where behaviour depends on a field's declared
// length (19-character dates, 256-character file names whose trailing blanks
// matter), fit_text pads with blanks or cuts to exactly n characters.
#include <string>
#include <string_view>

namespace tavren {

// The text padded with blanks, or cut, to exactly n characters.
std::string fit_text(std::string_view s, std::size_t n);

// Length without trailing blanks.
std::size_t len_trim(std::string_view s);

// Text without leading and trailing blanks.
std::string trim(std::string_view s);

// Upper-case copy (ASCII).
std::string upper(std::string_view s);

} // namespace tavren
