// The lane-wise power: every lane equal to std::pow, bit for bit, for the
// exponents the channel kernels use, over positive numbers of every binade
// and the values std::pow itself decides (zero, subnormal, infinite, NaN,
// negative).
#include "support/float_lanes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "support/fpenv.hpp"

namespace {

// Lanes of W against std::pow over the bit patterns given; returns the
// number of mismatches (the first few reported).
template <int W> int mismatches(const std::vector<float> &xs, float y) {
    using f = typename tavren::lanes::Lanes<W>::f;
    int bad = 0;
    for (std::size_t k = 0; k + W <= xs.size(); k += W) {
        f x;
        std::memcpy(&x, &xs[k], sizeof x);
        const f p = tavren::lanes::pow<W>(x, y);
        float got[W];
        std::memcpy(got, &p, sizeof got);
        for (int j = 0; j < W; ++j) {
            const float want = std::pow(xs[k + j], y);
            if (std::memcmp(&want, &got[j], sizeof want) != 0 && ++bad <= 5)
                ADD_FAILURE() << "pow(" << xs[k + j] << ", " << y << ") = " << got[j] << ", not "
                              << want;
        }
    }
    return bad;
}

TEST(FloatLanes, PowIsStdPowInEveryLane) {
    // The program's floating-point set-up (flush to zero, denormals as zero).
    tavren::init_floating_point();
    std::vector<float> xs;
    // Every 4099th positive normal number: all binades, all mantissa regions.
    for (std::uint32_t b = 0x00800000u; b < 0x7f800000u; b += 4099u) {
        float x;
        std::memcpy(&x, &b, sizeof x);
        xs.push_back(x);
    }
    // Depths and hydraulic radii of real channels, densely.
    for (float x = 1e-3f; x < 200.0f; x *= 1.0001f)
        xs.push_back(x);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x :
         {0.0f, -0.0f, 1e-40f, -1.0f, -1e-3f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
          1.0f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max()})
        xs.push_back(x);
    while (xs.size() % 16 != 0)
        xs.push_back(2.0f);
    for (const float y : {0.667f, 2.0f / 3.0f}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(mismatches<4>(xs, y), 0);
        EXPECT_EQ(mismatches<8>(xs, y), 0);
        EXPECT_EQ(mismatches<16>(xs, y), 0);
    }
}

} // namespace
