#pragma once
// Runs a program (a tool under test) in the current directory and collects
// its exit status and what it printed. The program is started directly
// (fork and exec, no shell), so arguments reach it exactly as given.
//
//   auto r = run_tool(BIASMAKE_EXE, {"chrt.nc", "obs.txt", "1", "201506011300"});
//   EXPECT_EQ(r.status, 0) << r.out << r.err;
//
// A test program gets a tool's path from its registration, e.g.
//   target_compile_definitions(test_x PRIVATE BIASMAKE_EXE="$<TARGET_FILE:biasmake>")
// (and add_dependencies(test_x biasmake)).
#include <string>
#include <vector>

namespace tavren::testing {

struct ToolResult {
    int status = -1; // the exit status; 128 + signal number when a signal ended it
    std::string out; // standard output
    std::string err; // standard error
};

ToolResult run_tool(const std::string &exe, const std::vector<std::string> &args);

} // namespace tavren::testing
