/*
 * Runs module_namelist::read_rt_nlst on namelist files written to a scratch directory and compares
 * the record, the log and the stop messages. Most tests start from a fixture file, append settings
 * to one of its groups, write the result as hydro.namelist and call the reader on a record
 * prepared by SetUp. That record is input as well as output: the time step, the soil layers and
 * the interface flag come from the driver, and settings of the three groups are put beside them.
 * The process numbers are globals and file names are relative, so SetUp must run before anything
 * is written or read.
 */
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"

#include <gtest/gtest.h>
#include <mpi.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using module_namelist::nlst_rt_record;

// Copies the stream buffer whole, line ends included, because the edits below search for line
// breaks. A fixture that cannot be opened gives an empty text, which with_settings then refuses
// with an exception.
std::string fixture_text() {
    std::ifstream f(tavren::testing::fixture("hydro.namelist"));
    std::ostringstream os;
    os << f.rdbuf();
    return os.str();
}

// The fixture with extra settings placed last in a group (a later setting of
// a key replaces the earlier one).
std::string with_settings(std::string text, const std::string &group, const std::string &settings) {
    const auto g = text.find("&" + group);
    // A group ends at a slash that begins a line. Searching for the slash alone would stop at a
    // path such as ./DOMAIN/Fulldom.nc inside a value. If the group is not found, this search
    // starts past the end and finds nothing either.
    const auto close = text.find("\n/", g);
    if (g == std::string::npos || close == std::string::npos)
        throw std::logic_error(group);
    // close is the position of the line break, so the text goes in right after it and before the
    // slash. Empty settings add only a blank line, which lets a table row leave a group as it is.
    return text.insert(close + 1, settings + "\n");
}

// The line of DT and a routing step that a time-step stop follows (DT 3600).
std::string values(const char *label, float step) {
    std::string line = " ";
    // Formats the numbers with tavren::record, so the text follows its number format. The time
    // step is fixed at 3600, so this fits only runs that keep the step set in SetUp.
    line += tavren::record(label, 3600.0f, step);
    line += '\n';
    return line;
}

// The leading blank and the line end belong to the logged line, so the result can be joined
// directly to a line expected before it.
std::string fatal_line(const std::string &message) {
    return " The job is stopped due to the fatal error. " + message + "\n";
}

// Runs each test in its own empty working directory, with the messages
// captured, on the I/O process, with a record as the standalone driver
// leaves it before the namelist is read.
class ReadRtNlst : public ::testing::Test {
  protected:
    void SetUp() override {
        // First of all, because hydro.namelist, geo.nc and the restart directory are relative
        // names and must land in the scratch directory.
        dir_.enter();
        // Equal numbers make this process the I/O process. With a different my_id the time-step
        // tests are passed over, as OnlyTheIoProcessChecksTheTimeSteps shows.
        module_mpp_land::my_id = 0;
        module_mpp_land::io_id = 0;
        nlst_.NSOIL = 4;
        // Allocated by the driver before the call and indexed from 1. The depths are negative and
        // grow downwards, and they must come through the reader unchanged.
        nlst_.ZSOIL8.allocate(4);
        nlst_.ZSOIL8(1) = -0.1f;
        nlst_.ZSOIL8(2) = -0.4f;
        nlst_.ZSOIL8(3) = -1.0f;
        nlst_.ZSOIL8(4) = -2.0f;
        // In seconds. 3600 is a multiple of the fixture's sub-steps of 10 s and of its intervals
        // of 60 and 1440 minutes, so the fixture passes the time-step checks unless a row changes
        // one of them.
        nlst_.DT = 3600.0f;
        // 1 selects the standalone run, whose messages speak of TIMESTEP in namelist.tavren. 0
        // stands for a host-driven run, where the messages name DT itself.
        nlst_.tavrenFlag = 1;
    }
    void write(const std::string &text) { dir_.write("hydro.namelist", text); }

    tavren::testing::ScratchDir dir_;
    tavren::testing::CapturedMessages log_;
    // The reader writes into its argument, so tests that call it in a loop work on copies and keep
    // this one as the common starting state.
    nlst_rt_record nlst_;
};

