// Stops through the tools' hydro_stop with the message of its argument.
#include "tools/common/tool_stop.hpp"

int main(int argc, char **argv) {
    tools_common::hydro_stop(argc > 1 ? argv[1] : "");
}
