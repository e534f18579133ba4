// gridkml: the channel cells of a routing-grid file whose stream order
// reaches a threshold, as KML placemarks, rows from the south, columns from
// the west.
//   gridkml inFile outputFile order
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "tools/common/export_readers.hpp"
#include "tools/common/kml.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace eio = tools_common::export_io;

// Every field must be there: the export of a grid without one would be empty
// or carry the readers' fill values as data. (The real reader also takes a
// name with "_M" appended.)
void require_fields(const std::string &file) {
    auto f = tavren::NcFile::try_open(file);
    if (!f)
        tools_common::fail("gridkml: cannot open " + file);
    for (const std::string v : {"TOPOGRAPHY", "LATITUDE", "LONGITUDE"})
        if (!f->has_var(v) && !f->has_var(v + "_M"))
            tools_common::fail("gridkml: " + file + " has no variable " + v);
    for (const char *v : {"CHANNELGRID", "STREAMORDER"})
        if (!f->has_var(v))
            tools_common::fail("gridkml: " + file + " has no variable " + v);
}

// A field the reader could not fill (another shape, say) holds its fill
// values: exported, they would show as elevations and positions, or select
// no cell at all.
template <class T, class Read>
std::vector<T> field(const std::string &file, const char *var, int ix, int jx, Read read) {
    std::vector<T> v(static_cast<std::size_t>(ix) * static_cast<std::size_t>(jx));
    if (!read(var, std::span<T>(v), ix, jx, file))
        tools_common::fail("gridkml: " + file + ": " + var +
                           " cannot be read as a grid of y = " + std::to_string(jx) +
                           " by x = " + std::to_string(ix) + "; nothing written");
    return v;
}

void full2kml_drv(const std::string &in_file, const std::string &output_file, int order0) {
    std::cout << " inFIle =" << in_file << "\n outFile =" << output_file << '\n';
    const int ixrt = eio::get_file_dimension(in_file, "x");
    const int jxrt = eio::get_file_dimension(in_file, "y");
    require_fields(in_file);
    const auto topography =
        field<float>(in_file, "TOPOGRAPHY", ixrt, jxrt, tools_common::readfulldom_real2d);
    const auto lat =
        field<float>(in_file, "LATITUDE", ixrt, jxrt, tools_common::readfulldom_real2d);
    const auto lon =
        field<float>(in_file, "LONGITUDE", ixrt, jxrt, tools_common::readfulldom_real2d);
    const auto channelgrid =
        field<int>(in_file, "CHANNELGRID", ixrt, jxrt, tools_common::readfulldom_int2d);
    const auto order =
        field<int>(in_file, "STREAMORDER", ixrt, jxrt, tools_common::readfulldom_int2d);
    // The placemarks show these three: a NaN or an infinity is no position.
    for (const auto &[var, values] : {std::pair{"TOPOGRAPHY", &topography},
                                      std::pair{"LATITUDE", &lat}, std::pair{"LONGITUDE", &lon}})
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                const float v = (*values)[static_cast<std::size_t>(j - 1) * ixrt + (i - 1)];
                if (!std::isfinite(v))
                    tools_common::fail("gridkml: " + in_file + ": " + var + " at cell (" +
                                       std::to_string(i) + ", " + std::to_string(j) +
                                       ", rows counted from the south) is " + std::to_string(v) +
                                       ", not a finite number");
            }
    tools_common::Kml kml({output_file});
    kml.dumphead();
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            const auto k = static_cast<std::size_t>(j - 1) * ixrt + (i - 1);
            if (order[k] >= order0 && channelgrid[k] >= 0)
                kml.outputsingle(lat[k], lon[k], order[k], topography[k], i, j);
        }
    kml.dumptail();
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    if (argc - 1 != 3) {
        std::cout << " Usage: inFile outputFile order \n inFIle is the Fulldom file. \n"
                     " outputFile is *.kml   file. \n order: >= order points will be outputed. "
                  << std::endl;
        return tools_common::kExitFailure;
    }
    const int order = tools_common::read_int_arg(argv[3], 3);
    full2kml_drv(argv[1], argv[2], order);
    return 0;
}
