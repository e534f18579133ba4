// The reach table reader of module_HYDRO_io.
//
// The I/O process alone opens the table, reads it whole and derives the
// initial flows; every process then takes its block of each list by the
// reach-list scatters, in the same order everywhere, so the exchanges pair up.

#include "model/io/module_HYDRO_io_reach.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/io/module_HYDRO_io.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace {

namespace mpp = module_mpp_land;
namespace rls = module_mpp_ReachLS;

constexpr std::size_t file_name_len = 256;
// The lowest slope a reach may have.
constexpr float min_slope = 1.0e-5f;
// Up to this initial flow the table's Qi is replaced by the derived flow.
constexpr float min_initial_flow = 0.001f;

std::size_t count_of(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// One list-directed line on standard output.
void say(std::string_view text) {
    std::cout << ' ' << text << '\n' << std::flush;
}

// The file name as it is opened: the 256-character field without its
// trailing blanks.
std::string open_name(std::string_view name) {
    return std::string(tavren::trim_trailing(tavren::fit_text(name, file_name_len)));
}

// The first n elements of a caller's array; one that is shorter stops the
// run before any element is written or any message is sent.
template <class T> std::span<T> leading(std::span<T> a, int n, const char *what) {
    if (a.size() < count_of(n))
        hydro_stop(std::string("readlinksl: ") + what + " holds " + std::to_string(a.size()) +
                   " elements, fewer than " + std::to_string(n));
    return a.first(count_of(n));
}

// The whole reach table, on the I/O process while the reader runs.
struct WholeTable {
    explicit WholeTable(std::size_t n)
        : link(n, 0), waterbody(n, no_waterbody), to(n, 0), typel(n, no_lake_reach), order(n, 0),
          flow1(n, 0.0f), flow2(n, 0.0f), lon(n, 0.0f), lat(n, 0.0f), alt(n, 0.0f), MusK(n, 0.0f),
          MusX(n, 0.0f), Length(n, 0.0f), n(n, 0.0f), So(n, 0.0f), ChSlp(n, 0.0f),
          BtmWdth(n, 0.0f) {}
    std::vector<int> link, waterbody, to, typel, order;
    std::vector<float> flow1, flow2;
    std::vector<float> lon, lat, alt, MusK, MusX, Length, n, So, ChSlp, BtmWdth;
};

// The header of a text table: one item of its first line, the rest ignored.
void read_text_header(tavren::FreeFormatReader &r) {
    std::string header;
    r.read(header);
}

// One reach record of a text table (it may run over several lines) into
// entry k of t. The reach count and the reader both read records with it,
// so they agree on what a record is.
void read_text_reach(tavren::FreeFormatReader &r, WholeTable &t, std::size_t k) {
    int unused = 0;
    r.read(t.link[k], unused, t.to[k], t.lon[k], t.lat[k], t.alt[k], t.typel[k], t.order[k],
           t.flow1[k], t.MusK[k], t.MusX[k], t.Length[k], t.n[k], t.So[k], t.ChSlp[k],
           t.BtmWdth[k]);
}

void read_text_table(const std::string &name, WholeTable &t, int &maxorder) {
    std::ifstream in(name);
    if (!in)
        hydro_stop("readlinksl: cannot open the reach table '" + name + "'");
    tavren::FreeFormatReader r(in, name);
    try {
        read_text_header(r);
        for (std::size_t k = 0; k < t.link.size(); ++k) {
            read_text_reach(r, t, k);
            maxorder = std::max(maxorder, t.order[k]);
        }
    } catch (const tavren::TextReadError &e) {
        hydro_stop(std::string("readlinksl: ") + e.what());
    }
    // The number reader takes "nan" and "inf" too; no reach routes on them.
    const std::pair<const char *, const std::vector<float> *> columns[] = {
        {"lon", &t.lon},   {"lat", &t.lat},     {"alt", &t.alt},        {"Qi", &t.flow1},
        {"MusK", &t.MusK}, {"MusX", &t.MusX},   {"Length", &t.Length},  {"n", &t.n},
        {"So", &t.So},     {"ChSlp", &t.ChSlp}, {"BtmWdth", &t.BtmWdth}};
    for (const auto &[column, values] : columns)
        for (std::size_t k = 0; k < values->size(); ++k)
            if (!std::isfinite((*values)[k]))
                hydro_stop("readlinksl: the reach table '" + name + "' gives reach " +
                           std::to_string(k + 1) + " the value " + std::to_string((*values)[k]) +
                           " of " + column);
}

} // namespace

