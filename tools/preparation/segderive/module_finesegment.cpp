/*
 * Ties a list of stations to the nodes of a channel network, then marks the nodes that drain to
 * those stations and writes them out as text, CSV and KML files. The functions pass their results
 * through the shared state s, so order matters: readlist fills the station lists, findstationindex
 * loads the node table and itself calls readmapinfo to give stations their nodes, and findseg then
 * follows the downstream links. The node count s.nsize must be set before findstationindex runs.
 * Node and station numbers count from 1, and k0 turns them into vector positions.
 */
#include "tools/preparation/segderive/module_finesegment.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "support/fixed_width.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/map_projection.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/kml.hpp"
#include "tools/common/land_projection.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace module_finesegment {

// Shared by all the steps. The per-node vectors have nsize entries and the per-station vectors
// numstation entries. readlist appends to the station lists, so it expects them to be empty when
// it starts.
State s;

namespace {

namespace fs = std::filesystem;
using tavren::fixed_int;
using tavren::fixed_real;
using tavren::ListRecord;
using tools_common::fail;

// Upper bound on the stations readlist takes; reading stops there without an error, and later
// lines are ignored.
constexpr long kMaxRecords = 1000000;
const char *const kHeader = "FID,LON,LAT,STATION,STN_ID,ZOM_HYD_61,Source7";

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

// A text file written under a temporary name and renamed by commit().
class TextOut {
  public:
    explicit TextOut(const std::string &target) : file_(target), os_(file_.temporary()) {
        if (!os_)
            fail("cannot write " + target);
    }
    std::ofstream &os() { return os_; }
    void line(const std::string &l) { os_ << l << '\n'; }
    // Closing comes before the check because buffered text may only reach the disk on close, and a
    // failure there must show before the rename. Until commit() runs, the target keeps its former
    // content.
    void commit() {
        os_.close();
        if (!os_)
            fail("failed to write " + file_.target());
        try {
            file_.commit();
        } catch (const std::exception &e) {
            fail(e.what());
        }
    }

  private:
    // Must stay declared before os_: members are built in declaration order, and os_ opens the
    // temporary name that file_ supplies.
    tavren::OutputFile file_;
    std::ofstream os_;
};

// k must be 1 or more. A node number of 0 or below (an outlet mark, -1, -99) would wrap to a huge
// position, so callers test for it first.
std::size_t k0(int k) {
    return static_cast<std::size_t>(k - 1);
}

// Reads the items of one record from its own line: a line that lacks an
// item, or leaves one empty (",," or a "/" before it), is a read error naming
// the line, rather than a value taken from the next line or left as it was.
template <class... Items>
void read_line_items(const std::string &file, long line, const std::string &text, const char *names,
                     Items &...items) {
    const std::string where = file + ", line " + std::to_string(line);
    const std::string of = " of the " + std::to_string(sizeof...(Items)) + " (" + names + ")";
    std::istringstream is(text);
    tavren::FreeFormatReader r(is);
    int k = 0;
    // Reads one item and counts it. The comma fold at the end calls this for the items from left
    // to right, so k is the item's place in the line and the messages name the right one.
    auto one = [&](auto &item) {
        ++k;
        tavren::Field f = tavren::Field::value;
        try {
            f = r.next(item);
        } catch (const tavren::TextReadError &e) {
            // The reader sees only this line's text, so end of file here means the line is too
            // short, not that the file is finished.
            if (e.kind() == tavren::TextReadError::Kind::end_of_file)
                fail(where + ": the line ends before item " + std::to_string(k) + of);
            fail(where + ": item " + std::to_string(k) + ": " + tools_common::line_read_reason(e));
        }
        if (f != tavren::Field::value)
            fail(where + ": item " + std::to_string(k) + of + " is empty");
    };
    (one(items), ...);
}

// Stops on NaN and on both infinities. Such a coordinate would otherwise go through the projection
// and end as a meaningless cell.
void require_finite(const std::string &where, const char *name, float v) {
    if (!std::isfinite(v))
        fail(where + ": the " + name + " is " + tools_common::not_finite_text(v) +
             "; it must be a finite number");
}

// Gives the 1-based cell of the fine routing grid that holds a point. It reads the projection,
// spacing and reference point from s.map, so readmapinfo must have set those first. The result may
// lie outside the grid; callers check the range.
void lltoij(float lat, float lon, int &i, int &j) {
    float x = 0, y = 0;
    tavren::lltoxy_generic(lat, lon, x, y, s.map.project, s.map.dxkm, s.map.lat11, s.map.lon11,
                           1.0f, 1.0f, s.map.stand_lon, s.map.truelat1, s.map.truelat2);
    // Adding 0.5 before the cut rounds to the nearest cell: 12.6 becomes 13.1 and then 13.
    // Converting a float beyond the int range, or a NaN, is undefined, hence the limit just under
    // the int maximum. A NaN fails the comparison too and gives -1, which is no cell of the grid.
    i = std::fabs(x) < 2.0e9f ? static_cast<int>(x + 0.5f) : -1;
    j = std::fabs(y) < 2.0e9f ? static_cast<int>(y + 0.5f) : -1;
}

} // namespace

