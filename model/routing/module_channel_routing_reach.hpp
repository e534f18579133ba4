#pragma once
// module_channel_routing: the reach-network drivers and the channel debug
// dumps.
//
// drive_channel_rsl routes one model step of a reach network (UDMP_OPT 1):
//
//   1. lateral inflow per reach, once per call: the routing-grid water of the
//      step through the user-defined mapping (module_UDMAP), summed into the
//      owning reaches, plus the reach's groundwater-bucket outflow; and per
//      lake, with overland routing, the water it delivered to the lake's
//      cells (LAKEGRID, lake_inflort_step), which the lake's outlet reach
//      adds to its lateral inflow (a lake cell of a lake that no reach
//      routes stops the run at the first call: that water would be lost);
//   2. nsteps = int((DT + 0.5) / DTRT_CH) sub-steps of DTRT_CH each: every own
//      reach takes the positive flows of its upstream reaches at the start
//      and the end of the previous sub-step and is advanced by Muskingum
//      (CHANNEL_OPTION 1), Muskingum-Cunge (2) or, when it is a lake's outlet
//      reach, by the level pool; flows move one reach per sub-step;
//   3. the lakes that changed are merged over the processes.
//
// Reach types (TYPEL) as the reach set-up assigns them: a lake's outlet reach
// (module_HYDRO_io::lake_outlet_reach, 1) is the lake; a reach inside a lake
// (lake_reach, 2) has no store of its own: its flow is what it receives, its
// upstream inflow plus its lateral inflow, passed on toward the outlet reach
// (it held its initial flow and passed it on every sub-step while its own
// inflow vanished); every other reach is routed.
//
// Plain Muskingum: the reach's lateral inflow joins its upstream inflow at the
// start and at the end of the sub-step, so a steady lateral inflow passes
// through unchanged and a headwater reach settles at its lateral inflow.
//
// The catchment sums reach the reaches' owners point to point, with the
// sums of the gathered form (module_reach_exchange::deliver_contributions).
// Upstream flows come through the exchange plan of module_reach_exchange,
// built at the first call of a domain (or by reach_plan_ini at set-up): per
// sub-step a process receives only the flows of the other processes' reaches
// that drain into its own, with the same values, so results do not depend
// on the number of processes.

#include <cstdio>
#include <span>

namespace module_channel_routing {

// Collective: every process calls it at the same point of the step.
// Fields of rt_domain(did) and keys of nlst_rt(did) as listed above; stops
// the run with "drive_CHANNEL" for a CHANNEL_OPTION other than 1 or 2.
void drive_channel_rsl(int did);

// Set-up check of plain Muskingum (CHANNEL_OPTION 1) on the reaches of
// domain did that it routes (not lake reaches): a reach whose coefficient C0
// or C2 is negative for DTRT_CH stops the run, with the number of such
// reaches, the first three with MusK and MusX and the sub-steps valid for
// each, and the sub-step range valid for all (from 7200 MusK MusX to 7200
// MusK (1 - MusX) s, MusK in hours). Collective.
void check_muskingum_coefficients(int did);

// The channel driver of the earlier design, its reach branch: channel_option
// 1 (Muskingum) or 2 (Muskingum-Cunge, no velocity) over the own reaches of
// domain did, with order(k) the order value of own reach k. Collective.
//  - Lateral inflow, once per call: every grid-channel node k (1 .. nlinks)
//    whose cell (chanxi, chanyj) is not in a halo row or column shared with a
//    neighbouring process adds (qstrmvolrt_step + QINFLOWBASE) / 1000 *
//    node_area(k) / DT, in 8-byte reals, to the reach whose identifier LINKID
//    gives the cell (first reach of the table with it; cells of no reach add
//    nothing); the sums over all processes become q_lateral.
//  - Each sub-step: reaches of order 1 that are no lake take no upstream
//    inflow; then the positive flows of the upstream reaches (column 2 as
//    just updated, column 1 the previous sub-step's) feed the reaches of
//    higher order. Outflows go to column 2; at the end of the sub-step column
//    1 takes column 2 (the start flow of the next sub-step). Muskingum takes
//    the lateral inflow at both ends of the sub-step, as the live driver.
//  - Lake reaches (TYPEL 1) are not routed: they keep their flows.
// channel_option 3 routes the grid-channel nodes of domain did instead
// (drive_channel_nodes, module_channel_routing_grid.hpp): diffusive wave with
// level-pool lakes, the sub-step DTCT read and written back; order and the
// reach arrays are not used.
// Any other option stops the run with the messages of the first loop
// ("In drive_CHANNEL() -No channel option selected ").
void drive_channel(int did, int channel_option, std::span<const int> order, float &DTCT);

// Collective debug dumps. checkreach: the reach values (nlinksl of domain 1)
// of every process gathered in reach-list order and written by the I/O
// process to unit (nullptr elsewhere) as one free-format record.
void checkreach(std::FILE *unit, std::span<const float> values);
// check_channel: the n node values of domain did gathered in global node
// order; the I/O process writes "rt_domain(did)%gnlinks = " and gnlinks,
// then the values as one free-format record. Every process then closes its
// unit (when it has one).
void check_channel(std::FILE *unit, std::span<const float> values, int did, int n);

} // namespace module_channel_routing
