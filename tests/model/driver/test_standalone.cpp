// The standalone interface at 1, 2 and 4 processes, on a land grid of 4 x 3
// cells (routing grid 8 x 6) whose files each test writes into a fresh
// working directory, with a stand-in routing model (fake_routing_model.hpp)
// that records what every step was handed.
//
// Evidence: run lengths and step counts against a table worked out by hand;
// the land-grid input of every step against the forcing files' values scaled
// by TIMESTEP / FORCING_TIMESTEP; the runoff factor gathered over all
// processes against the file's values; the pass and snapshot directories on
// disk; fatal paths by their message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_date_utils_rt.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/driver/module_tavren_passes.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/zorv_ncio.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_routing.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "tests/model/driver/fake_routing_model.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
namespace tav = module_tavren;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using ::testing::HasSubstr;

namespace {

constexpr int gnx = 4, gny = 3; // land grid

// The start date 2015-06-01_00:00:00 plus the given seconds.
void start_plus(std::string &out, int seconds) {
    out.assign(19, ' ');
    module_date_utils_rt::geth_newdate(out, "2015-06-01_00:00:00", seconds);
}

std::string field256(const std::string &s) {
    return s + std::string(256 - s.size(), ' ');
}

bool io() {
    return mpp::my_id == mpp::io_id;
}
void barrier() {
    MPI_Barrier(MPI_COMM_WORLD);
}

using CellValue = std::function<float(int gi, int gj)>;

// A land-grid forcing file of the given variables (classic format, one time).
void write_forcing(const std::string &path,
                   const std::vector<std::pair<std::string, CellValue>> &vars) {
    auto f = tavren::NcFile::create(path, tavren::NcFormat::Classic);
    f.def_dim("Time", 1);
    f.def_dim("south_north", gny);
    f.def_dim("west_east", gnx);
    for (const auto &v : vars)
        f.def_var(v.first, tavren::NcType::Float, {"Time", "south_north", "west_east"});
    f.enddef();
    for (const auto &v : vars) {
        std::vector<float> g;
        for (int j = 1; j <= gny; ++j)
            for (int i = 1; i <= gnx; ++i)
                g.push_back(v.second(i, j));
        f.put_var(v.first, g);
    }
    f.close();
}

// Surface runoff of forcing file n (mm over the interval) at a cell, and the
// underground runoff.
float sfc(int n, int gi, int gj) {
    return 10.0f * static_cast<float>(n) + static_cast<float>(gi) + 0.1f * static_cast<float>(gj);
}
float sub(int n, int, int) {
    return 0.5f * static_cast<float>(n);
}

struct Settings {
    int timestep = 3600, forcing_timestep = 3600, khour = 3, forcingopt = 1, ugrnoffopt = 1;
    int dabialoop = 0, nsoil = 4;
    std::string extra; // more lines of the group
};

class Standalone : public ::testing::Test {
  protected:
    void SetUp() override {
        mpp::mpp_land_init();
        int pid = static_cast<int>(::getpid());
        MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
        dir_ = fs::temp_directory_path() /
               ("tavren_standalone_" + std::to_string(pid) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (io()) {
            fs::remove_all(dir_);
            fs::create_directories(dir_ / "forc");
            auto g = tavren::NcFile::create((dir_ / "geo.nc").string(), tavren::NcFormat::Classic);
            g.def_dim("west_east", gnx);
            g.def_dim("south_north", gny);
            g.enddef();
            g.close();
        }
        barrier();
        old_ = fs::current_path();
        fs::current_path(dir_);
        tav::clear_state();
        module_routing::clear_state();
        rt_domain(1) = module_RT_data::rt_domain_record{};
        nlst_rt(1) = module_namelist::nlst_rt_record{};
        fake::reset();
        tav::interface_drv();
    }
    void TearDown() override {
        tavren::reset_message_stream();
        barrier();
        fs::current_path(old_);
        if (io())
            fs::remove_all(dir_);
        barrier();
    }

    void write_namelist(const Settings &s) {
        barrier(); // no process still reads the previous one
        if (io()) {
            std::ofstream("namelist.tavren")
                << "&TAVREN\n FORCINGDIR = 'forc'\n GEO_FILE = 'geo.nc'\n NSOIL = " << s.nsoil
                << "\n FORCING_TIMESTEP = " << s.forcing_timestep
                << "\n START_YEAR = 2015, START_MONTH = 6, START_DAY = 1, START_HOUR = 0, "
                   "START_MIN = 0"
                << "\n KHOUR = " << s.khour << "\n FORCINGOPT = " << s.forcingopt
                << "\n TIMESTEP = " << s.timestep << "\n DABIALOOP = " << s.dabialoop
                << "\n UGRNOFFOPT = " << s.ugrnoffopt << "\n"
                << s.extra << "/\n";
        }
        barrier();
    }

    // Hourly forcing files 1..n (the end of hour n after the start).
    void write_hourly(int n) {
        if (io())
            for (int h = 1; h <= n; ++h) {
                char name[64];
                std::snprintf(name, sizeof name, "forc/20150601%02d00.forcing.nc", h);
                write_forcing(name, {{"SFCRNOFF", [h](int i, int j) { return sfc(h, i, j); }},
                                     {"UGDRNOFF", [h](int i, int j) { return sub(h, i, j); }}});
            }
        barrier();
    }

    fs::path dir_, old_;
};

// ---------------------------------------------------------------- run length

struct LengthCase {
    int khour, timestep;
    const char *end; // END_ keys: YYYY MM DD hh mm
    int want_khour, want_nsteps;
    const char *want_end;
};

TEST_F(Standalone, RunLengthFromKhourOrEndDate) {
    const LengthCase cases[] = {
        {24, 3600, "2015 1 1 0 0", 24, 24, "2015-06-02_00:00:00"}, // END_ keys ignored
        {5, 7200, "2015 1 1 0 0", 5, 2, "2015-06-01_05:00:00"},
        {0, 3600, "2015 1 1 0 0", 0, 0, "2015-06-01_00:00:00"},
        {-1, 900, "2015 6 2 0 0", 24, 96, "2015-06-02_00:00:00"},  // 97 steps counted
        {-1, 3600, "2015 6 2 0 0", 25, 25, "2015-06-02_00:00:00"}, // the step past the end counts
        {-1, 3600, "2015 6 1 1 0", 2, 2, "2015-06-01_01:00:00"},
        {-1, 900, "2015 6 1 1 0", 1, 4, "2015-06-01_01:00:00"},
        {-1, 900, "2015 5 31 0 0", 0, 0, "2015-05-31_00:00:00"}, // end before start
        {-1, 3600, "2015 5 31 0 0", 1, 1, "2015-05-31_00:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.khour) + " " + std::to_string(c.timestep) + " " + c.end);
        tav::clear_state();
        nlst_rt(1) = module_namelist::nlst_rt_record{};
        tav::interface_drv();
        fake::reset();
        Settings s;
        s.khour = c.khour;
        s.timestep = c.timestep;
        s.forcing_timestep = 7200; // a whole number of every case's steps
        int y, mo, d, h, mi;
        std::sscanf(c.end, "%d %d %d %d %d", &y, &mo, &d, &h, &mi);
        s.extra = " END_YEAR = " + std::to_string(y) + ", END_MONTH = " + std::to_string(mo) +
                  ", END_DAY = " + std::to_string(d) + ", END_HOUR = " + std::to_string(h) +
                  ", END_MIN = " + std::to_string(mi) + "\n";
        write_namelist(s);
        tav::tavren_ini();
        EXPECT_EQ(tav::khour, c.want_khour);
        EXPECT_EQ(tav::nsteps, c.want_nsteps);
        EXPECT_EQ(tav::enddate, c.want_end);
        EXPECT_EQ(nlst_rt(1).enddate, c.want_end);
        EXPECT_EQ(nlst_rt(1).startdate, "2015-06-01_00:00:00");
        tavren::reset_message_stream();
    }
}

TEST_F(Standalone, StartUpSetsTheRoutingRecordOnce) {
    Settings s;
    s.nsoil = 6;
    s.timestep = 900;
    write_namelist(s);
    tav::tavren_ini();
    const auto &nl = nlst_rt(1);
    EXPECT_EQ(nl.NSOIL, 4);
    EXPECT_EQ(tav::nsoil, 4);
    ASSERT_TRUE(nl.ZSOIL8.allocated());
    EXPECT_EQ(nl.ZSOIL8.size(), 4u);
    EXPECT_EQ(nl.DT, 900.0f);
    EXPECT_EQ(nl.UGRNOFFOPT, 1);
    EXPECT_EQ(tav::nsteps, 12);
    EXPECT_EQ(tav::ix, rt_domain(1).ix);
    // The land blocks of all processes cover the land grid once.
    int cells = tav::ix * tav::jx;
    MPI_Allreduce(MPI_IN_PLACE, &cells, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_EQ(cells, gnx * gny);
    tav::tavren_ini(); // a second call does nothing
    EXPECT_EQ(fake::ini_calls, 1);
}

// ------------------------------------------------------- settings refused

struct BadSetting {
    const char *line; // replaces the default of the key
    const char *want;
};

TEST_F(Standalone, SettingsThatWouldFailMidRunAreRefusedByName) {
    const BadSetting cases[] = {
        {" TIMESTEP = 0\n", "TIMESTEP = 0 in namelist.tavren"},
        {" TIMESTEP = -900\n", "TIMESTEP = -900 in namelist.tavren"},
        {" FORCING_TIMESTEP = 0\n", "FORCING_TIMESTEP = 0 in namelist.tavren"},
        {" FORCINGOPT = 0\n", "Fatal error: no forcing option selected."},
        {" START_MONTH = 13\n", "START_MONTH = 13 in namelist.tavren"},
        // A day past its month's end, which would otherwise stop only at a
        // forcing file name no month has.
        {" START_YEAR = 2015, START_MONTH = 6, START_DAY = 31\n",
         "START_DAY = 31 in namelist.tavren: month 6 of 2015 has 30 days"},
        {" START_YEAR = 2015, START_MONTH = 2, START_DAY = 29\n",
         "START_DAY = 29 in namelist.tavren: month 2 of 2015 has 28 days"},
        {" KHOUR = -1, END_YEAR = 1900, END_MONTH = 2, END_DAY = 29, END_HOUR = 0\n",
         "END_DAY = 29 in namelist.tavren: month 2 of 1900 has 28 days"},
        {" KHOUR = -1, END_YEAR = 2015, END_MONTH = 6, END_DAY = 0, END_HOUR = 0\n",
         "END_DAY = 0 in namelist.tavren"},
        // A negative KHOUR without an end date names KHOUR, not the end
        // date's keys the user never wrote.
        {" KHOUR = -3\n",
         "KHOUR = -3 in namelist.tavren: a negative KHOUR takes the end of the run from END_YEAR, "
         "END_MONTH, END_DAY and END_HOUR, and END_YEAR is not given"},
        // A step that does not divide the forcing interval skips forcing
        // files (7200 s: every other hourly file) or feeds them to the steps
        // of other hours (2400 s), and their water never enters the model.
        {" TIMESTEP = 7200\n",
         "FORCING_TIMESTEP = 3600 with TIMESTEP = 7200 in namelist.tavren: the forcing interval "
         "must be a whole number of model steps; otherwise forcing files are skipped or applied "
         "to the steps of other hours, and their water never enters the model"},
        {" TIMESTEP = 2400\n", "FORCING_TIMESTEP = 3600 with TIMESTEP = 2400 in namelist.tavren"},
        // Runs longer than 2^31 s would write wrapped output times.
        {" KHOUR = 596524\n",
         "KHOUR = 596524 in namelist.tavren: the run of 2147486400 s from 2015-06-01_00:00:00 "
         "(START_YEAR, START_MONTH, START_DAY, START_HOUR, START_MIN) is longer than the "
         "2147483647 s (about 68 years)"},
        {" KHOUR = -1, END_YEAR = 2085, END_MONTH = 6, END_DAY = 1, END_HOUR = 0\n",
         "KHOUR = -1 in namelist.tavren: the run of "},
        // Dates past year 9999 would stop the date arithmetic naming no key.
        {" START_YEAR = 9999, START_MONTH = 12, START_DAY = 31, START_HOUR = 23, KHOUR = 1\n",
         "KHOUR = 1 in namelist.tavren: the run from 9999-12-31_23:00:00 (START_YEAR, "
         "START_MONTH, START_DAY, START_HOUR, START_MIN) would end after year 9999, the last year "
         "a date can hold"},
        {" START_YEAR = 9999, START_MONTH = 12, START_DAY = 31, START_HOUR = 23, KHOUR = -1,"
         " END_YEAR = 9999, END_MONTH = 12, END_DAY = 31, END_HOUR = 23, END_MIN = 30\n",
         "KHOUR = -1 in namelist.tavren: the run length is counted from the start, "
         "9999-12-31_23:00:00 (START_YEAR, START_MONTH, START_DAY, START_HOUR, START_MIN), in "
         "steps of TIMESTEP = 3600 s to the first step past the end, 9999-12-31_23:30:00 "
         "(END_YEAR, END_MONTH, END_DAY, END_HOUR, END_MIN), and that step ends after year 9999"},
        {" START_YEAR = 9999, START_MONTH = 12, START_DAY = 31, START_HOUR = 22, KHOUR = 1,"
         " FORCING_TIMESTEP = 7200\n",
         "FORCING_TIMESTEP = 7200 in namelist.tavren: the run from 9999-12-31_22:00:00 "
         "(START_YEAR, START_MONTH, START_DAY, START_HOUR, START_MIN) with KHOUR = 1 reads at its "
         "last forcing step the forcing file of an interval that ends after year 9999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        tav::clear_state();
        Settings s;
        s.extra = c.line; // a key given twice takes the later value
        write_namelist(s);
        tavren::ThrowOnStop guard;
        try {
            tav::read_tavren_namelist("namelist.tavren");
            tav::check_tavren_settings();
            ADD_FAILURE() << "no stop";
        } catch (const tavren::FatalStop &e) {
            EXPECT_THAT(e.what(), HasSubstr(c.want));
        }
    }
}

// Leap days of the calendar the date arithmetic keeps are dates like any
// other, and so is the last hour of year 9999: a run that ends in it (its
// last forcing file, the step the end-date count stops at included) is
// accepted. Years below 1000 too.
TEST_F(Standalone, CalendarEdgesAreAcceptedAsStartAndEnd) {
    for (const char *line :
         {" START_YEAR = 2016, START_MONTH = 2, START_DAY = 29\n",
          " START_YEAR = 2000, START_MONTH = 2, START_DAY = 29, KHOUR = -1,"
          " END_YEAR = 2000, END_MONTH = 3, END_DAY = 31, END_HOUR = 0\n",
          " START_YEAR = 9999, START_MONTH = 12, START_DAY = 31, START_HOUR = 22, KHOUR = 1\n",
          " START_YEAR = 9999, START_MONTH = 12, START_DAY = 31, START_HOUR = 23, KHOUR = 0\n",
          " START_YEAR = 9999, START_MONTH = 12, START_DAY = 31, START_HOUR = 23, TIMESTEP = 900,"
          " KHOUR = -1, END_YEAR = 9999, END_MONTH = 12, END_DAY = 31, END_HOUR = 23,"
          " END_MIN = 30\n",
          " START_YEAR = 0, START_MONTH = 1, START_DAY = 1, START_HOUR = 0, KHOUR = 48\n"}) {
        SCOPED_TRACE(line);
        tav::clear_state();
        Settings s;
        s.extra = line;
        write_namelist(s);
        tavren::ThrowOnStop guard;
        EXPECT_NO_THROW({
            tav::read_tavren_namelist("namelist.tavren");
            tav::check_tavren_settings();
        });
    }
}

// A start year below 1000 is written with four digits in every date the
// driver makes, as the start date is: the forcing files of year 999 are
// named 0999..., and the date of every step follows the start's form.
TEST_F(Standalone, YearsBelowAThousandKeepFourDigits) {
    if (io())
        for (int h = 1; h <= 2; ++h) {
            char name[64];
            std::snprintf(name, sizeof name, "forc/09990601%02d00.forcing.nc", h);
            write_forcing(name, {{"SFCRNOFF", [h](int i, int j) { return sfc(h, i, j); }},
                                 {"UGDRNOFF", [h](int i, int j) { return sub(h, i, j); }}});
        }
    barrier();
    Settings s;
    s.khour = 2;
    s.extra = " START_YEAR = 999\n";
    write_namelist(s);
    tavren::ThrowOnStop guard; // a forcing file of another name stops the run
    tav::tavren_ini();
    EXPECT_EQ(tav::startdate, "0999-06-01_00:00:00");
    EXPECT_EQ(tav::enddate, "0999-06-01_02:00:00");
    tav::tavren_exe();
    ASSERT_EQ(fake::steps.size(), 2u);
    EXPECT_EQ(fake::steps[0].olddate, "0999-06-01_00:00:00");
    EXPECT_EQ(fake::steps[1].olddate, "0999-06-01_01:00:00");
    EXPECT_EQ(tav::forcingdate, "0999-06-01_02:00:00");
    EXPECT_EQ(tav::olddate, "0999-06-01_02:00:00");
}

// Keys without a default that namelist.tavren omits stop the start-up by name.
TEST_F(Standalone, KeysWithoutADefaultAreRequired) {
    for (const char *key : {"KHOUR", "START_YEAR", "START_MONTH", "START_DAY", "START_HOUR"}) {
        SCOPED_TRACE(key);
        tav::clear_state();
        barrier();
        if (io()) {
            std::string text = "&TAVREN\n FORCINGDIR = 'forc'\n GEO_FILE = 'geo.nc'\n"
                               " FORCING_TIMESTEP = 3600\n FORCINGOPT = 1\n TIMESTEP = 3600\n";
            for (const char *k : {"KHOUR", "START_YEAR", "START_MONTH", "START_DAY", "START_HOUR"})
                if (std::string(k) != key)
                    text += std::string(" ") + k + " = 1\n";
            std::ofstream("namelist.tavren") << text << "/\n";
        }
        barrier();
        tavren::ThrowOnStop guard;
        try {
            tav::read_tavren_namelist("namelist.tavren");
            tav::check_tavren_settings();
            ADD_FAILURE() << "no stop";
        } catch (const tavren::FatalStop &e) {
            EXPECT_EQ(std::string(e.what()), std::string("namelist.tavren gives no ") + key +
                                                 ": the key has no default and the run cannot "
                                                 "do without it");
        }
    }
}

// A namelist.tavren that cannot be read whole stops the start-up: going on
// with the keys read before the fault would run with settings nobody gave,
// even to a normal end (a bad last line leaves every key it needs read).
TEST_F(Standalone, StartUpStopsOnANamelistThatCannotBeReadWhole) {
    const char *cases[] = {" UGRNOFFOPT = 1 x\n", " KHOUR = six\n", " TIMESTEP 3600\n", nullptr};
    for (const char *line : cases) {
        SCOPED_TRACE(line ? line : "no file");
        tav::clear_state();
        tav::interface_drv();
        Settings s;
        if (line)
            s.extra = line;
        write_namelist(s);
        if (!line && io())
            fs::remove("namelist.tavren");
        barrier();
        tavren::ThrowOnStop guard;
        try {
            tav::tavren_ini();
            ADD_FAILURE() << "no stop";
        } catch (const tavren::FatalStop &e) {
            EXPECT_THAT(e.what(), HasSubstr("Problem reading namelist.tavren"));
        }
        EXPECT_EQ(fake::ini_calls, 0);
    }
}

TEST_F(Standalone, StandaloneRunNeedsItsOwnDecomposition) {
    struct Case {
        int flag, sys_cpl;
        bool stops;
    } cases[] = {{1, 1, false}, {1, 4, false}, {1, 2, true}, {1, 0, true}, {0, 2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.sys_cpl));
        module_namelist::nlst_rt_record nl;
        nl.tavrenFlag = c.flag;
        nl.SYS_CPL = c.sys_cpl;
        tavren::ThrowOnStop guard;
        try {
            tav::check_standalone_coupling(nl);
            EXPECT_FALSE(c.stops);
        } catch (const tavren::FatalStop &e) {
            EXPECT_TRUE(c.stops);
            EXPECT_THAT(e.what(),
                        HasSubstr("SYS_CPL = " + std::to_string(c.sys_cpl) + " in hydro.namelist"));
        }
    }
}

// ------------------------------------------------------------ forcing steps

struct ForcingCase {
    int timestep, forcing_timestep, nsteps;
    std::vector<int> file_of_step; // forcing file (hour) whose input step k carries
};

TEST_F(Standalone, ForcingFileSequenceAndScaling) {
    const ForcingCase cases[] = {
        {3600, 3600, 3, {1, 2, 3}},
        {900, 3600, 9, {1, 1, 1, 1, 2, 2, 2, 2, 3}},
        {1200, 3600, 7, {1, 1, 1, 2, 2, 2, 3}},
    };
    write_hourly(3);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.timestep) + " / " + std::to_string(c.forcing_timestep));
        tav::clear_state();
        nlst_rt(1) = module_namelist::nlst_rt_record{};
        tav::interface_drv();
        fake::reset();
        Settings s;
        s.timestep = c.timestep;
        s.forcing_timestep = c.forcing_timestep;
        s.khour = c.nsteps * c.timestep / 3600 + 1;
        write_namelist(s);
        tav::tavren_ini();
        tav::nsteps = c.nsteps;
        tav::tavren_exe();
        tavren::reset_message_stream();
        ASSERT_EQ(fake::steps.size(), static_cast<std::size_t>(c.nsteps));
        const float ts = static_cast<float>(c.timestep),
                    fts = static_cast<float>(c.forcing_timestep);
        int wrong = 0;
        for (int k = 1; k <= c.nsteps; ++k) {
            const auto &st = fake::steps[static_cast<std::size_t>(k - 1)];
            const int n = c.file_of_step[static_cast<std::size_t>(k - 1)];
            for (int j = 1; j <= tav::jx; ++j)
                for (int i = 1; i <= tav::ix; ++i) {
                    const int gi = mpp::local_startx + i - 1, gj = mpp::local_starty + j - 1;
                    const std::size_t at = static_cast<std::size_t>((j - 1) * tav::ix + (i - 1));
                    const float want_sfc = sfc(n, gi, gj) * ts / fts;
                    // Every step of the interval takes its share of the
                    // drainage too, though the routing step clears it.
                    const float want_sub = sub(n, gi, gj) * ts / fts;
                    if (st.infxsrt[at] != want_sfc || st.soldrain[at] != want_sub)
                        ++wrong;
                }
            std::string want_date;
            start_plus(want_date, (k - 1) * c.timestep);
            EXPECT_EQ(st.olddate, want_date) << "step " << k;
        }
        EXPECT_EQ(wrong, 0);
        std::string end;
        start_plus(end, c.nsteps * c.timestep);
        EXPECT_EQ(tav::olddate, end);
    }
}

TEST_F(Standalone, AccumulatedForcingTakesDifferencesAndClearsNegativeOnes) {
    if (io()) {
        write_forcing("forc/201506010000.forcing.nc",
                      {{"SFCRNOFF", [](int, int) { return 5.0f; }}});
        write_forcing("forc/201506010100.forcing.nc",
                      {{"SFCRNOFF", [](int gi, int) { return 5.0f + static_cast<float>(gi); }}});
        // A reset of the accumulation: the difference is negative.
        write_forcing("forc/201506010200.forcing.nc",
                      {{"SFCRNOFF", [](int, int) { return 1.0f; }}});
    }
    barrier();
    Settings s;
    s.forcingopt = 11;
    s.ugrnoffopt = 0;
    s.khour = 2;
    write_namelist(s);
    tav::tavren_ini();
    tav::tavren_exe();
    ASSERT_EQ(fake::steps.size(), 2u);
    for (int i = 1; i <= tav::ix; ++i) {
        const int gi = mpp::local_startx + i - 1;
        EXPECT_EQ(fake::steps[0].infxsrt[static_cast<std::size_t>(i - 1)], static_cast<float>(gi));
        EXPECT_EQ(fake::steps[1].infxsrt[static_cast<std::size_t>(i - 1)], 0.0f);
        EXPECT_EQ(fake::steps[0].soldrain[static_cast<std::size_t>(i - 1)], 0.0f);
    }
}

// Rain-rate and fixed-input options over three 15-minute steps of an hourly
// forcing (step 1 reads the file of 01:00, steps 2 and 3 read nothing).
TEST_F(Standalone, RainAndFixedForcingOptions) {
    // RAINRATE by land column: out of 0 .. 0.139 mm/s in columns 1 and 2.
    auto rate = [](int gi, int) {
        return gi == 1 ? 0.2f : gi == 2 ? -0.01f : 0.001f * static_cast<float>(gi);
    };
    if (io())
        write_forcing("forc/201506010100.forcing.nc",
                      {{"SFCRNOFF", [](int, int) { return 8.0f; }}, {"RAINRATE", rate}});
    barrier();
    struct Case {
        int opt;
        std::function<float(int)> infxsrt, rainrate; // by land column
    } cases[] = {
        {2, [&](int gi) { return gi <= 2 ? 0.0f : rate(gi, 1) * 900.0f; },
         [](int) { return 0.0f; }},
        {3, [](int) { return 8.0f * 900.0f / 3600.0f; },
         [&](int gi) { return std::max(rate(gi, 1) * 900.0f, 0.0f); }},
        {4, [](int) { return 1.0f; }, [](int) { return 0.0f; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opt);
        tav::clear_state();
        nlst_rt(1) = module_namelist::nlst_rt_record{};
        rt_domain(1) = module_RT_data::rt_domain_record{};
        tav::interface_drv();
        fake::reset();
        Settings s;
        s.timestep = 900;
        s.khour = 1;
        s.forcingopt = c.opt;
        s.ugrnoffopt = 0;
        write_namelist(s);
        tav::tavren_ini();
        tav::nsteps = 3;
        tav::tavren_exe();
        tavren::reset_message_stream();
        ASSERT_EQ(fake::steps.size(), 3u);
        for (const auto &st : fake::steps)
            for (int j = 1; j <= tav::jx; ++j)
                for (int i = 1; i <= tav::ix; ++i) {
                    const int gi = mpp::local_startx + i - 1;
                    const std::size_t at = static_cast<std::size_t>((j - 1) * tav::ix + (i - 1));
                    EXPECT_FLOAT_EQ(st.infxsrt[at], c.infxsrt(gi)) << "column " << gi;
                    EXPECT_FLOAT_EQ(st.rainrate[at], c.rainrate(gi)) << "column " << gi;
                }
    }
}

TEST_F(Standalone, MissingForcingFileStopsNamingIt) {
    write_hourly(1);
    Settings s;
    s.khour = 3;
    write_namelist(s);
    tav::tavren_ini();
    tavren::ThrowOnStop guard;
    try {
        tav::tavren_exe();
        ADD_FAILURE() << "no stop";
    } catch (const tavren::FatalStop &e) {
        EXPECT_THAT(e.what(), HasSubstr("failed to read fileforc/201506010200.forcing.nc"));
    }
    EXPECT_EQ(fake::steps.size(), 1u);
}

// The I/O process alone finds these faults; the others would wait in the
// scatter, so the in-process check runs on one process (the program's
// abort of every process is tested end to end).
TEST_F(Standalone, BrokenForcingFileStopsNamingFileVariableAndCell) {
    if (mpp::numprocs > 1)
        GTEST_SKIP() << "one-process check";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    write_forcing("forc/201506010100.forcing.nc", {{"SFCRNOFF", [](int, int) { return 1.0f; }},
                                                   {"UGDRNOFF", [nan](int gi, int gj) {
                                                        return gi == 3 && gj == 2 ? nan : 0.0f;
                                                    }}});
    write_forcing("forc/201506010200.forcing.nc", {{"SFCRNOFF", [inf](int gi, int gj) {
                                                        return gi == 4 && gj == 3 ? inf : 0.0f;
                                                    }}});
    write_forcing("forc/201506010300.forcing.nc", {{"SFCRNOFF", [](int, int) { return 1.0f; }},
                                                   {"UGDRNOFF", [](int, int) { return 1.0f; }}});
    {
        const auto size = fs::file_size("forc/201506010300.forcing.nc");
        fs::resize_file("forc/201506010300.forcing.nc", size - 8);
    }
    struct Case {
        int hour;
        const char *want;
    } cases[] = {
        {1, "of UGDRNOFF in forc/201506010100.forcing.nc at cell (3, 2)"},
        {2, "of SFCRNOFF in forc/201506010200.forcing.nc at cell (4, 3)"},
        {3, "forc/201506010300.forcing.nc is truncated"},
    };
    Settings s;
    s.khour = 1;
    write_namelist(s);
    tav::tavren_ini();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hour);
        tavren::ThrowOnStop guard;
        int counter = c.hour;
        try {
            tav::readforctvn(1, 2, counter); // step 2 of an hourly run reads file `counter`
            ADD_FAILURE() << "no stop";
        } catch (const tavren::FatalStop &e) {
            EXPECT_THAT(e.what(), HasSubstr(c.want));
        }
    }
}

