// pondgen: a reservoir behind a dam at one node of the river network. Every
// cell of the dam's upstream basin below the top of the wall floods; the lake
// is repaired along the river, the dam and the cell below it placed, the
// lakes renumbered without gaps, and the results written: the routing-grid
// file's "LAKEGRID", "landuse", "CHANNELGRID" and "basn_msk" (in place),
// "lake_out.nc", one more line of "LAKEPARM.TBL", "LAKEPARM.nc", and the
// reports "fort.77" and "fort.99". Every file is written under a temporary
// name and all are renamed into place together once every write succeeded.
//   pondgen reservori_node thresh cell_area Fulldom_file
#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/functions1.hpp"
#include "tools/common/lakeparm_table.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace fs = std::filesystem;
namespace f1 = tools_common::functions1;
using tavren::ListRecord;
using tools_common::fail;

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

class Pondgen {
  public:
    Pondgen(int node0, float threshv, float cellarea, std::string infile1)
        : node0_(node0), threshv_(threshv), cellarea_(cellarea), infile1_(std::move(infile1)) {}

    void run() {
        inimodule();
        // The earlier lakes' table is checked against the grid before any
        // table sized by the lake ids is allocated.
        LakeTable table = read_lake_table();
        mklake();
        output(std::move(table));
    }

  private:
    struct LakeTable {
        std::vector<int> lake_id;
        std::vector<double> WeirL, OrificeE, LkArea, WeirC, OrificeC, OrificeA, WeirE, LkMxE;
        std::vector<float> lat, lon, ifd;
    };

    static constexpr int kNone = -999;
    std::size_t at(int i, int j) const { return static_cast<std::size_t>(j - 1) * ixrt_ + (i - 1); }
    bool on_grid(int i, int j) const { return i >= 1 && i <= ixrt_ && j >= 1 && j <= jxrt_; }
    std::size_t n0(int k) const { return static_cast<std::size_t>(k - 1); }
    // A node id with a record and a cell on the grid.
    bool valid(int k) const {
        return k >= 1 && k <= nodes_ && fromnode_[n0(k)] > 0 &&
               on_grid(nodexi_[n0(k)], nodeyi_[n0(k)]);
    }
    std::size_t cell(int k) const { return at(nodexi_[n0(k)], nodeyi_[n0(k)]); }

    void getnodes() {
        const std::string file = infile2_;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            fail("pondgen: the node list " + file +
                 " does not exist (the dam node cannot be found)");
        struct Rec {
            int i, j, to, id;
        };
        std::vector<Rec> recs;
        // The node tables are indexed by id, and every node is a channel cell
        // of the grid: an id above the grid's cell count is no node of it.
        const long long cells = static_cast<long long>(ixrt_) * jxrt_;
        {
            std::ifstream in(file);
            tavren::FreeFormatReader r(in, file);
            // One record per line: a line short of an item is a read error,
            // never completed from the next line (which would shift every
            // following record); what follows the fourth item is not read.
            while (r.more_records()) {
                const long line_no = r.line_number();
                const std::string where =
                    "pondgen: " + file + ", line " + std::to_string(line_no) + ": ";
                std::istringstream line(r.read_line());
                tavren::FreeFormatReader lr(line);
                Rec rec{};
                const std::string short_line =
                    "the line holds fewer than the four integers i, j, downstream node, node id";
                try {
                    if (!lr.read(rec.i, rec.j, rec.to, rec.id))
                        fail(where + short_line);
                } catch (const tavren::TextReadError &e) {
                    if (e.kind() == tavren::TextReadError::Kind::end_of_file)
                        fail(where + short_line);
                    fail(where + tools_common::line_read_reason(e));
                }
                if (rec.id < 1)
                    fail(where + "node id " + std::to_string(rec.id) + " is below 1");
                if (rec.id > cells)
                    fail(where + "node id " + std::to_string(rec.id) + " is above the " +
                         std::to_string(cells) + " cells of the grid of " + infile1_);
                recs.push_back(rec);
            }
        }
        int maxv = 0;
        for (const auto &rec : recs)
            maxv = std::max(maxv, rec.id);
        say(ListRecord() << "Nodes = " << static_cast<int>(recs.size()) << "maxv = " << maxv);
        say(ListRecord() << "check NOdes from inFile2 , Nodes = " << static_cast<int>(recs.size()));
        nodes_ = std::max(static_cast<int>(recs.size()), maxv);
        for (auto *t : {&nodexi_, &nodeyi_, &tonode_, &fromnode_})
            t->assign(static_cast<std::size_t>(nodes_), kNone);
        for (const auto &rec : recs) {
            nodexi_[n0(rec.id)] = rec.i;
            nodeyi_[n0(rec.id)] = rec.j;
            tonode_[n0(rec.id)] = rec.to;
            fromnode_[n0(rec.id)] = rec.id;
        }
        say(ListRecord() << "nodes = " << nodes_);
    }

