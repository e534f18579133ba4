// stationkml: every interval-th point of a channel point output whose stream
// order reaches a threshold, as placemarks of a KML document.
//   stationkml inFile outputFile order interval
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/export_readers.hpp"
#include "tools/common/kml.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace eio = tools_common::export_io;

// Hands the array back unchanged once its length equals recNum. The selection loop indexes
// latitude, longitude and order with one shared k and no bounds check, so each of them has to pass
// through here first.
template <class T>
std::vector<T> points(const std::string &file, const char *var, std::vector<T> v, int n) {
    if (static_cast<int>(v.size()) != n)
        tools_common::fail(std::string("variable ") + var + " of " + file + " holds " +
                           std::to_string(v.size()) + " values, dimension recNum is " +
                           std::to_string(n));
    return v;
}

void pro_hydro2kml_drv1(const std::string &in_file, const std::string &output_file, int order0,
                        int interval0) {
    std::cout << " inFIle =" << in_file << "\n outFile =" << output_file << '\n';
    const int fcstn = eio::get_file_dimension(in_file, "recNum");
    // The returned values are dropped: streamflow is read only so that a wrong length stops the
    // run.
    points(in_file, "streamflow", eio::get1d_real(in_file, "streamflow"), fcstn);
    const auto lat = points(in_file, "latitude", eio::get1d_real(in_file, "latitude"), fcstn);
    const auto lon = points(in_file, "longitude", eio::get1d_real(in_file, "longitude"), fcstn);
    eio::require_finite(in_file, "latitude", lat);
    eio::require_finite(in_file, "longitude", lon);
    const auto order = points(in_file, "order", eio::get1d_int(in_file, "order"), fcstn);
    // The document is created after the last input check, so a rejected input stops the run before
    // this point.
    tools_common::Kml kml({output_file});
    kml.dumphead();
    // The counter counts qualifying points only.
    int c = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (order[k] < order0)
            continue;
        // With an interval of 3 the 3rd, 6th and 9th qualifying points are written, not the 1st.
        // An interval of 1 or less writes each qualifying point, and fewer qualifying points than
        // the interval give a document without placemarks.
        if (++c >= interval0) {
            kml.outputsingel_station(lat[k], lon[k], order[k]);
            c = 0;
        }
    }
    kml.dumptail();
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    if (argc - 1 != 4) {
        std::cout << " Usage: inFile outputFile order interval(jump points)" << std::endl;
        return tools_common::kExitFailure;
    }
    const int order = tools_common::read_int_arg(argv[3], 3);
    const int interval = tools_common::read_int_arg(argv[4], 4);
    pro_hydro2kml_drv1(argv[1], argv[2], order, interval);
    return 0;
}
