// Domains of every terrain kind, written by the domain writer and read back by
// the model's own readers at 1, 2 and 4 processes: the namelist
// (read_rt_nlst), the land grid, the routing grid and its channel network
// (getChanDim, read_routing_seq, mpp_read_chrouting_new), the reach table with
// its lakes and the reach-to-cell mapping (udmp_ini), the groundwater inputs
// and the channel parameter table.
//
// Evidence: what the readers hand each process is put back together over the
// whole grid (each cell by its owner) and checked as a network: flow codes
// point to strictly lower cells, every cell drains to the one outlet, the
// channel cells lead only through channel or lake cells to the outlet, stream
// orders follow Strahler's rule, reach `to` links form one tree, every lake is
// the outlet of exactly one reach, and the mapping lists every routing cell
// once. Wrong cells are counted over all processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/domain_writer.hpp"
#include "model/config/channel_node_types.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/io/module_HYDRO_io_chrouting.hpp"
#include "model/io/module_HYDRO_io_groundwater.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_vimo_chan_param_init_rt.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;
namespace dw = domain_writer;
namespace mpp = module_mpp_land;
namespace io = module_HYDRO_io;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;

namespace {

std::string trimmed(const std::string &s) {
    return std::string(tavren::trim_trailing(s));
}

// A directory shared by every process, made by the I/O process; kept (and
// named) when a test failed.
class Readback : public ::testing::Test {
  protected:
    void SetUp() override {
        mpp::mpp_land_init();
        int pid = static_cast<int>(::getpid());
        // Every process takes the I/O process's name for the directory.
        mpp::mpp_land_bcast_int1(pid);
        dir_ = fs::temp_directory_path() /
               ("tavren_domain_" + std::to_string(pid) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        old_ = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(old_);
        // Every process reaches the barrier before the directory goes.
        mpp::mpp_land_sync();
        if (mpp::my_id != mpp::io_id)
            return;
        if (HasFailure())
            std::cerr << "domain kept in " << dir_ << "\n";
        else
            fs::remove_all(dir_);
    }

    // Writes the domain on the I/O process and enters its directory on all.
    dw::Domain write(const dw::DomainParams &params) {
        if (mpp::my_id == mpp::io_id) {
            fs::remove_all(dir_);
            dw::write_domain(dir_.string(), params);
        }
        // Every process waits for the files before it reads them.
        mpp::mpp_land_sync();
        fs::current_path(dir_);
        return dw::make_domain(params);
    }

    fs::path dir_, old_;
};

int global_sum(int v) {
    mpp::sum_int1(v);
    return v;
}

// A whole routing grid from every process's own cells (sums of the owners'
// values over zeros elsewhere).
template <class T, class F> std::vector<T> whole_grid(const dw::Domain &d, F value) {
    std::vector<T> g(static_cast<std::size_t>(d.nxrt) * d.nyrt, T{});
    for (int j = mpp::js; j <= mpp::je; ++j)
        for (int i = mpp::is; i <= mpp::ie; ++i) {
            const int gi = mpp::local_startx_rt + i - 1, gj = mpp::local_starty_rt + j - 1;
            g[d.cell(gi, gj)] = value(i, j);
        }
    if constexpr (std::is_same_v<T, int>)
        mpp::sum_int1d(g, static_cast<int>(g.size()));
    else
        mpp::sum_real1d(g, static_cast<int>(g.size()));
    return g;
}

int downstream(const dw::Domain &d, const std::vector<int> &code, int c) {
    int di = 0, dj = 0;
    if (!dw::step_of(code[c], di, dj))
        return -2;
    const int i = c % d.nxrt + 1 + di, j = c / d.nxrt + 1 + dj;
    if (i < 1 || i > d.nxrt || j < 1 || j > d.nyrt)
        return -1;
    return d.cell(i, j);
}

// The namelist and both grids' sizes, as the routing set-up reads them.
void read_configuration(const dw::Domain &d) {
    auto &nl = module_namelist::nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.DT = static_cast<float>(d.params.timestep);
    nl.NSOIL = 4;
    nl.tavrenFlag = 1;
    std::ostringstream log;
    tavren::set_message_stream(&log);
    module_namelist::read_rt_nlst(nl);
    int ix = 0, jx = 0;
    io::get_file_dimension(trimmed(nl.GEO_STATIC_FLNM), ix, jx);
    tavren::set_message_stream(nullptr);
    ASSERT_EQ(ix, d.nx);
    ASSERT_EQ(jx, d.ny);
    nl.rtFlag = 1;
    mpp::mpp_land_par_ini(1, ix, jx, nl.AGGFACTRT);
}

// getChanDim, the routing-grid fields and the channel set-up reader, with the
// distances of the domain's cell size.
rt_domain_record &read_network(const dw::Domain &d) {
    const auto &nl = module_namelist::nlst_rt(1);
    rt_domain(1) = rt_domain_record{};
    rt_domain_record &rt = rt_domain(1);
    rt.ix = mpp::local_nx;
    rt.jx = mpp::local_ny;
    rt.ixrt = mpp::local_rt_nx;
    rt.jxrt = mpp::local_rt_ny;
    rt.gixrt = mpp::global_rt_nx;
    rt.gjxrt = mpp::global_rt_ny;
    std::ostringstream log;
    tavren::set_message_stream(&log);
    module_RT::getChanDim(1);
    io::read_routing_seq(rt.ixrt, rt.jxrt, rt.TOPOGRAPHY, rt.CHANNELGRID, rt.LINKID, rt.LKSATFAC,
                         nl.ROUTE_TOPO_F, nl.ROUTE_CHAN_F, nl.GEO_FINEGRID_FLNM, rt.RETDEPRTFAC,
                         rt.OVROUGHRTFAC, nl.CHANNEL_OPTION, nl.UDMP_OPT);
    const float diag = d.dxrt * std::sqrt(2.0f);
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i)
            for (int s = 1; s <= 9; ++s)
                rt.dist(i, j, s) = s == 9 ? d.dxrt * d.dxrt : (s % 2 == 0 ? diag : d.dxrt);
    io::mpp_read_chrouting_rt(rt, nl);
    tavren::set_message_stream(nullptr);
    return rt;
}

// A block-sized integer field of the routing-grid file, read collectively.
tavren::Array2<int> read_int_field(const char *name) {
    tavren::Array2<int> a(mpp::local_rt_nx, mpp::local_rt_ny);
    std::ostringstream log;
    tavren::set_message_stream(&log);
    io::nreadrt2d_int(name, a, a.extent(1), a.extent(2),
                      trimmed(module_namelist::nlst_rt(1).GEO_FINEGRID_FLNM), true);
    tavren::set_message_stream(nullptr);
    return a;
}

struct Case {
    const char *what;
    dw::DomainParams params;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    for (dw::NetworkKind net : {dw::NetworkKind::grid, dw::NetworkKind::reach}) {
        const bool reach = net == dw::NetworkKind::reach;
        dw::DomainParams s;
        s.network = net;
        s.terrain = dw::TerrainKind::tilted_plane;
        c.push_back({reach ? "tilted plane, reaches" : "tilted plane, grid", s});
        s.terrain = dw::TerrainKind::v_valley;
        s.nlakes = 1;
        s.upstream_gauge = true;
        c.push_back({reach ? "valley with a lake, reaches" : "valley with a lake, grid", s});
        s.terrain = dw::TerrainKind::random;
        s.nx = 7;
        s.ny = 9;
        s.aggfactrt = 3;
        s.nlakes = 2;
        s.slope = 0.001f; // gentle enough for flow in all eight directions
        c.push_back(
            {reach ? "random terrain, two lakes, reaches" : "random terrain, two lakes, grid", s});
    }
    return c;
}

} // namespace

