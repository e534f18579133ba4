// Fatal paths of the routing set-up: switch combinations that would route on
// arrays never allocated or never filled, and channel parameters that give no
// initial channel volume. Checked in-process by their messages (every process
// stops alike: the configuration is the same everywhere).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_RT_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_routing.hpp"
#include "support/hydro_stop.hpp"
#include "tests/support/capture_messages.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
using module_RT_data::rt_domain;

namespace {

// The message of the stop, or "" when the call returns.
template <class F> std::string stop_message(F f) {
    tavren::testing::CapturedMessages cap;
    tavren::ThrowOnStop hook;
    try {
        f();
    } catch (const tavren::FatalStop &e) {
        return e.what();
    }
    return "";
}

// A case's stop message: none where want is empty, else one that begins
// with want.
void expect_stop(const std::string &got, const std::string &want) {
    if (want.empty())
        EXPECT_EQ(got, "");
    else
        EXPECT_EQ(got.rfind(want, 0), 0u) << got;
}

} // namespace

TEST(RoutingSwitches, CombinationsReachingMissingArraysAreRejected) {
    struct Case {
        int rtflag, sub, ov, ch, gw, udmp;
        const char *message; // "" when accepted
    };
    const Case cases[] = {
        // accepted
        {1, 1, 1, 1, 1, 0, ""},
        {1, 0, 1, 2, 3, 0, ""},
        {1, 1, 0, 0, 2, 0, ""},
        {1, 0, 0, 1, 0, 0, ""},  // channel routing alone
        {1, 0, 1, 1, 0, 1, ""},  // reaches without buckets
        {1, 0, 2, 1, 1, 0, ""},  // inputs read for the buckets
        {1, 0, 0, 0, -1, 0, ""}, // negative: no groundwater
        {0, 2, 0, 0, 7, 1, ""},  // no routing at all: nothing to check
        // rejected
        {1, 2, 1, 1, 1, 0,
         "routing set-up: SUBRTSWCRT = 2: only 0 (off) and 1 are supported; the subsurface "
         "arrays exist only with 1"},
        {1, -1, 1, 1, 1, 0, "routing set-up: SUBRTSWCRT = -1: only 0 (off) and 1"},
        {1, 1, 1, 1, 4, 0,
         "routing set-up: GWBASESWCRT = 4: only 1 and 2 (buckets) and 3 (two-dimensional "
         "groundwater) are models"},
        {1, 1, 1, 1, 9, 0, "routing set-up: GWBASESWCRT = 9:"},
        {1, 1, 1, 5, 1, 0,
         "routing set-up: CHANRTSWCRT = 5: channel routing is 0 (off), 1 or 2 (on)"},
        {1, 1, 1, -1, 1, 0, "routing set-up: CHANRTSWCRT = -1:"},
        {1, 1, 1, 1, 3, 1,
         "routing set-up: UDMP_OPT = 1 with GWBASESWCRT = 3: reach buckets are set up and the "
         "two-dimensional groundwater inputs are never read"},
        {1, 1, 1, 0, 1, 1,
         "routing set-up: UDMP_OPT = 1 with GWBASESWCRT = 1 and CHANRTSWCRT = 0: reach buckets "
         "need the reach arrays, which exist only with CHANRTSWCRT 1 or 2"},
        {1, 0, 1, 0, 1, 0,
         "routing set-up: OVRTSWCRT = 1 with SUBRTSWCRT = 0 and CHANRTSWCRT = 0: the routing "
         "set-up does not run, so overland routing would use terrain, slopes and retention "
         "depths that are never set"},
        {1, 0, 2, 1, 0, 0,
         "routing set-up: OVRTSWCRT = 2 with SUBRTSWCRT = 0 and GWBASESWCRT = 0: the routing "
         "set-up reads the terrain only with OVRTSWCRT 1, SUBRTSWCRT 1 or GWBASESWCRT not 0"},
    };
    for (const Case &c : cases) {
        auto &nl = module_namelist::nlst_rt(1);
        nl = module_namelist::nlst_rt_record{};
        nl.rtFlag = c.rtflag;
        nl.SUBRTSWCRT = c.sub;
        nl.OVRTSWCRT = c.ov;
        nl.OVRTSWCRT0 = c.ov;
        nl.CHANRTSWCRT = c.ch;
        nl.GWBASESWCRT = c.gw;
        nl.UDMP_OPT = c.udmp;
        const std::string got = stop_message([] { module_RT::check_routing_switches(1); });
        SCOPED_TRACE(testing::Message() << c.sub << c.ov << c.ch << c.gw << c.udmp);
        expect_stop(got, c.message);
    }
}

