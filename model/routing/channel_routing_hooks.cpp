// Seams of the hooks the grid channel drivers call (see the header): each
// stops the run naming the feature that is switched on but not built.
#include "model/routing/channel_routing_hooks.hpp"

#include "support/hydro_stop.hpp"

// zorv_da_updatelink is defined by the assimilation (model/extension/
// module_zorv_hybridda.cpp).

// bank_cpl_drv is the bank exchange's (land_river_bank.cpp).

void zorv_updatelake_drv(tavren::Array1<float> &, const tavren::Array1<float> &, int, int, float,
                         int &) {
    hydro_stop("zorv_updatelake_drv: lake management is not built");
}

void zorv_updatelakeo_drv(int, tavren::Array1<float> &, float) {
    hydro_stop("zorv_updatelakeo_drv: lake management is not built");
}
