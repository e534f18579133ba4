#pragma once
// The fatal stop of the main program.
//
// hydro_stop writes the fatal message to the calling process's message stream,
// and the same lines to its standard error (the terminal of a run whose
// messages go to a diagnostic file), and ends the run. It ends it through two layers:
//   - the installed hook (set_abort_hook), when there is one: a test installs
//     one that throws, to check a fatal path in-process;
//   - otherwise the default end (set_default_abort). support/ knows no MPI, so
//     out of the box that ends this process with status 1 (what a tool wants);
//     mpp_land_init replaces it with the MPI abort of every process.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

[[noreturn]] void hydro_stop(std::string_view message);

namespace tavren {

using AbortHook = std::function<void()>;

// Installs the hook hydro_stop calls to end the run; returns the previous one.
// An empty hook restores the default end.
AbortHook set_abort_hook(AbortHook hook);

// Replaces the default end (used while no hook is installed); returns the
// previous one. An empty one restores exit status 1.
AbortHook set_default_abort(AbortHook end);

// What the default end does first, once, on the process that stops: puts
// into place what is complete of an output that spans many steps (the
// routing-grid file of a whole run), which the abort would otherwise leave
// under its temporary name. Not run when a hook is installed (tests); its
// failures are ignored. Returns the previous one; empty: none.
AbortHook set_stop_salvage(AbortHook salvage);
// Calls the installed abort hook, or the default end when none is installed.
void call_abort_hook();

// This module's clear_state (tests): the default hook, no message kept.
void clear_stop_state();

// What the throwing test hook throws: carries the first message line.
struct FatalStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installs a hook that throws FatalStop while it is in scope (tests).
class ThrowOnStop {
  public:
    ThrowOnStop();
    ~ThrowOnStop();
    ThrowOnStop(const ThrowOnStop &) = delete;
    ThrowOnStop &operator=(const ThrowOnStop &) = delete;

  private:
    AbortHook previous_;
};

// Removes trailing blanks (fixed-length text fields are blank-padded).
std::string_view trim_trailing(std::string_view s);

} // namespace tavren