// Builds one row for the bucket files. The two text columns hold a fixed filler. fid is the node
// number in the full tables, but a running count in those findseg writes.
std::string csv_row(int fid, float lon, float lat, int stn_id, int zom, int i, int j) {
    return fixed_int(fid, 8) + "," + fixed_real(lon, 12, 5) + "," + fixed_real(lat, 12, 5) +
           ",tmpstr," + fixed_int(stn_id, 8) + "," + fixed_int(zom, 8) + ", tmpstr," +
           fixed_int(i, 8) + "," + fixed_int(j, 8);
}

void readlist() {
    s.numstation = 0;
    // The sign and size of orderin choose both the line layout and the lowest order kept. With 3,
    // lines have three items and the order is 3. With -3 they carry a lowest order as well, and
    // the threshold is 3. With -13 they carry a lowest and a highest order, and the threshold is
    // again 13 - 10 = 3.
    if (s.orderin >= 0)
        s.orderin0 = s.orderin;
    else if (s.orderin >= -10)
        s.orderin0 = -s.orderin;
    else
        s.orderin0 = -s.orderin - 10;
    const std::string file = "list.txt";
    std::error_code ec;
    // A missing list is not an error here: numstation stays 0, and findstationindex stops later,
    // after it has written the full node tables.
    if (!fs::is_regular_file(file, ec))
        return;
    struct Rec {
        float lat = 0, lon = 0;
        std::string id;
        int o1 = 0, o2 = 10;
    };
    std::vector<Rec> recs;
    // One station per line.
    {
        std::ifstream in(file);
        tavren::FreeFormatReader r(in, file);
        try {
            while (static_cast<long>(recs.size()) < kMaxRecords && r.more_records()) {
                Rec rec;
                const std::string text = r.read_line();
                const long line = r.line_number();
                if (s.orderin >= 0)
                    read_line_items(file, line, text, "latitude, longitude, identifier", rec.lat,
                                    rec.lon, rec.id);
                else if (s.orderin >= -10)
                    read_line_items(file, line, text,
                                    "latitude, longitude, identifier, lowest order", rec.lat,
                                    rec.lon, rec.id, rec.o1);
                else
                    read_line_items(file, line, text,
                                    "latitude, longitude, identifier, lowest and highest order",
                                    rec.lat, rec.lon, rec.id, rec.o1, rec.o2);
                const std::string where = file + ", line " + std::to_string(line);
                require_finite(where, "latitude", rec.lat);
                require_finite(where, "longitude", rec.lon);
                // Matches the 20-column field in which readmapinfo writes the identifier.
                if (rec.id.size() > 20)
                    rec.id.resize(20);
                recs.push_back(rec);
            }
        } catch (const tavren::TextReadError &e) {
            fail("list.txt: " + std::string(e.what()));
        }
    }
    // Counted ahead of the storing loop so that the total is printed first. This test must remain
    // the exact opposite of the skip test below, or numstation would no longer match the length of
    // the station lists.
    for (const auto &rec : recs)
        if (s.orderin >= 0 || rec.o1 >= s.orderin0)
            ++s.numstation;
    say(ListRecord() << "numStation = " << s.numstation);
    for (const auto &rec : recs) {
        if (s.orderin >= 0)
            say(ListRecord() << "input station: " << rec.lat << rec.lon);
        else
            say(ListRecord() << "input station: " << rec.lat << rec.lon << rec.o1);
        if (s.orderin < 0 && rec.o1 < s.orderin0)
            continue;
        s.stationlat.push_back(rec.lat);
        s.stationlon.push_back(rec.lon);
        s.sid.push_back(rec.id);
        // Without an order on the line, the station accepts nodes from orderin0 upward. The upper
        // limit is 10 unless the five-item layout supplies one.
        s.orderstation1.push_back(s.orderin >= 0 ? s.orderin0 : rec.o1);
        s.orderstation2.push_back(s.orderin < -10 ? rec.o2 : 10);
    }
    // -99 stands for a station that has no node yet; getcloseind returns the same value when its
    // search fails.
    s.stationind.assign(static_cast<std::size_t>(s.numstation), -99);
}

