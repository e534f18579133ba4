// Eight-neighbour searches and the two alternative overland schemes: single
// cell amounts, edges, water balance on closed and open domains, and the same
// result on 1, 2 and 4 processes as on the whole grid.
#include "model/routing/module_landrt_overland_alt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "model/parallel/mpp_land.hpp"
#include "tests/model/routing/landrt_patch.hpp"
#include "tests/model/routing/overland_domain.hpp"

using namespace module_landrt;
using landrt_test::WholeGridHere;
using tavren::Array2;
using tavren::Array3;

namespace {

constexpr std::array<float, 8> unit8 = {1, 1.4142135f, 1, 1.4142135f, 1, 1.4142135f, 1, 1.4142135f};

struct Grid3 {
    Array2<float> h{4, 4}, ret{4, 4}, z{4, 4};
};

} // namespace

TEST(Search, SteepestWaterSurfaceNeighbour) {
    struct Case {
        const char *what;
        float hc, retc; // centre depth and retention (mm)
        int ni, nj;     // a lowered neighbour
        float nz;       // its terrain (m); every other cell 10 m, depth 0
        int ni2, nj2;
        float nz2;
        int ti, tj; // expected target (tj 99: left as passed in)
        float smax;
    };
    const float s2 = 0.5f / 1.4142135f;
    const Case cases[] = {
        {"at retention", 2.0f, 2.0f, 2, 3, 9.0f, 0, 0, 0, -1, 99, 0.0f},
        // the cell lies 1 m below its neighbours
        {"no positive slope", 2.0f, 1.0f, 2, 2, 9.0f, 0, 0, 0, -1, 99, 0.0f},
        // north and east fall by the same slope: north comes first
        {"tie", 2.0f, 1.0f, 2, 3, 9.5f, 3, 2, 9.5f, 2, 3, 0.5f + 0.002f},
        // south-east over the diagonal distance beats east over a side
        {"diagonal", 0.0f + 3.0f, 1.0f, 3, 1, 9.5f, 3, 2, 9.7f, 3, 1, s2 + 0.003f / 1.4142135f},
    };
    for (const Case &c : cases) {
        Grid3 g;
        g.z.fill(10.0f);
        g.h(2, 2) = c.hc;
        g.ret(2, 2) = c.retc;
        if (c.ni)
            g.z(c.ni, c.nj) = c.nz;
        if (c.ni2)
            g.z(c.ni2, c.nj2) = c.nz2;
        int ti = 7, tj = 99;
        float smax = -3.0f;
        getmax8dir(ti, tj, 2, 2, g.h, g.ret, g.z, unit8, smax, 4);
        EXPECT_EQ(ti, c.ti) << c.what;
        EXPECT_EQ(tj, c.tj) << c.what;
        EXPECT_NEAR(smax, c.smax, 1e-6f) << c.what;
        // The same search one candidate at a time.
        if (!(c.retc < c.hc))
            continue;
        int ti2 = -1, tj2 = 99;
        float s = 0.0f;
        static const int di[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dj[8] = {1, 1, 0, -1, -1, -1, 0, 1};
        for (int k = 0; k < 8; ++k)
            get8dir(2 + di[k], 2 + dj[k], 2, 2, g.h, g.z, ti2, tj2, s, unit8[k], 4);
        EXPECT_EQ(ti2, ti) << c.what;
        EXPECT_EQ(tj2, tj) << c.what;
        EXPECT_EQ(s, smax) << c.what;
    }
}

TEST(Search, AdditiveSlopeSearch) {
    Array2<float> a(3, 3);
    Array3<float> b(3, 3, 8);
    a.fill(5.0f);
    b.fill(-2.0f);
    // Every value -1.0 or less: the entry target stays and sout is -1.0.
    int ti = 11, tj = 12;
    float sout = 0.0f;
    getsub8(ti, tj, 2, 2, a, b, unit8, sout, 3, 3);
    EXPECT_EQ(ti, 11);
    EXPECT_EQ(tj, 12);
    EXPECT_EQ(sout, -1.0f);
    // A first neighbour just above -1.0 is taken; a later equal one is not.
    b(2, 2, 6) = -0.9999f;
    b(2, 2, 8) = -0.9999f;
    getsub8(ti, tj, 2, 2, a, b, unit8, sout, 3, 3);
    EXPECT_EQ(ti, 1);
    EXPECT_EQ(tj, 1);
    EXPECT_EQ(sout, -0.9999f);
    // The level difference adds to the slope: a(1, 2) lower by 2 over 1.
    a(1, 2) = 3.0f;
    getsub8(ti, tj, 2, 2, a, b, unit8, sout, 3, 3);
    EXPECT_EQ(ti, 1);
    EXPECT_EQ(tj, 2);
    EXPECT_EQ(sout, 0.0f);
    // One candidate with its plane: taken only when strictly larger.
    const std::span<const float> plane7(b.data() + 6 * 9, 9);
    float smax = 0.0f;
    ti = tj = 0;
    getsub8dir(1, 2, 2, 2, a, plane7, ti, tj, smax, 1.0f, 3);
    EXPECT_EQ(ti, 0) << "2 - 2 is not above 0";
    smax = -0.5f;
    getsub8dir(1, 2, 2, 2, a, plane7, ti, tj, smax, 1.0f, 3);
    EXPECT_EQ(ti, 1);
    EXPECT_EQ(smax, 0.0f);
}

TEST(Search, LowerNeighboursByLevel) {
    Array2<float> h(3, 3), z(3, 3);
    std::array<int, 8> mask{}, ii{}, jj{};
    std::array<float, 8> dh{};
    float level = 0.0f, sum = 4.0f;
    // Corner (1, 1) sees north, north-east and east only; none is lower.
    z.fill(1.0f);
    h.fill(0.0f);
    h(1, 1) = 3.0f;
    z(1, 1) = 0.99f;
    z(3, 3) = 0.0f; // far away: not a neighbour of the corner
    check8dir(1, 1, h, z, 3, 3, level, mask, sum, dh, ii, jj);
    for (int k : mask)
        EXPECT_EQ(k, -1);
    EXPECT_EQ(sum, 4.0f);
    EXPECT_FLOAT_EQ(level, 3.0f + 990.0f);
    // Centre at level 2000 mm; lower neighbours at 1000, 1500, 1900 (mean
    // 1466.67): the one at 1500 and the one at 1900 lie above the mean.
    z.fill(3.0f);
    h.fill(0.0f);
    z(2, 2) = 1.9f;
    h(2, 2) = 100.0f;
    z(2, 3) = 1.0f; // north
    z(3, 2) = 1.5f; // east
    z(1, 2) = 1.9f; // west, 1900 mm
    sum = 0.0f;
    check8dir(2, 2, h, z, 3, 3, level, mask, sum, dh, ii, jj);
    const float mean = (1000.0f + 1500.0f + 1900.0f) / 3.0f;
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[2], -1);
    EXPECT_EQ(mask[6], -1);
    EXPECT_NEAR(dh[0], mean - 1000.0f, 1e-3f);
    EXPECT_NEAR(sum, mean - 1000.0f, 1e-3f);
    EXPECT_EQ((std::array{ii[0], jj[0]}), (std::array{2, 3}));
    EXPECT_NEAR(level, 1900.0f, 1e-3f) << "the bed lies above the mean";
}

