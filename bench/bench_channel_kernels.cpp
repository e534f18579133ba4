// Element updates per second of the per-step channel and lake kernels, over a
// synthetic set of elements with varied geometry and flows (the argument is
// the element count). Each iteration is one sub-step over every element, as
// the drivers run it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/routing/module_channel_routing.hpp"

using namespace module_channel_routing;

namespace {

struct Elements {
    std::vector<float> qup, quc, qdp, ql, so, dx, n, cs, bw, z1, z2, h1, h2, area;
    explicit Elements(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const float f = static_cast<float>(i % 97) / 97.0f; // 0 .. 1, repeating
            qup.push_back(1.0f + 200.0f * f);
            quc.push_back(1.2f + 210.0f * f);
            qdp.push_back(0.9f + 190.0f * f);
            ql.push_back(0.05f + 0.5f * f);
            so.push_back(0.0002f + 0.01f * f);
            dx.push_back(200.0f + 3000.0f * f);
            n.push_back(0.03f + 0.05f * f);
            cs.push_back(0.5f + 2.0f * f);
            bw.push_back(2.0f + 60.0f * f);
            z1.push_back(100.0f + f);
            z2.push_back(99.5f + f);
            h1.push_back(0.1f + 3.0f * f);
            h2.push_back(0.1f + 2.5f * f);
            area.push_back(0.5f + 300.0f * f);
        }
    }
};

void BM_submuskingcunge(benchmark::State &state) {
    const Elements e(static_cast<std::size_t>(state.range(0)));
    std::vector<float> qdc(e.qup.size()), vel(e.qup.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < qdc.size(); ++i)
            submuskingcunge(qdc[i], vel[i], static_cast<int>(i), e.qup[i], e.quc[i], e.qdp[i],
                            e.ql[i], 300.0f, e.so[i], e.dx[i], e.n[i], e.cs[i], e.bw[i]);
        benchmark::DoNotOptimize(qdc.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What routing every element as a Muskingum-Cunge reach, in table order,
// needs beside the elements: the outputs, the reach numbers and the run.
struct McRun {
    std::vector<float> qdc, vel;
    std::vector<int> idx, which;
    std::vector<std::uint8_t> flag;
    McArrays a;
    explicit McRun(const Elements &e)
        : qdc(e.qup.size()), vel(e.qup.size()), idx(e.qup.size()), which(e.qup.size()),
          flag(e.qup.size()), a{e.qup.data(), e.quc.data(), e.qdp.data(), e.ql.data(), e.so.data(),
                                e.dx.data(),  e.n.data(),   e.cs.data(),  e.bw.data(), idx.data(),
                                qdc.data(),   vel.data(),   flag.data()} {
        for (std::size_t i = 0; i < which.size(); ++i)
            which[i] = static_cast<int>(i), idx[i] = static_cast<int>(i) + 1;
    }
    McRun(const McRun &) = delete; // a points into the vectors
    McRun &operator=(const McRun &) = delete;
};

// The same reaches routed side by side, as the reach driver routes a
// sub-step; the second argument is the width (4, 8, 16 lanes, 0 the widest
// the processor has).
void BM_submuskingcunge_many(benchmark::State &state) {
    const Elements e(static_cast<std::size_t>(state.range(0)));
    const int width = static_cast<int>(state.range(1));
#if defined(__x86_64__) && defined(__GNUC__)
    if ((width == 8 && !__builtin_cpu_supports("avx2")) ||
        (width == 16 &&
         !(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")))) {
        state.SkipWithError("the processor lacks this width");
        return;
    }
#else
    if (width > 4) {
        state.SkipWithError("the processor lacks this width");
        return;
    }
#endif
    const McRun m(e);
    for (auto _ : state) {
        submuskingcunge_many(m.which, m.a, 300.0f, width);
        benchmark::DoNotOptimize(m.qdc.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same reaches in runs of a few at a time, as the reach driver routes the
// reaches between two lake outlets.
void BM_submuskingcunge_short_runs(benchmark::State &state) {
    const Elements e(200000);
    const auto run = static_cast<std::size_t>(state.range(0));
    const McRun m(e);
    const std::span<const int> all(m.which);
    for (auto _ : state) {
        for (std::size_t k = 0; k < all.size(); k += run)
            submuskingcunge_many(all.subspan(k, std::min(run, all.size() - k)), m.a, 300.0f);
        benchmark::DoNotOptimize(m.qdc.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(all.size()));
}

void BM_musking(benchmark::State &state) {
    const Elements e(static_cast<std::size_t>(state.range(0)));
    std::vector<float> q(e.qup.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < q.size(); ++i)
            q[i] = musking(static_cast<int>(i), e.qup[i], e.quc[i], e.qdp[i], 3600.0f, 2.3f, 0.15f);
        benchmark::DoNotOptimize(q.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One grid-channel node update: depth from the stored area, then the flow.
void BM_head_diffusion(benchmark::State &state) {
    const Elements e(static_cast<std::size_t>(state.range(0)));
    std::vector<float> q(e.qup.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < q.size(); ++i) {
            const float h = head(static_cast<int>(i), e.area[i], e.bw[i], 1.0f / e.cs[i]);
            q[i] = diffusion(static_cast<int>(i), e.z1[i], e.z2[i], h, e.h2[i], e.dx[i], e.n[i],
                             e.bw[i], e.cs[i], 0.0005f);
        }
        benchmark::DoNotOptimize(q.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_levelpool(benchmark::State &state) {
    const Elements e(static_cast<std::size_t>(state.range(0)));
    std::vector<float> q(e.qup.size());
    std::vector<double> level(e.qup.size());
    for (std::size_t i = 0; i < level.size(); ++i)
        level[i] = 101.0 + e.h1[i];
    for (auto _ : state) {
        for (std::size_t i = 0; i < q.size(); ++i)
            levelpool(static_cast<int>(i), e.qup[i], e.quc[i], q[i], e.ql[i], 300.0f, level[i],
                      2.0f + e.bw[i], 101.0f, 110.0f, 0.4f, 10.0f, 99.0f, 0.1f, 1.0f);
        benchmark::DoNotOptimize(q.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_submuskingcunge)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_submuskingcunge_many)
    ->ArgsProduct({{200000}, {4, 8, 16, 0}})
    ->ArgNames({"reaches", "width"});
BENCHMARK(BM_submuskingcunge_short_runs)
    ->Arg(12)
    ->Arg(40)
    ->Arg(100)
    ->Arg(250)
    ->Arg(1000)
    ->ArgName("run");
BENCHMARK(BM_musking)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_head_diffusion)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_levelpool)->RangeMultiplier(10)->Range(1000, 100000);
