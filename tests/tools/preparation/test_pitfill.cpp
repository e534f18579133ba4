// Terrain pit filling: the searches and the priority flood give the same
// surface value for value on random terrains (plateaus, water, pits), the
// searches' own rules on small cases, and the driver end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/netcdf.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tools/preparation/pitfill/module_mod_terrain.hpp"

namespace {

namespace mt = module_mod_terrain;
using tavren::testing::fixture;

TEST(Pitfill, FloodGivesTheSearchesSurfaceOnRandomTerrains) {
    std::mt19937 rng(12345);
    // Heights on a coarse set of levels make plateaus and flats: 0 to 3; the
    // same with zeros of either sign (a cell of +0.0 draining to -0.0 keeps
    // its bits); -1.5 to 1.5.
    for (int trial = 0; trial < 180; ++trial) {
        SCOPED_TRACE(trial);
        const int kind = trial / 60;
        const int ix = 3 + static_cast<int>(rng() % 18), jx = 3 + static_cast<int>(rng() % 18);
        std::vector<float> h(static_cast<std::size_t>(ix) * jx);
        std::vector<int> lake(h.size(), 1);
        for (auto &v : h) {
            v = static_cast<float>(static_cast<int>(rng() % 7) - (kind == 2 ? 3 : 0)) * 0.5f;
            if (kind == 1 && v == 0.0f && rng() % 2)
                v = -0.0f;
        }
        ASSERT_TRUE(mt::flood_applies(h));
        // A few water cells anywhere.
        for (std::size_t k = 0; k < lake.size(); ++k)
            if (rng() % 23 == 0)
                lake[k] = 0;
        std::vector<float> a = h, b = h;
        testing::internal::CaptureStdout();
        mt::fill_by_search(a, lake, ix, jx);
        testing::internal::GetCapturedStdout();
        mt::fill_by_flood(b, lake, ix, jx);
        int differ = 0;
        for (std::size_t k = 0; k < a.size(); ++k)
            differ += std::memcmp(&a[k], &b[k], sizeof(float)) != 0;
        EXPECT_EQ(differ, 0);
        // Edge and water cells keep their heights; nothing is lowered.
        for (int j = 1; j <= jx; ++j)
            for (int i = 1; i <= ix; ++i) {
                const auto k = static_cast<std::size_t>((j - 1) * ix + (i - 1));
                if (i == 1 || j == 1 || i == ix || j == jx || lake[k] == 0) {
                    EXPECT_EQ(b[k], h[k]);
                }
                EXPECT_GE(b[k], h[k]);
            }
    }
}

TEST(Pitfill, SearchRules) {
    // A basin inside a basin: the inner pit rises to the inner rim, then the
    // whole basin to the outer rim (two raisings or more).
    const int ix = 7, jx = 3;
    std::vector<float> h = {9, 9, 9, 9, 9, 9, 9, //
                            9, 1, 3, 2, 5, 6, 9, //
                            9, 9, 9, 9, 9, 9, 9};
    h[static_cast<std::size_t>(1 * ix + 6)] = 4; // the east edge cell of the middle row: the outlet
    const std::vector<int> lake(h.size(), 1);
    std::vector<float> a = h;
    testing::internal::CaptureStdout();
    mt::fill_by_search(a, lake, ix, jx);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("step 5"), std::string::npos);
    // Everything drains east over the rim at 5 and the sill at 6 down to the
    // outlet at 4, so all of the basin rises to 6.
    EXPECT_EQ((std::vector<float>(a.begin() + ix, a.begin() + 2 * ix)),
              (std::vector<float>{9, 6, 6, 6, 6, 6, 4}));
    // A rim of NaN heights stops the search (none compares higher); the flood
    // is not used for such grids.
    std::vector<float> n = {9, 9, 9, 9, NAN, 9, 9, 9, 9};
    std::vector<float> m = {9, 9, 9, 9, 1, 9, 9, 9, 9};
    EXPECT_TRUE(mt::flood_applies(m));
    m[0] = -999.0f;
    EXPECT_FALSE(mt::flood_applies(m));
    // Zeros of both signs with heights below them: which zero a pit rises to
    // is the searches' order, so they keep such grids.
    for (const auto &[a, b, c, applies] :
         {std::tuple{0.0f, -0.0f, -1.0f, false}, std::tuple{0.0f, -0.0f, 1.0f, true},
          std::tuple{0.0f, 0.0f, -1.0f, true}, std::tuple{-0.0f, -0.0f, -1.0f, true}}) {
        m = {9, 9, 9, 9, a, b, 9, c, 9};
        EXPECT_EQ(mt::flood_applies(m), applies) << a << " " << b << " " << c;
    }
    EXPECT_FALSE(mt::flood_applies(n));
    std::vector<float> pit = {NAN, NAN, NAN, NAN, 1, NAN, NAN, NAN, NAN};
    EXPECT_EXIT(mt::fill_by_search(pit, std::vector<int>(9, 1), 3, 3), ::testing::ExitedWithCode(1),
                "wrong big minv for modify height");
}

TEST(Pitfill, DriverWritesTheFilledTerrainAlone) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    testing::internal::CaptureStdout();
    mt::mod_terrain_drv(fixture("pf_geo.nc").string(), "filled.nc");
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" finish"), std::string::npos);
    const auto f = tavren::NcFile::open("filled.nc");
    EXPECT_FALSE(f.has_var("LANDMASK"));
    EXPECT_FALSE(f.has_var("XLAT_M"));
    std::vector<float> h(25);
    f.get_var("HGT_M", h);
    // The pit rises to its lowest neighbour (2 m) and drains through it.
    EXPECT_EQ(h[12], 2.0f);
    EXPECT_EQ(h[7], 2.0f);
    EXPECT_EQ(h[2], 1.5f);
    // The water cell, higher than the pit, is not a way out and stays as it is.
    EXPECT_EQ(h[16], 3.0f);
}

} // namespace
