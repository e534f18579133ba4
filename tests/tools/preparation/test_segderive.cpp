// The segment derivation through its driver: a river of nodes 1 -> ... -> 6
// (6 the outlet) with a tributary 7 -> 3, two stations matched to nodes 2 and
// 4, on a latitude-longitude grid of one-degree cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/text_files.hpp"
#include "tools/preparation/segderive/module_finesegment.hpp"
#include "tools/preparation/segderive/segderive_drv.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::lines;

// Line n (from 1) of the node table replaced.
void set_static_line(int n, const std::string &text) {
    auto l = lines("staticData.txt");
    l.at(static_cast<std::size_t>(n - 1)) = text;
    std::ofstream out("staticData.txt");
    for (const auto &x : l)
        out << x << '\n';
}

// A land-grid file like sd_geo.nc, written here: south_north rows, with or
// without XLAT_M, and the DX given.
std::string geo_file(const std::string &name, std::size_t rows, bool xlat, float dx) {
    auto f = tavren::NcFile::create(name, tavren::NcFormat::Classic);
    f.def_dim("west_east", 10);
    f.def_dim("south_north", rows);
    if (xlat)
        f.def_var("XLAT_M", tavren::NcType::Float, {"south_north", "west_east"});
    f.def_var("XLONG_M", tavren::NcType::Float, {"south_north", "west_east"});
    for (const char *a : {"TRUELAT1", "TRUELAT2", "STAND_LON"})
        f.put_att(tavren::nc_global, a, 0.0f);
    f.put_att(tavren::nc_global, "DX", dx);
    f.put_att(tavren::nc_global, "MAP_PROJ", 3);
    f.enddef();
    const std::vector<float> zero(10 * rows, 0.0f);
    if (xlat)
        f.put_var("XLAT_M", zero);
    f.put_var("XLONG_M", zero);
    f.close();
    return fs::absolute(name).string();
}

class Segderive : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.enter();
        for (const char *f : {"staticData.txt", "list.txt"})
            fs::copy_file(fixture(f), f);
    }
    tavren::testing::ScratchDir dir_;
};

