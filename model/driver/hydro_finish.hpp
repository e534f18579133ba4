#pragma once
// Normal end of the main program, and the barrier-and-print debugging aid.
#include <string_view>

// Publishes the outputs still open and waits until the I/O process has
// written every file behind it (a failure stops the run, before any process
// reports success); then prints the end line on every process, waits for
// all, finalises MPI and ends the program with status 0.
[[noreturn]] void hydro_finish();

// Writes the message to this process's check stream (file "check." plus 60 +
// the process number), then waits at the barrier of all processes.
void check(std::string_view message);
