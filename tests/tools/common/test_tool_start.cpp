// The tools' common start-up: a tool ended by SIGTERM, SIGINT or SIGHUP
// removes the temporaries it has open and is still ended by that signal
// (exit status 128 + N); its targets are as they were. Each case runs in a
// child process (a death test), as a tool would.
#include "tools/common/tool_start.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/output_file.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/text_files.hpp"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names() {
    std::set<std::string> n;
    for (const auto &e : fs::directory_iterator("."))
        n.insert(e.path().filename().string());
    return n;
}

TEST(ToolStart, ASignalRemovesTheOpenTemporariesAndEndsTheTool) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::ofstream("table.txt") << "old\n";
        EXPECT_EXIT(
            {
                tools_common::start_tool();
                // An edited table and a new netCDF file, both mid-write.
                tavren::OutputFile table("table.txt");
                table.write_text("new\n");
                tavren::NcOutputFile grid("grid.nc");
                grid.file().def_dim("x", 2);
                std::raise(sig);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(sig), "");
        EXPECT_EQ(names(), std::set<std::string>{"table.txt"});
        EXPECT_EQ(tavren::testing::slurp("table.txt"), "old\n");
    }
}

} // namespace
