// The groundwater bucket model on 1 to 4 processes: hand-computed steps of
// a basin bucket of 1e6 m2 (DT 3600 s, 10 mm of drainage, Zmax 100 mm), the
// spill, the content cap and the pass-through; the water balance of a run;
// the same levels on every process count; cells counted once by their
// owner; channel-cell counts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/config/module_UDMAP.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_GW_baseflow.hpp"
#include "model/routing/module_RT.hpp"

using namespace module_GW_baseflow;
using namespace module_mpp_land;
using tavren::Array1;
using tavren::Array2;
using tavren::Array3;

namespace {

constexpr int gn = 4; // land grid gn x gn, routing grid the same
constexpr float dt = 3600.0f;
constexpr float cell = 1.25e5f; // m2: 8 cells of a basin make 1e6 m2

// Checkerboard of two basins, so every block holds both at every count.
int basin_of(int gi, int gj) {
    return 1 + (gi + gj) % 2;
}

// Two buckets on the standard layout of the running processes.
struct Basins {
    int ix = 0, jx = 0, ixrt = 0, jxrt = 0;
    Array1<int> id;
    Array1<float> area, ct, coeff, expon, zmax, inflow, outflow;
    Array1<double> z;
    Array2<int> mask, mask_rt, lind;
    Array2<float> soldrain, infxsrt, qbase, rt_inflow;
    Array3<float> dist;
    Basins() {
        mpp_land_init();
        int nx = gn, ny = gn;
        mpp_land_par_ini(1, nx, ny, 1);
        ix = local_nx;
        jx = local_ny;
        ixrt = local_rt_nx;
        jxrt = local_rt_ny;
        id.allocate(2);
        id(1) = 1;
        id(2) = 2;
        for (auto *a : {&area, &ct, &coeff, &expon, &zmax, &inflow, &outflow})
            a->allocate(2);
        z.allocate(2);
        area.fill(cell);
        ct.fill(1.0f);
        mask.allocate(ix, jx);
        soldrain.allocate(ix, jx);
        infxsrt.allocate(ix, jx);
        for (int j = 1; j <= jx; ++j)
            for (int i = 1; i <= ix; ++i)
                mask(i, j) = basin_of(local_startx + i - 1, local_starty + j - 1);
        mask_rt.allocate(ixrt, jxrt);
        lind.allocate(ixrt, jxrt);
        qbase.allocate(ixrt, jxrt);
        rt_inflow.allocate(ixrt, jxrt);
        dist.allocate(ixrt, jxrt, 9);
        lind.fill(-999);
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i) {
                const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
                mask_rt(i, j) = basin_of(gi, gj);
                dist(i, j, 9) = cell;
                // One channel cell per basin: (1, 1) in basin 1, (2, 1) in basin 2.
                if (gj == 1 && gi <= 2)
                    lind(i, j) = basin_of(gi, gj);
            }
        module_mpp_GWBUCKET::gwbucket_ini();
        module_mpp_GWBUCKET::collectSizeInd(2);
    }
    void land_step(int swc, int ovrt) {
        simp_gw_buck(ix, jx, ixrt, jxrt, 2, 2, area, id, lind, mask, infxsrt, soldrain, ct, dist,
                     dt, coeff, expon, zmax, swc, ovrt, z, inflow, outflow, qbase);
    }
};

struct Case {
    const char *what;
    int swc, ovrt;
    float drain, runoff, coeff, expon, zmax, z0;
    double inflow, outflow, level; // hand-computed, m3/s and mm
};
// Inflow 10 mm on 1e6 m2 in 3600 s = 2.77778 m3/s, a rise of 10 mm.
// Release 0.1 (exp(2 z / Zmax) - 1); content cap z / 1000 x 1e6 / 3600.
const Case cases[] = {
    {"release below the cap", 1, 1, 10.0f, 0.0f, 0.1f, 2.0f, 100.0f, 20.0f, 2.7777778, 0.082211880,
     29.704037},
    {"spill above a small Zmax", 1, 1, 10.0f, 0.0f, 0.1f, 2.0f, 25.0f, 20.0f, 2.7777778, 2.0277945,
     22.699940},
    {"level exactly at Zmax spills nothing", 1, 1, 10.0f, 0.0f, 0.1f, 2.0f, 30.0f, 20.0f, 2.7777778,
     0.63890561, 27.699940},
    {"release larger than the content", 1, 1, 10.0f, 0.0f, 100.0f, 2.0f, 100.0f, 20.0f, 2.7777778,
     8.3333333, 0.0},
    {"pass-through", 2, 1, 10.0f, 0.0f, 0.1f, 2.0f, 100.0f, 20.0f, 2.7777778, 2.7777778, 20.0},
    {"overland off: runoff feeds the bucket", 2, 0, 10.0f, 5.0f, 0.1f, 2.0f, 100.0f, 20.0f,
     4.1666667, 4.1666667, 20.0},
    {"overland on: runoff does not", 2, 1, 10.0f, 5.0f, 0.1f, 2.0f, 100.0f, 20.0f, 2.7777778,
     2.7777778, 20.0},
    {"drainage out of range adds nothing", 2, 1, 20000.0f, 0.0f, 0.1f, 2.0f, 100.0f, 20.0f, 0.0,
     0.0, 20.0},
};

