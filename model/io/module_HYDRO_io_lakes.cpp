// The lake tables and the lake-to-reach mapping of module_HYDRO_io.
//
// The mapping is built from kernels over one process's block of reaches and
// the whole-network lists it needs (no MPI inside): the distributed form
// gathers those lists and merges the per-process results through the I/O
// process; the single-process form applies the same kernels to whole lists.
//
// Identifier matching is by hash maps and sorted indexes, so a network of a
// million reaches maps in well under a second; the orders that decide ties
// (first lake with an identifier, last outlet found, largest global index)
// are those of plain scans in list order.

#include "model/io/module_HYDRO_io_lakes.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/io/module_HYDRO_io.hpp"
#include "model/io/module_HYDRO_io_reach.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace {

namespace mpp = module_mpp_land;
namespace rls = module_mpp_ReachLS;

// Downstream waterbody of a reach whose downstream reach is in no process's
// block. Never a key of the lake maps, which hold positive identifiers only.
constexpr int downstream_unknown = -999;

std::size_t count_of(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void say(std::string_view text) {
    std::cout << ' ' << text << '\n' << std::flush;
}

template <class T> std::span<T> leading(std::span<T> a, int n, const char *who, const char *what) {
    if (a.size() < count_of(n))
        hydro_stop(std::string(who) + ": " + what + " holds " + std::to_string(a.size()) +
                   " elements, fewer than " + std::to_string(n));
    return a.first(count_of(n));
}

// ---- kernels ----

// Upstream relation of a block of reaches: the upstream reaches of own reach
// k (from 0) are reach[first[k]] .. reach[first[k+1] - 1], global indices
// from 1 in increasing order. Position p in `reach` is one (own reach,
// upstream reach) pair.
struct Upstream {
    std::vector<int> first;
    std::vector<int> reach;
    std::size_t own_count() const { return first.empty() ? 0 : first.size() - 1; }
};

Upstream upstream_of(std::span<const int> own_ids, std::span<const int> whole_to) {
    // Own identifiers sorted, with their positions: one look-up per reach of
    // the whole list finds every own reach it flows into.
    std::vector<std::pair<int, int>> ids(own_ids.size());
    for (std::size_t k = 0; k < own_ids.size(); ++k)
        ids[k] = {own_ids[k], static_cast<int>(k)};
    std::sort(ids.begin(), ids.end());
    const auto targets = [&ids](int to) {
        const auto lo =
            std::lower_bound(ids.begin(), ids.end(), std::pair{to, 0},
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        auto hi = lo;
        while (hi != ids.end() && hi->first == to)
            ++hi;
        return std::pair{lo, hi};
    };
    Upstream u;
    u.first.assign(own_ids.size() + 1, 0);
    for (int to : whole_to) {
        const auto [lo, hi] = targets(to);
        for (auto it = lo; it != hi; ++it)
            ++u.first[static_cast<std::size_t>(it->second) + 1];
    }
    for (std::size_t k = 0; k < own_ids.size(); ++k)
        u.first[k + 1] += u.first[k];
    u.reach.assign(static_cast<std::size_t>(u.first.back()), 0);
    std::vector<int> fill(u.first.begin(), u.first.end() - 1);
    for (std::size_t j = 0; j < whole_to.size(); ++j) {
        const auto [lo, hi] = targets(whole_to[j]);
        for (auto it = lo; it != hi; ++it)
            u.reach[static_cast<std::size_t>(fill[static_cast<std::size_t>(it->second)]++)] =
                static_cast<int>(j) + 1;
    }
    return u;
}

using LakeMap = std::unordered_map<int, int>; // positive identifier -> lake (from 0)

// Every positive lake identifier and the first lake that has it. A later lake
// with the same identifier can count no outlet reach and ends disabled.
LakeMap first_lake_of(std::span<const int> lake_id) {
    LakeMap m;
    m.reserve(lake_id.size());
    for (std::size_t i = 0; i < lake_id.size(); ++i)
        if (lake_id[i] > 0)
            m.emplace(lake_id[i], static_cast<int>(i));
    return m;
}

// The lakes the outlet rule kept, by identifier.
LakeMap kept_lake_of(std::span<const int> lake_id, std::span<const int> outlet) {
    LakeMap m;
    for (std::size_t i = 0; i < lake_id.size(); ++i)
        if (lake_id[i] > 0 && outlet[i] != no_outlet)
            m.emplace(lake_id[i], static_cast<int>(i));
    return m;
}

int lake_of(const LakeMap &m, int id) {
    const auto it = m.find(id);
    return it == m.end() ? -1 : it->second;
}

// Downstream waterbody of every reach that flows into an own reach, in a list
// over the whole network (downstream_unknown elsewhere).
std::vector<int> downstream_waterbody(std::size_t whole, const Upstream &up,
                                      std::span<const int> own_wb) {
    std::vector<int> w(whole, downstream_unknown);
    for (std::size_t k = 0; k < up.own_count(); ++k)
        for (int p = up.first[k]; p < up.first[k + 1]; ++p)
            w[static_cast<std::size_t>(up.reach[static_cast<std::size_t>(p)]) - 1] = own_wb[k];
    return w;
}

// Outlet candidates: an own reach in no waterbody with an upstream reach in a
// lake makes that reach the lake's outlet, or marks a second outlet.
void outlet_candidates(const Upstream &up, std::span<const int> own_wb,
                       std::span<const int> whole_wb, const LakeMap &lakes, std::span<int> outlet) {
    for (std::size_t k = 0; k < up.own_count(); ++k) {
        if (own_wb[k] >= 0)
            continue;
        for (int p = up.first[k]; p < up.first[k + 1]; ++p) {
            const int j = up.reach[static_cast<std::size_t>(p)];
            const int i = lake_of(lakes, whole_wb[static_cast<std::size_t>(j) - 1]);
            if (i < 0)
                continue;
            int &o = outlet[static_cast<std::size_t>(i)];
            if (o == 0)
                o = j;
            else if (o >= 1)
                o = no_outlet;
        }
    }
}

// Outlet count: own reaches in a lake whose downstream reach is in no lake.
void count_outlets(std::span<const int> own_wb, std::span<const int> own_downstream_wb,
                   const LakeMap &lakes, std::span<int> count) {
    for (std::size_t k = 0; k < own_wb.size(); ++k) {
        if (own_wb[k] <= 0 || lakes.contains(own_downstream_wb[k]))
            continue;
        const int i = lake_of(lakes, own_wb[k]);
        if (i >= 0)
            ++count[static_cast<std::size_t>(i)];
    }
}

// Types and lakes of the upstream reaches, one per (own reach, upstream
// reach) position.
struct Classified {
    std::vector<int> index; // global index of the upstream reach
    std::vector<int> type;
    std::vector<int> lake; // identifier of the lake, or no_lake_reach
};

Classified classify(const Upstream &up, std::span<const int> own_wb, std::span<const int> whole_wb,
                    const LakeMap &kept, std::span<int> outlet) {
    Classified c;
    c.index = up.reach;
    c.type.assign(up.reach.size(), no_lake_reach);
    c.lake.assign(up.reach.size(), no_lake_reach);
    for (std::size_t k = 0; k < up.own_count(); ++k) {
        const int wk = own_wb[k];
        for (int pp = up.first[k]; pp < up.first[k + 1]; ++pp) {
            const auto p = static_cast<std::size_t>(pp);
            const int j = up.reach[p];
            const int wj = whole_wb[static_cast<std::size_t>(j) - 1];
            // Only the lakes named wk or wj can match: each in turn, in
            // increasing lake order, the first rule that holds.
            const auto rules = [&](int i, int L) {
                if (wk > 0 && wk == L && wj < 0) {
                    c.type[p] = lake_inflow_reach;
                    c.lake[p] = L;
                } else if (wk < 0 && wj == L) {
                    c.type[p] = lake_outlet_reach;
                    c.lake[p] = L;
                    outlet[static_cast<std::size_t>(i)] = j; // the last one found wins
                } else if (wj == L && c.type[p] != lake_outlet_reach) {
                    c.type[p] = lake_reach;
                }
            };
            const int ia = wk > 0 ? lake_of(kept, wk) : -1;
            const int ib = wj > 0 ? lake_of(kept, wj) : -1;
            if (ia >= 0 && ib >= 0 && ia != ib) {
                if (ia < ib) {
                    rules(ia, wk);
                    rules(ib, wj);
                } else {
                    rules(ib, wj);
                    rules(ia, wk);
                }
            } else if (ia >= 0) {
                rules(ia, wk);
            } else if (ib >= 0) {
                rules(ib, wj);
            }
        }
    }
    return c;
}

// Inflow redirection: an own inflow reach drains straight into the outlet
// reach of its lake, the one of largest global index where there are several.
void redirect_inflows(std::span<const int> own_type, std::span<const int> own_lake,
                      std::span<int> TO, std::span<const int> whole_type,
                      std::span<const int> whole_lake, std::span<const int> whole_id) {
    std::unordered_map<int, std::size_t> outlet_reach; // lake -> reach (from 0)
    for (std::size_t j = 0; j < whole_type.size(); ++j)
        if (whole_type[j] == lake_outlet_reach)
            outlet_reach[whole_lake[j]] = j;
    for (std::size_t k = 0; k < own_type.size(); ++k) {
        if (own_type[k] != lake_inflow_reach)
            continue;
        const auto it = outlet_reach.find(own_lake[k]);
        if (it != outlet_reach.end())
            TO[k] = whole_id[it->second];
    }
}

// ---- the distributed outlet rule ----

struct ScanResult {
    Upstream up;
    std::vector<int> whole_wb;
};

ScanResult scan_mpp(int nlakes, int nlinksl, std::span<int> outlet, std::span<const int> TO,
                    std::span<const int> LINKID, std::span<const int> lake_id,
                    std::span<const int> waterbody, int gnlinksl) {
    const char *who = "nhdlakemap_scan";
    TO = leading(TO, nlinksl, who, "TO");
    LINKID = leading(LINKID, nlinksl, who, "LINKID");
    waterbody = leading(waterbody, nlinksl, who, "the waterbody list");
    outlet = leading(outlet, nlakes, who, "the outlet list");
    lake_id = leading(lake_id, nlakes, who, "lake_id");
    if (gnlinksl != rls::gnlinksl || nlinksl != rls::l_nlinksl)
        hydro_stop("nhdlakemap_scan: the reach counts " + std::to_string(gnlinksl) + " and " +
                   std::to_string(nlinksl) + " are not those of the reach partition");
    const std::size_t whole = count_of(gnlinksl);

    ScanResult s;
    std::vector<int> whole_to(whole, 0);
    rls::gbcastint(TO, whole_to);
    s.up = upstream_of(LINKID, whole_to);
    std::vector<int> w = downstream_waterbody(whole, s.up, waterbody);
    mpp::combine_int1d(w, gnlinksl, downstream_unknown);
    s.whole_wb.assign(whole, 0);
    rls::gbcastint(waterbody, s.whole_wb);

    const std::vector<int> reference(outlet.begin(), outlet.end());
    const LakeMap lakes = first_lake_of(lake_id);
    outlet_candidates(s.up, waterbody, s.whole_wb, lakes, outlet);

    // Every process holds the combined list whole, so its block is a slice.
    const std::size_t first =
        nlinksl > 0 ? static_cast<std::size_t>(rls::linkls_s(mpp::my_id + 1) - 1) : 0;
    const std::span<const int> own_w = std::span<const int>(w).subspan(first, count_of(nlinksl));
    std::vector<int> count(count_of(nlakes), 0);
    count_outlets(waterbody, own_w, lakes, count);
    mpp::sum_int1d(count, nlakes);
    for (std::size_t i = 0; i < count.size(); ++i)
        if (count[i] != 1)
            outlet[i] = no_outlet;
    mpp::updatelake_seqint(outlet, nlakes, reference);
    return s;
}

} // namespace

void read_nsimlakes(int &nlakes, const std::string &route_lake_f) {
    int n = 0;
    if (mpp::my_id == mpp::io_id) {
        const std::string field = tavren::fit_text(route_lake_f, 256);
        const std::string name(tavren::trim_trailing(field));
        const bool nc = netcdf_file_name(field);
        say("getting NLAKES from: '" + name + "'");
        say(tavren::record("routeLakeNetcdf TF Name Len", nc, field, 256));
        if (!nc) {
            say("No lake nectdf file defined. NLAKES is set to be zero.");
        } else {
            say("getting NLAKES from: '" + name + "'");
            n = get_netcdf_dim(name, "nlakes", "read_NSIMLAKES", true);
        }
    }
    mpp::mpp_land_bcast_int1(n);
    nlakes = n;
}

void require_lake_areas(const std::string &file, std::span<const float> LkArea) {
    // The level-pool scheme divides the lake's volume change by its area.
    for (std::size_t k = 0; k < LkArea.size(); ++k)
        if (!(LkArea[k] > 0.0f)) {
            std::ostringstream v;
            v << LkArea[k];
            hydro_stop("the lake table " + file + " gives lake " + std::to_string(k + 1) +
                       " the area LkArea = " + v.str() + ": a lake needs an area above 0");
        }
}

void read_route_lake_netcdf(const std::string &file, std::span<float> LkArea,
                            std::span<float> LkMxE, std::span<float> WeirE, std::span<float> WeirC,
                            std::span<float> WeirL, std::span<float> OrificeC,
                            std::span<float> OrificeA, std::span<float> OrificeE,
                            std::span<int> lake_id, std::span<float> lat, std::span<float> lon,
                            std::span<float> ifd) {
    const std::string name(tavren::trim_trailing(tavren::fit_text(file, 256)));
    std::optional<tavren::NcFile> f = tavren::NcFile::try_open(name);
    if (!f) {
        say("read_route_lake_netcdf: Problem opening: '" + name + "'");
        hydro_stop("read_route_lake_netcdf: Problem opening file. '" + name + "'");
    }
    const std::string who = "read_route_lake_netcdf";
    get_1d_netcdf_int(*f, "lake_id", lake_id, who, true);
    get_1d_netcdf_real(*f, "LkArea", LkArea, who, true);
    get_1d_netcdf_real(*f, "LkMxE", LkMxE, who, true);
    get_1d_netcdf_real(*f, "WeirE", WeirE, who, true);
    get_1d_netcdf_real(*f, "WeirC", WeirC, who, true);
    get_1d_netcdf_real(*f, "WeirL", WeirL, who, true);
    get_1d_netcdf_real(*f, "OrificeC", OrificeC, who, true);
    get_1d_netcdf_real(*f, "OrificeA", OrificeA, who, true);
    get_1d_netcdf_real(*f, "OrificeE", OrificeE, who, true);
    get_1d_netcdf_real(*f, "lat", lat, who, true);
    get_1d_netcdf_real(*f, "lon", lon, who, true);
    get_1d_netcdf_real(*f, "ifd", ifd, who, true);
    require_lake_areas(name, LkArea);
    try {
        f->close();
    } catch (const tavren::NcError &) {
        say("read_route_lake_netcdf: Problem closing: '" + name + "'");
        hydro_stop("read_route_lake_netcdf: Problem closing file.");
    }
}

void nhdlakemap_scan(int nlakes, int nlinksl, std::span<int> outlet, std::span<const int> TO,
                     std::span<const int> LINKID, std::span<const int> lake_id,
                     std::span<const int> waterbody, int gnlinksl) {
    scan_mpp(nlakes, nlinksl, outlet, TO, LINKID, lake_id, waterbody, gnlinksl);
}

void nhdlakemap_mpp(int nlakes, int nlinksl, std::span<int> TYPEL, std::span<int> outlet,
                    std::span<int> lakeidx, std::span<int> TO, std::span<const int> LINKID,
                    std::span<const int> lake_id, std::span<const int> waterbody, int gnlinksl) {
    const char *who = "nhdlakemap_mpp";
    TYPEL = leading(TYPEL, nlinksl, who, "TYPEL");
    lakeidx = leading(lakeidx, nlinksl, who, "the lake index list");
    TO = leading(TO, nlinksl, who, "TO");
    const ScanResult s =
        scan_mpp(nlakes, nlinksl, outlet, TO, LINKID, lake_id, waterbody, gnlinksl);
    outlet = outlet.first(count_of(nlakes));
    LINKID = LINKID.first(count_of(nlinksl));
    waterbody = waterbody.first(count_of(nlinksl));
    const std::size_t whole = count_of(gnlinksl);

    std::fill(TYPEL.begin(), TYPEL.end(), no_lake_reach);
    std::vector<int> lake(TO.begin(), TO.end()); // lake of each own reach, where it has one

    // The waterbody list was gathered whole by the scan and is reused here.
    std::vector<int> whole_id(whole, 0);
    rls::gbcastint(LINKID, whole_id);
    const std::vector<int> reference(outlet.begin(), outlet.end());
    const Classified c = classify(s.up, waterbody, s.whole_wb,
                                  kept_lake_of(lake_id.first(count_of(nlakes)), outlet), outlet);
    mpp::updatelake_seqint(outlet, nlakes, reference);

    if (gnlinksl > 0) {
        std::vector<int> whole_index;
        if (mpp::my_id == mpp::io_id) {
            whole_index.assign(whole, no_lake_index);
            for (std::size_t i = 0; i < outlet.size(); ++i)
                if (outlet[i] >= 1 && static_cast<std::size_t>(outlet[i]) <= whole)
                    whole_index[static_cast<std::size_t>(outlet[i]) - 1] = static_cast<int>(i) + 1;
        }
        rls::reachls_decompint(whole_index, lakeidx);
    }

    const int pairs = static_cast<int>(c.index.size());
    rls::tonode2rsl(c.index, c.type, pairs, gnlinksl, nlinksl, TYPEL, no_lake_reach);
    rls::tonode2rsl(c.index, c.lake, pairs, gnlinksl, nlinksl, lake, no_lake_reach);

    std::vector<int> whole_type(whole, 0), whole_lake(whole, 0);
    rls::gbcastint(TYPEL, whole_type);
    rls::gbcastint(lake, whole_lake);
    redirect_inflows(TYPEL, lake, TO, whole_type, whole_lake, whole_id);
}

void nhdlakemap(int nlakes, int nlinksl, std::span<int> TYPEL, std::span<int> outlet,
                std::span<int> lakeidx, std::span<int> TO, std::span<const int> LINKID,
                std::span<const int> lake_id, std::span<const int> waterbody, int /*gnlinksl*/) {
    const char *who = "nhdlakemap";
    TYPEL = leading(TYPEL, nlinksl, who, "TYPEL");
    lakeidx = leading(lakeidx, nlinksl, who, "the lake index list");
    TO = leading(TO, nlinksl, who, "TO");
    LINKID = leading(LINKID, nlinksl, who, "LINKID");
    waterbody = leading(waterbody, nlinksl, who, "the waterbody list");
    outlet = leading(outlet, nlakes, who, "the outlet list");
    lake_id = leading(lake_id, nlakes, who, "lake_id");
    const std::size_t whole = count_of(nlinksl);

    std::fill(TYPEL.begin(), TYPEL.end(), no_lake_reach);

    // The outlet rule.
    const Upstream up = upstream_of(LINKID, TO);
    const std::vector<int> w = downstream_waterbody(whole, up, waterbody);
    const LakeMap lakes = first_lake_of(lake_id);
    outlet_candidates(up, waterbody, waterbody, lakes, outlet);
    std::vector<int> count(count_of(nlakes), 0);
    count_outlets(waterbody, w, lakes, count);
    for (std::size_t i = 0; i < count.size(); ++i)
        if (count[i] != 1)
            outlet[i] = no_outlet;

    // Classification, lake index list, types and lakes, redirection.
    const Classified c = classify(up, waterbody, waterbody, kept_lake_of(lake_id, outlet), outlet);
    std::fill(lakeidx.begin(), lakeidx.end(), no_lake_index);
    for (std::size_t i = 0; i < outlet.size(); ++i)
        if (outlet[i] >= 1 && static_cast<std::size_t>(outlet[i]) <= whole)
            lakeidx[static_cast<std::size_t>(outlet[i]) - 1] = static_cast<int>(i) + 1;
    std::vector<int> lake(TO.begin(), TO.end());
    for (std::size_t p = 0; p < c.index.size(); ++p) {
        const auto j = static_cast<std::size_t>(c.index[p]) - 1;
        if (c.type[p] != no_lake_reach)
            TYPEL[j] = c.type[p];
        if (c.lake[p] != no_lake_reach)
            lake[j] = c.lake[p];
    }
    const std::vector<int> type(TYPEL.begin(), TYPEL.end());
    const std::vector<int> ids(LINKID.begin(), LINKID.end());
    redirect_inflows(type, lake, TO, type, lake, ids);
}

void output_lake_types(int gnlinksl, std::span<const int> LINKID, std::span<const int> TYPEL) {
    const int own = rls::l_nlinksl;
    LINKID = leading(LINKID, own, "output_lake_types", "LINKID");
    TYPEL = leading(TYPEL, own, "output_lake_types", "TYPEL");
    mpp::mpp_land_sync();
    const bool io = mpp::my_id == mpp::io_id;
    std::vector<int> whole_id(io ? count_of(gnlinksl) : 0), whole_type(whole_id.size());
    rls::reachls_wint(LINKID, whole_id);
    rls::reachls_wint(TYPEL, whole_type);
    if (!io)
        return;

    say("using large netcdf file for LAKE TYPES");
    const std::string name = "LAKE_TYPES.nc";
    tavren::NcFile f;
    try {
        f = tavren::NcFile::create(name, tavren::NcFormat::Offset64, true);
    } catch (const tavren::NcError &) {
        say("Lakes: Problem nf_create");
        hydro_stop("output_lake_types");
    }
    try {
        f.def_dim("link", whole_id.size());
        f.def_var("LINKID", tavren::NcType::Int, {"link"});
        f.put_att("LINKID", "long_name", "Link ID");
        f.def_var("TYPEL", tavren::NcType::Int, {"link"});
        f.put_att("TYPEL", "long_name", "Lake reach type");
        f.enddef();
        f.put_var("LINKID", whole_id);
        f.put_var("TYPEL", whole_type);
        f.close();
    } catch (const tavren::NcError &e) {
        say(std::string("Lakes: ") + e.what());
        hydro_stop("output_lake_types");
    }
}

} // namespace module_HYDRO_io
