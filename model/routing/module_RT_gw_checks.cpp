// module_RT: start-up checks of the groundwater and coupling settings (and
// of other switch combinations that could not keep their water), and of the
// bucket layout once it is read. Each refusal names the file, the
// key and its value; every process reaches it alike (the settings are the
// same everywhere, the layout checks combine every process's cells first).
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/module_RT.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace module_RT {

namespace {

namespace mpp = module_mpp_land;

std::string key(const char *name, int value) {
    return std::string(name) + " = " + std::to_string(value);
}

[[noreturn]] void refuse(const std::string &what, const std::string &why) {
    hydro_stop("hydro.namelist: " + what + ": " + why);
}

bool own_cell(int i, int j, int nx, int ny) {
    return !((i == 1 && mpp::left_id >= 0) || (i == nx && mpp::right_id >= 0) ||
             (j == 1 && mpp::down_id >= 0) || (j == ny && mpp::up_id >= 0));
}

} // namespace

void check_coupling_switches(int did) {
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    if (nl.rtFlag == 0)
        return;
    const bool standalone = nl.tavrenFlag == 1;
    if (nl.GWBASESWCRT == 3 && nl.GWSOILCPL > 0) {
        if (standalone)
            refuse(key("GWSOILCPL", nl.GWSOILCPL) + " with " + key("GWBASESWCRT", 3) +
                       " in a standalone run",
                   "the soil-groundwater exchange (QSGW) is handed to a land model, which a "
                   "standalone run does not have, so that water would leave the model; set "
                   "GWSOILCPL = 0");
        if (nl.SUBRTSWCRT != 1)
            refuse(key("GWSOILCPL", nl.GWSOILCPL) + " with " + key("GWBASESWCRT", 3) + " and " +
                       key("SUBRTSWCRT", nl.SUBRTSWCRT),
                   "the soil-groundwater exchange works on the routing-grid soil layers, which "
                   "exist only with SUBRTSWCRT = 1");
    }
    // Overland routing off with subsurface routing on: the surface water of
    // the routing grid stays where the disaggregation put it, for a land
    // model to take back. Only reach buckets (whose land-grid branch takes
    // the surface runoff with the drainage) give it a way to a channel in a
    // standalone run.
    const bool reach_buckets = nl.UDMP_OPT == 1 && (nl.GWBASESWCRT == 1 || nl.GWBASESWCRT == 2);
    if (standalone && nl.OVRTSWCRT0 == 0 && nl.SUBRTSWCRT == 1 && !reach_buckets)
        refuse(key("OVRTSWCRT", 0) + " with " + key("SUBRTSWCRT", 1) + " and " +
                   key("GWBASESWCRT", nl.GWBASESWCRT) + " in a standalone run",
               "the surface runoff on the routing grid is moved by no overland routing and "
               "taken back by no land model, so it would leave the model; set OVRTSWCRT = 1 "
               "(or route it through reach buckets: UDMP_OPT = 1 with GWBASESWCRT = 1 or 2)");
    // The soil drainage read from the forcing (UGRNOFFOPT not 0) is taken by
    // the buckets, or, without overland and subsurface routing, spread onto
    // the channels with the surface runoff by UGRNOFFOPT 2. With no bucket
    // model (GWBASESWCRT 0 or less, or the two-dimensional model, whose
    // recharge comes only through GWSOILCPL) nothing else takes it.
    const bool buckets = nl.GWBASESWCRT == 1 || nl.GWBASESWCRT == 2;
    const bool drainage_as_runoff = nl.UGRNOFFOPT == 2 && nl.BASEFLOWFACTOR != 0.0f &&
                                    nl.OVRTSWCRT0 == 0 && nl.SUBRTSWCRT == 0 && nl.RIVER2LAND != 1;
    if (standalone && nl.UGRNOFFOPT != 0 && !buckets && !drainage_as_runoff)
        hydro_stop("namelist.tavren: " + key("UGRNOFFOPT", nl.UGRNOFFOPT) + " with " +
                   key("GWBASESWCRT", nl.GWBASESWCRT) +
                   " in hydro.namelist: the soil drainage read from the forcing is taken by no "
                   "groundwater bucket, so it would leave the model; set UGRNOFFOPT = 0, or "
                   "GWBASESWCRT = 1 or 2");
    // Without overland and subsurface routing, UGRNOFFOPT 2 spreads the soil
    // drainage (times BASEFLOWFACTOR) with the surface runoff onto the
    // channels; buckets would take the same drainage again.
    if (nl.UGRNOFFOPT == 2 && nl.BASEFLOWFACTOR != 0.0f && nl.OVRTSWCRT0 == 0 &&
        nl.SUBRTSWCRT == 0 && nl.RIVER2LAND != 1 && (nl.GWBASESWCRT == 1 || nl.GWBASESWCRT == 2))
        hydro_stop("namelist.tavren: " + key("UGRNOFFOPT", 2) + " with " +
                   key("GWBASESWCRT", nl.GWBASESWCRT) +
                   ", OVRTSWCRT = 0 and SUBRTSWCRT = 0 in "
                   "hydro.namelist: the soil drainage would reach the channels twice, with the "
                   "surface runoff and through the groundwater buckets; set UGRNOFFOPT = 1 or "
                   "BASEFLOWFACTOR = 0");
    // Muskingum-Cunge takes its storage constant from each sub-step's depth,
    // so its outflow is not the inflow less a stored volume. Where overland
    // routing and exponential buckets have spread a storm out, that stays
    // within a few per cent of the flood's channel store; water that enters
    // the channels in the step it falls or drains (overland routing off, or
    // pass-through buckets) makes the scheme release more than it takes in.
    // Measured on a test valley 12 h after a 2 h storm: overland routing off,
    // 9 % of the water in on the reach network, 110-140 % on the grid
    // network (nodes a routing cell long and nearly flat); pass-through
    // buckets, 12 % on the grid network.
    const bool channels = nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2;
    const bool reach_mc = nl.UDMP_OPT == 1 && nl.CHANNEL_OPTION == 2;
    const bool grid_mc = nl.UDMP_OPT == -1; // CHANNEL_OPTION 5 as written
    if (channels && (reach_mc || grid_mc) && (nl.OVRTSWCRT0 == 0 || nl.GWBASESWCRT == 2)) {
        const std::string alternative = reach_mc ? "plain Muskingum (CHANNEL_OPTION = 1)"
                                                 : "diffusive wave (CHANNEL_OPTION = 3)";
        const std::string option = key("CHANNEL_OPTION", reach_mc ? 2 : 5);
        if (nl.OVRTSWCRT0 == 0)
            refuse(option + " with " + key("OVRTSWCRT", 0),
                   "Muskingum-Cunge routing, whose storage constant follows each sub-step's "
                   "depth, creates water when the runoff enters the channels unrouted; set "
                   "OVRTSWCRT = 1, or route the channels by " +
                       alternative);
        refuse(option + " with " + key("GWBASESWCRT", 2),
               "Muskingum-Cunge routing, whose storage constant follows each sub-step's depth, "
               "creates water when the pass-through buckets hand the drainage to the channels "
               "in the step it drains; set GWBASESWCRT = 1, or route the channels by " +
                   alternative);
    }
    // The binary restart holds no heads of the two-dimensional aquifer: a run
    // reading one would restart the aquifer from its initial heads, as if the
    // hours before had not happened.
    if (nl.RST_BI_IN == 1 && nl.GWBASESWCRT == 3 && !tavren::trim_trailing(nl.RESTART_FILE).empty())
        refuse(key("RST_BI_IN", 1) + " with " + key("GWBASESWCRT", 3) + " and RESTART_FILE = '" +
                   std::string(tavren::trim_trailing(nl.RESTART_FILE)) + "'",
               "the binary restart carries no groundwater heads (HEAD) of the two-dimensional "
               "aquifer, so the aquifer would start again from its initial heads; restart from "
               "the netCDF restart (RST_BI_IN = 0, RESTART_FILE naming a netCDF HYDRO_RST file)");
    if (standalone && nl.TAVRENCPLOPT != 0)
        refuse(key("TAVRENCPLOPT", nl.TAVRENCPLOPT) + " in a standalone run",
               "the coupling hands the routed water back to the land grid for a land model, "
               "which a standalone run does not have, so that water would leave the model; set "
               "TAVRENCPLOPT = 0");
}

void check_bucket_basins(int did) {
    const module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    // The basin of every cell whose drainage the buckets take: the routing
    // grid's own cells with the routing-grid mask, the land cells (no halo)
    // with the text mask.
    const bool on_grid = rt.gwbas_rt_flag == 99;
    const int nx = on_grid ? rt.ixrt : rt.ix, ny = on_grid ? rt.jxrt : rt.jx;
    const tavren::Array2<int> &mask = on_grid ? rt.gwbas_msk_rt : rt.gwbas_msk;
    int top = 0;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            if (!on_grid || own_cell(i, j, nx, ny))
                top = std::max(top, mask(i, j));
    // Every process takes the largest basin number of the domain.
    mpp::mpp_land_max_int1(top);
    if (top <= 0)
        return;
    // 1: the basin has land here, 2: it also has channel cells (ct_gwsubbas
    // counts them on the whole grid for every bucket held here).
    std::vector<int> land(static_cast<std::size_t>(top), 0), channel(land.size(), 0);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            if ((!on_grid || own_cell(i, j, nx, ny)) && mask(i, j) > 0)
                land[static_cast<std::size_t>(mask(i, j) - 1)] = 1;
    for (int k = 1; k <= rt.numbasns; ++k) {
        const int b = rt.basnsInd(k);
        if (b >= 1 && b <= top && rt.ct_gwsubbas(k) > 0.0f)
            channel[static_cast<std::size_t>(b - 1)] = 1;
    }
    // Every process adds its flags in.
    mpp::sum_int1d(land, top);
    mpp::sum_int1d(channel, top);
    std::vector<int> lost;
    int basins = 0;
    for (int b = 1; b <= top; ++b) {
        if (land[static_cast<std::size_t>(b - 1)] == 0)
            continue;
        ++basins;
        if (channel[static_cast<std::size_t>(b - 1)] == 0)
            lost.push_back(b);
    }
    if (lost.empty())
        return;
    std::string names;
    constexpr std::size_t shown = 10;
    for (std::size_t k = 0; k < std::min(lost.size(), shown); ++k)
        names += (k ? ", " : "") + std::to_string(lost[k]);
    if (lost.size() > shown)
        names += ", ...";
    const std::string source =
        on_grid ? "basn_msk of GEO_FINEGRID_FLNM = '" +
                      std::string(tavren::trim_trailing(nl.GEO_FINEGRID_FLNM)) + "'"
                : "GWBASMSKFIL = '" + std::string(tavren::trim_trailing(nl.GWBASMSKFIL)) + "'";
    hydro_stop("hydro.namelist: " + key("GWBASESWCRT", nl.GWBASESWCRT) + ": " +
               std::to_string(lost.size()) + " of " + std::to_string(basins) +
               " basins of the basin mask (" + source + ") have no channel cell (basin " + names +
               "): their GWBUCKPARM buckets would hand their baseflow to no channel and their "
               "drainage would be lost; give every basin a channel cell");
}

void report_default_reach_buckets(int did) {
    const module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    int missing = 0;
    for (int k = 1; k <= rt.numbasns; ++k)
        missing += rt.gw_buck_found(k) != 1 ? 1 : 0;
    // Every process adds its count in.
    mpp::sum_int1(missing);
    if (missing > 0 && mpp::my_id == mpp::io_id)
        tavren::msg_line(
            "WARNING: " + std::to_string(missing) + " of " + std::to_string(rt.gnumbasns) +
            " reaches have no row in GWBUCKPARM_FILE = '" +
            std::string(tavren::trim_trailing(nl.GWBUCKPARM_FILE)) +
            "': they run with the default bucket (Coeff 0.04, Expon 0.2, Zmax 0.1, level 0.05)");
}

} // namespace module_RT
