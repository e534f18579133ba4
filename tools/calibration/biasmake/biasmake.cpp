// biasmake model_output_File obs_File bias_reset_in dateOut
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "tools/calibration/biasmake/module_createbias.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

// Takes exactly four arguments, logs them and hands them to module_createbias::run, which does all
// the file work; the value run_guarded gives back becomes the exit status.
int main(int argc, char **argv) {
    tools_common::start_tool();
    namespace tc = tools_common;
    const std::vector<std::string> args(argv + 1, argv + argc);
    tc::print_narg(static_cast<int>(args.size()));
    if (args.size() != 4) {
        tc::usage_stop({"Usage: model_output_File  obs_File bias_reset_in(1: reset the bias0 to be "
                        "0) dateOut(yyyymmddhhMM)",
                        "bias_reset = 1, will be used for mass balance estimation for DA windown. ",
                        "default files are: seg_info.nc "});
    }
    // Trims only the logged copies: run gets the date as typed and does its own trimming, or
    // fitting to 12 characters, for the file names.
    auto trimmed = [](const std::string &s) { return std::string(tavren::trim_trailing(s)); };
    tavren::msg_record("arg 1 = ", trimmed(args[0]));
    tavren::msg_record("arg 2 = ", trimmed(args[1]));
    // Only 1 restarts the window, zeroing bias0, biaslake0, num_bias0 and v_model_max; with any
    // other integer the means go on from the counts held in bias.nc.
    const int reset = tc::read_int_arg(args[2], 3);
    tavren::msg_record("arg 3 = ", trimmed(args[2]));
    tavren::msg_record("** bias_reset_in = ", reset, "tmpStr = ", trimmed(args[2]));
    tavren::msg_record("arg 4 = ", trimmed(args[3]));
    // The date names the pair and lake texts: a blank one would write
    // "            .pair.txt" and a hidden ".lakeobs.txt".
    if (args[3].find_first_not_of(" \t") == std::string::npos)
        tc::fail("argument 4, the date dateOut (yyyymmddhhMM), is empty");
    return tc::run_guarded([&] { module_createbias::run(reset, args[0], args[1], args[3]); });
}
