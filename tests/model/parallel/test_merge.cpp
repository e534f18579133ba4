// Channel-node gathers and spreads, lake merges and the node restart record,
// at every process count. Cases that name particular ranks give the ranks
// beyond their table neutral inputs and state the result per process count.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

class Merge : public ::testing::Test {
  protected:
    // The decomposition every test of the suite works on.
    void SetUp() override {
        int nx = 8, ny = 6;
        mpp_land_par_ini(1, nx, ny, 2);
    }
};

// Results for 1, 2, 3 and 4 processes; more processes hold neutral inputs, so
// they give the 4-process result.
template <class T> const T &for_count(const std::array<T, 4> &per_count) {
    return per_count[static_cast<std::size_t>(std::min(numprocs, 4) - 1)];
}

template <class T>
std::vector<T> row(const std::vector<std::vector<T>> &t, int r, const std::vector<T> &neutral) {
    return r < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(r)] : neutral;
}

// Equal, or both NaN.
bool same(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult same_values(const std::vector<float> &got,
                                       const std::vector<float> &want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t k = 0; k < got.size(); ++k)
        if (!same(got[k], want[k]))
            return ::testing::AssertionFailure()
                   << "element " << k + 1 << ": " << got[k] << " instead of " << want[k];
    return ::testing::AssertionSuccess();
}

// --- a channel network on the routing grid of the decomposition ---
// Every routing cell with (i + 3j) mod 4 = 0 is a node, numbered row by row
// from the southern row. Each process lists the nodes of its block, halo
// included (so nodes on block edges are listed by two processes, with the same
// value), then two entries that name no node: 0 and one past the network.
struct GridNetwork {
    int gnlinks = 0;
    std::vector<int> map; // this process's nodes
    int nlinks() const { return static_cast<int>(map.size()); }
};

bool is_node(int gi, int gj) {
    return (gi + 3 * gj) % 4 == 0;
}
float node_value(int g) {
    return 0.25f * static_cast<float>(g) + 1.0f;
}
int node_code(int g) {
    return 1000 + 7 * g;
}

GridNetwork grid_network() {
    GridNetwork net;
    std::vector<int> number(static_cast<std::size_t>(global_rt_nx * global_rt_ny), 0);
    for (int gj = 1; gj <= global_rt_ny; ++gj)
        for (int gi = 1; gi <= global_rt_nx; ++gi)
            if (is_node(gi, gj))
                number[static_cast<std::size_t>((gj - 1) * global_rt_nx + gi - 1)] = ++net.gnlinks;
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i) {
            const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
            if (is_node(gi, gj))
                net.map.push_back(
                    number[static_cast<std::size_t>((gj - 1) * global_rt_nx + gi - 1)]);
        }
    net.map.push_back(0);
    net.map.push_back(net.gnlinks + 1);
    return net;
}

bool names_node(int g, int gnlinks) {
    return g >= 1 && g <= gnlinks;
}

// Node values by the map; entries naming no node carry values that must not
// land anywhere.
std::vector<float> real_values(const GridNetwork &net) {
    std::vector<float> v;
    for (int g : net.map)
        v.push_back(names_node(g, net.gnlinks) ? node_value(g) : 5.0e6f);
    return v;
}
std::vector<int> int_values(const GridNetwork &net) {
    std::vector<int> v;
    for (int g : net.map)
        v.push_back(names_node(g, net.gnlinks) ? node_code(g) : -424242);
    return v;
}

constexpr float guard_real = 777.0f;
constexpr int guard_int = 777;
constexpr std::size_t guards = 2;

