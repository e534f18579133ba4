// Extension lake output (see zorv_lake_output.hpp).
#include "model/extension/zorv_lake_output.hpp"

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/io/module_HYDRO_io_output_common.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace zorv_lake_output {
namespace {
// The balance log, open from the first call of the run.
std::unique_ptr<std::ofstream> balance_log;
} // namespace

// Destroying the stream closes the file. The empty pointer makes the next balance_log() call open
// it with truncation, so lines logged before are lost.
void clear_state() {
    balance_log.reset();
}
} // namespace zorv_lake_output

namespace {

// Picks the digit groups by fixed position and skips the separators: 2019-07-04_06:30:00 becomes
// 201907040630. Seconds are dropped, so two times within one minute get the same label.
std::string date12(std::string_view date) {
    const std::string d = module_HYDRO_io::output_date19(date);
    return d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) + d.substr(14, 2);
}

// Opens the log on first use and hands out the same stream afterwards, so truncation happens once
// and later calls add to the end.
std::ofstream &balance_log() {
    auto &log = zorv_lake_output::balance_log;
    if (!log) {
        log = std::make_unique<std::ofstream>(lake_balance_log, std::ios::trunc);
        if (!*log) {
            // The pointer is emptied before the stop so that a stream that failed to open is never
            // taken for an open log.
            log.reset();
            hydro_stop(std::string("output_lakes_zorv: cannot create ") + lake_balance_log);
        }
    }
    return *log;
}

} // namespace

void output_lakes_zorv(int n, std::string_view date, std::span<const float> lat,
                       std::span<const float> lon, std::span<const float> inflow,
                       std::span<const float> outflow, std::span<const float> wse,
                       std::span<const double> lakeinflowall, std::span<const double> lakeinallbase,
                       std::span<const double> lakeoutall, std::span<const float> obslakeout) {
    namespace io = module_HYDRO_io;
    using tavren::NcType;
    if (n < 1)
        return;
    const std::size_t un = static_cast<std::size_t>(n);
    // Tested before anything is created, since the loops and subspans below rely on at least n
    // values in each array. Longer arrays are allowed and only their first n values are used.
    for (const std::size_t size :
         {lat.size(), lon.size(), inflow.size(), outflow.size(), wse.size(), lakeinflowall.size(),
          lakeinallbase.size(), lakeoutall.size(), obslakeout.size()})
        if (size < un)
            hydro_stop("output_lakes_zorv: a lake array holds " + std::to_string(size) +
                       " values for " + std::to_string(n) + " lakes");
    // With a base of 100, a river inflow of 40 and an outflow of 30, total is 140 and balance is
    // 110.
    std::vector<double> total(un), balance(un);
    for (std::size_t k = 0; k < un; ++k) {
        total[k] = lakeinallbase[k] + lakeinflowall[k];
        balance[k] = lakeinallbase[k] + lakeinflowall[k] - lakeoutall[k];
    }

    const std::string target = io::output_file_name(date, ".LAKEOUT_DOMAIN", 0);
    auto out = io::create_output_file(target, "In output_lakes() - Problem nf_create",
                                      "In output_lakes() - Problem nf_create");
    tavren::NcFile &f = out->file();
    // Holds the name of the variable being defined or written, so that the handler can report it;
    // empty means the step belongs to no single variable.
    std::string var;
    try {
        f.set_fill(false); // every variable is written whole below
        f.def_dim("numlakes", un);
        const auto def = [&](const char *name, NcType type) {
            var = name;
            f.def_var(name, type, {"numlakes"});
        };
        def("latitude", NcType::Float);
        f.put_att("latitude", "long_name", "Lake latitude");
        f.put_att("latitude", "units", "degrees_north");
        def("longitude", NcType::Float);
        f.put_att("longitude", "long_name", "Lake longitude");
        f.put_att("longitude", "units", "degrees_east");
        def("wse", NcType::Float);
        f.put_att("wse", "units", "meters");
        f.put_att("wse", "long_name", "Water Surface Elevation");
        def("inflow", NcType::Float);
        f.put_att("inflow", "units", "meter^3 / sec");
        def("outflow", NcType::Float);
        f.put_att("outflow", "units", "meter^3 / sec");
        def("inflow_river_acc", NcType::Double);
        f.put_att("inflow_river_acc", "units", "meter^3 ");
        def("lakein_total_acc", NcType::Double);
        f.put_att("lakein_total_acc", "units", "meter^3 ");
        def("dlakeAll", NcType::Double);
        f.put_att("dlakeAll", "units", "meter^3");
        f.put_att("dlakeAll", "description", "in/out balance");
        def("base_total_acc", NcType::Double);
        f.put_att("base_total_acc", "units", "meter^3 ");
        def("lakeOutAll_acc", NcType::Double);
        f.put_att("lakeOutAll_acc", "units", "meter^3 ");
        // The global attribute and the end of definitions concern the whole file, so an error
        // there must not be blamed on the last variable defined.
        var.clear();
        f.put_att(tavren::nc_global, "missing_value", io::output_missing_value);
        // A classic-format file takes variable data only after define mode has ended, so all
        // definitions and attributes come before this call.
        f.enddef();
        // Cuts each array to the n lakes of the dimension. The parameter type is generic to take
        // float and double spans alike; the computed vectors are wrapped in spans because they
        // have no subspan.
        const auto put = [&](const char *name, auto values) {
            var = name;
            f.put_var(name, values.subspan(0, un));
        };
        put("latitude", lat);
        put("longitude", lon);
        put("wse", wse);
        put("inflow", inflow);
        put("outflow", outflow);
        put("inflow_river_acc", lakeinflowall);
        put("dlakeAll", std::span<const double>(balance));
        put("lakein_total_acc", std::span<const double>(total));
        put("base_total_acc", lakeinallbase);
        put("lakeOutAll_acc", lakeoutall);
        // Cleared again so that a failing commit is reported for the file and not for
        // lakeOutAll_acc.
        var.clear();
        out->commit();
    } catch (const tavren::NcError &e) {
        if (var.empty())
            io::output_write_failed("output_lakes_zorv", target, e);
        // The error is rebuilt with the variable name added, keeping the status, file and text of
        // the one caught.
        io::output_write_failed("output_lakes_zorv", target,
                                tavren::NcError(e.status(), e.file(), var, e.what()));
    }

    // The log is written after the commit, so a lake file that fails adds no lines for its time.
    // The observed outflow, obslakeout, goes only here and not into the lake file.
    std::ofstream &log = balance_log();
    tavren::FreeFormatWriter w(log);
    const std::string d = date12(date);
    w.write(d, "lakein_rive_all=", lakeinflowall.subspan(0, un));
    w.write(d, "lakein_all=", total);
    w.write(d, "lakeout_all=", lakeoutall.subspan(0, un));
    w.write(d, "lakeinAllBase=", lakeinallbase.subspan(0, un));
    w.write(d, "QLAKEI =", inflow.subspan(0, un));
    w.write(d, "QLAKEO =", outflow.subspan(0, un));
    w.write(d, "obsLakO=", obslakeout.subspan(0, un));
    // Flushing before the test makes a failed write show up in the call that caused it, and keeps
    // the log complete up to this time if the run stops later.
    log.flush();
    if (!log)
        hydro_stop(std::string("output_lakes_zorv: failed to write ") + lake_balance_log);
}
