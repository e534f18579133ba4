#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/write_behind.hpp"
#include "tests/support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace wb = tavren::write_behind;
using tavren::NcError;
using tavren::NcFile;
using tavren::NcOutputFile;
using tavren::NcType;

std::vector<char> bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stops the worker however a test ends, so that no other test runs with it.
struct Worker {
    explicit Worker(std::size_t max_bytes) { wb::start(max_bytes); }
    ~Worker() {
        try {
            wb::stop();
        } catch (...) {
        }
    }
};

constexpr std::size_t nx = 700, ny = 500, nrec = 3, stations = 40000;

// A grid file of nrec records and a station file kept open over nrec
// output times (records, attribute rewrites, syncs), written side by side;
// a third file is read between the writes.
void write_pair(const std::string &grid, const std::string &points, const std::string &other) {
    auto g = std::make_unique<NcOutputFile>(grid, tavren::NcFormat::Offset64, 1 << 20);
    auto p = std::make_unique<NcOutputFile>(points);
    for (NcOutputFile *o : {g.get(), p.get()})
        o->file().set_write_behind(true);
    NcFile &gf = g->file();
    gf.set_fill(false);
    gf.def_dim("time", tavren::nc_unlimited);
    gf.def_dim("y", ny);
    gf.def_dim("x", nx);
    gf.def_var("time", NcType::Int, {"time"});
    gf.def_var("h", NcType::Float, {"time", "y", "x"});
    gf.def_var("q", NcType::Float, {"time", "y", "x"});
    gf.def_var("lat", NcType::Float, {"y", "x"});
    gf.put_att("h", "units", "m");
    gf.enddef();
    NcFile &pf = p->file();
    pf.set_fill(false);
    pf.def_dim("recNum", tavren::nc_unlimited);
    pf.def_dim("station", stations);
    pf.def_var("flow", NcType::Float, {"recNum"});
    pf.def_var("order", NcType::Int, {"recNum"});
    pf.def_var("last", NcType::Int, {"station"});
    pf.put_att(tavren::nc_global, "valid", "2020-01-01_00:00:00");
    pf.enddef();
    std::vector<float> field(nx * ny);
    for (std::size_t c = 0; c < field.size(); ++c)
        field[c] = static_cast<float>(c % 977) * 0.25f;
    gf.put_var("lat", field);
    std::vector<float> flow(stations);
    std::vector<int> order(stations), last(stations);
    for (std::size_t r = 0; r < nrec; ++r) {
        // The buffers change right after each call: the queued write keeps
        // the values of the call.
        for (float &v : field)
            v += 1.5f;
        gf.put_vara("h", {r, 0, 0}, {1, ny, nx}, field);
        for (float &v : field)
            v *= -1.0f;
        gf.put_vara("q", {r, 0, 0}, {1, ny, nx}, field);
        gf.put_vara("time", {r}, {1}, std::vector<int>{static_cast<int>(60 * r)});
        EXPECT_EQ(NcFile::open(other).dimlen("n"), 5u); // another file meanwhile
        for (std::size_t s = 0; s < stations; ++s) {
            flow[s] = static_cast<float>(r * stations + s) / 7.0f;
            order[s] = static_cast<int>(s % 9);
            last[s] = static_cast<int>(r * stations + s);
        }
        const std::vector<tavren::NcRecordValues> fields = {{"flow", std::span<const float>(flow)},
                                                            {"order", std::span<const int>(order)}};
        pf.put_records(r * stations, stations, fields);
        pf.put_var("last", last);
        pf.put_att(tavren::nc_global, "valid", "2020-01-01_0" + std::to_string(r) + ":00:00");
        pf.sync();
    }
    EXPECT_EQ(gf.dimlen("time"), nrec); // a query waits for the file's writes
    tavren::commit_behind(g, "grid writer");
    tavren::commit_behind(p, "point writer");
}

TEST(WriteBehind, FilesAreTheBytesOfTheSameCallsMadeInPlace) {
    tavren::testing::ScratchDir dir;
    const std::string other = (dir / "other.nc").string();
    {
        NcFile f = NcFile::create(other);
        f.def_dim("n", 5);
        f.enddef();
    }
    write_pair((dir / "grid0.nc").string(), (dir / "points0.nc").string(), other);
    ASSERT_FALSE(wb::active());
    // A queue far larger than the writes, and one that holds a single write
    // at a time.
    for (const std::size_t max_bytes : {std::size_t{1} << 30, std::size_t{1}}) {
        SCOPED_TRACE(max_bytes);
        const std::string grid = (dir / "grid1.nc").string(),
                          points = (dir / "points1.nc").string();
        fs::remove(grid);
        fs::remove(points);
        {
            Worker w(max_bytes);
            write_pair(grid, points, other);
            wb::wait_all();
        }
        EXPECT_EQ(bytes_of(grid), bytes_of((dir / "grid0.nc").string()));
        EXPECT_EQ(bytes_of(points), bytes_of((dir / "points0.nc").string()));
        EXPECT_GT(bytes_of(grid).size(), nx * ny * 4 * 2 * nrec);
    }
    // Nothing but the published files is left.
    std::size_t files = 0;
    for (const auto &e : fs::directory_iterator(dir.path())) {
        ++files;
        EXPECT_FALSE(tavren::is_temporary_name(e.path().filename().string())) << e.path();
    }
    EXPECT_EQ(files, 5u);
}

