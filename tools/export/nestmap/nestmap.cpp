// nestmap: maps the edge of a child routing grid onto the links of a parent
// river network, for one-way nesting. For every cell of the child's edge ring
// it finds the parent grid cell holding it, collects the parent links whose
// catchment polygons overlap that cell (with their weights), matches their
// stream orders against the child's, and writes the records of the
// boundary channel cells as "mapping.nc" for nestbdy.
//   nestmap            (settings in "namelist.nesting")
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/map_projection.hpp"
#include "support/namelist.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/export_readers.hpp"
#include "tools/common/plain_readers.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace plain = tools_common::plain;
namespace eio = tools_common::export_io;
using tavren::ListRecord;
using tools_common::fail;

// The overflow message in pushtoarray spells out the number 20, so it has to change together with
// this constant.
constexpr int kSlots = 20;      // links kept per ring position
// The distance counts steps along the ring order built in mapping, not rows or columns of the
// child grid.
constexpr int kNeighbours = 10; // ring positions searched on either side
// Largest parent window held (4-byte cells): a window past it comes from a
// grid spacing far finer than the child's cells, not from a real nest.
constexpr long long kMaxWindowCells = 1LL << 28;
// Projected positions are turned into 4-byte cell indices; the window adds
// and subtracts a few cells, so keep well inside the integer range.
constexpr float kMaxPosition = 1.0e9f;

// A number as a message shows it (1e-07, nan, 1.5).
std::string num(float v) {
    // std::to_string would print a fixed six decimals and turn 1e-07 into 0.000000, which would
    // hide the value the message is about.
    std::ostringstream o;
    o << v;
    return o.str();
}

// Casting a NaN or an out-of-range float to int is undefined in C++, so the projected positions
// pass this test before any cast. A NaN or an infinity fails the first half.
bool fits_index(float v) {
    return std::isfinite(v) && std::fabs(v) < kMaxPosition;
}

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

// The defaults below double as the first of the two presets readnamelist compares. A default
// changed to equal the second preset there would make a left-out key look as if it had been given.
struct Settings {
    std::string MAPPROJECT, FULLDOM_PARENT_F, FULLDOM_CHILD_F, GEO_PARENT_F, NHD_MAP_F,
        ROUTINELIN_P_F;
    // Only DXKM comes from the namelist; the other five are filled by readmapinfo from the parent
    // land grid.
    float TRUELAT1 = 0, TRUELAT2 = 0, CEN_LAT = 0, CEN_LON = 0, DXKM = 0, STAND_LON = 0;
    bool FLOWIN_OUT = false;
    int ORDER_DIFF = 0;
    std::string proj; // the first two characters of MAPPROJECT
};

// Reads the group into s, every field preset from the preset record. A key
// the group leaves out, or gives without a value ("DXKM="), keeps its preset.
void read_group(const std::string &text, Settings &s) {
    tavren::NamelistGroup g("NAMELIST_NESTING");
    // The six text settings are passed with 256 and the other three without a length. A key added
    // here also needs a second preset and a row in the key table of readnamelist if it is to be
    // required.
    g.add("MAPPROJECT", s.MAPPROJECT, 256)
        .add("FULLDOM_PARENT_F", s.FULLDOM_PARENT_F, 256)
        .add("FULLDOM_CHILD_F", s.FULLDOM_CHILD_F, 256)
        .add("GEO_PARENT_F", s.GEO_PARENT_F, 256)
        .add("NHD_MAP_F", s.NHD_MAP_F, 256)
        .add("ROUTINELIN_P_F", s.ROUTINELIN_P_F, 256)
        .add("DXKM", s.DXKM)
        .add("FLOWIN_OUT", s.FLOWIN_OUT)
        .add("ORDER_DIFF", s.ORDER_DIFF);
    g.read(text);
}