int text_reach_count(std::istream &in, const std::string &name) {
    tavren::FreeFormatReader r(in, name);
    WholeTable scratch(1);
    int count = 0;
    try {
        if (!r.more_records())
            return 0; // not even a header
        read_text_header(r);
        while (r.more_records()) {
            read_text_reach(r, scratch, 0);
            ++count;
        }
    } catch (const tavren::TextReadError &e) {
        hydro_stop(std::string("get_nlinksl: ") + e.what());
    }
    return count;
}

void check_reach_network(std::span<const int> link, std::span<const int> to,
                         const std::string &file, bool netcdf) {
    if (to.size() != link.size())
        hydro_stop("check_reach_network: " + std::to_string(link.size()) + " reach ids, " +
                   std::to_string(to.size()) + " downstream ids");
    const std::size_t n = link.size();
    const auto entry = [&](std::size_t k) {
        return (netcdf ? "element " : "record ") + std::to_string(k + 1);
    };
    const auto place = [&](std::size_t k) { return entry(k) + (netcdf ? " of linkDim" : ""); };
    const auto column = [&](const char *name) {
        return std::string("readlinksl: \"") + name + "\" in \"" + file + "\": ";
    };

    // Ids of 0 and below are no reach's: "to" = 0 marks an outlet, and the
    // mapping passes over polygons of such ids, so a reach holding one would
    // take in the outlets' flow and lose its catchment's water.
    for (std::size_t k = 0; k < n; ++k)
        if (link[k] <= 0)
            hydro_stop(column("link") + "reach id " + std::to_string(link[k]) + " at " + place(k) +
                       ": reach ids must be above 0 (\"to\" = 0 marks an outlet)");

    // (id, position) sorted: a repeated id would make every reach of that id
    // take the flow of all the reaches that drain into the id.
    std::vector<std::pair<int, int>> idx(n);
    for (std::size_t k = 0; k < n; ++k)
        idx[k] = {link[k], static_cast<int>(k)};
    std::sort(idx.begin(), idx.end());
    std::size_t repeat = n; // position of the earliest second holder of an id
    for (std::size_t i = 1; i < n; ++i)
        if (idx[i].first == idx[i - 1].first &&
            (repeat == n || static_cast<std::size_t>(idx[i].second) < repeat))
            repeat = static_cast<std::size_t>(idx[i].second);
    if (repeat < n) {
        const int id = link[repeat];
        const auto first = std::lower_bound(idx.begin(), idx.end(), std::pair<int, int>{id, 0});
        hydro_stop(column("link") + "reach id " + std::to_string(id) + " at " + place(repeat) +
                   " is already the id of " + entry(static_cast<std::size_t>(first->second)) +
                   ": every reach needs an id of its own");
    }

    // The reach each reach drains into; -1 where "to" names no reach of the
    // table (an outlet).
    std::vector<int> next(n, -1);
    for (std::size_t k = 0; k < n; ++k) {
        const auto it = std::lower_bound(idx.begin(), idx.end(), std::pair<int, int>{to[k], 0});
        if (it != idx.end() && it->first == to[k])
            next[k] = it->second;
    }

    // Every reach must drain to an outlet. Each walk follows "to" downstream
    // from a reach not yet seen, marking its path, until it meets an outlet
    // or a reach already known to drain; meeting its own path again is a
    // loop. Every reach is passed twice at most, without recursion.
    constexpr std::uint8_t unseen = 0, on_path = 1, drains = 2;
    std::vector<std::uint8_t> state(n, unseen);
    for (std::size_t s = 0; s < n; ++s) {
        if (state[s] != unseen)
            continue;
        int k = static_cast<int>(s);
        while (k >= 0 && state[static_cast<std::size_t>(k)] == unseen) {
            state[static_cast<std::size_t>(k)] = on_path;
            k = next[static_cast<std::size_t>(k)];
        }
        if (k >= 0 && state[static_cast<std::size_t>(k)] == on_path) {
            const std::size_t c = static_cast<std::size_t>(k);
            std::size_t length = 1;
            for (int m = next[c]; m != k; m = next[static_cast<std::size_t>(m)])
                ++length;
            const std::string reach = "reach " + std::to_string(link[c]) + " (" + place(c) + ")";
            hydro_stop(column("to") + reach +
                       (length == 1 ? " flows into itself"
                                    : " lies on a loop of " + std::to_string(length) + " reaches") +
                       ": every reach must drain to an outlet (a \"to\" that names no reach of "
                       "the table)");
        }
        for (k = static_cast<int>(s); k >= 0 && state[static_cast<std::size_t>(k)] == on_path;
             k = next[static_cast<std::size_t>(k)])
            state[static_cast<std::size_t>(k)] = drains;
    }
}

