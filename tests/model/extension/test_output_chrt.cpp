// The station-layout channel writer on the calling process: the node
// permutations, the file's layout (golden header), its values and time, the
// flood masks without overbank flow, and the statistics lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/zorv_output_chrt.hpp"
#include "support/netcdf.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using tavren::testing::ScratchDir;

// The map gives each value's target position. In the second case 10 moves to position 2 while the
// entries 0 and 4 have no target, so positions 1 and 3 keep 10 and 30. The empty case makes sure
// that n = 0 touches nothing.
TEST(ChannelStations, Permutations) {
    struct Case {
        std::vector<int> v, map, expect;
    };
    const Case cases[] = {
        {{10, 20, 30}, {2, 3, 1}, {30, 10, 20}},
        // Entries outside 1..n are dropped; a position no map value names
        // keeps its contents.
        {{10, 20, 30}, {2, 0, 4}, {10, 10, 30}},
        {{}, {}, {}},
    };
    for (const Case &c : cases) {
        // The switch works in place, so each case runs on a copy of its constant input.
        std::vector<int> v = c.v;
        chrt_io_switch_int(v, c.map, static_cast<int>(v.size()));
        EXPECT_EQ(v, c.expect);
    }
    std::vector<float> r{1.5f, 2.5f, 3.5f};
    // The real version follows the same direction: 1.5 goes to position 3, 2.5 to 1 and 3.5 to 2.
    chrt_io_switch_real(r, std::vector<int>{3, 1, 2}, 3);
    EXPECT_EQ(r, (std::vector<float>{2.5f, 3.5f, 1.5f}));
}

TEST(ChannelStations, StatisticsLine) {
    // The line is 64 columns of numbers and date plus an 80-column name, 144 in all. 3.456 is
    // rounded to two decimals where the two values before it have five. The name loses its
    // trailing blanks and is set to the right, so "Gauge A" follows 73 blanks; a name of 90
    // characters is cut to its first 80.
    const std::string line =
        zorv_output_chrt::stat_line(12, 1.5f, -2.25f, 3.456f, "201506010300", 4, "Gauge A   ");
    EXPECT_EQ(line.size(), 144u);
    EXPECT_EQ(line.substr(0, 64),
              "      12      1.50000     -2.25000         3.46 201506010300   4");
    EXPECT_EQ(line.substr(64), std::string(73, ' ') + "Gauge A");
    EXPECT_EQ(
        zorv_output_chrt::stat_line(1, 0, 0, 0, "201506010300", 1, std::string(90, 'x')).substr(64),
        std::string(80, 'x'));
}

std::string slurp(const std::string &path) {
    // Binary mode keeps line ends as they are in the file, so the comparison covers each byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Three nodes in l_gid order.
struct Nodes {
    // The flood masks hold -9999 on input, and the layout test expects that value back in the
    // file.
    std::vector<int> order{1, 2, 3}, flood{-9999, -9999, -9999};
    std::vector<float> lon{-105.0f, -105.1f, -105.2f}, lat{40.0f, 40.1f, 40.2f},
        h{0.5f, 0.6f, 0.7f}, v{10, 20, 30}, elev{300, 301, 302}, q{1.25f, 2.5f, 5.0f},
        qmax{1.5f, 3.0f, 6.0f}, qacc{2.0f, 4.0f, 8.0f};
    void write(const std::string &date) const {
        // One vector serves both flood arguments, so the two masks cannot be told apart by this
        // data.
        output_chrt0(1, 1, 3, order, date, lon, lat, h, v, elev, q, qmax, qacc, flood, flood);
    }
};

class ChannelStationsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The writer and the statistics files use relative names, so the directory is entered
        // before a test writes anything.
        dir.enter();
        auto &nl = module_namelist::nlst_rt(1);
        nl.startdate = "2015-06-01_00:00:00";
        nl.DT = 900.0f;
        // OUT_DT is in minutes and DT in seconds: 90 x 60 = 5400 s, or 6 x 900 s. With out_counts
        // = 3 the time becomes 2 x 5400 = 10800 s, three hours after startdate, which is why the
        // tests write the 03:00 date.
        nl.OUT_DT = 90.0f; // six model steps
        module_RT_data::rt_domain(1).out_counts = 3;
    }
    ScratchDir dir;
};

