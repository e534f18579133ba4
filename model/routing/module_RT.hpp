#pragma once
// module_RT: sizing of a domain's channel network, the routing set-up of a
// domain and the global numbering of its grid-channel cells.
//
// Start-up of a domain (the model initialisation calls these in this order):
//   check_routing_switches  rejects switch combinations that would reach
//                           arrays never allocated or never filled;
//   getChanDim              network sizes, then the allocation (rt_allocate,
//                           module_RT_data_alloc.hpp);
//   (gw2d_allocate with GWBASESWCRT 3, land-surface inputs, distances)
//   LandRT_ini              reads the routing inputs, numbers the channel
//                           cells (cal_gid), builds the reach lists, derives
//                           retention depths, slopes and steepest-descent
//                           targets, sets up the groundwater inputs and the
//                           initial states (module_routing::setinivalue).
//
// Eight-neighbour codes of so8RT and of plane 3 of so8RT_D, j growing north:
//
//        8  1  2         NW  N  NE
//        7  .  3          W  .  E
//        6  5  4         SW  S  SE
//
// and entry k of dist(i, j, k) is the distance to neighbour k.

#include <string>

#include "model/config/module_RT_data_alloc.hpp"
#include "support/array.hpp"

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

// Stops the run (hydro_stop, on every process alike: the configuration is
// the same everywhere) when the switches of nlst_rt(did) ask for routing on
// arrays that are never allocated or never filled:
//   SUBRTSWCRT other than 0 or 1 (the subsurface arrays exist only with 1);
//   GWBASESWCRT 4 or more (only 1, 2 and 3 are models);
//   CHANRTSWCRT other than 0, 1 or 2;
//   UDMP_OPT 1 with GWBASESWCRT 3 (the reach-bucket branch is taken and the
//     two-dimensional inputs are never read);
//   UDMP_OPT 1 with GWBASESWCRT 1 or 2 and CHANRTSWCRT 0 (reach buckets need
//     the reach arrays);
//   OVRTSWCRT not 0 with SUBRTSWCRT 0 and CHANRTSWCRT 0 (the model
//     initialisation then skips LandRT_ini: no terrain, slopes or retention);
//   OVRTSWCRT other than 0 or 1 with SUBRTSWCRT not 1 and GWBASESWCRT 0
//     (LandRT_ini then reads no routing inputs);
//   UNSTABLEFLAG 1 or more with the grid channel (CHANRTSWCRT 1 or 2, UDMP_OPT
//     neither 1 nor -1): its volume trap and passes drop water.
// The message names the keys and their values. With rtFlag 0 nothing is
// checked. The model initialisation calls it before getChanDim; LandRT_ini
// calls it again.
void check_routing_switches(int did);

// Stops the run (hydro_stop, every process alike), naming hydro.namelist, the
// key and its value, on coupling settings whose water would reach nothing:
//   GWSOILCPL > 0 with GWBASESWCRT 3 in a standalone run (tavrenFlag 1: QSGW
//     is handed to a land model there is none of), or with SUBRTSWCRT not 1
//     (the exchange reads routing-grid soil layers that do not exist);
//   TAVRENCPLOPT not 0 in a standalone run (the water goes back to a land
//     grid that no land model reads);
//   OVRTSWCRT 0 (as written) with SUBRTSWCRT 1 in a standalone run, unless
//     reach buckets (UDMP_OPT 1, GWBASESWCRT 1 or 2) take the surface runoff
//     (the routing grid's surface water is left for a land model);
//   UGRNOFFOPT 2 with BASEFLOWFACTOR not 0, OVRTSWCRT 0, SUBRTSWCRT 0 and
//     GWBASESWCRT 1 or 2 (the drainage reaches the channels with the surface
//     runoff and through the buckets); this one names namelist.tavren.
// With rtFlag 0 nothing is checked. The model initialisation calls it after
// check_routing_switches.
void check_coupling_switches(int did);

// Collective; basin buckets, after pix_ct_1. Stops the run when a basin of
// the basin mask has land but no channel cell on the whole grid (its bucket
// would release baseflow to no channel, or, with a basin number above every
// channel cell's, it gets no bucket and its drainage is dropped), naming the
// count, the first basins and the mask.
void check_bucket_basins(int did);

// Collective; reach buckets, after readbucket_nhd. One warning line on the
// I/O process with the number of reaches that have no row in the bucket
// parameter file and run with the default bucket.
void report_default_reach_buckets(int did);

// Collective. The routing set-up of domain did, run once on every process
// after getChanDim (and gw2d_allocate with GWBASESWCRT 3) and after dist and
// dist_lsm are filled. With rtFlag 0 nothing happens. Stages:
//  1. with SUBRTSWCRT 1, OVRTSWCRT 1 or GWBASESWCRT not 0: the routing-grid
//     fields (read_routing_seq); then, with CHANRTSWCRT 1 or 2 or tavrenFlag
//     1, the channel set-up reader (mpp_read_chrouting_new) and, where the
//     channel arrays exist (CHANRTSWCRT 1 or 2), cal_gid and the reach lists
//     (reach-to-cell mapping with UDMP_OPT 1; llinkid, reachIndexRT,
//     getlocalindx, gettoind for CHANNEL_OPTION 1 or 2);
//  2. retention depth, slopes and steepest-descent targets (rt_slopes);
//  3. groundwater: reach buckets (UDMP_OPT 1), basin buckets (GWBASESWCRT 1,
//     2) or the two-dimensional inputs (GWBASESWCRT 3);
//  4. initial states (module_routing::setinivalue), then the bank-geometry
//     and wave set-ups.
void LandRT_ini(int did);