TEST(ClassicHeader, DataEndIsTheFileSizeOfAWholeFile) {
    const std::string path =
        (fs::temp_directory_path() /
         ("tavren_hdr_" + std::to_string(::getpid()) + "_" + std::to_string(mpp::my_id) + ".nc"))
            .string();
    {
        auto f = tavren::NcFile::create(path, tavren::NcFormat::Classic);
        f.def_dim("Time", tavren::nc_unlimited);
        f.def_dim("x", 5);
        f.def_var("a", tavren::NcType::Float, {"x"});
        f.def_var("r", tavren::NcType::Double, {"Time", "x"});
        f.def_var("s", tavren::NcType::Int, {"Time"});
        f.put_att("a", "units", "mm");
        f.enddef();
        f.put_var("a", std::vector<float>(5, 1.0f));
        f.put_vara("r", {0, 0}, {2, 5}, std::vector<double>(10, 2.0));
        f.put_vara("s", {0}, {2}, std::vector<int>(2, 3));
        f.close();
    }
    EXPECT_EQ(tavren::classic_data_end(path), static_cast<long long>(fs::file_size(path)));
    fs::remove(path);
}

// ------------------------------------------------------------ runoff factor

// The factor of every routing cell, gathered on the I/O process.
std::vector<float> gathered(tavren::Array2<float> &a) {
    std::vector<float> g(io() ? static_cast<std::size_t>(mpp::global_rt_nx * mpp::global_rt_ny)
                              : 0);
    mpp::write_io_rt_real(a.span(), g);
    return g;
}

