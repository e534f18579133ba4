// The driver services of the surface-water features: the wave-file advance
// (module_hydrostorm) and the flood-extent mask (module_floodmsk), both of
// domain 1.
#include "model/driver/driver_services.hpp"
#include "model/extension/module_floodmsk.hpp"
#include "model/extension/module_hydrostorm.hpp"

namespace driver_services {

void floodmsk2d_diag() {
    ::floodmsk2d_diag();
}

void waveobsin_drv(const std::string &date) {
    ::waveobsin_drv(date);
}

} // namespace driver_services