namespace {

// A 3 x 3 grid as one whole patch, the centre's water draining to (ti, tj).
struct EdgeCase {
    Array2<float> h{3, 3}, ret{3, 3}, n{3, 3}, z{3, 3}, q{3, 3}, fx{3, 3}, fy{3, 3};
    Array3<float> dist = landrt_test::regular_dist(3, 3, 100.0f);
    Array3<int> so8{3, 3, 3};
    float qt = 0.0f;
    EdgeCase(int ti, int tj) {
        z.fill(301.0f);
        z(ti, tj) = 300.0f;
        h(2, 2) = 20.0f;
        ret(2, 2) = 1.0f;
        n.fill(0.1f);
        so8(2, 2, 1) = ti;
        so8(2, 2, 2) = tj;
        const int code[3][3] = {{6, 7, 8}, {5, 0, 1}, {4, 3, 2}}; // [di+1][dj+1]
        so8(2, 2, 3) = code[ti - 1][tj - 1];
    }
};

// Flow (m) of the Manning law with the cap, in double precision.
double manning_flow(double h, double ret, double n, double dt, double d, double s) {
    return std::min(0.001 * h * dt / d,
                    dt / d * std::pow(0.001 * (h - ret), 5.0 / 3.0) * std::sqrt(s) / n);
}

} // namespace

