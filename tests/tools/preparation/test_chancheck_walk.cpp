// chancheck's walk step that compares a node's own entries (no seg2m, no
// order rule), called directly.
#include "tools/preparation/chancheck/checkriver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

chancheck::Network chain(std::vector<int> tonode, std::vector<int> seg2m, std::vector<int> order,
                         std::vector<float> mann, std::vector<float> ss, std::vector<float> wid) {
    chancheck::Network n;
    n.nlinks = static_cast<int>(tonode.size());
    n.tonode = std::move(tonode);
    n.fromnode.assign(n.tonode.size(), 0);
    n.seg2m = std::move(seg2m);
    n.order = std::move(order);
    n.chmann = std::move(mann);
    n.chanss = std::move(ss);
    n.botwid = std::move(wid);
    n.masksave.assign(n.tonode.size(), 0);
    return n;
}

TEST(ChancheckFindnext0, CopiesDownstreamThenWalksOnWithFindnext) {
    auto n = chain({2, 3, 0}, {1, 2, 3}, {1, 1, 1}, {0.03f, 0.05f, 0.04f}, {1.f, 2.f, 0.5f},
                   {5.f, 3.f, 10.f});
    chancheck::findnext0(n, 1, "t.nc");
    EXPECT_EQ(n.chmann, (std::vector<float>{0.03f, 0.03f, 0.03f}));
    EXPECT_EQ(n.chanss, (std::vector<float>{1.f, 1.f, 0.5f}));
    EXPECT_EQ(n.botwid, (std::vector<float>{5.f, 5.f, 10.f}));
    EXPECT_EQ(n.masksave, (std::vector<int>{0, 0, 1}));
}

TEST(ChancheckFindnext0, UsesOwnEntriesAndNoOrderRule) {
    // seg2m would swap the entries and the rising order would take a tenth
    // off an equal roughness; the step does neither.
    auto n = chain({2, 0}, {2, 1}, {1, 2}, {0.03f, 0.03f}, {1.f, 3.f}, {4.f, 4.f});
    chancheck::findnext0(n, 1, "t.nc");
    EXPECT_EQ(n.chmann, (std::vector<float>{0.03f, 0.03f}));
    EXPECT_EQ(n.chanss, (std::vector<float>{1.f, 1.f}));
    EXPECT_EQ(n.botwid, (std::vector<float>{4.f, 4.f}));
    // No roughness change marks the node; the downstream node is an outlet.
    EXPECT_EQ(n.masksave, (std::vector<int>{0, 1}));
}

TEST(ChancheckFindnext0, StopsAtMarksOutletsAndUnknownNodes) {
    auto n = chain({2, 0}, {1, 2}, {1, 1}, {0.03f, 0.05f}, {1.f, 1.f}, {1.f, 1.f});
    n.masksave = {1, 0};
    chancheck::findnext0(n, 1, "t.nc");
    EXPECT_EQ(n.chmann[1], 0.05f);
    chancheck::findnext0(n, 2, "t.nc");
    EXPECT_EQ(n.masksave[1], 1);
    for (int k : {0, 3, -1})
        chancheck::findnext0(n, k, "t.nc");
    EXPECT_EQ(n.chmann, (std::vector<float>{0.03f, 0.05f}));
}

} // namespace