Settings readnamelist() {
    const std::string file = "namelist.nesting";
    // Every key but FULLDOM_PARENT_F has no default, so a key left out or
    // given no value is an error, not a silent 0. The group is read twice
    // over two different presets: a key that sets its field gives both reads
    // the same value, one that does not keeps the two presets apart.
    Settings s, t;
    // Each value here must differ from the default in Settings. With DXKM left out, s holds 0 and
    // t holds 1, so the key is reported; with DXKM = 3 both hold 3 and it passes. FULLDOM_PARENT_F
    // gets no second preset because it may be missing.
    t.MAPPROJECT = t.FULLDOM_CHILD_F = t.GEO_PARENT_F = t.NHD_MAP_F = t.ROUTINELIN_P_F = "?";
    t.DXKM = 1.0f;
    t.FLOWIN_OUT = true;
    t.ORDER_DIFF = 1;
    try {
        const std::string text = tavren::read_namelist_file(file);
        // Both reads parse the same text, so a difference between s and t can come only from the
        // presets or from a NaN.
        read_group(text, s);
        read_group(text, t);
    } catch (const tavren::NamelistError &e) {
        fail("Problem reading " + file + ": " + e.what());
    }
    // The flag is true when both reads agree, which means the group itself set the field.
    const std::pair<const char *, bool> keys[] = {
        {"MAPPROJECT", s.MAPPROJECT == t.MAPPROJECT},
        {"FULLDOM_CHILD_F", s.FULLDOM_CHILD_F == t.FULLDOM_CHILD_F},
        {"GEO_PARENT_F", s.GEO_PARENT_F == t.GEO_PARENT_F},
        {"NHD_MAP_F", s.NHD_MAP_F == t.NHD_MAP_F},
        {"ROUTINELIN_P_F", s.ROUTINELIN_P_F == t.ROUTINELIN_P_F},
        // A NaN given as the value also differs from itself: refused below.
        {"DXKM", s.DXKM == t.DXKM},
        {"FLOWIN_OUT", s.FLOWIN_OUT == t.FLOWIN_OUT},
        {"ORDER_DIFF", s.ORDER_DIFF == t.ORDER_DIFF}};
    // The first key in table order that was not given ends the run; later ones are not reported
    // with it.
    for (const auto &[key, given] : keys)
        if (!given)
            fail(std::string("Problem reading ") + file + ": key " + key +
                 " is required (given no value or left out)");
    // A negative spacing mirrors the child onto parent cells below 1: the
    // window lies off the parent grid and the mapping would come out empty.
    if (s.DXKM < 0)
        fail("Problem reading " + file + ": DXKM = " + num(s.DXKM) +
             " is not a positive grid spacing (kilometers)");
    // Trailing blanks are cut before these values serve as file names and before the projection
    // code is taken from MAPPROJECT.
    for (std::string *v : {&s.MAPPROJECT, &s.FULLDOM_PARENT_F, &s.FULLDOM_CHILD_F, &s.GEO_PARENT_F,
                           &s.NHD_MAP_F, &s.ROUTINELIN_P_F})
        *v = std::string(tavren::trim_trailing(*v));
    // Only the first two characters decide, so a longer value that starts with LC is accepted as
    // LC. An empty MAPPROJECT yields an empty code, which the test below refuses.
    s.proj = s.MAPPROJECT.substr(0, 2);
    if (s.proj != "LC" && s.proj != "ME" && s.proj != "CE" && s.proj != "ST")
        fail("Problem reading " + file + ": MAPPROJECT = '" + s.MAPPROJECT +
             "' is none of LC, ME, CE, ST");
    return s;
}

// The projection attributes of the parent land grid. The true latitudes and
// the standard longitude are needed by the projection; CEN_LAT and CEN_LON
// take part in nothing and may be missing.
void readmapinfo(Settings &s) {
    // GEO_PARENT_F must already be read and trimmed, so this runs after readnamelist.
    auto f = tavren::NcFile::try_open(s.GEO_PARENT_F);
    if (!f)
        fail("cannot open the parent land-grid file GEO_PARENT_F = " + s.GEO_PARENT_F);
    // Copies the first element of a global attribute into v. A missing optional attribute leaves v
    // at its default of 0, while a missing or non-finite required one ends the run.
    auto att = [&](const char *name, float &v, bool required) {
        std::optional<std::vector<float>> a;
        // A read error is swallowed on purpose: it leaves the optional empty, so the test below
        // treats it like an absent attribute and only the required flag decides whether that
        // matters.
        try {
            a = f->get_att<float>(tavren::nc_global, name);
        } catch (const tavren::NcError &) {
        }
        if (a && !a->empty())
            v = a->front();
        else if (required)
            fail(std::string("the parent land-grid file ") + s.GEO_PARENT_F +
                 " has no global attribute " + name);
        // The projection computes with the three required ones.
        if (required && !std::isfinite(v))
            fail(std::string("the parent land-grid file ") + s.GEO_PARENT_F +
                 ": global attribute " + name + " = " + num(v) + " is not a finite number");
    };
    att("TRUELAT1", s.TRUELAT1, true);
    att("TRUELAT2", s.TRUELAT2, true);
    att("CEN_LAT", s.CEN_LAT, false);
    att("CEN_LON", s.CEN_LON, false);
    att("STAND_LON", s.STAND_LON, true);
}

