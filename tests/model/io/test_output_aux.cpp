// Auxiliary channel writers: the text rows of marked links and the node
// table. Seven links dealt round the processes (link g on rank
// (g - 1) mod numprocs); links 2, 5 and 7 are marked, so the rows, written in
// global link order, are the same at 1, 2, 3 and 4 processes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_aux.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "tests/model/io/output_test_support.hpp"

using namespace module_HYDRO_io;
using namespace module_mpp_land;
using tavren::NcFile;

namespace {

// Checks two writers of text rows, out_day_crt and out_obs_crt, the row formatter chan_text_row
// they are compared with, and the node file of outputchaninfo. The fixture deals the links out,
// fills module_RT_data::rt_domain(1) and values_ with functions of the global link number, and
// hands in the local count. Each text-writer test then calls the writer on every process, and the
// I/O process alone reads the result back. The formatter is pinned to literal strings first, so
// the other tests can build their expected rows with it.
constexpr int ngrid = 7;

bool io() {
    return my_id == io_id;
}

// Steps of 1/4, 1/8 and 1.5 are exact in a float for these small numbers, so the tests can compare
// with plain equality: link 2 lies at -104.5, 40.25 and carries 3.0.
float lon_of(int g) {
    return -105.0f + 0.25f * g;
}
float lat_of(int g) {
    return 40.0f + 0.125f * g;
}
float value_of(int g) {
    return 1.5f * g;
}

class OutputAux : public ::testing::Test {
  protected:
    // The decomposition is made for each test: every test starts from a reset.
    void SetUp() override {
        mpp_land_init();
        int nx = 4, ny = 4;
        mpp_land_par_ini(1, nx, ny, 1);
        // The other processes keep a null pointer, so scratch_ may be used only behind an io()
        // check.
        if (io())
            scratch_ = std::make_unique<output_test::Scratch>();
        auto &rt = module_RT_data::rt_domain(1);
        std::vector<int> mine;
        // At 3 processes rank 0 holds links 1, 4, 7 and rank 1 holds 2, 5. Rows taken rank by rank
        // would start with link 7, which the expected order 2, 5, 7 would show up.
        for (int g = 1; g <= ngrid; ++g)
            if ((g - 1) % numprocs == my_id)
                mine.push_back(g);
        const int n = static_cast<int>(mine.size());
        rt.nlinks = n;
        rt.gnlinks = ngrid;
        // A process without links (more than 7 processes) still gets arrays of one element, while
        // nlinks stays 0 and the fill loop below does not run.
        for (auto *a : {&rt.map_l2g, &rt.frxst_node})
            a->allocate(std::max(n, 1));
        rt.chlat.allocate(std::max(n, 1));
        rt.chlon.allocate(std::max(n, 1));
        values_.assign(static_cast<std::size_t>(std::max(n, 1)), 0.0f);
        for (int k = 1; k <= n; ++k) {
            const int g = mine[static_cast<std::size_t>(k - 1)];
            rt.map_l2g(k) = g;
            rt.frxst_node(k) = g == 2 || g == 5 || g == 7 ? g : -9999;
            rt.chlat(k) = lat_of(g);
            rt.chlon(k) = lon_of(g);
            values_[static_cast<std::size_t>(k - 1)] = value_of(g);
        }
        // Called once nlinks and the arrays are set, and on every process, one with a count of 0
        // included.
        mpp_chrt_nlinks_collect(n);
    }
    void TearDown() override { scratch_.reset(); }

