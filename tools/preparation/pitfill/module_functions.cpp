#include "tools/preparation/pitfill/module_functions.hpp"

#include "tools/common/functions1.hpp"
#include "tools/common/tool_netcdf.hpp"

namespace module_functions {

// The preparation tools' readers without the row flip: the land-grid file
// stores its southern row first.
void readrt2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                   const std::string &file, bool stop) {
    tools_common::functions1::read2d_real(var, grid, ix, jx, file, false, stop);
}

void readrt2d_int(std::string_view var, std::span<int> grid, int ix, int jx,
                  const std::string &file, bool stop) {
    tools_common::functions1::read2d_int(var, grid, ix, jx, file, false, stop);
}

void get_dim(const std::string &file, int &ixrt, int &jxrt) {
    tools_common::get_dim(file, ixrt, jxrt);
}

} // namespace module_functions
