/*
 * Gathers the groundwater fields of the routing grid onto the I/O process and appends them, one
 * record per output time, to a netCDF file that may hold several times. All processes enter
 * sub_output_gw for the halo exchanges and gathers into gw_record; then the I/O process alone
 * hands the record to write_gw_file. That function opens a file when the counter of gw_state is 0
 * and closes it when the counter reaches the split. close_gw2d_outputs ends a file whose split was
 * not filled. The rest is common ground for gridded writers: names and times, georeference,
 * variable definitions, checked writes, and OutputWriterState with its salvage of open files at a
 * stop.
 */
#include "model/io/module_HYDRO_io_output_gw2d.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/output_writer_state.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace mpp = module_mpp_land;
using namespace gridded_output;
using tavren::NcError;
using tavren::NcFile;
using tavren::NcType;

// Name of the variable whose next checked write is to fail; while it is empty, writes go through
// as usual.
std::string output_fault_variable;

// Throws the same NcError type a real failed write gives, so the simulated failure runs through
// the writer's own catch block and fail().
void check_output_fault(const std::string &file, std::string_view var) {
    if (!output_fault_variable.empty() && output_fault_variable == var) {
        // Cleared before the throw, so one setting fails one write: with SOIL_M set, the first
        // layer written fails and the name is then forgotten.
        output_fault_variable.clear();
        throw NcError(NC_EIO, file, std::string(var), "nc_put_var: simulated write failure");
    }
}

namespace {

// Positions count from 1, so pos must be at least 1; position 1 reads date[0].
char date_char(std::string_view date, std::size_t pos) {
    // pos from 1; a short date gives blanks
    return pos <= date.size() ? date[pos - 1] : ' ';
}

// Both ends are included and missing characters become blanks, so the result has last - first + 1
// characters whatever the length of date.
std::string chars(std::string_view date, std::size_t first, std::size_t last) {
    std::string s;
    for (std::size_t p = first; p <= last; ++p)
        s += date_char(date, p);
    return s;
}

// State of the groundwater file on the I/O process. Its counter is the number of records in the
// open file, and 0 makes the next record start a new one.
OutputWriterState gw_state;

} // namespace

// Picks the digits by position, without looking at the separators: "2011-08-26_13:45:00" gives
// "201108261345". The seconds are dropped, so two times within one minute give the same text.
std::string output_date12(std::string_view date) {
    std::string s = chars(date, 1, 4);
    s += chars(date, 6, 7);
    s += chars(date, 9, 10);
    s += chars(date, 12, 13);
    s += chars(date, 15, 16);
    return s;
}

// With the date 2011-08-26_13:45:00, the suffix ".GW_DOMAIN" and igrid 1 the name is
// "201108261345.GW_DOMAIN1". The grid number has one character only, so a value outside 0 to 9 is
// shown as '*'.
std::string output_file_name(std::string_view date, std::string_view suffix, int igrid) {
    std::string name = output_date12(date);
    name += suffix;
    name += (igrid >= 0 && igrid <= 9) ? static_cast<char>('0' + igrid) : '*';
    return name;
}

// "2011-08-26_00:00:00" gives "seconds since 2011-08-26 00:00 UTC". The separators are written
// here rather than copied, so those of the input do not matter.
std::string output_time_units(std::string_view date) {
    // Appended piece by piece (g++ 12 warns falsely on a chain of operator+).
    std::string s("seconds since ");
    s += chars(date, 1, 4);
    s += '-';
    s += chars(date, 6, 7);
    s += '-';
    s += chars(date, 9, 10);
    s += ' ';
    s += chars(date, 12, 13);
    s += ':';
    s += chars(date, 15, 16);
    s += " UTC";
    return s;
}

// Seconds from the first output, which has out_counts 1 and so the value 0. With out_dt 15
// minutes, the fifth output gives 4 * 900 = 3600.
int output_time_value(int out_counts, float out_dt) {
    // The interval as the 4-byte real it always was, the product exact: a
    // 4-byte product lost whole seconds beyond 2^24 s (every value past
    // 2^26 s, about two years of 15-minute outputs, was 4 to 8 s off).
    const double t = static_cast<double>(out_counts - 1) * static_cast<double>(60.0f * out_dt);
    // The cast cuts off a fraction of a second, and the result has to fit in an int, which ends at
    // 2^31 - 1 s, about 68 years.
    return static_cast<int>(t);
}