TEST(SteepestByDirection, WaterToTheOuterEdgeLeavesAndIsBooked) {
    WholeGridHere whole;
    for (float dt : {10.0f, 10000.0f}) {
        EdgeCase c(3, 2); // east
        // Only the pass of its own direction moves the water.
        overland1_org(dt, c.dist, c.h, c.ret, c.n, 3, 3, c.q, c.qt, c.z, c.so8, c.fx, c.fy, 0, 1);
        EXPECT_EQ(c.h(2, 2), 20.0f);
        overland1_org(dt, c.dist, c.h, c.ret, c.n, 3, 3, c.q, c.qt, c.z, c.so8, c.fx, c.fy, 1, 0);
        const double s = 1.0 / 100.0 + 0.02 / 100.0;
        const double flow = manning_flow(20.0, 1.0, 0.1, dt, 100.0, s);
        const double moved = std::min(20.0, 1000.0 * flow); // capped at what the cell held
        EXPECT_NEAR(c.h(2, 2), 20.0 - moved, 1e-4 * moved) << "dt " << dt;
        EXPECT_EQ(c.h(3, 2), 0.0f) << "the edge cell receives nothing";
        EXPECT_NEAR(c.q(3, 2), -moved, 1e-4 * moved) << "booked: what the sender lost";
        EXPECT_NEAR(c.qt, -0.001 * moved, 1e-7 * moved);
        EXPECT_NEAR(c.fx(2, 2), flow, 1e-4 * flow);
        EXPECT_EQ(c.fy(2, 2), 0.0f);
    }
    EXPECT_GT(manning_flow(20.0, 1.0, 0.1, 10000.0, 100.0, 0.0102), 0.1) << "the cap case binds";
}

TEST(SteepestByDirection, EightPassesMoveADiagonalWaterInItsOwnPassOnly) {
    WholeGridHere whole;
    EdgeCase all(3, 1), one(3, 1); // south-east corner
    route_overland18(10.0f, all.dist, all.h, all.ret, all.n, 3, 3, all.q, all.qt, all.z, all.so8,
                     all.fx, all.fy);
    overland1_org(10.0f, one.dist, one.h, one.ret, one.n, 3, 3, one.q, one.qt, one.z, one.so8,
                  one.fx, one.fy, 1, -1);
    EXPECT_EQ(all.h, one.h);
    EXPECT_EQ(all.q, one.q);
    EXPECT_EQ(all.fx, one.fx);
    EXPECT_GT(all.fx(2, 2), 0.0f);
    EXPECT_EQ(all.fy(2, 2), -all.fx(2, 2)) << "a diagonal move counts half in each direction";
    EXPECT_LT(all.h(2, 2), 20.0f);
}

