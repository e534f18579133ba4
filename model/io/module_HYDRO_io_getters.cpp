// Small netCDF getters and putters (see module_HYDRO_io_getters.hpp).
#include "model/io/module_HYDRO_io_getters.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace {

// Reads and writes small pieces of netCDF files on the calling process: one attribute, one whole
// variable or a few named variables per call. The public functions share helpers in the unnamed
// namespace, which open the file, check sizes and choose the failure path. An attribute that
// cannot be read leaves the caller's value and a grid that cannot be read gets a fill value, while
// failed one-dimensional reads and failed writes end in hydro_stop. Nothing is kept between calls,
// so they may come in any order.
std::string trimmed(std::string_view s) {
    return std::string(tavren::trim_trailing(s));
}

// The first value of a global numeric attribute, or nullopt when it cannot
// be read (absent, text, out of range).
template <class T> std::optional<T> global_att(const tavren::NcFile &nc, const std::string &att) {
    try {
        // get_att may throw or return nothing, and the attribute may be empty; all three end in
        // nullopt, so callers have one case to handle. Of a longer attribute only the first
        // element counts.
        const auto v = nc.get_att<T>(tavren::nc_global, att);
        if (v && !v->empty())
            return v->front();
    } catch (const tavren::NcError &) {
    }
    return std::nullopt;
}

template <class T>
void get_1d_file(const std::string &file, std::string_view name, std::span<T> array) {
    const std::string f = trimmed(file), v = trimmed(name);
    // The open's status tells nothing the missing variable does not.
    auto nc = tavren::NcFile::try_open(f);
    // The read below uses nc without another test, so it relies on hydro_stop not returning.
    if (!nc || !nc->has_var(v)) {
        tavren::msg_line("Error:  get_1d_netcdf_real: variable: " + v);
        hydro_stop("");
    }
    try {
        const std::size_t n = nc->inq_var(v).size();
        // Tested before the read, so that the span handed over has exactly the variable's size: 5
        // values fill the first 5 elements of an array of 8, while 9 values stop the run before
        // the array is touched.
        if (n > array.size())
            throw tavren::NcError(tavren::nc_eshape, f, v,
                                  std::to_string(n) + " values, room for " +
                                      std::to_string(array.size()));
        nc->get_var(v, array.subspan(0, n));
        // Inside the try, so a failed close stops the run like a failed read, unlike in
        // get2d_file.
        nc->close();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        tavren::msg_line("Error: get_1d_netcdf_int: values: " + v);
        hydro_stop("");
    }
}

template <class T>
void get2d_file(std::string_view name, std::span<T> array, int ix, int jx,
                const std::string &file) {
    const std::string f = trimmed(file), v = trimmed(name), vm = v + "_M";
    // A negative extent counts as 0 before the cast, which would turn -1 into a huge size.
    const std::size_t nx = ix > 0 ? static_cast<std::size_t>(ix) : 0;
    const std::size_t ny = jx > 0 ? static_cast<std::size_t>(jx) : 0;
    // Checked before the file is opened, because even the failure path writes all nx * ny cells.
    if (array.size() < nx * ny)
        hydro_stop("get2d_real: the array for " + v + " of " + f + " holds " +
                   std::to_string(array.size()) + " values, fewer than " + std::to_string(ix) +
                   " x " + std::to_string(jx));
    const std::span<T> grid = array.subspan(0, nx * ny);
    // Callers pass fresh buffers: whatever fails, they get the fill value.
    const auto fail = [&](const std::string &line) {
        tavren::msg_line(line);
        std::fill(grid.begin(), grid.end(), static_cast<T>(-9999));
    };
    auto nc = tavren::NcFile::try_open(f);
    if (!nc)
        return fail("get2d_real: failed to open the netcdf file: " + f);
    const std::string which = nc->has_var(v) ? v : (nc->has_var(vm) ? vm : std::string());
    if (which.empty())
        return fail("get2d_real: failed to find the variables: " + v + " and " + vm + " in " + f);
    try {
        // Slowest dimension first: ix = 3, jx = 2 needs a variable of 2 x 3. One of 3 x 2 has the
        // same 6 values but is refused, since its cells would land in the wrong places.
        nc->require_shape(which, {ny, nx});
        nc->get_var(which, grid);
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        return fail("get2d_real: failed to read the variable: " + v + " or " + vm + " in " + f);
    }
    // A try of its own: the grid is complete by now, and going through fail would wipe it.
    try {
        nc->close();
    } catch (const tavren::NcError &) {
        tavren::msg_line("get2d_real: failed to close the file: " + f);
    }
}