TEST_F(Merge, NodeGatherAndSpreadGiveTheWholeNetworkOnEveryProcessCount) {
    const GridNetwork net = grid_network();
    const auto gn = static_cast<std::size_t>(net.gnlinks);
    const bool io = my_id == io_id;

    mpp_chrt_nlinks_collect(net.nlinks());
    ASSERT_EQ(mpp_nlinks.size(), static_cast<std::size_t>(numprocs));
    for (int r = 0; r < numprocs; ++r)
        EXPECT_EQ(mpp_nlinks(r + 1) > 0, io && r != io_id) << "entry of rank " << r;

    // The whole-network arrays are followed by guard elements that no
    // gather may reach.
    std::vector<float> rbuf(gn, -1.0f);
    std::vector<int> ibuf(gn, -1);
    rbuf.insert(rbuf.end(), guards, guard_real);
    ibuf.insert(ibuf.end(), guards, guard_int);
    write_chanel_real(real_values(net), net.map, net.gnlinks, net.nlinks(),
                      std::span<float>(rbuf).first(gn));
    write_chanel_int(int_values(net), net.map, net.gnlinks, net.nlinks(),
                     std::span<int>(ibuf).first(gn));
    for (std::size_t k = 0; k < gn; ++k) {
        const int g = static_cast<int>(k) + 1;
        EXPECT_EQ(rbuf[k], io ? node_value(g) : -1.0f) << "real node " << g;
        EXPECT_EQ(ibuf[k], io ? node_code(g) : -1) << "integer node " << g;
    }
    for (std::size_t k = gn; k < gn + guards; ++k) {
        EXPECT_EQ(rbuf[k], guard_real) << "real guard " << k - gn + 1;
        EXPECT_EQ(ibuf[k], guard_int) << "integer guard " << k - gn + 1;
    }

    // Spreading the gathered arrays gives every process its nodes' values; the
    // entries naming no node and every element past nlinks become 0.
    std::vector<float> rown(net.map.size() + 1, 5.0f);
    std::vector<int> iown(net.map.size() + 1, 5);
    crt_stream_decomp(rown, net.nlinks(), std::span<float>(rbuf).first(gn), net.gnlinks, net.map);
    crt_decomp_int(iown, net.nlinks(), std::span<int>(ibuf).first(gn), net.gnlinks, net.map);
    for (std::size_t k = 0; k < gn; ++k) {
        const int g = static_cast<int>(k) + 1;
        EXPECT_EQ(rbuf[k], node_value(g)) << "broadcast real node " << g;
        EXPECT_EQ(ibuf[k], node_code(g)) << "broadcast integer node " << g;
    }
    for (std::size_t k = 0; k < rown.size(); ++k) {
        const int g = k < net.map.size() ? net.map[k] : 0;
        const bool node = names_node(g, net.gnlinks);
        EXPECT_EQ(rown[k], node ? node_value(g) : 0.0f) << "own real " << k + 1;
        EXPECT_EQ(iown[k], node ? node_code(g) : 0) << "own integer " << k + 1;
    }
}

// Rank r holds nodes 2r+1 and 2r+2 (values 10r+1, 10r+2) and the last node,
// which every holding rank maps (value 100+r): the highest holding rank wins.
struct Holding {
    std::vector<int> map;
    std::vector<float> values;
};

Holding holding_of(int r, bool holds) {
    if (!holds)
        return {};
    const int shared = 2 * numprocs + 1;
    return {{2 * r + 1, 2 * r + 2, shared},
            {10.0f * r + 1.0f, 10.0f * r + 2.0f, 100.0f + static_cast<float>(r)}};
}

TEST_F(Merge, AProcessWithoutNodesLeavesNoStrayMessages) {
    // Each case follows the one before it: a message sent but not received,
    // or received but not sent, would spoil the next gather or hang it.
    struct Case {
        const char *name;
        bool integer;
        bool last_rank_empty;
    };
    const std::vector<Case> cases = {
        {"real gather, last rank without nodes", false, true},
        {"integer gather, every rank with nodes", true, false},
        {"integer gather, last rank without nodes", true, true},
        {"real gather, every rank with nodes", false, false},
    };
    const int gnlinks = 2 * numprocs + 1;
    const int last = numprocs - 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto holds = [&](int r) { return !(c.last_rank_empty && r == last); };
        const Holding h = holding_of(my_id, holds(my_id));
        const int nlinks = static_cast<int>(h.map.size());
        mpp_chrt_nlinks_collect(nlinks);

        std::vector<float> want(static_cast<std::size_t>(gnlinks), -1.0f);
        for (int r = 0; r < numprocs; ++r) {
            const Holding hr = holding_of(r, holds(r));
            for (std::size_t k = 0; k < hr.map.size(); ++k)
                want[static_cast<std::size_t>(hr.map[k] - 1)] = hr.values[k];
        }

        // Spread back, a process without nodes keeps its array as it was.
        std::vector<float> want_own(3, 7.0f);
        for (std::size_t k = 0; k < h.map.size(); ++k)
            want_own[k] = want[static_cast<std::size_t>(h.map[k] - 1)];

        std::vector<float> got(static_cast<std::size_t>(gnlinks), -1.0f);
        std::vector<float> own(3, 7.0f);
        if (c.integer) {
            const std::vector<int> iv(h.values.begin(), h.values.end());
            std::vector<int> ig(got.size(), -1), iown(own.size(), 7);
            write_chanel_int(iv, h.map, gnlinks, nlinks, ig);
            crt_decomp_int(iown, nlinks, ig, gnlinks, h.map);
            got.assign(ig.begin(), ig.end());
            own.assign(iown.begin(), iown.end());
        } else {
            write_chanel_real(h.values, h.map, gnlinks, nlinks, got);
            crt_stream_decomp(own, nlinks, got, gnlinks, h.map);
        }
        // After the spread every process holds the I/O process's gather.
        EXPECT_EQ(got, want);
        EXPECT_EQ(own, want_own);
    }
}