TEST(WriteBehind, AFailedWriteReachesTheWriterAndNothingIsPublished) {
    tavren::testing::ScratchDir dir;
    const std::string kept = (dir / "kept.nc").string(), lost = (dir / "lost.nc").string();
    Worker w(std::size_t{1} << 30);
    // The failure comes back at the file's next call that waits, naming the
    // file's variable; the writer that takes it drops the file.
    {
        auto out = std::make_unique<NcOutputFile>(kept);
        out->file().set_write_behind(true);
        out->file().def_dim("x", 4);
        out->file().def_var("v", NcType::Float, {"x"});
        out->file().enddef();
        out->file().put_var("v",
                            std::vector<float>(3, 1.0f)); // 3 values for 4: fails on the worker
        out->file().put_var("v", std::vector<float>(4, 2.0f)); // skipped after the failure
        try {
            (void)out->file().has_var("v");
            ADD_FAILURE() << "no NcError";
        } catch (const NcError &e) {
            EXPECT_EQ(e.name(), "v");
            EXPECT_NE(e.file().find("kept.nc"), std::string::npos) << e.file();
        }
    }
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_NO_THROW(wb::wait_all()); // taken back by its writer
    // A file handed over for publishing: its failure goes to wait_all with
    // the writer's message, and the file is never published.
    {
        auto out = std::make_unique<NcOutputFile>(lost);
        out->file().set_write_behind(true);
        out->file().def_dim("x", 4);
        out->file().def_var("v", NcType::Float, {"x"});
        out->file().enddef();
        out->file().put_var("v", std::vector<float>(5, 1.0f));
        tavren::commit_behind(out, "test_writer");
    }
    try {
        wb::wait_all();
        ADD_FAILURE() << "no failure";
    } catch (const tavren::WriteBehindFailure &e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("test_writer: writing \"" + lost + "\" failed at \"v\": ", 0), 0u)
            << what;
    }
    EXPECT_FALSE(fs::exists(lost));
    EXPECT_TRUE(fs::is_empty(dir.path())); // no temporary left either
    EXPECT_NO_THROW(wb::rethrow_failure());
}

TEST(WriteBehind, TasksRunInOrderAndWaitWaitsForTheOwnersOnly) {
    std::vector<int> ran;
    std::atomic<bool> release{false};
    int a = 0, b = 0; // two owners
    {
        Worker w(std::size_t{1} << 20);
        wb::submit(&a, 0, [&] { ran.push_back(1); });
        wb::submit(&b, 0, [&] {
            while (!release)
                std::this_thread::yield();
            ran.push_back(2);
        });
        wb::submit(&a, 0, [&] { ran.push_back(3); });
        wb::submit(&b, 0, [] { throw std::runtime_error("b failed"); });
        wb::submit(&b, 0, [&] { ran.push_back(5); }); // b failed: skipped
        release = true;
        wb::wait(&a);
        EXPECT_THROW(wb::wait(&b), std::runtime_error);
        EXPECT_NO_THROW(wb::wait(&b)); // taken once
        wb::submit(nullptr, 0, [&] { ran.push_back(6); });
    } // stop waits for the last
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 6}));
    // Without the worker a task runs at once, and its exception propagates.
    EXPECT_FALSE(wb::active());
    int now = 0;
    wb::submit(&a, 0, [&] { now = 7; });
    EXPECT_EQ(now, 7);
    EXPECT_THROW(wb::submit(&a, 0, [] { throw std::runtime_error("now"); }), std::runtime_error);
}

TEST(WriteBehind, WithoutTheWorkerAFailedCommitLeavesTheFileToItsWriter) {
    // The target is a directory that is not empty, so the rename fails: the
    // writer still holds the file and its target for the message, and a
    // commit that succeeds leaves nothing behind.
    tavren::testing::ScratchDir dir;
    const std::string blocked = (dir / "blocked.nc").string();
    fs::create_directory(blocked);
    std::ofstream(fs::path(blocked) / "inside").put('x');
    ASSERT_FALSE(wb::active());
    auto out = std::make_unique<NcOutputFile>(blocked);
    out->file().set_write_behind(true);
    out->file().def_dim("x", 1);
    out->file().enddef();
    EXPECT_THROW(tavren::commit_behind(out, "test_writer"), NcError);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->target(), blocked);
    const std::string fine = (dir / "fine.nc").string();
    out = std::make_unique<NcOutputFile>(fine);
    out->file().set_write_behind(true);
    out->file().def_dim("x", 1);
    out->file().enddef();
    tavren::commit_behind(out, "test_writer");
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(fs::exists(fine));
}

} // namespace
