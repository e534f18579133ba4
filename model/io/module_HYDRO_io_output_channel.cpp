#include "model/io/module_HYDRO_io_output_channel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/io/module_HYDRO_io_output_common.hpp"
#include "model/io/module_HYDRO_io_output_gw2d.hpp"
#include "model/io/output_writer_state.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace mpp = module_mpp_land;
using namespace gridded_output;
using tavren::nc_global;
using tavren::NcError;
using tavren::NcFile;
using tavren::NcType;

namespace {

OutputWriterState chrt_state;     // output_chrt
OutputWriterState chrt_bak_state; // output_chrt_bak
OutputWriterState lakes_state;    // output_lakes (layout 1)
OutputWriterState lakes2_state;   // mpp_output_lakes2 / output_lakes2 (layout 2)

// The grid channel writer's grids: the node index and the lake grid, which
// change only with the network (gathered again only then), and the buffers
// its blocks and record fields are built in.
struct ChannelGridState {
    KeptRtGather<int> index, lakes;
    std::vector<int> local_index;           // this process's block of global node numbers
    std::vector<float> flow, depth, volume; // I/O process: the record fields
    void clear() {
        index.clear();
        lakes.clear();
        local_index = {};
        flow = depth = volume = {};
    }
};
ChannelGridState chrtgrd_state;

// The point writer's whole-network arrays on the I/O process (a single
// element elsewhere), kept between output times: on a network of millions
// of points, new arrays at every output time cost more in fresh pages than
// the gathers. Each is set to zeros before it is filled, as a new one was.
struct PointGatherState {
    std::vector<float> q1, lon, lat, elev, h, vol, qmax, qacc, qq, old_real;
    std::vector<int> ord, frx, gid, old_int;
    void clear() { *this = {}; }
};
PointGatherState point_gather;

bool on_io() {
    return mpp::my_id == mpp::io_id;
}

std::size_t count(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Integer right-aligned in width characters; asterisks when it does not fit.
std::string right_aligned(long long v, std::size_t width) {
    std::string s = std::to_string(v);
    if (s.size() > width)
        return std::string(width, '*');
    return std::string(width - s.size(), ' ') + s;
}

// Stream order as one digit; anything else prints as an asterisk.
char order_digit(int order) {
    return (order >= 0 && order <= 9) ? static_cast<char>('0' + order) : '*';
}

// values(positions(i)) := old values(i) for positions inside 1..n; old is
// the caller's scratch array.
template <class T>
void chrt_io_switch(std::span<T> values, std::span<const int> positions, int n,
                    std::vector<T> &old) {
    old.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    for (int i = 1; i <= n; ++i) {
        const int p = positions[static_cast<std::size_t>(i - 1)];
        if (p >= 1 && p <= n)
            values[static_cast<std::size_t>(p - 1)] = old[static_cast<std::size_t>(i - 1)];
    }
}

void require_size(std::string_view who, std::string_view what, std::size_t actual,
                  std::size_t needed) {
    if (actual < needed)
        ::hydro_stop(std::string(who) + ": " + std::string(what) + " holds " +
                     std::to_string(actual) + " values, fewer than the " + std::to_string(needed) +
                     " needed");
}

void def_station_float(NcFile &f, std::string_view name, std::string_view long_name,
                       std::string_view units) {
    f.def_var(name, NcType::Float, {"station"});
    f.put_att(name, "long_name", long_name);
    f.put_att(name, "units", units);
}

void def_record_float(NcFile &f, std::string_view name, std::string_view dim,
                      std::string_view units, std::string_view long_name) {
    f.def_var(name, NcType::Float, {std::string(dim)});
    f.put_att(name, "units", units);
    if (!long_name.empty())
        f.put_att(name, "long_name", long_name);
}

} // namespace

// ======================= grid channel output =======================

void mpp_output_chrtgrd(int igrid, int split_output_count, int ixrt, int jxrt, int nlinks,
                        std::span<const int> index, std::string_view startdate,
                        std::string_view date, std::span<const float> qlink,
                        std::span<const float> cvol, float dt, const std::string &geo_finegrid_flnm,
                        int gnlinks, std::span<const int> map_l2g, int gnx, int gny,
                        std::span<const int> lakegrid, std::span<const float> hlink) {
    const char *who = "mpp_output_chrtgrd";
    const std::size_t n = count(ixrt) * count(jxrt);
    require_size(who, "index", index.size(), n);
    require_size(who, "lakegrid", lakegrid.size(), n);
    const std::size_t nr = qlink.size() / 2; // rows of the (points x 2) flow array
    require_size(who, "qlink", nr, count(nlinks));
    require_size(who, "map_l2g", map_l2g.size(), count(nlinks));
    const bool io = on_io();
    // The file's grid is the routing grid the gathers below fill.
    if (io)
        mpp::require_extent(who, "the grid of gnx x gny cells", count(gnx) * count(gny),
                            mpp::global_rt_nx, mpp::global_rt_ny);
    const std::size_t gl = io ? count(gnlinks) : 0;
    std::vector<float> q1(gl, 0.0f), h(gl, 0.0f), v(gl, 0.0f);
    // Every process reaches these gathers together (the schedule calls this
    // writer on every process at each output time). The file takes the
    // flows of the first column only: the second is handed on as zeros.
    mpp::write_chanel_real(qlink.subspan(0, nr), map_l2g, gnlinks, nlinks, q1);
    mpp::write_chanel_real(hlink, map_l2g, gnlinks, nlinks, h);
    mpp::write_chanel_real(cvol, map_l2g, gnlinks, nlinks, v);
    // Each process numbers its nodes itself; the global node number is what
    // places a node's values on the whole grid whatever the decomposition.
    ChannelGridState &st = chrtgrd_state;
    st.local_index.resize(n);
    for (std::size_t c = 0; c < n; ++c) {
        const int k = index[c];
        st.local_index[c] =
            k >= 1 && k <= nlinks ? map_l2g[static_cast<std::size_t>(k - 1)] : -9999;
    }
    // Every process takes part in both (they gather only when a block changed).
    const std::span<const int> gindex = st.index.gather(st.local_index);
    const std::span<const int> glake = st.lakes.gather(lakegrid.subspan(0, n));
    if (!io)
        return;
    std::vector<float> gq(2 * gl, 0.0f);
    std::copy(q1.begin(), q1.end(), gq.begin());
    output_chrtgrd(igrid, split_output_count, gnx, gny, gindex, startdate, date, gq, v, dt,
                   geo_finegrid_flnm, gnlinks, glake, h);
}

void output_chrtgrd(int igrid, int /*split_output_count*/, int gnx, int gny,
                    std::span<const int> gindex, std::string_view /*startdate*/,
                    std::string_view date, std::span<const float> qlink,
                    std::span<const float> cvol, float /*dt*/,
                    const std::string & /*geo_finegrid_flnm*/, int gnlinks,
                    std::span<const int> lakegrid, std::span<const float> hlink) {
    const auto &cfg = module_namelist::nlst_rt(1);
    const std::size_t ngx = count(gnx), ngy = count(gny), gc = ngx * ngy;
    const std::size_t nr = qlink.size() / 2;
    require_size("output_chrtgrd", "index", gindex.size(), gc);
    require_size("output_chrtgrd", "lakegrid", lakegrid.size(), gc);
    const int t = output_time_value(module_RT_data::rt_domain(1).out_counts, cfg.OUT_DT);
    // Every cell of the three fields is set below.
    ChannelGridState &st = chrtgrd_state;
    st.flow.resize(gc);
    st.depth.resize(gc);
    st.volume.resize(gc);
    const std::span<float> flow(st.flow), depth(st.depth), volume(st.volume);
    for (std::size_t c = 0; c < gc; ++c) {
        const int k = gindex[c];
        if (k < 0 || k == 0 || k > gnlinks || static_cast<std::size_t>(k) > nr ||
            static_cast<std::size_t>(k) > hlink.size() ||
            static_cast<std::size_t>(k) > cvol.size()) {
            // no node here (a node number outside the network is none either)
            flow[c] = depth[c] = volume[c] = output_missing_value;
        } else {
            flow[c] = qlink[static_cast<std::size_t>(k - 1)];
            depth[c] = hlink[static_cast<std::size_t>(k - 1)];
            volume[c] = cvol[static_cast<std::size_t>(k - 1)];
        }
        if (lakegrid[c] >= 0)
            flow[c] = depth[c] = volume[c] = 0.0f;
    }
    const std::string name = output_file_name(date, ".CHRTOUT_GRID", igrid);
    if (keep_existing_output(name))
        return;
    // One file per call, complete when it leaves this procedure.
    OutputWriterState s;
    std::string_view var = "definitions";
    try {
        s.open(name, "In output_chrtgrd() - Problem nf_create ", tavren::nc_grid_io_block, true);
        NcFile &f = s.file->file();
        f.set_fill(false); // every variable is written whole below
        f.def_dim("time", tavren::nc_unlimited);
        f.def_dim("x", ngx);
        f.def_dim("y", ngy);
        f.def_var("streamflow", NcType::Float, {"time", "y", "x"});
        f.put_att("streamflow", "units", "m3 s-1");
        f.put_att("streamflow", "long_name", "water flow rate");
        f.put_att("streamflow", "coordinates", "x y");
        f.put_att("streamflow", "grid_mapping", "lambert_conformal_conic");
        f.put_att("streamflow", "missing_value", output_missing_value);
        f.def_var("index", NcType::Int, {"y", "x"});
        f.def_var("time", NcType::Int, {"time"});
        f.put_att("time", "long_name", "valid output time");
        f.put_att("time", "units", output_time_units(cfg.startdate));
        f.def_var("streamhead", NcType::Float, {"time", "y", "x"});
        f.put_att("streamhead", "units", "m");
        f.def_var("cvolume", NcType::Float, {"time", "y", "x"});
        f.put_att("cvolume", "units", "m3");
        f.put_att(nc_global, "missing_value", output_missing_value);
        f.put_att(nc_global, "Conventions", "CF-1.0");
        f.put_att(nc_global, "model_initialization_time", tavren::fit_text(cfg.startdate, 19));
        f.put_att(nc_global, "model_output_valid_time", tavren::fit_text(cfg.olddate, 19));
        f.enddef();
        // In the order the variables lie in the file: the index, then the
        // record (no write lands inside the file written so far, which the
        // library would read first).
        var = "index";
        put_checked(s, var, {0, 0}, {ngy, ngx}, gindex.subspan(0, gc));
        var = "streamflow";
        put_checked(s, var, {0, 0, 0}, {1, ngy, ngx}, std::span<const float>(flow));
        var = "time";
        put_checked(s, var, {0}, {1}, std::span<const int>(&t, 1));
        var = "streamhead";
        put_checked(s, var, {0, 0, 0}, {1, ngy, ngx}, std::span<const float>(depth));
        var = "cvolume";
        put_checked(s, var, {0, 0, 0}, {1, ngy, ngx}, std::span<const float>(volume));
        var = "close";
        s.close("output_chrtgrd");
    } catch (const NcError &e) {
        s.fail("output_chrtgrd", var, e);
    }
}

// ======================= channel point output =======================

void mpp_output_chrt(
    int gnlinks, int gnlinksl, std::span<const int> map_l2g, int igrid, int split_output_count,
    int nlinks, std::span<const int> order, std::string_view startdate, std::string_view date,
    std::span<const float> chlon, std::span<const float> chlat, std::span<const float> hlink,
    std::span<const float> cvol, std::span<const float> node_elev, std::span<const float> qlink,
    float dt, int k, std::span<const int> frxst_pts, int order_to_write, int /*nlinksl*/,
    int channel_option, const std::vector<std::string> & /*gages*/,
    std::string_view /*gage_missing*/, float /*dt2*/, std::span<const float> /*acc_lnd_runoff*/,
    std::span<const float> /*acc_qlateral*/, std::span<const float> /*acc_strmvolrt*/,
    std::span<const float> /*acc_bucket*/, int /*udmp_opt*/, std::span<const int> node_gid,
    std::span<float> qlink_max, std::span<float> acc_streamflowmax) {
    const char *who = "mpp_output_chrt";
    const bool reaches = channel_option == 1 || channel_option == 2;
    const std::size_t nr = qlink.size() / 2;
    const std::size_t nl = count(nlinks);
    require_size(who, "qlink", nr, nl);
    require_size(who, "qlink_max", qlink_max.size(), nl);
    require_size(who, "acc_streamflowmax", acc_streamflowmax.size(), nl);
    const bool io = on_io();
    const std::size_t gsize = io ? std::max(count(gnlinks), count(gnlinksl)) : 1;
    PointGatherState &pg = point_gather;
    for (auto *v : {&pg.q1, &pg.lon, &pg.lat, &pg.elev, &pg.h, &pg.vol, &pg.qmax, &pg.qacc})
        v->assign(gsize, 0.0f);
    for (auto *v : {&pg.ord, &pg.frx, &pg.gid})
        v->assign(gsize, 0);
    const std::span<float> q1(pg.q1), lon(pg.lon), lat(pg.lat), elev(pg.elev), h(pg.h), vol(pg.vol),
        qmax(pg.qmax), qacc(pg.qacc);
    const std::span<int> ord(pg.ord), frx(pg.frx), gid(pg.gid);
    // Every process reaches the barriers and gathers: the schedule calls
    // this writer on every process at each output time. The file takes the
    // flows of the first column only: the second is not gathered.
    mpp::mpp_land_sync();
    for (std::size_t i = 0; i < nl; ++i)
        acc_streamflowmax[i] = std::max(acc_streamflowmax[i], qlink_max[i]);
    if (reaches) {
        namespace rls = module_mpp_ReachLS;
        rls::reachls_wreal(qlink.subspan(0, nr), q1);
        rls::reachls_wint(order, ord);
        rls::reachls_wreal(chlon, lon);
        rls::reachls_wreal(chlat, lat);
        rls::reachls_wreal(node_elev, elev);
        rls::reachls_wint(frxst_pts, frx);
        rls::reachls_wreal(hlink, h);
        rls::reachls_wreal(cvol, vol);
        rls::reachls_wreal(qlink_max, qmax);
        rls::reachls_wreal(acc_streamflowmax, qacc);
    } else {
        require_size(who, "map_l2g", map_l2g.size(), nl);
        mpp::write_chanel_int(node_gid, map_l2g, gnlinks, nlinks, gid);
        const std::span<const int> pos(gid.data(), io ? count(gnlinks) : 0);
        const int gn = io ? gnlinks : 0;
        auto real = [&](std::span<const float> local, std::span<float> global) {
            mpp::write_chanel_real(local, map_l2g, gnlinks, nlinks, global);
            if (io)
                chrt_io_switch(global, pos, gn, pg.old_real);
        };
        auto integer = [&](std::span<const int> local, std::span<int> global) {
            mpp::write_chanel_int(local, map_l2g, gnlinks, nlinks, global);
            if (io)
                chrt_io_switch(global, pos, gn, pg.old_int);
        };
        real(qlink.subspan(0, nr), q1);
        integer(order, ord);
        real(chlon, lon);
        real(chlat, lat);
        real(node_elev, elev);
        integer(frxst_pts, frx);
        real(hlink, h);
        real(qlink_max, qmax);
        real(acc_streamflowmax, qacc);
        real(cvol, vol);
    }
    if (io) {
        // The gathered flows are handed on as (points x 2) of gnlinks rows,
        // the second column zeros.
        const std::size_t n = count(gnlinks);
        std::vector<float> &qq = pg.qq;
        qq.assign(2 * n, 0.0f);
        std::copy_n(q1.begin(), std::min(n, gsize), qq.begin());
        output_chrt(igrid, split_output_count, gnlinks, ord, startdate, date, lon, lat, h, vol,
                    elev, qq, dt, k, frx, order_to_write, qmax, qacc);
    }
    for (std::size_t i = 0; i < nl; ++i)
        qlink_max[i] = 0.0f;
    mpp::mpp_land_sync();
}

namespace {

// The stations of the points 1..n: those whose order reaches order_to_write.
struct Stations {
    std::vector<std::size_t> point; // 0-based point of each station
    std::vector<char> id;           // 11 characters per station
};

void choose_stations(Stations &st, int n, std::span<const int> order, std::span<int> frxst_pts,
                     int order_to_write) {
    st.point.clear();
    bool any_forecast = false;
    for (int p = 0; p < n; ++p)
        any_forecast = any_forecast || frxst_pts[static_cast<std::size_t>(p)] != -9999;
    if (!any_forecast && n > 0)
        frxst_pts[0] = 1;
    for (int p = 0; p < n; ++p)
        if (order[static_cast<std::size_t>(p)] >= order_to_write)
            st.point.push_back(static_cast<std::size_t>(p));
    // "NNNNNN_O_Sf": the station number right-aligned in 6 characters
    // ("******" past 999999), the order digit, the forecast-point flag;
    // written in place (tens of thousands of stations at every output time).
    constexpr std::size_t id_len = 11;
    st.id.assign(st.point.size() * id_len, ' ');
    for (std::size_t k = 0; k < st.point.size(); ++k) {
        char *id = st.id.data() + k * id_len;
        const std::size_t p = st.point[k];
        std::size_t v = k + 1;
        if (v > 999999)
            std::fill(id, id + 6, '*');
        else
            for (int c = 5; c >= 0 && v > 0; --c, v /= 10)
                id[c] = static_cast<char>('0' + v % 10);
        id[6] = '_';
        id[7] = order_digit(order[p]);
        id[8] = '_';
        id[9] = 'S';
        id[10] = frxst_pts[p] != -9999 ? '1' : '0';
    }
}

// The station writer's arrays, kept between output times for the same
// reason as PointGatherState.
struct PointWriteBuffers {
    Stations stations;
    std::vector<float> la, lo, al;
    std::vector<int> parent, prev, last, ord, tobs;
    std::vector<std::vector<float>> recs;
};
PointWriteBuffers point_buffers;

void def_links(NcFile &f) {
    f.def_var("parent_index", NcType::Int, {"recNum"});
    f.put_att("parent_index", "long_name", "index of the station for this record");
    f.def_var("prevChild", NcType::Int, {"recNum"});
    f.put_att("prevChild", "long_name",
              "record number of the previous record for the same station");
    f.put_att("prevChild", "_FillValue", -1);
    f.def_var("lastChild", NcType::Int, {"station"});
    f.put_att("lastChild", "long_name", "latest report for this station");
    f.put_att("lastChild", "_FillValue", -1);
}

// One station file of the channel points: what output_chrt and its
// earlier form share.
struct PointRecord {
    const char *writer;
    bool earlier = false;       // output_chrt_bak's layout
    bool accumulations = false; // output_chrt_bak with its flag 1
    int t = 0;
    std::string units;                                                  // time units text
    std::vector<std::pair<std::string, std::span<const float>>> floats; // record variables
};

void write_points(OutputWriterState &s, const PointRecord &r, int igrid, int split,
                  std::string_view startdate, std::string_view date, int n,
                  std::span<const int> order, std::span<const float> chlon,
                  std::span<const float> chlat, std::span<const float> node_elev,
                  std::span<int> frxst_pts, int order_to_write) {
    const auto &cfg = module_namelist::nlst_rt(1);
    PointWriteBuffers &b = point_buffers;
    const Stations &st = b.stations;
    choose_stations(b.stations, n, order, frxst_pts, order_to_write);
    const std::size_t m = st.point.size();
    if (m == 0) {
        // A station dimension of length 0 would be a second unlimited
        // dimension, which the file format cannot hold.
        tavren::msg_stream() << " " << r.writer
                             << ": no channel point has a stream order of at least "
                             << order_to_write << "; no file written\n";
        return;
    }
    std::string_view var = "definitions";
    const char *valid_att = r.earlier ? "model_output_valid_time" : "time_coverage_end";
    if (s.counter == 0 &&
        keep_existing_output(output_file_name(date, ".CHRTOUT_DOMAIN", igrid), split))
        return; // the next record starts a file of its own time
    try {
        if (s.counter == 0) {
            s.open(output_file_name(date, ".CHRTOUT_DOMAIN", igrid),
                   r.earlier ? "In output_chrt() - Problem nf_create points"
                             : "output_chrt: cannot create the channel point file",
                   tavren::nc_grid_io_block, true);
            NcFile &f = s.file->file();
            // Every value of every variable is written below (prevChild of
            // the first time as its fill value): no fill pass first.
            f.set_fill(false);
            f.def_dim("recNum", tavren::nc_unlimited);
            f.def_dim("station", m);
            if (r.earlier)
                f.def_dim("time", 1);
            def_station_float(f, "latitude", "Station latitude", "degrees_north");
            def_station_float(f, "longitude", "Station longitude", "degrees_east");
            def_station_float(f, "altitude", "Station altitude", "meters");
            def_links(f);
            if (!r.earlier) {
                def_record_float(f, "streamflow", "recNum", "meter^3 / sec", "River Flow");
                def_record_float(f, "streamflowMax", "recNum", "meter^3 / sec", "River Flow");
                def_record_float(f, "acc_streamflowMax", "recNum", "meter^3 / sec", "River Flow");
                def_record_float(f, "head", "recNum", "meter", "River Stage");
                def_record_float(f, "cvolume", "recNum", "m3", "channel volume");
            } else {
                if (r.accumulations) {
                    def_record_float(f, "accLndRunOff", "recNum", "unknow",
                                     "ACCUMULATED runoff from land");
                    def_record_float(f, "accQLateral", "recNum", "unknow",
                                     "Total ACCUMULATED runoff");
                    def_record_float(f, "accStrmvolrt", "recNum", "unknow",
                                     "ACCUMULATED runoff from terrain routing");
                    def_record_float(f, "accBucket", "recNum", "unknow",
                                     "ACCUMULATED runoff from gw bucket");
                }
                def_record_float(f, "streamflow", "recNum", "meter^3 / sec", "River Flow");
                def_record_float(f, "head", "recNum", "meter", "River Stage");
            }
            f.def_var("order", NcType::Int, {"recNum"});
            f.put_att("order", "long_name", "Strahler Stream Order");
            f.put_att("order", "_FillValue", -1);
            f.def_dim("id_len", 11);
            f.def_var("station_id", NcType::Char, {"station", "id_len"});
            f.put_att("station_id", "long_name", "Station id");
            if (!r.earlier) {
                f.def_var("time_observation", NcType::Int, {"recNum"});
                f.put_att("time_observation", "units", r.units);
                f.put_att("time_observation", "long_name", "time of observation");
            } else {
                f.def_var("time", NcType::Int, {"time"});
                f.put_att("time", "units", r.units);
                f.put_att("time", "long_name", "valid output time");
            }
            f.put_att(nc_global, "Conventions", "Unidata Observation Dataset v1.0");
            f.put_att(nc_global, "cdm_datatype", "Station");
            put_text_attributes_geospatial(f);
            if (!r.earlier) {
                f.put_att(nc_global, "time_coverage_start",
                          tavren::fit_text(tavren::fit_text(startdate, 16) + ":00", 19));
                f.put_att(nc_global, "stationDimension", "station");
                f.put_att(nc_global, "missing_value", output_missing_value);
                f.put_att(nc_global, "stream order output", order_to_write);
            } else {
                f.put_att(nc_global, "model_initialization_time",
                          tavren::fit_text(cfg.startdate, 19));
                f.put_att(nc_global, "station_dimension", "station");
                f.put_att(nc_global, "missing_value", output_missing_value);
                f.put_att(nc_global, "stream_order_output", order_to_write);
            }
            // The time of the latest record, rewritten in place below at
            // every record (a text of the same length needs no define mode).
            f.put_att(nc_global, valid_att,
                      tavren::fit_text(r.earlier ? std::string_view(cfg.olddate) : date, 19));
            f.enddef();
            std::vector<float> &la = b.la, &lo = b.lo, &al = b.al;
            for (auto *v : {&la, &lo, &al})
                v->resize(m);
            for (std::size_t j = 0; j < m; ++j) {
                la[j] = chlat[st.point[j]];
                lo[j] = chlon[st.point[j]];
                al[j] = node_elev[st.point[j]];
            }
            var = "latitude";
            put_checked(s, var, {0}, {m}, la);
            var = "longitude";
            put_checked(s, var, {0}, {m}, lo);
            var = "altitude";
            put_checked(s, var, {0}, {m}, al);
            var = "station_id";
            put_checked(s, var, {0, 0}, {m, 11}, std::span<const char>(st.id));
        }
        s.counter += 1;
        const int c = s.counter;
        const std::size_t first = static_cast<std::size_t>(c - 1) * m; // R of station 0
        std::vector<int> &parent = b.parent, &prev = b.prev, &last = b.last, &ord = b.ord,
                         &tobs = b.tobs;
        for (auto *v : {&parent, &prev, &last, &ord})
            v->resize(m);
        tobs.assign(m, r.t);
        for (std::size_t j = 0; j < m; ++j) {
            parent[j] = static_cast<int>(j);
            last[j] = static_cast<int>(first + j);
            prev[j] = last[j] - static_cast<int>(m);
            ord[j] = order[st.point[j]];
        }
        // The first time's records have no previous one: prevChild's fill
        // value, written as such since the file is not filled.
        if (c == 1)
            std::fill(prev.begin(), prev.end(), -1);
        std::vector<std::vector<float>> &recs = b.recs;
        recs.resize(r.floats.size());
        for (std::size_t v = 0; v < r.floats.size(); ++v) {
            const std::span<const float> values = r.floats[v].second;
            std::vector<float> &rec = recs[v];
            rec.resize(m);
            for (std::size_t j = 0; j < m; ++j)
                rec[j] = values[st.point[j]];
        }
        // The records of one output time are consecutive, one value of every
        // record variable each: written as one run of records.
        std::vector<tavren::NcRecordValues> fields;
        for (std::size_t v = 0; v < recs.size(); ++v)
            fields.push_back({r.floats[v].first, std::span<const float>(recs[v])});
        fields.push_back({"order", std::span<const int>(ord)});
        fields.push_back({"parent_index", std::span<const int>(parent)});
        fields.push_back({"prevChild", std::span<const int>(prev)});
        if (!r.earlier)
            fields.push_back({"time_observation", std::span<const int>(tobs)});
        for (const auto &field : fields) {
            var = field.var;
            check_output_fault(s.file->target(), var);
        }
        var = "records";
        s.file->file().put_records(first, m, fields);
        if (r.earlier) {
            var = "time";
            put_checked(s, var, {0}, {1}, std::span<const int>(&r.t, 1));
        }
        var = "lastChild";
        put_checked(s, var, {0}, {m}, last);
        NcFile &f = s.file->file();
        var = valid_att;
        check_output_fault(s.file->target(), var);
        f.put_att(nc_global, var,
                  tavren::fit_text(r.earlier ? std::string_view(cfg.olddate) : date, 19));
        if (c == split) {
            var = "close";
            s.close(r.writer);
        } else {
            // The file stays open for the next output time.
            f.sync();
        }
    } catch (const NcError &e) {
        s.fail(r.writer, var, e);
    }
}

} // namespace

void output_chrt(int igrid, int split_output_count, int n, std::span<const int> order,
                 std::string_view startdate, std::string_view date, std::span<const float> chlon,
                 std::span<const float> chlat, std::span<const float> hlink,
                 std::span<const float> cvol, std::span<const float> node_elev,
                 std::span<const float> qlink, float dt, int k, std::span<int> frxst_pts,
                 int order_to_write, std::span<const float> qlink_max,
                 std::span<const float> acc_streamflowmax) {
    const std::size_t np = count(n);
    for (auto a : {chlon, chlat, hlink, cvol, node_elev, qlink_max, acc_streamflowmax})
        require_size("output_chrt", "a point array", a.size(), np);
    require_size("output_chrt", "order", order.size(), np);
    require_size("output_chrt", "frxst_pts", frxst_pts.size(), np);
    require_size("output_chrt", "qlink", qlink.size() / 2, np);
    PointRecord r;
    r.writer = "output_chrt";
    r.t = static_cast<int>(std::trunc(dt)) * k;
    r.units = output_time_units(startdate);
    r.floats = {{"streamflow", qlink.subspan(0, np)},
                {"head", hlink},
                {"streamflowMax", qlink_max},
                {"acc_streamflowMax", acc_streamflowmax},
                {"cvolume", cvol}};
    write_points(chrt_state, r, igrid, split_output_count, startdate, date, n, order, chlon, chlat,
                 node_elev, frxst_pts, order_to_write);
}

void output_chrt_bak(int igrid, int split_output_count, int n, std::span<const int> order,
                     std::string_view /*startdate*/, std::string_view date,
                     std::span<const float> chlon, std::span<const float> chlat,
                     std::span<const float> hlink, std::span<const float> node_elev,
                     std::span<const float> qlink, float /*dt*/, int /*k*/,
                     std::span<int> frxst_pts, int order_to_write, int /*channel_option*/,
                     const std::vector<std::string> & /*gages*/, std::string_view /*gage_missing*/,
                     std::span<const float> acc_lnd_runoff, std::span<const float> acc_qlateral,
                     std::span<const float> acc_strmvolrt, std::span<const float> acc_bucket,
                     int acc_flag) {
    const auto &cfg = module_namelist::nlst_rt(1);
    const std::size_t np = count(n);
    for (auto a : {chlon, chlat, hlink, node_elev})
        require_size("output_chrt_bak", "a point array", a.size(), np);
    require_size("output_chrt_bak", "order", order.size(), np);
    require_size("output_chrt_bak", "frxst_pts", frxst_pts.size(), np);
    require_size("output_chrt_bak", "qlink", qlink.size() / 2, np);
    PointRecord r;
    r.writer = "output_chrt_bak";
    r.earlier = true;
    r.accumulations = acc_flag == 1;
    r.t = output_time_value(module_RT_data::rt_domain(1).out_counts, cfg.OUT_DT);
    r.units = output_time_units(cfg.startdate);
    if (r.accumulations) {
        for (auto a : {acc_lnd_runoff, acc_qlateral, acc_strmvolrt, acc_bucket})
            require_size("output_chrt_bak", "an accumulation", a.size(), np);
        r.floats = {{"accLndRunOff", acc_lnd_runoff},
                    {"accQLateral", acc_qlateral},
                    {"accStrmvolrt", acc_strmvolrt},
                    {"accBucket", acc_bucket}};
    }
    r.floats.push_back({"streamflow", qlink.subspan(0, np)});
    r.floats.push_back({"head", hlink});
    // Opened for appending and left empty: created when absent, kept as it is.
    { std::ofstream touch("frxst_pts_out.txt", std::ios::app); }
    write_points(chrt_bak_state, r, igrid, split_output_count, cfg.startdate, date, n, order, chlon,
                 chlat, node_elev, frxst_pts, order_to_write);
}

// ======================= lake outputs =======================

namespace {

// Merges the per-lake arrays on the I/O process, in the order the lake
// layouts share; resht (8-byte levels) is merged into a 4-byte copy.
std::vector<float> gather_lakes(std::span<const int> lake_mask, int nlakes,
                                std::span<float> lake_lat, std::span<float> lake_lon,
                                std::span<float> third, std::span<float> qlakei,
                                std::span<float> qlakeo, std::span<const double> resht) {
    const std::size_t nk = count(nlakes);
    require_size("mpp_output_lakes", "resht", resht.size(), nk);
    std::vector<float> level(nk);
    for (std::size_t i = 0; i < nk; ++i)
        level[i] = static_cast<float>(resht[i]);
    // Every process reaches these merges: the schedule calls the lake
    // writers on every process at each output time.
    mpp::write_lake_real(lake_lat, lake_mask, nlakes);
    mpp::write_lake_real(lake_lon, lake_mask, nlakes);
    mpp::write_lake_real(third, lake_mask, nlakes);
    mpp::write_lake_real(level, lake_mask, nlakes);
    mpp::write_lake_real(qlakei, lake_mask, nlakes);
    mpp::write_lake_real(qlakeo, lake_mask, nlakes);
    return level;
}

void require_lakes(std::string_view who, int nlakes,
                   std::initializer_list<std::span<const float>> arrays) {
    for (auto a : arrays)
        require_size(who, "a lake array", a.size(), count(nlakes));
}

} // namespace

void mpp_output_lakes(std::span<const int> lake_mask, int igrid, int split_output_count, int nlakes,
                      std::string_view startdate, std::string_view date, std::span<float> lake_lat,
                      std::span<float> lake_lon, std::span<float> third, std::span<float> qlakei,
                      std::span<float> qlakeo, std::span<const double> resht, float dt, int k) {
    const std::vector<float> level =
        gather_lakes(lake_mask, nlakes, lake_lat, lake_lon, third, qlakei, qlakeo, resht);
    if (on_io())
        output_lakes(igrid, split_output_count, nlakes, startdate, date, lake_lat, lake_lon, third,
                     qlakei, qlakeo, level, dt, k);
    mpp::mpp_land_sync();
}

void output_lakes(int igrid, int split_output_count, int nlakes, std::string_view /*startdate*/,
                  std::string_view date, std::span<const float> lake_lat,
                  std::span<const float> lake_lon, std::span<const float> /*third*/,
                  std::span<const float> qlakei, std::span<const float> qlakeo,
                  std::span<const float> resht, float /*dt*/, int /*k*/) {
    require_lakes("output_lakes", nlakes, {lake_lat, lake_lon, qlakei, qlakeo, resht});
    const auto &cfg = module_namelist::nlst_rt(1);
    const std::size_t nk = count(nlakes);
    OutputWriterState &s = lakes_state;
    const int t = output_time_value(module_RT_data::rt_domain(1).out_counts, cfg.OUT_DT);
    std::string_view var = "definitions";
    if (s.counter == 0 &&
        keep_existing_output(output_file_name(date, ".LAKEOUT_DOMAIN", igrid), split_output_count))
        return; // the next record starts a file of its own time
    try {
        if (s.counter == 0) {
            s.open(output_file_name(date, ".LAKEOUT_DOMAIN", igrid),
                   "In output_lakes() - Problem nf_create");
            NcFile &f = s.file->file();
            f.set_fill(false); // every variable is written whole below
            f.def_dim("recNum", tavren::nc_unlimited);
            f.def_dim("station", nk);
            f.def_dim("time", 1);
            def_station_float(f, "latitude", "Lake latitude", "degrees_north");
            def_station_float(f, "longitude", "Lake longitude", "degrees_east");
            def_record_float(f, "wse", "recNum", "meters", "Water Surface Elevation");
            def_record_float(f, "inflow", "recNum", "meter^3 / sec", "");
            def_record_float(f, "outflow", "recNum", "meter^3 / sec", "");
            f.def_dim("id_len", 6);
            f.def_var("station_id", NcType::Char, {"station", "id_len"});
            f.put_att("station_id", "long_name", "Station id");
            f.def_var("time", NcType::Int, {"time"});
            f.put_att("time", "units", output_time_units(cfg.startdate));
            f.put_att("time", "long_name", "valid output time");
            f.def_var("time_observation", NcType::Int, {"recNum"});
            // The observation times are the output times t, counted from the
            // run's start date: their units name that date. The start-date
            // argument (the since-date) is the date of an earlier run after a
            // restart, which would put every time the restart's length early.
            f.put_att("time_observation", "units", output_time_units(cfg.startdate));
            f.put_att("time_observation", "long_name", "time of observation");
            f.def_var("lastChild", NcType::Int, {"station"});
            f.put_att("lastChild", "long_name", "latest report for this station");
            f.put_att("lastChild", "_FillValue", -1);
            f.put_att(nc_global, "Conventions", "Unidata Observation Dataset v1.0");
            f.put_att(nc_global, "cdm_datatype", "Station");
            put_text_attributes_geospatial(f);
            f.put_att(nc_global, "model_initialization_time", tavren::fit_text(cfg.startdate, 19));
            f.put_att(nc_global, "station_dimension", "station");
            f.put_att(nc_global, "missing_value", output_missing_value);
            // The time of the latest record, rewritten in place at every
            // record (a text of the same length needs no define mode).
            f.put_att(nc_global, "model_output_valid_time", tavren::fit_text(cfg.olddate, 19));
            f.enddef();
            std::string ids;
            for (std::size_t i = 1; i <= nk; ++i)
                ids += right_aligned(static_cast<long long>(i), 6);
            var = "latitude";
            put_checked(s, var, {0}, {nk}, lake_lat.subspan(0, nk));
            var = "longitude";
            put_checked(s, var, {0}, {nk}, lake_lon.subspan(0, nk));
            var = "station_id";
            put_checked(s, var, {0, 0}, {nk, 6}, std::span<const char>(ids.data(), ids.size()));
        }
        var = "time";
        put_checked(s, var, {0}, {1}, std::span<const int>(&t, 1));
        s.counter += 1;
        const std::size_t first = static_cast<std::size_t>(s.counter - 1) * nk;
        std::vector<int> tobs(nk, t), last(nk);
        for (std::size_t i = 0; i < nk; ++i)
            last[i] = static_cast<int>(first + i);
        var = "time_observation";
        put_checked(s, var, {first}, {nk}, tobs);
        var = "wse";
        put_checked(s, var, {first}, {nk}, resht.subspan(0, nk));
        var = "inflow";
        put_checked(s, var, {first}, {nk}, qlakei.subspan(0, nk));
        var = "outflow";
        put_checked(s, var, {first}, {nk}, qlakeo.subspan(0, nk));
        var = "lastChild";
        put_checked(s, var, {0}, {nk}, last);
        var = "model_output_valid_time";
        check_output_fault(s.file->target(), var);
        NcFile &f = s.file->file();
        f.put_att(nc_global, "model_output_valid_time", tavren::fit_text(cfg.olddate, 19));
        if (s.counter == split_output_count) {
            var = "close";
            s.close();
        } else {
            f.sync(); // the file stays open for the next output time
        }
    } catch (const NcError &e) {
        s.fail("output_lakes", var, e);
    }
}

void mpp_output_lakes2(std::span<const int> lake_mask, int igrid, int split_output_count,
                       int nlakes, std::string_view startdate, std::string_view date,
                       std::span<float> lake_lat, std::span<float> lake_lon, std::span<float> third,
                       std::span<float> qlakei, std::span<float> qlakeo,
                       std::span<const double> resht, float dt, int k, std::span<const int> lake_id,
                       std::span<const int> lake_outlet) {
    const std::vector<float> level =
        gather_lakes(lake_mask, nlakes, lake_lat, lake_lon, third, qlakei, qlakeo, resht);
    if (on_io())
        output_lakes2(igrid, split_output_count, nlakes, startdate, date, lake_lat, lake_lon, third,
                      qlakei, qlakeo, level, dt, k, lake_id, lake_outlet);
    mpp::mpp_land_sync();
}

void output_lakes2(int igrid, int split_output_count, int nlakes, std::string_view /*startdate*/,
                   std::string_view date, std::span<const float> lake_lat,
                   std::span<const float> lake_lon, std::span<const float> /*third*/,
                   std::span<const float> qlakei, std::span<const float> qlakeo,
                   std::span<const float> resht, float /*dt*/, int /*k*/,
                   std::span<const int> lake_id, std::span<const int> lake_outlet) {
    require_lakes("output_lakes2", nlakes, {lake_lat, lake_lon, qlakei, qlakeo, resht});
    require_size("output_lakes2", "lake_id", lake_id.size(), count(nlakes));
    const auto &cfg = module_namelist::nlst_rt(1);
    const std::size_t nk = count(nlakes);
    OutputWriterState &s = lakes2_state;
    const int t = output_time_value(module_RT_data::rt_domain(1).out_counts, cfg.OUT_DT);
    // A disabled lake shows its disabled mark as its identifier.
    std::vector<int> ids(lake_id.begin(), lake_id.begin() + static_cast<std::ptrdiff_t>(nk));
    for (std::size_t i = 0; i < nk && i < lake_outlet.size(); ++i)
        if (lake_outlet[i] == no_outlet)
            ids[i] = no_outlet;
    std::string_view var = "definitions";
    if (s.counter == 0 &&
        keep_existing_output(output_file_name(date, ".LAKEOUT_DOMAIN", igrid), split_output_count))
        return; // the next record starts a file of its own time
    try {
        if (s.counter == 0) {
            const std::string name = output_file_name(date, ".LAKEOUT_DOMAIN", igrid);
            try {
                s.file = std::make_unique<tavren::NcOutputFile>(name);
            } catch (const NcError &e) {
                s.reset();
                std::cout << " Problem nf_create" << std::endl;
                ::hydro_stop("output_lakes");
            }
            NcFile &f = s.file->file();
            f.set_fill(false); // every variable is written whole below
            f.def_dim("station", nk);
            f.def_dim("time", 1);
            def_station_float(f, "latitude", "Lake latitude", "degrees_north");
            f.def_var("lake_id", NcType::Int, {"station"});
            f.put_att("lake_id", "long_name", "Lake COMMON ID");
            def_station_float(f, "longitude", "Lake longitude", "degrees_east");
            f.def_var("wse", NcType::Float, {"station"});
            f.put_att("wse", "units", "meters");
            f.put_att("wse", "long_name", "Water Surface Elevation");
            f.def_var("inflow", NcType::Float, {"station"});
            f.put_att("inflow", "units", "meter^3 / sec");
            f.def_var("outflow", NcType::Float, {"station"});
            f.put_att("outflow", "units", "meter^3 / sec");
            f.def_var("time", NcType::Int, {"time"});
            f.put_att("time", "units", output_time_units(cfg.startdate));
            f.put_att("time", "long_name", "valid output time");
            put_text_attributes_geospatial(f);
            f.put_att(nc_global, "model_initialization_time", tavren::fit_text(cfg.startdate, 19));
            f.put_att(nc_global, "missing_value", output_missing_value);
            // The time of the latest output, rewritten in place at every
            // output time (a text of the same length needs no define mode).
            f.put_att(nc_global, "model_output_valid_time", tavren::fit_text(cfg.olddate, 19));
            f.enddef();
            var = "latitude";
            put_checked(s, var, {0}, {nk}, lake_lat.subspan(0, nk));
            var = "longitude";
            put_checked(s, var, {0}, {nk}, lake_lon.subspan(0, nk));
            var = "lake_id";
            put_checked(s, var, {0}, {nk}, std::span<const int>(ids));
        }
        // Every output time writes its own values: a file of several output
        // times holds the latest, matching its model_output_valid_time.
        var = "time";
        put_checked(s, var, {0}, {1}, std::span<const int>(&t, 1));
        var = "wse";
        put_checked(s, var, {0}, {nk}, resht.subspan(0, nk));
        var = "inflow";
        put_checked(s, var, {0}, {nk}, qlakei.subspan(0, nk));
        var = "outflow";
        put_checked(s, var, {0}, {nk}, qlakeo.subspan(0, nk));
        s.counter += 1;
        var = "model_output_valid_time";
        check_output_fault(s.file->target(), var);
        NcFile &f = s.file->file();
        f.put_att(nc_global, "model_output_valid_time", tavren::fit_text(cfg.olddate, 19));
        if (s.counter == split_output_count) {
            var = "close";
            s.close();
        } else {
            f.sync(); // the file stays open for the next output time
        }
    } catch (const NcError &e) {
        s.fail("output_lakes2", var, e);
    }
}

void close_channel_outputs() {
    for (auto *s : {&chrt_state, &chrt_bak_state, &lakes_state, &lakes2_state}) {
        try {
            s->close("close_channel_outputs");
        } catch (const NcError &e) {
            s->fail("close_channel_outputs", "close", e);
        }
    }
}

void clear_output_channel_state() {
    for (auto *s : {&chrt_state, &chrt_bak_state, &lakes_state, &lakes2_state})
        s->reset();
    chrtgrd_state.clear();
    point_gather.clear();
    point_buffers = {};
}

} // namespace module_HYDRO_io