TEST_F(ChannelStationsFile, LayoutValuesAndTime) {
    Nodes().write("2015-06-01_03:00:00");
    const std::string file = "201506010300.CHRTOUT_DOMAIN1";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The whole header is compared with a golden one in the real run
    // (tests/e2e/channel_stations.cmake); here the texts whose blanks count.
    auto nc = tavren::NcFile::open(file);
    EXPECT_EQ(nc.get_att_text("order", "units"), "number ");
    EXPECT_EQ(nc.get_att_text("order", "long_name"), "river order   ");
    EXPECT_EQ(nc.get_att_text("sta", "coordinates"), "lat lon");
    EXPECT_EQ(nc.get_att_text("time", "units"), "seconds since 2015-06-01 00:00 UTC");
    EXPECT_EQ(nc.get_att_text("", "time_coverage_start"), "2015-06-01_00:00:00");
    EXPECT_EQ(nc.get_att_text("", "time_coverage_end"), "2015-06-01_03:00:00");
    // These readers size the result from the file, so a variable of the wrong length fails the
    // comparison.
    const auto ints = [&](const char *var) {
        std::vector<int> r(nc.inq_var(var).size());
        nc.get_var(var, r);
        return r;
    };
    const auto reals = [&](const char *var) {
        std::vector<float> r(nc.inq_var(var).size());
        nc.get_var(var, r);
        return r;
    };
    EXPECT_EQ(ints("time"), std::vector<int>{10800})
        << "(out_counts - 1) x OUT_DT: the 03:00 file is labelled 03:00";
    EXPECT_EQ(ints("sta"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ints("chFloodMsk"), std::vector<int>(3, -9999));
    EXPECT_EQ(reals("streamflow"), (std::vector<float>{1.25f, 2.5f, 5.0f}));
    EXPECT_EQ(reals("streamflow2d"), std::vector<float>(3, -9999.0f)) << "never written";
    EXPECT_EQ(reals("acc_streamflowMax"), (std::vector<float>{2.0f, 4.0f, 8.0f}));
    std::vector<char> ids(33);
    nc.get_var("station_id", ids);
    EXPECT_EQ(ids, std::vector<char>(33, '\0')) << "fill value of text";
    EXPECT_FALSE(std::filesystem::exists("stat_out_stream.txt"));
}

TEST_F(ChannelStationsFile, StatisticsAppendedOnlyToAnExistingFile) {
    // Without stat_out_stream.txt nothing is written, even with a stat.txt.
    dir.write("stat.txt", "header\n2 1.0 2.0 Upper\n");
    // The gauge here is valid, so the missing output file is the one thing that keeps its line
    // from being written.
    Nodes().write("2015-06-01_03:00:00");
    EXPECT_FALSE(std::filesystem::exists("stat_out_stream.txt"));

    // The old line must survive at the top, which shows that the gauges are appended and the file
    // is not started anew.
    dir.write("stat_out_stream.txt", "old line\n");
    dir.write("stat.txt", "k x y name\n"
                          "2, 1.0, 2.0, Upper\n"
                          "9 0 0 Nowhere\n"
                          "3 -1.5 7 'Lower Gauge'\n"
                          "x y\n"
                          "1 0 0 AfterTheBadRecord\n");
    tavren::testing::CapturedMessages out;
    Nodes().write("2015-06-01_03:00:00");
    EXPECT_NE(out.text().find("names node 9, not one of 1..3"), std::string::npos) << out.text();
    // The unreadable record ends the list, and says so (it ended it silently).
    EXPECT_NE(out.text().find("Warning: output_chrt0: stat.txt, line 5: "), std::string::npos)
        << out.text();
    EXPECT_NE(out.text().find("; the gauges from this record on are not written"),
              std::string::npos)
        << out.text();
    // Coordinates and name come from stat.txt, while the flow and the order come from the node the
    // record names: 2.5 and 2 for node 2, 5.0 and 3 for node 3.
    const std::string expect =
        "old line\n" +
        zorv_output_chrt::stat_line(2, 1.0f, 2.0f, 2.5f, "201506010300", 2, "Upper") + "\n" +
        zorv_output_chrt::stat_line(3, -1.5f, 7.0f, 5.0f, "201506010300", 3, "Lower Gauge") + "\n";
    EXPECT_EQ(slurp("stat_out_stream.txt"), expect);

    // A stat.txt of its first line only appends nothing, and its end is no
    // unreadable record.
    dir.write("stat.txt", "header only\n");
    tavren::testing::CapturedMessages quiet;
    // A new date is used, yet the statistics file must stay exactly as the previous write left it.
    Nodes().write("2015-06-01_04:00:00");
    EXPECT_EQ(slurp("stat_out_stream.txt"), expect);
    EXPECT_EQ(quiet.text().find("not written"), std::string::npos) << quiet.text();
}

TEST_F(ChannelStationsFile, FailedWriteStops) {
    std::filesystem::create_directory("201506010300.CHRTOUT_DOMAIN1"); // cannot be replaced
    tavren::testing::CapturedMessages out;
    const std::string msg =
        tavren::testing::expect_stop([] { Nodes().write("2015-06-01_03:00:00"); });
    // The message has to name the output file, so that a stopped run tells which write failed.
    EXPECT_NE(msg.find("output_chrt0: writing \"201506010300.CHRTOUT_DOMAIN1\" failed"),
              std::string::npos)
        << msg;
}

} // namespace
