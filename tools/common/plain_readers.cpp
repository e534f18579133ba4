/*
 * Reads two-dimensional variables and dimension lengths from netCDF files, ending the tool on any
 * failure, so callers have no result to test. The public readers are thin wrappers that choose the
 * element type and one of two paths: read_grid fills the caller's span in file order, while
 * read_flipped reads into a scratch grid through read_grid and then reverses the rows. Both size
 * queries share dims and differ only in the dimension names they pass.
 */
#include "tools/common/plain_readers.hpp"

#include <netcdf.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common::plain {

namespace {

using tavren::NcFile;

std::string trimmed(std::string_view s) {
    return std::string(tavren::trim_trailing(s));
}

// The stop text, then the file it concerns.
[[noreturn]] void stop_in(const std::string &text, const std::string &file) {
    // The fixed text goes to standard error as a line of its own; fail then ends the tool with the
    // line that names the file.
    std::cerr << ' ' << text << '\n';
    fail("(file " + file + ")");
}

template <class T>
void read_grid(std::string_view var_in, std::span<T> grid, int ix, int jx,
               const std::string &file_in) {
    const std::string file = trimmed(file_in), var = trimmed(var_in);
    auto f = NcFile::try_open(file);
    if (!f)
        stop_in("failed to read the integer ", file);
    if (!f->has_var(var)) {
        std::cout << " failed to read the variabe: " << var << '\n'
                  << " failed to read the netcdf file: " << file << std::endl;
        // The lines above go to standard output: the stop names the variable.
        stop_in(" error reading variable , nf_get_var_real (no variable " + var + ")", file);
    }
    const auto n = static_cast<std::size_t>(ix) * static_cast<std::size_t>(jx);
    try {
        // The stored count is compared before anything is read. A grid longer than n is accepted:
        // only its first n values are written and the rest stay as they were.
        f->require_count(var, n);
        if (grid.size() < n)
            throw tavren::NcError(NC_EINVAL, file, var, "the grid holds fewer than ix * jx values");
        f->get_var(var, grid.first(n));
        f->close();
    } catch (const tavren::NcError &e) {
        std::cerr << ' ' << e.what() << '\n';
        stop_in(" error reading variable , nf_get_var_real", file);
    }
}

// The scratch grid is needed because source and target rows differ. With jx = 3, j = 1 takes file
// row 2 (counted from 0), j = 2 takes row 1 and j = 3 takes row 0. A failed read ends the tool
// inside read_grid, so the copy loop never sees a partly read tmp. The caller's grid must hold ix
// * jx values.
template <class T>
void read_flipped(std::string_view var, std::span<T> grid, int ix, int jx,
                  const std::string &file) {
    std::vector<T> tmp(static_cast<std::size_t>(ix) * static_cast<std::size_t>(jx));
    read_grid<T>(var, tmp, ix, jx, file);
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            grid[static_cast<std::size_t>(j - 1) * ix + (i - 1)] =
                tmp[static_cast<std::size_t>(jx - j) * ix + (i - 1)];
}

// Here dx and dy are the names of dimensions, not grid spacings. nx and ny are assigned last, once
// both lengths are known and the file is closed.
void dims(const std::string &file_in, const char *dx, const char *dy, int &nx, int &ny,
          OpenReport report) {
    const std::string file = trimmed(file_in);
    auto f = NcFile::try_open(file);
    if (!f) {
        // A quiet query adds no line of its own here, but the stop text and the file name below
        // are still printed.
        if (report == OpenReport::routing_grid)
            std::cout << " Error in reading file : " << file << std::endl;
        else if (report == OpenReport::land_grid)
            std::cout << " failed to open" << file << std::endl;
        stop_in("In get_file_dimension() - Problem opening file", file);
    }
    const auto x = f->inq_dimlen(dx);
    if (!x)
        stop_in("In get_file_dimension() - nf_inq_dimid: west_east problem", file);
    const auto y = f->inq_dimlen(dy);
    if (!y)
        stop_in("In get_file_dimension() - nf_inq_dimid: south_north problem.", file);
    f->close();
    nx = static_cast<int>(*x);
    ny = static_cast<int>(*y);
}

} // namespace

void get2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                const std::string &file) {
    read_grid<float>(var, grid, ix, jx, file);
}

void get2d_int(std::string_view var, std::span<int> grid, int ix, int jx, const std::string &file) {
    read_grid<int>(var, grid, ix, jx, file);
}

void get2d_real_fulldom(std::string_view var, std::span<float> grid, int ix, int jx,
                        const std::string &file) {
    read_flipped<float>(var, grid, ix, jx, file);
}

void get2d_int_fulldom(std::string_view var, std::span<int> grid, int ix, int jx,
                       const std::string &file) {
    read_flipped<int>(var, grid, ix, jx, file);
}

void get_fulldom_dimension(const std::string &file, int &ixrt, int &jxrt, OpenReport report) {
    dims(file, "x", "y", ixrt, jxrt, report);
}

void get_geo_dimension(const std::string &file, int &ix, int &jx, OpenReport report) {
    dims(file, "west_east", "south_north", ix, jx, report);
}

// The library's message is cut to 80 characters, and exit is called directly with 2 instead of
// going through fail.
void handle_err(int status) {
    std::string why = nc_strerror(status);
    if (why.size() > 80)
        why.resize(80);
    std::cout << " Error: " << why << std::endl;
    std::exit(2);
}

} // namespace tools_common::plain
