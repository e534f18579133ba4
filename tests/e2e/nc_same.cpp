// nc_same: compares the data of two netCDF files, variable by variable.
//
//   nc_same A B [skip=VAR,VAR...] [rel=TOL] [rel8=TOL8] [field=TOLF]
//
// Both files must hold the same variables (names, types, shapes) with the
// same values, byte for byte: a 4-byte or 8-byte real differs when any bit
// differs (so a NaN equals only the same NaN, and -0 differs from +0). With
// rel=TOL, reals a and b also agree when |a - b| <= TOL * max(|a|, |b|)
// (TOL8 for 8-byte reals when given; integers and text stay exact), so that
// a 4-byte rounding step need not pass for a change of an 8-byte level. With
// field=TOLF, 4-byte reals also agree when |a - b| <= TOLF times the largest
// magnitude of the variable in either file: a rate that is a small difference
// of two large states (a storage change from two heads near 300 m) carries
// the states' rounding, which is large against its values near zero. The
// differences within the tolerance are listed on
// lines that begin with "within", which do not fail the comparison. Global
// and variable attributes are not compared: the run's own bookkeeping (output
// counts, dates of creation) lives there. Variables named by skip= are left
// out. Exits 0 when the data agree, 1 with one line per differing variable
// (count of differing values, the first of them and the largest difference),
// 2 on a file that cannot be read.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Var {
    nc_type type = NC_NAT;
    std::vector<std::size_t> shape;
    std::vector<unsigned char> bytes;
};

struct ReadError {
    std::string what;
};

void check(int status, const std::string &path, const std::string &what) {
    if (status != NC_NOERR)
        throw ReadError{path + ": " + what + ": " + nc_strerror(status)};
}

std::size_t size_of(nc_type t, const std::string &path, const std::string &name) {
    switch (t) {
    case NC_BYTE:
    case NC_UBYTE:
    case NC_CHAR:
        return 1;
    case NC_SHORT:
    case NC_USHORT:
        return 2;
    case NC_INT:
    case NC_UINT:
    case NC_FLOAT:
        return 4;
    case NC_DOUBLE:
    case NC_INT64:
    case NC_UINT64:
        return 8;
    default:
        throw ReadError{path + ": variable " + name + " has a type this checker does not read"};
    }
}

std::map<std::string, Var> read_all(const std::string &path) {
    int nc = 0;
    check(nc_open(path.c_str(), NC_NOWRITE, &nc), path, "cannot open");
    std::map<std::string, Var> vars;
    try {
        int nvars = 0;
        check(nc_inq_nvars(nc, &nvars), path, "cannot count variables");
        for (int v = 0; v < nvars; ++v) {
            char name[NC_MAX_NAME + 1] = {};
            int ndims = 0;
            Var var;
            check(nc_inq_varname(nc, v, name), path, "cannot name a variable");
            check(nc_inq_vartype(nc, v, &var.type), path, name);
            check(nc_inq_varndims(nc, v, &ndims), path, name);
            std::vector<int> dims(static_cast<std::size_t>(ndims));
            check(nc_inq_vardimid(nc, v, dims.data()), path, name);
            std::size_t n = 1;
            for (int d : dims) {
                std::size_t len = 0;
                check(nc_inq_dimlen(nc, d, &len), path, name);
                var.shape.push_back(len);
                n *= len;
            }
            var.bytes.resize(n * size_of(var.type, path, name));
            if (n > 0)
                check(nc_get_var(nc, v, var.bytes.data()), path, name);
            vars.emplace(name, std::move(var));
        }
    } catch (...) {
        nc_close(nc);
        throw;
    }
    nc_close(nc);
    return vars;
}

// The value k of a variable as a double, for the report.
double value(const Var &v, std::size_t k) {
    const unsigned char *p = v.bytes.data();
    auto get = [&](auto x) {
        std::memcpy(&x, p + k * sizeof x, sizeof x);
        return static_cast<double>(x);
    };
    switch (v.type) {
    case NC_BYTE:
        return get(static_cast<signed char>(0));
    case NC_UBYTE:
    case NC_CHAR:
        return get(static_cast<unsigned char>(0));
    case NC_SHORT:
        return get(short{});
    case NC_USHORT:
        return get(static_cast<unsigned short>(0));
    case NC_INT:
        return get(int{});
    case NC_UINT:
        return get(0u);
    case NC_FLOAT:
        return get(0.0f);
    case NC_DOUBLE:
        return get(0.0);
    case NC_INT64:
        return get(static_cast<long long>(0));
    default:
        return get(static_cast<unsigned long long>(0));
    }
}