TEST(FaceScheme, FlatFacesDrainEastAndWestwardMovesAreLimited) {
    WholeGridHere whole;
    // One row of four cells; the row is the whole grid.
    Array3<float> dist = landrt_test::regular_dist(4, 1, 100.0f);
    Array2<float> h(4, 1), sx(4, 1), sy(4, 1), ret(4, 1), n(4, 1), q(4, 1), fx(4, 1), fy(4, 1);
    n.fill(0.1f);
    h.fill(2.0f);
    float qt = 0.0f;
    route_overland2(10.0f, dist, h, sx, sy, ret, n, 4, 1, q, qt, fx, fy);
    for (int i = 1; i <= 3; ++i)
        EXPECT_GT(fx(i, 1), 0.0f) << "a level face drains east, face " << i;
    EXPECT_LT(q(4, 1), 0.0f);
    EXPECT_EQ(q(1, 1), 0.0f);
    EXPECT_NEAR(h(1, 1) + h(2, 1) + h(3, 1) + h(4, 1) - q(4, 1), 8.0f, 1e-5f);

    // Terrain rising eastward (northward), a step far too long: each move is
    // limited to the upstream cell's depth, and the dry west (south) edge cell
    // lets nothing leave before it holds water.
    for (bool row : {true, false}) {
        const int nx = row ? 4 : 1, ny = row ? 1 : 4;
        Array3<float> d4 = landrt_test::regular_dist(nx, ny, 100.0f);
        Array2<float> hh(nx, ny), s(nx, ny), flat(nx, ny), r0(nx, ny), nn(nx, ny), qq(nx, ny),
            gx(nx, ny), gy(nx, ny);
        nn.fill(0.1f);
        s.fill(-0.01f);
        const float start[4] = {0.0f, 5.0f, 5.0f, 5.0f};
        for (int k = 0; k < 4; ++k)
            hh.flat(k) = start[k];
        float qq_t = 0.0f;
        auto run = [&] {
            route_overland2(1.0e5f, d4, hh, row ? s : flat, row ? flat : s, r0, nn, nx, ny, qq,
                            qq_t, gx, gy);
        };
        auto depths = [&] { return std::array{hh.flat(0), hh.flat(1), hh.flat(2), hh.flat(3)}; };
        const char *what = row ? "westward" : "southward";
        run();
        EXPECT_EQ(depths(), (std::array{5.0f, 5.0f, 5.0f, 0.0f})) << what;
        EXPECT_EQ(qq.flat(0), 0.0f) << what;
        run();
        EXPECT_EQ(depths(), (std::array{5.0f, 5.0f, 0.0f, 0.0f})) << what;
        EXPECT_EQ(qq.flat(0), -5.0f) << what << ": never more than the edge cell held";
        EXPECT_EQ(qq_t, -5.0f) << what << ": mm in this scheme";
        EXPECT_LT((row ? gx : gy).flat(0), 0.0f) << what;
    }
}

TEST(FaceScheme, ARidgeCellSendsNoMoreThanItHolds) {
    // A row of five cells, 5 mm on the ridge cell 3, a step far too long:
    // each face alone would take all 5 mm, east and west, and leave -5 mm.
    // The cell's moves are scaled down together to what it holds. Cell 4
    // has twice the area of the others: it gains the same volume, half the
    // depth.
    WholeGridHere whole;
    Array3<float> dist = landrt_test::regular_dist(5, 1, 100.0f);
    dist(4, 1, 9) *= 2.0f;
    Array2<float> h(5, 1), sx(5, 1), sy(5, 1), ret(5, 1), n(5, 1), q(5, 1), fx(5, 1), fy(5, 1);
    n.fill(0.1f);
    const float sxs[5] = {-0.01f, -0.01f, 0.01f, 0.01f, 0.01f};
    for (int i = 1; i <= 5; ++i)
        sx(i, 1) = sxs[i - 1];
    h(3, 1) = 5.0f;
    float qt = 0.0f;
    route_overland2(1.0e5f, dist, h, sx, sy, ret, n, 5, 1, q, qt, fx, fy);
    EXPECT_EQ(h(3, 1), 0.0f);
    EXPECT_EQ(h(2, 1), 2.5f);
    EXPECT_EQ(h(4, 1), 1.25f);
    double volume = 0.0;
    for (int i = 1; i <= 5; ++i)
        volume += static_cast<double>(h(i, 1) - q(i, 1)) * dist(i, 1, 9);
    EXPECT_NEAR(volume, 5.0 * 1.0e4, 1e-6 * 5.0e4);
}