    void inimodule() {
        f1::get_dim(infile1_, ixrt_, jxrt_);
        const auto n = static_cast<std::size_t>(ixrt_) * jxrt_;
        height_.resize(n);
        latitude_.resize(n);
        longitude_.resize(n);
        basn_msk_.resize(n);
        lakegrid_.resize(n);
        channelgrid_.resize(n);
        landuse_.resize(n);
        getnodes();
        f1::readrt2d_real("TOPOGRAPHY", height_, ixrt_, jxrt_, infile1_, true);
        f1::readrt2d_real("LATITUDE", latitude_, ixrt_, jxrt_, infile1_, true);
        f1::readrt2d_real("LONGITUDE", longitude_, ixrt_, jxrt_, infile1_, true);
        f1::readrt2d_int("basn_msk", basn_msk_, ixrt_, jxrt_, infile1_, true);
        f1::readrt2d_int("LAKEGRID", lakegrid_, ixrt_, jxrt_, infile1_, true);
        f1::readrt2d_int("CHANNELGRID", channelgrid_, ixrt_, jxrt_, infile1_, true);
        f1::readrt2d_int("landuse", landuse_, ixrt_, jxrt_, infile1_, true);
        // Every cell's terrain is compared with the wall and enters the volume.
        for (int j = 1; j <= jxrt_; ++j)
            for (int i = 1; i <= ixrt_; ++i)
                if (!std::isfinite(height_[at(i, j)])) {
                    // The cell as the file counts it: its rows are stored north first.
                    const std::string x = std::to_string(i), y = std::to_string(jxrt_ - j + 1);
                    std::ostringstream v;
                    v << height_[at(i, j)];
                    fail("pondgen: \"TOPOGRAPHY\" in \"" + infile1_ + "\": " + v.str() +
                         " at cell (" + x + ", " + y + ") (x " + x + ", y " + y +
                         "), not a finite number");
                }
        nlakes_ = 0;
        for (const int v : lakegrid_)
            nlakes_ = std::max(nlakes_, v);
        bool found = false;
        for (int k = 1; k <= nodes_; ++k)
            if (fromnode_[n0(k)] == node0_) {
                node0x_ = nodexi_[n0(k)];
                node0y_ = nodeyi_[n0(k)];
                found = true;
            }
        say(ListRecord() << "node0x = " << node0x_ << "node0y = " << node0y_ << "node0=" << node0_);
        if (!found || !on_grid(node0x_, node0y_))
            fail("pondgen: the dam node " + std::to_string(node0_) +
                 " has no cell on the grid of " + infile1_ + " in " + infile2_);
        // The dam cell's position goes into the lake tables.
        for (const auto &[var, v] : {std::pair{"LATITUDE", &latitude_}, {"LONGITUDE", &longitude_}})
            if (!std::isfinite((*v)[at(node0x_, node0y_)]))
                fail("pondgen: " + infile1_ + ": " + var + " at the dam cell (" +
                     std::to_string(node0x_) + ", " + std::to_string(node0y_) +
                     ") is not a finite number");
        wallh_ = threshv_ + height_[at(node0x_, node0y_)];
        if (!std::isfinite(wallh_))
            fail("pondgen: the top of the wall, " + std::to_string(threshv_) +
                 " above the dam cell's terrain, is not a finite number");
        height_[at(node0x_, node0y_)] = wallh_;
    }

