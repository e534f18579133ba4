// Streamflow assimilation: the operations the main program does not call
// (the nudging variants, the intake and mode-4 steps, update, getdimen,
// findobs; the pass loop's period reading, adjustment-list test, station
// distribution and station orders) and the bias bounds given crossed.
//
// Network of the collective tests: four nodes at global positions k = 1..4,
// node number l_gid = 5 - k; rank r holds the positions k with
// (k - 1) mod numprocs = r, in increasing order.
#include <gtest/gtest.h>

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

constexpr float M = -9999.0f;

bool io() {
    return my_id == io_id;
}

// The four-node network, link flows qlink(:, 1) = 3.
void set_network() {
    auto &rt = module_RT_data::rt_domain(1);
    const std::vector<int> pos = own_positions();
    const int n = static_cast<int>(pos.size());
    rt.nlinks = n;
    rt.gnlinks = 4;
    rt.map_l2g = ints(pos);
    std::vector<int> gid;
    for (const int k : pos)
        gid.push_back(5 - k);
    rt.l_gid = ints(gid);
    rt.chanxi = ints(std::vector<int>(pos.size(), 1));
    rt.chanyj = rt.chanxi;
    rt.qlink = tavren::Array2<float>(std::max(n, 1), 2);
    rt.qlink.fill(3.0f);
    rt.qlinkObs = floats(std::vector<float>(static_cast<std::size_t>(n), -999.0f));
    rt.maskObs = rt.qlinkObs;
    rt.ChSSlp = floats(std::vector<float>(static_cast<std::size_t>(n), 0.0f));
    rt.MannN = rt.ChSSlp;
    module_mpp_land::mpp_chrt_nlinks_collect(n);
}

// ---- nudging variants ----

// Link 1 drains to link 2, link 2 has no downstream link; observation obs
// on link 1 (case B).
void set_nudging(float obs, int n, int count) {
    module_dabe_data::addsonswitch = 1;
    da::ncounts = n;
    da::countda = count;
    da::iniflag = 999;
    da::mask1 = floats({M, M});
    da::qlink2 = floats({obs, M});
    da::mask2 = da::qlink2;
}

TEST(NudgingVariants, CurrentLinkFlowsFromTheCount) {
    struct Case {
        float obs;
        int ncounts, countda;
        std::vector<float> out; // link 1 at successive calls
        std::vector<int> count_after;
    };
    const Case cases[] = {
        {30, 4, 1, {15, 20, 25, 30, 15}, {2, 3, 4, 1, 2}},
        {30, 4, 3, {25, 30, 15}, {4, 1, 2}}, // starts at countda: no restart
        {5, 4, 1, {8.75f, 7.5f, 6.25f, 5}, {2, 3, 4, 1}},
        {30, 0, 1, {50, 50}, {1, 1}}, // no sub-step per interval: flows kept
    };
    const Array1<int> to = ints({2, 0}), list = ints({1, 2});
    for (const Case &c : cases) {
        set_nudging(c.obs, c.ncounts, c.countda);
        for (std::size_t s = 0; s < c.out.size(); ++s) {
            Array1<float> q = floats({50, 10});
            da::getcurrqlink_old(q, 2, to, list, 2);
            EXPECT_FLOAT_EQ(q(1), c.out[s]) << "observation " << c.obs << ", call " << s + 1;
            EXPECT_EQ(q(2), 10.0f);
            EXPECT_EQ(da::countda, c.count_after[s]);
        }
        EXPECT_EQ(da::iniflag, 999) << "the variant leaves the restart mark alone";
    }
    // The hook gives the same flows once its first call restarted the count.
    set_nudging(30, 4, 3);
    Array1<float> dq = floats({0, 0}), bias = floats({0, 0});
    da::syserrvarlink = floats({0, 0});
    zorv_da_updatelink(floats({50, 10}), dq, bias, 2, to, list, 2);
    EXPECT_FLOAT_EQ(dq(1), 25.0f);
    da::iniflag = -1;
    zorv_da_updatelink(floats({50, 10}), dq, bias, 2, to, list, 2);
    EXPECT_FLOAT_EQ(dq(1), 15.0f) << "restarted at 1";
    EXPECT_EQ(da::iniflag, 999);

    // Listed links and downstream links outside 1..n are passed over.
    set_nudging(30, 4, 1);
    Array1<float> q = floats({50, 10});
    da::getcurrqlink_old(q, 2, ints({7, 0}), ints({1, 0, 3, -2, 2}), 5);
    EXPECT_EQ(q, floats({50, 10}));
}

