// statavg and paravg end to end in scratch directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/routing/module_vimo_chan_param_init_rt.hpp"
#include "support/netcdf.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/text_files.hpp"
#include "tests/tools/tool_test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::lines;
using tavren::testing::run_tool;
using tavren::testing::slurp;
using tavren::testing::snapshot;

template <class T> std::vector<T> var(const std::string &file, const char *name) {
    const auto f = tavren::NcFile::open(file);
    std::vector<T> v(f.inq_var(name).size());
    f.get_var(name, v);
    return v;
}

template <class T>
void overwrite(const std::string &file, const char *name, const std::vector<T> &v) {
    auto f = tavren::NcFile::open(file, tavren::NcMode::Write);
    f.put_var(name, v);
    f.close();
}

TEST(Statavg, RunningAveragesFoldInValuesThatDiffer) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("sa_factor.nc"), "factor.nc");
    fs::copy_file(fixture("sa_bias4.nc"), "dabe.nc");
    fs::copy_file(fixture("seg_info.nc"), "seg_info.nc");
    auto r = run_tool(STATAVG_EXE, {"factor.nc", "dabe.nc", "seg_info.nc", "1", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Count 3, average 2, value 6: 3 and 4; equal values keep theirs.
    EXPECT_EQ(var<float>("factor.nc", "factor"), (std::vector<float>{3, 1}));
    EXPECT_EQ(var<float>("factor.nc", "factor_av"), (std::vector<float>{3, 1}));
    EXPECT_EQ(var<int>("factor.nc", "n_factor_av"), (std::vector<int>{4, 5}));
    const std::string once = slurp("factor.nc");
    ASSERT_EQ(run_tool(STATAVG_EXE, {"factor.nc", "dabe.nc", "seg_info.nc", "1", "0", "0"}).status,
              0);
    EXPECT_EQ(slurp("factor.nc"), once);
    // The bias group: a NaN is counted and turns its average into NaN.
    r = run_tool(STATAVG_EXE, {"factor.nc", "dabe.nc", "seg_info.nc", "0", "1", "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto av = var<float>("dabe.nc", "bias_m_av");
    EXPECT_EQ(av[0], -1.0f);
    EXPECT_EQ(av[1], -2.0f);
    EXPECT_FLOAT_EQ(av[2], -0.75f);
    EXPECT_TRUE(std::isnan(av[3]));
    EXPECT_EQ(var<int>("dabe.nc", "n_bias_av"), (std::vector<int>{2, 1, 4, 2}));
    // Switches 2 and -1 select nothing.
    const std::string bias = slurp("dabe.nc");
    ASSERT_EQ(run_tool(STATAVG_EXE, {"factor.nc", "dabe.nc", "seg_info.nc", "2", "-1", "0"}).status,
              0);
    EXPECT_EQ(slurp("dabe.nc"), bias);
}

// The bias and the segment groups in one file, named twice through a hard
// link: it is edited once and takes both updates under the first name
// (edited twice, each copy replaced it with half of them). The edit is
// renamed into place, which, as for any file edited here, parts the link.
TEST(Statavg, OneFileUnderTwoNamesTakesBothUpdates) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("sa_factor.nc"), "factor.nc");
    fs::copy_file(fixture("seg_info.nc"), "both.nc");
    {
        auto f = tavren::NcFile::open("both.nc", tavren::NcMode::Write);
        f.redef();
        f.def_dim("nlinks", 4);
        f.def_var("bias_m", tavren::NcType::Float, {"nlinks"});
        f.def_var("bias_m_av", tavren::NcType::Float, {"nlinks"});
        f.def_var("n_bias_av", tavren::NcType::Int, {"nlinks"});
        f.enddef();
        f.put_var("bias_m", std::vector<float>{-1, -2, -3, 2});
        f.put_var("bias_m_av", std::vector<float>{-1, 0, 0, 0});
        f.put_var("n_bias_av", std::vector<int>{2, 0, 3, 1});
        // Widths apart from their averages, so that the channel group moves.
        f.put_var("BOTWID_m", std::vector<float>{4, 6, 6, 10});
        f.close();
    }
    fs::copy_file("both.nc", "apart.nc");
    fs::copy_file("both.nc", "seg_apart.nc");
    fs::create_hard_link("both.nc", "hard.nc");
    ASSERT_EQ(run_tool(STATAVG_EXE, {"factor.nc", "both.nc", "hard.nc", "0", "1", "1"}).status, 0);
    // What two separate files receive, each its own group.
    ASSERT_EQ(
        run_tool(STATAVG_EXE, {"factor.nc", "apart.nc", "seg_apart.nc", "0", "1", "1"}).status, 0);
    EXPECT_EQ(var<float>("both.nc", "bias_m_av"), var<float>("apart.nc", "bias_m_av"));
    EXPECT_NE(var<float>("both.nc", "bias_m_av"), var<float>("seg_apart.nc", "bias_m_av"));
    EXPECT_EQ(var<float>("both.nc", "BOTWID_m_av"), var<float>("seg_apart.nc", "BOTWID_m_av"));
    EXPECT_NE(var<float>("both.nc", "BOTWID_m_av"), var<float>("apart.nc", "BOTWID_m_av"));
}

TEST(Statavg, ABiasFileOfAnotherLengthChangesNoFile) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("sa_bias5.nc"), "dabe.nc");
    fs::copy_file(fixture("seg_info.nc"), "seg_info.nc");
    const std::string bias = slurp("dabe.nc"), seg = slurp("seg_info.nc");
    const auto r = run_tool(STATAVG_EXE, {"factor.nc", "dabe.nc", "seg_info.nc", "0", "1", "1"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no file changed"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("dabe.nc"), bias);
    EXPECT_EQ(slurp("seg_info.nc"), seg);
    EXPECT_NE(run_tool(STATAVG_EXE, {"a", "b"}).status, 0);
}

// A count is a number of runs: a negative one, or one that cannot grow by
// one, stops the run naming file, variable and element, before any write.
TEST(Statavg, BadCountsStopAndChangeNoFile) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char *name;
        const char *file, *var;
        std::vector<int> counts;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"negative_bias_count",
         "dabe.nc",
         "n_bias_av",
         {2, -1, 3, 1},
         {"dabe.nc", "n_bias_av", "element 2"}},
        {"bias_count_that_would_overflow",
         "dabe.nc",
         "n_bias_av",
         {2, kMax, 3, 1},
         {"dabe.nc", "n_bias_av", "element 2"}},
        // Cell 2 of the factor grid holds a value equal to its average.
        {"negative_factor_count_of_an_unchanged_cell",
         "factor.nc",
         "n_factor_av",
         {3, -1},
         {"factor.nc", "n_factor_av", "cell (2, 1)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(fixture("sa_factor.nc"), "factor.nc", fs::copy_options::overwrite_existing);
        fs::copy_file(fixture("sa_bias4.nc"), "dabe.nc", fs::copy_options::overwrite_existing);
        fs::copy_file(fixture("seg_info.nc"), "seg_info.nc", fs::copy_options::overwrite_existing);
        overwrite(c.file, c.var, c.counts);
        const auto before = snapshot(".");
        const auto r =
            run_tool(STATAVG_EXE, {"factor.nc", "dabe.nc", "seg_info.nc", "1", "1", "1"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const auto &word : c.says)
            EXPECT_NE(r.err.find(word), std::string::npos) << word << "\n" << r.err;
        EXPECT_EQ(snapshot("."), before);
    }
    // The largest count on an element that does not change is kept.
    fs::copy_file(fixture("sa_factor.nc"), "factor.nc", fs::copy_options::overwrite_existing);
    overwrite("factor.nc", "n_factor_av", std::vector<int>{3, kMax});
    const auto r = run_tool(STATAVG_EXE, {"factor.nc", "dabe.nc", "seg_info.nc", "1", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(var<int>("factor.nc", "n_factor_av"), (std::vector<int>{4, kMax}));
}

// A file that fails in the write (a count that no longer fits its byte
// variable) leaves every file as it was, the files written before it too.
TEST(Statavg, AFailedWriteOfOneFileChangesNoOther) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    std::ofstream("factor.cdl") << "netcdf f {\n"
                                   "dimensions:\n global_rt_nx = 2 ;\n global_rt_ny = 1 ;\n"
                                   "variables:\n"
                                   " float factor(global_rt_ny, global_rt_nx) ;\n"
                                   " float factor_av(global_rt_ny, global_rt_nx) ;\n"
                                   " byte n_factor_av(global_rt_ny, global_rt_nx) ;\n"
                                   "data:\n factor = 6, 1 ;\n factor_av = 2, 1 ;\n"
                                   " n_factor_av = 127, 5 ;\n}\n";
    ASSERT_EQ(run_tool("/usr/bin/env", {"ncgen", "-o", "factor.nc", "factor.cdl"}).status, 0);
    fs::copy_file(fixture("sa_bias4.nc"), "dabe.nc");
    fs::copy_file(fixture("seg_info.nc"), "seg_info.nc");
    const auto before = snapshot(".");
    const auto r = run_tool(STATAVG_EXE, {"factor.nc", "dabe.nc", "seg_info.nc", "1", "1", "1"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("n_factor_av"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot("."), before);
}

TEST(Paravg, SelectedCatchmentsGiveTheirAveragesToTheRest) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("pa_seg.nc"), "seg_info.nc");
    fs::copy_file(fixture("pa_factor.nc"), "factor.nc");
    fs::copy_file(fixture("pa_CHANPARM.TBL"), "CHANPARM.TBL");
    std::ofstream("list.txt") << "40.2 -97.8 3\n";
    const auto r = run_tool(PARAVG_EXE, {"list.txt"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Model order: nodes 1, 2, 3 of segment 3 sit at 2, 3, 1; node 4 (order
    // 1, not selected) takes the order-1 average.
    EXPECT_EQ(var<float>("seg_info.nc", "BOTWID_m"), (std::vector<float>{20, 5, 10, 5}));
    EXPECT_EQ(var<float>("seg_info.nc", "CHMann_m"),
              (std::vector<float>{0.06f, 0.1f, 0.04f, 0.1f}));
    EXPECT_EQ(var<float>("seg_info.nc", "CHAN_SS_m"), (std::vector<float>{2, 1, 1, 1}));
    const auto t = lines("CHANPARM.TBL.new");
    ASSERT_EQ(t.size(), 13u);
    EXPECT_EQ(t[1], "StreamOrder");
    EXPECT_EQ(t[3], "  1,    5.00,    0.02,    1.00,    0.10");
    EXPECT_EQ(t[4], "  2,   15.00,    0.02,    1.50,    0.05");
    EXPECT_EQ(t[12], " 10,    0.00,    0.00,    0.00,    0.00");
    // The main program reads the new table.
    fs::rename("CHANPARM.TBL.new", "CHANPARM.TBL");
    std::vector<float> bw(50, -1), hl(50, -1), ss(50, -1), mn(50, -1);
    module_vimo_chan_param_init_rt::chan_parm_init(bw, hl, ss, mn);
    EXPECT_FLOAT_EQ(bw[1], 15.0f);
    EXPECT_FLOAT_EQ(mn[0], 0.1f);
    // Segment 3's factors 0.4, 0.6 count (1.0 and 0.0 do not): 0.5 for the
    // other cells at or below 1.0; 1.2 stays.
    EXPECT_NE(r.out.find("k8=           2"), std::string::npos) << r.out;
    const auto f = var<float>("factor.nc", "factor");
    EXPECT_EQ(f[0], 0.4f);
    EXPECT_EQ(f[5], 0.0f);
    EXPECT_EQ(f[2], 0.5f);
    EXPECT_EQ(f[3], 1.2f);
    EXPECT_EQ(f[15], 0.5f);
}

TEST(Paravg, AnEmptyListLeavesTheFactorFile) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("pa_seg.nc"), "seg_info.nc");
    fs::copy_file(fixture("pa_factor.nc"), "factor.nc");
    fs::copy_file(fixture("pa_CHANPARM.TBL"), "CHANPARM.TBL");
    const std::string factor = slurp("factor.nc");
    const auto r = run_tool(PARAVG_EXE, {"absent_list.txt"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("nobs =            0"), std::string::npos);
    EXPECT_EQ(slurp("factor.nc"), factor);
    EXPECT_FALSE(fs::exists("absent_list.txt"));
    EXPECT_EQ(lines("CHANPARM.TBL.new")[3], "  1,    1.50,    0.02,    3.00,    0.14");
}

// While in scope, the file cannot be replaced, renamed over or removed, not
// even by root: a rename that fails halfway through a group. ok() is false
// where the file system has no such flag.
class Immutable {
  public:
    explicit Immutable(const char *file) : fd_(::open(file, O_RDONLY)) {
        int flags = 0;
        ok_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
              (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
    }
    ~Immutable() {
        int flags = 0;
        if (ok_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    Immutable(const Immutable &) = delete;
    Immutable &operator=(const Immutable &) = delete;
    bool ok() const { return ok_; }

  private:
    int fd_;
    bool ok_ = false;
};

// The three outputs go into place together: a target that cannot be
// replaced is found before the first rename, and a rename that fails after
// others says which files they replaced. No temporary is left.
TEST(Paravg, AGroupOfRenamesThatFailsSaysWhatItReplaced) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("pa_seg.nc"), "seg_info.nc");
    fs::copy_file(fixture("pa_factor.nc"), "factor.nc");
    fs::copy_file(fixture("pa_CHANPARM.TBL"), "CHANPARM.TBL");
    std::ofstream("list.txt") << "40.2 -97.8 3\n";
    {
        fs::create_directory("CHANPARM.TBL.new");
        const auto before = snapshot(".");
        const auto r = run_tool(PARAVG_EXE, {"list.txt"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("paravg: CHANPARM.TBL.new is a directory and cannot be replaced "
                             "(no file changed)"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(snapshot("."), before);
        fs::remove("CHANPARM.TBL.new");
    }
    const std::string factor = slurp("factor.nc");
    const Immutable fixed("factor.nc");
    if (!fixed.ok())
        GTEST_SKIP() << "no immutable files here: a rename cannot be made to fail";
    const auto r = run_tool(PARAVG_EXE, {"list.txt"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("paravg: failed to write the results (already replaced: "
                         "CHANPARM.TBL.new seg_info.nc): rename: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\"factor.nc\": Operation not permitted"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("factor.nc"), factor);
    EXPECT_EQ(var<float>("seg_info.nc", "BOTWID_m"), (std::vector<float>{20, 5, 10, 5}));
    for (const auto &[name, contents] : snapshot("."))
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// Inputs the averages cannot be made of stop the run naming the file and
// the item, before any file is written.
TEST(Paravg, BadInputsStopAndChangeNoFile) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string table = slurp(fixture("pa_CHANPARM.TBL"));
    const auto edit_table = [&](const std::string &from, const std::string &to) {
        return [&table, from, to] {
            std::string t = table;
            const auto at = t.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            std::ofstream("CHANPARM.TBL") << t.replace(at, from.size(), to);
        };
    };
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        // Link 1 is node 3's (selected, order 2): its NaN would reach the
        // order-2 average, the unselected links of order 2 and the table.
        {"nan_bottom_width_of_a_selected_link",
         [&] {
             overwrite("seg_info.nc", "BOTWID_m", std::vector<float>{nan, 5, 10, 40});
         },
         {"seg_info.nc", "BOTWID_m", "element 1"}},
        {"nan_roughness_of_another_link",
         [&] {
             overwrite("seg_info.nc", "CHMann_m", std::vector<float>{0.06f, 0.1f, 0.04f, nan});
         },
         {"seg_info.nc", "CHMann_m", "element 4"}},
        {"negative_row_count", edit_table("\n2,1,", "\n-3,1,"), {"CHANPARM.TBL", "line 3", "-3"}},
        {"nan_in_a_table_row", edit_table("\n1,  1.5,", "\n1,  nan,"), {"CHANPARM.TBL", "line 4"}},
        // A missing factor file leaves the factor alone; one that holds
        // another grid is not taken for a missing one.
        {"factor_of_another_grid",
         [] {
             auto f = tavren::NcFile::create("factor.nc", tavren::NcFormat::Classic);
             f.def_dim("global_rt_nx", 2);
             f.def_dim("global_rt_ny", 2);
             f.def_var("factor", tavren::NcType::Float, {"global_rt_ny", "global_rt_nx"});
             f.enddef();
             f.put_var("factor", std::vector<float>(4, 1.0f));
             f.close();
         },
         {"\"factor\" of \"factor.nc\" cannot be read as a grid of 4 x 4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(fixture("pa_seg.nc"), "seg_info.nc", fs::copy_options::overwrite_existing);
        fs::copy_file(fixture("pa_factor.nc"), "factor.nc", fs::copy_options::overwrite_existing);
        std::ofstream("CHANPARM.TBL") << table;
        std::ofstream("list.txt") << "40.2 -97.8 3\n";
        c.prepare();
        const auto before = snapshot(".");
        const auto r = run_tool(PARAVG_EXE, {"list.txt"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const auto &word : c.says)
            EXPECT_NE(r.err.find(word), std::string::npos) << word << "\n" << r.err;
        EXPECT_EQ(snapshot("."), before);
    }
}

} // namespace
