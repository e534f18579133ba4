// The output-file helper: a target is replaced only by a complete file, and
// nothing but the target is ever left in its directory.
#include "support/output_file.hpp"

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.hpp"
#include "tests/support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::NcError;
using tavren::NcFile;
using tavren::NcOutputFile;
using tavren::NcType;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tavren_out_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    std::set<std::string> names() const {
        std::set<std::string> n;
        for (const auto &e : fs::directory_iterator(dir_))
            n.insert(e.path().filename().string());
        return n;
    }
    fs::path dir_;
};

// A complete file of one variable "v" holding the given values.
void write_values(NcFile &f, const std::vector<int> &values) {
    f.def_dim("x", values.size());
    f.def_var("v", NcType::Int, {"x"});
    f.enddef();
    f.put_var("v", values);
}

std::vector<int> read_values(const std::string &file) {
    const NcFile f = NcFile::open(file);
    std::vector<int> v(f.dimlen("x"));
    f.get_var("v", v);
    return v;
}

TEST_F(OutputFileTest, CommitReplacesTheTargetAndLeavesNothingElse) {
    const std::string target = path("out.nc");
    for (const std::vector<int> &values : {std::vector<int>{1, 2, 3}, std::vector<int>{7, 8}}) {
        NcOutputFile out(target);
        // The temporary lies beside the target, under another name.
        EXPECT_EQ(fs::path(out.temporary()).parent_path(), dir_);
        EXPECT_NE(out.temporary(), target);
        write_values(out.file(), values);
        out.commit();
        EXPECT_EQ(read_values(target), values);
        EXPECT_EQ(names(), std::set<std::string>{"out.nc"});
    }
}

// What a process ended without unwinding leaves is found by the name
// pattern of the temporaries, and nothing else is.
TEST_F(OutputFileTest, StaleTemporariesOfThePatternAreRemoved) {
    std::string own;
    {
        tavren::OutputFile out(path("a.nc"));
        own = fs::path(out.temporary()).filename().string();
    }
    EXPECT_TRUE(tavren::is_temporary_name(own)) << own;
    const std::vector<std::string> stale = {".x.part1_0",
                                            ".HYDRO_RST.2015-06-01_01:00_DOMAIN1.part77_3", own};
    const std::vector<std::string> alike = {".part1_0",   "x.part1_0", ".x.part_0",     ".x.part1_",
                                            ".x.part1_a", ".x.part1",  ".x.partial1_0", "out.nc"};
    for (const auto &n : alike)
        EXPECT_FALSE(tavren::is_temporary_name(n)) << n;
    for (const auto *list : {&stale, &alike})
        for (const auto &n : *list)
            std::ofstream(path(n)) << "x";
    const auto removed = tavren::remove_stale_temporaries(dir_.string());
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              std::set<std::string>(stale.begin(), stale.end()));
    EXPECT_EQ(names(), std::set<std::string>(alike.begin(), alike.end()));
    EXPECT_TRUE(tavren::remove_stale_temporaries(path("no_such_dir")).empty());
}

TEST_F(OutputFileTest, AGoodFileSurvivesAWriteThatFails) {
    const std::string target = path("out.nc");
    {
        NcOutputFile good(target);
        write_values(good.file(), {1, 2, 3});
        good.commit();
    }
    // Each writer fails part-way: a refused write, an error of the library, a
    // fatal stop (as tests see it), or a writer that forgets to commit.
    const std::vector<std::pair<const char *, std::function<void(NcFile &)>>> failures = {
        {"a buffer of the wrong size",
         [](NcFile &f) {
             write_values(f, {4, 5, 6});
             f.put_var("v", std::vector<int>{9});
         }},
        {"a variable the file lacks",
         [](NcFile &f) {
             write_values(f, {4, 5, 6});
             f.put_var("w", std::vector<int>{9});
         }},
        {"a fatal stop",
         [](NcFile &f) {
             write_values(f, {4, 5, 6});
             hydro_stop("the writer stops");
         }},
        {"no commit",
         [](NcFile &f) {
             write_values(f, {4, 5, 6});
         }},
    };
    tavren::ThrowOnStop hook;
    std::ostringstream messages;
    tavren::set_message_stream(&messages);
    for (const auto &[what, write] : failures) {
        SCOPED_TRACE(what);
        try {
            NcOutputFile out(target);
            write(out.file());
        } catch (const NcError &) {
        } catch (const tavren::FatalStop &) {
        }
        EXPECT_EQ(read_values(target), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(names(), std::set<std::string>{"out.nc"});
    }
    tavren::set_message_stream(nullptr);
}

TEST_F(OutputFileTest, AFailedRenameNamesTheTargetAndLeavesNothingBehind) {
    // A directory stands where the file should go: the rename fails.
    const std::string target = path("taken");
    fs::create_directories(fs::path(target) / "inside");
    NcOutputFile out(target);
    write_values(out.file(), {1});
    try {
        out.commit();
        ADD_FAILURE() << "no error";
    } catch (const NcError &e) {
        EXPECT_EQ(e.file(), target);
        EXPECT_NE(e.status(), NC_NOERR);
        EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
    }
    EXPECT_EQ(names(), std::set<std::string>{"taken"});
    EXPECT_TRUE(fs::is_directory(fs::path(target) / "inside"));
}

TEST_F(OutputFileTest, TextFilesTheSameWay) {
    const std::string target = path("table.txt");
    std::ofstream(target) << "old\n";
    {
        tavren::OutputFile out(target);
        std::ofstream(out.temporary()) << "half";
        // leaves without commit
    }
    EXPECT_EQ(names(), std::set<std::string>{"table.txt"});
    {
        tavren::OutputFile out(target);
        {
            std::ofstream f(out.temporary());
            f << "new\n";
            f.close();
            ASSERT_TRUE(f);
        }
        out.commit();
        EXPECT_TRUE(out.committed());
    }
    std::ifstream in(target);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "new");
    EXPECT_EQ(names(), std::set<std::string>{"table.txt"});
}

