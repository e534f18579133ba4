#pragma once
// The station bias tool: pairs the modelled flow at gauged nodes with the
// observed flows of one observation time and keeps running means of model
// minus observation per gauge in "bias.nc".
//
// One run, in this order (every input is read and checked before any file
// is written; each file is written under a temporary name and renamed over
// its target at the end):
//   1. "seg_info.nc": n, obs_num, obsList, station_id, to_seg,
//      seg_lake_count, lake2seg, id_lake2seg, station_mask, chlat, chlon;
//   2. "bias.nc" when present (its nlinks must be n), the window reset;
//   3. the channel output: points matched to nodes on the exact 4-byte
//      latitude and longitude (a hash, first node kept), streamflow;
//   4. the observation text: lines of (real, real, node index, flow);
//   5. pairs and running means, the pair text "<date12>.pair.txt";
//   6. 80 % of each lake gauge's bias to its lakes, "<date>.lakeobs.txt";
//   7. "bias.nc", and m2seg of "seg_info.nc" (0 for a point without a
//      match); its seg2m (node -> model index) stays as it is.

#include <string>

namespace module_createbias {

// The whole tool after the arguments (reset flag: 1 restarts the window).
void run(int bias_reset, const std::string &model_file, const std::string &obs_file,
         const std::string &date_out);

} // namespace module_createbias
