// Channel output in station/time layout and groundwater bucket output, at
// every process count. Every link, reach and bucket holds values computed from
// its global number, so the files the I/O process writes must be the same at
// 1, 2, 3 and 4 processes:
//   reach network: 10 reaches in contiguous blocks of the reach list;
//   grid network:  7 links dealt round the processes (link g on rank
//                  (g - 1) mod numprocs), found through map_l2g;
//   buckets:       25 buckets dealt the same way.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_grid.hpp"
#include "model/io/module_HYDRO_io_output_reach.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "tests/model/io/output_test_support.hpp"

using namespace module_HYDRO_io;
using namespace module_mpp_land;
using tavren::Array1;
using tavren::Array2;
using tavren::NcFile;

namespace {

// Neither 7 nor 25 divides by 2, 3 or 4, and 10 does not divide by 3 or 4, so the processes hold
// pieces of unequal size and the gathering code has to cope with that.
constexpr int nreach = 10, ngrid = 7, nbucket = 25;

bool io() {
    return my_id == io_id;
}

// Per-station values of station s.
float lat_of(int s) {
    // The factors in these formulas are whole numbers or short binary fractions, so each value is
    // exact in a float. That is why the tests compare with EXPECT_EQ and no tolerance; a factor
    // such as 0.1 would bring in rounding.
    return 40.0f + 0.5f * s;
}
float lon_of(int s) {
    return -100.0f + s;
}
float elev_of(int s) {
    return 300.0f + s;
}
float flow_of(int s) {
    return 1.5f * s;
}
float head_of(int s) {
    return 0.25f * s;
}
float vol_of(int s) {
    return 10.0f * s;
}
float qlat_of(int s) {
    return 0.125f * s;
}
float vel_of(int s) {
    return 0.0625f * s;
}
// Accumulation a, counted from 1, shows in the hundreds and the station in the rest: a = 4, s = 7
// gives 407. This holds while there are fewer than 100 stations, and exposes both swapped
// accumulations and swapped stations.
float acc_of(int a, int s) {
    return 100.0f * a + s;
}
// Cycles 2, 3, 1 from station 1 on, so neighbouring stations differ in order.
int order_of(int s) {
    return s % 3 + 1;
}
// The offset keeps identifiers apart from global numbers: station 3 has identifier 1003, so a file
// holding an index in place of an identifier fails the check.
int id_of(int s) {
    return 1000 + s;
}

// The links of this process: their global station numbers.
struct Links {
    // Sets the order of all the other members: entry k - 1 of each vector and row k of qlink
    // belong to station[k - 1].
    std::vector<int> station;
    std::vector<float> lat, lon, elev, head, vol, qlat, vel, acc[4];
    std::vector<int> order, id;
    // Two columns, with rows counted from 1 unlike the vectors. The file must show column 1.
    Array2<float> qlink;
    // A process with no links still gets a one-row qlink, so the array is allocated; the vectors
    // stay empty, and the link count must be taken from station.size(), not from qlink.
    explicit Links(std::vector<int> s) : station(std::move(s)) {
        const int n = std::max<int>(static_cast<int>(station.size()), 1);
        qlink.allocate(n, 2);
        int k = 1;
        for (int g : station) {
            lat.push_back(lat_of(g));
            lon.push_back(lon_of(g));
            elev.push_back(elev_of(g));
            head.push_back(head_of(g));
            vol.push_back(vol_of(g));
            qlat.push_back(qlat_of(g));
            vel.push_back(vel_of(g));
            // acc is indexed from 0 while acc_of counts accumulations from 1, hence a + 1.
            for (int a = 0; a < 4; ++a)
                acc[a].push_back(acc_of(a + 1, g));
            order.push_back(order_of(g));
            id.push_back(id_of(g));
            qlink(k, 1) = flow_of(g);
            // Flows are positive for every station from 1 on, so a writer that took this column
            // would put a value in the file that matches no expected flow.
            qlink(k, 2) = -1.0f;
            ++k;
        }
    }
};

// With 7 links on 3 processes rank 0 gets 1, 4, 7, rank 1 gets 2, 5 and rank 2 gets 3, 6. Joining
// the pieces in rank order would give 1, 4, 7, 2, 5, 3, 6, so the file is right only if each value
// is placed by its global number.
std::vector<int> dealt(int total) {
    std::vector<int> s;
    for (int g = 1; g <= total; ++g)
        if ((g - 1) % numprocs == my_id)
            s.push_back(g);
    return s;
}

// Takes the block bounds from reachls_ini rather than working them out here, so the test data
// follow the partition of the model. Both first and last belong to the block.
std::vector<int> reach_block() {
    int length = 0, first = 0, last = 0;
    module_mpp_ReachLS::reachls_ini(nreach, length, first, last);
    std::vector<int> s;
    for (int g = first; g <= last; ++g)
        s.push_back(g);
    return s;
}

// The buffer is sized from the variable in the file, not from the expected count, so a variable of
// the wrong length shows up as unequal vectors in the comparison.
template <class T> std::vector<T> read_var(const NcFile &f, const std::string &v) {
    std::vector<T> out(f.inq_var(v).size());
    f.get_var(v, out);
    return out;
}
// Builds the values of stations 1 to n in global order. The element type follows the return type
// of f, so an int formula must be compared with read_var<int> and a float one with
// read_var<float>.
template <class F> auto expected(int n, F f) {
    std::vector<decltype(f(1))> v;
    for (int s = 1; s <= n; ++s)
        v.push_back(f(s));
    return v;
}

// SetUp puts the decomposition, the message stream and the clock of domain 1 in a known state, and
// the tests then change single settings. The namelist and the domain data are global, so a setting
// that SetUp does not assign carries over to the next test unless the test puts it back.
class OutputReach : public ::testing::Test {
  protected:
    // The decomposition is made for each test: every test starts from a reset.
    void SetUp() override {
        mpp_land_init();
        int nx = 4, ny = 4;
        mpp_land_par_ini(1, nx, ny, 1);
        // On the other processes scratch_ stays null, so a test must check io() before it uses
        // scratch_.
        if (io())
            scratch_ = std::make_unique<output_test::Scratch>();
        tavren::set_message_stream(&msgs_);
        auto &nl = module_namelist::nlst_rt(1);
        nl.startdate = "2026-06-01_00:00:00";
        nl.olddate = "2026-06-01_06:00:00";
        nl.sincedate = nl.startdate;
        nl.DT = 300.0f;
        // Minutes, and tied to out_counts and olddate: output 3 falls (3 - 1) x 180 = 360 minutes
        // after the start, which is the 06:00 of olddate. Changing one of the three alone makes
        // the time in the channel file disagree with its name.
        nl.OUT_DT = 180.0f;
        nl.IGRID = 1;
        nl.SPLIT_OUTPUT_COUNT = 1;
        module_RT_data::rt_domain(1).out_counts = 3;
    }
    void TearDown() override {
        // The stream is detached first because msgs_ dies with the fixture, and later messages
        // must not go to a destroyed stream.
        tavren::set_message_stream(nullptr);
        scratch_.reset();
    }

