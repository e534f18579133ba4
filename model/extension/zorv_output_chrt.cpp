// Channel output in station layout with flood fields (see zorv_output_chrt.hpp).
#include "model/extension/zorv_output_chrt.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_common.hpp"
#include "model/io/module_HYDRO_io_output_gw2d.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/fixed_width.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace mpp = module_mpp_land;

namespace {

// Gathers the channel fields of domain 1 from all processes and writes them as one station-style
// netCDF file per output time, with gauge lines added to a text file on request. Control runs from
// the driver through mpp_output_chrt0, which gathers each field in model order and permutes it by
// node number, to output_chrt0 on the I/O process. The gathered node numbers serve as the map for
// the later permutations, so they come first and are checked before use. The gathers are
// collective: all processes must reach them in the same order. The flow maxima are state that
// lasts from one call to the next.
constexpr int gather_fill = -9999;
// Serves both as prefill of the gathered real arrays and as the declared fill value of the two
// flow variables.
constexpr float flow_fill = -9999.0f;
constexpr const char *stat_in = "stat.txt";
// Its presence switches the statistics on: append_statistics returns at once when it is absent and
// does not create it.
constexpr const char *stat_out = "stat_out_stream.txt";

// A negative n would become a huge number in the cast to size_t, so it counts as 0.
std::size_t count_of(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The map is 1-based: v[i] moves to index map[i] - 1. With v = {10, 20, 30} and map = {3, 1, 2}
// the result is {20, 30, 10}. If two map entries hold the same number, the later one wins.
template <class T> void switch_values(std::span<T> v, std::span<const int> map, int n) {
    if (n <= 0)
        return;
    // The shortest length bounds the work. Gathered arrays are empty outside the I/O process, so
    // un is 0 there and nothing moves.
    const std::size_t un = std::min({count_of(n), v.size(), map.size()});
    // Without the copy, writing 10 into the third place would destroy the 30 before it could be
    // moved.
    const std::vector<T> copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(un));
    for (std::size_t i = 0; i < un; ++i) {
        // Entries such as the prefill -9999 are skipped, which keeps the write index inside v.
        const int m = map[i];
        if (m >= 1 && m <= n && static_cast<std::size_t>(m) <= un)
            v[static_cast<std::size_t>(m - 1)] = copy[i];
    }
}

// The twelve digits YYYYMMDDhhmm of a 19-character date.
std::string date12(std::string_view date) {
    // The offsets step over the separators: 2013-09-12_04:30:00 gives 201309120430.
    const std::string d = module_HYDRO_io::output_date19(date);
    return d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) + d.substr(14, 2);
}

// Appends the statistics lines of this output time to "stat_out_stream.txt",
// through a copy that replaces it when complete.
void append_statistics(int gnlinks, std::span<const float> flow, std::span<const int> order,
                       std::string_view date) {
    // This overload of exists does not throw: a failed lookup comes back as false and just leaves
    // the statistics off.
    std::error_code ec;
    if (!std::filesystem::exists(stat_out, ec))
        return;
    std::ifstream in(stat_in);
    if (!in)
        return;
    // Declared outside the try block so that lines built before an unreadable record survive the
    // exception and are still written.
    std::string lines;
    try {
        tavren::FreeFormatReader r(in, stat_in);
        r.read(); // the first line is a header
        const std::string d12 = date12(date);
        for (;;) {
            int k = 0;
            float x = 0.0f, y = 0.0f;
            std::string name;
            if (!r.read(k, x, y, name))
                break; // a record cut short by "/" is unreadable
            // Must come before the indexing, as flow and order are indexed by k - 1. With gnlinks
            // = 5, k = 5 reads index 4 and k = 6 is skipped.
            if (k < 1 || k > gnlinks) {
                tavren::msg_line("Warning: output_chrt0: " + std::string(stat_in) + " names node " +
                                 std::to_string(k) + ", not one of 1.." + std::to_string(gnlinks) +
                                 "; the gauge " + name + " is skipped");
                continue;
            }
            const std::size_t i = static_cast<std::size_t>(k - 1);
            lines += zorv_output_chrt::stat_line(k, x, y, flow[i], d12, order[i], name) + '\n';
        }
    } catch (const tavren::TextReadError &e) {
        // The end of the file, or a record that cannot be read: the reading
        // ends, and the gauges after an unreadable record are named as lost.
        if (e.kind() == tavren::TextReadError::Kind::bad_value)
            tavren::msg_line(std::string("Warning: output_chrt0: ") + e.what() +
                             "; the gauges from this record on are not written");
    }
    if (lines.empty())
        return;
    try {
        std::string old;
        {
            std::ifstream prev(stat_out, std::ios::binary);
            old.assign(std::istreambuf_iterator<char>(prev), std::istreambuf_iterator<char>());
            if (prev.bad())
                hydro_stop(std::string("output_chrt0: failed to read ") + stat_out);
        }
        tavren::OutputFile out(stat_out);
        {
            std::ofstream os(out.temporary(), std::ios::binary | std::ios::trunc);
            os << old << lines;
            // Closing flushes the buffer, so an error that appears only then, such as a full disk,
            // still shows in the state tested next.
            os.close();
            if (!os)
                hydro_stop(std::string("output_chrt0: failed to write ") + stat_out);
        }
        out.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop(std::string("output_chrt0: failed to write ") + stat_out);
    }
}

} // namespace

