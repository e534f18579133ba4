// poolsheet: a netCDF lake table to the text table "LAKEPARM.TBL" (header and
// one line per lake; the weir height is LkMxH + 1). Only tables that carry
// "LkMxH" and "alt" are converted.
//   poolsheet LAKEPARM.nc
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/output_file.hpp"
#include "tools/common/lakeparm_table.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

// The arrays are parallel: index k stands for the same lake in each of them, and the row loop at
// the end joins them back into one line per lake.
int main(int argc, char **argv) {
    tools_common::start_tool();
    if (argc - 1 != 1) {
        std::cout << " Usage: poolsheet.exe LAKEPARM.nc\n transfer the nc file into LAKEPARM.TBL"
                  << std::endl;
        // The code below reads argv[1] unconditionally, so it relies on this call ending the
        // program.
        tools_common::stop_with_code(tools_common::kStopCode);
    }
    const std::string file = argv[1];
    int n = 0;
    // nlakes sizes every array; with a count of 0 both the finiteness checks and the row loop have
    // nothing to do.
    tools_common::get_file_dimension0(file, "nlakes", n);
    const auto count = static_cast<std::size_t>(n);
    std::vector<int> lake_id(count);
    std::vector<double> LkArea(count), LkMxH(count), WeirC(count), WeirL(count), OrificeC(count),
        OrificeA(count), OrificeE(count);
    std::vector<float> lat(count), lon(count), alt(count);
    // Everything is read before the table is opened.
    tools_common::get_1d_netcdf_int(file, "lake_id", lake_id);
    tools_common::get_1d_netcdf_real8(file, "LkArea", LkArea);
    tools_common::get_1d_netcdf_real8(file, "LkMxH", LkMxH);
    tools_common::get_1d_netcdf_real8(file, "WeirC", WeirC);
    tools_common::get_1d_netcdf_real8(file, "WeirL", WeirL);
    tools_common::get_1d_netcdf_real8(file, "OrificeC", OrificeC);
    tools_common::get_1d_netcdf_real8(file, "OrificeA", OrificeA);
    tools_common::get_1d_netcdf_real8(file, "OrificeE", OrificeE);
    tools_common::get_1d_netcdf_real(file, "lat", lat);
    tools_common::get_1d_netcdf_real(file, "lon", lon);
    tools_common::get_1d_netcdf_real(file, "alt", alt);
    // A NaN or an infinity has no place in the table's fixed columns (it
    // would print as asterisks): refuse it, naming variable and lake.
    auto finite = [&](const char *var, const auto &values) {
        // The message counts elements from 1, so a bad value at k = 0 is reported as element 1.
        for (std::size_t k = 0; k < values.size(); ++k)
            if (!std::isfinite(values[k]))
                tools_common::fail("variable " + std::string(var) + " of " + file + ": element " +
                                   std::to_string(k + 1) + " is " + std::to_string(values[k]) +
                                   ", not a finite number");
    };
    finite("LkArea", LkArea);
    finite("LkMxH", LkMxH);
    finite("WeirC", WeirC);
    finite("WeirL", WeirL);
    finite("OrificeC", OrificeC);
    finite("OrificeA", OrificeA);
    finite("OrificeE", OrificeE);
    finite("lat", lat);
    finite("lon", lon);
    finite("alt", alt);
    // Rows go to the temporary name first; commit() is reached only after the stream has closed
    // without error.
    tavren::OutputFile out("LAKEPARM.TBL");
    // Binary mode keeps '\n' as a single byte on platforms that would otherwise expand it.
    std::ofstream os(out.temporary(), std::ios::binary);
    os << tools_common::lakeparm_header() << '\n';
    for (std::size_t k = 0; k < count; ++k) {
        tools_common::LakeRow row;
        // Rows keep the order of the netCDF file; lake numbers are neither sorted nor checked for
        // duplicates.
        row.lake = lake_id[k];
        row.LkArea = LkArea[k];
        row.LkMxH = LkMxH[k];
        row.WeirC = WeirC[k];
        row.WeirL = WeirL[k];
        // The weir height is derived, not read: an LkMxH of 12.5 gives a WeirH of 13.5.
        row.WeirH = LkMxH[k] + 1.0;
        row.OrificeC = OrificeC[k];
        row.OrificeA = OrificeA[k];
        row.OrificeE = OrificeE[k];
        row.lat = lat[k];
        row.lon = lon[k];
        row.elevation = alt[k];
        os << tools_common::lakeparm_line(row) << '\n';
    }
    // Closing flushes the buffered rows, so a full disk may show up only here; testing the stream
    // before the close would miss that.
    os.close();
    if (!os)
        tools_common::fail("failed to write LAKEPARM.TBL");
    try {
        out.commit();
    } catch (const std::exception &e) {
        tools_common::fail(e.what());
    }
    return 0;
}
