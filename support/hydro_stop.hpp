#pragma once
// The fatal stop of the main program.
//
// hydro_stop writes the fatal message to the calling process's message stream
// and ends every process of the run. The abort goes through a replaceable hook
// so that a unit test can install one that throws and check a fatal path
// in-process; the default hook aborts MPI with error code 1 (the communicator
// of every exchange is MPI_COMM_WORLD), or exits with status 1 when MPI is not
// running.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

[[noreturn]] void hydro_stop(std::string_view message);

namespace tavren {

using AbortHook = std::function<void()>;

// Installs the hook hydro_stop calls to end the run; returns the previous one.
// An empty hook restores the default.
AbortHook set_abort_hook(AbortHook hook);

// Calls the installed abort hook (the default: MPI_Abort with code 1).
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