TEST_F(ReadRtNlst, EveryKeyReachesItsField) {
    write(fixture_text());
    module_namelist::read_rt_nlst(nlst_);
    const nlst_rt_record &r = nlst_;
    // File names are held padded with blanks to 256 characters, so a plain literal would compare
    // unequal.
    auto name = [](const char *s) { return tavren::fit_text(s, 256); };
    // The driver's fields stay: NSOIL and ZSOIL8 of the file are discarded.
    EXPECT_EQ(r.NSOIL, 4);
    // The file's own soil layers would show here if they were taken over: both the extent and a
    // depth must still be the driver's.
    EXPECT_EQ(r.ZSOIL8.extent(1), 4);
    EXPECT_EQ(r.ZSOIL8(2), -0.4f);
    EXPECT_EQ(r.DT, 3600.0f);
    EXPECT_EQ(r.CHECKRIVER, 0);
    EXPECT_EQ(r.RESTART_FILE, name("HYDRO_RST.2015-06-01_00:00_DOMAIN1"));
    EXPECT_EQ(r.SPLIT_OUTPUT_COUNT, 1);
    EXPECT_EQ(r.IGRID, 1);
    // The domain number as text, one character made from IGRID for use in file names.
    EXPECT_EQ(r.hgrid, "1");
    EXPECT_EQ(r.GEO_STATIC_FLNM, name("./DOMAIN/geo_em.d01.nc"));
    EXPECT_EQ(r.OUT_DT, 60.0f);
    EXPECT_EQ(r.RST_DT, 1440.0f);
    EXPECT_EQ(r.RT_OPTION, 1);
    EXPECT_EQ(r.CHANRTSWCRT, 1);
    EXPECT_EQ(r.CHANNEL_OPTION, 3);
    EXPECT_EQ(r.SUBRTSWCRT, 1);
    EXPECT_EQ(r.OVRTSWCRT, 1);
    EXPECT_EQ(r.OVRTSWCRT0, 1);
    EXPECT_EQ(r.AGGFACTRT, 10);
    EXPECT_EQ(r.DTRT_TER, 10.0f);
    EXPECT_EQ(r.DTRT_CH, 10.0f);
    // Follows DTRT_CH rather than a setting of its own: when DTRT_CH is cut to 3600 in
    // DerivationRules, this becomes 3600 too.
    EXPECT_EQ(r.DTCT, 10.0f);
    EXPECT_EQ(r.DXRT, 100.0f);
    EXPECT_FALSE(r.GWSPINUP);
    EXPECT_TRUE(r.GWPREDIAG);
    EXPECT_EQ(r.GWPREDIAGINTERVAL, 10);
    EXPECT_EQ(r.GWIHSHIFT, 0.5f);
    EXPECT_EQ(r.GWBASESWCRT, 1);
    EXPECT_EQ(r.GWCHANCONDCONSTIN, 0.0001f);
    EXPECT_EQ(r.GWCHANCONDCONSTOUT, 0.0002f);
    EXPECT_EQ(r.ROUTE_LINK_F, name("./DOMAIN/Route_Link.nc"));
    EXPECT_EQ(r.ROUTE_LAKE_F, name("./DOMAIN/LAKEPARM.nc"));
    EXPECT_EQ(r.ROUTE_ORDER_F, name(""));
    EXPECT_EQ(r.GWBASMSKFIL, name("./DOMAIN/basn_msk.txt"));
    EXPECT_EQ(r.GEO_FINEGRID_FLNM, name("./DOMAIN/Fulldom.nc"));
    EXPECT_EQ(r.UDMAP_FILE, name("./DOMAIN/spatialweights.nc"));
    EXPECT_EQ(r.GWBUCKPARM_FILE, name("./DOMAIN/GWBUCKPARM.nc"));
    EXPECT_EQ(r.GW_RESTART, 1);
    EXPECT_EQ(r.SYS_CPL, 1);
    EXPECT_EQ(r.ORDER_TO_WRITE, 1);
    EXPECT_EQ(r.RST_TYP, 1);
    EXPECT_EQ(r.CHRTOUT_DOMAIN, 2);
    EXPECT_EQ(r.RTOUT_DOMAIN, 1);
    EXPECT_EQ(r.OUTPUT_GW, 1);
    EXPECT_EQ(r.OUTLAKE, 1);
    EXPECT_EQ(r.UDMP_OPT, 0);
    EXPECT_EQ(r.UNSTABLEFLAG, 1);
    EXPECT_EQ(r.TRAPCOEF, 0.1f);
    EXPECT_EQ(r.DOMAIN_MSK_OPT, 1);
    EXPECT_EQ(r.DABE, 1);
    EXPECT_EQ(r.CPLTIME, 3600.0f);
    EXPECT_EQ(r.FACTORIN, 1.0f);
    EXPECT_EQ(r.BASEFLOWFACTOR, 0.5f);
    EXPECT_EQ(r.MINSLOPE, 0.001f);
    EXPECT_EQ(r.MAXSLOPE, 4.0f);
    EXPECT_EQ(r.MINDTCT0, 0.5f);
    EXPECT_EQ(r.RETDEPRT0, 0.002f);
    EXPECT_EQ(r.SEGINFOFILE, name("seg_info.nc"));
    EXPECT_EQ(r.URBMINORD, 3);
    EXPECT_EQ(r.BANKWGHT, 0.25f);
    EXPECT_EQ(r.RIVER2LAND, 1);
    EXPECT_EQ(r.OVERFLOWRATE, 0.3f);
    // Derived by the reader. It is 0 in the CHANNEL_OPTION 4 rows below, even in those where
    // OVRTSWCRT ends as 1, so the two must not be taken for one another.
    EXPECT_EQ(r.rtFlag, 1);
    EXPECT_EQ(r.waveFlag, 0);
    // LAGCHECK_NLST is read and discarded.
    EXPECT_EQ(r.CHECKLAG, 0);
    EXPECT_EQ(r.WAITMAXTIME, 0);
    // Compared with a freshly made record, so the test asks only that the reader left the initial
    // value alone, whatever that value is.
    EXPECT_EQ(r.WAITDATE, nlst_rt_record{}.WAITDATE);
    EXPECT_EQ(r.LAGFLAGFILE, nlst_rt_record{}.LAGFLAGFILE);
    // The directory is a side effect of RST_BI_OUT 1 and must not appear for the plain fixture.
    EXPECT_FALSE(fs::exists("restart"));

    // The whole log is compared, so an added, dropped or reordered line fails. The line about
    // setting OVRTSWCRT to 1 appears although the fixture already gives 1: in a standalone run it
    // does not depend on the old value.
    EXPECT_EQ(log_.text(), " OVRTSWCRT0  1\n"
                           " nlst%NSOIL =  4\n"
                           " nlst%ZSOIL8 =  -0.1 -0.4 -1 -2\n"
                           " called from namelist, using tavren.exe interface. \n"
                           " set OVRTSWCRT  to be 1 ...... \n"
                           " check namelist, RTOUT_DOMAIN, OVRTSWCRT .. 1 1\n"
                           " finish reading namelist ... \n");
}

// One run of the reader on the fixture plus a few settings, so a row states only what differs from
// the fixture and checks only what that difference should change.
struct Case {
    const char *what;
    std::string hydro;    // settings added to HYDRO_NLIST
    std::string lndriver; // settings added to LNDRIVER_NLST
    int tavrenFlag;
    // Gets the record after the call and the log of this run alone. It runs in the scratch
    // directory, so it can also look for files the reader made.
    std::function<void(const nlst_rt_record &, const std::string &log)> check;
};

// The line end is part of the search, so a longer line that merely begins with the text does not
// count. The leading blank is added here and callers leave it out.
bool has_line(const std::string &log, const std::string &line) {
    return log.find(" " + line + "\n") != std::string::npos;
}

