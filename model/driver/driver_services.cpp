// The driver services that this library provides itself.
#include <vector>

#include "model/driver/driver_services.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/driver/module_tavren_passes.hpp"
#include "model/extension/module_urbanflood.hpp"
#include "model/routing/Vimo_distr_routing.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"

namespace driver_services {

void lndrt2river(const tavren::Array2<float> &field, tavren::Array2<float> &out,
                 const tavren::Array2<int> &CHANNELGRID, const tavren::Array2<int> &idgrid,
                 int ixrt, int jxrt, int n) {
    namespace mpp = module_mpp_land;
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? ixrt - 1 : ixrt;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? jxrt - 1 : jxrt;
    std::vector<double> sums(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int id = idgrid(i, j);
            if (id >= 1 && id <= n)
                sums[static_cast<std::size_t>(id - 1)] += field(i, j);
        }
    // Every process takes part: the per-id totals are needed everywhere.
    if (n > 0)
        mpp::sum_real8(sums, n);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int id = idgrid(i, j);
            if (CHANNELGRID(i, j) >= -1 && id >= 1 && id <= n)
                out(i, j) = static_cast<float>(sums[static_cast<std::size_t>(id - 1)]);
        }
    // Every process refreshes its neighbours' halo of the result.
    mpp::mpp_land_com_real(out.span(), ixrt, jxrt, mpp::halo_copy);
}

void disaggregateDomain_drv(int did) {
    Vimo_distr_routing::disaggregatedomain_drv(did);
}

void SubsurfaceRouting_drv(int did) {
    Vimo_distr_routing::subsurfacerouting_drv(did);
}

void overlandrouting_drv(int did) {
    Vimo_distr_routing::overlandrouting_drv(did);
}

void resetini() {
    ::resetini();
}

void urbanflood_ini() {
    module_urbanflood::urbanflood_ini();
}

void tavren_ini_standalone() {
    module_tavren::tavren_ini();
}

int &standalone_forcingopt() {
    return module_tavren::forcingopt;
}

const tavren::Array2<float> *standalone_forcingmask() {
    return module_tavren::forcingmask.allocated() ? &module_tavren::forcingmask : nullptr;
}

const tavren::Array2<float> *standalone_factor() {
    return module_tavren::factor.allocated() ? &module_tavren::factor : nullptr;
}

} // namespace driver_services
