// The overland sub-step loop and the coupled-path pass: what runs in which
// order, the flux and maximum fields, and the water balance with the
// direction-pass scheme and a channel transfer on 1, 2 and 4 processes.
#include "model/routing/module_landrt_substep.hpp"

#include <gtest/gtest.h>

#include <string>

#include "model/routing/module_landrt_overland_alt.hpp"
#include "tests/model/routing/landrt_patch.hpp"
#include "tests/model/routing/overland_domain.hpp"
#include "tests/support/capture_messages.hpp"

using namespace module_landrt;
using landrt_test::WholeGridHere;
using tavren::Array2;

// Drives the overland sub-step loop and the coupled-path pass with callables in place of waves,
// channel transfer and routing schemes, then checks what those callables did. One group of tests
// passes recording callables on a 4 x 4 grid, which log a letter per call and change the fields by
// known amounts, so order, sums and peaks can be compared exactly. The other passes the real
// direction-pass scheme with a simple channel sink and closes a water balance over ponded, channel
// and boundary water. Tests set the decomposition before building fields, because local sizes come
// from it, and they share the namelist record's wave flag.
TEST(SubSteps, CountOfSubSteps) {
    struct Case {
        float DT, DTRT_TER;
        int n;
    };
    // The count is truncated: 3600 / 7 = 514.3 gives 514, and 5 / 10 gives 0, so a land step
    // shorter than the sub-step runs nothing.
    for (const Case &c : {Case{3600, 10, 360}, {3600, 7, 514}, {5, 10, 0}, {10, 10, 1}, {0, 10, 0}})
        EXPECT_EQ(overland_substeps(c.DT, c.DTRT_TER), c.n) << c.DT << " / " << c.DTRT_TER;
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages out;
    for (float bad : {0.0f, -5.0f})
        EXPECT_THROW(overland_substeps(3600.0f, bad), tavren::FatalStop);
    EXPECT_NE(out.os.str().find("the overland sub-step DTRT_TER must be positive"),
              std::string::npos);
}

namespace {

// A 4 x 4 whole grid and operations that record what they are asked to do.
struct Recorder {
    // The fields start from values the loop has to replace: h at -1 must become the input's 3, the
    // fluxes at 9 must be cleared, and the maxima at 1 must rise to the water depth.
    Array2<float> infx{4, 4}, h{4, 4}, fx{4, 4}, fy{4, 4}, mx{4, 4}, accmx{4, 4};
    std::string calls;
    // Counts scheme calls, not sub-steps, so it stays 0 for an option that runs no scheme.
    int step = 0;
    bool mask_clean = true;
    Recorder() {
        infx.fill(3.0f);
        h.fill(-1.0f);
        fx.fill(9.0f);
        fy.fill(9.0f);
        mx.fill(1.0f);
        accmx.fill(1.0f);
        mx(4, 4) = 50.0f; // a larger earlier maximum stays
    }
    auto wave() {
        return [this](Array2<float> &mask) {
            calls += 'w';
            mask.fill(0.0f); // the waves set the whole mask
            mask(1, 1) = 2.0f;
        };
    }
    // Checks the mask as handed over, then spoils it. A 5 surviving into the next call is neither
    // 0 nor 2 and clears mask_clean.
    auto transfer() {
        return [this](Array2<float> &mask) {
            calls += 't';
            for (float m : mask)
                if (m != 0.0f && m != 2.0f)
                    mask_clean = false;
            // With no wave call recorded so far, nothing may have set the 2 at (1, 1), so that
            // cell must be zero too.
            if (calls.find('w') == std::string::npos && mask(1, 1) != 0.0f)
                mask_clean = false;
            mask.fill(5.0f); // must not reach the next sub-step
        };
    }
    // Books one flow unit and raises (2, 2) by 5 mm for the second sub-step only.
    auto scheme(char name) {
        return [this, name] {
            calls += name;
            ++step;
            fx(1, 1) += 1.0f;
            fy(1, 1) += 2.0f;
            // The rise is taken back in the third call, so h ends at 3 while the maxima must keep
            // 3 + 5 = 8. This shows they are updated in each sub-step and not from the final
            // depth.
            if (step == 2)
                h(2, 2) += 5.0f;
            if (step == 3)
                h(2, 2) -= 5.0f;
        };
    }
    void substeps(float DT, float DTRT_TER, int option) {
        ov_rtng_substeps(DT, DTRT_TER, 4, 4, infx, h, option, fx, fy, mx, accmx, wave(), transfer(),
                         scheme('1'), scheme('3'), scheme('4'));
    }
    // The wave callable here leaves its mask untouched, unlike wave(), so the transfer sees the
    // mask exactly as the pass prepared it.
    void pass(int option) {
        ov_rtng_cpl_pass(
            4, 4, h, option, mx, accmx, [this](Array2<float> &) { calls += 'w'; }, transfer(),
            scheme('1'), scheme('4'));
    }
};

} // namespace

