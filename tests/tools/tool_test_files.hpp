#pragma once
// What the end-to-end tests of the tools share: whole netCDF variables read
// and overwritten in place (to prepare a case from a fixture), texts, tokens
// of free-format lines, and a snapshot of a directory's files.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "tests/support/text_files.hpp"

namespace tavren::testing {

template <class T> std::vector<T> nc_values(const std::filesystem::path &file, const char *var) {
    const auto f = tavren::NcFile::open(file.string());
    std::vector<T> v(f.inq_var(var).size());
    f.get_var(var, v);
    return v;
}

template <class T>
void nc_overwrite(const std::filesystem::path &file, const char *var, const std::vector<T> &v) {
    auto f = tavren::NcFile::open(file.string(), tavren::NcMode::Write);
    f.put_var(var, v);
    f.close();
}

// The blank-separated tokens of a text.
inline std::vector<std::string> tokens(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> t;
    for (std::string w; in >> w;)
        t.push_back(w);
    return t;
}

// Every regular file of a directory (name -> contents): compare two
// snapshots to show that a run created, changed or removed nothing.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path &dir) {
    std::map<std::string, std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.rfind(".run_tool_", 0) != 0)
            files[name] = slurp(e.path());
    }
    return files;
}

// A mask file of the fixtures' grids (land 2 x 2, routing 4 x 4) whose
// routing-grid mask "seg_maskRt2d" lies on the land grid: present, but of
// another shape than the one the tools read.
inline void write_mask_of_wrong_shape(const std::filesystem::path &file) {
    auto f = tavren::NcFile::create(file.string(), tavren::NcFormat::Classic);
    f.def_dim("ix", 2);
    f.def_dim("jx", 2);
    f.def_dim("ixrt", 4);
    f.def_dim("jxrt", 4);
    f.def_var("seg_masklnd2d", tavren::NcType::Int, {"jx", "ix"});
    f.def_var("seg_maskRt2d", tavren::NcType::Int, {"jx", "ix"});
    f.enddef();
    f.put_var("seg_masklnd2d", std::vector<int>{3, 0, 0, 0});
    f.put_var("seg_maskRt2d", std::vector<int>{3, 0, 0, 0});
    f.close();
}

} // namespace tavren::testing
