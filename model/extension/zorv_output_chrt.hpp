#pragma once
// Channel output in station layout with flood fields (CHRTOUT_DOMAIN 1), and
// the node permutations it shares with the static-data output.
//
// At every output time of a channel run every process calls
// zorv_mpp_output_chrt_drv: each per-node field of domain 1 is gathered to
// the I/O process at its model index (map_l2g), put into the order of the
// global node number l_gid, and written by output_chrt0 as one classic-format
// file per output time, YYYYMMDDhhmm.CHRTOUT_DOMAIN<IGRID>, one entry per node
// along "size" (i = 1..gnlinks in l_gid order):
//
//   dimensions: size = gnlinks; time = 1; id_len = 11
//   float latitude(size), longitude(size), altitude(size)
//   float streamflow(size)          missing_value = _FillValue = -9999
//   float streamflow2d(time, size)  never written: its fill value
//   float streamflowMax(size)       largest flow since the previous output
//   float acc_streamflowMax(size)   largest flow of the run
//   float head(size), cvolume(size)
//   int order(size), chFloodMsk(size), chFloodMsk_acc(size)   (-9999 masks
//       unless OVERBANK > 0)
//   int sta(size)                   i; coordinates = "lat lon"
//   char station_id(size, id_len)   never written
//   int time(time)                  (out_counts - 1) x 60 x OUT_DT, seconds
//                                   since the start date
//
// The gathered arrays are prefilled with -9999 and l_gid must number the
// nodes 1..gnlinks once each (checked on every call: the run stops naming
// the first number that breaks it). The file is written under a temporary
// name and renamed when complete; a failed write stops the run naming the
// file and the variable.
//
// Statistics: when "stat_out_stream.txt" exists in the working directory, one
// line per gauge of "stat.txt" (a skipped first line, then records "k x y
// name") is appended to it: k (I8), x, y (F12.5), the streamflow of node k
// (F12.2), the twelve-digit date, the stream order of node k (I3) and the
// name right-justified in 80 characters, blank-separated (144 characters). A
// gauge whose k names no node is skipped with a warning; a record that cannot
// be read ends the reading.

#include <span>
#include <string>
#include <string_view>

// In-place permutation: for i = 1..n with 1 <= map(i) <= n, v(map(i)) takes
// the old v(i); other entries are dropped and positions no map value names
// keep their contents. Values are moved bit for bit.
void chrt_io_switch_int(std::span<int> v, std::span<const int> map, int n);
void chrt_io_switch_real(std::span<float> v, std::span<const int> map, int n);

// Collective: hands domain 1's channel fields to mpp_output_chrt0.
void zorv_mpp_output_chrt_drv();

// Collective. Gathers, reorders, updates the maxima in place (run maximum :=
// larger of run and interval maximum, then the interval maximum restarts from
// 0 on every local node) and writes on the I/O process.
void mpp_output_chrt0(int gnlinks, std::span<const int> map_l2g, int nlinks,
                      std::span<const int> order, std::string_view date,
                      std::span<const float> chlon, std::span<const float> chlat,
                      std::span<const float> hlink, std::span<const float> cvol,
                      std::span<const float> node_elev, std::span<const float> qlink,
                      std::span<float> streamflowMax, std::span<float> acc_streamflowMax,
                      std::span<const int> l_gid, int igrid);

// I/O process: writes the file of gathered arrays (l_gid order). split: the
// output count at which the file is closed (the gather passes 1).
void output_chrt0(int igrid, int split, int gnlinks, std::span<const int> order,
                  std::string_view date, std::span<const float> chlon, std::span<const float> chlat,
                  std::span<const float> hlink, std::span<const float> cvol,
                  std::span<const float> node_elev, std::span<const float> qlink,
                  std::span<const float> streamflowMax, std::span<const float> acc_streamflowMax,
                  std::span<const int> chFloodMsk, std::span<const int> chFloodMsk_acc);

namespace zorv_output_chrt {

// One line of "stat_out_stream.txt" (144 characters).
std::string stat_line(int k, float x, float y, float flow, std::string_view date12, int order,
                      std::string_view name);

// I/O process: stops the run unless the gathered numbers (model order) hold
// every number 1..gnlinks once; routine names the caller in the message.
void require_node_permutation(std::span<const int> l_gid, int gnlinks, std::string_view routine);

} // namespace zorv_output_chrt
