#pragma once
// module_zorv_nesting: boundary inflows from a parent run imposed on the
// routing grid of a child domain.
//
// Settings, group HYDRO_NESTING of "hydro.namelist": NESTINGSWITCH (0: do
// nothing, and read the group again at the next call), BDYDT (s, the interval
// between boundary files), INDIR (252 characters).
//
// Boundary files (netCDF): dimension "nodeNum"; "qstream" (inflow per node),
// "ci", "cj" (column and row of the node's cell in the whole routing grid,
// from 1). D(date) = YYYYMMDDHH of a 19-character date. The node list is
// "bdy/" + D + "_bdy.nc" (read once, at set-up); the values of a boundary
// time are INDIR + "/" + D + "_bdy.nc" and must list the same nodes.
//
// A file's placed field: 0 everywhere, cell (ci, cj) := max(qstream, 0) x
// the time step of the first call (of two nodes in one cell the later wins).
// Set-up (first call with NESTINGSWITCH on, at date t0) places the file of
// t0 + BDYDT as both the previous and the next field; the next file is due
// at t0 + 2 BDYDT. An update at a date that has reached or passed the due
// date places that file (the next becomes the previous) and moves the due
// date on by BDYDT, catching up over every boundary time passed. Then
// s := seconds since the last boundary time placed + the time step,
// w := min(s / BDYDT, 1), and the field takes w x next + (1 - w) x previous
// wherever that is positive. So the field lags one interval behind the
// files: s seconds after boundary time T it holds (s / BDYDT) q(T) +
// (1 - s / BDYDT) q(T - BDYDT), never beyond q(T).
//
// Stops: a group that cannot be read ("reading namelist HYDRO_nesting
// error."), BDYDT <= 0 (after its warning), a node outside the routing grid
// (naming the node list file), a values file whose "nodeNum" differs from
// the node list (naming it); a missing file, dimension or variable stops
// the I/O process naming it.
//
// Collective: every process calls the update at the same point; files are
// read on the I/O process, dates are broadcast from it, the placed field is
// scattered (decompose_rt_real) and the checks' outcomes are broadcast, so
// every process stops alike.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace module_zorv_nesting {

extern int nestingswitch;
extern float bdydt;
extern std::string indir;
extern bool initialized;
extern int my_id, io_id;
extern int global_rt_nx, global_rt_ny, gixrt, gjxrt;
extern int local_rt_nx, local_rt_ny, ixrt, jxrt;
extern float dtcrt, dtrt_ter;
extern std::string olddate, nestingdate, inflnm;
extern float seconds;
extern int nqstream;
extern std::vector<float> bdyqstream;
extern std::vector<int> ci, cj;
extern std::vector<float> prevbdy, nextbdy, currbdy;

// Back to the state before the first call (tests).
void clear_state();

// Reads HYDRO_NESTING (every process).
void readnamelist();
// Set-up (see above); local then global routing sizes.
void nestingini(int lnx, int lny, int gnx, int gny);
// Reads and places the values file of date (no due-date advance).
void nestingin(std::string_view date);
// Places bdyqstream and rolls the fields (the I/O process's values).
void to2d();
// Interpolation and imposition on a block of nx x ny.
void bdyupdate(float dt, std::span<float> field, int nx, int ny);

// The update as a module procedure (the same steps as zorvbdyupdatedrv).
void zorvbdyupdate(std::span<float> field, int my_id, int io_id, int gnx, int gny, int lnx, int lny,
                   float dt, std::string_view date);

} // namespace module_zorv_nesting

// One update of the routing block `field` (lnx x lny, halo included); dt is
// taken at the first call only.
void zorvbdyupdatedrv(std::span<float> field, int my_id, int io_id, int gnx, int gny, int lnx,
                      int lny, float dt, std::string_view date);
