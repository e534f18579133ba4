// The routing set-up of a domain on the 8 x 6 routing grid of
// fixtures/chrouting/fulldom.cdl (land grid 4 x 3, factor 2, 100 m cells), at
// 1, 2, 3 and 4 processes: the global numbering of the grid-channel cells, the
// basin buckets, the reach lists of a reach network and the initial states,
// fresh and after a re-initialisation.
//
// Evidence: the channel cells of the fixture (column, row from the south,
// flow code) are listed below; the numbers, downstream numbers and cell counts
// they imply are worked out here and compared with every node of every
// process, halo nodes included; the numbering gathered over all processes
// must be 1..21, each once.
#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/config/module_HYDRO_utils.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_gw_gw2d_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_routing.hpp"
#include "support/hydro_stop.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;

namespace {

constexpr int gnx_rt = 8, gny_rt = 6;

struct Cell {
    int gi, gj, code;
};
// Channel cells of fulldom.cdl with their flow codes.
const std::vector<Cell> channel_cells = {
    {1, 5, 1},  {2, 5, 1},  {3, 5, 1},  {4, 5, 1}, {7, 5, 4},   {7, 4, 4}, {7, 3, 16},
    {6, 3, 8},  {5, 2, 4},  {5, 1, 4},  {1, 1, 1}, {2, 1, 128}, {3, 2, 1}, {4, 2, 1},
    {4, 4, 16}, {3, 4, 16}, {2, 4, 16}, {1, 4, 4}, {1, 3, 16},  {8, 3, 4}, {8, 2, 4},
};

std::pair<int, int> step(int code) {
    switch (code) {
    case 1:
        return {1, 0};
    case 2:
        return {1, -1};
    case 4:
        return {0, -1};
    case 8:
        return {-1, -1};
    case 16:
        return {-1, 0};
    case 32:
        return {-1, 1};
    case 64:
        return {0, 1};
    default:
        return {1, 1};
    }
}

// Row-order number of a channel cell (south row first, west to east), 0
// when (gi, gj) is no channel cell.
int row_number(int gi, int gj) {
    int n = 0;
    for (int j = 1; j <= gny_rt; ++j)
        for (int i = 1; i <= gnx_rt; ++i) {
            const bool channel = std::any_of(channel_cells.begin(), channel_cells.end(),
                                             [&](const Cell &c) { return c.gi == i && c.gj == j; });
            if (channel)
                ++n;
            if (i == gi && j == gj)
                return channel ? n : 0;
        }
    return 0;
}

const Cell *cell_at(int gi, int gj) {
    for (const Cell &c : channel_cells)
        if (c.gi == gi && c.gj == gj)
            return &c;
    return nullptr;
}

int gx(int i) {
    return mpp::local_startx_rt + i - 1;
}
int gy(int j) {
    return mpp::local_starty_rt + j - 1;
}

struct Config {
    int channel_option = 3;
    int subrt = 0;
    int gw = 1;
    std::string fulldom = SETUP_FULLDOM;
    std::string route_link_f;
    std::string route_lake_f;
    int chanrtswcrt = 1;
    int tavrenFlag = 0;
    bool allocate_gw2d = true;
    int udmp = 0;
    std::string udmap_file;
    std::string gwbuckparm_file;
};

// Runs in a fresh working directory of the I/O process holding the tables
// the readers look for there.
class RoutingSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        mpp::mpp_land_init();
        io_ = mpp::my_id == mpp::io_id;
        if (!io_)
            return;
        dir_ = fs::temp_directory_path() /
               ("tavren_setup_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        fs::copy_file(SETUP_CHANPARM, "CHANPARM.TBL");
        std::ofstream("LAKEPARM.TBL")
            << "lakes\n"
               " 1  1.5  150.0  0.4  10.0  148.0  0.1  1.0  140.0  41.0  -103.5  0.5\n"
               " 2  0.5  120.0  0.4  5.0   119.0  0.1  1.0  110.0  40.2  -103.0  0.5\n";
        fs::copy_file(SETUP_GWHIRES, "gwhires.nc");
        std::ofstream("GWBUCKPARM.TBL") << "Basin,Coeff.,Expon.,Zmax,Zinit\n"
                                           "       1,0.5000, 2.000, 50.00, 0.2500\n";
    }
    void TearDown() override {
        if (!io_)
            return;
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    // A fresh domain 1 set up as the model initialisation does it.
    rt_domain_record &set_up(const Config &c, std::string *log = nullptr) {
        int gnx = 4, gny = 3;
        mpp::mpp_land_par_ini(1, gnx, gny, 2);
        rt_domain(1) = rt_domain_record{};
        module_routing::clear_state();
        auto &nl = module_namelist::nlst_rt(1);
        nl = module_namelist::nlst_rt_record{};
        nl.rtFlag = 1;
        nl.NSOIL = 2;
        nl.ZSOIL8.allocate(2);
        nl.ZSOIL8(1) = -0.5f;
        nl.ZSOIL8(2) = -1.5f;
        nl.AGGFACTRT = 2;
        nl.DXRT = 100.0f;
        nl.RETDEPRT0 = 5.0f;
        nl.CHANRTSWCRT = c.chanrtswcrt;
        nl.tavrenFlag = c.tavrenFlag;
        nl.CHANNEL_OPTION = c.channel_option;
        nl.SUBRTSWCRT = c.subrt;
        nl.OVRTSWCRT = 1;
        nl.GWBASESWCRT = c.gw;
        const auto field = [](const std::string &s) {
            return tavren::fit_text(s, module_namelist::filename_len);
        };
        nl.GEO_FINEGRID_FLNM = field(c.fulldom);
        nl.ROUTE_LINK_F = field(c.route_link_f);
        nl.ROUTE_LAKE_F = field(c.route_lake_f);
        rt_domain_record &rt = rt_domain(1);
        rt.ix = mpp::local_nx;
        rt.jx = mpp::local_ny;
        rt.ixrt = mpp::local_rt_nx;
        rt.jxrt = mpp::local_rt_ny;
        rt.gixrt = mpp::global_rt_nx;
        rt.gjxrt = mpp::global_rt_ny;
        nl.GWIHSHIFT = 5.0f;
        nl.UDMP_OPT = c.udmp;
        nl.UDMAP_FILE = field(c.udmap_file);
        nl.GWBUCKPARM_FILE = field(c.gwbuckparm_file);
        tavren::testing::CapturedMessages cap;
        module_RT::check_routing_switches(1);
        module_RT::getChanDim(1);
        module_gw_gw2d_data::gw2d(1) = module_gw_gw2d_data::gw2d_record{};
        if (c.gw == 3 && c.allocate_gw2d)
            module_gw_gw2d::gw2d_allocate(1, rt.ixrt, rt.jxrt);
        module_HYDRO_utils::get_dist_lrt(1);
        module_RT::LandRT_ini(1);
        if (log)
            *log = cap.os.str();
        return rt;
    }

    bool io_ = false;
    fs::path dir_, old_;
};

// Every process's own-node values gathered on all.
std::vector<int> gather_own(const rt_domain_record &rt, const tavren::Array1<int> &v) {
    std::vector<int> mine;
    for (int m = 1; m <= rt.nown_nodes; ++m)
        mine.push_back(v(rt.own_nodes(m)));
    int n = static_cast<int>(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(mpp::numprocs)), starts(counts.size());
    MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
    int total = 0;
    for (std::size_t r = 0; r < counts.size(); ++r) {
        starts[r] = total;
        total += counts[r];
    }
    std::vector<int> all(static_cast<std::size_t>(total));
    MPI_Allgatherv(mine.data(), n, MPI_INT, all.data(), counts.data(), starts.data(), MPI_INT,
                   MPI_COMM_WORLD);
    return all;
}

// Every node of the block, halo nodes included, against numbers given by
// `number` for the channel cells of the whole grid.
template <class Number> int wrong_nodes(const rt_domain_record &rt, Number number) {
    int wrong = 0;
    for (int k = 1; k <= rt.nlinks; ++k) {
        const int i = rt.chanxi(k), j = rt.chanyj(k);
        const Cell *c = cell_at(gx(i), gy(j));
        if (!c) {
            ++wrong;
            continue;
        }
        const auto [si, sj] = step(c->code);
        const int down = cell_at(c->gi + si, c->gj + sj) ? number(c->gi + si, c->gj + sj) : -999;
        wrong += rt.l_gid(k) != number(c->gi, c->gj);
        wrong += rt.gchanxi(k) != c->gi;
        wrong += rt.gchanyj(k) != c->gj;
        wrong += rt.gto_node(k) != down;
    }
    return wrong;
}

} // namespace

