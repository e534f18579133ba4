// The adjustments between passes: the per-segment water balance, the
// per-segment bias and its file, the magnitude adjustment of runoff factors
// with its lake corrections, and the runoff-factor field update, on every
// process count the program is registered for.
//
// Network: six links at global positions M = 1..6, link id M; rank r holds
// the positions with (M - 1) mod numprocs == r, and with two or more
// processes rank 1 also holds a halo copy of position 1 (not one of its own
// nodes), as a link on a block edge is held. Segment 1 is positions 1-3
// (flows 10, 20, 30), segment 4 positions 4-6 (flows 40, 50, 60). Station 1
// is on link 1 (cell (1, 1) of every block), station 2 on link 4 (cell
// (2, 1)). Routing grid 8 x 4 (cal_seg.cdl): columns 1-4 segment 1,
// columns 5-8 segment 4 but the two north-east cells.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_channelupdate.hpp"
#include "model/extension/module_channelupdate_bias.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_parupdate_auto.hpp"
#include "model/extension/module_waterbal.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/extension/zorv_ncio.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/wrong_cells.hpp"

namespace mpp = module_mpp_land;
namespace cu = module_channelupdate;
namespace dd = module_dabe_data;
namespace dl = module_dabialoop;
namespace pa = module_parupdate_auto;
namespace wb = module_waterbal;
using module_namelist::nlst_rt;
using tavren::Array1;
using tavren::Array2;
using tavren::testing::CapturedMessages;
using tavren::testing::expect_stop;
using tavren::testing::fixture;
using tavren::testing::ScratchDir;
using tavren::testing::wrong_rt_cells;

