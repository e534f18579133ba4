/*
 * Holds the tools' checks on files and on values already read into memory. Apart from file_exists,
 * which just answers, and not_finite_text, which only words a value, the functions end the tool
 * through fail at the first problem. Positions in their messages count from 1, while the loops
 * count from 0.
 */
#include "tools/common/tool_files.hpp"

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common {

bool file_exists(const std::string &path) {
    // With an error code passed in, a path that cannot be examined counts as not existing instead
    // of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::ifstream open_text(const std::string &path, std::string_view what) {
    // The code is not looked at: a missing path is simply no directory and goes on to the open
    // below, which reports it.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        fail("cannot read " + std::string(what) + " \"" + path + "\": it is a directory");
    std::ifstream in(path);
    if (!in)
        fail("cannot open " + std::string(what) + " \"" + path + "\"");
    return in;
}

int read_obs_num(const std::string &file, int n) {
    auto f = tavren::NcFile::try_open(file);
    if (!f)
        fail("Error: failed to open " + file + ". ");
    std::optional<std::vector<int>> v;
    try {
        v = f->get_att<int>(tavren::nc_global, "obs_num");
    } catch (const tavren::NcError &e) {
        fail(e.what());
    }
    if (!v || v->size() != 1)
        fail("no integer global attribute obs_num in \"" + file + "\"");
    const int obs_num = v->front();
    // Both ends are allowed: with n = 10, the values 0 and 10 pass, while -1 and 11 stop the tool.
    if (obs_num < 0 || obs_num > n) {
        fail("obs_num = " + std::to_string(obs_num) + " in \"" + file + "\" is outside 0.." +
             std::to_string(n) + " (n)");
    }
    return obs_num;
}

std::string not_finite_text(float v) {
    if (std::isnan(v))
        return "nan";
    return v > 0 ? "inf" : "-inf";
}

void require_finite(std::span<const float> values, std::string_view var, const std::string &file,
                    int nx) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (std::isfinite(values[k]))
            continue;
        // With nx = 4, index k = 6 is named as cell (3, 2): 6 % 4 + 1 = 3 is the column and 6 / 4
        // + 1 = 2 the row. With nx = 0 it is element 7.
        const auto where =
            nx > 0 ? "cell (" + std::to_string(k % static_cast<std::size_t>(nx) + 1) + ", " +
                         std::to_string(k / static_cast<std::size_t>(nx) + 1) + ")"
                   : "element " + std::to_string(k + 1);
        fail("values: \"" + std::string(var) + "\" in \"" + file +
             "\": " + not_finite_text(values[k]) + " at " + where + "; no file changed");
    }
}

void check_node_indices(std::span<const int> values, int n, std::string_view var,
                        const std::string &file) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Zero and negative entries pass. With n = 5, the values 3, 0, 6 stop the tool at entry 3.
        if (values[k] > n) {
            fail(std::string(var) + "(" + std::to_string(k + 1) +
                 ") = " + std::to_string(values[k]) + " in \"" + file +
                 "\" is not a node index (n = " + std::to_string(n) + ")");
        }
    }
}

} // namespace tools_common
