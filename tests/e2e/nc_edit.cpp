// nc_edit: spoils one input file of a run directory, for the bad-input
// end-to-end cases (tests/e2e/bad_input.cmake).
//
//   nc_edit FILE set VAR INDEX VALUE   element INDEX (from 0, file order) of
//                                      VAR := VALUE (a number, nan, inf, -inf)
//   nc_edit FILE keep DIM N            the file with only the first N entries
//                                      along dimension DIM (every variable on it)
//   nc_edit FILE cut PERCENT           the file cut to PERCENT % of its size
//   nc_edit FILE rename VAR NEW        VAR renamed NEW (the file lacks VAR)
//
// The netCDF edits go through a temporary renamed over FILE. Exits 0, or 2
// with a message on a bad argument or a failed edit.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace fs = std::filesystem;

namespace {

// The netCDF C calls report failure only through their return code. Turning it into an exception
// leaves the calling edit before its commit, and main prints the text and exits with 2.
void check(int status, const std::string &what) {
    if (status != NC_NOERR)
        throw std::runtime_error(what + ": " + nc_strerror(status));
}

// The three special spellings are matched exactly and everything else goes to std::stod, which
// itself throws on text with no leading number or on a value out of range.
double value_of(const std::string &v) {
    if (v == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (v == "inf")
        return std::numeric_limits<double>::infinity();
    if (v == "-inf")
        return -std::numeric_limits<double>::infinity();
    std::size_t used = 0;
    const double x = std::stod(v, &used);
    // std::stod stops at the first character it cannot use, so for "3x" it returns 3 with used =
    // 1. Comparing with the length, 2, rejects such trailing text.
    if (used != v.size())
        throw std::runtime_error("not a number: " + v);
    return x;
}

void set_element(const std::string &file, const std::string &var, std::size_t index, double value) {
    tavren::NcUpdateFile up(file);
    tavren::NcFile &f = up.file();
    const tavren::NcVarInfo info = f.inq_var(var);
    // The index counts from 0 over the flattened variable, so a variable of 48 values accepts 0 to
    // 47.
    if (index >= info.size())
        throw std::runtime_error(var + " has " + std::to_string(info.size()) + " values");
    // The whole variable is read, one element replaced and everything written back, in a buffer of
    // the variable's own kind so that the other reals pass through without conversion.
    if (info.type == tavren::NcType::Float) {
        std::vector<float> v(info.size());
        f.get_var(var, v);
        v[index] = static_cast<float>(value);
        f.put_var(var, v);
    } else if (info.type == tavren::NcType::Double) {
        std::vector<double> v(info.size());
        f.get_var(var, v);
        v[index] = value;
        f.put_var(var, v);
    } else {
        // All remaining types go through int, and the cast drops any fraction: 2.7 is stored as 2.
        std::vector<int> v(info.size());
        f.get_var(var, v);
        v[index] = static_cast<int>(value);
        f.put_var(var, v);
    }
    up.commit();
}

void rename_variable(const std::string &file, const std::string &var, const std::string &name) {
    tavren::NcUpdateFile up(file);
    tavren::NcFile &f = up.file();
    int id = -1;
    check(nc_inq_varid(f.ncid(), var.c_str(), &id), "nc_inq_varid " + var);
    // A classic file accepts a longer variable name only in define mode, hence the redef and
    // enddef around the rename. A name already in use makes the rename fail before the commit.
    f.redef();
    check(nc_rename_var(f.ncid(), id, name.c_str()), "nc_rename_var " + var);
    f.enddef();
    up.commit();
}

// Bytes of one value of a classic type.
std::size_t type_size(int ncid, nc_type t) {
    std::size_t n = 0;
    check(nc_inq_type(ncid, t, nullptr, &n), "nc_inq_type");
    return n;
}

// Builds a new file from the old one in the order the format wants: dimensions, attributes and
// variables first, then the data. A dimension that is too short or absent throws before the
// commit.
void keep_first(const std::string &file, const std::string &dim, std::size_t keep) {
    int in = -1;
    check(nc_open(file.c_str(), NC_NOWRITE, &in), "nc_open " + file);
    int format = 0;
    nc_inq_format(in, &format);
    tavren::NcOutputFile out(file, format == NC_FORMAT_CLASSIC ? tavren::NcFormat::Classic
                                                               : tavren::NcFormat::Offset64);
    const int o = out.file().ncid();
    // unlim stays -1 when the file has no unlimited dimension, so the comparisons with it below
    // never match.
    int ndims = 0, nvars = 0, natts = 0, unlim = -1;
    check(nc_inq(in, &ndims, &nvars, &natts, &unlim), "nc_inq");
    std::vector<std::size_t> lens(static_cast<std::size_t>(ndims));
    int cut = -1;
    for (int d = 0; d < ndims; ++d) {
        char name[NC_MAX_NAME + 1] = {};
        check(nc_inq_dim(in, d, name, &lens[static_cast<std::size_t>(d)]), "nc_inq_dim");
        std::size_t len = lens[static_cast<std::size_t>(d)];
        if (dim == name) {
            // Asking for exactly the present length is accepted and cuts nothing.
            if (keep > len)
                throw std::runtime_error(dim + " has only " + std::to_string(len) + " entries");
            len = keep;
            // The data loop takes its extents from lens, so the shortened length must be stored
            // here too.
            lens[static_cast<std::size_t>(d)] = keep;
            cut = d;
        }
        int id = -1;
        // Dimensions are defined in the input's order and so get the same ids, which lets the
        // variables below reuse dimids unchanged. The unlimited one stays unlimited, its length
        // coming from the records written later.
        check(nc_def_dim(o, name, d == unlim ? NC_UNLIMITED : len, &id), "nc_def_dim");
    }
    if (cut < 0)
        throw std::runtime_error("no dimension " + dim + " in " + file);
    for (int a = 0; a < natts; ++a) {
        char name[NC_MAX_NAME + 1] = {};
        check(nc_inq_attname(in, NC_GLOBAL, a, name), "nc_inq_attname");
        check(nc_copy_att(in, NC_GLOBAL, name, o, NC_GLOBAL), "nc_copy_att");
    }
    for (int v = 0; v < nvars; ++v) {
        char name[NC_MAX_NAME + 1] = {};
        nc_type t = NC_NAT;
        int nd = 0, dimids[NC_MAX_VAR_DIMS] = {}, na = 0;
        check(nc_inq_var(in, v, name, &t, &nd, dimids, &na), "nc_inq_var");
        int id = -1;
        check(nc_def_var(o, name, t, nd, dimids, &id), "nc_def_var");
        for (int a = 0; a < na; ++a) {
            char att[NC_MAX_NAME + 1] = {};
            check(nc_inq_attname(in, v, a, att), "nc_inq_attname");
            check(nc_copy_att(in, v, att, o, id), "nc_copy_att");
        }
    }
    check(nc_enddef(o), "nc_enddef");
    // Variables were also defined in input order, so v names the same variable in both files. With
    // keep = 2 on the first dimension of a 3 x 4 variable, count is {2, 4} and n is 8.
    for (int v = 0; v < nvars; ++v) {
        nc_type t = NC_NAT;
        int nd = 0, dimids[NC_MAX_VAR_DIMS] = {};
        check(nc_inq_var(in, v, nullptr, &t, &nd, dimids, nullptr), "nc_inq_var");
        // Every start is 0, which makes the copied block the first entries along each dimension. A
        // scalar has no dimensions, leaves n at 1 and is copied as one value.
        std::vector<std::size_t> start(static_cast<std::size_t>(nd), 0), count;
        std::size_t n = 1;
        for (int k = 0; k < nd; ++k) {
            std::size_t len = lens[static_cast<std::size_t>(dimids[k])];
            if (dimids[k] == unlim) {
                std::size_t recs = 0;
                check(nc_inq_dimlen(in, unlim, &recs), "nc_inq_dimlen");
                len = dimids[k] == cut ? std::min(recs, keep) : recs;
            }
            count.push_back(len);
            n *= len;
        }
        // The untyped get and put calls move values in the variable's own type, so a byte buffer
        // serves for any classic type and no value is converted.
        std::vector<unsigned char> buf(std::max<std::size_t>(n, 1) * type_size(in, t));
        if (n > 0) {
            check(nc_get_vara(in, v, start.data(), count.data(), buf.data()), "nc_get_vara");
            check(nc_put_vara(o, v, start.data(), count.data(), buf.data()), "nc_put_vara");
        }
    }
    // The input is closed before the commit, which replaces the file at that same path.
    nc_close(in);
    out.commit();
}

} // namespace

// The command word and the exact number of arguments together choose the edit, so a known command
// with a missing or extra argument ends at the usage message.
int main(int argc, char **argv) {
    try {
        const std::vector<std::string> a(argv + 1, argv + argc);
        if (a.size() == 5 && a[1] == "set") {
            set_element(a[0], a[2], std::stoul(a[3]), value_of(a[4]));
        } else if (a.size() == 4 && a[1] == "keep") {
            keep_first(a[0], a[2], std::stoul(a[3]));
        } else if (a.size() == 4 && a[1] == "rename") {
            rename_variable(a[0], a[2], a[3]);
        } else if (a.size() == 3 && a[1] == "cut") {
            // This works on raw bytes in place, without the netCDF library. The size is rounded
            // down: 50 percent of 1001 bytes leaves 500.
            const double percent = value_of(a[2]);
            const auto size = fs::file_size(a[0]);
            fs::resize_file(a[0], static_cast<std::uintmax_t>(
                                      std::floor(static_cast<double>(size) * percent / 100.0)));
        } else {
            std::fprintf(stderr, "usage: nc_edit FILE set VAR INDEX VALUE | keep DIM N | cut "
                                 "PERCENT | rename VAR NEW\n");
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "nc_edit: %s\n", e.what());
        return 2;
    }
    return 0;
}
