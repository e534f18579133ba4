// The reach list over the processes: partition, scatters and gathers, the
// whole-list fetches, list split and dealing out, accumulation into reaches
// of other processes and the identifier lookups. Every case runs at every
// process count; expectations that depend on the count say so.
#include <gtest/gtest.h>

#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

using namespace module_mpp_ReachLS;
using module_mpp_land::io_id;
using module_mpp_land::my_id;

namespace {

int nprocs() {
    return module_mpp_land::numprocs;
}
bool at_io() {
    return my_id == io_id;
}

struct Block {
    int length, first, last;
};

Block partition(int total) {
    Block b{};
    reachls_ini(total, b.length, b.first, b.last);
    return b;
}

// Captures the message stream for the scope of a fatal-path check.
using CapturedMessages = tavren::testing::CapturedMessages;

class ReachListBeforePartition : public ::testing::Test {
  protected:
};

class ReachList : public ::testing::Test {
  protected:
};

// Each test starts before any partition exists (the module reset).
TEST_F(ReachListBeforePartition, OperationsOnTheListStopEveryProcess) {
    std::vector<float> r(4, 0.0f);
    std::vector<int> i(4, 0);
    std::vector<double> d(4, 0.0);
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"reachls_decompreal", [&] { reachls_decompreal(r, r); }},
        {"reachls_wint", [&] { reachls_wint(i, i); }},
        {"gbcastreal", [&] { gbcastreal(r, r); }},
        {"getlocalindx", [&] { getlocalindx(4, i, i); }},
        {"updatelinkv8_mem", [&] { updatelinkv8_mem(d, r); }},
        {"tonode2rsl", [&] { tonode2rsl(i, i, 1, 4, 1, i, -999); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        CapturedMessages msgs;
        tavren::testing::expect_stop(call);
        EXPECT_NE(msgs.os.str().find(std::string(name) +
                                     ": the reach list has not been partitioned (reachls_ini "
                                     "has not run)"),
                  std::string::npos)
            << msgs.os.str();
    }
}

// The list split needs no partition: it takes the communicator's size.
TEST_F(ReachListBeforePartition, ListSplitWorksWithoutThePartition) {
    const std::vector<int> list = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    tavren::Array1<int> part;
    int length = -1;
    com_decomp1dint(list, 10, part, length);
    const int base = 10 / nprocs(), rem = 10 % nprocs();
    EXPECT_EQ(length, my_id < rem ? base + 1 : base);
}

TEST_F(ReachList, PartitionPutsTheRemainderOnRanksOneToRem) {
    // Block lengths by process count (index np - 1).
    struct Case {
        int total;
        std::vector<std::vector<int>> lengths;
    };
    const std::vector<Case> cases = {
        {10, {{10}, {5, 5}, {3, 4, 3}, {2, 3, 3, 2}, {2, 2, 2, 2, 2}}},
        {3, {{3}, {1, 2}, {1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1, 0}}},
        {0, {{0}, {0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("total " + std::to_string(c.total));
        const Block b = partition(c.total);
        ASSERT_LE(nprocs(), static_cast<int>(c.lengths.size())) << "no table for this count";
        const auto &len = c.lengths[static_cast<std::size_t>(nprocs() - 1)];
        int next = 1, longest = 0;
        for (int r = 0; r < nprocs(); ++r) {
            const int n = len[static_cast<std::size_t>(r)];
            EXPECT_EQ(alinksl(r + 1), n) << "rank " << r;
            EXPECT_EQ(linkls_s(r + 1), next) << "rank " << r;
            EXPECT_EQ(linkls_e(r + 1), next + n - 1) << "rank " << r;
            EXPECT_EQ(toind(r + 1), -1);
            next += n;
            longest = std::max(longest, n);
        }
        EXPECT_EQ(b.length, alinksl(my_id + 1));
        EXPECT_EQ(b.first, linkls_s(my_id + 1));
        EXPECT_EQ(b.last, linkls_e(my_id + 1));
        EXPECT_EQ(l_nlinksl, b.length);
        EXPECT_EQ(max_nlinksl, longest);
        EXPECT_EQ(gnlinksl, c.total);
    }
    // The two worked examples, block by block as (first, last).
    if (nprocs() == 4) {
        partition(10);
        EXPECT_EQ(std::vector<int>(linkls_s.begin(), linkls_s.end()),
                  (std::vector<int>{1, 3, 6, 9}));
        EXPECT_EQ(std::vector<int>(linkls_e.begin(), linkls_e.end()),
                  (std::vector<int>{2, 5, 8, 10}));
    }
    if (nprocs() == 5) {
        partition(3);
        EXPECT_EQ(std::vector<int>(linkls_s.begin(), linkls_s.end()),
                  (std::vector<int>{1, 1, 2, 3, 4}));
        EXPECT_EQ(std::vector<int>(linkls_e.begin(), linkls_e.end()),
                  (std::vector<int>{0, 1, 2, 3, 3}));
    }
}

// Scatter, then gather back, for real, integer and text arrays. A local array
// one element longer than the block shows that nothing beyond it is touched,
// and a process with an empty block keeps its whole local array.
TEST_F(ReachList, ScattersAndGathersRoundTripWithEmptyBlocks) {
    for (int total : {10, 3, 0}) {
        SCOPED_TRACE("total " + std::to_string(total));
        const Block b = partition(total);
        const std::size_t gsize = at_io() ? static_cast<std::size_t>(total) : 1;
        const auto real_of = [](int m) { return 0.5f + static_cast<float>(m); };
        const auto int_of = [](int m) { return 100 + m; };
        const auto text_of = [](int m) { return std::to_string(m).insert(0, 1, 'r'); };
        std::vector<float> greal(gsize, -7.0f);
        std::vector<int> gint(gsize, -7);
        std::vector<std::string> gtext(gsize, "zz");
        if (at_io())
            for (int m = 1; m <= total; ++m) {
                greal[static_cast<std::size_t>(m - 1)] = real_of(m);
                gint[static_cast<std::size_t>(m - 1)] = int_of(m);
                gtext[static_cast<std::size_t>(m - 1)] = text_of(m);
            }

        const std::size_t lsize = static_cast<std::size_t>(b.length) + 1;
        std::vector<float> lreal(lsize, -1.0f);
        std::vector<int> lint(lsize, -1);
        std::vector<std::string> ltext(lsize, "------");
        reachls_decompreal(greal, lreal);
        reachls_decompint(gint, lint);
        reachls_decompchar(gtext, ltext, 4);
        for (int k = 0; k < b.length; ++k) {
            const int m = b.first + k;
            EXPECT_EQ(lreal[static_cast<std::size_t>(k)], real_of(m));
            EXPECT_EQ(lint[static_cast<std::size_t>(k)], int_of(m));
            EXPECT_EQ(ltext[static_cast<std::size_t>(k)], tavren::fit_text(text_of(m), 4));
        }
        EXPECT_EQ(lreal.back(), -1.0f);
        EXPECT_EQ(lint.back(), -1);
        EXPECT_EQ(ltext.back(), "------");

        // Gathers clear every process's global first; the text gather does not.
        std::vector<float> back_real(gsize, 9.0f);
        std::vector<int> back_int(gsize, 9);
        std::vector<std::string> back_text(gsize, "zz");
        reachls_wreal(lreal, back_real);
        reachls_wint(lint, back_int);
        reachls_wchar(ltext, back_text, 4);
        if (at_io()) {
            EXPECT_EQ(back_real, greal);
            EXPECT_EQ(back_int, gint);
            for (int m = 1; m <= total; ++m)
                EXPECT_EQ(back_text[static_cast<std::size_t>(m - 1)],
                          tavren::fit_text(text_of(m), 4));
        } else {
            EXPECT_EQ(back_real, std::vector<float>(gsize, 0.0f));
            EXPECT_EQ(back_int, std::vector<int>(gsize, 0));
            EXPECT_EQ(back_text, std::vector<std::string>(gsize, "zz"));
        }

        // Explicit-length gathers clear global(1..gnsize) only, on every process.
        const std::size_t g2 = static_cast<std::size_t>(total) + 2;
        std::vector<float> w2real(g2, 9.0f);
        std::vector<int> w2int(g2, 9);
        reachls_wreal2(lreal, w2real, b.length, total + 1);
        reachls_wint2(lint, w2int, b.length, total + 1);
        for (int m = 1; m <= total + 2; ++m) {
            const std::size_t e = static_cast<std::size_t>(m - 1);
            const float want_real =
                m > total + 1 ? 9.0f : (at_io() && m <= total ? real_of(m) : 0.0f);
            const int want_int = m > total + 1 ? 9 : (at_io() && m <= total ? int_of(m) : 0);
            EXPECT_EQ(w2real[e], want_real) << "reach " << m;
            EXPECT_EQ(w2int[e], want_int) << "reach " << m;
        }
    }
}

// Whole list on every process, and the indexed fetch in both forms: each
// process asks for its own indices (rank 1 for none), and out is zero beyond
// them.
TEST_F(ReachList, WholeListAndIndexedFetchReachEveryProcess) {
    for (int total : {10, 3}) {
        SCOPED_TRACE("total " + std::to_string(total));
        const Block b = partition(total);
        const auto value_of = [](int m) { return 0.25f * static_cast<float>(m) - 1.0f; };
        std::vector<float> lreal(static_cast<std::size_t>(b.length));
        std::vector<int> lint(static_cast<std::size_t>(b.length));
        for (int k = 0; k < b.length; ++k) {
            lreal[static_cast<std::size_t>(k)] = value_of(b.first + k);
            lint[static_cast<std::size_t>(k)] = 7 * (b.first + k);
        }
        std::vector<float> greal(static_cast<std::size_t>(total), -3.0f);
        std::vector<int> gint(static_cast<std::size_t>(total), -3);
        gbcastreal(lreal, greal);
        gbcastint(lint, gint);
        for (int m = 1; m <= total; ++m) {
            EXPECT_EQ(greal[static_cast<std::size_t>(m - 1)], value_of(m));
            EXPECT_EQ(gint[static_cast<std::size_t>(m - 1)], 7 * m);
        }

        const std::vector<int> wanted =
            my_id == 1 ? std::vector<int>{}
                       : std::vector<int>{total, 1, 1 + (3 * my_id) % total, total};
        using Fetch =
            void (*)(std::span<const int>, int, std::span<const float>, int, std::span<float>);
        for (const auto &[name, fetch] : std::vector<std::pair<const char *, Fetch>>{
                 {"gbcastreal2", gbcastreal2}, {"gbcastreal2_old", gbcastreal2_old}}) {
            SCOPED_TRACE(name);
            std::vector<float> out(wanted.size() + 2, -5.0f);
            fetch(wanted, static_cast<int>(wanted.size()), lreal, b.length, out);
            for (std::size_t k = 0; k < out.size(); ++k)
                EXPECT_EQ(out[k], k < wanted.size() ? value_of(wanted[k]) : 0.0f) << k;
        }
    }
}

// List split by the second rule (ranks 0..rem-1 take one more) and back.
TEST_F(ReachList, ListSplitAndReassembly) {
    partition(10);
    struct Case {
        int n;
        std::vector<std::vector<int>> parts; // by process count
    };
    const std::vector<Case> cases = {
        {10, {{10}, {5, 5}, {4, 3, 3}, {3, 3, 2, 2}, {2, 2, 2, 2, 2}}},
        {2, {{2}, {1, 1}, {1, 1, 0}, {1, 1, 0, 0}, {1, 1, 0, 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        const auto &parts = c.parts[static_cast<std::size_t>(nprocs() - 1)];
        std::vector<int> list(static_cast<std::size_t>(c.n));
        for (int e = 1; e <= c.n; ++e)
            list[static_cast<std::size_t>(e - 1)] = 1000 + e;
        tavren::Array1<int> part;
        int length = -1;
        com_decomp1dint(list, c.n, part, length);
        const int mine = parts[static_cast<std::size_t>(my_id)];
        int offset = 0;
        for (int r = 0; r < my_id; ++r)
            offset += parts[static_cast<std::size_t>(r)];
        EXPECT_EQ(length, mine);
        EXPECT_EQ(part.allocated(), mine > 0);
        for (int k = 1; k <= mine; ++k)
            EXPECT_EQ(part(k), 1000 + offset + k);

        std::vector<int> back(static_cast<std::size_t>(c.n), 0);
        int written = -3;
        com_write1dint(part, written, back, c.n);
        if (at_io())
            EXPECT_EQ(back, list);
        else
            EXPECT_EQ(written, mine);
    }
}

// Entries dealt out to the rank their destination names, in input order.
TEST_F(ReachList, DealingOutByDestination) {
    partition(10);
    const int np = nprocs();
    // destination(k) = rank + 1, 0 = dropped; the worked example on 2 processes.
    std::vector<int> dest;
    if (np == 2)
        dest = {2, 1, 2, 0};
    else
        for (int k = 1; k <= 9; ++k)
            dest.push_back(k % (np + 1));
    std::vector<int> counts(static_cast<std::size_t>(np), 0),
        starts(static_cast<std::size_t>(np), 1);
    for (int p : dest)
        if (p > 0)
            ++counts[static_cast<std::size_t>(p - 1)];
    for (int r = 1; r < np; ++r)
        starts[static_cast<std::size_t>(r)] =
            starts[static_cast<std::size_t>(r - 1)] + counts[static_cast<std::size_t>(r - 1)];
    std::vector<int> ivals;
    std::vector<double> dvals;
    for (std::size_t k = 0; k < dest.size(); ++k) {
        ivals.push_back(10 * static_cast<int>(k + 1));
        dvals.push_back(0.5 + static_cast<double>(k));
    }
    std::vector<int> iwant;
    std::vector<double> dwant;
    for (std::size_t k = 0; k < dest.size(); ++k)
        if (dest[k] == my_id + 1) {
            iwant.push_back(ivals[k]);
            dwant.push_back(dvals[k]);
        }
    if (np == 2) {
        const std::vector<int> example =
            my_id == 0 ? std::vector<int>{20} : std::vector<int>{10, 30};
        EXPECT_EQ(iwant, example);
    }

    const int n = static_cast<int>(dest.size());
    std::vector<int> iout(iwant.size(), -1);
    std::vector<double> dout(dwant.size(), -1.0);
    pack_decomp_int(ivals, n, dest, counts, starts, iout);
    pack_decomp_real8(dvals, n, dest, counts, starts, dout);
    EXPECT_EQ(iout, iwant);
    EXPECT_EQ(dout, dwant);
}

// A reach table whose identifiers repeat (10 at reaches 2 and 4): the first
// reach holding an identifier is its index; an unknown identifier gives 0 and
// one note on the message stream.
TEST_F(ReachList, LocalIndexTakesTheFirstMatch) {
    const std::vector<int> table = {40, 10, 30, 10, 20, 50, 60};
    const Block b = partition(static_cast<int>(table.size()));
    std::vector<int> ids(static_cast<std::size_t>(b.length));
    reachls_decompint(table, ids);

    struct Entry {
        int id, index;
    };
    const std::vector<Entry> entries = {{10, 2}, {99, 0}, {50, 6}, {40, 1},
                                        {60, 7}, {20, 5}, {30, 3}};
    // Each rank lists four of them, starting at its own place.
    std::vector<int> list;
    std::vector<int> want;
    for (std::size_t j = 0; j < 4; ++j) {
        const auto &e = entries[(static_cast<std::size_t>(my_id) + j) % entries.size()];
        list.push_back(e.id);
        want.push_back(e.index);
    }
    CapturedMessages msgs;
    getlocalindx(static_cast<int>(table.size()), ids, list);
    EXPECT_EQ(llinklen, 4);
    EXPECT_EQ(std::vector<int>(llinkidindx.begin(), llinkidindx.end()), want);
    const bool has_unknown = std::count(want.begin(), want.end(), 0) > 0;
    EXPECT_EQ(msgs.os.str().find("1 of 4 reach identifiers of the contribution list are not in "
                                 "the reach table") != std::string::npos,
              has_unknown)
        << msgs.os.str();
}

// Contributions of every process summed into the owners' reaches, by the four
// forms. Reach 2: 2^24 from the I/O process and 1.0 from ranks 1 and 2, which
// only 8-byte sums keep. Reach 4: named by every rank. Reach 3: by the last
// rank only. Reach 1: by nobody. Identifier 99 is not in the table: its value
// has nowhere to go and must be left out.
TEST_F(ReachList, AccumulationSumsInRankOrder) {
    const std::vector<int> table = {1, 2, 3, 4};
    const Block b = partition(4);
    std::vector<int> ids(static_cast<std::size_t>(b.length));
    reachls_decompint(table, ids);

    const int np = nprocs();
    const double big = 16777216.0; // 2^24
    const auto value = [&](int rank, int id) {
        switch (id) {
        case 4:
            return 0.1 * (rank + 1);
        case 2:
            return rank == 0 ? big : 1.0;
        case 3:
            return 7.25;
        default:
            return 1000.0;
        }
    };
    const auto list_of = [&](int rank) {
        std::vector<int> l = {4};
        if (rank <= 2)
            l.push_back(2);
        if (rank == np - 1)
            l.push_back(3);
        if (rank % 2 == 0)
            l.push_back(99);
        return l;
    };
    const auto list = list_of(my_id);
    {
        CapturedMessages quiet; // the note on identifier 99
        getlocalindx(4, ids, list);
    }
    std::vector<double> c8;
    std::vector<float> c4;
    for (int id : list) {
        c8.push_back(value(my_id, id));
        c4.push_back(static_cast<float>(value(my_id, id)));
    }

    // Expected sums, added in rank order in the form's precision.
    double s8_4 = 0.0;
    float s4_4 = 0.0f;
    for (int r = 0; r < np; ++r) {
        s8_4 += value(r, 4);
        s4_4 += static_cast<float>(value(r, 4));
    }
    const double s8_2 = big + std::min(np - 1, 2);
    const std::vector<float> want8 = {0.0f, static_cast<float>(s8_2), 7.25f,
                                      static_cast<float>(s8_4)};
    const std::vector<float> want4 = {0.0f, static_cast<float>(big), 7.25f, s4_4};
    if (np >= 3) {
        EXPECT_EQ(want8[1], 16777218.0f);
    }

    struct Form {
        const char *name;
        std::function<void(std::span<float>)> run;
        const std::vector<float> &want;
    };
    const std::vector<Form> forms = {
        {"updatelinkv8_mem", [&](std::span<float> o) { updatelinkv8_mem(c8, o); }, want8},
        {"updatelinkv8", [&](std::span<float> o) { updatelinkv8(c8, o); }, want8},
        {"updatelinkv4_mem", [&](std::span<float> o) { updatelinkv4_mem(c4, o); }, want4},
        {"updatelinkv4", [&](std::span<float> o) { updatelinkv4(c4, o); }, want4},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.name);
        std::vector<float> out(static_cast<std::size_t>(b.length) + 1, -1.0f);
        f.run(out);
        for (int k = 0; k < b.length; ++k)
            EXPECT_EQ(out[static_cast<std::size_t>(k)],
                      f.want[static_cast<std::size_t>(b.first + k - 1)])
                << "reach " << b.first + k;
        EXPECT_EQ(out.back(), -1.0f);
    }
}

// Upstream reaches of the own reaches. Network (reach: identifier -> downstream):
//   1: 11->13, 2: 12->13, 3: 13->15, 4: 14->15, 5: 15->0, 6: 16->11
// so 1 <- {6}, 3 <- {1, 2}, 5 <- {3, 4}; reaches 2, 4, 6 have none. Over several
// processes the reaches flowing into 5 and into 1 belong to other blocks.
TEST_F(ReachList, UpstreamListAndTableOfTheOwnReaches) {
    const std::vector<int> link = {11, 12, 13, 14, 15, 16};
    const std::vector<int> to = {13, 13, 15, 15, 0, 11};
    const std::vector<std::vector<int>> upstream = {{6}, {}, {1, 2}, {}, {3, 4}, {}};
    const Block b = partition(6);
    std::vector<int> ids(static_cast<std::size_t>(b.length)), down(ids.size());
    reachls_decompint(link, ids);
    reachls_decompint(to, down);

    tavren::Array1<int> list;
    tavren::Array2<int> table;
    int count = -1;
    gettoind(ids, down, list, count, table);

    std::vector<int> want_list;
    std::size_t widest = 0;
    for (int k = 0; k < b.length; ++k) {
        const auto &up = upstream[static_cast<std::size_t>(b.first + k - 1)];
        want_list.insert(want_list.end(), up.begin(), up.end());
        widest = std::max(widest, up.size());
    }
    EXPECT_EQ(count, static_cast<int>(want_list.size()));
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), want_list);
    ASSERT_EQ(table.extent(1), b.length);
    ASSERT_EQ(table.extent(2), static_cast<int>(widest) + 1);
    int p = 0;
    for (int k = 1; k <= b.length; ++k) {
        const auto &up = upstream[static_cast<std::size_t>(b.first + k - 2)];
        EXPECT_EQ(table(k, 1), up.empty() ? -99 : static_cast<int>(up.size())) << "row " << k;
        for (int j = 1; j <= static_cast<int>(widest); ++j)
            EXPECT_EQ(table(k, j + 1), j <= static_cast<int>(up.size()) ? ++p : -99)
                << "row " << k << " column " << j + 1;
    }
    for (int r = 0; r < nprocs(); ++r) {
        int n = 0;
        for (int m = linkls_s(r + 1); m <= linkls_e(r + 1); ++m)
            n += static_cast<int>(upstream[static_cast<std::size_t>(m - 1)].size());
        EXPECT_EQ(toind(r + 1), n) << "rank " << r;
    }
}

// Pairs from several processes applied in rank order: on 3 or more processes
// rank 2's pair is applied after the I/O process's; a pair holding the marker
// changes nothing; a pair naming no reach is left out; total 0 does nothing.
TEST_F(ReachList, PairsAppliedInRankOrder) {
    const int total = 8;
    const Block b = partition(total);
    struct Case {
        const char *name;
        int rank2_value;
        int want5;
    };
    const int np = nprocs();
    const std::vector<Case> cases = {
        {"later rank wins", 9, np >= 3 ? 9 : 7},
        {"marker keeps the value", -999, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> initial(total);
        for (int m = 1; m <= total; ++m)
            initial[static_cast<std::size_t>(m - 1)] = -m;
        std::vector<int> target(static_cast<std::size_t>(b.length) + 1, 0);
        reachls_decompint(initial, target);
        target.back() = 55;

        std::vector<int> idx, val;
        if (my_id == 0)
            idx = {5}, val = {7};
        if (my_id == 1)
            idx = {0, 8, total + 1}, val = {5, 3, 4};
        if (my_id == 2)
            idx = {5}, val = {c.rank2_value};
        tonode2rsl(idx, val, static_cast<int>(idx.size()), total, b.length, target, -999);
        for (int k = 0; k < b.length; ++k) {
            const int m = b.first + k;
            const int want = m == 5 ? c.want5 : (m == 8 && np >= 2 ? 3 : -m);
            EXPECT_EQ(target[static_cast<std::size_t>(k)], want) << "reach " << m;
        }
        EXPECT_EQ(target.back(), 55);

        const auto before = target;
        tonode2rsl(idx, val, static_cast<int>(idx.size()), 0, b.length, target, -999);
        EXPECT_EQ(target, before);
    }
}

TEST_F(ReachList, IdentifiersOfTheTableInTheList) {
    const std::vector<int> table = {40, 10, 30, 10, 20, 50, 60};
    const Block b = partition(static_cast<int>(table.size()));
    std::vector<int> ids(static_cast<std::size_t>(b.length));
    reachls_decompint(table, ids);
    const std::vector<int> wanted = {60, 77, 10};
    tavren::Array1<int> result;
    int count = -1;
    getfromind(ids, wanted, result, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<int>(result.begin(), result.end()), (std::vector<int>{10, 10, 60}));
}

// Every rank's grid names reaches 1, 10, 5 and 1 + rank mod 10, plus cells
// without a reach (0, -3) and one beyond the list (11).
TEST_F(ReachList, GridCellsCountedByOwningRank) {
    partition(10);
    const auto grid_of = [](int r) { return std::vector<int>{1, 0, 10, -3, 5, 1 + r % 10, 11}; };
    const auto owner = [](int v) {
        for (int p = 0; p < nprocs(); ++p)
            if (linkls_s(p + 1) <= v && v <= linkls_e(p + 1))
                return p;
        return -1;
    };
    tavren::Array2<int> grid(7, 1);
    const auto mine = grid_of(my_id);
    std::copy(mine.begin(), mine.end(), grid.begin());
    mapgrid2reachini(grid);
    std::vector<int> want_s(static_cast<std::size_t>(nprocs()), 0), want_r = want_s;
    for (int v : mine)
        if (owner(v) >= 0)
            ++want_s[static_cast<std::size_t>(owner(v))];
    for (int r = 0; r < nprocs(); ++r)
        for (int v : grid_of(r))
            if (owner(v) == r)
                ++want_r[static_cast<std::size_t>(r)];
    EXPECT_EQ(std::vector<int>(sdatarec.begin(), sdatarec.end()), want_s);
    EXPECT_EQ(std::vector<int>(rdatarec.begin(), rdatarec.end()), want_r);
}

// A million reaches in one chain (reach m flows into m + 1): partition, index
// and upstream lookups and one accumulation must finish in seconds. Each rank
// lists its own reaches in reverse, an unknown identifier, and (besides the
// I/O process) reach 1, which so collects one contribution per process.
TEST_F(ReachList, MillionReachChain) {
    const int total = 1000000;
    const auto id_of = [](int m) { return 3 * m + 1000; };
    const Block b = partition(total);
    std::vector<int> link, to;
    if (at_io()) {
        link.resize(static_cast<std::size_t>(total));
        to.resize(link.size());
        for (int m = 1; m <= total; ++m) {
            link[static_cast<std::size_t>(m - 1)] = id_of(m);
            to[static_cast<std::size_t>(m - 1)] = m < total ? id_of(m + 1) : 0;
        }
    }
    std::vector<int> ids(static_cast<std::size_t>(b.length)), down(ids.size());
    reachls_decompint(link, ids);
    reachls_decompint(to, down);

    std::vector<int> list(ids.rbegin(), ids.rend());
    list.push_back(5);
    if (!at_io())
        list.push_back(id_of(1));
    CapturedMessages msgs;
    getlocalindx(total, ids, list);
    // Mismatches are counted, not asserted, so that every rank goes on to the
    // collective calls below.
    int wrong_index = 0;
    for (std::size_t e = 0; e < ids.size(); ++e)
        wrong_index += llinkidindx(static_cast<int>(e) + 1) != b.last - static_cast<int>(e);
    EXPECT_EQ(wrong_index, 0);
    EXPECT_EQ(llinkidindx(b.length + 1), 0);
    if (!at_io()) {
        EXPECT_EQ(llinkidindx(b.length + 2), 1);
    }

    tavren::Array1<int> up;
    tavren::Array2<int> table;
    int count = 0;
    gettoind(ids, down, up, count, table);
    const bool holds_first = b.first == 1 && b.length > 0;
    EXPECT_EQ(count, b.length - (holds_first ? 1 : 0));
    int wrong_upstream = 0;
    for (int k = 1; k <= b.length; ++k) {
        const int m = b.first + k - 1;
        if (m == 1)
            wrong_upstream += table(k, 1) != -99;
        else
            wrong_upstream += table(k, 1) != 1 || up(table(k, 2)) != m - 1;
    }
    EXPECT_EQ(wrong_upstream, 0);

    const std::vector<double> ones(list.size(), 1.0);
    std::vector<float> out(static_cast<std::size_t>(b.length), -1.0f);
    updatelinkv8_mem(ones, out);
    int wrong_sum = 0;
    for (int k = 1; k <= b.length; ++k)
        wrong_sum += out[static_cast<std::size_t>(k - 1)] !=
                     (b.first + k - 1 == 1 ? static_cast<float>(nprocs()) : 1.0f);
    EXPECT_EQ(wrong_sum, 0);
}

} // namespace
