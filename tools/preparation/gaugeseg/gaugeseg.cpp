// gaugeseg: places gauge stations ("station_list.txt") and lakes on the
// channel network of "seg_info.nc", gives every node the segment of the first
// station at or below it, and rewrites the station, segment and lake
// variables of the file (through a copy renamed over it); writes
// "lake_list.txt" and "check2d.nc".
//   gaugeseg geo_file fulDomFile dxIn orderIn
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/map_projection.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/land_projection.hpp"
#include "tools/common/plain_readers.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace fs = std::filesystem;
namespace plain = tools_common::plain;
using tavren::ListRecord;
using tools_common::fail;

// Writes one list-directed record as one line. The newline does not flush, so findseg flushes
// explicitly before the long output step.
void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

// Prints with a leading blank and flushes through std::endl, so the message is out before the
// program stops with the tools' stop code.
[[noreturn]] void stop999(const std::string &text) {
    std::cout << ' ' << text << std::endl;
    tools_common::stop_with_code(tools_common::kStopCode);
}

// Holds the whole run's state: arrays by node (1..nlinks_), arrays by routing cell (ixrt_ by
// jxrt_) and the lake tables indexed by lake number. Node and cell numbers are one-based as in the
// file, so k0 and at turn them into vector positions. A segment is named by the node number of the
// station at its lower end.
class FindSegment {
  public:
    FindSegment(std::string geo, std::string fulldom, float dxkm, int order)
        : geo_file_(std::move(geo)), fuldomfile_(std::move(fulldom)), dxkm_(dxkm), order0_(order) {}

    // The steps depend on one another. init gives the sizes the readers allocate with,
    // readinsegfile fills the cell index that the station search uses, readinlake adds its lake
    // nodes to the station list before the gauges are placed, and findseg needs the final station
    // mask.
    void run() {
        say(ListRecord() << "call init .... ");
        init();
        say(ListRecord() << "call read in files .... ");
        say(ListRecord() << "readIn SegFile ..... ");
        readinsegfile();
        say(ListRecord() << "readIn readInLake ..... ");
        readinlake();
        say(ListRecord() << "readIn ObsStation ..... ");
        readinobsstation();
        say(ListRecord() << "call findseg  .... ");
        findseg();
    }

  private:
    static constexpr int kNew = -999;
    // Row-major position with i running fastest: on a grid 10 cells wide, cell (3, 2) is (2 - 1) *
    // 10 + 2 = 12. There is no range check, so callers test on_grid first or pass a cell that
    // already passed it.
    std::size_t at(int i, int j) const { return static_cast<std::size_t>(j - 1) * ixrt_ + (i - 1); }
    bool on_grid(int i, int j) const { return i >= 1 && i <= ixrt_ && j >= 1 && j <= jxrt_; }
    std::size_t k0(int k) const { return static_cast<std::size_t>(k - 1); }
    // Folds every to_node outside 1..nlinks_ into 0, so a walk has a single test for an outlet:
    // with 5 nodes, to_node values of -1, 0 and 7 all give 0. A nonzero result can be used as an
    // index directly.
    int down(int k) const {
        const int t = tonode_[k0(k)];
        return t >= 1 && t <= nlinks_ ? t : 0;
    }

