#pragma once
// module_HYDRO_io: the channel-routing set-up reader.
//
// mpp_read_chrouting_new gives every process the description of the channel
// network on its routing block (halo included):
// - grid networks (CHANNEL_OPTION 3): for each grid-channel node (numbered by
//   mpp_read_routedim) its downstream node, type, stream order, forecast
//   point, elevation, cell, coordinates and channel length, and the lake
//   parameters from the lake netCDF file (ROUTE_LAKE_F ending in ".nc") or the
//   text table "LAKEPARM.TBL";
// - reach networks (CHANNEL_OPTION 1 or 2): the own block of the reach table
//   (readlinksl), the lake-to-reach mapping (nhdlakemap_mpp) and the lake
//   parameters.
// Both then get the largest stream order over all processes, the lakes with a
// cell in the block (lake_local), the cell of every node (chanxi, chanyj), the
// list of nodes on own (non-halo) cells and the node-number grid node_map.
//
// lake_outlet (at least nlakes entries; the rt_domain field of that name)
// keeps the outlet list of the lake-to-reach mapping, so that the drivers and
// the outputs can tell a disabled lake (no_outlet) from a live one; grid
// networks leave it as it is.
//
// Both routines are collective: every process calls them at the same point
// with the same settings (options, file names, nlakes, gnlinksl); only the
// I/O process opens the lake table or the lake file.
//
// Shapes. Grids are ixrt x jxrt (rows south to north, as read), dist is
// ixrt x jxrt x 9. Per-node arrays hold at least nlinks entries; in reach
// networks the same arrays are the own reaches' arrays and hold at least
// nlinksl entries. Lake arrays hold at least nlakes entries. A grid or array
// that is too small stops the run (a caller's error, never an input's).
//
// Node types (TYPEL) of grid networks: model/config/channel_node_types.hpp.

#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "support/array.hpp"

