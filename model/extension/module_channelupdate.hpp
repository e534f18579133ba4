#pragma once
// module_channelupdate: the calibration settings of the pass loop and the
// phase adjustment of channel parameters between passes.
//
// Set-up (channel_ini, once per run, every process, collective): the group
// NAMELIST_DAFACTOR of "hydro.namelist", the per-order channel parameters of
// "CHANPARM.TBL" and their limits ("CHANPARM_MINMAX.TBL", else 0.125x and
// 4x), the segment number of every link (segment file variables "seg" and,
// with WATBALANCEOPT > 0, "to_seg"), and per link a working copy of bottom
// width, side slope and roughness with the bounds the bisection may use:
//
//   p_low  = max(p_low0(order),  v - CHAN_DFACTOR v)
//   p_high = min(p_high0(order), v + CHAN_DFACTOR v)
//
// Phase adjustment (channel_darun, after a pass, every process, collective):
// each process judges its own stations (peak timing, or with COROPTION 1 the
// lag-one correlations), marks the links of late (+1, make faster) or early
// (-1, make slower) stations; the marks are summed and gathered over all
// processes, every process bisects side slope and roughness of the marked
// segments on its own links, and the I/O process rewrites "BOTWID_m",
// "CHAN_SS_m" and "CHMann_m" of the segment file.
//
//   bisection, mark +1:  high := v;  v := (low + high) / 2
//              mark -1:  low  := v;  v := (low + high) / 2
//
// Series: column k of a station's pairs is the observation time k - 1
// intervals before the last one of the pass (a smaller k is later); the
// window is k = 1 .. ntse of module_dabialoop. Phase index: k > 0 an interior
// peak, -k an interior trough, -999 none ("interior": 1 < k < ntse).
//
// Per-order arrays hold stream orders 1..10 (element o for order o); an order
// outside 1..10 on a link stops the set-up, as does a table of more than 10
// rows. The per-segment bias update of the same module (bias2m) lives in its
// own source file.

#include <span>
#include <string>
#include <vector>

#include "support/array.hpp"

