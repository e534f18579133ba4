#pragma once
// module_waterbal: the per-segment water balance of the assimilation passes.
//
// During a pass every step's surface water input (mm on the routing grid) is
// summed cell by cell, in metres, halo included; after the pass the sums are
// averaged over the routing cells of each segment (seg_maskRt2d of the
// segment file) and every station of the pass loop gets the mean of its own
// segment (its link's mseg_l):
//
//   lobsbalance(i) = sum over owned cells c of segment s of acc_sfcwater(c)
//                    ----------------------------------------------------
//                            number of owned cells of segment s
//
// Only owned cells count (a halo cell belongs to the neighbour), so the sums
// are those of one process on any decomposition (8-byte sums in rank order:
// equal to rounding). Segments are 1..gnlinks; cells and stations with a
// segment outside that range take no part. lobsbalance starts at 0.0 (a
// station never evaluated counts as failed); balanceObs of rt_domain(1) is
// 9999.0 ("no balance") on every link but the stations'.
//
// Switched on by WATBALANCEOPT (module_dabe_data::watbalanceopt, read with
// NAMELIST_DAFACTOR): 0 nothing is allocated or done; 2 sets a balance not
// above WATBALANCEVAL to -999.0 (failed).

#include <span>
#include <vector>

#include "support/array.hpp"

namespace module_waterbal {

extern float cellarea;                      // DXRT * DXRT, m2
extern int ixrt, jxrt, nlinks, gnlinks;     // copies of rt_domain(1)
extern tavren::Array2<double> acc_sfcwater; // (ixrt, jxrt) m of water since the last evaluation
extern tavren::Array1<double> cvol0;        // (max(nlinks,1)) cvol / cellarea at set-up
extern tavren::Array1<double> accdischarge; // (max(lnumobs,1)) accumulated observed discharge

void clear_state();

// Set-up, evaluation and step without the WATBALANCEOPT test.
void balance_ini();
// acc_sfcwater += field / 1000 (the division in 4 bytes); field holds at
// least ixrt x jxrt values, i fastest. Local.
void accsfcwater(std::span<const float> field, int ixrt_in, int jxrt_in);
void run_calbalance(); // collective

// Adds this process's owned cells per segment: landwater(s) += acc_sfcwater,
// ncell(s) += 1 (gnlinks entries each, element 0 = segment 1). Collective
// (the segment mask is read on the I/O process and scattered).
void landwaterin(std::vector<double> &landwater, std::vector<double> &ncell);
// Sums landwater and ncell over all processes, sets lobsbalance and
// balanceObs, resets the accumulators. Collective.
void balance2obs(std::vector<double> &landwater, std::vector<double> &ncell);

// ---- the fuller budget's pieces (not called by the pass loop) ----
void accobsdisch();                          // accdischarge(i) += obspair(i, c) * OBSDT / cellarea
void calinivolume(std::vector<double> &vol); // vol(mseg_l(k)) += cvol0(k)
void caldischarge(std::vector<double> &x);   // x(segment of station i) -= accdischarge(i)
void calstreamin(std::vector<double> &x);    // x(m2seg_l of station i's link) += accdischarge(i)
void getseg(int &seg, int link);             // seg = mseg_l(link)

} // namespace module_waterbal

// The three entry points of the pass loop: each does nothing while
// WATBALANCEOPT is 0.
void drv_waterbini();                                                 // every process, once
void drv_waterbacc(std::span<const float> field, int ixrt, int jxrt); // every step, local
void drv_runwaterb();                                                 // after a pass, collective
