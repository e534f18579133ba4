// gaugeindex: the gauged links of a reach table as "station_list.txt", one
// line per link whose "gages" identifier is not blank, in file order:
// latitude, longitude, identifier, -9999.
//   gaugeindex RouteLink.nc
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

using tavren::NcFile;

// The width of one identifier: "gages" must have the shape (linkDim, 15), and the text buffer is
// cut by the same number.
constexpr std::size_t kGageLength = 15;

void gaugeindex(const std::string &file) {
    auto f = NcFile::try_open(file);
    if (!f)
        tools_common::fail("In get_file_dimension() - nf_inq_dimid: (cannot open " + file + ")");
    const auto n = f->inq_dimlen("linkDim");
    if (!n)
        tools_common::fail("In get_file_dimension() - nf_inq_dimid: (no dimension linkDim in " +
                           file + ")");
    std::vector<float> lat(*n), lon(*n);
    // One flat buffer for all identifiers: link k (from 0) starts at character k * 15, so link 2
    // takes characters 30 to 44.
    std::string gages(*n * kGageLength, ' ');
    try {
        // The shapes are checked before the reads, since the buffers above are sized from linkDim
        // alone.
        f->require_count("lat", *n);
        f->require_count("lon", *n);
        f->require_shape("gages", {*n, kGageLength});
        f->get_var("lat", lat);
        f->get_var("lon", lon);
        f->require_finite("lat", lat);
        f->require_finite("lon", lon);
        f->get_var("gages", gages);
        f->close();
    } catch (const tavren::NcError &e) {
        tools_common::fail(std::string("failed to read the reach table: ") + e.what());
    }
    // Lines go to a temporary; station_list.txt itself changes only at the commit, after the whole
    // list is written.
    tavren::OutputFile out("station_list.txt");
    std::ofstream os(out.temporary(), std::ios::binary);
    for (std::size_t k = 0; k < *n; ++k) {
        std::string id = gages.substr(k * kGageLength, kGageLength);
        // Text variables end at a NUL as well as in blanks.
        if (const auto z = id.find('\0'); z != std::string::npos)
            id.resize(z);
        // A view into id, which must therefore neither change nor go away until the line is
        // written.
        const std::string_view trimmed = tavren::trim_trailing(id);
        if (trimmed.empty())
            continue;
        os << (tavren::ListRecord() << lat[k] << "," << lon[k] << "," << trimmed << "," << -9999)
                  .str()
           << '\n';
    }
    // Closing flushes the last buffered lines, so the test after it also sees a late failure, such
    // as a full disk, before the commit.
    os.close();
    if (!os)
        tools_common::fail("failed to write station_list.txt");
    try {
        out.commit();
    } catch (const std::exception &e) {
        tools_common::fail(e.what());
    }
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    std::cout << (tavren::ListRecord() << "narg = " << argc - 1).str() << '\n';
    if (argc < 2)
        tools_common::fail("Usage: gaugeindex.exe RouteLink_NHDPLUS.nc");
    gaugeindex(std::string(tavren::trim_trailing(argv[1])));
    return 0;
}
