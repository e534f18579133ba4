// Calibration between passes: the model/observation pairs and pair files,
// the channel-parameter set-up, the phase check and bisection, the update of
// the segment file, the downstream river check and the read-back of the
// channel parameters, on every process count the program is registered for.
//
// Network: four links at global positions k = 1..4, link id l_gid = 5 - k
// (position 1 is link 4); rank r holds the positions k with
// (k - 1) mod numprocs = r, in increasing order. Segment file
// calib_seg.nc: links 1, 2, 3 in segment 3, link 4 in none.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_channelupdate.hpp"
#include "model/extension/module_checkriver.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "model/routing/module_RT.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/support/arrays.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/node_split.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/text_files.hpp"

namespace cu = module_channelupdate;
namespace cr = module_checkriver;
namespace da = module_zorv_hybridda;
namespace dd = module_dabe_data;
namespace dl = module_dabialoop;
using module_mpp_land::io_id;
using module_mpp_land::my_id;
using module_mpp_land::numprocs;
using tavren::Array1;
using tavren::Array2;
using tavren::testing::CapturedMessages;
using tavren::testing::expect_stop;
using tavren::testing::fixture;
using tavren::testing::ScratchDir;

using tavren::testing::arr;

using tavren::testing::own_positions;

namespace {

// Drives the calibration steps on module-level state that the helpers fill by hand. Flows and lake
// values go into pair arrays whose columns run from the latest time back to the earliest. The
// phase checks turn these pairs into marks of 1, -1 or 0 on links, and a mark bisects side slope
// and roughness of the whole segment, in memory and in the segment file. The river check evens out
// that file along the flow, and the read-back loads it into the routing state. State outlives a
// test, so set_up must come before channel_ini, and some tests clear the modules between cases.
bool io() {
    return my_id == io_id;
}

// The length comes from dimension "n", so this suits only variables that lie on that dimension
// alone.
std::vector<float> read_floats(const std::string &file, const std::string &var) {
    auto nc = tavren::NcFile::open(file);
    std::vector<float> v(nc.dimlen("n"));
    nc.get_var(var, std::span<float>(v));
    return v;
}

// The four-link network, this rank's share of it. Every link has order 1,
// bottom width 5, side slope 2 and roughness 0.04.
void set_network() {
    auto &rt = module_RT_data::rt_domain(1);
    // With more than four processes the later ranks get no position, so n is 0 and the arrays
    // below are empty. They still take part in the collect call at the end.
    const std::vector<int> pos = own_positions();
    const int n = static_cast<int>(pos.size());
    rt.nlinks = n;
    rt.gnlinks = 4;
    rt.map_l2g = arr(pos);
    std::vector<int> gid;
    for (const int k : pos)
        gid.push_back(5 - k);
    rt.l_gid = arr(gid);
    rt.order = arr(std::vector<int>(static_cast<std::size_t>(n), 1));
    rt.Bw = arr(std::vector<float>(static_cast<std::size_t>(n), 5.0f));
    rt.ChSSlp = arr(std::vector<float>(static_cast<std::size_t>(n), 2.0f));
    rt.MannN = arr(std::vector<float>(static_cast<std::size_t>(n), 0.04f));
    module_mpp_land::mpp_chrt_nlinks_collect(n);
}

// CHANPARM.TBL with six orders: order r has bottom width r, side slope 2r,
// roughness 0.04 r.
std::string chanparm() {
    std::string t = "Channel parameters\nBw HLINK ChSSlp MannN\n6, 4\n";
    for (int r = 1; r <= 6; ++r)
        t += std::to_string(r) + ", " + std::to_string(r) + ".0, 0.02, " + std::to_string(2 * r) +
             ".0, " + tavren::record(0.04f * static_cast<float>(r)) + "\n";
    return t;
}

// Fills everything channel_ini reads: the network, the segment file, the settings and the tables.
// Without minmax the limits table is left out, which makes channel_ini fall back on its default
// limits. Tests that need another table or another stream order overwrite it after this call and
// before channel_ini.
void set_up(ScratchDir &dir, const std::string &settings, bool minmax = false,
            const std::string &minmax_rows = "") {
    set_network();
    dir.enter();
    dir.copy_in(fixture("calib_seg.nc"));
    da::seginfofile = tavren::fit_text("calib_seg.nc", 256);
    dir.write("hydro.namelist", "&NAMELIST_DAFACTOR\n" + settings + "\n/\n");
    dir.write("CHANPARM.TBL", chanparm());
    if (minmax)
        dir.write("CHANPARM_MINMAX.TBL", "limits\nMINMAX\n" + minmax_rows);
    // Long enough for the correlation method; with 2 instead of 8, channel_ini refuses COROPTION 1
    // (see Refused).
    dl::ntse = 8;
}

} // namespace

// ---------------------------------------------------------------- pairs

TEST(Pairs, LineAndFileName) {
    const std::string line =
        dl::pair_line("2015-06-01_13:00:00", 12.3f, -9999.0f, 17, -100.0f, -100.0f, 2);
    // The fields are 12 characters of time, two of 11, the link id in 15, " id", two more of 11
    // and the order in 3, which makes 77. The time loses its separators and its seconds.
    EXPECT_EQ(line,
              "201506011300       12.3    -9999.0             17 id     -100.0     -100.0  2");
    EXPECT_EQ(line.size(), 77u);
    const std::string wide =
        dl::pair_line("2015-06-01_13:00:00", 1.0e12f, 0.05f, 17, -999.0f, 0.0f, 1000);
    // 1.0e12 with one decimal needs 15 characters. A value too wide fills its field with stars
    // instead of pushing the later columns to the right, so the line keeps its 77 characters.
    EXPECT_EQ(wide.substr(12, 11), "***********") << "too wide for F11.1";
    // The float nearest to 0.05 lies slightly above it, so it rounds up to 0.1.
    EXPECT_EQ(wide.substr(23, 11), "        0.1") << "rounded to one decimal";
    EXPECT_EQ(wide.substr(52, 11), "     -999.0");
    EXPECT_EQ(wide.substr(74, 3), "***");
    EXPECT_EQ(wide.size(), 77u);
    EXPECT_EQ(dl::pair_file_name("pair_out", 12, 0), "pair_out/00012.00.pair.txt");
    // The directory comes as blank-padded text, and its trailing blanks must not end up in the
    // path.
    EXPECT_EQ(dl::pair_file_name("out   ", 3, 1), "out/00003.01.pair.txt");
    EXPECT_EQ(dl::pair_file_name("p", 123456, 100), "p/123456.100.pair.txt")
        << "numbers too long for the fields widen them";
}

