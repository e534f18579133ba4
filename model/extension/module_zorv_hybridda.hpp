#pragma once
// module_zorv_hybridda: streamflow assimilation of the grid channel network.
//
// Settings (group HYDRO_DABE of "hydro.namelist", read by every process at
// the start-up), the per-link observation and bias arrays, the start-up
// (da_ini), the observation step at each observation time (readobs) and the
// nudging of link flows toward the observations inside every channel
// sub-step (zorv_da_updatelink, the kernel nudge_links).
//
// Observation timing: at the step that starts at observation time t the
// observations of t + OBSDT are read; during the interval up to t + OBSDT the
// observed links are pulled, sub-step c = 1..ncounts, from the flow of their
// downstream link toward the observation with weight c / ncounts:
//
//   flow out of l   q_down ----> q_down + (T - q_down) c/N ----> T (c = N)
//
// Missing values are negative: -9999.0 where nothing was read, -999.0 for a
// link the text does not name. An observation counts when 0 <= v < 1.0e6.
//
// Collective discipline: wherever the Part has every process test a file
// and then enter a collective (segment file, bias file), the I/O process
// tests and broadcasts the answer.

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "support/array.hpp"

namespace module_zorv_hybridda {

// ---- settings (HYDRO_DABE) ----
extern int syserrswitch, syserrout, daswitch, obsfileopt, obshoure, maxbadnum;
extern float obsdt; // seconds after the read
extern float minmaxouttime;
extern std::string obsdir, outpairdir, obsadjfile, da_static_file, seginfofile; // 256

// ---- start-up and nudging state ----
extern bool initialized;
extern std::string startdate; // 19 characters
extern int ixrt, jxrt, ix, jx, my_id, io_id, nlinks, gnlinks;
extern int ncounts, countda, iniflag, wrapflag, readstatus, nobs;
extern float addsoniniv;
extern int obs_num, g_nobs;
extern std::string map_project; // "LC", "ME", "CE", "ST" or blank
extern float map_dxkm, map_lat1, map_lat2, map_centerlat, map_centerlon, map_standlon, map_lat11,
    map_lon11;
// One per local link (one element when the process has none).
extern tavren::Array1<float> qlink1, qlink2, mask1, mask2, syserrvarlink;
// gnlinks elements on the I/O process, one elsewhere.
extern tavren::Array1<int> gid2m, stid_obs;
extern tavren::Array1<float> v_obs;
// Station map (ADDSONSWITCH 2, I/O process): stream order per node number and
// the node number of each global routing-grid cell (-1: none).
extern tavren::Array1<int> g_order;
extern tavren::Array2<int> gidindex;

void clear_state();

// Reads HYDRO_DABE and makes the copies into nlst_rt(1) (see the .cpp).
// Stops on an unreadable group ("reading namelist HYDRO_DABE error.") and on
// settings a run cannot use: the bias bounds missing while the bias is used.
void readnamelist();

// Channel steps per observation interval: nint(obsdt / step). With nudging on
// (addsonswitch > 0) a count below 1 stops the run naming OBSDT and the step.
int observation_steps(float obsdt_s, float step, int addson);

// One observation text in the layout of the observation files: free-format
// records of four (lat, lon, station, value) or seven (…, unused, lowest
// order, highest order) items. Reading stops at the end of the file or at the
// first record that cannot be read; the records before it are returned.
struct ObsRecord {
    float lat = 0.0f, lon = 0.0f;
    int station = 0;
    float value = 0.0f;
    int unused = 0, order_lo = 0, order_hi = 0;
};
std::vector<ObsRecord> read_obs_text(const std::string &path, int items);
// OBSDIR + "/" + YYYYMMDDhhmm of date + ".obs.txt".
std::string obs_file_name(const std::string &dir, const std::string &date);
// An observed value counts when 0 <= v < 1.0e6.
inline bool obs_value_counts(float v) {
    return v >= 0.0f && v < 1.0e6f;
}

// Order range of a seven-item record (lo, hi from items 6, 7 or the value).
void order_range(const ObsRecord &r, int &lo, int &hi);
// Station search on the station map: first cell of rings 1..10 around
// (i0, j0) whose node has an order in [lo, hi]; its node number, or 0 (with
// the cell in fi, fj).
int find_station(const tavren::Array2<int> &index, const tavren::Array1<int> &order, int i0, int j0,
                 int lo, int hi, int &fi, int &fj);

// Nudging kernel: for every listed link l with a downstream link g > 0, pull
// qout(l) from qout(g) toward the target (observation cases A..D by mask1,
// mask2) with weight c / n. Spans are 1-based by position (element 0 = link 1).
// Allocates nothing.
void nudge_links(std::span<float> qout, std::span<float> q2, std::span<const float> m1,
                 std::span<const float> m2, std::span<const int> to_node, std::span<const int> list,
                 int count, int c, int n);

// Start-up (every process, once per run).
void da_ini(int ixrt_in, int jxrt_in, int ix_in, int jx_in, int my_id_in, int io_id_in,
            int nlinks_in, const std::string &start, float step, tavren::Array1<float> &chsslp,
            tavren::Array1<float> &mannn);
// One observation step (every process).
void readobs();
// Re-reads the per-link bias (every process).
void read_syserr();
// Restarts the nudging state before a pass (every process).
void reset_addson_ini();

} // namespace module_zorv_hybridda

