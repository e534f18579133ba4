// module_HYDRO_io: the channel-routing set-up reader (grid-channel node
// attributes, lake parameters, and the reach-network hand-over to the reach
// table reader and the lake-to-reach mapping).
#include "model/io/module_HYDRO_io_chrouting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "model/config/channel_node_types.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/io/module_HYDRO_io_reach.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace module_HYDRO_io {

namespace {

using tavren::Array1;
using tavren::Array2;
using tavren::Array3;
namespace mpp = module_mpp_land;
namespace types = channel_node_types;

constexpr int no_node = -9999;     // node grids and from_node off the network
constexpr int no_order = -9999;    // maxorder of a network without orders
constexpr int lake_not_here = -99; // lake_local of a lake without a cell in the block
constexpr int copy_halo = 99;      // halo exchange that copies the owner's value
constexpr int lake_table_values = 12;

// Slot of dist that holds the distance from a cell to its neighbour one
// step (di, dj) away:
//
//     8 1 2
//     7 . 3      (j grows to the north)
//     6 5 4
int dist_slot(const CellStep &s) {
    static constexpr int slot[3][3] = {{6, 7, 8}, {5, 0, 1}, {4, 3, 2}}; // [di + 1][dj + 1]
    return slot[s.di + 1][s.dj + 1];
}

template <class T> void require_grid(const Array2<T> &a, int nx, int ny, std::string_view what) {
    if (!a.allocated() || a.extent(1) != nx || a.extent(2) != ny)
        hydro_stop("mpp_read_chrouting_new: " + std::string(what) + " is not " +
                   std::to_string(nx) + " x " + std::to_string(ny));
}

template <class T> void require_len(const Array1<T> &a, int n, std::string_view what) {
    if (n > 0 && static_cast<int>(a.size()) < n)
        hydro_stop("mpp_read_chrouting_new: " + std::string(what) + " holds " +
                   std::to_string(a.size()) + " entries, " + std::to_string(n) + " needed");
}

// Local node number of cell (i, j); a block without a node grid (the channel
// arrays were never created) has no nodes.
int node_at(const Array2<int> &ch_node, int i, int j) {
    return ch_node.allocated() ? ch_node(i, j) : no_node;
}

// node_map := ch_node, where the node grid exists.
void copy_node_grid(Array2<int> &node_map, const Array2<int> &ch_node) {
    if (!node_map.allocated())
        return;
    if (ch_node.allocated() && ch_node.same_shape(node_map))
        node_map = ch_node;
    else
        node_map.fill(no_node);
}

// The lake arrays every process receives in grid networks, in broadcast order.
void bcast_lake_reals(int nlakes, Array1<float> &LkArea, Array1<float> &LkMxE, Array1<float> &WeirE,
                      Array1<float> &WeirC, Array1<float> &WeirL, Array1<float> &OrificeC,
                      Array1<float> &OrificeA, Array1<float> &OrificeE, Array1<float> &lake_lat,
                      Array1<float> &lake_lon, Array1<float> &ifd) {
    for (Array1<float> *a : {&LkArea, &LkMxE, &WeirE, &WeirC, &WeirL, &OrificeC, &OrificeA,
                             &OrificeE, &lake_lat, &lake_lon, &ifd})
        mpp::mpp_land_bcast_real(nlakes, *a);
}

// What the check of the lakes' outflow cells found on the whole grid, in a
// form every process can turn into the same message.
enum class OutflowFault : int { none = 0, no_lake, two_cells, no_cell };
struct OutflowFinding {
    int fault = static_cast<int>(OutflowFault::none);
    int lake = 0;  // the lake number (or the value that names no lake)
    int cells = 0; // cells that hold it
    int i1 = 0, j1 = 0, i2 = 0, j2 = 0;
};
constexpr int finding_values = 7;

// On the whole grid (global_rt_nx x global_rt_ny, rows from the south):
// the first fault, looking at the cells row by row from the south and west
// to east, then at the lakes in their order.
OutflowFinding find_outflow_fault(const std::vector<int> &channel, const std::vector<int> &lake,
                                  int gnx, int nlakes) {
    OutflowFinding f;
    const std::size_t nl = static_cast<std::size_t>(std::max(nlakes, 0));
    std::vector<int> count(nl + 1, 0), first(nl + 1, -1), second(nl + 1, -1), lake_cell(nl + 1, -1);
    const auto cell_of = [gnx](std::size_t k, int &i, int &j) {
        i = static_cast<int>(k % static_cast<std::size_t>(gnx)) + 1;
        j = static_cast<int>(k / static_cast<std::size_t>(gnx)) + 1;
    };
    for (std::size_t k = 0; k < channel.size(); ++k) {
        const int cg = channel[k], lk = lake[k];
        if (lk > 0) {
            // A lake cell's water goes to its lake, whatever CHANNELGRID holds.
            if (static_cast<std::size_t>(lk) <= nl && lake_cell[lk] < 0)
                lake_cell[lk] = static_cast<int>(k);
            continue;
        }
        if (cg <= 0)
            continue;
        if (cg > nlakes) {
            f.fault = static_cast<int>(OutflowFault::no_lake);
            f.lake = cg;
            f.cells = 1;
            cell_of(k, f.i1, f.j1);
            return f;
        }
        if (++count[cg] == 1)
            first[cg] = static_cast<int>(k);
        else if (count[cg] == 2)
            second[cg] = static_cast<int>(k);
    }
    for (int l = 1; l <= nlakes; ++l) {
        if (count[l] >= 2) {
            f.fault = static_cast<int>(OutflowFault::two_cells);
            f.lake = l;
            f.cells = count[l];
            cell_of(static_cast<std::size_t>(first[l]), f.i1, f.j1);
            cell_of(static_cast<std::size_t>(second[l]), f.i2, f.j2);
            return f;
        }
        // A lake number that no cell of LAKEGRID holds is never routed, and
        // has no outflow to place.
        if (count[l] == 0 && lake_cell[l] >= 0) {
            f.fault = static_cast<int>(OutflowFault::no_cell);
            f.lake = l;
            cell_of(static_cast<std::size_t>(lake_cell[l]), f.i1, f.j1);
            return f;
        }
    }
    return f;
}

// "(i, j)". (Built on a stream: GCC 12 warns wrongly about the same text
// built by string concatenation.)
std::string cell_text(int i, int j) {
    std::ostringstream s;
    s << '(' << i << ", " << j << ')';
    return s.str();
}

} // namespace

