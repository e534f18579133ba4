// The routing driver on small synthetic domains written by the domain writer
// (a grid channel network with a lake, a grid network without one, a reach
// network), run at 1, 2 and 4 processes.
//
// Evidence:
//  - hydro_ini and a few routing steps end with the same state on every
//    process count: the run at 1 process writes a digest of the state
//    (per global node or reach, per global routing cell, per lake) that the
//    runs at 2 and 4 processes compare with, to 1e-5 relative (the grid
//    drivers sum node contributions across process boundaries, so flows may
//    differ in the last bits);
//  - channel plus bucket groundwater, overland and subsurface off: water
//    handed to the channel nodes = outflow at the outlet + change of channel
//    storage, to 1e-5 of the inflow, with one channel sub-step per step;
//  - a fake host driving the coupling entry points gets the same state as
//    calling hydro_exe directly;
//  - the aggregation gives each land cell the mean of its routing cells;
//  - the start-up refuses settings that would fail mid-run, naming the key.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/domain_writer.hpp"
#include "model/config/channel_node_types.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_cpl_tavren.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "model/routing/module_routing.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/model/driver/drv_case.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/rt_grid_global.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
namespace drv = module_HYDRO_drv;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using Digest = std::map<std::string, std::vector<double>>;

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

using drv_case::Case;
using drv_case::set_key;

class HydroDrv : public ::testing::Test {
  protected:
    void TearDown() override {
        tavren::reset_message_stream();
        MPI_Barrier(MPI_COMM_WORLD);
        if (rank() == 0 && !dir_.empty()) {
            fs::current_path(HYDRO_DRV_DIR);
            fs::remove_all(dir_);
        }
        MPI_Barrier(MPI_COMM_WORLD);
    }

