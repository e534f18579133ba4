#pragma once
// module_parupdate_auto: the magnitude adjustment of runoff factors between
// passes, and the runoff-factor field it feeds.
//
// Every station m of the pass loop keeps a runoff factor factor1d(m) in a
// bracket [factor1d_low, factor1d_high]; after a pass the factor moves half
// way toward the bound that corrects the pass's error and the old factor
// becomes the opposite bound (4-byte reals):
//
//   too much water:  high := f;  f := (low + f) * 0.5
//   too little:      low  := f;  f := (f + high) * 0.5
//
// The error is the modelled against the observed peak of the evaluation
// window, or, where a peak time is missing (m_phase < -989 or
// o_phase < -998), the change of the mean bias since the last adjustment.
// Stations that failed the water balance, whose fourth pair column is
// missing (also: fewer than four columns), whose observed peak is not above
// OBS_MAX0 or whose flows are too flat for PEAKMAXMIN keep their factor.
//
// Set-up bracket (mag_ini), from the factor field sampled at the station's
// channel cell: low = max(FACTOR1DLOW, f - DIS_DFACTOR f); f raised to
// FACTOR1DLOW; high = min(FACTOR1DHIGH, f + DIS_DFACTOR f).
//
// Lake outflow corrections (OBSLAKEWEIG not 0): a station that reaches the
// reference choice first clears every pending lake mark, then, when it moves
// its factor, marks the lakes of its segment with (error / lakes of the
// segment) x OBSLAKEWEIG. The stations act in global station order, each
// once (by the process that owns its link), and every process replays the
// same sequence on its copy of the lake arrays, so the pending corrections
// are the same on every process and for any process count.
//
// Field update (output, after every adjustment that moved a factor on any
// process): every routing cell whose seg_maskRt2d equals a station's link id
// takes that station's factor (a later station of the same id wins), lake
// cells (LAKEGRID > 0) 1.0; with forcing options 3 and 13 a cell at or above
// FACTOR1DHIGH gets forcing mask 0.0 and factor 0.1. The field in memory is
// used as it is; "factor.nc" gets it bounded to [FACTOR1DLOW, FACTOR1DHIGH]
// (FACTOR1DLOW prevailing), through a copy renamed on commit. With MAGADJOPT
// 2 a station whose basin had no runoff in the pass's last step (the basin
// total of the runoff flag at its channel cell not positive) first goes back
// to its set-up factor.
//
// The factor field and forcing mask belong to the standalone driver
// (module_tavren::factor, forcingmask, forcingopt), which hands them in.

#include "support/array.hpp"

namespace module_parupdate_auto {

// Per local station (allocated by mag_ini when the process has stations).
extern tavren::Array1<float> factor1d, factor1d0, factor1d_old, factor1d_low, factor1d_high;
extern tavren::Array1<float> bias_old, v_model_max_old, magnitude_diff;
extern tavren::Array1<int> lake2seg; // (NLAKES) segment of each lake
// Stations whose factor the last adjustment moved; after output the sum over
// all processes (each station counted once).
extern int refkdtflag;

void clear_state();

// The driver's runoff-factor field of this process's routing block, its
// forcing mask and option, and (MAGADJOPT 2) the basin totals of the runoff
// flag on the same block (null otherwise).
struct FactorField {
    tavren::Array2<float> &factor;
    tavren::Array2<float> &forcingmask;
    int forcingopt = 0;
    const tavren::Array2<float> *basin_runoff = nullptr;
};

// Set-up, once before the first pass, every process (reads "lake2seg" of the
// segment file when the domain has lakes).
void mag_ini(const tavren::Array2<float> &factor);
// One adjustment after a pass, then output. Every process, collective.
void mag_darun(FactorField &field);
// The bisection step over this process's stations and the lake corrections.
// Collective when the domain has lakes.
void createnewpar();
// The field update and "factor.nc". Collective.
void output(FactorField &field);

// The bracket steps of station m.
void decrease(int m);
void increase(int m);

} // namespace module_parupdate_auto