    std::vector<float> values_;
    std::unique_ptr<output_test::Scratch> scratch_;
};

TEST(ChanTextRow, FieldsAndWidths) {
    struct Case {
        int row;
        float lon, lat, value;
        const char *want;
    };
    // The time 00:30 gives the stamp 2026060200: the minutes are dropped. In the last case
    // 12345678 has 8 digits for a field of 7, and 123456.00000 takes 12 characters where 10 are
    // free.
    const Case cases[] = {
        {0, -105.125f, 40.5f, 12.25f, " 2026060200,      0, -105.12500,  40.50000,      12.250"},
        {1234567, 0.0f, -90.0f, -0.5f, " 2026060200,1234567,    0.00000, -90.00000,      -0.500"},
        // Too wide for their fields: filled with '*'.
        {12345678, 123456.0f, 0.0f, 1.0e12f,
         " 2026060200,*******, **********,   0.00000,************"},
    };
    for (const Case &c : cases) {
        const std::string r = chan_text_row("2026-06-02_00:30:00", c.row, c.lon, c.lat, c.value);
        EXPECT_EQ(r, c.want);
        // 11 for the stamp with its leading blank, 7 + 11 + 10 + 12 for the fields and 4 commas
        // make 55, overflowing fields included.
        EXPECT_EQ(r.size(), 55u);
    }
}

TEST_F(OutputAux, DailyRowsOnlyAtMidnight) {
    auto &nl = module_namelist::nlst_rt(1);
    nl.olddate = "2026-06-01_06:00:00";
    out_day_crt(values_, "daily.txt");
    if (io()) {
        EXPECT_FALSE(std::filesystem::exists("daily.txt"));
    }
    nl.olddate = "2026-06-02_00:00:00";
    // The trailing blanks of the name must not reach the file system: the rows are looked for in
    // "daily.txt".
    out_day_crt(values_, "daily.txt  ");
    if (!io())
        return;
    EXPECT_EQ(output_test::read_file("daily.txt"),
              chan_text_row(nl.olddate, 0, lon_of(2), lat_of(2), value_of(2)) + "\n" +
                  chan_text_row(nl.olddate, 1, lon_of(5), lat_of(5), value_of(5)) + "\n" +
                  chan_text_row(nl.olddate, 2, lon_of(7), lat_of(7), value_of(7)) + "\n");
    EXPECT_EQ(output_test::read_file("daily.txt").substr(0, 12), " 2026060200,");
}

TEST_F(OutputAux, ObservationRowsAccumulateEachBlockNumberedFromZero) {
    auto &nl = module_namelist::nlst_rt(1);
    nl.olddate = "2026-06-01_06:00:00";
    out_obs_crt(1, values_, "obs.txt");
    nl.olddate = "2026-06-01_07:00:00";
    out_obs_crt(1, values_, "obs.txt");
    if (!io())
        return;
    std::string want;
    for (const char *d : {"2026-06-01_06:00:00", "2026-06-01_07:00:00"}) {
        // The row number starts again in each block, so the file holds rows 0, 1, 2 and then 0, 1,
        // 2 under the later hour.
        int row = 0;
        for (int g : {2, 5, 7})
            want += chan_text_row(d, row++, lon_of(g), lat_of(g), value_of(g)) + "\n";
    }
    EXPECT_EQ(output_test::read_file("obs.txt"), want);
    EXPECT_EQ(scratch_->names(), std::set<std::string>{"obs.txt"});
}

TEST_F(OutputAux, NoMarkedLinkCreatesAnEmptyFile) {
    auto &rt = module_RT_data::rt_domain(1);
    rt.frxst_node.fill(-9999);
    out_obs_crt(1, values_, "none.txt");
    if (!io())
        return;
    EXPECT_TRUE(std::filesystem::exists("none.txt"));
    EXPECT_EQ(output_test::read_file("none.txt"), "");
}

TEST_F(OutputAux, NodeTable) {
    if (!io())
        return;
    const std::vector<int> from{1, 2, 3}, to{2, 3, -9999};
    const std::vector<float> lat{40.0f, 40.5f, 41.0f}, lon{-105.0f, -104.5f, -104.0f};
    outputchaninfo(from, to, lat, lon);
    output_test::expect_header("nodeInfor.nc", "nodeinfo.cdl");
    const NcFile f = NcFile::open("nodeInfor.nc");
    std::vector<int> gi(3);
    std::vector<float> gf(3);
    f.get_var("toNode", gi);
    EXPECT_EQ(gi, to);
    f.get_var("fromNode", gi);
    EXPECT_EQ(gi, from);
    f.get_var("chlon", gf);
    EXPECT_EQ(gf, lon);
    f.get_var("chlat", gf);
    EXPECT_EQ(gf, lat);
    if (output_test::have_xarray()) {
        EXPECT_EQ(output_test::xarray_eval("nodeInfor.nc", "ds.sizes['node']"), "3\n");
    }
    tavren::ThrowOnStop stop;
    // The expected stop prints a message, which goes to msgs here. The stream has to be set back
    // to null before msgs goes out of scope.
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    // One longitude for three nodes: arrays of unequal length must stop the writer.
    EXPECT_THROW(outputchaninfo(from, to, lat, std::vector<float>{1.0f}), tavren::FatalStop);
    tavren::set_message_stream(nullptr);
}

// One process: a failed append leaves the file as it was.
TEST_F(OutputAux, FailedAppendKeepsTheFile) {
    if (numprocs > 1)
        GTEST_SKIP() << "one process only";
    module_namelist::nlst_rt(1).olddate = "2026-06-01_06:00:00";
    out_obs_crt(1, values_, "obs.txt");
    const std::string before = output_test::read_file("obs.txt");
    std::ostringstream msgs;
    tavren::set_message_stream(&msgs);
    {
        tavren::ThrowOnStop stop;
        // Three rows of 55 characters and a line end are 168 bytes, so the limit is 178. The file
        // with the second block would need 336 and cannot be completed. The inner block ends the
        // limit and the stop hook before the results are read.
        output_test::FileSizeLimit limit(before.size() + 10);
        EXPECT_THROW(out_obs_crt(1, values_, "obs.txt"), tavren::FatalStop);
    }
    tavren::set_message_stream(nullptr);
    EXPECT_NE(msgs.str().find("out_obs_crt: cannot write \"obs.txt\""), std::string::npos);
    EXPECT_EQ(output_test::read_file("obs.txt"), before);
    EXPECT_EQ(scratch_->names(), std::set<std::string>{"obs.txt"});
}

} // namespace