    // One channel output of the given network form.
    static void write_chrt(const Links &l, int channel_option, int iocflag, int udmp,
                           int split = 1) {
        const bool grid = channel_option == 3;
        std::vector<int> map(l.station.begin(), l.station.end());
        const int nlinks = static_cast<int>(l.station.size());
        // The dealt links need the count of every process before the output call, for instance 4
        // and 3 on two processes. All processes must therefore come through here together.
        if (grid)
            mpp_chrt_nlinks_collect(nlinks);
        const auto &nl = module_namelist::nlst_rt(1);
        // The two leading sizes depend on the network: the grid form passes 7 links and 1, the
        // reach form 0 and 10 reaches. Every process makes this call, since the file is put
        // together from the pieces of all of them.
        mpp_output_chrt2(grid ? ngrid : 0, grid ? 1 : nreach, map, 1, split, nlinks, l.order,
                         nl.sincedate, nl.olddate, l.lon, l.lat, l.head, l.vol, l.elev, l.qlink,
                         nl.DT, 0, nlinks, channel_option, l.id, l.qlat, iocflag, l.vel, l.acc[0],
                         l.acc[1], l.acc[2], l.acc[3], udmp);
    }

    std::ostringstream msgs_;
    std::unique_ptr<output_test::Scratch> scratch_;
};

// Made from olddate to the minute and the domain number: 2026-06-01_06:00:00 in domain 1 gives
// 202606010600.
const std::string chrt_name = "202606010600.CHRTOUT_DOMAIN1";

TEST_F(OutputReach, StationFileOfEachNetworkAndSwitch) {
    struct Case {
        const char *name;
        int channel_option, iocflag, udmp;
        const char *golden;
        bool qlat, vel;
    };
    // IOCFLAG 0 writes lateral inflow and velocity, 4 drops velocity, and -1 drops both; the grid
    // network has neither even with 0. A null golden skips only the header comparison, and the
    // values are still checked.
    const Case cases[] = {
        {"reach, IOCFLAG 0", 2, 0, 0, "chrt_reach.cdl", true, true},
        {"reach, IOCFLAG 4, accumulations", 1, 4, 1, "chrt_reach_udmp.cdl", true, false},
        {"reach, IOCFLAG -1", 1, -1, 0, nullptr, false, false},
        {"grid", 3, 0, 0, "chrt_grid.cdl", false, false},
    };
    // All cases write the same file name without clearing the directory, so each output must
    // replace the file before it. A variable left over from an earlier case would fail the has_var
    // checks.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool grid = c.channel_option == 3;
        const Links l(grid ? dealt(ngrid) : reach_block());
        write_chrt(l, c.channel_option, c.iocflag, c.udmp);
        // The other processes must go on to the next case, not leave the test, because its output
        // needs them again.
        if (!io())
            continue;
        EXPECT_EQ(scratch_->names(), std::set<std::string>{chrt_name});
        if (c.golden) {
            output_test::expect_header(chrt_name, c.golden);
        }
        const NcFile f = NcFile::open(chrt_name);
        const int n = grid ? ngrid : nreach;
        EXPECT_EQ(f.dimlen("station"), static_cast<std::size_t>(n));
        EXPECT_EQ(f.has_var("head"), grid);
        EXPECT_EQ(f.has_var("q_lateral"), c.qlat);
        EXPECT_EQ(f.has_var("velocity"), c.vel);
        EXPECT_EQ(f.has_var("accLndRunOff"), c.udmp == 1);
        // The third output every 180 minutes: 06:00, the file's own time.
        EXPECT_EQ(read_var<int>(f, "time"), std::vector<int>{21600}); // (3 - 1) x 60 x 180
        // Whole vectors are compared in global station order, so on the grid network this also
        // proves that the dealt links were put back in place.
        EXPECT_EQ(read_var<float>(f, "latitude"), expected(n, lat_of));
        EXPECT_EQ(read_var<float>(f, "longitude"), expected(n, lon_of));
        EXPECT_EQ(read_var<float>(f, "altitude"), expected(n, elev_of));
        EXPECT_EQ(read_var<float>(f, "streamflow"), expected(n, flow_of));
        EXPECT_EQ(read_var<float>(f, "cvolume"), expected(n, vol_of));
        EXPECT_EQ(read_var<int>(f, "order"), expected(n, order_of));
        EXPECT_EQ(read_var<int>(f, "station_id"), expected(n, id_of));
        if (grid) {
            EXPECT_EQ(read_var<float>(f, "head"), expected(n, head_of));
        }
        if (c.qlat) {
            EXPECT_EQ(read_var<float>(f, "q_lateral"), expected(n, qlat_of));
        }
        if (c.vel) {
            EXPECT_EQ(read_var<float>(f, "velocity"), expected(n, vel_of));
        }
        if (c.udmp == 1) {
            // The last of the four accumulations stands for the order of the arguments: station 4
            // must give 404, while the third accumulation would give 304.
            EXPECT_EQ(read_var<float>(f, "accBucket"),
                      expected(n, [](int s) { return acc_of(4, s); }));
        }
        // The slice cuts the fraction of a second from the printed time, and the newline comes
        // from the script's print.
        if (output_test::have_xarray()) {
            EXPECT_EQ(output_test::xarray_eval(chrt_name, "str(ds.time.values[0])[:19]"),
                      "2026-06-01T06:00:00\n");
        }
    }
    EXPECT_EQ(msgs_.str().find("WARNING: split_output_count"), std::string::npos);
}

