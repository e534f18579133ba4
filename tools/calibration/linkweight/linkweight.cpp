// linkweight avFile weightFile opt
#include <string>
#include <vector>

#include "support/messages.hpp"
#include "tools/calibration/linkweight/module_av2weight.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

// Turns the third of exactly three arguments into a number and passes all three to
// module_av2weight::run, under run_guarded, whose value is the exit status.
int main(int argc, char **argv) {
    tools_common::start_tool();
    namespace tc = tools_common;
    const std::vector<std::string> args(argv + 1, argv + argc);
    tc::print_narg(static_cast<int>(args.size()));
    if (args.size() != 3) {
        tc::usage_stop({"Usage: avFile  weightFile(weight1d.nc)  opt(1:qlink, 2qstrmvolrt)",
                        "default files are: seg_info.nc "});
    }
    // Only 2 selects the QSTRMVOLRT grid; any other number, not just 1, takes streamflow points
    // mapped through m2seg.
    const int opt = tc::read_int_arg(args[2], 3);
    tavren::msg_record("opt = ", opt);
    return tc::run_guarded([&] { module_av2weight::run(args[0], args[1], opt); });
}
