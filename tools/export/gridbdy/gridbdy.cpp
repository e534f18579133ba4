// gridbdy: a channel point output of a parent run of this model to boundary
// inflows on the edge of a child domain. Its "mapping.nc" gives for every
// child edge position the parent record ("fcstIndex") and a weight.
//   gridbdy inFile outFile
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/boundary_file.hpp"
#include "tools/common/export_readers.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace eio = tools_common::export_io;

// Passes the list through when it holds n values and ends the tool otherwise. The loop below
// indexes several lists with one counter, so this check is what keeps those accesses in range.
template <class T>
std::vector<T> sized(std::vector<T> v, int n, const char *var, const std::string &file) {
    if (static_cast<int>(v.size()) != n)
        tools_common::fail(std::string("variable ") + var + " of " + file + " holds " +
                           std::to_string(v.size()) + " values, expected " + std::to_string(n));
    return v;
}

// Each child position takes the flow of one parent record times its weight, with no sum over
// records: fcstIndex 3, weight 0.5 and a third flow of 20 give 10. Inputs are read and checked
// before the output is written.
void pro_nesting_grd_drv(const std::string &in_file, const std::string &out_file) {
    std::cout << " inFIle =" << in_file << "\n outFile =" << out_file << '\n';
    const std::string map_file = "mapping.nc";
    int gridnum = 0, fcstn = 0;
    tools_common::get_file_dimension0(map_file, "childNodeNum", gridnum);
    tools_common::get_file_dimension0(in_file, "recNum", fcstn);
    std::cout << " fcstn = " << fcstn << " gridNum= " << gridnum << std::endl;
    const auto fcstdata =
        sized(eio::get1d_real(in_file, "streamflow"), fcstn, "streamflow", in_file);
    const auto weight = sized(eio::get1d_real(map_file, "weight"), gridnum, "weight", map_file);
    eio::require_finite(in_file, "streamflow", fcstdata);
    eio::require_finite(map_file, "weight", weight);
    const auto ci = sized(eio::get1d_int(map_file, "ci_grid"), gridnum, "ci_grid", map_file);
    const auto cj = sized(eio::get1d_int(map_file, "cj_grid"), gridnum, "cj_grid", map_file);
    const auto index = sized(eio::get1d_int(map_file, "fcstIndex"), gridnum, "fcstIndex", map_file);
    // A record the parent run left unwritten holds its fill value, not a flow.
    const auto unwritten = eio::fill_marks(in_file, "streamflow", fcstdata);
    std::vector<float> qstream(static_cast<std::size_t>(gridnum));
    for (std::size_t i = 0; i < qstream.size(); ++i) {
        // fcstIndex counts from 1. A value outside 1..fcstn names no parent record, and the
        // position then takes -9999.
        if (index[i] >= 1 && index[i] <= fcstn) {
            const auto p = static_cast<std::size_t>(index[i] - 1);
            // Tested before the product, because a fill value times a weight would look like an
            // ordinary number.
            if (unwritten[p]) {
                std::cout << " k = " << i + 1 << " fcst index = " << index[i]
                          << " streamflow is its fill value" << '\n';
                qstream[i] = -9999.0f;
            } else {
                qstream[i] = fcstdata[p] * weight[i];
            }
        } else {
            std::cout << " k = " << i + 1 << " fcst index = " << index[i] << '\n';
            // The position keeps its place in the list, so that qstream stays aligned with ci and
            // cj.
            qstream[i] = -9999.0f;
        }
    }
    // The three lists share one order and the length gridnum; positions without a flow are passed
    // on too, as -9999.
    tools_common::write_boundary_file(out_file, qstream, ci, cj);
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    if (argc - 1 != 2) {
        std::cout << " Usage: gridbdy inFile outFile" << std::endl;
        return tools_common::kExitFailure;
    }
    pro_nesting_grd_drv(argv[1], argv[2]);
    return 0;
}
