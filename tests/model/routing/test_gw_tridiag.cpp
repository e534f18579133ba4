// Tridiagonal line solves of the groundwater step. Serially against a
// direct solve in 8-byte reals; distributed along a process row (x) and a
// process column (y) of 2, 3 and 4 processes against the serial solve of the
// joined lines, on random diagonally dominant systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "gw_layout.hpp"
#include "model/routing/module_gw_gw2d.hpp"

using namespace module_gw_gw2d;
using tavren::Array1;
using tavren::Array2;

namespace {

constexpr float sentinel = -77.0f;

// L lines of n unknowns: a and c in [-1, 0), b in [2.5, 3.5), d in [-1, 1).
struct Lines {
    int L = 0, n = 0;
    std::vector<float> a, b, c, d; // (line, k) at line * n + k, k from 0
    float &at(std::vector<float> &v, int l, int k) { return v[std::size_t(l) * n + k]; }
};
Lines random_lines(int L, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> off(-1.0f, 0.0f), diag(2.5f, 3.5f), rhs(-1.0f, 1.0f);
    Lines s;
    s.L = L;
    s.n = n;
    const std::size_t m = std::size_t(L) * n;
    s.a.resize(m);
    s.b.resize(m);
    s.c.resize(m);
    s.d.resize(m);
    for (std::size_t e = 0; e < m; ++e) {
        s.a[e] = off(gen);
        s.b[e] = diag(gen);
        s.c[e] = off(gen);
        s.d[e] = rhs(gen);
    }
    return s;
}

// Direct solve of line l in 8-byte reals (first a and last c not read).
std::vector<double> direct(Lines &s, int l) {
    const int n = s.n;
    std::vector<double> cp(n), dp(n), x(n);
    cp[0] = s.at(s.c, l, 0) / double(s.at(s.b, l, 0));
    dp[0] = s.at(s.d, l, 0) / double(s.at(s.b, l, 0));
    for (int k = 1; k < n; ++k) {
        const double m = s.at(s.b, l, k) - double(s.at(s.a, l, k)) * cp[k - 1];
        cp[k] = s.at(s.c, l, k) / m;
        dp[k] = (s.at(s.d, l, k) - double(s.at(s.a, l, k)) * dp[k - 1]) / m;
    }
    x[n - 1] = dp[n - 1];
    for (int k = n - 2; k >= 0; --k)
        x[k] = dp[k] - cp[k] * x[k + 1];
    return x;
}

// Solver arrays of a block: direction 1 puts line l in row l, direction 2 in
// column l; unknowns first..first+len-1 of every line.
struct Block {
    Array2<float> A, B, C, D, P, Q, R, X;
    Array1<float> V1, V2;
    int nrows = 0, ncols = 0;
};
Block block_of(Lines &s, int direction, int first, int len) {
    Block k;
    k.nrows = direction == 1 ? s.L : len;
    k.ncols = direction == 1 ? len : s.L;
    for (auto *a : {&k.A, &k.B, &k.C, &k.D, &k.P, &k.Q, &k.R})
        a->allocate(k.nrows, k.ncols);
    k.X.allocate_bounds({{{0, k.nrows + 1}, {0, k.ncols + 1}}}, sentinel);
    k.V1.allocate(k.nrows);
    k.V2.allocate(k.ncols);
    for (int l = 1; l <= s.L; ++l)
        for (int q = 1; q <= len; ++q) {
            const int r = direction == 1 ? l : q, c = direction == 1 ? q : l;
            const int e = first + q - 2;
            k.A(r, c) = s.at(s.a, l - 1, e);
            k.B(r, c) = s.at(s.b, l - 1, e);
            k.C(r, c) = s.at(s.c, l - 1, e);
            k.D(r, c) = s.at(s.d, l - 1, e);
        }
    return k;
}
float x_of(const Block &k, int direction, int l, int q) {
    return direction == 1 ? k.X(l, q) : k.X(q, l);
}

TEST(SerialLineSolve, EqualsADirectSolveInBothDirections) {
    for (const int direction : {1, 2}) {
        SCOPED_TRACE("direction " + std::to_string(direction));
        Lines s = random_lines(5, 23, 11u + unsigned(direction));
        // The ends of each line have no neighbour: whatever they hold is unread.
        for (int l = 0; l < s.L; ++l) {
            s.at(s.a, l, 0) = 1.0e6f;
            s.at(s.c, l, s.n - 1) = -1.0e6f;
        }
        Block k = block_of(s, direction, 1, s.n);
        sub_tri_solv(k.ncols, k.nrows, k.A, k.B, k.C, k.D, k.X, k.R, k.V1, k.V2, direction);
        int wrong = 0;
        for (int l = 1; l <= s.L; ++l) {
            const std::vector<double> x = direct(s, l - 1);
            for (int q = 1; q <= s.n; ++q)
                wrong += std::fabs(x_of(k, direction, l, q) - x[q - 1]) > 1e-6;
            wrong += x_of(k, direction, l, 0) != sentinel;
            wrong += x_of(k, direction, l, s.n + 1) != sentinel;
        }
        EXPECT_EQ(wrong, 0) << "unknowns off by more than 1e-6, or frame cells written";
    }
}

TEST(SerialLineSolve, OneUnknownAndUnknownDirection) {
    Lines s = random_lines(3, 1, 5u);
    Block k = block_of(s, 2, 1, 1);
    sub_tri_solv(k.ncols, k.nrows, k.A, k.B, k.C, k.D, k.X, k.R, k.V1, k.V2, 2);
    for (int l = 1; l <= 3; ++l)
        EXPECT_FLOAT_EQ(k.X(1, l), k.D(1, l) / k.B(1, l));

    Block u = block_of(s, 1, 1, 1);
    const Array2<float> X0 = u.X, R0 = u.R;
    sub_tri_solv(u.ncols, u.nrows, u.A, u.B, u.C, u.D, u.X, u.R, u.V1, u.V2, 3);
    sub_n_form(u.ncols, u.nrows, u.A, u.B, u.C, u.D, u.P, u.Q, u.X, u.R, u.V1, u.V2, 1, 2, 0);
    EXPECT_TRUE(u.X == X0 && u.R == R0) << "direction 3 or 0 changed an array";
}

// Segments of the line per process: the table's sizes, one per position.
struct Case {
    const char *what;
    int lines;
    std::vector<int> sizes; // cycled over the positions
};
const Case cases[] = {
    {"one line, six unknowns per process", 1, {6}},
    {"two unknowns per process", 4, {2}},
    {"uneven segments", 3, {2, 7, 3, 5}},
    {"many lines", 17, {9, 4}},
};

TEST(DistributedLineSolve, EqualsTheSerialSolveOfTheJoinedLines) {
    const int np = gw_test::world_size(), me = gw_test::world_rank();
    if (np < 2)
        GTEST_SKIP() << "a distributed solve needs two processes or more";
    for (const int direction : {1, 2}) {
        // Lines run along a process row (x) or a process column (y).
        if (direction == 1)
            gw_test::use_layout(1, np, 4 * np, 4);
        else
            gw_test::use_layout(np, 1, 4, 4 * np);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", direction " + std::to_string(direction));
            std::vector<int> len(np), first(np);
            for (int p = 0; p < np; ++p)
                len[p] = c.sizes[std::size_t(p) % c.sizes.size()];
            std::partial_sum(len.begin(), len.end(), first.begin());
            for (int p = 0; p < np; ++p)
                first[p] = first[p] - len[p] + 1;
            const int n = first[np - 1] + len[np - 1] - 1;
            Lines s = random_lines(c.lines, n, 97u + unsigned(n));
            for (int l = 0; l < s.L; ++l) {
                s.at(s.a, l, 0) = 1.0e6f; // unread at the two ends of the joined line
                s.at(s.c, l, n - 1) = -1.0e6f;
            }
            Block whole = block_of(s, direction, 1, n);
            sub_tri_solv(whole.ncols, whole.nrows, whole.A, whole.B, whole.C, whole.D, whole.X,
                         whole.R, whole.V1, whole.V2, direction);

            Block k = block_of(s, direction, first[me], len[me]);
            sub_n_form(k.ncols, k.nrows, k.A, k.B, k.C, k.D, k.P, k.Q, k.X, k.R, k.V1, k.V2, me + 1,
                       np, direction);
            if (direction == 1)
                parxsolv1(k.P, k.Q, k.X, me + 1, k.ncols, k.nrows, np);
            else
                parysolv1(k.P, k.Q, k.X, me + 1, k.ncols, k.nrows, np);

            int wrong = 0;
            for (int l = 1; l <= s.L; ++l) {
                for (int q = 0; q <= len[me] + 1; ++q) {
                    const int g = first[me] + q - 1; // position in the joined line
                    const float got = x_of(k, direction, l, q);
                    if (g < 1 || g > n) {
                        wrong += got != sentinel; // no neighbour on that side
                        continue;
                    }
                    wrong += std::fabs(got - x_of(whole, direction, l, g)) > 2e-6f;
                }
            }
            EXPECT_EQ(wrong, 0) << "unknowns and frame values off by more than 2e-6";
        }
    }
}

} // namespace
