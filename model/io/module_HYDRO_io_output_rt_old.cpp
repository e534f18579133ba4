/*
 * Gathers the routing-grid fields from every process and appends them as one time record to a
 * netCDF file, while a running text file gets the domain total of the channel inflow. Summing and
 * gathering are collective and come first; after them only the I/O process goes on, touching the
 * disk. One writer state, kept between calls, holds the open file and the count of its records, so
 * a file can span several calls. A zero count makes a call start a new file with its definitions
 * and coordinates. The file is closed when the count reaches the split limit, or by the separate
 * close routine.
 */
#include "model/io/module_HYDRO_io_output_rt_old.hpp"

#include <cstdio>
#include <fstream>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_common.hpp"
#include "model/io/module_HYDRO_io_output_gw2d.hpp"
#include "model/io/output_writer_state.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace mpp = module_mpp_land;
using namespace gridded_output;
using tavren::NcError;
using tavren::NcFile;
using tavren::NcType;

namespace {

// Lives across calls. Within the writer only the I/O process gets as far as using it. A counter of
// 0 means that the next record has to create its file first.
OutputWriterState rt_old_state;

// Fortran's F20.7: fixed point, 7 decimals, right-aligned in 20 characters;
// asterisks when the number does not fit.
std::string f20_7(double v) {
    // A value too long for the buffer is cut by snprintf at 63 characters, which is still over 20
    // and so ends as asterisks. The widest positive number that fits has 12 digits before the
    // point: 12 + 1 + 7 = 20.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%20.7f", v);
    std::string s(buf);
    return s.size() > 20 ? std::string(20, '*') : s;
}

} // namespace

