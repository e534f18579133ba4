// One-call wrappers and drivers of the extension layers (see zorv_wrappers.hpp).
#include "model/extension/zorv_wrappers.hpp"

#include <algorithm>
#include <cstddef>

#include "model/config/module_RT_data.hpp"
#include "model/io/module_HYDRO_io_extension.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/hydro_stop.hpp"

namespace mpp = module_mpp_land;

namespace {
// Passes calls on to the communication layer and the static readers, in most cases after cutting
// the caller's spans to the sizes named by the count arguments. Nothing is stored here between
// calls. The two node routines at the end take map_l2g from rt_domain(1), so that map must be
// filled before they run. A negative count becomes 0 here, since a plain cast would turn it into a
// huge size.
std::size_t extent(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}
} // namespace

// The field must hold at least nx * ny elements; a longer one keeps its tail out of the exchange.
void mpp_land_com_real_zorv(std::span<float> field, int nx, int ny, int flag) {
    mpp::mpp_land_com_real(field.subspan(0, extent(nx) * extent(ny)), nx, ny, flag);
}

void decompose_rt_real_zorv(std::span<const float> global, std::span<float> local, int gnx, int gny,
                            int nx, int ny, int ext1, int ext2) {
    const bool io = mpp::my_id == mpp::io_id;
    // Only the I/O process looks at global, so the other processes may pass an empty or
    // unallocated buffer.
    const std::span<const float> g =
        io ? global.subspan(0, extent(ext1) * extent(ext2)) : std::span<const float>();
    mpp::decompose_rt_real(g, local.subspan(0, extent(nx) * extent(ny)), gnx, gny, nx, ny);
}

void mpp_land_bcast_char_zorv(int n, std::string &text) {
    mpp::mpp_land_bcast_char(n, text);
}

// Unlike the real broadcast below, this hands over the whole span and leaves n to the called
// routine.
void zorvsum_real8(std::span<double> a, int n) {
    mpp::sum_real8(a, n);
}

void zorvmpp_land_sync() {
    mpp::mpp_land_sync();
}

void zorvmpp_land_bcast_int1(int &v) {
    mpp::mpp_land_bcast_int1(v);
}

void zorvmpp_land_bcast_real1(float &v) {
    mpp::mpp_land_bcast_real1(v);
}

void zorvmpp_land_bcast_real1d(std::span<float> a, int n) {
    mpp::mpp_land_bcast_real_1d(a.subspan(0, extent(n)));
}

void crt_stream_decomp_drv(std::span<float> local, int nlinks, std::span<float> global,
                           int gnlinks) {
    const auto &rt = module_RT_data::rt_domain(1);
    // The smaller size wins: a local of 5 elements with nlinks 8 gives a span of 5, so the cut
    // never runs past the caller's array.
    mpp::crt_stream_decomp(local.subspan(0, std::min(local.size(), extent(nlinks))), nlinks, global,
                           gnlinks, rt.map_l2g);
}

void read_crtgrd_1dreal_zorv(const std::string &name, const std::string &file,
                             std::span<float> local, int count) {
    const auto &rt = module_RT_data::rt_domain(1);
    module_HYDRO_io::read_crtgrd_1dreal(tavren::trim_trailing(name),
                                        std::string(tavren::trim_trailing(file)), local, count,
                                        rt.map_l2g, rt.gnlinks);
}
