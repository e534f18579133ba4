// module_HYDRO_drv: routing-model initialisation (hydro_ini), the start-up
// checks, the diagnostic file and the land-grid static input (lsm_input).
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/extension/module_hydrostorm.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "model/config/module_HYDRO_utils.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_gw_gw2d_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/driver/module_cpl_tavren.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/extension/module_zorv_lake.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/io/module_HYDRO_io_chrouting.hpp"
#include "model/io/module_HYDRO_io_output_common.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_gw_gw2d.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/numbers.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"

namespace module_HYDRO_drv {

namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using tavren::msg_line;
using tavren::msg_record;
using tavren::trim_trailing;

int iniflag = 0;
int OPEN_UNIT_STATUS = 0;
std::string DIAG_PREFIX(48, ' ');
std::string FILEOUT(48, ' ');
Array1<float> XDUM1, MAXSMC, REFSMC, WLTSMC;

void clear_state() {
    iniflag = 0;
    OPEN_UNIT_STATUS = 0;
    DIAG_PREFIX.assign(48, ' ');
    FILEOUT.assign(48, ' ');
    XDUM1 = Array1<float>{};
    MAXSMC = Array1<float>{};
    REFSMC = Array1<float>{};
    WLTSMC = Array1<float>{};
}

std::string diag_file_name(int id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%05d", id);
    return "diag_hydro." + std::string(buf);
}

void open_print_mpp(int /*unit*/) {
    if (OPEN_UNIT_STATUS == 999)
        return;
    OPEN_UNIT_STATUS = 999;
    DIAG_PREFIX = tavren::fit_text("diag_hydro.", 48);
    FILEOUT = diag_file_name(mpp::my_id);
    if (!tavren::open_message_file(FILEOUT))
        hydro_stop("open_print_mpp: cannot open the diagnostic file " + FILEOUT);
}

namespace {

std::string trimmed(const std::string &s) {
    std::string_view v = trim_trailing(s);
    while (!v.empty() && v.back() == '\0')
        v.remove_suffix(1);
    return std::string(v);
}

// a divides b to the rounding of 4-byte time steps.
bool divides(float a, float b) {
    const double q = static_cast<double>(b) / static_cast<double>(a);
    return std::fabs(q - std::nearbyint(q)) <= 1e-5 * std::max(1.0, q);
}

} // namespace

void check_driver_settings(int did) {
    const auto &nl = nlst_rt(did);
    auto stop = [](const std::string &m) { hydro_stop("hydro_ini: " + m); };
    auto num = [](float v) {
        std::ostringstream os;
        os << v;
        return os.str();
    };
    const bool chan = nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2;
    if (chan) {
        if (nl.UDMP_OPT == 1 && nl.CHANNEL_OPTION != 1 && nl.CHANNEL_OPTION != 2)
            stop("UDMP_OPT = 1 routes the reach network: CHANNEL_OPTION must be 1 or 2, not " +
                 std::to_string(nl.CHANNEL_OPTION));
        if (nl.UDMP_OPT != 1 && nl.CHANNEL_OPTION != 3)
            stop("CHANNEL_OPTION = " + std::to_string(nl.CHANNEL_OPTION) +
                 " routes reaches and needs UDMP_OPT = 1, not " + std::to_string(nl.UDMP_OPT));
    }
    if (!(nl.DT > 0.0f))
        stop("the model time step DT = " + num(nl.DT) + " must be positive");
    const bool terrain = nl.SUBRTSWCRT != 0 || nl.OVRTSWCRT != 0;
    if (terrain) {
        if (!(nl.DTRT_TER > 0.0f))
            stop("DTRT_TER = " + num(nl.DTRT_TER) + " must be positive");
        if (!divides(nl.DTRT_TER, nl.DT))
            stop("DTRT_TER = " + num(nl.DTRT_TER) + " must divide DT = " + num(nl.DT));
    }
    if (chan && nl.UDMP_OPT != 1) {
        if (!(nl.DTRT_CH > 0.0f))
            stop("DTRT_CH = " + num(nl.DTRT_CH) + " must be positive");
        if (!divides(nl.DTRT_CH, nl.DT))
            stop("DTRT_CH = " + num(nl.DTRT_CH) + " must divide DT = " + num(nl.DT));
    }
    if (nl.TAVRENCPLOPT != 0 && nl.CPLTIME < 0.0f)
        stop("CPLTIME = " + num(nl.CPLTIME) + " must not be negative");
    // The I/O process tests the file and broadcasts the answer, so every
    // process takes the same branch into the stop below.
    int missing_grid = 0;
    const std::string grid = trimmed(nl.GEO_FINEGRID_FLNM);
    std::error_code ec; // a name that cannot be looked up is no file
    if (chan && mpp::my_id == mpp::io_id)
        missing_grid = (grid.empty() || !std::filesystem::exists(grid, ec)) ? 1 : 0;
    mpp::mpp_land_bcast_int1(missing_grid);
    if (missing_grid)
        stop("CHANRTSWCRT = " + std::to_string(nl.CHANRTSWCRT) +
             " routes channels, but the routing-grid file GEO_FINEGRID_FLNM = '" + grid +
             "' does not exist");
}

void check_cell_areas(int did) {
    auto &rt = rt_domain(did);
    const auto &nl = nlst_rt(did);
    int bad_lsm = 0, bad_rt = 0;
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i)
            if (!(rt.dist_lsm(i, j, 9) > 0.0f))
                bad_lsm = 1;
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? rt.ixrt - 1 : rt.ixrt;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? rt.jxrt - 1 : rt.jxrt;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            if (!(rt.dist(i, j, 9) > 0.0f))
                bad_rt = 1;
    // Every process learns whether any process found a bad area.
    mpp::mpp_land_max_int1(bad_lsm);
    mpp::mpp_land_max_int1(bad_rt);
    std::ostringstream dx;
    dx << nl.DXRT;
    if (bad_lsm)
        hydro_stop("hydro_ini: land-grid cell areas of 0 or less with DXRT = " + dx.str() +
                   ": XLAT/XLONG of GEO_STATIC_FLNM = '" + trimmed(nl.GEO_STATIC_FLNM) +
                   "' are missing or degenerate");
    if (bad_rt)
        hydro_stop("hydro_ini: routing-grid cell areas of 0 or less with DXRT = " + dx.str() +
                   ": LATITUDE/LONGITUDE of GEO_FINEGRID_FLNM = '" + trimmed(nl.GEO_FINEGRID_FLNM) +
                   "' are missing or degenerate");
}

