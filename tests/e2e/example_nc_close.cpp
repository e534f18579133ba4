// example_nc_close: checks that two netCDF files hold the same variables with
// values that agree within a tolerance.
//
//   example_nc_close A B RELTOL
//
// Every variable of A must be in B with the same number of values; text
// variables must be equal, numeric ones agree where |a - b| <= RELTOL x
// max(|a|, |b|) (fill values and NaNs must sit at the same places). Prints
// the largest relative difference and the variable that has it; exits 1 at
// the first variable out of tolerance (naming it, the value index and both
// values), 2 on a usage or read error.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/netcdf.hpp"

namespace {

std::vector<double> values(const tavren::NcFile &f, int varid, std::size_t n) {
    std::vector<double> v(n);
    if (n > 0 && nc_get_var_double(f.ncid(), varid, v.data()) != NC_NOERR)
        throw std::runtime_error(f.path() + ": cannot read variable " + std::to_string(varid));
    return v;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: example_nc_close A B RELTOL\n");
        return 2;
    }
    try {
        const double tol = std::stod(argv[3]);
        const tavren::NcFile a = tavren::NcFile::open(argv[1]), b = tavren::NcFile::open(argv[2]);
        int nvars = 0;
        if (nc_inq_nvars(a.ncid(), &nvars) != NC_NOERR)
            throw std::runtime_error(std::string(argv[1]) + ": cannot count its variables");
        double worst = 0;
        std::string worst_var = "(none)";
        for (int v = 0; v < nvars; ++v) {
            char name[NC_MAX_NAME + 1];
            nc_type type;
            if (nc_inq_varname(a.ncid(), v, name) != NC_NOERR ||
                nc_inq_vartype(a.ncid(), v, &type) != NC_NOERR)
                throw std::runtime_error(std::string(argv[1]) + ": cannot inquire a variable");
            if (!b.has_var(name)) {
                std::printf("%s: variable %s is not in %s\n", argv[1], name, argv[2]);
                return 1;
            }
            const std::size_t n = a.inq_var(name).size();
            if (b.inq_var(name).size() != n) {
                std::printf("%s: %zu values in %s, %zu in %s\n", name, n, argv[1],
                            b.inq_var(name).size(), argv[2]);
                return 1;
            }
            if (type == NC_CHAR) {
                std::string ta(n, ' '), tb(n, ' ');
                a.get_var(name, ta);
                b.get_var(name, tb);
                if (ta != tb) {
                    std::printf("%s: text differs\n", name);
                    return 1;
                }
                continue;
            }
            const std::vector<double> x = values(a, v, n), y = values(b, b.varid(name), n);
            for (std::size_t k = 0; k < n; ++k) {
                if (std::isnan(x[k]) || std::isnan(y[k])) {
                    if (std::isnan(x[k]) != std::isnan(y[k])) {
                        std::printf("%s[%zu]: %.9g and %.9g\n", name, k, x[k], y[k]);
                        return 1;
                    }
                    continue;
                }
                const double scale = std::max(std::fabs(x[k]), std::fabs(y[k]));
                const double rel = scale > 0 ? std::fabs(x[k] - y[k]) / scale : 0.0;
                if (rel > worst) {
                    worst = rel;
                    worst_var = name;
                }
                if (rel > tol) {
                    std::printf("%s[%zu]: %.9g and %.9g differ by %.3g relative (tolerance %g)\n",
                                name, k, x[k], y[k], rel, tol);
                    return 1;
                }
            }
        }
        std::printf("largest relative difference %.3g (%s)\n", worst, worst_var.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "example_nc_close: %s\n", e.what());
        return 2;
    }
    return 0;
}
