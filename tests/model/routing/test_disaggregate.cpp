// Disaggregation of the land-grid state onto the routing grid, at 1 to 4
// processes.
//
// Evidence: with the start-up weights every routing cell (halo included,
// after the exchange) holds its land cell's values, which also shows the
// block mapping on processes with west or south neighbours; the saturation
// cascade of two layers over saturation, the ice cases and the fatal paths
// on one land cell.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "routing_grid.hpp"
#include "support/hydro_stop.hpp"
#include "tests/support/capture_messages.hpp"

using namespace routing_test;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;
namespace vdr = Vimo_distr_routing;

namespace {

constexpr float rt_dx = 10.0f;

// Land cell of the whole land grid: moistures, categories, surface water.
float land_infx(int gi, int gj) {
    return 1.0f + gi + 10.0f * gj;
}
float land_sh2o(int gi, int gj, int k) {
    return k == 1 ? 0.2f + 0.01f * gi : 0.28f + 0.03f * gj;
}
int land_veg(int gi, int gj) {
    return 1 + (gi + gj) % 5;
}
float rt_roughfac(int gi, int) {
    return 1.0f + 0.1f * (gi % 2);
}

// Resets domain 1 for a block of land cells (offset lox, loy in the whole
// land grid) of A x A routing cells each; start-up weights.
void build(const Block &b, int lox, int loy, int A, int nsoil) {
    rt_domain(1) = rt_domain_record{};
    nlst_rt(1) = module_namelist::nlst_rt_record{};
    module_namelist::nlst_rt_record &nl = nlst_rt(1);
    nl.SUBRTSWCRT = 1;
    nl.NSOIL = nsoil;
    nl.AGGFACTRT = A;
    module_RT::rt_allocate(1, b.ix, b.jx, b.ixrt, b.jxrt, nsoil, 0);
    rt_domain_record &rt = rt_domain(1);
    for (int k = 0; k < 50; ++k)
        rt.OVROUGH[k] = 0.01f * (k + 1);
    for (int k = 1; k <= nsoil; ++k)
        rt.dzsoil(k) = 0.1f * k;
    for (int j = 1; j <= b.jx; ++j)
        for (int i = 1; i <= b.ix; ++i) {
            const int gi = i + lox, gj = j + loy;
            rt.infxsrt(i, j) = land_infx(gi, gj);
            rt.dist_lsm(i, j, 9) = (A * rt_dx) * (A * rt_dx);
            rt.smcmax1(i, j) = 0.45f;
            rt.smcref1(i, j) = 0.3f;
            rt.smcwlt1(i, j) = 0.1f;
            rt.vegtyp(i, j) = land_veg(gi, gj);
            rt.SOLTYP(i, j) = 1 + gi % 3;
            rt.LKSAT(i, j) = 1e-5f * gi;
            for (int k = 1; k <= nsoil; ++k)
                rt.smc(i, j, k) = rt.sh2ox(i, j, k) = land_sh2o(gi, gj, k);
        }
    rt.infxswgt.fill(1.0f / (A * A));
    rt.sh2owgt.fill(1.0f);
    rt.LKSATFAC.fill(2.0f);
    fill(rt.OVROUGHRTFAC, b, rt_roughfac);
    rt.CHANNELGRID.fill(-9999);
    uniform_dist(rt.dist, b, rt_dx);
}

TEST(Disaggregate, StartUpWeightsGiveTheLandValues) {
    const int A = 3;
    decompose(6, 5, A);
    const Block b = local_block();
    build(b, module_mpp_land::local_startx - 1, module_mpp_land::local_starty - 1, A, 2);
    vdr::disaggregatedomain_drv(1);
    const rt_domain_record &rt = rt_domain(1);
    int wrong = 0, wrong_halo = 0;
    auto off = [](double v, double e) { return !(std::fabs(v - e) <= 1e-5 * std::fabs(e)); };
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i) {
            const int gi = i + b.ox, gj = j + b.oy;
            const int li = (gi - 1) / A + 1, lj = (gj - 1) / A + 1; // land cell, whole grid
            const double s2 = land_sh2o(li, lj, 2);
            const double share = std::min(1.0, std::max(0.0, s2 - 0.3) / (0.45 - 0.3));
            // exchanged fields: every cell, halo included
            wrong_halo += off(rt.infxsubrt(i, j), land_infx(li, lj)) +
                          off(rt.OVROUGHRT(i, j), 0.01 * land_veg(li, lj) * rt_roughfac(gi, gj)) +
                          off(rt.LKSATRT(i, j) + 1e-30, 1e-5 * li * 2.0 * share + 1e-30);
            if (!own(b, i, j))
                continue;
            wrong += (rt.SMCRT(i, j, 1) != static_cast<float>(land_sh2o(li, lj, 1))) +
                     (rt.SMCRT(i, j, 2) != static_cast<float>(land_sh2o(li, lj, 2))) +
                     (rt.SMCMAXRT(i, j, 1) != 0.45f) + (rt.SOLTYPRT(i, j) != 1 + li % 3);
        }
    EXPECT_EQ(global_count(wrong), 0);
    EXPECT_EQ(global_count(wrong_halo), 0);
}

