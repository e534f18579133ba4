#pragma once

// W 4-byte reals side by side, for kernels that run one computation on many
// independent items at once (the reaches of one routing sub-step). Each
// lane's result is bit for bit the scalar one: + - * / and the conversions
// are correctly rounded in either form, -ffp-contract=off keeps the compiler
// from fusing a multiply into an add, and `pow` below returns std::pow's own
// value in every lane.
//
// Everything here has internal linkage (an unnamed namespace): a file built
// for wider registers (AVX2) and a file built for the baseline each get their
// own copy, and the linker can never hand one file's instructions to the
// other. For the same reason GCC's note that passing these types differs with
// and without AVX concerns no call between files.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace tavren::lanes {
namespace {

// The vector types of W lanes (GCC takes a vector's size only as a
// constant, hence one definition per width).
template <int W> struct Lanes;
template <> struct Lanes<4> {
    using f = float __attribute__((vector_size(16)));
    using i = std::int32_t __attribute__((vector_size(16)));
};
template <> struct Lanes<8> {
    using f = float __attribute__((vector_size(32)));
    using i = std::int32_t __attribute__((vector_size(32)));
};
template <> struct Lanes<16> {
    using f = float __attribute__((vector_size(64)));
    using i = std::int32_t __attribute__((vector_size(64)));
};

using f4 = float __attribute__((vector_size(16)));
using i4 = std::int32_t __attribute__((vector_size(16)));
using d4 = double __attribute__((vector_size(32)));
using l4 = std::int64_t __attribute__((vector_size(32)));
using d8 = double __attribute__((vector_size(64)));
using l8 = std::int64_t __attribute__((vector_size(64)));

// The 8-byte reals the power works a chunk of lanes in: 4 at a time, or 8
// where the lanes are 16 wide (registers of 512 bits).
template <int C> struct Chunk;
template <> struct Chunk<4> {
    using f = f4;
    using i = i4;
    using d = d4;
    using l = l4;
};
template <> struct Chunk<8> {
    using f = Lanes<8>::f;
    using i = Lanes<8>::i;
    using d = d8;
    using l = l8;
};

// m^y 2^(e y) in 8-byte reals for m in [sqrt(1/2), sqrt(2)) and a whole e:
// log m by the series of atanh((m - 1) / (m + 1)), exp by its Taylor series
// on r = t - k log 2, |r| <= log(2) / 2. The series stop where what they
// leave out is below 1e-12 of the result, some 2^-40: far inside the margin
// `pow` keeps from a rounding point. They are summed in Estrin's order, in
// pairs, so the additions do not wait on one another.
template <class D, class L> [[gnu::always_inline]] inline D pow_parts(D m, D e, double y) {
    const D s = (m - 1.0) / (m + 1.0);
    const D s2 = s * s;
    const D s4 = s2 * s2;
    const D s8 = s4 * s4;
    // 1 + s2/3 + s2^2/5 + ... + s2^6/13
    const D p01 = 1.0 + s2 * (1.0 / 3.0);
    const D p23 = 1.0 / 5.0 + s2 * (1.0 / 7.0);
    const D p45 = 1.0 / 9.0 + s2 * (1.0 / 11.0);
    const D p = (p01 + s4 * p23) + s8 * (p45 + s4 * (1.0 / 13.0));
    const D log_m = (2.0 * s) * p;
    // log 2 in two parts: e log2_hi is exact for any exponent of a float.
    constexpr double log2_hi = 0x1.62e42fefa3800p-1, log2_lo = 0x1.ef35793c76730p-45;
    const D t = y * ((e * log2_hi + log_m) + e * log2_lo);
    // Round t / log 2 to a whole number by adding and taking off 1.5 * 2^52.
    constexpr double shift = 0x1.8p52;
    const D k = (t * 0x1.71547652b82fep0 + shift) - shift;
    const D r = (t - k * log2_hi) - k * log2_lo;
    const D r2 = r * r;
    const D r4 = r2 * r2;
    const D r8 = r4 * r4;
    // 1 + r + r^2/2! + ... + r^10/10!
    const D q01 = 1.0 + r;
    const D q23 = 1.0 / 2.0 + r * (1.0 / 6.0);
    const D q45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const D q67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const D q89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const D q = (q01 + r2 * q23) + r4 * (q45 + r2 * q67) + r8 * (q89 + r2 * (1.0 / 3628800.0));
    // 2^k, built from its exponent bits (|k| < 130 for 0 < y < 1).
    const L bits = (__builtin_convertvector(k, L) + 1023) << 52;
    D scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return q * scale;
}

// Lanes Off .. Off + C - 1 of a vector, and two vectors of C lanes as one.
template <int Off, class V, std::size_t... K>
[[gnu::always_inline]] inline auto half_of(V v, std::index_sequence<K...>) {
    return __builtin_shufflevector(v, v, (Off + static_cast<int>(K))...);
}
template <int Off, int C, class V> [[gnu::always_inline]] inline auto half(V v) {
    return half_of<Off>(v, std::make_index_sequence<C>{});
}
template <class V, std::size_t... K>
[[gnu::always_inline]] inline auto join_of(V lo, V hi, std::index_sequence<K...>) {
    return __builtin_shufflevector(lo, hi, static_cast<int>(K)...);
}
template <int C, class V> [[gnu::always_inline]] inline auto join(V lo, V hi) {
    return join_of(lo, hi, std::make_index_sequence<2 * C>{});
}

template <int W> [[gnu::always_inline]] inline typename Lanes<W>::f splat(float v) {
    return typename Lanes<W>::f{} + v;
}

// Whether any lane of a mask is set.
template <int W> [[gnu::always_inline]] inline bool any(typename Lanes<W>::i m) {
    std::uint64_t words[sizeof m / 8];
    std::memcpy(words, &m, sizeof m);
    std::uint64_t r = 0;
    for (const std::uint64_t w : words)
        r |= w;
    return r != 0;
}

// x^y lane by lane, equal to std::pow(x, y) for 0 < y < 1 (the exponents
// of Manning's equation and of the kinematic celerity). A lane is worked out
// here in 8-byte reals and rounded to 4 bytes; where that value lies within
// 2^-31 (relative) of a point halfway between two 4-byte numbers, where
// std::pow's own rounding could fall either way, and for an x that is not a
// positive normal number, the lane is taken from std::pow itself. Checked
// against std::pow over every positive 4-byte number for the exponents in
// use (bench/check_float_lanes_pow): about 1 lane in 100 goes to std::pow.
// The lanes' own part of pow: out holds every lane worked out here, and own
// marks the lanes std::pow must decide.
template <int W>
[[gnu::always_inline]] inline void pow_lanes(typename Lanes<W>::f x, float y,
                                             typename Lanes<W>::f &out, typename Lanes<W>::i &own) {
    using f = typename Lanes<W>::f;
    using i = typename Lanes<W>::i;
    i xb;
    std::memcpy(&xb, &x, sizeof xb);
    const i normal = (xb >= 0x00800000) & (xb < 0x7f800000);
    const i xs = normal ? xb : i{} + 0x3f800000; // 1.0 where std::pow decides
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)), exactly.
    const i e = (xs - 0x3f3504f3) >> 23;
    const i mb = xs - (e << 23);
    f m;
    std::memcpy(&m, &mb, sizeof m);
    const double yd = y;
    constexpr double margin = 0x1p-31;
    i near;
    // A chunk of lanes at a time in 8-byte reals.
    constexpr int C = W >= 16 ? 8 : 4;
    using fc = typename Chunk<C>::f;
    using ic = typename Chunk<C>::i;
    using dc = typename Chunk<C>::d;
    using lc = typename Chunk<C>::l;
    const auto chunk = [yd](fc mc, ic ec, fc &v, ic &n) {
        const dc r =
            pow_parts<dc, lc>(__builtin_convertvector(mc, dc), __builtin_convertvector(ec, dc), yd);
        v = __builtin_convertvector(r, fc);
        n = __builtin_convertvector(r * (1.0 - margin), fc) !=
            __builtin_convertvector(r * (1.0 + margin), fc);
    };
    if constexpr (W == C) {
        chunk(m, e, out, near);
    } else {
        // Two chunks, split and joined in registers: through memory, the
        // whole vector read back from two half stores waits for both.
        static_assert(W == 2 * C);
        fc v_lo, v_hi;
        ic n_lo, n_hi;
        chunk(half<0, C>(m), half<0, C>(e), v_lo, n_lo);
        chunk(half<C, C>(m), half<C, C>(e), v_hi, n_hi);
        out = join<C>(v_lo, v_hi);
        near = join<C>(n_lo, n_hi);
    }
    own = ~normal | near;
}

