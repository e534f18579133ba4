// Every positive 4-byte number through the lane-wise power, against
// std::pow, for the exponents the channel kernels use (0.667 and 2/3):
//
//   check_float_lanes_pow [THREADS]
//
// Prints, per exponent, the numbers checked and the mismatches; exits 1 on
// any mismatch. About a minute of processor time per exponent: a check
// to run when the power or the C library changes, not a test.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "support/float_lanes.hpp"
#include "support/fpenv.hpp"

int main(int argc, char **argv) {
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    using f = tavren::lanes::Lanes<4>::f;
    bool ok = true;
    for (const float y : {0.667f, 2.0f / 3.0f}) {
        std::atomic<long> checked{0}, mismatched{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                tavren::init_floating_point();
                long n = 0, bad = 0;
                // Bit patterns from the smallest subnormal to infinity.
                for (std::uint64_t b = 1 + 4ull * t; b < 0x7f800001ull; b += 4ull * threads) {
                    float x[4];
                    for (int j = 0; j < 4; ++j) {
                        const auto bits = static_cast<std::uint32_t>(
                            std::min<std::uint64_t>(b + j, 0x7f800000ull));
                        std::memcpy(&x[j], &bits, sizeof bits);
                    }
                    f v;
                    std::memcpy(&v, x, sizeof v);
                    const f p = tavren::lanes::pow<4>(v, y);
                    float got[4];
                    std::memcpy(got, &p, sizeof got);
                    for (int j = 0; j < 4; ++j) {
                        const float want = std::pow(x[j], y);
                        ++n;
                        if (std::memcmp(&want, &got[j], sizeof want) != 0) {
                            if (++bad <= 3)
                                std::printf("pow(%a, %a) = %a, std::pow %a\n", x[j], y, got[j],
                                            want);
                        }
                    }
                }
                checked += n;
                mismatched += bad;
            });
        for (std::thread &th : pool)
            th.join();
        std::printf("exponent %.9g: %ld numbers, %ld mismatches\n", y, checked.load(),
                    mismatched.load());
        ok = ok && mismatched.load() == 0;
    }
    return ok ? 0 : 1;
}
