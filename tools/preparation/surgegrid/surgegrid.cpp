// surgegrid: storm-surge or wave heights at scattered points gridded into a
// wave-height file for the model's wave forcing, spread over the sea, low
// land or channels by the extension option.
//   surgegrid geo_file Full_domFile stormTxtFile out_netcdf_file aggregation_factor extOpt
#include <iostream>
#include <string>

#include "support/hydro_stop.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"
#include "tools/preparation/surgegrid/module_stormsurge.hpp"

int main(int argc, char **argv) {
    tools_common::start_tool();
    const int narg = argc - 1;
    tools_common::print_narg(narg);
    if (narg < 6) {
        for (const char *l :
             {"process the wave height file.", "extOpt, 0: the mask only stay in ocean. ",
              "extOpt, 0: WaveH will stay in ocean.",
              "extOpt, 1: extend the mask to all areas lower than the wave height. ",
              "extOpt, 1: waveH will stay in ocean. ",
              "extOpt, 2: WaveH will extend to all river and mask will stay in ocean.",
              "extOpt, 3: WaveH and mask will extend to all river.",
              "extOpt, 4: WaveH and mask will extend to all low area.",
              "mask will disable the channel lateral input. ",
              "stormTxtFile format: lat lon wave_height"})
            std::cout << ' ' << l << '\n';
        tools_common::fail("Usage: geo_file, Full_domFile stormTxtFile out_netcdf_file "
                           "aggregation_factor extOpt");
    }
    const int factor = tools_common::read_int_arg(argv[5], 5);
    const int ext_opt = tools_common::read_int_arg(argv[6], 6);
    auto name = [](const char *s) { return std::string(tavren::trim_trailing(s)); };
    module_stormsurge::drivestorm(name(argv[1]), name(argv[2]), name(argv[3]), name(argv[4]),
                                  factor, ext_opt);
    return 0;
}
