#pragma once
// module_hydrostorm: wave forcing on the surface water, configured by the
// group HYDRO_WAVE of "hydro.namelist" (WAVESWITCH, FORCDT, INDIR).
//
// Every run that performs the routing set-up reads the group, so it must be
// present. This build carries the set-up's reading of the group; a run that
// switches wave forcing on (WAVESWITCH not 0) is refused at start-up, naming
// the key, since the wave files are not read yet.

#include <string>

#include "support/array.hpp"

namespace module_hydrostorm {

extern int waveswitch;
extern float forcdt;
extern std::string indir; // 252 characters
extern bool iniflag;

void clear_state();

} // namespace module_hydrostorm

// Reads HYDRO_WAVE, sets waveFlag of domain 1 (and DOMAIN_MSK_OPT 0 when the
// wave forcing is on). Acts once per run. Every process reads the file.
void waveini_drv(int ix, int jx, int ixrt, int jxrt, const std::string &date, float dtstep,
                 tavren::Array2<float> &elevation);