    // Writes the domain (I/O process), moves every process into it and
    // resets every module's state as at the start of a run.
    void write(const Case &c) {
        dir_ = fs::path(HYDRO_DRV_DIR) /
               ("run_np" + std::to_string(nprocs()) + "_" + c.name + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        drv_case::write_drv_case(HYDRO_DRV_DIR, dir_, c);
    }

    void start(const Case &c) {
        write(c);
        drv::hydro_ini(1, 1, 1, 1);
    }

    fs::path dir_;
};

// Values of the own nodes (or reaches) placed at their global positions and
// summed over the processes: each position is owned once.
std::vector<double> by_global(const tavren::Array2<float> *q2, int col,
                              const tavren::Array1<float> *q1) {
    const auto &rt = rt_domain(1);
    const auto &nl = nlst_rt(1);
    const bool reach = nl.UDMP_OPT == 1;
    const int n = reach ? rt.gnlinksl : rt.gnlinks;
    std::vector<double> v(static_cast<std::size_t>(n), 0.0);
    auto val = [&](int k) { return q2 ? (*q2)(k, col) : (*q1)(k); };
    if (reach) {
        for (int k = 1; k <= rt.nlinksl; ++k)
            v[static_cast<std::size_t>(rt.LINKLS_S + k - 2)] = val(k);
    } else {
        for (int m = 1; m <= rt.nown_nodes; ++m) {
            const int k = rt.own_nodes(m);
            v[static_cast<std::size_t>(rt.l_gid(k) - 1)] = val(k);
        }
    }
    MPI_Allreduce(MPI_IN_PLACE, v.data(), n, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return v;
}

using tavren::testing::rt_grid_global;

Digest digest() {
    auto &rt = rt_domain(1);
    Digest d;
    d["qlink1"] = by_global(&rt.qlink, 1, nullptr);
    d["CHANLEN"] = by_global(nullptr, 0, &rt.CHANLEN);
    if (nlst_rt(1).UDMP_OPT != 1) {
        d["hlink"] = by_global(nullptr, 0, &rt.hlink);
        d["cvol"] = by_global(nullptr, 0, &rt.cvol);
        d["node_area"] = by_global(nullptr, 0, &rt.node_area);
        d["QINFLOWBASE"] = rt_grid_global(rt.QINFLOWBASE);
    }
    d["infxswgt"] = rt_grid_global(rt.infxswgt);
    d["area"] = rt_grid_global(drv::plane(rt.dist, 9));
    d["qstrmvolrt"] = rt_grid_global(rt.qstrmvolrt);
    for (int k = 1; k <= rt.nlakes; ++k)
        d["resht"].push_back(rt.resht(k));
    if (nlst_rt(1).UDMP_OPT == 1) {
        // Reach bucket levels are 8-byte: placed at their reaches as they are.
        std::vector<double> z(static_cast<std::size_t>(rt.gnlinksl), 0.0);
        for (int k = 1; k <= rt.nlinksl; ++k)
            z[static_cast<std::size_t>(rt.LINKLS_S + k - 2)] = rt.z_gwsubbas(k);
        MPI_Allreduce(MPI_IN_PLACE, z.data(), rt.gnlinksl, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
        d["bucket_levels"] = z;
        d["basns_area"] = by_global(nullptr, 0, &rt.basns_area);
    } else {
        // Basin buckets are held by every process that has cells of the
        // basin, all with the same level.
        std::vector<double> z(static_cast<std::size_t>(rt.gnumbasns), -1.0e30);
        for (int k = 1; k <= rt.numbasns; ++k)
            z[static_cast<std::size_t>(rt.basnsInd(k) - 1)] = rt.z_gwsubbas(k);
        MPI_Allreduce(MPI_IN_PLACE, z.data(), rt.gnumbasns, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        d["bucket_levels"] = z;
    }
    d["out_counts"] = {static_cast<double>(rt.out_counts)};
    d["olddate_minutes"] = {0.0};
    return d;
}

// At 1 process the digest is the reference; otherwise compared with it.
void check_against_reference(const std::string &name, const Digest &d) {
    const fs::path ref = fs::path(HYDRO_DRV_DIR) / ("reference_" + name + ".txt");
    if (nprocs() == 1) {
        std::ofstream out(ref);
        out.precision(17);
        for (const auto &[k, v] : d) {
            out << k << ' ' << v.size();
            for (double x : v)
                out << ' ' << x;
            out << '\n';
        }
        return;
    }
    std::ifstream in(ref);
    ASSERT_TRUE(in) << "no reference " << ref << ": the 1-process run writes it first";
    Digest r;
    std::string k;
    std::size_t n;
    while (in >> k >> n) {
        r[k].resize(n);
        for (double &x : r[k])
            in >> x;
    }
    for (const auto &[key, v] : d) {
        ASSERT_EQ(r[key].size(), v.size()) << key;
        int wrong = 0;
        for (std::size_t m = 0; m < v.size(); ++m)
            wrong += std::fabs(v[m] - r[key][m]) > 1e-5 * std::max(1.0, std::fabs(r[key][m]));
        EXPECT_EQ(wrong, 0) << name << ": values of " << key << " that differ from 1 process";
    }
}

void steps(int n, float drainage_mm) {
    auto &rt = rt_domain(1);
    for (int s = 0; s < n; ++s) {
        rt.soldrain.fill(drainage_mm);
        drv::hydro_exe(1, nullptr, 1, nullptr);
    }
}

} // namespace

// Initialisation and a few steps on a grid network with a lake and on a
// reach network: the same state on 1, 2 and 4 processes; every process's
// messages in its own diagnostic file.
TEST_F(HydroDrv, SameStateOnAnyProcessCount) {
    const Case cases[] = {
        {"grid_lake", domain_writer::NetworkKind::grid, 1, {}},
        // Muskingum-Cunge takes routed runoff only.
        {"reach", domain_writer::NetworkKind::reach, 0, {{"OVRTSWCRT", "1"}, {"SUBRTSWCRT", "1"}}}};
    for (const Case &c : cases) {
        start(c);
        ASSERT_EQ(drv::iniflag, 99) << c.name;
        EXPECT_EQ(nlst_rt(1).sincedate.substr(0, 19), "2015-06-01_00:00:00");
        EXPECT_EQ(rt_domain(1).out_counts, 1) << c.name << ": the initial output time passed";
        check_against_reference(c.name + "_ini", digest());
        steps(5, 20.0f);
        EXPECT_EQ(nlst_rt(1).olddate.substr(0, 19), "2015-06-01_00:05:00") << c.name;
        check_against_reference(c.name + "_steps", digest());
        tavren::reset_message_stream();
        std::ifstream diag(drv::diag_file_name(rank()));
        std::stringstream ss;
        ss << diag.rdbuf();
        EXPECT_NE(ss.str().find("finished HYDRO_ini"), std::string::npos)
            << c.name << ": " << drv::diag_file_name(rank());
        EXPECT_NE(ss.str().find("call getChanDim"), std::string::npos);
        MPI_Barrier(MPI_COMM_WORLD);
    }
}

// Channel routing and buckets, one channel sub-step per step: what the
// buckets hand the channel nodes leaves at the outlet or stays in the
// channel. Inflows of about 1 m3/s per node over a few hundred steps.
TEST_F(HydroDrv, ChannelStepsCloseTheWaterBalance) {
    start({"grid", domain_writer::NetworkKind::grid, 0, {}});
    auto &rt = rt_domain(1);
    auto storage = [&] {
        double s = 0.0;
        for (int m = 1; m <= rt.nown_nodes; ++m)
            s += rt.cvol(rt.own_nodes(m));
        MPI_Allreduce(MPI_IN_PLACE, &s, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
        return s;
    };
    const double s0 = storage();
    double in = 0.0, out = 0.0;
    for (int s = 0; s < 200; ++s) {
        rt.soldrain.fill(0.5f);
        drv::hydro_exe(1, nullptr, 1, nullptr);
        double step_in = 0.0, step_out = 0.0;
        for (int m = 1; m <= rt.nown_nodes; ++m) {
            const int k = rt.own_nodes(m);
            step_in += static_cast<double>(rt.QINFLOWBASE(rt.chanxi(k), rt.chanyj(k))) *
                       rt.node_area(k) / 1000.0;
            if (rt.TYPEL(k) == channel_node_types::node_outlet)
                step_out += static_cast<double>(rt.qlink(k, 1)) * nlst_rt(1).DT;
        }
        in += step_in;
        out += step_out;
    }
    MPI_Allreduce(MPI_IN_PLACE, &in, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &out, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    const double ds = storage() - s0;
    EXPECT_GT(in, 0.0) << "the buckets must feed the channel";
    EXPECT_GT(out, 0.1 * in) << "the outlet must report its outflow";
    EXPECT_NEAR(in, out + ds, 1e-5 * in);
    check_against_reference("grid_balance", digest());
}

// A fake host: ini_cpl_tavren, then tavren_cpl_exe per step, against
// hydro_exe called directly with a factor of FACTORIN; surface head on the
// routing grid goes through the coupling split each step.
TEST_F(HydroDrv, HostEntryPointsGiveTheStateOfDirectSteps) {
    // A host-driven run: a standalone one refuses TAVRENCPLOPT.
    const Case c{"host",
                 domain_writer::NetworkKind::grid,
                 0,
                 {{"TAVRENCPLOPT", "2"}, {"CPLTIME", "120.0"}},
                 true};
    auto run = [&](bool host) {
        start(c);
        auto &rt = rt_domain(1);
        if (host)
            module_cpl_tavren::ini_cpl_tavren();
        for (int s = 0; s < 6; ++s) {
            rt.soldrain.fill(10.0f);
            rt.infxsrt.fill(2.0f);
            rt.sfcheadsubrt.fill(3.0f + s);
            if (host) {
                module_cpl_tavren::tavren_cpl_exe();
            } else {
                tavren::Array2<float> factor(rt.ixrt, rt.jxrt);
                factor.fill(nlst_rt(1).FACTORIN);
                drv::hydro_exe(1, &factor, 1, nullptr);
            }
        }
        Digest d = digest();
        d["sfcheadsubrt"] = rt_grid_global(rt.sfcheadsubrt);
        d["ncpl"] = {static_cast<double>(module_cpl_tavren::ncpl)};
        return d;
    };
    const Digest host = run(true);
    tavren::reset_message_stream();
    const Digest direct = run(false);
    for (const auto &[k, v] : host)
        EXPECT_EQ(v, direct.at(k)) << k;
    EXPECT_EQ(module_cpl_tavren::cpl_counts, 2);
}

// aggregateDomain: each land cell's surface head is the plain mean of its
// routing cells, and the weights are each cell's share of the block volume
// (uniform in a dry block), whatever the layout.
TEST_F(HydroDrv, AggregationGivesEachLandCellTheMeanOfItsRoutingCells) {
    start({"agg", domain_writer::NetworkKind::grid, 0, {}});
    auto &rt = rt_domain(1);
    const int A = nlst_rt(1).AGGFACTRT;
    auto head = [&](int gi, int gj) {
        const int li = (gi - 1) / A + 1; // dry land column 2
        return li == 2 ? 0.0f : static_cast<float>(gi + 10 * gj) * 0.5f;
    };
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i)
            rt.sfcheadsubrt(i, j) =
                head(mpp::local_startx_rt + i - 1, mpp::local_starty_rt + j - 1);
    drv::aggregateDomain(1);
    int wrong_mean = 0, wrong_weight = 0;
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i) {
            const int gi0 = (mpp::local_startx + i - 2) * A, gj0 = (mpp::local_starty + j - 2) * A;
            double s = 0.0, v = 0.0;
            for (int n = 1; n <= A; ++n)
                for (int m = 1; m <= A; ++m)
                    s += head(gi0 + m, gj0 + n);
            v = s; // equal cell areas: volume shares are head shares
            wrong_mean += std::fabs(rt.sfcheadrt(i, j) - s / (A * A)) > 1e-5;
            const int sx = mpp::left_id >= 0 ? 1 : 0, sy = mpp::down_id >= 0 ? 1 : 0;
            for (int n = 0; n < A; ++n)
                for (int m = 0; m < A; ++m) {
                    const int ii = (i - 1) * A + m + 1 + sx, jj = (j - 1) * A + n + 1 + sy;
                    const double w = v > 0 ? head(gi0 + m + 1, gj0 + n + 1) / v : 1.0 / (A * A);
                    wrong_weight += std::fabs(rt.infxswgt(ii, jj) - w) > 1e-5;
                }
        }
    EXPECT_EQ(wrong_mean, 0);
    EXPECT_EQ(wrong_weight, 0);
}

// Settings that would fail mid-run stop the start-up with the keys named.
TEST_F(HydroDrv, StartUpRefusesSettingsThatWouldFailMidRun) {
    struct Bad {
        std::map<std::string, std::string> keys;
        const char *expect;
    };
    const Bad bad[] = {
        {{{"CHANNEL_OPTION", "2"}}, "CHANNEL_OPTION = 2"},
        {{{"UDMP_OPT", "1"}}, "UDMP_OPT = 1"},
        {{{"GEO_FINEGRID_FLNM", "'no_such_grid.nc'"}}, "GEO_FINEGRID_FLNM = 'no_such_grid.nc'"},
    };
    for (const Bad &b : bad) {
        write({"bad", domain_writer::NetworkKind::grid, 0, b.keys});
        tavren::ThrowOnStop stop;
        std::string what;
        try {
            drv::hydro_ini(1, 1, 1, 1);
        } catch (const tavren::FatalStop &e) {
            what = e.what();
        }
        tavren::reset_message_stream();
        EXPECT_NE(what.find(b.expect), std::string::npos) << "got: " << what;
        MPI_Barrier(MPI_COMM_WORLD);
    }
}

// Time steps that the channel and terrain drivers rely on, checked on every
// process alike (the namelist reader's own check runs on the I/O process).
TEST_F(HydroDrv, StartUpRefusesTimeStepsThatDoNotDivideDT) {
    struct Bad {
        float dt, dtrt_ch, dtrt_ter;
        int ov;
        const char *expect;
    };
    const Bad bad[] = {
        {60.0f, 35.0f, 60.0f, 0, "DTRT_CH = 35 must divide DT = 60"},
        {60.0f, 0.0f, 60.0f, 0, "DTRT_CH = 0 must be positive"},
        {60.0f, 60.0f, 0.0f, 1, "DTRT_TER = 0 must be positive"},
        {60.0f, 60.0f, 25.0f, 1, "DTRT_TER = 25 must divide DT = 60"},
        {0.0f, 60.0f, 60.0f, 0, "DT = 0 must be positive"},
    };
    write({"steps", domain_writer::NetworkKind::grid, 0, {}});
    for (const Bad &b : bad) {
        auto &nl = nlst_rt(1);
        nl.CHANRTSWCRT = 1;
        nl.CHANNEL_OPTION = 3;
        nl.UDMP_OPT = 0;
        nl.OVRTSWCRT = b.ov;
        nl.DT = b.dt;
        nl.DTRT_CH = b.dtrt_ch;
        nl.DTRT_TER = b.dtrt_ter;
        nl.GEO_FINEGRID_FLNM = tavren::fit_text("Fulldom_hires.nc", module_namelist::filename_len);
        tavren::ThrowOnStop stop;
        std::string what;
        try {
            drv::check_driver_settings(1);
        } catch (const tavren::FatalStop &e) {
            what = e.what();
        }
        EXPECT_NE(what.find(b.expect), std::string::npos) << "got: " << what;
    }
}

// A cell area of 0 on one process only stops every process, naming DXRT.
TEST_F(HydroDrv, ZeroCellAreaOnOneProcessStopsEveryProcess) {
    start({"area", domain_writer::NetworkKind::grid, 0, {}});
    auto &rt = rt_domain(1);
    if (rank() == nprocs() - 1)
        rt.dist(rt.ixrt / 2 + 1, rt.jxrt / 2 + 1, 9) = 0.0f;
    tavren::ThrowOnStop stop;
    std::string what;
    try {
        drv::check_cell_areas(1);
    } catch (const tavren::FatalStop &e) {
        what = e.what();
    }
    EXPECT_NE(what.find("routing-grid cell areas of 0 or less with DXRT"), std::string::npos)
        << what;
}

// The disaggregation kernel: a block keeps the land cell's volume when its
// weights sum to 1; negative land values give dry blocks.
TEST(RunoffDisag, BlocksKeepTheLandVolume) {
    struct C {
        float land, w[4], rt_area;
        float expect[4];
    };
    const C cases[] = {
        {8.0f, {0.25f, 0.25f, 0.25f, 0.25f}, 25.0f, {8.0f, 8.0f, 8.0f, 8.0f}},
        {8.0f, {1.0f, 0.0f, 0.0f, 0.0f}, 25.0f, {32.0f, 0.0f, 0.0f, 0.0f}},
        {-1.0f, {0.25f, 0.25f, 0.25f, 0.25f}, 25.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const C &c : cases) {
        tavren::Array2<float> land(1, 1), la(1, 1), out(2, 2), ra(2, 2), w(2, 2);
        land(1, 1) = c.land;
        la(1, 1) = 100.0f;
        ra.fill(c.rt_area);
        for (int k = 0; k < 4; ++k)
            w.flat(static_cast<std::size_t>(k)) = c.w[k];
        drv::runoffdisag_blocks(land, out, la, ra, w, 2, 1, 1, 0, 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(out.flat(static_cast<std::size_t>(k)), c.expect[k]) << k;
    }
}

// The coupling cycle length: CPLTIME / DT truncated, at least 1, and 1 for
// a quotient that is not finite.
TEST(CouplingCycle, StepsOfTheCycle) {
    struct C {
        float cpltime, dt;
        int steps;
    };
    const C cases[] = {{10800.0f, 3600.0f, 3}, {3000.0f, 3600.0f, 1}, {0.0f, 3600.0f, 1},
                       {-7200.0f, 3600.0f, 1}, {3600.0f, 0.0f, 1},    {7199.0f, 3600.0f, 1}};
    for (const C &c : cases)
        EXPECT_EQ(module_cpl_tavren::coupling_steps(c.cpltime, c.dt), c.steps)
            << c.cpltime << " / " << c.dt;
}

// HYDRO.TBL: values after the numbers and text headers are read; a table of
// more than 50 land-use classes is refused naming the file.
TEST(HydroTbl, ReadsValuesAndRefusesOversizedTables) {
    const fs::path p = fs::path(HYDRO_DRV_DIR) / ("tbl_" + std::to_string(rank()) + ".TBL");
    std::ofstream(p) << "2 land\nheader\n0.1 urban\n0.2, grass\n1\nsoil header\n"
                        "1e-6, 0.4, 0.3, 0.1 sand\n";
    std::array<float, 50> ov{};
    tavren::Array1<float> a(100), b(100), c(100), d(100);
    drv::read_hydro_tbl(p.string(), ov, a, b, c, d);
    EXPECT_FLOAT_EQ(ov[1], 0.2f);
    EXPECT_FLOAT_EQ(b(1), 0.4f);
    EXPECT_FLOAT_EQ(d(1), 0.1f);
    std::ofstream(p) << "51\nheader\n";
    tavren::ThrowOnStop stop;
    EXPECT_THROW(drv::read_hydro_tbl(p.string(), ov, a, b, c, d), tavren::FatalStop);
    fs::remove(p);
}

// A number with something stuck to it, or one that is not finite, stops the
// read naming the file and the line (a bare stream extraction took "0.06x"
// as 0.06).
TEST(HydroTbl, RefusesMalformedNumbersByLine) {
    const fs::path p = fs::path(HYDRO_DRV_DIR) / ("bad_" + std::to_string(rank()) + ".TBL");
    struct Case {
        const char *text, *want;
    };
    const Case cases[] = {
        {"2 land\nheader\n0.1 urban\n0.06x, grass\n", "line 4: expected one land-use value"},
        {"2 land\nheader\nnan urban\n0.2 grass\n", "line 3: expected one land-use value"},
        {"2x land\nheader\n", "line 1: expected the number of land-use categories"},
        {"1\nh\n0.1\n1\nsoil\n1e-6, 0.4, 0.3q, 0.1 sand\n", "line 6: expected four soil values"},
        {"1\nh\n0.1\n1\nsoil\n1e-6, inf, 0.3, 0.1\n", "line 6: expected four soil values"},
    };
    std::array<float, 50> ov{};
    tavren::Array1<float> a(100), b(100), c(100), d(100);
    tavren::ThrowOnStop stop;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        std::ofstream(p) << k.text;
        try {
            drv::read_hydro_tbl(p.string(), ov, a, b, c, d);
            ADD_FAILURE() << "no stop";
        } catch (const tavren::FatalStop &e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(p.string() + " " + k.want), std::string::npos) << what;
        }
    }
    fs::remove(p);
}

// The coupling split of tavrecpl1 by variant, at a coupling step and between
// coupling steps; tavrecpl2 puts the kept part back.
TEST_F(HydroDrv, CouplingSplitOfTheSurfaceHead) {
    start({"split", domain_writer::NetworkKind::grid, 0, {}});
    auto &rt = rt_domain(1);
    struct C {
        int opt, counts;
        float h, R, factor;
        float p, k;
    };
    const C cases[] = {
        {1, 1, 5.0f, 2.0f, 1.0f, 5.0f, 0.0f},  {2, 1, 5.0f, 2.0f, 1.0f, 2.0f, 3.0f},
        {2, 1, 2.0f, 2.0f, 1.0f, 2.0f, 0.0f},  {3, 1, 5.0f, 2.0f, 0.5f, 3.0f, 2.0f},
        {3, 1, 1.0f, 2.0f, 0.5f, -1.0f, 2.0f}, {3, 1, 5.0f, 2.0f, 1.0f, 5.0f, 0.0f},
        {7, 1, 5.0f, 2.0f, 1.0f, 5.0f, 0.0f},  {2, 3, 5.0f, 2.0f, 1.0f, 0.0f, 5.0f},
    };
    for (const C &c : cases) {
        nlst_rt(1).TAVRENCPLOPT = c.opt;
        module_cpl_tavren::ncpl = 1;
        module_cpl_tavren::cpl_counts = c.counts;
        rt.sfcheadsubrt.fill(c.h);
        rt.RETDEPRT.fill(c.R);
        tavren::Array2<float> factor(rt.ixrt, rt.jxrt);
        factor.fill(c.factor);
        module_cpl_tavren::tavrecpl1(rt.ixrt, rt.jxrt, &factor);
        int wrong = 0;
        for (std::size_t k = 0; k < rt.sfcheadsubrt.size(); ++k)
            wrong += rt.sfcheadsubrt.flat(k) != c.p || rt.sfcheadcplrt.flat(k) != c.k;
        EXPECT_EQ(wrong, 0) << "variant " << c.opt << " h " << c.h << " factor " << c.factor;
        module_cpl_tavren::tavrecpl2();
        EXPECT_EQ(rt.sfcheadsubrt(1, 1), c.k);
    }
}

// update_smc, the host's soil update after a step: with subsurface routing
// the unrouted share q = runoff x (1 - factor) = 5 mm enters every layer of
// the routing grid's soil as q x 0.001 / D (the column gains exactly 5 mm),
// a saturated layer's share thickness x q / D goes to the surface head, and a
// factor of 1 changes nothing; without subsurface routing there are no
// routing-grid soil layers, and neither the soil nor the head changes.
TEST_F(HydroDrv, HostSoilUpdateOfTheUnroutedRunoff) {
    for (const bool layers : {false, true}) {
        SCOPED_TRACE(layers ? "SUBRTSWCRT 1" : "SUBRTSWCRT 0");
        start({"smc",
               domain_writer::NetworkKind::grid,
               0,
               {{"TAVRENCPLOPT", "1"}, {"SUBRTSWCRT", layers ? "1" : "0"}},
               true});
        auto &rt = rt_domain(1);
        const int nsoil = nlst_rt(1).NSOIL;
        ASSERT_EQ(rt.SMCRT.allocated(), layers);
        ASSERT_TRUE(module_tavren::factor.allocated());
        module_tavren::factor.fill(0.5f);
        module_tavren::factor(1, 1) = 1.0f;
        rt.LANDRUNOFFRT.fill(10.0f);
        rt.sfcheadsubrt.fill(1.0f);
        if (layers) {
            rt.SMCRT.fill(0.2f);
            rt.SMCMAXRT.fill(0.45f);
            rt.SMCMAXRT(2, 1, 2) = 0.2f;
        }
        module_cpl_tavren::update_smc();
        if (!layers) {
            int changed = 0;
            for (std::size_t c = 0; c < rt.sfcheadsubrt.size(); ++c)
                changed += rt.sfcheadsubrt.flat(c) != 1.0f;
            EXPECT_EQ(changed, 0) << "surface heads changed without soil layers";
            EXPECT_FALSE(rt.SMCRT.allocated());
            continue;
        }
        const float D = std::fabs(rt.zsoil[static_cast<std::size_t>(nsoil - 1)]);
        const float inc = 5.0f * 0.001f / D;
        int wrong = 0;
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i) {
                const bool unrouted = !(i == 1 && j == 1), saturated = i == 2 && j == 1;
                float head = 1.0f;
                for (int k = 1; k <= nsoil; ++k) {
                    const bool full = saturated && k == 2;
                    const float want = unrouted && !full ? 0.2f + inc : 0.2f;
                    wrong += rt.SMCRT(i, j, k) != want;
                    if (full)
                        head += rt.dzsoil(k) * 5.0f / D;
                }
                wrong += rt.sfcheadsubrt(i, j) != head;
            }
        EXPECT_EQ(wrong, 0) << "routing cells or layers off the update";
        double column_mm = 0.0;
        for (int k = 1; k <= nsoil; ++k)
            column_mm += 1000.0 * rt.dzsoil(k) * (rt.SMCRT(3, 1, k) - 0.2f);
        EXPECT_NEAR(column_mm, 5.0, 1e-4) << "the column gains q";
    }
}

// Outputs fall on startdate + multiples of OUT_DT; the date advances by DT
// rounded to whole seconds; a restart time reaches the restart writer, which
// in this build stops the run naming itself.
TEST_F(HydroDrv, OutputAndRestartSchedule) {
    start({"schedule", domain_writer::NetworkKind::grid, 0, {{"OUT_DT", "2.0"}}});
    auto &rt = rt_domain(1);
    EXPECT_EQ(rt.out_counts, 1);
    steps(4, 0.0f);
    EXPECT_EQ(rt.out_counts, 3) << "outputs at 0, 2 and 4 minutes";
    EXPECT_EQ(nlst_rt(1).olddate.substr(0, 19), "2015-06-01_00:04:00");
    nlst_rt(1).DT = 90.4f;
    drv::hydro_time_adv(1);
    EXPECT_EQ(nlst_rt(1).olddate.substr(0, 19), "2015-06-01_00:05:30");
    EXPECT_EQ(drv::restart_name("2021-01-01_06:30:00", "1"), "HYDRO_RST.2021-01-01_06:30_DOMAIN1");
    EXPECT_EQ(drv::restart_name("2021-01-01_06:30:00", "1", 12),
              "HYDRO_RST.2021-01-01_06:30_DOMAIN1.12");
    nlst_rt(1).DT = 60.0f;
    nlst_rt(1).RST_DT = 1.0f;
    rt.rst_counts = 6; // next restart at 00:06
    nlst_rt(1).olddate = "2015-06-01_00:05:00";
    steps(1, 0.0f);
    // The restart of 00:06 is written under its final name.
    if (mpp::my_id == mpp::io_id) {
        const std::string name = drv::restart_name("2015-06-01_00:06:00", nlst_rt(1).hgrid);
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    }
}

// A host (SYS_CPL 2) whose vegetation and soil types are not of the land
// block's shape is refused: the category loops wrote past its arrays, or
// converted only part of the block.
TEST_F(HydroDrv, HostCategoriesOfAnotherShapeAreRefused) {
    start({"hostcat", domain_writer::NetworkKind::grid, 0, {}});
    nlst_rt(1).SYS_CPL = 2;
    tavren::Array2<int> veg(1, 1), soil(1, 1);
    veg.fill(1);
    soil.fill(1);
    tavren::ThrowOnStop hook;
    try {
        drv::lsm_input(1, 1, 1, &veg, &soil);
        ADD_FAILURE() << "the start-up took 1 x 1 categories";
    } catch (const tavren::FatalStop &e) {
        EXPECT_NE(std::string(e.what()).find("lsm_input: the host hands vegetation and soil types "
                                             "of 1 x 1 and 1 x 1 cells for a tile of 1 x 1, and "
                                             "the land block of process"),
                  std::string::npos)
            << e.what();
    }
}

// A host whose tiles cover another extent than the land grid of the static
// file is refused naming both (it stopped later on a routing-grid buffer size
// that named neither the tiles nor the file).
TEST_F(HydroDrv, HostTilesOfAnotherExtentThanTheLandGridAreRefused) {
    write({"hostextent", domain_writer::NetworkKind::grid, 0, {{"SYS_CPL", "2"}}});
    // Columns 1 to 7 of the 8 x 6 land grid, split along the columns.
    const int n = nprocs(), me = rank();
    const int is = module_mpp_land::decomp_start(7, n, me);
    module_cpl_land::cpl_land_init(is, is + module_mpp_land::decomp_cells(7, n, me) - 1, 1, 6);
    tavren::ThrowOnStop hook;
    try {
        drv::hydro_ini(1, 1, 1, 1);
        ADD_FAILURE() << "the start-up took tiles of 7 x 6 cells for a land grid of 8 x 6";
    } catch (const tavren::FatalStop &e) {
        EXPECT_NE(std::string(e.what()).find(
                      "hydro_ini: the host model's tiles cover 7 x 6 land cells, but "
                      "GEO_STATIC_FLNM = '"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("' holds a land grid of 8 x 6 (west_east x "
                                             "south_north)"),
                  std::string::npos)
            << e.what();
    }
    module_cpl_land::clear_state(); // the next start-ups are standalone
}

// HYDRO.TBL of lu land-use rows and soil rows, every soil row SATDK k 1e-6
// and the moistures 0.45, 0.3, 0.05 but row `odd`, which takes odd_row.
std::string hydro_tbl(int lu, int soil, int odd = 0, const std::string &odd_row = "") {
    std::ostringstream t;
    t << lu << ", 'land-use categories'\nOV_ROUGH2D  land use\n";
    for (int k = 1; k <= lu; ++k)
        t << 0.05 + 0.01 * k << ", 'class " << k << "'\n";
    t << soil << ", 'soil categories'\nSATDK  MAXSMC  REFSMC  WLTSMC  soil\n";
    for (int k = 1; k <= soil; ++k)
        t << (k == odd ? odd_row : std::to_string(1.0e-6 * k) + ", 0.45, 0.3, 0.05") << ", 'soil "
          << k << "'\n";
    return t.str();
}

// Land categories without a row in HYDRO.TBL took the table's unset entries
// (0): the soil water of a cell without porosity vanished, a land use
// without roughness routed with none, and soil moistures out of order were
// taken as they were; all with a normal end. The start-up refuses them,
// naming the table, the category and the first land cell of the whole grid,
// the same on every process count. Every cell is land use 7 and soil 3 but
// cell (7, 5), soil 5, which the last process holds on 2 and 4 processes. A
// row no cell uses is not looked at.
TEST_F(HydroDrv, LandCategoriesWithoutUsableTableRowsAreRefused) {
    const struct {
        const char *name;
        std::string table, says; // says: empty for a normal start-up
    } cases[] = {
        {"soil rows", hydro_tbl(20, 4),
         "lsm_input: soil category 5 at land cell (7, 5) (column from the west, row from the "
         "south) of GEO_STATIC_FLNM = 'geo_em.nc' has no row in HYDRO.TBL, which gives soil "
         "categories 1 to 4: the cell would have no soil parameters"},
        {"land-use rows", hydro_tbl(5, 16),
         "lsm_input: land-use category 7 at land cell (1, 1) (column from the west, row from "
         "the south) of GEO_STATIC_FLNM = 'geo_em.nc' has no row in HYDRO.TBL, which gives "
         "land-use categories 1 to 5: the cell would have no overland roughness"},
        {"REFSMC above MAXSMC", hydro_tbl(20, 16, 5, "5e-6, 0.3, 0.4, 0.05"),
         "lsm_input: HYDRO.TBL gives soil category 5, used at land cell (7, 5) (column from the "
         "west, row from the south) of GEO_STATIC_FLNM = 'geo_em.nc', MAXSMC = 0.3, REFSMC = 0.4 "
         "and WLTSMC = 0.05: the soil moistures must satisfy 0 <= WLTSMC <= REFSMC <= MAXSMC <= "
         "1, MAXSMC above 0"},
        {"WLTSMC 0 (a water row)", hydro_tbl(20, 16, 3, "3e-6, 0.45, 0.3, 0.0"), ""},
        {"MAXSMC 0", hydro_tbl(20, 16, 3, "3e-6, 0.0, 0.0, 0.0"),
         "lsm_input: HYDRO.TBL gives soil category 3, used at land cell (1, 1)"},
        {"a row no cell uses", hydro_tbl(20, 16, 9, "9e-6, -1.0, 7.0, 0.0"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write({"tables", domain_writer::NetworkKind::grid, 0, {}});
        if (rank() == 0) {
            std::ofstream("HYDRO.TBL") << c.table;
            // Soil category 5 at land cell (7, 5): SOILCTOP (Time, soil_cat,
            // south_north, west_east) of the 8 x 6 land grid.
            auto geo = tavren::NcFile::open("geo_em.nc", tavren::NcMode::Write);
            std::vector<float> frac(geo.inq_var("SOILCTOP").size());
            geo.get_var("SOILCTOP", frac);
            frac.at(2 * 48 + 4 * 8 + 6) = 0.0f;
            frac.at(4 * 48 + 4 * 8 + 6) = 1.0f;
            geo.put_var("SOILCTOP", frac);
            geo.close();
        }
        MPI_Barrier(MPI_COMM_WORLD);
        tavren::ThrowOnStop hook;
        std::string got = "(no stop)";
        try {
            drv::hydro_ini(1, 1, 1, 1);
        } catch (const tavren::FatalStop &e) {
            got = e.what();
        }
        if (c.says.empty())
            EXPECT_EQ(got, "(no stop)");
        else
            EXPECT_EQ(got.substr(0, c.says.size()), c.says) << got;
        tavren::reset_message_stream();
        MPI_Barrier(MPI_COMM_WORLD);
    }
}

// What a run killed while writing left outside the run directory and
// "restart" is removed at the start-up too, and nothing else: in the pair
// directory the temporaries of pair files; beside SEGINFOFILE, SYSERR_FILE
// and factor.nc (and beside the file a link leads to, where the writer puts
// them) the temporaries of that file alone, since such a directory may hold
// other runs' files.
TEST_F(HydroDrv, StaleTemporariesOutsideTheRunDirectoryAreRemoved) {
    namespace hda = module_zorv_hybridda;
    write({"stale", domain_writer::NetworkKind::grid, 0, {{"SEGINFOFILE", "'segs/seg_info.nc'"}}});
    hda::outpairdir.assign(256, ' '); // the pair directory "pair_out"
    const std::vector<std::string> stale = {"pair_out/.00000.00.pair.txt.part4242_1",
                                            "segs/.seg_info.nc.part77_3"};
    const std::vector<std::string> kept = {"pair_out/.notes.txt.part4242_1",
                                           "pair_out/00000.00.pair.txt",
                                           "segs/.other_run.nc.part77_3", "segs/seg_info.nc"};
    const auto plant = [](const std::vector<std::string> &files) {
        for (const auto &f : files) {
            fs::create_directories(fs::path(f).parent_path());
            std::ofstream(f) << "left by an earlier run\n";
        }
    };
    if (rank() == 0) {
        plant(stale);
        plant(kept);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    drv::hydro_ini(1, 1, 1, 1);
    tavren::reset_message_stream();
    if (rank() == 0) {
        for (const auto &f : stale)
            EXPECT_FALSE(fs::exists(f)) << f << " was not removed";
        for (const auto &f : kept)
            EXPECT_TRUE(fs::exists(f)) << f << ", no temporary of a file the run writes, is gone";
        std::ifstream diag(drv::diag_file_name(0));
        std::stringstream ss;
        ss << diag.rdbuf();
        EXPECT_NE(ss.str().find("removed the temporary files an earlier run left: "
                                "pair_out/.00000.00.pair.txt.part4242_1 "
                                "segs/.seg_info.nc.part77_3\n"),
                  std::string::npos)
            << ss.str();

        // The bias file, and factor.nc as a link into a shared directory.
        nlst_rt(1).SYSERR_FILE = tavren::fit_text("errs/bias.nc", 256);
        const std::vector<std::string> stale2 = {"errs/.bias.nc.part5_0",
                                                 "shared/.real_factor.nc.part9_9"};
        const std::vector<std::string> kept2 = {
            "errs/.bias.nc.partx_0", "shared/.factor.nc.part9_9", "shared/.other.nc.part9_9"};
        plant(stale2);
        plant(kept2);
        plant({"shared/real_factor.nc"});
        fs::remove("factor.nc");
        fs::create_symlink("shared/real_factor.nc", "factor.nc");
        tavren::testing::CapturedMessages out;
        drv::remove_stale_side_temporaries(1);
        for (const auto &f : stale2)
            EXPECT_FALSE(fs::exists(f)) << f << " was not removed";
        for (const auto &f : kept2)
            EXPECT_TRUE(fs::exists(f)) << f << ", no temporary of a file the run writes, is gone";
        EXPECT_NE(out.text().find("errs/.bias.nc.part5_0"), std::string::npos) << out.text();
        EXPECT_NE(out.text().find(".real_factor.nc.part9_9"), std::string::npos) << out.text();
    }
    MPI_Barrier(MPI_COMM_WORLD);
}

// The early end of the start-up when the routing model is handed off
// (CHANNEL_OPTION 4 gives rtFlag 0): a line in the diagnostic file, no
// output, the start-up not marked complete. (The other early end, every
// routing switch off, cannot be reached: the namelist reader keeps overland
// routing on during the start-up, and the routing switches check refuses
// that without subsurface or channel routing.)
TEST_F(HydroDrv, StartUpEndsEarlyWithoutRouting) {
    struct C {
        std::map<std::string, std::string> keys;
        const char *line;
        int tavrenFlag;
    };
    const C cases[] = {
        {{{"CHANNEL_OPTION", "4"}}, "rtFlag is 0 ", 1},
    };
    for (const C &c : cases) {
        write({"early", domain_writer::NetworkKind::grid, 0, c.keys});
        nlst_rt(1).tavrenFlag = c.tavrenFlag;
        drv::hydro_ini(1, 1, 1, 1);
        EXPECT_EQ(drv::iniflag, 0) << c.line;
        EXPECT_EQ(rt_domain(1).out_counts, 0) << c.line;
        tavren::reset_message_stream();
        std::ifstream diag(drv::diag_file_name(rank()));
        std::stringstream ss;
        ss << diag.rdbuf();
        EXPECT_NE(ss.str().find(c.line), std::string::npos) << c.line;
        MPI_Barrier(MPI_COMM_WORLD);
    }
}

// Underground runoff weighted by BASEFLOWFACTOR instead of the factor: with
// uniform weights every routing cell takes the land values; a cell whose
// factor is 0 routes none of the drainage instead of turning it into NaN.
TEST_F(HydroDrv, UndergroundRunoffOnTheRoutingGrid) {
    start({"ugrnoff", domain_writer::NetworkKind::grid, 0, {}});
    auto &rt = rt_domain(1);
    auto &nl = nlst_rt(1);
    nl.UGRNOFFOPT = 2;
    nl.BASEFLOWFACTOR = 0.5f;
    rt.infxsrt.fill(2.0f);
    rt.soldrain.fill(4.0f);
    tavren::Array2<float> factor(rt.ixrt, rt.jxrt);
    factor.fill(0.5f);
    factor(2, 2) = 0.0f;
    drv::tavrendissag(1, 1, nullptr, factor);
    int wrong = 0;
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            const float expect = (i == 2 && j == 2) ? 2.0f : 2.0f + 4.0f * 0.5f / 0.5f;
            wrong += std::fabs(rt.LANDRUNOFFRT(i, j) - expect) > 1e-5f;
        }
    EXPECT_EQ(wrong, 0);
}

// Overland and subsurface routing off, surface runoff of 2 mm on every land
// cell for one step. Grid network: the channel cells of each basin take the
// basin's runoff volume once between them (each used to take the whole of
// it). Reach network: the reaches take it straight from the land runoff, and
// the reach buckets, fed by the soil drainage alone, take none of it.
TEST_F(HydroDrv, RunoffWithoutRoutingReachesTheChannelsOnce) {
    const Case cases[] = {
        {"grid_direct", domain_writer::NetworkKind::grid, 0, {}},
        // Plain Muskingum: Muskingum-Cunge takes routed runoff only.
        {"reach_direct", domain_writer::NetworkKind::reach, 0, {{"CHANNEL_OPTION", "1"}}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c);
        module_tavren::getbsnmaxnum(); // the standalone program's basin count
        auto &rt = rt_domain(1);
        const bool reach = nlst_rt(1).UDMP_OPT == 1;
        tavren::Array2<float> factor(rt.ixrt, rt.jxrt);
        factor.fill(1.0f);
        rt.infxsrt.fill(2.0f);
        rt.soldrain.fill(0.0f);
        drv::hydro_exe(1, &factor, 1, nullptr);
        const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? rt.ixrt - 1 : rt.ixrt;
        const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? rt.jxrt - 1 : rt.jxrt;
        double runoff = 0.0, delivered = 0.0, buckets = 0.0;
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const double a = rt.dist(i, j, 9);
                const int b = rt.basn_msk(i, j);
                if (reach || (b >= 1 && b <= rt.gnumbasns))
                    runoff += 0.001 * a * rt.LANDRUNOFFRT(i, j);
                if (!reach && rt.CHANNELGRID(i, j) >= -1 && b >= 1)
                    delivered += 0.001 * a * rt.qstrmvolrt_step(i, j);
            }
        if (reach)
            for (int k = 1; k <= rt.nlinksl; ++k) {
                delivered += rt.accLndRunOff(k);
                buckets += std::fabs(rt.gw_inflow(k));
            }
        MPI_Allreduce(MPI_IN_PLACE, &runoff, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
        MPI_Allreduce(MPI_IN_PLACE, &delivered, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
        MPI_Allreduce(MPI_IN_PLACE, &buckets, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
        EXPECT_GT(runoff, 0.0);
        EXPECT_NEAR(delivered, runoff, 1e-5 * runoff);
        EXPECT_EQ(buckets, 0.0) << "the buckets took surface runoff too";
        MPI_Barrier(MPI_COMM_WORLD);
    }

    // A basin without channel cells would lose its runoff: the step stops,
    // naming the basin and the file.
    start({"grid_no_channel", domain_writer::NetworkKind::grid, 0, {}});
    module_tavren::getbsnmaxnum();
    auto &rt = rt_domain(1);
    rt.CHANNELGRID.fill(-9999);
    tavren::Array2<float> factor(rt.ixrt, rt.jxrt);
    factor.fill(1.0f);
    rt.LANDRUNOFFRT.fill(1.0f);
    tavren::ThrowOnStop stop;
    std::string what;
    try {
        drv::basin_runoff_to_channels(1, factor);
    } catch (const tavren::FatalStop &e) {
        what = e.what();
    }
    tavren::reset_message_stream();
    EXPECT_NE(what.find("1 basin(s) of basn_msk in"), std::string::npos) << what;
    EXPECT_NE(what.find("basins 1"), std::string::npos) << what;
    MPI_Barrier(MPI_COMM_WORLD);
}

// Subsurface routing on and no rain: the soil columns start above
// saturation, so the first step's disaggregation puts the excess on the
// surface. The routed state is carried to the next step through the land
// grid, so the later steps create no water: soil water plus ponded water
// plus what left stays what the first step left.
TEST_F(HydroDrv, DrySubsurfaceStepsCreateNoWater) {
    start({"dry_soil",
           domain_writer::NetworkKind::grid,
           0,
           {{"SUBRTSWCRT", "1"}, {"OVRTSWCRT", "1"}, {"GWBASESWCRT", "0"}, {"CHANRTSWCRT", "0"}}});
    auto &rt = rt_domain(1);
    auto &nl = nlst_rt(1);
    ASSERT_EQ(nl.SUBRTSWCRT, 1);
    rt.sh2ox.fill(0.47f); // above the table's saturation 0.45
    rt.smc.fill(0.47f);
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? rt.ixrt - 1 : rt.ixrt;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? rt.jxrt - 1 : rt.jxrt;
    auto water = [&] {
        double w = 0.0;
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const double a = rt.dist(i, j, 9);
                for (int k = 1; k <= nl.NSOIL; ++k)
                    w += a * rt.SMCRT(i, j, k) * rt.dzsoil(k);
                // ponded water and what left over the edge (mm, negative)
                w += a * 0.001 * (rt.sfcheadsubrt(i, j) - rt.QBDRYRT(i, j));
                // subsurface edge outflow, m3/s per step, negative
                w -= static_cast<double>(rt.QSUBBDRYRT(i, j)) * nl.DT;
            }
        MPI_Allreduce(MPI_IN_PLACE, &w, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
        return w;
    };
    tavren::Array2<float> factor(rt.ixrt, rt.jxrt);
    factor.fill(1.0f);
    rt.infxsrt.fill(0.0f);
    drv::hydro_exe(1, &factor, 1, nullptr);
    const double after_first = water();
    double surface = 0.0;
    for (int s = 0; s < 5; ++s) {
        rt.infxsrt.fill(0.0f);
        drv::hydro_exe(1, &factor, 1, nullptr);
    }
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            surface += rt.sfcheadsubrt(i, j);
    EXPECT_GT(surface, 0.0); // the first step's excess, still ponded or on its way
    EXPECT_NEAR(water(), after_first, 1e-6 * after_first);
}
