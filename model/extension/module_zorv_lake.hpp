#pragma once
// module_zorv_lake: water-management lakes of routing domain 1 beyond plain
// level-pool routing: observed levels and outflows, the surface water of lake
// cells, and the per-lake inflow and outflow bookkeeping with its output.
//
// Settings, group WATERMANAGEMENT of "hydro.namelist" (required once a domain
// has lakes; a key that is absent keeps its default): WMSWITCH (0: after the
// first step every per-step routine returns at once, LAKEDASWITCH is still
// handed to the channel drivers), INDIR (256 characters, directory of the
// observation texts), LAKEDASWITCH (1: lake-parameter assimilation, see
// module_zorv_lakeda.hpp), LAKEIADJSWITCH, OBSLAKEWEIG (copied into
// nlst_rt(1)).
//
// Observation text of a step: INDIR + "/" + YYYYMMDDhhmm + ".lakeobs.txt",
// free-format records "lake level-value outflow". The level is ifd(k) -
// value, kept when >= 0; a value of -999 or below is no level (the station
// bias tool writes -9999 for none). An outflow >= 0 is kept. A lake number
// outside 1..nlakes is skipped with a warning; a record that does not read as
// an integer and two reals ends the reading of the file with a warning.
// Entries are never reset between files.
//
// Lake numbers run 1..nlakes (lake-table order); every per-lake array here is
// indexed by them (Array1, from 1).
//
// Water: the lateral inflow llakein is the water overland routing delivered
// into lake cells during the step, each process summing its own cells (halo
// cells are their owners'), then over processes. An observed outflow replaces
// the modelled one at the end of a channel sub-step; the difference is kept
// as a volume and returned to the lake over the next routed sub-step
// (whatever its length), so what the lake held back, or gave in excess,
// stays in the balance.

#include <span>
#include <string>
#include <string_view>

#include "model/io/module_HYDRO_io_restart.hpp"
#include "support/array.hpp"

namespace module_zorv_lake {

extern int nlakes;
extern bool lake_ini;
extern int wmswitch;
extern std::string indir;
extern int lakedaswitch;
extern int lakeiadjswitch;
extern float obslakeweig;
extern tavren::Array1<float> obslakeh;   // observed level; -999.0 = none
extern tavren::Array1<float> obslakeout; // observed outflow, m3/s; negative = none
extern tavren::Array1<float> dlakei;     // modelled - observed outflow of the last sub-step, m3/s
// That difference times the sub-step, m3, still to return: state across model
// steps, which the restart files carry, so the array is the restart module's.
// Allocated by the set-up only with water management on (and kept when a
// restart read before the set-up has filled it).
using module_HYDRO_io::dlakei_vol;
extern tavren::Array1<double> llakein;       // land lateral inflow of the step, m3/s
extern tavren::Array1<double> lakeinallbase; // land inflow volume since the last output, m3
extern tavren::Array1<double> lakeinflowall; // channel inflow volume since the last output, m3
extern tavren::Array1<double> lakeoutall;    // outflow volume since the last output, m3
extern tavren::Array2<float> rainbl_rt;      // the step's lake water input on the routing grid, mm

// Back to the state before the first set-up (tests).
void clear_state();

// One-time set-up (nlakes < 1: nothing, and the next call tries again).
// Every process reads WATERMANAGEMENT; a missing or unreadable group stops
// the run.
void ini_zorv_lake(int ixrt, int jxrt, int nlakes);
// Reads WATERMANAGEMENT and copies OBSLAKEWEIG into nlst_rt(1).
void readnamelist();

// The observation text of `date` (19 characters) on the I/O process, then
// broadcast. Collective.
void read_obs_file(std::string_view date, std::span<const float> ifd, int io_id, int my_id);

// target := source + added on the cells whose lake number is positive.
void update_sfc(tavren::Array2<float> &target, const tavren::Array2<float> &source,
                const tavren::Array2<float> &added, const tavren::Array2<int> &lake_index_rt,
                int ixrt, int jxrt);

// The surface update without the WMSWITCH test (see update_lake_sfch0).
void update_lake_sfch(std::string_view date, std::span<const float> ifd, int nlakes, int ixrt,
                      int jxrt, const tavren::Array2<float> &area_lsm,
                      const tavren::Array2<float> &area_rt, int AGGFACTRT, int ix, int jx,
                      const tavren::Array2<int> &lake_index_rt, tavren::Array2<float> &infxsubrt,
                      const tavren::Array2<float> &sfcheadsubrt,
                      const tavren::Array2<float> &lake_rain_lsm, int io_id, int my_id);

// resht(k) := obslakeh(k) where a level (>= 0) is held.
void updateinih0(tavren::Array1<double> &resht, int n);

// The lateral inflow without the WMSWITCH test (see zorv_lake_lateral_in_drv0).
void lake_lateral_in(int ixrt, int jxrt, const tavren::Array2<int> &lake_index_rt,
                     const tavren::Array2<float> &lake_inflow_step,
                     const tavren::Array2<float> &area_rt, float DT);

// The lake output without the WMSWITCH test (see output_lakes_zorv_drv1).
void output_lakes_zorv_drv0(std::string_view date, int ixrt, int jxrt, std::span<const float> lat,
                            std::span<const float> lon, std::span<const float> ifd,
                            std::span<const float> qlakei, std::span<const float> qlakeo,
                            std::span<const double> resht, int my_id, int io_id);

} // namespace module_zorv_lake

