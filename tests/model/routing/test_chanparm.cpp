// The channel parameter table: which tables are read and how, and that every
// process ends with the I/O process's arrays. Runs at 1, 2 and 4 processes.
//
// Evidence: before each read every process fills its arrays with values that
// name the array, the stream order and the process; afterwards every process
// must hold the table's rows for orders 1..N and the I/O process's own earlier
// values beyond them.
#include "model/routing/module_vimo_chan_param_init_rt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"

using namespace module_vimo_chan_param_init_rt;
namespace fs = std::filesystem;

namespace {

// The size comes from the tested module, but the last stop case spells it out as "51 stream orders
// exceed the 50", so changing the limit means changing that case too.
constexpr int orders = max_stream_orders;
using Params = std::array<std::array<float, orders>, 4>; // botwid, hlink_init, chan_ss, chmann

// A field left empty in the table (the order keeps its earlier value).
constexpr float keep = -1.0e30f;

// One table line without its leading label; the fields stand in the order of the line's columns,
// and a row's place in a case's list, not its label, gives its stream order.
struct Row {
    float bw, hlink, ss, mann;
};

// Array index 2, order 7 on process 3 gives -(3000 + 7) - 0.75 = -3007.75. The values are
// negative, unlike those in the tables, and quarters are exact in float, so they can be compared
// with ==. They stay distinct for ranks 0 to 3 only: rank 4 would give order 1 the value of order
// 2 on rank 0.
float earlier_value(int array, int order, int rank) {
    return -(1000.0f * static_cast<float>(array + 1) + static_cast<float>(order)) -
           0.25f * static_cast<float>(rank);
}

Params prefilled(int rank) {
    Params p;
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < orders; ++k)
            p[a][k] = earlier_value(a, k + 1, rank);
    return p;
}

// Each test runs in a fresh directory of its own on every process.
class ChanParm : public ::testing::Test {
  protected:
    void SetUp() override {
        io_ = module_mpp_land::my_id == module_mpp_land::io_id;
        // The tests use the bare name CHANPARM.TBL, so the directory must be entered before
        // table() writes or the reader opens it.
        dir_.enter();
    }

    // The table of the next read (I/O process only); no text removes it.
    void table(const std::optional<std::string> &text) const {
        if (!io_)
            return;
        // Removing first matters when there is no text: otherwise the previous case's table would
        // still be there to read. Removing a file that does not exist is not an error.
        fs::remove("CHANPARM.TBL");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the read. Binary mode keeps the CRLF case's line ends as written.
        if (text)
            std::ofstream("CHANPARM.TBL", std::ios::binary) << *text;
    }

    bool io_ = false;
    tavren::testing::ScratchDir dir_;
};

// A file that cannot be opened yields an empty string rather than an error; the bundled-table case
// would then fail on its ten expected rows.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

