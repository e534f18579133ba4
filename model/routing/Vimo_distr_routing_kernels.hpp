#pragma once
// Per-cell arithmetic of disaggregation, subsurface and overland routing.
//
// Free functions of scalars (and of one soil column given as plane-strided
// pointers): no MPI, no messages, no allocation. The sweeps of
// Vimo_distr_routing call them for every cell; tests call them directly.
// All arithmetic is in 4-byte reals, in the order written: results are
// compared bit for bit across process counts.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/config/eight_neighbours.hpp"

namespace Vimo_distr_routing {

// Column and row offsets of the eight neighbour directions (index 1..8;
// 1 north, then clockwise).
using eight_neighbours::di8;
using eight_neighbours::dj8;

// The Manning depth exponent 5/3 as a 4-byte constant.
inline constexpr float five_thirds = 1.6666666f;

// ---- overland ----

// Steepest-descent (and four-direction) flow amount in metres over one
// sub-step: the Manning law on the depth above retention, capped by the
// cell's own depth. rdt = (1/d) * dt; h, ret in mm.
inline float steepest_flow(float h, float ret, float S, float rdt, float n) {
    const float cap = 0.001f * h * rdt;
    const float law =
        rdt * std::pow(0.001f * (h - ret), five_thirds) * std::sqrt(std::max(S, 1.0e-20f)) / n;
    return std::min(cap, law);
}

// Shared-descent flow amount (m) of one share s (mm) over distance d.
inline float share_flow(float s, float ret, float S, float d, float dt, float n) {
    const float cap = 0.001f * dt / d * s;
    const float law =
        (dt / d) * std::pow(0.001f * (s - ret), five_thirds) * std::sqrt(std::max(S, 1.0e-20f)) / n;
    return std::min(cap, law);
}

// Four-direction flow amount (m): drop S0 and slope S in m and m/m, h in mm
// (the cap takes half of h in mm, as the scheme has it).
inline float cardinal_flow(float h, float ret, float S0, float S, float r, float dt, float n) {
    const float cap = 0.5f * h * dt * r;
    const float law = r * dt * std::pow(S0 - 0.001f * ret, five_thirds) * std::sqrt(S) / n;
    return std::min(cap, law);
}

// Depth (mm) a flow amount takes from a cell of depth avail: never more than
// the cell holds.
inline float moved_depth(float avail, float flow) {
    const float m = 1000.0f * flow;
    return avail - m < 0.0f ? avail : m;
}

// Adds a move from (i, j) to (ti, tj) to the flux parts of the sender: a move
// along a row or a column counts fully in one part, a diagonal one half in
// each.
inline void add_flux_parts(int i, int j, int ti, int tj, float flow, float &fx, float &fy) {
    if (ti > i)
        fx += (1.0f - 0.5f * std::abs(j - tj)) * flow;
    if (ti < i)
        fx -= (1.0f - 0.5f * std::abs(j - tj)) * flow;
    if (tj > j)
        fy += (1.0f - 0.5f * std::abs(i - ti)) * flow;
    if (tj < j)
        fy -= (1.0f - 0.5f * std::abs(i - ti)) * flow;
}

// Water-surface drop (m) of the four-direction scheme from a cell to its
// target: elevations of 0 or less are left out, -1 when both are.
inline float cardinal_drop(float h, float ht, float z, float zt) {
    if (z > 0.0f && zt > 0.0f)
        return 0.001f * (h - ht) + z - zt;
    if (z > 0.0f)
        return 0.001f * (h - ht) + z;
    if (zt > 0.0f)
        return 0.001f * (h - ht) - zt;
    return -1.0f;
}

// ---- subsurface ----

// Lateral saturated flow (m3/s, not positive) of the eight-direction scheme:
// transmissivity LKSAT * soil depth * saturated fraction times width and
// slope. f is the saturated fraction 1 - zwat / soldep.
inline float subsurface_flow(float f, float d, float soldep, float beta, float lksat) {
    const float b = std::max(beta, 1.0e-20f);
    const float gamma = -(d * soldep * b * lksat);
    return f * gamma;
}

// The drainable-water cap: one step never drains more than drain (m) from a
// cell of the given area.
inline float cap_by_drainable(float q, float area, float DT, float drain) {
    if (q <= 0.0f && std::fabs(q) / area * DT > drain)
        return drain * area / (-DT);
    return q;
}

// A net gain w (m) fills one column's layers from the bottom; returns what
// does not fit (m), or a negative value when a layer ends above its
// saturation (the caller stops the run; *bad_layer is set). Layer k of the
// column is smc[(k-1)*plane].
inline float fill_column(float w, float *smc, const float *smcmax, const float *dz, int nsoil,
                         std::size_t plane, int *bad_layer) {
    for (int k = nsoil; k >= 1 && w > 0.0f; --k) {
        float &s = smc[(k - 1) * plane];
        const float m = smcmax[(k - 1) * plane];
        if (s < m) {
            const float room = (m - s) * dz[k - 1];
            if (room < w) {
                s = m;
                w -= room;
            } else {
                s += w / dz[k - 1];
                w = 0.0f;
            }
        }
        if (s > m) {
            *bad_layer = k;
            return -1.0f;
        }
    }
    return w;
}

// A net loss w (m, negative) drains the saturated layers satlayer..nsoil
// down to their reference moisture; returns the part that found no water.
inline float drain_column(float w, float *smc, const float *smcref, const float *dz, int satlayer,
                          int nsoil, std::size_t plane) {
    for (int k = satlayer; k <= nsoil && w < 0.0f; ++k) {
        float &s = smc[(k - 1) * plane];
        const float r = smcref[(k - 1) * plane];
        const float avail = (s - r) * dz[k - 1];
        if (avail < std::fabs(w)) {
            s = r;
            w += avail;
        } else {
            s += w / dz[k - 1];
            w = 0.0f;
        }
    }
    return w;
}

// ---- disaggregation ----

// Effective limits of one soil layer after its ice S, from the land cell's
// saturation M, reference R and wilting point W.
struct layer_limits {
    float smcmax; // candidate; 0 or less means no pore space
    float smcref;
    float smcwlt;
};
inline layer_limits effective_limits(float S, float M, float R, float W) {
    if (S <= 0.0f)
        return {M, R, W};
    if (M - W >= S)
        return {M - S, R - S, W};
    if (S < M)
        return {M - S, R - S, (W - S) + (M - W)};
    return {M - S, R - S, 0.0f};
}

// Liquid water c of layer k above its saturation rises: layer k is set to
// saturation, each layer above takes what comes up and passes on its own
// overflow; returns the surface excess (mm) that leaves layer 1.
inline float cascade_excess(int k, float c, float *smc, const float *smcmax, const float *dz,
                            std::size_t plane) {
    float e = (c - smcmax[(k - 1) * plane]) * 1000.0f * dz[k - 1];
    smc[(k - 1) * plane] = smcmax[(k - 1) * plane];
    int m = k - 1;
    if (m < 1)
        return e;
    smc[(m - 1) * plane] += e / (dz[m - 1] * 1000.0f);
    e = 0.0f;
    while (smc[(m - 1) * plane] > smcmax[(m - 1) * plane]) {
        e = (smc[(m - 1) * plane] - smcmax[(m - 1) * plane]) * 1000.0f * dz[m - 1];
        smc[(m - 1) * plane] = smcmax[(m - 1) * plane];
        if (m == 1)
            return e;
        smc[(m - 2) * plane] += e / (dz[m - 2] * 1000.0f);
        e = 0.0f;
        --m;
    }
    return e;
}

// Share of lateral conductivity of a routing cell from its deepest layer:
// the moisture above reference over the room between reference and
// saturation, capped at 1. Where saturation equals reference the share is 1
// when the layer holds more than reference, else 0.
inline float conductivity_share(float smc, float smcref, float smcmax) {
    const float num = std::max(0.0f, smc - smcref);
    const float den = smcmax - smcref;
    if (den == 0.0f)
        return num > 0.0f ? 1.0f : 0.0f;
    return std::min(num / den, 1.0f);
}

} // namespace Vimo_distr_routing