    // Sets the working mask to value on every cell of basin id b.
    void mark_basin(int b, int value) {
        const auto it = basin_cells_.find(b);
        if (it == basin_cells_.end())
            return;
        for (const auto c : it->second)
            basn_msk_tmp_[c] = value;
    }

    // Marks the basins of k's downstream chain when it reaches the dam or a
    // marked node, from the chain's end back up to k.
    void findseg(int k) {
        std::vector<int> path{k};
        int flag = -1;
        for (;;) {
            const int cur = path.back();
            const int c = tonode_[n0(cur)];
            if (c == node0_) {
                flag = node0_;
                const int m = basn_msk_[cell(cur)], w = basn_msk_[at(node0x_, node0y_)];
                mark_basin(m, node0_);
                mark_basin(w, node0_);
                say(ListRecord() << "in findSeg " << cur << node0_);
                say(ListRecord() << "basn_msk_tmp " << basn_msk_tmp_[cell(cur)] << m);
                break;
            }
            if (!valid(c)) {
                flag = -1;
                break;
            }
            if (basn_msk_tmp_[cell(c)] > 0) {
                flag = basn_msk_tmp_[cell(c)];
                mark_basin(basn_msk_[cell(cur)], flag);
                break;
            }
            if (static_cast<int>(path.size()) > nodes_)
                fail("pondgen: the node network of " + infile2_ + " loops through node " +
                     std::to_string(c));
            path.push_back(c);
        }
        if (flag > 0)
            for (std::size_t p = path.size() - 1; p-- > 0;)
                mark_basin(basn_msk_[cell(path[p])], flag);
    }

    void add_to_lake(std::size_t c) {
        lakegrid_[c] = nlakes_;
        lkarea_ += cellarea_ / 1000000.0f;
        channelgrid_[c] = -9999;
        volume_ += static_cast<double>((wallh_ - height_[c]) * cellarea_);
        landuse_[c] = 16;
        basn_msk_[c] = -9999;
    }

    bool repairable(int k, int &t) const {
        if (!valid(k) || fromnode_[n0(k)] == node0_)
            return false;
        t = tonode_[n0(k)];
        return valid(t) && lakegrid_[cell(k)] == nlakes_ && lakegrid_[cell(t)] != nlakes_;
    }

