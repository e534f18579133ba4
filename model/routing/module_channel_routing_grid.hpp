#pragma once
// module_channel_routing, grid-channel drivers: advance the node network of
// one domain (one node per channel cell of the routing grid) by one model
// step DT, diffusive wave or Muskingum-Cunge, with level-pool lakes fed by the
// nodes that drain into them.
//
// Node types are tested by meaning (channel_node_types.hpp):
//   node_to_channel  passes its flow to to_node;
//   node_outlet      the network ends here: the node's outflow is computed
//                    against a virtual downstream bed one channel length away
//                    and reported in qlink, so a gauge at the outlet sees it;
//   node_to_lake     drains into lake LAKENODE: its outflow, computed the
//                    same way, is the lake's channel inflow.
//
// A lake's outflow enters the channel at the cell whose CHANNELGRID holds the
// lake number. Lake arrays are replicated; each lake is routed by the process
// whose lake_mask marks it and merged to the others.
//
// A NaN or an infinite volume, depth or flow of a node (or level or outflow
// of a lake) stops drive_grid_rt at the end of the call that made it, naming
// the node's global number and the step's date.
//
// Water: with the stability options off (UNSTABLEFLAG 0) the diffusive-wave
// drivers conserve water to rounding while no node runs dry: a node's outflow
// is what leaves its volume, and a lake receives over a sub-step exactly what
// the channel hands it. drive_grid_rt also conserves where nodes run dry (a
// sub-step long for the cell, a dry spell): every node gives over a sub-step
// at most the water it holds above the 0.01 m3 floor of its volume plus its
// lateral inflow of the sub-step (a node passing its flow on, where the flow
// is formed and again before the downstream node takes it; a node that
// leaves the network, in its volume update), and a channel cell loses to the
// two-dimensional aquifer (GWBASESWCRT 3, GWCHANCONDSW 1) at most the water
// its node holds above the floor plus its runoff of the sub-step; the
// exchange it stores for the aquifer (qgw_chanrt, m3/s over DT) is what its
// node gained or lost over the step. One exception: a lake's outflow enters
// the channel in the sub-step after the one that routed the lake, at the
// same rate, so where the two differ in length (a stability cut, and the
// first sub-step of the call after one) the channel takes more or less than
// the lake released. In the earlier, coupled-path and node-network forms a
// node passing its flow on is not limited to the water it holds: the floor
// of its volume puts back what it passed on beyond what it had. The volume
// trap (UNSTABLEFLAG >= 1) and the spike pass (>= 2) limit or smooth volumes
// by design and do not conserve; they are off unless configured.
//
// Every process calls a driver once per step with its block; all make the
// same exchanges in the same order.

#include "support/array.hpp"