namespace {

// Removes in dir the temporaries whose target passes ours, and adds their
// paths to names.
void remove_temporaries_of(const std::filesystem::path &dir,
                           const std::function<bool(const std::string &)> &ours,
                           std::string &names) {
    const bool here = dir.empty() || dir == std::filesystem::path(".");
    for (const std::string &name : tavren::remove_stale_temporaries(dir.string(), ours))
        names += " " + (here ? name : (dir / name).string());
}

} // namespace

void remove_stale_temporaries() {
    std::string names;
    for (const char *dir : {".", "restart"})
        remove_temporaries_of(dir, {}, names);
    if (!names.empty())
        msg_line("removed the temporary files an earlier run left:" + names);
}

void remove_stale_side_temporaries(int did) {
    namespace fs = std::filesystem;
    const auto &nl = nlst_rt(did);
    std::string names;
    // The pair files of the calibration passes, one per process and pass.
    std::string pairs = trimmed(module_zorv_hybridda::outpairdir);
    if (pairs.empty())
        pairs = "pair_out";
    remove_temporaries_of(
        pairs,
        [](const std::string &t) {
            const std::string tail = ".pair.txt";
            return t.size() > tail.size() &&
                   t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
        },
        names);
    // Files rewritten in place, which may lie in a directory of their own
    // that other runs share: only the temporaries of the file itself. The
    // writer puts a temporary beside the file that a link leads to.
    for (const std::string &target :
         {trimmed(nl.SEGINFOFILE), trimmed(nl.SYSERR_FILE), std::string("factor.nc")}) {
        if (target.empty())
            continue;
        std::vector<fs::path> places{fs::path(target)};
        std::error_code ec;
        if (fs::is_symlink(target, ec)) {
            const fs::path real = fs::weakly_canonical(target, ec);
            if (!ec)
                places.push_back(real);
        }
        for (const fs::path &p : places) {
            const std::string file = p.filename().string();
            if (!file.empty())
                remove_temporaries_of(
                    p.parent_path(), [&](const std::string &t) { return t == file; }, names);
        }
    }
    if (!names.empty())
        msg_line("removed the temporary files an earlier run left:" + names);
}