// Loads the node table, writes it out in full and cut down to orders of at least orderin0, draws
// all nodes to KML, and hands the coordinates to readmapinfo, which fills stationind.
void findstationindex() {
    say(ListRecord() << "nsize = " << s.nsize);
    const auto n = static_cast<std::size_t>(s.nsize);
    s.lat0.assign(n, 0);
    s.lon0.assign(n, 0);
    s.order0.assign(n, 0);
    s.chanxi.assign(n, 0);
    s.chanyj.assign(n, 0);
    s.tonode.assign(n, 0);
    s.fromnode.assign(n, 0);
    s.masksave.assign(n, 0);
    // The node table must hold every node, each on its own line; a downstream
    // node must be one of them (or an outlet mark, 0 or below).
    {
        const std::string file = "staticData.txt";
        std::ifstream in(file);
        if (!in)
            fail("cannot open " + file);
        tavren::FreeFormatReader r(in, file);
        for (int k = 1; k <= s.nsize; ++k) {
            const auto q = k0(k);
            std::string text;
            try {
                if (!r.more_records())
                    fail(file + " holds fewer than the " + std::to_string(s.nsize) +
                         " nodes: it ends before node " + std::to_string(k));
                text = r.read_line();
            } catch (const tavren::TextReadError &e) {
                fail(file + ": " + e.what());
            }
            const long line = r.line_number();
            const std::string where = file + ", line " + std::to_string(line);
            read_line_items(file, line, text,
                            "latitude, longitude, order, chanxi, chanyj, to_node, from_node",
                            s.lat0[q], s.lon0[q], s.order0[q], s.chanxi[q], s.chanyj[q],
                            s.tonode[q], s.fromnode[q]);
            // From here on node k sits at position k0(k) and fromnode there equals k, so the rest
            // of the code can use node numbers directly as indices. A missing, repeated or swapped
            // line would break every downstream link.
            if (s.fromnode[q] != k)
                fail(where + " holds node " + std::to_string(s.fromnode[q]) + ", not " +
                     std::to_string(k));
            require_finite(where, "latitude", s.lat0[q]);
            require_finite(where, "longitude", s.lon0[q]);
            if (s.tonode[q] > s.nsize)
                fail(where + ": node " + std::to_string(k) + " drains to node " +
                     std::to_string(s.tonode[q]) + ", but the table has " +
                     std::to_string(s.nsize) + " nodes");
        }
    }
    TextOut all("bucket_full_all.CSV"), two("bucket2_full.CSV");
    all.line(kHeader);
    two.line(kHeader);
    for (int k = 1; k <= s.nsize; ++k) {
        const std::string row =
            csv_row(k, s.lon0[k0(k)], s.lat0[k0(k)], k, k, s.chanxi[k0(k)], s.chanyj[k0(k)]);
        if (s.order0[k0(k)] >= s.orderin0)
            two.line(row);
        all.line(row);
    }
    // Committed before the station check, so both node tables exist even when the run stops for
    // want of stations.
    all.commit();
    two.commit();
    if (s.numstation == 0)
        fail("0 numStation");
    tools_common::Kml kml({"out2.kml"});
    kml.dumphead();
    for (int k = 1; k <= s.nsize; ++k)
        kml.outputsingel(s.lat0[k0(k)], s.lon0[k0(k)], 1, s.chanxi[k0(k)], s.chanyj[k0(k)],
                         s.fromnode[k0(k)]);
    kml.dumptail();
    readmapinfo(s.nsize, s.lat0, s.lon0);
}

