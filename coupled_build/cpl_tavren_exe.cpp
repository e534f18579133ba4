// The per-step routine of the host-coupled object build. The rest of the
// coupling layer (ini_cpl_tavren, tavrecpl1, tavrecpl2, update_smc) is the
// main program's (model/driver/module_cpl_tavren); this step differs: it
// passes the spatial runoff factor the standalone set-up read from
// "factor.nc" (times FACTORIN), as the standalone driver applies it, where
// the main program's coupled step passes a uniform FACTORIN.
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_cpl_tavren.hpp"

namespace module_cpl_tavren {

// Collective (hydro_exe): every process of the routing model calls it at the
// same point of the host's step. Needs ini_cpl_tavren first.
void tavren_cpl_exe() {
    auto &nl = module_namelist::nlst_rt(1);
    nl.OVRTSWCRT = nl.OVRTSWCRT0;
    module_HYDRO_drv::hydro_exe(1, driver_services::standalone_factor(),
                                driver_services::standalone_forcingopt(),
                                driver_services::standalone_forcingmask());
}

} // namespace module_cpl_tavren