TEST(Pairs, LakeCorrectionAndPeak) {
    // Two of the results are x - y: 10 - 12 = -2 and 10 - 4 = 6. The first case, with y above x
    // and a negative value before, gives 5 instead of -2.
    struct Case {
        float y, obs_before, obs_after;
    };
    // x = 10 at the stored peak time with the mark set.
    for (const Case c : {Case{12, -1, 5}, Case{12, 3, -2}, Case{4, -1, 6}}) {
        float maxq = 0.0f, obs = c.obs_before;
        int date = 0, mask = 1;
        dl::lake_peak_step(3, 10.0f, maxq, date, 3, c.y, mask, obs);
        EXPECT_EQ(obs, c.obs_after) << "y " << c.y << " obslakeout " << c.obs_before;
        // The mark is used up by the correction, so a later step at the same stored time leaves
        // the value alone.
        EXPECT_EQ(mask, 0);
    }
    // Not the stored time, or no mark: no correction. A constant outflow
    // moves the peak to the latest time.
    float maxq = 0.0f, obs = -999.0f;
    int date = 0, mask = 1;
    // The stored time 9 is not reached in steps 1 to 4, so the mark stays. An outflow equal to the
    // peak so far still replaces its time, which is why the date ends at 4 and not at 1.
    for (int k = 1; k <= 4; ++k)
        dl::lake_peak_step(k, 7.0f, maxq, date, 9, 1.0f, mask, obs);
    EXPECT_EQ(obs, -999.0f);
    EXPECT_EQ(mask, 1);
    EXPECT_EQ(maxq, 7.0f);
    EXPECT_EQ(date, 4);
    mask = 0;
    // Now the time matches but the mark is 0. Both conditions are needed for a correction.
    dl::lake_peak_step(9, 7.0f, maxq, date, 9, 1.0f, mask, obs);
    EXPECT_EQ(obs, -999.0f);
}

// Three stations on one rank's own little network (the pair step needs no
// communication): station 1 on link 1 -> 2 -> 3, station 2 on a lake cell
// (lake 2), station 3 on the outlet link 3.
TEST(Pairs, StoredAtObservationTimes) {
    auto &rt = module_RT_data::rt_domain(1);
    rt.nlinks = 3;
    rt.chanxi = arr<int>({1, 2, 3});
    rt.chanyj = arr<int>({1, 1, 1});
    // The cell value tells the pair step what a link lies on: 2 names lake 2, whose inflow 44 is
    // stored for station 2, while 0 and -9999 leave the link's own flow in use.
    rt.CHANNELGRID = Array2<int>(3, 1);
    rt.CHANNELGRID(1, 1) = 0;
    rt.CHANNELGRID(2, 1) = 2;
    rt.CHANNELGRID(3, 1) = -9999;
    rt.to_node = arr<int>({2, 3, 0});
    rt.order = arr<int>({1, 2, 3});
    rt.nlakes = 2;
    rt.qlakei = arr<float>({1.0f, 44.0f});
    rt.qlakeo = arr<float>({0.0f, 0.0f});
    da::obsdt = 3600.0f;
    dl::clocalobslist(0, arr<int>({0}), 4); // nts 4 and the arrays (no station yet)
    // Set after the call above, which was given an empty station list, so the three stations here
    // replace what it left behind.
    dl::lnumobs = 3;
    dl::lobslist2mod = arr<int>({1, 2, 3});
    // One column more than there are times. The fill value makes it visible which columns a step
    // has written.
    for (auto *a : {&dl::modelpair, &dl::modelpair1, &dl::modelpair2}) {
        *a = Array2<float>(3, dl::nts + 1);
        a->fill(-9999.0f);
    }
    dl::morderpair = Array2<int>(3, dl::nts + 1);
    dl::morderpair.fill(0);
    const std::vector<float> flow = {10.0f, 20.0f, 30.0f};
    // Only whole multiples of obsdt are stored. The column is nts + 1 - time / obsdt: 3600 s gives
    // 5 - 1 = 4, 14400 s gives 5 - 4 = 1, and 18000 s would give 0, which lies outside the arrays.
    dl::addmodel2pair(flow, 900);
    for (int c = 1; c <= dl::nts + 1; ++c)
        EXPECT_EQ(dl::modelpair(1, c), -9999.0f) << "900 s is no observation time";
    dl::addmodel2pair(flow, 3600);  // column 4
    dl::addmodel2pair(flow, 14400); // the last step of 4 hours: column 1
    dl::addmodel2pair(flow, 18000); // past the series: nothing
    // Station 1 takes the flow of its own link and of the next two downstream: 10, 20 and 30. The
    // order stored beside them is that of its own link.
    for (const int c : {4, 1}) {
        EXPECT_EQ(dl::modelpair(1, c), 10.0f);
        EXPECT_EQ(dl::modelpair1(1, c), 20.0f);
        EXPECT_EQ(dl::modelpair2(1, c), 30.0f);
        EXPECT_EQ(dl::morderpair(1, c), 1);
        EXPECT_EQ(dl::modelpair(2, c), 44.0f) << "the lake's inflow";
        EXPECT_EQ(dl::modelpair1(2, c), -100.0f);
        EXPECT_EQ(dl::modelpair2(2, c), -100.0f);
        EXPECT_EQ(dl::morderpair(2, c), 2);
        EXPECT_EQ(dl::modelpair(3, c), 30.0f);
        EXPECT_EQ(dl::morderpair(3, c), 3);
    }
    // Checked over all columns, as station 3 has no downstream link at any time and its entries
    // must keep the fill value.
    for (int c = 1; c <= dl::nts + 1; ++c) {
        EXPECT_EQ(dl::modelpair1(3, c), -9999.0f) << "outlet: nothing downstream";
        EXPECT_EQ(dl::modelpair2(3, c), -9999.0f);
    }
    // Columns 3 and 2 belong to 7200 s and 10800 s, which were not passed in, and column 5 to time
    // 0.
    for (const int c : {2, 3, 5})
        EXPECT_EQ(dl::modelpair(1, c), -9999.0f) << "column " << c << " not reached";
}

// Every process keeps the lake peaks, also one without stations, so the
// correction does not depend on where the stations are.
TEST(Pairs, LakeBookkeepingOnEveryProcess) {
    auto &rt = module_RT_data::rt_domain(1);
    rt.nlinks = 0;
    rt.nlakes = 1;
    rt.qlakeo = arr<float>({10.0f});
    da::obsdt = 3600.0f;
    dl::nts = 4;
    // No station and no link on this process, so only the lake part of the pair step has anything
    // to do.
    dl::lnumobs = 0;
    dl::maxqlakeo = arr<float>({0.0f});
    dl::maxqlakeodate = arr<int>({0});
    // Counted in observation intervals: 2 means 7200 s, so the step at 3600 s leaves the mark and
    // the value as they are.
    dl::maxqlakeodate0 = arr<int>({2});
    dl::lakeobsouttmp = arr<float>({12.0f});
    dl::lakeobsoutmsk = arr<int>({1});
    dl::obslakeout = arr<float>({-1.0f});
    dl::addmodel2pair(std::vector<float>{}, 3600);
    EXPECT_EQ(dl::obslakeout(1), -1.0f) << "not yet the stored peak time";
    dl::addmodel2pair(std::vector<float>{}, 7200);
    // The same numbers as the first case of LakeCorrectionAndPeak: outflow 10, stored 12, -1
    // before.
    EXPECT_EQ(dl::obslakeout(1), 5.0f);
    EXPECT_EQ(dl::lakeobsoutmsk(1), 0);
    // The outflow is 10 at both steps, and the tie moves the peak to the later one.
    EXPECT_EQ(dl::maxqlakeodate(1), 2);
}