// Whatever the file lacks keeps its start value: without the file, or without "x" or "y", the
// coordinates stay 0 but still have the grid's length, so the caller can write them
// unconditionally.
Georeference read_georeference(const std::string &geo_finegrid_flnm, int gnx, int gny) {
    Georeference g;
    // A negative size is taken as 0 before the cast, which would otherwise turn it into a huge
    // unsigned length.
    g.x.assign(static_cast<std::size_t>(std::max(gnx, 0)), 0.0);
    g.y.assign(static_cast<std::size_t>(std::max(gny, 0)), 0.0);
    auto f = NcFile::try_open(tavren::trim(geo_finegrid_flnm));
    if (!f)
        return g;
    g.opened = true;
    if (f->has_var("x")) {
        // The length is checked against the global grid before the read, because the vector was
        // sized from the grid and not from the file.
        f->require_count("x", g.x.size());
        f->get_var("x", g.x);
    }
    if (f->has_var("y")) {
        f->require_count("y", g.y.size());
        f->get_var("y", g.y);
        // Turns the file's y around to follow the model's rows, where row 1 is the southern one:
        // 300, 200, 100 becomes 100, 200, 300. This is done without a test of direction, so the
        // file is expected to list y from the north.
        std::reverse(g.y.begin(), g.y.end());
    }
    if (f->has_var("lambert_conformal_conic")) {
        const std::string v = "lambert_conformal_conic";
        // An absent or empty attribute leaves out untouched, so the field keeps its start value.
        auto one = [&](const char *name, float &out) {
            // a longer attribute gives its first value; nothing more is stored
            if (auto a = f->get_att<float>(v, name); a && !a->empty())
                out = (*a)[0];
        };
        one("longitude_of_central_meridian", g.central_meridian);
        one("latitude_of_projection_origin", g.origin_latitude);
        one("false_easting", g.false_easting);
        one("false_northing", g.false_northing);
        if (auto a = f->get_att<float>(v, "standard_parallel"))
            for (std::size_t k = 0; k < a->size() && k < 2; ++k)
                g.standard_parallel[k] = (*a)[k];
        // All parameters 0 would make a degenerate conic, not a projection.
        for (float p : {g.central_meridian, g.origin_latitude, g.false_easting, g.false_northing,
                        g.standard_parallel[0], g.standard_parallel[1]})
            g.projection = g.projection || p != 0.0f;
    }
    return g;
}

