#include "tools/common/tool_stop.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "support/hydro_stop.hpp"

namespace tools_common {

void hydro_stop(std::string_view message) {
    std::cout << " Stoped du to " << tavren::trim_trailing(message) << std::endl;
    std::exit(kStopCode);
}

void fail(std::string_view message, int code) {
    std::cout.flush();
    std::cerr << ' ' << message << std::endl;
    std::exit(code == 0 ? kExitFailure : code);
}

} // namespace tools_common
