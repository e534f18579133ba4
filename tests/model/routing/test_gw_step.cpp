// The two-dimensional groundwater head step and start-up on 1 to 4
// processes: a uniform head stays, a closed box keeps its water over a year
// of hourly steps, a mound stays symmetric and gives the same heads on every
// process layout, the dry floor and the surface cut, the steady Dupuit mound
// between two fixed heads, and the spin-up records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gw_layout.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_gw_gw2d_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_gw_spinup.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_gw_gw2d.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"

namespace fs = std::filesystem;
using tavren::Array2;

namespace {

// Whole-grid inputs of a case; the local block of the current layout is
// cut from them.
struct Aquifer {
    int gnx = 0, gny = 0;
    float dx = 100.0f, dt = 3600.0f;
    Array2<int> ltype;
    Array2<float> elev, bot, hc, por;
    Array2<double> head;
    Aquifer(int nx, int ny) : gnx(nx), gny(ny) {
        ltype.allocate(nx, ny);
        elev.allocate(nx, ny);
        bot.allocate(nx, ny);
        hc.allocate(nx, ny);
        por.allocate(nx, ny);
        head.allocate(nx, ny);
        ltype.fill(1);
    }
};

// The local block of a run and its results.
struct Block {
    int ix = 0, jx = 0;
    Array2<int> ltype;
    Array2<float> elev, bot, hc, por, convgw, excess;
    Array2<double> head, newhead;
    bool own(int i, int j) const {
        using namespace module_mpp_land;
        return !((i == 1 && left_id >= 0) || (i == ix && right_id >= 0) ||
                 (j == 1 && down_id >= 0) || (j == jx && up_id >= 0));
    }
};

template <class T> void cut(const Array2<T> &g, Array2<T> &l, int ix, int jx) {
    l.allocate(ix, jx);
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            l(i, j) = g(gw_test::global_i(i), gw_test::global_j(j));
}

// Runs `steps` head steps on the current layout. Before each step the
// recharge R (m/s) raises every head by R dt / porosity; with fixed_ends the
// first and last global columns are held at their start heads.
Block run(const Aquifer &a, int steps, double recharge = 0.0, bool fixed_ends = false) {
    Block r;
    r.ix = module_mpp_land::local_rt_nx;
    r.jx = module_mpp_land::local_rt_ny;
    cut(a.ltype, r.ltype, r.ix, r.jx);
    cut(a.elev, r.elev, r.ix, r.jx);
    cut(a.bot, r.bot, r.ix, r.jx);
    cut(a.hc, r.hc, r.ix, r.jx);
    cut(a.por, r.por, r.ix, r.jx);
    cut(a.head, r.head, r.ix, r.jx);
    r.newhead.allocate(r.ix, r.jx);
    r.convgw.allocate(r.ix, r.jx);
    r.excess.allocate(r.ix, r.jx);
    const Array2<double> start = r.head;
    const auto hold_ends = [&] {
        for (int j = 1; j <= r.jx; ++j)
            for (int i = 1; i <= r.ix; ++i) {
                const int gi = gw_test::global_i(i);
                if (gi == 1 || gi == a.gnx)
                    r.head(i, j) = start(i, j);
            }
    };
    for (int s = 0; s < steps; ++s) {
        if (recharge != 0.0)
            for (int j = 1; j <= r.jx; ++j)
                for (int i = 1; i <= r.ix; ++i)
                    r.head(i, j) += recharge * a.dt / r.por(i, j);
        if (fixed_ends)
            hold_ends();
        module_gw_gw2d::gwstep(r.ix, r.jx, a.dx, r.ltype, r.elev, r.bot, r.hc, r.por, r.head,
                               r.newhead, r.convgw, r.excess, a.dt);
        r.head = r.newhead;
        if (fixed_ends)
            hold_ends();
    }
    return r;
}

// Stored water of the own cells of all processes, m3.
double stored(const Block &r, float dx) {
    double w = 0.0;
    for (int j = 1; j <= r.jx; ++j)
        for (int i = 1; i <= r.ix; ++i)
            if (r.own(i, j))
                w += (r.head(i, j) - r.bot(i, j)) * r.por(i, j) * double(dx) * dx;
    // Every process adds its share.
    module_mpp_land::sum_double(w);
    return w;
}

// The process grid the start-up would choose for this many processes.
void use_world_layout(int gnx, int gny) {
    const int np = gw_test::world_size();
    const int rows = np == 4 ? 2 : 1;
    gw_test::use_layout(rows, np / rows, gnx, gny);
}

// Heads near 300 m with a mound, random conductivities.
Aquifer mound(int n, double height, bool random_hc) {
    Aquifer a(n, n);
    std::mt19937 gen(7u);
    std::uniform_real_distribution<float> k(1.0e-5f, 1.0e-3f);
    const double c = (n + 1) / 2.0;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            a.elev(i, j) = 330.0f;
            a.bot(i, j) = 250.0f;
            a.hc(i, j) = random_hc ? k(gen) : 5.0e-4f;
            a.por(i, j) = 0.25f;
            const double r2 = (i - c) * (i - c) + (j - c) * (j - c);
            a.head(i, j) = 300.0 + height * std::exp(-r2 / 6.0);
        }
    return a;
}