namespace gridded_output {

// Collective: all processes must call it together, even with unchanged blocks. Returns a view of
// the kept grid, filled on the I/O process and empty elsewhere; a later gather may resize or
// overwrite what it points to. The first call finds where_ empty, which differs from the six
// numbers below, and therefore gathers.
template <class T> std::span<const T> KeptRtGather<T>::gather(std::span<const T> local) {
    const bool io = mpp::my_id == mpp::io_id;
    // Global size, block start and block size belong to the comparison because the same local
    // values at another place in the grid make a different global field.
    const std::vector<int> where{mpp::global_rt_nx,    mpp::global_rt_ny, mpp::local_startx_rt,
                                 mpp::local_starty_rt, mpp::local_rt_nx,  mpp::local_rt_ny};
    // Bits, not values: a -0.0 that became 0.0 is written anew.
    int changed =
        where != where_ || sent_.size() != local.size() ||
        (!local.empty() && std::memcmp(sent_.data(), local.data(), local.size_bytes()) != 0);
    // Every process learns whether any block changed: then all gather.
    mpp::mpp_land_max_int1(changed);
    // The flag now has the same value everywhere. With local flags 0, 0, 1, 0 a decision by each
    // process alone would send only the third into the gather, to wait for the others.
    if (changed != 0) {
        global_.resize(io ? static_cast<std::size_t>(mpp::global_rt_nx) *
                                static_cast<std::size_t>(mpp::global_rt_ny)
                          : 0);
        // Every process contributes its block (the branch is the same on all).
        if constexpr (std::is_same_v<T, float>)
            mpp::write_io_rt_real(local, global_);
        else
            mpp::write_io_rt_int(local, global_);
        // The copy is taken once the gather has returned, so sent_ and where_ describe what
        // global_ holds.
        sent_.assign(local.begin(), local.end());
        where_ = where;
    }
    return global_;
}

// Emptying where_ is what forces the next gather. If a single process clears, the shared flag
// still makes all of them gather. Spans returned earlier must not be used afterwards.
template <class T> void KeptRtGather<T>::clear() {
    sent_ = {};
    where_ = {};
    global_ = {};
}

// The member definitions are in this source file, so other files can link only against the element
// types instantiated here.
template class KeptRtGather<float>;
template class KeptRtGather<int>;

// Sizes the buffer to the whole routing grid on the I/O process and to nothing elsewhere. Old
// values are not cleared, so the caller has to overwrite every cell; the span is good until the
// buffer is resized again.
std::span<float> grid_buffer(std::vector<float> &buffer) {
    buffer.resize(mpp::my_id == mpp::io_id ? static_cast<std::size_t>(mpp::global_rt_nx) *
                                                 static_cast<std::size_t>(mpp::global_rt_ny)
                                           : 0);
    return buffer;
}

// The dimensions "x" and "y" must already be defined and the file must still be in define mode.
// Each variable bears the name of its dimension, which by netCDF convention makes it a coordinate
// variable.
void define_coordinates(NcFile &f) {
    f.def_var("x", NcType::Double, {"x"});
    f.put_att("x", "long_name", "x coordinate of projection");
    f.put_att("x", "standard_name", "projection_x_coordinate");
    f.put_att("x", "units", "Meter");
    f.def_var("y", NcType::Double, {"y"});
    f.put_att("y", "long_name", "y coordinate of projection");
    f.put_att("y", "standard_name", "projection_y_coordinate");
    f.put_att("y", "units", "Meter");
}

void define_lat_lon(NcFile &f, std::string_view lat, std::string_view lon,
                    std::string_view lat_units, std::string_view lon_units) {
    f.def_var(lat, NcType::Float, {"y", "x"});
    f.put_att(lat, "long_name", "LATITUDE");
    f.put_att(lat, "standard_name", "latitude");
    f.put_att(lat, "units", lat_units);
    f.def_var(lon, NcType::Float, {"y", "x"});
    f.put_att(lon, "long_name", "LONGITUDE");
    f.put_att(lon, "standard_name", "longitude");
    f.put_att(lon, "units", lon_units);
}

// Pass grid_mapping as true only if define_projection is also called for the file, because the
// attribute refers to the variable created there.
void define_grid_field(NcFile &f, std::string_view name, const std::vector<std::string> &dims,
                       std::string_view units, std::string_view long_name, bool coordinates,
                       bool grid_mapping) {
    f.def_var(name, NcType::Float, dims);
    f.put_att(name, "units", units);
    f.put_att(name, "long_name", long_name);
    if (coordinates)
        f.put_att(name, "coordinates", "x y");
    if (grid_mapping)
        f.put_att(name, "grid_mapping", "lambert_conformal_conic");
    f.put_att(name, "missing_value", output_missing_value);
}

// The variable has no dimensions and exists for its attributes. When fill is switched off, the
// writer has to store its single value itself, as write_gw_file does.
void define_projection(NcFile &f, const Georeference &g) {
    const std::string v = "lambert_conformal_conic";
    f.def_var(v, NcType::Int, {});
    f.put_att(v, "grid_mapping_name", "lambert_conformal_conic");
    f.put_att(v, "longitude_of_central_meridian", g.central_meridian);
    f.put_att(v, "latitude_of_projection_origin", g.origin_latitude);
    f.put_att(v, "false_easting", g.false_easting);
    f.put_att(v, "false_northing", g.false_northing);
    f.put_att(v, "standard_parallel", std::span<const float>(g.standard_parallel, 2));
}

// Needs an open file in s. The fault test comes before the write, so a simulated failure leaves
// the variable's data untouched. start and count have one entry per dimension, slowest first, with
// start counted from 0.
void put_checked(OutputWriterState &s, std::string_view var, const std::vector<std::size_t> &start,
                 const std::vector<std::size_t> &count, std::span<const float> v) {
    check_output_fault(s.file->target(), var);
    s.file->file().put_vara(var, start, count, v);
}

void put_checked(OutputWriterState &s, std::string_view var, const std::vector<std::size_t> &start,
                 const std::vector<std::size_t> &count, std::span<const int> v) {
    check_output_fault(s.file->target(), var);
    s.file->file().put_vara(var, start, count, v);
}

} // namespace gridded_output

