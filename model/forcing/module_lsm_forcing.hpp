#pragma once
// module_lsm_forcing: the readers of land-surface forcing, land-model output,
// land static fields and initial land states, and the forcing selectors that
// pick the files of one forcing time. A host (or a later driver) calls them;
// the standalone program reads its own forcing and calls none of them.
//
// Grids. Every field is a land-grid array of 4-byte reals (int for
// categories), element (i, j) at (j - 1) * ix + (i - 1), i (west to east)
// fastest, rows in the file's order. A layered array holds its layers one
// after another, each a full ix x jx slab, layer 1 first.
//
// Two forms. A single-process form reads on the calling process into arrays
// of the whole grid (ix x jx = the whole grid). A collective form (named
// "_mpp" or beginning with "mpp_") is called by every process at the same
// point with its own block (ix x jx = local_nx x local_ny): the I/O process
// opens the file and reads each field whole into a buffer of global_nx x
// global_ny, every status that decides a branch is broadcast, and every field
// is scattered. Each process then holds the block of what the single-process
// form gives for the whole grid; where the two differ, the routine says so.
//
// Sizes. A variable read whole must hold exactly one grid of the array's size
// (a leading dimension of length 1, a time level, changes nothing); a slab
// read (the host-model output, the seven-field file) must have the grid's
// columns and rows as its two fastest dimensions. Anything else stops the run
// with a message naming the file and the variable.
//
// Names: file and variable names are used without their trailing blanks;
// file names are built into 256-character fields (a longer name is cut).
// Dates are 19 characters, YYYY-MM-DD_HH:MM:SS.

#include <span>
#include <string>
#include <string_view>

namespace tavren {
class NcFile;
}

