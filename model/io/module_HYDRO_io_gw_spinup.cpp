// module_HYDRO_io: the spin-up output of the two-dimensional groundwater model.
#include "model/io/module_HYDRO_io_gw_spinup.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace {

using tavren::NcError;
using tavren::NcFile;
using tavren::NcType;

// I/O process only: the open file and the records written into it.
std::optional<NcFile> spinup_file;
// Zero means that no file is open and that the next written record must create one; otherwise it
// counts the records in the open file. It changes together with spinup_file, so one spin-up file
// is open at a time.
int spinup_records = 0;

// Only declared in attributes: the gathered fields are written as they are, with no value replaced
// by it.
constexpr float missing_value = -9.0E15f;
// Serves both as the name of the variable looked up in the routing-grid file and as the name
// written here, and the fields' grid_mapping attributes refer to that variable by the same text.
constexpr const char *projection = "lambert_conformal_conic";

// Reading the routing-grid file's georeference: what cannot be read is left
// at its default.
template <class F> void quietly(F &&f) {
    // Only NcError is swallowed; any other exception still leaves the function.
    try {
        f();
    } catch (const NcError &) {
    }
}

// Writing the spin-up file: a failed definition or write stops the run,
// naming the file, instead of leaving a file with holes behind a run that
// reports success.
template <class F> void checked(const NcFile &f, const char *what, F &&g) {
    try {
        g();
    } catch (const NcError &e) {
        hydro_stop("output_gw_spinup: cannot write " + std::string(what) + " of " + f.path() +
                   ": " + e.what());
    }
}

// Picks the digit groups by position, so the separators may be any character:
// "2010-05-01_12:30:00" gives "201005011230", the seconds dropped. The text is brought to 19
// characters first because substr throws when its start lies past the end.
std::string date_digits(const std::string &d) {
    const std::string s = tavren::fit_text(d, 19);
    return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2) + s.substr(11, 2) + s.substr(14, 2);
}

// The axes have the full grid lengths whether or not the file could be read. The opened flag tells
// a file that did not open from one that merely lacks attributes, and decides whether the
// projection variable is defined.
struct Georef {
    bool opened = false;
    std::vector<double> x, y;
    std::vector<std::pair<std::string, std::vector<float>>> atts;
};

// Each item is read under its own quietly, so one unreadable item does not cost the others. An
// axis that is absent from the file, or a file that does not open, leaves zeros, which are still
// written as coordinates.
Georef georeference(const std::string &geo_file, int gnx, int gny) {
    Georef g;
    g.x.assign(static_cast<std::size_t>(gnx), 0.0);
    g.y.assign(static_cast<std::size_t>(gny), 0.0);
    std::optional<NcFile> f = NcFile::try_open(std::string(tavren::trim_trailing(geo_file)));
    if (!f)
        return g;
    g.opened = true;
    quietly([&] {
        if (f->has_var("x"))
            f->get_var("x", g.x);
    });
    quietly([&] {
        if (f->has_var("y")) {
            f->get_var("y", g.y);
            // The routing-grid file stores its northern row first.
            std::reverse(g.y.begin(), g.y.end());
        }
    });
    if (f->has_var(projection))
        for (const char *name : {"longitude_of_central_meridian", "latitude_of_projection_origin",
                                 "false_easting", "false_northing", "standard_parallel"})
            quietly([&] {
                // An absent attribute is left out of the list and so out of the output, rather
                // than written with a made-up value.
                if (auto v = f->get_att<float>(projection, name))
                    g.atts.emplace_back(name, *v);
            });
    quietly([&] { f->close(); });
    return g;
}

// Needs the file in define mode with its three dimensions already defined. Time comes first
// because the classic netCDF formats require the record dimension to be the slowest one.
void define_field(NcFile &f, const char *name, const char *units, const char *long_name) {
    f.def_var(name, NcType::Float, {"time", "y", "x"});
    f.put_att(name, "units", units);
    f.put_att(name, "long_name", long_name);
    f.put_att(name, "coordinates", "x y");
    f.put_att(name, "grid_mapping", projection);
    f.put_att(name, "missing_value", missing_value);
}