namespace {

// One record of the groundwater file, gathered onto the I/O process.
struct GwRecord {
    int nsoil = 0;
    // A view of the caller's array, set afresh at each sub_output_gw and meant for use within that
    // call only.
    std::span<const float> soil_layer_thickness;
    std::vector<std::vector<float>> soil; // one global grid per layer
    // Views of the grids kept by gw_lat and gw_lon, not copies; clearing those gathers makes them
    // invalid.
    std::span<const float> lat, lon;
    std::vector<float> head, conv, excess, qsgw, qgwch;
};

// The groundwater writer's grids on the I/O process, kept between output
// times; the coordinates are gathered again only when they change.
GwRecord gw_record;
KeptRtGather<float> gw_lat, gw_lon;

// Runs on the I/O process only. With split 3, the first call opens a file and writes record 0, the
// next two append records 1 and 2, the third closes it, and the fourth opens a file named after
// its own date. A netCDF failure inside the try block ends in s.fail, which stops the run.
void write_gw_file(OutputWriterState &s, const char *writer, int igrid, int split,
                   std::string_view date, const std::string &geo, const GwRecord &r) {
    // Dates, interval and output count are those of domain 1; igrid goes into the file name only.
    const auto &cfg = module_namelist::nlst_rt(1);
    const int gnx = mpp::global_rt_nx, gny = mpp::global_rt_ny;
    const std::size_t ngx = static_cast<std::size_t>(gnx), ngy = static_cast<std::size_t>(gny);
    const int t = output_time_value(module_RT_data::rt_domain(1).out_counts, cfg.OUT_DT);
    // The units count from the start of the run and not of the file, so time values go on rising
    // from one split file to the next.
    const std::string units = output_time_units(cfg.startdate);
    // Declared outside the try block so that the handler can read it. It is given string literals
    // only, which are still there when an exception has unwound the block.
    std::string_view var; // the variable being written, for the message of a failure
    try {
        if (s.counter == 0) {
            const std::string name = output_file_name(date, ".GW_DOMAIN", igrid);
            // Returning here leaves the counter at 0 and drops this record; the next call comes
            // back to this test with a new date.
            if (keep_existing_output(name, split))
                return; // the next record starts a file of its own time
            const Georeference g = read_georeference(geo, gnx, gny);
            s.open(name, "In output_gw_spinup() - Problem nf_create", tavren::nc_grid_io_block);
            NcFile &f = s.file->file();
            var = "definitions";
            // Every variable is written whole (the projection's scalar as its
            // fill value): no fill pass first.
            f.set_fill(false);
            // Time is the unlimited dimension, so a record is added simply by writing at the next
            // index.
            f.def_dim("time", tavren::nc_unlimited);
            f.def_dim("x", ngx);
            f.def_dim("y", ngy);
            f.def_dim("depth", static_cast<std::size_t>(r.nsoil));
            f.def_var("time", NcType::Int, {"time"});
            f.put_att("time", "units", units);
            define_coordinates(f);
            define_lat_lon(f, "LATITUDE", "LONGITUDE", "degrees_north", "degrees_east");
            // Decides in one place whether the grid_mapping attributes, the projection variable
            // and its value are written, so that they appear together or not at all.
            const bool mapped = g.projection;
            // depth holds the layer bottoms below the surface in metres
            // (negative), SOIL_M the volume fraction of water.
            f.def_var("depth", NcType::Float, {"depth"});
            f.put_att("depth", "units", "m");
            f.put_att("depth", "long_name", "depth of soil layer");
            // With y and x as the last two dimensions, one layer of one record is a contiguous
            // slab and goes out in a single write below.
            f.def_var("SOIL_M", NcType::Float, {"time", "depth", "y", "x"});
            f.put_att("SOIL_M", "units", "m3 m-3");
            f.put_att("SOIL_M", "description", "moisture content");
            f.put_att("SOIL_M", "long_name", "soil moisture of the layer");
            if (mapped)
                f.put_att("SOIL_M", "grid_mapping", "lambert_conformal_conic");
            f.put_att("SOIL_M", "missing_value", output_missing_value);
            define_grid_field(f, "HEAD", {"time", "y", "x"}, "m", "groundwater head", true, mapped);
            define_grid_field(f, "CONVGW", {"time", "y", "x"}, "mm", "channel flux", true, mapped);
            define_grid_field(f, "GwExcess", {"time", "y", "x"}, "m", "surface excess groundwater",
                              true, mapped);
            define_grid_field(f, "QSGWRT", {"time", "y", "x"}, "mm",
                              "groundwater flux to the surface", true, mapped);
            define_grid_field(f, "QGW_CHANRT", {"time", "y", "x"}, "m3 s-1",
                              "groundwater flux to the channel", true, mapped);
            if (mapped)
                define_projection(f, g);
            f.put_att(tavren::nc_global, "missing_value", output_missing_value);
            f.put_att(tavren::nc_global, "Conventions", "CF-1.0");
            f.put_att(tavren::nc_global, "model_initialization_time",
                      tavren::fit_text(cfg.startdate, 19));
            f.put_att(tavren::nc_global, "output_decimation_factor", 1);
            // Rewritten at every record by set_valid_time.
            f.put_att(tavren::nc_global, "model_output_valid_time",
                      tavren::fit_text(cfg.olddate, 19));
            // Data can be written to a file of this format only outside define mode, so everything
            // must be defined before this point.
            f.enddef();
            var = "x";
            // x and y are double, for which put_checked has no overload, so the fault test is made
            // by hand before the plain write.
            check_output_fault(s.file->target(), var);
            f.put_var("x", g.x);
            var = "y";
            check_output_fault(s.file->target(), var);
            f.put_var("y", g.y);
            // The fixed variables in the order they lie in the file, then the
            // record (no write lands inside the file written so far, which
            // the library would read first).
            var = "LATITUDE";
            put_checked(s, var, {0, 0}, {ngy, ngx}, r.lat);
            var = "LONGITUDE";
            put_checked(s, var, {0, 0}, {ngy, ngx}, r.lon);
            std::vector<float> depth(static_cast<std::size_t>(r.nsoil));
            // Running sum of the thicknesses with negative sign: 0.1, 0.3, 0.6, 1.0 gives -0.1,
            // -0.4, -1.0, -2.0. Each bottom builds on the one before, so the loop must go
            // downwards from layer 1.
            for (int k = 1; k <= r.nsoil; ++k)
                depth[k - 1] = (k == 1 ? 0.0f : depth[k - 2]) - r.soil_layer_thickness[k - 1];
            var = "depth";
            put_checked(s, var, {0}, {depth.size()}, depth);
            if (mapped) {
                var = "lambert_conformal_conic";
                // Empty start and count address the one value of a variable without dimensions.
                put_checked(s, var, {}, {}, std::span<const int>(&tavren::nc_fill_int, 1));
            }
        }
        // Raised before the writes, so the counter includes the current record and the netCDF
        // index, which starts at 0, is one less.
        s.counter += 1;
        const std::size_t rec = static_cast<std::size_t>(s.counter - 1);
        var = "time";
        put_checked(s, var, {rec}, {1}, std::span<const int>(&t, 1));
        auto grid = [&](const char *name, const std::vector<float> &v) {
            var = name;
            put_checked(s, var, {rec, 0, 0}, {1, ngy, ngx}, v);
        };
        for (int k = 1; k <= r.nsoil; ++k) {
            var = "SOIL_M";
            put_checked(s, var, {rec, static_cast<std::size_t>(k - 1), 0, 0}, {1, 1, ngy, ngx},
                        r.soil[k - 1]);
        }
        grid("HEAD", r.head);
        grid("CONVGW", r.conv);
        grid("GwExcess", r.excess);
        grid("QSGWRT", r.qsgw);
        grid("QGW_CHANRT", r.qgwch);
        var = "model_output_valid_time";
        // Comes after all fields of the record, so the attribute moves on only once their writes
        // have been issued.
        s.set_valid_time(cfg.olddate);
        // The counter is at least 1 here, so a split of 0 or less does not match and the file
        // stays open until close_gw2d_outputs.
        if (s.counter == split)
            s.close();
        else
            s.file->file().sync(); // the file stays open for the next output time
    } catch (const NcError &e) {
        s.fail(writer, var, e);
    }
}

// Layers lie one after another with n cells each and k counts from 1: for n = 80, layer 2 covers
// elements 80 to 159.
std::span<const float> layer(std::span<const float> a, int k, std::size_t n) {
    return a.subspan(static_cast<std::size_t>(k - 1) * n, n);
}

} // namespace

