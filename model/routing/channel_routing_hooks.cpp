// Seams of the hooks the grid channel drivers call (see the header): each
// stops the run naming the feature that is switched on but not built.
#include "model/routing/channel_routing_hooks.hpp"

#include "support/hydro_stop.hpp"

// zorv_da_updatelink is defined by the assimilation (model/extension/
// module_zorv_hybridda.cpp), the lake hooks by the lake modules
// (model/extension/module_zorv_lake.cpp, module_zorv_lakeda.cpp).

void bank_cpl_drv(int, int, float &, int) {
    hydro_stop("bank_cpl_drv: the bank exchange (OVERBANK > 0) is not built");
}
