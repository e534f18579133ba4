// rivergeom: the stream-geometry file (channel width and depth on the channel
// cells of the routing grid) from river points exported from a shape file.
// Points are averaged per routing cell, cell means per basin onto one
// representative channel cell; with a segment file, missing values are filled
// along the channel network and made to grow downstream.
//   rivergeom shapeFileIn FulldomIn geoFileIn outFile dxrt [seg_info.nc]
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"
#include "tools/preparation/rivergeom/network_walks.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::ListRecord;
using tools_common::fail;

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

class RiverGeo {
  public:
    RiverGeo(std::string shape, std::string fulldom, std::string geo, std::string out, float dxrt,
             std::optional<std::string> seg)
        : shapefile_(std::move(shape)), fulldom_(std::move(fulldom)), outfile_(std::move(out)),
          seginfofile_(std::move(seg)) {
        map_.geo_file = std::move(geo);
        map_.dxkm = dxrt / 1000.0f;
    }

    void run() {
        ini();
        shape2model2();
        runsearch();
        output();
    }

  private:
    std::size_t at(int i, int j) const { return static_cast<std::size_t>(j - 1) * ixrt_ + (i - 1); }

    void ini() {
        tools_common::get_file_dimension0(fulldom_, "x", ixrt_);
        tools_common::get_file_dimension0(fulldom_, "y", jxrt_);
        say(ListRecord() << "ixrt, jxrt = " << ixrt_ << jxrt_);
        const auto n = static_cast<std::size_t>(ixrt_) * jxrt_;
        width2d_.assign(n, 0.0f);
        depth2d_.assign(n, 0.0f);
        width2d0_.assign(n, 0.0f);
        depth2d0_.assign(n, 0.0f);
        channelgrid_.assign(n, 0);
        basinmask_.assign(n, 0);
        require_vars(fulldom_, {"CHANNELGRID", "basn_msk"});
        // A grid of another shape would leave the fields unread: the run
        // would go on and write a useless file.
        require_grids(fulldom_, {"CHANNELGRID", "basn_msk"}, ixrt_, jxrt_);
        tools_common::readfulldom_int2d("CHANNELGRID", channelgrid_, ixrt_, jxrt_, fulldom_);
        tools_common::readfulldom_int2d("basn_msk", basinmask_, ixrt_, jxrt_, fulldom_);
        // The representative channel cell of each basin: its qualifying cell
        // in the northernmost row that has one, the easternmost there.
        // Kept by basin id: the ids need not be dense, and a table of the
        // largest id's length could exhaust the memory.
        nbasin_ = n ? *std::max_element(basinmask_.begin(), basinmask_.end()) : 0;
        nbasin_ = std::max(nbasin_, 0);
        rep_cell_.clear();
        for (int j = 1; j <= jxrt_; ++j)
            for (int i = 1; i <= ixrt_; ++i) {
                const int b = basinmask_[at(i, j)];
                if (channelgrid_[at(i, j)] >= -1 && b > 0)
                    rep_cell_[b] = {i, j};
            }
        getmapinfo();
    }

    static void require_grids(const std::string &file, std::initializer_list<const char *> vars,
                              int ix, int jx) {
        try {
            const auto f = tavren::NcFile::open(file);
            for (const char *v : vars)
                f.require_shape(v, {static_cast<std::size_t>(jx), static_cast<std::size_t>(ix)});
        } catch (const tavren::NcError &e) {
            fail(e.what());
        }
    }

    static void require_vars(const std::string &file, std::initializer_list<const char *> vars) {
        auto f = tavren::NcFile::try_open(file);
        if (!f)
            fail("cannot open " + file);
        for (const char *v : vars)
            if (!f->has_var(v))
                fail(file + " has no variable " + v);
    }