TEST_F(ReadRtNlst, DerivationRules) {
    const Case cases[] = {
        {"OVRTSWCRT 0 is kept in OVRTSWCRT0 and switched on", "OVRTSWCRT = 0", "", 1,
         [](const nlst_rt_record &r, const std::string &log) {
             EXPECT_EQ(r.OVRTSWCRT0, 0);
             EXPECT_EQ(r.OVRTSWCRT, 1);
             // The routing-grid output survives because the overland switch was raised to 1. In
             // the coupled row where that switch ends at 0 the output is cleared as well.
             EXPECT_EQ(r.RTOUT_DOMAIN, 1);
             EXPECT_TRUE(has_line(log, "OVRTSWCRT0  0"));
         }},
        {"TRAPCOEF 0 becomes 0.05", "TRAPCOEF = 0.0", "", 1,
         [](const nlst_rt_record &r, const std::string &) { EXPECT_EQ(r.TRAPCOEF, 0.05f); }},
        {"a negative TRAPCOEF stays", "TRAPCOEF = -1.5", "", 1,
         [](const nlst_rt_record &r, const std::string &) { EXPECT_EQ(r.TRAPCOEF, -1.5f); }},
        {"IGRID 7 is one digit", "IGRID = 7", "", 1,
         [](const nlst_rt_record &r, const std::string &) {
             // One character has room for 0 to 9 only, which is why 12 and -1 stop the run in the
             // fatal table.
             EXPECT_EQ(r.hgrid, "7");
             EXPECT_EQ(r.IGRID, 7);
         }},
        {"IGRID 0 is one digit", "IGRID = 0", "", 1,
         [](const nlst_rt_record &r, const std::string &) { EXPECT_EQ(r.hgrid, "0"); }},
        {"a blank RESTART_FILE forces RST_TYP 0", "RESTART_FILE = '   '", "", 1,
         [](const nlst_rt_record &r, const std::string &) {
             // There is nothing to restart from, so the fixture's RST_TYP of 1 is overruled. An
             // omitted RESTART_FILE reads as blanks and ends the same way.
             EXPECT_EQ(r.RST_TYP, 0);
             EXPECT_EQ(r.RESTART_FILE, std::string(256, ' '));
         }},
        {"DTRT_CH above DT is cut to DT", "DTRT_CH = 4000.0", "", 1,
         [](const nlst_rt_record &r, const std::string &log) {
             // The cut comes before the test for a whole number of sub-steps: 3600 / 4000 would
             // fail it, while 3600 / 3600 is 1 and passes. The logged pair still shows 4000, so it
             // is written before the value is replaced.
             EXPECT_EQ(r.DTRT_CH, 3600.0f);
             EXPECT_EQ(r.DTCT, 3600.0f);
             EXPECT_TRUE(has_line(log, tavren::record("nlst%DT,  DTRT_CH = ", 3600.0f, 4000.0f)));
             EXPECT_TRUE(has_line(log, "reset DTRT_CH=nlst%DT "));
         }},
        {"DTRT_TER above DT is cut to DT", "DTRT_TER = 7200", "", 1,
         [](const nlst_rt_record &r, const std::string &log) {
             EXPECT_EQ(r.DTRT_TER, 3600.0f);
             EXPECT_TRUE(has_line(log, tavren::record("nlst%DT,  DTRT_TER = ", 3600.0f, 7200.0f)));
             EXPECT_TRUE(has_line(log, "reset DTRT_TER=nlst%DT "));
         }},
        {"CHANNEL_OPTION 5 becomes 3 with UDMP_OPT -1", "CHANNEL_OPTION = 5\nUDMP_OPT = 1", "", 1,
         [](const nlst_rt_record &r, const std::string &) {
             // After reading, option 5 looks like option 3, and UDMP_OPT -1 is what tells the two
             // apart. The 1 given in the file is overwritten.
             EXPECT_EQ(r.CHANNEL_OPTION, 3);
             EXPECT_EQ(r.UDMP_OPT, -1);
         }},
        {"CHANNEL_OPTION 4, standalone", "CHANNEL_OPTION = 4", "", 1,
         [](const nlst_rt_record &r, const std::string &log) {
             EXPECT_EQ(r.CHANRTSWCRT, 0);
             EXPECT_EQ(r.SUBRTSWCRT, 0);
             // The log line says that all three switches are set to 0, but the standalone run then
             // raises this one to 1. The order matters: the other two stay 0 and the routing-grid
             // output keeps its 1.
             EXPECT_EQ(r.OVRTSWCRT, 1);
             EXPECT_EQ(r.RTOUT_DOMAIN, 1);
             EXPECT_EQ(r.rtFlag, 0);
             EXPECT_TRUE(has_line(log, "set CHANRTSWCRT, OVRTSWCRT , SUBRTSWCRT all to be 0."));
         }},
        // No routing model runs, so no routing grid is read.
        {"AGGFACTRT 0 with the routing model off", "CHANNEL_OPTION = 4\nAGGFACTRT = 0", "", 1,
         [](const nlst_rt_record &r, const std::string &) {
             // With rtFlag 0 the zero is accepted and kept, whereas the same AGGFACTRT stops the
             // run in the fatal table, where routing is on.
             EXPECT_EQ(r.rtFlag, 0);
             EXPECT_EQ(r.AGGFACTRT, 0);
         }},
        {"CHANNEL_OPTION 4, SYS_CPL 1", "CHANNEL_OPTION = 4\nSYS_CPL = 1", "", 0,
         [](const nlst_rt_record &r, const std::string &log) {
             // Here nothing raises the switch again, since the run is not standalone, so it stays
             // 0 and takes RTOUT_DOMAIN down with it.
             EXPECT_EQ(r.OVRTSWCRT, 0);
             EXPECT_EQ(r.RTOUT_DOMAIN, 0);
             EXPECT_EQ(r.rtFlag, 0);
             EXPECT_TRUE(has_line(log, "called from namelist, using zom_hydro.exe interface. "));
             EXPECT_TRUE(has_line(log, "no overland routing, set RTOUT_DOMAIN=0"));
             EXPECT_TRUE(has_line(log, "check namelist, RTOUT_DOMAIN, OVRTSWCRT .. 0 0"));
         }},
        {"CHANNEL_OPTION 4, SYS_CPL 1, OUTSTATIC 1",
         "CHANNEL_OPTION = 4\nSYS_CPL = 1\nOUTSTATIC = 1", "", 0,
         [](const nlst_rt_record &r, const std::string &log) {
             // OUTSTATIC 1 brings the overland switch back to 1, yet the routing-grid output stays
             // off and rtFlag stays 0. A 1 here therefore does not mean that the routing model
             // runs.
             EXPECT_EQ(r.OVRTSWCRT, 1);
             EXPECT_EQ(r.RTOUT_DOMAIN, 0);
             EXPECT_EQ(r.DABE, 0);
             EXPECT_EQ(r.rtFlag, 0);
             EXPECT_TRUE(has_line(log, "outStatic is 1, force dabe to be zero ..... "));
         }},
        {"a coupled run that is not SYS_CPL 1", "SYS_CPL = 0", "", 0,
         [](const nlst_rt_record &r, const std::string &log) {
             // Without the standalone flag and without SYS_CPL 1 the fixture's switches stand as
             // given, and the log must not claim that one was changed.
             EXPECT_EQ(r.rtFlag, 1);
             EXPECT_TRUE(has_line(log, "called from namelist, using fully coupled interface. "));
             EXPECT_FALSE(has_line(log, "set OVRTSWCRT  to be 1 ...... "));
         }},
        {"OUTSTATIC 1 clears OVERBANK 2 before the stream geometry test", "OUTSTATIC = 1",
         "OVERBANK = 2", 1,
         [](const nlst_rt_record &r, const std::string &) {
             // OVERBANK 2 without a stream geometry file is a fatal stop, and this row names no
             // such file. The run gets through only because the value is cleared before the file
             // is looked for.
             EXPECT_EQ(r.OVERBANK, 0);
             EXPECT_EQ(r.DABE, 0);
         }},
        {"BWOPTION without a stream geometry file becomes 0", "",
         "BWOPTION = 1\nSTREAMGEOFILE = 'none.nc'", 1,
         [](const nlst_rt_record &r, const std::string &log) {
             // A missing file only costs this option, with a warning. OVERBANK 2 in the same
             // situation ends the run instead.
             EXPECT_EQ(r.BWOPTION, 0);
             EXPECT_EQ(r.STREAMGEOFILE, tavren::fit_text("none.nc", 256));
             EXPECT_TRUE(
                 has_line(log, "Warning:  streamGeoFile does not exist. Rest bwOption to be 0 "));
         }},
        {"OVERBANK 2 with a stream geometry file sets BWOPTION 1", "",
         "OVERBANK = 2\nBWOPTION = 0\nSTREAMGEOFILE = 'geo.nc'", 1,
         [](const nlst_rt_record &r, const std::string &log) {
             // OVERBANK 2 needs this option, so the 0 in the file is overruled. The row reaches
             // that point only because the loop below creates geo.nc.
             EXPECT_EQ(r.BWOPTION, 1);
             EXPECT_EQ(r.OVERBANK, 2);
             EXPECT_TRUE(has_line(log, "Warning: reset bwOption to be 1 ... "));
         }},
        {"channel routing limits not above 0 take their defaults",
         "MINSLOPE = -1\nMAXSLOPE = 0\nMINDTCT0 = 0.0", "", 1,
         [](const nlst_rt_record &r, const std::string &) {
             // -1, 0 and 0.0 are replaced alike, so an omitted key, which reads as zero, also ends
             // with these defaults. TRAPCOEF differs: there only 0 is replaced and -1.5 stays.
             EXPECT_EQ(r.MINSLOPE, 0.002f);
             EXPECT_EQ(r.MAXSLOPE, 5.0f);
             EXPECT_EQ(r.MINDTCT0, 0.2f);
         }},
        {"RST_BI_OUT 1 makes the restart directory", "RST_BI_OUT = 1", "", 1,
         [](const nlst_rt_record &r, const std::string &) {
             EXPECT_EQ(r.RST_BI_OUT, 1);
             EXPECT_TRUE(fs::is_directory("restart"));
         }},
    };
    const std::string base = fixture_text();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so a directory found afterwards was made by that row's call.
        fs::remove_all("restart");
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the reader looks for it. One byte is enough, since these rows depend only on whether the
        // file exists.
        std::ofstream("geo.nc") << "x";
        write(with_settings(with_settings(base, "HYDRO_NLIST", c.hydro), "LNDRIVER_NLST",
                            c.lndriver));
        // A copy for each row: otherwise values derived for one row, such as a cut sub-step, would
        // be the starting state of the next.
        nlst_rt_record r = nlst_;
        r.tavrenFlag = c.tavrenFlag;
        // Emptied after the setup and before the call, so the checks for a missing line cannot
        // trip over an earlier row.
        log_.os.str("");
        module_namelist::read_rt_nlst(r);
        c.check(r, log_.text());
    }
}

