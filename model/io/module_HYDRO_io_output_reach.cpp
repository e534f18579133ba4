// Channel output in station/time layout and groundwater bucket output.
#include "model/io/module_HYDRO_io_output_reach.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_date_utils_rt.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_common.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace {

using tavren::NcError;
using tavren::NcOutputFile;
using tavren::NcType;
namespace mpp = module_mpp_land;

// Both writers below only issue this message when the split count is not 1. They carry on and
// still write one file per call holding a single time record, because the "time" dimension is
// defined with length 1.
constexpr const char *split_warning =
    "WARNING: split_output_count need to be 1 for this output option.";

// Fill values of "altitude" and "order". netCDF takes a fill value only in its
// variable's own type: the altitude's is a 4-byte real holding the files'
// declared missing value, the order's the model's integer missing value.
constexpr float altitude_fill = output_missing_value;
// The files' real missing value of -9.0E15 lies far outside the range of a 4-byte integer, so
// "order" needs a value of its own.
constexpr int order_fill = -9999;

// Gives a view of the leading n values without copying, so the array behind it must outlive the
// write. The length is capped at the array's own size, which keeps the view inside its bounds.
// With n = 0 and a one-element gather buffer the result is an empty view.
template <class T> std::span<const T> first(std::span<const T> a, std::size_t n) {
    return a.subspan(0, std::min(n, a.size()));
}

// Stops unless a global array holds the n values to be written.
void require_global(std::string_view name, std::size_t size, std::size_t n) {
    // Only an array that is too short stops the run; a longer one is accepted because the gather
    // buffers are sized for the larger of the two networks. With 500 grid links and 300 reaches, a
    // reach file gets buffers of 500 values, passes this test with n = 300, and first() then cuts
    // each one to 300.
    if (size < n)
        hydro_stop("output_chrt2: the global array " + std::string(name) + " holds " +
                   std::to_string(size) + " values, " + std::to_string(n) + " stations");
}

} // namespace

// ---------------------------------------------------------------------------
// Channel output, station/time layout
// ---------------------------------------------------------------------------