// Collective. The groundwater stage of LandRT_ini on domain did; exactly one
// branch runs, the same on every process: with UDMP_OPT 1 one bucket per own
// reach (gw_outflow always, the rest when GWBASESWCRT > 0: defaults Coeff
// 0.04, Expon 0.2, Zmax 0.1, level 0.05, then the parameter file); otherwise
// with GWBASESWCRT 1 or 2 one bucket per basin (basin layout, bucket table,
// channel-cell counts, level 1.0 unless the table gives one); with
// GWBASESWCRT 3 the two-dimensional model's inputs from "./gwhires.nc".
void groundwater_ini(int did);

// Collective. Stage 2 of LandRT_ini on rt_domain(did): RETDEPRT := RETDEPRT0
// (1.0 when RETDEPRT0 is 0 or less) everywhere; so8RT := -999.0; the interior
// cells get slopes, targets and the slope-reduced retention depth
// (terrain_slopes); OVROUGHRT *= OVROUGHRTFAC; slopeXRT copies its inner
// column onto the outer west and east columns, slopeYRT its inner row onto
// the outer south and north rows (whole columns and rows, corners included);
// then the halos of RETDEPRT, slopeXRT, slopeYRT, the eight planes of so8RT
// and the three of so8RT_D are exchanged (copy mode), in that order.
void rt_slopes(int did);

// Kernel (no communication). For every interior cell of an nx x ny patch
// (2..nx-1, 2..ny-1), z = topo:
//   slopeX = (z(i,j) - z(i+1,j)) / dist(i,j,3); slopeY = (z(i,j) - z(i,j+1))
//   / dist(i,j,1); so8(i,j,k) = (z(i,j) - z(neighbour k)) / dist(i,j,k);
//   so8D(i,j,1..3) = column, row and code of the neighbour of the largest
//   so8 (ties go to the lower code; a cell with no lower neighbour still gets
//   its least rising one);
//   retdep(i,j) = retention_from_slope(largest so8, retdep(i,j)).
// The first and last column and row are not touched.
void terrain_slopes(int nx, int ny, const tavren::Array2<float> &topo,
                    const tavren::Array3<float> &dist, tavren::Array2<float> &retdep,
                    tavren::Array2<float> &slopeX, tavren::Array2<float> &slopeY,
                    tavren::Array3<float> &so8, tavren::Array3<int> &so8D);

// Kernel. Retention depth of a cell whose steepest slope is s: 0 above 0.75,
// otherwise max(0, (1 - s / 0.75) * depth) (a pit keeps more than depth).
float retention_from_slope(float s, float depth);

// Collective. Global numbers of the grid-channel nodes of rt_domain(1)
// (whatever domain is being set up): l_gid, gchanxi, gchanyj and gto_node.
// The channel cells are numbered 1..gnlinks over the whole grid, south row
// first, west to east within a row, so the numbers do not depend on the
// process count. When the largest basn_msk value equals gnlinks, basn_msk
// is taken as the numbering instead, but only when its values on the channel
// cells are exactly 1..gnlinks, each once; otherwise a line on the message
// stream says so and the row-order numbering is used. gto_node of a node on
// an own cell is the global number of its downstream node; nodes on halo
// cells take the owner's value through the channel-node exchange. Entries
// without a value hold -999. With CHANRTSWCRT of domain 1 neither 1 nor 2
// the outputs do not exist and nothing is done.
void cal_gid();

// Collective. ct_gwsubbas(k) := the number of cells of the whole routing grid
// whose gw_strm_msk value is basnsInd(k), k = 1..numbasns, each cell counted
// once (by its owner). Values outside 1..gnumbasns are not counted.
void pix_ct_1(const tavren::Array2<int> &gw_strm_msk, int ixrt, int jxrt,
              tavren::Array1<float> &ct_gwsubbas, int numbasns, int gnumbasns,
              const tavren::Array1<int> &basnsInd);

// ---- services of the extension features called by the set-up ----
//   readchnc_drv (collective): with DABE 1 of domain 1, CHANRTSWCRT > 0 and
//     the file SEGINFOFILE present (the I/O process tests it and broadcasts
//     the answer), ChSSlp and MannN of rt_domain(1) from its "CHAN_SS_m" and
//     "CHMann_m", read on the I/O process, each process keeping its links'
//     values; each variable must hold gnlinks values. This is how a pass of
//     the calibration loop takes the adjusted channel parameters.
//   rtbank_ini_drv (land_river_bank.cpp): with OVERBANK not 0, the stream
//     geometry, bank volumes and flood-mask fields of domain 1 (collective).
// The wave-forcing set-up (::waveini_drv of the extension features, reading
// the group HYDRO_WAVE) is called by the routing-model initialisation right
// after LandRT_ini, as this library cannot reach those features.
void readchnc_drv();
void rtbank_ini_drv();

} // namespace module_RT