std::vector<float> file_var(const char *name) {
    std::vector<float> v(static_cast<std::size_t>(8 * 6));
    auto f = tavren::NcFile::open("factor.nc");
    f.require_shape(name, {6, 8});
    f.get_var(name, v);
    return v;
}

TEST_F(Standalone, FactorFileIsCreatedFromFactorinThenReadBack) {
    struct Case {
        float factorin, first, second;
    } cases[] = {{0.8f, 0.8f, 0.8f * 0.8f}, {0.0f, 1.0f, 1.0f}, {-1.0f, 1.0f, 1.0f}};
    write_hourly(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.factorin);
        if (io())
            fs::remove("factor.nc");
        barrier();
        for (int run = 1; run <= 2; ++run) {
            tav::clear_state();
            nlst_rt(1) = module_namelist::nlst_rt_record{};
            tav::interface_drv();
            fake::reset();
            fake::config.factorin = c.factorin;
            write_namelist(Settings{});
            tav::tavren_ini();
            tavren::reset_message_stream();
            std::string log;
            if (io()) {
                std::ifstream diag("diag_hydro.00000");
                log.assign(std::istreambuf_iterator<char>(diag), {});
            }
            // The factor used is named where FACTORIN is not.
            if (io() && run == 1) {
                EXPECT_EQ(log.find("in hydro.namelist is not above 0: the factor is 1 on every "
                                   "routing cell") != std::string::npos,
                          c.factorin <= 0.0f)
                    << log;
            }
            const float want = run == 1 ? c.first : c.second;
            const auto g = gathered(tav::factor);
            for (float v : g)
                ASSERT_EQ(v, want) << "run " << run;
            if (io() && run == 1) {
                const float in_file = c.factorin > 0 ? c.factorin : 1.0f;
                for (const char *v : {"factor", "forcingMask", "factor_av"})
                    for (float x : file_var(v))
                        ASSERT_EQ(x, in_file) << v;
                std::vector<int> n(48, -1);
                tavren::NcFile::open("factor.nc").get_var("n_factor_av", n);
                for (int x : n)
                    ASSERT_EQ(x, 0);
            }
            barrier();
        }
    }
}