    void getmapinfo() {
        auto f = tavren::NcFile::try_open(map_.geo_file);
        if (!f)
            fail("cannot open the land-grid file " + map_.geo_file);
        auto real = [&](const char *name, float &v, bool required) {
            std::optional<std::vector<float>> a;
            try {
                a = f->get_att<float>(tavren::nc_global, name);
            } catch (const tavren::NcError &) {
            }
            if (a && !a->empty())
                v = a->front();
            else if (required)
                fail(map_.geo_file + " has no global attribute " + name);
        };
        real("TRUELAT1", map_.truelat1, true);
        real("TRUELAT2", map_.truelat2, true);
        real("CEN_LAT", map_.cen_lat, false);
        real("CEN_LON", map_.cen_lon, false);
        real("STAND_LON", map_.stand_lon, true);
        std::optional<std::vector<int>> mp;
        try {
            mp = f->get_att<int>(tavren::nc_global, "MAP_PROJ");
        } catch (const tavren::NcError &) {
        }
        const int code = mp && !mp->empty() ? mp->front() : 0;
        const char *codes[] = {"LC", "ME", "CE", "ST"};
        if (code < 1 || code > 4)
            fail(map_.geo_file + ": MAP_PROJ = " + std::to_string(code) +
                 " is none of 1 (LC), 2 (ME), 3 (CE), 4 (ST)");
        map_.project = codes[code - 1];
        say(ListRecord() << "map projection is " << map_.project);
        int ix = 0, jx = 0;
        tools_common::get_file_dimension0(map_.geo_file, "west_east", ix);
        tools_common::get_file_dimension0(map_.geo_file, "south_north", jx);
        say(ListRecord() << "ix, jx " << ix << jx);
        require_vars(map_.geo_file, {"XLAT_M", "XLONG_M"});
        std::vector<float> g(static_cast<std::size_t>(ix) * jx);
        // Every value sets the extent the points are placed in: a field that
        // was not read, or a value that is not a number, would leave it
        // meaningless.
        auto read = [&](const char *var) {
            if (!tools_common::get2d_real(var, g, ix, jx, map_.geo_file))
                fail(map_.geo_file + ": " + var + " cannot be read as a grid of " +
                     std::to_string(ix) + " x " + std::to_string(jx) + " values");
            try {
                f->require_finite(var, g);
            } catch (const tavren::NcError &e) {
                fail(e.what());
            }
        };
        read("XLAT_M");
        map_.lat1 = g.at(0);
        map_.maxlat = *std::max_element(g.begin(), g.end());
        map_.minlat = *std::min_element(g.begin(), g.end());
        read("XLONG_M");
        map_.lon1 = g.at(0);
        map_.maxlon = *std::max_element(g.begin(), g.end());
        map_.minlon = *std::min_element(g.begin(), g.end());
        say(ListRecord() << "lat0 , lon0 " << map_.lat1 << map_.lon1);
        say(ListRecord() << "maxlat, minlat " << map_.maxlat << map_.minlat);
        say(ListRecord() << "maxlon, minlon " << map_.maxlon << map_.minlon);
        if (map_.minlon < 0)
            map_.minlon += 360.0f;
        if (map_.maxlon < 0)
            map_.maxlon += 360.0f;
    }

    // The starting values of the representative cells: an earlier output of
    // the same name.
    void starting_values() {
        std::error_code ec;
        if (!fs::exists(outfile_, ec))
            return;
        auto f = tavren::NcFile::try_open(outfile_);
        // A file that cannot be opened as netCDF: the reader reports it and
        // fills the grids with -9999.0, which stays where no new value comes.
        for (const char *v : {"width2d", "depth2d"}) {
            if (!f)
                break;
            if (!f->has_var(v))
                continue;
            const auto dims = f->inq_var(v).dims;
            if (dims.size() != 2 || dims[0].len != static_cast<std::size_t>(jxrt_) ||
                dims[1].len != static_cast<std::size_t>(ixrt_))
                fail("the existing output " + outfile_ + " holds " + v +
                     " of another shape than the routing grid of " + fulldom_);
        }
        tools_common::get2d_real("width2d", width2d_, ixrt_, jxrt_, outfile_);
        tools_common::get2d_real("depth2d", depth2d_, ixrt_, jxrt_, outfile_);
        // The starting values enter the basin means.
        if (f) {
            try {
                for (const auto &[v, grid] :
                     {std::pair{"width2d", &width2d_}, std::pair{"depth2d", &depth2d_}})
                    if (f->has_var(v))
                        f->require_finite(v, *grid);
            } catch (const tavren::NcError &e) {
                fail(std::string("the existing output: ") + e.what());
            }
            f->close();
        }
    }