TEST(NudgingVariants, OlderFormOverEveryLink) {
    // Links 1..4 in cases A, B, C, D; flows qlink(:, 1) = 30, 20, 12, 7.
    auto &rt = module_RT_data::rt_domain(1);
    const auto set = [&](int ncounts, int countda) {
        rt.qlink = tavren::Array2<float>(4, 2);
        const float flow[] = {30, 20, 12, 7};
        for (int l = 1; l <= 4; ++l)
            rt.qlink(l, 1) = flow[l - 1];
        da::nlinks = 4;
        da::ncounts = ncounts;
        da::countda = countda;
        da::mask1 = floats({5, M, 3, M});
        da::mask2 = floats({M, 40, 4, M});
        da::qlink1 = floats({10, -1, -1, -2});
        da::qlink2 = floats({M, 40, 4, M});
    };
    set(4, 2); // weight 1/2
    Array1<float> out = floats({0, 0, 0, 0});
    da::getcurrqlink_old_org(out);
    EXPECT_EQ(out, floats({20, 30, 8, 7}));
    EXPECT_EQ(da::qlink2, floats({30, 40, 4, M})) << "case A stores the flow into qlink2";
    EXPECT_EQ(da::qlink1, floats({10, 20, 12, -2})) << "cases B, C store it into qlink1";
    EXPECT_EQ(da::countda, 3);

    set(4, 4); // the last sub-step reaches the targets, then the count wraps
    da::getcurrqlink_old_org(out);
    EXPECT_EQ(out, floats({30, 40, 4, 7}));
    EXPECT_EQ(da::countda, 1);

    set(0, 2);
    da::getcurrqlink_old_org(out);
    EXPECT_EQ(out, floats({30, 20, 12, 7})) << "no sub-step per interval: the flows";
    EXPECT_EQ(da::countda, 2);

    set(4, 2);
    Array1<float> shorter = floats({0, 0});
    da::getcurrqlink_old_org(shorter);
    EXPECT_EQ(shorter, floats({20, 30})) << "only the links the array holds";
}

// ---- intake and mode-4 steps ----

void start_up(ScratchDir &dir) {
    set_network();
    dir.enter();
    dir.copy_in(fixture("da_seg.nc"));
    dir.write("hydro.namelist", "&HYDRO_DABE\n OBSDT = 60, OBSFILEOPT = 1, ADDSONSWITCH = 1,\n"
                                " OBSDIR = 'obs'\n/\n");
    std::filesystem::create_directory("obs");
    auto &nl = nlst_rt(1);
    nl.SEGINFOFILE = tavren::fit_text("da_seg.nc", 256);
    nl.enddate = "2015-01-02_00:00:00";
    auto &rt = module_RT_data::rt_domain(1);
    zorv_da_ini(rt.ixrt, rt.jxrt, rt.ix, rt.jx, my_id, io_id, rt.nlinks, "2015-01-01_00:00:00",
                10.0f, rt.ChSSlp, rt.MannN);
}

TEST(ObservationSteps, AddOnObservationsIntoTheRoutingState) {
    ScratchDir dir;
    CapturedMessages m;
    start_up(dir);
    EXPECT_EQ(module_dabe_data::nextobsdate, "2015-01-01_01:00:00");
    ASSERT_TRUE(da::refkdt_2d.allocated());
    EXPECT_EQ(da::refkdt_2d(1, 1), -999.0f) << "sized by the start-up";
    // Node 2 (position 3) and node 4 (position 1) observed.
    dir.write("obs/201501010200.obs.txt", "0 0 2 12.5\n0 0 4 3.0\n");
    da::addonobs();
    EXPECT_EQ(module_dabe_data::nextobsdate, "2015-01-01_02:00:00");
    auto &rt = module_RT_data::rt_domain(1);
    const std::vector<int> pos = own_positions();
    for (std::size_t u = 0; u < pos.size(); ++u) {
        const int l = static_cast<int>(u) + 1, k = pos[u];
        const float want = k == 3 ? 12.5f : k == 1 ? 3.0f : -999.0f;
        EXPECT_EQ(da::qlink2(l), want) << "position " << k;
        EXPECT_EQ(rt.qlinkObs(l), want);
        EXPECT_EQ(rt.maskObs(l), want);
        EXPECT_EQ(da::qlink1(l), want >= 0.0f ? 3.0f : -9999.0f)
            << "an observation begins: qlink1 from the link flow";
    }
    // The same step through the intake at the next observation time: the
    // text is missing, every link without observation.
    zorv_da_obsin("2015-01-01_02:00:00");
    for (std::size_t u = 0; u < pos.size(); ++u)
        EXPECT_EQ(rt.qlinkObs(static_cast<int>(u) + 1), M);
}