TEST(SteepestByDirection, AReceiverOfTwiceTheAreaGainsHalfTheDepth) {
    WholeGridHere whole;
    Array3<float> dist = landrt_test::regular_dist(4, 3, 100.0f);
    dist(3, 2, 9) *= 2.0f;
    Array2<float> h(4, 3), ret(4, 3), n(4, 3), z(4, 3), q(4, 3), fx(4, 3), fy(4, 3);
    Array3<int> so8(4, 3, 3);
    z.fill(301.0f);
    z(2, 2) = 300.5f;
    z(3, 2) = 300.0f;
    h(2, 2) = 20.0f;
    n.fill(0.1f);
    so8(2, 2, 1) = 3;
    so8(2, 2, 2) = 2;
    so8(2, 2, 3) = 3;
    float qt = 0.0f;
    overland1_org(10.0f, dist, h, ret, n, 4, 3, q, qt, z, so8, fx, fy, 1, 0);
    const float sent = 20.0f - h(2, 2);
    EXPECT_GT(sent, 0.1f);
    EXPECT_NEAR(h(3, 2), 0.5f * sent, 2e-6f * 20.0f); // sent is a difference near 20
}

namespace {

using Scheme = std::function<void(overland_test::Domain &)>;

void run18(overland_test::Domain &d) {
    route_overland18(d.dt, d.dist, d.h, d.ret, d.n, d.nx, d.ny, d.qb, d.qbt, d.z, d.so8, d.fx,
                     d.fy);
}
void run2(overland_test::Domain &d) {
    route_overland2(d.dt, d.dist, d.h, d.sx, d.sy, d.ret, d.n, d.nx, d.ny, d.qb, d.qbt, d.fx, d.fy);
}

struct SchemeCase {
    const char *name;
    Scheme run;
    double qbt_to_mm; // QBDRYTRT unit: m (x1000) or mm
};
const SchemeCase schemes[] = {{"route_overland18", run18, 1000.0}, {"route_overland2", run2, 1.0}};

} // namespace

TEST(OverlandBalance, ClosedAndOpenDomainsKeepTheirWater) {
    landrt_test::decompose(12, 10, 2);
    for (const SchemeCase &s : schemes)
        for (overland_test::Shape shape :
             {overland_test::Shape::bowl, overland_test::Shape::plane}) {
            overland_test::Domain d = overland_test::local_domain(shape);
            const Array2<float> h0 = d.h;
            const double initial = landrt_test::own_total(d.h);
            for (int step = 0; step < 40; ++step)
                s.run(d);
            const double final_water = landrt_test::own_total(d.h);
            const double out = -landrt_test::own_total(d.qb);
            const double out_total =
                -landrt_test::sum_all(static_cast<double>(d.qbt)) * s.qbt_to_mm;
            const std::string what =
                std::string(s.name) + (shape == overland_test::Shape::bowl ? " bowl" : " plane");
            EXPECT_NEAR(final_water + out, initial, 2e-6 * initial) << what;
            // QBDRYTRT is a 4-byte running total on each process.
            EXPECT_NEAR(out_total, out, 1e-5 * initial) << what << ": totals per process";
            if (shape == overland_test::Shape::bowl) {
                EXPECT_EQ(out, 0.0) << what;
            } else {
                EXPECT_GT(out, 0.002 * initial) << what << ": the open plane drains";
            }
            int moved = 0;
            for (std::size_t c = 0; c < h0.size(); ++c)
                moved += d.h.flat(c) != h0.flat(c);
            EXPECT_GT(landrt_test::sum_all(moved), 100) << what << ": water moved";
            double lowest = 0.0;
            for (float v : d.h)
                lowest = std::min(lowest, static_cast<double>(v));
            EXPECT_GE(lowest, 0.0) << what;
        }
}

