// linkweight end to end on the segment file of 4 nodes (gauge 3, segment
// nodes 1 to 3 of orders 1, 2, 2) with a channel output or a routing-grid
// output.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/tools/tool_test_files.hpp"

namespace {

using namespace tavren::testing;
using F = std::vector<float>;
using I = std::vector<int>;

// One row of the table that WeightsPerCase walks through: order, m2seg and chanxi overwrite the
// arrays of seg_info.nc, linkweight runs on the named input, and the weights it stores are
// compared with the expected ones node by node. The streamflow column reaches the tool only when
// the input is chrt.nc; for rtout.nc the flows are those of the fixture's own grid.
struct Case {
    const char *name;
    std::string input; // chrt.nc or rtout.nc
    std::string opt;
    I order, m2seg, chanxi;
    F streamflow;
    F weight;
    // The counts of the warning on an m2seg that is not one to one (none
    // when empty).
    std::string warning = "";
};

const I orders{1, 2, 2, 3};
// Entry k is the node that receives channel point k, so flows of 12, 5, 7 and 1 land on nodes 3,
// 1, 2 and 4. Each node gets exactly one point, which is why no warning is expected with this map.
const I maps{3, 1, 2, 4};
const I columns{1, 2, 2, 4};
const F flows{12, 5, 7, 1};

// A weight is the node's flow over the sum for the segment's nodes, leaving out first-order ones.
// In the first row nodes 2 and 3 hold 7 and 12, so they get 7/19 and 12/19; node 1 drops out for
// its order and node 4 lies outside the segment. The grid rows share 2:3:5 among nodes 1 to 3: 3/8
// and 5/8 without node 1, 2/5 and 3/5 without node 3. The table is built at start-up from the four
// arrays above, which must stay defined before it.
const std::vector<Case> cases = {
    {"channel_output", "chrt.nc", "1", orders, maps, columns, flows, {0, 7.f / 19, 12.f / 19, 0}},
    {"option_3_as_1", "chrt.nc", "3", orders, maps, columns, flows, {0, 7.f / 19, 12.f / 19, 0}},
    {"no_point_mapped",
     "chrt.nc",
     "1",
     orders,
     {0, 0, 0, 0},
     columns,
     flows,
     {0, 0, 0, 0},
     "maps 0 of the 4 points of chrt.nc to a node in 1..4, and 4 of the 4 nodes receive no point"},
    {"map_outside_1_to_n",
     "chrt.nc",
     "1",
     orders,
     {3, 9, -1, 4},
     columns,
     flows,
     {0, 0, 1, 0},
     "maps 2 of the 4 points of chrt.nc to a node in 1..4, and 2 of the 4 nodes receive no point"},
    // Segment numbers in place of nodes: three points on the gauge node,
    // the last one's flow wins and takes the segment's whole share.
    {"several_points_on_one_node",
     "chrt.nc",
     "1",
     orders,
     {3, 3, 3, 0},
     columns,
     flows,
     {0, 0, 1, 0},
     "maps 3 of the 4 points of chrt.nc to a node in 1..4, and 3 of the 4 nodes receive no point"},
    {"negative_flow_does_not_count",
     "chrt.nc",
     "1",
     orders,
     maps,
     columns,
     {12, 5, -999, 1},
     {0, 0, 1, 0}},
    {"all_flows_zero", "chrt.nc", "1", orders, maps, columns, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"routing_grid_three_nodes",
     "rtout.nc",
     "2",
     {2, 2, 2, 3},
     maps,
     columns,
     flows,
     {0.2f, 0.3f, 0.5f, 0}},
    {"routing_grid_first_order_out",
     "rtout.nc",
     "2",
     orders,
     maps,
     columns,
     flows,
     {0, 0.375f, 0.625f, 0}},
    {"routing_grid_cell_off_the_grid",
     "rtout.nc",
     "2",
     {2, 2, 2, 3},
     maps,
     {1, 2, 9, 4},
     flows,
     {0.4f, 0.6f, 0, 0}},
};

TEST(Linkweight, WeightsPerCase) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.copy_in(fixture("seg_info.nc"));
        dir.copy_in(fixture(c.input));
        // linkweight is given no path for seg_info.nc, and the names below are relative, so the
        // scratch directory must be the current one from here on.
        dir.enter();
        nc_overwrite("seg_info.nc", "order", c.order);
        nc_overwrite("seg_info.nc", "m2seg", c.m2seg);
        nc_overwrite("seg_info.nc", "chanxi", c.chanxi);
        if (c.input == "chrt.nc")
            nc_overwrite("chrt.nc", "streamflow", c.streamflow);
        // An existing weight file is replaced.
        dir.write("weight1d.nc", "not netCDF");
        const auto r = run_tool(LINKWEIGHT_EXE, {c.input, "weight1d.nc", c.opt});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto t = tokens(r.out);
        // The slice of six tokens below needs at least that many, so a shorter output has to end
        // the test here.
        ASSERT_GE(t.size(), 6u) << r.out;
        EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 6),
                  (std::vector<std::string>{"narg", "=", "3", "opt", "=", c.opt}));
        const std::string warning = " Warning: m2seg of seg_info.nc ";
        // Only the start of the warning is searched for, so a warning with any counts fails a case
        // that expects none.
        if (c.warning.empty()) {
            EXPECT_EQ(r.out.find(warning), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find(warning + c.warning +
                                 " (weight 0): biasmake writes m2seg from the channel output, "
                                 "run it first\n"),
                      std::string::npos)
                << r.out;
        }
        const auto w = nc_values<float>("weight1d.nc", "weight1d");
        ASSERT_EQ(w.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(w[k], c.weight[k], 1e-6f) << k;
    }
}

