/*
 * Reads grids, one-dimensional arrays and dimension lengths from netCDF files, and writes one kind
 * of check file. The get2d readers print what went wrong and return false, leaving the decision to
 * the caller; the _if_present forms build on them and end the tool when a variable exists but
 * cannot be read. The readfulldom functions read into a pre-filled work grid and reverse its rows,
 * while the readrt2d functions keep file order. The dimension and one-dimensional readers stop on
 * any failure.
 */
#include "tools/common/tool_netcdf.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common {

namespace {

using tavren::NcError;
using tavren::NcFile;

// The readers assemble their messages in a buffer of 256 characters.
constexpr std::size_t kBuffer = 256;

// The limit counts the text alone, so a printed line can be 257 characters long with its leading
// blank.
void say(const std::string &text) {
    std::cout << ' ' << text.substr(0, std::min(text.size(), kBuffer)) << std::endl;
}

// Goes to standard error and is not cut to kBuffer. The flush keeps it behind the lines already
// sent to standard output when both streams end up in one place.
void detail(const std::exception &e) {
    std::cout.flush();
    std::cerr << ' ' << e.what() << std::endl;
}

// netCDF lists the slowest dimension first, so a grid with ix = 3 and jx = 2 has the shape 2, 3.
std::vector<std::size_t> grid_shape(int ix, int jx) {
    return {static_cast<std::size_t>(jx), static_cast<std::size_t>(ix)};
}

// With jx = 3, target row j = 1 takes work row 2 (counted from 0), j = 2 takes row 1 and j = 3
// takes row 0. The two spans must not overlap: done in place, the first rows would be overwritten
// before they are copied to the last ones.
template <class T> void flip_rows(std::span<T> grid, std::span<const T> work, int ix, int jx) {
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            grid[static_cast<std::size_t>((j - 1) * ix + (i - 1))] =
                work[static_cast<std::size_t>((jx - j) * ix + (i - 1))];
}

} // namespace

bool get2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                const std::string &file) {
    const std::string name(var);
    const std::string name_m = name + "_M";
    auto f = NcFile::try_open(file);
    if (!f) {
        say("get2d_real: failed to open the netcdf file: " + file);
        // Only a file that does not open fills the grid, and never past its end. A variable that
        // is not found leaves the grid untouched, so a caller can tell the two cases apart by its
        // contents.
        const std::size_t n = std::min(grid.size(), static_cast<std::size_t>(ix) * jx);
        std::fill_n(grid.begin(), n, kOpenFailFill);
        return false;
    }
    // The plain name wins when both exist: "HGT" is looked for first, and "HGT_M" only if that is
    // missing.
    const std::string found = f->has_var(name) ? name : (f->has_var(name_m) ? name_m : "");
    if (found.empty()) {
        say(tavren::fit_text("get2d_real: failed to find the variables: " + name + " and " +
                                 name_m + " in " + file,
                             kBuffer));
        return false;
    }
    try {
        f->require_shape(found, grid_shape(ix, jx));
        f->get_var(found, grid);
    } catch (const NcError &e) {
        say("get2d_real: failed to read the variable: " + name + " or " + name_m + " in " + file);
        detail(e);
        return false;
    }
    // A failed close also counts as a failed read, although the grid already holds the values by
    // then.
    try {
        f->close();
    } catch (const NcError &e) {
        say("get2d_real: failed to close the file: " + file);
        detail(e);
        return false;
    }
    return true;
}

// Differs from get2d_real in two ways: no "_M" name is tried, and a file that cannot be opened
// leaves the grid as it was.
bool get2d_int(std::string_view var, std::span<int> grid, int ix, int jx, const std::string &file) {
    const std::string name(var);
    auto f = NcFile::try_open(file);
    if (!f) {
        say("get2d_int: failed to open the netcdf file: " + file);
        return false;
    }
    if (!f->has_var(name)) {
        say("get2d_int: failed to find the variable: " + name + " in " + file);
        return false;
    }
    try {
        f->require_shape(name, grid_shape(ix, jx));
        f->get_var(name, grid);
    } catch (const NcError &e) {
        say("get2d_int: failed to read the variable: " + name + " in " + file);
        detail(e);
        return false;
    }
    try {
        f->close();
    } catch (const NcError &e) {
        say("get2d_int: failed to close the file: " + file);
        detail(e);
        return false;
    }
    return true;
}

namespace {

// The readers return false both for a variable that is absent and for one that cannot be read.
// Looking for the name beforehand separates the two: absent returns false, present but unreadable
// ends the tool. A file that does not open counts as absent. with_m must match the reader passed
// in, true only for one that also tries the "_M" name.
template <class T, class Read>
bool get2d_if_present(std::string_view var, std::span<T> grid, int ix, int jx,
                      const std::string &file, bool with_m, Read read) {
    const std::string name(var);
    bool present = false;
    // This handle lives only inside the if statement, so it is gone before read opens the file
    // again.
    if (auto f = NcFile::try_open(file))
        present = f->has_var(name) || (with_m && f->has_var(name + "_M"));
    if (read(var, grid, ix, jx, file))
        return true;
    if (present)
        fail("\"" + name + "\" of \"" + file + "\" cannot be read as a grid of " +
             std::to_string(ix) + " x " + std::to_string(jx) + " (see above); no file changed");
    return false;
}

} // namespace

bool get2d_real_if_present(std::string_view var, std::span<float> grid, int ix, int jx,
                           const std::string &file) {
    return get2d_if_present(var, grid, ix, jx, file, true, get2d_real);
}