// The check tests the overland switch as the user wrote it (OVRTSWCRT0), not
// the 1 the namelist reader puts in force for the start of a run with every
// routing switch off.
TEST(RoutingSwitches, TheOverlandSwitchAsWrittenIsChecked) {
    auto &nl = module_namelist::nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.rtFlag = 1;
    nl.OVRTSWCRT = 1;
    nl.OVRTSWCRT0 = 0;
    EXPECT_EQ(stop_message([] { module_RT::check_routing_switches(1); }), "");
    nl.OVRTSWCRT0 = 1;
    EXPECT_EQ(stop_message([] {
                  module_RT::check_routing_switches(1);
              }).rfind("routing set-up: OVRTSWCRT = 1 with SUBRTSWCRT = 0", 0),
              0u);
}

// Coupling settings whose water would reach nothing: refused, naming the
// file, the key and its value.
TEST(RoutingSwitches, CouplingThatHandsWaterToNothingIsRefused) {
    struct Case {
        int standalone, sub, gw, soilcpl, cplopt;
        const char *message; // "" when accepted
    };
    const Case cases[] = {
        // accepted
        {0, 1, 3, 1, 0, ""}, // host-coupled soil exchange
        {0, 1, 3, 1, 2, ""}, // a host takes the water back
        {1, 1, 3, 0, 0, ""},
        {1, 0, 1, 1, 0, ""}, // the exchange runs only with the two-dimensional model
        // refused
        {1, 1, 3, 1, 0,
         "hydro.namelist: GWSOILCPL = 1 with GWBASESWCRT = 3 in a standalone run: the "
         "soil-groundwater exchange (QSGW) is handed to a land model, which a standalone run "
         "does not have"},
        {0, 0, 3, 2, 0,
         "hydro.namelist: GWSOILCPL = 2 with GWBASESWCRT = 3 and SUBRTSWCRT = 0: the "
         "soil-groundwater exchange works on the routing-grid soil layers, which exist only "
         "with SUBRTSWCRT = 1"},
        {1, 0, 0, 0, 1,
         "hydro.namelist: TAVRENCPLOPT = 1 in a standalone run: the coupling hands the routed "
         "water back to the land grid for a land model, which a standalone run does not have"},
    };
    for (const Case &c : cases) {
        auto &nl = module_namelist::nlst_rt(1);
        nl = module_namelist::nlst_rt_record{};
        nl.rtFlag = 1;
        nl.tavrenFlag = c.standalone;
        nl.SUBRTSWCRT = c.sub;
        nl.GWBASESWCRT = c.gw;
        nl.GWSOILCPL = c.soilcpl;
        nl.TAVRENCPLOPT = c.cplopt;
        nl.OVRTSWCRT0 = 1; // overland routing on (see SurfaceWaterThatNothingMovesIsRefused)
        const std::string got = stop_message([] { module_RT::check_coupling_switches(1); });
        SCOPED_TRACE(testing::Message() << c.standalone << c.sub << c.gw << c.soilcpl << c.cplopt);
        expect_stop(got, c.message);
    }
}