TEST(Linkweight, ErrorsWriteNothing) {
    struct Err {
        const char *name;
        std::vector<std::string> args;
        std::string says;
        bool with_seg_info = true;
        // A no-op by default, so the loop can call it for every case: an empty std::function would
        // throw. A plain function pointer would not do, because some of the lambdas capture nan
        // and inf of the test.
        std::function<void()> prepare = [] {};
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // QSTRMVOLRT over (z, y, x): the 16 values of the grid twice over.
    const auto three_d_field = [] {
        auto f = tavren::NcFile::create("rtout.nc", tavren::NcFormat::Classic);
        f.def_dim("z", 2);
        f.def_dim("y", 4);
        f.def_dim("x", 4);
        f.def_var("QSTRMVOLRT", tavren::NcType::Float, {"z", "y", "x"});
        f.enddef();
        f.put_var("QSTRMVOLRT", F(32, 1.0f));
        f.close();
    };
    const std::vector<Err> errors = {
        {"two_arguments", {"chrt.nc", "w.nc"}, "Usage: avFile  weightFile(weight1d.nc)"},
        {"option_not_an_integer", {"chrt.nc", "w.nc", "one"}, "argument 3"},
        {"no_seg_info", {"chrt.nc", "w.nc", "1"}, "Error: seg_info.nc does not exist. ", false},
        {"no_streamflow",
         {"seg_info.nc", "w.nc", "1"},
         "Error:  get_1d_netcdf_real: variable: streamflow"},
        {"no_x_dimension", {"chrt.nc", "w.nc", "2"}, "nf_inq_dimid"},
        {"nan_streamflow",
         {"chrt.nc", "w.nc", "1"},
         "\"streamflow\" in \"chrt.nc\": nan at element 2",
         true,
         [&] {
             // Index 1 is reported as element 2: the message counts from 1.
             nc_overwrite("chrt.nc", "streamflow", F{12, nan, 7, 1});
         }},
        {"inf_streamflow",
         {"chrt.nc", "w.nc", "1"},
         "\"streamflow\" in \"chrt.nc\": inf at element 1",
         true,
         [&] {
             nc_overwrite("chrt.nc", "streamflow", F{inf, 5, 7, 1});
         }},
        {"inf_at_a_node_cell",
         {"rtout.nc", "w.nc", "2"},
         "\"QSTRMVOLRT\" in \"rtout.nc\": inf at cell (2, 2)",
         true,
         [&] {
             F grid(16, 0.0f);
             // Index 5 in rows of 4 is the second column of the second row, hence cell (2, 2).
             grid[5] = inf;
             nc_overwrite("rtout.nc", "QSTRMVOLRT", grid);
         }},
        {"field_of_another_shape",
         {"rtout.nc", "w.nc", "2"},
         "QSTRMVOLRT of rtout.nc could not be read",
         true,
         three_d_field},
    };
    for (const Err &e : errors) {
        SCOPED_TRACE(e.name);
        ScratchDir dir;
        if (e.with_seg_info)
            dir.copy_in(fixture("seg_info.nc"));
        dir.copy_in(fixture("chrt.nc"));
        dir.copy_in(fixture("rtout.nc"));
        dir.enter();
        // Runs once the fixtures are in place and the directory is entered, since it changes them
        // by relative name, and before the snapshot, so that its own edits do not count as changes
        // made by the tool.
        e.prepare();
        const auto before = snapshot(dir.path());
        const auto r = run_tool(LINKWEIGHT_EXE, e.args);
        EXPECT_NE(r.status, 0) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(e.says), std::string::npos) << r.out << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

} // namespace
