#include "model/driver/hydro_finish.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "model/driver/driver_services.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

void hydro_finish() {
    // Output files whose split is not full yet get their final names now,
    // and the I/O process waits for every file written behind it.
    driver_services::close_outputs();
    // A failure there stops the run through hydro_stop, which also ends the
    // processes waiting here: no process reports success before the I/O
    // process has published every output.
    module_mpp_land::mpp_land_sync();
    tavren::msg_line("The model finished successfully.......");
    tavren::msg_stream().flush();
    std::cout.flush();
    // Every process reaches the end of the run here.
    module_mpp_land::mpp_land_sync();
    module_mpp_land::mpp_land_finalize();
    std::exit(0);
}

void check(std::string_view message) {
    const std::string name = "check." + std::to_string(60 + module_mpp_land::my_id);
    {
        std::ofstream os(name, std::ios::app);
        os << ' ' << tavren::trim_trailing(message) << '\n';
    }
    // Debugging aid: every process calls it at the same point.
    module_mpp_land::mpp_land_sync();
}
