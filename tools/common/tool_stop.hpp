#pragma once
// The tools' fatal stop and exit statuses.
//
// A tool ends in one of three ways: normally (exit 0), through hydro_stop
// (stop code 999, which the shell sees as 231), or through another error
// (usage, a file that cannot be read or written): kExitFailure, never 0.

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {
class TextReadError;
}

namespace tools_common {

inline constexpr int kStopCode = 999;  // the tools' hydro_stop
inline constexpr int kExitFailure = 1; // any other error

// Prints " Stoped du to " and the message without its trailing blanks on
// standard output, then ends the program with stop code 999.
[[noreturn]] void hydro_stop(std::string_view message);

// Prints the line (one leading blank) on standard error and exits with code
// (non-zero).
[[noreturn]] void fail(std::string_view message, int code = kExitFailure);

// A normal end with a stop message (" First time and create the new parm
// file. "): the message on standard output, exit 0.
[[noreturn]] void stop_normally(std::string_view message);

// Ends the program with a stop code (after the caller printed its message);
// the status the shell sees is the code modulo 256, made non-zero.
[[noreturn]] void stop_with_code(int code);

// The first line every tool prints: " narg = " and the argument count.
void print_narg(int narg);

// A wrong argument count: prints the usage lines (free-format, one leading
// blank each) and ends with kExitFailure; nothing has been read or written.
[[noreturn]] void usage_stop(std::initializer_list<std::string_view> lines);

// Numbers read from argument texts in free format ("3", " 3 ", "3,"); a text
// that does not read as the number ends the tool with a read error naming
// the argument (its position, 1-based).
int read_int_arg(std::string_view text, int position);
float read_real_arg(std::string_view text, int position);
// A grid spacing in meters (argument `name` at position): 0 or below would
// place no point on the grid, so it ends the tool ("argument P: NAME = "TEXT"
// is not a positive grid spacing (meters); no file changed").
float read_spacing_arg(std::string_view text, int position, std::string_view name);

// Outputs that are renamed into place as a group: a target that is a
// directory cannot be renamed over and would stop the renames halfway, so
// every target is checked before the first rename; one that is a directory
// ends the tool ("<who>: <target> is a directory and cannot be replaced (no
// file changed)"; who may be empty).
void require_replaceable(std::initializer_list<std::string> targets, std::string_view who = {});
// The same check where the outputs' temporaries are written already: it
// throws std::runtime_error with that message, so that the writers unwind
// and remove their temporaries (run_guarded then ends the tool with it).
void check_replaceable(std::initializer_list<std::string> targets, std::string_view who = {});

// What a failed group of renames leaves: "no file changed", or "already
// replaced:" and the files it had already put in place.
std::string replaced_state(const std::vector<std::string> &replaced);

// The reason a reader of one line of a text gives for its error, without
// its own "<name>, line 1: " (the caller names the line of the whole text).
std::string line_read_reason(const tavren::TextReadError &e);

// Runs a tool's body: an exception that escapes it (a netCDF or text error
// of a read or write) ends the tool through fail() with its message, so
// every failure exits non-zero with a message naming file and item.
template <class Body> int run_guarded(Body &&body) {
    try {
        body();
    } catch (const std::exception &e) {
        fail(e.what());
    }
    return 0;
}

} // namespace tools_common
