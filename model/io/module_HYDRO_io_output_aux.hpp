#pragma once
// module_HYDRO_io, output half: the auxiliary writers of the grid channel
// network. Nothing in the model's time loop calls them.
//
// Text rows (out_day_crt, out_obs_crt): one row per link whose output-point
// marker (frxst_node) is positive, in global link order, 55 characters:
//
//   " YYYYMMDDhh," + row (I7, from 0) + ", " + lon (F10.5) + "," + lat (F10.5)
//   + "," + value (F12.3)
//
// Rows are appended to the named file (created when absent). The file is
// rewritten as a whole: the old rows and the new ones go to a temporary
// beside it, which replaces it when complete, so a failed write leaves the
// file as it was.

#include <span>
#include <string>
#include <string_view>

namespace module_HYDRO_io {

// Every process, domain 1: writes only when the model date is at 00:00.
void out_day_crt(std::span<const float> values, std::string_view filename);

// Every process, domain did, at every call.
void out_obs_crt(int did, std::span<const float> values, std::string_view filename);

// "nodeInfor.nc" in the working directory from global arrays of equal length
// (the node count is lat's), on the calling process; no communication.
void outputchaninfo(std::span<const int> fromNode, std::span<const int> toNode,
                    std::span<const float> lat, std::span<const float> lon);

// One text row (the layout above); fields too wide are filled with '*'.
std::string chan_text_row(std::string_view date, int row, float lon, float lat, float value);

} // namespace module_HYDRO_io
