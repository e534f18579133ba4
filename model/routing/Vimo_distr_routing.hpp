#pragma once
// Vimo_distr_routing: the per-step routing of the land surface on the routing
// grid of a domain.
//
// One routing step, as the step driver calls it:
//   1. disaggregatedomain_drv   land-grid water and soil state onto the
//                               routing grid (infxsubrt, SMCRT, ...);
//   2. add_ponded_water         the ponded water left by the previous step
//                               joins infxsubrt (the one field that carries
//                               surface water from step to step);
//   3. subsurfacerouting_drv    lateral saturated flow, water-table depth,
//                               return flow added to infxsubrt;
//   4. overlandrouting_drv      infxsubrt becomes the ponded depth
//                               sfcheadsubrt, routed in sub-steps of DTRT_TER
//                               by the scheme of RT_OPTION, with the transfer
//                               into channel cells and lakes every sub-step.
//
// Routing blocks carry one halo column or row on every side that has a
// neighbour process; own cells are the others. Interior cells are
// 2 <= i <= ixrt-1, 2 <= j <= jxrt-1: only they send water sideways.
// Neighbour directions (the third index of dist and so8RT, the direction code
// of so8RT_D):
//
//        8 (i-1,j+1)   1 (i,j+1)   2 (i+1,j+1)
//        7 (i-1,j)       (i,j)     3 (i+1,j)
//        6 (i-1,j-1)   5 (i,j-1)   4 (i+1,j-1)
//
// Units: ponded depths, retention depths and overland boundary amounts in mm;
// elevations, distances and water-table depths in m; subsurface flows in
// m3/s. Boundary amounts are negative when water leaves the domain.
//
// A depth moved from one cell to another arrives as the same volume: the
// receiver gains it scaled by the sender's area over its own (plane 9 of
// dist), exactly the depth on a uniform grid.
//
// Every procedure here that exchanges halos is collective: all processes call
// it at the same point with the same configuration. The per-cell arithmetic
// lives in Vimo_distr_routing_kernels.hpp.

#include <array>
#include <string_view>

#include "support/array.hpp"