void output_chrt2(int igrid, int split_output_count, int gnlinks, std::span<const int> order,
                  std::string_view sincedate, std::string_view olddate, std::span<const float> lon,
                  std::span<const float> lat, std::span<const float> hlink,
                  std::span<const float> cvol, std::span<const float> elev,
                  const tavren::Array2<float> &qlink, float dt, int k, int gnlinksl,
                  int channel_option, std::span<const int> link_id, std::span<const float> qlat,
                  int iocflag, std::span<const float> vel, std::span<const float> accLndRunOff,
                  std::span<const float> accQLateral, std::span<const float> accStrmvolrt,
                  std::span<const float> accBucket, int udmp_opt) {
    (void)sincedate;
    (void)dt;
    (void)k;
    // Settings and the output counter are read from domain 1 whatever igrid is; igrid only goes
    // into the file name.
    const auto &nlst = module_namelist::nlst_rt(1);
    const auto &rt = module_RT_data::rt_domain(1);
    const bool grid = channel_option == 3;
    // Lateral inflow and velocity belong to the reach form only. An iocflag of 0 writes both, 4
    // writes q_lateral without velocity, and -1 writes neither. mpp_output_chrt2 repeats these two
    // conditions to decide what to gather, so they have to change together: a variable switched on
    // only here would be filled from buffers that still hold zeros.
    const bool has_qlat = !grid && iocflag >= 0;
    const bool has_vel = !grid && iocflag >= 0 && iocflag != 4;
    const bool udmp = udmp_opt == 1;
    // The station count follows the network form: links for the grid, reaches otherwise. A
    // negative count is raised to 0 before the cast, since converting -1 to an unsigned size would
    // give an enormous number.
    const std::size_t n = static_cast<std::size_t>(std::max(grid ? gnlinks : gnlinksl, 0));

    // The sizes are checked before any file is created, so a stop here leaves no temporary behind.
    // Arrays that belong to an optional variable are checked only when that variable will be
    // written, which lets a caller pass short ones otherwise.
    require_global("order", order.size(), n);
    require_global("link_id", link_id.size(), n);
    for (const auto &[name, a] : {std::pair{"longitude", lon}, std::pair{"latitude", lat},
                                  std::pair{"altitude", elev}, std::pair{"cvolume", cvol}})
        require_global(name, a.size(), n);
    // The flow array has two dimensions, so its station count is the first extent and not its
    // total size.
    if (qlink.extent(1) < static_cast<int>(n) || qlink.extent(2) < 1)
        require_global("streamflow", static_cast<std::size_t>(qlink.extent(1)), n);
    if (grid)
        require_global("head", hlink.size(), n);
    if (has_qlat)
        require_global("q_lateral", qlat.size(), n);
    if (has_vel)
        require_global("velocity", vel.size(), n);
    if (udmp)
        for (const auto &[name, a] :
             {std::pair{"accLndRunOff", accLndRunOff}, std::pair{"accQLateral", accQLateral},
              std::pair{"accStrmvolrt", accStrmvolrt}, std::pair{"accBucket", accBucket}})
            require_global(name, a.size(), n);

    if (split_output_count != 1)
        tavren::msg_line(split_warning);

    // The time comes from the output counter, not from olddate, so out_counts must already stand
    // at the current output when this is called. With out_counts = 3 and OUT_DT = 60 the value is
    // 2 * 60 * 60 = 7200 seconds.
    const int time_value = output_time_value(rt.out_counts, nlst.OUT_DT);
    const std::string units = output_time_units(nlst.startdate);
    const std::string target = output_file_name(olddate, ".CHRTOUT_DOMAIN", igrid);
    // When the existing file is to be kept, nothing is created or written. Returning here does not
    // upset the other processes, because mpp_output_chrt2 reaches its closing sync after this call
    // either way.
    if (keep_existing_output(target))
        return;

    // The pointer is declared outside the try block so that the handler can still reach the open
    // file when a write fails.
    std::unique_ptr<NcOutputFile> out = create_output_file(
        target, "Problem nf_create points", "In output_chrt2() - Problem nf_create points.");
    try {
        auto &f = out->file();
        // With filling off, a variable that is defined but not written would hold undefined
        // contents. Each def_var under a switch therefore needs a put_var under the same switch
        // further down.
        f.set_fill(false); // every variable is written whole below
        f.def_dim("station", n);
        f.def_dim("time", 1);
        const std::vector<std::string> st{"station"};
        f.def_var("latitude", NcType::Float, st);
        f.put_att("latitude", "long_name", "Station latitude");
        f.put_att("latitude", "units", "degrees_north");
        f.def_var("longitude", NcType::Float, st);
        f.put_att("longitude", "long_name", "Station longitude");
        f.put_att("longitude", "units", "degrees_east");
        f.def_var("altitude", NcType::Float, st);
        f.put_att("altitude", "long_name", "Station altitude");
        f.put_att("altitude", "units", "meters");
        f.put_att("altitude", "_FillValue", altitude_fill);
        // These four are defined for either network form, since udmp does not depend on the grid
        // switch. The names in the table must match those used in the put_var calls after enddef.
        if (udmp) {
            const std::pair<const char *, const char *> acc[] = {
                {"accLndRunOff", "ACCUMULATED runoff from land"},
                {"accQLateral", "Total ACCUMULATED runoff"},
                {"accStrmvolrt", "ACCUMULATED runoff from terrain routing"},
                {"accBucket", "ACCUMULATED runoff from gw bucket"}};
            for (const auto &[name, long_name] : acc) {
                f.def_var(name, NcType::Float, st);
                f.put_att(name, "units", "m3");
                f.put_att(name, "long_name", long_name);
            }
        }
        f.def_var("time", NcType::Int, {"time"});
        f.put_att("time", "units", units);
        f.put_att("time", "long_name", "valid output time");
        f.def_var("streamflow", NcType::Float, st);
        f.put_att("streamflow", "units", "meter^3 / sec");
        f.put_att("streamflow", "long_name", "River Flow");
        f.def_var("cvolume", NcType::Float, st);
        f.put_att("cvolume", "units", "m3");
        f.put_att("cvolume", "long_name", "channel volume");
        if (grid) {
            f.def_var("head", NcType::Float, st);
            f.put_att("head", "units", "meter");
            f.put_att("head", "long_name", "River Stage");
        }
        if (has_qlat) {
            f.def_var("q_lateral", NcType::Float, st);
            f.put_att("q_lateral", "units", "meter^3 / sec");
            f.put_att("q_lateral", "long_name", "Runoff into channel reach");
        }
        if (has_vel) {
            f.def_var("velocity", NcType::Float, st);
            f.put_att("velocity", "units", "meter/sec");
            f.put_att("velocity", "long_name", "River Velocity");
        }
        f.def_var("order", NcType::Int, st);
        f.put_att("order", "long_name", "Strahler Stream Order");
        f.put_att("order", "_FillValue", order_fill);
        f.def_var("station_id", NcType::Int, st);
        f.put_att("station_id", "long_name", "Station id");

        const auto g = tavren::nc_global;
        f.put_att(g, "Conventions", "Unidata Observation Dataset v1.0");
        f.put_att(g, "cdm_datatype", "Station");
        put_text_attributes_geospatial(f);
        f.put_att(g, "model_initialization_time", output_date19(nlst.startdate));
        f.put_att(g, "station_dimension", "station");
        f.put_att(g, "missing_value", output_missing_value);
        f.put_att(g, "stream_order_output", 1);
        // The valid time is domain 1's olddate, whereas the file name uses the olddate argument,
        // so the two agree only when the caller passes that same date.
        f.put_att(g, "model_output_valid_time", output_date19(nlst.olddate));
        // The classic format separates definition from data: dimensions, variables and attributes
        // have to be complete before this call, and values can be written only after it.
        f.enddef();

        f.put_var("time", std::vector<int>{time_value});
        f.put_var("latitude", first(lat, n));
        f.put_var("longitude", first(lon, n));
        f.put_var("altitude", first(elev, n));
        f.put_var("order", first(order, n));
        // Takes the first n values of the array's storage, which are the first flow column. This
        // relies on the first index running fastest, the same layout mpp_output_chrt2 uses when it
        // gathers into the front of gqlink.
        f.put_var("streamflow", std::span<const float>(qlink.data(), n));
        // The gathered volumes are written in both network forms.
        f.put_var("cvolume", first(cvol, n));
        if (grid)
            f.put_var("head", first(hlink, n));
        if (has_qlat)
            f.put_var("q_lateral", first(qlat, n));
        if (has_vel)
            f.put_var("velocity", first(vel, n));
        if (udmp) {
            f.put_var("accLndRunOff", first(accLndRunOff, n));
            f.put_var("accQLateral", first(accQLateral, n));
            f.put_var("accStrmvolrt", first(accStrmvolrt, n));
            f.put_var("accBucket", first(accBucket, n));
        }
        f.put_var("station_id", first(link_id, n));
        // The commit comes last, so a failure in an earlier write jumps to the handler before the
        // file can be published.
        out->commit();
    } catch (const NcError &e) {
        // The handler receives the file along with the error because the temporary has to be
        // removed before the run stops. Only netCDF errors are caught here; other exceptions pass
        // through.
        output_write_failed("output_chrt2", out, e);
    }
}

