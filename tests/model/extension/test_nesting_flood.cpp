// Nesting boundary inflows and the flooding-risk design rain, at every
// process count.
//
// Nesting evidence: boundary files A (00:00 + BDYDT) and B (+ 2 BDYDT) place
// q x dt at three routing cells (a negative inflow as 0); every process
// checks its routing block, halo included, against the whole-grid value the
// interpolation must give (wrong_rt_cells, summed over every process).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/extension/module_floodforcing.hpp"
#include "model/extension/module_zorv_nesting.hpp"
#include "model/parallel/mpp_land.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/wrong_cells.hpp"

namespace mpp = module_mpp_land;
using tavren::testing::expect_stop;

namespace {

constexpr float dt = 600.0f;
// Placed values of the two files: q x dt at (2, 1) and (7, 6); (5, 3) has a
// negative inflow, so it is never imposed.
constexpr float a21 = 1.0f * dt, a76 = 2.0f * dt;
constexpr float b21 = 3.0f * dt, b76 = 6.0f * dt;
constexpr float untouched = -1.0f; // the field's value where nothing is imposed

std::string nc(const std::string &stem) {
    return tavren::testing::fixture(stem + ".nc").string();
}

class Nesting : public ::testing::Test {
  protected:
    tavren::testing::ScratchDir dir;
    std::vector<float> field;
    void SetUp() override {
        int nx = 4, ny = 3;
        mpp::mpp_land_par_ini(1, nx, ny, 2);
        std::filesystem::create_directories(dir / "bdy");
        std::filesystem::create_directories(dir / "vals");
        dir.copy_in(nc("bdy_a"), "bdy/2012071501_bdy.nc");
        dir.copy_in(nc("bdy_a"), "vals/2012071501_bdy.nc");
        dir.copy_in(nc("bdy_b"), "vals/2012071502_bdy.nc");
        namelist(1, 3600.0f);
        dir.enter();
        reset_field();
    }
    void namelist(int sw, float bdydt) {
        dir.write("hydro.namelist", "&HYDRO_NESTING\n NESTINGSWITCH = " + std::to_string(sw) +
                                        ", BDYDT = " + std::to_string(bdydt) +
                                        "\n INDIR = 'vals'\n/\n");
    }
    void reset_field() {
        field.assign(static_cast<std::size_t>(mpp::local_rt_nx) * mpp::local_rt_ny, untouched);
    }
    void update(const std::string &date) {
        zorvbdyupdatedrv(field, mpp::my_id, mpp::io_id, mpp::global_rt_nx, mpp::global_rt_ny,
                         mpp::local_rt_nx, mpp::local_rt_ny, dt, date);
    }
    // Cells of the block that differ from v21 at (2, 1), v76 at (7, 6) and
    // the untouched value elsewhere, over every process.
    int wrong(float v21, float v76) const {
        return tavren::testing::wrong_rt_cells(field, [&](int gi, int gj) {
            if (gi == 2 && gj == 1)
                return v21;
            if (gi == 7 && gj == 6)
                return v76;
            return untouched;
        });
    }
};

TEST_F(Nesting, InterpolatesOneIntervalBehindTheFiles) {
    tavren::testing::CapturedMessages out;
    // Until the second boundary time both fields hold file A.
    for (const char *d : {"2012-07-15_00:00:00", "2012-07-15_00:30:00", "2012-07-15_01:50:00"}) {
        SCOPED_TRACE(d);
        update(d);
        EXPECT_EQ(wrong(a21, a76), 0);
    }
    // At 02:00 file B arrives; two calls later (02:20, s = 1800 s) the field
    // is the mean of the two files' placed values.
    const char *dates[] = {"2012-07-15_02:00:00", "2012-07-15_02:10:00", "2012-07-15_02:20:00"};
    const float w[] = {1.0f / 6.0f, 2.0f / 6.0f, 0.5f};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(dates[n]);
        update(dates[n]);
        EXPECT_EQ(wrong(w[n] * b21 + (1.0f - w[n]) * a21, w[n] * b76 + (1.0f - w[n]) * a76), 0);
    }
    EXPECT_EQ(wrong(0.5f * (a21 + b21), 0.5f * (a76 + b76)), 0);
    // More calls than the interval holds without reaching 03:00: the weight
    // stops at 1, the field is file B, never an extrapolation past it.
    for (int n = 0; n < 6; ++n)
        update("2012-07-15_02:30:00");
    EXPECT_EQ(wrong(b21, b76), 0);
    EXPECT_NE(out.text().find(" readin next timing of bdy data vals/2012071502_bdy.nc\n"),
              std::string::npos)
        << out.text();
    EXPECT_NE(out.text().find(" read in bdy data bdy/2012071501_bdy.nc\n"), std::string::npos);
}

TEST_F(Nesting, ADatePastTheBoundaryTimeReadsItsFile) {
    tavren::testing::CapturedMessages quiet;
    update("2012-07-15_00:00:00");
    // 02:15 passes 02:00 without equalling it: file B is read, the weight
    // counts from 02:00 (900 s, plus the step).
    update("2012-07-15_02:15:00");
    const float w = (900.0f + dt) / 3600.0f;
    EXPECT_EQ(wrong(w * b21 + (1 - w) * a21, w * b76 + (1 - w) * a76), 0);
}