TEST(Disaggregate, ArgumentFormMatchesDomainForm) {
    // Decomposed grid with soil water above saturation in some cells (it
    // rises and reaches the surface) and an open-water land cell: the
    // argument form on a copy of the domain gives the domain form's fields
    // bit for bit.
    const int A = 2;
    decompose(6, 5, A);
    const Block b = local_block();
    build(b, module_mpp_land::local_startx - 1, module_mpp_land::local_starty - 1, A, 2);
    rt_domain_record &rt = rt_domain(1);
    fill(rt.CHANNELGRID, b, [](int gi, int gj) { return gi == 3 && gj <= 4 ? 1 : -9999; });
    for (int k = 1; k <= 2; ++k)
        for (int j = 1; j <= b.jxrt; ++j)
            for (int i = 1; i <= b.ixrt; ++i)
                rt.sh2owgt(i, j, k) = (i + b.ox + j + b.oy) % 3 == 0 ? 2.1f : 0.9f;
    rt.vegtyp(1, 1) = 16;
    rt_domain_record copy = rt;
    tavren::Array2<float> area(b.ix, b.jx);
    for (int j = 1; j <= b.jx; ++j)
        for (int i = 1; i <= b.ix; ++i)
            area(i, j) = copy.dist_lsm(i, j, 9);
    vdr::disaggregatedomain_drv(1);
    vdr::disaggregatedomain(b.ix, b.jx, 2, b.ixrt, b.jxrt, A, copy.SICE, copy.smc, copy.sh2ox, area,
                            copy.infxsrt, copy.smcmax1, copy.smcref1, copy.smcwlt1, copy.vegtyp,
                            copy.LKSAT, copy.dist, copy.infxswgt, copy.OVROUGHRTFAC, copy.LKSATFAC,
                            copy.CHANNELGRID, copy.sh2owgt, copy.SMCREFRT, copy.infxsubrt,
                            copy.SMCMAXRT, copy.SMCWLTRT, copy.SMCRT, copy.OVROUGHRT, copy.LAKEGRID,
                            copy.LKSATRT, copy.OVROUGH, copy.dzsoil, copy.SOLTYPRT, copy.SOLTYP);
    int excess = 0;
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i)
            excess += own(b, i, j) && rt.infxsubrt(i, j) >
                                          land_infx((i + b.ox - 1) / A + 1, (j + b.oy - 1) / A + 1);
    EXPECT_GT(global_count(excess), 0); // some soil water reached the surface
    EXPECT_TRUE(copy.SICE == rt.SICE);
    EXPECT_TRUE(copy.infxsubrt == rt.infxsubrt);
    EXPECT_TRUE(copy.SMCRT == rt.SMCRT);
    EXPECT_TRUE(copy.SMCMAXRT == rt.SMCMAXRT);
    EXPECT_TRUE(copy.SMCREFRT == rt.SMCREFRT);
    EXPECT_TRUE(copy.SMCWLTRT == rt.SMCWLTRT);
    EXPECT_TRUE(copy.OVROUGHRT == rt.OVROUGHRT);
    EXPECT_TRUE(copy.LKSATRT == rt.LKSATRT);
    EXPECT_TRUE(copy.LAKEGRID == rt.LAKEGRID);
    EXPECT_TRUE(copy.SOLTYPRT == rt.SOLTYPRT);
}

// One land cell of one routing cell, three layers of 0.1, 0.2 and 0.3 m.
class OneCell : public ::testing::Test {
  protected:
    SerialScope alone;
    Block b{1, 1, 0, 0, 1, 1};
    rt_domain_record &rt = rt_domain(1);
    void SetUp() override {
        build(b, 0, 0, 1, 3);
        rt.smcmax1(1, 1) = 0.4f;
    }
    void set_layers(float s1, float s2, float s3) {
        const float v[3] = {s1, s2, s3};
        for (int k = 1; k <= 3; ++k)
            rt.smc(1, 1, k) = rt.sh2ox(1, 1, k) = v[k - 1];
    }
};

