#pragma once
// The runoff-parameter calibration tool's state and operations: per gauged
// segment, refkdt (land grid), the runoff factor ("factor.nc") and the
// overland roughness ("rt_parm.nc") move one bisection step toward agreement
// of modelled and observed flow ("bias.nc").
//
// The state between iterations lives in files only: the runoff-parameter
// file named on the command line (values, bounds, the last iteration's bias
// and peak), "factor.nc" and "rt_parm.nc". A run without the runoff-parameter
// file creates it and ends with "First time and create the new parm file. ".
// Every input is read and checked before any file is written; each written
// file goes through a temporary copy renamed over it at the end.
//
// Node arrays are 1-based over the nodes of "seg_info.nc"; grids are
// (i, j), i fastest, as the files hold them (no row flip).

#include <string>

#include "support/array.hpp"

namespace module_parupdate_auto {

using tavren::Array1;
using tavren::Array2;

// Sizes.
extern int nlinks, obs_num, ix, jx, ixrt, jxrt;

// Per node.
extern Array1<int> obsindex, order, seg2m, m_phase, o_phase;
extern Array1<float> refkdt1d, refkdt1d_low, refkdt1d_high, refkdt1d_old;
extern Array1<float> factor1d, factor1d_low, factor1d_high, factor1d_old;
extern Array1<float> bias0, bias, v_model_max, v_obs_max, bias_old, v_model_max_old;
extern Array1<float> magnitude_diff, phase_diff, botwid, chan_ss, chmann;

// Land grid and routing grid.
extern Array2<float> refkdt2d;
extern Array2<int> lndmask;
extern Array2<float> factor2d, ovroughrtfac, ovroughrtfac_low, ovroughrtfac_high, ovroughrtfac_old;
extern Array2<int> rtmask;

// Settings.
extern float refkdt1dlow, refkdt1dhigh, factor1dlow, factor1dhigh, drefkdt1d, dfactor1d,
    dovroughrtfac, dbias0, dqlink0;
extern int refkdtflag, maxopt, counttime, roughopt, water_balance;

// File names.
extern std::string lnd_parm_file, par_mask_file;

void run(int water_balance);
void init(int water_balance);
void getdim();
void allocatearr();
void readparnc();
void readpartbl();
void readchantbl();
void readbias();
void createparmnc();
void output();
void output_rt();

// The bisection (module_parupdate_adjust.cpp).
void anaopt();
void anaopt_flag();
void createnewpar();
void createnewpar_bal();

} // namespace module_parupdate_auto
