// The lake-parameter assimilation on one process: the bisection step, the end
// step's branches (agreement, no observation, inflow correction, the weir
// doubling to its cap and then the level), the trial cap, and the table
// "LAKEPARM.TBL.Update" byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/extension/module_zorv_lake.hpp"
#include "model/extension/module_zorv_lakeda.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/scratch_dir.hpp"

using tavren::Array1;
using tavren::testing::CapturedMessages;
using tavren::testing::ScratchDir;
namespace zl = module_zorv_lake;
namespace da = module_zorv_lakeda;

namespace {

TEST(ZorvLakeda, BisectionStep) {
    struct Case {
        float d, x, lo, hi, cap;
        float x1, lo1, hi1;
    };
    const Case cases[] = {
        {1.0f, 5.0f, 1.0f, 20.0f, 10.0f, 5.0f, 1.0f, 20.0f}, // bracket above the cap: nothing
        {1.0f, 0.4f, 0.4f, 0.4f, 10.0f, 0.8f, 0.4f, 0.8f},   // up, not bracketed: doubles
        {1.0f, 2.0f, 1.0f, 4.0f, 10.0f, 3.0f, 2.0f, 4.0f},   // up, bracketed: half way
        {-1.0f, 2.0f, 2.0f, 2.0f, 10.0f, 1.0f, 1.0f, 2.0f},  // down, not bracketed: halves
        {0.0f, 3.0f, 1.0f, 4.0f, 10.0f, 2.0f, 1.0f, 3.0f},   // d = 0 goes down
    };
    for (const Case &c : cases) {
        float x = c.x, lo = c.lo, hi = c.hi;
        bisearch(c.d, x, lo, hi, c.cap);
        EXPECT_FLOAT_EQ(x, c.x1) << c.d << " " << c.x;
        EXPECT_FLOAT_EQ(lo, c.lo1) << c.d << " " << c.x;
        EXPECT_FLOAT_EQ(hi, c.hi1) << c.d << " " << c.x;
    }
}

// One lake, weir (elevation 100) below the orifice (200), WeirC 0.4, WeirL
// 5000, level 150, LkMxE 400, observed outflow obs; the trials of the
// drivers' loop with the modelled outflow held at q (the weir cannot reach
// the observation).
struct OneLake {
    Array1<float> qip{1}, qi{1}, qo{1}, ql{1}, WeirE{1}, WeirC{1}, WeirL{1}, OrificeE{1},
        OrificeC{1}, OrificeA{1};
    Array1<double> resht{1};
    float LkMxE = 400.0f;
    OneLake(float obs, float q) {
        zl::nlakes = 1;
        zl::obslakeout.allocate(1);
        zl::obslakeout(1) = obs;
        WeirE(1) = 100.0f;
        OrificeE(1) = 200.0f;
        WeirC(1) = 0.4f;
        WeirL(1) = 5000.0f;
        OrificeC(1) = 0.1f;
        OrificeA(1) = 1.0f;
        resht(1) = 150.0;
        qo(1) = q;
        qi(1) = 4.0f;
    }
    // One trial: start step, (routing keeps qo), end step.
    void trial(int &flag) {
        zorv_lakeda_start(flag, 1, 1, qip, qi, qo, ql, resht, WeirE, WeirC, WeirL, OrificeE,
                          OrificeC, OrificeA);
        zorv_lakeda_end(flag, 1, 1, qip(1), qi(1), qo(1), ql(1), resht(1), WeirE(1), WeirC(1),
                        WeirL(1), OrificeE(1), OrificeC(1), OrificeA(1), LkMxE);
    }
};

TEST(ZorvLakeda, WeirDoublesToItsCapThenTheLevelMoves) {
    OneLake lake(20.0f, 1.0f);
    CapturedMessages m;
    int flag = 1;
    for (float c : {0.8f, 1.6f, 3.2f, 6.4f, 12.8f}) {
        lake.trial(flag);
        EXPECT_EQ(flag, -1);
        EXPECT_FLOAT_EQ(lake.WeirC(1), c);
        EXPECT_FLOAT_EQ(lake.WeirL(1), 5000.0f); // already above its cap
        EXPECT_DOUBLE_EQ(lake.resht(1), 150.0);
    }
    lake.trial(flag);
    EXPECT_EQ(flag, -9999);
    EXPECT_FLOAT_EQ(lake.WeirC(1), 12.8f);
    EXPECT_DOUBLE_EQ(lake.resht(1), 300.0);
    // Every trial starts again from the level of the sub-step's first trial
    // (LAKEIADJSWITCH 0).
    lake.trial(flag);
    EXPECT_DOUBLE_EQ(lake.resht(1), 225.0);
    const std::string t = m.text();
    EXPECT_EQ(t.rfind("  initialized the module module_zorv_lakeDa ..... \n", 0), 0u) << t;
    EXPECT_NE(t.find(" before WEIRC, WEIRL =  0.4 5000"), std::string::npos) << t;
}

TEST(ZorvLakeda, TrialsEndAfterTheCap) {
    OneLake lake(20.0f, 1.0f);
    CapturedMessages m;
    int flag = 1, trials = 0;
    do {
        lake.trial(flag);
        ++trials;
    } while (flag < 0 && trials < 1000);
    EXPECT_EQ(trials, da::max_trials);
    EXPECT_EQ(flag, 1);
    EXPECT_FLOAT_EQ(zl::obslakeout(1), -999.0f);
    EXPECT_NE(m.text().find("warning: lake 1"), std::string::npos) << m.text();
    // The lake keeps its outlet and the level it routed to, not what the
    // last end step made of them.
    EXPECT_FLOAT_EQ(lake.WeirC(1), 0.4f);
    EXPECT_FLOAT_EQ(lake.WeirL(1), 5000.0f);
    EXPECT_FLOAT_EQ(lake.OrificeA(1), 1.0f);
    EXPECT_DOUBLE_EQ(lake.resht(1), 150.0);
    // A new observation gets its own 100 trials.
    zl::obslakeout(1) = 20.0f;
    flag = 1;
    trials = 0;
    do {
        lake.trial(flag);
        ++trials;
    } while (flag < 0 && trials < 1000);
    EXPECT_EQ(trials, da::max_trials);
}

TEST(ZorvLakeda, EndStepBranches) {
    {
        OneLake lake(5.0f, 3.0f); // |d| = 2.0: agreement
        int flag = -7;
        lake.trial(flag);
        EXPECT_EQ(flag, 1);
        EXPECT_FLOAT_EQ(zl::obslakeout(1), -999.0f);
        EXPECT_FLOAT_EQ(lake.WeirC(1), 0.4f);
    }
    da::clear_state();
    {
        OneLake lake(-999.0f, 3.0f); // no observation: the flag as the driver set it
        int flag = 1;
        lake.trial(flag);
        EXPECT_EQ(flag, 1);
        EXPECT_FLOAT_EQ(lake.WeirC(1), 0.4f);
    }
    da::clear_state();
    {
        // Inflow correction: observed 0 below modelled 10 by more than the
        // inflow 4: the inflow becomes 0; the orifice (the lower outlet) halves.
        zl::lakeiadjswitch = 1;
        OneLake lake(0.0f, 10.0f);
        lake.OrificeE(1) = 50.0f;
        int flag = 1;
        lake.trial(flag);
        EXPECT_EQ(flag, -1);
        EXPECT_FLOAT_EQ(lake.qi(1), 0.0f);
        EXPECT_FLOAT_EQ(lake.OrificeA(1), 0.5f);
        EXPECT_FLOAT_EQ(lake.OrificeC(1), 0.05f);
        EXPECT_DOUBLE_EQ(lake.resht(1), 150.0); // the level is not put back
    }
    da::clear_state();
    {
        // Both weir parameters past their caps and a level that doubles past
        // LkMxE: the level is LkMxE and the trials end.
        zl::lakeiadjswitch = 0;
        OneLake lake(20.0f, 1.0f);
        lake.WeirC(1) = 12.0f;
        lake.LkMxE = 250.0f;
        int flag = 1;
        lake.trial(flag);
        EXPECT_EQ(flag, 1);
        EXPECT_DOUBLE_EQ(lake.resht(1), 250.0);
        EXPECT_FLOAT_EQ(zl::obslakeout(1), -999.0f);
    }
}

// Trials route one sub-step again, so each starts from the level the lake had
// at the sub-step's first trial, and the next sub-step goes on from where the
// last trial left the lake: routing here lowers the level by 0.1 m a trial.
// With LAKEIADJSWITCH 0 the lake was put back at the run's initial level in
// every sub-step (a lake that never drained, observation or none); with 1
// every trial went on from the trial before (the sub-step's outflow taken
// from the lake once a trial).
TEST(ZorvLakeda, TrialsStartFromTheSubStepsLevel) {
    struct Case {
        int adjust;
        float obs;
        std::vector<double> levels; // after the first trial of sub-step 2 and each later one
    };
    const Case cases[] = {
        {0, -999.0f, {149.8}},             // no observation: one trial a sub-step
        {0, 20.0f, {149.8, 149.8, 149.8}}, // the weir doubles, the level starts again
        {1, 20.0f, {149.8, 149.8, 149.8}}, // inflow corrected, the level starts again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.adjust);
        da::clear_state();
        zl::lakeiadjswitch = c.adjust;
        OneLake lake(-999.0f, 1.0f);
        const auto trial = [&lake](int &flag) {
            zorv_lakeda_start(flag, 1, 1, lake.qip, lake.qi, lake.qo, lake.ql, lake.resht,
                              lake.WeirE, lake.WeirC, lake.WeirL, lake.OrificeE, lake.OrificeC,
                              lake.OrificeA);
            lake.resht(1) -= 0.1; // the routing of the trial
            zorv_lakeda_end(flag, 1, 1, lake.qip(1), lake.qi(1), lake.qo(1), lake.ql(1),
                            lake.resht(1), lake.WeirE(1), lake.WeirC(1), lake.WeirL(1),
                            lake.OrificeE(1), lake.OrificeC(1), lake.OrificeA(1), lake.LkMxE);
        };
        int flag = 1;
        trial(flag); // sub-step 1, no observation
        EXPECT_EQ(flag, 1);
        EXPECT_NEAR(lake.resht(1), 149.9, 1e-9);
        zl::obslakeout(1) = c.obs;
        for (std::size_t t = 0; t < c.levels.size(); ++t) {
            trial(flag);
            EXPECT_NEAR(lake.resht(1), c.levels[t], 1e-9) << t;
            EXPECT_EQ(flag, t + 1 < c.levels.size() ? -1 : flag) << t;
        }
    }
    zl::lakeiadjswitch = 0;
}

// The table: header after one blank without trailing blanks, rows (I6,
// 11F14.7) with the four outlet parameters of the lakes, the rest as read.
TEST(ZorvLakeda, TableUpdate) {
    ScratchDir dir;
    dir.enter();
    Array1<float> WeirC(2), WeirL(2), OrificeC(2), OrificeA(2), none(2);
    Array1<double> resht(2);
    WeirC(1) = 0.8f;
    WeirL(1) = 12.5f;
    OrificeC(1) = 0.2f;
    OrificeA(1) = 2.0f;
    WeirC(2) = 0.4f;
    WeirL(2) = 10.0f;
    OrificeC(2) = 0.1f;
    OrificeA(2) = 1.0f;
    const auto write = [&] {
        zorv_lakeda_out(2, none, none, none, none, resht, none, WeirC, WeirL, none, OrificeC,
                        OrificeA);
    };
    {
        CapturedMessages m;
        write();
        write();
        EXPECT_EQ(m.text(), " warning: LAKEPARM.TBL cannot be opened; no LAKEPARM.TBL.Update is "
                            "written in this run\n");
    }
    dir.write("LAKEPARM.TBL",
              "lake LkArea LkMxE WeirC WeirL WeirE OrificeC OrificeA OrificeE lat lon ifd   \n"
              "1 2.5 310.0 0.4 10.0 305.0 0.1 1.0 300.0 40.5 -105.25 0.9\n"
              "7, 1.25, 320, 3*0.5, 1, 1, 290 40.0 -105.0 0.5\n");
    write();
    std::ifstream in("LAKEPARM.TBL.Update", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(),
              " lake LkArea LkMxE WeirC WeirL WeirE OrificeC OrificeA OrificeE lat lon ifd\n"
              "     1     2.5000000   310.0000000     0.8000000    12.5000000   305.0000000"
              "     0.2000000     2.0000000   300.0000000    40.5000000  -105.2500000"
              "     0.9000000\n"
              "     7     1.2500000   320.0000000     0.4000000    10.0000000     0.5000000"
              "     0.1000000     1.0000000   290.0000000    40.0000000  -105.0000000"
              "     0.5000000\n");
    // A table without a row for every lake: a warning, the last update stays.
    dir.write("LAKEPARM.TBL",
              "header\n1 2.5 310.0 0.4 10.0 305.0 0.1 1.0 300.0 40.5 -105.25 0.9\n");
    CapturedMessages m;
    WeirC(1) = 9.0f;
    write();
    EXPECT_NE(m.text().find("no readable row for lake 2"), std::string::npos) << m.text();
    std::ifstream again("LAKEPARM.TBL.Update", std::ios::binary);
    std::stringstream kept;
    kept << again.rdbuf();
    EXPECT_EQ(kept.str(), got.str());
    dir.write("LAKEPARM.TBL", "");
    write();
    EXPECT_NE(m.text().find("LAKEPARM.TBL is empty"), std::string::npos) << m.text();
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos);
}

} // namespace