void check_routing_grid_size(int did, int nx, int ny) {
    const auto &nl = nlst_rt(did);
    const long long a = nl.AGGFACTRT;
    if (a < 1)
        return; // refused by the namelist reader wherever routing needs it
    const long long want_x = a * nx, want_y = a * ny;
    std::string problem;
    if (mpp::my_id == mpp::io_id) {
        const std::string grid = trimmed(nl.GEO_FINEGRID_FLNM);
        std::error_code ec; // a name that cannot be looked up is no file
        std::optional<tavren::NcFile> f;
        if (!grid.empty() && std::filesystem::is_regular_file(grid, ec))
            f = tavren::NcFile::try_open(grid);
        // The readers take the size from no dimension but read every
        // variable whole: the first grid variable present tells the size.
        const std::string var = [&f] {
            for (const char *v : {"TOPOGRAPHY", "CHANNELGRID", "FLOWDIRECTION", "LAKEGRID",
                                  "LATITUDE", "LONGITUDE"})
                for (std::string name : {std::string(v), std::string(v) + "_M"})
                    if (f && f->has_var(name))
                        return name;
            return std::string();
        }();
        std::vector<std::size_t> lens;
        if (!var.empty())
            try {
                for (const auto &d : f->inq_var(var).dims)
                    lens.push_back(d.len);
            } catch (const tavren::NcError &) {
                lens.clear();
            }
        // A leading time dimension of one record is no grid dimension.
        while (lens.size() > 2 && lens.front() == 1)
            lens.erase(lens.begin());
        std::ostringstream os;
        os << "hydro_ini: ";
        if (lens.size() == 2 && (static_cast<long long>(lens[1]) != want_x ||
                                 static_cast<long long>(lens[0]) != want_y)) {
            os << "the routing-grid file GEO_FINEGRID_FLNM = '" << grid << "' holds " << var
               << " on a grid of " << lens[1] << " x " << lens[0]
               << " cells (west to east x south to north), and the land grid of "
                  "GEO_STATIC_FLNM = '"
               << trimmed(nl.GEO_STATIC_FLNM) << "', " << nx << " x " << ny
               << " cells, with AGGFACTRT = " << a << " in hydro.namelist makes a routing grid of "
               << want_x << " x " << want_y << " cells";
            problem = os.str();
        } else if (want_x > std::numeric_limits<int>::max() ||
                   want_y > std::numeric_limits<int>::max()) {
            os << "AGGFACTRT = " << a << " in hydro.namelist makes a routing grid of " << want_x
               << " x " << want_y << " cells from the land grid of GEO_STATIC_FLNM = '"
               << trimmed(nl.GEO_STATIC_FLNM) << "', " << nx << " x " << ny
               << " cells: more cells along a side than the model can number";
            problem = os.str();
        }
    }
    // Broadcast: every process stops with the I/O process's finding.
    problem = mpp::mpp_land_bcast_text(problem, mpp::io_id);
    if (!problem.empty())
        hydro_stop(problem);
}

void check_grid_spacing(int did) {
    const auto &nl = nlst_rt(did);
    if (mpp::my_id != mpp::io_id || nl.AGGFACTRT < 1)
        return;
    const std::string geo = trimmed(nl.GEO_STATIC_FLNM);
    std::error_code ec;
    if (geo.empty() || !std::filesystem::exists(geo, ec))
        return; // the land-grid readers report a missing file
    std::optional<std::vector<float>> dx;
    {
        auto f = tavren::NcFile::try_open(geo);
        if (!f)
            return;
        try {
            dx = f->get_att<float>(tavren::nc_global, "DX");
        } catch (const tavren::NcError &) {
            return; // a text attribute is no cell size
        }
    }
    if (!dx || dx->size() != 1 || !((*dx)[0] > 0.0f))
        return;
    const double want = static_cast<double>((*dx)[0]) / nl.AGGFACTRT;
    if (std::fabs(nl.DXRT - want) > 1.0e-3 * want) {
        std::ostringstream os;
        os << "hydro_ini: DXRT = " << nl.DXRT << " in hydro.namelist disagrees with the land grid: "
           << "DX = " << (*dx)[0] << " m of GEO_STATIC_FLNM = '" << geo
           << "' over AGGFACTRT = " << nl.AGGFACTRT << " gives routing cells of " << want << " m";
        hydro_stop(os.str());
    }
}