TEST_F(ChanParm, EveryProcessGetsTheTableOfTheIoProcess) {
    const std::vector<Row> standard = {{1.5f, 0.02f, 3.0f, 0.14f},   {3.0f, 0.02f, 1.0f, 0.12f},
                                       {5.0f, 0.02f, 0.5f, 0.09f},   {10.0f, 0.03f, 0.18f, 0.09f},
                                       {20.0f, 0.03f, 0.05f, 0.07f}, {40.0f, 0.03f, 0.05f, 0.06f},
                                       {60.0f, 0.03f, 0.05f, 0.03f}, {60.0f, 0.10f, 0.05f, 0.03f},
                                       {60.0f, 0.30f, 0.05f, 0.03f}, {60.0f, 0.30f, 0.05f, 0.03f}};
    const std::vector<Row> three = {
        {1.5f, 0.02f, 3.0f, 0.14f}, {3.0f, 0.02f, 1.0f, 0.12f}, {5.0f, 0.02f, 0.5f, 0.09f}};
    // The same rows also follow rejected labels and counts of 0 and -3, where finding the earlier
    // values unchanged shows that they were not read.
    const std::string rows3 = "1 1.5 0.02 3.0 0.14\n2 3.0 0.02 1.0 0.12\n3 5.0 0.02 0.5 0.09\n";

    struct Case {
        const char *what;
        std::string text;
        std::vector<Row> rows; // orders 1..N as read; later orders keep their values
    };
    // In the case without a second integer, the reader takes 2 from the count line and 1 from the
    // next line, whose remainder is dropped. The two rows then come from the lines labelled 2 and
    // 3 and land in orders 1 and 2.
    const Case cases[] = {
        {"the bundled table", slurp(tavren::testing::fixture("CHANPARM.TBL")), standard},
        {"label with text after column 11", "t\nStreamOrder, by Strahler\n3 1\n" + rows3, three},
        {"label with a leading blank", "t\n StreamOrder\n3 1\n" + rows3, {}},
        {"label in lower case", "t\nstreamorder\n3 1\n" + rows3, {}},
        {"label cut short", "t\nStreamOrde\n3 1\n" + rows3, {}},
        {"row labels 10, 20, 30",
         "t\nStreamOrder\n3,1\n10 1.5 0.02 3.0 0.14\n20 3.0 0.02 1.0 0.12\n30 5.0 0.02 0.5 0.09\n",
         three},
        {"no rows", "t\nStreamOrder\n0 1\n" + rows3, {}},
        {"negative row count", "t\nStreamOrder\n-3 1\n" + rows3, {}},
        {"only a title line", "Channel parameters\n", {}},
        {"empty file", "", {}},
        {"rows over two lines, commas, D exponents, values beyond the fifth",
         "t\nStreamOrder\n2, 1, 'Bw HLINK ChSSlp MannN'\n1, 1.5,\n 0.02  3.0 0.14\n"
         "2,3.0D0 , 2.0E-2 1 0.12 99 99\n",
         {{1.5f, 0.02f, 3.0f, 0.14f}, {3.0f, 0.02f, 1.0f, 0.12f}}},
        {"count line without its second integer takes the first row's label",
         "t\nStreamOrder\n2\n" + rows3,
         {{3.0f, 0.02f, 1.0f, 0.12f}, {5.0f, 0.02f, 0.5f, 0.09f}}},
        {"lines after row N are not read",
         "t\nStreamOrder\n1 1\n1 1.5 0.02 3 0.14\nnot numbers\n",
         {{1.5f, 0.02f, 3.0f, 0.14f}}},
        {"CRLF line ends",
         "t\r\nStreamOrder\r\n1 1\r\n1 1.5 0.02 3 0.14\r\n",
         {{1.5f, 0.02f, 3.0f, 0.14f}}},
        {"empty fields keep their values, repeat counts",
         "t\nStreamOrder\n2 1\n1 1.5,,3.0 0.14\n2 2*0.5 2*\n",
         {{1.5f, keep, 3.0f, 0.14f}, {0.5f, 0.5f, keep, keep}}},
    };

    const int rank = module_mpp_land::my_id;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table(c.text);
        Params p = prefilled(rank);
        // Called on each process for each case; mismatches below are therefore recorded without
        // leaving the loop, so that no process drops out while the others go on to the next read.
        mpp_chan_parm_init(p[0], p[1], p[2], p[3]);
        int wrong = 0;
        for (int a = 0; a < 4; ++a) {
            for (int k = 0; k < orders; ++k) {
                // Rank 0 stands for the I/O process. On process 1, order 11 of the first array
                // starts at -1011.25 and must end at -1011, so a process that merely kept its own
                // values fails.
                float expected = earlier_value(a, k + 1, 0);
                if (k < static_cast<int>(c.rows.size())) {
                    const Row &r = c.rows[k];
                    const float v = a == 0 ? r.bw : a == 1 ? r.hlink : a == 2 ? r.ss : r.mann;
                    // An empty field falls back to the earlier value: in the repeat-count case the
                    // second array expects -2001 for order 1.
                    if (v != keep)
                        expected = v;
                }
                // The comparison is exact, so a decimal in the table must convert to the same
                // float as the literal in the expected row.
                if (p[a][k] != expected) {
                    ++wrong;
                    ADD_FAILURE() << "process " << rank << ", array " << a + 1 << ", order "
                                  << k + 1 << ": " << p[a][k] << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ChanParm, UnreadableTablesStop) {
    // Only the I/O process reads, so only it can meet these; the serial form
    // of the reader shows the stop without leaving other processes waiting.
    if (!io_)
        return;
    struct Case {
        const char *what;
        // No value means no file at all, which must stop; an empty string is an existing empty
        // table, which the test above expects to be accepted.
        std::optional<std::string> text;
        const char *message;
    };
    // The 51-order table has no rows yet expects the size message, so the limit has to be checked
    // before the first row is read. In the one-row-short case the first row's label completes the
    // count line, leaving one line for two rows.
    const Case cases[] = {
        {"missing table", std::nullopt, "cannot open the channel parameter table"},
        {"ends before the row count", "t\nStreamOrder\n", "the file ends before the row count"},
        {"ends before the last row", "t\nStreamOrder\n3 1\n1 1 0.02 1 0.1\n2 2 0.02 1 0.1\n",
         "the file ends before row 3 of 3"},
        {"row ends early at the end of the file", "t\nStreamOrder\n1 1\n1 1 0.02\n",
         "the file ends before row 1 of 1"},
        {"count line without its second integer, one row short",
         "t\nStreamOrder\n2\n1 1 0.02 1 0.1\n2 2 0.02 1 0.1\n", "the file ends before row 2 of 2"},
        {"text for a number", "t\nStreamOrder\n1 1\n1 wide 0.02 1 0.1\n",
         "line 4: cannot read \"wide\" as a real"},
        {"quoted text for a number", "t\nStreamOrder\n1 1\n1 2 '0.02' 1 0.1\n",
         "line 4: quoted text \"0.02\" where a real is expected"},
        {"real row label", "t\nStreamOrder\n1 1\n1.0 2 0.02 1 0.1\n",
         "line 4: cannot read \"1.0\" as an integer"},
        {"real row count", "t\nStreamOrder\n2.5 1\n", "line 3: cannot read \"2.5\" as an integer"},
        {"more orders than the arrays hold", "t\nStreamOrder\n51 1\n",
         "51 stream orders exceed the 50 the parameter arrays hold"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table(c.text);
        Params p = prefilled(0);
        // Capturing starts before the call so that the stop message is caught.
        tavren::testing::CapturedMessages out;
        tavren::testing::expect_stop([&] { chan_parm_init(p[0], p[1], p[2], p[3]); });
        const std::string text = out.text();
        // Only the first line is compared, including its leading blank; without a line end, the
        // whole text is taken.
        EXPECT_EQ(text.substr(0, text.find('\n')),
                  std::string(" The job is stopped due to the fatal error. CHANPARM.TBL: ") +
                      c.message);
    }
}

} // namespace