TEST(ObservationSteps, SeriesModeStep) {
    // Two local links; station 1 on link 2 of the pass loop's series.
    auto &rt = module_RT_data::rt_domain(1);
    rt.qlink = tavren::Array2<float>(2, 2);
    rt.qlink.fill(6.0f);
    da::nlinks = 2;
    da::obsdt = 3600.0f;
    dl::nts = 2;
    dl::lnumobs = 1;
    dl::lobslist2mod = ints({2});
    dl::obspair = tavren::Array2<float>(1, 3);
    dl::obspair(1, 1) = 8.0f;
    dl::obspair(1, 2) = -999.0f;
    dl::pairdate = {"2015-01-01_02:00:00", "2015-01-01_01:00:00", std::string(19, ' ')};
    struct Case {
        const char *next_before, *next_after;
        float mask1_2;
        std::vector<float> qlink2, qlink1;
    };
    // Without the clearing of the full observation step, a link keeps the
    // value it held, and a kept value counts as an observation.
    const Case cases[] = {
        {"2015-01-01_01:00:00", "2015-01-01_02:00:00", M, {M, 8}, {-1, 6}},
        {"2015-01-01_01:00:00", "2015-01-01_02:00:00", 1.0f, {M, 8}, {-1, -1}}, // observed before
        {"2015-01-01_00:00:00", "2015-01-01_01:00:00", M, {M, -999}, {-1, -1}}, // rejected series
        {"2015-01-01_02:00:00", "2015-01-01_03:00:00", M, {M, 7}, {-1, 6}},     // no column
    };
    for (const Case &c : cases) {
        module_dabe_data::nextobsdate = c.next_before;
        da::qlink2 = floats({M, 7});
        da::mask1 = floats({M, c.mask1_2});
        da::qlink1 = floats({-1, -1});
        da::readobsfarr();
        EXPECT_EQ(module_dabe_data::nextobsdate, c.next_after);
        EXPECT_EQ(da::qlink2, floats(c.qlink2)) << c.next_after << ": links without station kept";
        EXPECT_EQ(da::mask2, da::qlink2);
        EXPECT_EQ(da::qlink1, floats(c.qlink1)) << c.next_after;
    }
    // The observation step in mode 4 clears the links first.
    module_dabe_data::addsonswitch = 4;
    module_dabe_data::nextobsdate = "2015-01-01_01:00:00";
    da::qlink2 = floats({5, 7});
    da::mask2 = da::qlink2;
    da::readobs();
    EXPECT_EQ(da::qlink2, floats({M, 8}));
    EXPECT_EQ(da::mask1, floats({5, 7})) << "the previous observations";
}

// ---- update, getdimen, findobs ----

TEST(Variants, UpdateFromTheReferenceField) {
    float a = 1.0f, b = 2.0f;
    da::update(1, 1, a, b);
    EXPECT_EQ(a, 1.0f) << "the field is never read: results unchanged";
    EXPECT_EQ(b, 2.0f);
    da::readrefkdt = true;
    da::refkdt_2d = tavren::Array2<float>(1, 1);
    da::refkdt_2d(1, 1) = 2.5f;
    da::update(1, 1, a, b);
    EXPECT_EQ(a, 2.5f);
    EXPECT_EQ(b, 2.5f);
    CapturedMessages m;
    EXPECT_NE(expect_stop([&] { da::update(2, 1, a, b); }).find("outside refkdt_2d"),
              std::string::npos);
    da::refkdt_2d(1, 1) = 0.0f;
    EXPECT_EQ(expect_stop([&] { da::update(1, 1, a, b); }), "Fatal error refkdt <= 0.");
    EXPECT_NE(m.text().find("refkdt_2d(i,j), i, j = "), std::string::npos);
    da::readkro();
    da::readrtnc();
}

