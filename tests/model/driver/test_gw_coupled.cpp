// The host-coupled path with the two-dimensional groundwater model and its
// soil exchange (GWBASESWCRT 3, GWSOILCPL 1, SUBRTSWCRT 1, OVRTSWCRT 1) on a
// synthetic valley, run at 1 to 6 processes: a host (tavrenFlag 0) hands the
// soil state and calls hydro_exe step by step.
//
// Evidence: after 12 steps of 600 s the heads, the soil layers of the
// routing grid and the exchange on every routing cell are those of the run
// at 1 process, which writes the reference: heads to 1e-6 m (the line
// solves round their head change differently across layouts: measured
// 3e-9 m), the exchange and the soil water to 1e-9 and 1e-5 (measured 0). A cell at a block
// boundary that took another cell's soil state or its own twice shows as metres of head.
// A second variant routes the channels and lets them exchange with the
// aquifer (GWCHANCONDSW 1): its exchange on every cell is compared as well.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/domain_writer.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_cpl_tavren.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "model/routing/module_routing.hpp"
#include "support/messages.hpp"
#include "tests/support/rt_grid_global.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
namespace drv = module_HYDRO_drv;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;

namespace {

int nprocs() {
    int n = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &n);
    return n;
}
int rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

void set_key(std::string &text, const std::string &key, const std::string &value) {
    const std::string tag = " " + key + " = ";
    const auto at = text.find(tag);
    if (at == std::string::npos) {
        text.insert(text.find("/\n"), tag + value + "\n");
        return;
    }
    text.replace(at, text.find('\n', at) - at, tag + value);
}

using tavren::testing::rt_grid_global;

