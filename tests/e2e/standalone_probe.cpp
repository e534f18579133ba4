// The standalone program's sequence (main_tavren) on the stand-in routing
// model of tests/model/driver/fake_routing_model.hpp, for end-to-end checks
// of the standalone interface under mpirun while the routing model is linked
// elsewhere. Run in a directory prepared by standalone_fixture.
#include "model/config/module_namelist.hpp"
#include "model/driver/hydro_finish.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/driver/module_tavren_passes.hpp"
#include "support/fpenv.hpp"

int main() {
    tavren::init_floating_point();
    module_tavren::interface_drv();
    module_tavren::tavren_ini();
    module_tavren_passes::run_passes();
    hydro_finish();
}