// A lake that starts above its maximum level LkMxE (a restart or an initial
// fraction ifd above 1) is held at the cap by the level-pool step, which
// releases the whole excess in its first routing sub-step: a flood wave of
// tens of thousands of m3/s from a small lake, which the Muskingum-Cunge
// channels downstream then turn into water made or a diverging depth. It is
// refused before the first output. The I/O process decides on its levels
// and every process stops with its message.
namespace {

void check_lake_start_levels(int did, bool restarted) {
    const auto &nl = nlst_rt(did);
    const auto &rt = rt_domain(did);
    if (!(nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2) || rt.nlakes <= 0 || !rt.resht.allocated() ||
        !rt.LkMxE.allocated())
        return;
    std::string problem;
    if (mpp::my_id == mpp::io_id) {
        const int n =
            std::min<int>(rt.nlakes, static_cast<int>(std::min(rt.resht.size(), rt.LkMxE.size())));
        for (int m = 1; m <= n && problem.empty(); ++m) {
            const double top = rt.LkMxE(m);
            if (!(rt.resht(m) > top + 1.0e-6))
                continue;
            std::ostringstream os;
            os << "hydro_ini: lake " << m;
            if (rt.lake_id.allocated() && m <= static_cast<int>(rt.lake_id.size()))
                os << " (id " << rt.lake_id(m) << ")";
            os << " starts at a level of " << rt.resht(m)
               << " m, above its maximum LkMxE = " << rt.LkMxE(m) << " m of ROUTE_LAKE_F = '"
               << trimmed(nl.ROUTE_LAKE_F) << "'";
            if (restarted)
                os << ", as RESTART_FILE = '" << trimmed(nl.RESTART_FILE) << "' holds it";
            else if (rt.ifd.allocated() && m <= static_cast<int>(rt.ifd.size()))
                os << ", from its initial fraction ifd = " << rt.ifd(m);
            os << ": the lake would release the whole excess in its first routing sub-step";
            problem = os.str();
        }
    }
    problem = mpp::mpp_land_bcast_text(problem, mpp::io_id);
    if (!problem.empty())
        hydro_stop(problem);
}

// The water-management lakes write a file named to the minute at every
// output time, whatever SPLIT_OUTPUT_COUNT says: output times less than a
// whole number of minutes apart overwrote every other one. Their group is
// read here, before the first output (the lakes read it again when they
// start); the settings are the same on every process.
void check_managed_lake_output(int did) {
    const auto &nl = nlst_rt(did);
    const auto &rt = rt_domain(did);
    if (!(nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2) || rt.nlakes <= 0)
        return;
    module_zorv_lake::readnamelist();
    const double apart = 60.0 * static_cast<double>(nl.OUT_DT);
    if (module_zorv_lake::wmswitch != 1 || apart == 60.0 * std::floor(apart / 60.0))
        return;
    std::ostringstream os;
    os << "OUT_DT = " << tavren::record(nl.OUT_DT)
       << " in hydro.namelist: the file names carry the date to the minute, so files of one "
          "kind must lie a whole number of minutes apart, and WMSWITCH = 1 in group "
          "WATERMANAGEMENT writes a lake file at every output time, "
       << tavren::record(static_cast<float>(apart)) << " s apart";
    hydro_stop(os.str());
}

} // namespace

