// The Muskingum-Cunge routing of many reaches 16 lanes wide, built for
// AVX-512 (this file only: see CMakeLists.txt) and called only where the
// processor has it. No multiply is fused into an add (-ffp-contract=off, and
// no FMA is asked for), so the results are bit for bit the 4-lane ones.
#if defined(__x86_64__) && defined(__GNUC__)

#include "model/routing/muskingum_cunge_lanes.hpp"

namespace module_channel_routing {

void mc_route_avx512(const int *which, std::size_t count, const McArrays &a, float dt) {
    McLanes<16>::route(which, count, a, dt, nullptr);
}

} // namespace module_channel_routing

#endif
