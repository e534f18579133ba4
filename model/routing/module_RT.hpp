#pragma once
// module_RT: sizing of a domain's channel network and the upstream-node table.
//
// getChanDim runs once per domain at start-up, after the driver has stored
// ix, jx, ixrt, jxrt, gixrt and gjxrt in rt_domain(did): it reads the network
// sizes (channel nodes and their numbering, reaches and their partition,
// lakes) and allocates the record (rt_allocate, module_RT_data_alloc.hpp).

#include "model/config/module_RT_data_alloc.hpp"

namespace module_RT {

// Collective: the readers it calls read on the I/O process and broadcast or
// scatter. With rtFlag 0 of nlst_rt(did) it does nothing. With CHANRTSWCRT 1
// or 2 the routing-grid file gives the node counts, the node grids and the
// lake count, and for CHANNEL_OPTION 1 or 2 the reach table's length, which
// is then split over the processes (other channel options get one reach).
// With UDMP_OPT 1 the lake file replaces the lake count.
void getChanDim(int did);

// Local. The upstream table of a grid network from to_node (local node
// numbers; 0 or less for none): upstream_nodes(t, 1) = 1 + the number of
// nodes draining into node t, upstream_nodes(t, 2..) those nodes in
// increasing order, -99 in the rest; nlinks rows and upstream_cols =
// 1 + the largest such number (at least 2) columns. A to_node outside
// 1..nlinks drains into no node of the table.
void derivefromnode(int did);

} // namespace module_RT