TEST_F(RoutingSetup, ChannelCellsAreNumberedRowByRowOnAnyProcessCount) {
    std::string log;
    rt_domain_record &rt = set_up({}, &log);
    ASSERT_EQ(rt.gnlinks, 21);
    EXPECT_EQ(wrong_nodes(rt, row_number), 0) << "rank " << mpp::my_id;

    std::vector<int> all = gather_own(rt, rt.l_gid);
    std::sort(all.begin(), all.end());
    std::vector<int> one_to_n(21);
    for (int n = 1; n <= 21; ++n)
        one_to_n[static_cast<std::size_t>(n - 1)] = n;
    EXPECT_EQ(all, one_to_n);

    // basn_msk of the fixture is 1 everywhere: no shortcut, the row order.
    EXPECT_NE(log.find(" rt_domain(did)%gnlinks, nn =  21 1 0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("qqxx num =  21\n") != std::string::npos, io_) << log;
    const char *progress[] = {
        " finish reading READ_ROUTING_seq \n", " before reading MPP_READ_CHROUTING_new\n",
        " finish reading MPP_READ_CHROUTING_new\n", " finish cal_gid\n", " chedk procedure \n"};
    std::size_t at = 0;
    for (const char *p : progress) {
        const std::size_t f = log.find(p, at);
        EXPECT_NE(f, std::string::npos) << p;
        at = f == std::string::npos ? at : f;
    }
}

TEST_F(RoutingSetup, BasinMaskIsTakenAsTheNumberingOnlyWhenItNumbersEachCellOnce) {
    struct Case {
        const char *what;
        // basn_msk of a channel cell from its row-order number n
        int (*mask)(int n);
        bool taken;
    };
    const Case cases[] = {
        {"reverse order: a numbering of its own", [](int n) { return 22 - n; }, true},
        {"largest value 21 but two cells share 5",
         [](int n) { return n == 21 ? 21 : (n == 6 ? 5 : n); }, false},
        {"largest value 21 on one cell, 1 elsewhere", [](int n) { return n == 21 ? 21 : 1; },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rt_domain_record &rt = set_up({});
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i) {
                const int n = row_number(gx(i), gy(j));
                rt.basn_msk(i, j) = n > 0 ? c.mask(n) : 0;
            }
        tavren::testing::CapturedMessages cap;
        module_RT::cal_gid();
        const std::string log = cap.os.str();
        if (c.taken) {
            EXPECT_EQ(wrong_nodes(rt, [&](int gi, int gj) { return c.mask(row_number(gi, gj)); }),
                      0);
            EXPECT_EQ(log.find("qqxx num"), std::string::npos);
        } else {
            EXPECT_EQ(wrong_nodes(rt, row_number), 0);
            EXPECT_NE(log.find(" cal_gid: basn_msk does not number the channel cells 1..21 once "
                               "each; the channel cells are numbered row by row instead\n"),
                      std::string::npos)
                << log;
        }
    }
}

TEST_F(RoutingSetup, BasinBucketsCountEachChannelCellOnce) {
    rt_domain_record &rt = set_up({});
    // The mask of the routing-grid file (basn_msk 1 everywhere), so one
    // bucket, on every process; its 21 channel cells counted once each.
    EXPECT_EQ(rt.gwbas_rt_flag, 99);
    ASSERT_EQ(rt.numbasns, 1);
    EXPECT_EQ(rt.gnumbasns, 1);
    EXPECT_EQ(rt.basnsInd(1), 1);
    EXPECT_EQ(rt.ct_gwsubbas(1), 21.0f);
    EXPECT_FLOAT_EQ(rt.gw_buck_coeff(1), 0.5f);
    EXPECT_FLOAT_EQ(rt.gw_buck_zmax(1), 50.0f);
    EXPECT_FLOAT_EQ(rt.z_gwsubbas(1), 0.25f);
    EXPECT_EQ(rt.gw_outflow.extent(1), 1);
    EXPECT_EQ(rt.basns_area.extent(1), 1);
}

TEST_F(RoutingSetup, GridNetworkStartsFromTheTablesByStreamOrder) {
    rt_domain_record &rt = set_up({});
    // CHANPARM.TBL rows: order 1: Bw 1.5, HLINK 0.02, ChSSlp 3.0, MannN 0.14;
    // order 2: 3.0, 0.02, 1.0, 0.12.
    const float bw[] = {1.5f, 3.0f}, h[] = {0.02f, 0.02f}, ss[] = {3.0f, 1.0f},
                n[] = {0.14f, 0.12f};
    ASSERT_GE(rt.nlinks, 1);
    for (int k = 1; k <= rt.nlinks; ++k) {
        const int o = rt.order(k);
        ASSERT_TRUE(o == 1 || o == 2) << o;
        EXPECT_EQ(rt.Bw(k), bw[o - 1]);
        EXPECT_EQ(rt.ChSSlp(k), ss[o - 1]);
        EXPECT_EQ(rt.MannN(k), n[o - 1]);
        EXPECT_EQ(rt.hlink(k), h[o - 1]);
        EXPECT_FLOAT_EQ(rt.cvol(k), (bw[o - 1] + h[o - 1] / ss[o - 1]) * h[o - 1] * rt.CHANLEN(k));
    }
    ASSERT_EQ(rt.nlakes, 2);
    // As reach lakes: OrificeE + (LkMxE - OrificeE) * ifd (140, 150, 0.5 and
    // 110, 120, 0.5), not 0.8 LkMxE (120 and 96 m, far below the orifices).
    EXPECT_FLOAT_EQ(rt.resht(1), 145.0f);
    EXPECT_FLOAT_EQ(rt.resht(2), 115.0f);
    for (const float w : rt.infxswgt)
        EXPECT_EQ(w, 0.25f);
    for (const auto *a : {&rt.qstrmvolrt, &rt.QBDRYRT, &rt.sfcheadsubrt, &rt.infxsubrt,
                          &rt.lake_inflort, &rt.QINFLOWBASE, &rt.hlink2d})
        for (const float v : *a)
            EXPECT_EQ(v, 0.0f);
    // SUBRTSWCRT 0: the subsurface group does not exist and is not touched.
    EXPECT_FALSE(rt.sh2owgt.allocated());
}

TEST_F(RoutingSetup, OrderZeroNodesKeepTheirNonZeroValues) {
    rt_domain_record &rt = set_up({});
    ASSERT_GE(rt.nlinks, 1);
    // Node 1: order 0, a stored roughness of 0.05 and no width or slope.
    rt.order(1) = 0;
    rt.MannN(1) = 0.05f;
    rt.Bw(1) = 0.0f;
    rt.ChSSlp(1) = 0.0f;
    module_routing::setinivalue(1);
    // Order 5 of CHANPARM.TBL: Bw 20.0, HLINK 0.03, ChSSlp 0.05, MannN 0.07.
    EXPECT_EQ(rt.MannN(1), 0.05f);
    EXPECT_EQ(rt.Bw(1), 20.0f);
    EXPECT_EQ(rt.ChSSlp(1), 0.05f);
    EXPECT_EQ(rt.hlink(1), 0.03f);
    EXPECT_FLOAT_EQ(rt.cvol(1), (20.0f + 0.03f / 0.05f) * 0.03f * rt.CHANLEN(1));
}

TEST_F(RoutingSetup, ReinitialisationGivesTheStateOfAFreshStart) {
    for (const int subrt : {0, 1}) {
        SCOPED_TRACE("SUBRTSWCRT " + std::to_string(subrt));
        Config c;
        c.subrt = subrt;
        rt_domain_record &rt = set_up(c);
        const rt_domain_record fresh = rt;
        if (subrt == 1) {
            for (const float d : rt.SOLDEPRT)
                EXPECT_EQ(d, 1.5f);
            for (const float w : rt.sh2owgt)
                EXPECT_EQ(w, 1.0f);
        }
        // A run moves water about and changes the channel state.
        for (auto *a : {&rt.qstrmvolrt, &rt.QBDRYRT, &rt.sfcheadsubrt, &rt.sfcheadcplrt,
                        &rt.infxsubrt, &rt.DHRT, &rt.lake_inflort, &rt.QINFLOWBASE, &rt.chanflow2d,
                        &rt.hlink2d, &rt.infxswgt, &rt.QSUBRT, &rt.ZWATRT, &rt.QSUBBDRYRT,
                        &rt.SOLDEPRT, &rt.soldrain, &rt.infxsrt2})
            a->fill(7.5f);
        rt.sh2owgt.fill(0.3f);
        for (auto *a : {&rt.hlink, &rt.cvol, &rt.Bw, &rt.ChSSlp, &rt.MannN})
            a->fill(2.0f);
        rt.resht.fill(2.0);
        module_routing::setinivalue(1);
        int differ = 0;
        for (auto [now, then] : {std::pair{&rt.qstrmvolrt, &fresh.qstrmvolrt},
                                 {&rt.QBDRYRT, &fresh.QBDRYRT},
                                 {&rt.sfcheadsubrt, &fresh.sfcheadsubrt},
                                 {&rt.sfcheadcplrt, &fresh.sfcheadcplrt},
                                 {&rt.infxsubrt, &fresh.infxsubrt},
                                 {&rt.DHRT, &fresh.DHRT},
                                 {&rt.lake_inflort, &fresh.lake_inflort},
                                 {&rt.QINFLOWBASE, &fresh.QINFLOWBASE},
                                 {&rt.chanflow2d, &fresh.chanflow2d},
                                 {&rt.hlink2d, &fresh.hlink2d},
                                 {&rt.infxswgt, &fresh.infxswgt},
                                 {&rt.soldrain, &fresh.soldrain},
                                 {&rt.infxsrt2, &fresh.infxsrt2}})
            differ += !(*now == *then);
        if (subrt == 1)
            for (auto [now, then] : {std::pair{&rt.QSUBRT, &fresh.QSUBRT},
                                     {&rt.ZWATRT, &fresh.ZWATRT},
                                     {&rt.QSUBBDRYRT, &fresh.QSUBBDRYRT},
                                     {&rt.SOLDEPRT, &fresh.SOLDEPRT}})
                differ += !(*now == *then);
        differ += !(rt.sh2owgt == fresh.sh2owgt);
        for (auto [now, then] : {std::pair{&rt.hlink, &fresh.hlink},
                                 {&rt.cvol, &fresh.cvol},
                                 {&rt.Bw, &fresh.Bw},
                                 {&rt.ChSSlp, &fresh.ChSSlp},
                                 {&rt.MannN, &fresh.MannN}})
            differ += !(*now == *then);
        differ += !(rt.resht == fresh.resht);
        // SUBRTSWCRT 0: the subsurface fields are left alone (7.5 stays).
        if (subrt == 0) {
            EXPECT_FALSE(rt.QSUBRT.allocated() && rt.QSUBRT(1, 1) != 7.5f);
        }
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(RoutingSetup, ReachNetworkListsItsOwnReachesAndStartsItsLake) {
    Config c;
    c.channel_option = 2;
    c.gw = 0;
    c.fulldom = SETUP_REACH_DOM;
    c.route_link_f = SETUP_REACHES;
    c.route_lake_f = SETUP_REACH_LAKES;
    rt_domain_record &rt = set_up(c);
    // LINKID of the fixture: reach 11 + ((i - 1) / 2 + j - 1) mod 5 on
    // channel cells.
    const auto link_of = [](int gi, int gj) {
        return cell_at(gi, gj) ? 11 + ((gi - 1) / 2 + gj - 1) % 5 : 0;
    };
    std::set<int> own;
    for (int j = mpp::js; j <= mpp::je; ++j)
        for (int i = mpp::is; i <= mpp::ie; ++i)
            if (const int l = link_of(gx(i), gy(j)); l > 0)
                own.insert(l);
    const std::vector<int> want(own.begin(), own.end());
    ASSERT_EQ(rt.llinkcount, static_cast<int>(want.size()));
    for (int k = 1; k <= rt.llinkcount; ++k)
        EXPECT_EQ(rt.llinkid(k), want[static_cast<std::size_t>(k - 1)]);
    int wrong = 0;
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            const bool mine = i >= mpp::is && i <= mpp::ie && j >= mpp::js && j <= mpp::je;
            const int l = link_of(gx(i), gy(j));
            int index = -99;
            if (mine && l > 0)
                index = 1 + static_cast<int>(std::find(want.begin(), want.end(), l) - want.begin());
            wrong += rt.reachIndexRT(i, j) != index;
        }
    EXPECT_EQ(wrong, 0) << "reachIndexRT on rank " << mpp::my_id;
    // After the lake mapping the chain drains 11 -> 13, 12 -> 13, 13 -> 14,
    // 14 -> 15: upstream counts 0, 0, 2, 1, 1 (-99 for none).
    const int upstream[] = {-99, -99, 2, 1, 1};
    for (int k = 1; k <= rt.nlinksl; ++k) {
        const int g = rt.LINKLS_S + k - 1;
        EXPECT_EQ(rt.fromReachIndex(k, 1), upstream[g - 1]) << "reach " << 10 + g;
    }

    // Lake levels. The lake file names lake 500, which no reach's identifier
    // is: the lake keeps the level it had, on every process.
    // One warning line on the I/O process says so.
    ASSERT_EQ(rt.nlakes, 1);
    rt.resht(1) = 42.0f;
    {
        tavren::testing::CapturedMessages log;
        module_routing::setinivalue(1);
        const std::string text = log.os.str();
        const std::string line = "Warning: 1 lakes are named by no outlet reach";
        if (mpp::my_id == mpp::io_id) {
            EXPECT_NE(text.find(line), std::string::npos) << text;
            EXPECT_NE(text.find(" 1 (lake_id 500, level 42)"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find(line), std::string::npos) << text;
        }
    }
    EXPECT_EQ(rt.resht(1), 42.0f);
    // Named by its outlet reach 13 (OrificeE 310, LkMxE 320, ifd 0.9), it
    // starts at 319 m on every process, whichever holds reach 13.
    rt.lake_id(1) = 13;
    {
        tavren::testing::CapturedMessages log;
        module_routing::setinivalue(1);
        EXPECT_EQ(log.os.str().find("are named by no outlet reach"), std::string::npos);
    }
    EXPECT_FLOAT_EQ(rt.resht(1), 319.0f);
}

TEST_F(RoutingSetup, TwoDimensionalGroundwaterGetsItsInputsAndTheTerrain) {
    Config c;
    c.gw = 3;
    rt_domain_record &rt = set_up(c);
    const auto &gw = module_gw_gw2d_data::gw2d(1);
    // IHEAD 200 + column, raised by GWIHSHIFT 5; the surface is the terrain.
    int wrong = 0;
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            wrong += gw.HEAD(i, j) != 205.0f + static_cast<float>(gx(i));
            wrong += gw.ELEV(i, j) != rt.TOPOGRAPHY(i, j);
            wrong += gw.BOTELV(i, j) != 100.0f;
        }
    EXPECT_EQ(wrong, 0) << "rank " << mpp::my_id;
    // The fulldom terrain: 111 in the south-west corner.
    if (mpp::left_id < 0 && mpp::down_id < 0) {
        EXPECT_EQ(gw.ELEV(1, 1), 111.0f);
    }
    // No bucket arrays with the two-dimensional model.
    EXPECT_FALSE(rt.z_gwsubbas.allocated());
}

TEST_F(RoutingSetup, TwoDimensionalGroundwaterWithoutItsRecordStops) {
    Config c;
    c.gw = 3;
    c.allocate_gw2d = false;
    // Every process stops at the same point: the record's state follows the
    // configuration.
    tavren::ThrowOnStop hook;
    try {
        set_up(c);
        ADD_FAILURE() << "no stop";
    } catch (const tavren::FatalStop &e) {
        EXPECT_STREQ(e.what(), "routing set-up: GWBASESWCRT = 3 but the two-dimensional "
                               "groundwater record of domain 1 is not allocated (gw2d_allocate "
                               "has not run)");
    }
}

TEST_F(RoutingSetup, ReachBucketsTakeTheirParametersOrTheDefaults) {
    for (const int gw : {0, 1, 2}) {
        SCOPED_TRACE("GWBASESWCRT " + std::to_string(gw));
        Config c;
        c.channel_option = 2;
        c.udmp = 1;
        c.gw = gw;
        c.route_link_f = SETUP_REACHES;
        c.route_lake_f = SETUP_REACH_LAKES;
        c.udmap_file = SETUP_UDMAP;
        c.gwbuckparm_file = SETUP_REACH_BUCKETS;
        std::string log;
        rt_domain_record &rt = set_up(c, &log);
        ASSERT_EQ(rt.gnlinksl, 5);
        // Reaches without parameters run with the defaults: one line says how many.
        const std::string warning = "WARNING: 3 of 5 reaches have no row in GWBUCKPARM_FILE";
        const std::size_t at = log.find(warning);
        if (gw != 0 && module_mpp_land::my_id == module_mpp_land::io_id) {
            EXPECT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "more than once";
        } else {
            EXPECT_EQ(at, std::string::npos) << "only the I/O process of a bucket run warns";
        }
        // One outflow per own reach in any case.
        ASSERT_EQ(rt.gw_outflow.extent(1), rt.nlinksl);
        for (const float q : rt.gw_outflow)
            EXPECT_EQ(q, 0.0f);
        // The contribution list is the mapping's reaches; no cell is marked.
        EXPECT_EQ(rt.llinkcount, module_UDMAP::lnumrsl);
        for (const int r : rt.reachIndexRT)
            EXPECT_EQ(r, -99);
        if (gw == 0) {
            EXPECT_FALSE(rt.z_gwsubbas.allocated());
            continue;
        }
        EXPECT_EQ(rt.numbasns, rt.nlinksl);
        EXPECT_EQ(rt.gnumbasns, 5);
        for (int k = 1; k <= rt.numbasns; ++k) {
            const int link = rt.link(k);
            SCOPED_TRACE("reach " + std::to_string(link));
            const bool found = link == 12 || link == 14;
            EXPECT_EQ(rt.gw_buck_found(k), found ? 1 : -999);
            EXPECT_FLOAT_EQ(rt.gw_buck_coeff(k), link == 12 ? 0.1f : link == 14 ? 0.2f : 0.04f);
            EXPECT_FLOAT_EQ(rt.gw_buck_exp(k), link == 12 ? 1.1f : link == 14 ? 1.2f : 0.2f);
            EXPECT_FLOAT_EQ(rt.gw_buck_zmax(k), link == 12 ? 11.0f : link == 14 ? 12.0f : 0.1f);
            EXPECT_EQ(rt.z_gwsubbas(k), 0.05);
            EXPECT_EQ(rt.gw_inflow(k), 0.0f);
            EXPECT_EQ(rt.ct_gwsubbas(k), 0.0f);
        }
    }
}

TEST_F(RoutingSetup, StandaloneRunWithoutChannelsReadsTheGridFieldsOnly) {
    Config c;
    c.chanrtswcrt = 0;
    c.tavrenFlag = 1;
    c.subrt = 1;
    c.gw = 0;
    std::string log;
    rt_domain_record &rt = set_up(c, &log);
    // The channel reader runs for the routing-grid fields (lakes here); the
    // numbering and the reach lists, which need the channel arrays, do not.
    EXPECT_FALSE(rt.l_gid.allocated());
    EXPECT_EQ(log.find("finish cal_gid"), std::string::npos);
    EXPECT_NE(log.find(" finish reading MPP_READ_CHROUTING_new\n"), std::string::npos);
    int wrong = 0;
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            const bool lake =
                (gy(j) >= 5 && (gx(i) == 5 || gx(i) == 6)) || (gx(i) == 8 && gy(j) == 1);
            wrong += (rt.LAKEGRID(i, j) > 0) != lake;
            // Terrain 100 + 10 j + i: 1 m per cell eastward, 10 m northward.
            wrong += rt.TOPOGRAPHY(i, j) != 100.0f + 10.0f * gy(j) + gx(i);
        }
    EXPECT_EQ(wrong, 0) << "rank " << mpp::my_id;
    // Initial states without channels: the cell weights and the soil column.
    for (const float w : rt.infxswgt)
        EXPECT_EQ(w, 0.25f);
    for (const float d : rt.SOLDEPRT)
        EXPECT_EQ(d, 1.5f);
    for (const float w : rt.sh2owgt)
        EXPECT_EQ(w, 1.0f);
}