void near5(double got, double want) {
    EXPECT_NEAR(got, want, 5e-6 * std::max(1.0, std::fabs(want)));
}

TEST(BasinBucket, HandComputedSteps) {
    Basins b;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b.soldrain.fill(c.drain);
        b.infxsrt.fill(c.runoff);
        b.coeff.fill(c.coeff);
        b.expon.fill(c.expon);
        b.zmax.fill(c.zmax);
        b.z.fill(c.z0);
        b.land_step(c.swc, c.ovrt);
        for (int k = 1; k <= 2; ++k) {
            near5(b.inflow(k), c.inflow);
            near5(b.outflow(k), c.outflow);
            near5(b.z(k), c.level);
        }
        // The outflow as a depth on the basin's one channel cell.
        for (int j = 1; j <= b.jxrt; ++j)
            for (int i = 1; i <= b.ixrt; ++i) {
                const int k = b.lind(i, j);
                const double want = k > 0 ? b.outflow(k) * dt * 1000.0 / cell : 0.0;
                EXPECT_NEAR(b.qbase(i, j), want, 1e-6 * std::max(1.0, want));
            }
    }
}

// The same step for a reach bucket (level in m).
TEST(ReachBucket, HandComputedStep) {
    double zd = 0.02;
    float in = 0.0f, out = 0.0f;
    bucket_reach_step(1.0e4, 1.0e6, dt, 0.1f, 2.0f, 100.0f, 1, zd, in, out);
    near5(in, 2.7777778);
    near5(out, 0.082211880);
    near5(zd * 1000.0, 29.704037);
    zd = 0.02;
    bucket_reach_step(1.0e4, 1.0e6, dt, 0.1f, 2.0f, 100.0f, 2, zd, in, out);
    near5(out, 2.7777778);
    EXPECT_DOUBLE_EQ(zd, 0.02);
}

// A varying drainage (multiples of 1/8 mm, summed exactly in any order)
// over 240 steps with spills: inflow = outflow + storage change, and the
// same levels as one bucket stepped alone, on every process count.
TEST(BasinBucket, RunBalanceAndSameOnEveryProcessCount) {
    Basins b;
    b.coeff.fill(0.05f);
    b.expon.fill(3.0f);
    b.zmax.fill(40.0f);
    b.z.fill(5.0f);
    b.infxsrt.fill(0.0f);
    double in = 0.0, out = 0.0, zd_alone = 5.0;
    for (int s = 0; s < 240; ++s) {
        const float drain = 0.125f * float((s * 37) % 97);
        b.soldrain.fill(drain);
        b.land_step(1, 1);
        in += double(b.inflow(1)) * dt;
        out += double(b.outflow(1)) * dt;
        float qi = 0.0f, qo = 0.0f;
        bucket_basin_step(8.0 * drain, 8.0, cell, dt, 0.05f, 3.0f, 40.0f, 1, zd_alone, qi, qo);
        EXPECT_EQ(b.z(1), zd_alone) << "step " << s;
        EXPECT_EQ(b.outflow(1), qo) << "step " << s;
    }
    const double storage = (b.z(1) - 5.0) / 1000.0 * 8.0 * cell;
    EXPECT_NEAR(in, out + storage, 1e-6 * in);
    EXPECT_GT(out, 0.0);
}

