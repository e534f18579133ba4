#pragma once
// module_landrt: eight-neighbour target searches of one routing cell and two
// alternative overland schemes (steepest descent direction by direction, and
// a two-sweep scheme over cell faces).
//
// Fields are the local routing patch (ixrt, jxrt), halo included, i east,
// j north; ponded depth h, retention ret and boundary amounts in mm, terrain z
// in m. Neighbour k = 1..8 of (i, j), also the entry of `dist` and the
// direction number of so8RT_D:
//
//      8 (i-1,j+1)   1 (i,j+1)   2 (i+1,j+1)
//      7 (i-1,j)       (i,j)     3 (i+1,j)
//      6 (i-1,j-1)   5 (i,j-1)   4 (i+1,j-1)
//
// The searches read the eight neighbours without bounds checks: they need
// 2 <= i <= ixrt-1 and 2 <= j <= jxrt-1 (check8dir excepted). They touch only
// their arguments. The schemes exchange halos and are collective: every
// process calls them at the same point.

#include <array>
#include <span>

#include "support/array.hpp"

namespace module_landrt {

// --- searches of one cell ---

// Steepest positive water-surface slope S_k = (z - z_k)/d_k - ((h_k - h)*0.001)/d_k
// of a cell above retention; ti = -1 and smax = 0 when there is none (tj is
// then left as it was).
void getmax8dir(int &ti, int &tj, int i, int j, const tavren::Array2<float> &h,
                const tavren::Array2<float> &ret, const tavren::Array2<float> &z,
                std::span<const float, 8> d, float &smax, int ixrt);

// One candidate (in, jn) at distance d against the best so far.
void get8dir(int in, int jn, int i, int j, const tavren::Array2<float> &h,
             const tavren::Array2<float> &z, int &ti, int &tj, float &smax, float d, int ixrt);

// Best (a - a_k)/d_k + b(i, j, k) above -1.0; ti, tj keep their entry values
// and sout is -1.0 when no neighbour exceeds -1.0.
void getsub8(int &ti, int &tj, int i, int j, const tavren::Array2<float> &a,
             const tavren::Array3<float> &b, std::span<const float, 8> d, float &sout, int ixrt,
             int jxrt);

// One candidate of getsub8: b is the slope plane of the candidate's direction
// (ixrt values per row).
void getsub8dir(int in, int jn, int i, int j, const tavren::Array2<float> &a,
                std::span<const float> b, int &ti, int &tj, float &smax, float d, int ixrt);

// Lower neighbours of a cell by water level 1000 z + h (mm): mask(k) = 1 for
// the neighbours below the mean level of the lower ones, dh(k) their depth
// below that mean, added to sum; level = max(mean, 1000 z(i, j)). Neighbours
// outside 1..ixrt x 1..jxrt are not looked at.
void check8dir(int i, int j, const tavren::Array2<float> &h, const tavren::Array2<float> &z,
               int ixrt, int jxrt, float &level, std::array<int, 8> &mask, float &sum,
               std::array<float, 8> &dh, std::array<int, 8> &ii, std::array<int, 8> &jj);

// --- per-cell arithmetic of the steepest-descent passes ---

// Flow depth (m) a cell sends in one step: the smaller of all its depth over
// the step's travel ratio r = dt/d and the Manning law over the depth above
// retention.
float overland_flow(float h, float ret, float n, float r, float smax);

// --- schemes ---

// One pass of steepest-descent routing that moves only the water whose
// steepest water-surface neighbour lies in direction (di, dj), each in -1..1.
// Depth changes are collected in double precision and applied after the
// sweep, so the pass does not depend on the sweep order. A receiver gains
// the moved volume over its own area (plane 9 of dist). Water sent to a cell
// on the outer edge of the whole grid leaves: QBDRYRT of that cell (mm) and
// QBDRYTRT (m) fall by what the sender lost.
void overland1_org(float dt, const tavren::Array3<float> &dist, tavren::Array2<float> &h,
                   const tavren::Array2<float> &RETDEPRT, const tavren::Array2<float> &OVROUGHRT,
                   int ixrt, int jxrt, tavren::Array2<float> &QBDRYRT, float &QBDRYTRT,
                   const tavren::Array2<float> &z, const tavren::Array3<int> &so8RT_D,
                   tavren::Array2<float> &fx, tavren::Array2<float> &fy, int di, int dj);

// Eight passes of overland1_org, directions 1 to 8 in order, each on the
// depths the previous one left.
void route_overland18(float dt, const tavren::Array3<float> &dist, tavren::Array2<float> &h,
                      const tavren::Array2<float> &RETDEPRT, const tavren::Array2<float> &OVROUGHRT,
                      int ixrt, int jxrt, tavren::Array2<float> &QBDRYRT, float &QBDRYTRT,
                      const tavren::Array2<float> &z, const tavren::Array3<int> &so8RT_D,
                      tavren::Array2<float> &fx, tavren::Array2<float> &fy);

// Two sweeps over cell faces, east-west then south-north, with the friction
// slope of terrain slope (sx east, sy north) and depth gradient. Water leaves
// through the outer edge of the whole grid from the edge cells, never more than
// they hold; QBDRYTRT is in mm here and counts only this process's own edge
// cells. In each sweep a cell's moves out (across its faces and the edge)
// are scaled down together to what it holds, so no cell goes negative; a
// receiver gains the moved volume over its own area (plane 9 of dist).
// Every face is computed by each process that holds both its cells,
// from the same values, so the halos of h, RETDEPRT, OVROUGHRT, sx, sy, dist
// and QBDRYRT must agree with their owners on entry.
void route_overland2(float dt, const tavren::Array3<float> &dist, tavren::Array2<float> &h,
                     const tavren::Array2<float> &sx, const tavren::Array2<float> &sy,
                     const tavren::Array2<float> &RETDEPRT, const tavren::Array2<float> &OVROUGHRT,
                     int ixrt, int jxrt, tavren::Array2<float> &QBDRYRT, float &QBDRYTRT,
                     tavren::Array2<float> &fx, tavren::Array2<float> &fy);

} // namespace module_landrt