    void mklake() {
        nlakes_ += 1;
        volume_ = 0.0;
        lkarea_ = 0.0f;
        basn_msk_tmp_.assign(height_.size(), -1);
        for (std::size_t c = 0; c < basn_msk_.size(); ++c)
            basin_cells_[basn_msk_[c]].push_back(c);
        for (int i = 1; i <= nodes_; ++i) {
            if (!valid(i) || basn_msk_tmp_[cell(i)] >= 0 || i == node0_)
                continue;
            findseg(i);
        }
        fort99_ = ListRecord();
        for (const int v : basn_msk_tmp_)
            fort99_ << v;
        for (int j = 1; j <= jxrt_; ++j)
            for (int i = 1; i <= ixrt_; ++i) {
                const auto c = at(i, j);
                if (basn_msk_tmp_[c] > 0 && wallh_ > height_[c]) {
                    lakegrid_[c] = nlakes_;
                    channelgrid_[c] = -9999;
                    landuse_[c] = 16;
                    basn_msk_[c] = -9999;
                    lkarea_ += cellarea_ / 1000000.0f;
                    volume_ += static_cast<double>((wallh_ - height_[c]) * cellarea_);
                }
            }
        // Repair: a lake node whose downstream node lies outside the lake pulls
        // the next one or two node cells in.
        for (int i = 1; i <= nodes_; ++i) {
            int t = 0;
            if (!repairable(i, t))
                continue;
            say(ListRecord() << "step 1 find a broken lake, fix  ....." << fromnode_[n0(i)]
                             << tonode_[n0(t)] << node0_);
            add_to_lake(cell(t));
            int c = 0;
            if (repairable(t, c)) {
                say(ListRecord() << "step 2 find a broken lake, fix  ....." << fromnode_[n0(t)]
                                 << tonode_[n0(c)] << node0_);
                add_to_lake(cell(c));
            }
        }
        const auto dam = at(node0x_, node0y_);
        lakegrid_[dam] = -9999;
        channelgrid_[dam] = nlakes_;
        basn_msk_[dam] = basn_msk_tmp_[dam];
        const int d = tonode_[n0(node0_)];
        if (valid(d)) {
            const auto below = cell(d);
            lakegrid_[below] = -9999;
            basn_msk_[below] = basn_msk_tmp_[below];
            channelgrid_[below] = 0;
        } else {
            say(ListRecord() << "Warning: the dam node " << node0_
                             << " has no downstream node; the cell below the dam is left as it is");
        }
        // A lake of no cell has no place in the grid, yet its row and the
        // dam's CHANNELGRID would still name it, out of step with LAKEPARM.nc
        // (which the renumbering writes without it).
        if (std::find(lakegrid_.begin(), lakegrid_.end(), nlakes_) == lakegrid_.end()) {
            std::ostringstream wall, top;
            wall << threshv_;
            top << wallh_;
            fail("pondgen: the wall of height " + wall.str() + " at the dam node " +
                 std::to_string(node0_) + " floods no cell of its basin in " + infile1_ +
                 " (the top of the wall, at " + top.str() +
                 ", is not above the terrain of any cell upstream of the dam); no lake is made");
        }
        say(ListRecord() << "lake volume for lake " << nlakes_ << static_cast<float>(volume_)
                         << "m^3");
        cleanlake();
    }

    void cleanlake() {
        lmask_.assign(static_cast<std::size_t>(nlakes_), -999);
        for (const int v : lakegrid_)
            if (v > 0)
                lmask_[n0(v)] = v;
        int g = 0;
        for (int n = 1; n <= nlakes_; ++n) {
            if (lmask_[n0(n)] < 0) {
                if (g == 0)
                    g = n;
            } else if (g > 0) {
                lmask_[n0(g)] = n;
                for (auto &v : lakegrid_)
                    if (v == n)
                        v = g;
                ++g;
            }
        }
        cnlakes_ = g > 0 ? g - 1 : nlakes_;
    }

    // --- outputs: written under temporary names, renamed together ------------

    std::vector<int> north_first(const std::vector<int> &f) const {
        std::vector<int> out(f.size());
        for (int r = 1; r <= jxrt_; ++r)
            for (int i = 1; i <= ixrt_; ++i)
                out[static_cast<std::size_t>(r - 1) * ixrt_ + (i - 1)] = f[at(i, jxrt_ - r + 1)];
        return out;
    }

