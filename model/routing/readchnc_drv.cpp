// readchnc_drv: the channel side slope and roughness of the calibration's
// segment file (see module_RT.hpp).
#include <filesystem>
#include <string>
#include <system_error>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_extension.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/module_RT.hpp"

namespace module_RT {

void readchnc_drv() {
    namespace mpp = module_mpp_land;
    const auto &nl = module_namelist::nlst_rt(1);
    if (nl.DABE != 1 || nl.CHANRTSWCRT <= 0)
        return;
    // A name never given is all NULs, one read from the namelist blank-padded.
    std::string seg = nl.SEGINFOFILE;
    seg.erase(seg.find_last_not_of(std::string(" \0", 2)) + 1);
    // Collective from here on: the I/O process's answer decides for all.
    int found = 0;
    if (mpp::my_id == mpp::io_id) {
        std::error_code ec;
        found = !seg.empty() && std::filesystem::exists(seg, ec) ? 1 : 0;
    }
    mpp::mpp_land_bcast_int1(found);
    if (found != 1)
        return;
    auto &rt = module_RT_data::rt_domain(1);
    const int n = rt.nlinks;
    // Bw is not read: the bottom width stays the table's.
    module_HYDRO_io::read_crtgrd_1dreal("CHAN_SS_m", seg, rt.ChSSlp.span(), n, rt.map_l2g,
                                        rt.gnlinks);
    module_HYDRO_io::read_crtgrd_1dreal("CHMann_m", seg, rt.MannN.span(), n, rt.map_l2g,
                                        rt.gnlinks);
}

} // namespace module_RT
