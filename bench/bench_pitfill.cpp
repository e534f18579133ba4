// Terrain pit filling speed: cells per second of the filling on a generated
// DEM with large closed basins.
//
//   bench_pitfill [N [REPEATS]]              a generated N x N DEM (default 4096)
//   bench_pitfill --in dem.f32 N [--out filled.f32]
//       a DEM given as raw little-endian float32, N x N, first row first; the
//       filled surface written the same way, for a cell-by-cell comparison
//       with another fill of the same DEM.
//
// The generated DEM: a tilted plane with sinusoidal ridges closing basins a
// few hundred cells across, random noise (many small pits and flats) and a
// lake of water cells. Every edge and water cell drains; the filled surface
// leaves no interior pit, which the program checks and prints.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tools/preparation/pitfill/module_mod_terrain.hpp"

namespace {

std::vector<float> generate(int n, std::vector<int> &lake) {
    std::vector<float> h(static_cast<std::size_t>(n) * n);
    lake.assign(h.size(), 1);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(0.0f, 3.0f);
    const double k = 2.0 * M_PI / 300.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double base = 0.02 * (i + j) + 40.0 * std::sin(k * i) * std::sin(k * j);
            h[static_cast<std::size_t>(j) * n + i] = static_cast<float>(base) + noise(rng);
        }
    // A lake of water cells in the south-west quarter.
    for (int j = n / 8; j < n / 4; ++j)
        for (int i = n / 8; i < n / 4; ++i)
            lake[static_cast<std::size_t>(j) * n + i] = 0;
    return h;
}

// Interior land cells without a neighbour at or below their height.
long pits(const std::vector<float> &h, const std::vector<int> &lake, int n) {
    long count = 0;
    for (int j = 1; j < n - 1; ++j)
        for (int i = 1; i < n - 1; ++i) {
            const auto c = static_cast<std::size_t>(j) * n + i;
            if (lake[c] == 0)
                continue;
            bool drains = false;
            for (int dj = -1; dj <= 1 && !drains; ++dj)
                for (int di = -1; di <= 1; ++di)
                    if ((di || dj) && h[static_cast<std::size_t>(j + dj) * n + i + di] <= h[c]) {
                        drains = true;
                        break;
                    }
            count += !drains;
        }
    return count;
}

} // namespace

int main(int argc, char **argv) {
    int n = 4096, repeats = 3;
    std::string in, out;
    std::vector<std::string> numbers;
    for (int a = 1; a < argc; ++a) {
        const std::string s = argv[a];
        if (s == "--in" && a + 1 < argc)
            in = argv[++a];
        else if (s == "--out" && a + 1 < argc)
            out = argv[++a];
        else
            numbers.push_back(s);
    }
    if (!numbers.empty())
        n = std::atoi(numbers[0].c_str());
    if (numbers.size() > 1)
        repeats = std::atoi(numbers[1].c_str());
    if (n < 3 || repeats < 1) {
        std::cerr << "usage: bench_pitfill [N [REPEATS]] | --in dem.f32 N [--out filled.f32]\n";
        return 1;
    }
    std::vector<int> lake;
    std::vector<float> dem;
    if (!in.empty()) {
        dem.resize(static_cast<std::size_t>(n) * n);
        lake.assign(dem.size(), 1);
        std::ifstream f(in, std::ios::binary);
        f.read(reinterpret_cast<char *>(dem.data()), static_cast<std::streamsize>(dem.size() * 4));
        if (!f) {
            std::cerr << "bench_pitfill: " << in << " does not hold " << n << " x " << n
                      << " float32 values\n";
            return 1;
        }
        // Rows first row first, ours south first: the same grid read upside
        // down fills the same way (the fill does not depend on orientation).
    } else {
        dem = generate(n, lake);
    }
    std::vector<float> filled;
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        filled = dem;
        const auto t0 = std::chrono::steady_clock::now();
        module_mod_terrain::fill_by_flood(filled, lake, n, n);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        std::printf("fill %d x %d: %.3f s, %.2f M cells/s\n", n, n, s,
                    static_cast<double>(n) * n / s / 1e6);
    }
    long raised = 0;
    for (std::size_t k = 0; k < dem.size(); ++k)
        raised += filled[k] != dem[k];
    std::printf("best %.2f M cells/s; %ld cells raised; %ld interior pits left\n",
                static_cast<double>(n) * n / best / 1e6, raised, pits(filled, lake, n));
    if (!out.empty()) {
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char *>(filled.data()),
                static_cast<std::streamsize>(filled.size() * 4));
    }
    return 0;
}