std::string shape_text(const std::vector<std::size_t> &s) {
    std::ostringstream o;
    o << '(';
    for (std::size_t i = 0; i < s.size(); ++i)
        o << (i ? "," : "") << s[i];
    o << ')';
    return o.str();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: nc_same A B [skip=VAR,VAR...] [rel=R] [rel8=R8] [field=F]\n");
        return 2;
    }
    std::set<std::string> skip;
    double rel = -1.0, rel8 = -1.0, field = -1.0;
    for (int a = 3; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg.rfind("rel=", 0) == 0) {
            rel = std::stod(arg.substr(4));
            continue;
        }
        if (arg.rfind("rel8=", 0) == 0) {
            rel8 = std::stod(arg.substr(5));
            continue;
        }
        if (arg.rfind("field=", 0) == 0) {
            field = std::stod(arg.substr(6));
            continue;
        }
        if (arg.rfind("skip=", 0) != 0) {
            std::fprintf(stderr, "nc_same: unknown argument %s\n", argv[a]);
            return 2;
        }
        std::istringstream list(arg.substr(5));
        for (std::string name; std::getline(list, name, ',');)
            skip.insert(name);
    }
    std::map<std::string, Var> a, b;
    try {
        a = read_all(argv[1]);
        b = read_all(argv[2]);
    } catch (const ReadError &e) {
        std::fprintf(stderr, "nc_same: %s\n", e.what.c_str());
        return 2;
    }
    int differing = 0;
    auto report = [&](const std::string &name, const std::string &why) {
        std::printf("%s: %s\n", name.c_str(), why.c_str());
        ++differing;
    };
    for (const auto &[name, va] : a) {
        if (skip.count(name))
            continue;
        auto it = b.find(name);
        if (it == b.end()) {
            report(name, std::string("only in ") + argv[1]);
            continue;
        }
        const Var &vb = it->second;
        if (va.type != vb.type || va.shape != vb.shape) {
            report(name, "type or shape differ: " + shape_text(va.shape) + " and " +
                             shape_text(vb.shape));
            continue;
        }
        if (va.bytes == vb.bytes)
            continue;
        const std::size_t width = size_of(va.type, argv[1], name);
        const std::size_t n = va.bytes.size() / width;
        const bool real = va.type == NC_FLOAT || va.type == NC_DOUBLE;
        const double tol = va.type == NC_DOUBLE && rel8 >= 0.0 ? rel8 : rel;
        std::size_t count = 0, first = 0, outside = 0;
        double largest = 0.0, largest_rel = 0.0;
        double magnitude = 0.0; // of the variable, in either file
        if (va.type == NC_FLOAT && field >= 0.0)
            for (std::size_t k = 0; k < n; ++k)
                magnitude = std::max({magnitude, std::fabs(value(va, k)), std::fabs(value(vb, k))});
        for (std::size_t k = 0; k < n; ++k) {
            if (std::memcmp(va.bytes.data() + k * width, vb.bytes.data() + k * width, width) == 0)
                continue;
            if (count++ == 0)
                first = k;
            const double x = value(va, k), y = value(vb, k);
            const double d = std::fabs(x - y), scale = std::max(std::fabs(x), std::fabs(y));
            largest = std::isnan(d) ? d : std::max(largest, d);
            if (scale > 0.0)
                largest_rel = std::isnan(d) ? d : std::max(largest_rel, d / scale);
            const bool within_rel = real && tol >= 0.0 && d <= tol * scale;
            const bool within_field = va.type == NC_FLOAT && field >= 0.0 && d <= field * magnitude;
            if (!within_rel && !within_field)
                ++outside;
        }
        char line[320];
        std::snprintf(line, sizeof line,
                      "%zu of %zu values differ, first at flat index %zu (%.17g and %.17g), "
                      "largest difference %.3g (relative %.3g)",
                      count, n, first, value(va, first), value(vb, first), largest, largest_rel);
        if (outside == 0)
            std::printf("within relative %g (of the field %g): %s: %s\n", tol, field, name.c_str(),
                        line);
        else
            report(name, line);
    }
    for (const auto &[name, vb] : b)
        if (!skip.count(name) && !a.count(name))
            report(name, std::string("only in ") + argv[2]);
    return differing == 0 ? 0 : 1;
}
