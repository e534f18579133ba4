// The land-river bank exchange of domain 1 (see land_river_bank.hpp).
#include "model/routing/land_river_bank.hpp"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_landrt_substep.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using tavren::Array2;

namespace land_river_bank {

void clear_state() {}

void bank_halo_exchange() {
    auto &rt = rt_domain(1);
    const int ob = nlst_rt(1).OVERBANK;
    if (ob < 1 || !rt.bankFree.allocated())
        return;
    // Every process exchanges after the same channel sub-steps.
    mpp::mpp_channel_com_real(rt.node_map.span(), rt.ixrt, rt.jxrt, rt.bankFree.span(), rt.nlinks,
                              mpp::halo_copy);
    if (ob == 2 && rt.bankOverflow.allocated())
        mpp::mpp_channel_com_real(rt.node_map.span(), rt.ixrt, rt.jxrt, rt.bankOverflow.span(),
                                  rt.nlinks, mpp::halo_copy);
    // The flood flags are set on the nodes a process routes; the station
    // output gathers every copy of a node, so the halo copies must carry
    // the owner's flag, not the 0 they were cleared to.
    for (tavren::Array1<int> *flags : {&rt.chFloodMsk, &rt.chFloodMsk_acc})
        if (flags->allocated())
            mpp::mpp_channel_com_int(rt.node_map.span(), rt.ixrt, rt.jxrt, flags->span(), rt.nlinks,
                                     mpp::halo_copy);
}

void bank_cpl_drv_bak(int KRT, int nsteps, tavren::Array1<float> &vol) {
    const auto &nl = nlst_rt(1);
    if (nl.OVERBANK < 1)
        return;
    auto &rt = rt_domain(1);
    const bool overflow = nl.OVERBANK == 2;
    if (KRT == 1) {
        rt.bankFree.fill(0.0f);
        if (overflow)
            rt.bankOverflow.fill(0.0f);
    }
    const float steps = static_cast<float>(nsteps);
    for (int m = 1; m <= rt.nown_nodes; ++m) {
        const int k = rt.own_nodes(m);
        const float b = rt.bankVol(k);
        if (vol(k) > b) {
            rt.chFloodMsk(k) = 1;
            rt.chFloodMsk_acc(k) = 1;
            if (overflow)
                rt.bankOverflow(k) += (vol(k) - b) * nl.OVERFLOWRATE / steps;
        } else {
            rt.bankFree(k) += (b - vol(k)) / steps;
        }
    }
    bank_halo_exchange();
}

void bank_pass_reset() {
    auto &rt = rt_domain(1);
    if (rt.bankFree.allocated() && rt.bankVol.allocated())
        rt.bankFree = rt.bankVol;
    if (rt.bankOverflow.allocated())
        rt.bankOverflow.fill(0.0f);
    rt.bankOverflowSteps = 0;
}

} // namespace land_river_bank

