#include "tools/common/tool_files.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include "support/netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common {

bool file_exists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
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
    if (obs_num < 0 || obs_num > n) {
        fail("obs_num = " + std::to_string(obs_num) + " in \"" + file + "\" is outside 0.." +
             std::to_string(n) + " (n)");
    }
    return obs_num;
}

void check_node_indices(std::span<const int> values, int n, std::string_view var,
                        const std::string &file) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k] > n) {
            fail(std::string(var) + "(" + std::to_string(k + 1) +
                 ") = " + std::to_string(values[k]) + " in \"" + file +
                 "\" is not a node index (n = " + std::to_string(n) + ")");
        }
    }
}

} // namespace tools_common