// Collects each process's share of the channel fields into global arrays on the I/O process, which
// alone then calls output_chrt2. All processes must call this together with the same switches,
// since these decide which gathers take place and a process that left one out would no longer
// match the others.
void mpp_output_chrt2(int gnlinks, int gnlinksl, std::span<const int> map_l2g, int igrid,
                      int split_output_count, int nlinks, std::span<const int> order,
                      std::string_view sincedate, std::string_view olddate,
                      std::span<const float> link_lon, std::span<const float> link_lat,
                      std::span<const float> hlink, std::span<const float> cvol,
                      std::span<const float> link_elev, const tavren::Array2<float> &qlink,
                      float dt, int k, int nlinksl, int channel_option,
                      std::span<const int> link_id, std::span<const float> link_qlat, int iocflag,
                      std::span<const float> link_vel, std::span<const float> accLndRunOff,
                      std::span<const float> accQLateral, std::span<const float> accStrmvolrt,
                      std::span<const float> accBucket, int udmp_opt) {
    (void)nlinksl;
    const bool io = mpp::my_id == mpp::io_id;
    const bool grid = channel_option == 3;
    const bool udmp = udmp_opt == 1;
    // One set of buffers serves both network forms, so the I/O process sizes them for the larger
    // count: 1200 links and 300 reaches give 1200. Other processes get a single element, and the
    // lower limit of 1 keeps the buffers non-empty even when both counts are 0.
    const int nn = io ? std::max({gnlinks, gnlinksl, 1}) : 1;
    const std::size_t N = static_cast<std::size_t>(nn);

    tavren::Array2<float> gqlink(nn, 2);
    // These vectors start as zeros, and those not gathered for the chosen network stay that way.
    // That does no harm because output_chrt2 leaves the matching variables out: ghlink on reaches,
    // gqlat and gvel on the grid.
    std::vector<int> gorder(N), gid(N);
    std::vector<float> glon(N), glat(N), gelev(N), ghlink(N), gcvol(N), gacc1(N), gacc2(N),
        gacc3(N), gacc4(N), gqlat(N), gvel(N);

    const std::size_t nr = static_cast<std::size_t>(qlink.extent(1));
    // Local and global views cover only the first flow column. The local length is this process's
    // own first extent, while the global one is N.
    const std::span<const float> q1(qlink.data(), nr);
    const std::span<float> gq1(gqlink.data(), N);

    // Every process takes part: the gathers below are collective. Only what
    // the file holds is gathered (the second flow column and, on reaches,
    // the stage never are); the switches are configuration, the same on
    // every process.
    const bool has_qlat = !grid && iocflag >= 0;
    // This must stay the same as the condition in output_chrt2, which works it out again from the
    // same arguments and does not receive the result.
    const bool has_vel = !grid && iocflag >= 0 && iocflag != 4;
    mpp::mpp_land_sync();
    if (!grid) {
        // Clears both columns, as the gather below fills only the first.
        gqlink.fill(0.0f);
        // Both branches define wr and wi with the same two arguments, so the gather lists read
        // alike although the routines differ. The reach routines need only the local and the
        // global view.
        const auto wr = [](std::span<const float> l, std::span<float> gl) {
            module_mpp_ReachLS::reachls_wreal(l, gl);
        };
        const auto wi = [](std::span<const int> l, std::span<int> gl) {
            module_mpp_ReachLS::reachls_wint(l, gl);
        };
        // The gathers are matched between processes by their order, so a new one has to be added
        // at the same place for all of them and never inside a test on the process number.
        wr(q1, gq1);
        wi(order, gorder);
        wi(link_id, gid);
        wr(link_lon, glon);
        wr(link_lat, glat);
        wr(link_elev, gelev);
        if (udmp) {
            wr(accLndRunOff, gacc1);
            wr(accQLateral, gacc2);
            wr(accStrmvolrt, gacc3);
            wr(accBucket, gacc4);
        }
        if (has_qlat)
            wr(link_qlat, gqlat);
        if (has_vel)
            wr(link_vel, gvel);
        wr(cvol, gcvol);
    } else {
        // The grid gather also needs map_l2g and the global and local link counts, which the
        // lambda captures so that the calls below stay short.
        const auto wr = [&](std::span<const float> l, std::span<float> gl) {
            mpp::write_chanel_real(l, map_l2g, gnlinks, nlinks, gl);
        };
        const auto wi = [&](std::span<const int> l, std::span<int> gl) {
            mpp::write_chanel_int(l, map_l2g, gnlinks, nlinks, gl);
        };
        wr(q1, gq1);
        wi(order, gorder);
        wi(link_id, gid);
        wr(link_lon, glon);
        wr(link_lat, glat);
        wr(link_elev, gelev);
        // Stage is gathered in this branch alone, matching the "head" variable that output_chrt2
        // defines only for the grid. Lateral inflow and velocity are absent here for the same
        // reason.
        wr(hlink, ghlink);
        wr(cvol, gcvol);
        // The grid network has no reach accumulations of its own; when they
        // are asked for they are gathered per link like the other fields, so
        // that the file never holds values without a source.
        if (udmp) {
            wr(accLndRunOff, gacc1);
            wr(accQLateral, gacc2);
            wr(accStrmvolrt, gacc3);
            wr(accBucket, gacc4);
        }
    }

    if (io)
        output_chrt2(igrid, split_output_count, gnlinks, gorder, sincedate, olddate, glon, glat,
                     ghlink, gcvol, gelev, gqlink, dt, k, gnlinksl, channel_option, gid, gqlat,
                     iocflag, gvel, gacc1, gacc2, gacc3, gacc4, udmp_opt);
    // Every process waits until the file is written.
    mpp::mpp_land_sync();
}