// Routing-grid buckets count each cell once, by its owner: 8 cells of each
// basin on the whole grid, whatever the blocks and their halos.
TEST(BasinBucket, RoutingGridCellsCountedByTheirOwner) {
    Basins b;
    b.rt_inflow.fill(10.0f);
    b.coeff.fill(0.1f);
    b.expon.fill(2.0f);
    b.zmax.fill(100.0f);
    b.z.fill(20.0f);
    const float dx = std::sqrt(cell);
    simp_gw_buck_dh(b.ixrt, b.jxrt, 2, 2, b.id, b.lind, b.ct, b.dist, dt, b.coeff, b.expon, b.zmax,
                    1, b.rt_inflow, b.mask_rt, dx, b.z, b.inflow, b.outflow, b.qbase);
    const double a = double(dx) * dx * 8.0;
    for (int k = 1; k <= 2; ++k) {
        near5(b.inflow(k), 10.0 / 1000.0 * a / dt);
        near5(b.z(k), 20.0 + 10.0 - b.outflow(k) * dt / a * 1000.0);
    }
}

// Reach buckets: 6 reaches whose catchments are scattered over the whole
// grid, 10 mm of drainage on every cell; each process maps only its own
// cells, the volumes reach the processes holding the reaches. Reach 3 has
// no row in the parameter file: it runs all the same (with the parameters
// it holds, the set-up's defaults in a run), or its catchment's drainage
// would be dropped.
TEST(ReachBucket, InflowThroughTheMappingOnEveryProcessCount) {
    Basins b;
    constexpr int nreach = 6;
    const auto reach_of = [](int gi, int gj) { return 1 + (gi + 2 * gj) % nreach; };
    int len = 0, first = 0, last = 0;
    module_mpp_ReachLS::reachls_ini(nreach, len, first, last);
    std::vector<int> link(static_cast<std::size_t>(std::max(len, 0)));
    for (int k = 1; k <= len; ++k)
        link[std::size_t(k - 1)] = 100 + first + k - 1;

    // The catchments of this block's own cells, reach by reach.
    std::vector<std::vector<std::pair<int, int>>> cells(nreach + 1);
    std::vector<int> count(nreach + 1, 0);
    for (int gj = 1; gj <= gn; ++gj)
        for (int gi = 1; gi <= gn; ++gi)
            ++count[std::size_t(reach_of(gi, gj))];
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i) {
            const bool own = !((i == 1 && left_id >= 0) || (i == b.ixrt && right_id >= 0) ||
                               (j == 1 && down_id >= 0) || (j == b.jxrt && up_id >= 0));
            if (own)
                cells[std::size_t(reach_of(local_startx_rt + i - 1, local_starty_rt + j - 1))]
                    .emplace_back(i, j);
        }
    std::vector<int> mapped;
    for (int r = 1; r <= nreach; ++r)
        if (!cells[std::size_t(r)].empty())
            mapped.push_back(r);
    module_UDMAP::lnumrsl = int(mapped.size());
    module_UDMAP::ludrsl.allocate(std::max(1, module_UDMAP::lnumrsl));
    std::vector<int> llinkid;
    for (int m = 1; m <= module_UDMAP::lnumrsl; ++m) {
        const int r = mapped[std::size_t(m - 1)];
        auto &rec = module_UDMAP::ludrsl(m);
        rec.linkid = 100 + r;
        rec.ngrids = int(cells[std::size_t(r)].size());
        rec.cell_i.allocate(rec.ngrids);
        rec.cell_j.allocate(rec.ngrids);
        rec.weight.allocate(rec.ngrids);
        for (int c = 1; c <= rec.ngrids; ++c) {
            rec.cell_i(c) = cells[std::size_t(r)][std::size_t(c - 1)].first;
            rec.cell_j(c) = cells[std::size_t(r)][std::size_t(c - 1)].second;
            rec.weight(c) = 1.0f;
        }
        llinkid.push_back(100 + r);
    }
    module_mpp_ReachLS::getlocalindx(nreach, link, llinkid);

    Array2<float> wgt(b.ixrt, b.jxrt), area_rt(b.ixrt, b.jxrt), area_lsm(b.ix, b.jx);
    wgt.fill(1.0f);
    area_rt.fill(cell);
    area_lsm.fill(cell);
    b.soldrain.fill(10.0f);
    b.infxsrt.fill(0.0f);
    const int n = std::max(len, 0);
    Array1<float> coeff(n), expon(n), zmax(n), area(n), in(n), out(n);
    Array1<double> z(n);
    Array1<int> found(n);
    for (const int swc : {1, 2}) {
        SCOPED_TRACE("GWBASESWCRT " + std::to_string(swc));
        for (int k = 1; k <= n; ++k) {
            const int r = first + k - 1;
            coeff(k) = 0.1f;
            expon(k) = 2.0f;
            zmax(k) = 100.0f;
            z(k) = 0.02f;
            area(k) = float(count[std::size_t(r)]) * cell;
            found(k) = r == 3 ? -999 : 1;
        }
        simp_gw_buck_nhd(b.ix, b.jx, b.ixrt, b.jxrt, n, 1, dt, wgt, b.infxsrt, b.soldrain, area_rt,
                         area_lsm, coeff, expon, zmax, swc, 1, area, found, z, in, out);
        for (int k = 1; k <= n; ++k) {
            const int r = first + k - 1;
            SCOPED_TRACE("reach " + std::to_string(r));
            const double vin = count[std::size_t(r)] * 0.01 * double(cell);
            double zd = 0.02f;
            float qi = 0.0f, qo = 0.0f;
            bucket_reach_step(vin, double(area(k)), dt, 0.1f, 2.0f, 100.0f, swc, zd, qi, qo);
            EXPECT_FLOAT_EQ(in(k), qi);
            EXPECT_FLOAT_EQ(out(k), qo);
            EXPECT_DOUBLE_EQ(z(k), zd);
            if (swc == 2) {
                EXPECT_FLOAT_EQ(out(k), in(k)) << "pass-through";
            }
        }
    }
}

