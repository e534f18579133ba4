#include "tests/support/fixtures.hpp"

namespace tavren::testing {
namespace {
// The working directory the program started in; constant for the run.
std::filesystem::path g_fixture_dir;
} // namespace

void note_fixture_directory() {
    g_fixture_dir = std::filesystem::current_path();
}

std::filesystem::path fixture(const std::string &name) {
    if (g_fixture_dir.empty())
        note_fixture_directory();
    return g_fixture_dir / name;
}

} // namespace tavren::testing
