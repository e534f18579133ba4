#pragma once
// Gridded output files on the routing grid: the conventions every gridded
// writer shares, and the two-dimensional groundwater writer (the spin-up file
// has its own writer, module_HYDRO_io_gw_spinup.hpp).
//
// Conventions of a gridded file:
// - name: the twelve digits YYYYMMDDhhmm of the output date, a suffix
//   (".GW_DOMAIN", ".CHRTOUT_GRID", ...) and IGRID as one digit ("*" outside
//   0-9), in the working directory;
// - classic format with 64-bit offsets, written under a temporary name in the
//   working directory and renamed over the final name when the file is
//   closed (at its split, or by close_gw2d_outputs at the end of the run), so
//   a crash never leaves a half-written file under the final name;
// - time: the output time, int((out_counts - 1) * 60 * OUT_DT) seconds,
//   exact (output_time_value), domain 1 (the output schedule puts output time n
//   at startdate + 60 * OUT_DT * (n - 1); this is (out_counts - 1) * DT when
//   the output interval is one model step), with units
//   "seconds since YYYY-MM-DD hh:mm UTC" from domain 1's startdate;
// - data variables are floats with missing_value -9.0E15; a grid is one
//   record of global_rt_nx x global_rt_ny values, x fastest, first row the
//   southern one (the routing-grid file's y coordinates are reversed to it).
// A failed netCDF call stops the run (hydro_stop) naming the file and the
// variable; the temporary is then removed and an earlier file of the final
// name stays as it was.
//
// Every writer here is collective: each process calls it at the same point
// (halo exchanges and gathers); only the I/O process touches files.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/io/module_HYDRO_io_output_common.hpp"

namespace module_HYDRO_io {

// output_missing_value, output_file_name, output_time_units and
// output_time_value: see
// module_HYDRO_io_output_common.hpp.

// "YYYYMMDDhhmm" of a 19-character date YYYY-MM-DD_hh:mm:ss.
std::string output_date12(std::string_view date);

// Coordinates and projection copied from the routing-grid file.
struct Georeference {
    bool opened = false;      // the routing-grid file could be opened
    bool projection = false;  // it holds a projection with a parameter not 0
    std::vector<double> x, y; // y reversed to model row order; zeros when absent
    float central_meridian = 0.0f, origin_latitude = 0.0f;
    float false_easting = 0.0f, false_northing = 0.0f;
    float standard_parallel[2] = {0.0f, 0.0f};
};
// I/O process only. A file that cannot be opened gives no projection and
// zero coordinates, silently; a projection variable whose parameters are all
// 0 (a grid without a projection) counts as none; a coordinate of the wrong length is an error
// naming the file and the variable.
Georeference read_georeference(const std::string &geo_finegrid_flnm, int gnx, int gny);

// Records per file: the writer's record counter and open file live on the
// I/O process (one set per writer).
void sub_output_gw(int igrid, int split_output_count, int ixrt, int jxrt, int nsoil,
                   std::string_view date, std::span<float> head_new, std::span<float> soil_m,
                   std::span<float> convgw, std::span<float> gwexcess, std::span<float> qsgwrt,
                   std::span<float> qgw_chanrt, const std::string &geo_finegrid_flnm,
                   std::span<const float> soil_layer_thickness, std::span<const float> latitude,
                   std::span<const float> longitude, int output_gw);

// Closes (and so publishes under its final name) the file the groundwater
// writer holds open. I/O process; nothing elsewhere.
void close_gw2d_outputs();

// Test support: the next write of this variable (any writer of this module
// or of the channel and lake writers) fails as a netCDF write would; empty
// means none. Cleared after it fires.
extern std::string output_fault_variable;
void check_output_fault(const std::string &file, std::string_view var);

// Resets the writers' state (open files are dropped without publishing).
void clear_output_gw2d_state();

} // namespace module_HYDRO_io