TEST(OverlandBalance, DecomposedRunsEqualTheWholeGridBitForBit) {
    landrt_test::decompose(12, 10, 2);
    using namespace module_mpp_land;
    for (const SchemeCase &s : schemes) {
        overland_test::Domain ref;
        float whole_qbt = 0.0f;
        if (my_id == io_id) {
            WholeGridHere whole;
            ref = overland_test::whole_domain(overland_test::Shape::plane);
            for (int step = 0; step < 20; ++step)
                s.run(ref);
            whole_qbt = ref.qbt;
        }
        overland_test::Domain d = overland_test::local_domain(overland_test::Shape::plane);
        for (int step = 0; step < 20; ++step)
            s.run(d);
        const Array2<float> h = landrt_test::gathered(d.h), qb = landrt_test::gathered(d.qb);
        const Array2<float> fx = landrt_test::gathered(d.fx), fy = landrt_test::gathered(d.fy);
        const double qbt = landrt_test::sum_all(static_cast<double>(d.qbt));
        if (my_id == io_id) {
            EXPECT_EQ(h, ref.h) << s.name;
            EXPECT_EQ(qb, ref.qb) << s.name;
            EXPECT_EQ(fx, ref.fx) << s.name;
            EXPECT_EQ(fy, ref.fy) << s.name;
            // Each process keeps its own total: summed, it agrees to rounding.
            EXPECT_NEAR(qbt, whole_qbt, 1e-5 * std::fabs(whole_qbt)) << s.name;
        }
    }
}

// Rain on one row of cells sloping east: the outflow per unit width settles at
// rain times the length that drains through the edge face, and is reached near
// the kinematic time of equilibrium t_e = (n L / (sqrt(S) i^(2/3)))^(3/5).
TEST(FaceScheme, KinematicEquilibriumOnAPlane) {
    WholeGridHere whole;
    const int nx = 21;
    const float dx = 100.0f, dt = 10.0f, S = 0.01f, n_m = 0.05f;
    const double rain = 50.0 / 3600.0; // mm/s
    Array3<float> dist = landrt_test::regular_dist(nx, 1, dx);
    Array2<float> h(nx, 1), sx(nx, 1), sy(nx, 1), ret(nx, 1), n(nx, 1), q(nx, 1), fx(nx, 1),
        fy(nx, 1);
    sx.fill(S);
    n.fill(n_m);
    float qt = 0.0f;
    // The edge cell passes on what reaches it; cells 1..nx-1 drain through the last face.
    const double L = (nx - 1) * dx;
    const double i_m = rain * 0.001;
    const double t_e = std::pow(n_m * L / (std::sqrt(S) * std::pow(i_m, 2.0 / 3.0)), 0.6);
    const double q_e = i_m * L; // m2/s
    auto outflow = [&](float before) { return (before - q(nx, 1)) * 0.001 * dx / dt; };
    double t = 0.0, at_half = 0.0, at_te = 0.0, late = 0.0;
    while (t < 3.0 * t_e) {
        for (float &v : h)
            v += static_cast<float>(rain * dt);
        const float before = q(nx, 1);
        route_overland2(dt, dist, h, sx, sy, ret, n, nx, 1, q, qt, fx, fy);
        t += dt;
        const double o = outflow(before);
        if (at_half == 0.0 && t >= 0.5 * t_e)
            at_half = o;
        if (at_te == 0.0 && t >= t_e)
            at_te = o;
        late = o;
    }
    EXPECT_NEAR(late / q_e, 1.0, 0.01) << "equilibrium outflow per unit width";
    EXPECT_GT(at_te / q_e, 0.85) << "near equilibrium at t_e = " << t_e << " s";
    EXPECT_NEAR(at_half / q_e, std::pow(0.5, 5.0 / 3.0), 0.1) << "rising limb (t/t_e)^(5/3)";
}
