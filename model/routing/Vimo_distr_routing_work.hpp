#pragma once
// Work fields of the routing sweeps, kept between calls so that a sub-step
// allocates nothing once the first call has sized them (released by
// Vimo_distr_routing::clear_state). Internal to the routing library.

#include <cstddef>
#include <vector>

#include "support/array.hpp"

namespace Vimo_distr_routing::detail {

// What a steepest-descent sweep needs of a cell's own target that does not
// change between sub-steps: the inverse distance, the ground drop and the
// area ratio (sender over receiver).
struct steepest_target {
    float r, drop, ratio;
};

struct work_fields {
    std::vector<double> in, bnd;     // net change, edge bookings
    tavren::Array2<float> scale;     // outflow scale of the four-direction subsurface scheme
    tavren::Array2<float> drainwat;  // drainable water of the subsurface step, m
    tavren::Array2<float> wave_mask; // wave mask of the overland sub-steps
    tavren::Array2<int> satlayer;    // topmost saturated layer
    // The alternative overland schemes (module_landrt): the steepest-descent
    // passes' inflow, net change and edge bookings; the face sweeps' moves,
    // edge outflows, outflow scales and depth changes; the sub-step mask.
    tavren::Array2<double> pass_inflow, pass_net, pass_bnd;
    tavren::Array2<float> face_moved, face_edge, face_scale, face_change;
    tavren::Array2<float> substep_mask;
    std::vector<steepest_target> steepest; // per-cell constants of the steepest descent
};

extern work_fields work;

// Sizes v to n elements (keeps its capacity when it is large enough).
template <class T> T *sized(std::vector<T> &v, std::size_t n) {
    if (v.size() != n)
        v.resize(n);
    return v.data();
}

// Sizes a to nx x ny (reallocates only when the shape changes).
template <class T> void sized(tavren::Array2<T> &a, int nx, int ny) {
    if (!a.allocated() || a.extent(1) != nx || a.extent(2) != ny)
        a.allocate(nx, ny);
}

} // namespace Vimo_distr_routing::detail