TEST_F(Standalone, FactorCellsOfZeroOrLessBecomeOne) {
    // The file is written on the routing grid of the run's decomposition.
    int nx = gnx, ny = gny;
    mpp::mpp_land_par_ini(1, nx, ny, fake::config.aggfactrt);
    if (io()) {
        output_factor("factor.nc", 3.0f);
        auto f = tavren::NcFile::open("factor.nc", tavren::NcMode::Write);
        std::vector<float> v(48, 3.0f);
        v[0] = -2.0f; // (1, 1)
        v[9] = 0.0f;  // (2, 2)
        f.put_var("factor", v);
        f.close();
    }
    barrier();
    fake::config.factorin = 0.5f;
    write_namelist(Settings{});
    tav::tavren_ini();
    const auto g = gathered(tav::factor);
    for (std::size_t n = 0; n < g.size(); ++n)
        EXPECT_EQ(g[n], n == 0 || n == 9 ? 1.0f : 1.5f) << "cell " << n;
}

TEST(FactorWriter, HybridForcingRewritesFactorAndMaskByOption) {
    // The whole grid of one process's view: run on the I/O process only.
    mpp::mpp_land_init();
    if (!io())
        return;
    const fs::path d = fs::temp_directory_path() / ("tavren_hybrid_" + std::to_string(::getpid()));
    fs::create_directories(d);
    const auto old = fs::current_path();
    fs::current_path(d);
    int gnx_l = 4, gny_l = 3;
    (void)gnx_l;
    (void)gny_l;
    const int save_nx = mpp::global_rt_nx, save_ny = mpp::global_rt_ny;
    mpp::global_rt_nx = 8;
    mpp::global_rt_ny = 6;
    for (int opt : {2, 3}) {
        output_factor("factor.nc", 0.8f);
        std::vector<float> mask(48, 0.25f), fac(48, 2.0f);
        fac[5] = -0.5f;
        outhybridforcing(opt, mask, fac, 8, 6);
        EXPECT_EQ(fac[5], 1.0f);
        const auto f = file_var("factor"), m = file_var("forcingMask"), av = file_var("factor_av");
        EXPECT_EQ(f[5], 1.0f);
        EXPECT_EQ(f[0], 2.0f);
        EXPECT_EQ(m[0], opt == 3 ? 0.25f : 0.8f);
        EXPECT_EQ(av[0], 0.8f);
    }
    mpp::global_rt_nx = save_nx;
    mpp::global_rt_ny = save_ny;
    fs::current_path(old);
    fs::remove_all(d);
}