namespace {

bool io() {
    return mpp::my_id == mpp::io_id;
}

// An empty vector gives one zeroed element, not an empty array, so a process with no links or
// stations still has arrays it can pass on. Indexing differs by one: flat(k) counts from 0, while
// the arrays built here are read with parentheses from 1.
template <class T> Array1<T> array_of(const std::vector<T> &v) {
    Array1<T> a(static_cast<int>(std::max<std::size_t>(v.size(), 1)));
    a.fill(T{});
    for (std::size_t k = 0; k < v.size(); ++k)
        a.flat(k) = v[k];
    return a;
}

// Local link of position M, 0 when this process holds none (its own first).
int link_of(int M) {
    const auto &rt = module_RT_data::rt_domain(1);
    for (int k = 1; k <= rt.nlinks; ++k)
        if (rt.map_l2g(k) == M)
            return k;
    return 0;
}

// Four by two land cells with a routing factor of 2 make the 8 x 4 routing grid. The local sizes
// exist only once the partition is made, and the tests size their fields from ixrt and jxrt, so
// this has to run before a field is allocated.
void set_grid() {
    int nx = 4, ny = 2;
    mpp::mpp_land_par_ini(1, nx, ny, 2);
    auto &rt = module_RT_data::rt_domain(1);
    rt.ixrt = mpp::local_rt_nx;
    rt.jxrt = mpp::local_rt_ny;
}

// Rebuilds the links, flows and stations from scratch, which is why tests with a table of cases
// call it again for each case. It reads numprocs and my_id. With two processes rank 0 gets
// positions 1, 3, 5 and rank 1 gets 2, 4, 6 followed by the copy of 1; a rank above 5 gets no
// links at all.
void set_network() {
    auto &rt = module_RT_data::rt_domain(1);
    std::vector<int> pos, own;
    for (int M = 1; M <= 6; ++M)
        if ((M - 1) % mpp::numprocs == mpp::my_id)
            pos.push_back(M);
    // Filled before the halo copy is appended, so own_nodes leaves the copy out. With two
    // processes rank 1 has four links but nown_nodes is 3. Code that counts links or stations once
    // over the processes depends on this difference.
    for (std::size_t k = 0; k < pos.size(); ++k)
        own.push_back(static_cast<int>(k) + 1);
    if (mpp::numprocs >= 2 && mpp::my_id == 1)
        pos.push_back(1); // the halo copy
    const int n = static_cast<int>(pos.size());
    rt.nlinks = n;
    rt.gnlinks = 6;
    rt.map_l2g = array_of(pos);
    rt.l_gid = array_of(pos);
    rt.own_nodes = array_of(own);
    rt.nown_nodes = static_cast<int>(own.size());
    std::vector<int> xi, yj, order, seg;
    for (const int M : pos) {
        xi.push_back(M == 4 ? 2 : 1);
        yj.push_back(1);
        order.push_back(1);
        seg.push_back(M <= 3 ? 1 : 4);
    }
    rt.chanxi = array_of(xi);
    rt.chanyj = array_of(yj);
    rt.order = array_of(order);
    dd::mseg_l = array_of(seg);
    dd::g_mseg = array_of(std::vector<int>{1, 1, 1, 4, 4, 4});
    // At least one row is allocated, so the array exists on a process without links.
    rt.qlink = Array2<float>(std::max(n, 1), 2);
    rt.qlink.fill(0.0f);
    for (int k = 1; k <= n; ++k)
        rt.qlink(k, 1) = 10.0f * static_cast<float>(pos[static_cast<std::size_t>(k - 1)]);
    mpp::mpp_chrt_nlinks_collect(n);

    std::vector<int> mod, gob;
    // Stations are the outer loop, so the local list is in station order and not in link order.
    // With two processes rank 1 lists station 1 at local link 4, the halo copy, and station 2 at
    // local link 2. Station 1 is therefore held by two processes, and a result that counts
    // stations must not count it twice.
    for (const int station : {1, 2}) {
        const int M = station == 1 ? 1 : 4;
        for (int k = 1; k <= n; ++k)
            if (pos[static_cast<std::size_t>(k - 1)] == M) {
                mod.push_back(k);
                gob.push_back(station);
            }
    }
    dl::lnumobs = static_cast<int>(mod.size());
    dl::lobslist2mod = array_of(mod);
    dl::lobs2gobs = array_of(gob);
    dl::lobsorder = array_of(std::vector<int>(mod.size(), 1));
    dl::gnumobs = 2;
    // The pair arrays below get nts + 1 = 4 columns. The bias and the peaks are taken over the
    // first three; the fourth column decides whether a station takes part in the magnitude
    // adjustment.
    dl::nts = 3;
    dl::ntse = 3;
    for (auto *a : {&dl::obspair, &dl::modelpair}) {
        *a = Array2<float>(std::max(dl::lnumobs, 1), dl::nts + 1);
        a->fill(-9999.0f);
    }
    // The global station lists are set on the I/O process alone. gobslist has one entry per global
    // link, 6 here, with the unused ones at -9999, whereas gobslist2m has one per station.
    if (io()) {
        dl::gobslist = array_of(std::vector<int>{1, 4, -9999, -9999, -9999, -9999});
        dl::gobslist2m = array_of(std::vector<int>{1, 4});
    }
    const std::size_t L = mod.size();
    for (auto *a :
         {&cu::v_obs_max, &cu::v_obs_min, &cu::dqlink_thresh, &cu::v_model_max, &cu::bias})
        *a = array_of(std::vector<float>(L, 0.0f));
    cu::bias_count = array_of(std::vector<int>(L, 0));
    // -999 stands for a peak time that has not been found; the set-up test expects the same value
    // back for a station without peaks.
    dd::o_phase = array_of(std::vector<int>(L, -999));
    dd::m_phase = dd::o_phase;
    module_zorv_hybridda::seginfofile = tavren::fit_text(fixture("cal_seg.nc").string(), 256);
}

// Local station of global station s, 0 when this process has none.
int station(int s) {
    for (int j = 1; j <= dl::lnumobs; ++j)
        if (dl::lobs2gobs(j) == s)
            return j;
    return 0;
}

// The pair row of local station j from columns 1.. of v.
void set_row(Array2<float> &a, int j, const std::vector<float> &v) {
    for (std::size_t c = 0; c < v.size(); ++c)
        a(j, static_cast<int>(c) + 1) = v[c];
}

// The length comes from the file and not from the caller, so a variable of the wrong size shows up
// as a failed comparison.
std::vector<float> file_floats(const std::string &file, const std::string &var) {
    auto nc = tavren::NcFile::open(file);
    std::vector<float> v(nc.inq_var(var).size());
    nc.get_var(var, v);
    return v;
}
std::vector<int> file_ints(const std::string &file, const std::string &var) {
    auto nc = tavren::NcFile::open(file);
    std::vector<int> v(nc.inq_var(var).size());
    nc.get_var(var, v);
    return v;
}

// ---------------------------------------------------------------- balance

TEST(WaterBalance, FiveMillimetresForFourStepsOnEveryCell) {
    set_grid();
    set_network();
    auto &rt = module_RT_data::rt_domain(1);
    nlst_rt(1).DXRT = 100.0f;
    dd::watbalanceopt = 1;
    drv_waterbini();
    EXPECT_EQ(wb::cellarea, 10000.0f);
    for (int j = 1; j <= dl::lnumobs; ++j)
        EXPECT_EQ(dd::lobsbalance(j), 0.0) << "no balance yet: failed";
    Array2<float> field(rt.ixrt, rt.jxrt);
    field.fill(5.0f);
    for (int step = 0; step < 4; ++step)
        drv_waterbacc(field.span(), rt.ixrt, rt.jxrt);
    // The division is done in float and the sum in double, one step after the other, to round in
    // the same way as the accumulation. That is what lets the cells be compared for exact
    // equality.
    const double d = static_cast<double>(5.0f / 1000.0f);
    const double four = ((d + d) + d) + d;
    for (const double a : wb::acc_sfcwater)
        ASSERT_EQ(a, four);
    CapturedMessages m;
    drv_runwaterb();
    // Both stations get the same depth, 4 x 0.005 = 0.02 m, although their segments have 16 and 14
    // cells. The balance is a mean over the segment, so it depends neither on the number of cells
    // nor on the cell area.
    for (int j = 1; j <= dl::lnumobs; ++j) {
        EXPECT_DOUBLE_EQ(dd::lobsbalance(j), 4.0 * d) << "station " << dl::lobs2gobs(j);
        EXPECT_EQ(rt.balanceObs(dl::lobslist2mod(j)), static_cast<float>(dd::lobsbalance(j)));
    }
    for (int k = 1; k <= rt.nlinks; ++k)
        if (rt.map_l2g(k) != 1 && rt.map_l2g(k) != 4) {
            EXPECT_EQ(rt.balanceObs(k), 9999.0f) << "no station: no balance";
        }
    for (const double a : wb::acc_sfcwater)
        ASSERT_EQ(a, 0.0) << "the next pass accumulates from zero";
    EXPECT_EQ(m.text().find("Warning negative balance"), std::string::npos);
}

// With one unit of water in each cell the summed water equals the number of cells counted. A halo
// cell counted by two processes would raise both sums above the true size of the segment.
TEST(WaterBalance, OwnedCellsCountOnceOnAnyDecomposition) {
    set_grid();
    set_network();
    dd::watbalanceopt = 1;
    nlst_rt(1).DXRT = 100.0f;
    wb::balance_ini();
    wb::acc_sfcwater.fill(1.0);
    std::vector<double> water(6, 0.0), cells(6, 0.0);
    wb::landwaterin(water, cells);
    mpp::sum_real8(water, 6);
    mpp::sum_real8(cells, 6);
    // Segment s is in slot s - 1. Segment 1 has 4 columns x 4 rows = 16 cells; segment 4 has the
    // same less the two north-east cells, 14.
    EXPECT_EQ(cells, (std::vector<double>{16, 0, 0, 14, 0, 0}));
    EXPECT_EQ(water, cells);
}

TEST(WaterBalance, FailedStationsAndStationsWithoutSegment) {
    set_grid();
    set_network();
    auto &rt = module_RT_data::rt_domain(1);
    nlst_rt(1).DXRT = 100.0f;
    // One pass of a single step. station2_before is put in place after the set-up, so a value that
    // comes back unchanged shows that the station was passed over; -999 is the mark of a failed
    // station.
    struct Case {
        int opt;
        float input; // mm per step
        double station2_before;
        bool station2_segment;
        double want1, want2;
    };
    const Case cases[] = {
        {2, 0.0f, 0.0, true, -999.0, -999.0},  // no input: 0.0 <= 0.0 fails
        {1, 0.0f, 0.0, true, 0.0, 0.0},        // option 1 keeps a zero balance
        {1, -1.0f, 0.25, false, -0.001, 0.25}, // no segment: kept, no warning
        {2, -1.0f, 0.25, false, -999.0, 0.25}, // option 2 fails what is not above
    };
    for (const Case &c : cases) {
        // Each case starts without a balance and without accumulated water. set_network is
        // repeated below because a case may have set the segment of link 4 to 0.
        dd::lobsbalance = {};
        wb::clear_state();
        dd::watbalanceopt = c.opt;
        dd::watbalanceval = 0.0f;
        set_network();
        const int l2 = link_of(4);
        if (!c.station2_segment && l2 > 0)
            for (int k = 1; k <= rt.nlinks; ++k)
                if (rt.map_l2g(k) == 4)
                    dd::mseg_l(k) = 0;
        drv_waterbini();
        if (const int j = station(2))
            dd::lobsbalance(j) = c.station2_before;
        Array2<float> field(rt.ixrt, rt.jxrt);
        field.fill(c.input);
        drv_waterbacc(field.span(), rt.ixrt, rt.jxrt);
        CapturedMessages m;
        drv_runwaterb();
        if (const int j = station(1)) {
            // An input of -1 mm is -0.001 m, computed in float, hence the tolerance of 1e-9. In
            // the third case option 1 keeps this negative value; in the fourth option 2 finds it
            // not above WATBALANCEVAL 0 and turns it into -999.
            EXPECT_NEAR(dd::lobsbalance(j), c.want1, 1e-9) << "option " << c.opt;
            // The warning goes with the sign of the balance and not with failure: the first case
            // fails at exactly 0 without a warning.
            EXPECT_EQ(m.text().find("Warning negative balance at station List :") !=
                          std::string::npos,
                      c.input < 0.0f);
        }
        if (const int j = station(2)) {
            EXPECT_NEAR(dd::lobsbalance(j), c.want2, 1e-12) << "option " << c.opt;
            if (!c.station2_segment) {
                // A station whose segment is 0 keeps its own balance, but its link is marked 9999
                // like a link that has no station.
                EXPECT_EQ(rt.balanceObs(dl::lobslist2mod(j)), 9999.0f);
            }
        }
    }
    // The state left by the cases is cleared first, otherwise arrays from an earlier set-up would
    // still be allocated and hide what the set-up does with the option off.
    dd::watbalanceopt = 0;
    wb::clear_state();
    dd::lobsbalance = {};
    drv_waterbini();
    EXPECT_FALSE(wb::acc_sfcwater.allocated()) << "WATBALANCEOPT 0: nothing allocated";
    EXPECT_FALSE(dd::lobsbalance.allocated());
}

TEST(WaterBalance, PiecesOfTheFullerBudget) {
    set_grid();
    set_network();
    auto &rt = module_RT_data::rt_domain(1);
    nlst_rt(1).DXRT = 10.0f;
    rt.cvol = Array1<float>(rt.nlinks);
    rt.cvol.fill(200.0f); // 2 m over one cell of 100 m2
    module_zorv_hybridda::obsdt = 3600.0f;
    // The segment below each link is 4, also for the links of segment 4 itself, so stream inflow
    // has a single place to go.
    dd::m2seg_l = array_of(std::vector<int>(static_cast<std::size_t>(rt.nlinks), 4));
    for (int j = 1; j <= dl::lnumobs; ++j)
        set_row(dl::obspair, j, {1, 1, 1, 1});
    wb::balance_ini();
    std::vector<double> vol(6, 0.0), x(6, 0.0);
    wb::calinivolume(vol);
    for (int k = 1; k <= rt.nlinks; ++k)
        EXPECT_EQ(wb::cvol0(k), 2.0);
    wb::accobsdisch();
    // One column is 1 m3/s x 3600 s over 100 m2 = 36 m, and three columns make 108 m. The rows
    // hold four ones, so this also shows that the fourth column is left out.
    for (int j = 1; j <= dl::lnumobs; ++j)
        EXPECT_EQ(wb::accdischarge(j), 3.0 * 36.0) << "three columns of 1 m3/s over an hour";
    // Both calls add into the same x: discharge lowers the segment the station is in, inflow
    // raises the one below. The signs checked further down are the net of the two.
    wb::caldischarge(x);
    wb::calstreamin(x);
    int seg = -1;
    wb::getseg(seg, 1);
    EXPECT_EQ(seg, dd::mseg_l(1));
    if (const int j = station(1)) {
        EXPECT_LT(x[0], 0.0) << "station 1's discharge leaves segment 1";
        EXPECT_GT(x[3], 0.0) << "and enters segment 4 below it";
    }
}

// ------------------------------------------------------------------- bias

TEST(Bias, MeanDifferenceWhereBothArePositive) {
    float b = -1.0f;
    int n = -1;
    const std::vector<float> obs{100.0f, -9999.0f, 100.0f}, mod{110.0f, 115.0f, 130.0f};
    cu::calbias(b, obs, mod, 3, n);
    EXPECT_EQ(b, 20.0f);
    EXPECT_EQ(n, 2);
    // Zero is not positive either, so no pair is left. The result is then 0 with count 0, and not
    // the NaN a division by the count would give.
    const std::vector<float> none{-1.0f, 0.0f, -9999.0f};
    cu::calbias(b, none, mod, 3, n);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(n, 0);
}

// The sum is bounded, not the update: 8 + 5 = 13 becomes 10, while 3 + 2 stays 5. A NaN on either
// side gives 0, so a spoiled value in the file does not live on from pass to pass.
TEST(Bias, StoredPlusNewIsBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float stored, update, want;
    };
    // BIASMAX 10, BIASMIN -10; the bounds leave NaN, the last rule takes it.
    for (const Case &c :
         {Case{8, 5, 10}, Case{-8, -5, -10}, Case{3, 2, 5}, Case{nan, 5, 0}, Case{0, nan, 0}})
        EXPECT_EQ(cu::bounded_bias(c.stored, c.update, 10.0f, -10.0f), c.want)
            << c.stored << " + " << c.update;
}