void hydro_ini(int /*ntime*/, int did, int ix0, int jx0, Array2<int> *vegtyp, Array2<int> *soltyp) {
    const bool first = iniflag != 99;
    if (first) {
        mpp::mpp_land_init();
        open_print_mpp(6);
        // Before any writer runs: what a run killed while writing left.
        if (mpp::my_id == mpp::io_id)
            remove_stale_temporaries();
    }
    auto &nl = nlst_rt(did);
    module_namelist::read_rt_nlst(nl);
    if (nl.rtFlag == 0) {
        msg_line("rtFlag is 0 ");
        return;
    }
    auto &rt = rt_domain(did);
    msg_line(" call  get_file_dimension .... ");
    int nx = 0, ny = 0;
    module_HYDRO_io::get_file_dimension(trimmed(nl.GEO_STATIC_FLNM), nx, ny);
    // Before the decomposition, which sizes every routing-grid array.
    check_routing_grid_size(did, nx, ny);
    if (nl.SYS_CPL == 1 || nl.SYS_CPL == 4) {
        msg_line(" call  log_map2d ............. ");
        mpp::log_map2d();
        mpp::global_nx = nx;
        mpp::global_ny = ny;
        // Every process takes the I/O process's size.
        mpp::mpp_land_bcast_int1(mpp::global_nx);
        mpp::mpp_land_bcast_int1(mpp::global_ny);
        rt.ix = mpp::global_nx;
        rt.jx = mpp::global_ny;
        msg_line(" call  MPP_LAND_PAR_INI....... ");
        mpp::mpp_land_par_ini(1, rt.ix, rt.jx, nl.AGGFACTRT);
    } else {
        if (!module_cpl_land::node_info.allocated())
            hydro_stop("hydro_ini: SYS_CPL = " + std::to_string(nl.SYS_CPL) +
                       " takes the process layout from a host model's tile table, which this "
                       "run does not have; a standalone run needs SYS_CPL = 1 or 4");
        mpp::numprocs = module_cpl_land::node_info(1, 1);
        mpp::zom_land_set_init(module_cpl_land::node_info, mpp::numprocs, nl.AGGFACTRT);
        // The host's tiles must cover the land grid of the static file: the
        // routing grid is read at AGGFACTRT times their extent, and a table of
        // another extent otherwise stopped later on a routing-grid buffer size
        // that named neither. The extent and the file's size are the same on
        // every process, so every process stops alike.
        if (mpp::global_nx != nx || mpp::global_ny != ny) {
            std::ostringstream os;
            os << "hydro_ini: the host model's tiles cover " << mpp::global_nx << " x "
               << mpp::global_ny << " land cells, but GEO_STATIC_FLNM = '"
               << trimmed(nl.GEO_STATIC_FLNM) << "' holds a land grid of " << nx << " x " << ny
               << " (west_east x south_north)";
            hydro_stop(os.str());
        }
        rt.ix = mpp::local_nx;
        rt.jx = mpp::local_ny;
    }
    rt.gixrt = mpp::global_rt_nx;
    rt.gjxrt = mpp::global_rt_ny;
    rt.ixrt = mpp::local_rt_nx;
    rt.jxrt = mpp::local_rt_ny;

    check_driver_settings(did);
    check_grid_spacing(did);
    module_RT::check_routing_switches(did);
    module_RT::check_coupling_switches(did);
    msg_line("call getChanDim ");
    module_RT::getChanDim(did);
    msg_line("finish getChanDim ");
    if (nl.GWBASESWCRT == 3)
        module_gw_gw2d::gw2d_allocate(did, rt.ixrt, rt.jxrt);
    msg_line("call lsm_input ... ");
    if (vegtyp && soltyp) {
        msg_line("with vegtyp    ... ");
        lsm_input(did, ix0, jx0, vegtyp, soltyp);
    } else {
        msg_line("no vegtyp    ... ");
        lsm_input(did, ix0, jx0);
    }
    msg_line("finish decomposion");
    module_HYDRO_utils::get_dist_lsm(did);
    module_HYDRO_utils::get_dist_lrt(did);
    check_cell_areas(did);
    msg_line(" before LandRT_ini ");
    // Channel routing needs the network that LandRT_ini reads, also with
    // overland and subsurface routing off (the channel drivers would
    // otherwise step arrays that were never filled).
    const bool routing_set_up = nl.SUBRTSWCRT != 0 || nl.CHANRTSWCRT != 0;
    if (routing_set_up)
        module_RT::LandRT_ini(did);
    // The grid drivers add each lake's outflow to the channel at the cells
    // whose CHANNELGRID holds the lake's number: refused here, before any
    // output, when that would add it twice, lose it or index no lake. The
    // settings are the same on every process, so all take part or none.
    const bool grid_channels =
        (nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2) && nl.CHANNEL_OPTION == 3 && nl.UDMP_OPT != 1;
    if (routing_set_up && grid_channels && rt.CHANNELGRID.allocated() && rt.LAKEGRID.allocated())
        module_HYDRO_io::check_lake_outflow_cells(rt.ixrt, rt.jxrt, rt.CHANNELGRID, rt.LAKEGRID,
                                                  rt.nlakes, nl.GEO_FINEGRID_FLNM);
    // The wave settings (group HYDRO_WAVE, read in every run) belong to the
    // last stage of the routing set-up; the routing library cannot reach the
    // extension features, so the driver reads them right after it.
    ::waveini_drv(rt.ix, rt.jx, rt.ixrt, rt.jxrt, nl.olddate, nl.DTRT_TER, rt.TOPOGRAPHY);
    msg_line(" finish LandRT_ini ");
    if (nl.GWBASESWCRT == 3)
        module_gw_gw2d::gw2d_ini(did, nl.DT, nl.DXRT);
    msg_line("finish LandRT_ini");
    // The bucket basins exist only once LandRT_ini has laid them out; a run
    // with groundwater alone routes nothing (it returns below) and has none.
    if (nl.GWBASESWCRT > 0 && routing_set_up) {
        if (nl.UDMP_OPT == 1)
            module_UDMAP::get_basn_area_nhd(rt.basns_area.span());
        else
            module_HYDRO_utils::get_basn_area(did);
    }
    if (nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2)
        module_HYDRO_utils::get_node_area(did);
    if (nl.SUBRTSWCRT == 0 && nl.OVRTSWCRT == 0 && nl.CHANRTSWCRT == 0) {
        msg_line("Warning: No hydro functions called. ");
        return;
    }
    if (nl.CHANRTSWCRT == 1 && nl.DABE == 1) {
        msg_line(" before resetIni  .. ");
        driver_services::resetini();
        msg_line(" before zorv_da_ini... ");
        driver_services::zorv_da_ini(did);
    }
    // Once the assimilation settings name the pair directory and the bias
    // file, and before any writer runs there: what a run killed while
    // writing left outside the run directory.
    if (first && mpp::my_id == mpp::io_id)
        remove_stale_side_temporaries(did);
    if (nl.TAVRENCPLOPT != 0 || nl.CHANRTSWCRT != 0)
        drv_ini_cpl_tavren();
    nl.OVRTSWCRT = nl.OVRTSWCRT0;
    driver_services::urbanflood_ini();
    msg_line(" read restart file.. ");
    hydro_rst_in(did);
    const bool restarted = !trimmed(nl.RESTART_FILE).empty(); // the same on every process
    check_lake_start_levels(did, restarted);
    check_managed_lake_output(did);
    // The restart readers count the output of the restart time as made, as
    // the passes want it (they start one output interval later). This
    // initialisation makes that output itself just below, so it starts from
    // the file's count: otherwise the output was counted twice, and a restart
    // written at the start (a month's first day with RST_DT <= 0, over the
    // file just read) carried one more than the file, which every later run
    // of a chain read back.
    if (restarted)
        rt.his_out_counts -= 1;
    msg_line(" output file.. ");
    // A restarted run leaves the files of its start time that the run which
    // wrote the restart has written.
    module_HYDRO_io::keep_start_outputs = restarted;
    hydro_out(did);
    module_HYDRO_io::keep_start_outputs = false;
    iniflag = 99;
    msg_line("finished HYDRO_ini ");
    tavren::msg_stream().flush();
}

