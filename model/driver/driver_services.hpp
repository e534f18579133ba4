#pragma once
// The routing model's entry points that the standalone interface calls.
// Their definitions live with the routing model's driver.

#include "support/array.hpp"

namespace module_HYDRO_drv {

// Sets up routing domain did for ntime steps (no land category arrays in a
// standalone run). Collective.
void hydro_ini(int ntime, int did, int ix0, int jx0);

// One routing step of domain did with the runoff factor and forcing mask of
// the routing-grid block. Collective.
void hydro_exe(int did, tavren::Array2<float> &factor, int forcingopt,
               tavren::Array2<float> &forcingMask);

// Reads the restart file named by RESTART_FILE of domain did. Collective.
void hydro_rst_in(int did);

} // namespace module_HYDRO_drv
