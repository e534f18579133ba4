// flowpick: one text per station of a station list holding the station's
// modelled streamflow at the validation date, taken from a channel output of
// one value per station. Texts are named by the date, the station and the
// forecast hour; an existing text is never overwritten.
//   flowpick input_file station_list.txt validationDate fcstHr
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/fixed_width.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace tc = tools_common;

void readqlink_drv(const std::string &infile, const std::string &stationlist, int fcsthr,
                   const std::string &vdate) {
    std::cout << " vDate = " << vdate << " vDate_in=" << vdate << '\n';
    if (!tc::file_exists(stationlist))
        tc::fail("Error: stationList  file does not exist. ");
    if (!tc::file_exists(infile))
        tc::fail("Error: input netcdf  file does not exist. ");
    int m = 0;
    tc::get_file_dimension0(infile, "station", m);
    std::vector<float> qlink(static_cast<std::size_t>(m));
    tc::get_1d_netcdf_real(infile, "streamflow", qlink);
    // A NaN or infinity would be written as a row of asterisks that passes
    // for a flow too large for its field; checked before any text is written.
    tavren::NcFile::open(infile).require_finite("streamflow", qlink);
    std::ifstream in = tc::open_text(stationlist, "the station list");
    tavren::FreeFormatReader r(in, stationlist);
    long line = 0;
    for (;;) {
        float a = 0, b = 0;
        int stationid = 0;
        try {
            if (!r.more_records())
                break;
            r.read(a, b, stationid);
            ++line;
        } catch (const tavren::TextReadError &e) {
            tc::fail("read error in " + stationlist + ": " + e.what());
        }
        if (stationid < 1 || stationid > m) {
            std::cout << " station index " << stationid << " of line " << line << " of "
                      << stationlist << " is outside 1.." << m << "; skipped" << '\n';
            continue;
        }
        std::string name = vdate + "_" + std::to_string(stationid) + "_";
        name += fcsthr < 0 ? "0_ana.txt" : std::to_string(fcsthr) + "_fcst.txt";
        if (tc::file_exists(name)) {
            std::cout << ' ' << name << " exist, not create a new one." << '\n';
            continue;
        }
        std::cout << " output file is " << name << '\n';
        tavren::OutputFile out(name);
        {
            std::ofstream os(out.temporary());
            // (F8.2, I8, 1X, I4, 1X, A12): the date right-aligned, or its first
            // 12 characters.
            const std::string date = vdate.size() > 12 ? vdate.substr(0, 12) : vdate;
            os << tavren::fixed_real(qlink[static_cast<std::size_t>(stationid - 1)], 8, 2)
               << tavren::fixed_int(stationid, 8) << ' ' << tavren::fixed_int(fcsthr, 4) << ' '
               << tavren::right_text(date, 12) << '\n';
            if (!os)
                tc::fail("failed to write " + name);
        }
        out.commit();
    }
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tc::print_narg(argc - 1);
    if (argc - 1 < 4) {
        std::cout << " Extract the streamflow for the selected stations.\n"
                     " If the fcstHr is negative, it will be analysis. Otherwise, it will be "
                     "forecast. "
                  << std::endl;
        tc::fail("Usage: input_file station_list.txt validationDate fcstHr");
    }
    const int fcsthr = tc::read_int_arg(argv[4], 4);
    const std::string vdate(tavren::trim_trailing(argv[3]));
    std::cout << " vDate = " << vdate << '\n';
    return tc::run_guarded([&] {
        readqlink_drv(std::string(tavren::trim_trailing(argv[1])),
                      std::string(tavren::trim_trailing(argv[2])), fcsthr, vdate);
    });
}
