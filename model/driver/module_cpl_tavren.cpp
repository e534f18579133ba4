// module_cpl_tavren: the coupling cycle and the surface-water exchanges
// around the aggregation of a coupled routing step.
#include "model/driver/module_cpl_tavren.hpp"

#include <cmath>
#include <limits>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/parallel/mpp_land.hpp"

namespace module_cpl_tavren {

namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;

// Splits the surface head of each routing cell before aggregation and restores the kept part
// afterwards, on a cycle held in two shared counters. Initialisation sets the counters and must
// come before the first split, which takes a remainder by cpl_counts. The split parks water in
// sfcheadcplrt, and the restore copies it back over sfcheadsubrt. Separately, update_smc moves the
// unrouted runoff into the soil layers.
int ncpl = 0;
int cpl_counts = 0;

void clear_state() {
    ncpl = 0;
    cpl_counts = 0;
}

int coupling_steps(float CPLTIME, float DT) {
    const double q = static_cast<double>(CPLTIME) / static_cast<double>(DT);
    // Casting a quotient outside int's range is undefined, so an infinite, NaN or huge one (DT =
    // 0, for instance) counts as one step.
    if (!std::isfinite(q) || q >= static_cast<double>(std::numeric_limits<int>::max()) ||
        q <= static_cast<double>(std::numeric_limits<int>::min()))
        return 1;
    // Partial steps are dropped: 1000 s over 300 s gives 3.
    const int c = static_cast<int>(std::trunc(q));
    return c <= 1 ? 1 : c;
}

void ini_cpl_tavren() {
    const auto &nl = nlst_rt(1);
    ncpl = 1;
    cpl_counts = coupling_steps(nl.CPLTIME, nl.DT);
    if (nl.tavrenFlag != 1) {
        driver_services::tavren_ini_standalone();
        // tavren_cpl_exe passes this option on to hydro_exe.
        driver_services::standalone_forcingopt() = 1;
    }
}

void tavrecpl1(int ixrt, int jxrt, const tavren::Array2<float> *factor) {
    auto &rt = rt_domain(1);
    const int opt = nlst_rt(1).TAVRENCPLOPT;
    rt.sfcheadcplrt.fill(0.0f);
    const bool urban_mask = rt.urbanRt.allocated();
    // With cpl_counts = 3 and ncpl starting at 1, two calls hold back the whole head and the third
    // splits it. With cpl_counts = 1 every call splits.
    if (ncpl % cpl_counts > 0) {
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                rt.sfcheadcplrt(i, j) = rt.sfcheadsubrt(i, j);
                rt.sfcheadsubrt(i, j) = 0.0f;
            }
    } else {
        ncpl = 0;
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                const float h = rt.sfcheadsubrt(i, j), R = rt.RETDEPRT(i, j);
                const bool urban = urban_mask && rt.urbanRt(i, j) > 0.0f;
                float p = h, k = 0.0f;
                // Urban cells keep their whole head, so this test precedes the retention cases.
                // Elsewhere, h = 5 and R = 2 give p = 2, k = 3 under option 2, and p = 3, k = 2
                // under option 3 where the factor is below 1. Unmatched cells hand over
                // everything.
                if ((opt == 1 || opt == 2 || (opt == 3 && factor)) && urban) {
                    p = 0.0f;
                    k = h;
                } else if (opt == 2 && h > R) {
                    p = R;
                    k = h - R;
                } else if (opt == 3 && factor && (*factor)(i, j) < 1.0f) {
                    p = h - R;
                    k = R;
                }
                rt.sfcheadsubrt(i, j) = p;
                rt.sfcheadcplrt(i, j) = k;
            }
    }
    // Every process refreshes both halves of the split in its neighbours' halo.
    mpp::mpp_land_com_real(rt.sfcheadsubrt.span(), ixrt, jxrt, mpp::halo_copy);
    mpp::mpp_land_com_real(rt.sfcheadcplrt.span(), ixrt, jxrt, mpp::halo_copy);
    ncpl += 1;
}

void tavrecpl2() {
    auto &rt = rt_domain(1);
    // Overwrites rather than adds, so the handed-over part p does not return to the routing cell.
    rt.sfcheadsubrt = rt.sfcheadcplrt;
}

void update_smc() {
    const auto &nl = nlst_rt(1);
    auto &rt = rt_domain(1);
    const tavren::Array2<float> *factor = driver_services::standalone_factor();
    if (nl.tavrenFlag == 1 || nl.TAVRENCPLOPT == 0 || nl.NSOIL < 1 || rt.jxrt < 1 || !factor)
        return;
    // The unrouted share goes into the routing grid's soil layers, which
    // exist only with subsurface routing: without them there is no soil
    // state to update, and the surface head is left as it is too.
    if (!rt.SMCRT.allocated() || !rt.SMCMAXRT.allocated())
        return;
    // Depth of the lowest layer's bottom, made positive; the vector counts from 0, the layers from
    // 1.
    const float D = std::fabs(rt.zsoil[static_cast<std::size_t>(nl.NSOIL - 1)]);
    for (int k = 1; k <= nl.NSOIL; ++k)
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i) {
                const float q = rt.LANDRUNOFFRT(i, j) * (1.0f - (*factor)(i, j));
                const float x = rt.SMCRT(i, j, k) + q * 0.001f / D;
                // A layer that would reach its maximum keeps its old moisture, and its entire
                // share by thickness, not just the excess, returns to the surface: q = 1,
                // thickness 0.6 and D = 2 add 0.3.
                if (x < rt.SMCMAXRT(i, j, k))
                    rt.SMCRT(i, j, k) = x;
                else
                    rt.sfcheadsubrt(i, j) += rt.dzsoil(k) * q / D;
            }
}

} // namespace module_cpl_tavren

// These global wrappers work on the same counters as the namespace functions, so calls through
// either advance one cycle.
void drv_ini_cpl_tavren() {
    module_cpl_tavren::ini_cpl_tavren();
}
void drv_tavrecpl1(int ixrt, int jxrt, const tavren::Array2<float> *factor) {
    module_cpl_tavren::tavrecpl1(ixrt, jxrt, factor);
}
void drv_tavrecpl2() {
    module_cpl_tavren::tavrecpl2();
}
void drv_update_smc() {
    module_cpl_tavren::update_smc();
}