    // Gathers the projection, the grid's reference point and all sizes before any large array is
    // read. A missing seg_info.nc is reported first, ahead of the slower reads.
    void init() {
        std::error_code ec;
        if (!fs::exists(seg_file_, ec))
            stop999("Error: seg_info.nc does not exist. ");
        readmapinfo();
        int ix = 0, jx = 0;
        tools_common::get_file_dimension0(geo_file_, "west_east", ix);
        tools_common::get_file_dimension0(geo_file_, "south_north", jx);
        say(ListRecord() << "ix, jx " << ix << jx);
        std::vector<float> g(static_cast<std::size_t>(ix) * jx);
        plain::get2d_real("XLAT_M", g, ix, jx, geo_file_);
        // The first element is cell (1, 1), the point that lltoij passes as position (1.0, 1.0).
        // The buffer is then reused for the longitudes.
        lat0_ = g.at(0);
        plain::get2d_real("XLONG_M", g, ix, jx, geo_file_);
        lon0_ = g.at(0);
        // The reference point places every gauge: not a number, it would
        // place none.
        for (const auto &[var, v] : {std::pair{"XLAT_M", lat0_}, {"XLONG_M", lon0_}})
            if (!std::isfinite(v)) {
                std::ostringstream text;
                text << v;
                fail("\"" + std::string(var) + "\" in \"" + geo_file_ + "\": " + text.str() +
                     " at cell (1, 1), the grid's reference point, is not a finite number");
            }
        say(ListRecord() << "lat0 , lon0 " << lat0_ << lon0_);
        plain::get_fulldom_dimension(fuldomfile_, ixrt_, jxrt_, plain::OpenReport::routing_grid);
        say(ListRecord() << "ixrt = " << ixrt_ << "jxrt = " << jxrt_);
        // This count sizes every node array, and it also caps the lake numbers and the length of
        // the station list.
        tools_common::get_file_dimension0(seg_file_, "n", nlinks_);
    }

    void readmapinfo() {
        const tools_common::LandProjection lp =
            tools_common::read_land_projection(geo_file_, false);
        lat1_ = lp.truelat1;
        lat2_ = lp.truelat2;
        standlon_ = lp.stand_lon;
        projectstr_ = lp.code;
        say(ListRecord() << "map projection is " << projectstr_);
    }

    // Reads one variable with exactly nlinks_ entries. The count is checked before the read, so a
    // variable of another length ends the tool instead of leaving part of the vector unset or
    // running past it.
    template <class T> std::vector<T> nodes(tavren::NcFile &f, const char *var) {
        if (!f.has_var(var))
            fail(seg_file_ + " has no variable " + var);
        std::vector<T> v(static_cast<std::size_t>(nlinks_));
        try {
            f.require_count(var, v.size());
            f.get_var(var, v);
        } catch (const tavren::NcError &e) {
            fail(e.what());
        }
        return v;
    }

    void readinsegfile() {
        auto f = tavren::NcFile::open(seg_file_);
        fromnode_ = nodes<int>(f, "from_node");
        order_ = nodes<int>(f, "order");
        tonode_ = nodes<int>(f, "to_node");
        chanxi_ = nodes<int>(f, "chanxi");
        chanyj_ = nodes<int>(f, "chanyj");
        stationi_ = nodes<int>(f, "stationi");
        stationj_ = nodes<int>(f, "stationj");
        station_mask_ = nodes<int>(f, "station_mask");
        stationid_ = nodes<int>(f, "station_id");
        stationlist_ = nodes<int>(f, "obsList");
        lakenode_ = nodes<int>(f, "LAKENODE");
        stationlat_ = nodes<float>(f, "stationlat");
        stationlon_ = nodes<float>(f, "stationlon");
        std::optional<std::vector<int>> obs;
        try {
            obs = f.get_att<int>(tavren::nc_global, "obs_num");
        } catch (const tavren::NcError &e) {
            fail(seg_file_ + ": the global attribute obs_num is not an integer: " + e.what());
        }
        if (!obs || obs->empty())
            fail(seg_file_ + " has no global attribute obs_num");
        // obs_num says how many leading entries of obsList are in use. The bound must hold before
        // the loop below, which reads that many entries of a list with nlinks_ places.
        nstation_ = obs->front();
        if (nstation_ < 0 || nstation_ > nlinks_)
            fail(seg_file_ + ": obs_num = " + std::to_string(nstation_) + " is outside 0.." +
                 std::to_string(nlinks_));
        // Each used entry must be a real node, because readinobsstation later takes it as an index
        // into the station ids without another test.
        for (int s = 0; s < nstation_; ++s) {
            const int n = stationlist_[static_cast<std::size_t>(s)];
            if (n < 1 || n > nlinks_)
                fail(seg_file_ + ": obsList(" + std::to_string(s + 1) + ") = " + std::to_string(n) +
                     " is no node 1.." + std::to_string(nlinks_));
        }
        const auto cells = static_cast<std::size_t>(ixrt_) * jxrt_;
        index2d_.assign(cells, kNew);
        order2d_.assign(cells, 0);
        station2d_.assign(cells, kNew);
        // Spreads the nodes over the routing grid so that a cell can be turned back into a node.
        // Nodes outside the grid get no cell but stay in the network. Where two nodes share a
        // cell, the higher-numbered one replaces the other's index and order.
        for (int k = 1; k <= nlinks_; ++k) {
            const int i = chanxi_[k0(k)], j = chanyj_[k0(k)];
            if (!on_grid(i, j))
                continue;
            index2d_[at(i, j)] = fromnode_[k0(k)];
            order2d_[at(i, j)] = order_[k0(k)];
            // station2d_ is filled here, before readinlake runs, so lake nodes that are first
            // masked in this run do not count as occupied cells when gauges are placed.
            if (station_mask_[k0(k)] > 0)
                station2d_[at(i, j)] = fromnode_[k0(k)];
        }
        // to_seg_ starts at -999 for nodes without a downstream segment, while the lake tables
        // start at 0 for no lake or no segment.
        to_seg_.assign(static_cast<std::size_t>(nlinks_), kNew);
        id_lake2seg_.assign(static_cast<std::size_t>(nlinks_), 0);
        lake2seg_.assign(static_cast<std::size_t>(nlinks_), 0);
        seg_lake_count_.assign(static_cast<std::size_t>(nlinks_), 0);
    }