// Station 1 gets a model 30 too high and station 2 one 30 too low, so that both rules of sharing
// are used. The directory belongs to the caller, as the files in it are read after this returns.
// An empty name leaves the directory without a bias file.
void bias_set_up(ScratchDir &dir, const std::string &file) {
    set_network();
    dir.enter();
    if (!file.empty())
        dir.copy_in(fixture(file));
    auto &nl = nlst_rt(1);
    nl.SYSERR_FILE = tavren::fit_text(file.empty() ? "missing.nc" : file, 256);
    nl.BIASMAX = 12.0f;
    nl.BIASMIN = -12.0f;
    nl.WATERBALANCEB = 0.5f;
    if (const int j = station(1)) {
        set_row(dl::obspair, j, {100, 100, 100, 100});
        set_row(dl::modelpair, j, {130, 130, 130, 130});
    }
    if (const int j = station(2)) {
        set_row(dl::obspair, j, {100, 100, 100, 100});
        set_row(dl::modelpair, j, {70, 70, 70, 70});
    }
    auto &rt = module_RT_data::rt_domain(1);
    // The balance 0.1 at the station links lies below WATERBALANCEB 0.5, which lets their bias
    // through. The other links hold 9999, the value for no balance.
    rt.balanceObs = Array1<float>(rt.nlinks);
    rt.balanceObs.fill(9999.0f);
    for (int j = 1; j <= dl::lnumobs; ++j)
        rt.balanceObs(dl::lobslist2mod(j)) = 0.1f;
}