    void shape2model2() {
        const auto r = rivergeom::read_shape(shapefile_, nbasin_);
        starting_values();
        say(ListRecord() << "begin to check and map the shape lat, lon .... ");
        std::vector<int> counter(width2d_.size(), 0);
        for (int k = 0; k < r.num_features; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            const auto [first, last] = rivergeom::feature_points(r, k);
            for (long long p = first; p <= last; ++p) {
                const float la = r.lat[static_cast<std::size_t>(p - 1)];
                const float lo = r.lon[static_cast<std::size_t>(p - 1)];
                int i = 0, j = 0;
                if (!rivergeom::place_point(map_, ixrt_, jxrt_, la, lo, i, j))
                    continue;
                const auto q = at(i, j);
                if (width2d0_[q] > 0)
                    say(ListRecord() << static_cast<int>(p) << la << lo << i << j << r.width[kk]
                                     << r.seg[2 * kk] << r.seg[2 * kk + 1]);
                const float n = static_cast<float>(counter[q]);
                width2d0_[q] = (width2d0_[q] * n + r.width[kk]) / (1 + n);
                depth2d0_[q] = (depth2d0_[q] * n + r.depth[kk]) / (1 + n);
                ++counter[q];
            }
        }
        std::fill(counter.begin(), counter.end(), 0);
        for (int j = 1; j <= jxrt_; ++j)
            for (int i = 1; i <= ixrt_; ++i) {
                const auto q = at(i, j);
                const int b = basinmask_[q];
                if (!(width2d0_[q] > 0 && b > 0))
                    continue;
                const auto rc = rep_cell_.find(b);
                if (rc == rep_cell_.end())
                    continue;
                const auto r = at(rc->second.first, rc->second.second);
                const float n = static_cast<float>(counter[r]);
                width2d_[r] = (width2d_[r] * n + width2d0_[q]) / (1 + n);
                ++counter[r];
                depth2d_[r] = (depth2d_[r] * n + depth2d0_[q]) / (1 + n);
            }
        say(ListRecord() << "end checking and mapping the shape lat, lon .... ");
    }

    // --- the network passes -------------------------------------------------

    bool on_grid(int k) const {
        const int i = chanxi_[static_cast<std::size_t>(k - 1)];
        const int j = chanyj_[static_cast<std::size_t>(k - 1)];
        return i >= 1 && i <= ixrt_ && j >= 1 && j <= jxrt_;
    }
    // The downstream node, or 0 for none (negative, 0 or past the nodes).
    int down(int a) const {
        const int t = tonode_[static_cast<std::size_t>(a - 1)];
        return t >= 1 && t <= nodes_ ? t : 0;
    }
    std::size_t cell(int k) const {
        return at(chanxi_[static_cast<std::size_t>(k - 1)],
                  chanyj_[static_cast<std::size_t>(k - 1)]);
    }
    static void fill(float &qa, float &qt) {
        if (qa <= 0 && qt > 0)
            qa = qt;
        else if (qt <= 0 && qa > 0)
            qt = qa;
    }
    static void raise(float qa, float &qt) {
        if (qa > 0 && qt > 0)
            qt = std::max(qa, qt);
    }
    // One step of a walk on the link a -> t: fill (width, depth), then, for the
    // raising walks, raise (width, depth). Nodes off the grid take no part.
    void step(int a, int t, bool raising) {
        if (!on_grid(a) || !on_grid(t))
            return;
        const auto qa = cell(a), qt = cell(t);
        fill(width2d_[qa], width2d_[qt]);
        fill(depth2d_[qa], depth2d_[qt]);
        if (raising) {
            raise(width2d_[qa], width2d_[qt]);
            raise(depth2d_[qa], depth2d_[qt]);
        }
    }
    // A walk from a to the outlet: the first step of every link going down,
    // then the second steps coming back up, as the recursive form does them.
    // A marked walk stops at a node visited before (after stepping into it).
    void walk(int a, bool marked, bool raising) {
        path_.clear();
        int cur = a;
        for (;;) {
            if (marked) {
                if (masksave_[static_cast<std::size_t>(cur - 1)])
                    break;
                masksave_[static_cast<std::size_t>(cur - 1)] = 1;
            }
            const int t = down(cur);
            if (t == 0)
                break;
            if (static_cast<int>(path_.size()) >= nodes_)
                fail("the channel network of " + *seginfofile_ + " holds a cycle through node " +
                     std::to_string(cur));
            step(cur, t, raising);
            path_.push_back(cur);
            cur = t;
        }
        for (auto it = path_.rbegin(); it != path_.rend(); ++it)
            step(*it, down(*it), raising);
    }

