#pragma once
// A fresh, empty directory for one test.
//
// Created under the system's temporary directory with the test's name and the
// process id in its name, so that the runs of one program at several process
// counts never meet. Removed when the test passed; kept when it failed, with
// its path printed on standard error, so the files that made the test fail can
// be looked at.
#include <filesystem>
#include <string>
#include <string_view>

namespace tavren::testing {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &name) const {
        return path_ / name;
    }

    // Makes the directory the working directory until the scratch directory
    // goes out of scope (the previous one is restored first).
    void enter();

    // Writes text to the named file in the directory; returns its path.
    std::filesystem::path write(const std::string &name, std::string_view text) const;

    // Copies a file into the directory, under another name when one is given.
    std::filesystem::path copy_in(const std::filesystem::path &from,
                                  const std::string &as = "") const;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_; // working directory before enter()
};

} // namespace tavren::testing
