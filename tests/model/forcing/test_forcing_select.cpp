// The forcing selectors and the wait for late files, on a land grid of 4 x 3
// cells at every process count.
//
// Evidence: the single-process selector, run by every process on the whole
// grid in its own directory of forcing files, gives the values of the
// examples; the wrapper gives every process the block of that result, and the
// distributed selector the same except where it differs by design (rate
// bounds of types 1 and 2, rain hour of type 4, the type-6 search).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/config/module_namelist.hpp"
#include "model/forcing/lagFunction.hpp"
#include "model/forcing/module_lsm_forcing.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/wrong_cells.hpp"

using namespace module_lsm_forcing;
namespace mpp = module_mpp_land;
using tavren::testing::expect_stop;

namespace {

// Twelve cells is enough to tell west-east from south-north, since the two lengths differ. Cell
// numbers in the checks count from 1 in both directions.
constexpr int IX = 4, JX = 3;
using Grid = std::vector<float>;

// Takes cell numbers from 1, with i running fastest: cell (2, 3) is element 2 * 4 + 1 = 9. The row
// length is fixed at IX, so this is for whole-grid fields; a block of a process has rows of
// local_nx.
float at(const Grid &g, int i, int j) {
    return g[static_cast<std::size_t>(j - 1) * IX + (i - 1)];
}

std::string nc(const std::string &stem) {
    return tavren::testing::fixture(stem + ".nc").string();
}

// The twelve fields of a selector call, every cell at a start value of its
// own (so a field the type leaves alone is seen to keep it).
struct Fields {
    // The start values double as evidence: a -1 still in t2 means that nothing was read into it.
    // The 0.02 in prcp_old is also an input, because types 6 and 7 fall back on it where the
    // separate precipitation gives no valid value.
    Grid t2, q2, u, v, pres, lw, sw, prcp, lai, veg, snodep, prcp_old;
    explicit Fields(std::size_t n)
        : t2(n, -1), q2(n, -2), u(n, -3), v(n, -4), pres(n, -5), lw(n, -6), sw(n, -7), prcp(n, -8),
          lai(n, -9), veg(n, -10), snodep(n, 0.3f), prcp_old(n, 0.02f) {}
    std::vector<Grid *> all() {
        // The order matters because wrong() pairs the lists of two objects by position. A field
        // left out here would drop out of that comparison unnoticed. The pointers refer to this
        // object, so they must not outlive it.
        return {&t2, &q2, &u, &v, &pres, &lw, &sw, &prcp, &lai, &veg, &snodep, &prcp_old};
    }
};

using Selector = void (*)(std::string_view, std::string_view, std::string_view, int, int, int, int,
                          std::span<float>, std::span<float>, std::span<float>, std::span<float>,
                          std::span<float>, std::span<float>, std::span<float>, std::span<float>,
                          std::span<float>, std::span<float>, std::span<float>, float, int,
                          std::span<float>);

// Defaults describe an hourly step from 06:00, which is why the fixtures carry names of 06 h and
// 07 h. The tests set members by name, and C++ requires those names to follow the order of
// declaration.
struct Call {
    const char *date = "2012-07-15_06:00:00";
    int type = 1;
    float dt = 3600.0f;
    int k = 0;
    int snow = 0;
};

// The one place that spells out the long argument list, so all selector forms are called alike.
// The domain is fixed at "1", which gives the DOMAIN1 and d01 parts of the file names.
void run(Selector s, const std::string &indir, const Call &c, int ix, int jx, Fields &f) {
    s(indir, c.date, "1", ix, jx, c.type, c.snow, f.t2, f.q2, f.u, f.v, f.pres, f.lw, f.sw, f.prcp,
      f.lai, f.veg, f.snodep, c.dt, c.k, f.prcp_old);
}

// Runs on the calling process with the full 4 x 3 grid whatever the process count, so each process
// holds the complete reference result and can compare its own block with it.
Fields whole_run(const std::string &indir, const Call &c) {
    Fields f(IX * JX);
    run(read_hydro_forcing_seq, indir, c, IX, JX, f);
    return f;
}

// Sizes the fields from the decomposition, which must therefore be set up before this is called.
// The distributed forms communicate, so every process has to make the same calls in the same
// order.
Fields block_run(Selector s, const std::string &indir, const Call &c) {
    Fields f(static_cast<std::size_t>(mpp::local_nx) * mpp::local_ny);
    run(s, indir, c, mpp::local_nx, mpp::local_ny, f);
    return f;
}

// Cells of every field of the block that differ from the whole grid.
int wrong(Fields &b, Fields &w) {
    int n = 0;
    // Both lists come from all(), so entry m is the same field in each. The block is compared by
    // global cell numbers gi, gj, which are the numbers at() expects for the whole grid.
    const auto bs = b.all(), ws = w.all();
    for (std::size_t m = 0; m < bs.size(); ++m)
        n += tavren::testing::wrong_land_cells(*bs[m],
                                               [&](int gi, int gj) { return at(*ws[m], gi, gj); });
    return n;
}

class Selectors : public ::testing::Test {
  protected:
    // The decomposition is made ahead of each test because block_run takes its field sizes from
    // local_nx and local_ny.
    void SetUp() override {
        int nx = IX, ny = JX;
        mpp::mpp_land_par_ini(1, nx, ny, 1);
    }
    // A directory of forcing files, one per process (copied on every process
    // unless `io_only`).
    tavren::testing::ScratchDir dir;
    std::string indir() const { return dir.path().string(); }
    // Copies a fixture under the name a selector will look for, so one fixture can stand for
    // several hours. With io_only the other processes' directories stay without the file.
    void put(const std::string &stem, const std::string &as, bool io_only = false) {
        if (!io_only || mpp::my_id == mpp::io_id)
            dir.copy_in(nc(stem), as);
    }
};

// The half hour in the date shows what each name keeps: the hourly name drops the minutes, while
// the minute name and the precipitation name keep them. The second call also shows that trailing
// blanks of the directory are removed.
TEST_F(Selectors, FileNames) {
    const std::string d = "2012-07-15_06:30:00";
    EXPECT_EQ(ldasin_hourly_name("/data/forc", d, "1"), "/data/forc/2012071506.LDASIN_DOMAIN1");
    EXPECT_EQ(ldasin_minute_name("/data/forc  ", d, "1"), "/data/forc/201207150630.LDASIN_DOMAIN1");
    // The minutes are set to 00 here. This is why a type 3 run from 06:00 with dt 1800 finds the
    // 06:00 output again at its first attempt (06:30) and gets a rain difference, and so a rate,
    // of zero.
    EXPECT_EQ(zomout_name("/data/forc", d, "1"), "/data/forc/zomout_d01_2012-07-15_06:00:00");
    EXPECT_EQ(precip_name("/data/forc", d), "/data/forc/201207150630.PRECIP_FORCING.nc");
}

TEST_F(Selectors, SingleProcessTypes) {
    // Type 1 reads the hour after its date: 23:00 plus 3600 s is 00 h of 16 July. Type 2 likewise
    // looks one step ahead, from 06:00 to the name 201207150700, whereas type 6 can use the file
    // of its own hour, 2012071506.
    put("ldasin", "2012071600.LDASIN_DOMAIN1");
    put("ldasin", "201207150700.LDASIN_DOMAIN1");
    put("ldasin", "2012071506.LDASIN_DOMAIN1");
    put("zomout", "zomout_d01_2012-07-15_06:00:00");
    // Three hours after the first output and with none between them, so a type 3 or 7 run from
    // 06:00 has to search past 07 h and 08 h.
    put("zomout_badrain", "zomout_d01_2012-07-15_09:00:00");
    put("precip_both", "201207150600.PRECIP_FORCING.nc");
    put("precip_rate", "201207150900.PRECIP_FORCING.nc");
    put("ldasin", "2012071510.LDASIN_DOMAIN1");
    put("precip_char", "201207151000.PRECIP_FORCING.nc");
    // One inch is 25.4 mm, and 25.4 / 3600 s = 0.0070556 mm/s.
    const float design = 0.0070555555f;
    struct Case {
        const char *what;
        Call call;
        std::function<void(const Fields &)> check;
    };
    const Case cases[] = {
        {"unlisted type 0 changes nothing",
         {.type = 0},
         [](const Fields &f) { EXPECT_EQ(f.t2, Grid(IX * JX, -1)); }},
        {"unlisted type 24 changes nothing",
         {.type = 24},
         [](const Fields &f) { EXPECT_EQ(f.prcp, Grid(IX * JX, -8)); }},
        {"type 1 at 23:00 reads the file of 00 h the next day",
         {.date = "2012-07-15_23:00:00", .type = 1},
         [](const Fields &f) {
             // The fixture's temperature is 270 + i + 10 j, which makes 281 at cell (1, 1). A
             // field shifted or transposed on reading would give another number.
             EXPECT_EQ(at(f.t2, 1, 1), 281.0f);
             EXPECT_EQ(at(f.prcp, 1, 1), -0.2f) << "the rate as read";
             EXPECT_EQ(f.prcp_old, Grid(IX * JX, 0.02f));
         }},
        {"type 2 reads the name to the minute",
         {.type = 2},
         [](const Fields &f) { EXPECT_EQ(at(f.prcp, 2, 1), 0.5f); }},
        {"type 3, output every three hours: divided by 10800",
         {.type = 3},
         [](const Fields &f) {
             // The rain totals of the two outputs differ by 2.0 - 5.5 = -3.5, and over 10800 s
             // that is about -0.000324. The negative rate shows that type 3 sets no lower bound.
             EXPECT_FLOAT_EQ(at(f.prcp, 1, 1), (2.0f - 5.5f) / 10800.0f);
             EXPECT_EQ(at(f.t2, 2, 3), 312.0f) << "the current file's fields";
             // The search leaves its attempt number in this shared variable: 07 h, 08 h and then
             // 09 h is attempt 3. The same number gives the length of the interval, 3 * 3600 =
             // 10800 s.
             EXPECT_EQ(i_forcing, 3);
         }},
        {"type 3 with dt 1800: attempt 1 names hour 06 again",
         {.type = 3, .dt = 1800.0f},
         [](const Fields &f) { EXPECT_EQ(f.prcp, Grid(IX * JX, 0.0f)); }},
        {"type 4 at k 2 rains one inch per hour",
         {.type = 4, .k = 2},
         [&](const Fields &f) { EXPECT_EQ(f.prcp, Grid(IX * JX, design)); }},
        {"type 4 at k 3 stops the rain",
         {.type = 4, .k = 3},
         [](const Fields &f) { EXPECT_EQ(f.prcp, Grid(IX * JX, 0.0f)); }},
        {"type 4 at k 1 leaves the rain",
         {.type = 4, .k = 1},
         [](const Fields &f) { EXPECT_EQ(f.prcp, Grid(IX * JX, -8)); }},
        {"idealised cycle at k 0",
         {.type = 14, .k = 0},
         [](const Fields &f) {
             // The cycle values are compared with a tolerance, the constant humidity and pressure
             // exactly. Short-wave radiation is zero at k 0 and 900 at k 12, so the two cases
             // together show that k moves the cycle.
             EXPECT_NEAR(f.t2[5], 287.0f, 1e-3);
             EXPECT_NEAR(f.lw[5], 375.0f, 1e-3);
             EXPECT_NEAR(f.sw[5], 0.0f, 1e-3);
             EXPECT_EQ(f.q2[0], 0.01f);
             EXPECT_EQ(f.pres[0], 100000.0f);
             EXPECT_EQ(f.prcp, Grid(IX * JX, 0.0f));
             EXPECT_EQ(f.lai, Grid(IX * JX, -9)) << "lai, vegfra, snodep untouched";
         }},
        {"idealised cycle at k 12",
         {.type = 14, .k = 12},
         [](const Fields &f) {
             EXPECT_NEAR(f.t2[0], 293.0f, 1e-3);
             EXPECT_NEAR(f.lw[0], 425.0f, 1e-3);
             EXPECT_NEAR(f.sw[0], 900.0f, 1e-3);
         }},
        {"type 5: amounts per interval",
         {.type = 5},
         [](const Fields &f) {
             EXPECT_FLOAT_EQ(at(f.prcp, 1, 1), 0.0005f) << "1.8 per 3600 s";
             EXPECT_EQ(at(f.prcp, 2, 1), 0.0f) << "negative: the fallback 0";
             EXPECT_EQ(at(f.prcp, 3, 1), prcp_rate_max);
             // Type 5 clears prcp_old before the merge, so its fallback is 0 and not the 0.02 the
             // caller passed in. The negative amount at cell (2, 1) shows the effect.
             EXPECT_EQ(f.prcp_old, Grid(IX * JX, 0.0f));
         }},
        {"type 5: rates",
         {.date = "2012-07-15_09:00:00", .type = 5},
         [](const Fields &f) {
             EXPECT_EQ(at(f.prcp, 1, 1), 0.0f);
             EXPECT_EQ(at(f.prcp, 2, 1), prcp_rate_max);
             // The same file's value of 12 is treated differently by type: type 5 accepts it and
             // bounds it to prcp_rate_max, while type 6 takes it as invalid and uses its fallback.
             EXPECT_EQ(at(f.prcp, 3, 1), prcp_rate_max);
         }},
        {"type 6 without a file within the search: the separate rates over the fallback",
         {.date = "2012-07-15_09:00:00", .type = 6},
         [](const Fields &f) {
             // With no land data read, prcp_old keeps the caller's 0.02, and that is what the
             // merge falls back on below.
             EXPECT_EQ(f.t2, Grid(IX * JX, -1)) << "nothing read";
             EXPECT_EQ(at(f.prcp, 3, 1), 0.02f) << "12 is invalid: the fallback";
             EXPECT_EQ(at(f.prcp, 2, 1), prcp_rate_max) << "0.5 bounded";
             EXPECT_EQ(at(f.prcp, 1, 1), 0.02f) << "-1: the fallback";
         }},
        {"type 6 with the file of the hour",
         {.type = 6},
         [](const Fields &f) {
             EXPECT_EQ(at(f.t2, 1, 1), 281.0f);
             // The fallback is stored as read, without bounds; the bound is applied when the
             // merged rate is formed. So 0.5 stands here while prcp for the same cell holds
             // prcp_rate_max.
             EXPECT_EQ(at(f.prcp_old, 2, 1), 0.5f) << "the file's rate is the fallback";
             EXPECT_FLOAT_EQ(at(f.prcp, 1, 1), 0.0005f);
             EXPECT_EQ(at(f.prcp, 2, 1), prcp_rate_max) << "negative: the file's 0.5, bounded";
             EXPECT_EQ(at(f.prcp, 3, 1), prcp_rate_max) << "10 is valid, bounded";
         }},
        {"type 6 whose separate precipitation cannot be read: the file's rate",
         {.date = "2012-07-15_10:00:00", .type = 6},
         [](const Fields &f) {
             // With no usable separate value the file's own rates pass through the type 6 bounds:
             // -0.2 becomes 0, 0.5 becomes prcp_rate_max and 0.0013 lies between them and is
             // unchanged.
             EXPECT_EQ(at(f.prcp, 1, 1), 0.0f) << "-0.2, bounded below";
             EXPECT_EQ(at(f.prcp, 2, 1), prcp_rate_max) << "0.5, bounded";
             EXPECT_FLOAT_EQ(at(f.prcp, 3, 1), 0.0013f);
         }},
        {"type 7 without the current output",
         {.date = "2012-07-15_12:00:00", .type = 7},
         [](const Fields &f) {
             EXPECT_EQ(f.t2, Grid(IX * JX, -1)) << "nothing read";
             // The fallback is written to prcp even though neither source was read; otherwise the
             // start value -8 would still be there.
             EXPECT_EQ(f.prcp, Grid(IX * JX, 0.02f)) << "no separate file: the fallback";
         }},
        {"type 7 keeps a negative merged rate (no lower bound)",
         {.type = 7},
         [](const Fields &f) {
             // The rate from the two model outputs goes to prcp_old first. The separate amount
             // then replaces it in prcp where it is valid: 1.8 / 3600 = 0.0005.
             EXPECT_FLOAT_EQ(at(f.prcp_old, 1, 1), (2.0f - 5.5f) / 10800.0f);
             EXPECT_FLOAT_EQ(at(f.prcp, 1, 1), 0.0005f);
             // The sum in brackets stays a sum on purpose: 0.2 and 0.21 nearly cancel, so float
             // rounding done in another order could shift the result, about -9.3e-7, by more than
             // EXPECT_FLOAT_EQ accepts.
             const float rate21 = (0.2f - (0.01f + 0.2f)) / (3.0f * 3600.0f);
             EXPECT_LT(rate21, 0.0f);
             EXPECT_FLOAT_EQ(at(f.prcp, 2, 1), rate21) << "negative amount: the fallback, kept";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tavren::testing::CapturedMessages quiet;
        Fields f = whole_run(indir(), c.call);
        // The check follows its call directly because some cases look at i_forcing, which is
        // shared by the selectors and can be changed by the next call.
        c.check(f);
    }
}

TEST_F(Selectors, SingleProcessStops) {
    // This lone output makes the failures distinct. Types 1 and 2 find no land data, type 3 at
    // 07:00 lacks the current output, and types 3 and 7 at 06:00 have the current one but no later
    // one to form a rain difference with.
    put("zomout", "zomout_d01_2012-07-15_06:00:00");
    struct Case {
        Call call;
        std::string stop, line;
    };
    const std::string d = indir();
    // For type 3 the file named in the message is that of the last attempt: 24 steps of 3600 s
    // from 06:00 lead to 06:00 the next day. A dt of 90000 s is longer than a whole day, and a dt
    // of zero or less gives no usable interval, so these stop over dt itself.
    const Case cases[] = {
        {{.type = 1},
         "In read_hydro_forcing_seq",
         " no forcing data found " + d + "/2012071507.LDASIN_DOMAIN1\n"},
        {{.type = 2}, "In read_hydro_forcing_seq() - no forcing data found", ""},
        {{.date = "2012-07-15_07:00:00", .type = 3},
         "In read_hydro_forcing_seq() - no forcing data found",
         ""},
        {{.type = 3},
         "In read_hydro_forcing_seq() - could not find file",
         " FATAL ERROR: could not find file " + d + "/zomout_d01_2012-07-16_06:00:00\n"},
        {{.type = 7}, "In READFORC_ZOM() - Problem opening netcdf file", ""},
        {{.type = 5},
         "In read_hydro_forcing_seq() - no specified precipitation data found",
         " no specified precipitation data found " + d + "/201207150600.PRECIP_FORCING.nc\n"},
        {{.type = 3, .dt = 90000.0f}, "dt", ""},
        {{.type = 6, .dt = 90000.0f}, "dt", ""},
        {{.type = 7, .dt = 0.0f}, "dt", ""},
        {{.type = 5, .dt = -60.0f}, "dt", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stop + " type " + std::to_string(c.call.type));
        tavren::testing::CapturedMessages out;
        const std::string stop = expect_stop([&] { whole_run(d, c.call); });
        // "dt" is a marker and not the full message: such a case asks for no more than that the
        // stop names the interval.
        if (c.stop == "dt") {
            EXPECT_NE(stop.find("dt"), std::string::npos) << stop;
        } else {
            EXPECT_EQ(stop, c.stop);
        }
        // An empty line means that the printed text is not checked. Where it is, a search within
        // the output leaves room for other messages.
        if (!c.line.empty()) {
            EXPECT_NE(out.text().find(c.line), std::string::npos) << out.text();
        }
    }
}

TEST_F(Selectors, SnowAtHourZero) {
    // Two names for one date: type 1 looks one step ahead, to 01 h, and type 6 takes the file of
    // 00 h.
    put("ldasin", "2012071501.LDASIN_DOMAIN1");
    put("ldasin", "2012071500.LDASIN_DOMAIN1");
    put("precip_snow", "201207150000.PRECIP_FORCING.nc");
    tavren::testing::CapturedMessages quiet;
    // Type 6 reads the depth from the separate precipitation file, type 1
    // from the land-data-system file it read (which has none: the depth
    // keeps its value where no water is given).
    Fields six = whole_run(indir(), {.date = "2012-07-15_00:00:00", .type = 6, .snow = 1});
    EXPECT_EQ(six.snodep, Grid(IX * JX, 4.0f));
    Fields one = whole_run(indir(), {.date = "2012-07-15_00:00:00", .type = 1, .snow = 1});
    EXPECT_EQ(one.snodep, Grid(IX * JX, 0.3f));
    // The wrapper has to hand the depth it read to the blocks as well; a block left at 0.3 would
    // count as wrong here.
    Fields six_b = block_run(read_hydro_forcing_mpp, indir(),
                             {.date = "2012-07-15_00:00:00", .type = 6, .snow = 1});
    EXPECT_EQ(wrong(six_b, six), 0);
}

TEST_F(Selectors, WrapperGivesTheBlocksOfTheSingleProcessRun) {
    put("ldasin", "2012071507.LDASIN_DOMAIN1");
    put("ldasin", "2012071506.LDASIN_DOMAIN1");
    put("zomout", "zomout_d01_2012-07-15_06:00:00");
    put("zomout_badrain", "zomout_d01_2012-07-15_09:00:00");
    put("precip_both", "201207150600.PRECIP_FORCING.nc");
    // Unlisted type 24 is included because the wrapper must then hand back the start values
    // unchanged in each field, just as the single-process selector leaves them.
    const Call calls[] = {{.type = 1}, {.type = 3}, {.type = 4, .k = 2}, {.type = 5},
                          {.type = 6}, {.type = 7}, {.type = 24}};
    for (const Call &c : calls) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        tavren::testing::CapturedMessages quiet;
        Fields w = whole_run(indir(), c);
        Fields b = block_run(read_hydro_forcing_mpp, indir(), c);
        EXPECT_EQ(wrong(b, w), 0);
    }
}

TEST_F(Selectors, DistributedSelector) {
    put("ldasin", "2012071507.LDASIN_DOMAIN1");
    put("ldasin", "2012071506.LDASIN_DOMAIN1");
    put("zomout", "zomout_d01_2012-07-15_06:00:00");
    put("zomout_badrain", "zomout_d01_2012-07-15_09:00:00");
    put("precip_both", "201207150600.PRECIP_FORCING.nc");
    // A file of rates one step later guards the choice of date. Types 5 and 7 must agree with the
    // single-process run, which reads the amounts of 06:00; reading this file instead would give 0
    // in place of 0.0005 at cell (1, 1) for type 5.
    put("precip_rate", "201207150700.PRECIP_FORCING.nc");
    // Takes its argument by value and returns the bounded copy. For example -0.2 becomes 0 and 0.5
    // becomes prcp_rate_max, while rates in between stay as they are.
    const auto bounded = [](Fields w) {
        for (float &p : w.prcp)
            p = std::min(std::max(p, 0.0f), prcp_rate_max);
        return w;
    };
    struct Case {
        const char *what;
        Call call;
        std::function<Fields(Fields)> expect; // from the single-process result
    };
    const Case cases[] = {
        {"type 1: rates bounded to 0 .. 0.138889", {.type = 1}, bounded},
        {"type 3", {.type = 3}, [](Fields w) { return w; }},
        {"type 5", {.type = 5}, [](Fields w) { return w; }},
        {"type 7", {.type = 7}, [](Fields w) { return w; }},
        {"type 4 rains at k 1",
         {.type = 4, .k = 1},
         [](Fields w) {
             // The distributed form runs one k ahead: it rains at k 1 and is dry at k 2, where the
             // single-process form leaves the rain alone at k 1 and rains at k 2. The
             // single-process result therefore supplies just the other fields.
             std::fill(w.prcp.begin(), w.prcp.end(), 0.0070555555f);
             return w;
         }},
        {"type 4 at k 2 is dry",
         {.type = 4, .k = 2},
         [](Fields w) {
             std::fill(w.prcp.begin(), w.prcp.end(), 0.0f);
             return w;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tavren::testing::CapturedMessages quiet;
        Fields w = c.expect(whole_run(indir(), c.call));
        Fields b = block_run(read_hydro_forcing_mpp1, indir(), c.call);
        EXPECT_EQ(wrong(b, w), 0);
    }
    {
        // Type 7 says which separate precipitation it used.
        tavren::testing::CapturedMessages out;
        // Run again under a capture of its own, since the messages of the loop above went to
        // captures that have already ended.
        block_run(read_hydro_forcing_mpp1, indir(), {.type = 7});
        EXPECT_NE(out.text().find(" using supplemental pcp time interval 3600\n"),
                  std::string::npos)
            << out.text();
    }
}

TEST_F(Selectors, DistributedTypeSixSearch) {
    // A file for 06 h, none for 07 h onwards: the wrapper's run reads the
    // file of 06 h; the distributed selector never tries the current date,
    // makes 12 hourly attempts (07 .. 18 h), then 12 to the minute (0700 ..
    // 1800), and reads nothing.
    put("ldasin", "2012071506.LDASIN_DOMAIN1");
    put("precip_rate", "201207150700.PRECIP_FORCING.nc");
    tavren::testing::CapturedMessages quiet;
    Fields wrapped = block_run(read_hydro_forcing_mpp, indir(), {.type = 6});
    // Cell (3, 2) should hold 270 + 3 + 20 = 293, so a match shows both that the 06 h file was
    // read and that each block got its own part of it.
    EXPECT_EQ(
        tavren::testing::wrong_land_cells(
            wrapped.t2, [](int gi, int gj) { return static_cast<float>(270 + gi + 10 * gj); }),
        0);
    Fields none = block_run(read_hydro_forcing_mpp1, indir(), {.type = 6});
    EXPECT_EQ(none.t2, Grid(none.t2.size(), -1));
    // The separate precipitation of 07 h merged over the caller's fallback
    // (to float rounding, 1e-7, where the file's rate is taken).
    EXPECT_EQ(tavren::testing::count_wrong_land([&](int i, int j, int gi, int gj) {
                  const float got = none.prcp[(j - 1) * mpp::local_nx + (i - 1)];
                  // The fixture's first three cells hold -1, 0.5 and 12. The first and third are
                  // invalid for type 6 and give the caller's 0.02; the second is bounded.
                  if (gj == 1 && gi <= 3)
                      return got != (gi == 2 ? prcp_rate_max : 0.02f);
                  // The remaining cells follow a pattern of global cell numbers: cell (4, 1) has
                  // 0.0002 * 14 = 0.0028, well below the upper bound.
                  return std::fabs(got - 0.0002f * static_cast<float>(gi + 10 * gj)) > 1e-7f;
              }),
              0);
    if (mpp::my_id == mpp::io_id) {
        // A counted loop that runs to its end leaves its variable one past the last attempt, hence
        // 13 after 12 attempts. The date of that last attempt is 06:00 plus 12 h, 18:00.
        EXPECT_EQ(i_forcing, 13) << "the minute search ran its 12 attempts";
        EXPECT_EQ(out_date, "2012-07-15_18:00:00");
    }
    // The last attempt of each search finds a file that is there.
    for (const char *last : {"2012071518.LDASIN_DOMAIN1", "201207151800.LDASIN_DOMAIN1"}) {
        SCOPED_TRACE(last);
        tavren::testing::ScratchDir d2;
        if (mpp::my_id == mpp::io_id)
            d2.copy_in(nc("ldasin"), last);
        Fields f = block_run(read_hydro_forcing_mpp1, d2.path().string(), {.type = 6});
        EXPECT_EQ(tavren::testing::wrong_land_cells(
                      f.t2, [](int gi, int gj) { return static_cast<float>(270 + gi + 10 * gj); }),
                  0);
    }
}

TEST_F(Selectors, DistributedExistenceIsTheIoProcesss) {
    // Seen by the I/O process only: present for all.
    put("ldasin", "2012071507.LDASIN_DOMAIN1", true);
    tavren::testing::CapturedMessages quiet;
    Fields f = block_run(read_hydro_forcing_mpp1, indir(), {.type = 1});
    EXPECT_EQ(tavren::testing::wrong_land_cells(
                  f.t2, [](int gi, int gj) { return static_cast<float>(270 + gi + 10 * gj); }),
              0);
    // Seen by another process only: absent for all, and every process stops.
    tavren::testing::ScratchDir other;
    // With a single process the directory simply stays empty, and the expected stop is the same.
    if (mpp::numprocs > 1 && mpp::my_id == 1)
        other.copy_in(nc("ldasin"), "2012071507.LDASIN_DOMAIN1");
    EXPECT_EQ(expect_stop(
                  [&] { block_run(read_hydro_forcing_mpp1, other.path().string(), {.type = 1}); }),
              "In read_hydro_forcing_mpp1() - no forcing data found");
}

// A separate-precipitation value that is not a number (or infinite) stops
// the run naming the file, the variable and the cell, as the land-data-system
// reader does, in every selector form of types 5, 6 and 7: the bounds of the
// merge would hand it on as the rate. The distributed selector's stop is
// every process's, with the I/O process's message. The wrapper runs the
// single-process selector on the I/O process, whose stop ends every process
// through the MPI abort: in-process it is checked at 1 process only.
TEST_F(Selectors, SeparatePrecipitationThatIsNotANumberStops) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int type;
        Selector form;
        const char *fixture, *var;
        float value;
        const char *stop, *file; // reader named in the stop, file read
        const char *what;
    };
    const Case cases[] = {
        {5, read_hydro_forcing_seq, "precip_both", "precip", nan, "readforc_mdv", "201207150600",
         "type 5, single-process"},
        {6, read_hydro_forcing_seq, "precip_both", "precip", nan, "readforc_mdv", "201207150600",
         "type 6, single-process"},
        {7, read_hydro_forcing_seq, "precip_rate", "RAINRATE", nan, "readforc_mdv", "201207150600",
         "type 7 with rates, single-process"},
        {5, read_hydro_forcing_mpp, "precip_both", "precip", nan, "readforc_mdv", "201207150600",
         "type 5, wrapper"},
        {6, read_hydro_forcing_mpp, "precip_both", "precip", -inf, "readforc_mdv", "201207150600",
         "type 6, wrapper"},
        {7, read_hydro_forcing_mpp, "precip_both", "precip", nan, "readforc_mdv", "201207150600",
         "type 7, wrapper"},
        {5, read_hydro_forcing_mpp1, "precip_both", "precip", nan, "readforc_mdv_mpp",
         "201207150600", "type 5, distributed"},
        {6, read_hydro_forcing_mpp1, "precip_rate", "RAINRATE", inf, "readforc_mdv_mpp",
         "201207150700", "type 6 with rates, distributed (the file of the next step)"},
        {7, read_hydro_forcing_mpp1, "precip_both", "precip", nan, "readforc_mdv_mpp",
         "201207150600", "type 7, distributed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The condition depends on nothing that differs between processes, so they skip the same
        // cases and stay in step for the collective calls below.
        if (c.form == read_hydro_forcing_mpp && mpp::numprocs > 1)
            continue;
        tavren::testing::ScratchDir d;
        // Both hours get the bad value, so the file named in the stop shows which one the selector
        // opened: the distributed type 6 reads 07:00, the other cases 06:00. No land data is
        // supplied, and types 6 and 7 still go on to the separate precipitation without it.
        for (const char *stamp : {"201207150600", "201207150700"}) {
            const auto path = d.copy_in(nc(c.fixture), std::string(stamp) + ".PRECIP_FORCING.nc");
            tavren::NcFile f = tavren::NcFile::open(path.string(), tavren::NcMode::Write);
            // The start is counted from 0 with south_north first, so {1, 2} is the cell that the
            // message calls (3, 2).
            f.put_vara(c.var, {1, 2}, {1, 1}, std::vector<float>{c.value});
        }
        tavren::testing::CapturedMessages quiet;
        const bool whole = c.form == read_hydro_forcing_seq;
        const std::string stop = expect_stop([&] {
            Fields f(whole ? IX * JX : static_cast<std::size_t>(mpp::local_nx) * mpp::local_ny);
            run(c.form, d.path().string(), {.type = c.type}, whole ? IX : mpp::local_nx,
                whole ? JX : mpp::local_ny, f);
        });
        // A collective call, made in each case that is not skipped even if the result goes unused.
        // Directories differ between processes, and the distributed stop names that of the I/O
        // process everywhere.
        const std::string io_dir = mpp::mpp_land_bcast_text(d.path().string(), mpp::io_id);
        // NaN is the one float value that is unequal to itself, so the first test picks it out
        // before the sign is looked at.
        const std::string value = c.value != c.value ? "nan" : c.value > 0.0f ? "inf" : "-inf";
        EXPECT_EQ(stop, "In " + std::string(c.stop) + "() - values: \"" + c.var + "\" in \"" +
                            (c.form == read_hydro_forcing_mpp1 ? io_dir : d.path().string()) + "/" +
                            c.file + ".PRECIP_FORCING.nc\": " + value +
                            " at cell (3, 2) (west_east 3, south_north 2)");
    }
}

TEST_F(Selectors, IntervalsWithoutAnswerStopEveryProcess) {
    // Before any collective call, so every process stops alike instead of
    // parting ways in the search.
    for (int type : {3, 6, 7}) {
        SCOPED_TRACE(type);
        tavren::testing::CapturedMessages quiet;
        // The interval of 90000 s exceeds the 86400 s of a day.
        const std::string s = expect_stop(
            [&] { block_run(read_hydro_forcing_mpp1, indir(), {.type = type, .dt = 90000.0f}); });
        EXPECT_NE(s.find("In read_hydro_forcing_mpp1() - forcing interval dt"), std::string::npos)
            << s;
        EXPECT_NE(expect_stop([&] {
                      block_run(read_hydro_forcing_mpp, indir(), {.type = type, .dt = 90000.0f});
                  }).find("dt"),
                  std::string::npos);
    }
    // Type 5 has no search, but it divides an amount by dt to get a rate, so an interval of zero
    // has to be refused as well.
    EXPECT_NE(expect_stop([&] {
                  block_run(read_hydro_forcing_mpp1, indir(), {.type = 5, .dt = 0.0f});
              }).find("needs dt > 0"),
              std::string::npos);
}

TEST_F(Selectors, FloodingRiskType) {
    // A rain of 36.0 over an hour is 36 / 3600 = 0.01 per second, and HOUR = 3 makes it last for
    // three calls.
    dir.write("hydro.namelist", "&FLOODINGRISK\n HOUR = 3, HOURRAIN = 36.0\n/\n");
    // The selector finds the namelist in the working directory, so the process has to move there
    // before the first call.
    dir.enter();
    tavren::testing::CapturedMessages out;
    // k stays at 0 throughout, so the change from rain to dry comes from a count the selector
    // keeps between calls. A distributed type 24 run earlier in the same process would use up part
    // of the three hours and shift the result.
    for (int call = 1; call <= 4; ++call) {
        SCOPED_TRACE(call);
        Fields f = block_run(read_hydro_forcing_mpp1, ".", {.type = 24});
        // The fields are new for each call and start at -8, so the 0 of the fourth call was
        // written by the selector and not left from before.
        EXPECT_EQ(f.prcp, Grid(f.prcp.size(), call <= 3 ? 0.01f : 0.0f));
        EXPECT_EQ(f.lai, Grid(f.lai.size(), -9));
        if (call == 1) {
            EXPECT_NEAR(f.t2[0], 289.034f, 1e-3);
            EXPECT_NEAR(f.lw[0], 390.341f, 1e-3);
            EXPECT_NEAR(f.sw[0], 440.341f, 1e-3);
        }
    }
    EXPECT_NE(out.text().find(" using flooding forcing type data \n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The wait for late forcing files

class LagFunction : public ::testing::Test {
  protected:
    int tests = 0, sleeps = 0, slept = 0;
    bool present = false;
    void SetUp() override {
        // The hooks replace the file test and the sleep, so the waits take no real time and can be
        // counted. The test hook answers with present, which a test sets to decide whether the
        // flag file is there.
        lag_function::set_hooks({[this](const std::string &path) {
                                     ++tests;
                                     EXPECT_EQ(path, "flag.txt");
                                     return present;
                                 },
                                 [this](int s) {
                                     ++sleeps;
                                     slept += s;
                                 }});
        auto &nl = module_namelist::nlst_rt(1);
        nl.CHECKLAG = 1;
        nl.WAITDATE = "2012-07-15_07:00:00";
        // Together with SLEEPSECONDS this sets the number of attempts: 60 / 10 = 6.
        nl.WAITMAXTIME = 60;
        nl.SLEEPSECONDS = 10;
        // The name is stored at a fixed length of 256, yet the hook above expects plain
        // "flag.txt", so the blanks must be gone by the time the file is tested.
        nl.LAGFLAGFILE = tavren::fit_text("flag.txt", 256);
    }
};

TEST_F(LagFunction, WaitsOnlyAtItsDate) {
    auto &nl = module_namelist::nlst_rt(1);
    nl.CHECKLAG = 0;
    lagfunction("2012-07-15_07:00:00");
    nl.CHECKLAG = 1;
    lagfunction("2012-07-15_08:00:00");
    // Covers both calls above: with the check switched off, or at a date other than WAITDATE, the
    // flag file is not even looked at.
    EXPECT_EQ(tests + sleeps, 0);
    present = true;
    lagfunction("2012-07-15_07:00:00");
    EXPECT_EQ(tests, 1);
    // The sleep happens although the file was there at the first test, so a successful wait still
    // costs one interval.
    EXPECT_EQ(slept, 10) << "a wait that succeeds lasts one sleep";
}

TEST_F(LagFunction, GivesUp) {
    EXPECT_EQ(expect_stop([] { lagfunction("2012-07-15_07:00:00"); }),
              "failed to get the forcing data.");
    EXPECT_EQ(tests, 6);
    EXPECT_EQ(sleeps, 6);
    // The counters belong to the fixture and would otherwise carry the six attempts into the next
    // check.
    tests = sleeps = 0;
    // Less than one sleep fits: 5 / 10 is 0 in whole numbers, so the wait gives up without testing
    // for the file.
    module_namelist::nlst_rt(1).WAITMAXTIME = 5;
    EXPECT_EQ(expect_stop([] { lagfunction("2012-07-15_07:00:00"); }),
              "failed to get the forcing data.");
    EXPECT_EQ(tests + sleeps, 0) << "no attempt";
    module_namelist::nlst_rt(1).SLEEPSECONDS = 0;
    // The date differs from WAITDATE, so a zero sleep length is refused before the date is
    // compared. It could not serve as the divisor for the number of attempts.
    EXPECT_NE(expect_stop([] { lagfunction("2012-07-15_09:00:00"); }).find("SLEEPSECONDS"),
              std::string::npos);
}

TEST_F(LagFunction, DistributedSelectorWaitsForTheFileOfItsDate) {
    int nx = IX, ny = JX;
    // This fixture is separate from Selectors and sets up no decomposition, which block_run needs.
    mpp::mpp_land_par_ini(1, nx, ny, 1);
    tavren::testing::ScratchDir dir;
    dir.copy_in(nc("ldasin"), "2012071507.LDASIN_DOMAIN1");
    present = true;
    Fields f = block_run(read_hydro_forcing_mpp1, dir.path().string(), {.type = 1});
    // The call is dated 06:00 and WAITDATE is 07:00, so a wait for the date of the call itself
    // would leave the count at 0.
    EXPECT_EQ(tests, 1) << "type 1 waits for olddate + dt";
    EXPECT_EQ(sleeps, 1);
}

} // namespace