TEST(HeadStep, UniformHeadStays) {
    Aquifer a = mound(10, 0.0, true);
    for (double &h : a.head)
        h = 300.25;
    use_world_layout(a.gnx, a.gny);
    const Block r = run(a, 5);
    int wrong = 0;
    for (int j = 1; j <= r.jx; ++j)
        for (int i = 1; i <= r.ix; ++i)
            if (r.own(i, j))
                wrong += std::fabs(r.head(i, j) - 300.25) > 1e-9 ||
                         std::fabs(r.convgw(i, j)) > 1e-12f || r.excess(i, j) != 0.0f;
    EXPECT_EQ(wrong, 0) << "cells whose head moved, or with a storage change or an excess";
}

// A closed box, heads near 300 m, random conductivities, a 3 m mound and 1
// mm/day of recharge on hourly steps for a year: the stored water is the
// initial water plus the recharge. 4-byte heads would keep nothing of an
// hour's rise (1.7e-4 m at porosity 0.25 is ~6 units in the last place near
// 300 m, rounded at every step).
TEST(HeadStep, ClosedBoxKeepsItsWaterOverAYear) {
    Aquifer a = mound(12, 3.0, true);
    use_world_layout(a.gnx, a.gny);
    const double R = 0.001 / 86400.0;
    const int steps = 24 * 365;
    Block r0 = run(a, 0);
    const double w0 = stored(r0, a.dx);
    const Block r = run(a, steps, R);
    const double added = R * a.dt * steps * a.gnx * a.gny * double(a.dx) * a.dx;
    const double w1 = stored(r, a.dx);
    // Within 0.01 % of the stored water, and within 1e-6 of the recharge
    // (sweeps that book cross-direction flow one-sidedly gain ~2e-5 of it
    // here).
    EXPECT_NEAR(w1, w0 + added, 1e-4 * w1);
    EXPECT_NEAR(w1 - w0, added, 1e-6 * added);
}

TEST(HeadStep, MoundStaysSymmetricOnEveryProcessLayout) {
    const Aquifer a = mound(16, 2.0, false);
    const int steps = 24;
    gw_test::use_alone(a.gnx, a.gny);
    const Block ref = run(a, steps);
    int asym = 0;
    for (int j = 1; j <= 16; ++j)
        for (int i = 1; i <= 16; ++i)
            asym += std::fabs(ref.head(i, j) - ref.head(17 - i, j)) > 1e-7 ||
                    std::fabs(ref.head(i, j) - ref.head(i, 17 - j)) > 1e-7;
    EXPECT_EQ(asym, 0) << "cells differing from their mirror cells by more than 1e-7 m";
    EXPECT_LT(ref.head(8, 8), a.head(8, 8) - 1e-3) << "the mound did not spread";

    const int np = gw_test::world_size();
    std::vector<std::pair<int, int>> layouts;
    for (int rows = 1; rows <= np; ++rows)
        if (np % rows == 0)
            layouts.emplace_back(rows, np / rows);
    for (const auto &[rows, cols] : layouts) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + " processes");
        gw_test::use_layout(rows, cols, a.gnx, a.gny);
        const Block r = run(a, steps);
        int wrong = 0;
        for (int j = 1; j <= r.jx; ++j)
            for (int i = 1; i <= r.ix; ++i)
                if (r.own(i, j))
                    wrong += std::fabs(r.head(i, j) -
                                       ref.head(gw_test::global_i(i), gw_test::global_j(j))) > 1e-6;
        EXPECT_EQ(wrong, 0) << "own cells off the one-process heads by more than 1e-6 m";
    }
}

