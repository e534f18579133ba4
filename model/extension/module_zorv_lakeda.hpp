#pragma once
// module_zorv_lakeda: lake-parameter assimilation. With LAKEDASWITCH 1 (group
// WATERMANAGEMENT, module_zorv_lake.hpp) the grid channel drivers route each
// lake that holds an observed outflow again and again within one channel
// sub-step; between trials the end step moves the outlet parameters by
// bisection toward the observation:
//
//   flag := 1
//   repeat { zorv_lakeda_start; levelpool; zorv_lakeda_end(flag) } while flag < 0
//
// End step of lake k, d = observed - modelled outflow:
//   no observation (< 0): flag unchanged (the trials end);
//   |d| <= minlakeo (2 m3/s): flag 1, the observation is used up (-999);
//   LAKEIADJSWITCH 1: qlakei := max(qlakei + d, 0);
//   both parameters of one outlet past their caps (WeirC > 10 and WeirL >
//   500, or OrificeC > 10 and OrificeA > 500): bisection on the level, capped
//   at LkMxE (above it: level := LkMxE, flag 1, observation used up; else
//   flag -9999);
//   otherwise flag -1 and the lower outlet moves: the weir (WeirC then WeirL,
//   caps 10 and 500) when OrificeE > WeirE, else the orifice (OrificeA then
//   OrificeC, caps 500 and 10).
// Bisection step bisearch(d, x, lo, hi, cap): nothing when hi > cap; d > 0:
// lo := x, then x := 2x, hi := x when x >= hi, else x := x + (hi - x) / 2;
// d <= 0: hi := x, then x := x / 2, lo := x when lo >= x, else x := x - (x -
// lo) / 2. Both bounds start at the value of the first start step and persist
// for the run.
//
// A lake has at most max_trials trials in one sub-step: the last one ends
// with a warning and the observation used up, and the lake keeps the outlet
// parameters and the level it had routed to (an observation it cannot reach
// drove an orifice to an area of 1e-30 that stayed shut for the run).
//
// Start step: the first call of the run (per process) prints " initialized
// the module module_zorv_lakeDa ..... " and takes the initial levels and the
// bounds. The trials of one sub-step route that sub-step again with other
// parameters, so each starts from the level the lake had at the sub-step's
// first trial: with LAKEIADJSWITCH 0 every trial, with any other value every
// trial after a parameter change (a trial after a level change starts from
// the level the end step chose). Put back at the run's initial level in every
// sub-step, a lake never drained and released water it did not have (2 % of
// the water in without any observation); routed again from the level of the
// trial before, it lost its outflow once a trial while the channel got it
// once.
//
// Table "LAKEPARM.TBL.Update" (I/O process, every channel sub-step while the
// switch is 1, after the drivers merged the outlet parameters by ownership):
// line 1 the first line of "LAKEPARM.TBL" without trailing blanks, after one
// blank; then row k of that table, (I6, 11F14.7), with WeirC, WeirL,
// OrificeC and OrificeA (columns 4, 5, 7, 8) of lake k. Written under a
// temporary name and renamed; a missing "LAKEPARM.TBL" gives one warning a
// run, a table with a short or unreadable row a warning, and no file then.

#include "support/array.hpp"

namespace module_zorv_lakeda {

inline constexpr int max_trials = 100;
inline constexpr const char *table_in = "LAKEPARM.TBL";
inline constexpr const char *table_out = "LAKEPARM.TBL.Update";

extern bool initialized;
extern int nlakes;
extern tavren::Array1<double> resht;              // initial levels
extern tavren::Array1<double> minresht, maxresht; // bounds of the level
extern tavren::Array1<float> minweirc, maxweirc, minweirl, maxweirl;
extern tavren::Array1<float> minorificec, maxorificec, minorificea, maxorificea;
extern tavren::Array1<int> trials; // trials of the current sub-step, per lake
// Per lake, at the first trial of the current sub-step: the level and the
// outlet parameters.
extern tavren::Array1<double> substep_resht;
extern tavren::Array1<float> substep_weirc, substep_weirl, substep_orificec, substep_orificea;
extern float maxweirc0, maxweirl0, maxorificec0, maxorificea0, minlakeo;

// Back to the state before the first start step (tests).
void clear_state();

// The copies and bounds of the first start step.
void lakeini(int nlakes, const tavren::Array1<double> &resht, const tavren::Array1<float> &WeirC,
             const tavren::Array1<float> &WeirL, const tavren::Array1<float> &OrificeC,
             const tavren::Array1<float> &OrificeA);

} // namespace module_zorv_lakeda

// One bisection step (see above).
void bisearch(float d, float &x, float &lo, float &hi, float cap);
void bisearch(float d, double &x, double &lo, double &hi, double cap);

// zorv_lakeda_start, zorv_lakeda_end and zorv_lakeda_out are declared with
// the drivers' other hooks in model/routing/channel_routing_hooks.hpp.
