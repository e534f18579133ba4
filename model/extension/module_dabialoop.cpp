// module_dabialoop: pass-loop stations and series (see module_dabialoop.hpp).
#include "model/extension/module_dabialoop.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_date_utils_rt.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/io/module_HYDRO_io_getters.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include <unordered_map>

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
using tavren::Array1;

namespace module_dabialoop {

// Sets up the gauge stations of the pass loop and copies their observed flows into link arrays on
// request. dabialoop_ini reads the station list on the I/O process, clocalobslist broadcasts it
// and matches it to each process's links, and readobs and getobsorder then fill the arrays sized
// there. Stations carry a global number, their place in obsList, and a local one; lobs2gobs and
// lobslist2mod lead from the local number to the global one and to the local link. Several steps
// are collective, so every process must reach them in the same order.
int gnumobs = 0;
Array1<int> gobslist, gobslist2m, lobsorder;
Array1<int> gid2obslist;
Array1<float> maxqlakeo, lakeobsouttmp;
Array1<int> maxqlakeodate, maxqlakeodate0, lakeobsoutmsk;
int lnumobs = 0;
Array1<int> lobslist2mod, lobs2gobs;
int nts = 0, ntse = 0;
int nadjustlist = 0;
Array1<int> adjustlist;
tavren::Array2<float> obspair;
std::vector<std::string> pairdate;

// Also empties the model pair arrays, which are defined with the pair code. obslakeout is the lake
// module's array and keeps its contents.
void clear_state() {
    gnumobs = lnumobs = nts = ntse = nadjustlist = 0;
    gid2obslist = {};
    gobslist = {};
    maxqlakeo = {};
    lakeobsouttmp = {};
    maxqlakeodate = {};
    maxqlakeodate0 = {};
    lakeobsoutmsk = {};
    gobslist2m = {};
    lobsorder = {};
    lobslist2mod = {};
    lobs2gobs = {};
    adjustlist = {};
    obspair = {};
    modelpair = {};
    modelpair1 = {};
    modelpair2 = {};
    morderpair = {};
    pairdate.clear();
}

// The loop has no exit of its own: the reader's TextReadError ends it, and the ids read so far are
// kept. A record whose id is not positive still adds a 0, so entry r of the result belongs to
// record r.
std::vector<int> read_adjust_list(const std::string &path) {
    std::vector<int> ids;
    std::ifstream in(path);
    if (!in)
        return ids;
    tavren::FreeFormatReader r(in, path);
    try {
        while (true) {
            float a = 0.0f, b = 0.0f;
            int id = 0;
            r.read(a, b, id);
            ids.push_back(id > 0 ? id : 0);
        }
    } catch (const tavren::TextReadError &) {
        // End of the file or the first unreadable record.
    }
    return ids;
}

// Works in stages: count the gaps and reject a series with too many, give a missing first or last
// value that of a present neighbour, then fill the inner gaps from left to right. A negative limit
// bounds only the longest run of gaps; a positive one bounds their total as well. With limit 4,
// four gaps in a row reject the series, four scattered ones pass, and five in total reject it.
void interpmissing(std::span<float> v, int n, int &limit) {
    n = std::min(n, static_cast<int>(v.size()));
    auto at = [&](int k) -> float & { return v[static_cast<std::size_t>(k - 1)]; };
    auto reject = [&] {
        for (int k = 1; k <= n; ++k)
            at(k) = -999.0f;
    };
    if (limit == 0)
        limit = n / 10;
    const int big = limit < 0 ? -limit : limit;
    int run = 0, total = 0;
    for (int k = 1; k <= n; ++k) {
        if (at(k) < 0.0f) {
            ++run;
            ++total;
        } else {
            run = 0;
        }
        if (run >= big) {
            reject();
            return;
        }
    }
    // There is no return after this rejection: with -999.0 everywhere the steps below find no
    // present value, so the series stays rejected.
    if (limit > 0 && total > limit)
        reject();
    if (n >= 1 && at(1) < 0.0f)
        for (int k = 2; k <= n; ++k)
            if (at(k) >= 0.0f) {
                at(1) = at(k);
                break;
            }
    // The backward search ends at 2, so a series whose only present value is the first keeps a
    // missing end and is rejected by the loop below.
    if (n >= 3 && at(n) < 0.0f)
        for (int k = n - 1; k >= 2; --k)
            if (at(k) >= 0.0f) {
                at(n) = at(k);
                break;
            }
    for (int k = 2; k <= n - 1; ++k) {
        if (at(k) >= 0.0f)
            continue;
        int m = 0;
        for (int t = k + 1; t <= n; ++t)
            if (at(t) >= 0.0f) {
                m = t;
                break;
            }
        if (m == 0) {
            reject();
            return;
        }
        // The left neighbour is present or already filled, so stepping one place at a time still
        // gives a straight line. For 2, gap, gap, 8: at k = 2, d = 2 gives 2/3 x 2 + 8/3 = 4; at k
        // = 3, d = 1 gives 4/2 + 8/2 = 6.
        const float d = static_cast<float>(m - k);
        at(k) = (d / (d + 1.0f)) * at(k - 1) + at(m) / (d + 1.0f);
    }
}

// The I/O process alone reads the text and places each flow at its global station number through
// gid2obslist; decompobs_real then broadcasts that buffer and picks out the local stations. When
// the file is missing, every process returns before the date or the column is touched.
void readobstxt(int c, const std::string &date) {
    namespace da = module_zorv_hybridda;
    const std::string name = da::obs_file_name(da::obsdir, date);
    const bool io = mpp::my_id == mpp::io_id;
    // The I/O process tests the file and broadcasts the answer: processes
    // that saw different directories would otherwise part at the broadcast.
    int found = 0;
    if (io) {
        std::error_code ec;
        found = fs::exists(name, ec) ? 1 : 0;
    }
    mpp::mpp_land_bcast_int1(found);
    if (found != 1) {
        tavren::msg_line("Warning: " + name + " does not exist. ");
        return;
    }
    std::vector<float> buf(static_cast<std::size_t>(std::max(gnumobs, 1)), -9999.0f);
    if (io) {
        for (const auto &rec : da::read_obs_text(name, 4)) {
            const int id = rec.station;
            // The range test must come first, because id indexes gid2obslist just below.
            // checkobslist consults the adjustment list, so that list has to be loaded before any
            // observation text is read.
            if (id < 1 || id > static_cast<int>(gid2obslist.size()) || !checkobslist(id))
                continue;
            const int s = gid2obslist(id);
            if (s < 1 || s > gnumobs)
                continue;
            // A flow that is not a finite number is no observation: it
            // stays missing, as a negative one is, so that one "Inf" does
            // not drive every link's bias to its bound.
            if (!std::isfinite(rec.value)) {
                tavren::msg_line("Warning: " + name + ": station " + std::to_string(id) +
                                 " has a flow that is not a finite number; taken as missing");
                continue;
            }
            buf[static_cast<std::size_t>(s - 1)] = rec.value;
        }
    }
    if (c >= 1 && c <= static_cast<int>(pairdate.size()))
        pairdate[static_cast<std::size_t>(c - 1)] = date;
    // This flag guards only the copies from and to obspair. decompobs_real is collective and must
    // be called even by a process that has no such column or no stations.
    const bool column = obspair.allocated() && c >= 1 && c <= obspair.extent(2);
    std::vector<float> local(static_cast<std::size_t>(std::max(lnumobs, 0)), -9999.0f);
    for (int j = 1; column && j <= lnumobs; ++j)
        local[static_cast<std::size_t>(j - 1)] = obspair(j, c);
    decompobs_real(buf, local);
    for (int j = 1; column && j <= lnumobs; ++j)
        obspair(j, c) = local[static_cast<std::size_t>(j - 1)];
}

void read_node_ints(const std::string &file, const std::string &var, std::span<int> out,
                    const std::string &who) {
    // The count is checked before the read, so a variable of another length stops the run instead
    // of filling out partly or past its end.
    try {
        auto nc = tavren::NcFile::open(file);
        nc.require_count(var, out.size());
        nc.get_var(var, out);
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop(who + ": variable " + var + " of " + file + " must hold " +
                   std::to_string(out.size()) + " values");
    }
}

namespace {

// Gives at least one element, so that the array counts as allocated even for n = 0. Its size is
// therefore no measure of how many entries are valid; loops must use the count itself.
Array1<int> filled_int(int n, int v) {
    Array1<int> a(std::max(n, 1));
    a.fill(v);
    return a;
}

// obsList of the segment file: exactly gnlinks values, else a stop naming
// file and variable.
void read_obslist(const std::string &file, int gn) {
    gobslist = filled_int(gn, 0);
    try {
        auto nc = tavren::NcFile::open(file);
        nc.require_count("obsList", static_cast<std::size_t>(std::max(gn, 0)));
        // The view is cut to gn values because filled_int leaves one padding element when gn is 0.
        nc.get_var("obsList", gobslist.span().first(static_cast<std::size_t>(std::max(gn, 0))));
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop("observation lists: variable obsList of " + file + " must hold " +
                   std::to_string(gn) + " values");
    }
}

void read_nodes(const std::string &file, const std::string &var, std::span<int> out) {
    read_node_ints(file, var, out, "observation lists");
}

} // namespace

// The allocation of link_lake_count doubles as the mark that this set-up has run. It is made even
// without lakes, and before the collective step, so the processes must agree on whether it exists
// when they enter.
void lake_ini() {
    namespace da = module_zorv_hybridda;
    auto &rt = module_RT_data::rt_domain(1);
    if (rt.link_lake_count.allocated())
        return;
    if (rt.nlakes > 0) {
        for (auto *a : {&maxqlakeo, &lakeobsouttmp}) {
            *a = Array1<float>(rt.nlakes);
            a->fill(0.0f);
        }
        for (auto *a : {&maxqlakeodate, &maxqlakeodate0, &lakeobsoutmsk})
            *a = filled_int(rt.nlakes, 0);
        // The lake module may have set its array up already (its first use).
        if (obslakeout.size() != static_cast<std::size_t>(rt.nlakes)) {
            // Replaced only when the size differs; an array of the right size keeps the values the
            // lake module has put there.
            obslakeout = Array1<float>(rt.nlakes);
            obslakeout.fill(-999.0f);
        }
    }
    rt.link_lake_count = filled_int(rt.nlinks, 0);
    const int gn = std::max(rt.gnlinks, 0);
    std::vector<int> work(static_cast<std::size_t>(std::max(gn, 1)), 0);
    if (mpp::my_id == mpp::io_id) {
        const std::string seg(tavren::trim_trailing(da::seginfofile));
        std::vector<int> count(static_cast<std::size_t>(gn)), seg2m(count.size());
        read_nodes(seg, "seg_lake_count", count);
        read_nodes(seg, "seg2m", seg2m);
        for (int i = 1; i <= gn; ++i) {
            // seg2m turns a position in the file into a position in global link order: seg2m(3) =
            // 7 puts the third count into slot 7. A target outside 1..gn is dropped, and slots
            // that no entry names stay 0.
            const int m = seg2m[static_cast<std::size_t>(i - 1)];
            if (m >= 1 && m <= gn)
                work[static_cast<std::size_t>(m - 1)] = count[static_cast<std::size_t>(i - 1)];
        }
    }
    // Collective: every process takes its links' values.
    mpp::crt_decomp_int(rt.link_lake_count, rt.nlinks, work, gn, rt.map_l2g);
}

// Joins the broadcast station list with the local links through a map by link id, then sizes the
// series arrays from the result. OBSDT must already be known to be positive, since nts divides by
// it.
void clocalobslist(int gnumobs_in, const Array1<int> &gobslist_in, int khour) {
    namespace da = module_zorv_hybridda;
    const auto &rt = module_RT_data::rt_domain(1);
    std::vector<int> buf(static_cast<std::size_t>(std::max(gnumobs_in, 1)), 0);
    if (mpp::my_id == mpp::io_id)
        for (int i = 1; i <= gnumobs_in && i <= static_cast<int>(gobslist_in.size()); ++i)
            buf[static_cast<std::size_t>(i - 1)] = gobslist_in(i);
    tavren::msg_record("nk = ", gnumobs_in, rt.gnlinks);
    mpp::mpp_land_bcast_int(gnumobs_in, buf);
    // Local links by their link id (a link id may be held twice, by a halo).
    std::unordered_map<int, std::vector<int>> by_gid;
    for (int u = 1; u <= rt.nlinks && u <= static_cast<int>(rt.l_gid.size()); ++u)
        by_gid[rt.l_gid(u)].push_back(u);
    std::vector<int> mod, gob;
    // A link held twice makes two local stations: if global station 3 sits on local links 5 and 9,
    // both get lobs2gobs = 3 and each has its own row in obspair. Sums over lnumobs across
    // processes may thus count a gauge more than once.
    for (int i = 1; i <= gnumobs_in; ++i)
        if (const auto it = by_gid.find(buf[static_cast<std::size_t>(i - 1)]); it != by_gid.end())
            for (const int u : it->second) {
                mod.push_back(u);
                gob.push_back(i);
            }
    lnumobs = static_cast<int>(mod.size());
    lobslist2mod = filled_int(lnumobs, 0);
    lobs2gobs = filled_int(lnumobs, 0);
    for (int j = 1; j <= lnumobs; ++j) {
        lobslist2mod(j) = mod[static_cast<std::size_t>(j - 1)];
        lobs2gobs(j) = gob[static_cast<std::size_t>(j - 1)];
    }
    // obsdt is in seconds and the quotient is cut to a whole number: 24 hours at 900 s give nts =
    // 96. ntse is the same count for obshoure, but falls back to nts when it is below 2 or above
    // nts.
    nts = static_cast<int>(static_cast<float>(khour * 3600) / da::obsdt);
    ntse = static_cast<int>(static_cast<float>(da::obshoure * 3600) / da::obsdt);
    if (ntse < 2 || ntse > nts)
        ntse = nts;
    mpp::mpp_land_bcast_int1(nts);
    // Every pass compares its flows with the observations after the start.
    if (nts < 1)
        hydro_stop("HYDRO_DABE: OBSDT = " + tavren::record(da::obsdt / 60.0f) +
                   " min is longer than the run (KHOUR = " + std::to_string(khour) +
                   " h): the pass loop's series would hold no observation time after the start");
    // The extra column belongs to the time nts steps before the end, which is the run's start when
    // OBSDT divides the run evenly. With nts = 96 there are 97 columns.
    obspair = tavren::Array2<float>(std::max(lnumobs, 1), nts + 1);
    obspair.fill(-9999.0f);
    for (auto *a : {&modelpair, &modelpair1, &modelpair2}) {
        *a = tavren::Array2<float>(std::max(lnumobs, 1), nts + 1);
        a->fill(-9999.0f);
    }
    morderpair = tavren::Array2<int>(std::max(lnumobs, 1), nts + 1);
    morderpair.fill(0);
    pairdate.assign(static_cast<std::size_t>(nts + 1), std::string(19, ' '));
    lobsorder = filled_int(lnumobs, 0);
    tavren::msg_record("nts = ", nts, " lNumObs = ", lnumobs, " my_id=", mpp::my_id);
}

// The order matters: the OBSDT checks come before any division by it, gid2obslist and the
// adjustment list must be ready before readobs reads texts, and clocalobslist must have sized the
// arrays and set lobslist2mod before readobs and getobsorder use them.
void dabialoop_ini(const std::string &start, int khour) {
    namespace da = module_zorv_hybridda;
    const auto &rt = module_RT_data::rt_domain(1);
    const bool io = mpp::my_id == mpp::io_id;
    // nts and the series columns divide by OBSDT.
    if (!(da::obsdt > 0.0f))
        hydro_stop("HYDRO_DABE: OBSDT = " + tavren::record(da::obsdt / 60.0f) +
                   " min: the pass loop's observation series need a positive OBSDT");
    // Model flows are paired at the whole seconds of OBSDT: below one second
    // no flow would ever be paired, and every pass would write only gaps.
    if (da::obsdt < 1.0f)
        hydro_stop("HYDRO_DABE: OBSDT = " + tavren::record(da::obsdt / 60.0f) +
                   " min is shorter than one second: the pass loop pairs model flows with the "
                   "observations at whole seconds of OBSDT");
    module_dabe_data::watbalanceopt = 0;
    const int gn = rt.gnlinks;
    // Only the I/O process holds the full table; elsewhere it has a single entry of -999, so a
    // lookup by link id makes sense on the I/O process alone.
    gid2obslist = filled_int(io ? gn : 1, -999);
    std::vector<int> work(io ? static_cast<std::size_t>(std::max(gn, 1)) : 1, -999);
    if (rt.l_gid.allocated())
        tavren::msg_line("ok rt_domain(did)%l_gid");
    if (rt.map_l2g.allocated())
        tavren::msg_line("ok rt_domain(did)%map_l2g");
    const std::span<const int> own = rt.l_gid.span().first(
        std::min(rt.l_gid.size(), static_cast<std::size_t>(std::max(rt.nlinks, 0))));
    // Collective: every process sends the link ids of its links.
    mpp::write_chanel_int(own, rt.map_l2g, gn, rt.nlinks, work);
    gobslist2m = filled_int(1, -999);
    if (io) {
        const std::string seg(tavren::trim_trailing(da::seginfofile));
        getattint(seg, "obs_num", gnumobs);
        tavren::msg_record("gNumObs = ", gnumobs);
        if (gnumobs > gn)
            hydro_stop("observation lists: obs_num = " + std::to_string(gnumobs) + " of " + seg +
                       " exceeds the " + std::to_string(gn) + " links of the domain");
        if (gnumobs < 0)
            hydro_stop("observation lists: obs_num = " + std::to_string(gnumobs) + " of " + seg +
                       " is negative: it counts the gauges of obsList");
        gobslist2m = filled_int(gnumobs, -999);
        read_obslist(seg, gn);
        // If a link id is listed twice, the later station takes the entry in gid2obslist; ids
        // outside 1..gn get none.
        for (int m = 1; m <= gnumobs; ++m) {
            const int g = gobslist(m);
            if (g >= 1 && g <= gn)
                gid2obslist(g) = m;
        }
        // Inverts the order: when global position 12 holds link id 40 and gid2obslist(40) is 3,
        // gobslist2m(3) becomes 12. A station whose link is not found keeps -999.
        for (int k = 1; k <= gn; ++k) {
            const int g = work[static_cast<std::size_t>(k - 1)];
            if (g >= 1 && g <= gn && gid2obslist(g) > 0)
                gobslist2m(gid2obslist(g)) = k;
        }
    }
    mpp::mpp_land_bcast_int1(gnumobs);
    if (!io)
        gobslist = filled_int(1, 0);
    clocalobslist(gnumobs, gobslist, khour);

    nadjustlist = 0;
    if (io) {
        const std::string adj(tavren::trim_trailing(da::obsadjfile));
        std::error_code ec;
        if (!fs::exists(adj, ec)) {
            tavren::msg_line("the obs list file for parameter adjustment does not exist. ");
        } else {
            const std::vector<int> ids = read_adjust_list(adj);
            nadjustlist = static_cast<int>(ids.size());
            if (nadjustlist > 0) {
                adjustlist = filled_int(nadjustlist, 0);
                for (int r = 1; r <= nadjustlist; ++r)
                    adjustlist(r) = ids[static_cast<std::size_t>(r - 1)];
            }
        }
    }
    readobs(start, khour);
    getobsorder(rt.order);
    if (rt.nlakes > 0)
        lake_ini();
}

} // namespace module_dabialoop

// Copies missing values as well, so a negative entry in the matching column overwrites what dst
// held. Links without a station keep their value.
void readobsarr_drv(Array1<float> &dst, int, const std::string &date) {
    using namespace module_dabialoop;
    int t = 0;
    // Runs from the highest column down, so if two columns carried the same date the higher one
    // would win. Column nts + 1 is not searched.
    for (int c = std::min(nts, static_cast<int>(pairdate.size())); c >= 1; --c)
        if (pairdate[static_cast<std::size_t>(c - 1)].substr(0, 19) == date.substr(0, 19)) {
            t = c;
            break;
        }
    if (t == 0 || !obspair.allocated())
        return;
    for (int j = 1; j <= lnumobs; ++j) {
        const int l = lobslist2mod(j);
        if (l >= 1 && l <= static_cast<int>(dst.size()))
            dst(l) = obspair(j, t);
    }
}
