// Static-data output mode (see zorv_staticdata.hpp).
#include "model/extension/zorv_staticdata.hpp"

#include <cstddef>
#include <fstream>
#include <string_view>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/zorv_output_chrt.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/fixed_width.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace mpp = module_mpp_land;

namespace {

// Writes the grid channel network of domain 1 to a text table, a netCDF file of segment variables
// and a netCDF file of zeroed bias variables. The driver gathers the per-node arrays in model
// order on the I/O process and passes them on as a group of spans. write_static_files checks the
// node numbers, makes copies in node-number order and calls the three writers in turn. Both orders
// meet in the segment file: bw, mann and ss stay in model order, while the coordinates, links and
// stream order go by node number.
constexpr int fill_int = -9999; // station, segment and lake variables
constexpr float fill_real = -9999.0f;
constexpr int no_mask = -999;      // segment masks of the grids; seg2m without a node
constexpr int gather_fill = -9999; // gathered entries no node fills

// Description texts, with their exact lengths (trailing blanks included).
constexpr std::string_view model_domain = "_m, model domain";            // 16
constexpr std::string_view global_domain_m = "_m, global domain";        // 17
constexpr std::string_view global_domain = "   global domain";           // 16
constexpr std::string_view lake_in_node = "lake in node, global domain"; // 27
constexpr std::string_view not_used = "not used ?      ";                // 16
constexpr std::string_view index_model = "index is model, value is seg"; // 28
constexpr std::string_view index_seg = "index is seg, value is model";   // 28

std::size_t count_of(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// One row of a definition table. It points to its texts without owning them, so rows are built
// from literals and constants that last for the whole program.
struct VarDef {
    const char *name;
    tavren::NcType type;
    std::string_view description; // empty: no attribute
};

// The segment file's node variables, in their definition order.
const VarDef segment_vars[] = {
    {"BOTWID_m", tavren::NcType::Float, model_domain},
    {"BOTWID_m_av", tavren::NcType::Float, model_domain},
    {"n_BOTWID_m_av", tavren::NcType::Int, model_domain},
    {"CHMann_m", tavren::NcType::Float, model_domain},
    {"CHMann_m_av", tavren::NcType::Float, model_domain},
    {"n_CHMann_m_av", tavren::NcType::Int, model_domain},
    {"CHAN_SS_m", tavren::NcType::Float, model_domain},
    {"CHAN_SS_m_av", tavren::NcType::Float, model_domain},
    {"n_CHAN_SS_m_av", tavren::NcType::Int, model_domain},
    {"chlat", tavren::NcType::Float, global_domain_m},
    {"chlon", tavren::NcType::Float, global_domain_m},
    {"stationlat", tavren::NcType::Float, {}},
    {"stationlon", tavren::NcType::Float, {}},
    {"from_node", tavren::NcType::Int, global_domain},
    {"to_node", tavren::NcType::Int, global_domain},
    {"chanxi", tavren::NcType::Int, global_domain},
    {"chanyj", tavren::NcType::Int, global_domain},
    {"order", tavren::NcType::Int, global_domain},
    {"LAKENODE", tavren::NcType::Int, lake_in_node},
    {"station_mask", tavren::NcType::Int, global_domain},
    {"to_seg", tavren::NcType::Int, global_domain},
    {"lake2seg", tavren::NcType::Int, {}},
    {"id_lake2seg", tavren::NcType::Int, {}},
    {"seg_lake_count", tavren::NcType::Int, {}},
    {"seg", tavren::NcType::Int, {}},
    {"stationi", tavren::NcType::Int, not_used},
    {"stationj", tavren::NcType::Int, not_used},
    {"obsList", tavren::NcType::Int, {}},
    {"station_id", tavren::NcType::Int, {}},
    {"m2seg", tavren::NcType::Int, index_model},
};

// Writes through f, remembering the variable for the message of a failure.
struct Writer {
    // Both members are references, so a Writer must not outlive the file and the string it was
    // made from.
    tavren::NcFile &f;
    std::string &var;
    template <class R> void put(const char *name, const R &values) {
        var = name;
        f.put_var(name, values);
    }
};

// On return the file is ready for data and var is empty. The caller owns var, so after an
// exception it still names the variable that was being defined.
void define_segment_file(tavren::NcFile &f, std::string &var, int gnlinks, int gnx, int gny,
                         int gnx_land, int gny_land) {
    var.clear();
    f.def_dim("n", count_of(gnlinks));
    f.def_dim("ixrt", count_of(gnx));
    f.def_dim("jxrt", count_of(gny));
    f.def_dim("ix", count_of(gnx_land));
    f.def_dim("jx", count_of(gny_land));
    // netCDF lists the slowest-varying dimension first, so the values run along ixrt within each
    // row of jxrt.
    f.def_var("seg_maskRt2d", tavren::NcType::Int, {"jxrt", "ixrt"});
    f.def_var("seg_masklnd2d", tavren::NcType::Int, {"jx", "ix"});
    // A row added to segment_vars also needs a put in write_segment_file, since this loop defines
    // variables but writes no values.
    for (const VarDef &v : segment_vars) {
        var = v.name;
        f.def_var(v.name, v.type, {"n"});
        if (!v.description.empty())
            f.put_att(v.name, "description", v.description);
    }
    var = "seg2m";
    f.def_var("seg2m", tavren::NcType::Int, {"n"});
    f.put_att(tavren::nc_global, "obs_num", 0);
    f.put_att("seg2m", "description", index_seg);
    var.clear();
    f.enddef();
}

// Takes two orders at once: m is in model order and supplies the bw, mann and ss values, while the
// other spans go by node number. seg2m leads from a node number back to its model index.
void write_segment_file(const zorv_staticdata::NetworkByModel &m, int gnlinks, int gnx, int gny,
                        int gnx_land, int gny_land, std::span<const float> lat,
                        std::span<const float> lon, std::span<const int> order,
                        std::span<const int> col, std::span<const int> row,
                        std::span<const int> lake, std::span<const int> to,
                        std::span<const int> gid, std::span<const int> seg2m) {
    const std::string target = "seg_info.nc";
    std::string var;
    try {
        tavren::NcOutputFile out(target, tavren::NcFormat::Classic);
        define_segment_file(out.file(), var, gnlinks, gnx, gny, gnx_land, gny_land);
        Writer w{out.file(), var};
        const std::size_t n = count_of(gnlinks);
        // Both factors are widened before the product: a 50000 x 50000 grid has 2500000000 cells,
        // more than a 32-bit int holds. Every cell gets -999.
        w.put("seg_maskRt2d", std::vector<int>(count_of(gnx) * count_of(gny), no_mask));
        w.put("seg_masklnd2d", std::vector<int>(count_of(gnx_land) * count_of(gny_land), no_mask));
        const std::vector<int> zeros(n, 0), fills(n, fill_int);
        const std::vector<float> rfills(n, fill_real);
        // One parameter fills three variables. A value of 4.5 is written as 4.5 under both the
        // plain and the _av name, with a count of 0 beside it.
        const auto params = [&](const char *v, const char *av, const char *nav,
                                std::span<const float> values) {
            w.put(v, values.subspan(0, n));
            w.put(av, values.subspan(0, n));
            w.put(nav, zeros);
        };
        params("BOTWID_m", "BOTWID_m_av", "n_BOTWID_m_av", m.bw);
        params("CHMann_m", "CHMann_m_av", "n_CHMann_m_av", m.mann);
        params("CHAN_SS_m", "CHAN_SS_m_av", "n_CHAN_SS_m_av", m.ss);
        w.put("m2seg", zeros);
        w.put("seg2m", seg2m);
        w.put("stationlat", rfills);
        w.put("stationlon", rfills);
        for (const char *v : {"to_seg", "seg_lake_count", "lake2seg", "id_lake2seg", "seg",
                              "stationi", "stationj", "station_id", "obsList", "station_mask"})
            w.put(v, fills);
        // From here to LAKENODE the spans were permuted by write_static_files, so index 0 belongs
        // to node 1 in each of them.
        w.put("chlat", lat);
        w.put("chlon", lon);
        w.put("chanxi", col);
        w.put("chanyj", row);
        w.put("order", order);
        w.put("from_node", gid);
        // Written as gathered, including values of 0 or less, which the text table turns into
        // -9999.
        w.put("to_node", to);
        w.put("LAKENODE", lake);
        var.clear();
        out.commit();
    } catch (const tavren::NcError &e) {
        // Logs the library's message first, then stops with a text naming, for instance, "chlat of
        // seg_info.nc", or only the file when var is empty.
        tavren::msg_line(e.what());
        hydro_stop("zorv_output_staticdata_drv: failed to write " +
                   (var.empty() ? "" : var + " of ") + target);
    }
}

// Creates the bias variables with one zero per node. As all entries are equal, no node order
// matters here.
void write_bias_file(int gnlinks) {
    const std::string target = "dabe.nc";
    std::string var;
    try {
        tavren::NcOutputFile out(target, tavren::NcFormat::Classic);
        tavren::NcFile &f = out.file();
        f.def_dim("nlinks", count_of(gnlinks));
        const VarDef vars[] = {
            {"bias_m", tavren::NcType::Float, "model used bias m^3/s"},
            {"bias_m_av", tavren::NcType::Float, "averaged           bias m^3/s"},
            {"n_bias_av", tavren::NcType::Int, "number for averaged bias     "},
            {"seg_points", tavren::NcType::Int, "total points for this segment"},
        };
        for (const VarDef &v : vars) {
            var = v.name;
            f.def_var(v.name, v.type, {"nlinks"});
            f.put_att(v.name, "description:", v.description);
        }
        var.clear();
        f.enddef();
        Writer w{f, var};
        const std::vector<int> zeros(count_of(gnlinks), 0);
        const std::vector<float> rzeros(count_of(gnlinks), 0.0f);
        w.put("seg_points", zeros);
        w.put("n_bias_av", zeros);
        w.put("bias_m_av", rzeros);
        w.put("bias_m", rzeros);
        var.clear();
        out.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop("zorv_output_staticdata_drv: failed to write " +
                   (var.empty() ? "" : var + " of ") + target);
    }
}

void write_text_file(int gnlinks, std::span<const float> lat, std::span<const float> lon,
                     std::span<const int> order, std::span<const int> col, std::span<const int> row,
                     std::span<const int> to) {
    const std::string target = "staticData.txt";
    try {
        tavren::OutputFile out(target);
        {
            std::ofstream os(out.temporary(), std::ios::binary | std::ios::trunc);
            for (std::size_t k = 0; k < count_of(gnlinks); ++k)
                os << zorv_staticdata::static_data_line(lat[k], lon[k], order[k], col[k], row[k],
                                                        to[k], static_cast<int>(k) + 1)
                   << '\n';
            // Closing flushes what is still buffered. Without it the test below would miss an
            // error in that last step, and an incomplete file could be committed.
            os.close();
            if (!os)
                hydro_stop("zorv_output_staticdata_drv: failed to write " + target);
        }
        out.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop("zorv_output_staticdata_drv: failed to write " + target);
    }
}

} // namespace

namespace zorv_staticdata {

// The fields join without separators into 12 + 12 + 3 + 6 + 6 + 8 + 8 = 55 characters, so readers
// must split by column. A to_node of 7 stays 7, while 0 and -1 both become -9999.
std::string static_data_line(float lat, float lon, int order, int i, int j, int to_node, int n) {
    return tavren::fixed_real(lat, 12, 6) + tavren::fixed_real(lon, 12, 6) +
           tavren::fixed_int(order, 3) + tavren::fixed_int(i, 6) + tavren::fixed_int(j, 6) +
           tavren::fixed_int(to_node > 0 ? to_node : -9999, 8) + tavren::fixed_int(n, 8);
}

// Each span of net needs at least gnlinks entries in model order. The check comes first because
// the permutations and seg2m rely on every number occurring once.
void write_static_files(const NetworkByModel &net, int gnlinks, int gnx, int gny, int gnx_land,
                        int gny_land) {
    const std::size_t n = count_of(gnlinks);
    zorv_output_chrt::require_node_permutation(net.gid.subspan(0, n), gnlinks,
                                               "zorv_output_staticdata_drv");
    // Node-number order: the value at model index m moves to l_gid(m).
    const auto by_node_real = [&](std::span<const float> v) {
        // The switch works in place, so it gets a copy. net keeps its model order, which seg2m and
        // the segment file still need.
        std::vector<float> r(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
        chrt_io_switch_real(r, net.gid, gnlinks);
        return r;
    };
    const auto by_node_int = [&](std::span<const int> v) {
        std::vector<int> r(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
        chrt_io_switch_int(r, net.gid, gnlinks);
        return r;
    };
    const std::vector<float> lat = by_node_real(net.lat), lon = by_node_real(net.lon);
    // Only positions change: the node numbers stored in to are not renumbered.
    const std::vector<int> order = by_node_int(net.order), col = by_node_int(net.col),
                           row = by_node_int(net.row), lake = by_node_int(net.lake),
                           to = by_node_int(net.to);
    // Becomes the inverse of gid. With gid = {3, 1, 2} the loop gives {2, 3, 1}: node 1 has model
    // index 2, node 2 has 3 and node 3 has 1.
    std::vector<int> seg2m(n, no_mask);
    for (std::size_t m = 0; m < n; ++m) {
        const int g = net.gid[m];
        // Holds for each entry once the permutation check has passed, so no place keeps the
        // prefill.
        if (g >= 1 && g <= gnlinks)
            seg2m[static_cast<std::size_t>(g - 1)] = static_cast<int>(m) + 1;
    }
    // Permuting gid by itself puts each number in its own place: {3, 1, 2} becomes {1, 2, 3},
    // written as from_node.
    const std::vector<int> gid = by_node_int(net.gid);

    // Each writer commits its own file, so a stop in a later one leaves the earlier files in place
    // under their final names.
    write_text_file(gnlinks, lat, lon, order, col, row, to);
    write_segment_file(net, gnlinks, gnx, gny, gnx_land, gny_land, lat, lon, order, col, row, lake,
                       to, gid, seg2m);
    write_bias_file(gnlinks);
}

} // namespace zorv_staticdata

// Every process must call this: all join the gathers and the final sync, while the checks on node
// numbers and the writing happen on the I/O process.
void zorv_output_staticdata_drv() {
    const auto &rt = module_RT_data::rt_domain(1);
    const int gnlinks = rt.gnlinks, nlinks = rt.nlinks;
    // gnlinks is the same on every process, so all stop together here.
    if (gnlinks < 1 || !rt.l_gid.allocated())
        hydro_stop("zorv_output_staticdata_drv: OUTSTATIC 1 writes the grid channel network, but "
                   "the domain has no grid-channel nodes (CHANRTSWCRT 1 or 2 and a CHANNELGRID "
                   "with channel cells are needed)");
    const bool io = mpp::my_id == mpp::io_id;
    const std::size_t n = io ? count_of(gnlinks) : 0;
    // lat, and order in the next statement, must stay first, as the other vectors copy their
    // length and prefill.
    std::vector<float> lat(n, static_cast<float>(gather_fill)), lon(lat), bw(lat), mann(lat),
        ss(lat);
    std::vector<int> order(n, gather_fill), col(order), row(order), gid(order), to(order),
        lake(order);
    // Every process takes part in the eleven gathers, in this order.
    mpp::write_chanel_real(rt.chlat, rt.map_l2g, gnlinks, nlinks, lat);
    mpp::write_chanel_real(rt.chlon, rt.map_l2g, gnlinks, nlinks, lon);
    mpp::write_chanel_int(rt.order, rt.map_l2g, gnlinks, nlinks, order);
    mpp::write_chanel_int(rt.gchanxi, rt.map_l2g, gnlinks, nlinks, col);
    mpp::write_chanel_int(rt.gchanyj, rt.map_l2g, gnlinks, nlinks, row);
    mpp::write_chanel_int(rt.l_gid, rt.map_l2g, gnlinks, nlinks, gid);
    mpp::write_chanel_int(rt.gto_node, rt.map_l2g, gnlinks, nlinks, to);
    mpp::write_chanel_int(rt.LAKENODE, rt.map_l2g, gnlinks, nlinks, lake);
    mpp::write_chanel_real(rt.Bw, rt.map_l2g, gnlinks, nlinks, bw);
    mpp::write_chanel_real(rt.MannN, rt.map_l2g, gnlinks, nlinks, mann);
    mpp::write_chanel_real(rt.ChSSlp, rt.map_l2g, gnlinks, nlinks, ss);
    // The values are matched by position. order, col, row, gid, to and lake are all int arrays, so
    // swapping two would compile and put data under the wrong names. The spans refer to the local
    // vectors, which outlive the call.
    if (io)
        zorv_staticdata::write_static_files(
            {lat, lon, order, col, row, gid, to, lake, bw, mann, ss}, gnlinks, mpp::global_rt_nx,
            mpp::global_rt_ny, mpp::global_nx, mpp::global_ny);
    // The others wait here until the I/O process has written (or stopped).
    mpp::mpp_land_sync();
}