void check_lake_outflow_cells(int ixrt, int jxrt, const Array2<int> &CHANNELGRID,
                              const Array2<int> &LAKEGRID, int nlakes,
                              const std::string &geo_finegrid_flnm) {
    require_grid(CHANNELGRID, ixrt, jxrt, "CHANNELGRID");
    require_grid(LAKEGRID, ixrt, jxrt, "LAKEGRID");
    const bool io = mpp::my_id == mpp::io_id;
    const int gnx = mpp::global_rt_nx, gny = mpp::global_rt_ny;
    std::vector<int> channel(io ? static_cast<std::size_t>(gnx) * static_cast<std::size_t>(gny)
                                : 0);
    std::vector<int> lakes(channel.size());
    // Collective: each cell comes from its owner, so the finding is the same
    // whatever the process count.
    mpp::write_io_rt_int(std::span<const int>(CHANNELGRID.data(), CHANNELGRID.size()), channel);
    mpp::write_io_rt_int(std::span<const int>(LAKEGRID.data(), LAKEGRID.size()), lakes);
    OutflowFinding f;
    if (io)
        f = find_outflow_fault(channel, lakes, gnx, nlakes);
    std::array<int, finding_values> v = {f.fault, f.lake, f.cells, f.i1, f.j1, f.i2, f.j2};
    // Every process learns the I/O process's finding and stops alike.
    mpp::mpp_land_bcast_int(finding_values, v);
    const auto fault = static_cast<OutflowFault>(v[0]);
    if (fault == OutflowFault::none)
        return;
    const int lake = v[1], cells = v[2];
    const std::string file =
        "GEO_FINEGRID_FLNM = '" + std::string(tavren::trim_trailing(geo_finegrid_flnm)) + "'";
    const char *const axes = "column from the west, row from the south";
    std::ostringstream m;
    m << "grid channel network: ";
    if (fault == OutflowFault::no_lake) {
        m << "CHANNELGRID of " << file << " holds " << lake << " at cell " << cell_text(v[3], v[4])
          << " (" << axes
          << "): a positive value names the lake whose outflow enters the channel there, and ";
        if (nlakes > 0)
            m << "LAKEGRID has lakes 1 to " << nlakes << " only";
        else
            m << "LAKEGRID has no lake";
    } else if (fault == OutflowFault::two_cells) {
        m << "CHANNELGRID of " << file << " holds lake " << lake << " at " << cells << " cells, "
          << cell_text(v[3], v[4]) << (cells > 2 ? ", " : " and ") << cell_text(v[5], v[6])
          << (cells > 2 ? ", ..." : "") << " (" << axes
          << "): a lake's outflow enters the channel at one cell, and would enter it again at "
             "every further one";
    } else {
        m << "lake " << lake << " of LAKEGRID in " << file << " (first cell "
          << cell_text(v[3], v[4]) << ", " << axes << ") has no cell with CHANNELGRID = " << lake
          << " outside the lake, the cell where its outflow enters the channel: the outflow "
             "would be lost";
    }
    hydro_stop(m.str());
}