// Cells without conductivity evolve alone: the floor and the cut.
TEST(HeadStep, DryFloorAndSurfaceExcess) {
    struct Case {
        const char *what;
        int type;
        float bot, elev;
        double head, end, excess;
    };
    const float por = 0.2f;
    const Case cases[] = {
        {"active below the floor", 1, 200.0f, 320.0f, 200.005, 200.01, 0.0},
        {"active at the floor", 1, 200.0f, 320.0f, 200.01, 200.01, 0.0},
        {"inactive below its bottom", 2, 200.0f, 320.0f, 199.5, 199.5, 0.0},
        {"active above the surface", 1, 200.0f, 320.0f, 321.0, 320.0, 1.0 * por},
        {"inactive above the surface", 2, 200.0f, 320.0f, 321.0, 320.0, 1.0 * por},
        {"active, surface below the floor", 1, 200.0f, 200.005f, 199.0, 200.005f,
         (200.01 - 200.005) * por},
    };
    const int n = int(std::size(cases));
    Aquifer a(n, 1);
    for (int i = 1; i <= n; ++i) {
        const Case &c = cases[i - 1];
        a.ltype(i, 1) = c.type;
        a.bot(i, 1) = c.bot;
        a.elev(i, 1) = c.elev;
        a.hc(i, 1) = 0.0f;
        a.por(i, 1) = por;
        a.head(i, 1) = c.head;
    }
    gw_test::use_alone(n, 1);
    const Block r = run(a, 1);
    for (int i = 1; i <= n; ++i) {
        const Case &c = cases[i - 1];
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(r.head(i, 1), c.end, 1e-5);
        EXPECT_NEAR(r.excess(i, 1), c.excess, 1e-6);
        const double conv = c.type == 1 ? (r.head(i, 1) - c.head) * por / a.dt : 0.0;
        EXPECT_NEAR(r.convgw(i, 1), conv, 1e-9);
    }
}

// Steady recharge R on a strip between two fixed heads h0 (bottom at 0):
// h(x)^2 = h0^2 + (R / K) x (L - x). The step holds no head fixed: the two
// end columns get a vast store (porosity 1e6), so their heads stay put
// within a step, and are set back to h0 after it.
TEST(HeadStep, DupuitMoundBetweenTwoFixedHeads) {
    const int n = 41;
    const double h0 = 10.0, K = 1.0e-4, R = 1.0e-8;
    Aquifer a(n, 3);
    a.dt = 2.592e6f; // 30 days
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= n; ++i) {
            a.elev(i, j) = 100.0f;
            a.bot(i, j) = 0.0f;
            a.hc(i, j) = float(K);
            a.por(i, j) = i == 1 || i == n ? 1.0e6f : 0.2f;
            a.head(i, j) = h0;
        }
    gw_test::use_alone(n, 3);
    const Block r = run(a, 2000, R, true);
    const double L = (n - 1) * double(a.dx);
    int wrong = 0;
    double worst = 0.0;
    for (int i = 2; i < n; ++i) {
        const double x = (i - 1) * double(a.dx);
        const double exact = std::sqrt(h0 * h0 + R / K * x * (L - x));
        const double err = std::fabs(r.head(i, 2) - exact) / exact;
        worst = std::max(worst, err);
        wrong += err > 0.01;
    }
    EXPECT_EQ(wrong, 0) << "cells more than 1 % off the analytic mound; worst " << worst;
    EXPECT_GT(r.head(21, 2), 20.0) << "no mound grew";
}

TEST(HeadStep, SweepAcrossProcessesWithOneRowEachStops) {
    const int np = gw_test::world_size();
    if (np < 2)
        GTEST_SKIP() << "needs two processes";
    Aquifer a = mound(4, 0.0, false);
    Aquifer b(4, np);
    b.elev.fill(330.0f);
    b.bot.fill(250.0f);
    b.hc.fill(1.0e-4f);
    b.por.fill(0.2f);
    b.head.fill(300.0);
    // Every process one own row: on 3 or more processes the inner ones have
    // no room for their halo exchange, which the host start-up refuses
    // first; on 2 the step's own line solve refuses it.
    const char *const stop = np == 2 ? "needs at least 2" : "its halo exchange needs";
    tavren::ThrowOnStop hook;
    try {
        gw_test::use_layout(np, 1, 4, np);
        run(b, 1);
        ADD_FAILURE() << "the step ran";
    } catch (const tavren::FatalStop &e) {
        EXPECT_NE(std::string(e.what()).find(stop), std::string::npos) << e.what();
    }
}

// gw2d_ini: step constants, the conductivity marker, the spin-up cycles
// and their records in the spin-up file.
class SpinUp : public ::testing::Test {
  protected:
    void SetUp() override {
        if (gw_test::world_rank() != 0)
            return;
        previous_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "gw_spinup_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        scratch_ = tmpl;
        fs::current_path(scratch_);
    }
    void TearDown() override {
        module_HYDRO_io::gw_spinup_clear_state();
        if (gw_test::world_rank() != 0)
            return;
        fs::current_path(previous_);
        fs::remove_all(scratch_);
    }
    fs::path scratch_, previous_;
};

