#pragma once
// The tools' fatal stop and exit statuses.
//
// A tool ends in one of three ways: normally (exit 0), through hydro_stop
// (stop code 999, which the shell sees as 231), or through another error
// (usage, a file that cannot be read or written): exit_failure, never 0.

#include <string_view>

namespace tools_common {

inline constexpr int kStopCode = 999;  // the tools' hydro_stop
inline constexpr int kExitFailure = 1; // any other error

// Prints " Stoped du to " and the message without its trailing blanks on
// standard output, then ends the program with stop code 999.
[[noreturn]] void hydro_stop(std::string_view message);

// Prints the line (one leading blank) on standard error and exits with code
// (non-zero).
[[noreturn]] void fail(std::string_view message, int code = kExitFailure);

} // namespace tools_common
