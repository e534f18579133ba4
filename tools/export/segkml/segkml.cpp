// segkml: the channel nodes of a segment file as numbered placemarks of a
// KML document, followed by the stations of an optional observation list.
//   segkml seg_info.nc outputFile order [obsFile]
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/export_readers.hpp"
#include "tools/common/kml.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace eio = tools_common::export_io;

// The node arrays of the segment file, each of the length of dimension "n".
std::vector<int> int_nodes(const std::string &file, const char *var, int n) {
    auto v = eio::get1d_int(file, var);
    if (static_cast<int>(v.size()) != n)
        tools_common::fail(std::string("variable ") + var + " of " + file + " holds " +
                           std::to_string(v.size()) + " values, dimension n is " +
                           std::to_string(n));
    return v;
}
std::vector<float> real_nodes(const std::string &file, const char *var, int n) {
    auto v = eio::get1d_real(file, var);
    if (static_cast<int>(v.size()) != n)
        tools_common::fail(std::string("variable ") + var + " of " + file + " holds " +
                           std::to_string(v.size()) + " values, dimension n is " +
                           std::to_string(n));
    return v;
}

void pro_hydro2kml_seg(const std::string &seg_file, const std::string &output_file, int order0,
                       const std::string &obs_file) {
    std::cout << " inFIle =" << seg_file << "\n outFile =" << output_file << '\n';
    // Every input is read before the output is opened.
    const int fcstn = eio::get_file_dimension(seg_file, "n");
    const auto lat = real_nodes(seg_file, "chlat", fcstn);
    const auto lon = real_nodes(seg_file, "chlon", fcstn);
    eio::require_finite(seg_file, "chlat", lat);
    eio::require_finite(seg_file, "chlon", lon);
    const auto order = int_nodes(seg_file, "order", fcstn);
    const auto lati = int_nodes(seg_file, "chanxi", fcstn);
    const auto loni = int_nodes(seg_file, "chanyj", fcstn);
    const auto stations = eio::procesobsfile(obs_file);
    tools_common::Kml kml({output_file});
    kml.dumphead();
    for (int k = 1; k <= fcstn; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (order[i] >= order0)
            kml.outputsingel(lat[i], lon[i], order[i], lati[i], loni[i], k);
    }
    eio::write_stations(kml, stations);
    kml.dumptail();
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    const int narg = argc - 1;
    tools_common::print_narg(narg);
    if (narg < 3) {
        std::cout << " Usage: seg_info.nc outputFile order obsFile(opt)" << std::endl;
        return tools_common::kExitFailure;
    }
    const int order = tools_common::read_int_arg(argv[3], 3);
    pro_hydro2kml_seg(argv[1], argv[2], order, narg >= 4 ? argv[4] : "");
    return 0;
}