bool get2d_int_if_present(std::string_view var, std::span<int> grid, int ix, int jx,
                          const std::string &file) {
    return get2d_if_present(var, grid, ix, jx, file, false, get2d_int);
}

// The rows are flipped whether or not the read worked, so the caller's earlier values never
// survive. After a failure the grid holds kOpenFailFill if the file did not open, or kRealPreFill
// if the variable was not found.
bool readfulldom_real2d(std::string_view var, std::span<float> grid, int ix, int jx,
                        const std::string &file) {
    std::vector<float> work(static_cast<std::size_t>(ix) * jx, kRealPreFill);
    say("reading variable " + std::string(var));
    const bool read = get2d_real(var, work, ix, jx, file);
    flip_rows<float>(grid, work, ix, jx);
    return read;
}

// Since get2d_int writes nothing when the file does not open, a missing file and a missing
// variable both leave kIntPreFill in the whole grid.
bool readfulldom_int2d(std::string_view var, std::span<int> grid, int ix, int jx,
                       const std::string &file) {
    std::vector<int> work(static_cast<std::size_t>(ix) * jx, kIntPreFill);
    say("reading variable " + std::string(var));
    const bool read = get2d_int(var, work, ix, jx, file);
    flip_rows<int>(grid, work, ix, jx);
    return read;
}

// Keeps file order and ignores the last argument. The result of the read is not passed on, so a
// failure shows only in the printed lines and in what the grid holds afterwards.
void readrt2d_real0(std::string_view var, std::span<float> grid, int ix, int jx,
                    const std::string &file, int) {
    say("reading variable " + std::string(var));
    get2d_real(var, grid, ix, jx, file);
}

void readrt2d_int0(std::string_view var, std::span<int> grid, int ix, int jx,
                   const std::string &file, int) {
    say("reading variable " + std::string(var));
    get2d_int(var, grid, ix, jx, file);
}

void get_file_dimension0(const std::string &file, std::string_view dim, int &len) {
    auto f = NcFile::try_open(file);
    if (!f)
        fail("In get_file_dimension() - Problem opening file (" + file + ")");
    if (!f->has_dim(dim))
        fail("In get_file_dimension() - nf_inq_dimid: " + std::string(dim) + " in " + file);
    const auto n = f->inq_dimlen(dim);
    if (!n)
        fail("In get_file_dimension() - nf_inq_dimlen:m " + std::string(dim) + " in " + file);
    len = static_cast<int>(*n);
}

// Every failure ends with the same code, so only the printed line tells which step failed. ix and
// jx are written only after both lengths have been found.
void get_dim(const std::string &file, int &ix, int &jx) {
    constexpr int kDimStop = 888;
    auto f = NcFile::try_open(file);
    if (!f) {
        std::cout << "FATAL ERROR: Problem opening file: '" << file << "'" << std::endl;
        stop_with_code(kDimStop);
    }
    const auto x = f->inq_dimlen("west_east");
    if (!x) {
        say("problem in nf_inq_dimidx:  x");
        stop_with_code(kDimStop);
    }
    const auto y = f->inq_dimlen("south_north");
    if (!y) {
        say("problem in nf_inq_dimidy:  x");
        stop_with_code(kDimStop);
    }
    ix = static_cast<int>(*x);
    jx = static_cast<int>(*y);
    say("ixrt = " + std::to_string(ix) + " jxrt =" + std::to_string(jx));
}

namespace {

// The size of out is the expected count, so the caller must size it to the variable beforehand: a
// span of 10 demands a variable of 10 values.
template <class T> void get_1d(const std::string &file, std::string_view var, std::span<T> out) {
    const std::string name(var);
    auto f = NcFile::try_open(file);
    // The two lines printed are the same for integers and reals.
    if (!f || !f->has_var(name)) {
        say("Error:  get_1d_netcdf_real: variable: " + name);
        // An empty f means the open failed; otherwise the file opened and the variable is what is
        // missing.
        fail(f ? "no variable \"" + name + "\" in \"" + file + "\""
               : "cannot open \"" + file + "\" (missing, not a file, or not netCDF) to read \"" +
                     name + "\"");
    }
    try {
        f->require_count(name, out.size());
        f->get_var(name, out);
        f->close();
    } catch (const NcError &e) {
        say("Error: get_1d_netcdf_int: values: " + name);
        fail(e.what());
    }
}

} // namespace

void get_1d_netcdf_int(const std::string &file, std::string_view var, std::span<int> out) {
    get_1d<int>(file, var, out);
}
void get_1d_netcdf_real(const std::string &file, std::string_view var, std::span<float> out) {
    get_1d<float>(file, var, out);
}
void get_1d_netcdf_real8(const std::string &file, std::string_view var, std::span<double> out) {
    get_1d<double>(file, var, out);
}

// Writes the integer grid as floats, with ixrt the fastest dimension. A float holds whole numbers
// exactly only up to 16777216, so 16777217 would be stored as 16777216. The grid must hold ixrt *
// jxrt values.
void check2dvalueint(const std::string &file, std::span<const int> grid, int ixrt, int jxrt) {
    std::vector<float> values(grid.begin(), grid.end());
    tavren::NcOutputFile out(file, tavren::NcFormat::Classic);
    out.file().def_dim("ixrt", static_cast<std::size_t>(ixrt));
    out.file().def_dim("jxrt", static_cast<std::size_t>(jxrt));
    out.file().def_var("var2d", tavren::NcType::Float, {"jxrt", "ixrt"});
    // A classic netCDF file takes data only after define mode has ended, so the dimensions and the
    // variable must all be declared above this call.
    out.file().enddef();
    out.file().put_var("var2d", values);
    out.commit();
}

} // namespace tools_common