// The pair files of one pass: only processes with stations write, one line
// per (time, station) from the first time of the run to the last.
void pair_state(bool has) {
    auto &rt = module_RT_data::rt_domain(1);
    rt.nlinks = 1;
    // The id depends on the rank, so a line can be traced to the process that wrote it.
    rt.l_gid = arr<int>({100 + my_id});
    dl::nts = 2;
    dl::lnumobs = has ? 1 : 0;
    dl::lobslist2mod = arr<int>({1});
    // Latest time first, as in the pair arrays. The third entry is the extra column nts + 1; it is
    // blank and gives no line in the file.
    dl::pairdate = {"2015-06-01_02:00:00", "2015-06-01_01:00:00", std::string(19, ' ')};
    for (auto *a : {&dl::obspair, &dl::modelpair, &dl::modelpair1, &dl::modelpair2}) {
        *a = Array2<float>(1, 3);
        a->fill(-9999.0f);
    }
    dl::modelpair(1, 1) = 1.26f;
    dl::modelpair(1, 2) = 2.0f;
    dl::morderpair = Array2<int>(1, 3);
    dl::morderpair.fill(3);
}

TEST(Pairs, FilesOfAPass) {
    ScratchDir dir;
    dir.enter();
    // Blank OUTPAIRDIR: "pair_out" of the working directory (here the I/O
    // process's own; only it has a station).
    pair_state(io());
    da::outpairdir = tavren::fit_text("", 256);
    // A blank setting is also changed in the module itself, so later passes see the directory that
    // was really used.
    dl::dumppair(0);
    EXPECT_EQ(tavren::trim_trailing(da::outpairdir), "pair_out") << "blank becomes pair_out";
    if (io()) {
        const auto lines = tavren::testing::lines(dl::pair_file_name("pair_out", my_id, 0));
        ASSERT_EQ(lines.size(), 2u);
        // The file turns the column order round: column 2 holds 01:00 with 2.0 and comes first,
        // then column 1 with 02:00, where 1.26 is written as 1.3.
        EXPECT_EQ(lines[0].substr(0, 23), "201506010100        2.0") << "earliest time first";
        EXPECT_EQ(lines[1].substr(0, 23), "201506010200        1.3");
        EXPECT_EQ(lines[1].substr(34, 18), "            100 id");
    }
    // A directory every process reaches (the I/O process's scratch
    // directory): even ranks have a station, odd ranks none.
    std::string shared = dir.path().string();
    // Every process has a scratch path of its own, so the I/O process's path is sent round. Its
    // length goes first, because the receivers must have their string at the right size before the
    // characters arrive.
    int len = static_cast<int>(shared.size());
    module_mpp_land::mpp_land_bcast_int1(len);
    shared.resize(static_cast<std::size_t>(len));
    module_mpp_land::mpp_land_bcast_char(len, shared);
    const bool has = my_id % 2 == 0;
    pair_state(has);
    da::outpairdir = tavren::fit_text(shared + "/out", 256);
    dl::dumppair(1);
    const std::string name = dl::pair_file_name(shared + "/out", my_id, 1);
    // A process without stations must not leave an empty file behind, so existence has to equal
    // has on both kinds of rank.
    EXPECT_EQ(std::filesystem::exists(name), has) << name;
    if (has) {
        EXPECT_EQ(tavren::testing::lines(name).size(), 2u);
    }
    module_mpp_land::mpp_land_sync(); // the I/O process's directory outlives the reads
}

TEST(Pairs, UncreatableDirectoryStops) {
    if (numprocs > 1)
        GTEST_SKIP() << "the stop is the I/O process's; the others would wait at the barrier";
    ScratchDir dir;
    dir.enter();
    // A plain file stands where the parent directory should be, so "plain/sub" cannot be created.
    dir.write("plain", "a file, not a directory");
    // Even without a station the I/O process creates the directory, so the stop comes regardless
    // of where the stations are.
    dl::lnumobs = 0;
    da::outpairdir = tavren::fit_text("plain/sub", 256);
    EXPECT_NE(expect_stop([] { dl::dumppair(1); }).find("plain/sub"), std::string::npos);
}

// ---------------------------------------------------------------- set-up

TEST(ChannelSetUp, SettingsSegmentsAndBounds) {
    ScratchDir dir;
    set_up(dir,
           " CHAN_DFACTOR = 0.5, DIS_DFACTOR = -2, PHASEADJOPT = 0, COROPTION = 1,\n"
           " MAGADJOPT = 2, FACTOR1DLOW = 0.1, FACTOR1DHIGH = 1.5, OBS_MAX0 = 3*10.0,\n"
           " WATBALANCEOPT = 1, WATBALANCEVAL = 0.5",
           true, "1, 0\n1, 1, 9, 0.5, 8, 0.01, 0.1\n");
    // Has to exist before channel_ini runs, as the warnings checked below are written during that
    // call.
    CapturedMessages m;
    cu::channel_ini();
    EXPECT_EQ(cu::coroption, 0) << "PHASEADJOPT 0 turns the correlation method off";
    EXPECT_EQ(cu::dis_dfactor, 1.0f);
    EXPECT_NE(m.text().find("warning!, dis_dfactor <= 0, reset to be 1"), std::string::npos);
    const auto &nl = module_namelist::nlst_rt(1);
    EXPECT_EQ(nl.MAGADJOPT, 2);
    EXPECT_EQ(nl.FACTOR1DLOW, 0.1f);
    EXPECT_EQ(nl.FACTOR1DHIGH, 1.5f);
    // The repeat count 3*10.0 fills orders 1 to 3 and leaves the rest as they were.
    EXPECT_EQ(cu::obs_max0(3), 10.0f);
    EXPECT_EQ(cu::obs_max0(4), 0.0f) << "orders the list does not reach stay 0";
    EXPECT_EQ(dd::watbalanceopt, 1);
    EXPECT_EQ(dd::watbalanceval, 0.5f);
    // Segments by link id: 3, 3, 3 and none for link 4; the whole map on
    // every process.
    EXPECT_EQ(dd::g_mseg, arr<int>({0, 3, 3, 3})) << "global positions hold links 4, 3, 2, 1";
    const auto &rt = module_RT_data::rt_domain(1);
    for (int i = 1; i <= rt.nlinks; ++i) {
        EXPECT_EQ(dd::mseg_l(i), rt.l_gid(i) == 4 ? 0 : 3);
        EXPECT_EQ(dd::m2seg_l(i), rt.l_gid(i) == 4 ? 0 : 2);
        // Roughness 0.04 with limits 0.01 / 0.1 and CHAN_DFACTOR 0.5.
        EXPECT_FLOAT_EQ(cu::chmann_low(i), 0.02f);
        EXPECT_FLOAT_EQ(cu::chmann_high(i), 0.06f);
        EXPECT_EQ(cu::chmann(i), 0.04f);
        EXPECT_EQ(cu::chan_ss(i), 2.0f);
        // The range is the value times 1 - CHAN_DFACTOR and 1 + CHAN_DFACTOR, cut to the limits of
        // the table: 2 x 0.5 = 1 and 2 x 1.5 = 3, both inside 0.5 to 8, so nothing is cut here.
        EXPECT_EQ(cu::chan_ss_low(i), 1.0f);
        EXPECT_EQ(cu::chan_ss_high(i), 3.0f);
        EXPECT_EQ(cu::movesign(i), 0);
    }
    EXPECT_NE(m.text().find(" reading CHANPARM_MINMAX.TBL to determine the min and max "),
              std::string::npos);
    EXPECT_FALSE(cu::v_obs_max.allocated()) << "no stations: only cor_old";
    // -99 stands for no earlier mark; the correlation check compares a new value with it.
    EXPECT_EQ(cu::cor_old, arr<float>({-99.0f}));
}