TEST_F(Nesting, SwitchedOff) {
    namelist(0, 3600.0f);
    tavren::testing::CapturedMessages out;
    update("2012-07-15_00:00:00");
    EXPECT_EQ(wrong(untouched, untouched), 0) << "nothing imposed";
    EXPECT_FALSE(module_zorv_nesting::initialized);
    EXPECT_EQ(out.text().find("bdy data"), std::string::npos) << "no file read";
    // The group is read again at the next call.
    namelist(1, 3600.0f);
    update("2012-07-15_00:00:00");
    EXPECT_EQ(wrong(a21, a76), 0);
}

TEST_F(Nesting, FatalSettingsAndFiles) {
    tavren::testing::CapturedMessages out;
    namelist(1, 0.0f);
    EXPECT_NE(expect_stop([&] { update("2012-07-15_00:00:00"); }).find("BDYDT"), std::string::npos);
    EXPECT_NE(out.text().find(" Warning ******* : bdyDt <= 0 **********\n"), std::string::npos);

    module_zorv_nesting::clear_state();
    namelist(1, 3600.0f);
    dir.copy_in(nc("bdy_outside"), "bdy/2012071501_bdy.nc");
    const std::string outside = expect_stop([&] { update("2012-07-15_00:00:00"); });
    EXPECT_NE(outside.find("bdy/2012071501_bdy.nc"), std::string::npos) << outside;
    EXPECT_NE(outside.find("outside the routing grid"), std::string::npos) << outside;

    module_zorv_nesting::clear_state();
    dir.copy_in(nc("bdy_a"), "bdy/2012071501_bdy.nc");
    dir.copy_in(nc("bdy_short"), "vals/2012071502_bdy.nc");
    update("2012-07-15_00:00:00");
    // The values of 02:00 list two nodes, the node list three.
    const std::string shortv = expect_stop([&] { update("2012-07-15_02:00:00"); });
    EXPECT_NE(shortv.find("vals/2012071502_bdy.nc"), std::string::npos) << shortv;
    EXPECT_NE(shortv.find("nodeNum"), std::string::npos) << shortv;

    module_zorv_nesting::clear_state();
    dir.write("hydro.namelist", "&HYDRO_WAVE\n/\n");
    EXPECT_EQ(expect_stop([&] { update("2012-07-15_00:00:00"); }),
              "reading namelist HYDRO_nesting error.");
}

// ---------------------------------------------------------------------------
// Flooding-risk forcing

class FloodForcing : public ::testing::Test {
  protected:
    tavren::testing::ScratchDir dir;
    static constexpr int n = 6;
    std::vector<float> t2 = std::vector<float>(n, -1), q2 = t2, u = t2, v = t2, pres = t2, lw = t2,
                       sw = t2, prcp = t2;
    void SetUp() override { dir.enter(); }
    void call() { getfloodforcing(3, 2, t2, q2, u, v, pres, lw, sw, prcp); }
};

TEST_F(FloodForcing, DesignRainThenTheDailyCycle) {
    dir.write("hydro.namelist", "&FLOODINGRISK\n HOUR = 3\n HOURRAIN = 36.0\n/\n");
    tavren::testing::CapturedMessages out;
    for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(k);
        call();
        EXPECT_EQ(prcp, std::vector<float>(n, k <= 3 ? 0.01f : 0.0f));
        if (k == 1) {
            EXPECT_NEAR(t2[0], 289.034f, 1e-3);
            EXPECT_NEAR(lw[0], 390.341f, 1e-3);
            EXPECT_NEAR(sw[0], 440.341f, 1e-3);
        }
    }
    EXPECT_NEAR(t2[5], 291.0f, 1e-4) << "call 12: the maximum";
    EXPECT_NEAR(lw[5], 410.0f, 1e-3);
    EXPECT_NEAR(sw[5], 460.0f, 1e-3);
    EXPECT_EQ(q2[0], 0.01f);
    EXPECT_EQ(pres[0], 100000.0f);
    // One line per call.
    std::size_t lines = 0;
    for (std::size_t p = 0;
         (p = out.text().find(" using flooding forcing type data \n", p)) != std::string::npos; ++p)
        ++lines;
    EXPECT_EQ(lines, 12u);
}

TEST_F(FloodForcing, NoHourNoRainAndMissingSettings) {
    dir.write("hydro.namelist", "&FLOODINGRISK\n HOURRAIN = 36.0\n/\n");
    tavren::testing::CapturedMessages out;
    call();
    EXPECT_EQ(prcp, std::vector<float>(n, 0.0f));
    module_floodforcing::clear_state();
    std::filesystem::remove(dir / "hydro.namelist");
    EXPECT_NE(expect_stop([&] { call(); }).find("hydro.namelist"), std::string::npos);
    dir.write("hydro.namelist", "&OTHER\n/\n");
    EXPECT_EQ(expect_stop([&] { call(); }), "reading namelist FLOODINGRISK error.");
}

} // namespace
