#pragma once
// The boundary-flow file of the nesting tools (nestbdy, gridbdy), read by the
// main program's nesting reader: netCDF classic, one dimension "nodeNum",
// variables "qstream" (4-byte real), "ci", "cj" (4-byte integers: child
// column, and row counted from the south). Written under a temporary name and
// renamed into place; a netCDF failure ends the tool through handle_err
// (exit status 2), leaving any earlier file of the name as it was.

#include <string>
#include <vector>

namespace tools_common {

void write_boundary_file(const std::string &file, const std::vector<float> &qstream,
                         const std::vector<int> &ci, const std::vector<int> &cj);

} // namespace tools_common