// Overland routing off: surface water that neither a channel nor a land
// model takes, and soil drainage that would reach the channels twice, are
// refused, naming the file, the keys and their values.
TEST(RoutingSwitches, SurfaceWaterThatNothingMovesIsRefused) {
    struct Case {
        int standalone, ov, sub, udmp, gw, ugrnoffopt;
        float baseflowfactor;
        const char *message; // "" when accepted
    };
    const Case cases[] = {
        // accepted
        {1, 1, 1, 0, 0, 0, 0.0f, ""},
        {1, 0, 0, 0, 1, 1, 1.0f, ""},
        {0, 0, 1, 0, 0, 0, 0.0f, ""}, // a host takes the surface water back
        {1, 0, 1, 1, 1, 0, 0.0f, ""}, // reach buckets take the surface runoff
        {1, 0, 1, 1, 2, 0, 0.0f, ""},
        {1, 0, 0, 0, 0, 2, 1.0f, ""}, // no bucket takes the drainage
        {1, 0, 0, 0, 1, 2, 0.0f, ""}, // nothing of the drainage is spread
        {1, 1, 0, 0, 1, 2, 1.0f, ""}, // overland routing on: UGRNOFFOPT is not read
        // refused
        {1, 0, 1, 0, 0, 0, 0.0f,
         "hydro.namelist: OVRTSWCRT = 0 with SUBRTSWCRT = 1 and GWBASESWCRT = 0 in a standalone "
         "run: the surface runoff on the routing grid is moved by no overland routing"},
        {1, 0, 1, 0, 2, 1, 0.0f,
         "hydro.namelist: OVRTSWCRT = 0 with SUBRTSWCRT = 1 and GWBASESWCRT = 2 in a standalone "
         "run"},
        {1, 0, 1, 1, 0, 0, 0.0f,
         "hydro.namelist: OVRTSWCRT = 0 with SUBRTSWCRT = 1 and GWBASESWCRT = 0 in a standalone "
         "run"},
        {1, 0, 0, 0, 1, 2, 0.5f,
         "namelist.tavren: UGRNOFFOPT = 2 with GWBASESWCRT = 1, OVRTSWCRT = 0 and SUBRTSWCRT = 0 "
         "in hydro.namelist: the soil drainage would reach the channels twice"},
        {1, 0, 0, 1, 2, 2, 1.0f, "namelist.tavren: UGRNOFFOPT = 2 with GWBASESWCRT = 2"},
        // Soil drainage that no bucket takes (a host takes it back).
        {1, 1, 1, 0, 0, 1, 0.0f,
         "namelist.tavren: UGRNOFFOPT = 1 with GWBASESWCRT = 0 in hydro.namelist: the soil "
         "drainage read from the forcing is taken by no groundwater bucket, so it would leave "
         "the model; set UGRNOFFOPT = 0, or GWBASESWCRT = 1 or 2"},
        {1, 1, 1, 0, -1, 1, 0.0f, "namelist.tavren: UGRNOFFOPT = 1 with GWBASESWCRT = -1"},
        {1, 1, 1, 0, 3, 1, 0.0f, "namelist.tavren: UGRNOFFOPT = 1 with GWBASESWCRT = 3"},
        {1, 1, 0, 0, 0, 2, 1.0f, "namelist.tavren: UGRNOFFOPT = 2 with GWBASESWCRT = 0"},
        {0, 1, 1, 0, 0, 1, 0.0f, ""},
    };
    for (const Case &c : cases) {
        auto &nl = module_namelist::nlst_rt(1);
        nl = module_namelist::nlst_rt_record{};
        nl.rtFlag = 1;
        nl.tavrenFlag = c.standalone;
        nl.OVRTSWCRT0 = c.ov;
        nl.OVRTSWCRT = 1;
        nl.SUBRTSWCRT = c.sub;
        nl.UDMP_OPT = c.udmp;
        nl.GWBASESWCRT = c.gw;
        nl.UGRNOFFOPT = c.ugrnoffopt;
        nl.BASEFLOWFACTOR = c.baseflowfactor;
        const std::string got = stop_message([] { module_RT::check_coupling_switches(1); });
        SCOPED_TRACE(testing::Message() << c.standalone << c.ov << c.sub << c.udmp << c.gw
                                        << c.ugrnoffopt << ' ' << c.baseflowfactor);
        expect_stop(got, c.message);
    }
}

// Muskingum-Cunge with runoff or drainage that enters the channels unrouted
// (overland routing off, pass-through buckets): refused on both networks,
// naming the keys and their values as written.
TEST(RoutingSwitches, MuskingumCungeOnUnroutedRunoffIsRefused) {
    struct Case {
        int udmp, option, ov, gw, chanrt;
        const char *message; // "" when accepted
    };
    const Case cases[] = {
        // accepted
        {1, 2, 1, 0, 1, ""},  // overland routing spreads the storm out
        {-1, 3, 1, 1, 1, ""}, // the same on the grid network
        {1, 1, 0, 0, 1, ""},  // plain Muskingum keeps its water
        {0, 3, 0, 0, 1, ""},  // diffusive wave keeps its water
        {1, 2, 0, 0, 0, ""},  // no channel routing
        {1, 1, 1, 2, 1, ""},  // pass-through buckets under plain Muskingum
        // refused
        {1, 2, 0, 0, 1,
         "hydro.namelist: CHANNEL_OPTION = 2 with OVRTSWCRT = 0: Muskingum-Cunge routing, whose "
         "storage constant follows each sub-step's depth, creates water when the runoff enters "
         "the channels unrouted; set OVRTSWCRT = 1, or route the channels by plain Muskingum "
         "(CHANNEL_OPTION = 1)"},
        {1, 2, 0, 1, 2, "hydro.namelist: CHANNEL_OPTION = 2 with OVRTSWCRT = 0"}, // buckets too
        {-1, 3, 0, 2, 1,
         "hydro.namelist: CHANNEL_OPTION = 5 with OVRTSWCRT = 0: Muskingum-Cunge routing"},
        {-1, 3, 1, 2, 1,
         "hydro.namelist: CHANNEL_OPTION = 5 with GWBASESWCRT = 2: Muskingum-Cunge routing, "
         "whose storage constant follows each sub-step's depth, creates water when the "
         "pass-through buckets hand the drainage to the channels in the step it drains; set "
         "GWBASESWCRT = 1, or route the channels by diffusive wave (CHANNEL_OPTION = 3)"},
        {1, 2, 1, 2, 1, "hydro.namelist: CHANNEL_OPTION = 2 with GWBASESWCRT = 2"},
    };
    for (const Case &c : cases) {
        auto &nl = module_namelist::nlst_rt(1);
        nl = module_namelist::nlst_rt_record{};
        nl.rtFlag = 1;
        nl.tavrenFlag = 1;
        nl.UDMP_OPT = c.udmp;
        nl.CHANNEL_OPTION = c.option;
        nl.CHANRTSWCRT = c.chanrt;
        nl.OVRTSWCRT0 = c.ov;
        nl.OVRTSWCRT = 1;
        nl.GWBASESWCRT = c.gw;
        const std::string got = stop_message([] { module_RT::check_coupling_switches(1); });
        SCOPED_TRACE(testing::Message() << c.udmp << c.option << c.ov << c.gw << c.chanrt);
        expect_stop(got, c.message);
    }
}