bool netcdf_file_name(std::string_view name) {
    // Right-adjusting the field puts its last non-blank characters at the end;
    // a name of fewer than three characters then ends in a blank.
    const std::string_view s =
        tavren::trim_trailing(name.substr(0, std::min(name.size(), file_name_len)));
    return s.size() >= 3 && s.substr(s.size() - 3) == ".nc";
}

float derived_initial_flow(int order, int maxorder) {
    const float r = 1.0f / static_cast<float>(static_cast<std::int64_t>(maxorder) + 1 - order);
    return 20.0f * (r * r * r);
}

int get_netcdf_dim(const std::string &file, const std::string &dim_name, const std::string &caller,
                   bool fatal) {
    const std::string name = open_name(file);
    say("getting dimension from file: " + name);
    const auto fail = [&](const std::string &line) {
        say(line);
        if (fatal)
            hydro_stop(caller + ": get_netcdf_dim: " + line);
        return 0;
    };
    std::optional<tavren::NcFile> f = tavren::NcFile::try_open(name);
    if (!f)
        return fail("Problem opening file: " + name);
    const std::string tail = "\"" + dim_name + "\" in file: " + name;
    if (!f->has_dim(dim_name))
        return fail("Problem getting the dimension ID " + tail);
    const std::optional<std::size_t> len = f->inq_dimlen(dim_name);
    if (!len)
        return fail("Problem getting the dimension length of " + tail);
    try {
        f->close();
    } catch (const tavren::NcError &) {
        return fail("Problem closing file: " + name);
    }
    return static_cast<int>(*len);
}