    void output(LakeTable table) {
        // Everything that can end the tool is read or checked first: no
        // temporary exists yet. That includes the targets themselves: one
        // that cannot be renamed over (a directory of that name) would stop
        // the renames halfway, with the files before it already replaced.
        const std::string targets[] = {"lake_out.nc",  infile1_,  "LAKEPARM.nc",
                                       "LAKEPARM.TBL", "fort.77", "fort.99"};
        tools_common::require_replaceable(
            {targets[0], targets[1], targets[2], targets[3], targets[4], targets[5]}, "pondgen");
        std::vector<std::string> replaced;
        try {
            // fort.99 and fort.77, the reports; each write checked to its close.
            auto fort99 = std::make_unique<tavren::OutputFile>("fort.99");
            fort99->write_text(fort99_.str() + '\n');
            auto fort77 = std::make_unique<tavren::OutputFile>("fort.77");
            fort77->write_text(
                (ListRecord() << "lake volume for lake " << nlakes_ << static_cast<float>(volume_)
                              << "m^3, area km^2 ")
                    .str() +
                '\n' + (ListRecord() << nlakes_ << static_cast<float>(volume_) << lkarea_).str() +
                '\n');
            // lake_out.nc, south first.
            tavren::NcOutputFile lake_out("lake_out.nc");
            {
                auto &f = lake_out.file();
                f.def_dim("west_east", static_cast<std::size_t>(ixrt_));
                f.def_dim("south_north", static_cast<std::size_t>(jxrt_));
                f.def_dim("nodes", static_cast<std::size_t>(nodes_));
                for (const char *v : {"topography", "latitude", "longitude"})
                    f.def_var(v, tavren::NcType::Float, {"south_north", "west_east"});
                for (const char *v : {"basn_msk", "LAKEGRID", "landuse", "CHANNELGRID"})
                    f.def_var(v, tavren::NcType::Int, {"south_north", "west_east"});
                f.enddef();
                f.put_var("topography", height_);
                f.put_var("latitude", latitude_);
                f.put_var("longitude", longitude_);
                f.put_var("basn_msk", basn_msk_);
                f.put_var("LAKEGRID", lakegrid_);
                f.put_var("landuse", landuse_);
                f.put_var("CHANNELGRID", channelgrid_);
            }
            // The routing-grid file, its four fields north first.
            tavren::NcUpdateFile grid(infile1_);
            grid.file().put_var("LAKEGRID", north_first(lakegrid_));
            grid.file().put_var("landuse", north_first(landuse_));
            grid.file().put_var("CHANNELGRID", north_first(channelgrid_));
            grid.file().put_var("basn_msk", north_first(basn_msk_));
            // The lake tables.
            auto tbl = lake_tbl_out();
            tavren::NcOutputFile nc("LAKEPARM.nc", tavren::NcFormat::Classic);
            lake_nc_out(nc.file(), std::move(table));
            // Every write succeeded: all files into place.
            lake_out.commit();
            replaced.push_back(lake_out.target());
            grid.commit();
            replaced.push_back(grid.target());
            nc.commit();
            replaced.push_back(nc.target());
            tbl->commit();
            replaced.push_back(tbl->target());
            fort77->commit();
            replaced.push_back(fort77->target());
            fort99->commit();
        } catch (const std::exception &e) {
            fail("pondgen: failed to write the results (" + tools_common::replaced_state(replaced) +
                 "): " + e.what());
        }
    }

    std::unique_ptr<tavren::OutputFile> lake_tbl_out() {
        const std::string file = "LAKEPARM.TBL";
        auto out = std::make_unique<tavren::OutputFile>(file);
        std::error_code ec;
        const bool exists = fs::exists(file, ec);
        // The earlier lines as they are; a last line without its line end (a
        // table edited by hand) gets one, or the new row would be glued onto it.
        bool ends_open = false;
        if (exists) {
            fs::copy_file(file, out->temporary(), fs::copy_options::overwrite_existing);
            std::ifstream old(file, std::ios::binary | std::ios::ate);
            if (!old)
                throw std::runtime_error("cannot read " + file);
            if (old.tellg() > 0) {
                old.seekg(-1, std::ios::end);
                char last = '\n';
                if (!old.get(last))
                    throw std::runtime_error("cannot read " + file);
                ends_open = last != '\n';
            }
        }
        std::ofstream os(out->temporary(), std::ios::app);
        const std::string header = tools_common::lakeparm_header();
        if (!exists)
            os << header << '\n';
        else if (ends_open)
            os << '\n';
        std::cout << " file head is ........." << '\n' << header << '\n';
        tools_common::LakeRow row;
        row.lake = nlakes_;
        row.LkArea = lkarea_;
        row.LkMxH = threshv_;
        row.WeirC = 0.4f;
        row.WeirL = 5000.0f;
        row.WeirH = threshv_ - 1.0f;
        row.OrificeC = 0.1f;
        row.OrificeA = 1.0f;
        row.OrificeE = threshv_ / 6.0f;
        row.lat = latitude_[at(node0x_, node0y_)];
        row.lon = longitude_[at(node0x_, node0y_)];
        row.elevation = wallh_;
        os << tools_common::lakeparm_line(row) << '\n';
        os.close();
        if (!os)
            throw std::runtime_error("failed to write " + file);
        return out;
    }

