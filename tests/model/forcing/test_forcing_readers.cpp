// The forcing readers on a land grid of 4 x 3 cells, at every process count.
//
// Evidence: the single-process form, run by every process on the whole grid,
// gives the values the fixture's comment names; the collective form gives
// every process the block of that whole grid (wrong_land_cells counts the
// cells that differ, over every process).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/forcing/module_lsm_forcing.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/wrong_cells.hpp"

using namespace module_lsm_forcing;
namespace mpp = module_mpp_land;
using tavren::testing::expect_stop;

namespace {

// Checks the forcing, snow, precipitation, land-static and initial-state readers against fixture
// files on one small grid. The usual path is that a single-process reader fills a whole grid on
// every process, some of its cells are compared with known values, and the collective reader's
// blocks are then compared with that whole grid. Grids are flat vectors prefilled with a marker
// value, so a cell that the reader left alone can be told from one it wrote. The block helpers
// depend on the decomposition that the fixture's SetUp makes, so they belong inside the tests.
// Failures are checked through the text of the stop and the captured messages.
constexpr int IX = 4, JX = 3;
using Grid = std::vector<float>;

// Element (i, j) of a whole grid.
float &at(Grid &g, int i, int j) {
    // Indices count from 1 and i runs fastest: (4, 3) is element 2 * 4 + 3 = 11, the last of the
    // 12. The row length is fixed at IX, so a block, whose rows hold local_nx cells, must not be
    // indexed with this. There is no bounds check.
    return g[static_cast<std::size_t>(j - 1) * IX + (i - 1)];
}
float at(const Grid &g, int i, int j) {
    // The same layout for grids that are only read, such as the reference grid captured by
    // wrong().
    return g[static_cast<std::size_t>(j - 1) * IX + (i - 1)];
}

// The fill value matters: tests choose one that the fixture does not produce, so that "kept" and
// "written" give different results.
Grid whole(float v) {
    return Grid(IX * JX, v);
}
// The size follows this process's share of the grid, so it may differ between processes and is
// known only after mpp_land_par_ini has run.
Grid block(float v) {
    return Grid(static_cast<std::size_t>(mpp::local_nx) * mpp::local_ny, v);
}
// The block of a whole grid.
Grid block_of(const Grid &g) {
    // local_startx and local_starty are the 1-based global position of the block's first cell,
    // hence the - 1 when a local index is added: with local_startx 3, local i = 2 is global 3 + 2
    // - 1 = 4. The left side strides by local_nx and the right side, through at(), by IX.
    Grid b = block(0.0f);
    for (int j = 1; j <= mpp::local_ny; ++j)
        for (int i = 1; i <= mpp::local_nx; ++i)
            b[static_cast<std::size_t>(j - 1) * mpp::local_nx + (i - 1)] =
                at(g, mpp::local_startx + i - 1, mpp::local_starty + j - 1);
    return b;
}
// Cells of the block that differ from the whole grid, over every process.
int wrong(const Grid &b, const Grid &g) {
    // The lambda receives global 1-based indices, so g has to be the whole grid and b the local
    // block; swapping them would index the block with global positions.
    return tavren::testing::wrong_land_cells(b, [&](int gi, int gj) { return at(g, gi, gj); });
}
// The integer counterpart, for vegetation and soil categories. at() takes only float grids, so the
// index is written out: global (3, 2) is 1 * 4 + 2 = 6.
int wrong_int(const std::vector<int> &b, const std::vector<int> &g) {
    return tavren::testing::wrong_land_cells(
        b, [&](int gi, int gj) { return g[static_cast<std::size_t>(gj - 1) * IX + (gi - 1)]; });
}

// Takes the name without its extension. Tests of a failing open mostly pass a bare "no_such.nc"
// instead of going through here.
std::string nc(const std::string &stem) {
    return tavren::testing::fixture(stem + ".nc").string();
}

class ForcingReaders : public ::testing::Test {
  protected:
    // GoogleTest runs this before each test on a new fixture object, so every test starts from the
    // decomposition of the 4 x 3 grid and none depends on what an earlier one left.
    void SetUp() override {
        int nx = IX, ny = JX;
        mpp::mpp_land_par_ini(1, nx, ny, 1);
    }
};

// Ten fields of a land-data-system or host-model read.
struct Ten {
    // The declaration order is also the order in which read_ten passes the fields and all() lists
    // them. Keep the three alike, or the field number in a failure message points at the wrong
    // field.
    Grid t2, q2, u, v, pres, lw, sw, prcp, lai, veg;
    // Members are initialised in declaration order, so the nine copies are made before veg takes
    // the storage of g. If veg were declared earlier, the fields after it would copy a vector that
    // has already been moved from.
    explicit Ten(Grid g)
        : t2(g), q2(g), u(g), v(g), pres(g), lw(g), sw(g), prcp(g), lai(g), veg(std::move(g)) {}
    // The pointers refer to this object's own members: they stay valid only while it lives, and a
    // copy of the struct needs its own call. Position 0 is t2, 7 is prcp and 9 is veg.
    std::vector<Grid *> all() { return {&t2, &q2, &u, &v, &pres, &lw, &sw, &prcp, &lai, &veg}; }
};

using TenReader = void (*)(std::string_view, int, int, std::string_view, std::span<float>,
                           std::span<float>, std::span<float>, std::span<float>, std::span<float>,
                           std::span<float>, std::span<float>, std::span<float>, std::span<float>,
                           std::span<float>);

// The one place that spells out the long argument list, so single-process and collective readers
// are called alike. ix and jx must match the size the fields were built with: IX, JX for whole
// grids, local_nx, local_ny for blocks.
void read_ten(TenReader r, const std::string &file, int ix, int jx, Ten &f) {
    r(file, ix, jx, "", f.t2, f.q2, f.u, f.v, f.pres, f.lw, f.sw, f.prcp, f.lai, f.veg);
}

// Every field of the collective read is the block of the single-process one.
void expect_blocks_match(TenReader single, TenReader collective, const std::string &file) {
    // Both sets start from the same -1, so a field that neither form reads still compares equal,
    // while one that only a single form writes shows up as a difference.
    Ten w(whole(-1.0f)), b(block(-1.0f));
    read_ten(single, file, IX, JX, w);
    // Every process has to get here, because this read is collective; the read above it is done by
    // each process alone.
    read_ten(collective, file, mpp::local_nx, mpp::local_ny, b);
    const auto ws = w.all(), bs = b.all();
    for (std::size_t m = 0; m < ws.size(); ++m)
        EXPECT_EQ(wrong(*bs[m], *ws[m]), 0) << file << " field " << m;
}

TEST_F(ForcingReaders, LandDataSystemForcing) {
    // The check looks at the single-process result only. The collective form is covered by
    // expect_blocks_match, which ties it to that same result.
    struct Case {
        const char *file;
        std::function<void(Ten &)> check;
    };
    // Vegetation is scaled by the largest value of the whole field, not cell by cell. Above 10
    // every cell is multiplied by 0.01; at 10 or below nothing is. A field that is absent from the
    // file has to come back as the -1 it was filled with.
    const Case cases[] = {
        {"ldasin",
         [](Ten &f) {
             EXPECT_EQ(at(f.t2, 1, 1), 281.0f);
             EXPECT_EQ(at(f.sw, 4, 3), 534.0f);
             // A negative rate has to come through unchanged, so the reader may not clamp it at 0.
             EXPECT_EQ(at(f.prcp, 1, 1), -0.2f) << "the rate as stored";
             // Largest 85: every cell times 0.01, the cells below 10 as well.
             EXPECT_FLOAT_EQ(at(f.veg, 4, 3), 0.85f);
             // 1.5 * 0.01 = 0.015. The same 1.5 stays 1.5 in ldasin_veg10, where the largest value
             // is exactly 10.
             EXPECT_FLOAT_EQ(at(f.veg, 1, 1), 0.015f);
             EXPECT_FLOAT_EQ(at(f.lai, 2, 1), 1.2f);
         }},
        {"ldasin_veg10",
         [](Ten &f) {
             EXPECT_EQ(at(f.veg, 4, 3), 10.0f) << "exactly 10 is not scaled";
             EXPECT_EQ(at(f.veg, 1, 1), 1.5f);
             EXPECT_EQ(f.lai, whole(-1.0f)) << "no LAI: the caller's values";
         }},
        {"ldasin_veg105",
         [](Ten &f) { EXPECT_FLOAT_EQ(at(f.veg, 4, 3), 0.105f) << "10.5 lies above 10: scaled"; }},
        {"ldasin_vegmiss",
         [](Ten &f) { EXPECT_EQ(f.veg, whole(-9999.0f)) << "missing values unchanged"; }},
        {"ldasin_bare",
         [](Ten &f) {
             EXPECT_EQ(f.veg, whole(-1.0f));
             EXPECT_EQ(f.lai, whole(-1.0f));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Collects what the readers print, since the absence of a variable must not cause a
        // message here.
        tavren::testing::CapturedMessages quiet;
        Ten w(whole(-1.0f));
        read_ten(readforc_prenta, nc(c.file), IX, JX, w);
        c.check(w);
        // Looked at before the collective read, so only the single-process reader is held to
        // printing nothing.
        EXPECT_EQ(quiet.text(), "");
        expect_blocks_match(readforc_prenta, readforc_prenta_mpp, nc(c.file));
    }
}

TEST_F(ForcingReaders, LandDataSystemFailures) {
    Ten w(whole(0.0f)), b(block(0.0f));
    // An oversized variable is refused, naming the file and the variable.
    const std::string big =
        expect_stop([&] { read_ten(readforc_prenta, nc("ldasin_big"), IX, JX, w); });
    // Only the two names are searched for, because the message also carries a path that depends on
    // where the fixtures lie. The failed opens below have a fixed text and are compared whole.
    EXPECT_NE(big.find("T2D"), std::string::npos) << big;
    EXPECT_NE(big.find("ldasin_big.nc"), std::string::npos) << big;
    EXPECT_EQ(expect_stop([&] { read_ten(readforc_prenta, "no_such.nc", IX, JX, w); }),
              "In READFORC_PRENTA() - Problem opening netcdf file");
    // Every process takes the failure path of the collective open.
    EXPECT_EQ(expect_stop([&] {
                  read_ten(readforc_prenta_mpp, "no_such.nc", mpp::local_nx, mpp::local_ny, b);
              }),
              "In READFORC_PRENTA_mpp() - Problem opening netcdf file");
}

TEST_F(ForcingReaders, HostModelOutput) {
    {
        // Precipitation is a sum of two variables here, so both parts have to reach the result:
        // 2.0 + 3.5 = 5.5 at (1, 1).
        Ten w(whole(-1.0f));
        read_ten(readforc_zom, nc("zomout"), IX, JX, w);
        EXPECT_FLOAT_EQ(at(w.prcp, 1, 1), 5.5f) << "RAINC 2.0 + RAINNC 3.5";
        EXPECT_EQ(at(w.t2, 2, 3), 312.0f) << "the first of three time levels";
        EXPECT_FLOAT_EQ(at(w.veg, 2, 2), 0.6f) << "largest 60: divided by 100";
        // A stored 5 divided by 100. The cell is small itself, but the divisor follows from the
        // field's largest value, 60.
        EXPECT_FLOAT_EQ(at(w.veg, 1, 1), 0.05f);
        expect_blocks_match(readforc_zom, readforc_zom_mpp, nc("zomout"));
    }
    {
        // RAINNC cannot be read: the precipitation is RAINC alone in both
        // forms (never the buffer's previous field), VEGFRA largest 1 kept.
        Ten w(whole(-1.0f));
        read_ten(readforc_zom, nc("zomout_badrain"), IX, JX, w);
        EXPECT_FLOAT_EQ(at(w.prcp, 1, 1), 2.0f);
        EXPECT_FLOAT_EQ(at(w.prcp, 2, 3), 0.2f);
        // A largest value of 1 is taken as a fraction already, so no division by 100 takes place;
        // with one, 0.01 would be found here.
        EXPECT_FLOAT_EQ(at(w.veg, 2, 2), 1.0f);
        expect_blocks_match(readforc_zom, readforc_zom_mpp, nc("zomout_badrain"));
    }
    {
        // Without LAI the single-process form stops, the collective form
        // keeps the caller's leaf area index without a message.
        Ten w(whole(-1.0f)), b(block(-1.0f));
        // Opened before the stop, because the message naming LAI is printed on the way to it and
        // the stop text itself does not name the variable.
        tavren::testing::CapturedMessages out;
        EXPECT_EQ(expect_stop([&] { read_ten(readforc_zom, nc("zomout_nolai"), IX, JX, w); }),
                  "In get_2d_netcdf_ruc() - nf_inq_varid problem");
        EXPECT_NE(
            out.text().find(" MODULE_VIMOLSM_PRENTA_INPUT: get_2d_netcdf_ruc:nf_inq_varid LAI"),
            std::string::npos)
            << out.text();
        // The same file has to be read to the end by the collective form. The check of lai shows
        // the -1 kept, and the check of prcp shows that the other fields were still filled.
        read_ten(readforc_zom_mpp, nc("zomout_nolai"), mpp::local_nx, mpp::local_ny, b);
        EXPECT_EQ(tavren::testing::wrong_land_cells(b.lai, [](int, int) { return -1.0f; }), 0);
        EXPECT_EQ(tavren::testing::wrong_land_cells(
                      b.prcp, [](int gi, int gj) { return gi == 1 && gj == 1 ? 2.0f : 0.1f * gi; }),
                  0);
    }
    Ten b(block(0.0f));
    EXPECT_EQ(expect_stop([&] {
                  read_ten(readforc_zom_mpp, "no_such.nc", mpp::local_nx, mpp::local_ny, b);
              }),
              "In READFORC_ZOM_mpp() - Problem opening netcdf file");
}

TEST_F(ForcingReaders, Snow) {
    // Expected values after the single-process read. An empty list of lines means that no message
    // is asked for, not that silence is required.
    struct Case {
        const char *file;
        float weasd11, snodep11; // cell (1, 1)
        float weasd21, snodep21; // cell (2, 1)
        float snodep31;          // cell (3, 1)
        std::vector<std::string> lines;
    };
    // Depth on entry: 0.1 at (1, 1), 0.5 at (2, 1), -1 at (3, 1), 0 elsewhere.
    const auto entry = [](Grid g) {
        // g is a copy, so each call hands back a new grid. The three cells stand for a small
        // depth, a larger one and a negative one.
        at(g, 1, 1) = 0.1f;
        at(g, 2, 1) = 0.5f;
        at(g, 3, 1) = -1.0f;
        return g;
    };
    // Depth on entry matters when the file gives none. In snow_nodepth the water is 0.2: the entry
    // depth 0.1 lies below it and ends as 10 * 0.2 = 2.0, while 0.5 lies above it and stays. In
    // snow_none the water is 0, so 0.1 and 0.5 both stay. The entry depth -1 ends as 0 in both.
    const Case cases[] = {
        {"snow_first", 0.25f, 1.2f, 0.0f, 0.0f, 0.1f, {}},
        {"snow_fallback",
         0.15f,
         0.6f,
         0.02f,
         0.05f,
         0.05f,
         {" read WEASD from zomoutput ...... \n", " read snow depth from zomoutput ... \n"}},
        {"snow_nodepth", 0.2f, 2.0f, 0.2f, 0.5f, 0.0f, {}},
        {"snow_none",
         0.0f,
         0.1f,
         0.0f,
         0.5f,
         0.0f,
         {" !!!!! NO WEASD present in input file...initialize to 0.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Water equivalent starts at -5, a value no case expects, so a cell the reader skips
        // cannot pass for a result.
        Grid weasd = whole(-5.0f), snodep = entry(whole(0.0f));
        tavren::testing::CapturedMessages out;
        readsnow_forc(nc(c.file), IX, JX, weasd, snodep);
        EXPECT_FLOAT_EQ(at(weasd, 1, 1), c.weasd11);
        EXPECT_FLOAT_EQ(at(snodep, 1, 1), c.snodep11);
        EXPECT_FLOAT_EQ(at(weasd, 2, 1), c.weasd21);
        EXPECT_FLOAT_EQ(at(snodep, 2, 1), c.snodep21);
        EXPECT_FLOAT_EQ(at(snodep, 3, 1), c.snodep31);
        for (const std::string &l : c.lines)
            EXPECT_NE(out.text().find(l), std::string::npos) << out.text();
        // The block must start from the same entry depths as the whole grid, cut to this process's
        // part. From any other start the kept depths would differ and the comparison below would
        // fail.
        Grid bw = block(-5.0f), bd = block_of(entry(whole(0.0f)));
        readsnow_forc_mpp(nc(c.file), mpp::local_nx, mpp::local_ny, bw, bd);
        EXPECT_EQ(wrong(bw, weasd), 0);
        EXPECT_EQ(wrong(bd, snodep), 0);
    }
    // Global grids that start at 0: ten times the positive water equivalent.
    Grid bw = block(-5.0f), bd = block(7.0f);
    mpp_readsnow_forc(nc("snow_nodepth"), mpp::local_nx, mpp::local_ny, "", bw, bd, IX, JX);
    // Supplies the reference water equivalent. The depth it also fills is not compared.
    Grid weasd = whole(0.0f), depth = whole(0.0f);
    readsnow_forc(nc("snow_nodepth"), IX, JX, weasd, depth);
    EXPECT_EQ(wrong(bw, weasd), 0);
    // At (2, 1) this asks for 10 * 0.2 = 2.0, where the case above expects 0.5 for the same file,
    // because no depth of 0.5 was there on entry.
    EXPECT_EQ(tavren::testing::wrong_land_cells(
                  bd, [&](int gi, int gj) { return 10.0f * at(weasd, gi, gj); }),
              0);
}

TEST_F(ForcingReaders, SeparatePrecipitation) {
    struct Case {
        const char *file;
        bool read;          // pcp holds the file's values
        int flag, flag_mpp; // flag of the single-process and the collective form
        float cell11;       // pcp(1, 1) afterwards (kept: -7)
    };
    // Two flag columns are needed because of precip_none: the single-process form leaves 1 and the
    // collective form 0. In the other rows both forms agree. Whenever nothing is read, the grid
    // keeps its -7, whether the file is absent or its variable is unsuitable.
    const Case cases[] = {
        {"precip_both", true, 0, 0, 1.8f},   {"precip_rate", true, 1, 1, -1.0f},
        {"precip_none", false, 1, 0, -7.0f}, {"no_such_precip", false, 0, 0, -7.0f},
        {"precip_char", false, 0, 0, -7.0f}, {"precip_big", false, 0, 0, -7.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        tavren::testing::CapturedMessages out;
        Grid w = whole(-7.0f), b = block(-7.0f);
        // 9 is neither a flag value nor success, so a reader that returns without setting its
        // outputs is noticed.
        int flag = 9, ierr = 9;
        readforc_mdv(nc(c.file), IX, JX, w, flag, ierr);
        EXPECT_EQ(ierr == 0, c.read) << "a failed read is never a success";
        EXPECT_EQ(flag, c.flag);
        EXPECT_FLOAT_EQ(at(w, 1, 1), c.cell11);
        int bflag = 9, bierr = 9;
        readforc_mdv_mpp(nc(c.file), mpp::local_nx, mpp::local_ny, b, bflag, bierr);
        EXPECT_EQ(bierr == 0, c.read);
        EXPECT_EQ(bflag, c.flag_mpp);
        // Also holds for the rows that read nothing: both forms then have to leave -7 in every
        // cell.
        EXPECT_EQ(wrong(b, w), 0);
    }
}

TEST_F(ForcingReaders, DaysOfFebruary) {
    // 1900 divides by 100 but not by 400, so it has 28 days; 2000 divides by 400 and has 29. 7200
    // = 18 * 400 divides by 400 as well and still gives 28, so the 400-year rule alone does not
    // describe this function.
    const std::pair<int, int> cases[] = {
        {1900, 28}, {2000, 29}, {2024, 29}, {2023, 28}, {7200, 28}};
    for (const auto &[year, days] : cases)
        EXPECT_EQ(nfeb_qx(year), days) << year;
}

TEST_F(ForcingReaders, OtherLayouts) {
    {
        // Precipitation starts at 9 rather than 0, so a sum added to the caller's value would give
        // 12.5 at (1, 1) instead of 3.5.
        Grid t2 = whole(0), q2 = t2, u = t2, v = t2, p = t2, lw = t2, sw = t2, pr = whole(9.0f);
        readforc_ruc(nc("ruc"), IX, JX, t2, q2, u, v, p, lw, sw, pr);
        EXPECT_FLOAT_EQ(at(pr, 1, 1), 3.5f) << "RAINC 1.5 + RAINNC 2.0";
        EXPECT_FLOAT_EQ(at(pr, 2, 1), 0.5f);
        EXPECT_EQ(at(t2, 1, 1), 291.0f) << "the first time level";
    }
    {
        // The slab getters with the flag clear: a missing variable gives its
        // status and leaves the grid.
        const tavren::NcFile f = tavren::NcFile::open(nc("ruc"));
        Grid g = whole(4.0f);
        int ierr = 0;
        get_2d_netcdf_ruc("NOPE", f, g, IX, JX, 1, false, ierr);
        EXPECT_NE(ierr, 0);
        // Cleared again so that the next status is the second getter's own and not left over from
        // the first.
        ierr = 0;
        module_HYDRO_io::get_2d_netcdf_cows("NOPE", f, g, IX, JX, 1, false, ierr);
        EXPECT_NE(ierr, 0);
        EXPECT_EQ(g, whole(4.0f));
        // Level 2 is asked for on purpose, and the value expected is the one readforc_ruc gave for
        // the first level above.
        get_2d_netcdf_ruc("T2", f, g, IX, JX, 2, false, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(at(g, 1, 1), 291.0f)
            << "a three-dimensional variable has no fourth index: its first level";
    }
    {
        Grid t2 = whole(0), q2 = t2, w = t2, p = t2, lw = t2, sw = t2, pr = t2;
        // The last argument selects the record. It applies to the four-dimensional fields, while
        // RAIN gives its first level whatever the record.
        readforc_cows(nc("cows"), IX, JX, t2, q2, w, p, lw, sw, pr, 3);
        // Record 3 (level 1) of a four-dimensional field; the first level of
        // the three-dimensional RAIN.
        EXPECT_FLOAT_EQ(at(t2, 1, 1), 31.011f);
        EXPECT_FLOAT_EQ(at(sw, 4, 3), 531.034f);
        EXPECT_FLOAT_EQ(at(pr, 2, 1), 1.012f);
        // Opened only after the good read, so the text searched below comes from the failing one.
        tavren::testing::CapturedMessages out;
        EXPECT_EQ(
            expect_stop([&] { readforc_cows(nc("ruc"), IX, JX, t2, q2, w, p, lw, sw, pr, 1); }),
            "In get_2d_netcdf_cows() - nf_inq_varid problem");
        EXPECT_NE(
            out.text().find(" MODULE_VIMOLSM_PRENTA_INPUT: get_2d_netcdf_cows:nf_inq_varid\n"),
            std::string::npos);
        // A slab of a larger grid is refused.
        Grid small(3 * 3);
        // The file's slab is wider than the 3 x 3 asked for, and the reader has to stop rather
        // than return part of it. One grid can serve for every output because no result is looked
        // at.
        const std::string shape = expect_stop([&] {
            readforc_cows(nc("cows"), 3, 3, small, small, small, small, small, small, small, 1);
        });
        EXPECT_NE(shape.find("TA2"), std::string::npos) << shape;
    }
    {
        tavren::testing::ScratchDir dir;
        // Six header lines come first. Values are then read freely across line ends, so "1 2" and
        // " 3" make one row of three; each row starts on a new line, and the surplus 99 after the
        // second row is dropped. The first row read goes to row 2 of the grid, which gives 4 5 6 1
        // 2 3 in storage order.
        const std::string text =
            dir.write("dmip.txt", "h1\nh2\nh3\nh4\nh5\nh6\n1 2\n 3\n4 5 6 99\n").string();
        Grid pr(6, 0.0f);
        readforc_dmip(text, 3, 2, pr);
        EXPECT_EQ(pr, (Grid{4, 5, 6, 1, 2, 3})) << "the first row of the text is row 2";
        // One row of data where two are asked for: running out of text has to stop the read and
        // name the file.
        const std::string shortfile =
            dir.write("short.txt", "h1\nh2\nh3\nh4\nh5\nh6\n1 2 3\n").string();
        EXPECT_NE(expect_stop([&] { readforc_dmip(shortfile, 3, 2, pr); }).find("short.txt"),
                  std::string::npos);
        EXPECT_NE(expect_stop([&] {
                      readforc_dmip((dir / "none.txt").string(), 3, 2, pr);
                  }).find("none.txt"),
                  std::string::npos);
    }
    {
        Grid pr = whole(5.0f);
        // Order matters here: the steps live on between calls, so this call has to come before any
        // that fills them. Step 5 returns the zeros without a complaint about the file, whereas
        // step 1 on the same file stops over its shape.
        readforc_nampcp(nc("nampcp_small"), IX, JX, pr, 5, "pcp");
        EXPECT_EQ(pr, whole(0.0f)) << "before the first fill the steps are 0";
        const std::string shape =
            expect_stop([&] { readforc_nampcp(nc("nampcp_small"), IX, JX, pr, 1, "pcp"); });
        EXPECT_NE(shape.find("nampcp_small.nc"), std::string::npos) << shape;
        // 497 is one past the 496 that the message has to name, and the width of 450 below is
        // likewise one past 449.
        EXPECT_NE(expect_stop([&] {
                      readforc_nampcp(nc("nampcp_small"), IX, JX, pr, 497, "pcp");
                  }).find("496"),
                  std::string::npos);
        Grid wide(450 * 1);
        EXPECT_NE(expect_stop([&] {
                      readforc_nampcp(nc("nampcp_small"), 450, 1, wide, 2, "pcp");
                  }).find("449"),
                  std::string::npos);
    }
    {
        // Starting at 7 separates a cell without data, which keeps 7, from one that comes out as
        // 0.
        Grid pr = whole(7.0f);
        read_stage4(nc("stage4"), IX, JX, pr);
        EXPECT_EQ(at(pr, 1, 1), 7.0f) << "no data: the caller's value";
        EXPECT_EQ(at(pr, 2, 1), 0.0f);
        EXPECT_EQ(at(pr, 3, 2), 1.5f);
        EXPECT_EQ(expect_stop([&] { read_stage4("no_such.nc", IX, JX, pr); }),
                  "In read_stage4() - failed to open stage4 file.");
    }
}

TEST_F(ForcingReaders, LandStatic) {
    int ix = 0, jx = 0, lc = 0, sc = 0;
    read_prenta_hdrinfo(nc("geo"), ix, jx, lc, sc);
    // Compared as vectors so that a failure prints all four numbers together.
    EXPECT_EQ(std::vector<int>({ix, jx, lc, sc}), std::vector<int>({4, 3, 30, 3}));

    const auto caller = [] {
        std::vector<int> v(IX * JX, 5);
        v[0] = 28; // (1, 1): becomes 16 with soil 14
        v[1] = 16; // (2, 1)
        return v;
    };
    struct Case {
        const char *file;
        int solveg;
        float lat11;
        std::vector<std::pair<int, int>> veg_soil; // cells (1..3, 1)
    };
    // The last row shows the rules on the caller's grids alone: vegetation 28 becomes 16 with soil
    // 14, vegetation 16 turns soil 7 into 14, and 5 with 7 stays as it is. The reversed row shows
    // the remaining one, where soil 14 from the file makes the vegetation 16.
    const Case cases[] = {
        {"geo", 0, 41.0f, {{16, 14}, {5, 2}, {16, 14}}},
        {"geo_m", 0, 51.0f, {{16, 14}, {5, 2}, {16, 14}}},
        // Rows reversed: row 1 is the file's row 3; (2, 3) of the file has soil 14.
        {"geo", 1, 41.0f, {{31, 3}, {16, 14}, {33, 3}}},
        // Not read: the caller's grids under the three rules.
        {"geo", 2, 41.0f, {{16, 14}, {16, 14}, {5, 7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " solveg " + std::to_string(c.solveg));
        std::vector<int> veg = caller(), soil(IX * JX, 7);
        Grid ter = whole(0), lat = whole(0), lon = whole(0);
        readland_prenta(nc(c.file), IX, JX, 30, 3, veg, soil, ter, lat, lon, c.solveg);
        // Stays 41 for the three solveg values on the same file, so solveg acts on vegetation and
        // soil and does not turn the latitudes round.
        EXPECT_EQ(at(lat, 1, 1), c.lat11);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(veg[i - 1], c.veg_soil[i - 1].first) << "cell " << i;
            EXPECT_EQ(soil[i - 1], c.veg_soil[i - 1].second) << "cell " << i;
        }
        // The collective form: blocks of the same grids, category counts
        // broadcast.
        std::vector<int> bveg(block(0).size()), bsoil(bveg.size());
        {
            // With solveg 2 the caller's categories survive, so the block has to start as this
            // process's part of the same grid. Cells 28 and 16 must sit at their global positions,
            // not at the start of every block.
            const std::vector<int> cv = caller();
            for (int j = 1; j <= mpp::local_ny; ++j)
                for (int i = 1; i <= mpp::local_nx; ++i) {
                    const int gi = mpp::local_startx + i - 1, gj = mpp::local_starty + j - 1;
                    bveg[(j - 1) * mpp::local_nx + (i - 1)] = cv[(gj - 1) * IX + gi - 1];
                    bsoil[(j - 1) * mpp::local_nx + (i - 1)] = 7;
                }
        }
        Grid bter = block(0), blat = block(0), blon = block(0);
        // Only the I/O process knows the category counts; the others hold -1. Finding 30 and 3 on
        // every process afterwards proves the broadcast.
        int blc = mpp::my_id == mpp::io_id ? 30 : -1, bsc = mpp::my_id == mpp::io_id ? 3 : -1;
        mpp_readland_prenta(nc(c.file), mpp::local_nx, mpp::local_ny, blc, bsc, bveg, bsoil, bter,
                            blat, blon, IX, JX, c.solveg);
        EXPECT_EQ(blc, 30);
        EXPECT_EQ(bsc, 3);
        EXPECT_EQ(wrong_int(bveg, veg), 0);
        EXPECT_EQ(wrong_int(bsoil, soil), 0);
        EXPECT_EQ(wrong(blat, lat), 0);
        EXPECT_EQ(wrong(bter, ter), 0);
        EXPECT_EQ(wrong(blon, lon), 0);
    }
    std::vector<int> veg(IX * JX), soil(IX * JX);
    Grid g = whole(0);
    // The full text includes the path, so the variable and the file are both checked. One grid
    // serves for terrain, latitude and longitude, as the call is expected to stop.
    EXPECT_EQ(expect_stop(
                  [&] { readland_prenta(nc("geo_nolong"), IX, JX, 30, 3, veg, soil, g, g, g, 0); }),
              "In get_2d_netcdf() - nf_inq_varid problem: XLONG of " + nc("geo_nolong"));
    EXPECT_EQ(
        expect_stop([&] { readland_prenta(nc("init"), IX, JX, 30, 3, veg, soil, g, g, g, 0); }),
        "In readland_prenta() - XLAT not found from zomstatic file");
}

TEST_F(ForcingReaders, InitialAndLandStates) {
    // Cells in one soil layer. Layers lie one after another, so layer k, counted from 1, starts at
    // element (k - 1) * n; stc[2 * n] below is cell (1, 1) of layer 3.
    const std::size_t n = IX * JX;
    {
        // Five layers are offered and the file fills four. sh2o starts at -2 and smc at -1, so the
        // two can be equal in the fifth layer only if that layer was copied too.
        Grid smc(5 * n, -1.0f), stc(5 * n, -1.0f), sh2o(5 * n, -2.0f), cmc = whole(0), t1 = cmc,
                                                                       weasd = cmc, snodep = cmc;
        readinit_prenta(nc("init"), IX, JX, 5, smc, stc, sh2o, cmc, t1, weasd, snodep);
        EXPECT_FLOAT_EQ(at(weasd, 1, 1), 0.25f) << "250 mm";
        // Derived after the unit change: 250 mm is 0.25 m, and ten times that is 2.5. A depth
        // taken from the unconverted amount would be 2500.
        EXPECT_FLOAT_EQ(at(snodep, 1, 1), 2.5f) << "no SNODEP: ten times the water";
        EXPECT_EQ(at(weasd, 2, 1), 0.0f) << "negative water becomes 0";
        EXPECT_EQ(at(snodep, 2, 1), 0.0f);
        EXPECT_FLOAT_EQ(stc[2 * n], 283.0f);
        EXPECT_EQ(sh2o, smc) << "every layer copied, the fifth as the caller left it";
        EXPECT_EQ(smc[4 * n], -1.0f);
    }
    {
        Grid smc(4 * n), stc(4 * n), sh2o(4 * n), cmc = whole(0), t1 = cmc, weasd = cmc,
                                                  snodep = cmc;
        readinit_prenta(nc("init_m"), IX, JX, 4, smc, stc, sh2o, cmc, t1, weasd, snodep);
        EXPECT_FLOAT_EQ(at(weasd, 3, 2), 0.3f);
        // Ten times the water would be 3.0, so 0.9 shows that a depth present in the file is used
        // as it stands.
        EXPECT_FLOAT_EQ(at(snodep, 3, 2), 0.9f);
        tavren::testing::CapturedMessages out;
        EXPECT_EQ(expect_stop([&] {
                      readinit_prenta(nc("init_kg"), IX, JX, 4, smc, stc, sh2o, cmc, t1, weasd,
                                      snodep);
                  }),
                  "In readinit_prenta() - Unrecognized units on WEASD");
        EXPECT_NE(out.text().find(" units = \"kg m-2\"\n"), std::string::npos) << out.text();
        // Three layers are too few for this file, which the call above reads with four. Too many
        // layers are accepted, too few stop the read.
        Grid small(3 * n);
        EXPECT_NE(expect_stop([&] {
                      readinit_prenta(nc("init_m"), IX, JX, 3, small, small, small, cmc, t1, weasd,
                                      snodep);
                  }).find("nsoil"),
                  std::string::npos);
    }
    {
        // Every field starts at -1, so each variable or layer the file lacks can be recognised
        // afterwards.
        Grid smc(8 * n, -1.0f), stc = smc, sh2o = smc, cmc = whole(-1), t1 = cmc, weasd = cmc,
                                snodep = cmc;
        tavren::testing::CapturedMessages out;
        get2d_prenta(nc("lstate"), IX, JX, smc, stc, sh2o, cmc, t1, weasd, snodep);
        EXPECT_EQ(out.text(), "") << "no SWE: read without a message";
        EXPECT_EQ(weasd, whole(-1.0f));
        EXPECT_FLOAT_EQ(at(cmc, 1, 1), 1.11f);
        EXPECT_FLOAT_EQ(stc[0], 4.11f);
        // An absent layer is skipped on its own: layer 2 of the soil moisture, checked next, is
        // still read.
        EXPECT_EQ(stc[n], -1.0f) << "SOIL_T_2 absent";
        EXPECT_FLOAT_EQ(smc[n], 5.11f);
        // Layer 8, cell (2, 1): element 7 * 12 + 1 = 85. It shows that the last layer goes to its
        // own place.
        EXPECT_FLOAT_EQ(sh2o[7 * n + 1], 6.12f);
        EXPECT_EQ(expect_stop([&] {
                      get2d_prenta("no_such.nc", IX, JX, smc, stc, sh2o, cmc, t1, weasd, snodep);
                  }),
                  "In get2d_prenta() - failed to open file");
    }
    {
        // Every layer of both outputs is the input block.
        Grid in = block(0.0f);
        // Each value names its process and cell: process 2 holds 200, 201 and so on. A block has
        // at most 12 cells, so the ranges do not overlap, and a block delivered to the wrong
        // process is noticed.
        for (std::size_t c = 0; c < in.size(); ++c)
            in[c] = 100.0f * mpp::my_id + static_cast<float>(c);
        const std::size_t bn = in.size();
        Grid o1(3 * bn, -1.0f), o2(3 * bn, -1.0f);
        mpp_deepgw_prenta(mpp::local_nx, mpp::local_ny, in, IX, JX, 3, o1, o2);
        for (int k = 0; k < 3; ++k) {
            // Cuts layer k out of the flat output, bn cells at a time, with bn the size of the
            // local block and not of the whole grid.
            EXPECT_EQ(Grid(o1.begin() + k * bn, o1.begin() + (k + 1) * bn), in) << k;
            EXPECT_EQ(Grid(o2.begin() + k * bn, o2.begin() + (k + 1) * bn), in) << k;
        }
    }
}

// The initial snow water equivalent and snow depth: a value that is not a
// number becomes 0 (as a negative one does, minus infinity included) instead
// of stopping the read; an infinite amount still stops it naming the cell,
// and every other field of the file still stops on a value that is not a
// number. Each case spoils one cell of a copy of a fixture; every other cell
// keeps the value of the unspoilt file.
TEST_F(ForcingReaders, InitialSnowThatIsNotANumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::size_t n = IX * JX;
    // One complete set of outputs, so that the spoilt and the unspoilt file are read into separate
    // grids and compared field by field.
    struct State {
        Grid smc, stc, sh2o, cmc, t1, weasd, snodep;
        explicit State(std::size_t n)
            : smc(4 * n), stc(4 * n), sh2o(4 * n), cmc(n), t1(n), weasd(n), snodep(n) {}
        void read(const std::string &file) {
            readinit_prenta(file, IX, JX, 4, smc, stc, sh2o, cmc, t1, weasd, snodep);
        }
    };
    struct Case {
        const char *fixture, *var;
        int i, j;
        float value;
        float weasd, snodep; // at (i, j) afterwards
        std::string stop;    // empty: read
    };
    // Spoiling WEASD in init also gives depth 0, because that file has no SNODEP and ten times 0
    // is 0; in init_m the stored depth 0.9 remains. For the rows that stop, the two expected
    // numbers are not used. "{}" marks where the path of the copy goes.
    const Case cases[] = {
        {"init", "WEASD", 1, 1, nan, 0.0f, 0.0f, ""},
        {"init", "WEASD", 3, 1, -inf, 0.0f, 0.0f, ""},
        {"init_m", "SNODEP", 2, 2, nan, 0.3f, 0.0f, ""},
        {"init_m", "WEASD", 2, 2, nan, 0.0f, 0.9f, ""},
        {"init", "WEASD", 4, 3, inf, 0.0f, 0.0f,
         "In readinit_prenta() - values: \"WEASD\" in \"{}\": inf at cell (4, 3) (west_east 4, "
         "south_north 3)"},
        {"init_m", "SNODEP", 1, 2, inf, 0.0f, 0.0f,
         "In readinit_prenta() - values: \"SNODEP\" in \"{}\": inf at cell (1, 2) (west_east "
         "1, south_north 2)"},
        {"init", "CANWAT", 2, 3, nan, 0.0f, 0.0f,
         "In get_2d_netcdf() - values: \"CANWAT\" in \"{}\": nan at cell (2, 3) (west_east 2, "
         "south_north 3)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.var + " (" + std::to_string(c.i) + ", " +
                     std::to_string(c.j) + ")");
        tavren::testing::ScratchDir d;
        const std::string file = d.copy_in(nc(c.fixture), "init_spoilt.nc").string();
        {
            // The inner scope closes the file before it is read again; while it is open the new
            // value need not have reached the disk.
            tavren::NcFile f = tavren::NcFile::open(file, tavren::NcMode::Write);
            // File indices count from 0 with the row first, so cell (4, 3) is written at {2, 3}.
            f.put_vara(c.var,
                       {static_cast<std::size_t>(c.j - 1), static_cast<std::size_t>(c.i - 1)},
                       {1, 1}, std::vector<float>{c.value});
        }
        State clean(n), spoilt(n);
        clean.read(nc(c.fixture));
        if (!c.stop.empty()) {
            // The path is known only once the scratch copy exists, so it is put into the expected
            // text here.
            std::string want = c.stop;
            want.replace(want.find("{}"), 2, file);
            EXPECT_EQ(expect_stop([&] { spoilt.read(file); }), want);
            continue;
        }
        spoilt.read(file);
        EXPECT_EQ(at(spoilt.weasd, c.i, c.j), c.weasd);
        EXPECT_FLOAT_EQ(at(spoilt.snodep, c.i, c.j), c.snodep);
        // Puts the unspoilt values back into the one cell already checked, so that comparing whole
        // vectors tests all the others. A nan left in any other cell would fail too, since it
        // equals nothing, not even itself.
        at(spoilt.weasd, c.i, c.j) = at(clean.weasd, c.i, c.j);
        at(spoilt.snodep, c.i, c.j) = at(clean.snodep, c.i, c.j);
        EXPECT_EQ(spoilt.weasd, clean.weasd);
        EXPECT_EQ(spoilt.snodep, clean.snodep);
        EXPECT_EQ(spoilt.smc, clean.smc);
        EXPECT_EQ(spoilt.cmc, clean.cmc);
    }
}

TEST_F(ForcingReaders, LandModelOutput) {
    tavren::testing::ScratchDir dir;
    // Hourly name at the first date, only the name with minutes at the later.
    dir.copy_in(nc("ldasout_a"), "2015060100.LDASOUT_DOMAIN1");
    dir.copy_in(nc("ldasout_b"), "201506010100.LDASOUT_DOMAIN1");
    const std::string indir = dir.path().string();
    Grid sfc = whole(0), ugd = whole(0);
    tavren::testing::CapturedMessages out;
    // 3599.6 s has to be rounded to 3600 for the later date to be 01:00:00, the one that has a
    // file. Cut down to 3599 it would be 00:59:59.
    read_ldasout_seq("2015-06-01_00:00:00", "1", indir, 3599.6f, IX, JX, sfc, ugd);
    EXPECT_EQ(out.text(), "");
    EXPECT_FLOAT_EQ(at(sfc, 1, 1), 3.5f);
    EXPECT_FLOAT_EQ(at(sfc, 2, 1), -12.0f) << "a reset accumulation gives a negative amount";
    EXPECT_EQ(ugd, whole(3.0f));
    Grid bs = block(0), bu = block(0);
    read_ldasout("2015-06-01_00:00:00", "1", indir, 3599.6f, mpp::local_nx, mpp::local_ny, bs, bu);
    EXPECT_EQ(wrong(bs, sfc), 0);
    EXPECT_EQ(wrong(bu, ugd), 0);
    Grid es = block(0), eu = block(0);
    read_forc_ldasout("2015-06-01_00:00:00", "1", indir, 3600.0f, mpp::local_nx, mpp::local_ny, es,
                      eu);
    // The exact hour gives the same surface amounts as the rounded one above.
    EXPECT_EQ(es, bs);
    // The later file is missing an hour on.
    EXPECT_EQ(expect_stop([&] {
                  read_ldasout("2015-06-01_01:00:00", "1", indir, 3600.0f, mpp::local_nx,
                               mpp::local_ny, bs, bu);
              }),
              "LDASOUT input Error");
    EXPECT_NE(
        out.text().find(" FATAL ERROR: input file does not exist. Check 2015-06-01_02:00:00\n"),
        std::string::npos)
        << out.text();
    // Here the start date itself has no file, so the message names that date, and its wording
    // differs from the one above.
    EXPECT_EQ(expect_stop([&] {
                  read_forc_ldasout_seq("2015-06-02_00:00:00", "1", indir, 3600.0f, IX, JX, sfc,
                                        ugd);
              }),
              "LDASOUT input Error");
    EXPECT_NE(out.text().find(" Error: input file does not exist. Check 2015-06-02_00:00:00\n"),
              std::string::npos);
}

} // namespace
