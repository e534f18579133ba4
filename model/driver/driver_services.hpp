#pragma once
// driver_services: procedures the routing driver calls that live in other
// modules (overland and subsurface routing, output and restart writers,
// the standalone interface's settings, the extension features). Each is
// declared here with the argument order the driver uses and defined in the
// driver_services*.cpp adapters. All are collective unless marked local.

#include <string>

#include "support/array.hpp"

namespace driver_services {

// ---- overland and subsurface routing ----
void disaggregateDomain_drv(int did);
void SubsurfaceRouting_drv(int did);
void overlandrouting_drv(int did);

// ---- restart files and output writers ----
void restart_in_nc(const std::string &name, int did);
void restart_in_bi(const std::string &name, int did);
void restart_out_nc(const std::string &name, int did);
void restart_out_bi(const std::string &name, int did);
void output_lsm(const std::string &name, int did);
// Routing-grid output with the (possibly masked) surface head of the step.
void output_rt(int did);
void sub_output_gw(int did);
void output_gw_diag(int did);
void mpp_output_chrt(int did, int record);
void mpp_output_chrt2(int did, int record);
void mpp_output_chrtgrd(int did);
void mpp_output_lakes(int did, int record);
void mpp_output_lakes2(int did, int record);
// Publishes every output file still open under its temporary name (a split
// not yet full), and waits until every file written behind is complete.
// Every process calls it once at the end of the run.
void close_outputs();
// Stops the run when an output file written behind failed; with wait, first
// waits for every queued write (see module_HYDRO_io::settle_outputs).
void settle_outputs(bool wait);

// ---- assimilation, flood, lake-management and wave features ----
void resetini();
void zorv_da_ini(int did);
void zorv_da_obsin(const std::string &date);
// Water-balance accumulation of the assimilation passes; nothing to do
// unless DABE of domain 1 is 1.
void drv_waterbacc(int did, const std::string &which);
void zorv_output_staticdata_drv();
void zorv_update_lake_sfch_drv();
void zorv_lake_lateral_in_drv();
void zorv_mpp_output_chrt_drv();
void zorv_output_lake_drv(const std::string &date, int nlakes);
void floodmsk2d_diag();
void waveobsin_drv(const std::string &date);
// Urban mask of the routing grid (urbanRt of domain 1).
void urbanflood_ini();

// The basin sums of model/extension/basin_sums.hpp: the sum of field over
// this process's own cells per positive id of idgrid (1..n, an id above n
// stops the run), summed over all processes in 8-byte reals; each id's total
// is written into out at every own cell whose CHANNELGRID is -1 or more and
// whose id is positive; then out's halo is exchanged.
void lndrt2river(const tavren::Array2<float> &field, tavren::Array2<float> &out,
                 const tavren::Array2<int> &CHANNELGRID, const tavren::Array2<int> &idgrid,
                 int ixrt, int jxrt, int n);

// ---- standalone interface (module_tavren) ----
// tavrenFlag unset: the standalone initialisation without the routing model.
void tavren_ini_standalone();
// Its forcing option (forcingopt) and forcing mask; null when not allocated.
int &standalone_forcingopt();
const tavren::Array2<float> *standalone_forcingmask();
// Its routing-grid runoff factor; null when not allocated.
const tavren::Array2<float> *standalone_factor();

} // namespace driver_services
