// The reach table reader, the lake tables and the lake-to-reach mapping, at
// every process count. Each process checks its own block of the reach list
// against one table of expected values per fixture, so a result that depended
// on the process count would fail at some count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "model/io/module_HYDRO_io.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/io/module_HYDRO_io_reach.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/array.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"

using namespace module_HYDRO_io;
namespace mpp = module_mpp_land;
namespace rls = module_mpp_ReachLS;
using tavren::Array1;
using tavren::Array2;

namespace {

std::string nc_fixture(const std::string &name) {
    return tavren::testing::fixture(name + ".nc").string();
}
std::string text_table_path() {
    return tavren::testing::fixture("reach_table.nc.txt").string();
}

bool io() {
    return mpp::my_id == mpp::io_id;
}

// What the process writes to standard output while in scope.
class StdoutCapture {
  public:
    StdoutCapture() : old_(std::cout.rdbuf(os_.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(old_); }
    std::string text() const { return os_.str(); }

  private:
    std::ostringstream os_;
    std::streambuf *old_;
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

constexpr int untouched = -7; // what the caller's arrays hold before a call

// One process's own block of a reach network, one element when it is empty.
struct Reaches {
    explicit Reaches(int n = 0) : nlinksl(n) {
        const int m = std::max(n, 1);
        for (Array1<int> *a : {&link, &to, &TYPEL, &order, &waterbody}) {
            a->allocate(m);
            a->fill(untouched);
        }
        for (Array1<float> *a :
             {&lon, &lat, &alt, &MusK, &MusX, &Length, &n_, &So, &ChSlp, &BtmWdth}) {
            a->allocate(m);
            a->fill(untouched);
        }
        qlink.allocate(m, 2);
        qlink.fill(untouched);
    }
    int nlinksl = 0;
    int first = 1; // global index of the first own reach
    Array1<int> link, to, TYPEL, order, waterbody;
    Array2<float> qlink;
    Array1<float> lon, lat, alt, MusK, MusX, Length, n_, So, ChSlp, BtmWdth;
};

struct Lakes {
    explicit Lakes(int n = 1, float v = 0.0f) {
        for (Array1<float> *a : reals()) {
            a->allocate(std::max(n, 1));
            a->fill(v);
        }
        lake_id.allocate(std::max(n, 1));
        lake_id.fill(static_cast<int>(v));
    }
    std::vector<Array1<float> *> reals() {
        return {&LkArea,   &LkMxE,    &WeirE, &WeirC, &WeirL, &OrificeC,
                &OrificeA, &OrificeE, &lat,   &lon,   &ifd};
    }
    Array1<float> LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC, OrificeA, OrificeE, lat, lon, ifd;
    Array1<int> lake_id;
};

// The partition of gn reaches, then readlinksl; returns the largest order.
int read_reaches(const std::string &link_f, const std::string &lake_f, int gn, Reaches &r, Lakes &l,
                 int nlakes) {
    int length = 0, first = 0, last = 0;
    rls::reachls_ini(gn, length, first, last);
    r = Reaches(length);
    r.first = first;
    int maxorder = -9999;
    const Array1<std::string> gages;
    readlinksl(gn, length, tavren::fit_text(link_f, 256), tavren::fit_text(lake_f, 256), maxorder,
               r.link, r.to, r.TYPEL, r.order, r.qlink, r.lon, r.lat, r.alt, r.MusK, r.MusX,
               r.Length, r.n_, r.So, r.ChSlp, r.BtmWdth, r.waterbody, l.LkArea, l.LkMxE, l.WeirE,
               l.WeirC, l.WeirL, l.OrificeC, l.OrificeA, l.OrificeE, gages, std::string(15, ' '),
               l.lake_id, nlakes, l.lat, l.lon, l.ifd);
    return maxorder;
}

class ReachLakes : public ::testing::Test {
  protected:
    // The decomposition every test of the suite works on.
    void SetUp() override {
        int nx = 4, ny = 4;
        mpp::mpp_land_par_ini(1, nx, ny, 1);
    }
};

// ---- the reach table ----

TEST(ReachTableForm, TheNameDecidesNetcdfOrText) {
    const struct {
        std::string name;
        bool netcdf;
    } cases[] = {
        {"Route_Link.nc", true},
        {tavren::fit_text("Route_Link.nc", 256), true}, // trailing blanks do not count
        {".nc", true},
        {"Route_Link.NC", false},
        {"Route_Link.nc.txt", false},
        {"Route_Link.nc  x", false},
        {"nc", false},
        {"", false},
        {std::string(254, 'x') + ".nc", false}, // ".nc" cut off by the 256-character field
    };
    for (const auto &c : cases)
        EXPECT_EQ(netcdf_file_name(c.name), c.netcdf) << c.name;
}

TEST(ReachInitialFlow, DerivedFromTheOrderBelowTheLargest) {
    const struct {
        int order, maxorder;
        float flow;
    } cases[] = {{5, 5, 20.0f}, {4, 5, 2.5f}, {3, 5, 0.7407407f}, {2, 5, 0.3125f}, {1, 1, 20.0f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(derived_initial_flow(c.order, c.maxorder), c.flow) << c.order;
}

// reach_table.cdl and reach_table.nc.txt, reach by reach after reading: Qi at
// or below 0.001 replaced by the derived flow (largest order 5), slopes below
// 1.0e-5 raised to it.
struct ReachRow {
    int link, to, order, text_type, waterbody;
    float q1, q2, lon, lat, alt, MusK, MusX, Length, n, So, ChSlp, BtmWdth;
};
const std::vector<ReachRow> reach_table = {
    {101, 102, 1, 0, -9999, 0.16f, 0.16f, -105.1f, 40.1f, 1500.5f, 3600, 0.2f, 1000, 0.06f, 0.002f,
     0.5f, 3},
    {102, 104, 3, 0, -9999, 0.002f, 0, -105.09f, 40.09f, 1490.25f, 1800, 0.25f, 1500, 0.055f, 1e-5f,
     0.6f, 4},
    {103, 104, 2, 1, 4001, 0.3125f, 0.3125f, -105.08f, 40.12f, 1495, 3600, 0.3f, 2000, 0.05f, 1e-5f,
     0.7f, 5},
    {104, 105, 4, 0, 4001, 2.5f, 2.5f, -105.05f, 40.05f, 1480, 900, 0.35f, 2500, 0.045f, 1e-5f,
     0.8f, 6},
    {105, 0, 5, 0, -9999, 10.5f, 0, -105.0f, 40.0f, 1470.75f, 3600, 0.2f, 3000, 0.04f, 0.01f, 0.9f,
     7},
    {106, 105, 3, 2, 0, 0.7407407f, 0.7407407f, -105.02f, 40.08f, 1485, 1800, 0.25f, 1200, 0.035f,
     0.003f, 1.0f, 8},
    {107, 106, 1, 0, -9999, 0.16f, 0.16f, -105.03f, 40.11f, 1490, 3600, 0.3f, 800, 0.03f, 1e-4f,
     1.1f, 9},
};

void expect_rows(const Reaches &r, bool netcdf) {
    for (int k = 1; k <= r.nlinksl; ++k) {
        const ReachRow &e = reach_table.at(static_cast<std::size_t>(r.first + k - 2));
        SCOPED_TRACE("reach " + std::to_string(e.link) + (netcdf ? " (netCDF)" : " (text)"));
        EXPECT_EQ(r.link(k), e.link);
        EXPECT_EQ(r.to(k), e.to);
        EXPECT_EQ(r.order(k), e.order);
        EXPECT_EQ(r.TYPEL(k), netcdf ? no_lake_reach : e.text_type);
        EXPECT_EQ(r.waterbody(k), netcdf ? e.waterbody : no_waterbody);
        EXPECT_FLOAT_EQ(r.qlink(k, 1), e.q1);
        EXPECT_FLOAT_EQ(r.qlink(k, 2), e.q2);
        const std::pair<float, float> reals[] = {
            {r.lon(k), e.lon},     {r.lat(k), e.lat},        {r.alt(k), e.alt}, {r.MusK(k), e.MusK},
            {r.MusX(k), e.MusX},   {r.Length(k), e.Length},  {r.n_(k), e.n},    {r.So(k), e.So},
            {r.ChSlp(k), e.ChSlp}, {r.BtmWdth(k), e.BtmWdth}};
        for (const auto &[got, want] : reals)
            EXPECT_EQ(got, want);
    }
}

TEST_F(ReachLakes, NetcdfAndTextTablesGiveTheSameReaches) {
    const int gn = static_cast<int>(reach_table.size());
    Reaches nc, text;
    Lakes lakes;
    StdoutCapture out;
    EXPECT_EQ(read_reaches(nc_fixture("reach_table"), "", gn, nc, lakes, 0), 5);
    EXPECT_EQ(read_reaches(text_table_path(), "", gn, text, lakes, 0), 5);
    // The netCDF table has both optional variables: nothing to report.
    EXPECT_EQ(out.text(), "");
    expect_rows(nc, true);
    expect_rows(text, false);
    // Bit for bit the same in both forms, except the columns only one has.
    for (Array1<int> Reaches::*f : {&Reaches::link, &Reaches::to, &Reaches::order})
        EXPECT_EQ(nc.*f, text.*f);
    for (Array1<float> Reaches::*f :
         {&Reaches::lon, &Reaches::lat, &Reaches::alt, &Reaches::MusK, &Reaches::MusX,
          &Reaches::Length, &Reaches::n_, &Reaches::So, &Reaches::ChSlp, &Reaches::BtmWdth})
        EXPECT_EQ(nc.*f, text.*f);
    EXPECT_EQ(nc.qlink, text.qlink);
}

TEST_F(ReachLakes, StartUpCountsTheTextTableAsTheReaderReadsIt) {
    // The program's own path: the reach count of the start-up, then the
    // reader with that count. reach_table.nc.txt has a record over two lines
    // and a blank line: 8 non-blank lines after the header, 7 records.
    int nlinksl = 0;
    {
        StdoutCapture out;
        get_nlinksl(nlinksl, 1, tavren::fit_text(text_table_path(), 256));
    }
    EXPECT_EQ(nlinksl, static_cast<int>(reach_table.size()));
    Reaches r;
    Lakes lakes;
    EXPECT_EQ(read_reaches(text_table_path(), "", nlinksl, r, lakes, 0), 5);
    expect_rows(r, false);
}

TEST(ReachTextCount, RecordsNotLines) {
    const std::string row = "1 0 2 -105 40 100 0 1 0 3600 0.2 500 0.05 0.01 0.5 2\n";
    const struct {
        const char *what;
        std::string text;
        int count;
    } cases[] = {
        {"empty", "", 0},
        {"header alone", "header\n", 0},
        {"one record per line", "header\n" + row + row, 2},
        {"a record over three lines, blank lines around",
         "header\n\n1 0 2 -105 40\n100 0 1 0 3600\n\n0.2 500 0.05 0.01 0.5 2\n\n" + row + "\n", 2},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(text_reach_count(in, "t.txt"), c.count) << c.what;
    }
    // A record the file ends inside stops the count, naming file and line.
    tavren::ThrowOnStop hook;
    tavren::testing::CapturedMessages messages;
    std::istringstream in("header\n" + row + "1 0 2\n");
    try {
        text_reach_count(in, "t.txt");
        ADD_FAILURE() << "no stop";
    } catch (const tavren::FatalStop &e) {
        EXPECT_STREQ(e.what(), "get_nlinksl: t.txt, line 3: end of file");
    }
}

TEST_F(ReachLakes, NetcdfTableWithoutWaterbodiesWritesOneLineAndGoesOn) {
    Reaches r;
    Lakes lakes;
    StdoutCapture out;
    EXPECT_EQ(read_reaches(nc_fixture("reach_table_bare"), "", 2, r, lakes, 0), 2);
    if (io()) {
        const auto lines = lines_of(out.text());
        ASSERT_EQ(lines.size(), 1u) << out.text();
        EXPECT_NE(lines[0].find("read_route_link_netcdf: get_1d_netcdf_int: values: "
                                "NHDWaterbodyComID"),
                  std::string::npos)
            << lines[0];
    }
    for (int k = 1; k <= r.nlinksl; ++k) {
        EXPECT_EQ(r.waterbody(k), no_waterbody);
        EXPECT_EQ(r.TYPEL(k), no_lake_reach);
        EXPECT_EQ(r.qlink(k, 1), static_cast<float>(r.first + k - 1)); // Qi above 0.001: kept
        EXPECT_EQ(r.qlink(k, 2), 0.0f);
    }
}

// With lakes and a lake file that is no netCDF file, the lake arrays of the
// I/O process as the caller passed them reach every process, except latitude
// and longitude; with no lakes nothing moves.
TEST_F(ReachLakes, LakeArraysOfTheIoProcessReachEveryProcess) {
    for (const int nlakes : {2, 0}) {
        SCOPED_TRACE("nlakes " + std::to_string(nlakes));
        const float own = io() ? 1.5f : 0.0f;
        Lakes lakes(2, own);
        Reaches r;
        read_reaches(text_table_path(), "LAKEPARM.TBL", 7, r, lakes, nlakes);
        const float expected = nlakes > 0 ? 1.5f : own;
        for (Array1<float> *a : lakes.reals()) {
            const float want = (a == &lakes.lat || a == &lakes.lon) ? own : expected;
            for (int i = 1; i <= 2; ++i)
                EXPECT_EQ((*a)(i), want);
        }
        for (int i = 1; i <= 2; ++i)
            EXPECT_EQ(lakes.lake_id(i), nlakes > 0 ? 1 : int(own));
    }
}

// ---- fatal paths of the readers (the I/O process alone reads) ----

struct FatalCase {
    std::string what;
    std::function<void()> call;
    std::string line;         // written to standard output before the stop
    std::string stop;         // the stop text
    bool stop_prefix = false; // stop is the beginning of the text only
};

void expect_fatal(const FatalCase &c) {
    SCOPED_TRACE(c.what);
    tavren::testing::CapturedMessages messages;
    StdoutCapture out;
    const std::string what = tavren::testing::expect_stop(c.call);
    if (c.stop_prefix)
        EXPECT_EQ(what.substr(0, c.stop.size()), c.stop);
    else
        EXPECT_EQ(what, c.stop);
    EXPECT_NE(out.text().find(c.line), std::string::npos) << out.text();
    EXPECT_NE(messages.text().find(" The job is stopped due to the fatal error. " + c.stop),
              std::string::npos)
        << messages.text();
}

TEST_F(ReachLakes, ReadersStopWithTheirMessages) {
    if (!io())
        GTEST_SKIP() << "the readers run on the I/O process";
    const std::string missing = tavren::testing::fixture("no_such_file.nc").string();
    std::vector<int> i7(7), i5(5), i4(4);
    std::vector<float> f7(7), f5(5), f4(4);
    std::vector<std::string> g7(7);
    const auto link_reader = [&](const std::string &file) {
        return [&, file] {
            read_route_link_netcdf(file, i7, i7, i7, f7, f7, f7, i7, f7, f7, f7, f7, f7, f7, f7, f7,
                                   g7);
        };
    };
    const auto lake_reader = [&](const std::string &file, std::vector<float> &f,
                                 std::vector<int> &i) {
        return [&, file] { read_route_lake_netcdf(file, f, f, f, f, f, f, f, f, i, f, f, f); };
    };
    const FatalCase cases[] = {
        {"reach table missing", link_reader(missing),
         "read_route_link_netcdf: Problem opening: '" + missing + "'",
         "read_route_link_netcdf: Problem opening file. '" + missing + "'"},
        {"reach table without link", link_reader(nc_fixture("lake_params")),
         "read_route_link_netcdf: get_1d_netcdf_real: variable: link",
         "get_1d_netcdf: link is missing from " + nc_fixture("lake_params")},
        {"lake file missing", lake_reader(missing, f5, i5),
         "read_route_lake_netcdf: Problem opening: '" + missing + "'",
         "read_route_lake_netcdf: Problem opening file. '" + missing + "'"},
        {"lake file without lake_id", lake_reader(nc_fixture("reach_table"), f5, i5),
         "read_route_lake_netcdf: get_1d_netcdf_real: variable: lake_id",
         "get_1d_netcdf: lake_id is missing from " + nc_fixture("reach_table")},
        // The file's lakes must fit the arrays exactly.
        {"lake arrays shorter than the file", lake_reader(nc_fixture("lake_params"), f4, i4), "",
         "get_1d_netcdf_int: shape: \"lake_id\" in \"" + nc_fixture("lake_params") + "\"", true},
        {"no nlakes dimension",
         [&] { get_netcdf_dim(nc_fixture("reach_table"), "nlakes", "read_NSIMLAKES", true); },
         "Problem getting the dimension ID \"nlakes\" in file: " + nc_fixture("reach_table"),
         "read_NSIMLAKES: get_netcdf_dim: Problem getting the dimension ID \"nlakes\" in file: " +
             nc_fixture("reach_table")},
        {"dimension file missing",
         [&] { get_netcdf_dim(missing, "nlakes", "read_NSIMLAKES", true); },
         "Problem opening file: " + missing,
         "read_NSIMLAKES: get_netcdf_dim: Problem opening file: " + missing},
    };
    for (const FatalCase &c : cases)
        expect_fatal(c);

    // Not fatal: the line, and 0.
    StdoutCapture out;
    EXPECT_EQ(get_netcdf_dim(nc_fixture("reach_table"), "nlakes", "caller", false), 0);
    EXPECT_NE(out.text().find("Problem getting the dimension ID"), std::string::npos);
}

// A text table that ends early or cannot be opened stops the run on the I/O
// process; with one process the stop can be caught before any other process
// would be left waiting in the scatters.
TEST_F(ReachLakes, TextTableThatCannotBeReadStops) {
    if (mpp::numprocs != 1)
        GTEST_SKIP() << "checked in the one-process run";
    const std::string missing = tavren::testing::fixture("no_such_table.txt").string();
    const FatalCase cases[] = {
        {"fewer records than reaches",
         [] {
             Reaches r;
             Lakes l;
             read_reaches(text_table_path(), "", 9, r, l, 0);
         },
         "", "readlinksl: " + text_table_path() + ", line 10: end of file"},
        {"no such file",
         [&] {
             Reaches r;
             Lakes l;
             read_reaches(missing, "", 7, r, l, 0);
         },
         "", "readlinksl: cannot open the reach table '" + missing + "'"},
    };
    for (const FatalCase &c : cases)
        expect_fatal(c);
}

// The reach ids and "to" must make a network that drains to outlets; a "to"
// naming no reach of the table (0, or an id the table lacks) is an outlet.
TEST(ReachNetworkCheck, IdsAndDownstreamIdsDrainToOutlets) {
    const std::string ids = "readlinksl: \"link\" in \"Route_Link.nc\": ";
    const std::string tos = "readlinksl: \"to\" in \"Route_Link.nc\": ";
    const std::string drain =
        ": every reach must drain to an outlet (a \"to\" that names no reach of the table)";
    const std::string above_0 = ": reach ids must be above 0 (\"to\" = 0 marks an outlet)";
    const struct {
        const char *what;
        std::vector<int> link, to;
        bool netcdf;
        std::string stop; // "" when the table is accepted
    } cases[] = {
        {"a tree draining to 0", {1, 2, 3, 4}, {2, 3, 0, 3}, true, ""},
        {"outlets to ids the table lacks", {7, 8, 9}, {5555, 7, -1}, true, ""},
        {"no reaches", {}, {}, true, ""},
        {"a reach flowing into itself",
         {1, 2, 3},
         {2, 2, 0},
         true,
         tos + "reach 2 (element 2 of linkDim) flows into itself" + drain},
        {"the outlet flowing back",
         {1, 2, 3},
         {2, 3, 2},
         true,
         tos + "reach 2 (element 2 of linkDim) lies on a loop of 2 reaches" + drain},
        {"a loop beside a draining reach",
         {10, 20, 30, 40},
         {0, 30, 40, 20},
         false,
         tos + "reach 20 (record 2) lies on a loop of 3 reaches" + drain},
        {"reach id 0 (outlets would drain into it)",
         {5, 0, 7},
         {0, 5, 0},
         true,
         ids + "reach id 0 at element 2 of linkDim" + above_0},
        {"a negative reach id", {-3, 4}, {4, 0}, false, ids + "reach id -3 at record 1" + above_0},
        // 1037 repeats later than 1082: the earliest repetition is named.
        {"repeated ids",
         {1082, 1037, 1082, 1037},
         {0, 1082, 0, 1082},
         true,
         ids + "reach id 1082 at element 3 of linkDim is already the id of element 1: every "
               "reach needs an id of its own"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto check = [&] { check_reach_network(c.link, c.to, "Route_Link.nc", c.netcdf); };
        if (c.stop.empty())
            check();
        else
            EXPECT_EQ(tavren::testing::expect_stop(check), c.stop);
    }
}

// A chain of a million reaches, walked without recursion: draining to its
// outlet it passes; its last reach flowing back to the first, it is one loop.
TEST(ReachNetworkCheck, MillionReachChain) {
    const int n = 1000000;
    std::vector<int> link(n), to(n);
    for (int k = 0; k < n; ++k) {
        link[static_cast<std::size_t>(k)] = n - k; // ids not in table order
        to[static_cast<std::size_t>(k)] = n - k - 1;
    }
    check_reach_network(link, to, "chain.nc", true);
    to.back() = n;
    EXPECT_EQ(
        tavren::testing::expect_stop([&] { check_reach_network(link, to, "chain.nc", true); }),
        "readlinksl: \"to\" in \"chain.nc\": reach 1000000 (element 1 of linkDim) lies on a "
        "loop of 1000000 reaches: every reach must drain to an outlet (a \"to\" that names no "
        "reach of the table)");
}

// The reader refuses such a table before the first scatter, here in the text
// form (the netCDF form in tests/e2e/bad_input.cmake); one process, as the
// others would wait in the scatter.
TEST_F(ReachLakes, TableWithALoopStops) {
    if (mpp::numprocs != 1)
        GTEST_SKIP() << "checked in the one-process run";
    tavren::testing::ScratchDir dir;
    // Reach 105, the outlet, flows into 107, which flows through 106 back to 105.
    std::ifstream in(text_table_path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string outlet = "105 0 0 ";
    ASSERT_NE(text.find(outlet), std::string::npos);
    text.replace(text.find(outlet), outlet.size(), "105 0 107 ");
    const std::string table = dir.write("reach_loop.txt", text).string();
    const FatalCase c{"text table",
                      [&] {
                          Reaches r;
                          Lakes l;
                          read_reaches(table, "", 7, r, l, 0);
                      },
                      "",
                      "readlinksl: \"to\" in \"" + table +
                          "\": reach 105 (record 5) lies on a loop of 3 reaches: every reach must "
                          "drain to an outlet (a \"to\" that names no reach of the table)"};
    expect_fatal(c);
}

// ---- the lake count ----

TEST_F(ReachLakes, LakeCountFromTheLakeFile) {
    const std::string lake_file = nc_fixture("lake_params");
    const struct {
        std::string name;
        int nlakes;
        std::vector<std::string> lines;
    } cases[] = {
        {lake_file,
         5,
         {" getting NLAKES from: '" + lake_file + "'",
          " routeLakeNetcdf TF Name Len T " + tavren::fit_text(lake_file, 256) + " 256",
          " getting NLAKES from: '" + lake_file + "'",
          " getting dimension from file: " + lake_file}},
        {"LAKEPARM.TBL",
         0,
         {" getting NLAKES from: 'LAKEPARM.TBL'",
          " routeLakeNetcdf TF Name Len F " + tavren::fit_text("LAKEPARM.TBL", 256) + " 256",
          " No lake nectdf file defined. NLAKES is set to be zero."}},
    };
    for (const auto &c : cases) {
        int nlakes = -1;
        StdoutCapture out;
        read_nsimlakes(nlakes, tavren::fit_text(c.name, 256));
        EXPECT_EQ(nlakes, c.nlakes) << c.name;
        EXPECT_EQ(lines_of(out.text()), io() ? c.lines : std::vector<std::string>{});
    }
}

// ---- the lake example (lake_network.cdl, lake_params.cdl) ----

struct MappedRow {
    int typel, to, lakeidx;
};
// By global reach index (the table order of lake_network.cdl).
const std::vector<MappedRow> mapped = {
    {3, 13, -999},    // 10: inflow of lake 7001, redirected to its outlet 13
    {-999, 24, -999}, // 21: lake 7002 has two outlets
    {1, 14, 1},       // 13: the outlet of lake 7001 (lake 1)
    {3, 41, -999},    // 40: inflow of lake 7004, whose outlet leaves the table
    {2, 12, -999},    // 11
    {-999, 26, -999}, // 24: waterbody -999 is an ordinary value, no lake
    {-999, 13, -999}, // 31: lake 7003 drains into lake 7001
    {3, 13, -999},    // 16: inflow of lake 7001, redirected
    {-999, 25, -999}, // 22
    {-999, 15, -999}, // 14
    {2, 42, -999},    // 41
    {2, 13, -999},    // 12
    {-999, 0, -999},  // 25
    {-999, 21, -999}, // 20: inflow of a lake without an outlet: unchanged
    {-999, 0, -999},  // 26
    {-999, 31, -999}, // 30
    {-999, 99, -999}, // 42: its downstream reach is not in the table
    {-999, 0, -999},  // 15
};
const std::vector<int> network_to = {11, 24, 14, 41, 12, 26, 13, 12, 25,
                                     15, 42, 13, 0,  21, 0,  31, 99, 0};
const std::vector<int> lake_ids = {7001, 7002, 7003, 7004, 7005};
const std::vector<int> outlets = {3, no_outlet, no_outlet, 0, no_outlet};

struct MappedNetwork {
    Reaches r;
    Lakes lakes{5};
    Array1<int> outlet, lakeidx;
};

MappedNetwork map_example(int nlakes) {
    MappedNetwork m;
    read_reaches(nc_fixture("lake_network"), nc_fixture("lake_params"), 18, m.r, m.lakes, nlakes);
    m.outlet.allocate(5); // all 0: no outlet found yet
    m.lakeidx.allocate(std::max(m.r.nlinksl, 1));
    m.lakeidx.fill(untouched);
    nhdlakemap_mpp(nlakes, m.r.nlinksl, m.r.TYPEL, m.outlet, m.lakeidx, m.r.to, m.r.link,
                   m.lakes.lake_id, m.r.waterbody, 18);
    return m;
}

TEST_F(ReachLakes, LakeInflowsDrainToTheOutletReach) {
    const MappedNetwork m = map_example(5);
    for (int k = 1; k <= m.r.nlinksl; ++k) {
        const MappedRow &e = mapped.at(static_cast<std::size_t>(m.r.first + k - 2));
        SCOPED_TRACE("reach " + std::to_string(m.r.link(k)));
        EXPECT_EQ(m.r.TYPEL(k), e.typel);
        EXPECT_EQ(m.r.to(k), e.to);
        EXPECT_EQ(m.lakeidx(k), e.lakeidx);
    }
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(m.outlet(i), outlets[i - 1]) << "lake " << i;
        // Disabled lakes keep the identifiers of the file.
        EXPECT_EQ(m.lakes.lake_id(i), lake_ids[i - 1]) << "lake " << i;
    }
    // The lake parameters of the file, on every process.
    const float area[] = {1.5f, 2.25f, 0.75f, 3.0f, 4.5f};
    const float ifd[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(m.lakes.LkArea(i), area[i - 1]);
        EXPECT_EQ(m.lakes.OrificeA(i), static_cast<float>(i));
        EXPECT_EQ(m.lakes.ifd(i), ifd[i - 1]);
    }
}

TEST_F(ReachLakes, NoLakesMarkNoReach) {
    const MappedNetwork m = map_example(0);
    for (int k = 1; k <= m.r.nlinksl; ++k) {
        EXPECT_EQ(m.r.TYPEL(k), no_lake_reach);
        EXPECT_EQ(m.r.to(k), network_to.at(static_cast<std::size_t>(m.r.first + k - 2)));
        EXPECT_EQ(m.lakeidx(k), no_lake_index);
    }
}

// The single-process form over the whole lists gives the same mapping.
TEST_F(ReachLakes, SingleProcessMappingAgrees) {
    if (!io())
        GTEST_SKIP() << "runs on one process";
    const std::size_t n = mapped.size();
    std::vector<int> link(n), wb(n), to(n), order(n), typel(n), lakeidx(n);
    std::vector<float> f(n);
    std::vector<std::string> gages(n);
    read_route_link_netcdf(nc_fixture("lake_network"), link, wb, to, f, f, f, order, f, f, f, f, f,
                           f, f, f, gages);
    std::vector<int> outlet(5, 0);
    nhdlakemap(5, static_cast<int>(n), typel, outlet, lakeidx, to, link, lake_ids, wb, 0);
    for (std::size_t j = 0; j < n; ++j) {
        SCOPED_TRACE("reach " + std::to_string(link[j]));
        EXPECT_EQ(typel[j], mapped[j].typel);
        EXPECT_EQ(to[j], mapped[j].to);
        EXPECT_EQ(lakeidx[j], mapped[j].lakeidx);
    }
    EXPECT_EQ(outlet, outlets);
}

TEST_F(ReachLakes, LakeTypesFileHoldsTheWholeNetwork) {
    const MappedNetwork m = map_example(5);
    tavren::testing::ScratchDir dir;
    dir.enter();
    {
        StdoutCapture out;
        output_lake_types(18, m.r.link, m.r.TYPEL);
        if (io()) {
            EXPECT_EQ(out.text(), " using large netcdf file for LAKE TYPES\n");
        }
    }
    if (io()) {
        tavren::NcFile f = tavren::NcFile::open((dir / "LAKE_TYPES.nc").string());
        std::vector<int> id(18), type(18);
        f.get_var("LINKID", id);
        f.get_var("TYPEL", type);
        EXPECT_EQ(f.get_att_text("LINKID", "long_name"), "Link ID");
        EXPECT_EQ(f.get_att_text("TYPEL", "long_name"), "Lake reach type");
        f.close();
        const std::vector<int> ids = {10, 21, 13, 40, 11, 24, 31, 16, 22,
                                      14, 41, 12, 25, 20, 26, 30, 42, 15};
        EXPECT_EQ(id, ids);
        for (std::size_t j = 0; j < 18; ++j)
            EXPECT_EQ(type[j], mapped[j].typel) << ids[j];
    }
}

// ---- a million reaches ----
// Group g (from 0) is reaches 5g+1 .. 5g+5: an inflow e in no waterbody, the
// lake reaches a -> b -> c, and d below the lake. Reach x has identifier
// 10x + 3. The lake of group g is lake G - g (the lake list runs backwards),
// identifier 500000000 + 7g. In every seventh group b leaves the lake as well
// (b -> d), so that lake has two outlets and is disabled.
constexpr int groups = 200000;
constexpr int million = 5 * groups;
int reach_id(int x) {
    return 10 * x + 3;
}
int group_lake_id(int g) {
    return 500000000 + 7 * g;
}
bool broken(int g) {
    return g % 7 == 3;
}

TEST_F(ReachLakes, MillionReachesMapByIdentifier) {
    int length = 0, first = 0, last = 0;
    rls::reachls_ini(million, length, first, last);
    const auto n = static_cast<std::size_t>(length);
    std::vector<int> link(std::max<std::size_t>(n, 1)), to(link.size()), wb(link.size()),
        typel(link.size()), lakeidx(link.size());
    for (std::size_t k = 0; k < n; ++k) {
        const int x = first + static_cast<int>(k), g = (x - 1) / 5, r = (x - 1) % 5;
        link[k] = reach_id(x);
        wb[k] = (r == 0 || r == 4) ? no_waterbody : group_lake_id(g);
        to[k] = r == 4 ? 0 : reach_id(r == 2 && broken(g) ? x + 2 : x + 1);
    }
    std::vector<int> lake_id(groups), outlet(groups, 0);
    for (int i = 1; i <= groups; ++i)
        lake_id[static_cast<std::size_t>(i - 1)] = group_lake_id(groups - i);

    nhdlakemap_mpp(groups, length, typel, outlet, lakeidx, to, link, lake_id, wb, million);

    long wrong_reaches = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const int x = first + static_cast<int>(k), g = (x - 1) / 5, r = (x - 1) % 5;
        const bool kept = !broken(g);
        const int want_type[] = {lake_inflow_reach, lake_reach, lake_reach, lake_outlet_reach,
                                 no_lake_reach};
        const int t = kept ? want_type[r] : no_lake_reach;
        const int c = 5 * g + 4; // global index of the outlet reach c
        const int want_to = r == 4             ? 0
                            : (r == 0 && kept) ? reach_id(c)
                                               : reach_id(r == 2 && !kept ? x + 2 : x + 1);
        const int want_idx = (kept && r == 3) ? groups - g : no_lake_index;
        if (typel[k] != t || to[k] != want_to || lakeidx[k] != want_idx)
            ++wrong_reaches;
    }
    EXPECT_EQ(wrong_reaches, 0);
    long wrong_lakes = 0;
    for (int i = 1; i <= groups; ++i) {
        const int g = groups - i;
        const int want = broken(g) ? no_outlet : 5 * g + 4;
        if (outlet[static_cast<std::size_t>(i - 1)] != want)
            ++wrong_lakes;
    }
    EXPECT_EQ(wrong_lakes, 0);
}

} // namespace