    // A cycle in the network is found before anything is written: the walks
    // would otherwise stop on it halfway, or the unmarked pass never end.
    void check_cycles() const {
        // 0 not seen, 1 on the current path, 2 known to reach an outlet.
        std::vector<char> state(static_cast<std::size_t>(nodes_), 0);
        std::vector<int> path;
        for (int a = 1; a <= nodes_; ++a) {
            path.clear();
            int cur = a;
            while (cur != 0 && state[static_cast<std::size_t>(cur - 1)] == 0) {
                state[static_cast<std::size_t>(cur - 1)] = 1;
                path.push_back(cur);
                cur = down(cur);
            }
            if (cur != 0 && state[static_cast<std::size_t>(cur - 1)] == 1)
                fail("the channel network of " + *seginfofile_ + " holds a cycle through node " +
                     std::to_string(cur));
            for (const int p : path)
                state[static_cast<std::size_t>(p - 1)] = 2;
        }
    }

    void runsearch() {
        // A named segment file was found to exist before the run began.
        if (!seginfofile_)
            return;
        const std::string &f = *seginfofile_;
        tools_common::get_file_dimension0(f, "n", nodes_);
        const auto n = static_cast<std::size_t>(nodes_);
        masksave_.assign(n, 0);
        tonode_.assign(n, 0);
        chanxi_.assign(n, 0);
        chanyj_.assign(n, 0);
        tools_common::get_1d_netcdf_int(f, "to_node", tonode_);
        tools_common::get_1d_netcdf_int(f, "chanxi", chanxi_);
        tools_common::get_1d_netcdf_int(f, "chanyj", chanyj_);
        say(ListRecord() << "move through river network to check river nodes ... ");
        say(ListRecord() << "nodes = " << nodes_);
        check_cycles();
        output0();
        for (int a = 1; a <= nodes_; ++a)
            if (!masksave_[static_cast<std::size_t>(a - 1)])
                walk(a, true, false);
        std::fill(masksave_.begin(), masksave_.end(), 0);
        for (int a = 1; a <= nodes_; ++a)
            walk(a, false, true);
        std::fill(masksave_.begin(), masksave_.end(), 0);
        for (int a = 1; a <= nodes_; ++a)
            if (!masksave_[static_cast<std::size_t>(a - 1)])
                walk(a, true, true);
    }

    // --- files -----------------------------------------------------------------

    // The grids into a temporary of file, renamed into place by the caller.
    std::unique_ptr<tavren::NcOutputFile>
    write_grids(const std::string &file,
                std::initializer_list<std::pair<const char *, const std::vector<float> *>> vars) {
        auto out = std::make_unique<tavren::NcOutputFile>(file, tavren::NcFormat::Classic);
        auto &nc = out->file();
        nc.def_dim("west_east", static_cast<std::size_t>(ixrt_));
        nc.def_dim("south_north", static_cast<std::size_t>(jxrt_));
        for (const auto &[name, grid] : vars)
            nc.def_var(name, tavren::NcType::Float, {"south_north", "west_east"});
        nc.enddef();
        for (const auto &[name, grid] : vars)
            nc.put_var(name, *grid);
        return out;
    }