// ---------------------------------------------------------------------------
// Groundwater bucket output
// ---------------------------------------------------------------------------

void output_gw_netcdf(int igrid, int split_output_count, int n, std::string_view sincedate,
                      std::string_view date, std::span<const int> ids,
                      std::span<const float> inflow, std::span<const float> outflow,
                      std::span<const float> level) {
    (void)sincedate;
    const auto &nlst = module_namelist::nlst_rt(1);
    // A negative basin count is treated as 0. Arrays longer than the count are accepted, which
    // matters because output_gw_diag passes one-element buffers even when there are no basins.
    const std::size_t nb = static_cast<std::size_t>(std::max(n, 0));
    for (const auto &[name, size] :
         {std::pair{"gwbas_id", ids.size()}, std::pair{"gw_inflow", inflow.size()},
          std::pair{"gw_outflow", outflow.size()}, std::pair{"gw_zlev", level.size()}})
        if (size < nb)
            hydro_stop("output_gw_netcdf: " + std::string(name) + " holds " + std::to_string(size) +
                       " values, " + std::to_string(nb) + " basins");

    if (split_output_count != 1)
        tavren::msg_line(split_warning);

    // The file is written every model step: each carries the time of its own
    // date (the one its name gives), seconds since the start date. (A time
    // from the output counter would give every file between two output times
    // the same value.)
    int time_value = 0;
    // The later date goes first and the start date second; the difference comes back through the
    // last argument. For a start of 2020-01-01_00:00:00 and a date of 2020-01-01_01:30:00 it is
    // 5400 seconds. Both texts are first fitted to the 19 characters of that date form.
    module_date_utils_rt::geth_idts(tavren::fit_text(date, 19),
                                    tavren::fit_text(nlst.startdate, 19), time_value);
    const std::string target = output_file_name(date, ".GWOUT_DOMAIN", igrid);

    std::unique_ptr<NcOutputFile> out =
        create_output_file(target, "Problem nf_create", "output_gw_netcdf");
    try {
        auto &f = out->file();
        // As in the channel file, switching the fill off obliges the code below to write all the
        // variables it defines; here none of them is optional.
        f.set_fill(false); // every variable is written whole below
        f.def_dim("basin", nb);
        f.def_dim("time", 1);
        f.def_var("gwbas_id", NcType::Int, {"basin"});
        f.put_att("gwbas_id", "long_name", "GW basin ID");
        f.def_var("gw_inflow", NcType::Float, {"basin"});
        f.put_att("gw_inflow", "units", "meter^3 / sec");
        f.def_var("gw_outflow", NcType::Float, {"basin"});
        f.put_att("gw_outflow", "units", "meter^3 / sec");
        f.def_var("gw_zlev", NcType::Float, {"basin"});
        // Basin buckets (grid network) keep their level in mm, reach buckets in m.
        f.put_att("gw_zlev", "units", nlst.CHANNEL_OPTION == 3 ? "mm" : "m");
        f.def_var("time", NcType::Int, {"time"});
        f.put_att("time", "units", output_time_units(nlst.startdate));
        f.put_att("time", "long_name", "valid output time");
        f.put_att(tavren::nc_global, "model_initialization_time", output_date19(nlst.startdate));
        f.put_att(tavren::nc_global, "model_output_valid_time", output_date19(nlst.olddate));
        f.put_att(tavren::nc_global, "missing_value", output_missing_value);
        f.enddef();
        f.put_var("gwbas_id", first(ids, nb));
        f.put_var("gw_inflow", first(inflow, nb));
        f.put_var("gw_outflow", first(outflow, nb));
        f.put_var("gw_zlev", first(level, nb));
        f.put_var("time", std::vector<int>{time_value});
        // Publishing is left until the five variables have been written, so an error in one of
        // them leads to the handler instead.
        out->commit();
    } catch (const NcError &e) {
        output_write_failed("output_gw_netcdf", out, e);
    }
}

