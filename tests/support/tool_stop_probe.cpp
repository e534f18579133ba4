// A tool-like program built on support alone (no MPI in its link line): it
// reads a netCDF file through support/netcdf, reports what it read, then stops
// through hydro_stop, whose default end must exit with a non-zero status.
//
//   tool_stop_probe <file.nc>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fpenv.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

int main(int argc, char **argv) {
    tavren::init_floating_point();
    if (argc < 2)
        hydro_stop("usage: tool_stop_probe <file.nc>");
    const auto f = tavren::NcFile::open(argv[1]);
    std::vector<float> hgt(6);
    f.get_var("HGT", hgt);
    tavren::msg_line("tool_stop_probe: HGT starts with " + std::to_string(hgt[0]));
    hydro_stop("tool_stop_probe: stopping after the read");
}