TEST_F(Merge, SegmentGatherKeepsTheLargestValueOfAnIndex) {
    // The I/O process maps two nodes, 2.0 and 3.0, to index 2; every other
    // rank maps 2.5 to index 2 and 1 + rank to index 3. Index 1 is unmapped.
    const bool io = my_id == io_id;
    const std::vector<int> map = io ? std::vector<int>{2, 2} : std::vector<int>{2, 3};
    const std::vector<float> values =
        io ? std::vector<float>{2.0f, 3.0f} : std::vector<float>{2.5f, 1.0f + my_id};
    mpp_chrt_nlinks_collect(2);
    std::vector<float> global(3, 0.0f);
    write_chanel_real_segid(values, map, 3, 2, global);
    const float third = numprocs == 1 ? -9999.0f : static_cast<float>(numprocs);
    EXPECT_EQ(global,
              io ? (std::vector<float>{-9999.0f, 3.0f, third}) : std::vector<float>(3, -9999.0f));
}

TEST_F(Merge, NodeRestartRecordRoundTrip) {
    const GridNetwork net = grid_network();
    const auto gn = static_cast<std::size_t>(net.gnlinks);
    const bool io = my_id == io_id;
    std::FILE *unit = io ? std::tmpfile() : nullptr;
    // No ASSERT on one process before a collective call: the others would
    // wait for it. Without a file the write below stops the run.
    if (io) {
        EXPECT_NE(unit, nullptr);
    }

    mpp_chrt_nlinks_collect(net.nlinks());
    write_rst_crt_r(unit, real_values(net), net.map, net.gnlinks, net.nlinks());
    std::vector<float> want(gn);
    for (std::size_t k = 0; k < gn; ++k)
        want[k] = node_value(static_cast<int>(k) + 1);
    if (io && unit != nullptr) {
        // The record as it lies in the file: byte count, values, byte count.
        std::rewind(unit);
        std::int32_t head = 0, tail = 0;
        std::vector<float> body(gn);
        EXPECT_EQ(std::fread(&head, sizeof head, 1, unit), 1u);
        EXPECT_EQ(std::fread(body.data(), sizeof(float), gn, unit), gn);
        EXPECT_EQ(std::fread(&tail, sizeof tail, 1, unit), 1u);
        EXPECT_EQ(head, static_cast<std::int32_t>(gn * sizeof(float)));
        EXPECT_EQ(tail, head);
        EXPECT_EQ(body, want);
        std::rewind(unit);
    }
    std::vector<float> out(gn, -3.0f);
    read_rst_crt_r(unit, out, net.gnlinks);
    EXPECT_EQ(out, want);
    if (unit != nullptr)
        std::fclose(unit);
}