void chrt_io_switch_int(std::span<int> v, std::span<const int> map, int n) {
    switch_values(v, map, n);
}

void chrt_io_switch_real(std::span<float> v, std::span<const int> map, int n) {
    switch_values(v, map, n);
}

namespace zorv_output_chrt {

// The widths 8 + 12 + 12 + 12 + 12 + 3 + 80 and five blanks make the 144 characters. date12 is
// neither padded nor cut here, so it must be twelve characters long.
std::string stat_line(int k, float x, float y, float flow, std::string_view date12, int order,
                      std::string_view name) {
    const std::string_view nm = tavren::trim_trailing(name).substr(0, 80);
    return tavren::fixed_int(k, 8) + " " + tavren::fixed_real(x, 12, 5) + " " +
           tavren::fixed_real(y, 12, 5) + " " + tavren::fixed_real(flow, 12, 2) + " " +
           std::string(date12) + " " + tavren::fixed_int(order, 3) + tavren::right_text(nm, 80);
}

// Callers pass exactly gnlinks entries. That many distinct numbers within 1..gnlinks must include
// each one, so no separate search for missing numbers is needed. With gnlinks = 3, {3, 1, 2}
// passes, while {3, 1, 1} stops at the third entry because two nodes have number 1.
void require_node_permutation(std::span<const int> l_gid, int gnlinks, std::string_view routine) {
    std::vector<char> seen(count_of(gnlinks) + 1, 0);
    for (std::size_t m = 0; m < l_gid.size(); ++m) {
        const int g = l_gid[m];
        std::string why;
        // A leftover prefill means that no process supplied this model index; testing it first
        // gives that message instead of the range one. The range test must precede the lookup in
        // seen, which it keeps within bounds.
        if (g == gather_fill)
            why = "no node has model index " + std::to_string(m + 1);
        else if (g < 1 || g > gnlinks)
            why = "the node of model index " + std::to_string(m + 1) + " has number " +
                  std::to_string(g);
        else if (seen[static_cast<std::size_t>(g)])
            why = "two nodes have number " + std::to_string(g);
        if (!why.empty())
            hydro_stop(std::string(routine) +
                       ": the global node numbers l_gid must number the channel nodes 1.." +
                       std::to_string(gnlinks) + " once each, but " + why);
        seen[static_cast<std::size_t>(g)] = 1;
    }
}

} // namespace zorv_output_chrt

