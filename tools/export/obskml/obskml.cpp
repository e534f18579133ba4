// obskml: the stations of an observation list as red placemarks of a KML
// document.
//   obskml outputFile obsFile
#include <iostream>
#include <string>

#include "tools/common/export_readers.hpp"
#include "tools/common/kml.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

void pro_obs2kml(const std::string &output_file, const std::string &obs_file) {
    const auto stations = tools_common::export_io::procesobsfile(obs_file);
    tools_common::Kml kml({output_file});
    kml.dumphead();
    tools_common::export_io::write_stations(kml, stations);
    kml.dumptail();
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    const int narg = argc - 1;
    tools_common::print_narg(narg);
    if (narg != 2) {
        std::cout << " Usage: outputFile obsFile(station_list.txt)" << std::endl;
        return tools_common::kExitFailure;
    }
    pro_obs2kml(argv[1], argv[2]);
    return 0;
}
