#pragma once
// lagfunction: the wait for a late forcing file.
//
// At the one date WAITDATE (nlst_rt(1), group LAGCHECK_NLST), with CHECKLAG
// not 0, it tests for the flag file LAGFLAGFILE up to WAITMAXTIME /
// SLEEPSECONDS times, sleeping SLEEPSECONDS after each test and returning
// after the sleep that followed a test that found the file; when no test
// finds it (or there is no attempt) the run stops with "failed to get the
// forcing data. ". At any other date, or with CHECKLAG 0, it returns at once.
// A SLEEPSECONDS below 1 with CHECKLAG set stops the run at the first call.
//
// The namelist reader stores none of the LAGCHECK_NLST keys, so in a run
// CHECKLAG is 0 and the routine returns at once; a host (or a test) sets the
// fields. The file test and the sleep go through replaceable hooks, so a test
// never waits.

#include <functional>
#include <string>
#include <string_view>

namespace lag_function {

struct Hooks {
    std::function<bool(const std::string &path)> file_exists; // empty: std::filesystem
    std::function<void(int seconds)> sleep;                   // empty: the calling thread sleeps
};

// Installs the hooks; returns the previous ones.
Hooks set_hooks(Hooks hooks);

// Back to the platform's file test and sleep (tests).
void clear_state();

} // namespace lag_function

void lagfunction(std::string_view date);