TEST(ChannelSetUp, TablesAndTheirLimits) {
    {
        ScratchDir dir;
        set_up(dir, " CHAN_DFACTOR = 0.5");
        CapturedMessages m;
        cu::channel_ini();
        EXPECT_NE(m.text().find("Warning: CHANPARM_MINMAX.TBL not exist. "), std::string::npos);
        EXPECT_EQ(cu::chan_ss0(1), 2.0f);
        // Without the limits table the limits come from the order's own value in CHANPARM.TBL:
        // 0.125 x 2 = 0.25 and 4 x 2 = 8.
        EXPECT_EQ(cu::chan_ss_low0(1), 0.25f) << "side slope 2.0: 0.125 x";
        EXPECT_EQ(cu::chan_ss_high0(1), 8.0f) << "4 x";
        EXPECT_EQ(cu::botwid0(6), 6.0f);
        EXPECT_EQ(cu::chmann_high0(7), 0.0f) << "past the table's rows";
        EXPECT_EQ(cu::dis_dfactor, 1.0f) << "absent: reset to 1";
    }
    // The tables are module state and would carry the first part's limits into the second.
    cu::clear_state();
    dd::clear_state();
    {
        // Five rows of limits: orders 1..5 from the file, order 6 keeps its
        // defaults. Roughness 0.04 within limits 0.03 / 0.05.
        std::string rows = "5, 0\n";
        // These rows are separated by blanks and those of the test above by commas; both forms are
        // read.
        for (int r = 1; r <= 5; ++r)
            rows += std::to_string(r) + " 1 9 0.5 8 0.03 0.05\n";
        ScratchDir dir;
        set_up(dir, " CHAN_DFACTOR = 0.5", true, rows);
        cu::channel_ini();
        EXPECT_EQ(cu::chmann_low0(5), 0.03f);
        EXPECT_EQ(cu::chan_ss_high0(5), 8.0f);
        // Order 6 has side slope 2 x 6 = 12 and no row in the limits file, so its limits are 1.5
        // and 48.
        EXPECT_EQ(cu::chan_ss_low0(6), 0.125f * 12.0f);
        EXPECT_EQ(cu::chan_ss_high0(6), 4.0f * 12.0f);
        for (int i = 1; i <= module_RT_data::rt_domain(1).nlinks; ++i) {
            // CHAN_DFACTOR 0.5 alone would give 0.02 to 0.06. The table's limits 0.03 and 0.05 are
            // narrower and win at both ends.
            EXPECT_EQ(cu::chmann_low(i), 0.03f);
            EXPECT_EQ(cu::chmann_high(i), 0.05f);
        }
    }
}

TEST(ChannelSetUp, Refused) {
    struct Case {
        const char *what, *settings, *table, *expect;
        int order = 1, ntse = 8;
    };
    // The cases keep a pointer into this string, so it must be complete before the array is built
    // and must outlive it.
    std::string eleven = "Channel parameters\nlabel\n11, 4\n";
    for (int r = 1; r <= 11; ++r)
        eleven += std::to_string(r) + " 1 0.02 1 0.04\n";
    const Case cases[] = {
        {"bad value", " CHAN_DFACTOR = x", nullptr, "NAMELIST_DAFACTOR"},
        {"table over ten rows", "", eleven.c_str(), "CHANPARM.TBL has 11 rows"},
        {"short table", "", "t\nl\n3, 4\n1 1 0.02 1 0.04\n", "row 2 of CHANPARM.TBL"},
        {"order 11", "", nullptr, "stream order 11", 11},
        {"correlation on a short window", " PHASEADJOPT = 1, COROPTION = 1", nullptr, "COROPTION 1",
         1, 2},
    };
    for (const Case &c : cases) {
        cu::clear_state();
        dd::clear_state();
        ScratchDir dir;
        set_up(dir, c.settings);
        // A case with its own table replaces the one set_up has just written, so this has to
        // follow set_up. The short table announces three rows and has one, hence a message about
        // row 2.
        if (c.table)
            dir.write("CHANPARM.TBL", c.table);
        // Also after set_up, which gives all links order 1 again. Order 11 is one past the ten the
        // tables can hold.
        module_RT_data::rt_domain(1).order.fill(c.order);
        dl::ntse = c.ntse;
        const std::string msg = expect_stop([] { cu::channel_ini(); });
        EXPECT_NE(msg.find(c.expect), std::string::npos) << c.what << ": " << msg;
    }
}

TEST(ChannelSetUp, MinMaxScan) {
    cu::dqlink_thresh = arr<float>({1.0f, 1.5f});
    // Only positive values count: 0 and -1 are passed over, so the minimum is 2 at index 5 and not
    // -1 at index 3.
    const std::vector<float> v = {0, 3, -1, 3, 2};
    float diff = 0, vmin = 0, vmax = 0;
    int kmin = 0, kmax = 0;
    cu::getminmaxdiff(v, 5, diff, vmin, vmax, kmin, kmax, 1);
    EXPECT_EQ(vmin, 2.0f);
    EXPECT_EQ(kmin, 5);
    EXPECT_EQ(vmax, 3.0f);
    EXPECT_EQ(kmax, 4) << "the later index on a tie";
    EXPECT_EQ(diff, 1.0f);
    // The difference of 1 reaches station 1's threshold of 1.0 and is kept; station 2 asks for
    // 1.5, so it is set to 0.
    cu::getminmaxdiff(v, 5, diff, vmin, vmax, kmin, kmax, 2);
    EXPECT_EQ(diff, 0.0f) << "below the station's threshold";
    // With no values the start values come back unchanged. A caller can tell this from the index
    // -999, and the difference is 0 rather than -999 - 9999.
    cu::getminmaxdiff(v, 0, diff, vmin, vmax, kmin, kmax, 1);
    EXPECT_EQ(vmin, 9999.0f);
    EXPECT_EQ(vmax, -999.0f);
    EXPECT_EQ(kmin, -999);
    EXPECT_EQ(kmax, -999);
    EXPECT_EQ(diff, 0.0f);
}

// ---------------------------------------------------------------- phase

