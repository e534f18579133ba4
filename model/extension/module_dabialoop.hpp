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