// ------------------------------------------------------------------- passes

TEST_F(Standalone, WithoutAssimilationOnePassRunsWhateverDabialoopSays) {
    write_hourly(2);
    Settings s;
    s.khour = 2;
    s.dabialoop = 3;
    write_namelist(s);
    tav::tavren_ini();
    EXPECT_EQ(nlst_rt(1).DABIALOOP, 3);
    const int passes = module_tavren_passes::run_passes();
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(tav::dabialoop, 0);
    EXPECT_EQ(fake::steps.size(), 2u);
    EXPECT_EQ(fake::rst_calls, 0); // no restart file named
    barrier();
    if (io()) {
        EXPECT_TRUE(fs::is_regular_file("0/factor.nc"));
        EXPECT_FALSE(fs::exists("1"));
    }
}

TEST_F(Standalone, ResetPutsDatesCountersAndStateBack) {
    write_hourly(2);
    Settings s;
    s.khour = 2;
    write_namelist(s);
    tav::tavren_ini();
    auto &nl = nlst_rt(1);
    auto &d = rt_domain(1);
    tav::tavren_exe();
    nl.olddate = "2015-06-01_02:00:00";
    d.out_counts = 7;
    d.his_out_counts = 5;
    d.sfcheadsubrt.allocate(d.ixrt, d.jxrt);
    d.sfcheadsubrt.fill(4.0f);
    nl.RSTRT_SWC = 0;
    nl.OVRTSWCRT0 = 0;
    nl.RESTART_FILE = field256("HYDRO_RST.2015-06-01_00:00_DOMAIN1");
    module_dabe_data::nextobsdate = "2015-06-01_03:00:00";
    resetini();
    EXPECT_EQ(tav::olddate, "2015-06-01_00:00:00");
    EXPECT_EQ(nl.olddate, "2015-06-01_00:00:00");
    EXPECT_EQ(module_dabe_data::nextobsdate, nl.startdate) << "the next observation date too";
    EXPECT_EQ(d.out_counts, 1);
    EXPECT_EQ(d.his_out_counts, 1);
    EXPECT_EQ(nl.RSTRT_SWC, 0);
    EXPECT_EQ(nl.OVRTSWCRT, 0);
    EXPECT_EQ(nl.gridRoutInit, -999);
    EXPECT_EQ(fake::rst_calls, 1);
    for (float v : d.sfcheadsubrt.span())
        ASSERT_EQ(v, 0.0f);
}

