#pragma once
// module_mpp_land and module_cpl_land: process start-up, the process grid, the
// decomposition of the land and routing grids, and the communication built on
// them (broadcasts and reductions, halo exchange, scatter and gather through
// the I/O process, whole-field restart records).
//
// Process grid: ranks run along a process row first. With C columns,
//   rank r sits in row r / C, column r mod C;
//   down = r - C, up = r + C (up is the larger row index j, i.e. north),
//   left = r - 1, right = r + 1; -1 where there is no neighbour.
//
// Routing blocks overlap their neighbours by one cell (the halo, width 1):
//
//      left block                    right block
//   ... | own nx-1 | halo nx |      | halo 1 | own 2 | ...
//              \__________ same global columns ___/
//
// local routing cell (i, j) is global cell (local_startx_rt + i - 1,
// local_starty_rt + j - 1); own cells are is..ie, js..je.

#include <mpi.h>

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/array.hpp"

namespace module_cpl_land {
extern MPI_Comm hydro_comm_world; // MPI_COMM_NULL until start-up
extern MPI_Comm cartgridcomm;
extern int np_up_down, np_left_right;
extern int p_up_down, p_left_right;
extern int my_global_id, total_pe_num;
// 9 rows x total_pe_num columns: row 1 process count, rows 2-5 left, right,
// up, down neighbours, rows 6-9 the tile's is, ie, js, je; -99 when unset.
extern tavren::Array2<int> node_info;
// Back to the values before start-up (tests); frees the Cartesian communicator.
void clear_state();

void cpl_land_init(int is, int ie, int js, int je);
void send_info();
// Stops (on every process alike) unless the tiles of node_info make columns
// and rows of the land grid from cell (1, 1) without gaps or overlaps, taken
// by the processes in rank order from the south-west corner along the rows.
void check_host_tiles();
void find_left();
void find_right();
void find_up();
void find_down();
} // namespace module_cpl_land