TEST_F(ReadRtNlst, KeysTheFileOmitsAreZeroOrBlank) {
    // OUT_DT and DXRT have no default and must be given, and so has
    // AGGFACTRT when routing is on.
    write("&HYDRO_NLIST DTRT_TER = 10, DTRT_CH = 10, OUT_DT = 60, DXRT = 100, AGGFACTRT = 1 /\n"
          "&LAGCHECK_NLST /\n&LNDRIVER_NLST /\n");
    nlst_.CHANRTSWCRT = 1; // the driver's placeholder, replaced by the file's (absent) key
    module_namelist::read_rt_nlst(nlst_);
    EXPECT_EQ(nlst_.CHANRTSWCRT, 0);
    EXPECT_EQ(nlst_.RESTART_FILE, std::string(256, ' '));
    EXPECT_EQ(nlst_.SEGINFOFILE, std::string(256, ' '));
    // Follows from the blank RESTART_FILE, not only from the missing key.
    EXPECT_EQ(nlst_.RST_TYP, 0);
    // An omitted key reads as zero and then takes the same way as a written 0, which gives 0.05.
    EXPECT_EQ(nlst_.TRAPCOEF, 0.05f);
    EXPECT_EQ(nlst_.OVRTSWCRT0, 0);
    EXPECT_EQ(nlst_.OVRTSWCRT, 1);
    EXPECT_EQ(nlst_.hgrid, "0");
    // Still 1 although no routing switch was given, which is why AGGFACTRT cannot be left out of
    // this file.
    EXPECT_EQ(nlst_.rtFlag, 1);
}

TEST_F(ReadRtNlst, GroupsMayStandInAnyOrder) {
    const std::string t = fixture_text();
    // The cut below relies on the fixture's order: HYDRO_NLIST stands first, so the text between
    // the two positions is that group alone, and the text from the second position holds the other
    // groups.
    const auto h = t.find("&HYDRO_NLIST"), l = t.find("&LAGCHECK_NLST");
    // LAGCHECK and LNDRIVER first, then HYDRO_NLIST.
    write(t.substr(l) + "\n" + t.substr(h, l - h));
    module_namelist::read_rt_nlst(nlst_);
    EXPECT_EQ(nlst_.AGGFACTRT, 10);
    EXPECT_EQ(nlst_.OVERFLOWRATE, 0.3f);
}

TEST_F(ReadRtNlst, OnlyTheIoProcessChecksTheTimeSteps) {
    // Differs from io_id, so this process counts as one that is not the I/O process.
    module_mpp_land::my_id = 1;
    write(with_settings(fixture_text(), "HYDRO_NLIST", "DTRT_TER = 7\nDTRT_CH = 4000"));
    module_namelist::read_rt_nlst(nlst_);
    // 3600 is no multiple of 7, which stops the I/O process with a message. Here the value passes
    // and stays as given, so the reader depends on the I/O process to stop the whole run.
    EXPECT_EQ(nlst_.DTRT_TER, 7.0f);
    EXPECT_EQ(nlst_.DTRT_CH, 3600.0f); // the cut is made on every process
    // The lines that show DT beside a sub-step belong to the same checks and must be absent too,
    // even for the sub-step that was cut.
    EXPECT_EQ(log_.text().find("nlst%DT"), std::string::npos);
}

struct Fatal {
    const char *what;
    std::string text; // the whole hydro.namelist; empty: no file
    int tavrenFlag;
    // The beginning of the stop message. For errors found while parsing, the reader adds its
    // reason after it, so the table leaves that part to the test that follows.
    std::string message;
    // Empty by default, so rows that expect no particular line before the stop can leave it out.
    std::string before = {}; // a line the stop follows
};

