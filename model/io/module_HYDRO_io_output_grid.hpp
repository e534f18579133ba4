#pragma once
// module_HYDRO_io, output half: the land-grid and routing-grid outputs, and
// the naming and time conventions every gridded and station output shares.
//
// Every writer is collective: all processes call it at the same output time;
// each contributes its own block, the blocks are gathered once per field to
// the I/O process, and only the I/O process touches files. A file is written
// under a temporary name beside its target and renamed over the target when
// complete (support/output_file.hpp), so a failed write leaves the previous
// file of that name as it was. Every netCDF status is checked; a failure stops
// the run through hydro_stop naming the file and the variable.
//
// Storage order: a field (i, j) of the model, i fastest, is stored as (y, x)
// (slowest dimension first, as ncdump lists them); j is the model's row index,
// row 1 the southern row. Rows are not turned around.

#include <optional>
#include <string>
#include <string_view>

#include "model/io/module_HYDRO_io_output_common.hpp"
#include "support/array.hpp"

namespace module_HYDRO_io {

// ---- land-grid output ----

// Writes "stc"k, "smc"k, "sh2ox"k (k = 1..NSOIL), "smcmax1", "smcref1",
// "smcwlt1", "infxsrt", "sfcheadrt" of rt_domain(did) on the global land grid
// into the file named outflnm (trailing blanks removed). Collective.
void output_lsm(std::string_view outflnm, int did);

// ---- routing-grid output ----

// Several output times share one file (SPLIT_OUTPUT_COUNT); the writer keeps
// it open between calls. State of the writer (its own namespace, so that its
// clear_state stands beside its variables and no other):
namespace output_rt_state {
extern int OUTPUT_COUNT;           // records in the open file; 0: no file open
extern std::string OUTPUT_FLNM;    // name of the open file
extern float standard_parallel[2]; // last values read from the routing-grid file
// Start values; a file still open is dropped, its temporary removed (tests).
void clear_state();
} // namespace output_rt_state

// Collective. maxsfchead is zeroed after it is written, and with
// DOMAIN_MSK_OPT 1 both maxima are zeroed outside the basin mask; the interval
// flood mask of domain 1 is zeroed after it is written (OVERBANK > 0). Every
// record carries its own time value.
void output_rt(int igrid, int split_output_count, int ixrt, int jxrt, std::string_view nowdate,
               const tavren::Array2<float> &qsfcflx_x, const tavren::Array2<float> &qsfcflx_y,
               const tavren::Array2<float> &qstrmvolrt, const tavren::Array2<float> &sfcheadsubrt,
               std::string_view geo_finegrid_flnm, const tavren::Array2<float> &lat,
               const tavren::Array2<float> &lon, int rtout_domain,
               const tavren::Array2<float> &qbdryrt, tavren::Array2<float> &maxsfchead,
               tavren::Array2<float> &accmaxsfchead);

// Closes and commits a routing-grid file still open (a split the run ended
// before it was full). Every process calls it at the end of the run; no
// communication.
void output_rt_close();

} // namespace module_HYDRO_io