// The lanes own marks, from std::pow.
template <int W>
[[gnu::always_inline]] inline void
pow_from_std(typename Lanes<W>::f x, float y, typename Lanes<W>::f &out, typename Lanes<W>::i own) {
    // GCC's vector types alias their element type.
    const std::int32_t *own_j = reinterpret_cast<const std::int32_t *>(&own);
    const float *x_j = reinterpret_cast<const float *>(&x);
    float *out_j = reinterpret_cast<float *>(&out);
    for (int j = 0; j < W; ++j)
        if (own_j[j] != 0)
            out_j[j] = ::powf(x_j[j], y);
}

// x^y lane by lane, equal to std::pow(x, y) for 0 < y < 1 (the exponents
// of Manning's equation and of the kinematic celerity). A lane is worked out
// here in 8-byte reals and rounded to 4 bytes; where that value lies within
// 2^-31 (relative) of a point halfway between two 4-byte numbers, where
// std::pow's own rounding could fall either way, and for an x that is not a
// positive normal number, the lane is taken from std::pow itself. Checked
// against std::pow over every positive 4-byte number for the exponents in
// use (bench/check_float_lanes_pow): about 1 lane in 100 goes to std::pow.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::f pow(typename Lanes<W>::f x, float y) {
    typename Lanes<W>::f out;
    typename Lanes<W>::i own;
    pow_lanes<W>(x, y, out, own);
    if (any<W>(own))
        pow_from_std<W>(x, y, out, own);
    return out;
}

// Two powers at once, each as pow gives it; one test for std::pow's lanes
// lets the two be worked out side by side.
template <int W>
[[gnu::always_inline]] inline void pow2(typename Lanes<W>::f x1, float y1, typename Lanes<W>::f x2,
                                        float y2, typename Lanes<W>::f &out1,
                                        typename Lanes<W>::f &out2) {
    typename Lanes<W>::i own1, own2;
    pow_lanes<W>(x1, y1, out1, own1);
    pow_lanes<W>(x2, y2, out2, own2);
    if (any<W>(own1 | own2)) {
        pow_from_std<W>(x1, y1, out1, own1);
        pow_from_std<W>(x2, y2, out2, own2);
    }
}

} // namespace
} // namespace tavren::lanes
