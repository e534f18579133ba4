// Whole-field restart records: round trips on the land and routing grids, the
// record layout, failed reads and empty records, at every process count.
//
// Evidence: every cell holds a number made of its global indices, land
// i + 10 j + 100 k, routing i + 100 j + 10000 k, so a value in the wrong cell,
// layer or process shows at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch_dir.hpp"

using namespace module_mpp_land;

namespace {

// The routing grid is 10 x 8 from these: 20 land and 80 routing cells per layer. The text "40
// values" expected by ReadRestart3AtEndOfFileStopsEveryProcess is 5 * 4 * 2 written out, so it
// must change with these sizes.
constexpr int land_nx = 5, land_ny = 4, factor = 2;

// Indices count from 1, so values run from 111 to 345 for three layers. Small whole numbers are
// exact in a float, which lets the tests compare with == and no tolerance.
float land_value(int i, int j, int k) {
    return float(i + 10 * j + 100 * k);
}
float routing_value(int i, int j, int k) {
    return float(i + 100 * j + 10000 * k);
}

// A scratch file on the I/O process (removed when closed); nullptr elsewhere.
class RecordFile {
  public:
    // std::tmpfile opens for both writing and reading, so one stream serves a whole round trip.
    // my_id must already be set when the object is built.
    RecordFile() : f_(my_id == io_id ? std::tmpfile() : nullptr) {}
    ~RecordFile() {
        if (f_)
            std::fclose(f_);
    }
    // A copy would close the same stream a second time.
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;
    std::FILE *get() const { return f_; }
    // Needed between writing and reading: C requires a reposition there, and the position stands
    // at the end of what was written.
    void rewind() const {
        if (f_)
            std::rewind(f_);
    }
    // The whole file as 4-byte words (I/O process).
    std::vector<std::int32_t> words() const {
        // Reads from the start whatever the current position and leaves the stream at its end, so
        // a caller that reads records afterwards must rewind first. Trailing bytes that do not
        // fill a word are dropped.
        std::vector<std::int32_t> w;
        if (!f_)
            return w;
        std::fflush(f_);
        std::rewind(f_);
        std::int32_t x;
        while (std::fread(&x, sizeof x, 1, f_) == 1)
            w.push_back(x);
        return w;
    }
    // Writes at the current position and does not rewind. An empty list writes nothing, so the
    // next read meets the end of the file at once.
    void put_words(const std::vector<std::int32_t> &w) const {
        if (f_)
            std::fwrite(w.data(), sizeof(std::int32_t), w.size(), f_);
    }