// Start-up of the assimilation (hydro_ini; every process).
void zorv_da_ini(int ixrt, int jxrt, int ix, int jx, int my_id, int io_id, int nlinks,
                 const std::string &startdate, float step, tavren::Array1<float> &chsslp,
                 tavren::Array1<float> &mannn);
// Observation intake at the start of a step (hydro_exe; every process).
void zorv_da_obsin(const std::string &date);
// Restart of the nudging state (resetini; every process).
void reset_addson_ini_drv();

// ---- operations the standalone program does not call ----
// (module_zorv_hybridda_variants.cpp; the called forms share their bodies.)
namespace module_zorv_hybridda {

// Used only by update: a 1 x 1 field at -999.0 after the start-up, and the
// mark that it was read, which nothing sets.
extern tavren::Array2<float> refkdt_2d;
extern bool readrefkdt;

// One nudged value: from q toward the target t with weight c / n, never past
// t. Shared by every form of the nudging.
inline float nudge_toward(float q, float t, int c, int n) {
    if (t == q)
        return t;
    const float w = static_cast<float>(c) / static_cast<float>(n);
    return t > q ? std::min(t, q + (t - q) * w) : std::max(t, q - (q - t) * w);
}

// The nudging of the hook without its set-up: qout(1..n) of the listed links
// pulled from their downstream link's flow toward the observation at
// sub-step countda of ncounts, then countda advanced (wrapping to 1). The
// hook restarts countda at 1 on its first call and then runs this. Does
// nothing while ncounts < 1.
void getcurrqlink_old(tavren::Array1<float> &qout, int n, const tavren::Array1<int> &to_node,
                      const tavren::Array1<int> &list, int count);
// The older nudging of every local link without downstream links: out(l)
// from qlink1(l) toward the link flow qlink(l, 1) (case A; the flow stored
// into qlink2), or from that flow toward qlink2(l) (cases B, C; the flow
// stored into qlink1); out(l) is the flow itself for a link without
// observation (case D) and everywhere while ncounts < 1. countda advances as
// in the hook.
void getcurrqlink_old_org(tavren::Array1<float> &out);
// An observation step, then qlinkObs := qlink2 and maskObs := mask2 in the
// routing state (every process; the intake at an observation time).
void addonobs();
// The mode-4 observation step alone: nextobsdate advanced by OBSDT, qlink2
// at the station links from the pass loop's series (other links keep their
// values), mask2 := qlink2, qlink1 from the link flow where an observation
// begins.
void readobsfarr();
// Where an observation begins (mask1 < 0, mask2 >= 0) qlink1 takes the link
// flow qlink(l, 1); qlink1 is first sized to the local links if needed.
void qlink1_from_flow();
// r1 = r2 = refkdt_2d(i, j) once readrefkdt is set (it never is: returns at
// once). A value <= 0, or a cell outside refkdt_2d, stops the run.
void update(int i, int j, float &r1, float &r2);
// gnlinks := length of dimension "n" of the segment file seginfofile;
// nobs = obs_num := its attribute "obs_num" (0 when absent); g_nobs := the
// larger of nobs and gnlinks. Calling process; a file or dimension it cannot
// read stops the run naming it.
void getdimen();
// result := -99; a name that is not blank warns "Warning, obs not found "
// unless it reads as the integer 0 while obs_num > 0.
void findobs(int &result, const std::string &name);
// Empty.
void readkro();
void readrtnc();

} // namespace module_zorv_hybridda