// One coupled run of the variant `name` with the hydro.namelist keys `extra`
// on top of the common ones, compared with the variant's 1-process run.
void same_on_every_layout(const std::string &name,
                          const std::map<std::string, std::string> &extra) {
    const fs::path base = GW_COUPLED_DIR;
    const fs::path dir = base / (name + "_np" + std::to_string(nprocs()));
    if (rank() == 0) {
        fs::current_path(base);
        fs::remove_all(dir);
        domain_writer::DomainParams p;
        p.nx = 12;
        p.ny = 10;
        p.roughness = 2.0f;
        p.dtrt = 60.0f;
        domain_writer::write_domain(dir.string(), p);
        std::ifstream in(dir / "hydro.namelist");
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        const std::map<std::string, std::string> keys = {
            {"SUBRTSWCRT", "1"},  {"OVRTSWCRT", "1"},     {"CHANRTSWCRT", "0"},
            {"GWBASESWCRT", "3"}, {"GWSOILCPL", "1"},     {"CHRTOUT_DOMAIN", "0"},
            {"OUTLAKE", "0"},     {"RST_DT", "100000.0"}, {"OUT_DT", "100000.0"},
            {"DTRT_TER", "60.0"}};
        for (const auto &[k, v] : keys)
            set_key(text, k, v);
        for (const auto &[k, v] : extra)
            set_key(text, k, v);
        std::ofstream(dir / "hydro.namelist") << text;
    }
    MPI_Barrier(MPI_COMM_WORLD);
    fs::current_path(dir);
    auto &nl = nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.NSOIL = 4;
    nl.ZSOIL8.allocate(4);
    const float z[] = {-0.1f, -0.4f, -1.0f, -2.0f};
    for (int k = 1; k <= 4; ++k)
        nl.ZSOIL8(k) = z[k - 1];
    nl.DT = 600.0f;
    nl.tavrenFlag = 0; // host-driven
    nl.startdate = "2015-06-01_00:00:00";
    nl.olddate = nl.startdate;
    drv::hydro_ini(1, 1, 1, 1);

    auto &rt = rt_domain(1);
    auto &g = module_gw_gw2d_data::gw2d(1);
    // The host's soil state: wetter towards the north, so heads and the
    // exchange differ from cell to cell.
    for (int k = 1; k <= 4; ++k)
        for (int j = 1; j <= rt.jx; ++j)
            for (int i = 1; i <= rt.ix; ++i) {
                const float v = 0.2f + 0.02f * float((mpp::local_starty + j - 1) % 10);
                rt.smc(i, j, k) = v;
                rt.sh2ox(i, j, k) = v;
            }
    rt.sh2owgt.fill(1.0f);
    for (int s = 0; s < 12; ++s) {
        rt.infxsrt.fill(1.0f);
        rt.soldrain.fill(0.0f);
        drv::hydro_exe(1, nullptr, 1, nullptr);
    }

    std::map<std::string, std::vector<double>> d;
    d["HEAD"] = rt_grid_global(g.HEAD);
    d["QSGW_FINE"] = rt_grid_global(g.QSGW_FINE);
    if (nl.CHANRTSWCRT == 1)
        d["QGW_CHANRT"] = rt_grid_global(g.QGW_CHANRT);
    for (int k = 1; k <= 4; ++k)
        d["SMCRT" + std::to_string(k)] =
            rt_grid_global([&](int i, int j) { return rt.SMCRT(i, j, k); });

    // Both branches of the exchange are taken: cells with the water table
    // below the soil column exchange, cells with it inside are saturated.
    int exchanging = 0;
    for (double q : d["QSGW_FINE"])
        exchanging += q != 0.0;
    EXPECT_GT(exchanging, 0);
    EXPECT_LT(exchanging, static_cast<int>(d["QSGW_FINE"].size()));
    if (nl.CHANRTSWCRT == 1) {
        int channel = 0;
        for (double q : d["QGW_CHANRT"])
            channel += q != 0.0;
        EXPECT_GT(channel, 0) << "no channel cell exchanges with the aquifer";
    }
    const fs::path ref = base / (name + "_reference.txt");
    MPI_Barrier(MPI_COMM_WORLD);
    if (nprocs() == 1) {
        std::ofstream out(ref);
        out.precision(17);
        for (const auto &[k, v] : d) {
            out << k << ' ' << v.size();
            for (double x : v)
                out << ' ' << x;
            out << '\n';
        }
    } else if (rank() == 0) {
        std::ifstream in(ref);
        ASSERT_TRUE(in) << "no reference " << ref << ": the 1-process run writes it first";
        std::map<std::string, std::vector<double>> r;
        std::string k;
        std::size_t n = 0;
        while (in >> k >> n) {
            r[k].resize(n);
            for (double &x : r[k])
                in >> x;
        }
        for (const auto &[key, v] : d) {
            ASSERT_EQ(r[key].size(), v.size()) << key;
            const double tol = key == "HEAD"                               ? 1e-6
                               : key == "QSGW_FINE" || key == "QGW_CHANRT" ? 1e-9
                                                                           : 1e-5;
            int wrong = 0;
            double worst = 0.0;
            for (std::size_t m = 0; m < v.size(); ++m) {
                const double e = std::fabs(v[m] - r[key][m]);
                wrong += e > tol;
                worst = std::max(worst, e);
            }
            EXPECT_EQ(wrong, 0) << key << ": cells that differ from 1 process, largest " << worst;
            std::printf("%s: largest difference to 1 process %.3g\n", key.c_str(), worst);
        }
    }
    tavren::reset_message_stream();
    MPI_Barrier(MPI_COMM_WORLD);
    if (rank() == 0) {
        fs::current_path(base);
        fs::remove_all(dir);
    }
}

TEST(GwCoupled, SameHeadsAndSoilOnOneToSixProcesses) {
    same_on_every_layout("gw_coupled", {});
}

// The same with the channels routed (grid diffusive wave) and exchanging
// with the aquifer (GWCHANCONDSW 1): the channel cells' exchange too.
TEST(GwCoupled, SameHeadsWithTheChannelExchangeOnOneToSixProcesses) {
    same_on_every_layout("gw_coupled_channel", {{"CHANRTSWCRT", "1"},
                                                {"CHANNEL_OPTION", "3"},
                                                {"GWCHANCONDSW", "1"},
                                                {"GWCHANCONDCONSTIN", "0.0001"},
                                                {"GWCHANCONDCONSTOUT", "0.0001"}});
}

} // namespace
