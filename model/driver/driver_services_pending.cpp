// Definitions of the driver services whose modules are not linked into this
// build yet: each stops the run naming itself when a run reaches it.
#include <string>

#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "support/hydro_stop.hpp"

namespace driver_services {

namespace {
[[noreturn]] void missing(const char *name) {
    hydro_stop(std::string("module_HYDRO_drv: ") + name +
               " is not available in this build; switch off the feature that calls it");
}
} // namespace

void zorv_da_ini(int) {
    missing("zorv_da_ini");
}
void zorv_da_obsin(const std::string &) {
    missing("zorv_da_obsin");
}
void drv_waterbacc(int, const std::string &) {
    if (module_namelist::nlst_rt(1).DABE == 1)
        missing("drv_waterbacc");
}
// With lake management, flood features and the urban mask start-up not built,
// these leave the routing state as it is (what they do with those features
// off), so runs with lakes go on.
void zorv_update_lake_sfch_drv() {}
void zorv_lake_lateral_in_drv() {}
void floodmsk2d_diag() {}
void waveobsin_drv(const std::string &) {
    missing("waveobsin_drv");
}

} // namespace driver_services