    // nstation_ is both the number of used entries and the next free slot. The list has one place
    // per node, so it can fill up only if nlinks_ entries are already in use.
    void append_station(int k) {
        if (nstation_ >= nlinks_)
            fail("obsList of " + seg_file_ + " is full (" + std::to_string(nlinks_) +
                 " entries): node " + std::to_string(k) + " cannot be listed");
        stationlist_[static_cast<std::size_t>(nstation_++)] = k;
    }
    bool listed(int k) const {
        for (int s = 0; s < nstation_; ++s)
            if (stationlist_[static_cast<std::size_t>(s)] == k)
                return true;
        return false;
    }

    // Marks nodes lying in lakes as stations and then redirects the nodes that name a lake in
    // LAKENODE. It also loads the cell coordinates that the station messages print.
    void readinlake() {
        const auto cells = static_cast<std::size_t>(ixrt_) * jxrt_;
        lake2d_.assign(cells, 0);
        tmplat_.assign(cells, 0);
        tmplon_.assign(cells, 0);
        plain::get2d_int_fulldom("CHANNELGRID", lake2d_, ixrt_, jxrt_, fuldomfile_);
        plain::get2d_real_fulldom("LATITUDE", tmplat_, ixrt_, jxrt_, fuldomfile_);
        plain::get2d_real_fulldom("LONGITUDE", tmplon_, ixrt_, jxrt_, fuldomfile_);
        // Brings the longitudes into 0..360, the same range the station longitudes get: -95
        // becomes 265.
        for (auto &x : tmplon_)
            if (x < 0)
                x += 360.0f;
        // Lake numbers index tables sized by the node count, so a larger number would write past
        // their end. Checking the whole grid here lets the loops below use L directly.
        for (int v : lake2d_)
            if (v > nlinks_)
                fail("CHANNELGRID of " + fuldomfile_ + " holds lake number " + std::to_string(v) +
                     ", above the " + std::to_string(nlinks_) + " nodes of " + seg_file_);
        // One extra place lets the lake number itself be the index. A lake that no node claims
        // keeps 0.
        std::vector<int> lake_node(static_cast<std::size_t>(nlinks_) + 1, 0);
        // Kept until every output is written: a stop on the way leaves the
        // earlier lake list in place.
        std::ostringstream os;
        for (int k = 1; k <= nlinks_; ++k) {
            const int i = chanxi_[k0(k)], j = chanyj_[k0(k)];
            // Only nodes with a positive to_node can stand for a lake. This test reads to_node as
            // it is in the file, so it must come before the loop that rewrites it.
            if (!(tonode_[k0(k)] > 0 && on_grid(i, j)))
                continue;
            const int L = lake2d_[at(i, j)];
            if (L <= 0)
                continue;
            id_lake2seg_[k0(k)] = L;
            // When several nodes lie in one lake, the highest-numbered one is kept here, though
            // each of them is listed and masked as a station.
            lake_node[static_cast<std::size_t>(L)] = k;
            const float la = tmplat_[at(i, j)], lo = tmplon_[at(i, j)];
            os << (ListRecord() << la << lo << k << -L << i << j << la << lo << L).str() << '\n';
            say(ListRecord() << "mask the lake as station ");
            // A node already listed (a rerun on this tool's own output) is
            // neither listed again nor re-masked.
            if (listed(k))
                continue;
            append_station(k);
            // Mask 2 marks a lake node and 1 a gauge. Both count as stations in findnext, and a
            // gauge placed later on this node turns the 2 into 1.
            station_mask_[k0(k)] = 2;
        }
        // Runs after lake_node is complete, since a node may name a lake whose own node has a
        // higher number. A lake without a node gives 0, which down treats as an outlet. dumpout
        // does not write to_node, so the change serves this run's walks only.
        for (int k = 1; k <= nlinks_; ++k) {
            const int L = lakenode_[k0(k)];
            if (L > 0) {
                if (L > nlinks_)
                    fail(seg_file_ + ": LAKENODE(" + std::to_string(k) +
                         ") = " + std::to_string(L) + " is above n");
                tonode_[k0(k)] = lake_node[static_cast<std::size_t>(L)];
            }
        }
        lake_list_ = os.str();
    }