// Collective, and the exchanges and gathers must run in the same order and number on all
// processes, so nsoil has to agree among them. convgw, qsgwrt, qgw_chanrt and soil_m go through a
// halo exchange in place before they are gathered; head_new and gwexcess are gathered as they
// come.
void sub_output_gw(int igrid, int split_output_count, int ixrt, int jxrt, int nsoil,
                   std::string_view date, std::span<float> head_new, std::span<float> soil_m,
                   std::span<float> convgw, std::span<float> gwexcess, std::span<float> qsgwrt,
                   std::span<float> qgw_chanrt, const std::string &geo_finegrid_flnm,
                   std::span<const float> soil_layer_thickness, std::span<const float> latitude,
                   std::span<const float> longitude, int output_gw) {
    const std::size_t n = static_cast<std::size_t>(ixrt) * static_cast<std::size_t>(jxrt);
    // Treats the layers as one long block of rows: 10 by 8 cells with 4 layers need 10 * 32 = 320
    // values. Must come before the subspan calls below, which do not check their range.
    mpp::require_extent("sub_output_gw", "soil_m", soil_m.size(), ixrt, jxrt * std::max(nsoil, 0));
    const bool io = mpp::my_id == mpp::io_id;
    const std::size_t gn = io ? static_cast<std::size_t>(mpp::global_rt_nx) *
                                    static_cast<std::size_t>(mpp::global_rt_ny)
                              : 0;
    // Every process reaches the exchanges and gathers below, whatever
    // OUTPUT_GW says: the switch is tested on the I/O process only afterwards.
    mpp::mpp_land_com_real(convgw, ixrt, jxrt, mpp::halo_copy);
    mpp::mpp_land_com_real(qsgwrt, ixrt, jxrt, mpp::halo_copy);
    mpp::mpp_land_com_real(qgw_chanrt, ixrt, jxrt, mpp::halo_copy);
    // Every gather below writes every cell of its grid.
    GwRecord &r = gw_record;
    r.nsoil = nsoil;
    r.soil_layer_thickness = soil_layer_thickness;
    // The vectors persist between calls, so once they have their size, later output times need no
    // new memory.
    for (auto *v : {&r.qsgw, &r.qgwch, &r.head, &r.conv, &r.excess})
        v->resize(gn);
    r.lat = gw_lat.gather(latitude);
    r.lon = gw_lon.gather(longitude);
    mpp::write_io_rt_real(qsgwrt, r.qsgw);
    mpp::write_io_rt_real(qgw_chanrt, r.qgwch);
    mpp::write_io_rt_real(head_new, r.head);
    mpp::write_io_rt_real(convgw, r.conv);
    mpp::write_io_rt_real(gwexcess, r.excess);
    r.soil.resize(static_cast<std::size_t>(std::max(nsoil, 0)));
    for (auto &v : r.soil)
        v.resize(gn);
    for (int k = 1; k <= nsoil; ++k) {
        // The exchange needs a writable view. It works directly on soil_m, so layer() on the same
        // cells then hands the exchanged values to the gather.
        auto l = soil_m.subspan(static_cast<std::size_t>(k - 1) * n, n);
        mpp::mpp_land_com_real(l, ixrt, jxrt, mpp::halo_copy);
        mpp::write_io_rt_real(layer(soil_m, k, n), r.soil[k - 1]);
    }
    // Must stay below the last gather: a process that returned earlier would leave the others
    // waiting in it.
    if (!io || output_gw == 0)
        return;
    // write_gw_file indexes one thickness per layer to compute the depths, and indexing a span is
    // not range-checked.
    if (soil_layer_thickness.size() < static_cast<std::size_t>(std::max(nsoil, 0)))
        ::hydro_stop("sub_output_gw: soil_layer_thickness holds fewer than NSOIL values");
    write_gw_file(gw_state, "sub_output_gw", igrid, split_output_count, date, geo_finegrid_flnm, r);
}