void read_lakeparm_table(int nlakes, Array1<float> &LkArea, Array1<float> &LkMxE,
                         Array1<float> &WeirE, Array1<float> &WeirC, Array1<float> &WeirL,
                         Array1<float> &OrificeC, Array1<float> &OrificeA, Array1<float> &OrificeE,
                         Array1<float> &lake_lat, Array1<float> &lake_lon, Array1<float> &ifd) {
    const std::string table = "LAKEPARM.TBL";
    std::ifstream in(table);
    if (!in) {
        // Without this stop the I/O process would end alone and leave the
        // others waiting in the lake broadcast.
        tavren::msg_line("FATAL ERROR: cannot open the lake table " + table);
        hydro_stop("read_chrouting1: cannot open " + table);
    }
    tavren::msg_line("before read(79)  header for LAKEPARM.TBL");
    // The table's columns after the lake number, in their order.
    Array1<float> *const column[lake_table_values - 1] = {
        &LkArea,   &LkMxE,    &WeirC,    &WeirL,    &WeirE, &OrificeC,
        &OrificeA, &OrificeE, &lake_lat, &lake_lon, &ifd};
    for (Array1<float> *a : column)
        require_len(*a, nlakes, "a lake array");
    tavren::FreeFormatReader reader(in, table);
    int read = 0;
    try {
        reader.skip_record();
        for (int k = 1; k <= nlakes; ++k) {
            if (reader.at_end())
                break;
            int lake_number = 0;
            // A value the record leaves out (null, or after "/") keeps the
            // lake's value.
            float v[lake_table_values - 1];
            for (int c = 0; c < lake_table_values - 1; ++c)
                v[c] = (*column[c])(k);
            reader.read(lake_number, std::span<float>(v));
            for (int c = 0; c < lake_table_values - 1; ++c)
                (*column[c])(k) = v[c];
            read = k;
        }
    } catch (const tavren::TextReadError &) {
        // A record that does not read ends the table.
    }
    if (read < nlakes) {
        tavren::msg_record("LAKEPARM.TBL holds parameters for", read, "of", nlakes, "lakes");
        // A lake the table leaves out keeps what the caller's arrays held;
        // without an area the level-pool scheme cannot route it.
        for (int k = read + 1; k <= nlakes; ++k)
            if (!(LkArea(k) > 0.0f))
                hydro_stop("read_chrouting1: " + table + " holds parameters for " +
                           std::to_string(read) + " of " + std::to_string(nlakes) +
                           " lakes, and lake " + std::to_string(k) + " has no area");
    }
    // A NaN or infinity would reach every level and flow of the lake.
    static const char *const names[lake_table_values - 1] = {
        "LkArea",   "LkMxE",    "WeirC", "WeirL", "WeirE", "OrificeC",
        "OrificeA", "OrificeE", "lat",   "lon",   "ifd"};
    for (int k = 1; k <= read; ++k)
        for (int c = 0; c < lake_table_values - 1; ++c)
            if (!std::isfinite((*column[c])(k)))
                hydro_stop("read_chrouting1: " + table + " gives lake " + std::to_string(k) +
                           " the value " + std::to_string((*column[c])(k)) + " of " + names[c]);
    require_lake_areas(table,
                       std::span<const float>(LkArea.data(), static_cast<std::size_t>(nlakes)));
}