// Runs on the I/O process alone and writes all that does not change from record to record:
// definitions first, then axes and coordinates. The records themselves are left to
// output_gw_spinup.
void create_file(const std::string &date, int igrid, const std::string &startdate,
                 const std::string &geo_file, const std::string &units,
                 const std::vector<float> &glat, const std::vector<float> &glon) {
    using module_mpp_land::global_rt_nx;
    using module_mpp_land::global_rt_ny;
    const Georef geo = georeference(geo_file, global_rt_nx, global_rt_ny);
    // The name has room for one digit: igrid 3 ends it in "3", while 12 or -1 ends it in "*".
    const std::string digit = igrid >= 0 && igrid <= 9 ? std::to_string(igrid) : "*";
    const std::string name = date_digits(date) + ".GW_SPINUP" + digit;
    try {
        spinup_file = NcFile::create(name, tavren::NcFormat::Offset64, true);
    } catch (const NcError &) {
        hydro_stop("In output_gw_spinup() - Problem nf_create");
    }
    NcFile &f = *spinup_file;
    checked(f, "the definitions", [&] {
        // Length 0 is netCDF's unlimited length, which lets the time dimension grow with each
        // record.
        f.def_dim("time", 0);
        f.def_dim("x", static_cast<std::size_t>(global_rt_nx));
        f.def_dim("y", static_cast<std::size_t>(global_rt_ny));
        f.def_var("time", NcType::Int, {"time"});
        f.put_att("time", "units", units);
        for (const char *axis : {"x", "y"}) {
            f.def_var(axis, NcType::Double, {axis});
            f.put_att(axis, "long_name", std::string(axis) + " coordinate of projection");
            f.put_att(axis, "standard_name", std::string("projection_") + axis + "_coordinate");
            f.put_att(axis, "units", "Meter");
        }
        f.def_var("LATITUDE", NcType::Float, {"y", "x"});
        f.put_att("LATITUDE", "long_name", "LATITUDE");
        f.put_att("LATITUDE", "standard_name", "latitude");
        f.put_att("LATITUDE", "units", "degrees_north");
        f.put_att("LATITUDE", "grid_mapping", projection);
        f.put_att("LATITUDE", "missing_value", missing_value);
        f.def_var("LONGITUDE", NcType::Float, {"y", "x"});
        f.put_att("LONGITUDE", "long_name", "LONGITUDE");
        f.put_att("LONGITUDE", "standard_name", "longitude");
        f.put_att("LONGITUDE", "units", "degrees_east");
        f.put_att("LONGITUDE", "grid_mapping", projection);
        f.put_att("LONGITUDE", "missing_value", missing_value);
        define_field(f, "GwHead", "m", "groundwater head");
        define_field(f, "GwConv", "mm", "groundwater convergence");
        define_field(f, "GwExcess", "m", "surface excess groundwater");
        if (geo.opened) {
            // A scalar that carries only attributes; no value is ever written to it.
            f.def_var(projection, NcType::Int, {});
            f.put_att(projection, "grid_mapping_name", projection);
            for (const auto &[att, values] : geo.atts)
                f.put_att(projection, att, values);
        }
        f.put_att("", "missing_value", missing_value);
        f.put_att("", "Conventions", "CF-1.0");
        f.put_att("", "model_initialization_time", tavren::fit_text(startdate, 19));
        f.put_att("", "output_decimation_factor", 1);
        // Data can be written to a classic-format file only after define mode has been left, so
        // the four writes below must follow this.
        f.enddef();
    });
    checked(f, "x", [&] { f.put_var("x", geo.x); });
    checked(f, "y", [&] { f.put_var("y", geo.y); });
    checked(f, "LATITUDE", [&] { f.put_var("LATITUDE", glat); });
    checked(f, "LONGITUDE", [&] { f.put_var("LONGITUDE", glon); });
}

} // namespace