void read_route_link_netcdf(const std::string &file, std::span<int> link,
                            std::span<int> NHDWaterbodyComID, std::span<int> to,
                            std::span<float> lon, std::span<float> lat, std::span<float> alt,
                            std::span<int> order, std::span<float> Qi, std::span<float> MusK,
                            std::span<float> MusX, std::span<float> Length, std::span<float> n,
                            std::span<float> So, std::span<float> ChSlp, std::span<float> BtmWdth,
                            std::span<std::string> gages) {
    const std::string name = open_name(file);
    std::optional<tavren::NcFile> f = tavren::NcFile::try_open(name);
    if (!f) {
        say("read_route_link_netcdf: Problem opening: '" + name + "'");
        hydro_stop("read_route_link_netcdf: Problem opening file. '" + name + "'");
    }
    const std::string who = "read_route_link_netcdf";
    get_1d_netcdf_int(*f, "link", link, who, true);
    get_1d_netcdf_int(*f, "NHDWaterbodyComID", NHDWaterbodyComID, who, false);
    get_1d_netcdf_int(*f, "to", to, who, true);
    get_1d_netcdf_real(*f, "lon", lon, who, true);
    get_1d_netcdf_real(*f, "lat", lat, who, true);
    get_1d_netcdf_real(*f, "alt", alt, who, true);
    get_1d_netcdf_int(*f, "order", order, who, true);
    get_1d_netcdf_real(*f, "Qi", Qi, who, true);
    get_1d_netcdf_real(*f, "MusK", MusK, who, true);
    get_1d_netcdf_real(*f, "MusX", MusX, who, true);
    get_1d_netcdf_real(*f, "Length", Length, who, true);
    get_1d_netcdf_real(*f, "n", n, who, true);
    get_1d_netcdf_real(*f, "So", So, who, true);
    for (float &s : So)
        s = std::max(s, min_slope);
    get_1d_netcdf_real(*f, "ChSlp", ChSlp, who, true);
    get_1d_netcdf_real(*f, "BtmWdth", BtmWdth, who, true);
    if (f->has_var("gages")) {
        std::string text(gages.size() * reach_gage_len, ' ');
        get_1d_netcdf_text(*f, "gages", text, who, true);
        for (std::size_t k = 0; k < gages.size(); ++k)
            gages[k] = text.substr(k * reach_gage_len, reach_gage_len);
    }
    try {
        f->close();
    } catch (const tavren::NcError &) {
        say("read_route_link_netcdf: Problem closing: '" + name + "'");
        hydro_stop("read_route_link_netcdf: Problem closing file.");
    }
}

