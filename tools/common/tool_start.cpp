/*
 * Prepares floating-point state first, then the signal handling that the output writers rely on.
 */
#include "tools/common/tool_start.hpp"

#include <csignal>

#include "support/fpenv.hpp"
#include "support/output_file.hpp"

namespace tools_common {

void start_tool() {
    tavren::init_floating_point();
    std::signal(SIGXFSZ, SIG_IGN);
    tavren::remove_temporaries_on_signals();
}

} // namespace tools_common
