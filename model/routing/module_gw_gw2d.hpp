#pragma once
// module_gw_gw2d: the two-dimensional groundwater model (GWBASESWCRT 3).
//
// One unconfined aquifer layer on the routing grid: each own cell exchanges
// water with its four edge neighbours by Darcy flow (transmissivity =
// conductivity x saturated thickness) and stores it with the porosity as
// specific yield. A step is line-implicit: one sweep of tridiagonal solves
// along the grid columns (y), then one along the rows (x).
//
// Heads are held in 8-byte reals: heads are elevations of hundreds of metres,
// where a 4-byte real keeps nothing below ~3e-5 m, while one hour of 1 mm/day
// recharge raises a head by ~4e-5 m / porosity. The sweeps solve for the head
// change of the step, which 4-byte reals carry to ~1e-7 of itself.
//
// Solver arrays are indexed (r, c): r = own row 1..nrows (south to north),
// c = own column 1..ncols (west to east), r fastest. The solution X has
// bounds (0:nrows+1, 0:ncols+1); its frame receives the neighbours' end
// values after a distributed solve.

#include "support/array.hpp"

namespace module_gw_gw2d {

using tavren::Array1;
using tavren::Array2;

// ---- tridiagonal solvers (4-byte reals, no pivoting) ----

// Every line of the block: direction 1 = one system per row r along c,
// direction 2 = one system per column c along r. A(first) and C(last) of a
// line are not read. X's interior receives the solution, its frame is not
// touched; R and the direction's work vector (V1 per row, V2 per column) are
// overwritten. Any other direction returns at once.
void sub_tri_solv(int ncols, int nrows, const Array2<float> &A, const Array2<float> &B,
                  const Array2<float> &C, const Array2<float> &D, Array2<float> &X,
                  Array2<float> &R, Array1<float> &V1, Array1<float> &V2, int direction);

// First stage of the distributed solve: reduces each line's segment to
// relations between its unknowns and its two end unknowns (X, P, Q), for the
// segment at `position` (1-based) of `count` > 1 processes along the line.
// Needs at least two unknowns per segment.
void sub_n_form(int ncols, int nrows, const Array2<float> &A, const Array2<float> &B,
                const Array2<float> &C, const Array2<float> &D, Array2<float> &P, Array2<float> &Q,
                Array2<float> &X, Array2<float> &R, Array1<float> &V1, Array1<float> &V2,
                int position, int count, int direction);

// Second stage, collective along the process row (x: lines are rows, tag
// 45) or process column (y: lines are columns, tag 46): exchanges the end
// relations with the neighbouring segments, solves for the ends and fills the
// interior of X; the frame of X takes the neighbours' end values on the
// sides that have a neighbour. P and Q are overwritten.
void parxsolv1(Array2<float> &P, Array2<float> &Q, Array2<float> &X, int position, int ncols,
               int nrows, int count);
void parysolv1(Array2<float> &P, Array2<float> &Q, Array2<float> &X, int position, int ncols,
               int nrows, int count);

// Strided copy: sy(1 + m incy) = sx(1 + m incx) for 1 + m incx <= n.
void scopy(int n, const float *sx, int incx, float *sy, int incy);
// One system of n equations (a sub-, b main, c super-diagonal, d right side).
void trdiagsolve(const float *a, const float *b, const float *c, const float *d, float *x, int n);

// ---- head step ----

// The work arrays of gwstep are module state, kept between calls; back to
// the start (tests).
void clear_state();

// One step of the domain's head: reads HEAD and the static fields, writes
// NEWHEAD over the whole block (own cells: the new head; halo: the
// neighbours' heads after their floor, before their cut at the surface),
// CONVGW and GwExcess on the own cells. Collective: halo exchanges with the
// four neighbours and, with several processes along a sweep, the line solves
// across the process row or column. A distributed sweep needs two own cells
// per process along it; fewer stop the run.
void gwstep(int ix, int jx, float dx, const Array2<int> &ltype, const Array2<float> &elev,
            const Array2<float> &bot, const Array2<float> &hc, const Array2<float> &por,
            const Array2<double> &head, Array2<double> &newhead, Array2<float> &convgw,
            Array2<float> &excess, float dt);

// ---- start-up ----

// Step constants, zeroed exchange fields, conductivity marker 100.0 ->
// 0.0005, then GWPRECYCLES spin-up steps (each copied into HEAD), written to
// the spin-up output at cycle 1 and every GWPREDIAGINTERVAL-th cycle when
// GWPREDIAG is set. Collective. GWPREDIAG with GWPREDIAGINTERVAL <= 0 writes
// cycle 1 only.
void gw2d_ini(int did, float dt, float dx);

// The routing set-up's groundwater inputs of domain did (GWBASESWCRT 3, no
// reach mapping): the five fields of "./gwhires.nc", HEAD raised by
// GWIHSHIFT, and ELEV = TOPOGRAPHY. Collective; gw2d(did) must be allocated.
// Stops every process alike, naming the first such cell of the grid, where
// an active cell's dry floor (BOTELV + 0.01 m) lies above TOPOGRAPHY, or
// where its starting head lies below BOTELV.
void gw2d_read_inputs(int did);

// ---- soil exchange and aggregation ----

// Exchange of the water table with the bottom soil layer for one cell: z
// depth of the water table below the soil column (cm, > 0), s relative
// saturation of the bottom layer, category 1..12; q in m/s, positive upward.
void darcygwsoil(float z, float s, int category, float &q);

// The exchange of one step of domain did (own cells), taken out of HEAD;
// where the water table lies inside the soil column the submerged layers are
// saturated instead, and the soil water that takes is taken out of HEAD too
// (the layers' change x thickness / porosity). No communication.
void gwsoilflux(int did);

// QSGW of each land cell = mean of QSGW_FINE over its routing cells. No
// communication.
void aggregateqsgw(int did);

} // namespace module_gw_gw2d