// Works in two halves: every process takes part in the exchange and the gathers, then the I/O
// process alone builds the time value and appends the record.
void output_gw_spinup(int igrid, int split, int ixrt, int jxrt, const std::string &startdate,
                      const std::string &date, const tavren::Array2<double> &head,
                      tavren::Array2<float> &convgw, const tavren::Array2<float> &excess,
                      const std::string &geo_file, float /*dt*/, const tavren::Array2<float> &lat,
                      const tavren::Array2<float> &lon, int output_gw) {
    using namespace module_mpp_land;
    // Every process calls the writer at the same point of the spin-up.
    mpp_land_com_real(convgw.span(), ixrt, jxrt, 99);
    const bool io = my_id == io_id;
    // Off the I/O process the whole-grid buffers stay empty, which spares the memory of five full
    // grids there.
    const std::size_t gcells =
        io ? static_cast<std::size_t>(global_rt_nx) * static_cast<std::size_t>(global_rt_ny) : 0;
    std::vector<float> glat(gcells), glon(gcells), ghead(gcells), gconv(gcells), gexcess(gcells);
    // The gather takes 4-byte reals, so the double-precision head is narrowed into a copy and the
    // caller's array stays untouched.
    std::vector<float> head4(head.size());
    std::transform(head.begin(), head.end(), head4.begin(),
                   [](double v) { return static_cast<float>(v); });
    // These gathers are collective and must be entered by every process in the same order, so no
    // process may return before the last one. Latitude and longitude are gathered on each call
    // although only the creation of a file uses them.
    write_io_rt_real(lat.span(), glat);
    write_io_rt_real(lon.span(), glon);
    write_io_rt_real(head4, ghead);
    write_io_rt_real(convgw.span(), gconv);
    write_io_rt_real(excess.span(), gexcess);
    if (!io)
        return;

    const std::string start = tavren::fit_text(startdate, 19);
    // A start of "2010-05-01_12:30:00" gives "seconds since 2010-05-01 12:30 UTC".
    const std::string units = "seconds since " + start.substr(0, 4) + "-" + start.substr(5, 2) +
                              "-" + start.substr(8, 2) + " " + start.substr(11, 2) + ":" +
                              start.substr(14, 2) + " UTC";
    // The product in doubles: in 4-byte reals whole seconds were lost beyond
    // 2^24 s of output time.
    const double out_counts = module_RT_data::rt_domain(1).out_counts;
    // An out_counts of 1 is time 0; with DT 3600 an out_counts of 25 gives 24 * 3600 = 86400 s.
    const int time =
        static_cast<int>((out_counts - 1.0) * static_cast<double>(module_namelist::nlst_rt(1).DT));
    // Tested only after the gathers and before the file is created or a record counted, so a call
    // without output leaves the file state as it was.
    if (output_gw == 0)
        return;

    if (spinup_records == 0)
        create_file(date, igrid, startdate, geo_file, units, glat, glon);
    NcFile &f = *spinup_file;
    ++spinup_records;
    // Record indices start at 0 in netCDF, so the first record, counted as 1, goes to index 0.
    const std::size_t rec = static_cast<std::size_t>(spinup_records - 1);
    const std::size_t gnx = static_cast<std::size_t>(global_rt_nx);
    const std::size_t gny = static_cast<std::size_t>(global_rt_ny);
    checked(f, "time", [&] { f.put_vara("time", {rec}, {1}, std::vector<int>{time}); });
    // One slab at time index rec; the count order (time, rows, columns) matches the buffer, in
    // which the column varies fastest.
    checked(f, "GwHead", [&] { f.put_vara("GwHead", {rec, 0, 0}, {1, gny, gnx}, ghead); });
    checked(f, "GwConv", [&] { f.put_vara("GwConv", {rec, 0, 0}, {1, gny, gnx}, gconv); });
    checked(f, "GwExcess", [&] { f.put_vara("GwExcess", {rec, 0, 0}, {1, gny, gnx}, gexcess); });
    checked(f, "model_output_valid_time", [&] {
        // Changing a global attribute may need define mode, and sync is refused while in it, hence
        // redef, put_att, enddef, sync in this order. The attribute is overwritten with each
        // record, so it holds the date of the latest one, and the sync pushes that record out
        // before the next cycle.
        f.redef();
        f.put_att("", "model_output_valid_time",
                  tavren::fit_text(module_namelist::nlst_rt(1).olddate, 19));
        f.enddef();
        f.sync();
    });
    // With split 3 the third record closes the file and the fourth call starts a new one under its
    // own date. A split of 0 or less never matches, so the file then stays open until
    // gw_spinup_clear_state.
    if (spinup_records == split) {
        checked(f, "the end of the file", [&] { f.close(); });
        // Ends the life of the object f refers to, so f must not be used after this.
        spinup_file.reset();
        spinup_records = 0;
    }
}

void gw_spinup_clear_state() {
    // Does nothing when no file is open, as on processes other than the I/O one. A failed close is
    // ignored, and the state is reset either way, so the next output starts a new file.
    if (spinup_file)
        quietly([&] { spinup_file->close(); });
    spinup_file.reset();
    spinup_records = 0;
}

} // namespace module_HYDRO_io
