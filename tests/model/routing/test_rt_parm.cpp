// Retention depth and roughness by land-use class over a decomposed grid, and
// the clock seconds.
#include "model/routing/module_landrt_parm.hpp"
#include "model/routing/time_seconds.hpp"

#include <gtest/gtest.h>

#include "model/parallel/mpp_land.hpp"
#include "tests/model/routing/landrt_patch.hpp"

using namespace module_landrt;
using tavren::Array2;

// Categories 1, 24 and 26 share one pair of values and 16 to 19 another. The rest of those tried,
// 0 and a negative one included, must give 5.0 and 0.2 rather than stop.
TEST(RtParm, ClassOfEachCategory) {
    struct Case {
        int veg;
        float ret, rough;
    };
    for (const Case &c : {Case{1, 1.3f, 0.1f},
                          {24, 1.3f, 0.1f},
                          {26, 1.3f, 0.1f},
                          {16, 10.0f, 0.2f},
                          {17, 10.0f, 0.2f},
                          {18, 10.0f, 0.2f},
                          {19, 10.0f, 0.2f},
                          {25, 5.0f, 0.2f},
                          {15, 5.0f, 0.2f},
                          {20, 5.0f, 0.2f},
                          {2, 5.0f, 0.2f},
                          {0, 5.0f, 0.2f},
                          {-7, 5.0f, 0.2f}}) {
        // No case expects 0, so an output left unwritten fails the comparison.
        float r = 0, n = 0;
        rt_parm_class(c.veg, r, n);
        EXPECT_EQ(r, c.ret) << "category " << c.veg;
        EXPECT_EQ(n, c.rough) << "category " << c.veg;
    }
}

// The expected class is worked out from global indices alone, so a halo cell is held to the
// category of the land cell it lies in, even where another process owns that cell.
TEST(RtParm, EveryRoutingCellHaloIncludedTakesItsLandCellsClass) {
    using namespace module_mpp_land;
    for (int factor : {1, 3}) {
        const int gnx = 6, gny = 5;
        landrt_test::decompose(gnx, gny, factor);
        // One step in gi moves the index by 1 and one in gj by 2, modulo 7, so adjacent land cells
        // always differ in category.
        const int cats[7] = {1, 16, 25, 0, 19, 24, 7};
        auto veg_of = [&](int gi, int gj) { return cats[(gi + 2 * gj) % 7]; };
        Array2<int> veg(local_nx, local_ny);
        for (int j = 1; j <= local_ny; ++j)
            for (int i = 1; i <= local_nx; ++i)
                veg(i, j) = veg_of(local_startx + i - 1, local_starty + j - 1);
        Array2<float> ret(local_rt_nx, local_rt_ny), rough(local_rt_nx, local_rt_ny);
        // No class has a negative value, so a cell that rt_parm skips is counted as wrong.
        ret.fill(-1.0f);
        rough.fill(-1.0f);
        rt_parm(local_nx, local_ny, local_rt_nx, local_rt_ny, veg, ret, rough, factor);
        int wrong = 0;
        for (int j = 1; j <= local_rt_ny; ++j)
            for (int i = 1; i <= local_rt_nx; ++i) {
                const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
                float r = 0, n = 0;
                // Integer division maps routing to land cells: with factor 3, gi 1 to 3 give land
                // cell 1 and gi 4 gives 2.
                rt_parm_class(veg_of((gi - 1) / factor + 1, (gj - 1) / factor + 1), r, n);
                if (ret(i, j) != r || rough(i, j) != n)
                    ++wrong;
            }
        EXPECT_EQ(landrt_test::sum_all(wrong), 0) << "factor " << factor;
    }
}

// The seconds count from the day number itself, so day 1 starts at 86400, and the UTC offset adds
// nothing. Day 25 at 6:30 is 2160000 + 23400 = 2183400; 0.123 s more rounds down to it, 0.130 s up
// to the next quarter.
TEST(ClockSeconds, FourByteResolutionAtItsValue) {
    struct Case {
        std::array<int, 8> clock; // year, month, day, UTC offset (min), h, min, s, ms
        double t;
    };
    const Case cases[] = {
        {{2026, 3, 1, 60, 0, 0, 1, 500}, 86401.5},
        // 2^21 s and beyond (the 25th day): steps of 0.25 s
        {{2026, 3, 25, 0, 6, 30, 0, 123}, 2183400.0},
        {{2026, 3, 25, 0, 6, 30, 0, 130}, 2183400.25},
        // from 2^20 s (13th day): steps of 0.125 s
        {{2026, 3, 13, 0, 0, 0, 0, 60}, 1123200.0},
        {{2026, 3, 13, 0, 0, 0, 0, 70}, 1123200.125},
        {{2026, 3, 31, -300, 23, 59, 59, 999}, 2764800.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(time_seconds_of(c.clock), c.t) << "day " << c.clock[2];
}

TEST(ClockSeconds, SystemClockGivesATimeWithinTheMonth) {
    // The negative start value fails the lower bound if time_seconds leaves t unset.
    double t = -1.0;
    time_seconds(t);
    EXPECT_GE(t, 86400.0);
    EXPECT_LT(t, 32.0 * 86400.0);
}
