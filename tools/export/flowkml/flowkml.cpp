// flowkml: the points of a channel point output as numbered placemarks of a
// KML document, with their grid cells from a segment file, followed by the
// stations of an observation list, which also make up "obs.kml".
//   flowkml inFile outputFile order seg_info.nc obsFile
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/export_readers.hpp"
#include "tools/common/kml.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace eio = tools_common::export_io;

template <class T>
std::vector<T> points(const std::string &file, const char *var, std::vector<T> v, int n) {
    if (static_cast<int>(v.size()) != n)
        tools_common::fail(std::string("variable ") + var + " of " + file + " holds " +
                           std::to_string(v.size()) + " values, dimension recNum is " +
                           std::to_string(n));
    return v;
}

// Point k takes the grid cell of the segment file's k-th node; points past
// the file's nodes keep -99, and nodes past the points are not used.
void processsegfile(const std::string &seg_file, std::vector<int> &ii, std::vector<int> &jj) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(seg_file, ec))
        return;
    const auto x = eio::get1d_int(seg_file, "chanxi");
    const auto y = eio::get1d_int(seg_file, "chanyj");
    // The two name one cell per node: lists of different lengths pair no node.
    if (x.size() != y.size())
        tools_common::fail("the segment file " + seg_file + ": chanxi holds " +
                           std::to_string(x.size()) + " values, chanyj " +
                           std::to_string(y.size()));
    for (std::size_t k = 0; k < ii.size() && k < x.size(); ++k)
        ii[k] = x[k];
    for (std::size_t k = 0; k < jj.size() && k < y.size(); ++k)
        jj[k] = y[k];
}

// The other way to give points their cells, which the tool does not take: a
// grid "index" (dimensions "x", "y", no row reversal) naming the point of
// each cell; cell (i, j) goes to point p = index(i, j) when 0 < p <= fcstn.
[[maybe_unused]] void processgridfile(const std::string &grid_file, std::vector<int> &ii,
                                      std::vector<int> &jj) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(grid_file, ec))
        return;
    const int nx = eio::get_file_dimension(grid_file, "x");
    const int ny = eio::get_file_dimension(grid_file, "y");
    std::vector<int> index(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    eio::get2d_int(grid_file, "index", index);
    const int fcstn = static_cast<int>(ii.size());
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            const int p = index[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
            if (p > 0 && p <= fcstn) {
                ii[static_cast<std::size_t>(p - 1)] = i;
                jj[static_cast<std::size_t>(p - 1)] = j;
            }
        }
}

void pro_hydro2kml_drv(const std::string &in_file, const std::string &output_file, int order0,
                       const std::string &seg_file, const std::string &obs_file) {
    std::cout << " inFIle =" << in_file << "\n outFile =" << output_file << '\n';
    const int fcstn = eio::get_file_dimension(in_file, "recNum");
    // The streamflow is read (a point file without it is refused) but not
    // written: the placemarks show position, order and cell.
    points(in_file, "streamflow", eio::get1d_real(in_file, "streamflow"), fcstn);
    const auto lat = points(in_file, "latitude", eio::get1d_real(in_file, "latitude"), fcstn);
    const auto lon = points(in_file, "longitude", eio::get1d_real(in_file, "longitude"), fcstn);
    const auto order = points(in_file, "order", eio::get1d_int(in_file, "order"), fcstn);
    eio::require_finite(in_file, "latitude", lat);
    eio::require_finite(in_file, "longitude", lon);
    std::vector<int> ii(static_cast<std::size_t>(fcstn), -99), jj(ii);
    processsegfile(seg_file, ii, jj);
    const auto stations = eio::procesobsfile(obs_file);
    tools_common::Kml kml({output_file, "obs.kml"});
    kml.dumphead();
    for (int k = 1; k <= fcstn; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (order[i] >= order0)
            kml.outputsingel(lat[i], lon[i], order[i], ii[i], jj[i], k);
    }
    eio::write_stations(kml, stations);
    kml.dumptail();
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    if (argc - 1 != 5) {
        std::cout << " Usage: inFile outputFile order seg_info.nc, obsFile(or dumy)" << std::endl;
        return tools_common::kExitFailure;
    }
    const int order = tools_common::read_int_arg(argv[3], 3);
    pro_hydro2kml_drv(argv[1], argv[2], order, argv[4], argv[5]);
    return 0;
}