TEST_F(OneCell, TwoLayersOverSaturationRiseToTheSurface) {
    // Layer 2 holds 0.05 over saturation (10 mm), layer 3 0.02 (6 mm);
    // layer 1 has room for 5 mm: 10 + 6 - 5 = 11 mm reach the surface.
    set_layers(0.35f, 0.45f, 0.42f);
    rt.infxsrt(1, 1) = 3.0f;
    vdr::disaggregatedomain_drv(1);
    EXPECT_NEAR(rt.infxsubrt(1, 1), 3.0 + 11.0, 1e-4);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(rt.SMCRT(1, 1, k), 0.4f) << "layer " << k;
}

TEST_F(OneCell, IceLeavesTheRemainingPores) {
    struct Case {
        const char *name;
        float smc, liquid;                   // land layer 1
        float smcmax, smcref, smcwlt, smcrt; // routing layer 1 afterwards
    };
    // saturation 0.4, reference 0.3, wilting 0.1
    const Case cases[] = {
        {"no ice", 0.30f, 0.30f, 0.40f, 0.30f, 0.10f, 0.30f},
        {"ice within the room above wilting", 0.35f, 0.25f, 0.30f, 0.20f, 0.10f, 0.25f},
        {"ice above it, below saturation", 0.38f, 0.03f, 0.05f, -0.05f, 0.05f, 0.03f},
        {"ice filling every pore", 0.42f, 0.0f, 0.001f, -0.12f, 0.0f, 0.001f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_layers(c.smc, 0.3f, 0.3f);
        rt.sh2ox(1, 1, 1) = c.liquid;
        vdr::disaggregatedomain_drv(1);
        EXPECT_NEAR(rt.SMCMAXRT(1, 1, 1), c.smcmax, 1e-6);
        EXPECT_NEAR(rt.SMCREFRT(1, 1, 1), c.smcref, 1e-6);
        EXPECT_NEAR(rt.SMCWLTRT(1, 1, 1), c.smcwlt, 1e-6);
        EXPECT_NEAR(rt.SMCRT(1, 1, 1), c.smcrt, 1e-6);
    }
}

TEST_F(OneCell, RoughnessAndOpenWater) {
    rt.vegtyp(1, 1) = 0;
    vdr::disaggregatedomain_drv(1);
    EXPECT_EQ(rt.OVROUGHRT(1, 1), 0.1f);
    rt.vegtyp(1, 1) = 16;
    rt.LAKEGRID(1, 1) = 3;
    rt.CHANNELGRID(1, 1) = 1;
    vdr::disaggregatedomain_drv(1);
    EXPECT_EQ(rt.LAKEGRID(1, 1), 3);
    rt.CHANNELGRID(1, 1) = 0;
    vdr::disaggregatedomain_drv(1);
    EXPECT_EQ(rt.LAKEGRID(1, 1), -9999);
}

TEST_F(OneCell, DepletedLayers) {
    {
        // Dry and unfrozen: reported, taken as frozen, the run goes on.
        set_layers(0.3f, 0.0f, 0.3f);
        tavren::testing::CapturedMessages out;
        vdr::disaggregatedomain_drv(1);
        EXPECT_EQ(rt.SMCRT(1, 1, 2), 0.001f);
        const std::string text = out.os.str();
        EXPECT_NE(
            text.find(" FATAL ERROR: SMCRT fully depleted upon disaggregation... 1 1 2 SMCRT= 0"),
            std::string::npos);
        EXPECT_NE(text.find(" VEGTYP =  "), std::string::npos);
        EXPECT_NE(text.find(" i,j,krt, nsoil 1 1 2 3\n"), std::string::npos);
        EXPECT_NE(text.find(" SMC = SICE, soil layer totally frozen, proceeding...\n"),
                  std::string::npos);
    }
    tavren::ThrowOnStop throws;
    {
        // Liquid water on the land cell but a zero weight: fatal.
        set_layers(0.3f, 0.2f, 0.3f);
        rt.sh2owgt(1, 1, 2) = 0.0f;
        tavren::testing::CapturedMessages out;
        EXPECT_THROW(vdr::disaggregatedomain_drv(1), tavren::FatalStop);
        EXPECT_NE(out.os.str().find("In disaggregateDomain() - SMCRT depleted"), std::string::npos);
        EXPECT_EQ(out.os.str().find("totally frozen"), std::string::npos);
    }
    {
        rt.sh2owgt.fill(1.0f);
        rt.vegtyp(1, 1) = 51;
        tavren::testing::CapturedMessages out;
        EXPECT_THROW(vdr::disaggregatedomain_drv(1), tavren::FatalStop);
        EXPECT_NE(out.os.str().find("VEGTYP 51 outside the 50 categories of OVROUGH"),
                  std::string::npos);
    }
}

} // namespace
