// Probe for the real fatal stop and normal end, run under mpiexec by CTest.
//   stop_probe stop   : rank 1 (rank 0 alone) stops with a message while the
//                       others wait at a barrier; every process must end.
//   stop_probe finish : every process ends normally through hydro_finish.
// Each process writes its messages to diag_hydro.<rank, five digits>.
#include <cstdio>
#include <string>

#include "model/driver/hydro_finish.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/fpenv.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

int main(int argc, char **argv) {
    tavren::init_floating_point();
    module_mpp_land::mpp_land_init();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "finish")
        hydro_finish();
    char name[32];
    std::snprintf(name, sizeof name, "diag_hydro.%05d", module_mpp_land::my_id);
    tavren::open_message_file(name);
    const int culprit = module_mpp_land::numprocs > 1 ? 1 : 0;
    if (module_mpp_land::my_id == culprit)
        hydro_stop("probe: forcing file missing   ");
    module_mpp_land::mpp_land_sync();
    tavren::msg_line("survived the stop");
    return 0;
}