TEST_F(Merge, NodeRestartReadsThatFailLeaveEveryProcessUnchanged) {
    // Files written on the I/O process, then read with n = 3 once per entry of
    // `reads`; an empty entry means the read fails and the array stays.
    struct Case {
        const char *name;
        std::vector<std::vector<float>> records;
        bool cut_short; // the last record's values end before its byte count says
        std::vector<std::vector<float>> reads;
    };
    const std::vector<float> keep(3, -3.0f);
    const std::vector<Case> cases = {
        {"end of file", {}, false, {{}}},
        {"record shorter than n", {{1, 2}}, false, {{}}},
        {"record cut off by the end of the file", {{1, 2, 3}}, true, {{}}},
        {"longer record, rest skipped", {{1, 2, 3, 4}, {5, 6, 7}}, false, {{1, 2, 3}, {5, 6, 7}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE *unit = nullptr;
        if (my_id == io_id) {
            unit = std::tmpfile();
            EXPECT_NE(unit, nullptr);
            for (std::size_t r = 0; unit != nullptr && r < c.records.size(); ++r) {
                const auto &v = c.records[r];
                const auto bytes = static_cast<std::int32_t>(v.size() * sizeof(float));
                const bool cut = c.cut_short && r + 1 == c.records.size();
                std::fwrite(&bytes, sizeof bytes, 1, unit);
                std::fwrite(v.data(), sizeof(float), cut ? v.size() - 1 : v.size(), unit);
                if (!cut)
                    std::fwrite(&bytes, sizeof bytes, 1, unit);
            }
            if (unit != nullptr)
                std::rewind(unit);
        }
        std::vector<float> out = keep;
        for (const auto &want : c.reads) {
            read_rst_crt_r(unit, out, 3);
            EXPECT_EQ(out, want.empty() ? keep : want);
        }
        if (unit != nullptr)
            std::fclose(unit);
    }
}

TEST_F(Merge, LakeMergesFollowTheirRules) {
    // updatelake_seqint: reference (0, 0, 0).
    {
        const std::vector<std::vector<int>> lists = {{5, 0, 0}, {0, 7, 0}, {0, 8, 9}};
        std::vector<int> a = row(lists, my_id, {0, 0, 0});
        const std::vector<int> reference = {0, 0, 0};
        updatelake_seqint(a, 3, reference);
        const std::array<std::vector<int>, 4> want = {{{5, 0, 0}, {5, 7, 0}, {5, 8, 9}, {5, 8, 9}}};
        EXPECT_EQ(a, for_count(want)) << "updatelake_seqint";
    }
    // updatelake_seq: reference 1.0; lake 2 gets a NaN from rank 2, lake 3 a
    // value from rank 1 against a NaN reference.
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::vector<float> reference = {1.0f, 1.0f, nan};
        const std::vector<std::vector<float>> lists = {
            {1.0f, 1.0f, 4.0f}, {2.0f, 2.0f, 4.0f}, {1.0f, nan, nan}};
        std::vector<float> a = row(lists, my_id, {1.0f, 1.0f, nan});
        updatelake_seq(a, 3, reference);
        // A NaN reference makes every copy count as a change, so the highest
        // rank's NaN wins there too.
        const std::array<std::vector<float>, 4> want = {
            {{1.0f, 1.0f, 4.0f}, {2.0f, 2.0f, 4.0f}, {2.0f, nan, nan}, {2.0f, nan, nan}}};
        EXPECT_TRUE(same_values(a, for_count(want))) << "updatelake_seq";
    }
    // updatelake_grid: the I/O process's own mask is not consulted.
    {
        const std::vector<std::vector<float>> lists = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}};
        const std::vector<std::vector<int>> masks = {{1, 1}, {1, 0}, {0, 1}};
        std::vector<float> a = row(lists, my_id, {-1.0f, -1.0f});
        const std::vector<int> mine = row(masks, my_id, {0, 0});
        std::vector<int> mask = mine;
        updatelake_grid(a, 2, mask);
        const std::array<std::vector<float>, 4> want = {
            {{1.0f, 2.0f}, {3.0f, 2.0f}, {3.0f, 6.0f}, {3.0f, 6.0f}}};
        EXPECT_EQ(a, for_count(want)) << "updatelake_grid";
        EXPECT_EQ(mask, mine) << "updatelake_grid mask";
    }
    // match1dlake, marker -1. Lake 1: reports 5 and 7 meet. Lake 2: 5 and 0.
    // Lake 3: rank 3 reports the marker. Lake 4: a report meets the I/O
    // process's own positive value.
    {
        const std::vector<std::vector<int>> lists = {
            {0, 0, 4, 3}, {5, 5, 0, 6}, {7, 0, 0, 0}, {0, 0, -1, 0}};
        std::vector<int> a = row(lists, my_id, {0, 0, 0, 0});
        match1dlake(a, 4, -1);
        const std::array<std::vector<int>, 4> want = {
            {{0, 0, 4, 3}, {5, 5, 4, -1}, {-1, 5, 4, -1}, {-1, 5, -1, -1}}};
        EXPECT_EQ(a, for_count(want)) << "match1dlake";
    }
    // Nothing happens for n < 1, not even a message.
    {
        std::vector<int> a = {my_id + 1};
        updatelake_seqint(a, 0, a);
        match1dlake(a, 0, -1);
        EXPECT_EQ(a, (std::vector<int>{my_id + 1}));
    }
}