namespace Vimo_distr_routing {

// ---- disaggregation ----

// Spreads infxsrt, the layer soil water and the effective moistures of every
// land cell onto its AGGFACTRT x AGGFACTRT routing cells, with the weights
// infxswgt and sh2owgt; also OVROUGHRT, LKSATRT, SOLTYPRT and the open-water
// cells of LAKEGRID. Soil water above the effective saturation of its layer
// rises layer by layer; what leaves layer 1 joins infxsubrt. Stops the run
// ("In disaggregateDomain() - ...") on a layer above saturation or depleted
// with liquid water on its land cell, and on a land-use category outside the
// 50 of the roughness table. Ends with halo exchanges (collective).
void disaggregatedomain_drv(int did);

// The same operation on fields passed as arguments instead of those of
// rt_domain(did): area is the land-cell area (plane 9 of dist_lsm).
// SUBRTSWCRT is still that of domain 1. Collective.
void disaggregatedomain(int ix, int jx, int NSOIL, int ixrt, int jxrt, int AGGFACTRT,
                        tavren::Array3<float> &SICE, const tavren::Array3<float> &smc,
                        const tavren::Array3<float> &sh2ox, const tavren::Array2<float> &area,
                        const tavren::Array2<float> &infxsrt, const tavren::Array2<float> &smcmax1,
                        const tavren::Array2<float> &smcref1, const tavren::Array2<float> &smcwlt1,
                        const tavren::Array2<int> &VEGTYP, const tavren::Array2<float> &LKSAT,
                        const tavren::Array3<float> &dist, const tavren::Array2<float> &infxswgt,
                        const tavren::Array2<float> &OVROUGHRTFAC,
                        const tavren::Array2<float> &LKSATFAC,
                        const tavren::Array2<int> &CHANNELGRID,
                        const tavren::Array3<float> &sh2owgt, tavren::Array3<float> &SMCREFRT,
                        tavren::Array2<float> &infxsubrt, tavren::Array3<float> &SMCMAXRT,
                        tavren::Array3<float> &SMCWLTRT, tavren::Array3<float> &SMCRT,
                        tavren::Array2<float> &OVROUGHRT, tavren::Array2<int> &LAKEGRID,
                        tavren::Array2<float> &LKSATRT, const std::array<float, 50> &OVROUGH,
                        const tavren::Array1<float> &dzsoil, tavren::Array2<int> &SOLTYPRT,
                        const tavren::Array2<int> &SOLTYP);

// ---- ponded water between steps ----

// infxsubrt += sfcheadsubrt over the whole block: the water left ponded by
// the previous overland step joins this step's surface input. Called by the
// step driver once per step, after disaggregation (which overwrites
// infxsubrt) and before subsurface and overland routing. Local.
void add_ponded_water(int did);

// ---- subsurface routing ----

// Water table and drainable water of every cell of the block: satlayer is the
// topmost layer of the unbroken saturated run that starts at the bottom layer
// (NSOIL+1 when there is none), ZWATRT its depth (m), drainwat the water above
// SMCREFRT in it (m). Local.
void findzwat(int ixrt, int jxrt, int NSOIL, const tavren::Array3<float> &SMCRT,
              const tavren::Array3<float> &SMCREFRT, const tavren::Array3<float> &SMCWLTRT,
              const float *zsoil, const tavren::Array1<float> &dzsoil,
              tavren::Array2<int> &satlayer, tavren::Array2<float> &ZWATRT,
              tavren::Array2<float> &drainwat);

// Eight-direction lateral flow toward the steepest-descent target (or the
// steepest water-table neighbour where the stored direction is flat), capped
// by the drainable water. Adds to QSUBRT (which must enter as 0), QSUBBDRYRT
// and QSUBBDRYTRT. Collective.
void route_subsurface1(const tavren::Array3<float> &dist, const tavren::Array2<float> &ZWATRT,
                       const tavren::Array2<float> &LKSATRT, const tavren::Array2<float> &SOLDEPRT,
                       int ixrt, int jxrt, const tavren::Array3<float> &so8RT,
                       const tavren::Array3<int> &so8RT_D, const tavren::Array2<float> &drainwat,
                       float DT, tavren::Array2<float> &QSUBRT, tavren::Array2<float> &QSUBBDRYRT,
                       float &QSUBBDRYTRT);

// Four-direction lateral flow between every pair of east-west and then
// north-south neighbours; QSUBRT is cleared first. Collective.
void route_subsurface2(const tavren::Array3<float> &dist, const tavren::Array2<float> &ZWATRT,
                       const tavren::Array2<float> &slopeXRT, const tavren::Array2<float> &slopeYRT,
                       const tavren::Array2<float> &LKSATRT, const tavren::Array2<float> &SOLDEPRT,
                       int ixrt, int jxrt, const tavren::Array2<float> &drainwat, float DT,
                       tavren::Array2<float> &QSUBRT, tavren::Array2<float> &QSUBBDRYRT,
                       float &QSUBBDRYTRT);

// Lateral flow by RT_OPTION (1 or 4: eight directions, otherwise four), then
// the soil columns take the step's net flow: gains fill the layers from the
// bottom and what does not fit returns to infxsubrt (mm); losses drain the
// saturated layers from the top down to SMCREFRT. Collective.
void subsfc_rtng(const tavren::Array3<float> &dist, const tavren::Array2<float> &ZWATRT,
                 tavren::Array2<float> &QSUBRT, tavren::Array2<float> &QSUBBDRYRT,
                 float &QSUBBDRYTRT, const tavren::Array2<float> &slopeXRT,
                 const tavren::Array2<float> &slopeYRT, tavren::Array3<float> &SMCRT,
                 const tavren::Array2<float> &LKSATRT, const tavren::Array2<float> &SOLDEPRT,
                 tavren::Array2<float> &infxsubrt, int NSOIL, const tavren::Array3<float> &SMCMAXRT,
                 const tavren::Array3<float> &SMCREFRT, int ixrt, int jxrt, float DT,
                 const tavren::Array3<float> &so8RT, const tavren::Array3<int> &so8RT_D,
                 int RT_OPTION, const tavren::Array1<float> &dzsoil,
                 const tavren::Array2<float> &drainwat, const tavren::Array2<int> &satlayer);

// One subsurface step of domain did when SUBRTSWCRT of domain 1 is 1:
// findzwat, halo exchange of ZWATRT, drainwat and satlayer, subsfc_rtng.
// Collective.
void subsurfacerouting_drv(int did);

// The same sequence on fields, sizes and settings passed as arguments, with
// no SUBRTSWCRT test. Collective.
void subsurfacerouting(int ixrt, int jxrt, int NSOIL, float DT, int RT_OPTION, const float *zsoil,
                       const tavren::Array1<float> &dzsoil, const tavren::Array3<float> &dist,
                       tavren::Array3<float> &SMCRT, const tavren::Array3<float> &SMCMAXRT,
                       const tavren::Array3<float> &SMCREFRT, const tavren::Array3<float> &SMCWLTRT,
                       tavren::Array2<float> &ZWATRT, tavren::Array2<float> &QSUBRT,
                       tavren::Array2<float> &QSUBBDRYRT, float &QSUBBDRYTRT,
                       const tavren::Array2<float> &slopeXRT, const tavren::Array2<float> &slopeYRT,
                       const tavren::Array2<float> &LKSATRT, const tavren::Array2<float> &SOLDEPRT,
                       tavren::Array2<float> &infxsubrt, const tavren::Array3<float> &so8RT,
                       const tavren::Array3<int> &so8RT_D);

// ---- overland routing ----

// Steepest descent (RT_OPTION 1), one sub-step of dt seconds. h is the ponded
// depth (mm). Slopes, and the targets on flat ground, come from the depths of
// the start of the call, so any block layout gives the same result. Water sent across the outer
// edge of the whole domain is booked negative in QBDRYRT (mm, at the edge cell) and QBDRYTRT (m,
// this process's total). fx, fy take the flow amounts booked at the sending cells (m). With
// refresh_flux_halos false the halos of fx, fy and QBDRYRT, which no sub-step
// reads, are left for the caller to refresh (the overland driver does it once
// per step); h always leaves with a fresh halo. Collective.
void route_overland1(float dt, const tavren::Array3<float> &dist, tavren::Array2<float> &h,
                     const tavren::Array2<float> &RETDEPRT, const tavren::Array2<float> &OVROUGHRT,
                     int ixrt, int jxrt, tavren::Array2<float> &QBDRYRT, float &QBDRYTRT,
                     const tavren::Array2<float> &z, const tavren::Array3<int> &so8RT_D,
                     tavren::Array2<float> &fx, tavren::Array2<float> &fy,
                     bool refresh_flux_halos = true);

// Shared descent (RT_OPTION 3): each active cell shares the water above the
// mean level of its lower neighbours among those below that mean. Reads only
// the depths of the start of the call. Collective.
void route_overland3(float dt, const tavren::Array3<float> &dist, tavren::Array2<float> &h,
                     const tavren::Array2<float> &RETDEPRT, const tavren::Array2<float> &OVROUGHRT,
                     int ixrt, int jxrt, tavren::Array2<float> &QBDRYRT, float &QBDRYTRT,
                     tavren::Array2<float> &fx, tavren::Array2<float> &fy,
                     const tavren::Array2<float> &z, bool refresh_flux_halos = true);

// Four-direction routing (RT_OPTION 4), one pass toward the direction code
// (3 east, 5 south, 7 west, 1 north; any other code stops the run with
// "wrong terrain method. " at the first active cell). Cells with z <= -99 m
// lie outside the modelled area. Collective.
void route_overland4(float dt, const tavren::Array3<float> &dist, tavren::Array2<float> &h,
                     const tavren::Array2<float> &RETDEPRT, const tavren::Array2<float> &OVROUGHRT,
                     int ixrt, int jxrt, tavren::Array2<float> &QBDRYRT,
                     const tavren::Array2<float> &z, tavren::Array2<float> &fx,
                     tavren::Array2<float> &fy, int code, bool refresh_flux_halos = true);

// The four passes of one sub-step: east, south, west, north. Collective.
void route_overland4_drv(float dt, const tavren::Array3<float> &dist, tavren::Array2<float> &h,
                         const tavren::Array2<float> &RETDEPRT,
                         const tavren::Array2<float> &OVROUGHRT, int ixrt, int jxrt,
                         tavren::Array2<float> &QBDRYRT, const tavren::Array2<float> &z,
                         tavren::Array2<float> &fx, tavren::Array2<float> &fy,
                         bool refresh_flux_halos = true);

// Land-to-channel and land-to-lake transfer of one sub-step: the ponded water
// above RETDEPRT of every channel cell (CHANNELGRID >= 0) whose wave mask is
// 0 or less goes into qstrmvolrt (mm) when with_channels is set; with lakes,
// that of every lake cell (LAKEGRID >= 1) into lake_inflort (mm). Every cell
// of the block, halo included. Ends with the halo exchange of h and (with
// refresh_inflow_halo) of qstrmvolrt. Collective.
void rtriver_cpl_drv(tavren::Array2<float> &h, tavren::Array2<float> &qstrmvolrt,
                     tavren::Array2<float> &lake_inflort, const tavren::Array2<float> &wave_mask,
                     int ixrt, int jxrt, const tavren::Array2<float> &RETDEPRT,
                     const tavren::Array2<int> &CHANNELGRID, const tavren::Array2<int> &LAKEGRID,
                     int nlakes, bool with_channels, bool refresh_inflow_halo = true);

// Number of overland sub-steps of a step: DT / DTRT_TER in single precision,
// truncated toward zero.
int overland_substeps(float DT, float DTRT_TER);

// One overland step of domain did when OVRTSWCRT is 1: infxsubrt becomes the
// ponded depth, then nsub sub-steps of wave imposition (waveFlag 1 of domain
// 1: ::wave_drv), transfer (with OVERBANK not 0 or URBMINORD 1 or more the
// bank exchange's node-based ::rtriver_cpl_drv, else the plain one below),
// scheme and running maxima; the fluxes become means over DT and infxsubrt
// is cleared. Collective.
void overlandrouting_drv(int did);

// The same step on fields, sizes and settings passed as arguments (DT is the
// land time step), with no OVRTSWCRT test; infxsubrt is left as it came.
// waveFlag is still that of domain 1. Collective.
void overlandrouting(float DT, float DTRT_TER, int RT_OPTION, int ixrt, int jxrt,
                     const tavren::Array3<float> &dist, const tavren::Array2<float> &infxsubrt,
                     tavren::Array2<float> &sfcheadsubrt, tavren::Array2<float> &maxsfchead,
                     tavren::Array2<float> &accmaxsfchead, const tavren::Array2<float> &RETDEPRT,
                     const tavren::Array2<float> &OVROUGHRT, tavren::Array2<float> &QBDRYRT,
                     float &QBDRYTRT, const tavren::Array2<float> &TOPOGRAPHY,
                     const tavren::Array3<int> &so8RT_D, tavren::Array2<float> &Q_SFCFLX_X,
                     tavren::Array2<float> &Q_SFCFLX_Y, tavren::Array2<float> &qstrmvolrt,
                     tavren::Array2<float> &lake_inflort, const tavren::Array2<int> &CHANNELGRID,
                     const tavren::Array2<int> &LAKEGRID, int nlakes, bool with_channels);

// Reports every negative value of a routing-grid field (leading dimension nx,
// sizes of domain 1) with its indices and the label. Never stops.
void checksfc(const tavren::Array2<float> &v, int nx, std::string_view label);

// Releases the work fields the schemes keep between calls (tests).
void clear_state();

} // namespace Vimo_distr_routing
