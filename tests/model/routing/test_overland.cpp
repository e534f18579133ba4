// Overland routing: the three schemes, the transfer into channels and lakes,
// the step driver, at 1 to 4 processes.
//
// Evidence: hand-computed amounts for one cell and one sub-step; water
// balances (initial + added = ponded + channels + lakes + booked outflow) on
// open and closed domains at elevations near 300 m; the decomposed run
// against the same domain routed by one process alone; the equilibrium
// outflow of a kinematic plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "model/routing/module_landrt_substep.hpp"
#include "routing_grid.hpp"
#include "support/hydro_stop.hpp"
#include "tests/support/capture_messages.hpp"

using namespace routing_test;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;
using tavren::Array2;
using tavren::Array3;
namespace vdr = Vimo_distr_routing;

namespace {

// ---- a small serial patch for the one-cell cases ----

struct Patch {
    int nx, ny;
    Array3<float> dist;
    Array2<float> h, ret, rough, qb, z, fx, fy;
    Array3<int> d8;
    float qbt = 0.0f;
    Patch(int nx_, int ny_, float dx) : nx(nx_), ny(ny_) {
        dist.allocate(nx, ny, 9);
        for (auto *a : {&h, &ret, &rough, &qb, &z, &fx, &fy})
            a->allocate(nx, ny);
        d8.allocate(nx, ny, 3);
        uniform_dist(dist, Block{nx, ny, 0, 0, 1, 1}, dx);
        rough.fill(0.2f);
    }
    void target(int i, int j, int k) {
        d8(i, j, 1) = i + vdr::di8[k];
        d8(i, j, 2) = j + vdr::dj8[k];
        d8(i, j, 3) = k;
    }
    double water() const {
        double s = 0.0;
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                s += static_cast<double>(h(i, j)) - qb(i, j);
        return s;
    }
};

// The Manning amount of the steepest-descent law, in 8-byte reals.
double manning_amount(double h, double ret, double S, double d, double dt, double n) {
    const double cap = 0.001 * h * dt / d;
    const double law = dt / d * std::pow(0.001 * (h - ret), 5.0 / 3.0) * std::sqrt(S) / n;
    return std::min(cap, law);
}

struct OneCellCase {
    const char *name;
    int recorded;   // recorded target direction
    int receiver;   // direction that must receive
    float z_low;    // elevation of the lower neighbours
    bool rescan;    // recorded target uphill: the lower neighbours compete
    double fx_part; // share of the amount booked in fx and fy
    double fy_part;
};

TEST(SteepestDescent, OneCellOneSubStep) {
    const OneCellCase cases[] = {
        {"east", 3, 3, 300.0f, false, 1.0, 0.0},
        {"north-east", 2, 2, 300.0f, false, 0.5, 0.5},
        {"north", 1, 1, 300.0f, false, 0.0, 1.0},
        // south and west equally low, recorded east uphill: south (5) wins the tie
        {"re-scan tie", 3, 5, 300.0f, true, 0.0, -1.0},
    };
    SerialScope alone;
    const float dx = 100.0f, dt = 10.0f, h0 = 20.0f, ret = 1.0f;
    for (const OneCellCase &c : cases) {
        SCOPED_TRACE(c.name);
        Patch p(5, 5, dx);
        p.z.fill(300.2f);
        p.z(3, 3) = 300.1f;
        p.ret.fill(ret);
        p.h(3, 3) = h0;
        p.target(3, 3, c.recorded);
        if (c.rescan) {
            p.z(3, 2) = c.z_low; // south
            p.z(2, 3) = c.z_low; // west
        } else {
            p.z(3 + vdr::di8[c.receiver], 3 + vdr::dj8[c.receiver]) = c.z_low;
        }
        vdr::route_overland1(dt, p.dist, p.h, p.ret, p.rough, 5, 5, p.qb, p.qbt, p.z, p.d8, p.fx,
                             p.fy);
        const double d = p.dist(3, 3, c.recorded);
        double S;
        if (c.rescan)
            S = (double{300.1f} - double{300.0f}) / dx +
                0.001 * h0 / dx; // over the neighbour's distance
        else
            S = 0.001 * h0 / d; // the drop is capped by the cell's own depth
        const double flow = manning_amount(h0, ret, S, d, dt, 0.2);
        const int ti = 3 + vdr::di8[c.receiver], tj = 3 + vdr::dj8[c.receiver];
        EXPECT_NEAR(p.h(ti, tj), 1000.0 * flow, 1e-5 * 1000.0 * flow);
        EXPECT_NEAR(p.h(3, 3), h0 - 1000.0 * flow, 1e-5);
        EXPECT_NEAR(p.fx(3, 3), c.fx_part * flow, 1e-6 * flow);
        EXPECT_NEAR(p.fy(3, 3), c.fy_part * flow, 1e-6 * flow);
        EXPECT_NEAR(p.water(), h0, 1e-5);
        EXPECT_EQ(p.qbt, 0.0f);
    }
}

TEST(SteepestDescent, EdgeBooksOnlyTheWaterThatLeft) {
    // Cap bound: the law would take 134 mm from a cell holding 100 mm.
    SerialScope alone;
    Patch p(3, 3, 100.0f);
    p.z.fill(300.0f);
    p.z(2, 2) = 301.0f;
    p.rough.fill(0.01f);
    p.h(2, 2) = 100.0f;
    p.target(2, 2, 3);
    vdr::route_overland1(200.0f, p.dist, p.h, p.ret, p.rough, 3, 3, p.qb, p.qbt, p.z, p.d8, p.fx,
                         p.fy);
    EXPECT_EQ(p.h(2, 2), 0.0f);
    EXPECT_EQ(p.h(3, 2), 0.0f); // an edge cell passes everything out
    EXPECT_FLOAT_EQ(p.qb(3, 2), -100.0f);
    EXPECT_FLOAT_EQ(p.qbt, -0.1f);
    EXPECT_GT(p.fx(2, 2), 0.1f); // the flux keeps the law's amount
}

TEST(SharedDescent, SharesBelowTheMeanLevel) {
    SerialScope alone;
    const float dx = 100.0f, dt = 10.0f;
    {
        // One lower neighbour: its level is the mean, nothing moves.
        Patch p(5, 5, dx);
        p.z.fill(301.0f);
        p.z(3, 3) = 300.5f;
        p.z(4, 3) = 300.0f;
        p.h(3, 3) = 50.0f;
        vdr::route_overland3(dt, p.dist, p.h, p.ret, p.rough, 5, 5, p.qb, p.qbt, p.fx, p.fy, p.z);
        EXPECT_EQ(p.h(3, 3), 50.0f);
        EXPECT_EQ(p.h(4, 3), 0.0f);
    }
    {
        // East 400 mm and south 200 mm below the cell's ground: the mean of
        // the lower levels lies 300 mm below, only the east neighbour lies
        // under it; the mean is below the ground, so the whole ponded depth
        // is shared, all of it to the east, within the flow law.
        Patch p(5, 5, dx);
        p.z.fill(301.0f);
        p.z(3, 3) = 300.5f;
        p.z(4, 3) = 300.1f;
        p.z(3, 2) = 300.3f;
        p.h(3, 3) = 50.0f;
        p.rough.fill(0.05f);
        vdr::route_overland3(dt, p.dist, p.h, p.ret, p.rough, 5, 5, p.qb, p.qbt, p.fx, p.fy, p.z);
        const double S = ((double{300.5f} - double{300.1f}) + 0.001 * 50.0) / dx;
        const double flow = std::min(0.001 * dt / dx * 50.0,
                                     dt / dx * std::pow(0.05, 5.0 / 3.0) * std::sqrt(S) / 0.05);
        EXPECT_NEAR(p.h(4, 3), 1000.0 * flow, 1e-4);
        EXPECT_EQ(p.h(3, 2), 0.0f);
        EXPECT_NEAR(p.h(3, 3) + p.h(4, 3), 50.0, 1e-5);
        EXPECT_NEAR(p.fx(3, 3), flow, 1e-6 * flow);
        EXPECT_EQ(p.fy(3, 3), 0.0f);
    }
}

TEST(FourDirection, OutsideCellsAndEdges) {
    SerialScope alone;
    const float dx = 10.0f, dt = 10.0f;
    // East pass over a 5 x 4 patch. Row 2: (2,2) lies outside the area and
    // holds water; its east neighbour lies 1 cm above datum, so the drop
    // toward it is positive, yet an outside cell must give nothing. Row 3:
    // (3,3) sends east into the outside cell (4,3): booked as outflow there.
    Patch p(5, 4, dx);
    p.z.fill(300.0f);
    p.z(2, 2) = -9999.0f;
    p.z(3, 2) = 0.01f;
    p.h(2, 2) = 30.0f;
    p.z(4, 3) = -9999.0f;
    p.h(3, 3) = 30.0f;
    vdr::route_overland4(dt, p.dist, p.h, p.ret, p.rough, 5, 4, p.qb, p.z, p.fx, p.fy, 3);
    EXPECT_EQ(p.h(2, 2), 30.0f);
    EXPECT_EQ(p.h(3, 2), 0.0f);
    // Drop capped by the cell's own depth: S0 = 0.03 m, slope S0 / dx.
    const double S0 = 0.03, S = S0 / dx;
    const double flow =
        std::min(0.5 * 30.0 * dt / dx, dt / dx * std::pow(S0, 5.0 / 3.0) * std::sqrt(S) / 0.2);
    EXPECT_NEAR(p.h(3, 3), 30.0 - 1000.0 * flow, 1e-4);
    EXPECT_EQ(p.h(4, 3), 0.0f);
    EXPECT_NEAR(p.qb(4, 3), -1000.0 * flow, 1e-4);
    EXPECT_NEAR(p.water(), 60.0, 1e-4);

    // A target on the outer edge passes the water out and keeps its own.
    Patch e(3, 3, dx);
    e.z.fill(300.0f);
    e.z(2, 2) = 300.5f;
    e.h(2, 2) = 40.0f;
    e.h(3, 2) = 25.0f;
    vdr::route_overland4(dt, e.dist, e.h, e.ret, e.rough, 3, 3, e.qb, e.z, e.fx, e.fy, 3);
    EXPECT_EQ(e.h(3, 2), 25.0f);
    EXPECT_LT(e.h(2, 2), 40.0f);
    EXPECT_NEAR(e.water(), 65.0, 1e-4);

    tavren::ThrowOnStop throws;
    tavren::testing::CapturedMessages out;
    EXPECT_THROW(
        vdr::route_overland4(dt, e.dist, e.h, e.ret, e.rough, 3, 3, e.qb, e.z, e.fx, e.fy, 2),
        tavren::FatalStop);
    EXPECT_NE(out.os.str().find("wrong terrain method."), std::string::npos);
}

// Cells of unequal areas (as on a latitude-longitude grid): what a cell
// sends arrives as the same volume, its depth scaled by the two areas. One
// wet cell on a slope toward the east neighbour, whose area is 1.5 times the
// sender's, in each scheme.
TEST(UnequalAreas, ReceiverGainsTheSentVolume) {
    SerialScope alone;
    const float dx = 100.0f, dt = 10.0f;
    for (int option : {1, 3, 4}) {
        SCOPED_TRACE(option);
        Patch p(5, 5, dx);
        for (int j = 1; j <= 5; ++j)
            for (int i = 1; i <= 5; ++i)
                p.dist(i, j, 9) = dx * dx * (i >= 4 ? 1.5f : 1.0f);
        // east well below the cell, south a little: only the east
        // neighbour lies under the mean level of the two (scheme 3)
        p.z.fill(301.0f);
        p.z(3, 3) = 300.5f;
        p.z(4, 3) = 300.1f;
        p.z(3, 2) = 300.3f;
        p.h(3, 3) = 50.0f;
        p.rough.fill(0.05f);
        p.target(3, 3, 3);
        if (option == 1)
            vdr::route_overland1(dt, p.dist, p.h, p.ret, p.rough, 5, 5, p.qb, p.qbt, p.z, p.d8,
                                 p.fx, p.fy);
        else if (option == 3)
            vdr::route_overland3(dt, p.dist, p.h, p.ret, p.rough, 5, 5, p.qb, p.qbt, p.fx, p.fy,
                                 p.z);
        else
            vdr::route_overland4(dt, p.dist, p.h, p.ret, p.rough, 5, 5, p.qb, p.z, p.fx, p.fy, 3);
        const double sent = 50.0 - p.h(3, 3);
        EXPECT_GT(sent, 0.1);
        EXPECT_NEAR(p.h(4, 3), sent / 1.5, 1e-5 * sent);
        double volume = 0.0;
        for (int j = 1; j <= 5; ++j)
            for (int i = 1; i <= 5; ++i)
                volume += static_cast<double>(p.h(i, j)) * p.dist(i, j, 9);
        EXPECT_NEAR(volume, 50.0 * dx * dx, 1e-6 * 50.0 * dx * dx);
    }
}

// ---- the driver on a decomposed domain ----

struct Scenario {
    const char *name;
    int rt_option;
    bool open;            // tilted toward the east edge; else a closed bowl with a flat floor
    bool outside;         // a patch of cells outside the modelled area
    float tolerance;      // largest difference from the single-process run, mm (0: bit for bit)
    bool channels = true; // a channel row and a lake cell on the open plane
    bool random = false;  // the pit-filled random terrain instead
};

constexpr int land_nx = 24, land_ny = 18; // routing grid 48 x 36
constexpr float cell = 100.0f;

float filled_random(int gi, int gj) {
    constexpr int nx = 2 * land_nx, ny = 2 * land_ny;
    static const std::vector<float> filled = [] {
        std::vector<float> z(static_cast<std::size_t>(nx) * ny);
        unsigned x = 12345u;
        for (float &v : z) {
            x = x * 1664525u + 1013904223u;
            v = 300.0f + 0.5f * static_cast<float>((x >> 16) % 8);
        }
        // Priority flood from the outer edge: a cell is raised to the lowest
        // level over which water could leave it.
        std::vector<float> f(z.size(), 1.0e30f);
        std::vector<bool> done(z.size(), false);
        using Item = std::pair<float, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                if (i == 0 || j == 0 || i == nx - 1 || j == ny - 1) {
                    const int c = j * nx + i;
                    f[static_cast<std::size_t>(c)] = z[static_cast<std::size_t>(c)];
                    open.push({f[static_cast<std::size_t>(c)], c});
                }
        while (!open.empty()) {
            const auto [level, c] = open.top();
            open.pop();
            if (done[static_cast<std::size_t>(c)])
                continue;
            done[static_cast<std::size_t>(c)] = true;
            const int i = c % nx, j = c / nx;
            for (int k = 1; k <= 8; ++k) {
                const int ni = i + vdr::di8[k], nj = j + vdr::dj8[k];
                if (ni < 0 || nj < 0 || ni >= nx || nj >= ny)
                    continue;
                const auto n = static_cast<std::size_t>(nj * nx + ni);
                const float up = std::max(z[n], level);
                if (!done[n] && up < f[n]) {
                    f[n] = up;
                    open.push({up, nj * nx + ni});
                }
            }
        }
        return f;
    }();
    return filled[static_cast<std::size_t>((gj - 1) * nx + (gi - 1))];
}

// A random terrain of 0.5 m steps whose pits are filled to their spill
// level, as a pit-filled elevation model is: wide flats where every
// neighbour lies level, on the routing grid of land_nx x land_ny.
float filled_random(int gi, int gj);

float terrain(const Scenario &s, int gi, int gj) {
    if (s.random)
        return filled_random(gi, gj);
    if (s.outside && gi >= 30 && gi <= 33 && gj >= 5 && gj <= 9)
        return -9999.0f;
    if (s.open)
        return 310.0f - 0.004f * gi * cell - 0.0005f * std::abs(gj - 18) * cell;
    // bowl: rises outward from a flat floor of 10 x 8 cells
    const float ri = std::max(0.0f, std::abs(gi - 24.5f) - 5.0f);
    const float rj = std::max(0.0f, std::abs(gj - 18.5f) - 4.0f);
    return 300.0f + 0.02f * (ri + rj);
}
float rain(int gi, int gj) {
    return 5.0f + 0.37f * static_cast<float>((gi * 7 + gj * 3) % 11);
}

void build_domain(const Scenario &s, const Block &b, float DT, float DTRT_TER) {
    rt_domain(1) = rt_domain_record{};
    nlst_rt(1) = module_namelist::nlst_rt_record{};
    module_namelist::nlst_rt_record &nl = nlst_rt(1);
    nl.OVRTSWCRT = 1;
    nl.RT_OPTION = s.rt_option;
    nl.DT = DT;
    nl.DTRT_TER = DTRT_TER;
    nl.NSOIL = 1;
    rt_domain_record &rt = rt_domain(1);
    rt.nlakes = 1;
    module_RT::rt_allocate(1, b.ix, b.jx, b.ixrt, b.jxrt, 1, 0);
    nl.CHANRTSWCRT = 1; // the transfer into channel cells is on
    const GridFn z = [&s](int gi, int gj) { return terrain(s, gi, gj); };
    fill(rt.TOPOGRAPHY, b, z);
    fill(rt.infxsubrt, b, rain);
    fill(rt.RETDEPRT, b, [](int gi, int) { return gi % 3 == 0 ? 0.0f : 1.0f; });
    fill(rt.OVROUGHRT, b, [](int gi, int gj) { return 0.05f + 0.01f * ((gi + gj) % 4); });
    // one channel row across the middle of the open plane, one lake cell
    const bool ch = s.open && s.channels;
    fill(rt.CHANNELGRID, b, [ch](int gi, int gj) { return ch && gj == 18 && gi > 20 ? 1 : -9999; });
    fill(rt.LAKEGRID, b, [ch](int gi, int gj) { return ch && gi == 12 && gj == 30 ? 1 : -9999; });
    uniform_dist(rt.dist, b, cell);
    descent(rt, b, z, cell);
}

double water_now(const Block &b) {
    const rt_domain_record &rt = rt_domain(1);
    return own_sum(b, [&rt](int i, int j) {
        return static_cast<double>(rt.sfcheadsubrt(i, j)) + rt.qstrmvolrt(i, j) +
               rt.lake_inflort(i, j) - rt.QBDRYRT(i, j);
    });
}

// Two steps: the second starts from the new rain plus the water left ponded.
struct TwoSteps {
    double initial = 0.0, added = 0.0, final_ = 0.0, booked = 0.0, to_channels = 0.0;
};
TwoSteps run_two_steps(const Scenario &s, const Block &b) {
    build_domain(s, b, 900.0f, 30.0f);
    rt_domain_record &rt = rt_domain(1);
    TwoSteps r;
    r.initial = own_sum(b, [&rt](int i, int j) { return rt.infxsubrt(i, j); });
    vdr::overlandrouting_drv(1);
    fill(rt.infxsubrt, b, rain); // the next step's surface input
    r.added = own_sum(b, [&rt](int i, int j) { return rt.infxsubrt(i, j); });
    vdr::add_ponded_water(1);
    vdr::overlandrouting_drv(1);
    r.final_ = water_now(b);
    r.booked = own_sum(b, [&rt](int i, int j) { return -rt.QBDRYRT(i, j); });
    r.to_channels =
        own_sum(b, [&rt](int i, int j) { return rt.qstrmvolrt(i, j) + rt.lake_inflort(i, j); });
    return r;
}

class OverlandDomain : public ::testing::TestWithParam<Scenario> {
  protected:
    void SetUp() override {
        decompose(land_nx, land_ny, 2);
        vdr::clear_state();
    }
};

TEST_P(OverlandDomain, ConservesAndMatchesOneProcess) {
    const Scenario &s = GetParam();
    GlobalField ref_h, ref_q;
    {
        SerialScope alone;
        const Block whole = whole_block();
        build_domain(s, whole, 900.0f, 30.0f);
        rt_domain_record &rt = rt_domain(1);
        vdr::overlandrouting_drv(1);
        ref_h = whole_copy(rt.sfcheadsubrt, whole);
        ref_q = whole_copy(rt.QBDRYRT, whole);
    }
    const Block b = local_block();
    build_domain(s, b, 900.0f, 30.0f);
    rt_domain_record &rt = rt_domain(1);
    const double before = own_sum(b, [&rt](int i, int j) { return rt.infxsubrt(i, j); });
    vdr::overlandrouting_drv(1);
    const double after = water_now(b);
    EXPECT_NEAR(after, before, 1e-6 * before);
    EXPECT_EQ(mismatches(rt.sfcheadsubrt, b, ref_h, s.tolerance), 0);
    if (s.tolerance > 0.0f && module_mpp_land::my_id == 0)
        std::printf("%s: largest depth difference from one process %.3g mm\n", s.name,
                    max_difference(rt.sfcheadsubrt, b, ref_h));
    else
        max_difference(rt.sfcheadsubrt, b, ref_h); // collective on every process
    EXPECT_EQ(mismatches(rt.QBDRYRT, b, ref_q, s.tolerance), 0);

    // Water moved at all, and left (or stayed in) the domain as the terrain says.
    const double booked = own_sum(b, [&rt](int i, int j) { return -rt.QBDRYRT(i, j); });
    const double moved = own_sum(b, [&rt](int i, int j) {
        return std::fabs(rt.Q_SFCFLX_X(i, j)) + std::fabs(rt.Q_SFCFLX_Y(i, j));
    });
    EXPECT_GT(moved, 0.0);
    if (s.open || s.random) {
        EXPECT_GT(booked, 0.0);
    } else {
        EXPECT_EQ(booked, 0.0);
    }

    // Two steps with the ponded water carried: nothing vanishes between them.
    const TwoSteps two = run_two_steps(s, b);
    EXPECT_NEAR(two.final_, two.initial + two.added, 1e-6 * (two.initial + two.added));
    if (s.open && s.channels) {
        EXPECT_GT(two.to_channels, 0.0);
    } else {
        EXPECT_EQ(two.to_channels, 0.0);
    }
}

// Every scheme reads only the depths of the start of its sweep, so every
// layout gives the single-process result bit for bit, on the flat floor of
// the bowl and on the flats of the pit-filled random terrain too.
INSTANTIATE_TEST_SUITE_P(
    Schemes, OverlandDomain,
    ::testing::Values(Scenario{"steepest_open", 1, true, false, 0.0f},
                      Scenario{"steepest_closed", 1, false, false, 0.0f},
                      Scenario{"steepest_random", 1, false, false, 0.0f, false, true},
                      Scenario{"shared_random", 3, false, false, 0.0f, false, true},
                      Scenario{"shared_open", 3, true, false, 0.0f},
                      Scenario{"shared_closed", 3, false, false, 0.0f},
                      Scenario{"four_open", 4, true, true, 0.0f},
                      Scenario{"four_closed", 4, false, false, 0.0f},
                      Scenario{"steepest_plane", 1, true, false, 0.0f, false},
                      Scenario{"shared_plane", 3, true, false, 0.0f, false},
                      Scenario{"four_plane", 4, true, false, 0.0f, false}),
    [](const ::testing::TestParamInfo<Scenario> &i) { return std::string(i.param.name); });

TEST(OverlandDriver, SubStepCounts) {
    struct Case {
        float DT, DTRT_TER;
        int nsub;
    };
    for (const Case c : {Case{3600.0f, 10.0f, 360}, Case{3600.0f, 7.0f, 514},
                         Case{3600.0f, 3600.0f, 1}, Case{5.0f, 10.0f, 0}})
        EXPECT_EQ(vdr::overland_substeps(c.DT, c.DTRT_TER), c.nsub) << c.DT << " / " << c.DTRT_TER;
}

TEST(OverlandDriver, NoSubStepOrNoRouting) {
    decompose(land_nx, land_ny, 2);
    const Block b = local_block();
    const Scenario s{"open", 1, true, false, 0.0f};
    {
        // DT shorter than DTRT_TER: the input becomes the ponded depth unchanged.
        build_domain(s, b, 5.0f, 10.0f);
        rt_domain_record &rt = rt_domain(1);
        rt.maxsfchead.fill(0.5f);
        const Array2<float> input = rt.infxsubrt;
        vdr::overlandrouting_drv(1);
        EXPECT_TRUE(rt.sfcheadsubrt == input);
        EXPECT_EQ(rt.maxsfchead(3, 3), 0.5f);
        EXPECT_EQ(own_sum(b, [&rt](int i, int j) { return std::fabs(rt.Q_SFCFLX_X(i, j)); }), 0.0);
        EXPECT_EQ(own_sum(b, [&rt](int i, int j) { return rt.infxsubrt(i, j); }), 0.0);
    }
    {
        // OVRTSWCRT 0: nothing changes.
        build_domain(s, b, 900.0f, 30.0f);
        nlst_rt(1).OVRTSWCRT = 0;
        rt_domain_record &rt = rt_domain(1);
        const Array2<float> input = rt.infxsubrt;
        vdr::overlandrouting_drv(1);
        EXPECT_TRUE(rt.infxsubrt == input);
        EXPECT_EQ(own_sum(b, [&rt](int i, int j) { return rt.sfcheadsubrt(i, j); }), 0.0);
    }
    {
        // RT_OPTION 2 routes nothing; the transfer still acts, maxima follow.
        Scenario two = s;
        two.rt_option = 2;
        build_domain(two, b, 900.0f, 30.0f);
        rt_domain_record &rt = rt_domain(1);
        const Array2<float> input = rt.infxsubrt;
        vdr::overlandrouting_drv(1);
        int wrong = 0;
        for (int j = 1; j <= b.jxrt; ++j)
            for (int i = 1; i <= b.ixrt; ++i) {
                const bool channel = rt.CHANNELGRID(i, j) >= 0 || rt.LAKEGRID(i, j) >= 1;
                const float expect =
                    channel ? std::min(input(i, j), rt.RETDEPRT(i, j)) : input(i, j);
                if (rt.sfcheadsubrt(i, j) != expect || rt.maxsfchead(i, j) != expect)
                    ++wrong;
            }
        EXPECT_EQ(global_count(wrong), 0);
    }
}

TEST(OverlandDriver, ArgumentFormMatchesDomainFormAndKeepsInput) {
    // Each scheme on the decomposed open plane with channels and a lake: the
    // argument form on a copy of the domain gives the domain form's fields
    // bit for bit, runs with the domain switch off, and leaves its input as
    // it came where the domain form clears it.
    decompose(land_nx, land_ny, 2);
    const Block b = local_block();
    for (int option : {1, 3, 4}) {
        SCOPED_TRACE(option);
        vdr::clear_state();
        const Scenario s{"open", option, true, false, 0.0f};
        build_domain(s, b, 900.0f, 30.0f);
        rt_domain_record copy = rt_domain(1);
        const Array2<float> input = copy.infxsubrt;
        vdr::overlandrouting_drv(1);
        nlst_rt(1).OVRTSWCRT = 0;
        vdr::overlandrouting(900.0f, 30.0f, option, b.ixrt, b.jxrt, copy.dist, copy.infxsubrt,
                             copy.sfcheadsubrt, copy.maxsfchead, copy.accmaxsfchead, copy.RETDEPRT,
                             copy.OVROUGHRT, copy.QBDRYRT, copy.QBDRYTRT, copy.TOPOGRAPHY,
                             copy.so8RT_D, copy.Q_SFCFLX_X, copy.Q_SFCFLX_Y, copy.qstrmvolrt,
                             copy.lake_inflort, copy.CHANNELGRID, copy.LAKEGRID, copy.nlakes, true);
        const rt_domain_record &rt = rt_domain(1);
        EXPECT_FALSE(rt.sfcheadsubrt == input); // the step moved water
        EXPECT_TRUE(copy.sfcheadsubrt == rt.sfcheadsubrt);
        EXPECT_TRUE(copy.maxsfchead == rt.maxsfchead);
        EXPECT_TRUE(copy.accmaxsfchead == rt.accmaxsfchead);
        EXPECT_TRUE(copy.QBDRYRT == rt.QBDRYRT);
        EXPECT_EQ(copy.QBDRYTRT, rt.QBDRYTRT);
        EXPECT_TRUE(copy.Q_SFCFLX_X == rt.Q_SFCFLX_X);
        EXPECT_TRUE(copy.Q_SFCFLX_Y == rt.Q_SFCFLX_Y);
        EXPECT_TRUE(copy.qstrmvolrt == rt.qstrmvolrt);
        EXPECT_TRUE(copy.lake_inflort == rt.lake_inflort);
        EXPECT_TRUE(copy.infxsubrt == input);
        for (float v : rt.infxsubrt)
            ASSERT_EQ(v, 0.0f);

        // The sub-step loop as a routine of its own, waves off: the same
        // fields, through the driver's transfer into channels and the lake.
        build_domain(s, b, 900.0f, 30.0f);
        rt_domain_record loop = rt_domain(1);
        module_landrt::ov_rtng(900.0f, 30.0f, b.ixrt, b.jxrt, input, loop.sfcheadsubrt,
                               loop.RETDEPRT, loop.OVROUGHRT, loop.qstrmvolrt, loop.QBDRYRT,
                               loop.QBDRYTRT, loop.dist, loop.lake_inflort, loop.so8RT_D, option,
                               loop.Q_SFCFLX_X, loop.Q_SFCFLX_Y, loop.TOPOGRAPHY, loop.maxsfchead,
                               loop.accmaxsfchead);
        EXPECT_TRUE(loop.sfcheadsubrt == copy.sfcheadsubrt);
        EXPECT_TRUE(loop.QBDRYRT == copy.QBDRYRT);
        EXPECT_EQ(loop.QBDRYTRT, copy.QBDRYTRT);
        EXPECT_TRUE(loop.Q_SFCFLX_X == copy.Q_SFCFLX_X);
        EXPECT_TRUE(loop.Q_SFCFLX_Y == copy.Q_SFCFLX_Y);
        EXPECT_TRUE(loop.qstrmvolrt == copy.qstrmvolrt);
        EXPECT_TRUE(loop.lake_inflort == copy.lake_inflort);
        EXPECT_TRUE(loop.maxsfchead == copy.maxsfchead);
    }
}

// A plane 200 m long (1 m cells), slope 0.01, roughness 0.03, rain 100 mm/h.
// Kinematic wave: equilibrium outflow per unit width q = i L, reached at
// t_e = (L n / (sqrt(S) i^(2/3)))^(3/5) = 775 s; the rising outflow is
// q (t / t_e)^(5/3) before it.
TEST(OverlandDriver, KinematicPlaneReachesEquilibrium) {
    constexpr int len = 200;
    const double i_rain = 0.1 / 3600.0, L = len * 1.0, S0 = 0.01, n = 0.03;
    const double t_e = std::pow(L * n / (std::sqrt(S0) * std::pow(i_rain, 2.0 / 3.0)), 0.6);
    SerialScope alone;
    rt_domain(1) = rt_domain_record{};
    nlst_rt(1) = module_namelist::nlst_rt_record{};
    module_namelist::nlst_rt_record &nl = nlst_rt(1);
    nl.OVRTSWCRT = 1;
    nl.RT_OPTION = 1;
    nl.DT = 20.0f;
    nl.DTRT_TER = 0.5f;
    const int nx = len + 2, ny = 3; // the plane is row 2, columns 2..len+1
    module_RT::rt_allocate(1, 1, 1, nx, ny, 1, 0);
    rt_domain_record &rt = rt_domain(1);
    const Block b{nx, ny, 0, 0, 1, 1};
    uniform_dist(rt.dist, b, 1.0f);
    fill(rt.TOPOGRAPHY, b, [](int gi, int) { return 300.0f - 0.01f * gi; });
    rt.OVROUGHRT.fill(0.03f);
    for (int i = 2; i <= nx - 1; ++i) {
        rt.so8RT_D(i, 2, 1) = i + 1;
        rt.so8RT_D(i, 2, 2) = 2;
        rt.so8RT_D(i, 2, 3) = 3;
    }
    const float step_rain = static_cast<float>(i_rain * 1000.0 * nl.DT); // mm per step
    double t = 0.0, last_out = 0.0, q_half = 0.0, q_te = 0.0, q_end = 0.0;
    while (t < 3.0 * t_e) {
        for (int i = 2; i <= nx - 1; ++i)
            rt.infxsubrt(i, 2) = step_rain;
        vdr::add_ponded_water(1);
        vdr::overlandrouting_drv(1);
        t += nl.DT;
        const double out = -rt.QBDRYRT(nx, 2) * 0.001; // m3 per m width (1 m cells)
        const double q = (out - last_out) / nl.DT;
        last_out = out;
        if (q_half == 0.0 && t >= 0.5 * t_e)
            q_half = q;
        if (q_te == 0.0 && t >= t_e)
            q_te = q;
        q_end = q;
    }
    const double q_eq = i_rain * L;
    if (module_mpp_land::my_id == 0)
        std::printf(
            "kinematic plane: t_e %.0f s, q/q_eq at t_e/2 %.3f (analytic %.3f), at t_e %.3f, "
            "at 3 t_e %.4f\n",
            t_e, q_half / q_eq, std::pow(0.5, 5.0 / 3.0), q_te / q_eq, q_end / q_eq);
    EXPECT_NEAR(q_end / q_eq, 1.0, 0.01);
    EXPECT_GT(q_te / q_eq, 0.9);
    EXPECT_NEAR(q_half / q_eq, std::pow(0.5, 5.0 / 3.0), 0.05);
}

TEST(CheckSfc, ReportsNegativeCells) {
    SerialScope alone;
    rt_domain(1) = rt_domain_record{};
    rt_domain(1).ixrt = 6;
    rt_domain(1).jxrt = 7;
    Array2<float> v(6, 7);
    {
        tavren::testing::CapturedMessages out;
        vdr::checksfc(v, 6, "before write SFCHEADSUBRT   ");
        EXPECT_EQ(out.os.str(), "");
    }
    v(3, 5) = -0.25f;
    tavren::testing::CapturedMessages out;
    vdr::checksfc(v, 6, "before write SFCHEADSUBRT   ");
    EXPECT_EQ(out.os.str(), " check negative sfc, v, i,j  -0.25 3 5 before write SFCHEADSUBRT\n");
}

} // namespace