namespace module_lsm_forcing {

// Length of the file-name fields.
inline constexpr std::size_t filename_len = 256;

// Bounds on precipitation rates per second: the largest merged rate, the
// value above which a separate precipitation rate is invalid.
inline constexpr float prcp_rate_max = 0.138889f;
inline constexpr float prcp_rate_invalid = 10.0f;

// ======================================================================
// State kept between calls (rewritten by every call that uses it)
// ======================================================================
extern std::string out_date; // olddate plus an offset (19 characters)
extern int i_forcing;        // attempt counter of the forward file searches
extern std::string INFLNM;   // current file of the single-process selector
extern std::string INFLNM2;  // later host-model output (types 3 and 7)
// The distributed selector's own file names.
extern std::string INFLNM_mpp1;
extern std::string INFLNM2_mpp1;

// Back to the state before the first call (tests): also releases the buffer
// of readforc_nampcp.
void clear_state();

// odate plus idt seconds (a 19-character date). A date of another length stops
// the run ("In geth_newdate() - error odd length").
void geth_newdate(std::string &ndate, std::string_view odate, int idt);

// ======================================================================
// File names of one forcing time (characters of the date copied as they
// stand; indir without trailing blanks)
// ======================================================================
// indir/YYYYMMDDHH.LDASIN_DOMAIN<hgrid>
std::string ldasin_hourly_name(std::string_view indir, std::string_view date,
                               std::string_view hgrid);
// indir/YYYYMMDDHHmm.LDASIN_DOMAIN<hgrid>
std::string ldasin_minute_name(std::string_view indir, std::string_view date,
                               std::string_view hgrid);
// indir/zomout_d0<hgrid>_YYYY-MM-DD_HH:00:00 (minutes and seconds never enter)
std::string zomout_name(std::string_view indir, std::string_view date, std::string_view hgrid);
// indir/YYYYMMDDHHmm.PRECIP_FORCING.nc
std::string precip_name(std::string_view indir, std::string_view date);

// ======================================================================
// Forcing selectors
// ======================================================================
//
// Arguments, in the order of every selector: forcing directory, model date
// (19 characters), grid digit, ix, jx, forcing type, snow switch (1: read the
// snow depth at hour 00), the eleven fields t2, q2, u, v, pres, lwdown,
// swdown, prcp (rate per second), lai, vegfra, snodep, the forcing interval
// dt (s), the hour index k of the idealised cycle, and prcp_old, the fallback
// precipitation rate the caller keeps between calls. A field the type does
// not set keeps its value.
//
// Types: 1, 2 land-data-system file of olddate + dt (hourly name, name to the
// minute); 3 host-model output of olddate and the next later output, rate
// from the accumulation difference; 4 idealised daily cycle with one hour of
// rain; 5 idealised cycle with separate precipitation; 6 land-data-system
// file with separate precipitation merged over its rate; 7 host-model output
// with separate precipitation; 14 idealised cycle without rain. Any other
// type reads nothing (only the snow step runs).
//
// dt: types 3, 5, 6 and 7 divide by it or search with it; a dt of 0 or less
// with them, or above 86400 s with 3, 6 and 7 (no search attempt, so no later
// file and no time difference), stops the run before any file is touched
// (and, in the distributed selector, before any collective call).

// Calling process, whole grid (ix x jx).
void read_hydro_forcing_seq(std::string_view indir, std::string_view olddate,
                            std::string_view hgrid, int ix, int jx, int forc_typ, int snow_assim,
                            std::span<float> t2, std::span<float> q2, std::span<float> u,
                            std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                            std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                            std::span<float> vegfra, std::span<float> snodep, float dt, int k,
                            std::span<float> prcp_old);

// Collective, blocks. Gathers the twelve fields on the I/O process, runs
// read_hydro_forcing_seq there on the whole grid and scatters them back: the
// result is the single-process selector's, block by block.
void read_hydro_forcing_mpp(std::string_view indir, std::string_view olddate,
                            std::string_view hgrid, int ix, int jx, int forc_typ, int snow_assim,
                            std::span<float> t2, std::span<float> q2, std::span<float> u,
                            std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                            std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                            std::span<float> vegfra, std::span<float> snodep, float dt, int k,
                            std::span<float> prcp_old);

// Collective, blocks: the distributed selector. Existence tests are the I/O
// process's, broadcast; files are read by the collective readers; lagfunction
// waits for late files. Differences from the single-process selector: types
// 1 and 2 bound the rate to 0..0.138889; type 4 rains at k = 1; type 6 never
// tries the current date (it searches olddate + dt, + 2 dt, ... for hourly
// names, then for names to the minute) and merges the separate precipitation
// of olddate + dt; type 7 writes which kind of separate precipitation it used;
// type 24 is the flooding-risk design rain (getfloodforcing).
void read_hydro_forcing_mpp1(std::string_view indir, std::string_view olddate,
                             std::string_view hgrid, int ix, int jx, int forc_typ, int snow_assim,
                             std::span<float> t2, std::span<float> q2, std::span<float> u,
                             std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                             std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                             std::span<float> vegfra, std::span<float> snodep, float dt, int k,
                             std::span<float> prcp_old);

// The idealised daily cycle of types 4, 5 and 14 at hour index k:
// c = cos(k * 6.2832 / 24 - 3.1416) (single precision); t2 = 290 + 3c,
// q2 = 0.01, u = v = 1, pres = 100000, lwdown = 400 + 25c, swdown = 450 + 450c.
void idealised_cycle(int k, std::span<float> t2, std::span<float> q2, std::span<float> u,
                     std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                     std::span<float> swdown);

// ======================================================================
// Land-data-system forcing (T2D, Q2D, U2D, V2D, PSFC, LWDOWN, SWDOWN,
// RAINRATE required; VEGFRA, LAI optional, kept when absent)
// ======================================================================
//
// VEGFRA in percent: when the largest value over the whole grid lies strictly
// between 10 and 10000 every value is multiplied by 0.01. date: not used.
// A file that cannot be opened writes "READFORC Problem opening netcdf file:
// '<path>'" on standard output and stops ("In READFORC_PRENTA() - ..." /
// "In READFORC_PRENTA_mpp() - Problem opening netcdf file", the latter on
// every process); a missing required variable stops in get_2d_netcdf.
void readforc_prenta(std::string_view path, int ix, int jx, std::string_view date,
                     std::span<float> t2, std::span<float> q2, std::span<float> u,
                     std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                     std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                     std::span<float> vegfra);
void readforc_prenta_mpp(std::string_view path, int ix, int jx, std::string_view date,
                         std::span<float> t2, std::span<float> q2, std::span<float> u,
                         std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                         std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                         std::span<float> vegfra);

// ======================================================================
// Host-model output (T2, Q2, U10, V10, PSFC, GLW, SWDOWN, RAINC, RAINNC,
// VEGFRA, LAI), each the first time level of a slab of ix x jx
// ======================================================================
//
// acc := RAINNC + RAINC (accumulated totals as stored). VEGFRA in percent
// (largest value strictly between 10 and 10000) is divided by 100. A field
// whose slab cannot be read keeps its value (acc and the RAINC part start at
// 0); in the collective form every slab-read status is broadcast, so every
// block keeps its value alike. A missing field stops the run ("In
// get_2d_netcdf_ruc() - nf_inq_varid problem"), except LAI in the collective
// form, which is then kept without a message (the single-process form stops).
void readforc_zom(std::string_view path, int ix, int jx, std::string_view date, std::span<float> t2,
                  std::span<float> q2, std::span<float> u, std::span<float> v,
                  std::span<float> pres, std::span<float> lwdown, std::span<float> swdown,
                  std::span<float> acc, std::span<float> lai, std::span<float> vegfra);
void readforc_zom_mpp(std::string_view path, int ix, int jx, std::string_view date,
                      std::span<float> t2, std::span<float> q2, std::span<float> u,
                      std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                      std::span<float> swdown, std::span<float> acc, std::span<float> lai,
                      std::span<float> vegfra);

// ======================================================================
// Snow (WEASD, else SNOW x 0.001; SNODEP, else SNOWH, else 10 x the water
// equivalent where that exceeds the depth held on entry), both clipped at 0
// ======================================================================
void readsnow_forc(std::string_view path, int ix, int jx, std::span<float> weasd,
                   std::span<float> snodep);
void readsnow_forc_mpp(std::string_view path, int ix, int jx, std::span<float> weasd,
                       std::span<float> snodep);
// Collective; the I/O process runs the single-process algorithm on global
// grids that start at 0 (so a file without depth gives 10 x the positive
// water equivalent), then both are scattered. ix, jx: the block (checked);
// date: not used; gnx, gny: the whole grid.
void mpp_readsnow_forc(std::string_view path, int ix, int jx, std::string_view date,
                       std::span<float> weasd, std::span<float> snodep, int gnx, int gny);

// ======================================================================
// Separate precipitation ("precip", an amount over one forcing interval:
// flag 0; else "RAINRATE", a rate: flag 1)
// ======================================================================
//
// ierr 0 when a variable was found and read; otherwise non-zero (the netCDF
// status of the open, the lookup or the read) and pcp keeps its values. A
// variable of another size than the grid is not read (ierr
// tavren::nc_eshape, a line naming the file and the variable). A value that
// is not a number or infinite stops the run naming the file, the variable
// and the cell of the whole grid (the collective form on every process
// alike), as the land-data-system reader does. The collective
// form writes its failure lines on standard output on every process and
// gives flag 0 when neither variable exists (the single-process form 1).
void readforc_mdv(std::string_view path, int ix, int jx, std::span<float> pcp, int &flag,
                  int &ierr);
void readforc_mdv_mpp(std::string_view path, int ix, int jx, std::span<float> pcp, int &flag,
                      int &ierr);

// Days of February of the year.
int nfeb_qx(int year);

// ======================================================================
// Other forcing layouts (calling process, whole grid)
// ======================================================================
//
// Slab getters on an open file: the field at time index it (from 1), the
// slab start (1, 1, 1, it) and count (ix, jx, 1, 1) in model order, of which
// a variable of lower rank uses the leading entries (a three-dimensional
// variable gives its first level). ierr: 0 or the status of the lookup or the
// slab read. A missing variable with fatal set writes
// "MODULE_VIMOLSM_PRENTA_INPUT: get_2d_netcdf_ruc:nf_inq_varid <name>" and
// stops ("In get_2d_netcdf_ruc() - nf_inq_varid problem").
// (get_2d_netcdf_cows is module_HYDRO_io's.)
void get_2d_netcdf_ruc(std::string_view name, const tavren::NcFile &ncid, std::span<float> grid,
                       int ix, int jx, int it, bool fatal, int &ierr);

// Atmospheric model output at time index 1: T2, Q2, U10, V10, PSFC, GLW,
// SWDOWN; precipitation := RAINNC + RAINC (both start at 0, so a slab that
// cannot be read adds nothing).
void readforc_ruc(std::string_view path, int ix, int jx, std::span<float> t2, std::span<float> q2,
                  std::span<float> u, std::span<float> v, std::span<float> pres,
                  std::span<float> lwdown, std::span<float> swdown, std::span<float> prcp);
// Seven-field file at time index it: TA2, QV2, WSPD10, PRES, GLW, RSD, RAIN.
void readforc_cows(std::string_view path, int ix, int jx, std::span<float> t2, std::span<float> q2,
                   std::span<float> wspd, std::span<float> pres, std::span<float> lwdown,
                   std::span<float> swdown, std::span<float> prcp, int it);
// Precipitation text: six header lines, then jx rows of ix free-format
// numbers, the first for row jx of the grid. A file that is missing, short or
// not numeric stops the run naming the file.
void readforc_dmip(std::string_view path, int ix, int jx, std::span<float> prcp);

// Many-step precipitation: the named variable, (499 rows, 449 columns, 496
// steps) slowest first, read whole at it = 1 into a buffer kept for the run
// (allocated at that first fill, zero before it); every call gives step it of
// cells 1..ix, 1..jx. A variable of another shape, ix > 449, jx > 499 or it
// outside 1..496 stops the run.
inline constexpr int nampcp_steps = 496, nampcp_cols = 449, nampcp_rows = 499;
void readforc_nampcp(std::string_view path, int ix, int jx, std::span<float> prcp, int it,
                     std::string_view varname);

// Precipitation analysis: RAINRATE where it is not negative, else the
// caller's value.
void read_stage4(std::string_view path, int ix, int jx, std::span<float> prcp);

// ======================================================================
// Land-model output: runoff gained between the files of olddate and of
// olddate + nint(dt) (indir/YYYYMMDDHH.LDASOUT_DOMAIN<hgrid>, else the name
// with the minutes)
// ======================================================================
//
// sfcrnoff, ugdrnoff := value at the later file minus value at the first,
// cell by cell (an amount over the interval, not bounded). No file for
// olddate: "Error: input file does not exist. Check <olddate>"; none for the
// later date: "FATAL ERROR: input file does not exist. Check <date>"; both
// stop with "LDASOUT input Error". The collective forms decide existence on
// the I/O process.
void read_ldasout(std::string_view olddate, std::string_view hgrid, std::string_view indir,
                  float dt, int ix, int jx, std::span<float> sfcrnoff, std::span<float> ugdrnoff);
void read_ldasout_seq(std::string_view olddate, std::string_view hgrid, std::string_view indir,
                      float dt, int ix, int jx, std::span<float> sfcrnoff,
                      std::span<float> ugdrnoff);

// ======================================================================
// Land static file, land-state and initial-state files
// ======================================================================

// Lengths of "west_east", "south_north", "land_cat", "soil_cat".
void read_prenta_hdrinfo(std::string_view path, int &ix, int &jx, int &land_cat, int &soil_cat);

// Latitude, longitude, terrain height ("XLAT", "XLONG", "HGT", else the "_M"
// set) and the land-use and soil categories: solveg_initswc 0: "LU_INDEX" and
// the dominant "SOILCTOP" category; 1: "VEGTYP" and "SOILTYP" with their rows
// reversed; any other value: the caller's grids. Then land use 28 becomes 16,
// land use 16 gets soil 14, soil 14 gets land use 16. A category grid that
// cannot be read is 0. land_cat: not used.
void readland_prenta(std::string_view path, int ix, int jx, int land_cat, int soil_cat,
                     std::span<int> vegtyp, std::span<int> soltyp, std::span<float> ter,
                     std::span<float> xlat, std::span<float> xlong, int solveg_initswc);
// Collective. ix, jx: the block; gnx, gny: the whole grid. land_cat and
// soil_cat come back equal on every process (the I/O process's).
void mpp_readland_prenta(std::string_view path, int ix, int jx, int &land_cat, int &soil_cat,
                         std::span<int> vegtyp, std::span<int> soltyp, std::span<float> ter,
                         std::span<float> xlat, std::span<float> xlong, int gnx, int gny,
                         int solveg_initswc);

// Land-state file: CMC, TSKIN, SWE, SNODEP and SOIL_T_1..8, SOIL_M_1..8,
// SOIL_W_1..8 into layers 1 to 8 (the layered arrays hold at least 8 layers).
// A variable that is absent or cannot be read keeps its destination.
void get2d_prenta(std::string_view path, int ix, int jx, std::span<float> smc, std::span<float> stc,
                  std::span<float> sh2o, std::span<float> cmc, std::span<float> t1,
                  std::span<float> weasd, std::span<float> snodep);
// The named variable whole into array (absent or unreadable: unchanged).
void get2d_prenta_real(std::string_view name, const tavren::NcFile &ncid, std::span<float> array);

// Initial-state file: CANWAT, SKINTEMP, WEASD (units "m", or "mm" x 0.001),
// SNODEP (else 10 x WEASD), STEMP_1..4, SMOIS_1..4; water equivalent and
// depth clipped at 0 (NaN becomes 0: these two are read without the stop on
// values that are not numbers, but an infinite one stops the run naming the
// cell); the total soil moisture is copied into the liquid one for all nsoil
// layers. nsoil below 4 stops the run.
void readinit_prenta(std::string_view path, int ix, int jx, int nsoil, std::span<float> smc,
                     std::span<float> stc, std::span<float> sh2o, std::span<float> cmc,
                     std::span<float> t1, std::span<float> weasd, std::span<float> snodep);

// Collective: the input block in every one of the nsoil layers of both
// outputs (through a gather and one scatter per layer and output).
void mpp_deepgw_prenta(int ix, int jx, std::span<const float> field, int gnx, int gny, int nsoil,
                       std::span<float> out1, std::span<float> out2);

} // namespace module_lsm_forcing

// External twins of the land-model output readers (the same algorithm).
void read_forc_ldasout(std::string_view olddate, std::string_view hgrid, std::string_view indir,
                       float dt, int ix, int jx, std::span<float> sfcrnoff,
                       std::span<float> ugdrnoff);
void read_forc_ldasout_seq(std::string_view olddate, std::string_view hgrid, std::string_view indir,
                           float dt, int ix, int jx, std::span<float> sfcrnoff,
                           std::span<float> ugdrnoff);