// The restart re-read of the pass reset: a run of one pass reads the restart
// with RSTRT_SWC as given (its accumulations carry on from the restart, as in
// the run that wrote it) and keeps the channel inflow of the cells as the
// start-time output left it; passes of the assimilation loop read it with
// RSTRT_SWC 1, each pass accumulating from 0 and starting with no channel
// inflow. RSTRT_SWC is given back after.
TEST_F(Standalone, ResetReReadsTheRestartWithTheGivenSwitchInARunOfOnePass) {
    write_hourly(1);
    Settings s;
    s.khour = 1;
    write_namelist(s);
    tav::tavren_ini();
    auto &nl = nlst_rt(1);
    auto &d = rt_domain(1);
    nl.RESTART_FILE = field256("HYDRO_RST.2015-06-01_00:00_DOMAIN1");
    const struct {
        int dabialoop, given, seen;
        float inflow;
    } cases[] = {{0, 0, 0, 3.0f}, {0, 1, 1, 3.0f}, {2, 0, 1, 0.0f}, {-1, 0, 1, 0.0f}};
    for (const auto &c : cases) {
        tav::dabialoop = c.dabialoop;
        nl.RSTRT_SWC = c.given;
        d.qstrmvolrt.allocate(d.ixrt, d.jxrt);
        d.qstrmvolrt.fill(3.0f);
        resetini();
        EXPECT_EQ(fake::rst_swc, c.seen) << c.dabialoop << " " << c.given;
        EXPECT_EQ(nl.RSTRT_SWC, c.given);
        for (float v : d.qstrmvolrt.span())
            ASSERT_EQ(v, c.inflow) << c.dabialoop;
    }
    tav::dabialoop = 0;
}

