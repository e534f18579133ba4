// Stand-ins for the routing model's entry points until they are linked in:
// a run that reaches one stops naming it.
#include "model/driver/driver_services.hpp"

#include "support/hydro_stop.hpp"

namespace module_HYDRO_drv {

void hydro_ini(int, int, int, int) {
    hydro_stop("hydro_ini is not available in this build");
}

void hydro_exe(int, tavren::Array2<float> &, int, tavren::Array2<float> &) {
    hydro_stop("hydro_exe is not available in this build");
}

void hydro_rst_in(int) {
    hydro_stop("hydro_rst_in is not available in this build");
}

} // namespace module_HYDRO_drv