void output_chrt0(int igrid, int split, int gnlinks, std::span<const int> order,
                  std::string_view date, std::span<const float> chlon, std::span<const float> chlat,
                  std::span<const float> hlink, std::span<const float> cvol,
                  std::span<const float> node_elev, std::span<const float> qlink,
                  std::span<const float> streamflowMax, std::span<const float> acc_streamflowMax,
                  std::span<const int> chFloodMsk, std::span<const int> chFloodMsk_acc) {
    namespace io = module_HYDRO_io;
    using tavren::NcType;
    // Every call writes one output time into a file of its own.
    if (split != 1)
        hydro_stop("output_chrt0: one output time per file (split count 1), not " +
                   std::to_string(split));
    const auto &cfg = module_namelist::nlst_rt(1);
    const std::size_t n = count_of(gnlinks);
    const std::string target = io::output_file_name(date, ".CHRTOUT_DOMAIN", igrid);
    auto out = io::create_output_file(target, "Problem nf_create points", "output_chrt");
    tavren::NcFile &f = out->file();
    // Names the variable being worked on, for the error handler. Empty means that a failure
    // concerns the file as a whole.
    std::string var;
    try {
        f.def_dim("size", n);
        f.def_dim("time", 1);
        f.def_dim("id_len", 11);
        // Every variable but streamflow2d and station_id is written whole
        // below: only those two keep their fill pass.
        const auto def = [&](const char *name, NcType type, std::vector<std::string> dims,
                             bool filled = false) {
            var = name;
            f.def_var(name, type, dims);
            if (!filled)
                f.set_var_fill(name, false);
        };
        const auto flow_atts = [&](const char *name) {
            f.put_att(name, "units", "meter^3 / sec");
            f.put_att(name, "long_name", "streamflow");
            f.put_att(name, "missing_value", flow_fill);
            f.put_att(name, "_FillValue", flow_fill);
        };
        def("latitude", NcType::Float, {"size"});
        f.put_att("latitude", "long_name", "Latitude");
        f.put_att("latitude", "units", "degrees north");
        def("longitude", NcType::Float, {"size"});
        f.put_att("longitude", "long_name", "Longitude");
        f.put_att("longitude", "units", "degrees east");
        def("altitude", NcType::Float, {"size"});
        f.put_att("altitude", "long_name", "Station altitude");
        f.put_att("altitude", "units", "meters");
        def("streamflow", NcType::Float, {"size"});
        flow_atts("streamflow");
        def("streamflow2d", NcType::Float, {"time", "size"}, true);
        flow_atts("streamflow2d");
        for (const char *v : {"streamflowMax", "acc_streamflowMax"}) {
            def(v, NcType::Float, {"size"});
            f.put_att(v, "units", "meter^3 / sec");
            f.put_att(v, "long_name", "River Flow");
        }
        def("head", NcType::Float, {"size"});
        f.put_att("head", "units", "meter");
        f.put_att("head", "long_name", "River Stage");
        def("cvolume", NcType::Float, {"size"});
        f.put_att("cvolume", "units", "meter^3");
        f.put_att("cvolume", "long_name", "channel volume");
        def("order", NcType::Int, {"size"});
        f.put_att("order", "units", "number ");
        f.put_att("order", "long_name", "river order   ");
        for (const char *v : {"chFloodMsk", "chFloodMsk_acc"}) {
            def(v, NcType::Int, {"size"});
            f.put_att(v, "units", "number ");
            f.put_att(v, "long_name", "river flooding");
        }
        def("sta", NcType::Int, {"size"});
        f.put_att("sta", "cf_role", "timeseries_id");
        f.put_att("sta", "long_name", "station");
        f.put_att("sta", "short_name", "sta");
        f.put_att("sta", "coordinates", "lat lon");
        def("station_id", NcType::Char, {"size", "id_len"}, true);
        f.put_att("station_id", "long_name", "Station id");
        def("time", NcType::Int, {"time"});
        f.put_att("time", "units", io::output_time_units(cfg.startdate));
        f.put_att("time", "long_name", "valid output time");
        var.clear();
        f.put_att(tavren::nc_global, "Conventions", "Unidata Observation Dataset v1.0");
        f.put_att(tavren::nc_global, "cdm_datatype", "Station");
        io::put_text_attributes_geospatial(f);
        f.put_att(tavren::nc_global, "time_coverage_start", io::output_date19(cfg.startdate));
        f.put_att(tavren::nc_global, "stationDimension", "station");
        f.put_att(tavren::nc_global, "missing_value", io::output_missing_value);
        const std::string end = std::string(tavren::trim_trailing(date)).empty()
                                    ? std::string("0000-00-00_00:00:00")
                                    : io::output_date19(date);
        f.put_att(tavren::nc_global, "time_coverage_end", end);
        // Classic netCDF files take data only after define mode has ended, so definitions and
        // attributes stay above this line.
        f.enddef();

        // Each array needs at least n entries, already in node-number order: subspan does not
        // check the length, and nothing is permuted here.
        const auto put = [&](const char *name, auto values) {
            var = name;
            f.put_var(name, values.subspan(0, n));
        };
        put("latitude", chlat);
        put("longitude", chlon);
        put("altitude", node_elev);
        put("streamflow", qlink);
        put("streamflowMax", streamflowMax);
        put("acc_streamflowMax", acc_streamflowMax);
        put("head", hlink);
        put("cvolume", cvol);
        put("order", order);
        std::vector<int> sta(n);
        for (std::size_t i = 0; i < n; ++i)
            sta[i] = static_cast<int>(i) + 1;
        put("sta", std::span<const int>(sta));
        put("chFloodMsk", chFloodMsk);
        put("chFloodMsk_acc", chFloodMsk_acc);
        var = "time";
        const int t = io::output_time_value(module_RT_data::rt_domain(1).out_counts, cfg.OUT_DT);
        f.put_var("time", std::span<const int>(&t, 1));
        // Cleared so that a failing commit is reported for the file and not for the time variable.
        var.clear();
        out->commit();
    } catch (const tavren::NcError &e) {
        if (var.empty())
            io::output_write_failed("output_chrt0", target, e);
        io::output_write_failed("output_chrt0", target,
                                tavren::NcError(e.status(), e.file(), var, e.what()));
    }
    append_statistics(gnlinks, qlink, order, date);
}

