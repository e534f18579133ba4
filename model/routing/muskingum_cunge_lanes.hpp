#pragma once
// The Muskingum-Cunge iteration of many reaches at once, W lanes wide; for
// module_channel_routing.cpp (4 lanes), muskingum_cunge_avx2.cpp (8 lanes,
// built for AVX2) and muskingum_cunge_avx512.cpp (16 lanes, built for
// AVX-512) only. Each lane does the arithmetic a single reach would do, in
// the same order, so a reach comes out bit for bit the same in a run of any
// width and alone.
//
// Everything here has internal linkage, and only C library functions
// (powf, sqrtf) and the compiler's own intrinsics are called, so no inline
// function built for wider registers can stand in for a baseline one at
// link time.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/routing/module_channel_routing.hpp"
#include "support/float_lanes.hpp"

// Where the file is built for AVX-512, 16 lanes hand over and take reaches
// through masked gathers and scatters (see `route`).
#if defined(__AVX512F__) && defined(__AVX512DQ__)
#include <immintrin.h>
#define TAVREN_MC_LANES_512 1
#else
#define TAVREN_MC_LANES_512 0
#endif

namespace module_channel_routing {
namespace {

// A reach's stop or warning: its inputs and the state the messages print.
struct McEvent {
    int reach; // number printed
    bool invalid, zero_d;
    float n, z, bw, so, dx, qup, quc, qdp, ql; // inputs
    float err, h, x, km, d;                    // iteration state
    int iter;
};

template <int W> struct McLanes {
    using f = typename tavren::lanes::Lanes<W>::f;
    using i = typename tavren::lanes::Lanes<W>::i;

    // The exact two-thirds power of Manning's equation, in single precision.
    static constexpr float two_thirds = 2.0f / 3.0f;

    [[gnu::always_inline]] static f splat(float v) { return tavren::lanes::splat<W>(v); }
    [[gnu::always_inline]] static bool any(i m) { return tavren::lanes::any<W>(m); }
    [[gnu::always_inline]] static f pow(f x, float y) { return tavren::lanes::pow<W>(x, y); }
    // Lane j of a vector (GCC's vector types alias their element type).
    [[gnu::always_inline]] static float &at(f &v, int j) {
        return reinterpret_cast<float *>(&v)[j];
    }
    [[gnu::always_inline]] static std::int32_t &at(i &v, int j) {
        return reinterpret_cast<std::int32_t *>(&v)[j];
    }
    // The mask of lane j alone, and a value set in the lanes of a mask.
    [[gnu::always_inline]] static i lane_mask(int j) {
        std::int32_t ids[W];
        for (int k = 0; k < W; ++k)
            ids[k] = k;
        i lane;
        std::memcpy(&lane, ids, sizeof lane);
        return lane == j;
    }
    [[gnu::always_inline]] static void set(i mask, f &v, float x) { v = mask ? splat(x) : v; }
    [[gnu::always_inline]] static void set(i mask, i &v, std::int32_t x) { v = mask ? i{} + x : v; }
    [[gnu::always_inline]] static float at(const f &v, int j) {
        return reinterpret_cast<const float *>(&v)[j];
    }
    [[gnu::always_inline]] static std::int32_t at(const i &v, int j) {
        return reinterpret_cast<const std::int32_t *>(&v)[j];
    }
    [[gnu::always_inline]] static f abs(f v) {
        i b;
        std::memcpy(&b, &v, sizeof b);
        b &= 0x7fffffff;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }

    // What the iteration needs of one depth: the kinematic wave celerity, the
    // top width and the Manning discharge. Each secant iterate is the lagging
    // depth of the next one, so they are evaluated once per iterate and
    // carried over; sqrt(So) and sqrt(1 + z^2) are the same at every depth.
    // The celerity's exponent is the constant 0.667 of the scheme, not an
    // exact two thirds.
    struct DepthTerms {
        f c, tw, q;
    };

    // cel: the reach's 1.6666666 sqrt(So) / n, the celerity's factor.
    [[gnu::always_inline]] static DepthTerms depth_terms(f h, f bw, f z, f sqrt_so, f slant, f n,
                                                         f cel) {
        DepthTerms t;
        // pow(0, 0.667) is 0: the first lagging depth, 0, costs nothing.
        const i dry = h == 0.0f;
        t.tw = bw + 2.0f * z * h;
        const f area = (bw + z * h) * h;
        const f perimeter = bw + 2.0f * h * slant;
        const f radius = perimeter != 0.0f ? area / perimeter : f{};
        const i wet = ((h <= 0.0f) == 0) & ((radius <= 0.0f) == 0);
        f ph, pr;
        tavren::lanes::pow2<W>(dry ? splat(1.0f) : h, 0.667f, wet ? radius : splat(1.0f),
                               two_thirds, ph, pr);
        t.c = dry ? f{} : cel * ph;
        t.q = wet ? area * pr * sqrt_so / n : f{};
        return t;
    }

    // Muskingum-Cunge coefficients at one depth.
    struct Coefficients {
        f km, x, d, c1, c2, c3, c4;
    };

    static Coefficients select(i m, const Coefficients &a, const Coefficients &b) {
        return {m ? a.km : b.km, m ? a.x : b.x,   m ? a.d : b.d,  m ? a.c1 : b.c1,
                m ? a.c2 : b.c2, m ? a.c3 : b.c3, m ? a.c4 : b.c4};
    }

    // Coefficients for a depth of terms t, with the weighting taken from the
    // flow qw (the previous residual for the lagging depth, the routed flow
    // for the current one).
    // qldt: the reach's lateral inflow times dt.
    [[gnu::always_inline]] static Coefficients coefficients(const DepthTerms &t, f qw, f qldt,
                                                            float dt, f so, f dx) {
        Coefficients k;
        const f c = t.c;
        const f wave_time = dx / c;
        k.km = c <= 0.0f ? splat(dt) : (dt < wave_time ? wave_time : splat(dt));
        const f tw = t.tw;
        const f wave = tw * so * dx * c;
        const f x = wave == 0.0f ? splat(0.25f) : 0.5f - qw / (2.0f * tw * so * dx * c);
        k.x = x <= 0.0f ? splat(0.25f) : (x > 0.35f ? splat(0.35f) : x);
        k.d = k.km * (1.0f - k.x) + dt / 2.0f;
        k.c1 = (k.km * k.x + dt / 2.0f) / k.d;
        k.c2 = (dt / 2.0f - k.km * k.x) / k.d;
        k.c3 = (k.km * (1.0f - k.x) - dt / 2.0f) / k.d;
        k.c4 = qldt / k.d;
        return k;
    }

    // The first evaluation, per lane, whose denominator came out zero: a
    // single reach stops there, and its messages give these values.
    struct ZeroDenominator {
        i seen{};
        f km{}, x{}, d{};
        void note(i active, const Coefficients &k) {
            const i first = active & ~seen & (k.d == 0.0f);
            km = first ? k.km : km;
            x = first ? k.x : x;
            d = first ? k.d : d;
            seen |= first;
        }
    };

    // The velocity at the final depth h, R^(2/3) sqrt(So) / n.
    [[gnu::always_inline]] static f velocity_at(f h, f bw, f z, f slant, f sqrt_so, f n) {
        const f area = (bw + z * h) * h;
        const f perimeter = bw + 2.0f * h * slant;
        const f radius = perimeter != 0.0f ? area / perimeter : f{};
        return pow(radius, two_thirds) * sqrt_so / n;
    }

    // The velocities of W reaches at a time as they finish.
    struct Velocities {
        f h{}, bw{}, z{}, slant{}, sqrt_so{}, n{};
        int where[W]{};
        int count = 0;
        void add(int r, float h_, float bw_, float z_, float slant_, float sqrt_so_, float n_) {
            at(h, count) = h_, at(bw, count) = bw_, at(z, count) = z_, at(slant, count) = slant_;
            at(sqrt_so, count) = sqrt_so_, at(n, count) = n_;
            where[count++] = r;
        }
        void flush(float *vel) {
            if (count == 0)
                return;
            // Unused lanes repeat the first reach and are not read.
            for (int j = count; j < W; ++j) {
                at(h, j) = at(h, 0), at(bw, j) = at(bw, 0), at(z, j) = at(z, 0),
                      at(slant, j) = at(slant, 0);
                at(sqrt_so, j) = at(sqrt_so, 0), at(n, j) = at(n, 0);
            }
            const f v = velocity_at(h, bw, z, slant, sqrt_so, n);
            for (int j = 0; j < count; ++j)
                vel[where[j]] = at(v, j);
            count = 0;
        }
    };

    // What the lanes of one run share: the reaches, how many have been handed
    // out, and the velocities of finished reaches, which wait to be worked
    // out W at a time.
    struct Run {
        Run(const int *which_, std::size_t count_, const McArrays &a_, float dt_, McEvent *events_)
            : which(which_), count(count_), a(a_), dt(dt_), events(events_) {}
        const int *which;
        std::size_t count;
        const McArrays &a;
        float dt;
        McEvent *events;
        std::size_t next = 0;
        Velocities velocity{};
#if TAVREN_MC_LANES_512
        // Only the first vq_count values are ever read.
        float vq[6][2 * W];
        int vq_reach[2 * W];
        int vq_count = 0;
        void vq_flush(int lanes) {
            if constexpr (W == 16) {
                const __mmask16 k = static_cast<__mmask16>((1u << lanes) - 1u);
                f v6[6];
                for (int c = 0; c < 6; ++c) {
                    // Unused lanes repeat the first reach and are not written.
                    const __m512 first = _mm512_set1_ps(vq[c][0]);
                    v6[c] = _mm512_mask_loadu_ps(first, k, vq[c]);
                }
                const f v = velocity_at(v6[0], v6[1], v6[2], v6[3], v6[4], v6[5]);
                const __m512i where = _mm512_maskz_loadu_epi32(k, vq_reach);
                _mm512_mask_i32scatter_ps(a.vel, k, where, v, 4);
                vq_count -= lanes;
                for (int c = 0; c < 6; ++c)
                    std::memmove(vq[c], vq[c] + lanes, sizeof(float) * vq_count);
                std::memmove(vq_reach, vq_reach + lanes, sizeof(int) * vq_count);
            } else {
                (void)lanes;
            }
        }
#endif
    };

    // W lanes, each following one reach's iteration; a lane whose reach has
    // converged takes the run's next reach at once, so a reach that needs
    // many iterations holds up no other. Each reach's flag is set to 1 where
    // it has a stop or warning to report, else 0; with `events`, event k also
    // receives what the k-th reach reports.
    template <bool Events> struct Stream {
        // 16 lanes hand over and take reaches all at once (see below).
        static constexpr bool vector_take = TAVREN_MC_LANES_512 && W == 16 && !Events;
        Run &run;
        const int *const which;
        const std::size_t count;
        const McArrays &a;
        const float dt;
        McEvent *const events;
        std::size_t &next;
        Velocities &velocity;
        // The reach in each lane (-1: none left to take) and its inputs.
        int reach[W];
        std::size_t order[W];
        f qup{}, quc{}, qdp{}, ql{}, so{}, dx{}, n{}, z{}, bw{}, sqrt_so{}, slant{};
        // What the iteration takes of them at every depth, worked out once.
        f cel{}, qldt{};
        i invalid{};
        // The iteration's state.
        f h0{}, h{}, qj0{}, err{}, qtot{};
        i iter{}, active{};
        Coefficients at_h{};
        ZeroDenominator zero;
        DepthTerms t0{}, t{};
#if TAVREN_MC_LANES_512
        i reach_v{};
#endif

        explicit Stream(Run &r)
            : run(r), which(r.which), count(r.count), a(r.a), dt(r.dt), events(r.events),
              next(r.next), velocity(r.velocity) {}

        // Puts the next reach into lane j, at the start of its iteration:
        // lagging depth 0, start depth 2.5 or 10 m (always above the 0.01 m
        // floor, so every reach iterates at least once).
        void take(int j) {
            if (next == count) {
                reach[j] = -1;
                set(lane_mask(j), active, 0);
                return;
            }
            const int r = which[next];
            order[j] = next++;
            reach[j] = r;
            const float s_so = a.so[r], s_n = a.n[r], s_bw = a.bw[r], s_quc = a.quc[r];
            const float s_ql = a.ql[r];
            const float s_z = a.cs[r] == 0.0f ? 1.0f : 1.0f / a.cs[r];
            // Blends, not stores into the vectors' memory: the next
            // iteration reads them whole.
            const i lane = lane_mask(j);
            set(lane, qup, a.qup[r]), set(lane, quc, s_quc), set(lane, qdp, a.qdp[r]);
            set(lane, ql, s_ql), set(lane, so, s_so), set(lane, dx, a.dx[r]);
            set(lane, n, s_n), set(lane, bw, s_bw), set(lane, z, s_z);
            set(lane, invalid,
                (s_n <= 0.0f || s_so <= 0.0f || s_z <= 0.0f || s_bw <= 0.0f) ? -1 : 0);
            set(lane, sqrt_so, ::sqrtf(s_so));
            set(lane, cel, 1.6666666f * (::sqrtf(s_so) / s_n));
            set(lane, qldt, s_ql * dt);
            set(lane, slant, ::sqrtf(1.0f + s_z * s_z));
            set(lane, h0, 0.0f);
            set(lane, h, s_quc + s_ql < 100.0f ? 0.5f * 5.0f : 0.5f * 20.0f);
            set(lane, qj0, 0.0f), set(lane, err, 1.0f), set(lane, qtot, 0.0f);
            set(lane, iter, 0), set(lane, zero.seen, 0), set(lane, active, -1);
        }
        // The reach in lane j has converged (or given up): its outflow, its
        // velocity and whether it has something to report.
        void finish(int j) {
            const int r = reach[j];
            float q = at(qtot, j);
            // A negative routed total falls back on the larger partial sum.
            if (q < 0.0f) {
                const float with_inflow =
                    at(at_h.c1, j) * at(qup, j) + at(at_h.c2, j) * at(quc, j) + at(at_h.c4, j);
                const float with_outflow =
                    at(at_h.c1, j) * at(qup, j) + at(at_h.c3, j) * at(qdp, j) + at(at_h.c4, j);
                q = with_inflow < with_outflow ? with_outflow : with_inflow;
            }
            a.qdc[r] = q;
            if (a.vel != nullptr) {
                velocity.add(r, at(h, j), at(bw, j), at(z, j), at(slant, j), at(sqrt_so, j),
                             at(n, j));
                if (velocity.count == W)
                    velocity.flush(a.vel);
            }
            const bool warn = (at(iter, j) >= 100 && at(err, j) > 0.05f) || at(h, j) > 100.0f;
            const bool report = at(invalid, j) != 0 || at(zero.seen, j) != 0 || warn;
            a.flag[r] = report ? 1 : 0;
            if (Events && events != nullptr && report) {
                const bool zd = at(zero.seen, j) != 0;
                events[order[j]] = {a.idx != nullptr ? a.idx[r] : r + 1,
                                    at(invalid, j) != 0,
                                    zd,
                                    at(n, j),
                                    at(z, j),
                                    at(bw, j),
                                    at(so, j),
                                    at(dx, j),
                                    at(qup, j),
                                    at(quc, j),
                                    at(qdp, j),
                                    at(ql, j),
                                    at(err, j),
                                    at(h, j),
                                    zd ? at(zero.x, j) : at(at_h.x, j),
                                    zd ? at(zero.km, j) : at(at_h.km, j),
                                    at(zero.d, j),
                                    at(iter, j)};
            }
        }

#if TAVREN_MC_LANES_512
        // 16 lanes at once: the lanes whose reaches have converged hand over
        // their results and take their next reaches together, through masked
        // scatters and gathers, with no branch per lane. Lane by lane these
        // are the values of finish and take above (flags, outflow, velocity,
        // inputs and start state); the velocities wait in a queue until 16
        // are due.
        i finish_and_take(i done) {
            if constexpr (W == 16) {
                const __mmask16 kd = _mm512_test_epi32_mask((__m512i)done, (__m512i)done);
                // finish: a negative routed total falls back on the larger
                // partial sum.
                const f with_inflow = at_h.c1 * qup + at_h.c2 * quc + at_h.c4;
                const f with_outflow = at_h.c1 * qup + at_h.c3 * qdp + at_h.c4;
                const f fallback = with_inflow < with_outflow ? with_outflow : with_inflow;
                const f q = qtot < 0.0f ? fallback : qtot;
                _mm512_mask_i32scatter_ps(a.qdc, kd, (__m512i)reach_v, q, 4);
                if (a.vel != nullptr) {
                    const f parts[6] = {h, bw, z, slant, sqrt_so, n};
                    // Compressed in registers and stored whole (a compressing
                    // store to memory is slow on some processors); the queue
                    // has room for 16 values past its end.
                    for (int c = 0; c < 6; ++c)
                        _mm512_storeu_ps(run.vq[c] + run.vq_count,
                                         _mm512_maskz_compress_ps(kd, parts[c]));
                    _mm512_storeu_si512(run.vq_reach + run.vq_count,
                                        _mm512_maskz_compress_epi32(kd, (__m512i)reach_v));
                    run.vq_count += __builtin_popcount(kd);
                    if (run.vq_count >= W)
                        run.vq_flush(W);
                }
                const i warn = ((iter >= 100) & (err > 0.05f)) | (h > 100.0f);
                // Every flag of the run was cleared at the start: only the
                // few reaches with something to report are marked.
                const i report = invalid | zero.seen | warn;
                const __mmask16 kr =
                    _mm512_mask_test_epi32_mask(kd, (__m512i)report, (__m512i)report);
                for (unsigned bits = kr; bits != 0; bits &= bits - 1)
                    a.flag[at(reach_v, __builtin_ctz(bits))] = 1;
                // take: the lowest done lanes get the next reaches in order;
                // the rest, when no reach is left, fall idle.
                const int n_done = __builtin_popcount(kd);
                const std::size_t left = count - next;
                const int n_take =
                    left < static_cast<std::size_t>(n_done) ? static_cast<int>(left) : n_done;
                unsigned kt = kd;
                while (__builtin_popcount(kt) > n_take)
                    kt &= ~(1u << (31 - __builtin_clz(kt)));
                const __mmask16 take_k = static_cast<__mmask16>(kt);
                const __mmask16 idle_k = static_cast<__mmask16>(kd & ~kt);
                const __m512i ids = _mm512_maskz_loadu_epi32(
                    static_cast<__mmask16>((1u << n_take) - 1u), which + next);
                next += static_cast<std::size_t>(n_take);
                __m512i rv = _mm512_mask_expand_epi32((__m512i)reach_v, take_k, ids);
                rv = _mm512_mask_mov_epi32(rv, idle_k, _mm512_set1_epi32(-1));
                reach_v = (i)rv;
                const auto gather = [&](f &v, const float *from) {
                    v = _mm512_mask_i32gather_ps(v, take_k, rv, from, 4);
                };
                gather(qup, a.qup), gather(quc, a.quc), gather(qdp, a.qdp);
                gather(ql, a.ql), gather(so, a.so), gather(dx, a.dx);
                gather(n, a.n), gather(bw, a.bw);
                f cs = splat(1.0f);
                gather(cs, a.cs);
                const i taken = (i)_mm512_movm_epi32(take_k);
                const f zt = cs == 0.0f ? splat(1.0f) : 1.0f / cs;
                z = taken ? zt : z;
                const i bad = (n <= 0.0f) | (so <= 0.0f) | (zt <= 0.0f) | (bw <= 0.0f);
                invalid = taken ? bad : invalid;
                sqrt_so = _mm512_mask_sqrt_ps(sqrt_so, take_k, so);
                slant = _mm512_mask_sqrt_ps(slant, take_k, 1.0f + zt * zt);
                cel = taken ? 1.6666666f * (sqrt_so / n) : cel;
                qldt = taken ? ql * dt : qldt;
                h0 = taken ? f{} : h0;
                h = taken ? (quc + ql < 100.0f ? splat(0.5f * 5.0f) : splat(0.5f * 20.0f)) : h;
                qj0 = taken ? f{} : qj0;
                err = taken ? splat(1.0f) : err;
                qtot = taken ? f{} : qtot;
                iter = taken ? i{} : iter;
                zero.seen = taken ? i{} : zero.seen;
                const i idle = (i)_mm512_movm_epi32(idle_k);
                active = taken ? i{} - 1 : (idle ? i{} : active);
                return taken;
            } else {
                (void)done;
                return i{};
            }
        }
#endif

        // Fills the lanes with the run's first reaches.
        void start() {
            for (int j = 0; j < W; ++j)
                take(j);
#if TAVREN_MC_LANES_512
            std::memcpy(&reach_v, reach, sizeof reach_v);
#endif
            // Empty lanes compute on harmless values and are never read.
            for (int j = 0; j < W; ++j)
                if (reach[j] < 0) {
                    at(qup, j) = at(quc, j) = at(qdp, j) = at(ql, j) = 0.0f;
                    at(so, j) = at(dx, j) = at(n, j) = at(z, j) = at(bw, j) = at(sqrt_so, j) =
                        at(slant, j) = 1.0f;
                    at(h, j) = 1.0f;
                }
            for (int j = 0; j < W; ++j)
                if (reach[j] < 0)
                    at(cel, j) = 1.6666666f * (at(sqrt_so, j) / at(n, j)), at(qldt, j) = 0.0f;
            t0 = {f{}, bw + 2.0f * z * f{}, f{}};
            t = depth_terms(h, bw, z, sqrt_so, slant, n, cel);
        }

        // One secant iterate of every lane comes in three parts, so that two
        // sets of lanes can go through each part side by side: the iterate
        // itself, which returns the lanes whose reaches are done, ...
        [[gnu::always_inline]] i iterate() {
            const Coefficients at_h0 = coefficients(t0, qj0, qldt, dt, so, dx);
            zero.note(active, at_h0);
            const f qmc0 = at_h0.c1 * qup + at_h0.c2 * quc + at_h0.c3 * qdp;
            const f qj0_now = qmc0 + at_h0.c4 - t0.q;

            const Coefficients at_h_now = coefficients(t, qmc0 + at_h0.c4, qldt, dt, so, dx);
            zero.note(active, at_h_now);
            const f qtot_now =
                at_h_now.c1 * qup + at_h_now.c2 * quc + at_h_now.c3 * qdp + at_h_now.c4;
            const f qj = qtot_now - t.q;

            // A secant step below zero is discarded: the depth stays.
            const f step = h - (h0 - h) * qj / (qj0_now - qj);
            const f hnew = (qj0_now != qj) & ((step < 0.0f) == 0) ? step : h;
            const f err_now = abs((hnew - h) / h);

            qj0 = active ? qj0_now : qj0;
            at_h = select(active, at_h_now, at_h);
            qtot = active ? qtot_now : qtot;
            iter -= active; // active lanes are -1
            err = active ? err_now : err;
            h0 = active ? h : h0;
            h = active ? hnew : h;

            return active & ((err_now <= 0.05f) | (iter > 100) | (hnew <= 0.01f));
        }
        // ... the hand-over of those reaches, which returns the lanes that
        // took a new one, ...
        [[gnu::always_inline]] i hand_over(i done) {
            i fresh{};
            if (any(done)) {
#if TAVREN_MC_LANES_512
                if constexpr (vector_take)
                    fresh = finish_and_take(done);
                else
#endif
                    for (int j = 0; j < W; ++j)
                        if (at(done, j) != 0) {
                            finish(j);
                            take(j);
                            set(lane_mask(j), fresh, at(active, j));
                        }
            }
            return fresh;
        }
        // ... and the terms of every lane's next depth.
        [[gnu::always_inline]] void next_terms(i fresh) {
            if (!any(active))
                return;
            // The next depth's terms; a lane that took a new reach starts from
            // its start depth, with the lagging depth 0.
            const DepthTerms terms = depth_terms(h, bw, z, sqrt_so, slant, n, cel);
            const f fresh_tw = bw + 2.0f * z * f{};
            t0 = {fresh ? f{} : (active ? t.c : t0.c), fresh ? fresh_tw : (active ? t.tw : t0.tw),
                  fresh ? f{} : (active ? t.q : t0.q)};
            t = {active ? terms.c : t.c, active ? terms.tw : t.tw, active ? terms.q : t.q};
        }
    };

    // Iterates one set of lanes until the run has no reach left for it.
    template <bool Events> [[gnu::noinline]] static void iterate_alone(Stream<Events> &s) {
        while (any(s.active))
            s.next_terms(s.hand_over(s.iterate()));
    }

    // Routes the `count` reaches `which` lists. Events: a run whose reaches'
    // messages are wanted in events (a single reach, 4 lanes wide); wide runs
    // never carry them.
    template <bool Events = false>
    static void route(const int *which, std::size_t count, const McArrays &a, float dt,
                      McEvent *events) {
        Run run{which, count, a, dt, events};
        const auto alone = [&] {
            Stream<Events> s(run);
            s.start();
            iterate_alone(s);
        };
        if constexpr (Stream<Events>::vector_take) {
            for (std::size_t k = 0; k < count; ++k)
                a.flag[which[k]] = 0;
            // Two sets of lanes iterate side by side, part by part. An
            // iterate is a long chain of operations that wait on one another
            // (the powers, the coefficients' divisions, the secant step), so
            // one set alone leaves the processor's units idle; the other
            // set's part, next to it in the instruction stream, fills them
            // (some 15 % fewer seconds per reach on long runs). A short run
            // (the reaches between two lakes) goes through one set: two would
            // start and end with more idle lanes than they save. A reach
            // stays in one lane from start to end, so which set takes it
            // changes nothing in it.
            constexpr std::size_t pair_from = 64;
            if (count >= pair_from) {
                Stream<Events> s0(run), s1(run);
                s0.start();
                s1.start();
                while (any(s0.active) && any(s1.active)) {
                    const i done0 = s0.iterate(), done1 = s1.iterate();
                    const i fresh0 = s0.hand_over(done0), fresh1 = s1.hand_over(done1);
                    s0.next_terms(fresh0);
                    s1.next_terms(fresh1);
                }
                // One set has run out of reaches: the other finishes alone.
                iterate_alone(any(s0.active) ? s0 : s1);
            } else {
                alone();
            }
        } else {
            alone();
        }
        if (a.vel != nullptr)
            run.velocity.flush(a.vel);
#if TAVREN_MC_LANES_512
        if (a.vel != nullptr)
            while (run.vq_count > 0)
                run.vq_flush(run.vq_count < W ? run.vq_count : W);
#endif
    }
};

} // namespace
} // namespace module_channel_routing