// The set-up itself stops on the same combinations before reading anything.
TEST(RoutingSwitches, SetUpChecksBeforeReading) {
    auto &nl = module_namelist::nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.rtFlag = 1;
    nl.SUBRTSWCRT = 2;
    nl.GEO_FINEGRID_FLNM = "no such file";
    EXPECT_EQ(
        stop_message([] { module_RT::LandRT_ini(1); }).rfind("routing set-up: SUBRTSWCRT = 2", 0),
        0u);
}

// Channel parameters: a stream order beyond the tables, or a side slope of 0,
// leaves the initial channel volume undefined.
TEST(RoutingSwitches, ChannelVolumeNeedsATableRowAndASideSlope) {
    mpp::mpp_land_init();
    const fs::path dir =
        fs::temp_directory_path() / ("tavren_switches_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    // Order 2 has a side slope of 0.
    std::ofstream("CHANPARM.TBL")
        << "Channel parameters\nStreamOrder\n2,1, 'Bw HLINK ChSSlp MannN'\n"
           "1, 1.5, 0.02, 3.0, 0.14\n2, 3.0, 0.02, 0.0, 0.12\n";
    int gnx = 2, gny = 2;
    mpp::mpp_land_par_ini(1, gnx, gny, 1);
    auto &nl = module_namelist::nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.rtFlag = 1;
    nl.NSOIL = 1;
    nl.AGGFACTRT = 1;
    nl.CHANRTSWCRT = 1;
    nl.CHANNEL_OPTION = 3;
    struct Case {
        int order;
        const char *message;
    };
    const Case cases[] = {
        {1, ""},
        {51, "setinivalue: stream order 51 of channel node 1 at cell (2, 1) exceeds the 50 rows of "
             "the channel "
             "parameter tables (CHANPARM.TBL)"},
        {2, "setinivalue: channel side slope ChSSlp is 0 for stream order 2 of channel node 1 at "
            "cell (2, 1) "
            "(CHANPARM.TBL): the initial channel volume is undefined"},
    };
    for (const Case &c : cases) {
        rt_domain(1) = module_RT_data::rt_domain_record{};
        auto &rt = rt_domain(1);
        rt.ix = rt.jx = rt.ixrt = rt.jxrt = 2;
        module_RT::chan_dim_counts counts;
        counts.nlinks = 1;
        counts.gnlinks = 1;
        counts.ch_node.allocate(2, 2);
        counts.gch_node.allocate(2, 2);
        module_RT::getChanDim_from_counts(1, std::move(counts));
        rt.order(1) = c.order;
        rt.CHANLEN(1) = 100.0f;
        rt.chanxi(1) = 2;
        rt.chanyj(1) = 1;
        EXPECT_EQ(stop_message([] { module_routing::setinivalue(1); }), c.message) << c.order;
        if (c.message[0] == '\0') {
            // Row 1: 1.5, 0.02, 3.0, 0.14; one routing cell per land cell.
            EXPECT_FLOAT_EQ(rt.cvol(1), (1.5f + 0.02f / 3.0f) * 0.02f * 100.0f);
            for (const float w : rt.infxswgt)
                EXPECT_EQ(w, 1.0f);
        }
    }
    fs::current_path(old);
    fs::remove_all(dir);
}

// With rtFlag 0 the set-up does nothing at all, whatever else is asked.
TEST(RoutingSwitches, NoRoutingLeavesEverythingAlone) {
    auto &nl = module_namelist::nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.rtFlag = 0;
    nl.SUBRTSWCRT = 2;
    nl.GWBASESWCRT = 3;
    rt_domain(1) = module_RT_data::rt_domain_record{};
    tavren::testing::CapturedMessages cap;
    module_RT::LandRT_ini(1);
    EXPECT_EQ(cap.os.str(), "");
    EXPECT_FALSE(rt_domain(1).RETDEPRT.allocated());
}