// Gathers the bucket fields of one domain and has the I/O process write them. It is collective up
// to the last gather, so all processes must call it for the same domain at the same point.
void output_gw_diag(int did) {
    const auto &nlst = module_namelist::nlst_rt(did);
    const auto &rt = module_RT_data::rt_domain(did);
    const bool io = mpp::my_id == mpp::io_id;
    const bool by_bucket = nlst.CHANNEL_OPTION == 3;
    // The basin dimension takes what the gather delivers.
    const int n = by_bucket ? rt.gnumbasns : rt.gnlinksl;
    // Only the I/O process needs room for the whole network. The others still hand a one-element
    // receiving buffer to the gathers.
    const std::size_t ng = static_cast<std::size_t>(io ? std::max(n, 1) : 1);

    std::vector<int> gid(ng);
    std::vector<float> gin(ng), gout(ng), glev(ng);
    const std::span<const float> in(rt.gw_inflow.data(), rt.gw_inflow.size());
    const std::span<const float> outf(rt.gw_outflow.data(), rt.gw_outflow.size());
    // The output file keeps 4-byte levels.
    const std::vector<float> lev4(rt.z_gwsubbas.begin(), rt.z_gwsubbas.end());
    // This is a view into lev4, so the converted copy has to stay alive until the level has been
    // gathered.
    const std::span<const float> lev(lev4);
    // Every process takes part in the four gathers, in this order.
    if (by_bucket) {
        // The local basin indices tell the gathers below where this process's values belong, so
        // they are passed with each field.
        const std::span<const int> idx(rt.basnsInd.data(), rt.basnsInd.size());
        module_mpp_GWBUCKET::gw_write_io_real(rt.numbasns, in, idx, gin);
        module_mpp_GWBUCKET::gw_write_io_real(rt.numbasns, outf, idx, gout);
        module_mpp_GWBUCKET::gw_write_io_real(rt.numbasns, lev, idx, glev);
        // The index array is passed twice, once as the values and once as their positions, so the
        // ids in the file are the basin indices themselves.
        module_mpp_GWBUCKET::gw_write_io_int(rt.numbasns, idx, idx, gid);
    } else {
        module_mpp_ReachLS::reachls_wreal(in, gin);
        module_mpp_ReachLS::reachls_wreal(outf, gout);
        module_mpp_ReachLS::reachls_wreal(lev, glev);
        // On reaches the ids come from the link numbers instead of a basin index. They are
        // gathered by the same routine family as the three fields, which keeps each id beside its
        // own values.
        module_mpp_ReachLS::reachls_wint(std::span<const int>(rt.link.data(), rt.link.size()), gid);
    }
    // The other processes are finished once the gathers are done. There is no closing sync here,
    // so they go on while the I/O process writes.
    if (!io)
        return;
    // The date passed here sets both the file name and the time value. The count n goes in without
    // the lower limit of 1 used for the buffers, so the padding element is not written as a basin.
    output_gw_netcdf(nlst.IGRID, nlst.SPLIT_OUTPUT_COUNT, n, nlst.sincedate, nlst.olddate, gid, gin,
                     gout, glev);
}

} // namespace module_HYDRO_io
