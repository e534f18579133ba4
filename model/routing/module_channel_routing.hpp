#pragma once
// module_channel_routing: the hydraulic kernels of channel and lake routing.
//
// Every kernel advances one element (a reach, a grid-channel node or a lake)
// over one routing sub-step. They keep no state and touch no module data: the
// drivers own the state, loop over their elements and exchange results. All
// arithmetic is in 4-byte reals except the lake level's (8-byte). The only
// side effects are the validation messages and the fatal stop (hydro_stop)
// on impossible channel coefficients.
//
// Trapezoidal channel section, depth h, bottom width Bw, side factor z
// (horizontal run per unit rise of each bank, z = 1 / ChSSlp):
//
//        \<- z*h ->|<----- Bw ----->|<- z*h ->/      top width  Bw + 2 z h
//         \        |                |        /       area       (Bw + z h) h
//          \_______|________________|_______/  h     perimeter  Bw + 2 h sqrt(1 + z^2)
//
// Units: flows m3/s, lengths, widths, depths and elevations m, time steps s,
// the Muskingum storage constant hours, lake areas km2.

#include <cstdint>
#include <span>

#include "support/array.hpp"

namespace module_channel_routing {

// ---- Muskingum and Muskingum-Cunge ----

// Classic Muskingum outflow at the end of the sub-step, with the storage
// constant MusK (hours) and weighting MusX fixed per reach. No validation:
// a negative result is returned as it is.
float musking(int idx, float qup, float quc, float qdp, float dt, float MusK, float MusX);
// The same in two parts, for drivers that route a reach over many sub-steps
// of one length: its coefficients (c0 for the inflow at the end of the
// sub-step quc, c1 for the inflow at its start qup, c2 for the outflow at its
// start qdp), then the outflow from them, bit for bit musking's result.
// The outflow is formed as qdp + c0 (quc - qdp) + c1 (qup - qdp), which is
// c0 quc + c1 qup + c2 qdp since the three sum to 1: a steady flow passes
// exactly, and the 4-byte rounding of C2 (near 1 for short sub-steps) no
// longer gains or loses some 1e-7 of every reach's flow each sub-step.
void musking_coefficients(float dt, float MusK, float MusX, float &c0, float &c1, float &c2);
inline float musking_apply(float c0, float c1, float /*c2*/, float qup, float quc, float qdp) {
    return qdp + (c0 * (quc - qdp) + c1 * (qup - qdp));
}

// Muskingum-Cunge on a trapezoidal section; the flow depth is found by a
// secant iteration on the difference between the routed and the Manning flow.
// qdc: outflow at the end of the sub-step; vel: velocity at the final depth.
// Cs is the side-slope parameter (ChSSlp); Cs = 0 is taken as a side factor 1.
// Stops the run on invalid coefficients or a diverging depth (> 100 m).
void submuskingcunge(float &qdc, float &vel, int idx, float qup, float quc, float qdp, float ql,
                     float dt, float So, float dx, float n, float Cs, float Bw);

// Many reaches of one sub-step at once, each bit for bit as submuskingcunge
// routes it alone. Reach r (0-based) reads qup[r] ... bw[r], the arguments of
// submuskingcunge, and gets its outflow in qdc[r] and its velocity in vel[r]
// (vel may be null); idx[r] is the number its messages print (idx null: r +
// 1). flag[r] is scratch. qdc must not be one of the input arrays: a reach
// with something to report is routed a second time for its messages.
struct McArrays {
    const float *qup, *quc, *qdp, *ql, *so, *dx, *n, *cs, *bw;
    const int *idx;
    float *qdc, *vel;
    std::uint8_t *flag;
};
// Routes the reaches `which` lists. Messages and stops come after the
// routing, reach by reach in the order of `which`, as submuskingcunge gives
// them. `width`: lanes side by side, 4, 8 (only where the processor has
// AVX2), 16 (only where it has AVX-512 F and DQ) or 0 for the widest it has;
// the results are the same (tests).
void submuskingcunge_many(std::span<const int> which, const McArrays &reaches, float dt,
                          int width = 0);

// The same scheme returning the outflow only (the earlier node-network design).
float muskingcunge(int idx, float qup, float quc, float qdp, float ql, float dt, float So, float dx,
                   float n, float Cs, float Bw);

// ---- diffusive wave and channel depth ----

// Flow from a node to its downstream node by Manning's equation with the
// friction slope of the water-surface drop; never negative. minslope is the
// MINSLOPE of domain 1's configuration, which the caller passes in. Stops the
// run unless n, Cs and Bw are all positive.
float diffusion(int nod, float z1, float z2, float h1, float h2, float dx, float n, float Bw,
                float Cs, float minslope);

// Flow depth of a trapezoidal section from its wetted area (the root of the
// quadratic; bisection for a section of negative width or side factor);
// z is the side factor itself (the drivers pass 1 / ChSSlp).
float head(int idx, float area, float Bw, float z);

// Whole-list form of the flow rule (not used by the drivers). Node numbers in
// node_list and down_node are 1-based positions in the per-node spans; a
// down_node of 0 or less means no downstream node. Flows may run backwards.
// minslope and maxslope are MINSLOPE and MAXSLOPE of domain 1's configuration.
void sub_diffusion(std::span<float> qlink, std::span<const float> elev,
                   std::span<const float> hlink, std::span<const float> chanlen,
                   std::span<const float> mannn, std::span<const float> bw,
                   std::span<const float> chssl, int ignored, std::span<const int> down_node,
                   std::span<const int> node_list, int count, std::span<const int> typel,
                   float minslope, float maxslope);

// (z y + Bw) y - area.
float areaf(float area, float Bw, float y, float z);
// Manning conveyance without the slope factor: A(h) R(h)^(2/3) / n, z = 1 / Cs.
float manning(float h, float n, float Bw, float Cs);
// Froude number minus 1; stops the run when h <= 0.
float cdf(float Q, float Bw, float h, float z);
// Critical depth by bisection on [0.00001, 100]; may set Q to 0 (see source).
float criticaldepth(int lnk, float &Q, float Bw, float z);
// -1, 0 or 1 by the sign of x.
float sgnf(float x);
// Courant-length residual of the Muskingum-Cunge weighting; -1 when X(L) <= 0.
float fndxcdt(float Q, float B, float So, float c, float L, float dt);
// Length between about 0.9 L and L where fndxcdt changes sign.
float fndx(float Q, float B, float So, float c, float L, float dt);
// 1-2-1 smoothing of a node array along the network, from the old values.
// upstream(i, 1) is one more than the number of upstream nodes of node i,
// upstream(i, 2 ..) their node numbers; down_node(i) <= 0 means none.
void smoth121(std::span<float> v, int n, int ignored, const tavren::Array2<int> &upstream,
              std::span<const int> down_node);
// Always 1.
float kinematic();

// ---- level-pool lake ----

// Advances one lake over one sub-step: updates the water-surface elevation
// resht in place and returns the outflow at the end of the sub-step in qdc.
// Outflow over a weir (WeirC WeirL hw^2 / 3) and through an orifice; the
// level is capped at LkMxE. A lake that reaches the cap releases its inflow
// of the sub-step ((qup + quc) / 2 + ql) less the water that raised it to the
// cap over dt (never less than 0), so that what it releases over the
// sub-step (qdc dt, as the drivers pass it on) and its storage change are its
// inflow; a lake at the cap passes its inflow through.
// The level and its update are in 8-byte reals (the other values are 4-byte
// reals as everywhere in the channel routing).
void levelpool(int idx, float qup, float quc, float &qdc, float ql, float dt, double &resht,
               float LkArea, float WeirE, float LkMxE, float WeirC, float WeirL, float OrificeE,
               float OrificeC, float OrificeA);

} // namespace module_channel_routing
