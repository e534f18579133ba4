#pragma once
// Substitutes for a host framework's services, so that code written against
// them links and runs without the framework: messages go to standard output,
// broadcasts do nothing (each process keeps its own values), aborts end the
// program with a non-zero status and the text "zom_abort".

#include <string_view>

namespace module_zom_utilities {

// One free-format line (a leading blank) holding the message without its
// trailing blanks.
void zom_message(std::string_view message);
// As zom_message; every level is printed.
void zom_debug(int level, std::string_view message);

// The framework's broadcasts: no effect on their arguments.
template <class... Args> void zom_dm_bcast_real(Args &&...) {}
template <class... Args> void zom_dm_bcast_integer(Args &&...) {}
template <class... Args> void zom_dm_bcast_string(Args &&...) {}

// Ends the program with the text "zom_abort".
[[noreturn]] void zom_abort();
// " FATAL ERROR: " and the message on standard output (flushed), then as
// zom_abort.
[[noreturn]] void zom_error_fatal(std::string_view message);

} // namespace module_zom_utilities