void output_rt_old(int igrid, int split_output_count, int ixrt, int jxrt, std::string_view date,
                   std::span<const float> sfcheadsubrt, std::span<const float> maxsfchead,
                   std::span<const float> accmaxsfchead, std::span<const float> floodmsk2d,
                   std::span<const float> floodmsk2d_acc, std::span<const float> qstrmvolrt,
                   std::span<const float> qbdryrt, std::span<const float> latitude,
                   std::span<const float> longitude, const std::string &geo_finegrid_flnm,
                   std::span<const float> dist_lrt) {
    const std::size_t n = static_cast<std::size_t>(ixrt) * static_cast<std::size_t>(jxrt);
    // The volume loop indexes these two arrays directly, ahead of the gather loop that checks each
    // field, so their extents are checked here. dist_lrt needs nine planes of ixrt x jxrt.
    mpp::require_extent("output_rt_old", "dist_lrt", dist_lrt.size(), ixrt, jxrt * 9);
    mpp::require_extent("output_rt_old", "QSTRMVOLRT", qstrmvolrt.size(), ixrt, jxrt);
    // Channel-inflow volume: mm over the cell area. Each cell counts once,
    // by the process that owns it (halo cells are other processes' cells).
    // The total is summed in 8-byte reals in rank order; it agrees between
    // process counts to rounding, since each process's part differs.
    std::vector<double> volume{0.0};
    for (int j = mpp::js; j <= mpp::je; ++j)
        for (int i = mpp::is; i <= mpp::ie; ++i) {
            // i and j count from 1 and i runs fastest. With ixrt = 4 and jxrt = 3, cell (2,3) is c
            // = 2 * 4 + 1 = 9, and its area in the ninth plane is element 8 * 12 + 9 = 105.
            const std::size_t c = static_cast<std::size_t>((j - 1) * ixrt + i - 1);
            volume[0] += static_cast<double>(qstrmvolrt[c]) / 1000.0 *
                         static_cast<double>(dist_lrt[8 * n + c]);
        }
    // Every process reaches the sum and the gathers below.
    mpp::sum_real8(volume, 1);
    // Every negative own cell of the surface head, to the message stream.
    report_negative_depths(sfcheadsubrt, ixrt, mpp::is, mpp::ie, mpp::js, mpp::je,
                           "before write SFCHEADSUBRT");
    const bool io = mpp::my_id == mpp::io_id;
    const std::size_t ngx = static_cast<std::size_t>(mpp::global_rt_nx),
                      ngy = static_cast<std::size_t>(mpp::global_rt_ny);
    // Zero on the other processes, so their global arrays stay empty and only the I/O process pays
    // for whole grids.
    const std::size_t gn = io ? ngx * ngy : 0;
    struct Field {
        const char *name, *units, *long_name;
        std::span<const float> local;
        std::vector<float> global;
    };
    // The position in this list matters: the definitions start at entry 2, the coordinates are
    // written from entries 0 and 1, and the record loop picks its fields by number. Inserting or
    // moving an entry means changing those indices too.
    std::vector<Field> fields = {
        {"LATITUDE", "", "", latitude, {}},
        {"LONGITUDE", "", "", longitude, {}},
        {"sfcheadsubrt", "mm", "surface head", sfcheadsubrt, {}},
        {"maxsfchead", "mm", "max surface head output interval", maxsfchead, {}},
        {"accmaxsfchead", "mm", "max surface head forecast period", accmaxsfchead, {}},
        {"floodMsk2d", "  ", "flooding area for output time   ", floodmsk2d, {}},
        {"floodMsk2d_acc", "  ", "flooding area for forecast time ", floodmsk2d_acc, {}},
        {"QSTRMVOLRT", "mm", "channel inflow", qstrmvolrt, {}},
        {"QBDRYRT",
         "mm",
         "accumulated value of the boundary flux, + into domain, - out of domain",
         qbdryrt,
         {}},
    };
    // The list has the same order on every process, so the gathers pair up field by field.
    for (auto &f : fields) {
        mpp::require_extent("output_rt_old", f.name, f.local.size(), ixrt, jxrt);
        f.global.assign(gn, 0.0f);
        mpp::write_io_rt_real(f.local, f.global);
    }
    // Leaving any earlier would keep this process out of a collective call the others are waiting
    // in.
    if (!io)
        return;
    {
        // Appended before the test for an existing output file, so a call whose netCDF record is
        // skipped still adds its line.
        std::ofstream acc("qstrmvolrt_accum.txt", std::ios::app);
        acc << f20_7(volume[0]) << "\n";
        if (!acc)
            hydro_stop("output_rt_old: cannot append to qstrmvolrt_accum.txt");
    }
    // Settings and the output count are those of domain 1, whatever igrid is; igrid goes only into
    // the file name.
    const auto &cfg = module_namelist::nlst_rt(1);
    const int t = output_time_value(module_RT_data::rt_domain(1).out_counts, cfg.OUT_DT);
    OutputWriterState &s = rt_old_state;
    // Tracks the step in hand, so that the handler at the end can name the variable that failed.
    std::string_view var = "definitions";
    if (s.counter == 0 &&
        keep_existing_output(output_file_name(date, ".RTOUT_DOMAIN", igrid), split_output_count))
        return; // the next record starts a file of its own time
    try {
        if (s.counter == 0) {
            const Georeference g =
                read_georeference(geo_finegrid_flnm, mpp::global_rt_nx, mpp::global_rt_ny);
            // A geo file that cannot be opened costs a message, not the run: the output file is
            // still created.
            if (!g.opened)
                tavren::msg_stream() << " Problem opening geo_finegrid file: '"
                                     << tavren::trim(geo_finegrid_flnm) << "'\n"
                                     << " HIRES_OUTPUT will not be georeferenced...\n";
            s.open(output_file_name(date, ".RTOUT_DOMAIN", igrid),
                   "In output_rt() - Problem nf_create");
            NcFile &f = s.file->file();
            // Every variable is written whole (the projection's scalar as its
            // fill value): no fill pass first.
            f.set_fill(false);
            // Unlimited, since the number of records is not fixed when the file is defined; each
            // call adds one.
            f.def_dim("time", tavren::nc_unlimited);
            f.def_dim("x", ngx);
            f.def_dim("y", ngy);
            f.def_var("time", NcType::Int, {"time"});
            f.put_att("time", "long_name", "valid output time");
            f.put_att("time", "units", output_time_units(cfg.startdate));
            define_lat_lon(f, "LATITUDE", "LONGITUDE", "degrees_north", "degrees_east");
            // Starts at 2 because the two coordinate fields were defined just above, without a
            // time dimension.
            for (std::size_t k = 2; k < fields.size(); ++k)
                define_grid_field(f, fields[k].name, {"time", "y", "x"}, fields[k].units,
                                  fields[k].long_name, true, g.projection);
            if (g.projection)
                define_projection(f, g);
            f.put_att(tavren::nc_global, "missing_value", output_missing_value);
            f.put_att(tavren::nc_global, "Conventions", "CF-1.0");
            f.put_att(tavren::nc_global, "model_initialization_time",
                      tavren::fit_text(cfg.startdate, 19));
            f.put_att(tavren::nc_global, "output_decimation_factor", 1);
            // Written once per file, so with several records it keeps the date of the call that
            // created the file; the time variable tells the records apart.
            f.put_att(tavren::nc_global, "model_output_valid_time",
                      tavren::fit_text(cfg.olddate, 19));
            // Definitions end here; the data writes below need the file out of define mode.
            f.enddef();
            if (g.projection) {
                var = "lambert_conformal_conic";
                put_checked(s, var, {}, {}, std::span<const int>(&tavren::nc_fill_int, 1));
            }
            var = "LATITUDE";
            put_checked(s, var, {0, 0}, {ngy, ngx}, fields[0].global);
            var = "LONGITUDE";
            put_checked(s, var, {0, 0}, {ngy, ngx}, fields[1].global);
        }
        // Counted before writing, hence the minus one for the zero-based record index: the first
        // call gives counter 1 and record 0. With a split count of 3, the third call writes record
        // 2 and then closes the file.
        s.counter += 1;
        const std::size_t rec = static_cast<std::size_t>(s.counter - 1);
        var = "time";
        put_checked(s, var, {rec}, {1}, std::span<const int>(&t, 1));
        // In the order of the earlier writer: boundary flux and inflow first.
        for (std::size_t k : {8u, 7u, 2u, 3u, 4u, 5u, 6u}) {
            var = fields[k].name;
            put_checked(s, var, {rec, 0, 0}, {1, ngy, ngx}, fields[k].global);
        }
        // A split count of 0 or less is never met, as the counter is at least 1 here; the file
        // then stays open until close_output_rt_old.
        if (s.counter == split_output_count) {
            var = "close";
            s.close();
        }
    } catch (const NcError &e) {
        s.fail("output_rt_old", var, e);
    }
}

// Needed at the end because a file with fewer records than the split count has not been closed by
// the writer.
void close_output_rt_old() {
    try {
        rt_old_state.close();
    } catch (const NcError &e) {
        rt_old_state.fail("close_output_rt_old", "close", e);
    }
}

// Concerns the netCDF writer alone: the volume text file is opened anew by each call and keeps no
// state here.
void clear_output_rt_old_state() {
    rt_old_state.reset();
}

} // namespace module_HYDRO_io
