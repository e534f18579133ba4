#pragma once
// module_HYDRO_utils: the metric of the land and routing grids.
//
// A distance array is nx x ny x 9, 4-byte reals, the slot index slowest, so
// every slot is one contiguous nx x ny plane that can be scattered, gathered
// or halo-exchanged on its own. Slots 1..8 hold the distance in metres from
// cell (i, j) to one neighbour, -1.0 where the neighbour lies outside the
// array; slot 9 holds the cell area in square metres:
//
//        j+1 |  8   1   2
//         j  |  7  (9)  3
//        j-1 |  6   5   4
//            +------------
//             i-1   i  i+1
//
// Rows run south to north (j grows to the north) on both grids.
//
// Everything is computed in 4-byte reals, sums included, once during the
// routing model's initialisation; the results stay unchanged for the run.

#include <string>

#include "support/array.hpp"

namespace module_HYDRO_utils {

// Great-circle distance in metres of two points given in degrees (haversine,
// radius 6378100.0 m; degrees become radians as x * 3.14159 / 180).
float get_ll_d(float lat1, float lat2, float lon1, float lon2);

// The same distance by the spherical law of cosines, radius 6371000.0 m.
float get_ll_d_tmp(float lat1, float lat2, float lon1, float lon2);

// Fills dist(nx, ny, 9) from latitudes and longitudes in degrees, both
// (nx, ny) with the same row order as dist. Slot 9 is the product of the
// cell's extents across j and across i: the full distance to the one inner
// neighbour on a grid edge, half the distance between the two neighbours
// inside. With fewer than two columns or rows an extent is unknown and slot
// 9 keeps -1.0. Pure computation.
void get_dist_ll(tavren::Array3<float> &dist, const tavren::Array2<float> &lat,
                 const tavren::Array2<float> &lon, int nx, int ny);

// Fills dist(ix, jx, 9) for a uniform grid of dx x dy cells: dy to the
// neighbours along j, dx along i, sqrt(dx^2 + dy^2) to the diagonal ones,
// -1.0 where there is no neighbour, dx * dy in slot 9.
void get_dxdy_mp(tavren::Array3<float> &dist, int ix, int jx, float dx, float dy);

// Size of cell (i, j) along j (slots 1 and 5) and along i (slots 3 and 7):
// the mean of the two slots, or the one that is positive when the other is
// not.
float get_dy(int i, int j, const tavren::Array3<float> &dist, int ix, int jx);
float get_dx(int i, int j, const tavren::Array3<float> &dist, int ix, int jx);

// area(m), m = 1..n: the mean of slot 9 over the cells with mask(i, j) = m,
// 0 where there is none. Mask values outside 1..n are not counted. area must
// hold n values.
void get_area_g(tavren::Array1<float> &area, const tavren::Array2<int> &mask, int n, int ix, int jx,
                const tavren::Array3<float> &dist);

// Reads the real variable name, else name + "_M", of the netCDF file into
// field(ix, jx) on the calling process, without a message: a file that cannot
// be opened fills the field with -9999.0; when neither variable exists the
// field is left as it was. A variable that does not hold exactly ix x jx
// values, or a read that fails, stops the run naming the file and variable.
void get2d_real(const std::string &name, tavren::Array2<float> &field, int ix, int jx,
                const std::string &file);

// Collective over all processes, domain did:
// dist_lsm of rt_domain(did). With DXRT < 0 from the land-grid latitude and
// longitude (XLAT, XLONG), else a uniform grid of DXRT * AGGFACTRT metres.
void get_dist_lsm(int did);
// dist of rt_domain(did), halo included. With DXRT < 0 from LATITUDE and
// LONGITUDE of the routing-grid file, else a uniform grid of DXRT metres.
void get_dist_lrt(int did);
// The coordinate branch of get_dist_lrt whatever DXRT holds.
void get_rt_dxdy_ll(int did);
// basns_area of rt_domain(did): for each local basin, the mean area of the
// land cells of the basin (its total area over its number of cells).
void get_basn_area(int did);

// Local: node_area of rt_domain(did), the mean area of the routing cells of
// the block (halo included) that carry each node number.
void get_node_area(int did);

} // namespace module_HYDRO_utils
