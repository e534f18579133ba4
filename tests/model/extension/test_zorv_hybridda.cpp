// Streamflow assimilation: the HYDRO_DABE settings and their checks, the
// observation texts, the gap filling of the pass loop's series, the nudging
// kernel and hook, the start-up, the per-step intake and the reset, on every
// process count the program is registered for.
//
// Network of the start-up tests: four nodes at global positions k = 1..4,
// node number l_gid = 5 - k; rank r holds the positions k with
// (k - 1) mod numprocs = r, in increasing order.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "support/text.hpp"
#include "tests/support/arrays.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/node_split.hpp"
#include "tests/support/scratch_dir.hpp"

namespace da = module_zorv_hybridda;
namespace dl = module_dabialoop;
using module_mpp_land::io_id;
using module_mpp_land::my_id;
using module_mpp_land::numprocs;
using module_namelist::nlst_rt;
using tavren::Array1;
using tavren::testing::CapturedMessages;
using tavren::testing::expect_stop;
using tavren::testing::fixture;
using tavren::testing::ScratchDir;

using tavren::testing::floats;
using tavren::testing::ints;

using tavren::testing::own_positions;

namespace {

// The I/O process alone fills lists such as gid2obslist and adjustlist, so checks on them and on
// some of its messages sit behind this test.
bool io() {
    return my_id == io_id;
}

// Counts matches that may overlap, because the search resumes one character after each hit: "aa"
// is found twice in "aaa". The tests use it to show that a message appears once although the call
// was repeated.
std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// ---- settings ----

void write_namelist(ScratchDir &dir, const std::string &body) {
    // The group header and the closing slash are added here, so body holds the assignments alone.
    // readnamelist takes no path, so a test enters dir before it calls it.
    dir.write("hydro.namelist", "&HYDRO_DABE\n" + body + "\n/\n");
}

// Sets values that differ from what an absent key gives, then looks for them in both places they
// are kept: the namelist record of domain 1 and the module's own variables.
TEST(DabeSettings, ReadAndCopied) {
    ScratchDir dir;
    dir.enter();
    write_namelist(dir, " MAXBADNUM = 5, OBSDT = 60, OBSHOURE = 6, SYSERROUT = 1,\n"
                        " WATERBALANCEB = 0.2, BIASMAX = 4.0, BIASMIN = -3.0,\n"
                        " OBSDIR = 'obs', OBSFILEOPT = 1");
    // The segment file name is not a key of this group. It is put into the record beforehand, and
    // readnamelist copies it to da::seginfofile, padded to a fixed length, hence the trimming in
    // the checks below.
    nlst_rt(1).SEGINFOFILE = tavren::fit_text("seg_info.nc", 256);
    CapturedMessages m;
    da::readnamelist();
    EXPECT_EQ(da::maxbadnum, 9999) << "MAXBADNUM is always 9999";
    // OBSDT is given in minutes and kept in seconds: 60 * 60 = 3600.
    EXPECT_EQ(da::obsdt, 3600.0f);
    EXPECT_EQ(da::obshoure, 6);
    EXPECT_EQ(module_dabe_data::addsonswitch, 0) << "nudging off without ADDSONSWITCH";
    const auto &nl = nlst_rt(1);
    EXPECT_EQ(nl.SYSERROUT, 1);
    EXPECT_EQ(nl.WATERBALANCEB, 0.2f);
    EXPECT_EQ(nl.BIASMAX, 4.0f);
    EXPECT_EQ(nl.BIASMIN, -3.0f);
    EXPECT_EQ(tavren::trim_trailing(da::seginfofile), "seg_info.nc");
    EXPECT_EQ(tavren::trim_trailing(da::obsdir), "obs");
    EXPECT_NE(m.text().find("segInfoFile = seg_info.nc"), std::string::npos) << m.text();
}

TEST(DabeSettings, MissingBiasFileSwitchesTheBiasOff) {
    ScratchDir dir;
    dir.enter();
    // The three bias values are given because SYSERRSWITCH = 1 without them stops the run, as the
    // Refused cases show. With them the read gets as far as looking for the file.
    write_namelist(dir, " SYSERRSWITCH = 1, SYSERR_FILE = 'nowhere/dabe.nc',\n"
                        " WATERBALANCEB = 0.2, BIASMAX = 4.0, BIASMIN = -3.0");
    CapturedMessages m;
    da::readnamelist();
    EXPECT_NE(m.text().find("sysErr_file does not exist. "), std::string::npos);
    EXPECT_EQ(nlst_rt(1).SYSERRSWITCH, 1) << "the record keeps the value read";
    // The switch exists twice. The module's copy is the one cleared, so code that asks whether a
    // bias applies has to read da::syserrswitch and not the record.
    EXPECT_EQ(da::syserrswitch, 0);
}

TEST(DabeSettings, Refused) {
    struct Case {
        const char *body, *message;
    };
    // An unknown key and a value of the wrong type give the same message. The bias check names
    // just the values that are absent: the third case gives two of the three and hears of BIASMAX
    // alone, the fourth gives none and hears of all three.
    const Case cases[] = {
        {" OBSDT = 60, NOSUCHKEY = 1", "reading namelist HYDRO_DABE error."},
        {" OBSDT = 'sixty'", "reading namelist HYDRO_DABE error."},
        {" SYSERRSWITCH = 1, WATERBALANCEB = 0.2, BIASMIN = -3.0",
         "HYDRO_DABE: BIASMAX must be given when SYSERRSWITCH is 1 or SYSERROUT > 0"},
        {" SYSERROUT = 2", "HYDRO_DABE: WATERBALANCEB, BIASMAX, BIASMIN must be given when "
                           "SYSERRSWITCH is 1 or SYSERROUT > 0"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        dir.enter();
        write_namelist(dir, c.body);
        CapturedMessages m;
        EXPECT_EQ(expect_stop([] { da::readnamelist(); }), c.message) << c.body;
    }
    ScratchDir dir;
    dir.enter();
    // The file exists and is well formed but holds another group, which ends in the same message
    // as a bad key.
    dir.write("hydro.namelist", "&HYDRO_NLIST\n/\n");
    CapturedMessages m;
    EXPECT_EQ(expect_stop([] { da::readnamelist(); }), "reading namelist HYDRO_DABE error.")
        << "a missing group";
}

// The count is the observation interval over the step, rounded to the nearest whole number: 3600 /
// 10 = 360. A half goes up, so 1500 / 600 = 2.5 gives 3.
TEST(DabeSettings, StepsPerObservationInterval) {
    EXPECT_EQ(da::observation_steps(3600.0f, 10.0f, 1), 360);
    EXPECT_EQ(da::observation_steps(1500.0f, 600.0f, 1), 3) << "nint(2.5) = 3";
    EXPECT_EQ(da::observation_steps(0.0f, 10.0f, 0), 0) << "nudging off: no check";
    // None of these pairs yields a positive count: 0 / 10 is 0, -600 / 10 is -60, and 60 / 600 =
    // 0.1 rounds to 0. The stop has to name both quantities, since either may be the wrong one.
    for (const auto &[obsdt, step] :
         {std::pair{0.0f, 10.0f}, std::pair{-600.0f, 10.0f}, std::pair{60.0f, 600.0f}}) {
        const std::string msg = expect_stop([&] { da::observation_steps(obsdt, step, 1); });
        EXPECT_NE(msg.find("OBSDT"), std::string::npos) << msg;
        EXPECT_NE(msg.find("step"), std::string::npos) << msg;
    }
}

// ---- observation texts ----

TEST(ObservationText, NameAndRecords) {
    // Trailing blanks of the directory are dropped before the slash, and the date loses its
    // separators and its seconds.
    EXPECT_EQ(da::obs_file_name("obs   ", "2015-06-01_13:00:00"), "obs/201506011300.obs.txt");
    ScratchDir dir;
    // Items are separated by commas or blanks, and a record takes items from as many lines as it
    // needs. The second line gives two items and the third the other two. What follows the last
    // item on a line is dropped, so 99 does not start a record. The x ends the reading, so station
    // 21 is not reached.
    const auto p = dir.write("a.obs.txt", "35.1, 139.2, 17, 123.5\n"
                                          "1.0 2.0\n"
                                          "  18, 4.5\n"
                                          "1.0 2.0 19 6.5 99\n"
                                          "1.0 2.0 20 x\n"
                                          "1.0 2.0 21 8.5\n");
    const auto r = da::read_obs_text(p.string(), 4);
    ASSERT_EQ(r.size(), 3u) << "an unreadable value ends the text, the records before count";
    EXPECT_EQ(r[0].lat, 35.1f);
    EXPECT_EQ(r[0].lon, 139.2f);
    EXPECT_EQ(r[0].station, 17);
    EXPECT_EQ(r[0].value, 123.5f);
    EXPECT_EQ(r[1].station, 18) << "a record split over two lines";
    EXPECT_EQ(r[1].value, 4.5f);
    EXPECT_EQ(r[2].station, 19) << "a fifth item is ignored";
    // With seven items per record the fourth is still the value, and the sixth and seventh are the
    // bounds of the accepted stream order.
    const auto seven =
        da::read_obs_text(dir.write("b.obs.txt", "35 139 0 120 0 0 0\n").string(), 7);
    ASSERT_EQ(seven.size(), 1u);
    EXPECT_EQ(seven[0].order_lo, 0);
    // A text that is absent gives an empty list and no stop.
    EXPECT_TRUE(da::read_obs_text((dir / "none.txt").string(), 4).empty());
    // A flow of zero is a real observation, so the test for a usable value must not treat it as
    // missing.
    EXPECT_TRUE(da::obs_value_counts(0.0f));
    EXPECT_FALSE(da::obs_value_counts(-1.0f));
    EXPECT_FALSE(da::obs_value_counts(1.0e6f));
}

TEST(ObservationText, OrderRangeAndStationSearch) {
    struct Case {
        float value;
        int lo6, hi7, lo, hi;
    };
    // With both bounds 0 the value picks the range, and not in rising order: 10 gives 1..3, 50
    // gives 4..10, 120 gives 2..5, and 200 is back at 4..10. A lower bound given in the record
    // overrides the value, and an upper bound left at 0 then means 10.
    const Case cases[] = {{120, 0, 0, 2, 5},  {10, 0, 0, 1, 3},  {50, 0, 0, 4, 10},
                          {200, 0, 0, 4, 10}, {300, 0, 0, 3, 7}, {800, 0, 0, 4, 10},
                          {5, 2, 0, 2, 10},   {5, 2, 6, 2, 6}};
    for (const Case &c : cases) {
        da::ObsRecord r;
        r.value = c.value;
        r.order_lo = c.lo6;
        r.order_hi = c.hi7;
        int lo = 0, hi = 0;
        da::order_range(r, lo, hi);
        EXPECT_EQ(lo, c.lo) << c.value;
        EXPECT_EQ(hi, c.hi) << c.value;
    }
    // 30 x 30 grid, orders by node number.
    tavren::Array2<int> index(30, 30);
    // -1 marks a cell without a node. The entries set below are node numbers, which index order:
    // nodes 1 to 3 have order 3, node 4 has order 1.
    index.fill(-1);
    const Array1<int> order = ints({3, 3, 3, 1});
    int fi = 0, fj = 0;
    index(11, 11) = 1;
    index(10, 11) = 2;
    // Both nodes touch the start cell (10, 10) and both have an accepted order, so the scan order
    // decides: column 10 comes before column 11.
    EXPECT_EQ(da::find_station(index, order, 10, 10, 2, 5, fi, fj), 2) << "lower column first";
    index(10, 10) = 3;
    EXPECT_EQ(da::find_station(index, order, 10, 10, 2, 5, fi, fj), 3) << "then lower row";
    EXPECT_EQ(fi, 10);
    EXPECT_EQ(fj, 10);
    index(10, 10) = 4;
    // Node 4 now sits on the start cell, but its order 1 lies outside 2..3. The search passes over
    // it and goes on to node 2 at (10, 11).
    EXPECT_EQ(da::find_station(index, order, 10, 10, 2, 3, fi, fj), 2) << "order 1 not accepted";
    index.fill(-1);
    index(5, 15) = 1; // i0 - 10
    // The range 1..10 accepts the order of node 1, so the result 0, meaning no station, comes from
    // the position alone. The reach is one column shorter on the low side than on the high side.
    EXPECT_EQ(da::find_station(index, order, 15, 15, 1, 10, fi, fj), 0) << "i0 - 10 never";
    index(25, 15) = 2; // i0 + 10
    EXPECT_EQ(da::find_station(index, order, 15, 15, 1, 10, fi, fj), 2) << "i0 + 10 in ring 10";
    EXPECT_EQ(fi, 25);
}

// ---- gap filling of the pass loop's series ----

TEST(ObservationSeries, GapFilling) {
    // M is a missing value on input. R fills the whole series when it is rejected, so a rejected
    // series can be told from one that was left alone.
    constexpr float M = -9999.0f, R = -999.0f;
    struct Case {
        std::vector<float> in;
        int limit;
        std::vector<float> out;
        int limit_after;
    };
    // Inner gaps are filled in a straight line: from 5 to 11 over three steps is 2 a step, giving
    // 7 and 9. A gap at the start takes the first value found. A lone value at the end fills the
    // series, whereas a lone value at the start rejects it. Two entries are too few and stay as
    // they are. With limit 2, two isolated gaps are filled and three reject the series.
    const std::vector<Case> cases = {
        {{5, M, M, 11}, 9999, {5, 7, 9, 11}, 9999},
        {{M, 4, M, 8}, 9999, {4, 4, 6, 8}, 9999},
        {{M, M, 3}, 9999, {3, 3, 3}, 9999},
        {{3, M, M}, 9999, {R, R, R}, 9999},
        {{M, M, M}, 9999, {R, R, R}, 9999},
        {{M, M}, 9999, {M, M}, 9999},
        {{1, 2, 3, 4}, 2, {1, 2, 3, 4}, 2},
        {{1, M, 3, M, 5, M, 7}, 2, {R, R, R, R, R, R, R}, 2}, // three isolated gaps
        {{1, M, 3, M, 5, 6, 7}, 2, {1, 2, 3, 4, 5, 6, 7}, 2},
    };
    for (const Case &c : cases) {
        // Both the series and the limit are changed in place, so copies are passed and the table
        // stays intact for the comparison.
        std::vector<float> v = c.in;
        int limit = c.limit;
        dl::interpmissing(v, static_cast<int>(v.size()), limit);
        EXPECT_EQ(v, c.out) << "case with first value " << c.in[0] << ", size " << c.in.size();
        EXPECT_EQ(limit, c.limit_after);
    }
    // 24 / 10 is 2 in whole numbers, and that replaces the caller's 0. Compare the table's last
    // case, where the same limit lets two gaps pass because they are apart.
    std::vector<float> v(24, 1.0f);
    v[5] = v[6] = M;
    int limit = 0;
    dl::interpmissing(v, 24, limit);
    EXPECT_EQ(limit, 2) << "limit 0 becomes n / 10 and is kept";
    EXPECT_EQ(v[0], R) << "two consecutive missing values reject the series";
}

TEST(ObservationSeries, AdjustmentList) {
    ScratchDir dir;
    const auto p = dir.write("adj.txt", "1.0 2.0 7\n3.0, 4.0, -2 extra\n5.0 6.0 x\n7 8 9\n");
    // The third item of a line is the station number. -2 comes back as 0 and still takes a place
    // in the list, text after the third item is skipped, and x ends the reading, so the 9 of the
    // last line is not taken.
    EXPECT_EQ(dl::read_adjust_list(p.string()), (std::vector<int>{7, 0}));
    EXPECT_TRUE(dl::read_adjust_list(dir.write("empty.txt", "").string()).empty());
}

// The I/O process alone decides whether a text exists: a directory that
// shows the file to some processes only does not part them.
TEST(ObservationSeries, OneTextIntoAColumn) {
    ScratchDir dir;
    dir.enter();
    da::obsdir = tavren::fit_text("obs", 256);
    // Both stations are made local to every process, so the checks below hold on each of them.
    // Station 1 belongs to link 1 and station 2 to link 2.
    dl::gnumobs = 2;
    dl::lnumobs = 2;
    dl::lobs2gobs = ints({1, 2});
    dl::lobslist2mod = ints({1, 2});
    dl::nts = 2;
    // Rows are local stations and columns are observation times, with one column beyond nts. The
    // blank dates mark columns into which no text has been read.
    dl::obspair = tavren::Array2<float>(2, 3);
    dl::obspair.fill(-9999.0f);
    dl::pairdate.assign(3, std::string(19, ' '));
    if (io()) {
        // Indexed by node number: node 2 is station 1, node 3 is station 2, and nodes 1 and 4 have
        // no station.
        dl::gid2obslist = ints({-999, 1, 2, -999});
        dl::nadjustlist = 2;
        dl::adjustlist = ints({2, 3});
    }
    std::filesystem::create_directory("obs");
    // The other processes see a text that the I/O process does not. If they went by their own
    // view, they would go on to read while it reports the file missing.
    if (!io())
        dir.write("obs/201501010200.obs.txt", "0 0 2 1.0\n");
    CapturedMessages m;
    dl::readobstxt(2, "2015-01-01_02:00:00");
    EXPECT_NE(m.text().find("Warning: obs/201501010200.obs.txt does not exist. "),
              std::string::npos);
    EXPECT_EQ(dl::obspair(1, 2), -9999.0f);
    EXPECT_EQ(dl::pairdate[1], std::string(19, ' '));

    // Node 2 appears twice, and its 7.5 overwrites the 5.5. Node 4 has no entry in gid2obslist, so
    // its 9.0 goes nowhere.
    dir.write("obs/201501010100.obs.txt", "0 0 2 5.5\n0 0 3 6.5\n0 0 4 9.0\n0 0 2 7.5\n");
    dl::readobstxt(1, "2015-01-01_01:00:00");
    EXPECT_EQ(dl::obspair(1, 1), 7.5f) << "the later record wins";
    EXPECT_EQ(dl::obspair(2, 1), 6.5f);
    EXPECT_EQ(dl::pairdate[0], "2015-01-01_01:00:00");
    Array1<float> dst = floats({-1, -1, -1});
    // The date is looked up in pairdate. 03:00 matches no column, so dst keeps what the caller put
    // there.
    readobsarr_drv(dst, 3, "2015-01-01_03:00:00");
    EXPECT_EQ(dst, floats({-1, -1, -1})) << "not an observation time";
    readobsarr_drv(dst, 3, "2015-01-01_01:00:00");
    // Values go from station rows to links through lobslist2mod. The third link has no station and
    // keeps its -1.
    EXPECT_EQ(dst, floats({7.5f, 6.5f, -1}));

    // A flow that is no finite number is missing, whatever its sign.
    CapturedMessages m2;
    // Column 1 still holds 7.5 and 6.5 from the read above, so the -9999 found afterwards shows
    // that a flow that is not finite replaces an older value and is not merely skipped.
    dir.write("obs/201501010100.obs.txt", "0 0 2 inf\n0 0 3 nan\n0 0 4 1.0\n");
    dl::readobstxt(1, "2015-01-01_01:00:00");
    EXPECT_EQ(dl::obspair(1, 1), -9999.0f);
    EXPECT_EQ(dl::obspair(2, 1), -9999.0f);
    if (io()) {
        EXPECT_NE(m2.text().find("obs/201501010100.obs.txt: station 2 has a flow that is not a "
                                 "finite number; taken as missing"),
                  std::string::npos);
    }
}

// ---- nudging ----

// Link 1 drains to link 2, link 2 has no downstream link.
struct Pair {
    // Link numbers start at 1, and 0 stands for no downstream link. The flows and biases start at
    // 0, so what a test finds there was written by the update.
    Array1<int> to = ints({2, 0});
    Array1<int> list = ints({1, 2});
    Array1<float> dq = floats({0, 0}), bias = floats({0, 0});
};

// Puts the hook at the first of n sub-steps of an interval. m1 is the observation at the
// interval's start (mask1) and obs the one it heads for (mask2 and qlink2); a negative value means
// none. Both links get the same values.
void set_nudging(float m1, float obs, int n) {
    module_dabe_data::addsonswitch = 1;
    da::ncounts = n;
    da::countda = 1;
    da::iniflag = -1;
    da::mask1 = floats({m1, m1});
    da::qlink2 = floats({obs, obs});
    da::mask2 = floats({obs, obs});
    da::syserrvarlink = floats({0, 0});
}

TEST(Nudging, TowardTheObservationOverTheInterval) {
    struct Case {
        float obs;
        std::vector<float> out;
    };
    // The nudged flow starts from the downstream link's flow, 10, not from the link's own 50, and
    // moves by an equal share each step. For 30 the share is (30 - 10) / 4 = 5, giving 15, 20, 25,
    // 30. The fifth call starts the count again at 1, hence 15. For 5 the share is -1.25.
    for (const Case &c : {Case{30, {15, 20, 25, 30, 15}}, Case{5, {8.75f, 7.5f, 6.25f, 5}}}) {
        set_nudging(-9999.0f, c.obs, 4);
        Pair p;
        const Array1<float> q = floats({50, 10});
        for (const float want : c.out) {
            zorv_da_updatelink(q, p.dq, p.bias, 2, p.to, p.list, 2);
            EXPECT_FLOAT_EQ(p.dq(1), want) << "observation " << c.obs;
            EXPECT_EQ(p.dq(2), 10.0f) << "no downstream link: the flow is kept";
        }
    }
}

TEST(Nudging, CasesAndBias) {
    Pair p;
    const Array1<float> q = floats({50, 10});
    // Case A: no observation now, one before: toward the own flow, stored.
    set_nudging(40.0f, -9999.0f, 4);
    // With no target observation the link's own flow of 50 becomes the target and is written to
    // qlink2, so later steps of the interval keep heading for it. The first step gives 10 + (50 -
    // 10) / 4 = 20.
    zorv_da_updatelink(q, p.dq, p.bias, 2, p.to, p.list, 2);
    EXPECT_EQ(da::qlink2(1), 50.0f);
    EXPECT_FLOAT_EQ(p.dq(1), 20.0f);
    // Case D: nothing observed.
    set_nudging(-9999.0f, -9999.0f, 4);
    zorv_da_updatelink(q, p.dq, p.bias, 2, p.to, p.list, 2);
    // Without an observation at either end the flow passes through unchanged, yet the step counter
    // still advances, so the place within the interval is kept for links that do have one.
    EXPECT_EQ(p.dq(1), 50.0f);
    EXPECT_EQ(da::countda, 2);
    // Bias with nudging off.
    module_dabe_data::addsonswitch = 0;
    // The bias has its own switch and does not depend on nudging: with nudging off the flows are
    // copied as they are and the bias is still handed out.
    da::syserrvarlink = floats({1.5f, -2.0f});
    da::syserrswitch = 1;
    zorv_da_updatelink(q, p.dq, p.bias, 2, p.to, p.list, 2);
    EXPECT_EQ(p.bias, floats({1.5f, -2.0f}));
    EXPECT_EQ(p.dq, q);
    da::syserrswitch = 0;
    // p.bias still holds 1.5 and -2 from the call before. Switching the bias off has to write
    // zeros, or the old values would go on being applied.
    zorv_da_updatelink(q, p.dq, p.bias, 2, p.to, p.list, 2);
    EXPECT_EQ(p.bias, floats({0, 0}));
}

TEST(Nudging, KernelTakesTheNudgedDownstreamFlow) {
    // 1 -> 2 -> 3, list from downstream: link 2 is nudged first, then link 1
    // starts from the nudged flow of link 2.
    std::vector<float> qout{0, 10, 2};
    // Link 3 has no observation and no downstream link, so it just supplies the 2 that link 2
    // starts from.
    std::vector<float> q2{20, 6, -999};
    const std::vector<float> m1(3, -9999.0f), m2{20, 6, -999};
    const std::vector<int> to{2, 3, 0}, list{2, 1, 3};
    // The last two arguments are the current step and the number of steps, here 1 of 2. If link 1
    // came before link 2 in the list, it would start from 10 and end at 15 in place of 12.
    da::nudge_links(qout, q2, m1, m2, to, list, 3, 1, 2);
    EXPECT_EQ(qout[1], 4.0f);  // 2 + (6 - 2) / 2
    EXPECT_EQ(qout[0], 12.0f); // 4 + (20 - 4) / 2
}

// ---- start-up, intake, reset ----

void set_network(bool lake) {
    auto &rt = module_RT_data::rt_domain(1);
    const std::vector<int> pos = own_positions();
    // With more than four processes some hold no node, so n can be 0. That is why qlink below gets
    // at least one row.
    const int n = static_cast<int>(pos.size());
    rt.nlinks = n;
    rt.gnlinks = 4;
    rt.map_l2g = ints(pos);
    std::vector<int> gid, xi, yj;
    for (const int k : pos) {
        // Node numbers run against positions (position 1 is node 4), so code that mixes up the two
        // gives a wrong answer in the tests.
        gid.push_back(5 - k);
        xi.push_back(k == 2 ? 1 : 2);
        yj.push_back(1);
    }
    rt.l_gid = ints(gid);
    rt.chanxi = ints(xi);
    rt.chanyj = ints(yj);
    rt.qlink = tavren::Array2<float>(std::max(n, 1), 2);
    rt.qlink.fill(3.0f);
    // -999 marks a link that nothing has written to. The intake writes -9999 for a missing
    // observation, so the two cases can be told apart.
    rt.qlinkObs = floats(std::vector<float>(static_cast<std::size_t>(n), -999.0f));
    rt.maskObs = rt.qlinkObs;
    rt.ChSSlp = floats(std::vector<float>(static_cast<std::size_t>(n), 0.0f));
    rt.MannN = rt.ChSSlp;
    // The lake cell is in CHANNELGRID either way. It takes effect only when nlakes is above 0,
    // which the start-up test shows by running both settings.
    rt.nlakes = lake ? 1 : 0;
    rt.CHANNELGRID = tavren::Array2<int>(2, 1);
    rt.CHANNELGRID(1, 1) = 1; // the cell of position 2 is a lake cell
    rt.CHANNELGRID(2, 1) = -1;
    module_mpp_land::mpp_chrt_nlinks_collect(n);
}

void start_up(ScratchDir &dir, const std::string &extra) {
    dir.enter();
    dir.copy_in(fixture("da_seg.nc"));
    dir.copy_in(fixture("da_bias.nc"));
    // extra is joined to the last assignment, so an extra key has to begin with a comma.
    dir.write("hydro.namelist",
              "&HYDRO_DABE\n SYSERR_FILE = 'da_bias.nc', SYSERRSWITCH = 1, BIASMAX = 5.0,\n"
              " BIASMIN = -5.0, WATERBALANCEB = 0.5, OBSDT = 60, OBSFILEOPT = 1,\n"
              " ADDSONSWITCH = 1, OBSDIR = 'obs'" +
                  extra + "\n/\n");
    std::filesystem::create_directory("obs");
    // By node number: 2 gets 123.5; 3 gets 7.0 from a record split over two lines; 4 gets -1 and 1
    // gets 1.0e6, neither of which counts as an observation.
    dir.write("obs/201501010100.obs.txt", "35.1, 139.2, 2, 123.5\n1.0, 2.0,\n3, 7.0\n"
                                          "1, 1, 4, -1\n1, 1, 1, 1.0e6\n");
    auto &nl = nlst_rt(1);
    nl.SEGINFOFILE = tavren::fit_text("da_seg.nc", 256);
    nl.enddate = "2015-01-02_00:00:00";
    nl.startdate = "2015-01-01_00:00:00";
    nl.DTRT_TER = 10.0f;
}

TEST(StartUp, SettingsSideFilesAndFirstObservations) {
    for (const bool lake : {false, true}) {
        // zorv_da_ini sets up once and then returns without effect. Without clearing the state,
        // the round with the lake would see the results of the round without it.
        da::clear_state();
        module_dabe_data::clear_state();
        set_network(lake);
        ScratchDir dir;
        start_up(dir, "");
        auto &rt = module_RT_data::rt_domain(1);
        CapturedMessages m;
        zorv_da_ini(rt.ixrt, rt.jxrt, rt.ix, rt.jx, my_id, io_id, rt.nlinks, "2015-01-01_00:00:00",
                    10.0f, rt.ChSSlp, rt.MannN);
        // OBSDT of 60 minutes over a step of 10 s gives 360 steps. The end date moves back by one
        // observation interval, from midnight to 23:00, and the first text wanted is the one an
        // interval after the start.
        EXPECT_EQ(da::ncounts, 360);
        EXPECT_EQ(nlst_rt(1).enddate, "2015-01-01_23:00:00");
        EXPECT_EQ(module_dabe_data::nextobsdate, "2015-01-01_01:00:00");
        EXPECT_EQ(da::syserrswitch, 1);
        const std::vector<int> pos = own_positions();
        const float bias[] = {-5, 5, 2, 0};
        for (std::size_t u = 0; u < pos.size(); ++u) {
            const int k = pos[u], l = static_cast<int>(u) + 1;
            // set_network filled both fields with 0, so these values come from the segment file.
            // They are matched by global position, whichever process holds the link.
            EXPECT_EQ(rt.ChSSlp(l), 10.0f + static_cast<float>(k));
            EXPECT_FLOAT_EQ(rt.MannN(l), 0.01f * static_cast<float>(k));
            EXPECT_EQ(da::syserrvarlink(l), bias[k - 1]) << "clamped into -5..5";
            // Node 2 is at position 3 (123.5), node 3 at position 2 (7.0);
            // -1 and 1.0e6 are not observations.
            const float want = k == 3 ? 123.5f : k == 2 ? (lake ? -9999.0f : 7.0f) : -999.0f;
            EXPECT_EQ(da::qlink2(l), want) << "position " << k << (lake ? " with lake" : "");
            EXPECT_EQ(da::mask2(l), want);
            EXPECT_EQ(da::mask1(l), -999.0f) << "maskObs of the record";
        }
        // A second call changes nothing.
        zorv_da_ini(rt.ixrt, rt.jxrt, rt.ix, rt.jx, my_id, io_id, rt.nlinks, "2016-01-01_00:00:00",
                    600.0f, rt.ChSSlp, rt.MannN);
        // Had the second call taken effect, its step of 600 s would have given 6 steps, and the
        // end date would have moved back another hour.
        EXPECT_EQ(da::ncounts, 360);
        EXPECT_EQ(nlst_rt(1).enddate, "2015-01-01_23:00:00");
        EXPECT_EQ(count_of(m.text(), "start to initialize the DA "), 1u);
    }
}

TEST(StartUp, IntakeWrapAndReset) {
    set_network(false);
    ScratchDir dir;
    start_up(dir, "");
    auto &rt = module_RT_data::rt_domain(1);
    CapturedMessages m;
    zorv_da_ini(rt.ixrt, rt.jxrt, rt.ix, rt.jx, my_id, io_id, rt.nlinks, "2015-01-01_00:00:00",
                10.0f, rt.ChSSlp, rt.MannN);
    const int n = rt.nlinks;
    // The intake acts only when the model date equals nextobsdate. Half past the hour is not that,
    // so nothing is read and the date stays.
    zorv_da_obsin("2015-01-01_00:30:00");
    EXPECT_EQ(module_dabe_data::nextobsdate, "2015-01-01_01:00:00") << "not an observation time";
    // The next text is missing: a warning, no observation anywhere.
    zorv_da_obsin("2015-01-01_01:00:00");
    // The date moves on even when the text is missing, so one gap in the series does not halt the
    // intake.
    EXPECT_EQ(module_dabe_data::nextobsdate, "2015-01-01_02:00:00");
    if (io()) {
        EXPECT_NE(m.text().find("Warning:  station obs file does not exist....... "),
                  std::string::npos);
    }
    // The file name is printed by the I/O process alone, so this check demands its absence on the
    // other processes too.
    EXPECT_EQ(m.text().find("obs/201501010200.obs.txt") != std::string::npos, io());
    for (int l = 1; l <= n; ++l) {
        // The missing text overwrites what the start-up read, in the module and in the record
        // alike. An old observation does not carry over into the next interval.
        EXPECT_EQ(da::qlink2(l), -9999.0f);
        EXPECT_EQ(rt.qlinkObs(l), -9999.0f);
        EXPECT_EQ(rt.maskObs(l), -9999.0f);
    }
    // The wrap date: one message, nothing read afterwards.
    dir.write("obs/201501020000.obs.txt", "0 0 1 5.0\n");
    // 23:00 is the end date left by the start-up. The text for the following hour was just
    // written, so if nextobsdate stays put it is the wrap flag that prevents the read, not a
    // missing file.
    module_dabe_data::nextobsdate = "2015-01-01_23:00:00";
    da::countda = 7;
    zorv_da_obsin("2015-01-01_23:00:00");
    EXPECT_EQ(da::wrapflag, 1);
    EXPECT_EQ(da::countda, 1);
    zorv_da_obsin("2015-01-01_23:00:00");
    EXPECT_EQ(module_dabe_data::nextobsdate, "2015-01-01_23:00:00") << "no text after the wrap";
    EXPECT_EQ(count_of(m.text(), " wrapFlag is 1, start to merge the obs and model  .... "), 1u);

    // The reset before a pass reads the first observations again.
    da::countda = 3;
    // Together with wrapflag, still 1 from above, the counters now hold values that a reset must
    // replace.
    da::iniflag = 999;
    reset_addson_ini_drv();
    EXPECT_EQ(da::countda, 1);
    EXPECT_EQ(da::iniflag, -1);
    EXPECT_EQ(da::wrapflag, -1);
    EXPECT_EQ(module_dabe_data::nextobsdate, "2015-01-01_01:00:00");
    const std::vector<int> pos = own_positions();
    for (std::size_t u = 0; u < pos.size(); ++u) {
        const int l = static_cast<int>(u) + 1;
        // After the reset the interval's start and its target share the same observations. qlink1
        // takes the link's own flow, the 3.0 that set_network put into qlink, where there is an
        // observation, and -9999 elsewhere.
        EXPECT_EQ(da::mask1(l), da::mask2(l));
        EXPECT_EQ(da::qlink1(l), da::mask2(l) >= 0.0f ? 3.0f : -9999.0f)
            << "observed links start from their own flow";
    }
}

// ---- the pass loop's station lists ----

void lists_set_up(ScratchDir &dir, const std::string &seg) {
    set_network(false);
    dir.enter();
    dir.copy_in(fixture(seg));
    // No namelist is read in these tests, so the settings are put into the module directly, in the
    // units readnamelist would leave them: obsdt is in seconds.
    da::seginfofile = tavren::fit_text(seg, 256);
    da::obsdt = 3600.0f;
    da::obshoure = 6;
    da::maxbadnum = 9999;
    da::obsdir = tavren::fit_text("obs", 256);
    da::obsadjfile = tavren::fit_text("adj.txt", 256);
    dir.write("adj.txt", "0 0 2\n0 0 3\n");
    std::filesystem::create_directory("obs");
    // This is the only text of the day. The other hours are missing and are left to the gap
    // filling.
    dir.write("obs/201501011200.obs.txt", "0 0 2 4.0\n0 0 3 8.0\n");
}

TEST(ObservationLists, StationsOfTheSegmentFile) {
    ScratchDir dir;
    lists_set_up(dir, "da_stations.nc");
    CapturedMessages m;
    dl::dabialoop_ini("2015-01-01_00:00:00", 24);
    EXPECT_EQ(dl::gnumobs, 3);
    if (io()) {
        EXPECT_EQ(dl::gid2obslist(2), 1);
        EXPECT_EQ(dl::gid2obslist(3), 3) << "the later station on a link wins";
        // Stations 1 and 3 map to the global positions of nodes 2 and 3, which are 5 - 2 = 3 and 5
        // - 3 = 2. Station 2 lost its link to station 3 and has no position.
        EXPECT_EQ(dl::gobslist2m, ints({3, -999, 2}));
        EXPECT_EQ(dl::nadjustlist, 2);
    }
    // Every station is local to the process that holds its link; together
    // the processes hold the serial list.
    int total = dl::lnumobs;
    module_mpp_land::sum_int1(total);
    EXPECT_EQ(total, 3);
    const auto &rt = module_RT_data::rt_domain(1);
    const int station_gid[] = {2, 3, 3};
    for (int j = 1; j <= dl::lnumobs; ++j) {
        EXPECT_EQ(rt.l_gid(dl::lobslist2mod(j)), station_gid[dl::lobs2gobs(j) - 1]);
        if (j > 1) {
            EXPECT_LT(dl::lobs2gobs(j - 1), dl::lobs2gobs(j)) << "global station order";
        }
        // One observation (12:00) filled over the whole series; station 2
        // shares its link with station 3, which takes the link's values, so
        // station 2 has none and is rejected.
        const float want[] = {4.0f, -999.0f, 8.0f};
        for (int c = 1; c <= dl::nts; ++c)
            EXPECT_EQ(dl::obspair(j, c), want[dl::lobs2gobs(j) - 1]) << "column " << c;
    }
    EXPECT_EQ(dl::nts, 24);
    // 24 hours at one observation an hour give 24 columns, and OBSHOURE = 6 gives a window of 6.
    EXPECT_EQ(dl::ntse, 6);
    // Columns run from the newest date to the oldest, so the 12:00 text lands in column 13. The
    // column beyond nts keeps a blank date.
    EXPECT_EQ(dl::pairdate[0], "2015-01-02_00:00:00");
    EXPECT_EQ(dl::pairdate[23], "2015-01-01_01:00:00");
    EXPECT_EQ(dl::pairdate[24], std::string(19, ' '));
    EXPECT_EQ(m.text().find("the obs list file for parameter adjustment does not exist"),
              std::string::npos);
    EXPECT_FALSE(rt.link_lake_count.allocated()) << "no lakes: no lake lists";
    EXPECT_FALSE(dl::maxqlakeo.allocated());
}

TEST(ObservationLists, LakeCountsOfTheLinks) {
    set_network(false);
    auto &rt = module_RT_data::rt_domain(1);
    rt.nlakes = 2;
    ScratchDir dir;
    dir.enter();
    dir.copy_in(fixture("da_seg.nc"));
    da::seginfofile = tavren::fit_text("da_seg.nc", 256);
    dl::lake_ini();
    // seg_lake_count(i) goes to the link at position seg2m(i) = 5 - i.
    const std::vector<int> pos = own_positions();
    // Entry i belongs to position 5 - i, so position k reads entry 5 - k. The expected 9 - k is
    // therefore i + 4.
    for (std::size_t u = 0; u < pos.size(); ++u)
        EXPECT_EQ(rt.link_lake_count(static_cast<int>(u) + 1), 9 - pos[u]);
    EXPECT_EQ(dl::maxqlakeodate, ints({0, 0}));
    EXPECT_EQ(dl::lakeobsouttmp, floats({0, 0}));
    // -1 is a marker: a second build would replace it with the counts from the file.
    rt.link_lake_count.fill(-1);
    dl::lake_ini();
    EXPECT_EQ(rt.link_lake_count(1), -1) << "built once";
}

TEST(ObservationLists, WindowAndEmptyList) {
    set_network(false);
    da::obsdt = 3600.0f;
    // The window is OBSHOURE hours in observation intervals, so 6 gives 6. A value of 1 selects
    // the whole series, not one column, and 48 is held to the 24 columns there are.
    for (const auto &[hours, ntse] : {std::pair{6, 6}, std::pair{1, 24}, std::pair{48, 24}}) {
        da::obshoure = hours;
        // No stations: the count is 0, and the list holds one placeholder entry that is not used
        // as a station.
        dl::clocalobslist(0, ints({0}), 24);
        EXPECT_EQ(dl::nts, 24);
        EXPECT_EQ(dl::ntse, ntse) << "OBSHOURE " << hours;
        EXPECT_EQ(dl::lnumobs, 0);
        EXPECT_EQ(dl::obspair.extent(1), 1) << "one row without stations";
    }
    // The number of columns comes from dividing by the interval, so an interval of zero has to
    // stop the run before that.
    da::obsdt = 0.0f;
    EXPECT_NE(expect_stop([] { dl::dabialoop_ini("2015-01-01_00:00:00", 24); }).find("OBSDT"),
              std::string::npos);
}

TEST(ObservationLists, StationListOfAnotherSize) {
    if (numprocs > 1)
        GTEST_SKIP() << "the I/O process alone stops (the program's stop ends all processes)";
    ScratchDir dir;
    lists_set_up(dir, "da_stations_long.nc");
    CapturedMessages m;
    const std::string msg = expect_stop([] { dl::dabialoop_ini("2015-01-01_00:00:00", 24); });
    // The message must name both the variable and the file, so that the user can see which list
    // has the wrong length.
    EXPECT_NE(msg.find("obsList"), std::string::npos) << msg;
    EXPECT_NE(msg.find("da_stations_long.nc"), std::string::npos) << msg;
}

// ---- station map (ADDSONSWITCH 2) ----

// The station-map set-up of a 3 x 2 land grid (4 x 3 routing cells) in dir,
// with the land-grid static file geo and the segment file da_map.nc.
void station_map_set_up(ScratchDir &dir, const char *geo) {
    // The set-up runs once until its state is cleared, and the cases of ProjectedOrRead call it
    // several times in one program.
    da::clear_state();
    module_dabe_data::clear_state();
    set_network(false);
    module_mpp_land::global_nx = 3;
    module_mpp_land::global_ny = 2;
    module_mpp_land::global_rt_nx = 4;
    module_mpp_land::global_rt_ny = 3;
    dir.enter();
    for (const char *f : {geo, "da_map.nc"})
        dir.copy_in(fixture(f));
    dir.write("hydro.namelist", "&HYDRO_DABE\n OBSDT = 60, OBSFILEOPT = 1, ADDSONSWITCH = 2,\n"
                                " OBSDIR = 'obs'\n/\n");
    std::filesystem::create_directory("obs");
    auto &nl = nlst_rt(1);
    nl.SEGINFOFILE = tavren::fit_text("da_map.nc", 256);
    nl.GEO_STATIC_FLNM = tavren::fit_text(geo, 256);
    nl.DXRT = 1000.0f;
    nl.enddate = "2015-01-02_00:00:00";
}

// A projection constant that is no number stops the set-up, naming it.
TEST(StationMap, AProjectionConstantThatIsNoNumberStops) {
    if (numprocs > 1)
        GTEST_SKIP() << "the I/O process alone stops (the program's stop ends all processes)";
    ScratchDir dir;
    station_map_set_up(dir, "da_geo_nan.nc");
    auto &rt = module_RT_data::rt_domain(1);
    CapturedMessages m;
    const std::string msg = expect_stop([&] {
        zorv_da_ini(rt.ixrt, rt.jxrt, rt.ix, rt.jx, my_id, io_id, rt.nlinks, "2015-01-01_00:00:00",
                    10.0f, rt.ChSSlp, rt.MannN);
    });
    EXPECT_NE(msg.find("station map: the global attribute TRUELAT1 of da_geo_nan.nc is nan"),
              std::string::npos)
        << msg;
}

// A seven-item line at (0.1, 0.1) with value 120 (orders 2..5) finds the
// first node of acceptable order on the map around cell (1,1).
TEST(StationMap, ProjectedOrRead) {
    struct Case {
        const char *geo;
        bool save;
        std::vector<std::pair<int, int>> cells; // (cell as i + 10 j, node)
        int position;                           // of the station found, 0: none
        const char *message;
    };
    // Cell numbers read as i + 10 j, so 23 is cell (3, 2). In the first case node 1 on cell (1, 1)
    // has order 1, outside 2..5, so the search goes on to node 4, at position 5 - 4 = 1. In the
    // second no map can be made and no station is found. In the third node 2, of order 2, gives
    // position 3.
    const Case cases[] = {
        {"da_geo.nc", false, {{11, 1}, {23, 4}}, 1, "map projection is  CE"},
        {"da_geo6.nc", false, {}, 0, "Warning: MAP_PROJ = 6 of da_geo6.nc is not 1..4"},
        {"da_geo.nc", true, {{34, 2}}, 3, "read the station map gidIndex of save.nc"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        station_map_set_up(dir, c.geo);
        // The third case has the same static file as the first. The presence of save.nc alone
        // makes the set-up read the map and not project it.
        if (c.save)
            dir.copy_in(fixture("save.nc"));
        // The station number and both order bounds are 0, so the station is searched for on the
        // map, with the range that the value 120 selects.
        dir.write("obs/201501010100.obs.txt", "0.1 0.1 0 120 0 0 0\n");
        auto &rt = module_RT_data::rt_domain(1);
        CapturedMessages m;
        zorv_da_ini(rt.ixrt, rt.jxrt, rt.ix, rt.jx, my_id, io_id, rt.nlinks, "2015-01-01_00:00:00",
                    10.0f, rt.ChSSlp, rt.MannN);
        if (io()) {
            EXPECT_NE(m.text().find(c.message), std::string::npos) << c.geo << "\n" << m.text();
            ASSERT_EQ(da::gidindex.extent(1), 4);
            ASSERT_EQ(da::gidindex.extent(2), 3);
            for (int j = 1; j <= 3; ++j)
                for (int i = 1; i <= 4; ++i) {
                    // A cell not listed in the case must be empty, so a node mapped to a wrong
                    // cell fails twice: where it is and where it should be.
                    int want = -1;
                    for (const auto &[cell, node] : c.cells)
                        if (cell == i + 10 * j)
                            want = node;
                    EXPECT_EQ(da::gidindex(i, j), want) << c.geo << " cell " << i << ", " << j;
                }
            EXPECT_EQ(da::g_order, ints({1, 2, 3, 4}));
            if (c.position == 0) {
                EXPECT_NE(m.text().find("Warning: station not found."), std::string::npos);
            }
        }
        // The link at the found position takes the value on whichever process holds it. The others
        // keep -999, since the text was there and merely had nothing for them.
        const std::vector<int> pos = own_positions();
        for (std::size_t u = 0; u < pos.size(); ++u)
            EXPECT_EQ(da::qlink2(static_cast<int>(u) + 1), pos[u] == c.position ? 120.0f : -999.0f)
                << c.geo << " position " << pos[u];
    }
}

} // namespace