namespace module_HYDRO_io {

// rt_domain(did) fields and nlst_rt(did) keys of the same names, in this
// order. Not used: route_direction_f, route_order_f, gnx, gny, gnlinks,
// gch_node, map_l2g.
void mpp_read_chrouting_new(
    int ixrt, int jxrt, const tavren::Array2<float> &TOPOGRAPHY,
    const tavren::Array2<int> &CHANNELGRID, const tavren::Array2<int> &LINKID,
    tavren::Array2<int> &LAKEGRID, tavren::Array1<int> &from_node, tavren::Array1<int> &to_node,
    tavren::Array1<int> &TYPEL, tavren::Array1<int> &order, int &maxorder, int nlinks, int nlakes,
    tavren::Array1<float> &MusK, tavren::Array1<float> &MusX, tavren::Array2<float> &qlink,
    tavren::Array1<float> &CHANLEN, tavren::Array1<float> &MannN, tavren::Array1<float> &So,
    tavren::Array1<float> &ChSSlp, tavren::Array1<float> &Bw,
    tavren::Array1<int> &NHDWaterbodyComID, tavren::Array1<float> &LkArea,
    tavren::Array1<float> &LkMxE, tavren::Array1<float> &WeirE, tavren::Array1<float> &WeirC,
    tavren::Array1<float> &WeirL, tavren::Array1<float> &OrificeC, tavren::Array1<float> &OrificeA,
    tavren::Array1<float> &OrificeE, tavren::Array1<float> &lake_lat,
    tavren::Array1<float> &lake_lon, tavren::Array1<float> &ifd, tavren::Array1<int> &lake_id,
    tavren::Array1<int> &reachLakeIndex, const std::string &route_link_f,
    const std::string &route_lake_f, const std::string &route_direction_f,
    const std::string &route_order_f, int chanrtswcrt, const tavren::Array3<float> &dist,
    tavren::Array1<float> &node_elev, tavren::Array1<int> &LAKENODE,
    const tavren::Array2<int> &ch_node, tavren::Array1<int> &chanxi, tavren::Array1<int> &chanyj,
    tavren::Array1<float> &chlat, tavren::Array1<float> &chlon, int channel_option,
    tavren::Array2<float> &LATITUDE, tavren::Array2<float> &LONGITUDE,
    tavren::Array1<int> &frxst_node, const std::string &geo_finegrid_flnm, int nlinksl,
    tavren::Array1<int> &link, int gnlinksl, int udmp_opt, int gnx, int gny, int gnlinks,
    const tavren::Array2<int> &gch_node, const tavren::Array1<int> &map_l2g,
    tavren::Array2<int> &node_map, int &nown_nodes, tavren::Array1<int> &lake_local,
    tavren::Array1<int> &own_nodes, tavren::Array1<std::string> &gages,
    const std::string &gageMissing, tavren::Array2<int> &basn_msk,
    tavren::Array1<int> &lake_outlet);

// The reading and the node attributes, without the per-process bookkeeping
// that mpp_read_chrouting_new adds. maxorder is this process's value (-9999
// for grid networks).
void read_chrouting1(
    int ixrt, int jxrt, const tavren::Array2<float> &TOPOGRAPHY,
    const tavren::Array2<int> &CHANNELGRID, const tavren::Array2<int> &LINKID,
    tavren::Array2<int> &LAKEGRID, tavren::Array1<int> &from_node, tavren::Array1<int> &to_node,
    tavren::Array1<int> &TYPEL, tavren::Array1<int> &order, int &maxorder, int nlinks, int nlakes,
    tavren::Array1<float> &MusK, tavren::Array1<float> &MusX, tavren::Array2<float> &qlink,
    tavren::Array1<float> &CHANLEN, tavren::Array1<float> &MannN, tavren::Array1<float> &So,
    tavren::Array1<float> &ChSSlp, tavren::Array1<float> &Bw,
    tavren::Array1<int> &NHDWaterbodyComID, tavren::Array1<float> &LkArea,
    tavren::Array1<float> &LkMxE, tavren::Array1<float> &WeirE, tavren::Array1<float> &WeirC,
    tavren::Array1<float> &WeirL, tavren::Array1<float> &OrificeC, tavren::Array1<float> &OrificeA,
    tavren::Array1<float> &OrificeE, tavren::Array1<float> &lake_lat,
    tavren::Array1<float> &lake_lon, tavren::Array1<float> &ifd, tavren::Array1<int> &lake_id,
    tavren::Array1<int> &reachLakeIndex, const std::string &route_link_f,
    const std::string &route_lake_f, const std::string &route_direction_f,
    const std::string &route_order_f, int chanrtswcrt, const tavren::Array3<float> &dist,
    tavren::Array1<float> &node_elev, tavren::Array1<int> &LAKENODE,
    const tavren::Array2<int> &ch_node, tavren::Array1<int> &chanxi, tavren::Array1<int> &chanyj,
    tavren::Array1<float> &chlat, tavren::Array1<float> &chlon, int channel_option,
    tavren::Array2<float> &LATITUDE, tavren::Array2<float> &LONGITUDE,
    tavren::Array1<int> &frxst_node, const std::string &geo_finegrid_flnm, int nlinksl,
    tavren::Array1<int> &link, int gnlinksl, int udmp_opt, tavren::Array2<int> &node_map,
    tavren::Array1<std::string> &gages, const std::string &gageMissing,
    tavren::Array2<int> &basn_msk, tavren::Array1<int> &lake_outlet);

// Collective; grid networks. CHANNELGRID holds lake L's number on the one
// cell outside the lakes (LAKEGRID 0 or less) where L's outflow enters the
// channel. Stops the run, on every process alike and with the same message
// (naming the file, CHANNELGRID, the lake and the cells of the whole grid,
// column from the west and row from the south), when a cell outside the
// lakes holds a positive value above nlakes (no lake), when two or more cells
// hold the same lake (its outflow would enter the channel at each), or when a
// lake with cells in LAKEGRID has no such cell (its outflow would be lost).
// A lake number that no LAKEGRID cell holds is never routed and needs none.
// Values on lake cells are not looked at: their cells' water goes to the
// lake. The first fault counts: cells row by row from the south, then lakes
// in their order. The model initialisation calls it after the routing set-up
// (which reads both grids), before any output is opened.
void check_lake_outflow_cells(int ixrt, int jxrt, const tavren::Array2<int> &CHANNELGRID,
                              const tavren::Array2<int> &LAKEGRID, int nlakes,
                              const std::string &geo_finegrid_flnm);

// Reads the lake table "LAKEPARM.TBL" of the working directory into the
// first nlakes entries of the lake arrays, on the calling process: a header
// line, then per lake the lake number (not used), LkArea, LkMxE, WeirC, WeirL,
// WeirE, OrificeC, OrificeA, OrificeE, latitude, longitude and ifd, free
// format. The first record that cannot be read ends the table; the lakes not
// read keep their values, and a line on the message stream says how many were
// read. A table that cannot be opened stops the run.
void read_lakeparm_table(int nlakes, tavren::Array1<float> &LkArea, tavren::Array1<float> &LkMxE,
                         tavren::Array1<float> &WeirE, tavren::Array1<float> &WeirC,
                         tavren::Array1<float> &WeirL, tavren::Array1<float> &OrificeC,
                         tavren::Array1<float> &OrificeA, tavren::Array1<float> &OrificeE,
                         tavren::Array1<float> &lake_lat, tavren::Array1<float> &lake_lon,
                         tavren::Array1<float> &ifd);

// mpp_read_chrouting_new on the fields of a domain record and its settings,
// in the one argument order the routing set-up uses. Collective.
void mpp_read_chrouting_rt(module_RT_data::rt_domain_record &rt,
                           const module_namelist::nlst_rt_record &nl);

} // namespace module_HYDRO_io
