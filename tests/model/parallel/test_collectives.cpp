// Broadcasts, reductions and point-to-point copies, at every process count.
// Cases whose inputs name particular ranks give ranks beyond the table neutral
// values and state the expected result per process count, so every case runs
// at every count.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"

using namespace module_mpp_land;

namespace {

class Collectives : public ::testing::Test {
  protected:
};

// The I/O process and the last rank (the same process when running alone).
std::vector<int> roots() {
    return {io_id, numprocs - 1};
}

// Row r of a per-rank table, or the neutral row beyond it.
std::vector<int> row(const std::vector<std::vector<int>> &t, int r, std::vector<int> neutral) {
    return r < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(r)] : neutral;
}

TEST_F(Collectives, BroadcastsFromARootGiveEveryProcessTheRootsValues) {
    for (int root : roots()) {
        SCOPED_TRACE("root " + std::to_string(root));
        const bool at_root = my_id == root;

        int i = at_root ? 40 + root : -1;
        mpp_land_bcast_int1_root(i, root);
        EXPECT_EQ(i, 40 + root);

        int truth = at_root ? 1 : 0;
        mpp_land_bcast_logical_root(truth, root);
        EXPECT_EQ(truth, 1);

        std::vector<float> r =
            at_root ? std::vector<float>{1.5f, -2.25f + root, 3e-8f} : std::vector<float>(3, 0.0f);
        mpp_land_bcast_real_1d_root(r, root);
        EXPECT_EQ(r, (std::vector<float>{1.5f, -2.25f + root, 3e-8f}));

        std::vector<int> ia = at_root ? std::vector<int>{7, root, -7} : std::vector<int>(3, 0);
        mpp_land_bcast_int1d_root(ia, root);
        EXPECT_EQ(ia, (std::vector<int>{7, root, -7}));

        // Receivers grow to the count; the root keeps its whole text.
        std::string s = at_root ? "abcdef" + std::to_string(root) : "";
        mpp_land_bcast_char_root(4, s, root);
        EXPECT_EQ(s, at_root ? "abcdef" + std::to_string(root) : "abcd");

        std::vector<std::string> t =
            at_root ? std::vector<std::string>{"ab", "cdefgh" + std::to_string(root)}
                    : std::vector<std::string>{"", "zz"};
        mpp_land_bcast_char1d_root(t, 4, root);
        EXPECT_EQ(t, (std::vector<std::string>{"ab  ", "cdef"}));
    }
}