TEST_F(Segderive, StationsMarkTheirBasinsAndTheDownstreamPath) {
    testing::internal::CaptureStdout();
    drv_deriveseg(0, 7, 1, fixture("sd_geo.nc").string());
    testing::internal::GetCapturedStdout();
    const auto &s = module_finesegment::s;
    EXPECT_EQ(s.stationind, (std::vector<int>{2, 4}));
    // Both basins (the tributary through node 3) are marked; node 5 and the
    // outlet drain out of them; the destination is the lower station node.
    EXPECT_EQ(s.masksave, (std::vector<int>{99, 99, 99, 99, -99, -99, 99}));
    EXPECT_EQ(s.node0, 4);
    EXPECT_EQ(lines("station.txt").size(), 7u); // 1, 2, 3, 4, 7, then 5, 6
    EXPECT_EQ(lines("station.txt").back(), "           6");
    const auto bucket = lines("bucket.CSV"), bucket2 = lines("bucket2.CSV");
    ASSERT_EQ(bucket.size(), 8u);
    EXPECT_EQ(bucket[0], "FID,LON,LAT,STATION,STN_ID,ZOM_HYD_61,Source7");
    EXPECT_EQ(bucket2.size(), 6u);
    EXPECT_EQ(
        bucket[6],
        "       6,     4.00000,     1.00000,tmpstr,       5,       5, tmpstr,       5,       2");
    EXPECT_EQ(lines("maskedNode.txt").size(), 6u);
    EXPECT_EQ(lines("maskedNode.txt").back(), "           5           2           6           5");
    const auto slist = lines("station_list.txt");
    ASSERT_EQ(slist.size(), 2u);
    EXPECT_EQ(slist[0], "   1.000000    1.000000               2  1               2               2"
                        "   1.000000    1.000000               1                  S1");
    EXPECT_EQ(lines("bucket_full_all.CSV").size(), 8u);
    EXPECT_EQ(lines("out2.kml").size(), 10u + 7 * 11 + 2);
    // A well-formed document, where xmllint is installed.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        const auto r =
            tavren::testing::run_tool("/usr/bin/env", {"xmllint", "--noout", "out2.kml"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(Segderive, CsvRowsAndStops) {
    EXPECT_EQ(
        module_finesegment::csv_row(3, -105.25f, 40.5f, 12, 7, 100, 200),
        "       3,  -105.25000,    40.50000,tmpstr,      12,       7, tmpstr,     100,     200");
    EXPECT_EQ(module_finesegment::csv_row(3, -105.25f, 40.5f, 12, 7, 100, 200).size(), 85u);
    // No station qualifies (base order 3, listed orders below): "0 numStation".
    std::ofstream("list.txt") << "1.0 1.0 S1 2\n";
    testing::internal::CaptureStdout();
    EXPECT_EXIT(drv_deriveseg(-3, 7, 1, fixture("sd_geo.nc").string()),
                ::testing::ExitedWithCode(1), "0 numStation");
    testing::internal::GetCapturedStdout();
    // A node table shorter than the nodes asked for.
    std::ofstream("list.txt") << "1.0 1.0 S1\n";
    EXPECT_EXIT(drv_deriveseg(0, 9, 1, fixture("sd_geo.nc").string()), ::testing::ExitedWithCode(1),
                "staticData.txt holds fewer than the 9 nodes");
}

// Stations on an outlet node, and stations left without a node (-1: taken
// by an earlier station, -99: none found): an outlet mark is no station node.
TEST_F(Segderive, StationOnTheOutletNode) {
    for (const char *outlet : {"   -1", "  -99"}) {
        SCOPED_TRACE(outlet);
        set_static_line(6, std::string("    1.000000    5.000000  3     6     2 ") + outlet +
                               "       6");
        std::ofstream("list.txt") << "1.0 5.0 A\n"
                                  << (outlet[3] == '1' ? "1.0 5.0 B\n" : "60.0 60.0 FAR\n");
        testing::internal::CaptureStdout();
        drv_deriveseg(0, 7, 1, fixture("sd_geo.nc").string());
        testing::internal::GetCapturedStdout();
        const auto &s = module_finesegment::s;
        EXPECT_EQ(s.stationind, (std::vector<int>{6, outlet[3] == '1' ? -1 : -99}));
        EXPECT_EQ(s.masksave, std::vector<int>(7, 99));
        // The destination is an outlet: no path rows and no extra line.
        EXPECT_EQ(lines("station.txt").size(), 7u);
        EXPECT_EQ(lines("maskedNode.txt").size(), 7u);
        EXPECT_EQ(lines("bucket.CSV").size(), lines("bucket2.CSV").size());
    }
}

// Bad station lists, node tables and land-grid files stop the run naming
// the file and the line, item or variable.
TEST_F(Segderive, BadInputsStopNamingTheirPlace) {
    struct Case {
        const char *list;        // list.txt, or nullptr for the fixture's
        int static_line;         // line of staticData.txt replaced, or 0
        const char *static_text; // its text
        int geo;                 // 0 the fixture, 1 no XLAT_M, 2 no rows, 3 DX NaN
        const char *message;
    };
    const Case cases[] = {
        {"1.0,,S1\n", 0, "", 0, "list.txt, line 1: item 2 of the 3"},
        {"1.0 1.0 /\n", 0, "", 0, "list.txt, line 1: item 3 of the 3"},
        // The identifier must not come from the next line.
        {"1.0 1.0\n1.0 3.0 S2\n", 0, "", 0, "list.txt, line 1: the line ends before item 3"},
        {"\n1.0 1.0 S1\nNaN NaN S2\n", 0, "", 0, "list.txt, line 3: the latitude is nan"},
        {"1.0 Inf S1\n", 0, "", 0, "list.txt, line 1: the longitude is inf"},
        {nullptr, 3, "    1.000000    2.000000  2     3     2      99       3", 0,
         "staticData.txt, line 3: node 3 drains to node 99, but the table has 7"},
        {nullptr, 3, "    1.000000    2.000000  2     3     2       3", 0,
         "staticData.txt, line 3: the line ends before item 7"},
        {nullptr, 3, "         NaN    2.000000  2     3     2       4       3", 0,
         "staticData.txt, line 3: the latitude is nan"},
        {nullptr, 0, "", 1, "cannot read XLAT_M"},
        {nullptr, 0, "", 2, "the dimension south_north has length 0"},
        {nullptr, 0, "", 3, "the global attribute DX is nan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove("list.txt");
        fs::remove("staticData.txt");
        fs::copy_file(fixture("list.txt"), "list.txt");
        fs::copy_file(fixture("staticData.txt"), "staticData.txt");
        if (c.list)
            std::ofstream("list.txt") << c.list;
        if (c.static_line > 0)
            set_static_line(c.static_line, c.static_text);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::string geo = c.geo == 0   ? fixture("sd_geo.nc").string()
                                : c.geo == 1 ? geo_file("g1.nc", 3, false, 1000.0f)
                                : c.geo == 2 ? geo_file("g2.nc", 0, true, 1000.0f)
                                             : geo_file("g3.nc", 3, true, nan);
        EXPECT_EXIT(
            {
                // The child never returns to release a capture file: send its
                // standard output nowhere instead.
                std::freopen("/dev/null", "w", stdout);
                drv_deriveseg(0, 7, 1, geo);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

} // namespace
