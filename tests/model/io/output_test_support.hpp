#pragma once
// Scaffolding of the output writer tests: a scratch working directory on the
// I/O process, the header of a written file as ncdump shows it compared with
// a golden one, an xarray check, and a failing file system.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/file_size_limit.hpp"

namespace output_test {

namespace fs = std::filesystem;

// The output of a command (standard output), and its exit status.
inline std::string run(const std::string &cmd, int *status = nullptr) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = pclose(p);
    if (status)
        *status = st;
    return out;
}

inline std::string read_file(const std::string &path) {
    std::ifstream is(path, std::ios::binary);
    std::ostringstream os;
    os << is.rdbuf();
    return os.str();
}

// ncdump -h of the file with its first line ("netcdf <name> {") replaced by
// "netcdf output {": the only line that depends on the file's name.
inline std::string header(const std::string &file) {
    std::string h = run("ncdump -h '" + file + "'");
    const auto eol = h.find('\n');
    if (eol == std::string::npos)
        return h;
    return "netcdf output {" + h.substr(eol);
}

// Compares the header of file with the golden of that name. With
// TAVREN_WRITE_GOLDENS=1 in the environment the golden is written instead (to
// be reviewed before it is committed).
inline void expect_header(const std::string &file, const std::string &golden) {
    const std::string path = std::string(OUTPUT_GOLDEN_DIR) + "/" + golden;
    const std::string got = header(file);
    if (const char *w = std::getenv("TAVREN_WRITE_GOLDENS"); w && std::string(w) == "1") {
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    // Every writer uses the classic format with 64-bit offsets.
    EXPECT_EQ(run("ncdump -k '" + file + "'"), "64-bit offset\n") << file;
    const std::string want = read_file(path);
    EXPECT_EQ(got, want) << "golden " << golden << " for " << file;
}

// Whether /usr/bin/python3 can import xarray; checked once. Without it the
// xarray checks are left out of the tests, and that is said once.
inline bool have_xarray() {
    static const bool have = [] {
        int st = -1;
        run("/usr/bin/python3 -c 'import xarray' 2>/dev/null", &st);
        if (st != 0)
            std::printf("note: /usr/bin/python3 cannot import xarray; xarray checks left out\n");
        return st == 0;
    }();
    return have;
}

// Opens the file with xarray, decoding times, and prints the given Python
// expression (ds is the dataset); "" when the open fails.
inline std::string xarray_eval(const std::string &file, const std::string &expr) {
    const std::string script = "import xarray as xr; ds = xr.open_dataset('" + file +
                               "', decode_times=True); print(" + expr + ")";
    int st = -1;
    std::string out = run("/usr/bin/python3 -c \"" + script + "\" 2>&1", &st);
    return st == 0 ? out : "FAILED: " + out;
}

// A scratch directory made the working directory for the test's lifetime.
class Scratch {
  public:
    Scratch() {
        previous_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "tavren_output_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        fs::current_path(dir_);
    }
    ~Scratch() {
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path &dir() const { return dir_; }
    std::set<std::string> names() const {
        std::set<std::string> n;
        for (const auto &e : fs::directory_iterator(dir_))
            n.insert(e.path().filename().string());
        return n;
    }

  private:
    fs::path dir_, previous_;
};

// While in scope, no file of this process may grow beyond a number of bytes.
using tavren::testing::FileSizeLimit;

} // namespace output_test