TEST(Phase, DirectionRule) {
    struct Case {
        // Column numbers of the observed and the model extreme: positive for a peak, negative for
        // a trough, -999 for none. A smaller column is a later time, so observed 5 against model 3
        // means a late model.
        int o, m;
        // Values in the columns their numbers give. As column 1 is later than column 2, mod1 above
        // mod2 means a rising model, and obs2 below obs3 a falling observation.
        float mod1, mod2, obs2, obs3;
        // 1 asks for faster flow, -1 for slower, 0 for no change.
        int want;
        const char *why;
    };
    const Case cases[] = {
        {5, 3, 0, 0, 0, 0, 1, "model peak later"},
        {5, 7, 0, 0, 0, 0, -1, "model peak earlier"},
        {5, -4, 9, 1, 0, 0, 0, "peak against a model trough: none"},
        {5, 5, 2, 1, 0, 0, 1, "same peak, model still rising"},
        {5, 5, 1, 2, 0, 0, -1, "same peak, model falling"},
        {5, 5, 1, 1, 0, 1, 0, "same peak, flat: none"},
        {5, -999, 1, 2, 0, 0, -1, "no model extreme: model trend"},
        {-5, -3, 0, 0, 0, 0, 1, "model trough later"},
        {-3, -5, 0, 0, 0, 0, -1, "model trough earlier"},
        {-5, 4, 1, 2, 0, 0, 0, "trough against a model peak: none"},
        {-5, -5, 1, 2, 0, 0, 1, "same trough, model still falling"},
        {-5, -999, 2, 1, 0, 0, -1, "no model extreme, model rising"},
        {-999, -4, 0, 0, 1, 2, -1, "no observed extreme, model trough, observed falling"},
        {-999, -4, 0, 0, 2, 1, 1, "no observed extreme, model trough, observed rising"},
        {-999, 4, 0, 0, 1, 2, 1, "no observed extreme, model peak, observed falling"},
        {-999, 4, 0, 0, 2, 1, -1, "no observed extreme, model peak, observed rising"},
        {-999, -999, 0, 0, 1, 2, 0, "nothing on either side"},
        {-999, 4, 0, 0, 1, 1, 0, "flat observation"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cu::adjustment_direction(c.o, c.m, c.mod1, c.mod2, c.obs2, c.obs3), c.want)
            << c.why;
}

TEST(Phase, CorrelationDecisionOverTwoPasses) {
    float cor_old = -99.0f;
    // The correlation 0.8 is below the wanted 0.9, and 0.85 is the better of the two shifted ones,
    // so the mark is 1. With -99 stored there is no earlier mark to compare with.
    auto d = cu::correlation_direction(0.8f, 0.85f, 0.82f, 0.9f, 0.05f, cor_old);
    EXPECT_EQ(d.mark, 1);
    EXPECT_STREQ(d.message, " adjust to move fast .... ");
    cor_old = 0.8f; // what the check stores with the mark
    // The gain since the last mark is 0.83 - 0.8 = 0.03, less than the 0.05 asked for, so there is
    // no further mark although 0.9 would be better still.
    d = cu::correlation_direction(0.83f, 0.9f, 0.82f, 0.9f, 0.05f, cor_old);
    EXPECT_EQ(d.mark, 0);
    EXPECT_STREQ(d.message, "qxpha 1: no phase adjustment for m=");
    // Here the third value, 0.6, is the better shift and the second lies below the present 0.5, so
    // the mark is reversed.
    d = cu::correlation_direction(0.5f, 0.4f, 0.6f, 0.9f, 0.05f, -99.0f);
    EXPECT_EQ(d.mark, -1);
    d = cu::correlation_direction(0.95f, 0.99f, 0.99f, 0.9f, 0.05f, -99.0f);
    EXPECT_STREQ(d.message, "qxpha no phase adjustment for m=");
    d = cu::correlation_direction(std::nanf(""), 0.9f, 0.9f, 0.9f, 0.05f, -99.0f);
    EXPECT_STREQ(d.message, "qxpha no phase adjustment for m=") << "NaN fails every test";
    // By hand: the products of the deviations add up to 5, the squares to 2 and 12.67, and 5 /
    // sqrt(25.33) = 0.9934.
    EXPECT_NEAR(cu::calc_r(std::vector<float>{1, 2, 3}, std::vector<float>{2, 4, 7}), 0.9934f,
                1e-4f);
    // A constant series has no variance, so the quotient is 0 / 0. The resulting NaN then leads to
    // no adjustment, as checked above.
    EXPECT_TRUE(std::isnan(cu::calc_r(std::vector<float>{1, 1}, std::vector<float>{1, 2})));
    EXPECT_NE(expect_stop([] {
                  cu::calc_r(std::vector<float>{1}, std::vector<float>{});
              }).find("different length"),
              std::string::npos);
}

namespace {

// One local station on link 1 with the series obs and mod (columns 1..8).
void one_station(const std::vector<float> &obs, const std::vector<float> &mod) {
    auto &rt = module_RT_data::rt_domain(1);
    rt.nlinks = 1;
    rt.l_gid = arr<int>({17});
    dl::lnumobs = 1;
    dl::nts = dl::ntse = static_cast<int>(obs.size());
    dl::lobslist2mod = arr<int>({1});
    dl::lobsorder = arr<int>({1});
    dl::obspair = Array2<float>(1, dl::nts + 1);
    dl::modelpair = dl::obspair;
    for (int c = 1; c <= dl::nts; ++c) {
        dl::obspair(1, c) = obs[static_cast<std::size_t>(c - 1)];
        dl::modelpair(1, c) = mod[static_cast<std::size_t>(c - 1)];
    }
    dd::mseg_l = {};
    // The settings for order 1 follow the allocation, so that it cannot reset them.
    cu::allocatearr();
    cu::obs_max0(1) = 1.0f;
    cu::dphase(1) = 1;
    cu::cor0(1) = 0.99f;
    cu::dcor(1) = 0.05f;
}

} // namespace

TEST(Phase, PeakTiming) {
    // Observed peak at index 5, model peak at index 3: the model is late.
    const std::vector<float> obs = {2, 3, 4, 6, 10, 6, 4, 3};
    const std::vector<float> mod = {3, 6, 12, 6, 4, 3, 2, 2};
    for (const int opt : {1, 0}) {
        one_station(obs, mod);
        cu::phaseadjopt = opt;
        // The flag adds up over checks and one_station does not touch it, so it is cleared for
        // each option.
        cu::adjustflag = 0;
        cu::checkphase();
        EXPECT_EQ(dd::o_phase(1), 5);
        EXPECT_EQ(dd::m_phase(1), 3);
        // With PHASEADJOPT 0 the phases and maxima are still worked out, and only the mark and the
        // flag are held back.
        EXPECT_EQ(cu::movesign(1), opt == 1 ? 1 : 0) << "PHASEADJOPT " << opt;
        EXPECT_EQ(cu::adjustflag, opt);
        EXPECT_EQ(cu::v_obs_max(1), 10.0f);
        EXPECT_EQ(cu::v_model_max(1), 12.0f);
        EXPECT_EQ(cu::bias_count(1), 8);
    }
    // The same model phase again: no new mark.
    cu::phaseadjopt = 1;
    // one_station is not called again, so m_phase still holds 3 from the loop. Against DPHASE 1
    // the unchanged phase counts as no movement, and the late model gets no second mark.
    cu::movesign(1) = 0;
    cu::checkphase();
    EXPECT_EQ(cu::movesign(1), 0) << "m_phase did not move";
    // A negative fourth observation skips the station, whatever the rest.
    std::vector<float> bad = obs;
    // Index 3 is column 4. Both checks look at this column and report the station in their own
    // words, and the phase stays at -999.
    bad[3] = -1.0f;
    one_station(bad, mod);
    cu::phaseadjopt = 1;
    CapturedMessages m;
    cu::checkphase();
    cu::checkphaser();
    EXPECT_EQ(cu::movesign(1), 0);
    EXPECT_EQ(dd::o_phase(1), -999);
    EXPECT_NE(m.text().find(" qxpha : obsPair < 0) "), std::string::npos);
    EXPECT_NE(m.text().find("qxpha obsPair < 0"), std::string::npos);
    // Two equal observed maxima at 3 and 6: the later index.
    one_station({1, 2, 9, 3, 2, 9, 3, 1}, mod);
    cu::checkphase();
    EXPECT_EQ(dd::o_phase(1), 6);
}

TEST(Phase, CorrelationOfALateModel) {
    // The model is the observation one step later in time: corFast = 1.
    const std::vector<float> obs = {5, 6, 8, 12, 20, 14, 9, 7, 6};
    // A later time has a smaller column, so shifting the series one place down makes the model one
    // step late: its peak is in column 4, the observed one in column 5.
    std::vector<float> mod(obs.size());
    for (std::size_t k = 0; k + 1 < obs.size(); ++k)
        mod[k] = obs[k + 1];
    mod.back() = 6;
    one_station(obs, mod);
    cu::phaseadjopt = 1;
    CapturedMessages m;
    cu::checkphaser();
    EXPECT_EQ(cu::movesign(1), 1);
    EXPECT_EQ(cu::adjustflag, 1);
    EXPECT_NE(m.text().find(" adjust to move fast .... "), std::string::npos);
    // Below 1 because the unshifted series do not match, and above -99 because the start value has
    // been replaced.
    EXPECT_LT(cu::cor_old(1), 1.0f);
    EXPECT_GT(cu::cor_old(1), -99.0f) << "the correlation of the mark is kept";
}

TEST(Phase, FirstScanAloneSetsNoMarks) {
    // The correlation method's statistics of the late model above, no mark.
    const std::vector<float> obs = {5, 6, 8, 12, 20, 14, 9, 7, 6};
    std::vector<float> mod(obs.size());
    for (std::size_t k = 0; k + 1 < obs.size(); ++k)
        mod[k] = obs[k + 1];
    mod.back() = 6;
    one_station(obs, mod);
    cu::phaseadjopt = 1;
    cu::adjustflag = 0;
    // PHASEADJOPT is 1 and the data are those that set a mark in the test above, so the missing
    // mark comes from this call alone.
    cu::checkphaseonly();
    EXPECT_EQ(cu::movesign(1), 0);
    EXPECT_EQ(cu::adjustflag, 0);
    EXPECT_EQ(cu::v_obs_max(1), 20.0f);
    EXPECT_EQ(cu::v_model_max(1), 20.0f);
    EXPECT_EQ(dd::o_phase(1), 5) << "the observed peak";
    EXPECT_GT(cu::bias_count(1), 0);
}

TEST(Phase, Bisection) {
    float v = 2.0f, lo = 1.0f, hi = 4.0f;
    // A mark of 1 makes the present value the upper bound and goes halfway to the lower one: (1 +
    // 2) / 2 = 1.5. So faster flow means a smaller side slope or roughness.
    cu::bisect(v, lo, hi, 1);
    EXPECT_EQ(v, 1.5f);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 2.0f);
    // A mark of -1 makes the present value the lower bound: (1.5 + 2) / 2 = 1.75. The range
    // shrinks at each mark, so the steps get smaller from pass to pass.
    cu::bisect(v, lo, hi, -1);
    EXPECT_EQ(v, 1.75f);
    EXPECT_EQ(lo, 1.5f);
    EXPECT_EQ(hi, 2.0f);
    cu::bisect(v, lo, hi, 0);
    EXPECT_EQ(v, 1.75f);
}