    // Stops on a write failure; the temporaries are removed first (the stop
    // does not unwind).
    [[noreturn]] void write_failed(const std::string &file, const std::exception &e,
                                   bool org_replaced = false) {
        org_.reset();
        fail(std::string("failed to write ") + file + ": " + e.what() +
             (org_replaced ? " (" + org_name() + " already replaced)" : " (no file changed)"));
    }

    std::string org_name() const { return outfile_ + "org.nc"; }

    // The diagnostic grids as they stand before the network passes; the file
    // replaces its target together with the output, at the end.
    void output0() {
        try {
            org_ = write_grids(org_name(), {{"width2d", &width2d_},
                                            {"depth2d", &depth2d_},
                                            {"width2d0", &width2d0_},
                                            {"depth2d0", &depth2d0_}});
        } catch (const std::exception &e) {
            write_failed(org_name(), e);
        }
    }

    void output() {
        for (auto *g : {&width2d_, &depth2d_})
            for (auto &v : *g)
                if (v == 0.0f)
                    v = -99999.0f;
        // A target that cannot be renamed over (a directory of that name)
        // is found before the first rename.
        for (const auto &t : {outfile_, org_name()}) {
            std::error_code ec;
            if ((t == outfile_ || org_) && fs::is_directory(t, ec))
                write_failed(t, std::runtime_error("a directory of that name is in the way"));
        }
        std::unique_ptr<tavren::NcOutputFile> out;
        try {
            out = write_grids(outfile_, {{"width2d", &width2d_}, {"depth2d", &depth2d_}});
        } catch (const std::exception &e) {
            out.reset();
            write_failed(outfile_, e);
        }
        bool org_replaced = false;
        try {
            if (org_) {
                org_->commit();
                org_replaced = true;
            }
            out->commit();
        } catch (const std::exception &e) {
            out.reset();
            write_failed(org_replaced ? outfile_ : org_name(), e, org_replaced);
        }
    }

    std::string shapefile_, fulldom_, outfile_;
    std::optional<std::string> seginfofile_;
    rivergeom::MapInfo map_;
    int ixrt_ = 0, jxrt_ = 0, nbasin_ = 0, nodes_ = 0;
    std::vector<int> channelgrid_, basinmask_, tonode_, chanxi_, chanyj_, path_;
    // The representative channel cell (i, j) of each basin id that has one.
    std::unordered_map<int, std::pair<int, int>> rep_cell_;
    std::unique_ptr<tavren::NcOutputFile> org_;
    std::vector<char> masksave_;
    std::vector<float> width2d0_, depth2d0_, width2d_, depth2d_;
};

std::string trimmed(const char *s) {
    return std::string(tavren::trim_trailing(s));
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    const int narg = argc - 1;
    tools_common::print_narg(narg);
    if (narg < 5) {
        std::cout << " create the stream geometry on model domain from the shape file. \n"
                     " seg_info.nc is optional, it will move through the rivers to fill the "
                     "missed data. "
                  << std::endl;
        fail("Usage: shapeFileIn, FulldomIn, geoFileIn, outFile, dxrt(resolution of land routing "
             "grid in meters) seg_info.nc(option) ");
    }
    const float dxrt = tools_common::read_spacing_arg(argv[5], 5, "dxrt");
    std::optional<std::string> seg;
    if (narg == 6) {
        seg = trimmed(argv[6]);
        // A segment file named but absent (a typing error) would skip the
        // network fill without a word: only no sixth argument means none.
        std::error_code ec;
        if (!fs::is_regular_file(*seg, ec))
            fail("argument 6: the segment file " + *seg +
                 (fs::exists(*seg, ec) ? " is not a regular file" : " does not exist") +
                 "; no file changed");
    } else
        std::cout << " No seg_info file input ... " << std::endl;
    RiverGeo g(trimmed(argv[1]), trimmed(argv[2]), trimmed(argv[3]), trimmed(argv[4]), dxrt,
               std::move(seg));
    g.run();
    return 0;
}
