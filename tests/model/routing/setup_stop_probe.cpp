// Ends through a real fatal stop of the routing set-up: a configuration with
// SUBRTSWCRT 2, whose subsurface arrays would never be allocated. Every
// process reaches the stop; the run must end with a non-zero status.
#include <mpi.h>

#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_RT.hpp"
#include "support/fpenv.hpp"

int main() {
    tavren::init_floating_point();
    module_mpp_land::mpp_land_init();
    auto &nl = module_namelist::nlst_rt(1);
    nl.rtFlag = 1;
    nl.SUBRTSWCRT = 2;
    nl.OVRTSWCRT = 1;
    nl.CHANRTSWCRT = 1;
    module_RT::check_routing_switches(1);
    MPI_Finalize();
    return 0;
}