namespace module_channel_routing {

// Set to -99 on every process at the first instability of the run; 0 at
// start. The diffusive-wave driver's instability test stays armed in every
// sub-step of the run (each call cuts its sub-step at most once).
extern int unstableflag;
// Instability and depth reports this process has met in the run (written
// for the first 10 of each kind, then one closing line).
extern int unstable_reports, depth_reports;
// Resets the module's state to its start values.
void clear_state();

using tavren::Array1;
using tavren::Array2;
using tavren::Array3;

// Diffusive-wave drivers. Arguments in the order the step driver passes them;
// those marked "not read" are kept for that order.
using grid_rt_driver = void(
    const Array2<float> &latitude, const Array2<float> &longitude, int ixrt, int jxrt,
    int SUBRTSWCRT /*not read*/, const Array2<float> &lake_inflort_step,
    const Array2<float> &qstrmvolrt_step, const Array1<int> &to_node, const Array1<int> &from_node,
    const Array1<int> &TYPEL, const Array1<int> &order, int /*a domain integer, not read*/,
    int nlinks, const Array2<int> &cell_node, const Array2<int> &CHANNELGRID,
    const Array2<int> &LINKID /*not read*/, const Array2<int> &lakegrid, float DT, float DTCT,
    float DTRT_CH, Array2<float> &qlink, Array1<float> &hlink,
    const Array2<float> &TOPOGRAPHY /*not read*/, const Array1<float> &CHANLEN,
    const Array1<float> &MannN, const Array1<float> &So, const Array1<float> &ChSSlp,
    const Array1<float> &Bw, Array1<double> &resht, const Array1<float> &LkArea,
    const Array1<float> &LkMxE, const Array1<float> &WeirE, Array1<float> &WeirC,
    Array1<float> &WeirL, Array1<float> &OrificeC, Array1<float> &OrificeA,
    const Array1<float> &OrificeE, const Array1<float> &node_elev, Array1<float> &cvol, int nlakes,
    Array1<float> &qlakei, Array1<float> &qlakeo, const Array1<int> &lakenode,
    const Array3<float> &dist_lrt /*plane 9: cell areas*/, const Array2<float> &QINFLOWBASE,
    const Array1<int> &node_col, const Array1<int> &node_row, int CHANNEL_OPTION /*not read*/,
    int /*a domain integer, not read*/, const Array1<float> &node_area, Array2<float> &hlink2d,
    const Array2<float> & /*a routing-grid field, not read*/, int OVERBANK,
    Array1<float> &qlink_max, int /*a domain integer, not read*/, const Array1<int> &lake_mask,
    const Array2<int> &node_map, int /*a domain integer, not read*/, const Array1<int> &own_nodes,
    int own_count, int GWBASESWCRT, const Array2<float> &head, Array2<float> &qgw_chanrt,
    int GWCHANCONDSW, float GWCHANCONDCONSTIN, float GWCHANCONDCONSTOUT);

// Diffusive-wave driver.
grid_rt_driver drive_grid_rt;

// Earlier form of the diffusive-wave driver (nothing in a run calls it); same
// arguments.
grid_rt_driver drive_grid_rt_old;

// Muskingum-Cunge driver. DTCT is read and written: doubled at every call
// within MINDTCT0 .. DTRT_CH. velocity is the last argument.
void drive_grid_mus(
    const Array2<float> &latitude, const Array2<float> &longitude, int ixrt, int jxrt,
    int SUBRTSWCRT, const Array2<float> &lake_inflort_step, const Array2<float> &qstrmvolrt_step,
    const Array1<int> &to_node, const Array1<int> &from_node, const Array1<int> &TYPEL,
    const Array1<int> &order, int /*a domain integer, not read*/, int nlinks,
    const Array2<int> &cell_node, const Array2<int> &CHANNELGRID, const Array2<int> &LINKID,
    const Array2<int> &lakegrid, float DT, float &DTCT, float DTRT_CH, Array2<float> &qlink,
    Array1<float> &hlink, const Array2<float> &TOPOGRAPHY, const Array1<float> &CHANLEN,
    const Array1<float> &MannN, const Array1<float> &So, const Array1<float> &ChSSlp,
    const Array1<float> &Bw, Array1<double> &resht, const Array1<float> &LkArea,
    const Array1<float> &LkMxE, const Array1<float> &WeirE, Array1<float> &WeirC,
    Array1<float> &WeirL, Array1<float> &OrificeC, Array1<float> &OrificeA,
    const Array1<float> &OrificeE, const Array1<float> &node_elev, Array1<float> &cvol, int nlakes,
    Array1<float> &qlakei, Array1<float> &qlakeo, const Array1<int> &lakenode,
    const Array3<float> &dist_lrt, const Array2<float> &QINFLOWBASE, const Array1<int> &node_col,
    const Array1<int> &node_row, int CHANNEL_OPTION, int /*a domain integer, not read*/,
    const Array1<float> &node_area, Array2<float> &hlink2d,
    const Array2<float> & /*a routing-grid field, not read*/, int OVERBANK,
    Array1<float> &qlink_max, int /*a domain integer, not read*/, const Array1<int> &lake_mask,
    const Array2<int> &node_map, int /*a domain integer, not read*/, const Array1<int> &own_nodes,
    int own_count, int GWBASESWCRT, const Array2<float> &head, Array2<float> &qgw_chanrt,
    int GWCHANCONDSW, float GWCHANCONDCONSTIN, float GWCHANCONDCONSTOUT, Array1<float> &velocity);

// Diffusive-wave driver of the coupled path: one call advances the network by
// exactly one channel step DTRT_CH, without the stability controls.
void drive_grid_rt_cpl(
    const Array2<float> &latitude, const Array2<float> &longitude, int &start_flag, int ixrt,
    int jxrt, int SUBRTSWCRT, const Array2<float> & /*a routing-grid field, not read*/,
    const Array2<float> &lake_inflow_step, const Array2<float> &qstrmvolrt_step,
    const Array1<int> &to_node, const Array1<int> &from_node, const Array1<int> &TYPEL,
    const Array1<int> &order, int /*a domain integer, not read*/, int nlinks,
    const Array2<int> &cell_node, const Array2<int> &CHANNELGRID, const Array2<int> &LINKID,
    const Array2<int> &lakegrid, float DTRT_CH, const Array1<float> &MusK,
    const Array1<float> &MusX, Array2<float> &qlink, Array1<float> &hlink,
    const Array2<float> &TOPOGRAPHY, const Array1<float> &CHANLEN, const Array1<float> &MannN,
    const Array1<float> &So, const Array1<float> &ChSSlp, const Array1<float> &Bw,
    Array1<double> &resht, const Array1<float> &LkArea, const Array1<float> &LkMxE,
    const Array1<float> &WeirE, Array1<float> &WeirC, Array1<float> &WeirL, Array1<float> &OrificeC,
    Array1<float> &OrificeA, const Array1<float> &OrificeE, const Array1<float> &node_elev,
    Array1<float> &cvol, int nlakes, Array1<float> &qlakei, Array1<float> &qlakeo,
    const Array1<int> &lakenode, const Array3<float> &dist_lrt, const Array2<float> &QINFLOWBASE,
    const Array1<int> &node_col, const Array1<int> &node_row, int CHANNEL_OPTION,
    int /*a domain integer, not read*/, const Array1<float> &node_area,
    const Array2<float> &hlink2d, const Array2<float> & /*a routing-grid field, not read*/,
    int OVERBANK, const Array1<int> &lake_mask, const Array2<int> &node_map,
    int /*a domain integer, not read*/, const Array1<int> &own_nodes, int own_count,
    int nlinks_work, int nlakes_work, int GWBASESWCRT, const Array2<float> &head,
    Array2<float> &qgw_chanrt, int GWCHANCONDSW, float GWCHANCONDCONSTIN, float GWCHANCONDCONSTOUT);

// The grid-node branch (channel option 3) of drive_channel, the earlier
// node-network driver (see module_channel_routing_reach.hpp): the nodes,
// lakes and grids of rt_domain(did), diffusive wave as drive_grid_rt without
// its stability controls. DTCT is read and written: doubled at every call, at
// least 0.01 s, at most DTRT_CH; the call routes int(DT / DTCT) sub-steps of
// DTCT. Collective.
void drive_channel_nodes(int did, float &DTCT);

} // namespace module_channel_routing