// Searches the cells around (i0, j0) in ten growing squares for a node whose order lies within
// omin to omax, both included. The squares reach one cell further up than down: for i0 = 50 the
// first covers 50 to 51 and the tenth 41 to 60. The first match in scan order wins, with i in the
// outer loop, so within a square it need not be the nearest node.
int getcloseind(const std::vector<int> &grid, int i0, int j0, int ix, int jx, int omin, int omax) {
    for (int m = 1; m <= 10; ++m)
        for (int i = i0 - (m - 1); i <= i0 + m; ++i)
            for (int j = j0 - (m - 1); j <= j0 + m; ++j) {
                if (i < 1 || i > ix || j < 1 || j > jx)
                    continue;
                // i varies fastest: with ix = 100, cell i = 3, j = 2 is at position 102.
                // readmapinfo fills nodegrid with the same formula.
                const int node = grid[static_cast<std::size_t>(j - 1) * ix + (i - 1)];
                if (node > 0 && node <= s.nsize && omin <= s.order0[k0(node)] &&
                    s.order0[k0(node)] <= omax) {
                    say(ListRecord() << "check found station : " << node << i << j << i0 << j0);
                    return node;
                }
            }
    say(ListRecord() << "Warning: station not found.");
    return -99;
}

// Sets up the fine grid from the land file, enters each node in its cell, then looks up a node for
// each station and writes the matches to two lists. lat and lon are those of the nodes, in node
// order.
void readmapinfo(int n, const std::vector<float> &lat, const std::vector<float> &lon) {
    auto &mp = s.map;
    {
        const tools_common::LandProjection lp =
            tools_common::read_land_projection(mp.geofile, true);
        mp.truelat1 = lp.truelat1;
        mp.truelat2 = lp.truelat2;
        mp.cen_lat = lp.cen_lat;
        mp.cen_lon = lp.cen_lon;
        mp.stand_lon = lp.stand_lon;
        mp.dx = lp.dx;
        mp.project = lp.code;
    }
    say(ListRecord() << "map projection is " << mp.project);
    if (mp.aggfactor < 1)
        fail("the aggregation factor must be 1 or more, not " + std::to_string(mp.aggfactor));
    int ix = 0, jx = 0;
    tools_common::get_file_dimension0(mp.geofile, "west_east", ix);
    tools_common::get_file_dimension0(mp.geofile, "south_north", jx);
    for (const auto &[name, len] :
         {std::pair<const char *, int>{"west_east", ix}, {"south_north", jx}})
        if (len <= 0)
            fail(mp.geofile + ": the dimension " + name + " has length " + std::to_string(len) +
                 ": the land grid holds no cell");
    // The fine grid splits each land cell into aggfactor parts per side. With dx = 1000 and a
    // factor of 4, dxkm is 0.25, and 200 land columns become 800. The factor is a divisor here,
    // hence the check above.
    mp.dxkm = mp.dx / 1000.0f / static_cast<float>(mp.aggfactor);
    mp.ix = ix * mp.aggfactor;
    mp.jx = jx * mp.aggfactor;
    say(ListRecord() << "ix, jx " << ix << jx);
    std::vector<float> g(static_cast<std::size_t>(ix) * jx);
    // Only the first cell is the reference point; it must be there and be a number.
    for (const auto &[name, v] :
         {std::pair<const char *, float *>{"XLAT_M", &mp.lat11}, {"XLONG_M", &mp.lon11}}) {
        if (!tools_common::get2d_real(name, g, ix, jx, mp.geofile))
            fail("cannot read " + std::string(name) + " (" + std::to_string(ix) + " by " +
                 std::to_string(jx) + " values) from " + mp.geofile);
        *v = g.at(0);
        if (!std::isfinite(*v))
            fail(mp.geofile + ": " + name + " at the first cell is " +
                 tools_common::not_finite_text(*v) + "; it must be a finite number");
    }
    say(ListRecord() << "lat0 , lon0 " << mp.lat11 << mp.lon11);
    say(ListRecord() << "map%lat11,map%lon11 = " << mp.lat11 << mp.lon11);
    say(ListRecord() << "map%dxkm = " << mp.dxkm);
    // -99 marks a cell without a node; getcloseind passes over values of 0 or below.
    mp.nodegrid.assign(static_cast<std::size_t>(mp.ix) * mp.jx, -99);
    for (int k = 1; k <= n; ++k) {
        if (s.fromnode[k0(k)] <= 0)
            continue;
        int i = 0, j = 0;
        lltoij(lat[k0(k)], lon[k0(k)], i, j);
        // A node off the grid is reported and left out of nodegrid, so no station can be matched
        // to it. It remains part of the network that findseg follows.
        if (i < 1 || j < 1 || i > mp.ix || j > mp.jx) {
            say(ListRecord() << "fromNode(k) = " << s.fromnode[k0(k)] << lat[k0(k)] << lon[k0(k)]
                             << i << j);
            continue;
        }
        // A cell holds one node: when several fall into the same cell, the one with the highest
        // number stays.
        mp.nodegrid[static_cast<std::size_t>(j - 1) * mp.ix + (i - 1)] = s.fromnode[k0(k)];
    }
    std::vector<int> used(static_cast<std::size_t>(n), -1);
    int counter = 1;
    TextOut slist("station_list.txt"), lout("list_out.txt");
    for (int st = 1; st <= s.numstation; ++st) {
        const auto q = k0(st);
        int i = 0, j = 0;
        lltoij(s.stationlat[q], s.stationlon[q], i, j);
        say(ListRecord() << "searching station : " << s.stationlat[q] << s.stationlon[q] << st);
        s.stationind[q] =
            getcloseind(mp.nodegrid, i, j, mp.ix, mp.jx, s.orderstation1[q], s.orderstation2[q]);
        const int m = s.stationind[q];
        if (m <= 0)
            continue;
        // A node serves one station only. The first in list order keeps it; a later one gets -1
        // and appears in neither list.
        if (used[k0(m)] > 0) {
            s.stationind[q] = -1;
            continue;
        }
        say(ListRecord() << "find station: " << lat[k0(m)] << lon[k0(m)] << m << s.chanxi[k0(m)]
                         << s.chanyj[k0(m)] << s.order0[k0(m)]);
        // Longitudes take 12 columns, so that -100 degrees and beyond stay
        // apart from the field before them.
        slist.line(fixed_real(lat[k0(m)], 11, 6) + fixed_real(lon[k0(m)], 12, 6) +
                   fixed_int(s.fromnode[k0(m)], 16) + fixed_int(s.order0[k0(m)], 3) +
                   fixed_int(s.chanxi[k0(m)], 16) + fixed_int(s.chanyj[k0(m)], 16) +
                   fixed_real(s.stationlat[q], 11, 6) + fixed_real(s.stationlon[q], 12, 6) +
                   fixed_int(counter, 16) + tavren::right_text(s.sid[q], 20));
        lout.line(fixed_real(s.stationlat[q], 11, 6) + fixed_real(s.stationlon[q], 11, 6) +
                  tavren::right_text(s.sid[q], 20) + fixed_int(s.order0[k0(m)], 3) +
                  fixed_int(m, 16));
        // Advances for written stations only, so the numbers in station_list.txt run without gaps
        // even when stations were skipped.
        ++counter;
        used[k0(m)] = 1;
    }
    slist.commit();
    lout.commit();
}