TEST_F(Merge, LakeGatherTakesEachSendersValueAtTheLakesOwnPosition) {
    // Four lakes. Rank 1 names lake 2 at position 4: its value at position 2
    // counts. Rank 2 names lake 3, and also 5 and 0, which name no lake.
    // Indices of -99 or less mark lakes a rank does not hold.
    const std::vector<std::vector<int>> indexes = {
        {1, 2, 3, 4}, {-99, -99, -100, 2}, {5, -99, 0, 3}};
    const std::vector<std::vector<float>> values = {
        {1.0f, 2.0f, 3.0f, 4.0f}, {-5.0f, 20.0f, -5.0f, 40.0f}, {50.0f, -5.0f, 33.0f, -5.0f}};
    const std::vector<int> index = row(indexes, my_id, {-99, -99, -99, -100});
    const std::vector<float> mine = row(values, my_id, {999.0f, 999.0f, 999.0f, 999.0f});
    // A guard after the four lakes, which index 5 must not reach.
    std::vector<float> buf = mine;
    buf.push_back(guard_real);
    write_lake_real(std::span<float>(buf).first(4), index, 4);
    const std::array<std::vector<float>, 4> want = {{{1.0f, 2.0f, 3.0f, 4.0f},
                                                     {1.0f, 20.0f, 3.0f, 4.0f},
                                                     {1.0f, 20.0f, 33.0f, 4.0f},
                                                     {1.0f, 20.0f, 33.0f, 4.0f}}};
    std::vector<float> expect = my_id == io_id ? for_count(want) : mine;
    expect.push_back(guard_real);
    EXPECT_EQ(buf, expect);
}

std::string stop_text(const char *who) {
    return std::string("The job is stopped due to the fatal error. ") + who + ": ";
}

TEST_F(Merge, ArraysShorterThanTheirCountsStopEveryProcess) {
    // The same bad call on every process: each stops before any message.
    struct Case {
        const char *name;
        std::function<void()> call;
    };
    std::vector<float> f2(2), f3(3);
    std::vector<int> i2(2), i3(3);
    mpp_chrt_nlinks_collect(3);
    const std::vector<Case> cases = {
        {"write_chanel_real", [&] { write_chanel_real(f2, i3, 3, 3, f3); }},
        {"write_chanel_int", [&] { write_chanel_int(i3, i2, 3, 3, i3); }},
        {"crt_stream_decomp", [&] { crt_stream_decomp(f3, 3, f2, 3, i3); }},
        {"crt_decomp_int", [&] { crt_decomp_int(i2, 3, i3, 3, i3); }},
        {"read_rst_crt_r", [&] { read_rst_crt_r(nullptr, f2, 3); }},
        {"write_lake_real", [&] { write_lake_real(f3, i2, 3); }},
        {"updatelake_seq", [&] { updatelake_seq(f3, 3, f2); }},
        {"updatelake_grid", [&] { updatelake_grid(f3, 3, i2); }},
        {"match1dlake", [&] { match1dlake(i2, 3, -1); }},
        {"write_rst_crt_r",
         [&] {
             mpp_nlinks.deallocate();
             write_rst_crt_r(nullptr, f3, i3, 3, 3);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tavren::testing::CapturedMessages out;
        tavren::testing::expect_stop(c.call);
        EXPECT_NE(out.text().find(stop_text(c.name)), std::string::npos) << out.text();
        mpp_land_sync();
    }
}

TEST_F(Merge, IoProcessStopsAfterTakingEveryMessage) {
    // Only the I/O process can see these faults; it stops once the exchange
    // is complete, so the other processes have left the call normally.
    struct Case {
        const char *name;
        const char *text;
        std::function<void()> call;
    };
    const bool io = my_id == io_id;
    const std::vector<int> map = {1, 2};
    const std::vector<float> values = {1.0f, 2.0f};
    std::vector<float> short_global(io ? 1 : 0, -1.0f);
    const std::vector<Case> cases = {
        {"write_chanel_real", "the whole-network array has 1 elements",
         [&] { write_chanel_real(values, map, 2, 2, short_global); }},
        {"write_rst_crt_r", "the restart file is not open",
         [&] { write_rst_crt_r(nullptr, values, map, 2, 2); }},
    };
    mpp_chrt_nlinks_collect(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tavren::testing::CapturedMessages out;
        if (io) {
            tavren::testing::expect_stop(c.call);
        } else {
            tavren::ThrowOnStop hook; // a stop here fails the test instead of ending the run
            EXPECT_NO_THROW(c.call());
        }
        if (io) {
            EXPECT_NE(out.text().find(stop_text(c.name) + c.text), std::string::npos) << out.text();
        }
        mpp_land_sync();
    }
    // The short array took what fitted and nothing beyond it.
    if (io) {
        EXPECT_EQ(short_global, (std::vector<float>{1.0f}));
    }
}

} // namespace