TEST(Bias, SharedOverTheSegmentAddedToTheFile) {
    ScratchDir dir;
    bias_set_up(dir, "cal_bias.nc");
    CapturedMessages m;
    cu::bias2m();
    if (const int j = station(1)) {
        EXPECT_EQ(cu::bias(j), 30.0f);
        // Three pairs, although the rows have four valid columns: the bias covers nts steps.
        EXPECT_EQ(cu::bias_count(j), 3);
    }
    // +30 shared by flow over 10, 20, 30; -30 evenly over three links.
    const float flow = static_cast<float>(static_cast<double>(10.0f / 1000.0f) +
                                          static_cast<double>(20.0f / 1000.0f) +
                                          static_cast<double>(30.0f / 1000.0f));
    const float share[] = {10.0f * 30.0f / 1000.0f / flow, 20.0f * 30.0f / 1000.0f / flow,
                           30.0f * 30.0f / 1000.0f / flow};
    EXPECT_FLOAT_EQ(share[0], 5.0f);
    EXPECT_FLOAT_EQ(share[1], 10.0f);
    EXPECT_FLOAT_EQ(share[2], 15.0f);
    if (io()) {
        // Stored 8, 0, NaN: 8 + 5 over BIASMAX 12; NaN + 15 stays NaN: 0.
        EXPECT_EQ(file_floats("cal_bias.nc", "bias_m"),
                  (std::vector<float>{12.0f, share[1], 0.0f, -10.0f, -10.0f, -10.0f}));
        EXPECT_EQ(file_ints("cal_bias.nc", "seg_points"), (std::vector<int>{3, 0, 0, 3, 0, 0}))
            << "each link counted once, also the halo copy";
        EXPECT_NE(m.text().find(" qx2 bias,balanceM"), std::string::npos);
        EXPECT_NE(m.text().find(" finish calling bias2m... "), std::string::npos);
    }
    // Without a balance below WATERBALANCEB the segments get nothing this
    // time; the stored bias is still bounded and written.
    auto &rt = module_RT_data::rt_domain(1);
    // The repeat would show if a share were added again: link 2 would go from 10 to 20 and be cut
    // to 12, and links 4 to 6 from -10 to -20 and be cut to -12. The file stays the same instead.
    rt.balanceObs.fill(9999.0f);
    cu::bias2m();
    if (io()) {
        EXPECT_EQ(file_floats("cal_bias.nc", "bias_m"),
                  (std::vector<float>{12.0f, share[1], 0.0f, -10.0f, -10.0f, -10.0f}));
    }
    // And without any water balance (no balanceObs) likewise.
    rt.balanceObs = {};
    cu::bias2m();
    if (io()) {
        EXPECT_EQ(file_floats("cal_bias.nc", "bias_m")[3], -10.0f);
    }
}