    void lltoij(float lat, float lon, int &i, int &j) const {
        float x = 0, y = 0;
        // Mercator and latitude-longitude use the plain longitude difference:
        // the reference takes the stations' shift into 0..360.
        float lon_ref = lon0_;
        // Without this shift the two longitudes would lie in different ranges: a reference of -100
        // and a station at 265 (from -95) would differ by 365 degrees instead of 5.
        if ((projectstr_ == "ME" || projectstr_ == "CE") && lon_ref < 0)
            lon_ref += 360.0f;
        tavren::lltoxy_generic(lat, lon, x, y, projectstr_, dxkm_, lat0_, lon_ref, 1.0f, 1.0f,
                               standlon_, lat1_, lat2_);
        // Rounds to the nearest cell by adding a half and truncating, so 12.6 becomes 13. The
        // bound keeps the value inside the range of int, and not-a-number fails the comparison
        // too; both give -1, which on_grid rejects.
        i = std::fabs(x) < 2.0e9f ? static_cast<int>(x + 0.5f) : -1;
        j = std::fabs(y) < 2.0e9f ? static_cast<int>(y + 0.5f) : -1;
    }

    // The first cell of the square of half-width r around (i0, j0), rows
    // south first, then columns west first, accepted by ok.
    template <class Ok> bool scan(int i0, int j0, int r, int &is, int &js, Ok ok) const {
        // The square holds (2r + 1) squared cells, and r = 0 is the cell itself. Cells off the
        // grid or without a node are passed over, and is and js change only on a hit.
        for (int j = j0 - r; j <= j0 + r; ++j)
            for (int i = i0 - r; i <= i0 + r; ++i)
                if (on_grid(i, j) && index2d_[at(i, j)] > 0 && ok(order2d_[at(i, j)])) {
                    is = i;
                    js = j;
                    return true;
                }
        return false;
    }

    // Takes the smallest square that holds a node of at least the given order. With order 3, a
    // cell of order 4 one step away wins over one of order 3 two steps away. Beyond 20 cells the
    // search gives up with -999 in both outputs.
    void findindex(int i0, int j0, int &is, int &js, int order) const {
        for (int r = 0; r <= 20; ++r)
            if (scan(i0, j0, r, is, js, [&](int o) { return o >= order; }))
                return;
        is = js = -999;
    }

