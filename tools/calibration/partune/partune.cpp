// partune lnd_parm_file parMaskFile countTime roughOpt water_balance
#include <string>
#include <vector>

#include "tools/calibration/partune/module_parupdate_auto.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

// Runs one calibration step of the runoff parameters from five command-line arguments. Four of
// them go into globals of module_parupdate_auto, which must be set before m::run starts; only
// water_balance is passed as an argument. Any other argument count takes the usage exit, so
// args[0] to args[4] exist below it. The result of run_guarded becomes the exit status.
int main(int argc, char **argv) {
    tools_common::start_tool();
    namespace tc = tools_common;
    const std::vector<std::string> args(argv + 1, argv + argc);
    tc::print_narg(static_cast<int>(args.size()));
    if (args.size() != 5) {
        tc::usage_stop({"Usage: lnd_parm_file parMaskFile countTime(1...) water_balance",
                        "default files are: seg_info.nc bias.nc GENPARM.TBL",
                        "output: update lnd_parm_file", "countTime: first Time check is 1 ",
                        "water_balance: 1 using water balance to adjust parameters"});
    }
    namespace m = module_parupdate_auto;
    m::lnd_parm_file = args[0];
    m::par_mask_file = args[1];
    m::counttime = tc::read_int_arg(args[2], 3);
    m::roughopt = tc::read_int_arg(args[3], 4);
    const int water_balance = tc::read_int_arg(args[4], 5);
    return tc::run_guarded([&] { m::run(water_balance); });
}
