#pragma once
// Restart files of the routing model: one netCDF file of the whole domain,
// or one binary file per process.
//
// netCDF ("HYDRO_RST.<date>_DOMAIN<n>", 64-bit offset classic format): every
// field is gathered to the I/O process, which alone writes the file; the
// reader reads there and scatters. Dimensions, in the order of definition:
//
//   depth = NSOIL   ix = global_nx   iy = global_ny   ixrt, iyrt = routing grid
//   links = gnlinks (grid channel) or gnlinksl (reaches)   basns = gnumbasns
//   lakes = NLAKES (only when there are lakes)
//
// Variables are 4-byte reals over (iy, ix), (iyrt, ixrt), (links), (basns)
// or (lakes), except states held in 8-byte reals in memory (the
// water-management lakes' "dlakei_vol", below) and two that accumulate small
// changes on values of hundreds of metres: the lake levels
// "resht" are stored as 8-byte reals, and the groundwater head "HEAD" is
// stored in the element type of gw2d's HEAD array (4 or 8 bytes), so that a
// restarted run continues bit for bit. A reader given a 4-byte "resht"
// converts it on reading.
//
// Binary ("restart/" + name, name ending in "." + process number): each
// process writes its own arrays as allocated, halo included, as records
// framed by their 4-byte byte count (mpp_land_restart.hpp). Readable only by a
// run with the same processes, decomposition and switches; lake levels (and
// a HEAD of 8-byte reals) are 8-byte records. A record of another length
// than the array it fills (a file of another domain, layout or switches)
// stops the reader, naming the file, the record and its field.
//
// Every file is written under a temporary name beside its target and renamed
// over it only when complete (support/output_file.hpp): a failed write stops
// the run and leaves the previous restart under its name.
//
// All four entry points are collective: every process calls them at the same
// point with the same configuration.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/array.hpp"
#include "support/netcdf.hpp"

namespace module_HYDRO_io {

void restart_out_nc(const std::string &outFile, int did);
void restart_in_nc(const std::string &inFile, int did);
void restart_out_bi(const std::string &outFile, int did);
void restart_in_bi(const std::string &inFile, int did);

// netCDF type that stores a state array of element type T.
template <class T> constexpr tavren::NcType restart_nc_type() {
    return sizeof(T) == 8 ? tavren::NcType::Double : tavren::NcType::Float;
}

// Routing-grid gather (to the I/O process, g of global_rt_nx x global_rt_ny
// there) and scatter (from it) of a block ixrt x jxrt, for both element types
// of state fields. An 8-byte field travels as two 4-byte planes of its bit
// patterns through the 4-byte routines, so every value arrives bit for bit.
// Collective.
void restart_gather_rt(std::span<const float> l, std::span<float> g);
void restart_gather_rt(std::span<const double> l, std::span<double> g);
void restart_scatter_rt(std::span<const float> g, std::span<float> l);
void restart_scatter_rt(std::span<const double> g, std::span<double> l);

// What a restart file's header holds must be usable: the date since which
// its accumulations run must be a date "YYYY-MM-DD_hh:mm:ss" (it becomes the
// time units of every later output), and its output count must leave room
// for the next one. Empty when they are, else what is wrong (for the stop).
std::string restart_header_problem(std::string_view since_date, int his_out_counts);

// The disaggregation weights of a restart, one routing-grid field of the
// whole domain g (gnx_rt x gny_rt, first index fastest, row 1 the southern),
// checked block by block: the agg x agg routing cells of each land cell, land
// rows south to north, cells west to east. Empty when every block is right,
// else what is wrong with the first that is not, naming var, the land cell
// and (for one value) the routing cell, in global coordinates from 1. Every
// weight must be finite.
//   shares (infxswgt): each routing cell's share of its land cell's water,
//     so a block sums to 1 (single weights may lie below 0 or above 1);
//   otherwise (a layer of sh2owgt): each routing cell's soil moisture over
//     its land cell's, so none is negative and a block averages 1, or holds
//     the floor 0.00001 on every cell (a land cell without soil water).
// Sums and means may be off by restart_weight_tolerance(agg) (sums relative
// to the sum of the weights' magnitudes where that exceeds 1).
// land, when given, receives that land cell.
std::string restart_weight_problem(std::string_view var, std::span<const float> g, int gnx_rt,
                                   int gny_rt, int agg, bool shares,
                                   std::pair<int, int> *land = nullptr);
double restart_weight_tolerance(int agg);

// The water-management lakes' outflow excess still to be returned to each
// lake, m3 (one per lake; module_zorv_lake, which names it dlakei_vol): the
// difference between the modelled and the observed outflow of the last
// channel sub-step, which the next sub-step gives back to the lake. It
// crosses the end of a model step, so both restart forms carry it (netCDF
// "dlakei_vol", 8-byte, over lakes; binary: one record of 8-byte reals after
// the bank records). It lives here, below the lake module, because the lake
// module is set up in the first step, after the restart is read: a reader
// that finds it allocates and fills it, and the lake set-up keeps it.
// Allocated only while water management is on; otherwise the files hold none.
extern tavren::Array1<double> dlakei_vol;

// The lake-parameter assimilation (LAKEDASWITCH 1, grid network) across a
// netCDF restart: the outlet parameters it adjusted (the lake arrays' WeirC,
// WeirL, OrificeC, OrificeA) and its bisection bounds, so that a restarted
// run goes on as the run that wrote the file (started again from the lake
// table and new brackets, an outflow was 9 % off an hour later). netCDF,
// over lakes: "lakeda_WeirC", "lakeda_WeirL", "lakeda_OrificeC",
// "lakeda_OrificeA", and the bounds "lakeda_minresht", "lakeda_maxresht"
// (8-byte), "lakeda_minweirc", "lakeda_maxweirc", "lakeda_minweirl",
// "lakeda_maxweirl", "lakeda_minorificec", "lakeda_maxorificec",
// "lakeda_minorificea", "lakeda_maxorificea"; binary restarts do not carry
// them. Like dlakei_vol it lives here, below the lake modules, which are set
// up in the first step: the lake module sets lakeda_on (LAKEDASWITCH 1, on
// every process alike); the assimilation, once set up on a process, sets
// lakeda_bounds, which gives its bounds (levels: every lake's minresht, then
// maxresht; outlets: the eight outlet bounds in the order above, each of
// every lake); a file's bounds wait in lakeda_restored_* for its set-up.
extern bool lakeda_on;
extern std::vector<double> lakeda_restored_levels;
extern std::vector<float> lakeda_restored_outlets;
extern void (*lakeda_bounds)(int n, std::vector<double> &levels, std::vector<float> &outlets);

// Failure injection for tests: when not negative, the restart writers fail as
// a failed library or system write would, after that many variables (netCDF)
// or records (binary, on the process restart_fault_rank) were written.
extern int restart_fault_after;
extern int restart_fault_rank;
void clear_state();

} // namespace module_HYDRO_io
