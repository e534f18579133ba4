#include "tools/preparation/pitfill/module_functions.hpp"

#include <iostream>

#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace module_functions {

void readrt2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                   const std::string &file, bool stop) {
    std::cout << " reading variable " << var << '\n';
    if (!tools_common::get2d_real(var, grid, ix, jx, file) && stop)
        tools_common::hydro_stop("failed to read the variable " + std::string(var) + " in " + file);
}

void readrt2d_int(std::string_view var, std::span<int> grid, int ix, int jx,
                  const std::string &file, bool stop) {
    std::cout << " reading variable " << var << '\n';
    if (!tools_common::get2d_int(var, grid, ix, jx, file) && stop)
        tools_common::hydro_stop("failed to read the variable " + std::string(var) + " in " + file);
}

void get_dim(const std::string &file, int &ixrt, int &jxrt) {
    tools_common::get_dim(file, ixrt, jxrt);
}

} // namespace module_functions
