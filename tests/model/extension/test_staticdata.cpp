// The static-data files written from node arrays in model order, on the
// calling process: the line layout, the two index orders, the fill values,
// and the stops on a broken node numbering and on a failed write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/extension/zorv_staticdata.hpp"
#include "support/netcdf.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using zorv_staticdata::static_data_line;

// The fields are 12, 12, 3, 6, 6, 8 and 8 characters wide, 55 in all. The downstream node starts
// at offset 39, and both -999 and 0 are written there as -9999; a real node number such as 5 is
// written as it is.
TEST(StaticData, LineLayout) {
    // An outlet node 2 at 40.0, -105.5, order 3, cell (7, 12).
    EXPECT_EQ(static_data_line(40.0f, -105.5f, 3, 7, 12, -999, 2),
              "   40.000000 -105.500000  3     7    12   -9999       2");
    EXPECT_EQ(static_data_line(40.0f, -105.5f, 3, 7, 12, 0, 2).substr(39, 8), "   -9999");
    EXPECT_EQ(static_data_line(1.25f, 2.5f, 1, 1, 1, 5, 4).substr(39), "       5       4");
    EXPECT_EQ(static_data_line(1.25f, 2.5f, 1, 1, 1, 5, 4).size(), 55u);
}

template <class T> std::vector<T> read_var(const char *var, const char *file = "seg_info.nc") {
    auto nc = tavren::NcFile::open(file);
    std::vector<T> v(nc.inq_var(var).size());
    nc.get_var(var, v);
    return v;
}

// Three nodes: node numbers 1, 2, 3 at model indices 3, 1, 2; by model index
// m = 1, 2, 3 the values below.
struct Network {
    std::vector<float> lat{41.0f, 42.0f, 40.0f}, lon{-104.0f, -104.5f, -105.5f};
    std::vector<int> order{1, 2, 3}, col{5, 6, 7}, row{10, 11, 12}, gid{2, 3, 1}, to{1, 2, -999},
        lake{0, 7, 0};
    std::vector<float> bw{10.0f, 20.0f, 30.0f}, mann{0.1f, 0.2f, 0.3f}, ss{1.0f, 2.0f, 3.0f};
    zorv_staticdata::NetworkByModel view() const {
        return {lat, lon, order, col, row, gid, to, lake, bw, mann, ss};
    }
};

TEST(StaticData, FilesInBothOrders) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    const Network net;
    // Three nodes, a 4 x 3 routing grid and a 2 x 1 land grid; the masks checked below have 12 and
    // 2 entries accordingly.
    zorv_staticdata::write_static_files(net.view(), 3, 4, 3, 2, 1);

    // Binary mode, so that the line ends are compared as they were written.
    std::ifstream in("staticData.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "   40.000000 -105.500000  3     7    12   -9999       1\n"
                          "   41.000000 -104.000000  1     5    10       1       2\n"
                          "   42.000000 -104.500000  2     6    11       2       3\n");

    // The inverse of gid: node 1 is at model index 3, node 2 at 1 and node 3 at 2. The text file
    // and the node variables below follow this order.
    EXPECT_EQ(read_var<int>("seg2m"), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(read_var<int>("from_node"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(read_var<float>("chlat"), (std::vector<float>{40.0f, 41.0f, 42.0f}));
    // The outlet keeps -999 here, while the text file shows -9999 for the same node. A reader of
    // both files has to accept either value.
    EXPECT_EQ(read_var<int>("to_node"), (std::vector<int>{-999, 1, 2})) << "kept as it is";
    EXPECT_EQ(read_var<int>("LAKENODE"), (std::vector<int>{0, 0, 7}));
    EXPECT_EQ(read_var<float>("BOTWID_m"), net.bw) << "model order";
    EXPECT_EQ(read_var<float>("CHMann_m_av"), net.mann);
    EXPECT_EQ(read_var<float>("CHAN_SS_m"), net.ss);
    EXPECT_EQ(read_var<int>("n_CHAN_SS_m_av"), std::vector<int>(3, 0));
    EXPECT_EQ(read_var<int>("m2seg"), std::vector<int>(3, 0));
    EXPECT_EQ(read_var<int>("seg_maskRt2d"), std::vector<int>(12, -999));
    EXPECT_EQ(read_var<int>("seg_masklnd2d"), std::vector<int>(2, -999));
    EXPECT_EQ(read_var<float>("stationlon"), std::vector<float>(3, -9999.0f));
    EXPECT_EQ(read_var<int>("obsList"), std::vector<int>(3, -9999));
    EXPECT_EQ(read_var<float>("bias_m_av", "dabe.nc"), std::vector<float>(3, 0.0f));
    EXPECT_EQ(read_var<int>("seg_points", "dabe.nc"), std::vector<int>(3, 0));
    auto nc = tavren::NcFile::open("seg_info.nc");
    EXPECT_EQ(nc.get_att_text("chlat", "description"), "_m, global domain");
    EXPECT_EQ(nc.get_att_text("stationi", "description"), "not used ?      ");

    // A second run overwrites all three.
    Network other;
    // Only the width changes, so reading the new one back shows that the old file was replaced and
    // not kept.
    other.bw = {1.0f, 2.0f, 3.0f};
    zorv_staticdata::write_static_files(other.view(), 3, 4, 3, 2, 1);
    EXPECT_EQ(read_var<float>("BOTWID_m"), other.bw);
}

TEST(StaticData, NodeNumbersMustBeAPermutation) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    struct Case {
        std::vector<int> gid;
        std::string why;
    };
    // A number used twice, a number above the node count, and a model index left without a node.
    // Each would leave a gap in the inverse numbering that both orders rest on.
    const Case cases[] = {
        {{2, 2, 1}, "two nodes have number 2"},
        {{2, 4, 1}, "the node of model index 2 has number 4"},
        {{2, -9999, 1}, "no node has model index 2"},
    };
    for (const Case &c : cases) {
        Network net;
        net.gid = c.gid;
        const std::string msg = tavren::testing::expect_stop(
            [&] { zorv_staticdata::write_static_files(net.view(), 3, 4, 3, 2, 1); });
        EXPECT_NE(msg.find("l_gid must number the channel nodes 1..3 once each, but " + c.why),
                  std::string::npos)
            << msg;
    }
    // The numbering is checked before the first file is opened, so a stop leaves nothing half
    // written.
    EXPECT_FALSE(std::filesystem::exists("staticData.txt"));
}

TEST(StaticData, FailedWriteStops) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    // A directory of that name makes creating the file fail without depending on file permissions.
    std::filesystem::create_directory("seg_info.nc"); // cannot be replaced by a file
    const Network net;
    EXPECT_EQ(tavren::testing::expect_stop(
                  [&] { zorv_staticdata::write_static_files(net.view(), 3, 4, 3, 2, 1); }),
              "zorv_output_staticdata_drv: failed to write seg_info.nc");
    // seg_info.nc comes before dabe.nc, so a failure there ends the run before the bias file is
    // made.
    EXPECT_FALSE(std::filesystem::exists("dabe.nc"));
}

} // namespace
