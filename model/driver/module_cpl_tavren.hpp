#pragma once
// module_cpl_tavren: entry points for a host model that drives the routing.
//
// ncpl counts the steps of the coupling cycle, cpl_counts is its length in
// routing steps (CPLTIME / DT, at least 1). tavrecpl1 splits each routing
// cell's surface head h before the aggregation into p (left in sfcheadsubrt,
// handed to the land grid) and k (kept in sfcheadcplrt), p + k = h;
// tavrecpl2 puts k back afterwards.
//
// The drv_ twins are what the routing model itself calls; they do exactly
// what their module procedures do.

#include "support/array.hpp"

namespace module_cpl_tavren {

extern int ncpl;
extern int cpl_counts;
void clear_state();

// Local: the coupling interval in steps for CPLTIME and DT.
int coupling_steps(float CPLTIME, float DT);

void ini_cpl_tavren();
void tavren_cpl_exe();
// Collective (two halo exchanges). factor may be null.
void tavrecpl1(int ixrt, int jxrt, const tavren::Array2<float> *factor);
void tavrecpl2();
// Local. Uses the standalone interface's runoff factor; without one the
// factor counts as 1 (nothing is left unrouted) and nothing changes.
void update_smc();

} // namespace module_cpl_tavren

void drv_ini_cpl_tavren();
void drv_tavrecpl1(int ixrt, int jxrt, const tavren::Array2<float> *factor);
void drv_tavrecpl2();
void drv_update_smc();