// Meant for the end of the run, when the last file may hold fewer records than its split. A
// failure to commit stops the run just as a failed write does.
void close_gw2d_outputs() {
    try {
        gw_state.close();
    } catch (const NcError &e) {
        gw_state.fail("close_gw2d_outputs", "", e);
    }
}

// Drops an open file without committing it. gw_record goes before the two gathers because its lat
// and lon are views of their grids.
void clear_output_gw2d_state() {
    gw_state.reset();
    gw_record = {};
    gw_lat.clear();
    gw_lon.clear();
    output_fault_variable.clear();
}

} // namespace module_HYDRO_io

namespace module_HYDRO_io::gridded_output {

// Overload for text: the product of the counts is a number of characters.
void put_checked(OutputWriterState &s, std::string_view var, const std::vector<std::size_t> &start,
                 const std::vector<std::size_t> &count, std::span<const char> v) {
    check_output_fault(s.file->target(), var);
    s.file->file().put_vara(var, start, count, v);
}

namespace {
// The registered files. Never destroyed: the writers' states of static
// lifetime take their files out when they go, which may come after the
// end of any other static here.
std::vector<std::unique_ptr<tavren::NcOutputFile> *> &salvaged() {
    static auto *files = new std::vector<std::unique_ptr<tavren::NcOutputFile> *>;
    return *files;
}
} // namespace

// Registers the address of the owning pointer, not the file, so one entry serves all files a state
// opens in turn. The pointer must therefore stay at its address until forget_on_stop.
void salvage_on_stop(std::unique_ptr<tavren::NcOutputFile> &file) {
    auto &files = salvaged();
    // Every open comes through here; without the search, a state that opened three files would be
    // listed three times.
    if (std::find(files.begin(), files.end(), &file) == files.end())
        files.push_back(&file);
    // Installed again at every open: one salvage serves every file.
    tavren::set_stop_salvage([] {
        // A null entry belongs to a writer with no file open at the moment. The try block sits
        // inside the loop so that one failing commit does not keep the remaining files from
        // theirs.
        for (auto *f : salvaged()) {
            if (!*f)
                continue;
            try {
                (*f)->commit(); // waits for the file's queued writes first
            } catch (const std::exception &) {
                // Its writes failed: the temporary goes, as on any failure.
            }
            // Leaves the pointer null after success and failure alike, so a second pass skips the
            // file.
            f->reset();
        }
    });
}

// Must be called before the pointer ends its life, since the salvage would otherwise follow a
// stale address. An address that was not registered changes nothing.
void forget_on_stop(const std::unique_ptr<tavren::NcOutputFile> &file) {
    auto &files = salvaged();
    files.erase(std::remove(files.begin(), files.end(), &file), files.end());
}

// The body runs before the member file is destroyed, so the entry is gone while its address is
// still valid.
OutputWriterState::~OutputWriterState() {
    forget_on_stop(file);
}

void OutputWriterState::open(const std::string &name, std::string_view create_message,
                             std::size_t io_block, bool behind) {
    // A file still open is dropped here without a commit; to keep it, call close() first.
    file.reset();
    counter = 0;
    try {
        file = std::make_unique<tavren::NcOutputFile>(name, tavren::NcFormat::Offset64, io_block);
        file->file().set_write_behind(behind);
    } catch (const NcError &e) {
        // The file may exist already if set_write_behind threw, and its address may be registered
        // from an earlier open. Emptying the pointer keeps the salvage from committing a file
        // without contents.
        file.reset();
        ::hydro_stop(std::string(create_message) + "\n" + e.what());
    }
    salvage_on_stop(file);
}

void OutputWriterState::set_valid_time(std::string_view olddate) {
    tavren::NcFile &f = file->file();
    // This is an attribute and does not pass through put_checked, so the simulated failure is
    // tested here under the attribute's name.
    check_output_fault(file->target(), "model_output_valid_time");
    // The attribute was defined with the file: a text of the same length is
    // rewritten in place, without define mode.
    f.put_att(tavren::nc_global, "model_output_valid_time", tavren::fit_text(olddate, 19));
}

// If the commit throws, the counter keeps its value; callers then go to fail(), which resets it.
void OutputWriterState::close(std::string_view writer) {
    tavren::commit_behind(file, writer);
    counter = 0;
}

// Gives up the file without a commit, so an earlier file of the target name stays as it was.
void OutputWriterState::reset() {
    file.reset();
    counter = 0;
}

void OutputWriterState::fail(std::string_view writer, std::string_view var,
                             const tavren::NcError &e) {
    // The name has to be copied before reset() destroys the file. With no file open, as when
    // reading the georeference fails, the exception supplies it.
    const std::string target = file ? file->target() : e.file();
    // Must precede the stop: with the pointer null, the salvage passes over the damaged file and
    // commits only those of other writers.
    reset();
    ::hydro_stop(std::string(writer) + ": failed to write \"" + std::string(var) + "\" of \"" +
                 target + "\": " + e.what());
}

} // namespace module_HYDRO_io::gridded_output