// ---------------------------------------------------------------- update between passes

// One station marked on one process (the one holding link 2): every process
// bisects the links of segment 3 it holds, link 4 (no segment) stays, and the
// I/O process rewrites the three variables for every link.
TEST(ChannelUpdate, AMarkOnOneProcessMovesTheWholeSegment) {
    ScratchDir dir;
    set_up(dir, " CHAN_DFACTOR = 1.0");
    cu::channel_ini();
    const auto &rt = module_RT_data::rt_domain(1);
    // Each link is held by one process (link 2 at position 3 by rank
    // 2 mod numprocs): only that one marks.
    for (const bool seg0 : {true, false}) {
        // output leaves the summed flag on all processes, so marks and flag are cleared before the
        // second round.
        cu::movesign.fill(0);
        cu::adjustflag = 0;
        for (int i = 1; i <= rt.nlinks; ++i)
            if (rt.l_gid(i) == (seg0 ? 4 : 2)) {
                cu::movesign(i) = 1;
                cu::adjustflag = 1;
            }
        std::vector<float> before(cu::chan_ss.begin(), cu::chan_ss.end());
        // Called by all processes, also those without a mark, because the flags are summed and the
        // marked segments shared among them.
        cu::output();
        EXPECT_EQ(cu::adjustflag, 1) << "summed over all processes";
        for (int i = 1; i <= rt.nlinks; ++i) {
            // The first round marks link 4, which belongs to no segment. The flag is still 1, but
            // no value moves, so the second round starts from side slope 2 again.
            const bool moves = !seg0 && rt.l_gid(i) != 4;
            // Side slope 2 in [0.25, 4] (the order's 0.125 x and CHAN_DFACTOR 1):
            // +1 gives 1.125 in [0.25, 2].
            EXPECT_EQ(cu::chan_ss(i), moves ? 1.125f : before[static_cast<std::size_t>(i - 1)])
                << "link " << rt.l_gid(i) << (seg0 ? ", mark on the link without segment" : "");
            EXPECT_EQ(rt.ChSSlp(i), cu::chan_ss(i)) << "copied into the routing state";
        }
        if (io()) {
            // Global positions 1..4 hold links 4, 3, 2, 1.
            const float moved = seg0 ? 2.0f : 1.125f;
            // The fixture holds side slope 1.0, so the 2.0 at position 1 shows that links which
            // did not move are written as well.
            EXPECT_EQ(read_floats("calib_seg.nc", "CHAN_SS_m"),
                      (std::vector<float>{2.0f, moved, moved, moved}));
            // Roughness 0.04 in [0.005, 0.08]: 0.0225.
            const auto mann = read_floats("calib_seg.nc", "CHMann_m");
            EXPECT_FLOAT_EQ(mann[0], 0.04f);
            // The lower bound is 0.125 x 0.04 = 0.005, and (0.04 + 0.005) / 2 = 0.0225.
            for (std::size_t k = 1; k < 4; ++k)
                EXPECT_FLOAT_EQ(mann[k], seg0 ? 0.04f : 0.0225f);
            EXPECT_EQ(read_floats("calib_seg.nc", "BOTWID_m"),
                      (std::vector<float>{5.0f, 5.0f, 5.0f, 5.0f}));
        }
    }
}