// An update edits a copy; the original changes only on commit, and a failed
// or abandoned update leaves it byte for byte as it was.
// A failed write of a new file names the target, not its temporary.
TEST_F(OutputFileTest, AFailedWriteNamesTheTarget) {
    const std::string target = path("weight.nc");
    try {
        NcOutputFile out(target);
        out.file().def_var("v", NcType::Int, {"no_such_dimension"});
        FAIL() << "a variable on a missing dimension must throw";
    } catch (const NcError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("\"" + target + "\""), std::string::npos) << what;
        EXPECT_EQ(what.find(".part"), std::string::npos) << what;
    }
    EXPECT_TRUE(names().empty());
}

// A temporary that cannot be created, or a copy that cannot be opened, is
// reported under the name of the file the user gave, with the cause; the
// temporary's name follows in a second part.
TEST_F(OutputFileTest, ACreateOrOpenThatFailsNamesTheTarget) {
    const std::string notes = path("notes.nc");
    std::ofstream(notes) << "no netCDF file\n";
    const std::string missing = path("no_such_dir/out.nc");
    struct Case {
        const char *what;
        std::string target, says;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"a directory that is not there", missing, "nc_create: \"" + missing + "\": No such file",
         [&] { NcOutputFile out(missing); }},
        {"a copy that is no netCDF file", notes,
         "nc_open: \"" + notes + "\": NetCDF: Unknown file format",
         [&] { tavren::NcUpdateFile up(notes); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.make();
            ADD_FAILURE() << "no error";
        } catch (const NcError &e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(c.says, 0), 0u) << message;
            EXPECT_EQ(e.file(), c.target);
            // The temporary only in the second part.
            const auto second = message.find(" (temporary file \"" + dir_.string());
            EXPECT_NE(second, std::string::npos) << message;
            EXPECT_GT(message.find(".part"), second) << message;
        }
        EXPECT_EQ(names(), std::set<std::string>{"notes.nc"});
    }
}

// write_text checks every write up to the close: a file that cannot grow (a
// full disk) fails naming the target and the cause, and the target stays as
// it was; a text that fits becomes the target's whole contents.
TEST_F(OutputFileTest, AFailedTextWriteNamesTheTargetAndChangesNothing) {
    const std::string target = path("fort.99");
    std::ofstream(target) << "old\n";
    try {
        const tavren::testing::FileSizeLimit limit(8);
        tavren::OutputFile out(target);
        out.write_text(std::string(100, 'x'));
        out.commit();
        ADD_FAILURE() << "no error";
    } catch (const NcError &e) {
        EXPECT_EQ(e.status(), EFBIG);
        EXPECT_EQ(e.file(), target);
        EXPECT_EQ(std::string(e.what()), "write: \"" + target + "\": File too large");
    }
    EXPECT_EQ(names(), std::set<std::string>{"fort.99"});
    EXPECT_EQ(tavren::testing::slurp(target), "old\n");
    tavren::OutputFile out(target);
    out.write_text("new\n");
    out.commit();
    EXPECT_EQ(tavren::testing::slurp(target), "new\n");
    EXPECT_EQ(names(), std::set<std::string>{"fort.99"});
}