TEST_F(Readback, NamelistAndLandGrid) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const dw::Domain d = write(c.params);
        read_configuration(d);
        const auto &nl = module_namelist::nlst_rt(1);
        EXPECT_EQ(nl.AGGFACTRT, c.params.aggfactrt);
        EXPECT_EQ(nl.DXRT, d.dxrt);
        EXPECT_EQ(nl.CHANNEL_OPTION, c.params.network == dw::NetworkKind::reach ? 2 : 3);
        EXPECT_EQ(nl.UDMP_OPT, c.params.network == dw::NetworkKind::reach ? 1 : 0);
        EXPECT_EQ(nl.GWBASESWCRT, 1);
        EXPECT_EQ(trimmed(nl.GEO_FINEGRID_FLNM), dw::DomainFiles::routing);
        EXPECT_EQ(trimmed(nl.ROUTE_LAKE_F), c.params.nlakes > 0 ? dw::DomainFiles::lake_nc : "");

        std::vector<float> hgt(static_cast<std::size_t>(mpp::local_nx) * mpp::local_ny);
        std::ostringstream log;
        tavren::set_message_stream(&log);
        io::get2d_lsm_real("HGT", hgt, mpp::local_nx, mpp::local_ny, trimmed(nl.GEO_STATIC_FLNM));
        tavren::Array1<int> veg(static_cast<int>(hgt.size())), soil(static_cast<int>(hgt.size()));
        io::get2d_lsm_vegtyp(veg, mpp::local_nx, mpp::local_ny, trimmed(nl.GEO_STATIC_FLNM));
        io::get2d_lsm_soltyp(soil, mpp::local_nx, mpp::local_ny, trimmed(nl.GEO_STATIC_FLNM));
        tavren::set_message_stream(nullptr);
        int wrong = 0;
        for (int j = 1; j <= mpp::local_ny; ++j)
            for (int i = 1; i <= mpp::local_nx; ++i) {
                const std::size_t k = static_cast<std::size_t>(j - 1) * mpp::local_nx + (i - 1);
                const int gi = mpp::local_startx + i - 1, gj = mpp::local_starty + j - 1;
                wrong += hgt[k] != d.hgt[static_cast<std::size_t>(gj - 1) * d.nx + (gi - 1)];
                wrong += veg[static_cast<int>(k) + 1] != 7 || soil[static_cast<int>(k) + 1] != 3;
            }
        EXPECT_EQ(global_sum(wrong), 0);
    }
}

