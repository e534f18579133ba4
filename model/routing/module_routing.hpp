#pragma once
// module_routing: the initial values of the routing states of a domain and
// the channel-parameter tables by stream order.
//
// setinivalue runs at the end of the routing set-up (module_RT::LandRT_ini)
// and again before every whole-period pass of the assimilation loop; a
// restart file, when one is named, is read on top of what it sets.

#include <array>

#include "model/routing/module_vimo_chan_param_init_rt.hpp"

namespace module_routing {

inline constexpr int max_stream_orders = module_vimo_chan_param_init_rt::max_stream_orders;

// Channel parameters by stream order: entry o - 1 holds stream order o, row o
// of the "StreamOrder" block of CHANPARM.TBL; 0 until the table is read
// (grid networks, at every setinivalue).
extern std::array<float, max_stream_orders> botwid;     // bottom width Bw, m
extern std::array<float, max_stream_orders> hlink_init; // initial depth HLINK_INIT, m
extern std::array<float, max_stream_orders> chan_ss;    // side slope ChSSlp
extern std::array<float, max_stream_orders> chmann;     // Manning roughness MannN

// Puts the four tables back to their start values (0).
void clear_state();

// Collective: every process calls it at the same point with the same
// configuration. With CHANRTSWCRT 1 or 2:
//  - grid networks (CHANNEL_OPTION 3): CHANPARM.TBL is read again; every node
//    of stream order o >= 1 takes Bw, ChSSlp, MannN and the depth hlink of
//    row o; a node of order 0 or less keeps each non-zero Bw, ChSSlp, MannN
//    (zeros take row 5) and starts at the depth of row 5; cvol := (Bw +
//    hlink / ChSSlp) * hlink * CHANLEN; then the segment-file parameters
//    (readchnc_drv) and lake levels OrificeE + (LkMxE - OrificeE) * ifd, as
//    reach lakes start (0.8 * LkMxE put a lake a few hundred metres above
//    the datum far below its orifice);
//  - reach networks: lakes named by a local lake-outlet reach start at
//    OrificeE + (LkMxE - OrificeE) * ifd, the segment-file parameters are
//    read, and the lake levels are merged over the processes (a lake named by
//    no reach keeps its value; the I/O process writes one warning line
//    listing those that are not disabled); with plain Muskingum
//    (CHANNEL_OPTION 1, UDMP_OPT 1) reaches with a negative coefficient for
//    DTRT_CH stop the run (module_channel_routing::check_muskingum_coefficients).
// Always: infxswgt := 1 / AGGFACTRT^2; with SUBRTSWCRT 1 sh2owgt := 1,
// SOLDEPRT := -ZSOIL8(NSOIL), QSUBBDRYRT, QSUBRT, ZWATRT := 0; the surface,
// channel-inflow and exchange fields := 0.
// A stream order above max_stream_orders, or a side slope of 0 in the volume,
// stops the run with a message naming the order.
void setinivalue(int did);

} // namespace module_routing
