#pragma once
// The preparation, nesting and locator tools' plain grid readers and grid-size
// queries. Unlike the tool library's reporting readers (tool_netcdf.hpp)
// these never try a second variable name and never pre-fill: every failure
// ends the tool (exit status kExitFailure), with the reader's own stop text
// and a line naming the file where the text names none.
//
// A grid is ix by jx values, i fastest. A whole variable must hold exactly
// ix * jx values. The file-order readers store file row r at j = r; the
// routing-grid readers (_fulldom) flip, since that file stores its northern
// row first:
//   file row 1 (north)  ->  j = jx
//   file row jx (south) ->  j = 1

#include <span>
#include <string>
#include <string_view>

namespace tools_common::plain {

void get2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                const std::string &file);
void get2d_int(std::string_view var, std::span<int> grid, int ix, int jx, const std::string &file);
void get2d_real_fulldom(std::string_view var, std::span<float> grid, int ix, int jx,
                        const std::string &file);
void get2d_int_fulldom(std::string_view var, std::span<int> grid, int ix, int jx,
                       const std::string &file);

// What a size query prints before it stops on a file it cannot open.
enum class OpenReport {
    quiet,        // nothing
    routing_grid, // "Error in reading file : " + file
    land_grid     // "failed to open" + file
};

// Lengths of "x" and "y" (routing-grid file).
void get_fulldom_dimension(const std::string &file, int &ixrt, int &jxrt,
                           OpenReport report = OpenReport::quiet);
// Lengths of "west_east" and "south_north" (land-grid static file).
void get_geo_dimension(const std::string &file, int &ix, int &jx,
                       OpenReport report = OpenReport::quiet);

// "Error: " and the netCDF library's message for status, then exit status 2.
[[noreturn]] void handle_err(int status);

} // namespace tools_common::plain