// One variable of an update: its name and the values to write.
struct Put {
    // Both members only refer to the caller's data, which must outlive the Put.
    const char *var;
    std::span<const float> values;
};

// Writes each variable into a copy of file that replaces it when all are
// written. Missing variables are skipped with a warning; a file without any of
// them stays untouched.
void put_1d_reals(const char *routine, const std::string &file, std::span<const Put> puts) {
    const std::string f = trimmed(file);
    // The variable being worked on, for the stop's message; empty while the file as a whole is
    // opened or committed.
    std::string var;
    try {
        {
            // Which variables exist is asked of the original, so that a file
            // with none of them is not rewritten at all.
            auto probe = tavren::NcFile::open(f);
            bool any = false;
            for (const Put &p : puts) {
                if (probe.has_var(p.var))
                    any = true;
                else
                    tavren::msg_line(std::string("Warning: ") + routine + ": no variable " + p.var +
                                     " in " + f + ", not written");
            }
            if (!any)
                return;
        }
        // The probe's scope has ended, so it no longer holds the original open while the copy is
        // made and swapped in.
        tavren::NcUpdateFile up(f);
        for (const Put &p : puts) {
            var = p.var;
            if (!up.file().has_var(p.var))
                continue;
            const std::size_t n = up.file().inq_var(p.var).size();
            // Extra values are ignored, but too few are refused, as the end of the variable would
            // have no source.
            if (p.values.size() < n)
                throw tavren::NcError(tavren::nc_eshape, f, var,
                                      std::to_string(p.values.size()) + " values for " +
                                          std::to_string(n));
            up.file().put_var(p.var, p.values.subspan(0, n));
        }
        var.clear();
        up.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop(std::string(routine) + ": failed to write " + (var.empty() ? "" : var + " of ") +
                   f);
    }
}

} // namespace

void getattint(const std::string &file, std::string_view attname, int &value) {
    const std::string f = trimmed(file);
    auto nc = tavren::NcFile::try_open(f);
    if (!nc) {
        tavren::msg_line("Error: failed to open file: " + f);
        hydro_stop("failed in getAttnInt");
    }
    // A missing attribute is silent, so whatever value held before the call serves as the default.
    if (const auto v = global_att<int>(*nc, trimmed(attname)))
        value = *v;
}

void getfileattreal(const std::string &file, std::string_view attname, float &value) {
    const std::string f = trimmed(file);
    auto nc = tavren::NcFile::try_open(f);
    if (!nc) {
        tavren::msg_line("failed to open the netcdf file: " + f);
        hydro_stop("stop in name list check");
    }
    if (const auto v = global_att<float>(*nc, trimmed(attname)))
        value = *v;
    else
        tavren::msg_line("Read attribute  Error file: " + f);
}

void get_1d_int_file(const std::string &file, std::string_view name, std::span<int> array,
                     int count) {
    (void)count;
    get_1d_file(file, name, array);
}

void get_1d_real_file(const std::string &file, std::string_view name, std::span<float> array,
                      int count) {
    (void)count;
    get_1d_file(file, name, array);
}

void get2d_real_file(std::string_view name, std::span<float> array, int ix, int jx,
                     const std::string &file) {
    get2d_file(name, array, ix, jx, file);
}

void get2d_int_file(std::string_view name, std::span<int> array, int ix, int jx,
                    const std::string &file) {
    get2d_file(name, array, ix, jx, file);
}

void outputchannel(const std::string &file, std::span<const float> mann,
                   std::span<const float> bottomwidth, std::span<const float> sideslope,
                   int count) {
    (void)count;
    // The table's order differs from the parameters' order (sideslope before bottomwidth). All
    // three spans have the same type, so a swapped pair would still compile.
    const Put puts[] = {{"CHMann_m", mann}, {"CHAN_SS_m", sideslope}, {"BOTWID_m", bottomwidth}};
    put_1d_reals("outputchannel", file, puts);
}

void out_1d_real(const std::string &file, std::string_view name, std::span<const float> array,
                 int count) {
    (void)count;
    const std::string v = trimmed(name);
    // The entry keeps only v's character pointer, so v has to be a named string that lives through
    // the call.
    const Put puts[] = {{v.c_str(), array}};
    put_1d_reals("out_1d_real", file, puts);
}