void mpp_output_chrt0(int gnlinks, std::span<const int> map_l2g, int nlinks,
                      std::span<const int> order, std::string_view date,
                      std::span<const float> chlon, std::span<const float> chlat,
                      std::span<const float> hlink, std::span<const float> cvol,
                      std::span<const float> node_elev, std::span<const float> qlink,
                      std::span<float> streamflowMax, std::span<float> acc_streamflowMax,
                      std::span<const int> l_gid, int igrid) {
    // gnlinks is the same on every process: a domain without grid-channel
    // nodes has nothing to write, and every process returns here.
    if (gnlinks < 1)
        return;
    const bool io = mpp::my_id == mpp::io_id;
    // With n = 0 outside the I/O process, the global arrays below stay empty there and the
    // permutations do nothing.
    const std::size_t n = io ? count_of(gnlinks) : 0;
    // Places that no process fills keep -9999. The node number check recognizes gaps by it, and
    // the flood masks keep it when they are not gathered.
    std::vector<int> gmap(n, gather_fill), gorder(n, gather_fill), gflood(n, gather_fill),
        gflood_acc(n, gather_fill);
    // glon must stay first: the other vectors are copies of it and take their length and prefill
    // from it.
    std::vector<float> glon(n, flow_fill), glat(glon), gh(glon), gv(glon), gelev(glon), gq(glon),
        gmax(glon), gacc(glon);

    // Puts the node number of each model index into gmap, the map for the permutations that
    // follow.
    mpp::write_chanel_int(l_gid, map_l2g, gnlinks, nlinks, gmap);
    // The switch drops entries with bad numbers without a message, so the map is checked before
    // its first use.
    if (io)
        zorv_output_chrt::require_node_permutation(gmap, gnlinks, "mpp_output_chrt0");
    mpp::write_chanel_int(order, map_l2g, gnlinks, nlinks, gorder);
    chrt_io_switch_int(gorder, gmap, gnlinks);
    const auto gather_real = [&](std::span<const float> local, std::vector<float> &global) {
        mpp::write_chanel_real(local, map_l2g, gnlinks, nlinks, global);
        chrt_io_switch_real(global, gmap, gnlinks);
    };
    gather_real(chlon, glon);
    gather_real(chlat, glat);
    gather_real(hlink, gh);
    gather_real(cvol, gv);
    gather_real(node_elev, gelev);
    gather_real(qlink.subspan(0, std::min(qlink.size(), count_of(nlinks))), gq);
    // Must come before the reset below, or the file would show zeros instead of the maxima of the
    // interval just ended.
    gather_real(streamflowMax, gmax);
    const std::size_t own =
        std::min({count_of(nlinks), streamflowMax.size(), acc_streamflowMax.size()});
    // Interval maxima of 5, 3 and 8 at three outputs give run maxima of 5, 5 and 8, since
    // streamflowMax restarts from 0 after each output.
    for (std::size_t k = 0; k < own; ++k)
        acc_streamflowMax[k] = std::max(acc_streamflowMax[k], streamflowMax[k]);
    // Gathered after the update, so the run maximum in the file includes the interval just ended.
    mpp::write_chanel_real(acc_streamflowMax, map_l2g, gnlinks, nlinks, gacc);
    for (std::size_t k = 0; k < own; ++k)
        streamflowMax[k] = 0.0f;
    chrt_io_switch_real(gacc, gmap, gnlinks);
    // OVERBANK has to agree on all processes, because the gathers inside are collective. The masks
    // come straight from domain 1 and not through the arguments.
    if (module_namelist::nlst_rt(1).OVERBANK > 0) {
        const auto &rt = module_RT_data::rt_domain(1);
        mpp::write_chanel_int(rt.chFloodMsk, map_l2g, gnlinks, nlinks, gflood);
        chrt_io_switch_int(gflood, gmap, gnlinks);
        mpp::write_chanel_int(rt.chFloodMsk_acc, map_l2g, gnlinks, nlinks, gflood_acc);
        chrt_io_switch_int(gflood_acc, gmap, gnlinks);
    }
    if (io)
        output_chrt0(igrid, 1, gnlinks, gorder, date, glon, glat, gh, gv, gelev, gq, gmax, gacc,
                     gflood, gflood_acc);
}

// rt is not const because the two maxima are updated in place through their spans; the other
// fields are only read.
void zorv_mpp_output_chrt_drv() {
    auto &rt = module_RT_data::rt_domain(1);
    const auto &cfg = module_namelist::nlst_rt(1);
    mpp_output_chrt0(rt.gnlinks, rt.map_l2g, rt.nlinks, rt.order, cfg.olddate, rt.chlon, rt.chlat,
                     rt.hlink, rt.cvol, rt.node_elev, rt.qlink, rt.streamflowMax,
                     rt.acc_streamflowMax, rt.l_gid, cfg.IGRID);
}