    // The earlier lakes of "LAKEPARM.nc", read before any output is opened.
    LakeTable read_lake_table() {
        const std::string file = "LAKEPARM.nc";
        std::error_code ec;
        const bool exists = fs::exists(file, ec);
        // The earlier lakes 1 .. the grid's highest id: a table of another
        // length would lose or misplace lakes. Checked before the arrays
        // are sized by that id.
        const auto earlier = static_cast<std::size_t>(nlakes_);
        if (exists) {
            int len = 0;
            tools_common::get_file_dimension0(file, "nlakes", len);
            if (static_cast<std::size_t>(len) != earlier)
                fail("pondgen: " + file + " holds " + std::to_string(len) + " lakes, the grid " +
                     std::to_string(earlier) + " before the new one");
        } else if (earlier > 0) {
            fail("pondgen: no " + file + " for the " + std::to_string(earlier) +
                 " lakes already in the grid");
        }
        if (nlakes_ == INT_MAX)
            fail("pondgen: LAKEGRID of " + infile1_ + " holds the lake id " +
                 std::to_string(nlakes_) + ", which leaves no id for a new lake");
        const std::size_t n = earlier + 1;
        LakeTable t;
        t.lake_id.resize(n);
        for (auto *v : {&t.WeirL, &t.OrificeE, &t.LkArea, &t.WeirC, &t.OrificeC, &t.OrificeA,
                        &t.WeirE, &t.LkMxE})
            v->resize(n);
        for (auto *v : {&t.lat, &t.lon, &t.ifd})
            v->resize(n);
        auto &[lake_id, WeirL, OrificeE, LkArea, WeirC, OrificeC, OrificeA, WeirE, LkMxE, lat, lon,
               ifd] = t;
        if (exists && earlier > 0) {
            auto part = [&](auto &v) { return std::span(v.data(), earlier); };
            tools_common::get_1d_netcdf_real8(file, "WeirL", part(WeirL));
            tools_common::get_1d_netcdf_real8(file, "OrificeE", part(OrificeE));
            tools_common::get_1d_netcdf_real8(file, "LkArea", part(LkArea));
            tools_common::get_1d_netcdf_int(file, "lake_id", part(lake_id));
            tools_common::get_1d_netcdf_real8(file, "WeirC", part(WeirC));
            tools_common::get_1d_netcdf_real8(file, "OrificeC", part(OrificeC));
            tools_common::get_1d_netcdf_real8(file, "OrificeA", part(OrificeA));
            tools_common::get_1d_netcdf_real(file, "lat", part(lat));
            tools_common::get_1d_netcdf_real(file, "lon", part(lon));
            tools_common::get_1d_netcdf_real8(file, "WeirE", part(WeirE));
            tools_common::get_1d_netcdf_real8(file, "LkMxE", part(LkMxE));
            tools_common::get_1d_netcdf_real(file, "ifd", part(ifd));
        }
        return t;
    }