// A two-dimensional array with 1-based indices, stored with i running fastest. With nx = 4, cell
// (2, 3) is element (3 - 1) * 4 + (2 - 1) = 9. Indices are not checked, so callers must stay
// within 1..nx and 1..ny.
template <class T> struct Grid {
    int nx = 0, ny = 0;
    std::vector<T> v;
    Grid() = default;
    // The cast comes before the product, so the cell count is computed in size_t and does not
    // overflow int on a large grid.
    Grid(int x, int y, T fill) : nx(x), ny(y), v(static_cast<std::size_t>(x) * y, fill) {}
    T &operator()(int i, int j) { return v[static_cast<std::size_t>(j - 1) * nx + (i - 1)]; }
    const T &operator()(int i, int j) const {
        return v[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
    }
};

// The child routing grid, ixrt columns by jxrt rows. nodeIndex is -99 except on the boundary
// channel cells, which carry numbers from 1 to nodeNum.
struct Child {
    int ixrt = 0, jxrt = 0, nodeNum = 0;
    Grid<int> channelgrid, flowdirection, streamorder, nodeIndex;
    Grid<float> lat, lon;
};

// Holds the window of parent cells around the child, the ring of child edge cells and the links
// found for each ring position. The window bounds are inclusive. The ring arrays have gridNum
// elements and the slot arrays gridNum * kSlots.
struct Inter {
    int istart = 0, jstart = 0, iend = 0, jend = 0, gridNum = 0, ndata = 0;
    float lat0 = 0, lon0 = 0;
    std::vector<int> ci_grid, cj_grid, pi_grid, pj_grid, cOrder;
    std::vector<float> parentRing; // over the window, -999 or a ring position
    std::vector<int> slotId, slotOrder;
    std::vector<float> slotWeight;
    // Takes absolute parent indices and shifts them by the window start. With istart = 10, iend =
    // 14 and jstart = 20, cell (12, 21) is element 1 * 5 + 2 = 7. The caller must have checked
    // that the cell lies in the window.
    float &ring_at(int i, int j) {
        return parentRing[static_cast<std::size_t>(j - jstart) * (iend - istart + 1) +
                          (i - istart)];
    }
    // Ring position and slot both count from 1, so position 2, slot 3 is element 20 + 2 = 22.
    // Slots fill from the front without gaps, and an id of 0 marks the first free one; loops over
    // the slots rely on this to stop early.
    int &id(int g, int slot) { return slotId[static_cast<std::size_t>(g - 1) * kSlots + slot - 1]; }
    int &order(int g, int slot) {
        return slotOrder[static_cast<std::size_t>(g - 1) * kSlots + slot - 1];
    }
    float &weight(int g, int slot) {
        return slotWeight[static_cast<std::size_t>(g - 1) * kSlots + slot - 1];
    }
};

// The three steps must run once each in the order init_child, mapping, output_file. The first sets
// the projection origin, the window and the boundary numbering, the second fills the ring and its
// link slots, and the third reads both to write the records.
class Mapper {
  public:
    explicit Mapper(Settings s) : nlst_(std::move(s)) {}

    // False when the point projects to no cell index at all (then it lies
    // outside every parent window).
    bool lltoij(float lat, float lon, int &i, int &j) const {
        float x = 0, y = 0;
        // The origin lat0, lon0 is the first cell of the parent land grid, so get_geo_latlon0 must
        // have run. The corner projection in init_child passes the same arguments; the two have to
        // stay alike, or the window would not fit the ring cells.
        tavren::lltoxy_generic(lat, lon, x, y, nlst_.proj, nlst_.DXKM, inter_.lat0, inter_.lon0,
                               1.0f, 1.0f, nlst_.STAND_LON, nlst_.TRUELAT1, nlst_.TRUELAT2);
        if (!fits_index(x) || !fits_index(y))
            return false;
        // Adding a half before the cast rounds a positive position to the nearest cell: 3.4
        // becomes 3 and 3.6 becomes 4. When the test above fails, i and j are left untouched.
        i = static_cast<int>(x + 0.5f);
        j = static_cast<int>(y + 0.5f);
        return true;
    }

    void init_child() {
        auto &c = child_;
        plain::get_fulldom_dimension(nlst_.FULLDOM_CHILD_F, c.ixrt, c.jxrt,
                                     plain::OpenReport::routing_grid);
        say(ListRecord() << "ixrt, jxrt" << c.ixrt << c.jxrt);
        for (const auto &[dim, len] : {std::pair{"x", c.ixrt}, std::pair{"y", c.jxrt}})
            if (len < 1)
                fail("the child routing grid " + nlst_.FULLDOM_CHILD_F + " is empty: dimension " +
                     dim + " has length " + std::to_string(len));
        // A grid one cell wide has no ring: the walk would pass its cells
        // twice, and the row scans would test a cell against the directions
        // of both opposite edges (one flowing out would count as inflow).
        for (const auto &[dim, len] : {std::pair{"x", c.ixrt}, std::pair{"y", c.jxrt}})
            if (len < 2)
                fail("the child routing grid " + nlst_.FULLDOM_CHILD_F +
                     " is one cell wide: dimension " + dim + " has length " + std::to_string(len) +
                     "; the edge ring needs at least 2 columns (x) and 2 rows (y)");
        const int nx = c.ixrt, ny = c.jxrt;
        // The five grids get their size here, after the dimension tests, and the reads below fill
        // their storage directly.
        c.channelgrid = Grid<int>(nx, ny, 0);
        c.flowdirection = Grid<int>(nx, ny, 0);
        c.streamorder = Grid<int>(nx, ny, 0);
        c.lat = Grid<float>(nx, ny, 0);
        c.lon = Grid<float>(nx, ny, 0);
        const auto &f = nlst_.FULLDOM_CHILD_F;
        plain::get2d_int_fulldom("CHANNELGRID", c.channelgrid.v, nx, ny, f);
        plain::get2d_int_fulldom("FLOWDIRECTION", c.flowdirection.v, nx, ny, f);
        plain::get2d_int_fulldom("STREAMORDER", c.streamorder.v, nx, ny, f);
        plain::get2d_real_fulldom("LATITUDE", c.lat.v, nx, ny, f);
        plain::get2d_real_fulldom("LONGITUDE", c.lon.v, nx, ny, f);
        // With the coordinates checked first, a non-finite value is reported against its variable,
        // before the corner projection could put it down to DXKM.
        eio::require_finite_var(f, "LATITUDE");
        eio::require_finite_var(f, "LONGITUDE");
        // This sets lat0 and lon0, which every projection from here on uses, so it has to come
        // before the first corner.
        get_geo_latlon0(nlst_.GEO_PARENT_F);
        // The parent window: the four corners projected, widened by two cells.
        auto corner = [&](int i, int j) {
            // The position is returned unrounded, because the window code widens it by two cells
            // before it cuts it to an integer.
            float fx = 0, fy = 0;
            tavren::lltoxy_generic(c.lat(i, j), c.lon(i, j), fx, fy, nlst_.proj, nlst_.DXKM,
                                   inter_.lat0, inter_.lon0, 1.0f, 1.0f, nlst_.STAND_LON,
                                   nlst_.TRUELAT1, nlst_.TRUELAT2);
            if (!fits_index(fx) || !fits_index(fy))
                fail("the child corner cell (" + std::to_string(i) + ", " + std::to_string(j) +
                     ") of " + nlst_.FULLDOM_CHILD_F +
                     " projects to no parent cell (x = " + num(fx) + ", y = " + num(fy) +
                     "): check DXKM = " + num(nlst_.DXKM) + " of namelist.nesting");
            return std::pair<float, float>(fx, fy);
        };
        const auto [x1, y1] = corner(1, 1);
        // The cast drops the fraction after widening. A corner at x = 10.7 gives a start of 8,
        // while lltoij places the same cell at 11, so the margin also takes up the difference
        // between cutting and rounding.
        inter_.istart = static_cast<int>(x1 - 2.0f);
        inter_.jstart = static_cast<int>(y1 - 2.0f);
        const auto [x2, y2] = corner(nx, ny);
        inter_.iend = static_cast<int>(x2 + 2.0f);
        inter_.jend = static_cast<int>(y2 + 2.0f);
        const auto [x3, y3] = corner(1, ny);
        // The child's edges may be tilted against the parent grid, so each side takes the outer of
        // its two corners. This counts on the child's rows and columns running in the same sense
        // as the parent's. An edge cell that still falls outside ends the run in mapping.
        inter_.istart = std::min(inter_.istart, static_cast<int>(x3 - 2.0f));
        inter_.jend = std::max(inter_.jend, static_cast<int>(y3 + 2.0f));
        const auto [x4, y4] = corner(nx, 1);
        inter_.iend = std::max(inter_.iend, static_cast<int>(x4 + 2.0f));
        inter_.jstart = std::min(inter_.jstart, static_cast<int>(y4 - 2.0f));
        say(ListRecord() << "istart, iend " << inter_.istart << inter_.iend);
        say(ListRecord() << "jstart, jend " << inter_.jstart << inter_.jend);
        // Boundary channel cells, numbered in scan order. Corners belong to
        // the rows and take the rows' inflow directions.
        c.nodeIndex = Grid<int>(nx, ny, -99);
        c.nodeNum = 0;
        // Numbers a cell when its CHANNELGRID value is -1 or more and its flow direction is in the
        // list for that edge. With FLOWIN_OUT set the direction no longer matters and each channel
        // cell on the edge is taken.
        auto mark = [&](int i, int j, std::initializer_list<int> inflow) {
            const int d = c.flowdirection(i, j);
            const bool in = std::find(inflow.begin(), inflow.end(), d) != inflow.end();
            if (c.channelgrid(i, j) >= -1 && (in || nlst_.FLOWIN_OUT))
                c.nodeIndex(i, j) = ++c.nodeNum;
        };
        for (int i = 1; i <= nx; ++i)
            mark(i, 1, {64, 128, 32});
        for (int i = 1; i <= nx; ++i)
            mark(i, ny, {4, 2, 8});
        // The columns leave out the first and last row, which the row scans have covered. Marking
        // a corner twice would give it a new number and make nodeNum too large.
        for (int j = 2; j <= ny - 1; ++j)
            mark(1, j, {1, 128, 2});
        for (int j = 2; j <= ny - 1; ++j)
            mark(nx, j, {16, 32, 8});
        say(ListRecord() << "child%nodeNum = " << c.nodeNum);
    }

    void get_geo_latlon0(const std::string &file) {
        int ix = 0, jx = 0;
        plain::get_geo_dimension(file, ix, jx, plain::OpenReport::land_grid);
        say(ListRecord() << "ix, jx " << ix << jx);
        for (const auto &[dim, len] : {std::pair{"west_east", ix}, std::pair{"south_north", jx}})
            if (len < 1)
                fail("the parent land grid " + file + " is empty: dimension " + dim +
                     " has length " + std::to_string(len));
        // One buffer serves both reads, so lat0 must be taken out before the longitudes overwrite
        // it. Only the first element of each field is used, and the length test above guarantees
        // that it exists.
        std::vector<float> tmp(static_cast<std::size_t>(ix) * jx);
        plain::get2d_real("XLAT_M", tmp, ix, jx, file);
        inter_.lat0 = tmp.at(0);
        plain::get2d_real("XLONG_M", tmp, ix, jx, file);
        inter_.lon0 = tmp.at(0);
        eio::require_finite_var(file, "XLAT_M");
        eio::require_finite_var(file, "XLONG_M");
        say(ListRecord() << "lat0 , lon0 " << inter_.lat0 << inter_.lon0);
    }

    void read_p_link() {
        const auto &f = nlst_.ROUTINELIN_P_F;
        auto nc = tavren::NcFile::try_open(f);
        if (!nc)
            fail("read_p_link- Problem opening mapping (" + f + ")");
        const auto n = nc->inq_dimlen("linkDim");
        if (!n) {
            say(ListRecord() << "nf_inq_dimid:  linkDim");
            fail("In read_p_link - nf_inq_dimid (" + f + ")");
        }
        // The file is open here only for the dimension length; the two variables are read by file
        // name below.
        nc->close();
        say(ListRecord() << " check read in plink%nlinks = " << static_cast<int>(*n));
        link_ = eio::get1d_int(f, "link");
        order_ = eio::get1d_int(f, "order");
        // The loop below indexes both arrays with the same k, so a difference in length would read
        // past the end of order_.
        if (link_.size() != *n || order_.size() != *n)
            fail("the reach table " + f + ": link and order must hold linkDim values");
        // First entry of each identifier, as a scan in file order would find.
        for (std::size_t k = 0; k < link_.size(); ++k)
            link_order_.emplace(link_[k], order_[k]);
    }

    // A link without a row in the reach table is only warned about. It stays in the mapping and
    // its order is written as -999.
    int getorder(int id) const {
        if (const auto it = link_order_.find(id); it != link_order_.end())
            return it->second;
        say(ListRecord() << "Warning: id not matched. ");
        say(ListRecord() << "input Id from mapping file is " << id);
        return -999;
    }

    // Adds a link to the first free slot of ring position g. A link already there keeps its first
    // weight, and the new one is dropped. The id must be positive, since 0 or less reads as a free
    // slot; mapping checks that before the call.
    void pushtoarray(int g, int id, float w) {
        for (int s = 1; s <= kSlots; ++s) {
            // The comparison comes before the free-slot test, so a repeated link is recognised
            // even when all the slots are taken. Only a further different link reaches the failure
            // below.
            if (inter_.id(g, s) == id)
                return;
            if (inter_.id(g, s) <= 0) {
                inter_.id(g, s) = id;
                inter_.weight(g, s) = w;
                inter_.order(g, s) = getorder(id);
                // Counts the slots filled over the whole ring, including positions that are not
                // channel cells.
                ++inter_.ndata;
                return;
            }
        }
        fail("in pushToArray: size of 20 is too small. ");
    }

    void mapping() {
        auto &in = inter_;
        const int nx = child_.ixrt, ny = child_.jxrt;
        // The widths are taken in long long because the bounds may be large and of opposite sign.
        const long long wi = static_cast<long long>(in.iend) - in.istart + 1,
                        wj = static_cast<long long>(in.jend) - in.jstart + 1;
        if (wi <= 0 || wj <= 0)
            fail("the child grid " + nlst_.FULLDOM_CHILD_F +
                 " does not map onto the parent grid (empty window)");
        // Equivalent to wi * wj > kMaxWindowCells, with wj known to be positive from the test
        // above. A window of 20000 by 20000 is refused, since 268435456 / 20000 is 13421.
        if (wi > kMaxWindowCells / wj)
            fail("the parent window of " + std::to_string(wi) + " by " + std::to_string(wj) +
                 " cells is too large to hold: check DXKM = " + num(nlst_.DXKM) +
                 " of namelist.nesting against the child grid " + nlst_.FULLDOM_CHILD_F);
        in.parentRing.assign(static_cast<std::size_t>(wi * wj), -999.0f);
        // The reach table must be loaded before any link is pushed, because pushtoarray looks up
        // the order at once.
        read_p_link();
        // The ring, counter-clockwise from the south-west corner.
        std::vector<std::pair<int, int>> ring;
        // Each side leaves out the corners already passed. A 4 by 3 grid gives 4 + 2 + 3 + 1 = 10
        // positions. Consecutive positions are touching cells, which is what lets searchorder
        // treat k - t and k + t as neighbours.
        for (int i = 1; i <= nx; ++i)
            ring.emplace_back(i, 1);
        for (int j = 2; j <= ny; ++j)
            ring.emplace_back(nx, j);
        for (int i = nx - 1; i >= 1; --i)
            ring.emplace_back(i, ny);
        for (int j = ny - 1; j >= 2; --j)
            ring.emplace_back(1, j);
        in.gridNum = static_cast<int>(ring.size());
        for (auto *v : {&in.ci_grid, &in.cj_grid, &in.pi_grid, &in.pj_grid})
            v->assign(ring.size(), 0);
        in.cOrder.assign(ring.size(), -999);
        for (int k = 1; k <= in.gridNum; ++k) {
            const auto [i, j] = ring[static_cast<std::size_t>(k - 1)];
            int pi = 0, pj = 0;
            // lltoij stands first so that pi and pj are compared only when it has set them. The
            // range test also protects ring_at below, which does not check its indices.
            if (!lltoij(child_.lat(i, j), child_.lon(i, j), pi, pj) || pi < in.istart ||
                pi > in.iend || pj < in.jstart || pj > in.jend) {
                std::cout << " 999" << std::endl;
                std::cerr << " the child edge cell (" << i << ", " << j
                          << ") lies outside the parent window" << std::endl;
                // This covers the whole ring: one edge cell outside the window ends the run,
                // whether or not it is a channel cell.
                std::exit(tools_common::kStopCode);
            }
            const auto q = static_cast<std::size_t>(k - 1);
            in.ci_grid[q] = i;
            in.cj_grid[q] = j;
            in.pi_grid[q] = pi;
            in.pj_grid[q] = pj;
            in.cOrder[q] = child_.streamorder(i, j);
            // Several child cells can fall in one parent cell, and the last one overwrites the
            // others. That does no harm, because the value is only tested for its sign; the full
            // list of positions is kept in at_cell.
            in.ring_at(pi, pj) = static_cast<float>(k);
        }
        // Link collection from the polygon weight file.
        const auto n = static_cast<std::size_t>(in.gridNum) * kSlots;
        // An id of 0 marks a free slot and an order of -999 ends the scan in matches, so these
        // fill values must stay at 0 or below.
        in.slotId.assign(n, 0);
        in.slotWeight.assign(n, 0.0f);
        in.slotOrder.assign(n, -999);
        in.ndata = 0;
        say(ListRecord() << "before, call get_dimensionNHD ");
        const auto &f = nlst_.NHD_MAP_F;
        int ndata = 0, npid = 0;
        {
            auto nc = tavren::NcFile::try_open(f);
            if (!nc)
                fail("In get_dimensionNDH() - Problem opening mapping (" + f + ")");
            const auto p = nc->inq_dimlen("polyid");
            if (!p) {
                say(ListRecord() << "nf_inq_dimid:  polyid");
                fail("In get_dimension() - nf_inq_dimid:  polyid (" + f + ")");
            }
            const auto d = nc->inq_dimlen("data");
            if (!d) {
                say(ListRecord() << "nf_inq_dimid:  data");
                fail("In get_file_dimension() - nf_inq_dimid:  data (" + f + ")");
            }
            npid = static_cast<int>(*p);
            ndata = static_cast<int>(*d);
        }
        say(ListRecord() << "ndata, npid =" << ndata << npid);
        const auto weight = get1d_real8(f, "regridweight");
        const auto polyid = eio::get1d_int(f, "polyid");
        const auto overlaps = eio::get1d_int(f, "overlaps");
        const auto i_index = eio::get1d_int(f, "i_index");
        const auto j_index = eio::get1d_int(f, "j_index");
        // The loops below index these arrays by polygon and by entry without further checks, so
        // their lengths must agree with the dimensions first.
        if (static_cast<int>(polyid.size()) != npid || static_cast<int>(overlaps.size()) != npid ||
            static_cast<int>(weight.size()) != ndata || static_cast<int>(i_index.size()) != ndata ||
            static_cast<int>(j_index.size()) != ndata)
            fail("the polygon weight file " + f +
                 ": polyid and overlaps must hold polyid values, regridweight, i_index and "
                 "j_index data values");
        // Each polygon takes exactly its overlaps entries, in order, so the
        // counts must be whole and cover the data dimension.
        long long total = 0;
        for (std::size_t p = 0; p < overlaps.size(); ++p) {
            if (overlaps[p] < 0)
                fail("the polygon weight file " + f + ": overlaps element " +
                     std::to_string(p + 1) + " is negative (" + std::to_string(overlaps[p]) + ")");
            total += overlaps[p];
        }
        // Together with the length test this keeps the running index e within the data arrays, and
        // it ensures that no entry is left over.
        if (total != ndata)
            fail("the polygon weight file " + f + ": its overlaps add up to " +
                 std::to_string(total) + " entries, not the " + std::to_string(ndata) +
                 " of dimension data");
        eio::require_finite_var(f, "regridweight");
        // Ring positions by parent cell, in increasing position.
        std::unordered_map<long long, std::vector<int>> at_cell;
        // Packs both indices into one number, i in the upper 32 bits and j in the lower; (2, 3)
        // becomes 8589934595. The mask is needed because a negative j would otherwise spread its
        // sign bits over the part that holds i.
        auto key = [](int i, int j) {
            return (static_cast<long long>(i) << 32) ^ (j & 0xffffffffLL);
        };
        for (int g = 1; g <= in.gridNum; ++g)
            at_cell[key(in.pi_grid[static_cast<std::size_t>(g - 1)],
                        in.pj_grid[static_cast<std::size_t>(g - 1)])]
                .push_back(g);
        // e runs on across polygons and is not reset. With overlaps 2, 0, 3 the first polygon
        // takes entries 0 and 1, the second none and the third 2 to 4. Both loops must therefore
        // step over skipped entries too, as the increment in the loop head does.
        std::size_t e = 0;
        for (int p = 0; p < npid; ++p) {
            for (int o = 0; o < overlaps[static_cast<std::size_t>(p)]; ++o, ++e) {
                const int ii = i_index[e], jj = j_index[e];
                // The window test has to precede ring_at, since entries of the weight file may
                // name parent cells anywhere.
                if (ii < in.istart || ii > in.iend || jj < in.jstart || jj > in.jend)
                    continue;
                // A negative value means that no child edge cell lies in this parent cell, so its
                // polygons are of no use here.
                if (in.ring_at(ii, jj) < 0.0f)
                    continue;
                // An identifier of 0 or less would count as an empty slot
                // and be lost from the mapping.
                if (polyid[static_cast<std::size_t>(p)] <= 0)
                    fail("the polygon weight file " + f + ": polyid element " +
                         std::to_string(p + 1) + " is " +
                         std::to_string(polyid[static_cast<std::size_t>(p)]) +
                         ", not a link identifier (they are positive)");
                // Each ring position in this parent cell receives the link with the same weight.
                // The ring_at test has shown that the cell has a list, so the lookup adds no empty
                // one.
                for (const int g : at_cell[key(ii, jj)])
                    pushtoarray(g, polyid[static_cast<std::size_t>(p)],
                                static_cast<float>(weight[e]));
            }
        }
    }

    static std::vector<double> get1d_real8(const std::string &file, const char *var) {
        auto nc = tavren::NcFile::try_open(file);
        if (!nc) {
            say(ListRecord() << "failed to open the netcdf file: " << file);
            fail("In get1d_real8() - failed to open the netcdf file.");
        }
        if (!nc->has_var(var)) {
            say(ListRecord() << "Read Variable Error file: " << file);
            say(ListRecord() << "Read Error: could not find " << var);
            fail("In get1d_real8() - failed to read netcdf varialbe name. ");
        }
        try {
            // The buffer takes its length from the variable itself; mapping compares it with the
            // data dimension afterwards.
            std::vector<double> v(nc->inq_var(var).size());
            nc->get_var(var, v);
            return v;
        } catch (const tavren::NcError &err) {
            fail(std::string("failed to read ") + var + " of " + file + ": " + err.what());
        }
    }

    // True when a link at ring position k has an order within ORDER_DIFF of the child order f, the
    // limit included. With ORDER_DIFF = 1 and f = 3, an order of 5 fails and an order of 4
    // matches. A position without links returns false at its first slot.
    bool matches(int f, int k) {
        for (int s = 1; s <= kSlots; ++s) {
            const int o = inter_.order(k, s);
            if (o <= 0)
                return false;
            if (std::abs(f - o) <= nlst_.ORDER_DIFF)
                return true;
        }
        return false;
    }

    // Returns the ring position whose links should feed the cell at k. Its own position wins if it
    // matches; otherwise the nearest match does, and at equal distance the lower position.
    int searchorder(int f, int k) {
        if (matches(f, k))
            return k;
        say(ListRecord() << "Warning: order does not match. Search neighbour grids.");
        for (int t = 1; t <= kNeighbours; ++t) {
            // The bounds keep both candidates within 1..gridNum, as the slot arrays need. From k =
            // 2 the search tries 1 and 3, and after that only higher positions.
            if (k - t >= 1 && matches(f, k - t))
                return k - t;
            if (k + t <= inter_.gridNum && matches(f, k + t))
                return k + t;
        }
        say(ListRecord() << "Warning: order does not match from neighbour grids. river node is ");
        say(ListRecord() << "k=" << k << " i=" << inter_.ci_grid[static_cast<std::size_t>(k - 1)]
                         << " j=" << inter_.cj_grid[static_cast<std::size_t>(k - 1)]
                         << "order=" << f);
        // Without a match the cell falls back on its own links, whatever their orders, so
        // output_file still writes them.
        return k;
    }

    void output_file() {
        std::vector<int> pnode, porder, corder, cindex;
        std::vector<float> weight;
        for (int g = 1; g <= inter_.gridNum; ++g) {
            const auto q = static_cast<std::size_t>(g - 1);
            // nodeIndex is -99 on edge cells that are not boundary channel cells, and those yield
            // no records.
            if (child_.nodeIndex(inter_.ci_grid[q], inter_.cj_grid[q]) < 1)
                continue;
            // s may be a neighbouring position. The links, their orders and their weights come
            // from s, while the child order and the index below stay those of g.
            const int s = searchorder(inter_.cOrder[q], g);
            for (int slot = 1; slot <= kSlots; ++slot) {
                // A position without links ends here at once and leaves its channel cell without a
                // record.
                if (inter_.id(s, slot) <= 0)
                    break;
                pnode.push_back(inter_.id(s, slot));
                porder.push_back(inter_.order(s, slot));
                corder.push_back(inter_.cOrder[q]);
                weight.push_back(inter_.weight(s, slot));
                // A 1-based position into ci_grid and cj_grid, which are written for the whole
                // ring so that a reader can find the child cell.
                cindex.push_back(g);
            }
        }
        std::cout << " create mapping.nc" << std::endl;
        // This count covers the slots of the whole ring and can differ from the length of the
        // ndata dimension, which counts the records written.
        say(ListRecord() << "ndata = " << inter_.ndata << "node=" << child_.nodeNum);
        say(ListRecord() << "inter%gridNum=" << inter_.gridNum);
        try {
            tavren::NcOutputFile out("mapping.nc", tavren::NcFormat::Classic);
            auto &nc = out.file();
            nc.def_dim("ndata", pnode.size());
            nc.def_dim("gridNum", static_cast<std::size_t>(inter_.gridNum));
            for (const char *v : {"PnodeId", "pOrder", "cOrder"})
                nc.def_var(v, tavren::NcType::Int, {"ndata"});
            nc.def_var("weight", tavren::NcType::Float, {"ndata"});
            nc.def_var("childIndex", tavren::NcType::Int, {"ndata"});
            nc.def_var("ci_grid", tavren::NcType::Int, {"gridNum"});
            nc.def_var("cj_grid", tavren::NcType::Int, {"gridNum"});
            // A classic netCDF file takes its definitions first, so the variables can be written
            // only after this call.
            nc.enddef();
            std::cout << " finish define nectdf variables." << std::endl;
            if (!pnode.empty()) {
                // Records of the unlimited dimension are written as slabs.
                const std::vector<std::size_t> start{0}, count{pnode.size()};
                nc.put_vara("PnodeId", start, count, pnode);
                nc.put_vara("pOrder", start, count, porder);
                nc.put_vara("cOrder", start, count, corder);
                nc.put_vara("weight", start, count, weight);
                nc.put_vara("childIndex", start, count, cindex);
            }
            nc.put_var("ci_grid", inter_.ci_grid);
            nc.put_var("cj_grid", inter_.cj_grid);
            // The commit follows the last write, so an error thrown by an earlier call skips it.
            out.commit();
        } catch (const tavren::NcError &err) {
            std::cerr << ' ' << err.what() << std::endl;
            plain::handle_err(err.status());
        }
    }

  private:
    Settings nlst_;
    Child child_;
    Inter inter_;
    std::vector<int> link_, order_;
    std::unordered_map<int, int> link_order_;
};

} // namespace

int main() {
    tools_common::start_tool();
    Settings s = readnamelist();
    // Needs the file name from readnamelist, and must fill in the projection values before the
    // settings move into the Mapper. s is not used after that.
    readmapinfo(s);
    Mapper m(std::move(s));
    m.init_child();
    m.mapping();
    m.output_file();
    return 0;
}
