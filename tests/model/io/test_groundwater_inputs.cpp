// Groundwater inputs on a land grid of 2 x 2 cells with 2 x 2 routing cells
// each (routing grid 4 x 4), at every process count. Each process checks its
// own blocks against the whole-grid tables of the case. Files are read on the
// I/O process from a scratch directory holding only the case's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_groundwater.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/wrong_cells.hpp"

namespace fs = std::filesystem;
using namespace module_HYDRO_io;
using namespace module_mpp_land;
using tavren::Array1;
using tavren::Array2;

namespace {

constexpr int N = -9999; // not a channel cell

std::string nc_file(const std::string &name) {
    return tavren::testing::fixture(name + ".nc").string();
}
std::string text_fixture(const std::string &name) {
    return tavren::testing::fixture(name).string();
}

// Whole-grid tables are written with row 1 (the southern row) first:
// t[j - 1][i - 1] is cell (i, j).
using Grid4 = std::vector<std::vector<int>>;

class Groundwater : public ::testing::Test {
  protected:
    // The decomposition every test of the suite works on; every process
    // works in a scratch directory of its own.
    void SetUp() override {
        int nx = 2, ny = 2;
        mpp_land_par_ini(1, nx, ny, 2);
        scratch_.enter();
    }
    void TearDown() override { tavren::set_message_stream(nullptr); }
    // Copies a fixture into the I/O process's scratch directory under the
    // given name.
    void provide(const std::string &from, const std::string &as) const {
        if (my_id == io_id)
            scratch_.copy_in(from, as);
    }

    static int rt_cols() { return local_rt_nx; }
    static int rt_rows() { return local_rt_ny; }
    static int gi_rt(int i) { return local_startx_rt + i - 1; }
    static int gj_rt(int j) { return local_starty_rt + j - 1; }

    tavren::testing::ScratchDir scratch_;
};

std::vector<int> ascending(const std::set<int> &s) {
    return {s.begin(), s.end()};
}

TEST_F(Groundwater, BasinLayoutsFromTextGridAndRoutingGrid) {
    struct Case {
        const char *name;
        std::string mask_file; // absent: the routing-grid layout
        Grid4 land;            // expected land mask (text layout)
        Grid4 basins;          // expected routing mask, rows turned (routing layout)
        Grid4 stream;          // expected gw_strm_msk; channel cells are those not N
        int numbasns;
        int flag;
    };
    const Case cases[] = {
        // The text grid lists row 2 first: "3 0", then "1, 1".
        {"text grid",
         text_fixture("basin_mask.txt"),
         {{1, 1}, {3, 0}},
         {},
         {{1, N, 1, N}, {N, 1, N, N}, {3, N, 0, N}, {N, N, N, 0}},
         3,
         -99},
        // basn_msk holds basin 5 only off the channel: it does not count.
        {"routing grid",
         "no_such_mask.txt",
         {},
         {{1, 1, 3, 3}, {1, 1, 2, 2}, {5, 5, 2, 2}, {5, 5, 2, 2}},
         {{1, N, 3, N}, {N, 1, N, N}, {N, N, 2, N}, {N, N, N, 2}},
         3,
         99},
    };
    module_namelist::nlst_rt(1).GEO_FINEGRID_FLNM = tavren::fit_text(nc_file("basins"), 256);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool text = !c.land.empty();
        Array2<int> ch(rt_cols(), rt_rows()), strm(rt_cols(), rt_rows());
        Array2<int> msk_rt(rt_cols(), rt_rows()), msk(local_nx, local_ny),
            lind(rt_cols(), rt_rows());
        for (int j = 1; j <= rt_rows(); ++j)
            for (int i = 1; i <= rt_cols(); ++i)
                ch(i, j) = c.stream[gj_rt(j) - 1][gi_rt(i) - 1] == N ? N : 0;
        int numbasns = -1, flag = -99;
        mpp_read_simp_gw(local_nx, local_ny, rt_cols(), rt_rows(), msk,
                         tavren::fit_text(c.mask_file, 256), strm, numbasns, ch, 2, msk_rt, flag);
        EXPECT_EQ(numbasns, c.numbasns);
        EXPECT_EQ(flag, c.flag);

        std::set<int> held; // basins this process should hold
        int wrong = 0;
        for (int j = 1; j <= rt_rows(); ++j)
            for (int i = 1; i <= rt_cols(); ++i) {
                wrong += strm(i, j) != c.stream[gj_rt(j) - 1][gi_rt(i) - 1];
                if (text)
                    continue;
                const int b = c.basins[gj_rt(j) - 1][gi_rt(i) - 1];
                wrong += msk_rt(i, j) != b;
                if (b > 0 && b <= c.numbasns)
                    held.insert(b);
            }
        if (text)
            for (int j = 1; j <= local_ny; ++j)
                for (int i = 1; i <= local_nx; ++i) {
                    const int b = c.land[local_starty + j - 2][local_startx + i - 2];
                    wrong += msk(i, j) != b;
                    if (b > 0)
                        held.insert(b);
                }
        EXPECT_EQ(wrong, 0) << "cells that differ";

        // The local basin list, then each channel cell's position in it.
        Array1<int> ind;
        int gnumbasns = -1;
        if (text)
            simp_gw_ind(local_nx, local_ny, msk, numbasns, gnumbasns, ind);
        else
            simp_gw_ind_full(rt_cols(), rt_rows(), msk_rt, numbasns, gnumbasns, ind);
        EXPECT_EQ(gnumbasns, c.numbasns);
        const std::vector<int> want = ascending(held);
        ASSERT_EQ(numbasns, static_cast<int>(want.size()));
        EXPECT_EQ(std::vector<int>(ind.begin(), ind.end()), want);
        if (numprocs == 1) {
            EXPECT_EQ(want, (text ? std::vector<int>{1, 3} : std::vector<int>{1, 2, 3}));
        }

        get_gw_strm_msk_lind(rt_cols(), rt_rows(), strm, numbasns, ind, lind);
        int wrong_pos = 0;
        for (int j = 1; j <= rt_rows(); ++j)
            for (int i = 1; i <= rt_cols(); ++i) {
                const int v = strm(i, j);
                const auto it = std::find(want.begin(), want.end(), v);
                const int pos = (v > 0 && it != want.end()) ? int(it - want.begin()) + 1 : -999;
                wrong_pos += lind(i, j) != pos;
            }
        EXPECT_EQ(wrong_pos, 0) << "cells with a wrong basin position";
    }
}

