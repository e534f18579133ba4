#pragma once
// module_tavren: the standalone interface of the routing model. It plays the
// part a host land model plays in a coupled run: it reads "namelist.tavren"
// (group TAVREN), derives the run's dates and step count, decomposes the land
// grid, starts the routing model, prepares the runoff factor ("factor.nc")
// and feeds every step with the land-grid runoff of the forcing files.
//
// Forcing files: FORCINGDIR + "/" + YYYYMMDDhhmm of the end of the forcing
// interval + ".forcing.nc"; land-grid float variables SFCRNOFF, UGDRNOFF
// (mm over the interval, or accumulated mm for options 11 and 13) and
// RAINRATE (mm/s). A step k reads a file when k = 1 or (k - 1) * TIMESTEP is
// a multiple of FORCING_TIMESTEP; the n-th file read is that of
// start + n * FORCING_TIMESTEP. A missing file, a truncated file or a value
// that is NaN or infinite stops the run naming the file (and the variable and
// first cell).

#include <string>

#include "model/config/module_namelist.hpp"
#include "support/array.hpp"

namespace module_tavren {

extern std::string forcingdir, geo_file; // 256 characters
extern int nsoil, forcing_timestep, khour, forcingopt, timestep, dabialoop, ugrnoffopt;
extern int start_year, start_month, start_day, start_hour, start_min;
extern int end_year, end_month, end_day, end_hour, end_min;
extern std::string startdate, olddate, enddate, forcingdate, newdate; // 19 characters
extern int nsteps;
extern int ix, jx;
extern bool dinitialized;
extern tavren::Array2<float> factor, forcingmask;                              // routing block
extern tavren::Array2<float> sfc_runoff, sub_runoff, sfc_runoff0, sub_runoff0; // land block

void clear_state();
void clear_forcing_state(); // the forcing reader's own part of clear_state

// tavrenFlag of domain 1 := 1 (standalone) or 0 (host-driven).
void interface_drv();
void interface_drv0();

// Once per process: MPI, namelist.tavren, dates, decomposition, routing
// model, runoff factor. Collective.
void tavren_ini();
void tavren_ini_model();

// Reads group TAVREN of the named file into the module variables; false
// (after the error lines on standard output) when the read fails part-way.
bool read_tavren_namelist(const std::string &path);

// Stops the run naming the key and value of a setting the run cannot use,
// and naming a key without default that the last read_tavren_namelist did not
// find: KHOUR, START_YEAR, START_MONTH, START_DAY, START_HOUR, and with a
// negative KHOUR the end date END_YEAR .. END_HOUR. Refused as well: a
// FORCING_TIMESTEP that is not a whole number of TIMESTEPs (forcing water
// would be lost), and a run whose end, end-date count or last forcing file
// would fall after year 9999.
void check_tavren_settings();

// A standalone run (tavrenFlag 1) takes its process layout from its own
// decomposition: SYS_CPL must be 1 or 4, else the run stops naming the key
// and value. Called once hydro.namelist has been read.
void check_standalone_coupling(const module_namelist::nlst_rt_record &nl);

// Run length in hours counted from the end date, including the step that
// first passes it (seconds of the dates ignored).
void getkhour(const std::string &sdate, const std::string &edate, int dt, int &khour);

// nsteps and enddate from khour (or from enddate when khour < 0).
void run_length();

// The runoff-factor and forcing-mask steps of the set-up on given arrays.
void read_factor(tavren::Array2<float> &array, int nx, int ny);
void read_forcmask(tavren::Array2<float> &array, int nx, int ny);

// Largest basn_msk over all processes into gnumbasns of domain 1. Collective.
void getbsnmaxnum();

// The forcing-file path of a 19-character date.
std::string forcing_path(const std::string &date);

// The forcing input of step k of the pass into rt_domain(did): infxsrt,
// soldrain, rainrate (mm per step). counter: next forcing file. Collective.
void readforctvn(int did, int k, int &counter);

// One pass over the whole period. Collective.
void tavren_exe();

// Per-step assimilation bookkeeping for a host-driven run.
void tavren_adjust(const std::string &date, int k);

// rainmaskrt of domain 1 := 1.0 where landrunoffrt > 0, else 0.
void rain_maskrt();

// Opens this process's diagnostic file as the message stream (once).
void open_print_mpp(int unit);

} // namespace module_tavren

// The standalone interface's current date and run length.
void passtavrendate(std::string &date, int &hours);
