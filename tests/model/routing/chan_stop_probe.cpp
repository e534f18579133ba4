// Ends through a real fatal stop: "coefficients" routes a channel element with
// a zero roughness; "table" reads the channel parameter table in a directory
// that has none. Either way the run must end with a non-zero status.
#include <mpi.h>

#include <array>
#include <string_view>

#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_channel_routing.hpp"
#include "model/routing/module_vimo_chan_param_init_rt.hpp"
#include "support/fpenv.hpp"

int main(int argc, char **argv) {
    tavren::init_floating_point();
    module_mpp_land::mpp_land_init();
    const std::string_view mode = argc > 1 ? argv[1] : "coefficients";
    if (mode == "table") {
        std::array<float, 50> bw{}, hl{}, ss{}, mn{};
        module_vimo_chan_param_init_rt::mpp_chan_parm_init(bw, hl, ss, mn);
    } else {
        float qdc = 0.0f, vel = 0.0f;
        module_channel_routing::submuskingcunge(qdc, vel, 1, 5.0f, 5.0f, 5.0f, 0.0f, 300.0f, 0.001f,
                                                1000.0f, 0.0f, 1.0f, 5.0f);
    }
    MPI_Finalize();
    return 0;
}
