#pragma once
// The fixtures of a test program: the files that the CDL, FILES and CASES
// keywords of its CMake registration put into its working directory.
#include <filesystem>
#include <string>

namespace tavren::testing {

// Absolute path of a fixture, valid also after a test entered a scratch
// directory.
std::filesystem::path fixture(const std::string &name);

// Notes the program's working directory as the fixture directory; the mains
// of tests/support call it before any test.
void note_fixture_directory();

} // namespace tavren::testing
