// Probe for the real stop of the routing-grid reader on 2 processes: asked
// for "XLAT" in a file that has only "XLAT_M", the I/O process writes its two
// lines and the fatal stop ends both processes.
#include <cstdio>
#include <vector>

#include "model/extension/zorv_ncio.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/fpenv.hpp"
#include "support/messages.hpp"

int main() {
    tavren::init_floating_point();
    module_mpp_land::mpp_land_init();
    char name[32];
    std::snprintf(name, sizeof name, "diag_hydro.%05d", module_mpp_land::my_id);
    tavren::open_message_file(name);
    int nx = 2, ny = 2;
    module_mpp_land::mpp_land_par_ini(1, nx, ny, 2);
    std::vector<float> block(static_cast<std::size_t>(module_mpp_land::local_rt_nx) *
                             static_cast<std::size_t>(module_mpp_land::local_rt_ny));
    get2d_real_rt_lnd_mp("XLAT", block, module_mpp_land::local_rt_nx, module_mpp_land::local_rt_ny,
                         "grids.nc");
    tavren::msg_line("survived the stop");
    return 0;
}
