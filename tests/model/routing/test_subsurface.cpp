// Subsurface routing: water table, lateral flow of both schemes, soil-column
// update, at 1 to 4 processes.
//
// Evidence: one saturated cell's flow and both cells' layers by hand; soil
// columns filled and drained past their limits; water balances (soil water +
// return flow + booked outflow) on closed and open domains; the decomposed
// run against the same domain routed by one process alone, bit for bit.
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
using tavren::Array2;
using tavren::Array3;
namespace vdr = Vimo_distr_routing;

namespace {

// Two layers, 0.5 m and 1.0 m; saturation 0.45, reference 0.3, wilting 0.1.
using SoilFn = std::function<float(int, int, int)>;

void build_soil(const Block &b, int rt_option, float DT, float dx, const GridFn &z,
                const SoilFn &smc, const GridFn &lksat, int gnx = 0, int gny = 0) {
    rt_domain(1) = rt_domain_record{};
    nlst_rt(1) = module_namelist::nlst_rt_record{};
    module_namelist::nlst_rt_record &nl = nlst_rt(1);
    nl.SUBRTSWCRT = 1;
    nl.RT_OPTION = rt_option;
    nl.DT = DT;
    nl.NSOIL = 2;
    module_RT::rt_allocate(1, b.ix, b.jx, b.ixrt, b.jxrt, 2, 0);
    rt_domain_record &rt = rt_domain(1);
    rt.zsoil[0] = -0.5f;
    rt.zsoil[1] = -1.5f;
    rt.dzsoil(1) = 0.5f;
    rt.dzsoil(2) = 1.0f;
    rt.SOLDEPRT.fill(1.5f);
    for (int k = 1; k <= 2; ++k)
        for (int j = 1; j <= b.jxrt; ++j)
            for (int i = 1; i <= b.ixrt; ++i) {
                rt.SMCMAXRT(i, j, k) = 0.45f;
                rt.SMCREFRT(i, j, k) = 0.3f;
                rt.SMCWLTRT(i, j, k) = 0.1f;
                rt.SMCRT(i, j, k) = smc(i + b.ox, j + b.oy, k);
            }
    fill(rt.LKSATRT, b, lksat);
    fill(rt.TOPOGRAPHY, b, z);
    uniform_dist(rt.dist, b, dx);
    descent(rt, b, z, dx, gnx, gny);
}

// Soil water (m3) of the own cells plus the return flow on the surface.
double soil_water(const Block &b) {
    const rt_domain_record &rt = rt_domain(1);
    return own_sum(b, [&rt](int i, int j) {
        const double area = rt.dist(i, j, 9);
        return area *
               (static_cast<double>(rt.SMCRT(i, j, 1)) * rt.dzsoil(1) +
                static_cast<double>(rt.SMCRT(i, j, 2)) * rt.dzsoil(2) + 0.001 * rt.infxsubrt(i, j));
    });
}

TEST(Subsurface, OneSaturatedCell) {
    // 4 x 3 cells of 10 m: (2,2) saturated in both layers on a 1 m mound
    // drains east into (3,2), whose water table stands on the top of layer 2;
    // (3,2) in turn drains north, over the outer edge, toward the tables
    // 1.5 m deep of its other neighbours.
    SerialScope alone;
    const Block b{4, 3, 0, 0, 1, 1};
    const float DT = 3600.0f, K = 1e-4f;
    build_soil(
        b, 1, DT, 10.0f, [](int gi, int gj) { return gi == 2 && gj == 2 ? 301.0f : 300.0f; },
        [](int gi, int gj, int k) {
            if (gi == 2 && gj == 2)
                return 0.45f;
            if (gi == 3 && gj == 2)
                return k == 2 ? 0.45f : 0.2f;
            return 0.2f;
        },
        [K](int, int) { return K; }, 4, 3);
    rt_domain_record &rt = rt_domain(1);
    rt.so8RT_D(2, 2, 1) = 3; // east (north has the same slope, but a later code)
    rt.so8RT_D(2, 2, 2) = 2;
    rt.so8RT_D(2, 2, 3) = 3;
    vdr::subsurfacerouting_drv(1);

    EXPECT_EQ(rt.ZWATRT(2, 2), 0.0f);
    EXPECT_EQ(rt.ZWATRT(3, 2), 0.5f);
    EXPECT_EQ(rt.ZWATRT(1, 1), 1.5f);
    // beta = 0.1 (terrain) - (0 - 0.5) / 10 (the head falls by the table's
    // deepening too); f = 1.
    const double q = -(10.0 * 1.5 * 0.15 * K);
    // (3,2): flat ground, its stored target (3,3) (north, the first of the
    // level codes); beta = 0 - (0.5 - 1.5) / 10, f = 1 - 0.5 / 1.5.
    const double q2 = -(1.0 - 0.5 / 1.5) * (10.0 * 1.5 * 0.1 * K);
    EXPECT_NEAR(rt.QSUBRT(2, 2), q, 1e-5 * std::fabs(q));
    EXPECT_NEAR(rt.QSUBRT(3, 2), -q + q2, 1e-5 * std::fabs(q));
    const double w = -q * DT / 100.0;         // 0.0081 m over the step
    const double w3 = (-q + q2) * DT / 100.0; // 0.0045 m net into (3,2)
    EXPECT_NEAR(rt.SMCRT(2, 2, 1), 0.45 - w / 0.5, 1e-6);
    EXPECT_EQ(rt.SMCRT(2, 2, 2), 0.45f);
    EXPECT_NEAR(rt.SMCRT(3, 2, 1), 0.2 + w3 / 0.5, 1e-6);
    EXPECT_EQ(rt.SMCRT(3, 2, 2), 0.45f);
    EXPECT_EQ(rt.infxsubrt(3, 2), 0.0f);
    EXPECT_NEAR(rt.QSUBBDRYTRT, q2, 1e-5 * std::fabs(q2));
}

TEST(Subsurface, FlatGroundFlowsToTheDeeperTable) {
    // Flat 4 x 3 cells of 10 m, soil 2 m deep: (3,2) has its water table
    // 1.8 m deep, every other cell 0.2 m. The head of (2,2) stands 1.6 m
    // above that of (3,2), so (2,2) loses and (3,2) gains, in both schemes;
    // the deep cell sends nothing up to its shallower neighbours.
    SerialScope alone;
    const Block b{4, 3, 0, 0, 1, 1};
    for (int option : {1, 2}) {
        SCOPED_TRACE(option);
        build_soil(
            b, option, 3600.0f, 10.0f, [](int, int) { return 300.0f; },
            [](int, int, int) { return 0.45f; }, [](int, int) { return 1e-4f; }, 4, 3);
        rt_domain_record &rt = rt_domain(1);
        rt.SOLDEPRT.fill(2.0f);
        rt.ZWATRT.fill(0.2f);
        rt.ZWATRT(3, 2) = 1.8f;
        Array2<float> drain(b.ixrt, b.jxrt);
        drain.fill(1.0f);
        if (option == 1)
            vdr::route_subsurface1(rt.dist, rt.ZWATRT, rt.LKSATRT, rt.SOLDEPRT, b.ixrt, b.jxrt,
                                   rt.so8RT, rt.so8RT_D, drain, 3600.0f, rt.QSUBRT, rt.QSUBBDRYRT,
                                   rt.QSUBBDRYTRT);
        else
            vdr::route_subsurface2(rt.dist, rt.ZWATRT, rt.slopeXRT, rt.slopeYRT, rt.LKSATRT,
                                   rt.SOLDEPRT, b.ixrt, b.jxrt, drain, 3600.0f, rt.QSUBRT,
                                   rt.QSUBBDRYRT, rt.QSUBBDRYTRT);
        // Head gradient 1.6 / 10 toward the deep cell, saturated fraction
        // 1 - 0.2 / 2 of the upstream cell: (2,2) sends 0.9 * 10 * 2 * 0.16 * K.
        const double q = 0.9 * 10.0 * 2.0 * 0.16 * 1e-4;
        EXPECT_NEAR(rt.QSUBRT(2, 2), -q, 1e-4 * q);
        EXPECT_GT(rt.QSUBRT(3, 2), 0.9 * q);
        // Level pairs carry the scheme's floor slope 1e-20 only.
        EXPECT_NEAR(rt.QSUBBDRYTRT, 0.0, 1e-12 * q);
    }
}

TEST(Subsurface, WaterTableAndColumns) {
    SerialScope alone;
    const Block b{1, 1, 0, 0, 1, 1};
    struct Case {
        const char *name;
        float top, bottom, ref_top; // layer moistures, reference of layer 1
        int satlayer;
        float zwat, drain;
    };
    const Case cases[] = {
        {"saturated column", 0.45f, 0.40f, 0.3f, 1, 0.0f, 0.15f * 0.5f + 0.10f},
        {"bottom layer only", 0.20f, 0.40f, 0.3f, 2, 0.5f, 0.10f},
        {"perched layer above a dry one", 0.45f, 0.20f, 0.3f, 3, 1.5f, 0.0f},
        {"reference not above wilting cuts the run", 0.45f, 0.40f, 0.1f, 2, 0.5f, 0.10f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build_soil(
            b, 1, 3600.0f, 10.0f, [](int, int) { return 300.0f; },
            [&c](int, int, int k) { return k == 1 ? c.top : c.bottom; },
            [](int, int) { return 0.0f; }, 1, 1);
        rt_domain_record &rt = rt_domain(1);
        rt.SMCREFRT(1, 1, 1) = c.ref_top;
        Array2<int> sat(1, 1);
        Array2<float> drain(1, 1);
        vdr::findzwat(1, 1, 2, rt.SMCRT, rt.SMCREFRT, rt.SMCWLTRT, rt.zsoil.data(), rt.dzsoil, sat,
                      rt.ZWATRT, drain);
        EXPECT_EQ(sat(1, 1), c.satlayer);
        EXPECT_EQ(rt.ZWATRT(1, 1), c.zwat);
        EXPECT_NEAR(drain(1, 1), c.drain, 1e-7);
    }

    // A gain larger than the free pore space fills both layers, the rest
    // returns to the surface; a loss larger than the drainable water stops
    // at the reference moisture.
    float smc[2] = {0.40f, 0.35f}, smcmax[2] = {0.45f, 0.45f}, smcref[2] = {0.3f, 0.3f};
    const float dz[2] = {0.5f, 1.0f};
    int bad = 0;
    const float left = vdr::fill_column(0.2f, smc, smcmax, dz, 2, 1, &bad);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(smc[0], 0.45f);
    EXPECT_EQ(smc[1], 0.45f);
    EXPECT_NEAR(left, 0.2 - 0.05 * 0.5 - 0.10, 1e-7);
    const float short_ = vdr::drain_column(-0.5f, smc, smcref, dz, 1, 2, 1);
    EXPECT_EQ(smc[0], 0.3f);
    EXPECT_EQ(smc[1], 0.3f);
    EXPECT_NEAR(short_, -0.5 + 0.15 * 0.5 + 0.15, 1e-7);
}

TEST(Subsurface, FatalInputs) {
    SerialScope alone;
    const Block b{3, 3, 0, 0, 1, 1};
    build_soil(
        b, 1, 3600.0f, 10.0f, [](int, int) { return 300.0f; }, [](int, int, int) { return 0.45f; },
        [](int, int) { return 1e-4f; }, 3, 3);
    rt_domain(1).SOLDEPRT(2, 2) = 0.0f;
    tavren::ThrowOnStop throws;
    tavren::testing::CapturedMessages out;
    EXPECT_THROW(vdr::subsurfacerouting_drv(1), tavren::FatalStop);
    EXPECT_NE(out.os.str().find("In ROUTE_SUBSURFACE1() - soldep is = zero"), std::string::npos);
}

struct SoilScenario {
    const char *name;
    int rt_option; // 1: eight directions, 2: four
    bool open;     // tilted plane toward the east; else a bowl
};

class SubsurfaceDomain : public ::testing::TestWithParam<SoilScenario> {
  protected:
    void SetUp() override {
        decompose(15, 12, 2); // routing grid 30 x 24
        vdr::clear_state();
    }
};

float soil_terrain(const SoilScenario &s, int gi, int gj) {
    if (s.open)
        return 340.0f - 2.0f * gi + 1.0f * ((gj * 5) % 3);
    // steep enough that no water-table gradient turns a flow outward
    return 300.0f + 2.0f * (std::fabs(gi - 15.5f) + std::fabs(gj - 12.5f));
}
float soil_moisture(int gi, int gj, int k) {
    if (k == 2)
        return (gi + gj) % 3 != 0 ? 0.45f : 0.25f;
    return (gi * gj) % 4 == 0 ? 0.45f : 0.35f;
}
float conductivity(int gi, int gj) {
    return 0.01f + 0.02f * ((gi + 2 * gj) % 5);
}

TEST_P(SubsurfaceDomain, ConservesAndMatchesOneProcessBitForBit) {
    const SoilScenario &s = GetParam();
    const float DT = 3600.0f;
    const GridFn z = [&s](int gi, int gj) { return soil_terrain(s, gi, gj); };
    auto two_steps = [&] {
        vdr::subsurfacerouting_drv(1);
        rt_domain(1).QSUBRT.fill(0.0f); // as the step driver does at the end of a step
        vdr::subsurfacerouting_drv(1);
    };
    GlobalField ref_s1, ref_s2, ref_in, ref_zw;
    {
        SerialScope alone;
        const Block whole = whole_block();
        build_soil(whole, s.rt_option, DT, 100.0f, z, soil_moisture, conductivity);
        two_steps();
        rt_domain_record &rt = rt_domain(1);
        Array2<float> l1(whole.ixrt, whole.jxrt), l2(whole.ixrt, whole.jxrt);
        for (int j = 1; j <= whole.jxrt; ++j)
            for (int i = 1; i <= whole.ixrt; ++i) {
                l1(i, j) = rt.SMCRT(i, j, 1);
                l2(i, j) = rt.SMCRT(i, j, 2);
            }
        ref_s1 = whole_copy(l1, whole);
        ref_s2 = whole_copy(l2, whole);
        ref_in = whole_copy(rt.infxsubrt, whole);
        ref_zw = whole_copy(rt.ZWATRT, whole);
    }
    const Block b = local_block();
    build_soil(b, s.rt_option, DT, 100.0f, z, soil_moisture, conductivity);
    const double before = soil_water(b);
    two_steps();
    rt_domain_record &rt = rt_domain(1);
    const double after = soil_water(b);
    const double out = own_sum(b, [&rt](int i, int j) { return -rt.QSUBBDRYRT(i, j); }) * DT;
    EXPECT_NEAR(after + out, before, 1e-6 * before);
    if (s.open) {
        EXPECT_GT(out, 0.0);
        EXPECT_GT(own_sum(b, [&rt](int i, int j) { return rt.infxsubrt(i, j); }), 0.0);
    } else {
        EXPECT_EQ(out, 0.0);
    }
    EXPECT_GT(own_sum(b, [&rt](int i, int j) { return std::fabs(rt.QSUBRT(i, j)); }), 0.0);
    Array2<float> l1(b.ixrt, b.jxrt), l2(b.ixrt, b.jxrt);
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i) {
            l1(i, j) = rt.SMCRT(i, j, 1);
            l2(i, j) = rt.SMCRT(i, j, 2);
        }
    EXPECT_EQ(mismatches(l1, b, ref_s1, 0.0f), 0);
    EXPECT_EQ(mismatches(l2, b, ref_s2, 0.0f), 0);
    EXPECT_EQ(mismatches(rt.infxsubrt, b, ref_in, 0.0f), 0);
    EXPECT_EQ(mismatches(rt.ZWATRT, b, ref_zw, 0.0f), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, SubsurfaceDomain,
    ::testing::Values(SoilScenario{"eight_open", 1, true}, SoilScenario{"eight_closed", 1, false},
                      SoilScenario{"four_open", 2, true}, SoilScenario{"four_closed", 2, false}),
    [](const ::testing::TestParamInfo<SoilScenario> &i) { return std::string(i.param.name); });

TEST(Subsurface, ArgumentFormMatchesDomainForm) {
    // A sloping 5 x 4 block with a saturated patch, both schemes: the
    // argument form on a copy of the domain gives the domain form's fields
    // bit for bit, and runs although the domain switch is off.
    SerialScope alone;
    const Block b{5, 4, 0, 0, 1, 1};
    for (int option : {1, 2}) {
        SCOPED_TRACE(option);
        build_soil(
            b, option, 3600.0f, 10.0f,
            [](int gi, int gj) { return 300.0f + 0.3f * gi + 0.1f * gj * gj; },
            [](int gi, int gj, int k) { return gi >= 3 && gj <= 2 ? 0.45f : 0.25f + 0.05f * k; },
            [](int gi, int) { return 1e-4f * gi; }, 5, 4);
        rt_domain_record copy = rt_domain(1);
        const Array3<float> before = copy.SMCRT;
        vdr::subsurfacerouting_drv(1);
        nlst_rt(1).SUBRTSWCRT = 0;
        vdr::subsurfacerouting(b.ixrt, b.jxrt, 2, 3600.0f, option, copy.zsoil.data(), copy.dzsoil,
                               copy.dist, copy.SMCRT, copy.SMCMAXRT, copy.SMCREFRT, copy.SMCWLTRT,
                               copy.ZWATRT, copy.QSUBRT, copy.QSUBBDRYRT, copy.QSUBBDRYTRT,
                               copy.slopeXRT, copy.slopeYRT, copy.LKSATRT, copy.SOLDEPRT,
                               copy.infxsubrt, copy.so8RT, copy.so8RT_D);
        const rt_domain_record &rt = rt_domain(1);
        EXPECT_FALSE(rt.SMCRT == before); // the step moved water
        EXPECT_TRUE(copy.SMCRT == rt.SMCRT);
        EXPECT_TRUE(copy.ZWATRT == rt.ZWATRT);
        EXPECT_TRUE(copy.QSUBRT == rt.QSUBRT);
        EXPECT_TRUE(copy.QSUBBDRYRT == rt.QSUBBDRYRT);
        EXPECT_TRUE(copy.infxsubrt == rt.infxsubrt);
        EXPECT_EQ(copy.QSUBBDRYTRT, rt.QSUBBDRYTRT);
    }
}

} // namespace
