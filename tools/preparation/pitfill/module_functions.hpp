#pragma once
// The readers of the pit-filling tool: whole grids in file order (no row
// reversal) with a stop flag that makes any failure a fatal stop, and the
// size query of a land-grid static file.

#include <span>
#include <string>
#include <string_view>

namespace module_functions {

// " reading variable " + var, then the whole variable into the grid. With
// stop set a failure ends the tool through the tools' fatal stop naming
// variable and file; without it the failure is reported and the grid is as
// the reader left it.
void readrt2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                   const std::string &file, bool stop = false);
void readrt2d_int(std::string_view var, std::span<int> grid, int ix, int jx,
                  const std::string &file, bool stop = false);

// Lengths of "west_east" and "south_north"; stop code 888 on failure.
void get_dim(const std::string &file, int &ixrt, int &jxrt);

} // namespace module_functions