TEST_F(Collectives, BroadcastsFromTheIoProcess) {
    const bool io = my_id == io_id;

    int i = io ? 11 : -1, lg1 = io ? 1 : 0, lg = io ? 1 : 0;
    float x = io ? 0.1f : -1.0f;
    mpp_land_bcast_int1(i);
    mpp_land_bcast_log1(lg1);
    mpp_land_bcast_logical(lg);
    mpp_land_bcast_real1(x);
    EXPECT_EQ(i, 11);
    EXPECT_EQ(lg1, 1);
    EXPECT_EQ(lg, 1);
    EXPECT_EQ(x, 0.1f);

    // Counted broadcasts move the first n elements only: the element after
    // them keeps each process's own value.
    const int mine = 500 + my_id;
    std::vector<int> ni = {io ? 1 : 0, io ? 2 : 0, mine};
    std::vector<float> nr = {io ? 1.25f : 0.0f, io ? -8.0f : 0.0f, float(mine)};
    std::vector<double> n8 = {io ? 1e-300 : 0.0, io ? 1.0 / 3.0 : 0.0, double(mine)};
    std::vector<double> nd = n8;
    mpp_land_bcast_int(2, ni);
    mpp_land_bcast_real(2, nr);
    mpp_land_bcast_real8_1d(n8, 2);
    mpp_land_bcast_rd(2, nd);
    EXPECT_EQ(ni, (std::vector<int>{1, 2, mine}));
    EXPECT_EQ(nr, (std::vector<float>{1.25f, -8.0f, float(mine)}));
    EXPECT_EQ(n8, (std::vector<double>{1e-300, 1.0 / 3.0, double(mine)}));
    EXPECT_EQ(nd, n8);

    std::vector<float> r1 = io ? std::vector<float>{4.0f, 5.0f} : std::vector<float>(2, 0.0f);
    std::vector<int> i1 = io ? std::vector<int>{-4, 5} : std::vector<int>(2, 0);
    mpp_land_bcast_real_1d(r1);
    mpp_land_bcast_int1d(i1);
    EXPECT_EQ(r1, (std::vector<float>{4.0f, 5.0f}));
    EXPECT_EQ(i1, (std::vector<int>{-4, 5}));

    // Whole arrays of other than square shape, every element distinct.
    tavren::Array2<int> a2(3, 2);
    tavren::Array2<float> r2(2, 3);
    tavren::Array3<float> r3(2, 3, 2);
    tavren::Array2<int> e2(3, 2);
    tavren::Array2<float> f2(2, 3);
    tavren::Array3<float> f3(2, 3, 2);
    for (std::size_t k = 0; k < e2.size(); ++k)
        e2.flat(k) = int(k) + 1;
    for (std::size_t k = 0; k < f2.size(); ++k)
        f2.flat(k) = 0.5f * float(k) + 1;
    for (std::size_t k = 0; k < f3.size(); ++k)
        f3.flat(k) = -0.25f * float(k) - 1;
    if (io) {
        a2 = e2;
        r2 = f2;
        r3 = f3;
    }
    mpp_land_bcast_int2d(a2);
    mpp_land_bcast_real2(r2);
    mpp_land_bcast_real3d(r3);
    EXPECT_EQ(a2, e2);
    EXPECT_EQ(r2, f2);
    EXPECT_EQ(r3, f3);

    std::string c = io ? "hello world" : "";
    mpp_land_bcast_char(5, c);
    EXPECT_EQ(c, io ? "hello world" : "hello");

    std::vector<std::string> t =
        io ? std::vector<std::string>{"x", "yyyyyy", ""} : std::vector<std::string>(3, "q");
    mpp_land_bcast_char1d(t, 3);
    EXPECT_EQ(t, (std::vector<std::string>{"x  ", "yyy", "   "}));

    // Same trimmed length everywhere; the trailing blanks are not sent.
    std::string c1 = io ? "abc  " : "xyz";
    mpp_land_bcast_char1(c1);
    EXPECT_EQ(c1, io ? "abc  " : "abc");
}

TEST_F(Collectives, MaximaAndAgreement) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct RealCase {
        const char *name;
        std::function<float(int)> value;    // of rank r
        std::function<float(int)> expected; // for numprocs
    };
    const std::vector<RealCase> real_cases = {
        {"largest on the last rank", [](int r) { return 0.5f * r; },
         [](int np) { return 0.5f * (np - 1); }},
        {"largest on the I/O process", [](int r) { return -1.0f - r; }, [](int) { return -1.0f; }},
        {"NaN on rank 1 is ignored", [&](int r) { return r == 1 ? nan : float(r); },
         [](int np) { return np <= 2 ? 0.0f : float(np - 1); }},
        {"NaN on the I/O process stays", [&](int r) { return r == 0 ? nan : float(r); },
         [&](int) { return nan; }},
    };
    for (const auto &c : real_cases) {
        SCOPED_TRACE(c.name);
        float v = c.value(my_id);
        mpp_land_max_real1(v);
        const float e = c.expected(numprocs);
        if (std::isnan(e))
            EXPECT_TRUE(std::isnan(v)) << v;
        else
            EXPECT_EQ(v, e);
    }

    struct IntCase {
        const char *name;
        std::function<int(int)> value;
        std::function<int(int)> expected;
    };
    const std::vector<IntCase> max_cases = {
        {"largest on the last rank", [](int r) { return 3 * r - 5; },
         [](int np) { return 3 * (np - 1) - 5; }},
        {"largest on the I/O process", [](int r) { return -r; }, [](int) { return 0; }},
    };
    for (const auto &c : max_cases) {
        SCOPED_TRACE(c.name);
        int v = c.value(my_id);
        mpp_land_max_int1(v);
        EXPECT_EQ(v, c.expected(numprocs));
    }

    const std::vector<IntCase> same_cases = {
        {"3, 3, 4", [](int r) { return r == 2 ? 4 : 3; }, [](int np) { return np >= 3 ? -99 : 3; }},
        {"5, 5, 5", [](int) { return 5; }, [](int) { return 5; }},
        {"the I/O process differs", [](int r) { return r == 0 ? 4 : 3; },
         [](int np) { return np > 1 ? -99 : 4; }},
        {"-99 on the last rank", [](int r) { return r == numprocs - 1 ? -99 : 99; },
         [](int) { return -99; }},
    };
    for (const auto &c : same_cases) {
        SCOPED_TRACE(c.name);
        int v = c.value(my_id);
        mpp_same_int1(v);
        EXPECT_EQ(v, c.expected(numprocs));
    }
}

