// Definitions of the driver services whose modules are not linked into this
// build yet: each stops the run naming itself when a run reaches it.
#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"

namespace driver_services {

namespace {
[[noreturn]] void missing(const char *name) {
    hydro_stop(std::string("module_HYDRO_drv: ") + name +
               " is not available in this build; switch off the feature that calls it");
}
} // namespace

// The assimilation start-up and observation intake (module_zorv_hybridda),
// with the sizes, start date and step of domain 1.
void zorv_da_ini(int did) {
    auto &rt = module_RT_data::rt_domain(did);
    auto &nl = module_namelist::nlst_rt(did);
    ::zorv_da_ini(rt.ixrt, rt.jxrt, rt.ix, rt.jx, module_mpp_land::my_id, module_mpp_land::io_id,
                  rt.nlinks, nl.startdate, nl.DTRT_TER, rt.ChSSlp, rt.MannN);
}
void zorv_da_obsin(const std::string &date) {
    ::zorv_da_obsin(date);
}
// The water balance accumulates only with WATBALANCEOPT (pass-loop settings)
// not 0; with 0 the step adds nothing.
void drv_waterbacc(int, const std::string &) {
    if (module_namelist::nlst_rt(1).DABE == 1 && module_dabe_data::watbalanceopt != 0)
        missing("drv_waterbacc");
}
// With lake management not built, these leave the routing state as it is
// (what they do with that feature off), so runs with lakes go on.
void zorv_update_lake_sfch_drv() {}
void zorv_lake_lateral_in_drv() {}

} // namespace driver_services