TEST(SubSteps, SequenceSchemesFluxesAndMaxima) {
    landrt_test::decompose(4, 4, 1);
    WholeGridHere whole;
    // A reference into the shared namelist record: assigning it changes what the loop reads, so it
    // is set back to 0 after the cases.
    auto &wave_flag = module_namelist::nlst_rt(1).waveFlag;
    struct Case {
        int option, wave;
        const char *calls;
    };
    // 40 s in sub-steps of 10 s gives four rounds. The transfer comes before the scheme, and
    // options 2 and 0 still run the transfer although no scheme follows.
    for (const Case &c : {Case{1, 0, "t1t1t1t1"},
                          {3, 0, "t3t3t3t3"},
                          {4, 1, "wt4wt4wt4wt4"},
                          {2, 0, "tttt"},
                          {0, 1, "wtwtwtwt"}}) {
        wave_flag = c.wave;
        Recorder r;
        r.substeps(40.0f, 10.0f, c.option);
        const bool routed = c.option == 1 || c.option == 3 || c.option == 4;
        EXPECT_EQ(r.calls, c.calls) << "RT_OPTION " << c.option;
        EXPECT_TRUE(r.mask_clean) << "RT_OPTION " << c.option;
        // Four calls book 1 each, so fx is 4 / 40 = 0.1; without a scheme the initial 9 must still
        // have been cleared to 0.
        EXPECT_EQ(r.fx(1, 1), routed ? 4.0f / 40.0f : 0.0f) << "summed, then divided by DT";
        EXPECT_EQ(r.fy(1, 1), routed ? 8.0f / 40.0f : 0.0f);
        EXPECT_EQ(r.fx(2, 3), 0.0f);
        EXPECT_EQ(r.h(2, 2), 3.0f) << "started from the input";
        EXPECT_EQ(r.infx(2, 2), 3.0f) << "the input is left as it was";
        EXPECT_EQ(r.mx(2, 2), routed ? 8.0f : 3.0f) << "the peak of the second sub-step";
        EXPECT_EQ(r.accmx(2, 2), routed ? 8.0f : 3.0f);
        EXPECT_EQ(r.mx(4, 4), 50.0f);
    }
    wave_flag = 0;
    // A land step shorter than the sub-step: nothing runs.
    Recorder r;
    // Even with no sub-step the depth is copied from the input and the fluxes are cleared, but the
    // maxima keep their old 1.
    r.substeps(5.0f, 10.0f, 1);
    EXPECT_EQ(r.calls, "");
    EXPECT_EQ(r.h, r.infx);
    EXPECT_EQ(r.fx(1, 1), 0.0f);
    EXPECT_EQ(r.mx(2, 2), 1.0f);
}

TEST(CoupledPass, SequenceAndFluxesSummedOverPasses) {
    landrt_test::decompose(4, 4, 1);
    WholeGridHere whole;
    module_namelist::nlst_rt(1).waveFlag = 0; // the pass imposes waves regardless
    struct Case {
        int option;
        const char *calls;
        float fx;
    };
    // The scheme runs before the transfer here, the reverse of the sub-step loop. Option 3 has no
    // scheme in this pass, so its fluxes stay 0.
    for (const Case &c : {Case{1, "w1tw1t", 2.0f}, {4, "w4tw4t", 2.0f}, {3, "wtwt", 0.0f}}) {
        Recorder r;
        // The pass takes no separate input depth and does not clear the fluxes, so the test sets
        // both starting values itself.
        r.h.fill(3.0f);
        r.fx.fill(0.0f);
        r.pass(c.option);
        r.pass(c.option);
        EXPECT_EQ(r.calls, c.calls) << "RT_OPTION " << c.option;
        EXPECT_TRUE(r.mask_clean) << "a zero mask where the waves do not act";
        EXPECT_EQ(r.fx(1, 1), c.fx) << "never divided";
        // The second pass is the second scheme call, which raises the depth to 8; option 3 never
        // raises it.
        EXPECT_EQ(r.mx(2, 2), c.option == 3 ? 3.0f : 8.0f);
    }
}

namespace {

// Moves the water above retention of the channel column into the channel
// field, except where the wave mask is positive.
struct Channel {
    Array2<float> q;
    // Column number in the whole grid, not in the local block.
    int column;
    explicit Channel(int col)
        : q(module_mpp_land::local_rt_nx, module_mpp_land::local_rt_ny), column(col) {}
    void operator()(overland_test::Domain &d, const Array2<float> &mask) {
        // The loop covers the full local block. Local i is turned into a whole-grid column by
        // adding the block's start minus 1, so just the processes whose block includes the column
        // move water.
        for (int j = 1; j <= d.ny; ++j)
            for (int i = 1; i <= d.nx; ++i)
                if (module_mpp_land::local_startx_rt + i - 1 == column && mask(i, j) <= 0.0f &&
                    d.h(i, j) > d.ret(i, j)) {
                    // The amount is booked before the depth is lowered to retention; in the other
                    // order the difference would be zero and the water lost from the balance.
                    q(i, j) += d.h(i, j) - d.ret(i, j);
                    d.h(i, j) = d.ret(i, j);
                }
    }
};

} // namespace

