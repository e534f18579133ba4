// chancheck: makes the channel parameters of a segment file consistent
// downstream: roughness "CHMann_m" and side slope "CHAN_SS_m" never grow,
// bottom width "BOTWID_m" never shrinks; where a value stays equal while the
// stream order rises, the downstream one moves a tenth further. The file is
// edited through a copy renamed over it once the write succeeded.
//   chancheck seg_info.nc
#include <iostream>
#include <string>

#include "support/hydro_stop.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"
#include "tools/preparation/chancheck/checkriver.hpp"

int main(int argc, char **argv) {
    tools_common::start_tool();
    tools_common::print_narg(argc - 1);
    if (argc < 2) {
        std::cout << " check the consistency of the river parameters ... look through all nodes"
                  << std::endl;
        tools_common::fail("Usage: seg_info.nc ");
    }
    chancheck::checkriverdrv(std::string(tavren::trim_trailing(argv[1])));
    return 0;
}