TEST_F(Readback, RoutingGridDrainsDownhillThroughOneChannelNetwork) {
    namespace types = channel_node_types;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const dw::Domain d = write(c.params);
        read_configuration(d);
        rt_domain_record &rt = read_network(d);
        const bool reach = c.params.network == dw::NetworkKind::reach;
        const tavren::Array2<int> code_block = read_int_field("FLOWDIRECTION");
        const tavren::Array2<int> order_block = read_int_field("STREAMORDER");

        const auto topo = whole_grid<float>(d, [&](int i, int j) { return rt.TOPOGRAPHY(i, j); });
        const auto code = whole_grid<int>(d, [&](int i, int j) {
            // The byte code -128 is north-east.
            return code_block(i, j) == -128 ? 128 : code_block(i, j);
        });
        const auto channel =
            whole_grid<int>(d, [&](int i, int j) { return rt.ch_node(i, j) >= 1; });
        const auto lake = whole_grid<int>(
            d, [&](int i, int j) { return reach ? 0 : std::max(rt.LAKEGRID(i, j), 0); });
        const auto order = whole_grid<int>(d, [&](int i, int j) {
            // Grid networks: the node's order as the set-up reader gives it.
            const int k = rt.ch_node(i, j);
            return reach || k < 1 ? order_block(i, j) : rt.order(k);
        });
        ASSERT_EQ(topo, d.topography);
        if (c.params.terrain == dw::TerrainKind::random) {
            // All eight codes occur, north-east (stored as the byte -128) included.
            EXPECT_EQ(std::set<int>(code.begin(), code.end()).size(), 8u);
        }

        const int n = d.nxrt * d.nyrt;
        int uphill = 0, lost = 0, exits = 0, broken = 0, bad_order = 0, channels = 0;
        std::vector<std::vector<int>> up(n);
        for (int k = 0; k < n; ++k) {
            const int down = downstream(d, code, k);
            if (down >= 0)
                up[down].push_back(k);
            exits += down == -1;
            uphill += down >= 0 && !(topo[down] < topo[k]);
            int at = k;
            for (int steps = 0; steps <= n; ++steps) {
                const int next = downstream(d, code, at);
                if (next < 0)
                    break;
                if (channel[k] && !channel[next] && lake[next] == 0)
                    ++broken;
                at = next;
            }
            lost += downstream(d, code, at) != -1;
        }
        for (int k = 0; k < n; ++k) {
            if (!channel[k])
                continue;
            ++channels;
            int top = 0, count = 0;
            bool below_lake = false;
            for (int u : up[k]) {
                below_lake = below_lake || lake[u] > 0;
                if (!channel[u])
                    continue;
                count = order[u] > top ? 1 : count + (order[u] == top);
                top = std::max(top, order[u]);
            }
            const int expect = count == 0 ? 1 : top + (count >= 2);
            bad_order += below_lake ? order[k] < expect : order[k] != expect;
        }
        EXPECT_EQ(uphill, 0);
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(broken, 0);
        EXPECT_EQ(bad_order, 0);
        EXPECT_EQ(channels, rt.gnlinks);
        EXPECT_EQ(global_sum(rt.nown_nodes), rt.gnlinks);

        if (!reach) {
            // One outlet node; a node into each lake; the gauges on their nodes.
            int outlets = 0, gauges = 0;
            std::vector<int> into_lake(c.params.nlakes + 1, 0);
            for (int k = 1; k <= rt.nown_nodes; ++k) {
                const int node = rt.own_nodes(k);
                outlets += rt.TYPEL(node) == types::node_outlet;
                if (rt.TYPEL(node) == types::node_to_lake)
                    ++into_lake.at(rt.LAKENODE(node));
                gauges += rt.frxst_node(node) > 0;
            }
            EXPECT_EQ(global_sum(outlets), 1);
            EXPECT_EQ(global_sum(gauges), c.params.upstream_gauge ? 2 : 1);
            EXPECT_EQ(rt.nlakes, c.params.nlakes);
            for (int l = 1; l <= c.params.nlakes; ++l) {
                EXPECT_GE(global_sum(into_lake[l]), 1) << "lake " << l;
                // Grid networks keep the lake identifiers on the I/O process alone.
                if (mpp::my_id == mpp::io_id) {
                    EXPECT_EQ(rt.lake_id(l), dw::lake_id_base + l);
                }
                EXPECT_EQ(rt.LkArea(l), d.lakes[l - 1].area);
                EXPECT_EQ(rt.WeirE(l), d.lakes[l - 1].weir_elevation);
            }
            // The text lake table holds what the lake file holds.
            if (mpp::my_id == mpp::io_id && c.params.nlakes > 0) {
                const int nl = c.params.nlakes;
                tavren::Array1<float> t[11];
                for (auto &a : t)
                    a.allocate(nl);
                std::ostringstream log;
                tavren::set_message_stream(&log);
                io::read_lakeparm_table(nl, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                                        t[9], t[10]);
                tavren::set_message_stream(nullptr);
                const tavren::Array1<float> *nc[11] = {
                    &rt.LkArea,   &rt.LkMxE,    &rt.WeirE,    &rt.WeirC,    &rt.WeirL, &rt.OrificeC,
                    &rt.OrificeA, &rt.OrificeE, &rt.lake_lat, &rt.lake_lon, &rt.ifd};
                for (int a = 0; a < 11; ++a)
                    for (int l = 1; l <= nl; ++l)
                        EXPECT_EQ(t[a](l), (*nc[a])(l)) << "array " << a << " lake " << l;
            }
        }
    }
}

