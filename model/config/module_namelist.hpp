#pragma once
// module_namelist: the run configuration of each routing domain.
//
// nlst_rt(did), did = 1..5, holds every switch, option, file name, time step
// and date of a domain; only domain 1 is used. read_rt_nlst fills it from
// "hydro.namelist" (groups HYDRO_NLIST, LAGCHECK_NLST, LNDRIVER_NLST) and
// derives the settings that depend on others; the driver, the assimilation
// settings reader and the lake and wave readers set the fields the table
// marks as theirs. Every process reads the file itself and applies the same
// rules; the one test that looks at the file system on behalf of the record
// (does the stream geometry file exist) is made by the I/O process and
// broadcast, so the record is the same on every process.
//
// Types: int is a 4-byte integer, float a 4-byte real, bool a truth value.
// Text fields are fixed-length, blank-padded std::string of the length given
// in the comment (filename_len or date_len); their initial value is blanks
// where marked "blank", "123456" and blanks for the three dates marked so,
// and zero bytes for the other text fields, as in a record nothing has
// written yet.

#include <cstddef>
#include <string>

#include "support/array.hpp"

namespace module_namelist {

inline constexpr std::size_t filename_len = 256;
inline constexpr std::size_t date_len = 19;

struct nlst_rt_record {
    int NSOIL = 0; // soil layers (driver: 4)
    int SOLVEG_INITSWC = 0;
    tavren::Array1<float> ZSOIL8; // NSOIL soil layer depths (driver)
    float OUT_DT = 0.0f;          // output interval, minutes
    float RST_DT = 0.0f;          // restart interval, minutes
    float DT = 0.0f;              // model time step, s (driver: TIMESTEP)
    std::string RESTART_FILE = std::string(filename_len, '\0'); // blank: no restart
    int SPLIT_OUTPUT_COUNT = 0;
    int IGRID = 0;      // domain digit of output and restart names
    int RST_BI_IN = 0;  // 1: read the per-process binary restart
    int RST_BI_OUT = 0; // 1: write it into directory "restart"
    std::string GEO_STATIC_FLNM = std::string(filename_len, ' '); // blank
    int DEEPGWSPIN = 0;
    int ORDER_TO_WRITE = 0;
    int RST_TYP = 0;                                          // 0 without a restart file
    std::string SYSERR_FILE = std::string(filename_len, ' '); // blank; HYDRO_DABE
    int SYSERROUT = 0;                                        // HYDRO_DABE
    std::string hgrid = std::string(1, '\0');                 // IGRID as one character
    std::string olddate = "123456" + std::string(13, ' ');    // current model date
    std::string startdate = "123456" + std::string(13, ' ');  // run start date
    std::string sincedate = "123456" + std::string(13, ' ');  // accumulations since
    int IOCFLAG = 0;
    int OUTSTATIC = 0; // 1: write the static network files and end
    int UNSTABLEFLAG = 0;
    float TRAPCOEF = 0.0f;  // 0.05 when configured 0
    int DOMAIN_MSK_OPT = 0; // the wave reader may reset it to 0
    int RT_OPTION = 0;
    int CHANRTSWCRT = 0;    // channel routing on (non-zero)
    int CHANNEL_OPTION = 0; // never 5 after reading
    int SUBRTSWCRT = 0;
    int OVRTSWCRT = 0; // in force; restored from OVRTSWCRT0 each step
    int AGGFACTRT = 0;
    int GWBASESWCRT = 0; // 0 off; 1, 2 buckets; 3 two-dimensional
    int GW_RESTART = 0;
    int RSTRT_SWC = 0;
    int TERADJ_SOLAR = 0;
    int SYS_CPL = 0;
    int GWCHANCONDSW = 0;
    int GWPRECYCLES = 0;
    int GWSPINCYCLES = 0;
    int GWPREDIAGINTERVAL = 0;
    int GWSOILCPL = 0;
    int UDMP_OPT = 0;   // 1 reaches; -1 grid Muskingum-Cunge; else diffusive
    int OVRTSWCRT0 = 0; // OVRTSWCRT as the file gives it
    bool GWPREDIAG = false;
    bool GWSPINUP = false;
    float DTRT_TER = 0.0f; // terrain routing step, s
    float DTRT_CH = 0.0f;  // channel routing step, s
    float DTCT = 0.0f;     // current channel sub-step, s
    float DXRT = 0.0f;
    float GWCHANCONDCONSTIN = 0.0f;
    float GWCHANCONDCONSTOUT = 0.0f;
    float GWIHSHIFT = 0.0f;
    std::string ROUTE_TOPO_F = std::string(filename_len, ' ');      // blank
    std::string ROUTE_CHAN_F = std::string(filename_len, ' ');      // blank
    std::string ROUTE_LINK_F = std::string(filename_len, ' ');      // blank
    std::string ROUTE_LAKE_F = std::string(filename_len, ' ');      // blank
    std::string ROUTE_DIRECTION_F = std::string(filename_len, ' '); // blank
    std::string ROUTE_ORDER_F = std::string(filename_len, ' ');     // blank
    std::string GWBASMSKFIL = std::string(filename_len, ' ');       // blank
    std::string GWSTRMFIL = std::string(filename_len, ' ');         // blank
    std::string GEO_FINEGRID_FLNM = std::string(filename_len, ' '); // blank
    std::string UDMAP_FILE = std::string(filename_len, ' ');        // blank
    std::string GWBUCKPARM_FILE = std::string(filename_len, ' ');   // blank
    int CHRTOUT_DOMAIN = 0;
    int CHRTOUT_GRID = 0;
    int LSMOUT_DOMAIN = 0;
    int RTOUT_DOMAIN = 0;
    int OUTPUT_GW = 0;
    int OUTLAKE = 0;
    int rtFlag = 0; // 1: the routing model is active
    int DABE = 0;   // assimilation on
    float FACTORIN = 0.0f;
    float BASEFLOWFACTOR = 0.0f;
    // LAGCHECK_NLST: read but never stored, so these keep their initial values.
    int CHECKLAG = 0;
    std::string WAITDATE = std::string(date_len, '\0');
    int WAITMAXTIME = 0;
    int SLEEPSECONDS = 0;
    std::string LAGFLAGFILE = std::string(filename_len, '\0');
    int TAVRENCPLOPT = 0;
    float RETDEPRT0 = 0.0f;
    float CPLTIME = 0.0f; // coupling interval, s
    int tavrenFlag = 0;   // 1: the standalone driver runs the model
    float MINSLOPE = 0.0f;
    float MAXSLOPE = 0.0f;
    float MINDTCT0 = 0.0f;
    int UGRNOFFOPT = 0;                                // driver: namelist.tavren
    int ADDSONSWITCH = 0;                              // HYDRO_DABE
    std::string enddate = std::string(date_len, '\0'); // run end date (driver)
    float OBSLAKEWEIG = 0.0f;                          // WATERMANAGEMENT
    // LNDRIVER_NLST
    std::string STREAMGEOFILE = std::string(filename_len, '\0');
    int BWOPTION = 0;
    int OVERBANK = 0;
    float BANKWGHT = 0.0f;
    int RIVER2LAND = 0;
    float OVERFLOWRATE = 0.0f;
    int MAGADJOPT = 0; // NAMELIST_DAFACTOR
    std::string SEGINFOFILE = std::string(filename_len, '\0');
    int CHECKRIVER = 0;         // the grid channel routing sets -99 after its check
    int waveFlag = 0;           // the wave reader sets WAVESWITCH
    int DABIALOOP = 0;          // driver: namelist.tavren
    float WATERBALANCEB = 0.0f; // HYDRO_DABE
    float BIASMAX = 0.0f;       // HYDRO_DABE
    float BIASMIN = 0.0f;       // HYDRO_DABE
    // First-call marker of the older grid channel routing variant (999 once it
    // has run, -999 after the pass reset); also called chan_tested and
    // grid_unstable_marker.
    int gridRoutInit = 0;
    int SYSERRSWITCH = 0;      // HYDRO_DABE
    float FACTOR1DLOW = 0.0f;  // NAMELIST_DAFACTOR
    float FACTOR1DHIGH = 0.0f; // NAMELIST_DAFACTOR
    int URBMINORD = 0;
};

// The records of domains 1 to 5: nlst_rt(did).
extern tavren::Array1<nlst_rt_record> nlst_rt;
// Back to the start values (tests).
void clear_state();

// Reads "hydro.namelist" from the working directory into nlst and applies the
// derivation rules. Expects the driver's NSOIL, ZSOIL8, DT and tavrenFlag in
// nlst. Every failure ends the run through hydro_stop, a namelist error after
// a line with the reader's reason (the key and the value at fault), which the
// stop line repeats. Uses my_id and io_id of module_mpp_land to let the I/O
// process alone make the time-step and setting checks: OUT_DT and DXRT must be
// given (they have no default); OUT_DT > 0, 60 x OUT_DT a whole number of
// model steps, and so RST_DT where it is longer than one step; DXRT > 0;
// IGRID 0..9, CHRTOUT_DOMAIN 0..3, OUTLAKE 0..2, OVRTSWCRT (as written) 0 or
// 1; with channel routing CHANNEL_OPTION 1..3 (5 read as 3) and no
// CHRTOUT_GRID 1 on a reach network (UDMP_OPT 1). Each stop names the key,
// its value and the file, and the model step by the key the user wrote
// (TIMESTEP of namelist.tavren in the standalone run). A DTRT_CH or DTRT_TER
// longer than DT becomes DT, with a warning line on standard output too.
// Collective (one broadcast): every process calls it, after mpp_land_init.
void read_rt_nlst(nlst_rt_record &nlst);

} // namespace module_namelist