void read_chrouting1(
    int ixrt, int jxrt, const Array2<float> &TOPOGRAPHY, const Array2<int> &CHANNELGRID,
    const Array2<int> & /*LINKID*/, Array2<int> &LAKEGRID, Array1<int> &from_node,
    Array1<int> &to_node, Array1<int> &TYPEL, Array1<int> &order, int &maxorder, int nlinks,
    int nlakes, Array1<float> &MusK, Array1<float> &MusX, Array2<float> &qlink,
    Array1<float> &CHANLEN, Array1<float> &MannN, Array1<float> &So, Array1<float> &ChSSlp,
    Array1<float> &Bw, Array1<int> &NHDWaterbodyComID, Array1<float> &LkArea, Array1<float> &LkMxE,
    Array1<float> &WeirE, Array1<float> &WeirC, Array1<float> &WeirL, Array1<float> &OrificeC,
    Array1<float> &OrificeA, Array1<float> &OrificeE, Array1<float> &lake_lat,
    Array1<float> &lake_lon, Array1<float> &ifd, Array1<int> &lake_id, Array1<int> &reachLakeIndex,
    const std::string &route_link_f, const std::string &route_lake_f,
    const std::string & /*route_direction_f*/, const std::string & /*route_order_f*/,
    int chanrtswcrt, const Array3<float> &dist, Array1<float> &node_elev, Array1<int> &LAKENODE,
    const Array2<int> &ch_node, Array1<int> &chanxi, Array1<int> &chanyj, Array1<float> &chlat,
    Array1<float> &chlon, int channel_option, Array2<float> &LATITUDE, Array2<float> &LONGITUDE,
    Array1<int> &frxst_node, const std::string &geo_finegrid_flnm, int nlinksl, Array1<int> &link,
    int gnlinksl, int udmp_opt, Array2<int> &node_map, Array1<std::string> &gages,
    const std::string &gageMissing, Array2<int> &basn_msk, Array1<int> &lake_outlet) {
    require_grid(TOPOGRAPHY, ixrt, jxrt, "TOPOGRAPHY");
    require_grid(CHANNELGRID, ixrt, jxrt, "CHANNELGRID");
    require_grid(LAKEGRID, ixrt, jxrt, "LAKEGRID");
    require_grid(LATITUDE, ixrt, jxrt, "LATITUDE");
    require_grid(LONGITUDE, ixrt, jxrt, "LONGITUDE");
    require_grid(basn_msk, ixrt, jxrt, "basn_msk");
    if (ch_node.allocated())
        require_grid(ch_node, ixrt, jxrt, "ch_node");
    if (node_map.allocated())
        require_grid(node_map, ixrt, jxrt, "node_map");
    require_len(from_node, nlinks, "from_node");
    require_len(to_node, nlinks, "to_node");
    require_len(TYPEL, nlinks, "TYPEL");
    require_len(order, nlinks, "order");
    require_len(LAKENODE, nlinks, "LAKENODE");
    require_len(chanxi, nlinks, "chanxi");
    require_len(chanyj, nlinks, "chanyj");
    require_len(frxst_node, nlinks, "frxst_node");
    require_len(CHANLEN, nlinks, "CHANLEN");
    require_len(MannN, nlinks, "MannN");
    require_len(node_elev, nlinks, "node_elev");
    require_len(chlat, nlinks, "chlat");
    require_len(chlon, nlinks, "chlon");

    // 1. Initial values.
    if (nlakes > 0)
        reachLakeIndex.fill(no_lake_index);
    maxorder = no_order;
    for (int k = 1; k <= nlinks; ++k) {
        to_node(k) = 0;
        from_node(k) = no_node;
    }
    if (node_map.allocated())
        node_map.fill(no_node);

    // 2. The network grids, scattered from the I/O process.
    const std::string file(tavren::trim_trailing(geo_finegrid_flnm));
    Array2<int> flowdir(ixrt, jxrt), streamorder(ixrt, jxrt), frxst_pts(ixrt, jxrt);
    nreadrt2d_real("LATITUDE", LATITUDE, ixrt, jxrt, file);
    nreadrt2d_real("LONGITUDE", LONGITUDE, ixrt, jxrt, file);
    nreadrt2d_int("LAKEGRID", LAKEGRID, ixrt, jxrt, file);
    nreadrt2d_int("FLOWDIRECTION", flowdir, ixrt, jxrt, file);
    nreadrt2d_int("STREAMORDER", streamorder, ixrt, jxrt, file);
    tavren::msg_line("  read basn_msk ..... ");
    nreadrt2d_int("basn_msk", basn_msk, ixrt, jxrt, file);
    nreadrt2d_int("frxst_pts", frxst_pts, ixrt, jxrt, file);

    // 3. Node elevations are the terrain's. (A second grid to be subtracted
    // with two-dimensional groundwater is filled by nothing, so it would only
    // subtract zeros.)
    const Array2<float> &elevation = TOPOGRAPHY;

    // 4. A code stored as a signed byte arrives as -128 for north-east.
    for (int &c : flowdir)
        if (c == north_east_as_byte)
            c = static_cast<int>(FlowDir::north_east);

    // 5.
    for (int k = 1; k <= nlinks; ++k) {
        TYPEL(k) = types::node_to_channel;
        MannN(k) = 0.0f;
    }
    ChSSlp.fill(0.0f);
    Bw.fill(0.0f);

    // 6. Node attributes of grid networks, one pass over the block.
    if (udmp_opt != 1) {
        if (nlinks > 0) {
            if (!dist.allocated() || dist.extent(1) != ixrt || dist.extent(2) != jxrt ||
                dist.extent(3) < 8)
                hydro_stop("mpp_read_chrouting_new: dist is not " + std::to_string(ixrt) + " x " +
                           std::to_string(jxrt) + " x 9");
        }
        for (int j = 1; j <= jxrt; ++j) {
            for (int i = 1; i <= ixrt; ++i) {
                if (CHANNELGRID(i, j) < 0)
                    continue;
                const std::optional<CellStep> step = downstream_step(flowdir(i, j));
                if (!step)
                    continue;
                const int k = node_at(ch_node, i, j);
                if (k < 1 || k > nlinks)
                    continue; // not a node of this block
                const int di = i + step->di, dj = j + step->dj;
                const bool in_block = di >= 1 && di <= ixrt && dj >= 1 && dj <= jxrt;
                if (in_block && CHANNELGRID(di, dj) >= 0) {
                    to_node(k) = node_at(ch_node, di, dj);
                } else if (in_block && LAKEGRID(di, dj) > 0) {
                    TYPEL(k) = types::node_to_lake;
                    LAKENODE(k) = LAKEGRID(di, dj);
                } else {
                    TYPEL(k) = types::node_outlet;
                }
                from_node(k) = k;
                order(k) = streamorder(i, j);
                frxst_node(k) = frxst_pts(i, j);
                node_elev(k) = elevation(i, j);
                chlat(k) = LATITUDE(i, j);
                chlon(k) = LONGITUDE(i, j);
                CHANLEN(k) = dist(i, j, dist_slot(*step));
                if (!(CHANLEN(k) > 0.0f)) {
                    // An outlet that drains off the grid has no neighbour in
                    // its flow direction (distance -1): its channel is as
                    // long as the spacing towards the opposite neighbour.
                    // A negative length would stop its outflow for good.
                    const int opposite = (dist_slot(*step) + 3) % 8 + 1;
                    CHANLEN(k) = dist(i, j, opposite);
                }
                chanxi(k) = i;
                chanyj(k) = j;
                MannN(k) = 0.0f;
                if (k <= static_cast<int>(ChSSlp.size()))
                    ChSSlp(k) = 0.0f;
                if (k <= static_cast<int>(Bw.size()))
                    Bw(k) = 0.0f;
            }
        }
        copy_node_grid(node_map, ch_node);
        // Every process takes part; a node on a halo cell takes the value the
        // cell's owner computed, whose block holds the cell's downstream cell.
        // Without a node grid there is no node to update (n = 0), but the
        // exchange still pairs with the neighbours'.
        const int n = node_map.allocated() ? nlinks : 0;
        mpp::mpp_channel_com_int(node_map, ixrt, jxrt, TYPEL, n, copy_halo);
        mpp::mpp_channel_com_int(node_map, ixrt, jxrt, LAKENODE, n, copy_halo);
    }

    // 7. Reach networks: the reach table and the lake-to-reach mapping.
    if (channel_option != 3) {
        if (chanrtswcrt == 1 || chanrtswcrt == 2) {
            readlinksl(gnlinksl, nlinksl, route_link_f, route_lake_f, maxorder, link, to_node,
                       TYPEL, order, qlink, chlon, chlat, node_elev, MusK, MusX, CHANLEN, MannN, So,
                       ChSSlp, Bw, NHDWaterbodyComID, LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC,
                       OrificeA, OrificeE, gages, gageMissing, lake_id, nlakes, lake_lat, lake_lon,
                       ifd);
            require_len(lake_outlet, nlakes, "lake_outlet");
            for (int i = 1; i <= nlakes; ++i)
                lake_outlet(i) = 0; // no outlet found yet
            nhdlakemap_mpp(nlakes, nlinksl, TYPEL, lake_outlet, reachLakeIndex, to_node, link,
                           lake_id, NHDWaterbodyComID, gnlinksl);
            if (nlakes > 0) {
                mpp::mpp_land_bcast_real(nlakes, LkArea);
                mpp::mpp_land_bcast_int(nlakes, lake_id);
                for (Array1<float> *a : {&LkMxE, &WeirE, &WeirC, &WeirL, &OrificeC, &OrificeA,
                                         &OrificeE, &lake_lat, &lake_lon, &ifd})
                    mpp::mpp_land_bcast_real(nlakes, *a);
            }
        }
        return;
    }

    // 8. Grid networks: the lake parameters, read on the I/O process ...
    if (nlakes <= 0)
        return;
    if (mpp::my_id == mpp::io_id) {
        for (Array1<float> *a : {&LkArea, &LkMxE, &WeirE, &WeirC, &WeirL, &OrificeC, &OrificeA,
                                 &OrificeE, &lake_lat, &lake_lon, &ifd})
            require_len(*a, nlakes, "a lake array");
        if (netcdf_file_name(route_lake_f)) {
            tavren::msg_line(" read lake parameters from netcdf file ....");
            require_len(lake_id, nlakes, "lake_id");
            // The file must hold exactly the lakes of the lake grid: said
            // here with both files, before the reader's own shape stop.
            const std::string lake_file(tavren::trim_trailing(route_lake_f));
            if (std::optional<tavren::NcFile> f = tavren::NcFile::try_open(lake_file)) {
                try {
                    f->require_count("lake_id", static_cast<std::size_t>(nlakes));
                } catch (const tavren::NcError &e) {
                    hydro_stop("grid channel network: LAKEGRID of GEO_FINEGRID_FLNM = '" + file +
                               "' numbers lakes up to " + std::to_string(nlakes) +
                               ", and ROUTE_LAKE_F = '" + lake_file +
                               "' must hold that many: " + e.what());
                }
            }
            const auto lakes = [nlakes](auto &a) { return std::span(a.data(), nlakes); };
            read_route_lake_netcdf(route_lake_f, lakes(LkArea), lakes(LkMxE), lakes(WeirE),
                                   lakes(WeirC), lakes(WeirL), lakes(OrificeC), lakes(OrificeA),
                                   lakes(OrificeE), lakes(lake_id), lakes(lake_lat),
                                   lakes(lake_lon), lakes(ifd));
        } else {
            read_lakeparm_table(nlakes, LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC, OrificeA,
                                OrificeE, lake_lat, lake_lon, ifd);
        }
    }
    // 9. ... and handed to every process (lake_id stays on the I/O process,
    // the only one that writes it out).
    bcast_lake_reals(nlakes, LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC, OrificeA, OrificeE,
                     lake_lat, lake_lon, ifd);
}