TEST_F(ReadRtNlst, FatalPathsEndWithTheirMessages) {
    const std::string base = fixture_text();
    auto hydro = [&](const std::string &s) { return with_settings(base, "HYDRO_NLIST", s); };
    // Removes one line of the fixture. The match begins at the line break before the key, so the
    // search for the next break starts one further on, and what is erased is that first break and
    // the line itself. The key must be written with one blank before it and around the equals
    // sign; if it is not found, erase throws.
    auto drop = [&](const std::string &key) {
        std::string t = base;
        const auto at = t.find("\n " + key + " = ");
        return t.erase(at, t.find('\n', at + 1) - at);
    };
    // The length counts the ampersand as well as the name. The group keeps its contents under a
    // name the reader does not look for, so what is tested is a missing group in a file that is
    // otherwise intact.
    auto rename = [&](const std::string &group) {
        std::string t = base;
        return t.replace(t.find("&" + group), group.size() + 1, "&OLD_" + group);
    };
    // These three tell which group failed. An error in a later group also shows that the earlier
    // ones were read without a stop.
    const std::string e_hydro = "HYDRO_nlst namelist error in HYDRO_nlist";
    const std::string e_lag = "HYDRO_nlst namelist error in LAGCHECK_nlst";
    const std::string e_lnd = "lndRiver_nlst namelist error in lndRiver_nlst";
    // Intervals are in minutes and steps in seconds: OUT_DT 45 is 2700 s, three quarters of a step
    // of 3600 s, and RST_DT 90 is 5400 s, one and a half steps. A sub-step of 7 s goes about 514.3
    // times into 3600. An omitted key reads as zero but has a message of its own: compare the rows
    // that drop OUT_DT, DXRT, AGGFACTRT or DTRT_CH with those that set them to 0.
    const Fatal cases[] = {
        {"no hydro.namelist", "", 1, e_hydro},
        {"no HYDRO_NLIST group", rename("HYDRO_NLIST"), 1, e_hydro},
        {"unknown key in HYDRO_NLIST", hydro("CHANNEL_OPTIONS = 3"), 1, e_hydro},
        {"malformed value in HYDRO_NLIST", hydro("IGRID = 1.5"), 1, e_hydro},
        {"text without quotes in HYDRO_NLIST", hydro("RESTART_FILE = rst.nc"), 1, e_hydro},
        {"HYDRO_NLIST not closed", base.substr(0, base.find("\n/\n")), 1, e_hydro},
        {"no LAGCHECK_NLST group", rename("LAGCHECK_NLST"), 1, e_lag},
        {"malformed value in LAGCHECK_NLST",
         with_settings(base, "LAGCHECK_NLST", "WAITMAXTIME = 'ten'"), 1, e_lag},
        {"no LNDRIVER_NLST group", rename("LNDRIVER_NLST"), 1, e_lnd},
        {"unknown key in LNDRIVER_NLST", with_settings(base, "LNDRIVER_NLST", "BANKWIDTH = 2"), 1,
         e_lnd},
        {"OVERBANK 2 without a stream geometry file",
         with_settings(base, "LNDRIVER_NLST", "OVERBANK = 2"), 1,
         "Error:  streamGeoFile does not exist. Please rest overbank from hydro.namelist. "
         "(STREAMGEOFILE = '' in hydro.namelist, group LNDRIVER_NLST)"},
        {"OVERBANK 2 with CHANNEL_OPTION 5",
         with_settings(hydro("CHANNEL_OPTION = 5"), "LNDRIVER_NLST",
                       "OVERBANK = 2\nSTREAMGEOFILE = 'geo.nc'"),
         1, "Error: no overbank = 2 for channel_option = 5"},
        // The messages name the keys the user wrote: TIMESTEP stands for DT
        // in the standalone run.
        {"DT 3600 with DTRT_TER 7", hydro("DTRT_TER = 7"), 1,
         "module_namelist: DT not a multiple of DTRT_TER: TIMESTEP = 3600 in namelist.tavren, "
         "DTRT_TER = 7 in hydro.namelist",
         values("nlst%DT,  DTRT_TER = ", 7.0f)},
        {"DT 3600 with DTRT_CH 7", hydro("DTRT_CH = 7"), 1,
         "module_namelist: DT not a multiple of DTRT_CH: TIMESTEP = 3600 in namelist.tavren, "
         "DTRT_CH = 7 in hydro.namelist",
         values("nlst%DT,  DTRT_CH = ", 7.0f)},
        {"DT 3600 with DTRT_CH 7, host-driven", hydro("DTRT_CH = 7"), 0,
         "module_namelist: DT not a multiple of DTRT_CH: the model time step DT = 3600 s, "
         "DTRT_CH = 7 in hydro.namelist"},
        // Keys without a default, and settings that make no sense.
        {"no OUT_DT", drop("OUT_DT"), 1,
         "hydro.namelist gives no OUT_DT: the key has no default and the run cannot do without "
         "it"},
        {"no DXRT", drop("DXRT"), 1,
         "hydro.namelist gives no DXRT: the key has no default and the run cannot do without it"},
        {"OUT_DT 0", hydro("OUT_DT = 0"), 1,
         "OUT_DT = 0 in hydro.namelist: the output interval (minutes) must be positive"},
        {"OUT_DT 45 with DT 3600", hydro("OUT_DT = 45"), 1,
         "OUT_DT = 45 in hydro.namelist: the output interval is not a whole number of model steps "
         "(TIMESTEP = 3600 in namelist.tavren): no output after the first would fall on a step"},
        {"RST_DT 90 with DT 3600", hydro("RST_DT = 90"), 1,
         "RST_DT = 90 in hydro.namelist: the restart interval is not a whole number of model "
         "steps (TIMESTEP = 3600 in namelist.tavren): no restart would ever fall on a step"},
        {"DXRT 0", hydro("DXRT = 0"), 1,
         "DXRT = 0 in hydro.namelist: the routing-cell size must be positive"},
        // A negative DXRT selects cell distances from the coordinates, which
        // the system does not offer: the message says so and why.
        {"DXRT negative", hydro("DXRT = -1"), 1,
         "DXRT = -1 in hydro.namelist: the routing-cell size must be positive; cell distances "
         "from the grids' latitudes and longitudes, which a negative DXRT selects, are not "
         "supported by this system, because the groundwater buckets, the two-dimensional "
         "aquifer, the disaggregation and several outputs take DXRT as the cell size"},
        {"AGGFACTRT 0", hydro("AGGFACTRT = 0"), 1,
         "AGGFACTRT = 0 in hydro.namelist: the number of routing cells per land cell in each "
         "direction must be 1 or more"},
        {"negative AGGFACTRT", hydro("AGGFACTRT = -2"), 1,
         "AGGFACTRT = -2 in hydro.namelist: the number of routing cells per land cell in each "
         "direction must be 1 or more"},
        {"no AGGFACTRT with routing on", drop("AGGFACTRT"), 1,
         "AGGFACTRT = 0 in hydro.namelist: the key is not given, and routing needs the number of "
         "routing cells per land cell in each direction, 1 or more"},
        {"IGRID 12", hydro("IGRID = 12"), 1,
         "IGRID = 12 in hydro.namelist: the domain number of the file names is one digit, 0 to 9"},
        {"IGRID -1", hydro("IGRID = -1"), 1,
         "IGRID = -1 in hydro.namelist: the domain number of the file names is one digit, 0 to 9"},
        {"CHRTOUT_DOMAIN 4", hydro("CHRTOUT_DOMAIN = 4"), 1,
         "CHRTOUT_DOMAIN = 4 in hydro.namelist: the channel point output is 0 (off), 1, 2 or 3"},
        {"OUTLAKE 3", hydro("OUTLAKE = 3"), 1,
         "OUTLAKE = 3 in hydro.namelist: the lake output is 0 (off), 1 or 2"},
        {"OVRTSWCRT 2", hydro("OVRTSWCRT = 2"), 1,
         "OVRTSWCRT = 2 in hydro.namelist: overland routing is 0 (off) or 1 (on)"},
        {"CHANNEL_OPTION 0 with channel routing", hydro("CHANNEL_OPTION = 0"), 1,
         "CHANNEL_OPTION = 0 in hydro.namelist: channel routing is 1 (Muskingum), 2 "
         "(Muskingum-Cunge) or 3 (diffusive wave on the grid), or 5 (Muskingum-Cunge on the "
         "grid)"},
        {"CHRTOUT_GRID 1 on a reach network",
         hydro("UDMP_OPT = 1\nCHANNEL_OPTION = 2\nCHRTOUT_GRID = 1"), 1,
         "CHRTOUT_GRID = 1 with UDMP_OPT = 1 in hydro.namelist: the channel grid output needs a "
         "grid channel network, and UDMP_OPT 1 routes reaches"},
        {"CHRTOUT_DOMAIN 1 on a reach network", hydro("CHANNEL_OPTION = 1\nCHRTOUT_DOMAIN = 1"), 1,
         "CHRTOUT_DOMAIN = 1 with CHANNEL_OPTION = 1 in hydro.namelist: the station layout of "
         "the channel points writes the nodes of a grid channel network, and CHANNEL_OPTION 1 "
         "and 2 route reaches (their channel point output is CHRTOUT_DOMAIN 2 or 3)"},
        {"DABE 2", hydro("DABE = 2"), 1,
         "DABE = 2 in hydro.namelist: the streamflow assimilation is 0 (off) or 1 (on)"},
        {"OUTSTATIC 1 on a reach network", hydro("OUTSTATIC = 1\nCHANNEL_OPTION = 2"), 1,
         "OUTSTATIC = 1 with CHANNEL_OPTION = 2 in hydro.namelist: the static-data files "
         "describe the nodes of a grid channel network (CHANNEL_OPTION 3), and CHANNEL_OPTION 1 "
         "and 2 route reaches"},
        {"DTRT_TER below one second", hydro("DTRT_TER = 0.5"), 1,
         "DTRT_TER = 0.5 in hydro.namelist: the routing sub-step must be at least one second",
         values("nlst%DT,  DTRT_TER = ", 0.5f)},
        {"DTRT_CH of 0", hydro("DTRT_CH = 0"), 1,
         "DTRT_CH = 0 in hydro.namelist: the routing sub-step must be at least one second"},
        {"negative DTRT_CH", hydro("DTRT_CH = -60"), 1,
         "DTRT_CH = -60 in hydro.namelist: the routing sub-step must be at least one second"},
        {"no DTRT_CH", drop("DTRT_CH"), 1,
         "hydro.namelist gives no DTRT_CH: the routing sub-step (seconds) has no default and "
         "must be at least one second"},
        // Switches of which only some values mean anything.
        {"CHRTOUT_GRID 2", hydro("CHRTOUT_GRID = 2"), 1,
         "CHRTOUT_GRID = 2 in hydro.namelist: the channel grid output is 0 (off) or 1 (on)"},
        {"LSMOUT_DOMAIN -1", hydro("LSMOUT_DOMAIN = -1"), 1,
         "LSMOUT_DOMAIN = -1 in hydro.namelist: the land-grid output is 0 (off) or 1 (on)"},
        {"RTOUT_DOMAIN 2", hydro("RTOUT_DOMAIN = 2"), 1,
         "RTOUT_DOMAIN = 2 in hydro.namelist: the routing-grid output is 0 (off) or 1 (on)"},
        {"OUTPUT_GW 3", hydro("OUTPUT_GW = 3"), 1,
         "OUTPUT_GW = 3 in hydro.namelist: the groundwater output is 0 (off), 1 or 2"},
    };
    for (const Fatal &c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, so the row with an empty text really runs without a file instead of
        // finding the previous row's.
        fs::remove("hydro.namelist");
        // Needed by the row that names geo.nc: with the file present, the clash of OVERBANK 2 with
        // CHANNEL_OPTION 5 is what stops it, not a missing file.
        std::ofstream("geo.nc") << "x";
        if (!c.text.empty())
            write(c.text);
        nlst_rt_record r = nlst_;
        r.tavrenFlag = c.tavrenFlag;
        log_.os.str("");
        // A namelist read error's stop line goes on with the reader's reason.
        const std::string stop =
            tavren::testing::expect_stop([&] { module_namelist::read_rt_nlst(r); });
        // A search backwards from position 0 can only match at the start, so this asks whether the
        // stop begins with the expected message.
        EXPECT_EQ(stop.rfind(c.message, 0), 0u) << stop;
        const std::string log = log_.text();
        // Uses the complete stop text, added reason included, and requires the expected earlier
        // line to come directly before it.
        EXPECT_NE(log.find(c.before + fatal_line(stop)), std::string::npos) << log;
        // A successful read logs this as its last line, so its absence shows that the stop ended
        // the call.
        EXPECT_EQ(log.find("finish reading namelist"), std::string::npos);
    }
}

