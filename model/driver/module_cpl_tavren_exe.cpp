// The coupled step of the main program's build, in an object of its own: the
// host-coupled object build (coupled_build/, cpl_tavren_obj) brings its own
// tavren_cpl_exe, and with the step apart from the rest of the coupling layer
// the two never meet in one link.
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_cpl_tavren.hpp"

namespace module_cpl_tavren {

// One step of domain 1 with a uniform runoff factor of FACTORIN.
void tavren_cpl_exe() {
    auto &nl = module_namelist::nlst_rt(1);
    const auto &rt = module_RT_data::rt_domain(1);
    tavren::Array2<float> factor(rt.ixrt, rt.jxrt);
    factor.fill(nl.FACTORIN);
    nl.OVRTSWCRT = nl.OVRTSWCRT0;
    module_HYDRO_drv::hydro_exe(1, &factor, driver_services::standalone_forcingopt(),
                                driver_services::standalone_forcingmask());
}

} // namespace module_cpl_tavren