TEST_F(Collectives, CombineTakesTheHighestRankOffFill) {
    struct Case {
        const char *name;
        int fill;
        std::vector<std::vector<int>> per_rank; // ranks beyond hold fill
        std::function<std::vector<int>(int)> expected;
    };
    const std::vector<Case> cases = {
        {"three-rank example",
         0,
         {{0, 7, 0}, {2, 0, 0}, {3, 0, 9}},
         [](int np) {
             return np == 1   ? std::vector<int>{0, 7, 0}
                    : np == 2 ? std::vector<int>{2, 7, 0}
                              : std::vector<int>{3, 7, 9};
         }},
        // Where every other rank holds fill the I/O process's value stays;
        // 0 is a value like any other here.
        {"fill -999",
         -999,
         {{5, -999, -999}, {-999, 0, -999}},
         [](int np) {
             return np == 1 ? std::vector<int>{5, -999, -999} : std::vector<int>{5, 0, -999};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto a = row(c.per_rank, my_id, {c.fill, c.fill, c.fill});
        a.push_back(1000 + my_id); // beyond n: never exchanged
        combine_int1d(a, 3, c.fill);
        auto e = c.expected(numprocs);
        e.push_back(1000 + my_id);
        EXPECT_EQ(a, e);
    }
}

TEST_F(Collectives, CollectMemSetsOneWhereAnotherRankIsPositive) {
    // The I/O process's own value is replaced by 1 when another rank also holds
    // the position (rank 3); a negative value on another rank counts for nothing.
    const std::vector<std::vector<int>> per_rank = {{5, 0, 0}, {0, 0, 4}, {0, -3, 0}, {7, 0, 0}};
    const std::vector<std::vector<int>> expected = {{5, 0, 0}, {5, 0, 1}, {5, 0, 1}, {1, 0, 1}};
    auto a = row(per_rank, my_id, {0, 0, 0});
    mpp_collect_1d_int_mem(a, 3);
    EXPECT_EQ(a, expected[std::size_t(std::min(numprocs, 4) - 1)]);
}

TEST_F(Collectives, ElementWiseSums) {
    const int np = numprocs;
    const int ranks = np * (np - 1) / 2; // 0 + 1 + ... + np-1
    // Element k (from 0) of rank r: 10 r + k + 1.
    const auto mine = [](int k) { return 10 * my_id + k + 1; };
    const auto summed = [&](int k) { return 10 * ranks + (k + 1) * np; };

    const std::vector<std::pair<const char *, std::function<void(std::span<int>, int)>>> int_ops = {
        {"sum_int1d", sum_int1d}, {"mpp_collect_1d_int", mpp_collect_1d_int}};
    for (const auto &[name, op] : int_ops) {
        SCOPED_TRACE(name);
        std::vector<int> a = {mine(0), mine(1), mine(2), -1};
        op(a, 3);
        EXPECT_EQ(a, (std::vector<int>{summed(0), summed(1), summed(2), -1}));
    }

    std::vector<double> d = {0.5 * mine(0), 0.5 * mine(1)};
    sum_real8(d, 2);
    EXPECT_EQ(d, (std::vector<double>{0.5 * summed(0), 0.5 * summed(1)}));

    // Nothing is exchanged for an empty count.
    std::vector<int> none = {mine(0)};
    sum_int1d(none, 0);
    combine_int1d(none, 0, 0);
    EXPECT_EQ(none[0], mine(0));

    int i = my_id + 1;
    float x = 0.5f * float(my_id + 1);
    double y = 0.25 * (my_id + 1);
    sum_int1(i);
    sum_real1(x);
    sum_double(y);
    EXPECT_EQ(i, np * (np + 1) / 2);
    EXPECT_EQ(x, 0.25f * float(np * (np + 1)));
    EXPECT_EQ(y, 0.125 * (np * (np + 1)));
}

TEST_F(Collectives, SumReal1dAddsInEightBytes) {
    // 2^24 on rank 0 and 1.0 on ranks 1 and 2: in 4-byte reals both ones would
    // be lost. With one 1.0 the 8-byte sum 2^24 + 1 lies halfway between two
    // floats and rounds to the even one, 2^24.
    const float big = 16777216.0f;
    std::vector<float> a = {my_id == 0 ? big : (my_id <= 2 ? 1.0f : 0.0f), -float(my_id + 1)};
    sum_real1d(a, 2);
    const float expected0 = numprocs >= 3 ? big + 2.0f : big;
    EXPECT_EQ(a[0], expected0);
    EXPECT_EQ(a[1], -float(numprocs * (numprocs + 1) / 2));
}

TEST_F(Collectives, GatherOfRangesFillsTheIoProcessOnly) {
    // Rank r holds positions of length r + 1, except rank 1, whose range is
    // empty; ranges follow one another from position 2, positions 1 and the
    // one after the last stay as they were.
    const auto length = [](int r) { return r == 1 ? 0 : r + 1; };
    std::vector<int> firsts;
    int next = 2;
    for (int r = 0; r < numprocs; ++r) {
        firsts.push_back(next);
        next += length(r);
    }
    const int total = next; // positions 1 .. total
    const int first = firsts[std::size_t(my_id)];
    const int last = first + length(my_id) - 1;
    std::vector<float> src;
    for (int k = 1; k <= length(my_id); ++k)
        src.push_back(100.0f * my_id + k);

    std::vector<float> dst(std::size_t(total), -1.0f);
    gather_1d_real_tmp(src, first, last, dst);

    std::vector<float> expected(std::size_t(total), -1.0f);
    if (my_id == io_id)
        for (int r = 0; r < numprocs; ++r)
            for (int k = 1; k <= length(r); ++k)
                expected[std::size_t(firsts[std::size_t(r)] + k - 2)] = 100.0f * r + k;
    EXPECT_EQ(dst, expected);
    mpp_land_sync(); // the operation has no barrier of its own
}

TEST_F(Collectives, PointToPointCopies) {
    const int last = numprocs - 1;
    struct Route {
        int from, to;
    };
    for (const Route rt : {Route{last, 0}, Route{0, last}}) {
        SCOPED_TRACE(std::to_string(rt.from) + " to " + std::to_string(rt.to));
        float v = my_id == rt.from ? 2.5f : -float(my_id);
        const std::string own = std::string(1, 'x').append(std::to_string(my_id));
        std::string s = my_id == rt.from ? "a longer text" : own;
        mpp_comm_scalar_real(v, rt.from, rt.to);
        mpp_comm_scalar_char(s, rt.from, rt.to);
        const bool gets = my_id == rt.to || my_id == rt.from;
        EXPECT_EQ(v, gets ? 2.5f : -float(my_id));
        EXPECT_EQ(s, gets ? "a longer text" : own);
        mpp_land_sync();
    }
}

TEST_F(Collectives, CountBeyondTheArrayStopsEveryProcess) {
    // The same bad call on every process: each stops before any message.
    struct Case {
        const char *name;
        std::function<void()> call;
    };
    std::vector<int> i3(3);
    std::vector<float> f3(3);
    std::vector<double> d3(3);
    const std::vector<Case> cases = {
        {"mpp_land_bcast_int", [&] { mpp_land_bcast_int(4, i3); }},
        {"mpp_land_bcast_rd", [&] { mpp_land_bcast_rd(4, d3); }},
        {"sum_real1d", [&] { sum_real1d(f3, 5); }},
        {"gather_1d_real_tmp",
         [&] { gather_1d_real_tmp(std::span<const float>(f3).first(1), 1, 3, f3); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tavren::testing::CapturedMessages out;
        tavren::testing::expect_stop(c.call);
        EXPECT_NE(out.text().find(std::string("The job is stopped due to the fatal error. ") +
                                  c.name + ": "),
                  std::string::npos)
            << out.text();
        mpp_land_sync();
    }
}

} // namespace