    // Prefers high order over nearness, but only within a band of radii. Inside 4 cells, order 5
    // at distance 4 beats order 4 at the gauge itself; yet any order from 1 to 10 found there
    // beats order 9 at distance 6, because the band 5 to 10 is tried only when the first finds
    // nothing.
    void findindexmaxorder(int i0, int j0, int &is, int &js) const {
        say(ListRecord() << "called in findIndexMaxOrder ");
        for (const auto &[r0, r1] : {std::pair{0, 4}, std::pair{5, 10}})
            for (int o = 10; o >= 1; --o)
                for (int r = r0; r <= r1; ++r)
                    if (scan(i0, j0, r, is, js, [&](int v) { return v == o; }))
                        return;
        is = js = -999;
    }

    // Places each gauge in turn: project its position to a cell, find a channel cell near it, then
    // record the gauge at that cell's node. A gauge that cannot be placed is reported and passed
    // over, while a malformed record ends the tool.
    void readinobsstation() {
        const std::string file = "station_list.txt";
        std::error_code ec;
        if (!fs::exists(file, ec))
            stop999("Error: station_list.txt does not exist. ");
        // A directory of that name reads as an empty list: the run would
        // rewrite every output without a single gauge.
        if (!fs::is_regular_file(file, ec))
            stop999("Error: station_list.txt is not a regular file. ");
        say(ListRecord() << "nstation = " << nstation_);
        std::ifstream in(file);
        tavren::FreeFormatReader r(in, file);
        for (;;) {
            float lat = 0, lon = 0;
            int stid = 0, stindex = 0, ii = 0, jj = 0;
            try {
                if (!r.more_records())
                    break;
                r.read(lat, lon, stid, stindex, ii, jj);
            } catch (const tavren::TextReadError &e) {
                fail("station_list.txt: every record needs six values (lat, lon, stid, stindex, "
                     "ii, jj; four-value lists need ii and jj added, 0 to search): " +
                     std::string(e.what()));
            }
            // Not a number, the position would place the gauge nowhere.
            if (!std::isfinite(lat) || !std::isfinite(lon)) {
                std::ostringstream text;
                text << "latitude " << lat << ", longitude " << lon;
                fail(file + ", line " + std::to_string(r.line_number()) + ": station " +
                     std::to_string(stid) + " has " + text.str() +
                     ", not finite numbers; no file changed");
            }
            // Puts the station in the range lltoij expects for its reference longitude.
            if (lon < 0)
                lon += 360.0f;
            // Compares with the ids of all listed nodes, including those from the file and those
            // added earlier in this loop. An id already placed is therefore skipped on a rerun,
            // and the first of two equal ids in the list is kept.
            bool dup = false;
            for (int s = 0; s < nstation_; ++s)
                dup = dup || stationid_[k0(stationlist_[static_cast<std::size_t>(s)])] == stid;
            if (dup) {
                say(ListRecord() << "stationid found in stationList");
                continue;
            }
            say(ListRecord() << "read in station " << lat << lon << stid << ii << jj);
            int ip = 0, jp = 0;
            lltoij(lat, lon, ip, jp);
            say(ListRecord() << " step 1 station   ii, jj , lat, lon" << ip << jp << lat << lon);
            if (!on_grid(ip, jp)) {
                say(ListRecord() << "could not find the station (lat,lon) : " << lat << lon);
                continue;
            }
            // Looks at the cell the position projects to, not the channel cell the search may
            // find, and skips the record without a message.
            if (station2d_[at(ip, jp)] > 0)
                continue;
            say(ListRecord() << " step 2 station   ii, jj , lat, lon" << ip << jp
                             << tmplat_[at(ip, jp)] << tmplon_[at(ip, jp)]);
            int is = 0, js = 0;
            // The sign of the record's own stindex chooses the search by highest order; otherwise
            // orderIn sets the lowest order accepted.
            if (stindex < 0)
                findindexmaxorder(ip, jp, is, js);
            else
                findindex(ip, jp, is, js, order0_);
            // A positive ii replaces the search result with the cell from the list, and jj is
            // taken with it. With ii = 0 the search result stands.
            if (ii >= 1) {
                say(ListRecord() << "message: assign ii and jj from stationList file" << ii << jj);
                is = ii;
                js = jj;
            }
            // Covers a failed search (-999) as well as a listed cell that is off the grid or has
            // no node. on_grid stands before the index lookup because at does not check its
            // arguments.
            if (is < 1 || !on_grid(is, js) || index2d_[at(is, js)] <= 0) {
                say(ListRecord() << "could not find the station (lat,lon) : " << lat << lon);
                continue;
            }
            say(ListRecord() << "find the station (lat,lon,ii,jj,index,order, stid) : ");
            say(ListRecord() << "Out: " << lat << lon << is << js << index2d_[at(is, js)]
                             << order2d_[at(is, js)] << stid);
            // The cell index holds from_node values, used from here on as node numbers, hence the
            // upper bound before they index the node arrays.
            const int n = index2d_[at(is, js)];
            if (n > nlinks_)
                fail(seg_file_ + ": from_node " + std::to_string(n) + " is above n");
            stationlat_[k0(n)] = lat;
            stationlon_[k0(n)] = lon;
            // These keep the cell the position projected to, which may differ from the channel
            // cell (is, js) the gauge was attached to.
            stationi_[k0(n)] = ip;
            stationj_[k0(n)] = jp;
            stationid_[k0(n)] = stid;
            // A negative mask means the node is not yet a station. This must be tested before the
            // mask is set to 1: a lake node with mask 2 already has its place in the list, and
            // appending it again would list it twice.
            if (station_mask_[k0(n)] < 0)
                append_station(n);
            station_mask_[k0(n)] = 1;
            station2d_[at(is, js)] = n;
        }
    }