TEST(Bias, TheVariantSharesEvenlyWhateverTheSign) {
    ScratchDir dir;
    bias_set_up(dir, "cal_bias.nc");
    CapturedMessages m;
    // Reads the same pairs and the same file as bias2m, but the positive bias is divided by the
    // number of links here, without regard to their flows.
    cu::bias2m_segpoints();
    if (io()) {
        // +30 and -30 each over three links: 10 and -10; stored 8, 0, NaN.
        EXPECT_EQ(file_floats("cal_bias.nc", "bias_m"),
                  (std::vector<float>{12.0f, 10.0f, 0.0f, -10.0f, -10.0f, -10.0f}));
        EXPECT_EQ(file_ints("cal_bias.nc", "seg_points"), (std::vector<int>{3, 0, 0, 3, 0, 0}));
        EXPECT_EQ(m.text().find("finish calling bias2m"), std::string::npos);
    }
}

// An empty name stands for the missing file; the other fixture holds five values where the network
// has six links.
TEST(Bias, AMissingOrShortBiasFileStops) {
    for (const std::string &file : {std::string(), std::string("cal_bias_short.nc")}) {
        ScratchDir dir;
        bias_set_up(dir, file);
        // The I/O process stops after the collective steps: the others return.
        if (io()) {
            // The stop is checked on the I/O process, while the others make the same call in the
            // branch below. The call has collective steps, so leaving it out on one process would
            // keep the rest waiting.
            const std::string stop = expect_stop([] { cu::bias2m(); });
            if (file.empty()) {
                EXPECT_EQ(stop, "missing.nc does not exist...");
            } else
                EXPECT_NE(stop.find("cal_bias_short.nc, variable bias_m"), std::string::npos)
                    << stop;
        } else {
            cu::bias2m();
        }
        // The length is found to be wrong before anything is written, so a stop does not leave a
        // half-updated bias behind.
        if (io() && !file.empty()) {
            EXPECT_EQ(file_floats(file, "bias_m"), std::vector<float>(5, 0.0f))
                << "the file is as it was";
        }
    }
}

// -------------------------------------------------------------- magnitude

TEST(Magnitude, BisectionOfTheBracket) {
    for (auto *a : {&pa::factor1d, &pa::factor1d_low, &pa::factor1d_high, &pa::factor1d_old})
        *a = array_of(std::vector<float>{0.0f});
    pa::factor1d(1) = 1.0f;
    pa::factor1d_low(1) = 0.5f;
    pa::factor1d_high(1) = 1.5f;
    pa::decrease(1);
    EXPECT_EQ(pa::factor1d_high(1), 1.0f);
    EXPECT_EQ(pa::factor1d(1), 0.75f);
    pa::decrease(1);
    EXPECT_EQ(pa::factor1d(1), 0.625f);
    pa::increase(1);
    EXPECT_EQ(pa::factor1d_low(1), 0.625f);
    EXPECT_EQ(pa::factor1d(1), 0.6875f);
    // The factor as it was before the last move, not the one the search began with.
    EXPECT_EQ(pa::factor1d_old(1), 0.625f);
}

TEST(Magnitude, SetUpFromTheFactorField) {
    set_grid();
    set_network();
    // The bracket is the start factor times 1 - 0.5 and 1 + 0.5, cut to [FACTOR1DLOW,
    // FACTOR1DHIGH]. Station 1 starts at 1.0 and gets 0.5 to 1.5, cut to 1.2.
    cu::dis_dfactor = 0.5f;
    cu::factor1dlow = 0.1f;
    cu::factor1dhigh = 1.2f;
    cu::dqlink0 = array_of(std::vector<float>(10, 0.5f));
    Array2<float> factor(mpp::local_rt_nx, mpp::local_rt_ny);
    factor.fill(1.0f);
    factor(2, 1) = 0.05f; // station 2's channel cell
    if (const int j = station(1))
        set_row(dl::obspair, j, {5, 9, 7, 3});
    if (const int j = station(2))
        set_row(dl::obspair, j, {5, 9, 7, -1});
    pa::mag_ini(factor);
    if (const int j = station(1)) {
        EXPECT_EQ(pa::factor1d(j), 1.0f);
        EXPECT_EQ(pa::factor1d_low(j), 0.5f);
        EXPECT_EQ(pa::factor1d_high(j), 1.2f);
        EXPECT_EQ(pa::factor1d_old(j), -99999.0f);
        EXPECT_EQ(pa::bias_old(j), -9999.0f);
        // Highest and lowest of the first three observations 5, 9, 7; the 3 in the fourth column
        // does not lower the minimum. The threshold is dqlink0 times the maximum, 0.5 x 9 = 4.5.
        EXPECT_EQ(cu::v_obs_max(j), 9.0f);
        EXPECT_EQ(cu::v_obs_min(j), 5.0f);
        EXPECT_EQ(cu::dqlink_thresh(j), 4.5f);
        EXPECT_EQ(dd::o_phase(j), 2) << "interior peak";
    }
    if (const int j = station(2)) {
        // factor1d0 keeps the field's own 0.05, while the search starts from the value raised to
        // the lower bound 0.1. The upper end follows from the raised value, 0.1 x 1.5 = 0.15, and
        // the lower end 0.05 is cut to 0.1.
        EXPECT_EQ(pa::factor1d0(j), 0.05f);
        EXPECT_EQ(pa::factor1d_low(j), 0.1f);
        EXPECT_EQ(pa::factor1d(j), 0.1f);
        EXPECT_FLOAT_EQ(pa::factor1d_high(j), 0.15f);
        EXPECT_EQ(cu::v_obs_max(j), -999.0f) << "fourth observation missing: no peaks";
        EXPECT_EQ(dd::o_phase(j), -999);
    }
}

