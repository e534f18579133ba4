// seamask: ends the channel network at the coast. Every channel cell
// ("CHANNELGRID" 0) of a routing-grid file whose "TOPOGRAPHY" is 0 or below
// stops being a channel cell (-9999). The file is edited in place through a
// copy renamed over it once the write and the close succeeded; a grid that
// cannot be read stops the tool before anything is written.
//   seamask FulldomFile
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

void output(const std::string &file, const std::vector<int> &channelgrid) {
    try {
        tavren::NcUpdateFile up(file);
        up.file().put_var("CHANNELGRID", channelgrid);
        up.commit();
    } catch (const std::exception &e) {
        tools_common::fail(std::string("seamask: failed to write CHANNELGRID: ") + e.what());
    }
}

void run(const std::string &file) {
    int ixrt = 0, jxrt = 0;
    tools_common::get_file_dimension0(file, "x", ixrt);
    tools_common::get_file_dimension0(file, "y", jxrt);
    for (const auto &[name, len] : {std::pair<const char *, int>{"x", ixrt}, {"y", jxrt}})
        if (len <= 0)
            tools_common::fail("seamask: the dimension " + std::string(name) + " of " + file +
                               " has length " + std::to_string(len) + ": the grid holds no cell; " +
                               file + " is unchanged");
    const auto n = static_cast<std::size_t>(ixrt) * static_cast<std::size_t>(jxrt);
    std::vector<float> topography(n);
    std::vector<int> channelgrid(n);
    // Both grids in the file's own row order: each cell's edit depends on that
    // cell alone, and the grid goes back as it was read.
    if (!tools_common::get2d_real("TOPOGRAPHY", topography, ixrt, jxrt, file))
        tools_common::fail("seamask: TOPOGRAPHY of " + file + " could not be read; " + file +
                           " is unchanged");
    if (!tools_common::get2d_int("CHANNELGRID", channelgrid, ixrt, jxrt, file))
        tools_common::fail("seamask: CHANNELGRID of " + file + " could not be read; " + file +
                           " is unchanged");
    // A NaN height is neither above nor at or below the sea: the cell's
    // channel would stay or go by accident of the comparison.
    tools_common::require_finite(topography, "TOPOGRAPHY", file, ixrt);
    for (std::size_t k = 0; k < n; ++k)
        if (channelgrid[k] == 0 && topography[k] <= 0.0f)
            channelgrid[k] = -9999;
    output(file, channelgrid);
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tools_common::print_narg(argc - 1);
    if (argc < 2) {
        std::cout << " update the channelgrid to be -9999 when elevation <= 0 " << std::endl;
        tools_common::fail("Usage: seamask.exe FulldomFile");
    }
    run(argv[1]);
    return 0;
}
