#pragma once
// Scaffolding of the output-writer tests: a small decomposed routing grid,
// a scratch working directory shared by every process, header comparison
// with ncdump and the xarray check.
#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"

namespace output_test {

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;

inline bool io() {
    return mpp::my_id == mpp::io_id;
}

// Land grid 6 x 4, routing grid 12 x 8 (factor 2), on every process count.
inline void decompose() {
    mpp::mpp_land_init();
    int nx = 6, ny = 4;
    mpp::mpp_land_par_ini(1, nx, ny, 2);
}

// The dates and counters the writers take from domain 1.
inline void set_clock(int out_counts, const std::string &olddate) {
    auto &c = module_namelist::nlst_rt(1);
    c.DT = 300.0f;
    c.OUT_DT = 5.0f; // an output every step
    c.startdate = "2019-06-01_00:00:00";
    c.sincedate = "2019-06-01_00:00:00";
    c.olddate = olddate;
    module_RT_data::rt_domain(1).out_counts = out_counts;
}

// Every process works in one fresh directory while in scope.
class Scratch {
  public:
    explicit Scratch(const std::string &name) : old_(fs::current_path()) {
        int np = 0;
        MPI_Comm_size(MPI_COMM_WORLD, &np);
        // The I/O process's id tells apart runs of one program at once (the
        // plain and the shuffled variant of a process count run side by side).
        int pid = static_cast<int>(::getpid());
        MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
        dir_ = old_ / ("scratch_" + name + "_np" + std::to_string(np) + "_" + std::to_string(pid));
        if (io()) {
            fs::remove_all(dir_);
            fs::create_directories(dir_);
        }
        MPI_Barrier(MPI_COMM_WORLD);
        fs::current_path(dir_);
    }
    ~Scratch() {
        fs::current_path(old_);
        MPI_Barrier(MPI_COMM_WORLD);
        if (io())
            fs::remove_all(dir_);
    }
    const fs::path &dir() const { return dir_; }
    // Names in the directory, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> v;
        for (const auto &e : fs::directory_iterator(dir_))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

  private:
    fs::path old_, dir_;
};

inline std::string run(const std::string &command) {
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// ncdump -h of file without its first line (which names the file).
inline std::string header(const std::string &file) {
    const std::string h = run("ncdump -h '" + file + "'");
    const auto nl = h.find('\n');
    return nl == std::string::npos ? h : h.substr(nl + 1);
}

inline std::string read_text(const fs::path &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares the header of file with the golden golden_dir/name.cdl; the
// actual header is left beside the test program as name.cdl.actual when
// they differ.
inline void expect_golden_header(const std::string &file, const std::string &golden_dir,
                                 const std::string &name, const fs::path &keep_dir) {
    const std::string actual = header(file);
    const std::string expected = read_text(fs::path(golden_dir) / (name + ".cdl"));
    if (actual != expected) {
        std::ofstream(keep_dir / (name + ".cdl.actual")) << actual;
        ADD_FAILURE() << "header of " << file << " differs from golden " << name << ".cdl:\n"
                      << actual;
    }
}

inline bool have_xarray() {
    return std::system("/usr/bin/python3 -c 'import xarray' >/dev/null 2>&1") == 0;
}

// Opens the file with xarray, times decoded; the variable var must come out
// as datetimes. Returns the script's output ("ok" on success).
inline std::string xarray_check(const std::string &file, const std::string &var) {
    const std::string script = "import xarray, numpy; ds = xarray.open_dataset('" + file +
                               "'); v = ds['" + var +
                               "']; print('ok' if numpy.issubdtype(v.dtype, numpy.datetime64) "
                               "else 'not decoded: ' + str(v.dtype))";
    std::string out = run("/usr/bin/python3 -c \"" + script + "\" 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace output_test