// A program ended by SIGTERM, SIGINT or SIGHUP after
// remove_temporaries_on_signals leaves no temporary, whatever kind of file
// it was writing and wherever its working directory has moved; the files
// it had not committed are as they were, those it had committed stay, and
// the signal still ends it. One it was started to ignore stays ignored.
TEST_F(OutputFileTest, ASignalRemovesEveryOpenTemporary) {
    const std::string factor = path("factor.nc");
    {
        NcOutputFile out(factor);
        write_values(out.file(), {1, 2, 3});
        out.commit();
    }
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                tavren::remove_temporaries_on_signals();
                {
                    tavren::OutputFile gone(path("gone.txt")); // its entry is reused below
                }
                tavren::OutputFile done(path("done.txt"));
                done.write_text("done\n");
                done.commit();
                tavren::OutputFile text(path("table.txt"));
                text.write_text("half");
                NcOutputFile fresh(path("new.nc"));
                write_values(fresh.file(), {4});
                tavren::NcUpdateFile up(factor);
                up.file().put_var("v", std::vector<int>{7, 8, 9});
                fs::current_path("/");
                std::raise(sig);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(sig), "");
        EXPECT_EQ(names(), (std::set<std::string>{"done.txt", "factor.nc"}));
        EXPECT_EQ(read_values(factor), (std::vector<int>{1, 2, 3}));
        fs::remove(path("done.txt"));
    }
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            tavren::remove_temporaries_on_signals();
            tavren::OutputFile kept(path("kept.txt"));
            kept.write_text("kept\n");
            std::raise(SIGHUP);
            kept.commit();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(tavren::testing::slurp(path("kept.txt")), "kept\n");
}

// A target that is a symbolic link (a domain file shared by several run
// directories) stays a link, and the file it leads to gets the new contents.
TEST_F(OutputFileTest, ALinkedTargetStaysALinkAndItsFileIsReplaced) {
    fs::create_directory(dir_ / "shared");
    const std::string real = path("shared/Fulldom.nc");
    const std::string link = path("Fulldom.nc");
    {
        NcOutputFile out(real);
        write_values(out.file(), {1, 2, 3});
        out.commit();
    }
    fs::create_symlink("shared/Fulldom.nc", link);
    {
        tavren::NcUpdateFile up(link);
        up.file().put_var("v", std::vector<int>{4, 5, 6});
        up.commit();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_values(real), (std::vector<int>{4, 5, 6}));
    {
        NcOutputFile out(link);
        write_values(out.file(), {7, 8, 9});
        out.commit();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_values(real), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(names(), (std::set<std::string>{"Fulldom.nc", "shared"}));
    std::set<std::string> in_shared;
    for (const auto &e : fs::directory_iterator(dir_ / "shared"))
        in_shared.insert(e.path().filename().string());
    EXPECT_EQ(in_shared, std::set<std::string>{"Fulldom.nc"});
}

TEST_F(OutputFileTest, UpdateEditsACopyAndReplacesTheOriginalOnlyOnCommit) {
    const std::string target = path("factor.nc");
    {
        NcOutputFile out(target);
        write_values(out.file(), {1, 2, 3});
        out.commit();
    }
    {
        tavren::NcUpdateFile up(target);
        up.file().put_var("v", std::vector<int>{4, 5, 6});
        EXPECT_EQ(read_values(target), (std::vector<int>{1, 2, 3}));
        // Abandoned: no commit.
    }
    EXPECT_EQ(read_values(target), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(names(), std::set<std::string>{"factor.nc"});
    try {
        tavren::NcUpdateFile up(target);
        up.file().put_var("v", std::vector<int>{4, 5, 6});
        up.file().put_var("missing", std::vector<int>{1});
        FAIL() << "the write of a missing variable must throw";
    } catch (const NcError &e) {
        // Named as the file the user gave, not as the hidden copy.
        const std::string what = e.what();
        EXPECT_NE(what.find("\"" + target + "\""), std::string::npos) << what;
        EXPECT_EQ(what.find(".part"), std::string::npos) << what;
    }
    EXPECT_EQ(read_values(target), (std::vector<int>{1, 2, 3}));
    {
        tavren::NcUpdateFile up(target);
        up.file().put_var("v", std::vector<int>{7, 8, 9});
        up.commit();
    }
    EXPECT_EQ(read_values(target), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(names(), std::set<std::string>{"factor.nc"});
    EXPECT_THROW(tavren::NcUpdateFile(path("absent.nc")), NcError);
    EXPECT_EQ(names(), std::set<std::string>{"factor.nc"});
}

} // namespace
