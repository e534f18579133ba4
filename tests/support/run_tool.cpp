/*
 * Starts a child process, waits for it and hands back how it ended with what it wrote. The
 * argument array is built before the fork, the child redirects its streams and replaces itself,
 * and the parent reads the two files once the child is gone. Both file names come from this
 * process's id, so calls must follow one another.
 */
#include "tests/support/run_tool.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavren::testing {

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

ToolResult run_tool(const std::string &exe, const std::vector<std::string> &args) {
    // Output goes to files in the working directory so that a large output
    // cannot fill a pipe and block the program.
    const std::string out_path = ".run_tool_" + std::to_string(::getpid()) + ".out";
    const std::string err_path = ".run_tool_" + std::to_string(::getpid()) + ".err";
    std::vector<std::string> argv_s;
    argv_s.push_back(exe);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s) {
        argv.push_back(a.data());
    }
    // execv needs the closing null pointer; the others point into argv_s, which must stay
    // unchanged until then.
    argv.push_back(nullptr);
    // Text still buffered at the fork would be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("run_tool: fork failed");
    }
    if (pid == 0) {
        if (!std::freopen(out_path.c_str(), "w", stdout) ||
            !std::freopen(err_path.c_str(), "w", stderr) ||
            !std::freopen("/dev/null", "r", stdin)) {
            ::_exit(126);
        }
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
    }
    ToolResult r;
    if (WIFEXITED(wstatus)) {
        r.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        // Signal 11, for example, gives 139.
        r.status = 128 + WTERMSIG(wstatus);
    }
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

} // namespace tavren::testing
