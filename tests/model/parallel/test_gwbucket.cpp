// Groundwater buckets over the processes: count registration, gathers onto the
// I/O process, distribution of a global array and sums over shared buckets.
// Every case runs at every process count, including processes without
// buckets; expected values are worked out from the per-rank bucket lists.
#include <gtest/gtest.h>

#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

using namespace module_mpp_GWBUCKET;
using module_mpp_land::io_id;
using module_mpp_land::my_id;

namespace {

int nprocs() {
    return module_mpp_land::numprocs;
}

using CapturedMessages = tavren::testing::CapturedMessages;

class Buckets : public ::testing::Test {
  protected:
};

// One rank's local bucket list: global indices and values.
struct Local {
    std::vector<int> idx;
    std::vector<double> v;
};

// A scenario: ng global buckets and the list of each rank (ranks beyond the
// table hold rest).
struct Scenario {
    const char *name;
    int ng;
    std::vector<Local> ranks;
    Local rest;
    const Local &of(int r) const {
        return r < static_cast<int>(ranks.size()) ? ranks[static_cast<std::size_t>(r)] : rest;
    }
};

const std::vector<Scenario> scenarios = {
    // Rank 1 holds no bucket; rank 0 lists bucket 1 twice (the later entry is
    // its value); buckets 4 and 5 are nobody's.
    {"several ranks, one without buckets",
     6,
     {{{1, 3, 6, 1}, {1.5, 3.5, 6.5, 9.0}},
      {{}, {}},
      {{3, 2}, {30.0, 20.0}},
      {{6, 3}, {60.0, 31.0}}},
     {{2}, {200.0}}},
    // One bucket on two processes with 2.0 and 3.0: 5.0 on both.
    {"a bucket shared by two processes", 5, {{{5}, {2.0}}, {{5}, {3.0}}}, {{}, {}}},
};

// Each test starts before any count is registered (the module reset).
TEST_F(Buckets, GatherBeforeRegistrationStopsEveryProcess) {
    std::vector<float> v = {1.0f}, g(3, 0.0f);
    std::vector<int> idx = {1}, iv = {1}, ig(3, 0);
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"gw_write_io_real", [&] { gw_write_io_real(1, v, idx, g); }},
        {"gw_write_io_int", [&] { gw_write_io_int(1, iv, idx, ig); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        CapturedMessages msgs;
        tavren::testing::expect_stop(call);
        EXPECT_NE(msgs.os.str().find("FATAL ERROR: mpp_GWBUCKET not initialized."),
                  std::string::npos)
            << msgs.os.str();
    }
}

TEST_F(Buckets, CountsGathersDistributionAndSums) {
    int largest = 0; // the registered maximum is never lowered
    for (const auto &s : scenarios) {
        SCOPED_TRACE(s.name);
        const Local &mine = s.of(my_id);
        const int n = static_cast<int>(mine.idx.size());

        collectSizeInd(n);
        EXPECT_EQ(gw_ini, 99);
        for (int r = 0; r < nprocs(); ++r) {
            const int count = static_cast<int>(s.of(r).idx.size());
            if (my_id == io_id)
                largest = std::max(largest, count);
            EXPECT_EQ(sizeInd(r + 1), my_id == io_id ? count : 0) << "rank " << r;
        }
        EXPECT_EQ(maxSizeInd, my_id == io_id ? largest : 0);

        // Gathers: rank by rank, entry by entry, the last value written stands.
        std::vector<float> want_g(static_cast<std::size_t>(s.ng), 0.0f);
        for (int r = 0; r < nprocs(); ++r)
            for (std::size_t k = 0; k < s.of(r).idx.size(); ++k)
                want_g[static_cast<std::size_t>(s.of(r).idx[k] - 1)] =
                    static_cast<float>(s.of(r).v[k]);
        std::vector<float> v(mine.v.begin(), mine.v.end());
        std::vector<int> iv(mine.v.begin(), mine.v.end());
        std::vector<float> g(static_cast<std::size_t>(s.ng), -1.0f);
        std::vector<int> ig(g.size(), -1);
        gw_write_io_real(n, v, mine.idx, g);
        gw_write_io_int(n, iv, mine.idx, ig);
        if (my_id == io_id) {
            EXPECT_EQ(g, want_g);
            EXPECT_EQ(ig, std::vector<int>(want_g.begin(), want_g.end()));
        } else {
            EXPECT_EQ(g, std::vector<float>(g.size(), -1.0f));
        }

        // Distribution of the I/O process's global array; l is cleared beyond
        // the list, and a process without buckets takes part all the same.
        std::vector<float> global(static_cast<std::size_t>(s.ng));
        for (int b = 1; b <= s.ng; ++b)
            global[static_cast<std::size_t>(b - 1)] = my_id == io_id ? 10.0f * b : -1.0f;
        std::vector<float> l(mine.idx.size() + 1, -2.0f);
        gw_decompose_real(s.ng, n, mine.idx, global, l);
        for (std::size_t k = 0; k < mine.idx.size(); ++k)
            EXPECT_EQ(l[k], 10.0f * mine.idx[k]) << k;
        EXPECT_EQ(l.back(), 0.0f);

        // Sums: each rank's value per bucket (its later entry), summed in rank
        // order in 8-byte reals.
        std::vector<double> sum(static_cast<std::size_t>(s.ng), 0.0);
        for (int r = 0; r < nprocs(); ++r) {
            std::vector<double> own(sum.size(), 0.0);
            for (std::size_t k = 0; k < s.of(r).idx.size(); ++k)
                own[static_cast<std::size_t>(s.of(r).idx[k] - 1)] = s.of(r).v[k];
            for (std::size_t b = 0; b < sum.size(); ++b)
                sum[b] += own[b];
        }
        std::vector<double> dv = mine.v;
        gw_sum_real(dv, n, s.ng, mine.idx);
        for (std::size_t k = 0; k < mine.idx.size(); ++k)
            EXPECT_EQ(dv[k], sum[static_cast<std::size_t>(mine.idx[k] - 1)]) << k;
        if (s.ng == 5 && nprocs() >= 2 && my_id <= 1) {
            EXPECT_EQ(dv[0], 5.0);
        }
    }

    gwbucket_ini();
    EXPECT_EQ(std::count(sizeInd.begin(), sizeInd.end(), 0), nprocs());
    EXPECT_EQ(maxSizeInd, 0);
}

// A global index outside the global list stops the run on the process that
// holds it, before any element is read or written. Every process passes the
// same bad list here.
TEST_F(Buckets, IndexOutsideTheGlobalListStops) {
    collectSizeInd(1);
    const std::vector<int> bad = {7};
    std::vector<float> l(1), g(6, 0.0f);
    std::vector<double> v(1, 1.0);
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"gw_decompose_real", [&] { gw_decompose_real(6, 1, bad, g, l); }},
        {"gw_sum_real", [&] { gw_sum_real(v, 1, 6, bad); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        CapturedMessages msgs;
        tavren::testing::expect_stop(call);
        EXPECT_NE(msgs.os.str().find(std::string(name) +
                                     ": bucket index 7 outside the global list of 6 buckets"),
                  std::string::npos)
            << msgs.os.str();
    }
}

// Another rank's index outside the global array is seen on the I/O process,
// which stops once every rank's pairs have been taken in; the other ranks
// leave the gather normally and no message is left behind.
TEST_F(Buckets, GatherStopsOnTheIoProcessAfterTakingEveryMessage) {
    collectSizeInd(1);
    const int culprit = nprocs() > 1 ? 1 : 0;
    const std::vector<int> idx = {my_id == culprit ? 9 : 2};
    const std::vector<float> v = {1.0f};
    std::vector<float> g(6, 0.0f);
    {
        tavren::ThrowOnStop hook;
        CapturedMessages msgs;
        if (my_id == io_id) {
            EXPECT_THROW(gw_write_io_real(1, v, idx, g), tavren::FatalStop);
            EXPECT_NE(msgs.os.str().find("gw_write_io_real: bucket index 9 outside the global "
                                         "list of 6 buckets"),
                      std::string::npos)
                << msgs.os.str();
        } else {
            EXPECT_NO_THROW(gw_write_io_real(1, v, idx, g));
        }
    }
    // The next gather pairs up as it should.
    const std::vector<int> good = {1 + my_id % 6};
    gw_write_io_real(1, v, good, g);
    if (my_id == io_id) {
        EXPECT_EQ(g[0], 1.0f);
    }
    module_mpp_land::mpp_land_sync();
}

} // namespace
