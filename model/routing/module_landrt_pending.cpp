// The wave imposition and the land-to-channel transfer of the coupled-path
// overland loop belong to the flood and lake features, which are not built
// yet. A run that reaches them stops here, naming what is missing, instead of
// routing without them.
#include "model/routing/module_landrt_substep.hpp"
#include "support/hydro_stop.hpp"

void wave_drv(const tavren::Array2<float> &, tavren::Array2<float> &, tavren::Array2<float> &, int,
              int) {
    hydro_stop("wave_drv: wave forcing on the surface water is not available in this build");
}

void rtriver_cpl_drv(tavren::Array2<float> &, tavren::Array2<float> &, tavren::Array2<float> &,
                     tavren::Array2<float> &, int, int) {
    hydro_stop("rtriver_cpl_drv: the coupled-path land-to-channel transfer is not available in "
               "this build");
}