TEST_F(Readback, ReachTableFormsATreeWithItsLakesAndMapping) {
    for (const Case &c : cases()) {
        if (c.params.network != dw::NetworkKind::reach)
            continue;
        SCOPED_TRACE(c.what);
        const dw::Domain d = write(c.params);
        read_configuration(d);
        rt_domain_record &rt = read_network(d);
        const int n = rt.gnlinksl;
        ASSERT_EQ(n, static_cast<int>(d.reaches.size()));

        // The whole list of links, downstream links, types and lake indices.
        std::vector<int> link(n), to(n), type(n), lakeidx(n);
        for (int k = 1; k <= rt.nlinksl; ++k) {
            const int g = rt.LINKLS_S + k - 1;
            link[g - 1] = rt.link(k);
            to[g - 1] = rt.to_node(k);
            type[g - 1] = rt.TYPEL(k);
            lakeidx[g - 1] =
                rt.reachLakeIndex.allocated() && rt.nlakes > 0 ? rt.reachLakeIndex(k) : 0;
            EXPECT_GT(rt.CHANLEN(k), 0.0f);
        }
        for (auto *v : {&link, &to, &type, &lakeidx})
            mpp::sum_int1d(*v, n);

        // Tree: one outlet, every reach reaches it.
        std::map<int, int> at;
        for (int g = 0; g < n; ++g)
            at[link[g]] = g;
        int roots = 0, astray = 0;
        for (int g = 0; g < n; ++g) {
            roots += to[g] == 0;
            int k = g;
            for (int steps = 0; steps <= n && to[k] != 0 && at.count(to[k]); ++steps)
                k = at[to[k]];
            astray += to[k] != 0;
        }
        EXPECT_EQ(roots, 1);
        EXPECT_EQ(astray, 0);

        // Every lake drains through exactly the one reach in it.
        ASSERT_EQ(rt.nlakes, c.params.nlakes);
        for (int l = 1; l <= rt.nlakes; ++l) {
            EXPECT_EQ(rt.lake_id(l), d.lakes[l - 1].id);
            int outlets = 0;
            for (int g = 0; g < n; ++g)
                if (lakeidx[g] == l) {
                    ++outlets;
                    EXPECT_EQ(link[g], d.reaches.link[d.lakes[l - 1].reach - 1]);
                    EXPECT_EQ(type[g], io::lake_outlet_reach);
                }
            EXPECT_EQ(outlets, 1) << "lake " << l;
        }

        // The mapping: every routing cell in one catchment, channel cells in
        // the catchment of their own reach (LINKID is not read with the mapping
        // on: read it here).
        const tavren::Array2<int> linkid = read_int_field("LINKID");
        std::ostringstream log;
        tavren::set_message_stream(&log);
        std::vector<float> area(static_cast<std::size_t>(rt.ixrt) * rt.jxrt, d.dxrt * d.dxrt);
        module_UDMAP::udmp_ini(n, rt.ixrt, rt.jxrt, rt.CHANNELGRID, 1, 1, area);
        tavren::set_message_stream(nullptr);
        int cells = 0, misplaced = 0;
        for (int r = 1; r <= module_UDMAP::lnumrsl; ++r) {
            const auto &u = module_UDMAP::ludrsl(r);
            cells += u.ngrids;
            for (int k = 1; k <= u.ngrids; ++k) {
                const int i = u.cell_i(k), j = u.cell_j(k);
                if (rt.CHANNELGRID(i, j) >= 0)
                    misplaced += linkid(i, j) != u.linkid;
            }
        }
        EXPECT_EQ(global_sum(cells), d.nxrt * d.nyrt);
        EXPECT_EQ(global_sum(misplaced), 0);
    }
}