namespace module_channelupdate {

inline constexpr int max_order = 10;

// ---- settings of NAMELIST_DAFACTOR (a key not given stays 0) ----
extern float dis_dfactor;  // DIS_DFACTOR; set to 1 at set-up when not > 0
extern float chan_dfactor; // CHAN_DFACTOR
extern float factor1dlow;  // FACTOR1DLOW (also nlst_rt(1).FACTOR1DLOW)
extern float factor1dhigh; // FACTOR1DHIGH (also nlst_rt(1).FACTOR1DHIGH)
extern float peakmaxmin;   // PEAKMAXMIN
extern int phaseadjopt;    // PHASEADJOPT
extern int magadjopt;      // MAGADJOPT (also nlst_rt(1).MAGADJOPT)
extern int coroption;      // COROPTION; forced to 0 when PHASEADJOPT is 0
// Per stream order, 10 elements each (1-based by order).
extern tavren::Array1<int> dmophase, dphase;                                    // DMOPHASE, DPHASE
extern tavren::Array1<float> dqlink0, obs_max0, dqlink0min, dbias0, cor0, dcor; // DQLINK0 ...

// ---- per-order tables (10 elements, allocated by allocatearr) ----
extern tavren::Array1<float> botwid0, chan_ss0, chmann0;
extern tavren::Array1<float> botwid_low0, botwid_high0, chan_ss_low0, chan_ss_high0, chmann_low0,
    chmann_high0;

// ---- per local link (nlinks elements, one when the process has none) ----
extern tavren::Array1<float> botwid, chan_ss, chmann;
extern tavren::Array1<float> botwid_low, botwid_high, chan_ss_low, chan_ss_high, chmann_low,
    chmann_high;
extern tavren::Array1<int> movesign; // +1 faster, -1 slower, 0 unchanged

// ---- per local station (lnumobs elements; not allocated without stations,
// except cor_old, which then has one element) ----
extern tavren::Array1<float> v_obs_max, v_obs_min; // positive extremes of the observed window
extern tavren::Array1<float> dqlink_thresh;        // flow-range threshold, 0 at set-up
extern tavren::Array1<float> v_model_max;          // largest positive model flow of the window
extern tavren::Array1<float> bias;                 // mean model - observed where both > 0
extern tavren::Array1<int> bias_count;             // number of those steps, 0 at set-up
extern tavren::Array1<float> cor_old;              // zero-lag correlation at the last mark, -99

// Stations marked by the last phase check, summed over all processes.
extern int adjustflag;

void clear_state();

// ---- set-up ----
// Every process, collective (see the header comment). Stops through
// hydro_stop on a missing or unreadable NAMELIST_DAFACTOR, a missing or bad
// "CHANPARM.TBL", a bad "CHANPARM_MINMAX.TBL", a table over 10 rows, a link
// order outside 1..10, the correlation method with ntse <= 2 (its
// correlations need three times), and a segment-file variable that does not
// hold gnlinks values.
void channel_ini();
// Allocates and initialises the per-link, per-station and per-order arrays;
// nothing when module_dabe_data::mseg_l exists.
void allocatearr();
// "CHANPARM.TBL" into the per-order parameters and default limits (0.125x,
// 4x); readchantblmm also overwrites the limits from "CHANPARM_MINMAX.TBL"
// when it exists (else the warning). Every process reads them itself.
void readchantbl();
void readchantblmm();
// Working copies of Bw, ChSSlp, MannN of rt_domain(1) and the bounds per link.
void setphaseini();

// Extremes of the positive values of v(1..n) (later index on ties; -999 and
// 9999 and indices -999 without one); diff = vmax - vmin, 0 when
// dqlink_thresh(m) exceeds it.
void getminmaxdiff(std::span<const float> v, int n, float &diff, float &vmin, float &vmax,
                   int &kmin, int &kmax, int m);
// Row j of a pair array, columns 1..n (the series the checks scan).
std::vector<float> series_row(const tavren::Array2<float> &a, int j, int n);

// ---- phase check (this process's stations; no communication) ----
void checkphaser(); // correlation method (COROPTION 1)
// The correlation method's first scan alone: statistics and phase indices,
// no marks (nothing in the program calls it).
void checkphaseonly();
void checkphase(); // peak-timing method
// Pearson's coefficient of x and y (NaN for a constant series); stops
// through hydro_stop when the lengths differ or are 0.
float calc_r(std::span<const float> x, std::span<const float> y);
// The direction rule: +1, -1, or 0 (no mark). mod1, mod2: model flow at the
// last and second-last time; obs2, obs3: observed flow at the second-last
// and third-last time.
int adjustment_direction(int o, int m, float mod1, float mod2, float obs2, float obs3);
// adjustment_direction for station s; a mark sets movesign of the station's
// link and adds 1 to adjustflag.
void adjustment(int s, int o, int m);
// The correlation method's decision for one station: mark +1 (cor_fast beats
// cor), -1 (cor_slow beats it), 0; the message it prints.
struct CorrelationDecision {
    int mark;
    const char *message;
};
CorrelationDecision correlation_direction(float cor, float cor_fast, float cor_slow, float cor0_o,
                                          float dcor_o, float cor_old_s);
void move_fast(int s);
void move_slow(int s);
// Bisects side slope and roughness of every local link in the segment of each
// marked global link (marks(g) for g = 1..n, element 0 = link 1), in global
// link order, then copies them into ChSSlp and MannN of rt_domain(1).
void changephase(int n, std::span<const int> marks);
// One bisection step of value v in [low, high] (mark +1 or -1).
void bisect(float &v, float &low, float &high, int mark);

// ---- update between passes (every process, collective) ----
// Check, sum adjustflag, and when any station is marked: bisection and the
// rewrite of the segment file (I/O process, through a copy renamed on
// commit).
void channel_darun();
// The sum, bisection and rewrite on the marks as they stand.
void output();

} // namespace module_channelupdate