TEST_F(Groundwater, RoutingGridWithoutBasinMaskStops) {
    // The single-process twin: every process reads on its own.
    tavren::testing::CapturedMessages out;
    module_namelist::nlst_rt(1).GEO_FINEGRID_FLNM = tavren::fit_text(nc_file("no_basins"), 256);
    Array2<int> ch(4, 4), strm, msk_rt;
    int numbasns = 0;
    tavren::testing::expect_stop([&] { read_simp_gw_full(4, 4, strm, numbasns, ch, msk_rt); });
    EXPECT_NE(out.text().find("get2d_int: failed to find the variable: basn_msk in " +
                              nc_file("no_basins")),
              std::string::npos)
        << out.text();
}

// Basins held by each process in the bucket cases: rank 1 none at all.
std::vector<int> held_buckets(int gnumbasns) {
    if (my_id % 3 == 1)
        return {};
    std::vector<int> b = my_id % 3 == 0 ? std::vector<int>{1, 3} : std::vector<int>{2};
    if (gnumbasns == 4)
        b = {1, 2, 3, 4};
    return b;
}

TEST_F(Groundwater, BucketTableWithAndWithoutDecimalPoints) {
    struct Row {
        int id;
        float coeff, expon, zmax, zinit;
    };
    const std::vector<Row> three = {{10, 0.5f, 2.0f, 50.0f, 1.0f},
                                    {20, 0.25f, 1.5f, 10.0f, 0.5f},
                                    {30, 0.0125f, 3.25f, 0.75f, 0.0042f}};
    struct Case {
        const char *table;
        int gnumbasns;
        std::vector<Row> rows; // the row each basin takes
    };
    const Case cases[] = {
        // Records are matched by position: basin 2 takes identifier 20.
        {"GWBUCKPARM_implied.TBL", 3, three},
        {"GWBUCKPARM_points.TBL", 3, three},
        // One record for four basins: all take it, identifiers 1..4.
        {"GWBUCKPARM_short.TBL",
         4,
         {{1, 0.1f, 1.0f, 25.0f, 0.2f},
          {2, 0.1f, 1.0f, 25.0f, 0.2f},
          {3, 0.1f, 1.0f, 25.0f, 0.2f},
          {4, 0.1f, 1.0f, 25.0f, 0.2f}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        provide(text_fixture(c.table), "GWBUCKPARM.TBL");
        const std::vector<int> ind = held_buckets(c.gnumbasns);
        const int n = static_cast<int>(ind.size());
        Array1<float> coeff, expon, zmax;
        Array1<double> z(n);
        Array1<int> id;
        z.fill(1.0);
        read_gwbuckparm(n, c.gnumbasns, ind, coeff, expon, zmax, z, id);
        for (int k = 1; k <= n; ++k) {
            const Row &r = c.rows[static_cast<std::size_t>(ind[k - 1] - 1)];
            SCOPED_TRACE(ind[k - 1]);
            EXPECT_EQ(id(k), r.id);
            EXPECT_FLOAT_EQ(coeff(k), r.coeff);
            EXPECT_FLOAT_EQ(expon(k), r.expon);
            EXPECT_FLOAT_EQ(zmax(k), r.zmax);
            EXPECT_FLOAT_EQ(z(k), r.zinit);
        }
    }
}

TEST_F(Groundwater, BucketsByReachFirstRowWins) {
    const std::string file = nc_file("buckets");
    // Rank 1 holds no reach; the others reaches 303, 999 (not in the file)
    // and 101 (rows 1 and 3 of the file).
    const std::vector<int> reaches =
        my_id % 3 == 1 ? std::vector<int>{} : std::vector<int>{303, 999, 101};
    const int n = static_cast<int>(reaches.size());
    Array1<float> coeff(n), expon(n), zmax(n);
    Array1<int> found(n);
    coeff.fill(-5.0f);
    expon.fill(-5.0f);
    zmax.fill(-5.0f);
    readbucket_nhd(tavren::fit_text(file, 256), n, coeff, expon, zmax, reaches, found);
    if (n == 0)
        return;
    EXPECT_EQ(std::vector<int>(found.begin(), found.end()), (std::vector<int>{1, -999, 1}));
    EXPECT_EQ(std::vector<float>(coeff.begin(), coeff.end()),
              (std::vector<float>{0.4f, -5.0f, 0.1f}));
    EXPECT_EQ(std::vector<float>(expon.begin(), expon.end()),
              (std::vector<float>{1.4f, -5.0f, 1.1f}));
    EXPECT_EQ(std::vector<float>(zmax.begin(), zmax.end()),
              (std::vector<float>{14.0f, -5.0f, 11.0f}));
}

// An exponential bucket (GWBASESWCRT 1) with a capacity of 0 or less would
// lose all the drainage it takes. The stop comes after every process has
// said which buckets it holds, so every process stops with the same message,
// at every process count; rows or records that no held bucket takes, and
// the pass-through bucket (GWBASESWCRT 2), which has no use for Zmax, pass.
TEST_F(Groundwater, BucketWithoutCapacityStopsEveryProcess) {
    auto &nl = module_namelist::nlst_rt(1);
    const int saved = nl.GWBASESWCRT;
    const bool last = my_id == numprocs - 1;
    // Record 2 (basin 2) Zmax -50, record 3 (basin 3) Zmax 0.
    if (my_id == io_id) {
        scratch_.write("three.TBL", "Basin,Coeff.,Expon.,Zmax,Zinit\n"
                                    "      10,0.5000, 2.000, 50.00, 1.0000\n"
                                    "      20,0.2500, 1.500,-50.00, 0.5000\n"
                                    "      30,0.0125, 3.250,  0.00, 0.0042\n");
        scratch_.write("one.TBL", "Basin,Coeff.,Expon.,Zmax,Zinit\n"
                                  "       7,0.1000, 1.000,-50.00, 0.2000\n");
        // Rows 2 (ComID 202) Zmax -5 and 3 (ComID 303) Zmax 0.
        auto f = tavren::NcFile::create((scratch_ / "buckets.nc").string());
        f.def_dim("BasinDim", 4);
        for (const char *v : {"Coeff", "Expon", "Zmax"})
            f.def_var(v, tavren::NcType::Float, {"BasinDim"});
        f.def_var("ComID", tavren::NcType::Int, {"BasinDim"});
        f.enddef();
        f.put_var("Coeff", std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
        f.put_var("Expon", std::vector<float>{1.1f, 1.2f, 1.3f, 1.4f});
        f.put_var("Zmax", std::vector<float>{11.0f, -5.0f, 0.0f, 14.0f});
        f.put_var("ComID", std::vector<int>{101, 202, 303, 404});
        f.close();
    }
    struct Case {
        const char *what;
        int gwbaseswcrt;
        const char *table;     // copied as GWBUCKPARM.TBL; "" for the reach file
        int gnumbasns;         // table cases
        std::vector<int> held; // basins or reaches of this process
        std::string stop;      // "" when the set-up passes
    };
    const auto held_by_last = [&](std::vector<int> all, int only_last) {
        if (last)
            all.push_back(only_last);
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::string room = ": with GWBASESWCRT = 1 in hydro.namelist a bucket needs a capacity "
                             "above 0, or the drainage it takes is lost";
    const Case cases[] = {
        // Basin 2 is held by the last process alone; it names the record.
        {"basin of one process", 1, "three.TBL", 3, held_by_last({3}, 2),
         "read_gwbuckparm: record 2 of GWBUCKPARM.TBL gives basin 2 the capacity Zmax = -50" +
             room},
        {"Zmax 0",
         1,
         "three.TBL",
         3,
         {1, 3},
         "read_gwbuckparm: record 3 of GWBUCKPARM.TBL gives basin 3 the capacity Zmax = 0" + room},
        {"no basin takes the records", 1, "three.TBL", 3, {1}, ""},
        {"pass-through buckets", 2, "three.TBL", 3, {1, 2, 3}, ""},
        // A short table: every basin takes record 1.
        {"short table",
         1,
         "one.TBL",
         4,
         {3, 4},
         "read_gwbuckparm: record 1 of GWBUCKPARM.TBL gives basin 3 the capacity Zmax = -50" +
             room},
        // Reach buckets: the first row that a held reach takes.
        {"reach of one process", 1, "", 0, held_by_last({101, 999}, 303),
         "readbucket_nhd: \"Zmax\" in \"buckets.nc\" is 0 at element 3 of BasinDim (ComID 303)" +
             room},
        {"rows 2 and 3",
         1,
         "",
         0,
         {404, 303, 202},
         "readbucket_nhd: \"Zmax\" in \"buckets.nc\" is -5 at element 2 of BasinDim (ComID 202)" +
             room},
        {"no reach takes the rows", 1, "", 0, {101, 404}, ""},
        {"pass-through reach buckets", 2, "", 0, {101, 202, 303}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        nl.GWBASESWCRT = c.gwbaseswcrt;
        const std::string table = c.table;
        if (my_id == io_id && !table.empty())
            fs::copy_file(scratch_ / table, scratch_ / "GWBUCKPARM.TBL",
                          fs::copy_options::overwrite_existing);
        const int n = static_cast<int>(c.held.size());
        Array1<float> coeff(n), expon(n), zmax(n);
        Array1<double> z(n);
        Array1<int> id(n);
        const auto read = [&] {
            if (table.empty())
                readbucket_nhd(tavren::fit_text("buckets.nc", 256), n, coeff, expon, zmax, c.held,
                               id);
            else
                read_gwbuckparm(n, c.gnumbasns, c.held, coeff, expon, zmax, z, id);
        };
        if (!c.stop.empty()) {
            EXPECT_EQ(tavren::testing::expect_stop(read), c.stop);
            continue;
        }
        read();
        // Passed through as read, the capacities of 0 or less included:
        // basins 1 to 3, reaches 101 to 404.
        const std::map<int, float> capacity = {{1, 50.0f},   {2, -50.0f}, {3, 0.0f},   {101, 11.0f},
                                               {202, -5.0f}, {303, 0.0f}, {404, 14.0f}};
        for (int k = 1; k <= n; ++k) {
            const int h = c.held[static_cast<std::size_t>(k - 1)];
            EXPECT_EQ(zmax(k), capacity.at(h)) << h;
        }
    }
    nl.GWBASESWCRT = saved;
}

// Fatal paths of the collective readers stop on the I/O process while the
// others wait in the next exchange: they are checked on one process.
TEST_F(Groundwater, BucketFilesThatStopTheRun) {
    if (numprocs > 1)
        GTEST_SKIP() << "the stop is checked on one process";
    struct Case {
        const char *what;
        std::string file;  // bucket netCDF file ("" for the table cases)
        std::string table; // fixture copied as GWBUCKPARM.TBL ("" none)
        std::string line;  // line written before the stop ("" none)
        std::string stop;
    };
    const std::string no_zmax = nc_file("buckets_no_zmax");
    const Case cases[] = {
        {"no bucket file", "no_such_buckets.nc", "",
         "Problem opening GWBUCKPARM_FILE = 'no_such_buckets.nc'",
         "Failed to open GWBUCKET Parameter file."},
        {"no BasinDim", nc_file("basins"), "", "",
         "Failed read GBUCKETPARM - nf_inq_dimid:  BasinDim"},
        {"no Zmax", no_zmax, "", "could not find Zmax from " + no_zmax,
         "Failed to read BUCKETPARM"},
        {"no table", "", "", "", "read_gwbuckparm: failed to open GWBUCKPARM.TBL"},
        {"header only", "", "GWBUCKPARM_header.TBL", "",
         "read_gwbuckparm: no bucket record in GWBUCKPARM.TBL"},
        {"unreadable record", "", "GWBUCKPARM_bad.TBL", "",
         "read_gwbuckparm: failed to read record 1 of GWBUCKPARM.TBL"},
    };
    // Small tables made on the spot: a header alone, a record with text in a
    // number column.
    std::ofstream(scratch_ / "GWBUCKPARM_header.TBL") << "Basin,Coeff.,Expon.,Zmax,Zinit\n";
    std::ofstream(scratch_ / "GWBUCKPARM_bad.TBL")
        << "Basin,Coeff.,Expon.,Zmax,Zinit\n      10,0.5x00, 2.000, 50.00, 1.0000\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tavren::testing::CapturedMessages out;
        fs::remove(scratch_ / "GWBUCKPARM.TBL");
        if (!c.table.empty())
            fs::copy_file(scratch_ / c.table, scratch_ / "GWBUCKPARM.TBL");
        Array1<float> a(1), b(1), d(1);
        Array1<double> z(1);
        Array1<int> id(1), found(1);
        const std::vector<int> one = {1};
        const std::string stop = tavren::testing::expect_stop([&] {
            if (!c.file.empty())
                readbucket_nhd(c.file, 1, a, b, d, one, found);
            else
                read_gwbuckparm(1, 1, one, a, b, d, z, id);
        });
        EXPECT_EQ(stop.rfind(c.stop, 0), 0u) << stop;
        if (!c.line.empty()) {
            EXPECT_NE(out.text().find(" " + c.line + "\n"), std::string::npos) << out.text();
        }
    }
}

TEST_F(Groundwater, TwoDimensionalFieldsWithRingInFileRowOrder) {
    provide(nc_file("gwhires"), "gwhires.nc");
    const int nx = rt_cols(), ny = rt_rows();
    Array2<float> hc(nx, ny), head(nx, ny), botelv(nx, ny), por(nx, ny);
    Array2<int> ltype(nx, ny);
    tavren::testing::CapturedMessages out;
    readgw2d(nx, ny, hc, head, botelv, por, ltype, 5.0f);

    // File order kept: cell (i, j) is column i of the file's row j.
    const Grid4 file_type = {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 1}};
    const int wrong = tavren::testing::count_wrong_rt([&](int i, int j, int gi, int gj) {
        const bool ring = gi == 1 || gi == 4 || gj == 1 || gj == 4;
        const int type = ring ? 2 : file_type[gj - 1][gi - 1];
        const float ihead = 100.0f + 10.0f * float(gj - 1) + float(gi - 1);
        return ltype(i, j) != type || head(i, j) != ihead + 5.0f ||
               hc(i, j) != (type == 0 ? 0.0f : 0.5f) || por(i, j) != (type == 0 ? 1.0E22f : 0.3f) ||
               botelv(i, j) != 50.0f + float(gi - 1);
    });
    EXPECT_EQ(wrong, 0) << "cells whose values differ, over every process";
}

TEST_F(Groundwater, MissingVariableOfTheTwoDimensionalFileStops) {
    if (numprocs > 1)
        GTEST_SKIP() << "the stop is checked on one process";
    provide(nc_file("gwhires_no_ihead"), "gwhires.nc");
    Array2<float> hc(4, 4), head(4, 4), botelv(4, 4), por(4, 4);
    Array2<int> ltype(4, 4);
    const std::string message =
        tavren::testing::expect_stop([&] { readgw2d(4, 4, hc, head, botelv, por, ltype, 0.0f); });
    { EXPECT_EQ(message, "readgw2d: variable IHEAD is missing from ./gwhires.nc"); }
}

TEST_F(Groundwater, MissingTwoDimensionalFileStops) {
    if (numprocs > 1)
        GTEST_SKIP() << "the stop is checked on one process";
    tavren::testing::CapturedMessages out;
    Array2<float> hc(4, 4), head(4, 4), botelv(4, 4), por(4, 4);
    Array2<int> ltype(4, 4);
    tavren::testing::expect_stop([&] { readgw2d(4, 4, hc, head, botelv, por, ltype, 0.0f); });
    EXPECT_NE(out.text().find("./gwhires.nc"), std::string::npos) << out.text();
}

} // namespace