TEST(Variants, DimensionsOfTheSegmentFile) {
    struct Case {
        const char *file;
        int gnlinks, obs_num, g_nobs;
    };
    const Case cases[] = {
        {"da_seg.nc", 4, 0, 4},
        {"da_stations_long.nc", 5, 3, 5},
        {"da_dimen.nc", 2, 7, 7},
        {"da_map.nc", 4, 0, 4}, // no obs_num
    };
    for (const Case &c : cases) {
        da::seginfofile = tavren::fit_text(c.file, 256);
        da::nobs = da::obs_num = -5;
        CapturedMessages m;
        da::getdimen();
        EXPECT_EQ(da::gnlinks, c.gnlinks) << c.file;
        EXPECT_EQ(da::nobs, c.obs_num) << c.file;
        EXPECT_EQ(da::obs_num, c.obs_num) << c.file;
        EXPECT_EQ(da::g_nobs, c.g_nobs) << c.file;
        EXPECT_NE(m.text().find(std::string("read the dimension from  ") + c.file),
                  std::string::npos)
            << m.text();
    }
    CapturedMessages m;
    for (const auto &[file, what] : {std::pair{"none.nc", "cannot open the segment file none.nc"},
                                     std::pair{"da_bias.nc", "no dimension n"}}) {
        da::seginfofile = tavren::fit_text(file, 256);
        EXPECT_NE(expect_stop([] { da::getdimen(); }).find(what), std::string::npos) << file;
    }
}

TEST(Variants, FindObservation) {
    struct Case {
        const char *name;
        int obs_num;
        bool warns;
    };
    const Case cases[] = {
        {"", 3, false},  {"    ", 0, false}, {"0", 3, false},  {" 0  ", 3, false}, {"0", 0, true},
        {"12", 3, true}, {"12", 0, true},    {"abc", 3, true}, {"-4", 3, true},
    };
    for (const Case &c : cases) {
        da::obs_num = c.obs_num;
        int result = 5;
        CapturedMessages m;
        da::findobs(result, c.name);
        EXPECT_EQ(result, -99) << '"' << c.name << '"';
        EXPECT_EQ(m.text().find("Warning, obs not found ") != std::string::npos, c.warns)
            << '"' << c.name << "\" with obs_num " << c.obs_num << ": " << m.text();
    }
}

// ---- bias bounds ----

