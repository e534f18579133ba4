// module_hydrostorm: reading of the wave-forcing settings (see module_hydrostorm.hpp).
#include "model/extension/module_hydrostorm.hpp"

#include "model/config/module_namelist.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"

namespace module_hydrostorm {

int waveswitch = 0;
float forcdt = 0.0f;
std::string indir;
bool iniflag = false;

void clear_state() {
    waveswitch = 0;
    forcdt = 0.0f;
    indir.clear();
    iniflag = false;
}

} // namespace module_hydrostorm

void waveini_drv(int, int, int, int, const std::string &, float, tavren::Array2<float> &) {
    using namespace module_hydrostorm;
    if (iniflag)
        return;
    waveswitch = 0;
    indir.assign(252, ' ');
    try {
        tavren::NamelistGroup g("HYDRO_WAVE");
        g.add("WAVESWITCH", waveswitch).add("FORCDT", forcdt).add("INDIR", indir, 252);
        g.read(tavren::read_namelist_file("hydro.namelist"));
    } catch (const tavren::NamelistError &e) {
        tavren::msg_line(e.what());
        hydro_stop("reading namelist HYDRO_wave error.");
    }
    auto &nl = module_namelist::nlst_rt(1);
    nl.waveFlag = waveswitch;
    if (waveswitch == 1 && nl.DOMAIN_MSK_OPT == 1) {
        tavren::msg_line("Warning: waveSwitch is 1, set to be 0.");
        nl.DOMAIN_MSK_OPT = 0;
    }
    if (waveswitch == 0)
        return;
    // The wave-height files are not read by this build: refuse the setting
    // at start-up rather than route without the waves that were asked for.
    hydro_stop("WAVESWITCH = " + std::to_string(waveswitch) +
               " in hydro.namelist (HYDRO_WAVE): wave forcing is not available in this build");
}