    // The segment of node a: the station first reached downstream, as the
    // recursive resolution gives it; a walk longer than the network is a loop.
    void findnext(int a0) {
        // Nodes passed on the way down wait here until the walk has an answer. A zero in masksave_
        // means undecided, and any other value, negative ones included, is final and ends the
        // walk.
        std::vector<int> pending;
        int a = a0;
        for (;;) {
            if (masksave_[k0(a)] != 0)
                break;
            if (station_mask_[k0(a)] >= 1) {
                masksave_[k0(a)] = a;
                break;
            }
            // At an outlet without a station, a itself stays undecided here, and findseg settles
            // it when its own turn comes.
            const int b = down(a);
            if (b == 0)
                break;
            if (masksave_[k0(b)] != 0) {
                masksave_[k0(a)] = masksave_[k0(b)];
                break;
            }
            if (station_mask_[k0(b)] >= 1) {
                say(ListRecord() << "***** find dest station ");
                masksave_[k0(a)] = b;
                break;
            }
            if (static_cast<int>(pending.size()) >= nlinks_)
                fail(seg_file_ + ": the network loops through node " + std::to_string(a));
            pending.push_back(a);
            a = b;
        }
        // Unwinds from the node nearest the stop, since each one copies its downstream neighbour's
        // result. With 1 to 2 to 3 to station 4, node 3 gets 4 in the walk, then 2 and 1 get 4
        // here. If 3 were an outlet without a station, 2 and 1 would get -999.
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
            const int b = down(*it);
            masksave_[k0(*it)] = masksave_[k0(b)] > 0 ? masksave_[k0(b)] : -999;
        }
    }

    // Gives every station its own number and resolves the other nodes by a walk from their
    // downstream node. Results stay in masksave_, so later walks stop at the first node already
    // decided.
    void findseg() {
        masksave_.assign(static_cast<std::size_t>(nlinks_), 0);
        say(ListRecord() << "nlinks = " << nlinks_);
        for (int i = 1; i <= nlinks_; ++i) {
            if (station_mask_[k0(i)] > 0) {
                masksave_[k0(i)] = i;
            } else if (masksave_[k0(i)] == 0) {
                const int c = down(i);
                if (c != 0) {
                    findnext(c);
                    masksave_[k0(i)] = masksave_[k0(c)];
                } else if (station_mask_[k0(i)] < 0) {
                    // An outlet whose mask is negative gets -99, which keeps it apart from the
                    // -999 of nodes above an outlet.
                    masksave_[k0(i)] = -99;
                }
            }
        }
        say(ListRecord() << "finsh finding seg ... ");
        std::cout.flush();
        // Needs the finished masksave_ of all nodes, because a station reads the segment of the
        // node below it.
        updatetoseg();
        write_outputs();
    }

    // The three outputs under temporary names, renamed into place together
    // once all are written. A target that cannot be renamed over (a
    // directory of that name) is found first, before anything is written,
    // so that no rename can fail after another one replaced its file.
    void write_outputs() {
        const std::string list_file = "lake_list.txt", check_file = "check2d.nc";
        tools_common::require_replaceable({list_file, seg_file_, check_file});
        std::vector<std::string> replaced;
        try {
            tavren::OutputFile list(list_file);
            {
                std::ofstream os(list.temporary());
                os << lake_list_;
                // Closing before the test lets a failure while flushing the last buffer show in
                // the stream state.
                os.close();
                if (!os)
                    throw std::runtime_error("failed to write " + list_file);
            }
            say(ListRecord() << "start to update the file seg_info.nc ... ");
            tavren::NcUpdateFile up(seg_file_);
            dumpout(up.file());
            tavren::NcOutputFile check(check_file, tavren::NcFormat::Classic);
            checkout(check.file());
            // All three files are complete under their temporary names at this point. Each name
            // joins the replaced list only after its commit, so a later failure reports exactly
            // which targets already hold new contents.
            up.commit();
            replaced.push_back(seg_file_);
            list.commit();
            replaced.push_back(list_file);
            check.commit();
        } catch (const std::exception &e) {
            fail("failed to write the results (" + tools_common::replaced_state(replaced) +
                 "): " + e.what());
        }
    }

    // Links each station to the next segment downstream. The lookup starts one node below, as a
    // station's own entry names itself: with station 2 flowing through 3 to station 5, node 3 has
    // segment 5, so to_seg of 2 becomes 5. Other nodes keep -999.
    void updatetoseg() {
        for (int k = 1; k <= nlinks_; ++k)
            if (station_mask_[k0(k)] > 0 && down(k) != 0)
                to_seg_[k0(k)] = masksave_[k0(down(k))];
        std::fill(seg_lake_count_.begin(), seg_lake_count_.end(), 0);
        for (int k = 1; k <= nlinks_; ++k) {
            const int i = chanxi_[k0(k)], j = chanyj_[k0(k)];
            if (!on_grid(i, j))
                continue;
            const int L = lake2d_[at(i, j)], s = to_seg_[k0(k)];
            // Only station nodes with a station further down pass this test. The last such node in
            // a lake sets the lake's segment, and the count rises once per node, so two nodes of
            // one lake leading to the same segment add 2.
            if (L > 0 && s > 0) {
                lake2seg_[k0(L)] = s;
                ++seg_lake_count_[k0(s)];
            }
        }
    }

    // Writes into variables the file must already have. obsList goes out at full length, so
    // obs_num has to be updated with it to tell the next reader how many entries are in use.
    void dumpout(tavren::NcFile &f) {
        f.put_var("stationi", stationi_);
        f.put_var("stationj", stationj_);
        f.put_var("to_seg", to_seg_);
        f.put_var("seg_lake_count", seg_lake_count_);
        f.put_var("lake2seg", lake2seg_);
        f.put_var("id_lake2seg", id_lake2seg_);
        f.put_var("seg", masksave_);
        f.put_var("station_id", stationid_);
        f.put_var("station_mask", station_mask_);
        f.put_var("stationlat", stationlat_);
        f.put_var("stationlon", stationlon_);
        f.put_var("obsList", stationlist_);
        f.redef();
        f.put_att(tavren::nc_global, "obs_num", nstation_);
        f.enddef();
    }

    // Lays the node results out on the routing grid for viewing. Cells without a node stay at
    // -999, and stationid2d receives the station mask (1 gauge, 2 lake node) rather than the
    // station's id.
    void checkout(tavren::NcFile &f) {
        const auto cells = static_cast<std::size_t>(ixrt_) * jxrt_;
        std::vector<int> seg2d(cells, kNew), toseg2d(cells, kNew), st2d(cells, kNew),
            river2d(cells, kNew);
        for (int k = 1; k <= nlinks_; ++k) {
            const int i = chanxi_[k0(k)], j = chanyj_[k0(k)];
            if (!on_grid(i, j))
                continue;
            const auto c = at(i, j);
            seg2d[c] = masksave_[k0(k)];
            toseg2d[c] = to_seg_[k0(k)];
            if (station_mask_[k0(k)] > 0)
                st2d[c] = station_mask_[k0(k)];
            river2d[c] = index2d_[c];
        }
        // Dimensions and variables must be defined before enddef, and data written after it. With
        // jxrt first, ixrt varies fastest, which matches the layout of at.
        f.def_dim("ixrt", static_cast<std::size_t>(ixrt_));
        f.def_dim("jxrt", static_cast<std::size_t>(jxrt_));
        for (const char *v : {"seg2d", "to_seg2d", "stationid2d", "river2d"})
            f.def_var(v, tavren::NcType::Int, {"jxrt", "ixrt"});
        f.enddef();
        f.put_var("seg2d", seg2d);
        f.put_var("to_seg2d", toseg2d);
        f.put_var("stationid2d", st2d);
        f.put_var("river2d", river2d);
    }

    std::string geo_file_, fuldomfile_, seg_file_ = "seg_info.nc", projectstr_, lake_list_;
    // The grid spacing is held in kilometres, while the command line gives it in metres.
    float dxkm_ = 0, lat1_ = 0, lat2_ = 0, standlon_ = 0, lat0_ = 0, lon0_ = 0;
    int order0_ = 0, nlinks_ = 0, ixrt_ = 0, jxrt_ = 0, nstation_ = 0;
    // Arrays ending in 2d are indexed by routing cell through at. lake2seg_ is indexed by lake
    // number, seg_lake_count_ by segment, stationlist_ by position in the list, and the others by
    // node.
    std::vector<int> fromnode_, tonode_, order_, chanxi_, chanyj_, station_mask_, stationid_,
        stationi_, stationj_, stationlist_, lakenode_, masksave_, to_seg_, id_lake2seg_, lake2seg_,
        seg_lake_count_, index2d_, order2d_, station2d_, lake2d_;
    std::vector<float> stationlat_, stationlon_, tmplat_, tmplon_;
};

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    const int narg = argc - 1;
    tools_common::print_narg(narg);
    if (narg < 4) {
        std::cout << " Usage: geo_file, fulDomFile, dxIn(meters rt domain), orderIn\n"
                     " also need the file: seg_info.nc and station_list.txt\n"
                     " station_list.txt: lat, lon, stid, stindex \n"
                     " when orderIn is negative, it will search from big to small. \n"
                     " when orderIn is positive, it will match the exact order "
                  << std::endl;
        return tools_common::kExitFailure;
    }
    std::cout << " getting the item 1: " << argv[1] << "\n getting the item 2: " << argv[2] << '\n';
    // The spacing is divided by 1000 where the object is built, so an argument of 250 reaches the
    // projection as 0.25.
    const float dx = tools_common::read_spacing_arg(argv[3], 3, "dxIn");
    say(ListRecord() << "getting the item 3: " << dx);
    const int order = tools_common::read_int_arg(argv[4], 4);
    say(ListRecord() << "getting the item 4: " << order);
    FindSegment(std::string(tavren::trim_trailing(argv[1])),
                std::string(tavren::trim_trailing(argv[2])), dx / 1000.0f, order)
        .run();
    return 0;
}