// The whole step after a pass: the station on link 2 (one process holds it)
// is late, its check marks it, and every process moves segment 3.
TEST(ChannelUpdate, LateStationOnOneProcess) {
    ScratchDir dir;
    set_up(dir, " PHASEADJOPT = 1, OBS_MAX0 = 1.0, DPHASE = 1, CHAN_DFACTOR = 1.0");
    const auto &rt = module_RT_data::rt_domain(1);
    const std::vector<float> obs = {2, 3, 4, 6, 10, 6, 4, 3};
    const std::vector<float> mod = {3, 6, 12, 6, 4, 3, 2, 2};
    dl::nts = dl::ntse = 8;
    // Processes that do not hold link 2 keep 0 stations but still get arrays of the full size.
    dl::lnumobs = 0;
    dl::obspair = Array2<float>(1, 9);
    dl::obspair.fill(-9999.0f);
    dl::modelpair = dl::obspair;
    for (int i = 1; i <= rt.nlinks; ++i)
        if (rt.l_gid(i) == 2) {
            dl::lnumobs = 1;
            dl::lobslist2mod = arr<int>({i});
            dl::lobsorder = arr<int>({1});
            for (int c = 1; c <= 8; ++c) {
                dl::obspair(1, c) = obs[static_cast<std::size_t>(c - 1)];
                dl::modelpair(1, c) = mod[static_cast<std::size_t>(c - 1)];
            }
        }
    // Follows the station set-up, because the arrays for the station statistics are allocated only
    // where there are stations.
    cu::channel_ini();
    cu::channel_darun();
    EXPECT_EQ(cu::adjustflag, 1) << "one station, summed over all processes";
    for (int i = 1; i <= rt.nlinks; ++i)
        EXPECT_EQ(cu::chan_ss(i), rt.l_gid(i) == 4 ? 2.0f : 1.125f) << "link " << rt.l_gid(i);
    if (io()) {
        EXPECT_EQ(read_floats("calib_seg.nc", "CHAN_SS_m"),
                  (std::vector<float>{2.0f, 1.125f, 1.125f, 1.125f}));
    }
}

TEST(ChannelUpdate, NothingMarked) {
    ScratchDir dir;
    set_up(dir, "");
    cu::channel_ini();
    CapturedMessages m;
    cu::channel_darun(); // no stations anywhere
    EXPECT_EQ(cu::adjustflag, 0);
    EXPECT_NE(m.text().find("phase adjustFlag is 0 and no update to the file : calib_seg.nc"),
              std::string::npos);
    // The model has side slope 2 and the file 1.0, so an unwanted rewrite would show at once.
    if (io()) {
        EXPECT_EQ(read_floats("calib_seg.nc", "CHAN_SS_m"),
                  (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}))
            << "the file is not touched";
    }
}

// ---------------------------------------------------------------- river check

TEST(RiverCheck, Walks) {
    struct Case {
        const char *what;
        // Node numbers count from 1. An entry of seg that is 0 marks a node without model index,
        // which keeps its values and does not limit the nodes below it.
        std::vector<int> to, seg, order;
        std::vector<float> n, s, b;
        // Along the flow roughness and side slope may only fall and bottom width may only grow.
        // Where the order rises and two values are equal, the lower node moves by a tenth: 0.04 to
        // 0.036, 10 to 11.
        std::vector<float> n_want, s_want, b_want;
    };
    const Case cases[] = {
        {"chain: roughness never grows downstream",
         {2, 3, -1},
         {1, 2, 3},
         {1, 1, 1},
         {0.05f, 0.06f, 0.04f},
         {1, 1, 1},
         {1, 1, 1},
         {0.05f, 0.05f, 0.04f},
         {1, 1, 1},
         {1, 1, 1}},
        {"equal roughness, order rises: 10 % less",
         {2, -1},
         {1, 2},
         {2, 3},
         {0.04f, 0.04f},
         {1, 2},
         {10, 10},
         {0.04f, 0.04f - 0.04f / 10.0f},
         {1, 1},
         {10, 11}},
        {"equal values without an order rise stay",
         {2, -1},
         {1, 2},
         {3, 3},
         {0.04f, 0.04f},
         {1, 1},
         {10, 10},
         {0.04f, 0.04f},
         {1, 1},
         {10, 10}},
        {"bottom width never shrinks downstream",
         {2, -1},
         {1, 2},
         {1, 1},
         {0.04f, 0.04f},
         {1, 1},
         {12, 10},
         {0.04f, 0.04f},
         {1, 1},
         {12, 12}},
        {"a node without model index is passed over",
         {2, 3, -1},
         {1, 0, 3},
         {1, 1, 1},
         {0.05f, 0.09f, 0.09f},
         {1, 1, 1},
         {1, 1, 1},
         {0.05f, 0.09f, 0.09f},
         {1, 1, 1},
         {1, 1, 1}},
        {"to_node 0 or past the last node is an outlet",
         {0, 7},
         {1, 2},
         {1, 1},
         {0.01f, 0.09f},
         {1, 1},
         {1, 1},
         {0.01f, 0.09f},
         {1, 1},
         {1, 1}},
    };
    // Taken by value, as check_network changes n, s and b in place and the table is constant.
    for (Case c : cases) {
        EXPECT_EQ(cr::check_network(c.to, c.seg, c.order, c.n, c.s, c.b), 0) << c.what;
        EXPECT_EQ(c.n, c.n_want) << c.what;
        EXPECT_EQ(c.s, c.s_want) << c.what;
        EXPECT_EQ(c.b, c.b_want) << c.what;
    }
    std::vector<float> n = {1, 1, 1}, s = n, b = n;
    // The chain 1, 2, 3 comes back to node 2, and that number is returned. 0 means that no cycle
    // was found.
    EXPECT_EQ(cr::check_network(std::vector<int>{2, 3, 2}, std::vector<int>{1, 2, 3},
                                std::vector<int>{1, 2, 1}, n, s, b),
              2);
}

TEST(RiverCheck, FileRewrittenOrRefused) {
    if (!io())
        GTEST_SKIP() << "the check is the I/O process's";
    ScratchDir dir;
    dir.enter();
    dir.copy_in(fixture("calib_seg.nc"));
    dir.copy_in(fixture("calib_cycle.nc"));
    CapturedMessages m;
    // The trailing blanks have to be dropped before the file is opened.
    checkriverdrv("calib_seg.nc   ");
    EXPECT_NE(m.text().find("start to searh the nodes check consistentsy .... "),
              std::string::npos);
    // The file starts with 0.05, 0.06, 0.04, 0.04. Only the second value exceeds the one above it,
    // and it is lowered to 0.05.
    EXPECT_EQ(read_floats("calib_seg.nc", "CHMann_m"),
              (std::vector<float>{0.05f, 0.05f, 0.04f, 0.04f}));
    EXPECT_EQ(read_floats("calib_seg.nc", "BOTWID_m"),
              (std::vector<float>{10.0f, 12.0f, 12.0f, 12.0f}));
    // A second run must change nothing, since the check runs on a file it may have corrected
    // before.
    checkriverdrv("calib_seg.nc");
    EXPECT_EQ(read_floats("calib_seg.nc", "CHMann_m"),
              (std::vector<float>{0.05f, 0.05f, 0.04f, 0.04f}))
        << "a consistent file keeps its values";
    const std::string msg = expect_stop([] { checkriverdrv("calib_cycle.nc"); });
    EXPECT_NE(msg.find("cycle"), std::string::npos) << msg;
    EXPECT_NE(msg.find("calib_cycle.nc"), std::string::npos) << msg;
    const std::string missing = expect_stop([] { checkriverdrv("none.nc"); });
    EXPECT_NE(missing.find("none.nc"), std::string::npos) << missing;
}