TEST_F(ReadRtNlst, ANamelistErrorNamesItsReasonBeforeTheStop) {
    // The reader's reason, with the key and the value at fault, is the line
    // right before the stop's lines.
    const std::string base = fixture_text();
    // The reason is given in full and the message only up to the point where the reason is added.
    // The test joins the two with a colon to get the logged stop line.
    const struct {
        std::string text, reason, message;
    } cases[] = {
        {with_settings(base, "HYDRO_NLIST", "IGRID = 1.5"),
         "namelist group HYDRO_NLIST: bad value for IGRID: 1.5",
         "HYDRO_nlst namelist error in HYDRO_nlist"},
        // No setting means a NaN: it is refused as it is read.
        {with_settings(base, "HYDRO_NLIST", "DTRT_TER = NaN"),
         "namelist group HYDRO_NLIST: bad value for DTRT_TER: NaN",
         "HYDRO_nlst namelist error in HYDRO_nlist"},
        {with_settings(base, "HYDRO_NLIST", "CHANNEL_OPTIONS = 3"),
         "namelist group HYDRO_NLIST: unknown key CHANNEL_OPTIONS",
         "HYDRO_nlst namelist error in HYDRO_nlist"},
        {with_settings(base, "LAGCHECK_NLST", "WAITMAXTIME = 'ten'"),
         "namelist group LAGCHECK_NLST: quoted text for WAITMAXTIME: ten",
         "HYDRO_nlst namelist error in LAGCHECK_nlst"},
        {"", "cannot open namelist file hydro.namelist",
         "HYDRO_nlst namelist error in HYDRO_nlist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        fs::remove("hydro.namelist");
        if (!c.text.empty())
            write(c.text);
        nlst_rt_record r = nlst_;
        log_.os.str("");
        // While this object lives a stop throws FatalStop instead of ending the program, which the
        // next statement relies on. It is made inside the loop, so each row has its own.
        tavren::ThrowOnStop hook;
        EXPECT_THROW(module_namelist::read_rt_nlst(r), tavren::FatalStop);
        // Looks for both lines as one piece of text, so the reason must stand directly before the
        // stop and be repeated inside it.
        EXPECT_NE(log_.text().find(
                      " " + c.reason + "\n" +
                      fatal_line(std::string(tavren::trim_trailing(c.message)) + ": " + c.reason)),
                  std::string::npos)
            << log_.text();
    }
}

TEST_F(ReadRtNlst, EveryProcessTakesTheIoProcessesLookForTheStreamGeometryFile) {
    // Each process runs in its own directory; only one of them holds the
    // stream geometry file. Every process must end with the record the I/O
    // process's answer gives, wherever the file is.
    // The real rank: SetUp makes every process its own I/O process.
    int rank = 0;
    // Without this each process would keep my_id 0 from SetUp and decide from its own directory,
    // and the test could not tell a shared answer from a local one.
    MPI_Comm_rank(module_cpl_land::hydro_comm_world, &rank);
    module_mpp_land::io_id = 0;
    module_mpp_land::my_id = rank;
    // BWOPTION falls to 0 when no file is found, which makes it the visible sign of the answer.
    // OVERBANK is 1 because 2 would stop the run in the pass where the I/O process has no file.
    const std::string text = with_settings(fixture_text(), "LNDRIVER_NLST",
                                           "OVERBANK = 1\nBWOPTION = 1\nSTREAMGEOFILE = 'geo.nc'");
    // The second pass puts the file where only the last process could see it. With a single
    // process both passes are the same and expect 1.
    for (const int holder : {0, module_mpp_land::numprocs - 1}) {
        SCOPED_TRACE("the file is on process " + std::to_string(holder));
        write(text);
        // Takes away the file of the previous pass, so there is one holder at a time.
        fs::remove("geo.nc");
        if (rank == holder)
            std::ofstream("geo.nc") << "x";
        nlst_rt_record r = nlst_;
        // Each process makes this call in both passes, whether or not it holds the file, because
        // the answer of the I/O process has to reach all of them.
        module_namelist::read_rt_nlst(r);
        // The same on each rank: 1 when process 0 holds the file, and 0 otherwise, even on the
        // process that does hold it.
        EXPECT_EQ(r.BWOPTION, holder == 0 ? 1 : 0);
    }
    // The number is global and outlives the test, so it is put back to the value the other tests
    // use.
    module_mpp_land::my_id = 0;
}

TEST_F(ReadRtNlst, DtTenWithDtrtTerTwoAndAHalfStops) {
    // 10 / 2.5 = 4, but the truncated quotient 10 / 2 is 5.
    nlst_.DT = 10.0f;
    // A test for a whole quotient alone would accept 2.5, so this pair guards the stricter rule
    // that the count must also hold with the sub-step cut to whole seconds. DTRT_CH is 5, which
    // divides 10 evenly, so it gives no second reason to stop.
    write(with_settings(fixture_text(), "HYDRO_NLIST", "DTRT_TER = 2.5\nDTRT_CH = 5"));
    tavren::testing::expect_stop([&] { module_namelist::read_rt_nlst(nlst_); });
    EXPECT_NE(log_.text().find(fatal_line("module_namelist: DT not a multiple of DTRT_TER: "
                                          "TIMESTEP = 10 in namelist.tavren, DTRT_TER = 2.5 in "
                                          "hydro.namelist")),
              std::string::npos)
        << log_.text();
}

// Output and restart files are named to the minute: intervals between files
// of one kind that are no whole number of minutes are refused (files of one
// minute would overwrite each other, 30 s apart), while output times closer
// than a minute that share files (SPLIT_OUTPUT_COUNT 120 of 30 s: one file
// every hour) are kept. The fixture writes the routing grid, channel points
// and lakes, each SPLIT_OUTPUT_COUNT output times to a file.
TEST_F(ReadRtNlst, FilesOfOneKindMustLieWholeMinutesApart) {
    // Shared beginnings of the messages. The rows append only the part that tells which setting
    // writes the files and how far apart they fall.
    const std::string names = "the file names carry the date to the minute, so ";
    const std::string files = names + "files of one kind must lie a whole number of minutes apart";
    const std::string restarts = names + "restarts must lie a whole number of minutes apart";
    // OUT_DT 0.5 is 30 s. Three output times to a file put files 90 s apart, still no whole
    // minute. LSMOUT_DOMAIN, CHRTOUT_GRID and CHRTOUT_DOMAIN 3 start a file at each output time,
    // so a large SPLIT_OUTPUT_COUNT does not help them. RST_DT 0.25 is 15 s, shorter than a step
    // of 30 s, so a restart falls on each step; with steps of 120 s the same setting is accepted.
    const struct {
        float dt;
        std::string settings, message; // empty message: accepted
    } cases[] = {
        {30.0f, "OUT_DT = 0.5",
         "OUT_DT = 0.5 in hydro.namelist: " + files +
             ", and RTOUT_DOMAIN = 1 with SPLIT_OUTPUT_COUNT = 1 writes a file at every output "
             "time, 30 s apart"},
        {30.0f, "OUT_DT = 1.5",
         "OUT_DT = 1.5 in hydro.namelist: " + files +
             ", and RTOUT_DOMAIN = 1 with SPLIT_OUTPUT_COUNT = 1 writes a file at every output "
             "time, 90 s apart"},
        {30.0f, "OUT_DT = 0.5\nSPLIT_OUTPUT_COUNT = 3",
         "OUT_DT = 0.5 in hydro.namelist: " + files +
             ", and RTOUT_DOMAIN = 1 with SPLIT_OUTPUT_COUNT = 3 starts a file every 3 output "
             "times, 90 s apart"},
        {30.0f, "OUT_DT = 0.5\nSPLIT_OUTPUT_COUNT = 120\nLSMOUT_DOMAIN = 1",
         "OUT_DT = 0.5 in hydro.namelist: " + files +
             ", and LSMOUT_DOMAIN = 1 writes a file at every output time, 30 s apart"},
        {30.0f, "OUT_DT = 0.5\nSPLIT_OUTPUT_COUNT = 120\nCHRTOUT_GRID = 1",
         "OUT_DT = 0.5 in hydro.namelist: " + files +
             ", and CHRTOUT_GRID = 1 writes a file at every output time, 30 s apart"},
        {30.0f, "OUT_DT = 0.5\nSPLIT_OUTPUT_COUNT = 120\nCHRTOUT_DOMAIN = 3",
         "OUT_DT = 0.5 in hydro.namelist: " + files +
             ", and CHRTOUT_DOMAIN = 3 writes a file at every output time, 30 s apart"},
        {30.0f, "OUT_DT = 0.5\nSPLIT_OUTPUT_COUNT = 120\nRTOUT_DOMAIN = 0\nOUTLAKE = 2", ""},
        {30.0f, "OUT_DT = 0.5\nSPLIT_OUTPUT_COUNT = 120\nGWBASESWCRT = 3\nOUTPUT_GW = 1", ""},
        {30.0f, "OUT_DT = 0.5\nSPLIT_OUTPUT_COUNT = 0\nOUTLAKE = 2", ""},
        {30.0f, "RST_DT = 0.5",
         "RST_DT = 0.5 in hydro.namelist: " + restarts + ", and they would lie 30 s apart"},
        {30.0f, "RST_DT = 1.5",
         "RST_DT = 1.5 in hydro.namelist: " + restarts + ", and they would lie 90 s apart"},
        {30.0f, "RST_DT = 0.25",
         "RST_DT = 0.25 in hydro.namelist: " + restarts +
             ", and a restart at every model step (TIMESTEP = 30 in namelist.tavren) puts them "
             "30 s apart"},
        {30.0f, "GWBASESWCRT = 1\nOUTPUT_GW = 2",
         "OUTPUT_GW = 2 with GWBASESWCRT = 1 in hydro.namelist: " + files +
             ", and the bucket file is written at every model step (TIMESTEP = 30 in "
             "namelist.tavren)"},
        {60.0f, "GWBASESWCRT = 2\nOUTPUT_GW = 2", ""},
        {120.0f, "RST_DT = 0.25", ""}, // a restart every step, two minutes apart
        {30.0f, "RST_DT = -1.0", ""},  // monthly
        {30.0f, "OUT_DT = 2.0\nRST_DT = 1.0", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        write(with_settings(fixture_text(), "HYDRO_NLIST", c.settings));
        nlst_rt_record r = nlst_;
        // Steps of 30, 60 and 120 s are all multiples of the fixture's sub-steps of 10 s, so the
        // checks on sub-steps pass and only the intervals decide.
        r.DT = c.dt;
        log_.os.str("");
        if (c.message.empty()) {
            // Lets an unexpected stop surface as an exception that fails this row, so the
            // remaining rows still run.
            tavren::ThrowOnStop hook;
            EXPECT_NO_THROW(module_namelist::read_rt_nlst(r));
        } else {
            const std::string stop =
                tavren::testing::expect_stop([&] { module_namelist::read_rt_nlst(r); });
            // Compared in full, unlike the parsing errors, because these stops carry no added
            // reason.
            EXPECT_EQ(stop, c.message);
        }
    }
}

TEST_F(ReadRtNlst, ARoutingStepLongerThanDtIsCutWithAWarningOnStandardOutput) {
    // Above DT, so the value is cut to 3600 and the run goes on: one sub-step per model step. The
    // log of the cut is tested in DerivationRules.
    write(with_settings(fixture_text(), "HYDRO_NLIST", "DTRT_CH = 4000"));
    ::testing::internal::CaptureStdout();
    module_namelist::read_rt_nlst(nlst_);
    // Ends the capture as well as returning the text, so it must come before the comparisons. The
    // warning is looked for here and not in log_, as it goes to standard output.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(nlst_.DTRT_CH, 3600.0f);
    EXPECT_NE(out.find(" Warning: DTRT_CH = 4000 in hydro.namelist is longer than the model step "
                       "(TIMESTEP = 3600 in namelist.tavren): DTRT_CH is set to 3600 s\n"),
              std::string::npos)
        << out;
}

TEST(NlstRt, FiveRecordsFromOneWithTheirInitialValues) {
    using module_namelist::nlst_rt;
    EXPECT_EQ(nlst_rt.lbound(1), 1);
    EXPECT_EQ(nlst_rt.ubound(1), 5);
    // The last of the five, so the initial values are shown to hold beyond the first record.
    const nlst_rt_record &r = nlst_rt(5);
    EXPECT_EQ(r.olddate, "123456             ");
    EXPECT_EQ(r.startdate.size(), 19u);
    EXPECT_EQ(r.sincedate, r.olddate);
    EXPECT_EQ(r.GEO_FINEGRID_FLNM, std::string(256, ' '));
    // Null characters here, blanks in GEO_FINEGRID_FLNM above. A comparison with blanks fails for
    // this field until the reader has run, after which an omitted key leaves blanks. The expected
    // string is built by count because a literal would end at its first null.
    EXPECT_EQ(r.RESTART_FILE, std::string(256, '\0'));
    EXPECT_EQ(r.hgrid, std::string(1, '\0'));
    // Zero step and no soil layers: a record in this state still needs the driver's values, which
    // SetUp supplies for the tests above.
    EXPECT_EQ(r.DT, 0.0f);
    EXPECT_FALSE(r.ZSOIL8.allocated());
}

} // namespace