namespace module_mpp_land {

inline constexpr int halo_width = 1;

// Modes of the halo exchanges: copy each owner's values into its neighbours'
// halo cells, or sum the overlapping copies (any mode but halo_copy sums;
// callers pass halo_sum).
inline constexpr int halo_copy = 99;
inline constexpr int halo_sum = 1;

// Stops the run (hydro_stop) unless an array of `actual` elements holds
// exactly the nx x ny (x nz) elements of the block `who` expects; `what`
// names the array in the message, which gives both sizes.
void require_extent(std::string_view who, std::string_view what, std::size_t actual, int nx, int ny,
                    int nz = 1);

extern int my_id, numprocs, io_id;
extern int up_down_np, left_right_np, up_down_p, left_right_p;
extern int left_id, right_id, up_id, down_id;
extern int global_nx, global_ny, global_rt_nx, global_rt_ny, rt_aggfactrt;
extern int local_nx, local_ny, local_startx, local_starty;
extern int local_rt_nx, local_rt_ny;
extern int is, ie, js, je;
extern int local_startx_rt, local_starty_rt, local_endx_rt, local_endy_rt;
// Element r+1 describes rank r. Filled on the I/O process by mpp_land_par_ini,
// on every process by zom_land_set_init.
extern tavren::Array1<int> local_nx_size, local_ny_size, local_rt_nx_size, local_rt_ny_size;
extern tavren::Array1<int> startx, starty;
extern MPI_Status mpp_status;

// Whether local routing cell (i, j) of a block of nx x ny cells lies on an
// outer row or column of the whole routing grid: an own outer side without a
// neighbour, or a halo row or column that is the domain's edge (the
// neighbour's block is then one cell thick there).
inline bool on_domain_edge(int i, int j, int nx, int ny) {
    return (i == 1 && (left_id < 0 || local_startx_rt == 1)) ||
           (i == nx && (right_id < 0 || local_startx_rt + nx - 1 == global_rt_nx)) ||
           (j == 1 && (down_id < 0 || local_starty_rt == 1)) ||
           (j == ny && (up_id < 0 || local_starty_rt + ny - 1 == global_rt_ny));
}

// Back to the values before start-up (tests); mpp_nlinks included.
void clear_state();

// --- start-up and decomposition ---
// Also installs the MPI abort of every process as the default end of hydro_stop.
void mpp_land_init();
void log_map2d();
void mpp_land_par_ini(int first, int &gnx, int &gny, int aggfactrt);
// Stops the run when the decomposition of a gnx x gny land grid would give a
// block fewer own routing columns (rows) than its halo exchange needs: one
// with a neighbour on one side, two with neighbours on both. Called by
// mpp_land_par_ini on every process before it changes anything.
void require_halo_room(int gnx, int gny, int aggfactrt);
void get_local_size(int lnx, int lny, int lrtnx, int lrtny);
void calculate_start_p();
void getlocalxy(int nx, int ny, int &xstart, int &ystart, int &xend, int &yend);
void getnx_ny(int np, int &nx, int &ny);
void getmy_global_id();
[[noreturn]] void mpp_land_abort();
[[noreturn]] void fatal_error_stop(std::string_view msg);
void zom_land_set_init(const tavren::Array2<int> &node_info, int total_pe, int aggfactrt);

// Cells of block p when n cells are cut into `parts` blocks: the remainder
// goes one each to blocks 1..rem, never to block 0. And that block's first
// cell (from 1).
int decomp_cells(int n, int parts, int p);
int decomp_start(int n, int parts, int p);

// Barrier of all processes; a failed barrier aborts with code 1.
void mpp_land_sync();

// The normal end of MPI (every process calls it once, at the end of the run);
// nothing when MPI has ended already.
void mpp_land_finalize();

// --- halo exchange (mode halo_copy copies, any other mode sums) ---
// The array must be nx x ny, with at least 2 columns (rows) on a block with a
// left or right (down or up) neighbour; otherwise the run stops.
void mpp_land_com_real(std::span<float> a, int nx, int ny, int mode);
void mpp_land_lr_com(std::span<float> a, int nx, int ny, int mode);
void mpp_land_ub_com(std::span<float> a, int nx, int ny, int mode);
void mpp_land_com_real8(std::span<double> a, int nx, int ny, int mode);
void mpp_land_lr_com8(std::span<double> a, int nx, int ny, int mode);
void mpp_land_ub_com8(std::span<double> a, int nx, int ny, int mode);
void mpp_land_com_integer(std::span<int> a, int nx, int ny, int mode);
// Channel-node exchange: v(1..n) are node values, map (nx x ny, or empty when
// n is 0) gives each cell's node position or a value <= 0. Only the nodes of
// the two outermost columns and rows travel, through an exchange plan of the
// map, which lists them once: mpp_channel_com_ini builds it, and the routing
// set-up calls it once the node map is known. Without that call the first
// exchange of a map builds its plan. The plan depends on this block's map and
// the decomposition only, so building it sends no message and needs no other
// process; every exchange checks the map's outer strips against the plan
// (a map changed in place, or a new map in the memory of an old one, gets a
// new plan), and a new decomposition drops every plan.
// Copy mode: a halo node takes its owner's value unless that value is -999.
// Sum mode: each node of the overlap ends with the sum of the values the
// processes holding it have (a copy without a node counts as 0).
void mpp_channel_com_ini(std::span<const int> map, int nx, int ny);
void mpp_channel_com_real(std::span<const int> map, int nx, int ny, std::span<float> v, int n,
                          int mode);
void mpp_channel_com_real8(std::span<const int> map, int nx, int ny, std::span<double> v, int n,
                           int mode);
void mpp_channel_com_int(std::span<const int> map, int nx, int ny, std::span<int> v, int n,
                         int mode);
// Drops every channel-node exchange plan and the exchange work space.
void clear_halo_state();

// --- scatter from and gather to the I/O process ---
// The global argument is read (scatter) or written (gather) on the I/O process
// only; elsewhere an empty span is fine.
void decompose_data_real(std::span<const float> g, std::span<float> l);
void decompose_data_int(std::span<const int> g, std::span<int> l);
void decompose_rt_real(std::span<const float> g, std::span<float> l, int gnx, int gny, int nx,
                       int ny);
void decompose_rt_int(std::span<const int> g, std::span<int> l, int gnx, int gny, int nx, int ny);
void write_io_real(std::span<const float> l, std::span<float> g);
void write_io_int(std::span<const int> l, std::span<int> g);
void write_io_rt_real(std::span<const float> l, std::span<float> g);
void write_io_rt_int(std::span<const int> l, std::span<int> g);
void decompose_data_real3d(std::span<const float> g, std::span<float> l, int nz);
void write_io_real3d(std::span<const float> l, std::span<float> g, int nz);
void pack_global_22(std::span<const float> l, std::span<float> g, int k);
void write_io_char_head(const std::vector<std::string> &l, std::vector<std::string> &g,
                        std::span<const int> counts, int len);
// Debug dumps: the gathered field as one free-format record on the I/O process.
void print_2(std::ostream &unit, std::span<const float> l);
void print_rt_2(std::ostream &unit, std::span<const float> l);
void check_landreal2d(std::ostream &unit, std::span<const float> l);
void check_landreal3d(std::ostream &unit, std::span<const float> l, int nz);
void check_landreal1(std::ostream &unit, float x);
void check_landreal1d(std::ostream &unit, std::span<const float> a);

} // namespace module_mpp_land

#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "model/parallel/mpp_land_restart.hpp"