TEST(SubSteps, WaterBalanceOverTwoLandStepsWithCarriedWater) {
    landrt_test::decompose(12, 10, 2);
    module_namelist::nlst_rt(1).waveFlag = 0;
    overland_test::Domain d = overland_test::local_domain(overland_test::Shape::plane);
    Channel chan(13);
    Array2<float> infx = d.h, mx(d.nx, d.ny), accmx(d.nx, d.ny);
    const double initial = landrt_test::own_total(infx);
    double rain = 0.0;
    auto no_wave = [](Array2<float> &) {};
    auto transfer = [&](Array2<float> &mask) { chan(d, mask); };
    auto scheme = [&] {
        route_overland18(d.dt, d.dist, d.h, d.ret, d.n, d.nx, d.ny, d.qb, d.qbt, d.z, d.so8, d.fx,
                         d.fy);
    };
    // Fills the two scheme slots that option 1 does not call.
    auto none = [] {};
    for (int step = 1; step <= 2; ++step) {
        ov_rtng_substeps(300.0f, d.dt, d.nx, d.ny, infx, d.h, 1, d.fx, d.fy, mx, accmx, no_wave,
                         transfer, scheme, none, none);
        // The caller carries the ponded water into the next step's input.
        for (std::size_t c = 0; c < infx.size(); ++c)
            infx.flat(c) = d.h.flat(c) + 2.0f;
        // Takes the added water from the fields themselves, so it is summed just as the other
        // terms of the balance are.
        rain += landrt_test::own_total(infx) - landrt_test::own_total(d.h);
    }
    // Two equal rains were added but only the first was routed. Removing half of the total leaves
    // the depth after the last routing, and the balance likewise counts one rain as input.
    const double ponded = landrt_test::own_total(infx) - rain / 2.0; // the last rain is not routed
    // Boundary outflow is booked as negative in qb, hence the sign change.
    const double channel = landrt_test::own_total(chan.q), out = -landrt_test::own_total(d.qb);
    // Guards against a balance that closes merely because hardly any water moved.
    EXPECT_GT(channel, 0.01 * initial);
    EXPECT_GT(out, 0.0);
    EXPECT_NEAR(ponded + channel + out, initial + rain / 2.0, 2e-6 * initial);
}

TEST(CoupledPass, WaterBalanceWithTheHaloRefreshes) {
    landrt_test::decompose(12, 10, 2);
    overland_test::Domain d = overland_test::local_domain(overland_test::Shape::plane);
    Channel chan(9);
    Array2<float> mx(d.nx, d.ny), accmx(d.nx, d.ny);
    const double initial = landrt_test::own_total(d.h);
    // Depth is carried in d.h from pass to pass with no rain added, so the initial water must
    // equal what is ponded, in the channel and gone over the boundary after 30 passes.
    for (int pass = 0; pass < 30; ++pass)
        ov_rtng_cpl_pass(
            d.nx, d.ny, d.h, 1, mx, accmx, [](Array2<float> &) {},
            [&](Array2<float> &mask) { chan(d, mask); },
            [&] {
                route_overland18(d.dt, d.dist, d.h, d.ret, d.n, d.nx, d.ny, d.qb, d.qbt, d.z, d.so8,
                                 d.fx, d.fy);
            },
            [] {});
    const double channel = landrt_test::own_total(chan.q), out = -landrt_test::own_total(d.qb);
    EXPECT_GT(channel, 0.01 * initial);
    EXPECT_NEAR(landrt_test::own_total(d.h) + channel + out, initial, 2e-6 * initial);
}

TEST(CoupledPass, OverlandEntryIsClosed) {
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages out;
    float f[33] = {};
    Array2<float> field(3, 3);
    field.fill(4.0f);
    int option = 1, ixrt = 3, jxrt = 3;
    // A marker value: together with the field of 4s it shows that the stop comes before these
    // arguments are changed.
    f[0] = 7.0f;
    EXPECT_THROW(overlandrouting_cpl(f[0], option, ixrt, jxrt, field, f[1], f[2], f[3], f[4], f[5],
                                     f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14],
                                     f[15], f[16], f[17], f[18], f[19], f[20], f[21], f[22], f[23],
                                     f[24], f[25], f[26], f[27], f[28], f[29], f[30]),
                 tavren::FatalStop);
    EXPECT_NE(out.os.str().find("The job is stopped due to the fatal error. Error: not used."),
              std::string::npos);
    EXPECT_EQ(f[0], 7.0f);
    for (float v : field)
        EXPECT_EQ(v, 4.0f);
}