namespace {

// Node n, when unmarked, takes the mark of the first marked node down its
// path, every node on the way too; sets the destination where a marked node
// drains out of the marked area.
void findnext(int n0) {
    // Unmarked nodes passed on the way down, upstream first. They get their marks once the end of
    // the path is known.
    std::vector<int> path;
    int n = n0;
    for (;;) {
        const int t = s.tonode[k0(n)];
        // Can only hold for the starting node, because the walk never steps onto a marked node: it
        // ends one node earlier, at the test of t below.
        if (s.masksave[k0(n)] != 0) {
            if (t < 0 || (t > 0 && t <= s.nsize && s.masksave[k0(t)] <= 0))
                s.node0 = n;
            break;
        }
        // The path leaves the network without meeting a mark, so this node becomes -99 and passes
        // that on to the nodes above it.
        if (t <= 0 || t > s.nsize) {
            s.masksave[k0(n)] = -99;
            break;
        }
        if (s.masksave[k0(t)] != 0) {
            s.masksave[k0(n)] = s.masksave[k0(t)];
            break;
        }
        // A path without a loop cannot pass through more nodes than the table has, so reaching
        // that number proves that one was repeated. Without this stop the walk would not end.
        if (static_cast<int>(path.size()) >= s.nsize)
            fail("staticData.txt: the network loops through node " + std::to_string(n));
        path.push_back(n);
        n = t;
    }
    // Goes from the downstream end upward, so each node's successor is already marked when its
    // mark is copied. If 4 drains to 7, 7 to 9 and 9 took 99, then 7 takes 99 from 9, and 4 takes
    // it from 7.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        s.masksave[k0(*it)] = s.masksave[k0(s.tonode[k0(*it)])];
}

} // namespace

