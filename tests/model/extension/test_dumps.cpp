// The diagnostic dumps on the calling process: strict permutations, the
// placemark layout and the KML file of the process's nodes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/extension/zorv_dumps.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

// Entry k of the map is the position that value k moves to: with {2, 3, 1}, 10 goes to position 2,
// 20 to 3 and 30 to 1, giving {30, 10, 20}. Reading the map the other way round would give {20,
// 30, 10}, so a three-entry cycle tells the two directions apart, which the two-entry swap below
// cannot.
TEST(Dumps, StrictPermutations) {
    std::vector<int> v{10, 20, 30};
    sortnodeint(std::vector<int>{2, 3, 1}, v, 3);
    EXPECT_EQ(v, (std::vector<int>{30, 10, 20}));
    std::vector<float> r{1.5f, 2.5f};
    sortnodereal(std::vector<int>{2, 1}, r, 2);
    EXPECT_EQ(r, (std::vector<float>{2.5f, 1.5f}));
    // 0 and 4 lie just outside 1..3 at either end. This pair of routines must stop on such an
    // entry, whereas chrt_io_switch_int drops it and carries on.
    for (const int bad : {0, 4}) {
        tavren::testing::CapturedMessages out;
        std::vector<float> w{1, 2, 3};
        EXPECT_EQ(tavren::testing::expect_stop([&] {
                      sortnodereal(std::vector<int>{1, bad, 2}, w, 3);
                  }),
                  "");
        EXPECT_NE(out.text().find(" Fatail error: m =  " + std::to_string(bad) + "\n"),
                  std::string::npos)
            << out.text();
    }
}

// The description gives latitude before longitude, while the coordinates element gives longitude
// first, as KML requires.
const char *placemark_40_5 = "<Placemark>\n"
                             "<name> 17 </name>\n"
                             "<description>\n"
                             "40.5 , -105.25 , 3 ,(ii,jj) 5 , 6\n"
                             "</description>\n"
                             "<Point>\n"
                             "   <coordinates>\n"
                             "-105.25 , 40.5\n"
                             "</coordinates>\n"
                             "</Point>\n"
                             "</Placemark>\n";

TEST(Dumps, Placemark) {
    std::ostringstream os;
    // The argument 99 appears nowhere in the expected text, so the exact comparison also shows
    // that it is not printed.
    outputsingel(os, 40.5f, -105.25f, 3, 99, 17, 5, 6);
    EXPECT_EQ(os.str(), placemark_40_5);
}

std::string slurp(const char *path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Dumps, KmlOfTheProcessNodes) {
    tavren::testing::ScratchDir dir;
    // The dump uses relative file names, so the scratch directory has to be entered before
    // dumphead runs.
    dir.enter();
    auto &rt = module_RT_data::rt_domain(1);
    rt.nlinks = 1;
    rt.chlat = tavren::Array1<float>(1);
    rt.chlon = tavren::Array1<float>(1);
    rt.from_node = tavren::Array1<int>(1);
    rt.to_node = tavren::Array1<int>(1);
    rt.chlat(1) = 40.5f;
    rt.chlon(1) = -105.25f;
    rt.from_node(1) = 17;
    rt.to_node(1) = 4;
    dumphead();
    const std::string kml = slurp("out1.kml");
    EXPECT_EQ(kml.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    EXPECT_NE(kml.find("  <Document> \n<Style id=\"red\">\n"), std::string::npos) << kml;
    // Starting the match at the closing style tag pins the first placemark directly behind the
    // style, with nothing between them.
    EXPECT_NE(kml.find(std::string("</Style>\n") + "<Placemark>\n<name> 17 </name>\n<description>\n"
                                                   "40.5 , -105.25 , 1 ,(ii,jj) 1 , 1\n"),
              std::string::npos)
        << kml;
    EXPECT_EQ(kml.substr(kml.size() - 38), "</Placemark>\n  </Document> \n  </kml> \n");
    // The list puts the to node first, so the link from 17 to 4 reads "4 17".
    EXPECT_EQ(slurp(node_list_file), "to node           from node \n4 17\n");
}

} // namespace
