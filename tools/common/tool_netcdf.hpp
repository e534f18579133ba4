#pragma once
// The tools' netCDF readers: whole two- and one-dimensional variables, a
// dimension query and a debug writer of an integer grid.
//
// Grids are ix by jx values, i fastest (std::span over a tavren::Array2 or a
// vector); in the file such a variable is (y, x), so a whole read needs no
// reordering. The readers differ in what they do on failure, and that is
// part of their contract:
//   - the two-dimensional readers print a line and return false, leaving the
//     grid as their description says (the caller goes on);
//   - the one-dimensional readers and the dimension queries end the tool
//     (exit status kExitFailure, get_dim 888).
// Every read checks the variable's shape against the buffer: a grid must be
// (jx, ix), a list must hold exactly as many values as the buffer (a list of
// n + 1 values for n nodes is refused, naming file and variable).
// Messages are free-format lines on standard output (one leading blank);
// the netCDF library's own reason for a failure follows on standard error.
//
// Row flip of readfulldom_*: the routing-grid file stores its northern row
// first, so row j of the result is file row jx - j + 1:
//   file row 1 (north)  ->  result row jx
//   file row jx (south) ->  result row 1

#include <span>
#include <string>
#include <string_view>

namespace tools_common {

// Fill values.
inline constexpr float kOpenFailFill = -9999.0f; // get2d_real, file not opened
inline constexpr float kRealPreFill = -9999.9f;  // readfulldom_real2d
inline constexpr int kIntPreFill = -9999;        // readfulldom_int2d

// Reads the real variable var, else var + "_M". A file that cannot be opened
// fills the grid with -9999.0; a missing variable or failed read leaves it.
bool get2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                const std::string &file);
// Reads the integer variable var (no "_M" retry); any failure leaves the grid.
bool get2d_int(std::string_view var, std::span<int> grid, int ix, int jx, const std::string &file);

// A grid a tool may do without: false (after the reader's message) where the
// file cannot be opened or lacks the variable, as get2d_real and get2d_int.
// A variable that is there but of another shape, or unreadable, ends the
// tool naming file and variable: taken as absent, it would let a step run on
// as if no cell were in it.
bool get2d_real_if_present(std::string_view var, std::span<float> grid, int ix, int jx,
                           const std::string &file);
bool get2d_int_if_present(std::string_view var, std::span<int> grid, int ix, int jx,
                          const std::string &file);

// " reading variable " + var, a pre-fill (-9999.9, -9999), the read, then the
// rows flipped. The result is the read's (false after its message, the grid
// then holding the fills): a caller that cannot go on without the field
// stops on false, the others may ignore it.
bool readfulldom_real2d(std::string_view var, std::span<float> grid, int ix, int jx,
                        const std::string &file);
bool readfulldom_int2d(std::string_view var, std::span<int> grid, int ix, int jx,
                       const std::string &file);

// " reading variable " + var, then the read into the grid as it is: no
// pre-fill, no flip. The last argument is not used.
void readrt2d_real0(std::string_view var, std::span<float> grid, int ix, int jx,
                    const std::string &file, int unused);
void readrt2d_int0(std::string_view var, std::span<int> grid, int ix, int jx,
                   const std::string &file, int unused);

// Length of a named dimension; ends the tool on failure with
// "In get_file_dimension() - Problem opening file", "... - nf_inq_dimid: " or
// "... - nf_inq_dimlen:m" (len is then unchanged).
void get_file_dimension0(const std::string &file, std::string_view dim, int &len);

// Lengths of "west_east" and "south_north", printed as " ixrt = ... jxrt = ...";
// ends the tool with code 888 on failure.
void get_dim(const std::string &file, int &ix, int &jx);

// The whole one-dimensional variable into the array (its size is n). A file
// that cannot be opened or a missing variable prints
// "Error:  get_1d_netcdf_real: variable: " + var, a failed read (a shape that
// is not n values included) "Error: get_1d_netcdf_int: values: " + var; both
// end the tool.
void get_1d_netcdf_int(const std::string &file, std::string_view var, std::span<int> out);
void get_1d_netcdf_real(const std::string &file, std::string_view var, std::span<float> out);
void get_1d_netcdf_real8(const std::string &file, std::string_view var, std::span<double> out);

// Writes the integer grid as the float variable "var2d" over ("jxrt", "ixrt")
// into a new file (replacing one of that name), for inspection.
void check2dvalueint(const std::string &file, std::span<const int> grid, int ixrt, int jxrt);

} // namespace tools_common
