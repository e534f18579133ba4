#pragma once
// A stand-in for the routing model behind the standalone interface: hydro_ini
// decomposes both grids and allocates the land-grid inputs of a step;
// hydro_exe records, for every step, this process's land-grid input and the
// runoff factor it was handed. Tests set the configuration hydro.namelist
// would give through `fake::config` before tavren_ini runs.
#include <vector>

#include "model/config/module_namelist.hpp"
#include "support/array.hpp"

namespace fake {

struct Config {
    int aggfactrt = 2;
    float factorin = 1.0f;
    int dabe = 0;
    int syserrout = 0;
};

struct Step {
    std::vector<float> infxsrt, soldrain, rainrate; // own land cells, i fastest
    std::vector<float> factor;                      // the routing block handed in
    std::string olddate;                            // the standalone date of the step
};

extern Config config;
extern std::vector<Step> steps;
// rst_swc: RSTRT_SWC as the last restart read saw it (-1 before any).
extern int ini_calls, rst_calls, rst_swc;

void reset();

} // namespace fake