void mpp_read_chrouting_new(
    int ixrt, int jxrt, const Array2<float> &TOPOGRAPHY, const Array2<int> &CHANNELGRID,
    const Array2<int> &LINKID, Array2<int> &LAKEGRID, Array1<int> &from_node, Array1<int> &to_node,
    Array1<int> &TYPEL, Array1<int> &order, int &maxorder, int nlinks, int nlakes,
    Array1<float> &MusK, Array1<float> &MusX, Array2<float> &qlink, Array1<float> &CHANLEN,
    Array1<float> &MannN, Array1<float> &So, Array1<float> &ChSSlp, Array1<float> &Bw,
    Array1<int> &NHDWaterbodyComID, Array1<float> &LkArea, Array1<float> &LkMxE,
    Array1<float> &WeirE, Array1<float> &WeirC, Array1<float> &WeirL, Array1<float> &OrificeC,
    Array1<float> &OrificeA, Array1<float> &OrificeE, Array1<float> &lake_lat,
    Array1<float> &lake_lon, Array1<float> &ifd, Array1<int> &lake_id, Array1<int> &reachLakeIndex,
    const std::string &route_link_f, const std::string &route_lake_f,
    const std::string &route_direction_f, const std::string &route_order_f, int chanrtswcrt,
    const Array3<float> &dist, Array1<float> &node_elev, Array1<int> &LAKENODE,
    const Array2<int> &ch_node, Array1<int> &chanxi, Array1<int> &chanyj, Array1<float> &chlat,
    Array1<float> &chlon, int channel_option, Array2<float> &LATITUDE, Array2<float> &LONGITUDE,
    Array1<int> &frxst_node, const std::string &geo_finegrid_flnm, int nlinksl, Array1<int> &link,
    int gnlinksl, int udmp_opt, int /*gnx*/, int /*gny*/, int /*gnlinks*/,
    const Array2<int> & /*gch_node*/, const Array1<int> & /*map_l2g*/, Array2<int> &node_map,
    int &nown_nodes, Array1<int> &lake_local, Array1<int> &own_nodes, Array1<std::string> &gages,
    const std::string &gageMissing, Array2<int> &basn_msk, Array1<int> &lake_outlet) {
    read_chrouting1(ixrt, jxrt, TOPOGRAPHY, CHANNELGRID, LINKID, LAKEGRID, from_node, to_node,
                    TYPEL, order, maxorder, nlinks, nlakes, MusK, MusX, qlink, CHANLEN, MannN, So,
                    ChSSlp, Bw, NHDWaterbodyComID, LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC,
                    OrificeA, OrificeE, lake_lat, lake_lon, ifd, lake_id, reachLakeIndex,
                    route_link_f, route_lake_f, route_direction_f, route_order_f, chanrtswcrt, dist,
                    node_elev, LAKENODE, ch_node, chanxi, chanyj, chlat, chlon, channel_option,
                    LATITUDE, LONGITUDE, frxst_node, geo_finegrid_flnm, nlinksl, link, gnlinksl,
                    udmp_opt, node_map, gages, gageMissing, basn_msk, lake_outlet);

    // 1. Largest stream order of the whole network.
    mpp::mpp_land_max_int1(maxorder);
    if (maxorder == 0)
        maxorder = no_order;

    // 2. Lakes with a cell in this block (grid networks).
    lake_local.fill(lake_not_here);
    if (channel_option == 3) {
        const int nl = static_cast<int>(lake_local.size());
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                const int l = LAKEGRID(i, j);
                if (l > 0 && l <= nl)
                    lake_local(l) = l;
            }
    }

    // 3. The cell of every node.
    chanxi.fill(0);
    chanyj.fill(0);
    const int nx_node = static_cast<int>(std::min(chanxi.size(), chanyj.size()));
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            const int n = node_at(ch_node, i, j);
            if (n >= 1 && n <= nx_node) {
                chanxi(n) = i;
                chanyj(n) = j;
            }
        }

    // 4. Nodes on own cells, row by row from the south.
    const bool left = mpp::left_id >= 0, right = mpp::right_id >= 0;
    const bool down = mpp::down_id >= 0, up = mpp::up_id >= 0;
    int count = 0;
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            const int n = node_at(ch_node, i, j);
            if (n < 1)
                continue;
            const bool halo =
                (i == 1 && left) || (i == ixrt && right) || (j == 1 && down) || (j == jxrt && up);
            if (halo)
                continue;
            ++count;
            require_len(own_nodes, count, "own_nodes");
            own_nodes(count) = n;
        }
    nown_nodes = count;

    // 5.
    copy_node_grid(node_map, ch_node);
}