// Per-step surface update, once a model step before subsurface and overland
// routing when the domain has lakes: returns at once once set up with
// WMSWITCH 0; else sets up, spreads lake_rain_lsm onto the routing grid
// (rainbl_rt), adds it to the surface input infxsubrt of lake cells (which
// already holds their ponded water and the step's infiltration excess) and
// reads the step's observation text. The area fields and AGGFACTRT are not
// read. Collective.
void update_lake_sfch0(std::string_view date, std::span<const float> ifd, int nlakes, int ixrt,
                       int jxrt, const tavren::Array2<float> &area_lsm,
                       const tavren::Array2<float> &area_rt, int AGGFACTRT, int ix, int jx,
                       const tavren::Array2<int> &lake_index_rt, tavren::Array2<float> &infxsubrt,
                       const tavren::Array2<float> &sfcheadsubrt,
                       const tavren::Array2<float> &lake_rain_lsm, int io_id, int my_id);

// resht(k) := obslakeh(k) where a level is held; returns at once once set up
// with WMSWITCH 0. Never called by the program.
void updateinihdrv(tavren::Array1<double> &resht, int n);

// Lateral inflow, once a model step before channel routing: llakein(k) :=
// sum over this process's own cells of lake k of depth / 1000 x area / DT
// (4-byte term, 8-byte sum), summed over processes; lakeinallbase += llakein
// x DT. A lake number above nlakes stops the run naming the cell. Returns at
// once once set up with WMSWITCH 0, or without lakes. Collective.
void zorv_lake_lateral_in_drv0(int ixrt, int jxrt, const tavren::Array2<int> &lake_index_rt,
                               const tavren::Array2<float> &lake_inflow_step,
                               const tavren::Array2<float> &area_rt, float DT);

// Lake output at output times: on the I/O process the file and balance lines
// of zorv_lake_output.hpp; then the three volume accumulators := 0 and a
// barrier. Returns at once once set up with WMSWITCH 0, or without lakes.
// Collective.
void output_lakes_zorv_drv1(std::string_view date, int ixrt, int jxrt, std::span<const float> lat,
                            std::span<const float> lon, std::span<const float> ifd,
                            std::span<const float> qlakei, std::span<const float> qlakeo,
                            std::span<const double> resht, int my_id, int io_id);