  private:
    std::FILE *f_;
};

// Copies the bit pattern rather than converting the number, so values and byte counts can be
// compared as words of one list; 1.0f becomes 1065353216, not 1.
std::int32_t bits(float v) {
    std::int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

class RestartRecords : public ::testing::Test {
  protected:
    // The decomposition every test of the suite works on.
    void SetUp() override {
        int gnx = land_nx, gny = land_ny;
        mpp_land_par_ini(1, gnx, gny, factor);
    }

    // Values are in storage order, column fastest, then row, then layer. Local cell 1 is global
    // cell local_startx, hence the - 1: with a start of 4, local column 2 is global column 5.
    static std::vector<float> land_field(int nz) {
        std::vector<float> l;
        for (int k = 1; k <= nz; ++k)
            for (int j = 1; j <= local_ny; ++j)
                for (int i = 1; i <= local_nx; ++i)
                    l.push_back(land_value(local_startx + i - 1, local_starty + j - 1, k));
        return l;
    }

    // Every local routing cell, halo included, as its global value.
    static std::vector<float> routing_field(int nz) {
        std::vector<float> l;
        for (int k = 1; k <= nz; ++k)
            for (int j = 1; j <= local_rt_ny; ++j)
                for (int i = 1; i <= local_rt_nx; ++i)
                    l.push_back(routing_value(local_startx_rt + i - 1, local_starty_rt + j - 1, k));
        return l;
    }

    // The same with the halo cells spoiled: a record must take no halo copy.
    static std::vector<float> routing_field_stale_halo(int nz) {
        auto l = routing_field(nz);
        for (int k = 1; k <= nz; ++k)
            for (int j = 1; j <= local_rt_ny; ++j)
                for (int i = 1; i <= local_rt_nx; ++i)
                    if (i < is || i > ie || j < js || j > je)
                        l[std::size_t(((k - 1) * local_rt_ny + (j - 1)) * local_rt_nx + (i - 1))] =
                            -1.0f;
        return l;
    }

    // The record a writer must leave: count, values column-row-layer, count.
    static std::vector<std::int32_t> record(int gnx, int gny, int nz,
                                            float (*value)(int, int, int)) {
        // The count is in bytes, 4 per value. One land layer gives 80, twenty values and 80 again,
        // 22 words in all; no layers give just {0, 0}.
        std::vector<std::int32_t> w{4 * gnx * gny * nz};
        for (int k = 1; k <= nz; ++k)
            for (int j = 1; j <= gny; ++j)
                for (int i = 1; i <= gnx; ++i)
                    w.push_back(bits(value(i, j, k)));
        w.push_back(4 * gnx * gny * nz);
        return w;
    }
};

// The raw words are checked before the record is read back, so a writer and a reader that share
// the same layout error cannot hide it from each other.
TEST_F(RestartRecords, RoundTripsRestoreEveryLocalCell) {
    using Write = std::function<void(std::FILE *, std::span<const float>)>;
    using Read = std::function<void(std::FILE *, std::span<float>)>;
    struct Case {
        const char *name;
        int nz;
        bool routing;
        Write write;
        Read read;
    };
    // The layer count inside each lambda must equal the case's nz, which sizes the arrays and the
    // expected record.
    const std::vector<Case> cases = {
        {"land 2-D", 1, false, write_restart_2, read_restart_2},
        {"land 3-D", 3, false,
         [](std::FILE *u, std::span<const float> l) { write_restart_3(u, 3, l); },
         [](std::FILE *u, std::span<float> l) { read_restart_3(u, 3, l); }},
        {"routing 2-D", 1, true, write_restart_rt_2, read_restart_rt_2},
        {"routing 3-D", 2, true,
         [](std::FILE *u, std::span<const float> l) { write_restart_rt_3(u, 2, l); },
         [](std::FILE *u, std::span<float> l) { read_restart_rt_3(u, 2, l); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordFile file;
        // Routing fields go out with stale halo cells and come back with the
        // neighbours' own values in them.
        const auto written = c.routing ? routing_field_stale_halo(c.nz) : land_field(c.nz);
        const auto expected = c.routing ? routing_field(c.nz) : land_field(c.nz);
        // Every process calls the writer, since each holds part of the field; only the I/O process
        // passes a real stream.
        c.write(file.get(), written);

        if (my_id == io_id) {
            const auto want = c.routing
                                  ? record(land_nx * factor, land_ny * factor, c.nz, routing_value)
                                  : record(land_nx, land_ny, c.nz, land_value);
            EXPECT_EQ(file.words(), want);
        }

        // words() has left the stream at its end.
        file.rewind();
        // Zero is no land or routing value, so a cell the reader skips shows up in the comparison.
        std::vector<float> back(written.size(), 0.0f);
        c.read(file.get(), back);
        EXPECT_EQ(back, expected);
        mpp_land_sync();
    }
}

// The first record holds 40 values, of which read_restart_2 takes 20. The second read finds its
// own record only if the other 20 and the end marker were passed over.
TEST_F(RestartRecords, LongerRecordIsReadAsFarAsTheFieldAndSkipped) {
    RecordFile file;
    write_restart_3(file.get(), 2, land_field(2));
    // Negated values cannot be confused with either layer of the first record.
    auto second = land_field(1);
    for (auto &v : second)
        v = -v;
    write_restart_2(file.get(), second);

    file.rewind();
    std::vector<float> a(second.size(), 0.0f), b(second.size(), 0.0f);
    read_restart_2(file.get(), a); // the first layer of the 3-D record
    read_restart_2(file.get(), b); // the next record
    EXPECT_EQ(a, land_field(1));
    EXPECT_EQ(b, second);
}

// Asked for the exact length (the per-process binary restart), a record of
// another length is refused, names which way it differs and leaves the file
// after it; the same record fills the array from its first values otherwise.
TEST_F(RestartRecords, ExactLengthRefusesARecordOfAnotherLength) {
    RecordFile file;
    // read_unformatted_record is called here by one process alone, so the others have nothing to
    // take part in.
    if (my_id != io_id)
        return;
    // records of 3, 1 and 2 values, then the end of the file
    file.put_words({12, bits(1.0f), bits(2.0f), bits(3.0f), 12, 4, bits(4.0f), 4, 8, bits(5.0f),
                    bits(6.0f), 8});
    file.rewind();
    std::vector<float> two(2, 7.5f);
    // Two floats need 8 bytes. The records announce 12, 4 and 8, giving too long, too short and a
    // match, and the fourth call meets the end of the file. 7.5 is in no record, so it shows that
    // a refused read stored nothing.
    EXPECT_EQ(read_unformatted_record(file.get(), two, RecordLength::exact), record_too_long);
    EXPECT_EQ(two, std::vector<float>(2, 7.5f));
    EXPECT_EQ(read_unformatted_record(file.get(), two, RecordLength::exact), record_too_short);
    EXPECT_EQ(read_unformatted_record(file.get(), two, RecordLength::exact), 0);
    EXPECT_EQ(two, (std::vector<float>{5.0f, 6.0f}));
    EXPECT_EQ(read_unformatted_record(file.get(), two, RecordLength::exact), record_at_end);

    file.rewind();
    EXPECT_EQ(read_unformatted_record(file.get(), two), 0);
    EXPECT_EQ(two, (std::vector<float>{1.0f, 2.0f}));
    // The next record holds one float. One double is asked for, yet 4 bytes are fewer than 8:
    // length is judged in bytes, not in number of elements.
    std::vector<double> one(1, 0.0);
    EXPECT_EQ(read_unformatted_record(file.get(), std::span<double>(one), RecordLength::exact),
              record_too_short);
}

TEST_F(RestartRecords, FailedReadLeavesEveryProcessUnchanged) {
    const int rt_values = land_nx * factor * land_ny * factor;
    struct File {
        const char *name;
        std::vector<std::int32_t> words;
    };
    // The long records announce 640 bytes, the 160 values of the largest reader below, so that
    // reader fails by the damage and not by length. The 8-byte record is too short even for the 20
    // values of a land layer.
    const std::vector<File> files = {
        {"end of file", {}},
        {"record shorter than the field", {8, 0, 0, 8}},
        {"record cut off", {4 * rt_values * 2, 0, 0}},
        {"end markers differ",
         [&] {
             // 160 zeros between two markers, 162 words; the front says 640 and the back 4. The
             // zeros differ from the 7.5 in the array, so values stored before the end marker is
             // checked would show.
             auto w = std::vector<std::int32_t>(std::size_t(rt_values * 2 + 2), 0);
             w.front() = 4 * rt_values * 2;
             w.back() = 4;
             return w;
         }()},
    };
    using Read = std::function<void(std::FILE *, std::span<float>)>;
    struct Reader {
        const char *name;
        std::size_t size;
        Read read;
    };
    const std::vector<Reader> readers = {
        {"read_restart_2", std::size_t(local_nx * local_ny), read_restart_2},
        {"read_restart_rt_2", std::size_t(local_rt_nx * local_rt_ny), read_restart_rt_2},
        {"read_restart_rt_3", std::size_t(local_rt_nx * local_rt_ny * 2),
         [](std::FILE *u, std::span<float> l) { read_restart_rt_3(u, 2, l); }},
    };
    for (const auto &f : files)
        for (const auto &r : readers) {
            SCOPED_TRACE(std::string(f.name) + ", " + r.name);
            // A fresh file for each pairing, because a failed read may leave the stream anywhere.
            RecordFile file;
            file.put_words(f.words);
            file.rewind();
            std::vector<float> l(r.size, 7.5f);
            r.read(file.get(), l);
            EXPECT_EQ(l, std::vector<float>(r.size, 7.5f));
        }
}

// Unlike the readers in the test above, which return with the array untouched, read_restart_3 ends
// the run on a failed read. The message counts the whole field, not the local block.
TEST_F(RestartRecords, ReadRestart3AtEndOfFileStopsEveryProcess) {
    RecordFile file;
    std::vector<float> l(std::size_t(local_nx * local_ny * 2), 7.5f);
    tavren::testing::CapturedMessages out;
    tavren::testing::expect_stop([&] { read_restart_3(file.get(), 2, l); });
    EXPECT_NE(out.text().find("The job is stopped due to the fatal error. read_restart_3: cannot "
                              "read a restart record of 40 values"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(l, std::vector<float>(l.size(), 7.5f));
}

TEST_F(RestartRecords, WriteThatFailsStopsTheIoProcess) {
    // The others are past the gather and meet the I/O process again at the
    // barrier below.
    const tavren::testing::ScratchDir dir;
    std::FILE *read_only = nullptr;
    if (my_id == io_id) {
        // Creates the file first, since opening with "rb" does not; writes to the second stream
        // then fail.
        std::FILE *f = std::fopen((dir / "field").c_str(), "wb");
        if (f)
            std::fclose(f);
        read_only = std::fopen((dir / "field").c_str(), "rb");
        ASSERT_NE(read_only, nullptr);
    }
    struct Case {
        const char *name;
        std::FILE *unit;
        const char *message;
    };
    // Built after the open above, because the case keeps a copy of the pointer.
    const std::vector<Case> cases = {
        {"no file", nullptr, "write_restart_2: the restart file is not open"},
        {"read-only file", read_only, "write_restart_2: cannot write the restart record"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tavren::testing::CapturedMessages out;
        // Every process must make the call for the gather to complete, but only the I/O process
        // touches the file and is expected to stop.
        if (my_id == io_id)
            tavren::testing::expect_stop([&] { write_restart_2(c.unit, land_field(1)); });
        else
            write_restart_2(nullptr, land_field(1));
        if (my_id == io_id) {
            EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
        }
        mpp_land_sync();
    }
    if (read_only)
        std::fclose(read_only);
}

TEST_F(RestartRecords, NoLayersWriteAnEmptyRecord) {
    const std::vector<std::pair<const char *, std::function<void(std::FILE *)>>> writers = {
        {"write_restart_3", [](std::FILE *u) { write_restart_3(u, 0, {}); }},
        {"write_restart_rt_3", [](std::FILE *u) { write_restart_rt_3(u, 0, {}); }},
    };
    for (const auto &[name, write] : writers) {
        SCOPED_TRACE(name);
        RecordFile file;
        write(file.get());
        if (my_id == io_id) {
            // Two zero byte counts with nothing between them: an empty record still takes its
            // place in the file.
            EXPECT_EQ(file.words(), (std::vector<std::int32_t>{0, 0}));
        }
    }
}

// The file is empty too, but a failed read_restart_rt_3 returns without stopping, so the stop can
// come only from the size check. It is expected on every process, so the message is looked for on
// each.
TEST_F(RestartRecords, LocalArraySmallerThanTheBlockStopsEveryProcess) {
    struct Case {
        const char *name;
        std::function<void(std::FILE *, std::span<float>)> call;
    };
    const std::vector<Case> cases = {
        {"write_restart_2", [](std::FILE *u, std::span<float> l) { write_restart_2(u, l); }},
        {"read_restart_rt_3", [](std::FILE *u, std::span<float> l) { read_restart_rt_3(u, 2, l); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordFile file;
        std::vector<float> l(1, 0.0f);
        tavren::testing::CapturedMessages out;
        tavren::testing::expect_stop([&] { c.call(file.get(), l); });
        EXPECT_NE(out.text().find(std::string(c.name) + ": the local array holds 1 values"),
                  std::string::npos)
            << out.text();
        mpp_land_sync();
    }
}

} // namespace