TEST(Magnitude, LakeSegmentsFromTheSegmentFile) {
    set_grid();
    set_network();
    auto &rt = module_RT_data::rt_domain(1);
    rt.nlakes = 3;
    Array2<float> factor(mpp::local_rt_nx, mpp::local_rt_ny);
    factor.fill(1.0f);
    pa::mag_ini(factor);
    // Entry L is the segment of lake L: lakes 1 and 2 are in segment 1, lake 3 in segment 4.
    EXPECT_EQ(pa::lake2seg, array_of(std::vector<int>{1, 1, 4}));
    // Every process reads the file itself, and each stops on one that does
    // not hold a list of gnlinks entries.
    rt.gnlinks = 5;
    EXPECT_NE(expect_stop([&] { pa::mag_ini(factor); }).find("cal_seg.nc, variable lake2seg"),
              std::string::npos);
}

// Station 1 of the table's case; station 2 always skipped (no fourth obs).
struct MagCase {
    const char *what;
    int m_phase, o_phase;
    float v_model_max, bias, peakmaxmin, obs4, balance;
    int balance_opt;
    float want; // station 1's factor afterwards (1.0 in [0.5, 1.5])
    const char *message;
};

// Observed peak 10 and threshold 4.5 are the same throughout. A model peak of 20 is 10 too high
// and gives (0.5 + 1.0) / 2 = 0.75; a peak of 5 is 5 too low and gives (1.0 + 1.5) / 2 = 1.25; a
// peak of 12 is within the threshold and leaves 1.0. Without a peak time on either side the bias
// decides in place of the peaks. The first two rows differ just in the balance option.
TEST(Magnitude, CasesOfTheAdjustment) {
    const MagCase cases[] = {
        {"failed balance", 3, 2, 20, 5, 0, 10, 0.0f, 1, 1.0f, "station failed for water balance"},
        {"balance off", 3, 2, 20, 5, 0, 10, 0.0f, 0, 0.75f, "model peak has more water"},
        {"fourth obs missing", 3, 2, 20, 5, 0, -1, 1, 1, 1.0f, "staition obsPair < 0"},
        {"flat peaks", 3, 2, 2, 5, 50, 10, 1, 1, 1.0f, "(check peak m)"},
        {"peak too high", 3, 2, 20, 5, 0, 10, 1, 1, 0.75f, "model peak has more water"},
        {"peak too low", 3, 2, 5, 5, 0, 10, 1, 1, 1.25f, "model peak has less water"},
        {"peak close", 3, 2, 12, 5, 0, 10, 1, 1, 1.0f, "using peak value as reference"},
        {"no model peak time", -9999, 2, 20, 5, 0, 10, 1, 1, 0.75f, "model bias has more water"},
        {"no observed peak time", 3, -9999, 20, 0, 0, 10, 1, 1, 1.25f, "bias has less water"},
        {"bias with PEAKMAXMIN", -9999, 2, 20, 5, 3, 10, 1, 1, 1.0f, "peakMaxMin >0"},
    };
    for (const MagCase &c : cases) {
        SCOPED_TRACE(c.what);
        set_network();
        pa::clear_state();
        const int n = dl::lnumobs;
        // Set by hand in place of mag_ini, so that each case starts from the same bracket. The
        // sizes come from lnumobs, so set_network has to come first.
        for (auto *a :
             {&pa::factor1d, &pa::factor1d0, &pa::factor1d_old, &pa::factor1d_low,
              &pa::factor1d_high, &pa::bias_old, &pa::v_model_max_old, &pa::magnitude_diff})
            *a = array_of(std::vector<float>(static_cast<std::size_t>(n), 0.0f));
        pa::factor1d.fill(1.0f);
        pa::factor1d_low.fill(0.5f);
        pa::factor1d_high.fill(1.5f);
        // Values for no earlier pass, so a case is not judged against the result of the one
        // before; mag_ini sets bias_old to the same -9999.
        pa::bias_old.fill(-9999.0f);
        pa::v_model_max_old.fill(-999.0f);
        cu::obs_max0 = array_of(std::vector<float>(10, 1.0f));
        cu::dbias0 = array_of(std::vector<float>(10, 0.1f));
        cu::peakmaxmin = c.peakmaxmin;
        dd::watbalanceopt = c.balance_opt;
        dd::lobsbalance = array_of(std::vector<double>(static_cast<std::size_t>(n), c.balance));
        for (int j = 1; j <= n; ++j) {
            const bool first = dl::lobs2gobs(j) == 1;
            set_row(dl::obspair, j, {10, 10, 10, first ? c.obs4 : -1.0f});
            cu::v_obs_max(j) = 10.0f;
            cu::v_obs_min(j) = 8.0f;
            cu::dqlink_thresh(j) = 4.5f;
            cu::v_model_max(j) = c.v_model_max;
            cu::bias(j) = c.bias;
            dd::m_phase(j) = c.m_phase;
            dd::o_phase(j) = c.o_phase;
        }
        CapturedMessages m;
        pa::createnewpar();
        // The flag is a count on this process, and a copy is summed so that the module's own value
        // stays as it is. With two or more processes two of them hold station 1 and move its
        // factor, yet the sum must be 1, so the halo copy does not add to it.
        int moved = pa::refkdtflag;
        mpp::sum_int1(moved);
        EXPECT_EQ(moved, c.want != 1.0f ? 1 : 0) << "the station counted once";
        if (const int j = station(1)) {
            EXPECT_EQ(pa::factor1d(j), c.want);
            EXPECT_NE(m.text().find(c.message), std::string::npos) << m.text();
        }
        if (const int j = station(2)) {
            EXPECT_EQ(pa::factor1d(j), 1.0f);
        }
    }
}