namespace {

// A name field of the configuration without trailing blanks or NULs.
std::string file_name(const std::string &s) {
    const auto end = s.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The I/O process reads a whole routing-grid real variable of the stream
// geometry file (as stored); every process gets its block. A file that
// cannot be opened or read stops the run; so does a missing variable, whose
// nodes would otherwise be built from garbage. Collective.
void read_geometry(const char *name, const std::string &file, Array2<float> &local) {
    std::vector<float> g;
    if (mpp::my_id == mpp::io_id) {
        g.assign(static_cast<std::size_t>(mpp::global_rt_nx) * mpp::global_rt_ny, -9999.0f);
        if (module_HYDRO_io::get2d_real(name, g, mpp::global_rt_nx, mpp::global_rt_ny, file,
                                        true) != 0)
            hydro_stop("rtbank_ini_drv: the stream geometry file " + file + " (STREAMGEOFILE) " +
                       "has no variable " + name);
    }
    auto &rt = rt_domain(1);
    local.allocate(rt.ixrt, rt.jxrt);
    // Every process receives its block of the whole grid.
    mpp::decompose_rt_real(g, local.span(), mpp::global_rt_nx, mpp::global_rt_ny, rt.ixrt, rt.jxrt);
}

template <class T> void make(tavren::Array1<T> &a, int n, T v) {
    a.allocate(n);
    a.fill(v);
}

} // namespace

void module_RT::rtbank_ini_drv() {
    auto &rt = rt_domain(1);
    const auto &nl = nlst_rt(1);
    if (nl.OVERBANK == 0 || rt.floodMsk2d.allocated())
        return;
    if (nl.OVERBANK < 0 || nl.OVERBANK > 2)
        hydro_stop("OVERBANK = " + std::to_string(nl.OVERBANK) +
                   " in hydro.namelist (LNDRIVER_NLST): the bank model takes 0, 1 or 2");
    // The bank state lives on the channel nodes of the routing grid, one per
    // channel cell; a reach network keeps its widths and lengths per reach,
    // so the two would be read through each other's numbers (results that
    // change with the process count, and invalid channel coefficients).
    if (nl.UDMP_OPT == 1)
        hydro_stop("OVERBANK = " + std::to_string(nl.OVERBANK) +
                   " in hydro.namelist (LNDRIVER_NLST): the bank model works on the grid "
                   "channel network, not on the reach network of UDMP_OPT = 1");
    if (!(nl.BANKWGHT >= 0.0f) || !std::isfinite(nl.BANKWGHT))
        hydro_stop("BANKWGHT = " + std::to_string(nl.BANKWGHT) +
                   " in hydro.namelist (LNDRIVER_NLST): the bank weight must be a finite number, "
                   "not negative");
    // The overflow of OVERBANK 2 goes back to the land through the overland
    // sub-steps; without them it would leave the model unbooked.
    if (nl.OVERBANK == 2 && nl.OVRTSWCRT0 != 1)
        hydro_stop("OVERBANK = 2 in hydro.namelist (LNDRIVER_NLST) returns the bank overflow "
                   "through the overland routing: it needs OVRTSWCRT = 1");
    // A rate above 1 would take more than the excess, below 0 add water.
    if (nl.OVERBANK == 2 && !(nl.OVERFLOWRATE >= 0.0f && nl.OVERFLOWRATE <= 1.0f))
        hydro_stop("OVERFLOWRATE = " + std::to_string(nl.OVERFLOWRATE) +
                   " in hydro.namelist (LNDRIVER_NLST): the share of the excess over the bank "
                   "must lie between 0 and 1");
    const std::string file = file_name(nl.STREAMGEOFILE);
    int exists = 0;
    if (mpp::my_id == mpp::io_id) {
        std::error_code ec;
        exists = !file.empty() && std::filesystem::exists(file, ec) ? 1 : 0;
    }
    // Every process takes the I/O process's answer, so all stop or go on.
    mpp::mpp_land_bcast_int1(exists);
    if (exists == 0)
        hydro_stop("Error: streamGeoFile does not exist. (STREAMGEOFILE = '" + file +
                   "' in hydro.namelist, group LNDRIVER_NLST)");

    rt.floodMsk2d.allocate(rt.ixrt, rt.jxrt);
    rt.floodMsk2d.fill(-9999.0f);
    rt.floodMsk2d_acc.allocate(rt.ixrt, rt.jxrt);
    rt.floodMsk2d_acc.fill(-9999.0f);
    rt.flowDirRt.allocate(rt.ixrt, rt.jxrt);
    rt.flowDirRt.fill(0);

    const int n = std::max(rt.nlinks, 1);
    make(rt.bankVol, n, 0.0f);
    make(rt.chFloodMsk, n, 0);
    make(rt.chFloodMsk_acc, n, 0);
    make(rt.bankFree, n, 0.0f);
    make(rt.chWidth, n, 0.0f);
    if (nl.OVERBANK == 2)
        make(rt.bankOverflow, n, 0.0f);

    Array2<float> W, D;
    read_geometry("width2d", file, W);
    read_geometry("depth2d", file, D);
    // Width and depth each take the square root of the weight, so the
    // bank-full volume takes the weight. The no-data mark is tested on the
    // value as read.
    const float s = std::sqrt(nl.BANKWGHT);
    for (int m = 1; m <= rt.nown_nodes; ++m) {
        const int k = rt.own_nodes(m);
        const int i = rt.chanxi(k), j = rt.chanyj(k);
        if (i < 1 || i > rt.ixrt || j < 1 || j > rt.jxrt)
            continue;
        float w = W(i, j), d;
        if (w >= -1000.0f) {
            w *= s;
            d = D(i, j) * s;
        } else {
            w = rt.Bw(k);
            d = 3.0f;
        }
        if (d > 0.0f && w > 0.0f) {
            rt.bankVol(k) = d * rt.CHANLEN(k) * w;
            rt.chWidth(k) = w;
            if (nl.BWOPTION == 1 && w <= 100000.0f)
                rt.Bw(k) = w;
        }
    }

    std::vector<int> dir;
    if (mpp::my_id == mpp::io_id) {
        dir.assign(static_cast<std::size_t>(mpp::global_rt_nx) * mpp::global_rt_ny, 0);
        module_HYDRO_io::readrt2d_int("FLOWDIRECTION", dir, mpp::global_rt_nx, mpp::global_rt_ny,
                                      file_name(nl.GEO_FINEGRID_FLNM), true);
        // A code stored as a signed byte arrives as -128 for north-east.
        for (int &c : dir)
            if (c == module_HYDRO_io::north_east_as_byte)
                c = static_cast<int>(module_HYDRO_io::FlowDir::north_east);
    }
    // Every process receives its block of the flow directions.
    mpp::decompose_rt_int(dir, rt.flowDirRt.span(), mpp::global_rt_nx, mpp::global_rt_ny, rt.ixrt,
                          rt.jxrt);
    tavren::msg_line(" Finished iniliaze the stream geometry data. ");

    // Nodes in halo cells take their owner's values (the bottom width and
    // stream width too, which the channel drivers and the soil wetting read
    // at every node). Every process makes the same exchanges, one whose
    // block holds no channel cell too: its neighbours wait in them.
    if (rt.node_map.allocated())
        for (tavren::Array1<float> *a : {&rt.bankVol, &rt.chWidth, &rt.Bw})
            mpp::mpp_channel_com_real(rt.node_map.span(), rt.ixrt, rt.jxrt, a->span(), rt.nlinks,
                                      mpp::halo_copy);
    rt.bankFree = rt.bankVol;
}

void rtriver_cpl_drv(Array2<float> &sfchead, Array2<float> &qstrm, Array2<float> &lakeTarget,
                     Array2<float> &mask, int ixrt, int jxrt) {
    auto &rt = rt_domain(1);
    const auto &nl = nlst_rt(1);
    const int ob = nl.OVERBANK;
    const bool banks = ob >= 1 && rt.bankFree.allocated();
    const bool overflow = ob == 2 && rt.bankOverflow.allocated();
    const bool urban = nl.URBMINORD >= 1 && rt.urbanRt.allocated();
    // The overflow of the last channel step, spread evenly over this step's
    // overland sub-steps.
    const float share =
        overflow ? static_cast<float>(rt.bankOverflowSteps) /
                       static_cast<float>(module_landrt::overland_substeps(nl.DT, nl.DTRT_TER))
                 : 0.0f;
    for (int m = 1; m <= rt.nown_nodes; ++m) {
        const int k = rt.own_nodes(m);
        const int i = rt.chanxi(k), j = rt.chanyj(k);
        if (i < 1 || i > ixrt || j < 1 || j > jxrt)
            continue;
        const float area = rt.node_area(k);
        if (!(area > 0.0f))
            hydro_stop("rtriver_cpl_drv: node " + std::to_string(k) + " at routing cell (" +
                       std::to_string(i) + ", " + std::to_string(j) + ") has node area " +
                       std::to_string(area));
        float &h = sfchead(i, j);
        // Returned before any cell is held back, so that held-back cells
        // keep the water their channel gave off.
        if (overflow && rt.bankOverflow(k) > 0.0f)
            h += rt.bankOverflow(k) * 1000.0f / area * share;
        if (mask(i, j) > 0.0f)
            continue;
        if (urban && rt.order(k) < nl.URBMINORD && rt.urbanRt(i, j) > 0.0f)
            continue;
        const float r = rt.RETDEPRT(i, j);
        if (!banks) {
            if (h >= r) {
                qstrm(i, j) += h - r;
                h = r;
            }
            continue;
        }
        land_river_bank::limited_transfer(rt.bankFree(k), rt.bankFree(k) * 1000.0f / area, r, h,
                                          qstrm(i, j));
    }
    if (rt.nlakes > 0) {
        const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
        for (std::size_t c = 0; c < n; ++c)
            if (rt.LAKEGRID.flat(c) >= 1 && rt.RETDEPRT.flat(c) < sfchead.flat(c)) {
                lakeTarget.flat(c) += sfchead.flat(c) - rt.RETDEPRT.flat(c);
                sfchead.flat(c) = rt.RETDEPRT.flat(c);
            }
    }
    // Every process exchanges after its transfer: the overland driver calls
    // it in every sub-step on every process.
    mpp::mpp_land_com_real(sfchead.span(), ixrt, jxrt, mpp::halo_copy);
    mpp::mpp_land_com_real(qstrm.span(), ixrt, jxrt, mpp::halo_copy);
}

void bank_cpl_drv(int KRT, int nsteps, float &vol, int k) {
    const int ob = nlst_rt(1).OVERBANK;
    if (ob < 1)
        return;
    auto &rt = rt_domain(1);
    const bool overflow = ob == 2;
    if (KRT == 1) {
        rt.bankFree(k) = 0.0f;
        if (overflow)
            rt.bankOverflow(k) = 0.0f;
    }
    if (overflow)
        rt.bankOverflowSteps = nsteps;
    float dummy = 0.0f;
    const float r = rt.RETDEPRT(rt.chanxi(k), rt.chanyj(k));
    if (land_river_bank::check_bank(rt.bankVol(k), r, nsteps, overflow, nlst_rt(1).OVERFLOWRATE,
                                    vol, rt.bankFree(k), overflow ? rt.bankOverflow(k) : dummy)) {
        rt.chFloodMsk(k) = 1;
        rt.chFloodMsk_acc(k) = 1;
    }
}