    void lake_nc_out(tavren::NcFile &f, LakeTable t) {
        const auto n = static_cast<std::size_t>(nlakes_);
        auto &[lake_id, WeirL, OrificeE, LkArea, WeirC, OrificeC, OrificeA, WeirE, LkMxE, lat, lon,
               ifd] = t;
        const std::size_t k = n - 1;
        WeirL[k] = 5000.0f;
        LkArea[k] = lkarea_;
        WeirC[k] = 0.4f;
        OrificeC[k] = 0.1f;
        OrificeA[k] = 1.0f;
        OrificeE[k] = threshv_ / 6.0f;
        WeirE[k] = threshv_;
        LkMxE[k] = threshv_;
        lat[k] = latitude_[at(node0x_, node0y_)];
        lon[k] = longitude_[at(node0x_, node0y_)];
        ifd[k] = wallh_;
        lake_id[k] = nlakes_;
        if (nlakes_ != cnlakes_ && cnlakes_ > 0)
            for (int i = 1; i <= cnlakes_; ++i) {
                const int j = lmask_[n0(i)];
                if (j == i)
                    continue;
                for (auto *v :
                     {&WeirL, &OrificeE, &LkArea, &WeirC, &OrificeC, &OrificeA, &WeirE, &LkMxE})
                    (*v)[n0(i)] = (*v)[n0(j)];
                for (auto *v : {&lat, &lon, &ifd})
                    (*v)[n0(i)] = (*v)[n0(j)];
                lake_id[n0(i)] = i;
            }
        const auto m = static_cast<std::size_t>(cnlakes_);
        f.def_dim("nlakes", m);
        f.def_var("lake_id", tavren::NcType::Int, {"nlakes"});
        for (const char *v :
             {"WeirL", "OrificeE", "LkArea", "WeirC", "OrificeC", "OrificeA", "WeirE", "LkMxE"})
            f.def_var(v, tavren::NcType::Double, {"nlakes"});
        for (const char *v : {"lat", "lon", "ifd"})
            f.def_var(v, tavren::NcType::Float, {"nlakes"});
        f.enddef();
        if (m == 0)
            return;
        auto first = [m](const auto &v) {
            return std::vector<typename std::decay_t<decltype(v)>::value_type>(
                v.begin(), v.begin() + static_cast<long>(m));
        };
        f.put_var("lake_id", first(lake_id));
        const std::pair<const char *, std::vector<double> *> d[] = {
            {"WeirL", &WeirL}, {"OrificeE", &OrificeE}, {"LkArea", &LkArea},
            {"WeirC", &WeirC}, {"OrificeC", &OrificeC}, {"OrificeA", &OrificeA},
            {"WeirE", &WeirE}, {"LkMxE", &LkMxE}};
        for (const auto &[name, v] : d)
            f.put_var(name, first(*v));
        const std::pair<const char *, std::vector<float> *> r[] = {
            {"lat", &lat}, {"lon", &lon}, {"ifd", &ifd}};
        for (const auto &[name, v] : r)
            f.put_var(name, first(*v));
    }

    int node0_;
    float threshv_, cellarea_;
    std::string infile1_, infile2_ = "maskedNode.txt";
    int ixrt_ = 0, jxrt_ = 0, nodes_ = 0, node0x_ = 0, node0y_ = 0, nlakes_ = 0, cnlakes_ = 0;
    float wallh_ = 0, lkarea_ = 0;
    double volume_ = 0;
    std::vector<float> height_, latitude_, longitude_;
    std::vector<int> basn_msk_, lakegrid_, channelgrid_, landuse_, basn_msk_tmp_, nodexi_, nodeyi_,
        tonode_, fromnode_, lmask_;
    std::unordered_map<int, std::vector<std::size_t>> basin_cells_;
    ListRecord fort99_;
};

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    if (argc - 1 != 4) {
        std::cout << " Usage: pondgen.exe reservori_node thresh cell_area Fulldom_file"
                  << std::endl;
        tools_common::stop_with_code(tools_common::kStopCode);
    }
    const int node = tools_common::read_int_arg(argv[1], 1);
    const float thresh = tools_common::read_real_arg(argv[2], 2);
    const float area = tools_common::read_real_arg(argv[3], 3);
    // A wall of no height holds no water, and a cell of no area (or a
    // negative one) gives the lake a negative or zero area and volume.
    if (!(thresh > 0.0f))
        fail("pondgen: argument 2, the wall height thresh " +
             std::string(tavren::trim_trailing(argv[2])) + ", is not above 0");
    if (!(area > 0.0f))
        fail("pondgen: argument 3, the cell area cell_area " +
             std::string(tavren::trim_trailing(argv[3])) + ", is not above 0");
    const std::string file(tavren::trim_trailing(argv[4]));
    std::cout << " input file1 : " << file << "\n input file2 : maskedNode.txt\n";
    Pondgen(node, thresh, area, file).run();
    return 0;
}