TEST_F(OutputReach, SplitCountOnlyWarnsAndEachTimeGetsItsFile) {
    const Links l(reach_block());
    auto &nl = module_namelist::nlst_rt(1);
    for (const char *date : {"2026-06-01_06:00:00", "2026-06-01_07:00:00", "2026-06-01_08:00:00"}) {
        nl.olddate = date;
        write_chrt(l, 1, 0, 0, 3);
    }
    if (!io())
        return;
    EXPECT_EQ(scratch_->names(),
              (std::set<std::string>{"202606010600.CHRTOUT_DOMAIN1", "202606010700.CHRTOUT_DOMAIN1",
                                     "202606010800.CHRTOUT_DOMAIN1"}));
    std::size_t warnings = 0;
    // Counts the matches by searching again from one character past the start of the last one;
    // without the ++p the loop would find the same warning for ever.
    for (std::size_t p = 0;
         (p = msgs_.str().find("WARNING: split_output_count need to be 1", p)) != std::string::npos;
         ++p)
        ++warnings;
    EXPECT_EQ(warnings, 3u);
}

// Buckets of a grid network, dealt round the processes, and one bucket per
// reach of a reach network (identifiers: the reach identifiers).
TEST_F(OutputReach, BucketFileOfEachLayout) {
    auto &nl = module_namelist::nlst_rt(1);
    auto &rt = module_RT_data::rt_domain(1);
    struct Case {
        const char *name;
        int channel_option, gwbaseswcrt, n;
        const char *golden;
    };
    const Case cases[] = {{"basins of a grid network", 3, 1, nbucket, "gw_buckets.cdl"},
                          {"reaches", 1, 2, nreach, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nl.CHANNEL_OPTION = c.channel_option;
        nl.GWBASESWCRT = c.gwbaseswcrt;
        const bool grid = c.channel_option == 3;
        const std::vector<int> mine = grid ? dealt(nbucket) : reach_block();
        const int nl_ = static_cast<int>(mine.size());
        rt.numbasns = nl_;
        rt.gnumbasns = grid ? nbucket : 0;
        rt.gnlinksl = grid ? 1 : nreach;
        // At least one element, so that a process without buckets still passes allocated arrays;
        // numbasns keeps the true count.
        const int na = std::max(nl_, 1);
        rt.basnsInd.allocate(na);
        rt.gw_inflow.allocate(na);
        rt.gw_outflow.allocate(na);
        rt.z_gwsubbas.allocate(na);
        rt.link.allocate(na);
        for (int k = 1; k <= nl_; ++k) {
            const int b = mine[static_cast<std::size_t>(k - 1)];
            rt.basnsInd(k) = b;
            rt.gw_inflow(k) = 0.5f * b;
            rt.gw_outflow(k) = 0.25f * b;
            rt.z_gwsubbas(k) = 100.0f + b;
            // Bucket b carries two candidate numbers, b in basnsInd and 1000 + b here, so the
            // gwbas_id check tells which of them the writer used for each layout.
            rt.link(k) = id_of(b);
        }
        if (grid)
            module_mpp_GWBUCKET::collectSizeInd(nl_);
        // Three hourly steps within one three-hour output interval: one file
        // each, each with its own time (not the output counter's).
        rt.out_counts = 2;
        for (const char *date :
             {"2026-06-01_01:00:00", "2026-06-01_02:00:00", "2026-06-01_03:00:00"}) {
            nl.olddate = date;
            output_gw_diag(1);
        }
        if (!io())
            continue;
        EXPECT_EQ(scratch_->names(),
                  (std::set<std::string>{"202606010100.GWOUT_DOMAIN1", "202606010200.GWOUT_DOMAIN1",
                                         "202606010300.GWOUT_DOMAIN1"}));
        // The 01:00 file is the telling one: a time taken from the output counter would be (2 - 1)
        // x 180 x 60 = 10800 in each file, which is right for 03:00 only.
        for (const auto &[name, t] : {std::pair{"202606010100.GWOUT_DOMAIN1", 3600},
                                      std::pair{"202606010300.GWOUT_DOMAIN1", 10800}}) {
            const NcFile f = NcFile::open(name);
            EXPECT_EQ(read_var<int>(f, "time"), std::vector<int>{t}) << name;
            EXPECT_EQ(read_var<int>(f, "gwbas_id"),
                      grid ? expected(c.n, [](int s) { return s; }) : expected(c.n, id_of));
            EXPECT_EQ(read_var<float>(f, "gw_inflow"),
                      expected(c.n, [](int s) { return 0.5f * s; }));
            EXPECT_EQ(read_var<float>(f, "gw_outflow"),
                      expected(c.n, [](int s) { return 0.25f * s; }));
            EXPECT_EQ(read_var<float>(f, "gw_zlev"),
                      expected(c.n, [](int s) { return 100.0f + s; }));
        }
        if (c.golden) {
            output_test::expect_header("202606010300.GWOUT_DOMAIN1", c.golden);
        }
        // Basin buckets keep their level in mm, reach buckets in m.
        EXPECT_EQ(NcFile::open("202606010300.GWOUT_DOMAIN1")
                      .get_att_text("gw_zlev", "units")
                      .value_or("<absent>"),
                  grid ? "mm" : "m");
        if (output_test::have_xarray()) {
            EXPECT_EQ(output_test::xarray_eval("202606010300.GWOUT_DOMAIN1",
                                               "str(ds.time.values[0])[:19]"),
                      "2026-06-01T03:00:00\n");
        }
        // Both cases write the same three names, so a file left from the first would hide one that
        // the second failed to write.
        for (const auto &e : std::filesystem::directory_iterator(scratch_->dir()))
            std::filesystem::remove(e.path());
    }
    // SetUp does not assign these two options, so they are put back here, on every process, for
    // the tests that follow.
    nl.CHANNEL_OPTION = 0;
    nl.GWBASESWCRT = 0;
}

// A create or a write that fails stops the run and leaves the file of the
// same name from before as it was. One process: the stop on the I/O process
// alone would leave the others waiting.
TEST_F(OutputReach, FailedCreatesAndWritesKeepThePreviousFiles) {
    if (numprocs > 1)
        GTEST_SKIP() << "one process only";
    const Links l(reach_block());
    // These first writes succeed and leave the files that the failing calls below must not touch.
    write_chrt(l, 1, 0, 0);
    const std::vector<int> ids{7, 8};
    const std::vector<float> v{1.0f, 2.0f};
    output_gw_netcdf(1, 1, 2, "", module_namelist::nlst_rt(1).olddate, ids, v, v, v);
    const std::string gw = "202606010600.GWOUT_DOMAIN1";
    const std::string chrt_before = output_test::read_file(chrt_name);
    const std::string gw_before = output_test::read_file(gw);
    // From here on a fatal stop throws FatalStop instead of ending the program, which lets the
    // test look at the files afterwards.
    tavren::ThrowOnStop stop;
    {
        // The limit holds for this block only; it has to be lifted before the next part, where the
        // create is meant to fail and not the write.
        output_test::FileSizeLimit limit(512);
        EXPECT_THROW(write_chrt(l, 1, 0, 0), tavren::FatalStop);
        EXPECT_THROW(
            output_gw_netcdf(1, 1, 2, "", module_namelist::nlst_rt(1).olddate, ids, v, v, v),
            tavren::FatalStop);
    }
    EXPECT_NE(msgs_.str().find("output_chrt2: writing \"" + chrt_name + "\" failed"),
              std::string::npos);
    // A working directory that has gone: the creates fail.
    std::filesystem::create_directory("gone");
    // The writers use relative names, so once the directory they stand in is removed there is
    // nowhere to create a file. The removal goes through the full path of the scratch directory.
    std::filesystem::current_path("gone");
    std::filesystem::remove(scratch_->dir() / "gone");
    EXPECT_THROW(write_chrt(l, 1, 0, 0), tavren::FatalStop);
    EXPECT_THROW(output_gw_netcdf(1, 1, 2, "", module_namelist::nlst_rt(1).olddate, ids, v, v, v),
                 tavren::FatalStop);
    // Needed before the checks below, which open the files by relative name.
    std::filesystem::current_path(scratch_->dir());
    EXPECT_NE(msgs_.str().find("Problem nf_create points"), std::string::npos);
    EXPECT_NE(msgs_.str().find("In output_chrt2() - Problem nf_create points."), std::string::npos);
    EXPECT_NE(msgs_.str().find("output_gw_netcdf"), std::string::npos);
    EXPECT_EQ(output_test::read_file(chrt_name), chrt_before);
    EXPECT_EQ(output_test::read_file(gw), gw_before);
    // The names are checked as well as the contents, so a partly written file left behind under
    // another name also fails the test.
    EXPECT_EQ(scratch_->names(), (std::set<std::string>{chrt_name, gw}));
}

} // namespace
