#pragma once
// module_HYDRO_io, output half: the channel output in station/time layout
// (one station per link, one time per file) and the groundwater bucket output
// (one file per model step).
//
// Conventions of module_HYDRO_io_output_grid.hpp: collective drivers gather
// each array once to the I/O process, which alone writes; files are written
// under a temporary name and renamed when complete; a failed netCDF call stops
// the run naming the file and the variable.
//
// Channel networks (CHANNEL_OPTION):
//   1 or 2: reaches of the reach list, contiguous blocks per process; station
//           s is reach s of the list (gnlinksl stations);
//   3:      grid-channel nodes, gathered by map_l2g; station s is global link
//           s (gnlinks stations).

#include <span>
#include <string_view>

#include "support/array.hpp"

namespace module_HYDRO_io {

// Every process. All arrays are per local link (per reach in the reach
// forms); qlink holds both flow columns. dt, k and nlinksl are not used.
// Collective: both network forms gather in a fixed order.
void mpp_output_chrt2(int gnlinks, int gnlinksl, std::span<const int> map_l2g, int igrid,
                      int split_output_count, int nlinks, std::span<const int> order,
                      std::string_view sincedate, std::string_view olddate,
                      std::span<const float> link_lon, std::span<const float> link_lat,
                      std::span<const float> hlink, std::span<const float> cvol,
                      std::span<const float> link_elev, const tavren::Array2<float> &qlink,
                      float dt, int k, int nlinksl, int channel_option,
                      std::span<const int> link_id, std::span<const float> link_qlat, int iocflag,
                      std::span<const float> link_vel, std::span<const float> accLndRunOff,
                      std::span<const float> accQLateral, std::span<const float> accStrmvolrt,
                      std::span<const float> accBucket, int udmp_opt);

// I/O process only: writes the file from global arrays of at least the
// station count (qlink: N x 2). Reads out_counts, OUT_DT, the start date of
// domain 1 (time: output_time_value). sincedate, dt and k are not used.
void output_chrt2(int igrid, int split_output_count, int gnlinks, std::span<const int> order,
                  std::string_view sincedate, std::string_view olddate, std::span<const float> lon,
                  std::span<const float> lat, std::span<const float> hlink,
                  std::span<const float> cvol, std::span<const float> elev,
                  const tavren::Array2<float> &qlink, float dt, int k, int gnlinksl,
                  int channel_option, std::span<const int> link_id, std::span<const float> qlat,
                  int iocflag, std::span<const float> vel, std::span<const float> accLndRunOff,
                  std::span<const float> accQLateral, std::span<const float> accStrmvolrt,
                  std::span<const float> accBucket, int udmp_opt);

// Every process: gathers the buckets of domain did (by global bucket number
// with CHANNEL_OPTION 3, by reach otherwise) and has the I/O process write
// the bucket file named after the model date. The "basin" dimension holds
// every value the gather delivers: gnumbasns with CHANNEL_OPTION 3,
// gnlinksl otherwise.
void output_gw_diag(int did);

// The file from arrays already gathered, on whichever process calls it; no
// communication. sincedate is not used. Its time is that of date, seconds
// since domain 1's start date (a file per model step, each with its time).
void output_gw_netcdf(int igrid, int split_output_count, int n, std::string_view sincedate,
                      std::string_view date, std::span<const int> ids,
                      std::span<const float> inflow, std::span<const float> outflow,
                      std::span<const float> level);

} // namespace module_HYDRO_io