TEST(Bias, BoundsGivenCrossed) {
    struct Case {
        float biasmin, biasmax;
        std::vector<float> bias; // by position, file -7, 9, 2, 0
    };
    const Case cases[] = {
        {-5, 5, {-5, 5, 2, 0}},
        {5, 2, {2, 2, 2, 2}}, // BIASMIN above BIASMAX: every value ends at BIASMAX
        {1, 1, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        set_network();
        ScratchDir dir;
        dir.enter();
        dir.copy_in(fixture("da_bias.nc"));
        auto &nl = nlst_rt(1);
        nl.SYSERR_FILE = tavren::fit_text("da_bias.nc", 256);
        nl.BIASMIN = c.biasmin;
        nl.BIASMAX = c.biasmax;
        const auto &rt = module_RT_data::rt_domain(1);
        da::nlinks = rt.nlinks;
        da::syserrvarlink = floats(std::vector<float>(std::max<std::size_t>(rt.nlinks, 1), 0.0f));
        CapturedMessages m;
        da::read_syserr();
        const std::vector<int> pos = own_positions();
        for (std::size_t u = 0; u < pos.size(); ++u)
            EXPECT_EQ(da::syserrvarlink(static_cast<int>(u) + 1), c.bias[pos[u] - 1])
                << "BIASMIN " << c.biasmin << ", BIASMAX " << c.biasmax << ", position " << pos[u];
    }
}

// ---- the pass loop's variants ----

TEST(PassLoopVariants, AdjustmentListTest) {
    EXPECT_FALSE(dl::checkobslist(7)) << "no list";
    dl::adjustlist = ints({7, 0, 9});
    struct Case {
        int nadjust, id;
        bool held;
    };
    const Case cases[] = {
        {3, 7, true},  {3, 9, true}, {3, 8, false}, {3, 0, true}, // a record with id <= 0
        {1, 9, false},                                            // beyond the list's count
        {0, 7, false}, {8, 9, true},                              // count beyond the entries
    };
    for (const Case &c : cases) {
        dl::nadjustlist = c.nadjust;
        EXPECT_EQ(dl::checkobslist(c.id), c.held) << "id " << c.id << ", count " << c.nadjust;
    }
}

TEST(PassLoopVariants, StationValuesAndOrders) {
    dl::gnumobs = 3;
    dl::lnumobs = 3;
    dl::lobs2gobs = ints({3, 1, 4}); // 4: not a station, its value kept
    std::vector<float> global = io() ? std::vector<float>{1, 2, 3} : std::vector<float>{-1, -1, -1};
    std::vector<float> local{0, 0, 0};
    dl::decompobs_real(global, local);
    EXPECT_EQ(local, (std::vector<float>{3, 1, 0}));
    EXPECT_EQ(global, (std::vector<float>{1, 2, 3})) << "broadcast from the I/O process";
    // Sizes below the counts stop the run on every process alike.
    std::vector<float> short_local{0, 0}, short_global{1, 2};
    EXPECT_NE(expect_stop([&] { dl::decompobs_real(global, short_local); }).find("local stations"),
              std::string::npos);
    EXPECT_NE(expect_stop([&] { dl::decompobs_real(short_global, local); }).find("exceeds"),
              std::string::npos);

    dl::lobslist2mod = ints({3, 1, 9});
    dl::lobsorder = ints({-1, -1, -1});
    dl::getobsorder(ints({5, 6, 7}));
    EXPECT_EQ(dl::lobsorder, ints({7, 5, 0})) << "a link outside the array gives 0";
}

// The period's series on every process count: texts at 01:00 and 03:00,
// none at 02:00, read on the I/O process and gap-filled.
TEST(PassLoopVariants, PeriodSeries) {
    ScratchDir dir;
    dir.enter();
    da::obsdir = tavren::fit_text("obs", 256);
    da::obsdt = 3600.0f;
    da::maxbadnum = 9999;
    dl::gnumobs = 2;
    dl::lnumobs = 2;
    dl::lobs2gobs = ints({1, 2});
    dl::lobslist2mod = ints({1, 2});
    dl::nts = 3;
    dl::obspair = tavren::Array2<float>(2, 4);
    dl::obspair.fill(M);
    dl::pairdate.assign(4, std::string(19, ' '));
    if (io()) {
        dl::gid2obslist = ints({1, 2, -999});
        dl::nadjustlist = 2;
        dl::adjustlist = ints({1, 2});
        std::filesystem::create_directory("obs");
        dir.write("obs/201501010300.obs.txt", "0 0 1 9.0\n0 0 2 4.0\n0 0 3 5.0\n");
        dir.write("obs/201501010100.obs.txt", "0 0 1 3.0\n");
    }
    CapturedMessages m;
    dl::readobs("2015-01-01_00:00:00", 3);
    EXPECT_NE(m.text().find("end date =  2015-01-01_03:00:00"), std::string::npos);
    EXPECT_NE(m.text().find("Warning: obs/201501010200.obs.txt does not exist. "),
              std::string::npos);
    EXPECT_EQ(dl::pairdate,
              (std::vector<std::string>{"2015-01-01_03:00:00", "2015-01-01_02:00:00",
                                        "2015-01-01_01:00:00", std::string(19, ' ')}));
    // Station 1: 9, gap, 3 -> 9, 6, 3. Station 2: 4 and two gaps: the last
    // value is not filled from the first, the gap search finds no value
    // after the gap, and the series is rejected.
    const std::vector<std::vector<float>> want = {{9, 6, 3, M}, {-999, -999, -999, M}};
    for (int j = 1; j <= 2; ++j)
        for (int c = 1; c <= 4; ++c)
            EXPECT_EQ(dl::obspair(j, c), want[static_cast<std::size_t>(j - 1)][c - 1])
                << "station " << j << ", column " << c;
    Array1<float> dst = floats({-1, -1});
    dl::readobsarr(dst, 2, "2015-01-01_02:00:00");
    EXPECT_EQ(dst, floats({6, -999}));
}

} // namespace
