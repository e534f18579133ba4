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

// Lanes of W against std::pow over the bit patterns given, through pow and
// pow2; returns the number of mismatches (the first few reported).
template <int W> int mismatches(const std::vector<float> &xs, float y) {
    using f = typename tavren::lanes::Lanes<W>::f;
    int bad = 0;
    for (std::size_t k = 0; k + W <= xs.size(); k += W) {
        f x;
        std::memcpy(&x, &xs[k], sizeof x);
        // Alone, and beside a second power (the reversed list, the other
        // exponent) as pow2 works them out.
        const std::size_t k2 = xs.size() - W - k;
        f x2;
        std::memcpy(&x2, &xs[k2], sizeof x2);
        const float y2 = y == 0.667f ? 2.0f / 3.0f : 0.667f;
        f p1, p2;
        tavren::lanes::pow2<W>(x, y, x2, y2, p1, p2);
        const f ps[3] = {tavren::lanes::pow<W>(x, y), p1, p2};
        for (int form = 0; form < 3; ++form) {
            const std::size_t at = form == 2 ? k2 : k;
            const float power = form == 2 ? y2 : y;
            float got[W];
            std::memcpy(got, &ps[form], sizeof got);
            for (int j = 0; j < W; ++j) {
                const float want = std::pow(xs[at + j], power);
                if (std::memcmp(&want, &got[j], sizeof want) != 0 && ++bad <= 5)
                    ADD_FAILURE() << (form == 0 ? "pow(" : "pow2: pow(") << xs[at + j] << ", "
                                  << power << ") = " << got[j] << ", not " << want;
            }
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
