#pragma once
// The overland roughness calibration tool: per gauged station of
// "seg_info.nc", the roughness factor of the station's routing cells moves
// halfway toward its upper bound when the model had more water than
// observed ("bias.nc"), toward its lower bound when it had less, the value
// it leaves becoming the bound on that side.
//
// The roughness, its bounds and the last bias live in the roughness file
// named on the command line (dimensions ixrt, jxrt, nlinks; OVROUGHRTFAC,
// OVROUGHRTFAC_low, OVROUGHRTFAC_high over (jxrt, ixrt), bias_old over
// nlinks). A run without it creates it (1.0 between 0.2 and 5.0) and ends
// with "First time and create the new parm file. ". Every input is read
// before the roughness file and "flag_ovrough.txt" are replaced.

#include <string>

namespace module_rtparupdate {

void run(const std::string &rt_parm_file, const std::string &mask_file, int count_time,
         int max_opt);

} // namespace module_rtparupdate