// ---- land-grid static input ----

void read_hydro_tbl(const std::string &path, std::array<float, 50> &ovrough_lu,
                    Array1<float> &xdum1, Array1<float> &maxsmc, Array1<float> &refsmc,
                    Array1<float> &wltsmc, int *land_use_rows, int *soil_rows) {
    std::ifstream in(path);
    if (!in)
        hydro_stop("lsm_input: cannot open the table file " + path);
    int line = 0;
    std::string text;
    auto next = [&]() -> std::istringstream {
        if (!std::getline(in, text))
            hydro_stop("lsm_input: " + path + " ends early, at line " + std::to_string(line + 1));
        ++line;
        for (char &c : text)
            if (c == ',')
                c = ' ';
        return std::istringstream(text);
    };
    auto bad = [&](const char *what) {
        hydro_stop("lsm_input: " + path + " line " + std::to_string(line) + ": expected " + what +
                   ", read '" + text + "'");
    };
    // Each number is a whole blank-separated item: a stream extraction alone
    // would take "0.06x" as 0.06 and drop the rest. Values must be finite.
    auto real = [](std::istream &is, float &v) {
        std::string item;
        return static_cast<bool>(is >> item) &&
               tavren::parse_real(item, v) == tavren::NumberParse::ok && std::isfinite(v);
    };
    auto count = [](std::istream &is, int &v) {
        std::string item;
        long long x = 0;
        if (!(is >> item) || tavren::parse_integer(item, x) != tavren::NumberParse::ok ||
            x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
            return false;
        v = static_cast<int>(x);
        return true;
    };
    int n = 0;
    if (auto is = next(); !count(is, n) || n < 0)
        bad("the number of land-use categories");
    if (n > 50)
        bad("at most 50 land-use categories");
    next();
    for (int k = 1; k <= n; ++k) {
        float v;
        if (auto is = next(); !real(is, v))
            bad("one land-use value");
        ovrough_lu[static_cast<std::size_t>(k - 1)] = v;
    }
    int m = 0;
    if (auto is = next(); !count(is, m) || m < 0)
        bad("the number of soil categories");
    if (m > 100)
        bad("at most 100 soil categories");
    next();
    for (int k = 1; k <= m; ++k) {
        float a, b, c, d;
        if (auto is = next(); !(real(is, a) && real(is, b) && real(is, c) && real(is, d)))
            bad("four soil values");
        xdum1(k) = a;
        maxsmc(k) = b;
        refsmc(k) = c;
        wltsmc(k) = d;
    }
    if (land_use_rows)
        *land_use_rows = n;
    if (soil_rows)
        *soil_rows = m;
}

void check_land_categories(const Array2<int> &soil, const Array2<int> &vegtyp, int land_use_rows,
                           int soil_rows, const Array1<float> &maxsmc, const Array1<float> &refsmc,
                           const Array1<float> &wltsmc, const std::string &source) {
    const bool io = mpp::my_id == mpp::io_id;
    const std::size_t cells =
        io ? static_cast<std::size_t>(mpp::global_nx) * static_cast<std::size_t>(mpp::global_ny)
           : 0;
    std::vector<int> gsoil(cells), gveg(cells);
    // Collective: each land cell comes from its owner, so the finding does
    // not depend on the process count.
    mpp::write_io_int(std::span<const int>(soil.data(), soil.size()), gsoil);
    mpp::write_io_int(std::span<const int>(vegtyp.data(), vegtyp.size()), gveg);
    std::string problem;
    const auto rows = [](const char *what, int n) {
        return n > 0 ? std::string("which gives ") + what + " categories 1 to " + std::to_string(n)
                     : std::string("which gives no ") + what + " category";
    };
    for (std::size_t c = 0; c < cells && problem.empty(); ++c) {
        const auto at = [&] {
            const std::size_t gnx = static_cast<std::size_t>(mpp::global_nx);
            return " at land cell (" + std::to_string(c % gnx + 1) + ", " +
                   std::to_string(c / gnx + 1) + ") (column from the west, row from the south) " +
                   source;
        };
        const int s = gsoil[c], v = gveg[c];
        if (s < 1 || s > soil_rows) {
            problem = "lsm_input: soil category " + std::to_string(s) + at() +
                      " has no row in HYDRO.TBL, " + rows("soil", soil_rows) +
                      ": the cell would have no soil parameters";
        } else if (v > land_use_rows) {
            // A land use of 0 or less takes the routing's default roughness.
            problem = "lsm_input: land-use category " + std::to_string(v) + at() +
                      " has no row in HYDRO.TBL, " + rows("land-use", land_use_rows) +
                      ": the cell would have no overland roughness";
        } else if (v != 1) {
            // Land use 1 takes fixed soil moistures, not the table's.
            const float mx = maxsmc(s), rf = refsmc(s), wl = wltsmc(s);
            // A wilting point of 0 is a water or bare-rock row's.
            if (!(0.0f <= wl && wl <= rf && rf <= mx && 0.0f < mx && mx <= 1.0f)) {
                std::ostringstream os;
                os << "lsm_input: HYDRO.TBL gives soil category " << s << ", used" << at()
                   << ", MAXSMC = " << mx << ", REFSMC = " << rf << " and WLTSMC = " << wl
                   << ": the soil moistures must satisfy 0 <= WLTSMC <= REFSMC <= MAXSMC <= 1, "
                      "MAXSMC above 0";
                problem = os.str();
            }
        }
    }
    // Broadcast: every process stops with the I/O process's finding.
    problem = mpp::mpp_land_bcast_text(problem, mpp::io_id);
    if (!problem.empty())
        hydro_stop(problem);
}

void lsm_input(int did, int ix0, int jx0, Array2<int> *vegtyp, Array2<int> *soltyp) {
    auto &rt = rt_domain(did);
    const auto &nl = nlst_rt(did);
    const std::string file = trimmed(nl.GEO_STATIC_FLNM);
    const int ix = rt.ix, jx = rt.jx;
    Array2<int> soil(ix, jx);
    soil.fill(0);
    module_HYDRO_io::get2d_lsm_soltyp(soil.span(), ix, jx, file);
    for (Array2<float> *f : {&rt.HGT, &rt.XLAT, &rt.XLONG})
        if (!f->allocated())
            f->allocate(ix, jx);
    module_HYDRO_io::get2d_lsm_real("HGT", rt.HGT.span(), ix, jx, file);
    module_HYDRO_io::get2d_lsm_real("XLAT", rt.XLAT.span(), ix, jx, file);
    module_HYDRO_io::get2d_lsm_real("XLONG", rt.XLONG.span(), ix, jx, file);
    if (!rt.vegtyp.allocated())
        rt.vegtyp.allocate(ix, jx);
    module_HYDRO_io::get2d_lsm_vegtyp(rt.vegtyp.span(), ix, jx, file);
    if (nl.SYS_CPL == 2 && vegtyp && soltyp) {
        // The host's category arrays replace the block's: they must be the
        // block's shape, or the loops below write past them (or convert only
        // part of the block).
        const auto shape = [](const Array2<int> &a) {
            return std::to_string(a.extent(1)) + " x " + std::to_string(a.extent(2));
        };
        if (ix0 != ix || jx0 != jx || vegtyp->extent(1) != ix || vegtyp->extent(2) != jx ||
            soltyp->extent(1) != ix || soltyp->extent(2) != jx)
            hydro_stop("lsm_input: the host hands vegetation and soil types of " + shape(*vegtyp) +
                       " and " + shape(*soltyp) + " cells for a tile of " + std::to_string(ix0) +
                       " x " + std::to_string(jx0) + ", and the land block of process " +
                       std::to_string(module_mpp_land::my_id) + " is " + std::to_string(ix) +
                       " x " + std::to_string(jx) + " cells");
        for (int j = 1; j <= jx0; ++j)
            for (int i = 1; i <= ix0; ++i)
                if ((*soltyp)(i, j) == 14)
                    (*vegtyp)(i, j) = 16;
        for (int j = 1; j <= jx0; ++j)
            for (int i = 1; i <= ix0; ++i)
                if ((*vegtyp)(i, j) == 16)
                    (*soltyp)(i, j) = 14;
        soil = *soltyp;
        rt.vegtyp = *vegtyp;
    }
    const int sx = soil.extent(1), sy = soil.extent(2);
    for (int j = 1; j <= sy; ++j)
        for (int i = 1; i <= sx; ++i)
            if (soil(i, j) == 14)
                rt.vegtyp(i, j) = 16;
    for (int j = 1; j <= sy; ++j)
        for (int i = 1; i <= sx; ++i)
            if (rt.vegtyp(i, j) == 16)
                soil(i, j) = 14;
    for (auto *a : {&rt.soil_wk1, &rt.soil_wk2, &rt.smcaggwork})
        if (a->allocated())
            a->fill(0.0f);
    if (rt.soil_wk8b.allocated())
        rt.soil_wk8b.fill(0.0);
    const int nsoil = nl.NSOIL;
    if (!rt.dzsoil.allocated() && nsoil > 0)
        rt.dzsoil.allocate(nsoil);
    for (int k = 1; k <= nsoil; ++k)
        rt.zsoil[static_cast<std::size_t>(k - 1)] = nl.ZSOIL8(k);
    if (nsoil >= 1) {
        rt.dzsoil(1) = std::fabs(rt.zsoil[0]);
        for (int k = 2; k <= nsoil; ++k)
            rt.dzsoil(k) = rt.zsoil[static_cast<std::size_t>(k - 2)] -
                           rt.zsoil[static_cast<std::size_t>(k - 1)];
    }
    if (nl.SUBRTSWCRT == 1 && rt.SOLDEPRT.allocated() && nsoil >= 1)
        rt.SOLDEPRT.fill(-rt.zsoil[static_cast<std::size_t>(nsoil - 1)]);
    for (Array1<float> *t : {&XDUM1, &MAXSMC, &REFSMC, &WLTSMC})
        if (!t->allocated()) {
            t->allocate(100);
            t->fill(0.0f);
        }
    int rows[2] = {0, 0}; // land-use and soil rows of the table
    if (mpp::my_id == mpp::io_id)
        read_hydro_tbl("HYDRO.TBL", rt.OVROUGH, XDUM1, MAXSMC, REFSMC, WLTSMC, &rows[0], &rows[1]);
    // Every process takes the I/O process's tables.
    module_mpp_land::mpp_land_bcast_real(50, std::span<float>(rt.OVROUGH.data(), 50));
    for (Array1<float> *t : {&XDUM1, &MAXSMC, &REFSMC, &WLTSMC})
        module_mpp_land::mpp_land_bcast_real(100, t->span());
    module_mpp_land::mpp_land_bcast_int(2, std::span<int>(rows));
    // A category without a row would take the table's unset entries (0): no
    // soil porosity, so the soil water vanishes, or no overland roughness.
    check_land_categories(soil, rt.vegtyp, rows[0], rows[1], MAXSMC, REFSMC, WLTSMC,
                          nl.SYS_CPL == 2 && vegtyp && soltyp
                              ? std::string("of the host model's categories")
                              : "of GEO_STATIC_FLNM = '" + file + "'");
    for (Array2<float> *f : {&rt.LKSAT, &rt.smcmax1, &rt.smcref1, &rt.smcwlt1})
        if (!f->allocated())
            f->allocate(sx, sy);
    rt.LKSAT.fill(0.0f);
    for (int j = 1; j <= sy; ++j)
        for (int i = 1; i <= sx; ++i) {
            const int s = soil(i, j);
            rt.LKSAT(i, j) = XDUM1(s);
            if (rt.vegtyp(i, j) == 1) {
                rt.smcmax1(i, j) = 0.45f;
                rt.smcref1(i, j) = 0.42f;
                rt.smcwlt1(i, j) = 0.40f;
            } else {
                rt.smcmax1(i, j) = MAXSMC(s);
                rt.smcref1(i, j) = REFSMC(s);
                rt.smcwlt1(i, j) = WLTSMC(s);
            }
        }
    rt.SOLTYP = soil;
}

Array2<float> plane(const Array3<float> &dist, int k) {
    const int nx = dist.extent(1), ny = dist.extent(2);
    Array2<float> p(nx, ny);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            p(i, j) = dist(i, j, k);
    return p;
}

} // namespace module_HYDRO_drv
