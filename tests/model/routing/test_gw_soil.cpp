// Exchange between the water table and the soil column (one cell per case,
// each process alone), and the land-grid mean of the exchange on 1 to 4
// processes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gw_layout.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_gw_gw2d_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_gw_gw2d.hpp"

using namespace module_gw_gw2d;

namespace {

TEST(SoilExchange, FormulaForSandAtOneMetre) {
    float q = 0.0f;
    darcygwsoil(100.0f, 0.5f, 1, q);
    EXPECT_NEAR(q, 7.74e-7f, 0.005e-7f);
    darcygwsoil(100.0f, 0.5f, 13, q);
    EXPECT_EQ(q, 0.0f) << "a category without a texture row exchanges nothing";
}

// Soil column of layers 10, 30, 60 and 100 cm under a surface at 10 m: its
// bottom lies at 8 m. Porosity 0.3, aquifer bottom 0 m unless a case says.
TEST(SoilExchange, CasesOfTheWaterTable) {
    struct Case {
        const char *what;
        int category;
        double head;
        float bottom_saturation; // of the bottom layer
        float botelv;
    };
    const Case cases[] = {
        {"water table at the column bottom", 1, 8.0, 0.5f, 0.0f},
        {"sand, one metre below the column", 1, 7.0, 0.5f, 0.0f},
        {"1.5 m into the column", 1, 9.5, 0.5f, 0.0f},
        {"category 13", 13, 7.0, 0.5f, 0.0f},
        {"rise larger than the aquifer holds", 1, 7.0, 0.5f, 6.9999f},
        {"saturated bottom layer drains into the aquifer", 1, 3.0, 1.0f, 0.0f},
    };
    const int n = int(std::size(cases)), ns = 4;
    gw_test::use_alone(n, 1);
    auto &nl = module_namelist::nlst_rt(1);
    nl.NSOIL = ns;
    nl.ZSOIL8.allocate(ns);
    const float bottoms[ns] = {-0.1f, -0.4f, -1.0f, -2.0f};
    auto &rt = module_RT_data::rt_domain(1);
    rt.ix = n;
    rt.jx = 1;
    rt.dzsoil.allocate(ns);
    const float thick[ns] = {0.1f, 0.3f, 0.6f, 1.0f};
    for (int k = 1; k <= ns; ++k) {
        nl.ZSOIL8(k) = bottoms[k - 1];
        rt.dzsoil(k) = thick[k - 1];
    }
    rt.TOPOGRAPHY.allocate(n, 1);
    rt.SOLTYPRT.allocate(n, 1);
    rt.SMCRT.allocate(n, 1, ns);
    rt.SMCMAXRT.allocate(n, 1, ns);
    module_gw_gw2d_data::gw2d(1) = module_gw_gw2d_data::gw2d_record{};
    module_gw_gw2d::gw2d_allocate(1, n, 1);
    auto &g = module_gw_gw2d_data::gw2d(1);
    g.dt = 3600.0f;
    for (int i = 1; i <= n; ++i) {
        const Case &c = cases[i - 1];
        rt.TOPOGRAPHY(i, 1) = 10.0f;
        rt.SOLTYPRT(i, 1) = c.category;
        for (int k = 1; k <= ns; ++k) {
            rt.SMCMAXRT(i, 1, k) = 0.4f;
            rt.SMCRT(i, 1, k) = 0.2f;
        }
        rt.SMCRT(i, 1, ns) = c.bottom_saturation * 0.4f;
        g.HEAD(i, 1) = c.head;
        g.BOTELV(i, 1) = c.botelv;
        g.POR(i, 1) = 0.3f;
        g.QSGW_FINE(i, 1) = 9.0f; // stale values of an earlier step
        g.QSGWRT(i, 1) = 9.0f;
    }
    gwsoilflux(1);

    float sand = 0.0f;
    darcygwsoil(100.0f, 0.5f, 1, sand);
    float drain = 0.0f;
    darcygwsoil(500.0f, 1.0f, 1, drain);
    ASSERT_LT(drain, 0.0f);
    struct Expect {
        float q, qrt;
        double head;
        float layer3, layer4;
    };
    const float kept = 0.2f;
    const Expect expect[] = {
        {0.0f, 0.0f, 8.0, kept, 0.2f},
        {sand, sand, 7.0 - double(sand) * 3600.0 / double(0.3f), kept, 0.2f},
        // The soil water that the saturation adds comes out of the aquifer.
        {0.0f, 0.0f,
         9.5 - ((double(0.4f) - double(0.2f)) * double(thick[3]) +
                (double(50.0f / 60.0f * 0.4f) - double(0.2f)) * double(thick[2])) /
                   double(0.3f),
         50.0f / 60.0f * 0.4f, 0.4f},
        {0.0f, 0.0f, 7.0, kept, 0.2f},
        {0.0f, 0.0f, 7.0, kept, 0.2f},
        {drain, drain, 3.0 - double(drain) * 3600.0 / double(0.3f), kept, 0.4f},
    };
    for (int i = 1; i <= n; ++i) {
        const Expect &e = expect[i - 1];
        SCOPED_TRACE(cases[i - 1].what);
        EXPECT_FLOAT_EQ(g.QSGW_FINE(i, 1), e.q);
        EXPECT_FLOAT_EQ(g.QSGWRT(i, 1), e.qrt);
        EXPECT_NEAR(g.HEAD(i, 1), e.head, 1e-6);
        // Water is conserved: what the soil layers gain, what the land model
        // is handed (QSGW) and what the aquifer loses add up to nothing.
        double soil = 0.0;
        for (int k = 1; k <= ns; ++k)
            soil += (double(rt.SMCRT(i, 1, k)) -
                     (k == ns ? double(cases[i - 1].bottom_saturation * 0.4f) : double(0.2f))) *
                    double(thick[k - 1]);
        const double aquifer = (g.HEAD(i, 1) - cases[i - 1].head) * double(g.POR(i, 1));
        EXPECT_NEAR(soil + aquifer + double(g.QSGW_FINE(i, 1)) * 3600.0, 0.0, 1e-9);
        EXPECT_FLOAT_EQ(rt.SMCRT(i, 1, 3), e.layer3);
        EXPECT_FLOAT_EQ(rt.SMCRT(i, 1, 4), e.layer4);
        EXPECT_FLOAT_EQ(rt.SMCRT(i, 1, 1), 0.2f) << "the top layer changed";
        EXPECT_FLOAT_EQ(rt.SMCRT(i, 1, 2), 0.2f) << "the second layer changed";
    }
}

// QSGW of every land cell is the mean of its routing cells, on any process
// count: each land cell's value is computed from its own routing cells only.
TEST(Aggregation, LandCellGetsTheMeanOfItsRoutingCells) {
    for (const int a : {1, 2, 3}) {
        SCOPED_TRACE("AGGFACTRT " + std::to_string(a));
        using namespace module_mpp_land;
        mpp_land_init();
        int gnx = 5, gny = 4;
        mpp_land_par_ini(1, gnx, gny, a);
        module_namelist::nlst_rt(1).AGGFACTRT = a;
        auto &rt = module_RT_data::rt_domain(1);
        rt.ix = local_nx;
        rt.jx = local_ny;
        module_gw_gw2d_data::gw2d(1) = module_gw_gw2d_data::gw2d_record{};
        module_gw_gw2d::gw2d_allocate(1, local_rt_nx, local_rt_ny);
        auto &g = module_gw_gw2d_data::gw2d(1);
        const auto fine = [](int gi, int gj) { return 1.0e-7f * float(gi * gi + 7 * gj); };
        for (int j = 1; j <= local_rt_ny; ++j)
            for (int i = 1; i <= local_rt_nx; ++i)
                g.QSGW_FINE(i, j) = fine(local_startx_rt + i - 1, local_starty_rt + j - 1);
        aggregateqsgw(1);
        int wrong = 0;
        for (int j = 1; j <= local_ny; ++j)
            for (int i = 1; i <= local_nx; ++i) {
                const int gi = local_startx + i - 1, gj = local_starty + j - 1;
                float sum = 0.0f;
                for (int b = 1; b <= a; ++b)
                    for (int c = 1; c <= a; ++c)
                        sum += fine((gi - 1) * a + c, (gj - 1) * a + b);
                wrong += g.QSGW(i, j) != sum / float(a * a);
            }
        EXPECT_EQ(wrong, 0) << "land cells without the mean of their routing cells";
    }
}

} // namespace