TEST(RiverCheck, ReadAndSearchApartLeaveTheFile) {
    if (!io())
        GTEST_SKIP() << "the check is the I/O process's";
    ScratchDir dir;
    dir.enter();
    dir.copy_in(fixture("calib_seg.nc"));
    const std::vector<float> before = read_floats("calib_seg.nc", "CHMann_m");
    cr::seginfofile = tavren::fit_text("calib_seg.nc", 256);
    // ini only reads the file into the module's arrays, and runsearch changes those arrays, so
    // they must run in this order.
    cr::ini();
    ASSERT_EQ(cr::nlinks, 4);
    cr::runsearch();
    EXPECT_EQ(std::vector<float>(cr::CHMann_m.span().begin(), cr::CHMann_m.span().end()),
              (std::vector<float>{0.05f, 0.05f, 0.04f, 0.04f}))
        << "the same walk as the whole check";
    EXPECT_EQ(read_floats("calib_seg.nc", "CHMann_m"), before) << "the search writes nothing";
    cr::clear_state();
}

TEST(RiverCheck, OlderFirstStep) {
    struct Case {
        // The text also selects a case below: the one beginning with "nothing changed" gets its
        // own mask, so rewording it would drop that mask.
        const char *what;
        std::vector<int> to, seg, order;
        // Side slope is left out, as it is 1 in all nodes.
        std::vector<float> n, b;
        std::vector<float> n_want, b_want;
    };
    const std::vector<Case> cases = {
        {"the first pair by node number, then the walk below it",
         {2, 3, -1},
         {1, 2, 3},
         {1, 1, 1},
         {0.05f, 0.06f, 0.07f},
         {10, 10, 10},
         {0.05f, 0.05f, 0.05f},
         {10, 10, 10}},
        {"equal values with a rising order: the first pair keeps them, the walk does not",
         {2, 3, -1},
         {1, 2, 3},
         {2, 3, 4},
         {0.04f, 0.04f, 0.04f},
         {10, 12, 12},
         {0.04f, 0.04f, 0.036f},
         {10, 12, 13.2f}},
        {"the first pair ignores seg2m",
         {2, -1},
         {2, 1},
         {1, 1},
         {0.03f, 0.05f},
         {10, 10},
         {0.03f, 0.03f},
         {10, 10}},
        {"nothing changed and the downstream node already checked: stop",
         {2, 3, -1},
         {1, 2, 3},
         {1, 1, 1},
         {0.05f, 0.04f, 0.09f},
         {10, 10, 10},
         {0.05f, 0.04f, 0.09f},
         {10, 10, 10}},
    };
    for (const Case &c : cases) {
        cr::clear_state();
        cr::nlinks = static_cast<int>(c.to.size());
        cr::to_node = arr(c.to);
        cr::seg2m = arr(c.seg);
        cr::order = arr(c.order);
        cr::CHMann_m = arr(c.n);
        cr::CHAN_SS_m = arr(std::vector<float>(c.to.size(), 1.0f));
        cr::BOTWID_m = arr(c.b);
        if (std::string(c.what).starts_with("nothing changed")) {
            cr::masksave = arr(std::vector<int>(c.to.size(), 0));
            // Node 2 counts as checked already. As the first pair 0.05, 0.04 needs no change, the
            // walk ends there and node 3 keeps 0.09.
            cr::masksave(2) = 1;
        }
        cr::findnext0(1);
        for (std::size_t k = 0; k < c.to.size(); ++k) {
            EXPECT_FLOAT_EQ(cr::CHMann_m.flat(k), c.n_want[k]) << c.what << ", node " << k + 1;
            EXPECT_FLOAT_EQ(cr::BOTWID_m.flat(k), c.b_want[k]) << c.what << ", node " << k + 1;
        }
    }
    // A cycle, or a start outside the nodes, changes nothing.
    cr::clear_state();
    cr::nlinks = 2;
    // Nodes 1 and 2 flow into each other. Without the cycle rule the 0.05 of node 2 would be
    // lowered to node 1's 0.01.
    cr::to_node = arr(std::vector<int>{2, 1});
    cr::seg2m = arr(std::vector<int>{1, 2});
    cr::order = arr(std::vector<int>{1, 1});
    cr::CHMann_m = arr(std::vector<float>{0.01f, 0.05f});
    cr::CHAN_SS_m = arr(std::vector<float>{1, 1});
    cr::BOTWID_m = arr(std::vector<float>{1, 1});
    cr::findnext0(1);
    // One past the two nodes; the start number is checked before it is used as an index.
    cr::findnext0(3);
    EXPECT_FLOAT_EQ(cr::CHMann_m(2), 0.05f);
    cr::clear_state();
}

// ---------------------------------------------------------------- read-back

TEST(ChannelReadBack, SideSlopeAndRoughnessOfTheSegmentFile) {
    ScratchDir dir;
    dir.enter();
    dir.copy_in(fixture("calib_seg.nc"));
    set_network();
    auto &nl = module_namelist::nlst_rt(1);
    nl.SEGINFOFILE = tavren::fit_text("calib_seg.nc", 256);
    nl.CHANRTSWCRT = 1;
    const auto &rt = module_RT_data::rt_domain(1);
    // The switch is off first, so the roughness from set_network must survive although a readable
    // file is named.
    nl.DABE = 0;
    module_RT::readchnc_drv();
    for (int i = 1; i <= rt.nlinks; ++i)
        EXPECT_EQ(rt.MannN(i), 0.04f) << "DABE 0: nothing read";
    nl.DABE = 1;
    module_RT::readchnc_drv();
    // Position k holds the file's value k.
    const float mann[] = {0.05f, 0.06f, 0.04f, 0.04f};
    for (int i = 1; i <= rt.nlinks; ++i) {
        // map_l2g counts positions from 1 and the array from 0.
        EXPECT_EQ(rt.MannN(i), mann[rt.map_l2g(i) - 1]);
        EXPECT_EQ(rt.ChSSlp(i), 1.0f);
        EXPECT_EQ(rt.Bw(i), 5.0f) << "bottom width is not read";
    }
    // A file that does not exist is passed over without a stop, and the arrays must keep their
    // size.
    nl.SEGINFOFILE = tavren::fit_text("none.nc", 256);
    module_RT::readchnc_drv(); // no file: nothing, on every process alike
    EXPECT_EQ(rt.ChSSlp.size(), static_cast<std::size_t>(rt.nlinks));
}