void readlinksl(int gnlinksl, int nlinksl, const std::string &route_link_f,
                const std::string &route_lake_f, int &maxorder, std::span<int> link,
                std::span<int> to, std::span<int> TYPEL, std::span<int> order,
                tavren::Array2<float> &qlink, std::span<float> lon, std::span<float> lat,
                std::span<float> alt, std::span<float> MusK, std::span<float> MusX,
                std::span<float> Length, std::span<float> n, std::span<float> So,
                std::span<float> ChSlp, std::span<float> BtmWdth, std::span<int> NHDWaterbodyComID,
                std::span<float> LkArea, std::span<float> LkMxE, std::span<float> WeirE,
                std::span<float> WeirC, std::span<float> WeirL, std::span<float> OrificeC,
                std::span<float> OrificeA, std::span<float> OrificeE,
                const tavren::Array1<std::string> & /*gages*/, const std::string & /*gageMissing*/,
                std::span<int> lake_id, int nlakes, std::span<float> lake_lat,
                std::span<float> lake_lon, std::span<float> ifd) {
    // Every process checks its own arrays before the first exchange.
    link = leading(link, nlinksl, "link");
    to = leading(to, nlinksl, "to");
    TYPEL = leading(TYPEL, nlinksl, "TYPEL");
    order = leading(order, nlinksl, "order");
    lon = leading(lon, nlinksl, "lon");
    lat = leading(lat, nlinksl, "lat");
    alt = leading(alt, nlinksl, "alt");
    MusK = leading(MusK, nlinksl, "MusK");
    MusX = leading(MusX, nlinksl, "MusX");
    Length = leading(Length, nlinksl, "Length");
    n = leading(n, nlinksl, "n");
    So = leading(So, nlinksl, "So");
    ChSlp = leading(ChSlp, nlinksl, "ChSlp");
    BtmWdth = leading(BtmWdth, nlinksl, "BtmWdth");
    NHDWaterbodyComID = leading(NHDWaterbodyComID, nlinksl, "NHDWaterbodyComID");
    const int qrows = qlink.allocated() ? qlink.extent(1) : 0;
    if (nlinksl > 0 && (qrows < nlinksl || qlink.extent(2) < 2))
        hydro_stop("readlinksl: qlink holds fewer than " + std::to_string(nlinksl) +
                   " rows of 2 columns");
    const std::span<float> q1(qlink.data(), count_of(nlinksl));
    const std::span<float> q2(nlinksl > 0 ? qlink.data() + qrows : qlink.data(), count_of(nlinksl));
    const int nl = std::max(nlakes, 0);
    LkArea = leading(LkArea, nl, "LkArea");
    LkMxE = leading(LkMxE, nl, "LkMxE");
    WeirE = leading(WeirE, nl, "WeirE");
    WeirC = leading(WeirC, nl, "WeirC");
    WeirL = leading(WeirL, nl, "WeirL");
    OrificeC = leading(OrificeC, nl, "OrificeC");
    OrificeA = leading(OrificeA, nl, "OrificeA");
    OrificeE = leading(OrificeE, nl, "OrificeE");
    lake_id = leading(lake_id, nl, "lake_id");
    lake_lat = leading(lake_lat, nl, "lake_lat");
    lake_lon = leading(lake_lon, nl, "lake_lon");
    ifd = leading(ifd, nl, "ifd");

    const bool io = mpp::my_id == mpp::io_id;
    // Only the I/O process holds the whole lists; the others scatter from nothing.
    WholeTable t(io ? count_of(gnlinksl) : 0);
    if (io) {
        if (netcdf_file_name(route_link_f)) {
            std::vector<std::string> gage_names(t.link.size());
            read_route_link_netcdf(route_link_f, t.link, t.waterbody, t.to, t.lon, t.lat, t.alt,
                                   t.order, t.flow1, t.MusK, t.MusX, t.Length, t.n, t.So, t.ChSlp,
                                   t.BtmWdth, gage_names);
            for (int o : t.order)
                maxorder = std::max(maxorder, o);
        } else {
            read_text_table(open_name(route_link_f), t, maxorder);
        }
        check_reach_network(t.link, t.to, open_name(route_link_f), netcdf_file_name(route_link_f));
        // A lake file is read only when there are lakes to hold its values.
        if (nl > 0 && netcdf_file_name(route_lake_f))
            read_route_lake_netcdf(route_lake_f, LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC,
                                   OrificeA, OrificeE, lake_id, lake_lat, lake_lon, ifd);
        for (std::size_t k = 0; k < t.link.size(); ++k) {
            if (t.flow1[k] <= min_initial_flow) {
                t.flow1[k] = derived_initial_flow(t.order[k], maxorder);
                t.flow2[k] = t.flow1[k];
            }
        }
    }

    // Every process, in this order.
    rls::reachls_decompint(t.link, link);
    rls::reachls_decompint(t.waterbody, NHDWaterbodyComID);
    rls::reachls_decompint(t.to, to);
    rls::reachls_decompreal(t.lon, lon);
    rls::reachls_decompreal(t.lat, lat);
    rls::reachls_decompreal(t.alt, alt);
    rls::reachls_decompint(t.typel, TYPEL);
    rls::reachls_decompint(t.order, order);
    rls::reachls_decompreal(t.flow1, q1);
    rls::reachls_decompreal(t.flow2, q2);
    rls::reachls_decompreal(t.MusK, MusK);
    rls::reachls_decompreal(t.MusX, MusX);
    rls::reachls_decompreal(t.Length, Length);
    rls::reachls_decompreal(t.n, n);
    rls::reachls_decompreal(t.So, So);
    rls::reachls_decompreal(t.ChSlp, ChSlp);
    rls::reachls_decompreal(t.BtmWdth, BtmWdth);
    mpp::mpp_land_bcast_int1(maxorder);

    // nlakes is the same on every process.
    if (nl > 0) {
        mpp::mpp_land_bcast_real(nl, LkArea);
        mpp::mpp_land_bcast_real(nl, LkMxE);
        mpp::mpp_land_bcast_real(nl, WeirE);
        mpp::mpp_land_bcast_real(nl, WeirC);
        mpp::mpp_land_bcast_real(nl, WeirL);
        mpp::mpp_land_bcast_real(nl, OrificeC);
        mpp::mpp_land_bcast_real(nl, OrificeA);
        mpp::mpp_land_bcast_real(nl, OrificeE);
        mpp::mpp_land_bcast_int(nl, lake_id);
        mpp::mpp_land_bcast_real(nl, ifd);
    }

    // The text form has no slope floor of its own; in the netCDF form this
    // repeats the one applied on reading.
    for (float &s : So)
        s = std::max(s, min_slope);
}

} // namespace module_HYDRO_io