// Ten days of 15 s steps at realistic magnitudes: a basin of 1 km2 at a
// level near 150 mm, 2 mm/day of drainage (3.5e-4 mm a step) and a release
// of about as much. The whole run's inflow = outflow + storage change to
// 1e-6 of the inflow (measured 2e-8). A level kept in 4 bytes (1.5e-5 mm steps near
// 150 mm) rounds every step's change by up to 4 % of it: the same run then
// misses 0.08 % of its inflow (checked below with the step alone, so the
// tolerance is known to tell the two apart).
TEST(BasinBucket, LongRunBalanceAtRealisticMagnitudes) {
    Basins b;
    constexpr float step = 15.0f;
    constexpr int steps = 10 * 24 * 240;
    const float drain = 2.0f / 5760.0f; // mm per step
    b.soldrain.fill(drain);
    b.infxsrt.fill(0.0f);
    b.coeff.fill(0.0135f);
    b.expon.fill(2.0f);
    b.zmax.fill(400.0f);
    b.z.fill(150.0);
    double in = 0.0, out = 0.0;
    for (int s = 0; s < steps; ++s) {
        simp_gw_buck(b.ix, b.jx, b.ixrt, b.jxrt, 2, 2, b.area, b.id, b.lind, b.mask, b.infxsrt,
                     b.soldrain, b.ct, b.dist, step, b.coeff, b.expon, b.zmax, 1, 1, b.z, b.inflow,
                     b.outflow, b.qbase);
        in += double(b.inflow(1)) * step;
        out += double(b.outflow(1)) * step;
    }
    const double storage = (b.z(1) - 150.0) / 1000.0 * 1.0e6;
    EXPECT_GT(out, 0.5 * in) << "the bucket must release a good part of its inflow";
    EXPECT_NEAR(in - out - storage, 0.0, 1e-6 * in) << "in " << in << " out " << out;

    // The same bucket with its level rounded to 4 bytes after every step.
    double zf = 150.0, in4 = 0.0, out4 = 0.0;
    for (int s = 0; s < steps; ++s) {
        float qi = 0.0f, qo = 0.0f;
        bucket_basin_step(8.0 * drain, 8.0, cell, step, 0.0135f, 2.0f, 400.0f, 1, zf, qi, qo);
        zf = float(zf);
        in4 += double(qi) * step;
        out4 += double(qo) * step;
    }
    EXPECT_GT(std::fabs(in4 - out4 - (zf - 150.0) / 1000.0 * 1.0e6), 1e-4 * in4)
        << "4-byte levels no longer leak: the tolerance above proves nothing";
}

TEST(ChannelCells, CountedOnTheWholeGrid) {
    Basins b;
    Array2<int> strm(b.ixrt, b.jxrt);
    // Channel cells: the whole southern row; basin numbers by the checkerboard.
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i) {
            const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
            strm(i, j) = gj == 1 ? basin_of(gi, gj) : -9999;
        }
    Array1<float> ct(2);
    module_RT::pix_ct_1(strm, b.ixrt, b.jxrt, ct, 2, 2, b.id);
    EXPECT_EQ(ct(1), 2.0f);
    EXPECT_EQ(ct(2), 2.0f);
}

} // namespace