// Works in two passes: the first marks outlets and the nodes next to stations, the second lets the
// other nodes inherit a mark from downstream. It then writes the marked nodes and the path below
// node0. It needs stationind and the node table from findstationindex.
void findseg() {
    // Meaning of the marks: 0 is undecided, 99 is a node whose water reaches a matched station,
    // -99 one whose path ends without doing so. The output below takes positive marks only.
    std::fill(s.masksave.begin(), s.masksave.end(), 0);
    say(ListRecord() << "nsize = " << s.nsize);
    TextOut a("fort.61"), b("fort.66"), c("fort.65"), d("fort.56");
    for (int k = 1; k <= s.nsize; ++k) {
        const int t = s.tonode[k0(k)];
        // The test for 0 protects a station node at an outlet that an earlier node has already set
        // to 99. In the other order, the 99 set further down replaces the -99.
        if (s.masksave[k0(k)] == 0 && t < 0) {
            s.masksave[k0(k)] = -99;
            continue;
        }
        // Only a positive index names a station node: -1 and -99 mark a
        // station without a node of its own, which an outlet mark must not meet.
        for (int st = 1; st <= s.numstation; ++st) {
            if (t <= 0 || s.stationind[k0(st)] != t)
                continue;
            const std::string found =
                (ListRecord() << "***** find dest station " << s.stationind[k0(st)]
                              << s.stationlat[k0(st)] << s.stationlon[k0(st)])
                    .str();
            std::cout << found << '\n';
            a.line(found);
            // Holds only the latest find; findnext and the station loop below may replace it.
            s.node0 = t;
            b.line((ListRecord() << t).str());
            c.line(found);
            c.line((ListRecord() << "id, xi, yj, lat0, lon0, order , to_node").str());
            c.line((ListRecord() << t << s.chanxi[k0(t)] << s.chanyj[k0(t)] << s.lat0[k0(t)]
                                 << s.lon0[k0(t)] << s.order0[k0(t)] << s.tonode[k0(t)])
                       .str());
            s.masksave[k0(k)] = 99;
            s.masksave[k0(t)] = 99;
            // readmapinfo gives a node to one station at most, so no further station can match t.
            break;
        }
    }
    say(ListRecord() << " finish assigning stationId mask in findseg ***** ");
    std::cout.flush();
    for (int k = 1; k <= s.nsize; ++k) {
        const int m = s.tonode[k0(k)];
        if (s.masksave[k0(k)] == 0 && m > 0 && m <= s.nsize) {
            // Settles the downstream node and its whole path before k copies the mark. Paths stay
            // marked, so later walks stop as soon as they join one.
            findnext(m);
            if (s.masksave[k0(m)] != 0)
                s.masksave[k0(k)] = s.masksave[k0(m)];
        }
    }
    for (int k = 1; k <= s.nsize; ++k)
        if (s.masksave[k0(k)] > 0)
            d.line((ListRecord() << "i = " << k << s.masksave[k0(k)]).str());
    say(ListRecord() << " finish searching all nodes  in findseg ***** ");
    std::cout.flush();
    say(ListRecord() << "output the searching path");
    TextOut station("station.txt"), bucket("bucket.CSV"), bucket2("bucket2.CSV"),
        masked("maskedNode.txt");
    bucket.line(kHeader);
    bucket2.line(kHeader);
    // Looks for stations whose node drains out of the marked area. With several, the last in list
    // order becomes node0; with none, node0 keeps its earlier value.
    for (int st = 1; st <= s.numstation; ++st) {
        const int m = s.stationind[k0(st)];
        if (m <= 0)
            continue;
        const int t = s.tonode[k0(m)];
        if (t > 0 && t <= s.nsize && s.masksave[k0(t)] <= 0) {
            s.node0 = m;
            say(ListRecord() << "nsize = " << s.nsize << "node0=" << m << "toNode(node0)=" << t);
        }
    }
    int count = 0;
    for (int k = 1; k <= s.nsize; ++k) {
        if (s.masksave[k0(k)] <= 0)
            continue;
        ++count;
        station.line((ListRecord() << k).str());
        // The order limit applies to the two CSV files only. count has already advanced, so their
        // first column skips numbers where a low-order node was left out.
        if (s.order0[k0(k)] >= s.orderin0) {
            const std::string row = csv_row(count, s.lon0[k0(k)], s.lat0[k0(k)], s.fromnode[k0(k)],
                                            k, s.chanxi[k0(k)], s.chanyj[k0(k)]);
            bucket.line(row);
            bucket2.line(row);
        }
        masked.line((ListRecord() << s.chanxi[k0(k)] << s.chanyj[k0(k)] << s.tonode[k0(k)]
                                  << s.fromnode[k0(k)])
                        .str());
    }
    // Continues from node0 down to the outlet. These nodes go to bucket.CSV and station.txt
    // whatever their order, but not to bucket2.CSV, and only the first of them goes to
    // maskedNode.txt.
    if (s.node0 > 0) {
        const int t1 = s.tonode[k0(s.node0)];
        long steps = 0;
        for (int t = t1; t > 0 && t <= s.nsize; t = s.tonode[k0(t)]) {
            // The path can hold at most nsize nodes, so a greater count means it has come back on
            // itself.
            if (++steps > s.nsize)
                fail("staticData.txt: the path below node " + std::to_string(s.node0) + " loops");
            ++count;
            bucket.line(csv_row(count, s.lon0[k0(t)], s.lat0[k0(t)], s.fromnode[k0(t)], t,
                                s.chanxi[k0(t)], s.chanyj[k0(t)]));
            station.line((ListRecord() << t).str());
        }
        if (t1 > 0 && t1 <= s.nsize)
            masked.line((ListRecord() << s.chanxi[k0(t1)] << s.chanyj[k0(t1)] << s.tonode[k0(t1)]
                                      << s.fromnode[k0(t1)])
                            .str());
    }
    // Renamed together at the end, so a stop on a looping network leaves the files of an earlier
    // run as they were.
    for (auto *f : {&a, &b, &c, &d, &station, &bucket, &bucket2, &masked})
        f->commit();
}

} // namespace module_finesegment
