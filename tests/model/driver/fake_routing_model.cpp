// The stand-in routing model (see fake_routing_model.hpp).
#include "tests/model/driver/fake_routing_model.hpp"

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/parallel/mpp_land.hpp"

namespace mpp = module_mpp_land;

namespace fake {
// Shared by every call in the process: hydro_exe only appends to steps and the counters only grow,
// so a case that counts from zero must call reset() first.
Config config;
std::vector<Step> steps;
int ini_calls = 0, rst_calls = 0, rst_swc = -1;

void reset() {
    config = Config{};
    steps.clear();
    ini_calls = rst_calls = 0;
    rst_swc = -1;
}
} // namespace fake

namespace module_HYDRO_drv {

// Defined under the driver's own name and signature, so callers link to it unchanged; linking the
// real definition as well would be a duplicate symbol.
void hydro_ini(int, int did, int, int, tavren::Array2<int> *, tavren::Array2<int> *) {
    ++fake::ini_calls;
    auto &nl = module_namelist::nlst_rt(did);
    nl.AGGFACTRT = fake::config.aggfactrt;
    nl.FACTORIN = fake::config.factorin;
    nl.DABE = fake::config.dabe;
    nl.SYSERROUT = fake::config.syserrout;
    nl.CHANRTSWCRT = 0;
    nl.OVRTSWCRT = 1; // no basin mask to read
    nl.OVRTSWCRT0 = 1;
    int gnx = mpp::global_nx, gny = mpp::global_ny;
    // Needs AGGFACTRT set above, and must precede the extents read below: a 4 x 3 land grid with
    // factor 2 gives an 8 x 6 routing grid, shared among the processes.
    mpp::mpp_land_par_ini(1, gnx, gny, nl.AGGFACTRT);
    auto &d = module_RT_data::rt_domain(did);
    d.ix = mpp::local_nx;
    d.jx = mpp::local_ny;
    d.ixrt = mpp::local_rt_nx;
    d.jxrt = mpp::local_rt_ny;
    d.infxsrt.allocate(d.ix, d.jx);
    d.soldrain.allocate(d.ix, d.jx);
    d.infxsrt2.allocate(d.ix, d.jx);
    module_tavren::open_print_mpp(6);
}

void hydro_exe(int did, const tavren::Array2<float> *factor, int, const tavren::Array2<float> *) {
    auto &d = module_RT_data::rt_domain(did);
    fake::Step s;
    s.infxsrt.assign(d.infxsrt.begin(), d.infxsrt.end());
    s.soldrain.assign(d.soldrain.begin(), d.soldrain.end());
    s.rainrate.assign(d.infxsrt2.begin(), d.infxsrt2.end());
    // A null factor leaves the step's vector empty, which tells it apart from a block of zeros.
    if (factor)
        s.factor.assign(factor->begin(), factor->end());
    s.olddate = module_tavren::olddate;
    fake::steps.push_back(std::move(s));
    // Must follow the copy into s, or the step would record zeros.
    d.soldrain.fill(0.0f); // the routing step clears it at the end of every step
}

void hydro_rst_in(int did) {
    ++fake::rst_calls;
    fake::rst_swc = module_namelist::nlst_rt(did).RSTRT_SWC;
}

} // namespace module_HYDRO_drv
