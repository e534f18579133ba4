#pragma once
// Text routines of the host-coupled build, on fixed-length, blank-padded
// texts (the way the system holds names and file names).

#include <string>
#include <string_view>

namespace jqt_string_utilities {

// Replaces every occurrence of old_text in str (scanned once from the start;
// text put in is never searched again) by new_text, then cuts or pads the
// result with blanks to str's length. Both texts count at their full
// length, trailing blanks included. An empty old_text changes nothing.
void strrep(std::string &str, std::string_view old_text, std::string_view new_text);

// Every character of str that is neither a blank nor a tab, in order, padded
// with blanks to 1024 characters (cut there when more remain). A text of
// blanks and tabs only stops the program.
std::string unblank(std::string_view str);

// The trimmed text with a..z turned to A..Z (upcase) or A..Z to a..z
// (downcase), every other character unchanged, padded with blanks to 256
// characters (cut there when longer).
std::string upcase(std::string_view str);
std::string downcase(std::string_view str);

} // namespace jqt_string_utilities
