#include "model/config/module_namelist.hpp"

#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace module_namelist {

tavren::Array1<nlst_rt_record> nlst_rt(5);

void clear_state() { nlst_rt = tavren::Array1<nlst_rt_record>(5); }

namespace {

using tavren::msg_line;
using tavren::msg_record;

const std::string blank_name(filename_len, ' ');

bool is_blank(const std::string &s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

// The keys of the three groups. A key the file omits is 0, 0.0, false or
// blank: every reader of the record expects a value there.
struct Keys {
    // HYDRO_NLIST
    int NSOIL = 0;
    std::array<float, 8> ZSOIL8{};
    int CHECKRIVER = 0;
    std::string RESTART_FILE = blank_name;
    int SPLIT_OUTPUT_COUNT = 0;
    int IGRID = 0;
    std::string GEO_STATIC_FLNM = blank_name;
    float OUT_DT = 0.0f;
    float RST_DT = 0.0f;
    int DEEPGWSPIN = 0;
    int SOLVEG_INITSWC = 0;
    int RT_OPTION = 0;
    int CHANRTSWCRT = 0;
    int CHANNEL_OPTION = 0;
    int SUBRTSWCRT = 0;
    int OVRTSWCRT = 0;
    int AGGFACTRT = 0;
    float DTRT_TER = 0.0f;
    float DTRT_CH = 0.0f;
    float DXRT = 0.0f;
    int GWSPINCYCLES = 0;
    int GWPRECYCLES = 0;
    bool GWSPINUP = false;
    bool GWPREDIAG = false;
    int GWPREDIAGINTERVAL = 0;
    float GWIHSHIFT = 0.0f;
    int GWBASESWCRT = 0;
    int GWCHANCONDSW = 0;
    float GWCHANCONDCONSTIN = 0.0f;
    float GWCHANCONDCONSTOUT = 0.0f;
    std::string ROUTE_TOPO_F = blank_name;
    std::string ROUTE_CHAN_F = blank_name;
    std::string ROUTE_LINK_F = blank_name;
    std::string ROUTE_LAKE_F = blank_name;
    std::string ROUTE_DIRECTION_F = blank_name;
    std::string ROUTE_ORDER_F = blank_name;
    std::string GWBASMSKFIL = blank_name;
    std::string GEO_FINEGRID_FLNM = blank_name;
    std::string GWSTRMFIL = blank_name;
    int GW_RESTART = 0;
    int RSTRT_SWC = 0;
    int TERADJ_SOLAR = 0;
    int SYS_CPL = 0;
    int ORDER_TO_WRITE = 0;
    int RST_TYP = 0;
    int RST_BI_IN = 0;
    int RST_BI_OUT = 0;
    int GWSOILCPL = 0;
    int CHRTOUT_DOMAIN = 0;
    int CHRTOUT_GRID = 0;
    int LSMOUT_DOMAIN = 0;
    int RTOUT_DOMAIN = 0;
    int OUTPUT_GW = 0;
    int OUTLAKE = 0;
    std::string UDMAP_FILE = blank_name;
    int UDMP_OPT = 0;
    std::string GWBUCKPARM_FILE = blank_name;
    int IOCFLAG = 0;
    int OUTSTATIC = 0;
    int UNSTABLEFLAG = 0;
    float TRAPCOEF = 0.0f;
    int DOMAIN_MSK_OPT = 0;
    int DABE = 0;
    int TAVRENCPLOPT = 0;
    float CPLTIME = 0.0f;
    float FACTORIN = 0.0f;
    float BASEFLOWFACTOR = 0.0f;
    float MINSLOPE = 0.0f;
    float MAXSLOPE = 0.0f;
    float MINDTCT0 = 0.0f;
    float RETDEPRT0 = 0.0f;
    std::string SEGINFOFILE = blank_name;
    int URBMINORD = 0;
    // LAGCHECK_NLST (read and discarded)
    int CHECKLAG = 0;
    std::string WAITDATE = std::string(date_len, ' ');
    int WAITMAXTIME = 0;
    int SLEEPSECONDS = 0;
    std::string LAGFLAGFILE = blank_name;
    // LNDRIVER_NLST
    int OVERBANK = 0;
    float BANKWGHT = 0.0f;
    int BWOPTION = 0;
    std::string STREAMGEOFILE = blank_name;
    int RIVER2LAND = 0;
    float OVERFLOWRATE = 0.0f;
};

tavren::NamelistGroup hydro_nlist(Keys &k) {
    tavren::NamelistGroup g("HYDRO_NLIST");
    g.add("NSOIL", k.NSOIL)
        .add("ZSOIL8", k.ZSOIL8)
        .add("CHECKRIVER", k.CHECKRIVER)
        .add("RESTART_FILE", k.RESTART_FILE, filename_len)
        .add("SPLIT_OUTPUT_COUNT", k.SPLIT_OUTPUT_COUNT)
        .add("IGRID", k.IGRID)
        .add("GEO_STATIC_FLNM", k.GEO_STATIC_FLNM, filename_len)
        .add("OUT_DT", k.OUT_DT)
        .add("RST_DT", k.RST_DT)
        .add("DEEPGWSPIN", k.DEEPGWSPIN)
        .add("SOLVEG_INITSWC", k.SOLVEG_INITSWC)
        .add("RT_OPTION", k.RT_OPTION)
        .add("CHANRTSWCRT", k.CHANRTSWCRT)
        .add("CHANNEL_OPTION", k.CHANNEL_OPTION)
        .add("SUBRTSWCRT", k.SUBRTSWCRT)
        .add("OVRTSWCRT", k.OVRTSWCRT)
        .add("AGGFACTRT", k.AGGFACTRT)
        .add("DTRT_TER", k.DTRT_TER)
        .add("DTRT_CH", k.DTRT_CH)
        .add("DXRT", k.DXRT)
        .add("GWSPINCYCLES", k.GWSPINCYCLES)
        .add("GWPRECYCLES", k.GWPRECYCLES)
        .add("GWSPINUP", k.GWSPINUP)
        .add("GWPREDIAG", k.GWPREDIAG)
        .add("GWPREDIAGINTERVAL", k.GWPREDIAGINTERVAL)
        .add("GWIHSHIFT", k.GWIHSHIFT)
        .add("GWBASESWCRT", k.GWBASESWCRT)
        .add("GWCHANCONDSW", k.GWCHANCONDSW)
        .add("GWCHANCONDCONSTIN", k.GWCHANCONDCONSTIN)
        .add("GWCHANCONDCONSTOUT", k.GWCHANCONDCONSTOUT)
        .add("ROUTE_TOPO_F", k.ROUTE_TOPO_F, filename_len)
        .add("ROUTE_CHAN_F", k.ROUTE_CHAN_F, filename_len)
        .add("ROUTE_LINK_F", k.ROUTE_LINK_F, filename_len)
        .add("ROUTE_LAKE_F", k.ROUTE_LAKE_F, filename_len)
        .add("ROUTE_DIRECTION_F", k.ROUTE_DIRECTION_F, filename_len)
        .add("ROUTE_ORDER_F", k.ROUTE_ORDER_F, filename_len)
        .add("GWBASMSKFIL", k.GWBASMSKFIL, filename_len)
        .add("GEO_FINEGRID_FLNM", k.GEO_FINEGRID_FLNM, filename_len)
        .add("GWSTRMFIL", k.GWSTRMFIL, filename_len)
        .add("GW_RESTART", k.GW_RESTART)
        .add("RSTRT_SWC", k.RSTRT_SWC)
        .add("TERADJ_SOLAR", k.TERADJ_SOLAR)
        .add("SYS_CPL", k.SYS_CPL)
        .add("ORDER_TO_WRITE", k.ORDER_TO_WRITE)
        .add("RST_TYP", k.RST_TYP)
        .add("RST_BI_IN", k.RST_BI_IN)
        .add("RST_BI_OUT", k.RST_BI_OUT)
        .add("GWSOILCPL", k.GWSOILCPL)
        .add("CHRTOUT_DOMAIN", k.CHRTOUT_DOMAIN)
        .add("CHRTOUT_GRID", k.CHRTOUT_GRID)
        .add("LSMOUT_DOMAIN", k.LSMOUT_DOMAIN)
        .add("RTOUT_DOMAIN", k.RTOUT_DOMAIN)
        .add("OUTPUT_GW", k.OUTPUT_GW)
        .add("OUTLAKE", k.OUTLAKE)
        .add("UDMAP_FILE", k.UDMAP_FILE, filename_len)
        .add("UDMP_OPT", k.UDMP_OPT)
        .add("GWBUCKPARM_FILE", k.GWBUCKPARM_FILE, filename_len)
        .add("IOCFLAG", k.IOCFLAG)
        .add("OUTSTATIC", k.OUTSTATIC)
        .add("UNSTABLEFLAG", k.UNSTABLEFLAG)
        .add("TRAPCOEF", k.TRAPCOEF)
        .add("DOMAIN_MSK_OPT", k.DOMAIN_MSK_OPT)
        .add("DABE", k.DABE)
        .add("TAVRENCPLOPT", k.TAVRENCPLOPT)
        .add("CPLTIME", k.CPLTIME)
        .add("FACTORIN", k.FACTORIN)
        .add("BASEFLOWFACTOR", k.BASEFLOWFACTOR)
        .add("MINSLOPE", k.MINSLOPE)
        .add("MAXSLOPE", k.MAXSLOPE)
        .add("MINDTCT0", k.MINDTCT0)
        .add("RETDEPRT0", k.RETDEPRT0)
        .add("SEGINFOFILE", k.SEGINFOFILE, filename_len)
        .add("URBMINORD", k.URBMINORD);
    return g;
}

tavren::NamelistGroup lagcheck_nlst(Keys &k) {
    tavren::NamelistGroup g("LAGCHECK_NLST");
    g.add("CHECKLAG", k.CHECKLAG)
        .add("WAITDATE", k.WAITDATE, date_len)
        .add("WAITMAXTIME", k.WAITMAXTIME)
        .add("SLEEPSECONDS", k.SLEEPSECONDS)
        .add("LAGFLAGFILE", k.LAGFLAGFILE, filename_len);
    return g;
}

tavren::NamelistGroup lndriver_nlst(Keys &k) {
    tavren::NamelistGroup g("LNDRIVER_NLST");
    g.add("OVERBANK", k.OVERBANK)
        .add("BANKWGHT", k.BANKWGHT)
        .add("BWOPTION", k.BWOPTION)
        .add("STREAMGEOFILE", k.STREAMGEOFILE, filename_len)
        .add("RIVER2LAND", k.RIVER2LAND)
        .add("OVERFLOWRATE", k.OVERFLOWRATE);
    return g;
}

void read_group(const tavren::NamelistGroup &g, const std::string &text, std::string_view message) {
    try {
        g.read(text);
    } catch (const tavren::NamelistError &) {
        hydro_stop(message);
    }
}

// IGRID as a one-character decimal field: "*" when it needs more.
std::string one_digit(int v) {
    return (v >= 0 && v <= 9) ? std::string(1, char('0' + v)) : "*";
}

// The multiple test of a routing step: DT / step as a real quotient against
// the integer quotient of the truncated values. step is at least one second
// here; a DT that does not fit an integer fails the test rather than wrap.
bool whole_multiple(float dt, float step) {
    if (!(std::fabs(dt) < 1.0e15f))
        return false;
    const long long idt = static_cast<long long>(dt);
    const long long istep = static_cast<long long>(step);
    return dt / step == static_cast<float>(idt / istep);
}

// The multiple test of one routing step, on the I/O process. A step below one
// second (zero, a fraction, negative or not a number) has no whole quotient
// to test and is stopped with its own message.
void check_multiple(float dt, float step, const char *values_label, const char *key,
                    const char *not_multiple) {
    if (!(step >= 1.0f)) {
        msg_record(values_label, dt, step);
        hydro_stop(std::string("module_namelist: ") + key + " must be at least one second");
    }
    if (!whole_multiple(dt, step)) {
        msg_record(values_label, dt, step);
        hydro_stop(not_multiple);
    }
}

} // namespace

void read_rt_nlst(nlst_rt_record &nlst) {
    Keys k;
    {
        std::string text;
        try {
            text = tavren::read_namelist_file("hydro.namelist");
        } catch (const tavren::NamelistError &) {
            // A file that cannot be opened fails the first group's read.
            hydro_stop("HYDRO_nlst namelist error in HYDRO_nlist ");
        }
        read_group(hydro_nlist(k), text, "HYDRO_nlst namelist error in HYDRO_nlist ");
        read_group(lagcheck_nlst(k), text, "HYDRO_nlst namelist error in LAGCHECK_nlst");
        read_group(lndriver_nlst(k), text, "lndRiver_nlst namelist error in lndRiver_nlst");
    }

    // The rules run in a fixed order; each sees the keys as earlier rules left them.
    nlst.SEGINFOFILE = k.SEGINFOFILE;
    nlst.URBMINORD = k.URBMINORD;

    // A static-files-only run has no overbank flow.
    if (k.OUTSTATIC == 1)
        k.OVERBANK = 0;

    // Bank options need the stream geometry file.
    {
        std::error_code ec;
        const std::string name(tavren::trim_trailing(k.STREAMGEOFILE));
        const bool exists = !name.empty() && std::filesystem::exists(name, ec);
        if (!exists) {
            if (k.BWOPTION != 0) {
                msg_line("Warning:  streamGeoFile does not exist. Rest bwOption to be 0 ");
                k.BWOPTION = 0;
            }
            if (k.OVERBANK == 2)
                hydro_stop("Error:  streamGeoFile does not exist. Please rest overbank from "
                           "hydro.namelist. ");
        } else if (k.OVERBANK == 2 && k.BWOPTION == 0) {
            msg_line("Warning: reset bwOption to be 1 ... ");
            k.BWOPTION = 1;
        }
    }

    // Keep the overland switch as given; it is in force during initialisation.
    nlst.OVRTSWCRT0 = k.OVRTSWCRT;
    if (k.OVRTSWCRT == 0)
        k.OVRTSWCRT = 1;
    msg_record("OVRTSWCRT0 ", nlst.OVRTSWCRT0);

    if (k.TRAPCOEF == 0.0f)
        k.TRAPCOEF = 0.05f;

    nlst.TRAPCOEF = k.TRAPCOEF;
    nlst.UNSTABLEFLAG = k.UNSTABLEFLAG;
    nlst.OVERBANK = k.OVERBANK;
    nlst.BANKWGHT = k.BANKWGHT;
    nlst.STREAMGEOFILE = k.STREAMGEOFILE;
    nlst.BWOPTION = k.BWOPTION;
    nlst.RIVER2LAND = k.RIVER2LAND;
    nlst.OVERFLOWRATE = k.OVERFLOWRATE;

    // The driver's soil layers (only those the array holds).
    msg_record("nlst%NSOIL = ", nlst.NSOIL);
    {
        std::string depths = "nlst%ZSOIL8 = ";
        const int n = nlst.ZSOIL8.allocated() ? std::min(nlst.NSOIL, nlst.ZSOIL8.ubound(1)) : 0;
        for (int i = 1; i <= n; ++i) {
            depths += ' ';
            depths += tavren::record(nlst.ZSOIL8(i));
        }
        msg_line(depths);
    }

    nlst.RESTART_FILE = k.RESTART_FILE;
    nlst.SPLIT_OUTPUT_COUNT = k.SPLIT_OUTPUT_COUNT;
    nlst.IGRID = k.IGRID;
    nlst.IOCFLAG = k.IOCFLAG;
    nlst.GEO_STATIC_FLNM = k.GEO_STATIC_FLNM;
    nlst.OUT_DT = k.OUT_DT;
    nlst.RST_DT = k.RST_DT;
    nlst.DEEPGWSPIN = k.DEEPGWSPIN;
    nlst.SOLVEG_INITSWC = k.SOLVEG_INITSWC;
    nlst.CHECKRIVER = k.CHECKRIVER;
    nlst.hgrid = one_digit(k.IGRID);
    nlst.TAVRENCPLOPT = k.TAVRENCPLOPT;
    nlst.CPLTIME = k.CPLTIME;
    nlst.RETDEPRT0 = k.RETDEPRT0;

    // Without a restart file there is no restart type.
    if (is_blank(k.RESTART_FILE))
        k.RST_TYP = 0;

    // Directory of the binary restart files. Every process makes the test; the
    // outcome of the creation is not examined (another process may have made
    // the directory meanwhile).
    if (k.RST_BI_OUT == 1) {
        std::error_code ec;
        if (!std::filesystem::exists("restart/.", ec))
            std::filesystem::create_directory("restart", ec);
    }

    if (k.OUTSTATIC == 1) {
        msg_line("outStatic is 1, force dabe to be zero ..... ");
        k.DABE = 0;
    }

    // Channel option 5 is option 3 on the grid network routed by Muskingum-Cunge.
    if (k.CHANNEL_OPTION == 5) {
        if (k.OVERBANK == 2)
            hydro_stop("Error: no overbank = 2 for channel_option = 5");
        k.CHANNEL_OPTION = 3;
        k.UDMP_OPT = -1;
    }

    // Channel option 4 hands all routing to an external model.
    if (k.CHANNEL_OPTION == 4) {
        msg_line("channel_option = 4: the external channel model routes the channels "
                 "instead of this model.");
        msg_line("set CHANRTSWCRT, OVRTSWCRT , SUBRTSWCRT all to be 0.");
        k.CHANRTSWCRT = 0;
        k.OVRTSWCRT = 0;
        k.SUBRTSWCRT = 0;
    }

    // Which interface runs the model.
    if (nlst.tavrenFlag == 1) {
        msg_line("called from namelist, using tavren.exe interface. ");
        msg_line("set OVRTSWCRT  to be 1 ...... ");
        if (k.OVRTSWCRT == 0 && k.SUBRTSWCRT == 0)
            k.OVRTSWCRT = 1;
    } else if (k.SYS_CPL == 1) {
        msg_line("called from namelist, using zom_hydro.exe interface. ");
    } else {
        msg_line("called from namelist, using fully coupled interface. ");
    }

    if (k.OVRTSWCRT == 0) {
        msg_line("no overland routing, set RTOUT_DOMAIN=0");
        k.RTOUT_DOMAIN = 0;
    }

    nlst.CHRTOUT_GRID = k.CHRTOUT_GRID;
    nlst.LSMOUT_DOMAIN = k.LSMOUT_DOMAIN;
    nlst.CHANRTSWCRT = k.CHANRTSWCRT;
    nlst.RT_OPTION = k.RT_OPTION;
    nlst.RSTRT_SWC = k.RSTRT_SWC;
    nlst.OUTSTATIC = k.OUTSTATIC;
    nlst.CHRTOUT_DOMAIN = k.CHRTOUT_DOMAIN;
    nlst.OUTPUT_GW = k.OUTPUT_GW;
    nlst.OUTLAKE = k.OUTLAKE;
    nlst.RTOUT_DOMAIN = k.RTOUT_DOMAIN;
    nlst.GW_RESTART = k.GW_RESTART;
    nlst.CHANNEL_OPTION = k.CHANNEL_OPTION;
    msg_record("check namelist, RTOUT_DOMAIN, OVRTSWCRT ..", k.RTOUT_DOMAIN, k.OVRTSWCRT);

    // Routing time steps: none longer than DT, and DT a whole multiple of each.
    {
        const bool io = module_mpp_land::my_id == module_mpp_land::io_id;
        const float dt = nlst.DT;
        if (k.DTRT_CH > dt) {
            if (io) {
                msg_record("nlst%DT,  DTRT_CH = ", dt, k.DTRT_CH);
                msg_line("reset DTRT_CH=nlst%DT ");
            }
            k.DTRT_CH = dt;
        }
        if (k.DTRT_TER > dt) {
            if (io) {
                msg_record("nlst%DT,  DTRT_TER = ", dt, k.DTRT_TER);
                msg_line("reset DTRT_TER=nlst%DT ");
            }
            k.DTRT_TER = dt;
        }
        nlst.DTRT_TER = k.DTRT_TER;
        nlst.DTRT_CH = k.DTRT_CH;
        nlst.DTCT = k.DTRT_CH;
        if (io) {
            check_multiple(dt, k.DTRT_TER, "nlst%DT,  DTRT_TER = ", "DTRT_TER",
                           "module_namelist: DT not a multiple of DTRT_TER");
            check_multiple(dt, k.DTRT_CH, "nlst%DT,  DTRT_CH = ", "DTRT_CH",
                           "module_namelist: DT not a multiple of DTRT_CH");
        }
    }

    if (k.OUTSTATIC != 0)
        k.OVRTSWCRT = 1;

    nlst.SUBRTSWCRT = k.SUBRTSWCRT;
    nlst.OVRTSWCRT = k.OVRTSWCRT;
    nlst.DXRT = k.DXRT;
    nlst.AGGFACTRT = k.AGGFACTRT;
    nlst.GWBASESWCRT = k.GWBASESWCRT;
    nlst.GWSOILCPL = k.GWSOILCPL;
    nlst.GWCHANCONDSW = k.GWCHANCONDSW;
    nlst.GWCHANCONDCONSTIN = k.GWCHANCONDCONSTIN;
    nlst.GWCHANCONDCONSTOUT = k.GWCHANCONDCONSTOUT;
    nlst.GWIHSHIFT = k.GWIHSHIFT;
    nlst.GWSPINCYCLES = k.GWSPINCYCLES;
    nlst.GWPRECYCLES = k.GWPRECYCLES;
    nlst.GWPREDIAG = k.GWPREDIAG;
    nlst.GWSPINUP = k.GWSPINUP;
    nlst.GWPREDIAGINTERVAL = k.GWPREDIAGINTERVAL;
    nlst.TERADJ_SOLAR = k.TERADJ_SOLAR;
    nlst.SYS_CPL = k.SYS_CPL;
    nlst.RST_TYP = k.RST_TYP;
    nlst.RST_BI_IN = k.RST_BI_IN;
    nlst.RST_BI_OUT = k.RST_BI_OUT;
    nlst.ORDER_TO_WRITE = k.ORDER_TO_WRITE;
    nlst.ROUTE_TOPO_F = k.ROUTE_TOPO_F;
    nlst.ROUTE_CHAN_F = k.ROUTE_CHAN_F;
    nlst.ROUTE_LINK_F = k.ROUTE_LINK_F;
    nlst.ROUTE_LAKE_F = k.ROUTE_LAKE_F;
    nlst.ROUTE_DIRECTION_F = k.ROUTE_DIRECTION_F;
    nlst.ROUTE_ORDER_F = k.ROUTE_ORDER_F;
    nlst.GWBASMSKFIL = k.GWBASMSKFIL;
    nlst.GEO_FINEGRID_FLNM = k.GEO_FINEGRID_FLNM;
    nlst.GWSTRMFIL = k.GWSTRMFIL;
    nlst.UDMAP_FILE = k.UDMAP_FILE;
    nlst.GWBUCKPARM_FILE = k.GWBUCKPARM_FILE;
    nlst.UDMP_OPT = k.UDMP_OPT;
    nlst.OVERBANK = k.OVERBANK;
    nlst.BANKWGHT = k.BANKWGHT;
    nlst.DOMAIN_MSK_OPT = k.DOMAIN_MSK_OPT;
    nlst.DABE = k.DABE;
    nlst.FACTORIN = k.FACTORIN;
    nlst.BASEFLOWFACTOR = k.BASEFLOWFACTOR;

    // Channel routing defaults ("not greater than 0" takes NaN as well).
    if (!(k.MINDTCT0 > 0.0f))
        k.MINDTCT0 = 0.2f;
    if (!(k.MINSLOPE > 0.0f))
        k.MINSLOPE = 0.002f;
    if (!(k.MAXSLOPE > 0.0f))
        k.MAXSLOPE = 5.0f;
    nlst.MINDTCT0 = k.MINDTCT0;
    nlst.MINSLOPE = k.MINSLOPE;
    nlst.MAXSLOPE = k.MAXSLOPE;

    nlst.waveFlag = 0;

    // The routing model is active when any routing is on, unless option 4 hands it off.
    if (k.SUBRTSWCRT == 0 && k.OVRTSWCRT == 0 && k.GWBASESWCRT == 0 && k.CHANRTSWCRT == 0)
        nlst.rtFlag = 0;
    else
        nlst.rtFlag = k.CHANNEL_OPTION == 4 ? 0 : 1;

    if (nlst.CHANRTSWCRT != 0 && nlst.SUBRTSWCRT == 0 && nlst.OVRTSWCRT == 0)
        nlst.OVRTSWCRT = 1;

    msg_line("finish reading namelist ... ");
}

} // namespace module_namelist
