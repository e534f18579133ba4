#pragma once
// Earlier form of the routing-grid output (".RTOUT_DOMAIN"): surface head,
// its maxima, the flood masks, the channel inflow and the boundary flux, with
// LATITUDE/LONGITUDE in place of coordinates, and one line per call of the
// total channel-inflow volume appended to "qstrmvolrt_accum.txt". Nothing in
// the program calls it. Collective: every process calls it at the same point.
// Files follow the gridded-output conventions (module_HYDRO_io_output_gw2d.hpp).

#include <span>
#include <string>
#include <string_view>

namespace module_HYDRO_io {

// Fields are local routing blocks (ixrt x jxrt); dist_lrt is (ixrt, jxrt, 9)
// with the cell areas in plane 9.
void output_rt_old(int igrid, int split_output_count, int ixrt, int jxrt, std::string_view date,
                   std::span<const float> sfcheadsubrt, std::span<const float> maxsfchead,
                   std::span<const float> accmaxsfchead, std::span<const float> floodmsk2d,
                   std::span<const float> floodmsk2d_acc, std::span<const float> qstrmvolrt,
                   std::span<const float> qbdryrt, std::span<const float> latitude,
                   std::span<const float> longitude, const std::string &geo_finegrid_flnm,
                   std::span<const float> dist_lrt);

// Publishes its open file (end of the run); I/O process.
void close_output_rt_old();
void clear_output_rt_old_state();

} // namespace module_HYDRO_io