TEST_F(SpinUp, WritesTheFirstCycleAndEveryIntervalth) {
    struct Case {
        int cycles, interval;
        bool diag;
        int records;
    };
    const Case cases[] = {
        {12, 5, true, 3}, {3, 1, true, 3}, {4, 0, true, 1}, {0, 5, true, 0}, {6, 2, false, 0}};
    const Aquifer a = mound(8, 2.0, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cycles) + " cycles, interval " + std::to_string(c.interval));
        use_world_layout(a.gnx, a.gny);
        const int ix = module_mpp_land::local_rt_nx, jx = module_mpp_land::local_rt_ny;
        auto &rt = module_RT_data::rt_domain(1);
        rt.ixrt = ix;
        rt.jxrt = jx;
        rt.ix = ix;
        rt.jx = jx;
        rt.LATITUDE.allocate(ix, jx);
        rt.LONGITUDE.allocate(ix, jx);
        for (int j = 1; j <= jx; ++j)
            for (int i = 1; i <= ix; ++i) {
                rt.LATITUDE(i, j) = 40.0f + 0.01f * gw_test::global_j(j);
                rt.LONGITUDE(i, j) = -100.0f + 0.01f * gw_test::global_i(i);
            }
        auto &nl = module_namelist::nlst_rt(1);
        nl.GWPRECYCLES = c.cycles;
        nl.GWPREDIAG = c.diag;
        nl.GWPREDIAGINTERVAL = c.interval;
        nl.IGRID = 1;
        nl.startdate = "2019-06-01_00:00:00";
        nl.olddate = nl.startdate;
        nl.GEO_FINEGRID_FLNM = "no_such_routing_grid.nc";
        nl.OUTPUT_GW = 1;
        nl.DT = 3600.0f;

        module_gw_gw2d_data::gw2d(1) = module_gw_gw2d_data::gw2d_record{};
        module_gw_gw2d::gw2d_allocate(1, ix, jx);
        auto &g = module_gw_gw2d_data::gw2d(1);
        cut(a.ltype, g.LTYPE, ix, jx);
        cut(a.elev, g.ELEV, ix, jx);
        cut(a.bot, g.BOTELV, ix, jx);
        cut(a.hc, g.HC, ix, jx);
        cut(a.por, g.POR, ix, jx);
        cut(a.head, g.HEAD, ix, jx);
        g.HC(1, 1) = 100.0f;
        g.HC(2, 1) = 100.00001f;
        g.HC(1, 2) = 99.99999f;
        const Array2<double> start = g.HEAD;

        module_gw_gw2d::gw2d_ini(1, 3600.0f, 100.0f);
        module_HYDRO_io::gw_spinup_clear_state();

        EXPECT_EQ(g.dt, 3600.0f);
        EXPECT_EQ(g.dx, 100.0f);
        EXPECT_EQ(g.HC(1, 1), 0.0005f);
        EXPECT_EQ(g.HC(2, 1), 100.00001f);
        EXPECT_EQ(g.HC(1, 2), 99.99999f);
        if (c.cycles == 0) {
            EXPECT_TRUE(g.HEAD == start) << "the head moved without a spin-up cycle";
        } else {
            EXPECT_FALSE(g.HEAD == start) << "the spin-up did not move the head";
        }

        // The last written record holds the head after its cycle; with the
        // interval of the case that is the final head here.
        std::vector<float> head4(g.HEAD.size());
        for (std::size_t e = 0; e < head4.size(); ++e)
            head4[e] = float(g.HEAD.data()[e]);
        const bool io = gw_test::world_rank() == 0;
        std::vector<float> whole(io ? std::size_t(a.gnx) * a.gny : 0);
        module_mpp_land::write_io_rt_real(head4, whole);
        if (!io)
            continue;
        const std::string name = "201906010000.GW_SPINUP1";
        ASSERT_EQ(fs::exists(name), c.records > 0);
        if (c.records == 0)
            continue;
        tavren::NcFile f = tavren::NcFile::open(name);
        EXPECT_EQ(f.dimlen("time"), std::size_t(c.records));
        for (const char *v : {"x", "y", "LATITUDE", "LONGITUDE", "GwHead", "GwConv", "GwExcess"})
            EXPECT_TRUE(f.has_var(v)) << v;
        EXPECT_EQ(f.get_att_text("time", "units").value_or(""),
                  "seconds since 2019-06-01 00:00 UTC");
        EXPECT_EQ(f.get_att_text("GwHead", "units").value_or(""), "m");
        EXPECT_FALSE(f.has_var("lambert_conformal_conic")) << "no routing-grid file to copy";
        if (c.cycles % std::max(c.interval, 1) == 0 && c.interval > 0) {
            std::vector<float> last(whole.size());
            f.get_vara("GwHead", {std::size_t(c.records - 1), 0, 0},
                       {1, std::size_t(a.gny), std::size_t(a.gnx)}, last);
            EXPECT_EQ(last, whole) << "the last record is not the head after the last cycle";
        }
        f.close();
        fs::remove(name);
    }
}

} // namespace
