// The segment derivation through its driver: a river of nodes 1 -> ... -> 6
// (6 the outlet) with a tributary 7 -> 3, two stations matched to nodes 2 and
// 4, on a latitude-longitude grid of one-degree cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

} // namespace