TEST(Magnitude, LakeCorrectionsInStationOrderOnAnyProcessCount) {
    auto &rt = module_RT_data::rt_domain(1);
    // Weight 1 passes the full correction to the lakes and weight 0 turns it off; the factor
    // search runs in both.
    for (const float weight : {1.0f, 0.0f}) {
        SCOPED_TRACE(weight);
        set_network();
        pa::clear_state();
        rt.nlakes = 3;
        nlst_rt(1).OBSLAKEWEIG = weight;
        std::vector<int> lakes;
        // The number of lakes that share a station's correction: two for station 1, one for
        // station 2. It agrees with lake2seg below, where segment 1 has lakes 1 and 2 and segment
        // 4 has lake 3.
        for (int k = 1; k <= rt.nlinks; ++k)
            lakes.push_back(rt.map_l2g(k) == 1 ? 2 : rt.map_l2g(k) == 4 ? 1 : 0);
        rt.link_lake_count = array_of(lakes);
        pa::lake2seg = array_of(std::vector<int>{1, 1, 4});
        dl::maxqlakeo = array_of(std::vector<float>{7, 8, 9});
        dl::maxqlakeodate = array_of(std::vector<int>{5, 6, 7});
        dl::maxqlakeodate0 = array_of(std::vector<int>{0, 0, 0});
        // Leftovers of an earlier pass: marks and values that must be cleared or replaced, and
        // that would show in the results if they were not.
        dl::lakeobsouttmp = array_of(std::vector<float>{9, 9, 9});
        dl::lakeobsoutmsk = array_of(std::vector<int>{1, 1, 1});
        const int n = dl::lnumobs;
        for (auto *a :
             {&pa::factor1d, &pa::factor1d0, &pa::factor1d_old, &pa::factor1d_low,
              &pa::factor1d_high, &pa::bias_old, &pa::v_model_max_old, &pa::magnitude_diff})
            *a = array_of(std::vector<float>(static_cast<std::size_t>(n), 1.0f));
        cu::obs_max0 = array_of(std::vector<float>(10, 1.0f));
        dd::watbalanceopt = 0;
        for (int j = 1; j <= n; ++j) {
            set_row(dl::obspair, j, {10, 10, 10, 10});
            cu::v_obs_max(j) = 10.0f;
            cu::v_obs_min(j) = 8.0f;
            // The threshold is low enough that both differences, +4 and -3, count as a peak to
            // correct.
            cu::dqlink_thresh(j) = 1.0f;
            // Station 1: 4 too much, station 2: 3 too little.
            cu::v_model_max(j) = dl::lobs2gobs(j) == 1 ? 14.0f : 7.0f;
            dd::m_phase(j) = 3;
            dd::o_phase(j) = 2;
        }
        pa::createnewpar();
        // Station 2 (later in station order) cleared station 1's marks
        // before marking its own lake; nothing is counted twice.
        if (weight != 0.0f) {
            // Station 1 is 4 too high over two lakes, 2 each; station 2 is 3 too low over one
            // lake, -3. Had both holders of station 1 contributed, its lakes would show 4. The
            // values of lakes 1 and 2 stay although their marks are gone, so the mark tells
            // whether a value is in use.
            EXPECT_EQ(dl::lakeobsoutmsk, array_of(std::vector<int>{0, 0, 1}));
            EXPECT_EQ(dl::lakeobsouttmp, array_of(std::vector<float>{2, 2, -3}));
        } else {
            EXPECT_EQ(dl::lakeobsoutmsk, array_of(std::vector<int>{0, 0, 0}));
            EXPECT_EQ(dl::lakeobsouttmp, array_of(std::vector<float>{9, 9, 9}));
        }
        // The peak dates move to the "0" array, and the peaks and dates start again from zero.
        // This happens with weight 0 as well.
        EXPECT_EQ(dl::maxqlakeodate0, array_of(std::vector<int>{5, 6, 7}));
        EXPECT_EQ(dl::maxqlakeodate, array_of(std::vector<int>{0, 0, 0}));
        EXPECT_EQ(dl::maxqlakeo, array_of(std::vector<float>{0, 0, 0}));
    }
}

// ------------------------------------------------------------ field update

class FieldUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        set_grid();
        set_network();
        dir.enter();
        // Comes after dir.enter(), so the file lands in the scratch directory, and after
        // set_grid(), which fixes the blocks.
        output_factor("factor.nc", 0.9f);
        factor = Array2<float>(mpp::local_rt_nx, mpp::local_rt_ny);
        mask = factor;
        factor.fill(0.9f);
        mask.fill(1.0f);
        auto &rt = module_RT_data::rt_domain(1);
        rt.LAKEGRID = Array2<int>(mpp::local_rt_nx, mpp::local_rt_ny);
        rt.LAKEGRID.fill(0);
        // Runs over the halo too, so each block that holds the global cell has the lake, also as a
        // neighbour's cell.
        for (int j = 1; j <= mpp::local_rt_ny; ++j)
            for (int i = 1; i <= mpp::local_rt_nx; ++i)
                if (gi(i) == 2 && gj(j) == 2)
                    rt.LAKEGRID(i, j) = 1;
        cu::factor1dlow = 0.2f;
        cu::factor1dhigh = 1.0f;
        const int n = dl::lnumobs;
        pa::factor1d = array_of(std::vector<float>(static_cast<std::size_t>(n), 0.0f));
        pa::factor1d0 = pa::factor1d;
        for (int j = 1; j <= n; ++j) {
            pa::factor1d(j) = dl::lobs2gobs(j) == 1 ? 0.75f : 0.15f;
            pa::factor1d0(j) = 0.5f;
        }
        // Set on one process alone: the others would skip the update if they went by their own
        // flag instead of the sum.
        pa::refkdtflag = io() ? 1 : 0;
    }
    // Local routing indices, counted from 1 and including the halo, to global ones.
    static int gi(int i) { return mpp::local_startx_rt + i - 1; }
    static int gj(int j) { return mpp::local_starty_rt + j - 1; }
    // Segment of global cell (gi, gj) as cal_seg.cdl has it.
    static int seg(int x, int y) { return x <= 4 ? 1 : (y == 4 && x >= 7 ? 0 : 4); }

    ScratchDir dir;
    Array2<float> factor, mask;
};

TEST_F(FieldUpdate, GaugedSegmentsLakeCellsAndTheBoundedFile) {
    pa::FactorField field{factor, mask, 3, nullptr};
    CapturedMessages m;
    pa::output(field);
    EXPECT_EQ(pa::refkdtflag, 1) << "the sum over all processes";
    // A station's factor fills its segment and cells outside both segments keep 0.9. The 0.15 is
    // not raised to FACTOR1DLOW in memory.
    const auto memory = [](int x, int y) {
        if (x == 2 && y == 2)
            return 0.1f; // lake 1.0 reaches FACTOR1DHIGH 1.0: masked
        const int s = seg(x, y);
        return s == 1 ? 0.75f : s == 4 ? 0.15f : 0.9f;
    };
    EXPECT_EQ(wrong_rt_cells(factor, memory), 0) << "halo included";
    EXPECT_EQ(wrong_rt_cells(mask, [](int x, int y) { return x == 2 && y == 2 ? 0.0f : 1.0f; }), 0);
    if (io()) {
        const auto f = file_floats("factor.nc", "factor"),
                   k = file_floats("factor.nc", "forcingMask");
        for (int y = 1; y <= 4; ++y)
            for (int x = 1; x <= 8; ++x) {
                // x runs fastest in the file: the lake cell (2, 2) is entry 8 + 1 = 9, counted
                // from 0.
                const std::size_t c = static_cast<std::size_t>((y - 1) * 8 + x - 1);
                // The lower bound is applied on the way to the file, so 0.15 and the lake's 0.1
                // are both stored as 0.2.
                EXPECT_EQ(f[c], std::max(memory(x, y), 0.2f)) << x << "," << y;
                EXPECT_EQ(k[c], x == 2 && y == 2 ? 0.0f : 1.0f) << x << "," << y;
            }
        EXPECT_EQ(file_floats("factor.nc", "factor_av"), std::vector<float>(32, 0.9f));
    }
    EXPECT_NE(m.text().find(" refkdtFlag > 0, update the parameters ..... "), std::string::npos);
}

TEST_F(FieldUpdate, NothingMovedNothingChanges) {
    // Zero on each process, so the sum is zero too and the update ends before it changes the
    // field, writes the file or logs anything.
    pa::refkdtflag = 0;
    pa::FactorField field{factor, mask, 3, nullptr};
    CapturedMessages m;
    pa::output(field);
    EXPECT_EQ(wrong_rt_cells(factor, [](int, int) { return 0.9f; }), 0);
    EXPECT_EQ(m.text(), "");
    if (io()) {
        EXPECT_EQ(file_floats("factor.nc", "factor"), std::vector<float>(32, 0.9f));
    }
}

TEST_F(FieldUpdate, WithoutRunoffInItsBasinAStationTakesItsSetUpFactor) {
    nlst_rt(1).MAGADJOPT = 2;
    Array2<float> runoff(mpp::local_rt_nx, mpp::local_rt_ny);
    runoff.fill(1.0f);
    // The cell has local index (2, 1) in each block, wherever the block lies. Station 1's cell
    // keeps a runoff of 1, so that station keeps its adjusted 0.75, while station 2 falls back
    // from 0.15 to factor1d0 = 0.5, and this also reaches the cells of its segment.
    runoff(2, 1) = 0.0f; // station 2's channel cell
    pa::FactorField field{factor, mask, 2, &runoff};
    pa::output(field);
    if (const int j = station(1)) {
        EXPECT_EQ(pa::factor1d(j), 0.75f);
    }
    if (const int j = station(2)) {
        EXPECT_EQ(pa::factor1d(j), 0.5f);
    }
    EXPECT_EQ(
        wrong_rt_cells(factor,
                       [](int x, int y) {
                           const int s = seg(x, y);
                           return x == 2 && y == 2 ? 1.0f : s == 1 ? 0.75f : s == 4 ? 0.5f : 0.9f;
                       }),
        0)
        << "option 2: no forcing mask, the lake cell keeps 1.0";
}

TEST_F(FieldUpdate, AMissingFactorFileStops) {
    if (io())
        std::filesystem::remove("factor.nc");
    pa::FactorField field{factor, mask, 2, nullptr};
    // The other processes must get through the same call without a stop of their own; the missing
    // file is noticed on the I/O process.
    if (io()) {
        const std::string stop = expect_stop([&] { pa::output(field); });
        EXPECT_NE(stop.find("outhybridforcing: factor.nc"), std::string::npos) << stop;
    } else {
        pa::output(field);
    }
}

} // namespace