TEST_F(Standalone, SnapshotDirectoriesOfSeveralPasses) {
    if (io()) {
        // The snapshot copies the file whatever it holds. (This fixture has no
        // routing grid, so output_factor would write no file: it never leaves
        // a half-written one.)
        std::ofstream("factor.nc") << "factor\n";
        // A segment-file path that a shell would split and run.
        std::ofstream("seg info; touch injected") << "segments\n";
        module_zorv_hybridda::seginfofile = "seg info; touch injected" + std::string(232, ' ');
    }
    const int passes[] = {0, 1, 9, 10, 12};
    for (int i : passes)
        module_tavren_passes::pass_snapshot(i);
    module_tavren_passes::pass_snapshot(1); // again: the directory exists already
    barrier();
    if (io()) {
        for (int i : passes) {
            const fs::path p = std::to_string(i);
            EXPECT_TRUE(fs::is_regular_file(p / "factor.nc")) << i;
            EXPECT_TRUE(fs::is_regular_file(p / "seg info; touch injected")) << i;
        }
        EXPECT_FALSE(fs::exists("injected"));
        EXPECT_FALSE(fs::exists("1/0"));
    }
    module_zorv_hybridda::seginfofile.assign(256, ' ');
}

TEST_F(Standalone, SnapshotOfAnEmptyDirectoryMakesAnEmptyPassDirectory) {
    module_tavren_passes::pass_snapshot(0);
    barrier();
    if (io()) {
        ASSERT_TRUE(fs::is_directory("0"));
        EXPECT_TRUE(fs::is_empty("0"));
    }
}

} // namespace
