#pragma once
// module_HYDRO_drv: the routing model's driver. hydro_ini sets a domain up,
// hydro_exe advances it by one land-model step DT, hydro_out runs the output
// and restart schedule. The runoff moves between the land grid and the
// routing grid here too (runoffdisag, tavrendissag, aggregateDomain).
//
// Block mapping between the grids: land cell (i, j) covers the A x A routing
// cells (ii, jj), A = AGGFACTRT,
//     ii = (i - 1) A + m + 1 + sx,  jj = (j - 1) A + n + 1 + sy,  m, n = 0..A-1
// with sx = 1 when the process has a left neighbour (its routing block then
// starts with a halo column), sy the same for a lower neighbour.
//
// Every procedure here is collective unless marked local: all processes call
// it at the same point, and every branch depends only on the configuration
// (the same on every process) or on values broadcast from the I/O process.

#include <array>
#include <string>

#include "support/array.hpp"

namespace module_HYDRO_drv {

using tavren::Array1;
using tavren::Array2;
using tavren::Array3;

// 99 once hydro_ini has run to its end on this process.
extern int iniflag;
// Diagnostic-file state of open_print_mpp.
extern int OPEN_UNIT_STATUS;
extern std::string DIAG_PREFIX;
extern std::string FILEOUT;
// Soil tables of HYDRO.TBL by soil category (100 entries each).
extern Array1<float> XDUM1, MAXSMC, REFSMC, WLTSMC;
void clear_state();

// Name of the diagnostic file of process id: "diag_hydro." + id written with
// at least five digits, zero-padded. Local.
std::string diag_file_name(int id);
// Sends the message stream of this process to its diagnostic file, at most
// once per process. unit: kept for the caller's order (6 is the unit every
// message goes to). A file that cannot be opened stops the run. Local.
void open_print_mpp(int unit);

// Local, I/O process (hydro_ini calls it first, before any writer runs):
// removes the temporaries of the output-file pattern (support/output_file.hpp)
// that a run ended while writing left in the run directory and in "restart",
// with one message line naming them.
void remove_stale_temporaries();
// Local, I/O process (hydro_ini calls it once the assimilation settings are
// read, before any writer runs): the same for the directories the run writes
// in outside those two, touching only the temporaries of the files it writes
// there: the pair files (".pair.txt") in the pair directory (OUTPAIRDIR,
// else "pair_out"), and the temporaries of SEGINFOFILE, SYSERR_FILE and
// factor.nc beside each (and beside the file each leads to, when it is a
// link), which are rewritten in place and may share a directory with other
// runs' files.
void remove_stale_side_temporaries(int did);

// Routing-model initialisation of domain did. vegtyp and soltyp (ix0 x jx0)
// are a host's categories, both null or both given. ntime is not used.
void hydro_ini(int ntime, int did, int ix0, int jx0, Array2<int> *vegtyp = nullptr,
               Array2<int> *soltyp = nullptr);

// Start-up checks of nlst_rt(did) that would otherwise fail mid-run: channel
// option against UDMP_OPT, positive time steps that divide DT, the routing
// grid file present when channel routing is on. Stops the run naming the
// keys and values. Every process decides alike (the configuration and the
// file test of the I/O process, broadcast).
void check_driver_settings(int did);
// Stops the run when a cell area (plane 9 of dist_lsm or dist) of an own
// cell is 0 or less anywhere.
void check_cell_areas(int did);
// The routing grid is the land grid of GEO_STATIC_FLNM (nx x ny cells) with
// every land cell cut into AGGFACTRT x AGGFACTRT routing cells: the grid of
// the routing-grid file GEO_FINEGRID_FLNM (its first grid variable) must be
// that one, and its sides must fit the model's integers. Checked before the
// decomposition sizes any routing-grid array (a huge AGGFACTRT ended the run
// in a failed allocation that named neither key nor file). The I/O process
// decides; every process stops with its message naming AGGFACTRT, both files
// and both sizes. A file that is missing or holds no grid variable is left
// to the readers.
void check_routing_grid_size(int did, int nx, int ny);
// Where the land-grid file GEO_STATIC_FLNM carries its cell size (global
// attribute "DX", metres), DXRT must be that size over AGGFACTRT (to 0.1 %):
// a routing grid of another cell size would route with wrong lengths and
// areas. The I/O process reads the attribute and stops the run naming the
// keys, the values and the file; a file without the attribute passes.
void check_grid_spacing(int did);

// Land-grid static input and the land tables of HYDRO.TBL.
void lsm_input(int did, int ix0, int jx0, Array2<int> *vegtyp = nullptr,
               Array2<int> *soltyp = nullptr);
// Reads the HYDRO.TBL format from path into ovrough_lu (50) and the four soil
// tables (100 each); land_use_rows and soil_rows, when given, receive the
// numbers of rows the table gives. Stops the run naming the file and line on
// a malformed table, more than 50 land-use or 100 soil rows. Local (the I/O
// process).
void read_hydro_tbl(const std::string &path, std::array<float, 50> &ovrough_lu,
                    Array1<float> &xdum1, Array1<float> &maxsmc, Array1<float> &refsmc,
                    Array1<float> &wltsmc, int *land_use_rows = nullptr, int *soil_rows = nullptr);
// The land cells' categories against the rows HYDRO.TBL gives (soil 1 to
// soil_rows, land use up to land_use_rows; a land use of 0 or less has the
// routing's default roughness), and the soil moistures of every soil row a
// cell takes them from (all but land use 1): 0 < WLTSMC <= REFSMC <= MAXSMC
// <= 1. Rows no cell uses are not looked at. soil (ix x jx) and vegtyp are
// this process's land block; source names where the categories come from.
// Stops the run naming HYDRO.TBL, the category and the first such land cell
// of the whole grid (rows south to north, cells west to east), the same on
// every process. Collective.
void check_land_categories(const Array2<int> &soil, const Array2<int> &vegtyp, int land_use_rows,
                           int soil_rows, const Array1<float> &maxsmc, const Array1<float> &refsmc,
                           const Array1<float> &wltsmc, const std::string &source);

// The step's runoff without surface or subsurface routing (LANDRUNOFFRT x
// factor) onto the channel cells (CHANNELGRID >= -1) of its basin (basn_msk
// 1..gnumbasns): each channel cell's qstrmvolrt becomes the basin's runoff
// volume over the area of the basin's channel cells. Collective.
void basin_runoff_to_channels(int did, const Array2<float> &factor);

// One routing step of domain did. factor and forcingMask: ixrt x jxrt, may be
// null.
void hydro_exe(int did, const Array2<float> *factor, int FORCINGOPT,
               const Array2<float> *forcingMask);
// Date advance of one step (olddate + nint(DT) on the I/O process, broadcast).
void hydro_time_adv(int did);
// Channel routing of one step, channel-groundwater head update, hlink2d halo.
void drivechannelrouting(int did);
// Groundwater part of one step. runoff_in_reaches: the step's surface runoff
// reaches the reaches through LANDRUNOFFRT, so the reach buckets take the
// soil drainage alone.
void driveGwBaseflow(int did, bool runoff_in_reaches = false);

// Output and restart schedule at olddate of nlst_rt(did).
void hydro_out(int did);
void hydro_rst_in(int did);
void hydro_rst_out(int did);
// Restart file name at a date: "HYDRO_RST." + date(1:16) + "_DOMAIN" + grid
// digit [+ "." + process number]. Local.
std::string restart_name(const std::string &olddate, const std::string &hgrid, int proc = -1);

// Runoff disaggregation (land -> routing grid), then a halo exchange.
void runoffdisag(const Array2<float> &vfrac, Array2<float> &vfrac_rt, const Array2<float> &area_lsm,
                 const Array2<float> &area_rt, const Array2<float> &infxswgt, int AGGFACTRT, int ix,
                 int jx);
// Local kernel of runoffdisag (no halo exchange); sx, sy the halo offsets.
void runoffdisag_blocks(const Array2<float> &vfrac, Array2<float> &vfrac_rt,
                        const Array2<float> &area_lsm, const Array2<float> &area_rt,
                        const Array2<float> &infxswgt, int AGGFACTRT, int ix, int jx, int sx,
                        int sy);
void tavrendissag(int did, int FORCINGOPT, const Array2<float> *forcingMask,
                  const Array2<float> &factor);
void setbdy(Array2<float> &v, int nx, int ny);

// Aggregation of the routing grid back onto the land grid.
void aggregateDomain(int did);

// The soil part of aggregateDomain (SUBRTSWCRT 1 only): the land-grid layer
// water sh2ox becomes the mean of its routing cells' SMCRT, sh2owgt each
// cell's share of it, smc := sh2ox + SICE. The next disaggregation then
// rebuilds the routed soil state instead of the one before it. Collective.
void aggregate_soil(int did);

// The plane k (9 = area) of a distance array as a 2-D array. Local.
Array2<float> plane(const Array3<float> &dist, int k);

} // namespace module_HYDRO_drv

// The disaggregation bound to domain 1 (for the lake features).
void disagdrv(const tavren::Array2<float> &vfrac, tavren::Array2<float> &vfrac_rt, int ix, int jx,
              int ixrt, int jxrt);
