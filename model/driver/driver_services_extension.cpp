// The driver services of the extension file helpers (model/extension).
#include <algorithm>
#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/driver/hydro_finish.hpp"
#include "model/extension/module_waterbal.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/extension/zorv_lake_drivers.hpp"
#include "model/extension/zorv_output_chrt.hpp"
#include "model/extension/zorv_staticdata.hpp"
#include "model/extension/zorv_wrappers.hpp"
#include "model/parallel/mpp_land.hpp"

namespace driver_services {

// The static-data mode ends the run once its files are written.
void zorv_output_staticdata_drv() {
    ::zorv_output_staticdata_drv();
    hydro_finish();
}

void zorv_mpp_output_chrt_drv() {
    ::zorv_mpp_output_chrt_drv();
}

void zorv_output_lake_drv(const std::string &date, int nlakes) {
    ::zorv_output_lake_drv(date, nlakes);
}

void zorv_update_lake_sfch_drv() {
    ::zorv_update_lake_sfch_drv();
}

void zorv_lake_lateral_in_drv() {
    ::zorv_lake_lateral_in_drv();
}

// The step's surface water input of domain 1 into the pass loop's water
// balance: the overland input after the ponded head joined it
// ("sfcheadsubrt_in"), or the disaggregated land runoff ("landrunoffrt").
void drv_waterbacc(int did, const std::string &which) {
    if (module_namelist::nlst_rt(1).DABE != 1)
        return;
    const auto &rt = module_RT_data::rt_domain(did);
    const tavren::Array2<float> &field = which == "landrunoffrt" ? rt.LANDRUNOFFRT : rt.infxsubrt;
    if (field.allocated())
        ::drv_waterbacc(field.span(), rt.ixrt, rt.jxrt);
}

// The assimilation start-up and observation intake (module_zorv_hybridda),
// with the sizes, start date and step of domain 1.
void zorv_da_ini(int did) {
    auto &rt = module_RT_data::rt_domain(did);
    auto &nl = module_namelist::nlst_rt(did);
    // The assimilation works on the channel-grid nodes, gathered and spread
    // through their global numbers. On a reach network the node arrays also
    // hold a slot for every own reach, so rt.nlinks can exceed the nodes the
    // map numbers (a block with reaches and no channel cell has none).
    int nodes = rt.nlinks;
    if (nl.UDMP_OPT == 1)
        nodes = std::min(nodes, static_cast<int>(rt.map_l2g.size()));
    ::zorv_da_ini(rt.ixrt, rt.jxrt, rt.ix, rt.jx, module_mpp_land::my_id, module_mpp_land::io_id,
                  nodes, nl.startdate, nl.DTRT_TER, rt.ChSSlp, rt.MannN);
}
void zorv_da_obsin(const std::string &date) {
    ::zorv_da_obsin(date);
}

} // namespace driver_services
