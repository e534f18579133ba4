/*
 * Gives a test its own directory and disposes of it by the test's outcome. The constructor settles
 * a unique path and empties it, the file helpers work below that path, and enter() moves the whole
 * process there until the destructor moves it back.
 */
#include "tests/support/scratch_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace tavren::testing {
namespace fs = std::filesystem;

namespace {
// "Suite.Test" of the running test, with the characters that parameterised
// names bring ('/') made safe for a file name.
std::string test_name() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test info is null. A name such as Inst/Suite.Case/0 becomes
    // Inst_Suite.Case_0.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name()
                            : std::string("outside_a_test");
    for (char &c : name)
        if (c == '/' || c == ' ')
            c = '_';
    return name;
}

int g_made = 0; // scratch directories made by this process, for unique names
} // namespace

ScratchDir::ScratchDir() {
    path_ =
        fs::temp_directory_path() / ("tavren_" + test_name() + "_" + std::to_string(::getpid()) +
                                     "_" + std::to_string(++g_made));
    // A directory left by an earlier process with the same id would otherwise bring old files in.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // The error-code overloads keep a file system failure from throwing out of the destructor.
    std::error_code ec;
    if (!previous_.empty())
        fs::current_path(previous_, ec);
    if (::testing::Test::HasFailure()) {
        std::cerr << "scratch directory kept: " << path_.string() << std::endl;
        return;
    }
    fs::remove_all(path_, ec);
}

void ScratchDir::enter() {
    // A second enter() keeps the first saved directory, so the destructor still returns to the
    // original.
    if (previous_.empty())
        previous_ = fs::current_path();
    fs::current_path(path_);
}

fs::path ScratchDir::write(const std::string &name, std::string_view text) const {
    const fs::path p = path_ / name;
    std::ofstream f(p, std::ios::binary);
    f << text;
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
    return p;
}

fs::path ScratchDir::copy_in(const fs::path &from, const std::string &as) const {
    const fs::path p = path_ / (as.empty() ? from.filename() : fs::path(as));
    fs::copy_file(from, p, fs::copy_options::overwrite_existing);
    return p;
}

} // namespace tavren::testing
