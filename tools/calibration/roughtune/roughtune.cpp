// roughtune rt_parm_file parMaskFile countTime maxOpt
#include <string>
#include <vector>

#include "tools/calibration/roughtune/module_rtparupdate.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

// Turns four command-line arguments into one roughness calibration step. A count_time of 1 or less
// makes the step set fresh bounds around the current values; larger numbers continue with the
// stored ones. A max_opt of 0 compares bias, any other number compares peaks. Both numbers are
// parsed before run_guarded starts the work.
int main(int argc, char **argv) {
    tools_common::start_tool();
    namespace tc = tools_common;
    const std::vector<std::string> args(argv + 1, argv + argc);
    tc::print_narg(static_cast<int>(args.size()));
    if (args.size() != 4) {
        tc::usage_stop({"Usage: rt_parm_file parMaskFile countTime(1...) maxOpt",
                        "default files are: seg_info.nc bias.nc GENPARM.TBL",
                        "output: update lnd_parm_file", "countTime: first Time check is 1 ",
                        "maxOpt, 0:use bias, 1: use peak value  "});
    }
    const int count_time = tc::read_int_arg(args[2], 3);
    const int max_opt = tc::read_int_arg(args[3], 4);
    return tc::run_guarded([&] { module_rtparupdate::run(args[0], args[1], count_time, max_opt); });
}