void mpp_read_chrouting_rt(module_RT_data::rt_domain_record &rt,
                           const module_namelist::nlst_rt_record &nl) {
    mpp_read_chrouting_new(
        rt.ixrt, rt.jxrt, rt.TOPOGRAPHY, rt.CHANNELGRID, rt.LINKID, rt.LAKEGRID, rt.from_node,
        rt.to_node, rt.TYPEL, rt.order, rt.maxorder, rt.nlinks, rt.nlakes, rt.MusK, rt.MusX,
        rt.qlink, rt.CHANLEN, rt.MannN, rt.So, rt.ChSSlp, rt.Bw, rt.NHDWaterbodyComID, rt.LkArea,
        rt.LkMxE, rt.WeirE, rt.WeirC, rt.WeirL, rt.OrificeC, rt.OrificeA, rt.OrificeE, rt.lake_lat,
        rt.lake_lon, rt.ifd, rt.lake_id, rt.reachLakeIndex, nl.ROUTE_LINK_F, nl.ROUTE_LAKE_F,
        nl.ROUTE_DIRECTION_F, nl.ROUTE_ORDER_F, nl.CHANRTSWCRT, rt.dist, rt.node_elev, rt.LAKENODE,
        rt.ch_node, rt.chanxi, rt.chanyj, rt.chlat, rt.chlon, nl.CHANNEL_OPTION, rt.LATITUDE,
        rt.LONGITUDE, rt.frxst_node, nl.GEO_FINEGRID_FLNM, rt.nlinksl, rt.link, rt.gnlinksl,
        nl.UDMP_OPT, rt.gixrt, rt.gjxrt, rt.gnlinks, rt.gch_node, rt.map_l2g, rt.node_map,
        rt.nown_nodes, rt.lake_local, rt.own_nodes, rt.gages, rt.gageMissing, rt.basn_msk,
        rt.lake_outlet);
}

} // namespace module_HYDRO_io