TEST_F(Readback, GroundwaterInputsAndChannelParameters) {
    dw::DomainParams params;
    params.terrain = dw::TerrainKind::random;
    const dw::Domain d = write(params);
    read_configuration(d);
    rt_domain_record &rt = read_network(d);
    const auto &nl = module_namelist::nlst_rt(1);
    std::ostringstream log;
    tavren::set_message_stream(&log);

    // Basins from basn_msk (no basin-mask text), one bucket from the table.
    std::vector<int> gwbas(static_cast<std::size_t>(rt.ix) * rt.jx), strm(rt.ixrt * rt.jxrt),
        gwbas_rt(rt.ixrt * rt.jxrt);
    int numbasns = 0, flag = 0;
    io::mpp_read_simp_gw(rt.ix, rt.jx, rt.ixrt, rt.jxrt, gwbas, trimmed(nl.GWBASMSKFIL), strm,
                         numbasns, rt.CHANNELGRID, nl.AGGFACTRT, gwbas_rt, flag);
    EXPECT_EQ(numbasns, 1);
    tavren::Array1<int> ind(1);
    ind(1) = 1;
    tavren::Array1<float> coeff, expo, zmax;
    tavren::Array1<double> zinit;
    tavren::Array1<int> id;
    io::read_gwbuckparm(1, 1, ind, coeff, expo, zmax, zinit, id);
    EXPECT_EQ(coeff(1), 0.5f);
    EXPECT_EQ(zmax(1), 50.0f);
    EXPECT_EQ(id(1), 1);

    // Buckets by reach identifier from the bucket file.
    tavren::Array1<float> bc(3), be(3), bz(3);
    tavren::Array1<int> found(3);
    const std::vector<int> links{d.reaches.link[0], d.reaches.link.back(), 5};
    io::readbucket_nhd(dw::DomainFiles::gwbuck_nc, 3, bc, be, bz, links, found);
    EXPECT_EQ(found(1), 1);
    EXPECT_EQ(found(2), 1);
    EXPECT_EQ(found(3), -999);
    EXPECT_EQ(bc(1), 0.5f);

    // Two-dimensional groundwater: heads 2 m below the terrain.
    const std::size_t cells = static_cast<std::size_t>(rt.ixrt) * rt.jxrt;
    std::vector<float> hc(cells), head(cells), bot(cells), por(cells);
    std::vector<int> ltype(cells);
    io::readgw2d(rt.ixrt, rt.jxrt, hc, head, bot, por, ltype, 0.0f);
    int wrong = 0;
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            const std::size_t k = static_cast<std::size_t>(j - 1) * rt.ixrt + (i - 1);
            wrong += head[k] != rt.TOPOGRAPHY(i, j) - 2.0f || bot[k] != rt.TOPOGRAPHY(i, j) - 20.0f;
        }
    EXPECT_EQ(global_sum(wrong), 0);

    // Channel parameters by stream order.
    namespace cp = module_vimo_chan_param_init_rt;
    std::vector<float> bw(cp::max_stream_orders), hl(bw), ss(bw), mn(bw);
    cp::mpp_chan_parm_init(bw, hl, ss, mn);
    tavren::set_message_stream(nullptr);
    const auto &p = dw::channel_params();
    for (std::size_t k = 0; k < p.size(); ++k) {
        EXPECT_EQ(bw[k], p[k].bw) << "order " << k + 1;
        EXPECT_EQ(mn[k], p[k].mann) << "order " << k + 1;
    }
}
