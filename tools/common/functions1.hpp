#pragma once
// The grid readers of the preparation tools (basinmake, pondgen, pitfill):
// whole grids of the routing-grid or land-grid file, rows flipped or in file
// order, with a stop flag. The routing-grid file stores its northern row
// first; flipped, file row r goes to j = jx - r + 1, so that j = 1 is south.
//
// Without the stop flag a failure is reported (the messages of the tool
// library's get2d_real / get2d_int) and the grid is as the read left it: a
// flipped real read prefilled with -9999.9, a flipped integer read with
// -9999. With the stop flag any failure ends the tool through the tools'
// fatal stop, naming variable and file.

#include <span>
#include <string>
#include <string_view>

namespace tools_common::functions1 {

void read2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                 const std::string &file, bool flip, bool stop);
void read2d_int(std::string_view var, std::span<int> grid, int ix, int jx, const std::string &file,
                bool flip, bool stop);

// The flipped readers of the routing-grid file.
inline void readrt2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                          const std::string &file, bool stop = false) {
    read2d_real(var, grid, ix, jx, file, true, stop);
}
inline void readrt2d_int(std::string_view var, std::span<int> grid, int ix, int jx,
                         const std::string &file, bool stop = false) {
    read2d_int(var, grid, ix, jx, file, true, stop);
}

// Lengths of "x" and "y" of a routing-grid file, printed as
// " ixrt = ... jxrt = ..."; stop code 888 on failure.
void get_dim(const std::string &file, int &ixrt, int &jxrt);

} // namespace tools_common::functions1
