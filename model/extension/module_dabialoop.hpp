#pragma once
// module_dabialoop: the pass loop's gauge stations and their observed series.
//
// Series: obspair(j, c) is the observed flow of local station j at column c,
// the observation time end date - (c - 1) x OBSDT (column 1 the last time of
// the run); pairdate(c) its date. A negative value is missing: -9999.0 where
// nothing was read, -999.0 for a series rejected as a whole.

#include <span>
#include <string>
#include <vector>

#include "model/extension/module_zorv_lake.hpp"
#include "support/array.hpp"

namespace module_dabialoop {

extern int gnumobs;                     // stations of the segment file (attribute obs_num)
extern tavren::Array1<int> gobslist;    // I/O process: link id of each station (obsList)
extern tavren::Array1<int> gobslist2m;  // I/O process: global position of its link, -999
extern tavren::Array1<int> lobsorder;   // stream order of each local station's link
extern tavren::Array1<int> gid2obslist; // I/O process: station of each link id, -999
extern int lnumobs;                     // local stations
extern tavren::Array1<int> lobslist2mod, lobs2gobs;
extern int nts, ntse;
extern int nadjustlist;                   // I/O process
extern tavren::Array1<int> adjustlist;    // I/O process
extern tavren::Array2<float> obspair;     // (max(lnumobs,1), nts + 1)
extern std::vector<std::string> pairdate; // nts + 1 dates, index c - 1

void clear_state();

// The pass loop's station lists and series, once per run, every process
// (collective). start and khour: the run's start date and length in hours
// (the standalone driver's). Stops when OBSDT is not positive, when obs_num
// exceeds the link count or obsList does not hold gnlinks values.
void dabialoop_ini(const std::string &start, int khour);
// Lake arrays and link_lake_count of rt_domain(1) from the segment file's
// seg_lake_count and seg2m (collective); nothing when link_lake_count exists.
void lake_ini();
// Per lake (NLAKES entries, 0 at the start): largest outflow of the pass,
// its observation-time count, the peak time of the previous pass, the
// pending outflow correction and its mark.
extern tavren::Array1<float> maxqlakeo, lakeobsouttmp;
extern tavren::Array1<int> maxqlakeodate, maxqlakeodate0, lakeobsoutmsk;
// Local station list, nts, ntse and the series arrays (collective).
void clocalobslist(int gnumobs_in, const tavren::Array1<int> &gobslist_in, int khour);

// Records of an adjustment list (free-format real, real, integer): the link
// ids, 0 where a record's id is not positive. Stops at the end of the file or
// the first record that cannot be read. A missing file gives no record.
std::vector<int> read_adjust_list(const std::string &path);

// Fills the gaps of v(1..n) in place by straight lines between present
// values, or rejects the series (-999.0 everywhere); limit 0 becomes n / 10
// and is stored back.
void interpmissing(std::span<float> v, int n, int &limit);

// Column c of obspair from the observation text of date (collective; the
// I/O process tests the file and broadcasts the answer).
void readobstxt(int c, const std::string &date);

// A whole integer node variable of the segment file holding exactly
// out.size() values into out, else a stop naming who, file and variable.
void read_node_ints(const std::string &file, const std::string &var, std::span<int> out,
                    const std::string &who);

} // namespace module_dabialoop

// dst(link of local station j) := obspair(j, t) for the column t whose date
// equals date; dst unchanged when none does. count: not used.
void readobsarr_drv(tavren::Array1<float> &dst, int count, const std::string &date);

// ---- operations the main program does not call ----
// (module_dabialoop_variants.cpp; the set-up and readobstxt run through them.)
namespace module_dabialoop {

// The period's series: the end date (start + khour hours, printed), then
// for every observation time from the end backwards its column of obspair
// and pairdate (collective: one broadcast per column), then every local
// station's series gap-filled with the limit MAXBADNUM.
void readobs(const std::string &start, int khour);
// The same as readobsarr_drv.
void readobsarr(tavren::Array1<float> &dst, int count, const std::string &date);
// Whether the adjustment list (I/O process) holds the link id.
bool checkobslist(int id);
// Collective: global (gnumobs station values, meaningful on the I/O process)
// is broadcast; local(j) := global(lobs2gobs(j)) for every local station j.
// A global shorter than gnumobs, or a local shorter than lnumobs, stops the
// run.
void decompobs_real(std::span<float> global, std::span<float> local);
// lobsorder(j) := v(lobslist2mod(j)), 0 where that link is outside v.
void getobsorder(const tavren::Array1<int> &v);

} // namespace module_dabialoop

// ---- model/observation pairs (module_dabialoop_pairs.cpp) ----
namespace module_dabialoop {

// (max(lnumobs,1), nts + 1), allocated with obspair: the flow of the
// station's link (a lake station: its lake's inflow), the flows one and two
// links downstream (-100.0 at a lake station), the link's stream order.
// -9999.0 (0) until a pass stores a column; kept between passes.
extern tavren::Array2<float> modelpair, modelpair1, modelpair2;
extern tavren::Array2<int> morderpair;
// Observed outflow per lake (NLAKES entries, -999.0 at the start: none) that
// the pair step sets at the previous pass's peak time: the lake module's own
// array, which its lake routing reads.
using module_zorv_lake::obslakeout;

// After a step (every process): at t seconds since the pass start, when t is
// a multiple of OBSDT, stores the pairs of column nts - t/OBSDT + 1 of the
// local stations from flow (one per local link), and keeps the lake peaks
// and the pending lake correction. Columns outside 1..nts + 1 are not
// stored. The lake bookkeeping runs on every process from the lake values,
// which every process holds alike, so that it does not depend on where the
// stations are.
void addmodel2pair(std::span<const float> flow, int t);

// One lake at observation-time count k: the pending correction at the last
// pass's peak time, then the peak of this pass. x: the lake's outflow.
void lake_peak_step(int k, float x, float &maxq, int &maxdate, int maxdate0, float pending,
                    int &mask, float &obsout);

// After a pass (every process, collective: one barrier): the pair file of
// this process. OUTPAIRDIR blank becomes "pair_out"; the I/O process makes
// the directory. An uncreatable directory or file stops the run.
void dumppair(int pass);

// OUTPAIRDIR (trailing blanks removed) + "/" + process (5 digits or more) +
// "." + pass (2 digits or more) + ".pair.txt".
std::string pair_file_name(const std::string &dir, int process, int pass);
// One 77-character line: date as YYYYMMDDhhmm, model, observed, link id,
// " id", the two downstream flows, the order; asterisks where a value does
// not fit its field.
std::string pair_line(const std::string &date, float model, float obs, int gid, float model1,
                      float model2, int order);

} // namespace module_dabialoop
