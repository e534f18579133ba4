// Steepest neighbours of a terrain field, local time and the terrain
// adjustment of shortwave radiation; the collective routines at 1, 2 and 4
// processes.
#include "model/routing/module_landrt_terrain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "tests/model/routing/landrt_patch.hpp"
#include "tests/support/capture_messages.hpp"

using namespace module_landrt;
using tavren::Array2;
using tavren::Array3;

namespace {

// 3 x 3 field, every neighbour distance 1 unless changed.
struct Cell3 {
    // The heights sit in a field whose one interior cell is (2, 2), so that cell alone has all its
    // neighbours and is the one the tests read.
    Array2<float> z{3, 3};
    Array3<float> dist{3, 3, 9};
    Array3<int> dir{3, 3, 3};
    Array2<float> slope{3, 3};
    Cell3(float centre, float around) {
        z.fill(around);
        z(2, 2) = centre;
        dist.fill(1.0f);
    }
    // The order of arguments matters: dir and slope are the results, z and dist the input. Change
    // z or dist before run(), since the results are not refreshed by a later change.
    void run() { seq_land_so8(dir, slope, z, dist, 3, 3); }
};

} // namespace

TEST(LandSo8, ChoiceOfTheCentreCell) {
    struct Case {
        const char *what;
        float centre, around;
        int ni, nj; // a changed neighbour (0: none)
        float nz;
        int ni2, nj2;
        float nz2;
        // Slots of dist are numbered like the direction codes, so slot 1 is the distance to the
        // north neighbour.
        int zero_dist_k; // a neighbour slot with distance 0 (0: none)
        int code;
        // This is the fall per distance before tanh. In the pit row it is (1 - 2) / 1 = -1, which
        // beats (1 - 3) / 1 = -2 of the other neighbours.
        float s;
    };
    const Case cases[] = {
        // north and north-east both fall by 1 over 1: the lower code wins; tanh(1)
        {"tie", 5.0f, 5.0f, 2, 3, 4.0f, 3, 3, 4.0f, 0, 1, 1.0f},
        // every neighbour higher: the least negative slope, east
        {"pit", 1.0f, 3.0f, 3, 2, 2.0f, 0, 0, 0.0f, 0, 3, -1.0f},
        // flat: north with slope 0
        {"flat", 7.0f, 7.0f, 0, 0, 0.0f, 0, 0, 0.0f, 0, 1, 0.0f},
        // the north slot has no distance: never chosen, east falls by 0.5
        {"zero distance", 5.0f, 5.0f, 2, 3, 4.0f, 3, 2, 4.5f, 1, 3, 0.5f},
    };
    for (const Case &c : cases) {
        // A new field for each row keeps the changed heights and distances of one case out of the
        // next.
        Cell3 f(c.centre, c.around);
        if (c.ni)
            f.z(c.ni, c.nj) = c.nz;
        if (c.ni2)
            f.z(c.ni2, c.nj2) = c.nz2;
        if (c.zero_dist_k)
            f.dist(2, 2, c.zero_dist_k) = 0.0f;
        f.run();
        // Steps in i and j for each code, clockwise from north; entry 0 is padding so that the
        // code itself is the index. Code 3 steps by (1, 0), so the chosen cell of (2, 2) is (3,
        // 2).
        static const int di[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
        static const int dj[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
        EXPECT_EQ(f.dir(2, 2, 3), c.code) << c.what;
        EXPECT_EQ(f.dir(2, 2, 1), 2 + di[c.code]) << c.what;
        EXPECT_EQ(f.dir(2, 2, 2), 2 + dj[c.code]) << c.what;
        EXPECT_FLOAT_EQ(f.slope(2, 2), std::tanh(c.s)) << c.what;
    }
    Cell3 one(5.0f, 5.0f);
    one.z(2, 3) = 4.0f;
    one.run();
    // The literal tanh(1) pins the value without calling std::tanh, which the table above uses for
    // its own expectation.
    EXPECT_NEAR(one.slope(2, 2), 0.76159f, 1e-5f) << "a fall of 1 m over 1 m";
}

TEST(LandSo8, BordersAndNarrowFieldsOnlyPassThroughTanh) {
    // With nx or ny below 3 no cell is interior and the whole field is border; the 4 x 4 field has
    // both kinds, its interior being 2..3 in each direction.
    for (auto [nx, ny] : {std::pair{2, 5}, {5, 2}, {1, 1}, {4, 4}}) {
        Array2<float> z(nx, ny), s(nx, ny);
        Array3<float> dist(nx, ny, 9);
        Array3<int> dir(nx, ny, 3);
        dist.fill(1.0f);
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) {
                z(i, j) = static_cast<float>(i + 2 * j);
                s(i, j) = 2.0f;
                // A preset unlike -1 shows that the routine really writes the border's first
                // entry.
                dir(i, j, 1) = 55;
            }
        seq_land_so8(dir, s, z, dist, nx, ny);
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) {
                const bool interior = i >= 2 && i <= nx - 1 && j >= 2 && j <= ny - 1;
                if (interior)
                    continue;
                for (int k = 1; k <= 3; ++k)
                    EXPECT_EQ(dir(i, j, k), -1) << nx << "x" << ny;
                // The slope handed in survives on the border except for the tanh: 2 goes in and
                // tanh(2), about 0.964, comes out. The slope argument is therefore input as well
                // as output here.
                EXPECT_FLOAT_EQ(s(i, j), std::tanh(2.0f));
            }
    }
}

TEST(LandSo8, DecomposedFieldMatchesTheWholeField) {
    const int gnx = 7, gny = 6;
    landrt_test::decompose(gnx, gny, 1);
    using namespace module_mpp_land;
    // Heights are a function of the global indices, so every process can build both the whole
    // field and its own part without communication, and cells shared by two parts get identical
    // values.
    auto zf = [](int i, int j) {
        return 300.0f + 0.5f * i - 0.3f * j + 2.0f * std::sin(1.3f * i) * std::cos(0.7f * j);
    };
    Array2<float> gz(gnx, gny), gs(gnx, gny);
    Array3<int> gdir(gnx, gny, 3);
    for (int j = 1; j <= gny; ++j)
        for (int i = 1; i <= gnx; ++i)
            gz(i, j) = zf(i, j);
    const Array3<float> gdist = landrt_test::regular_dist(gnx, gny, 400.0f);
    // The serial result is the reference. gs is not preset, which does not matter because its
    // border is never compared below.
    seq_land_so8(gdir, gs, gz, gdist, gnx, gny);

    Array2<float> z(local_nx, local_ny), s(local_nx, local_ny);
    Array3<int> dir(local_nx, local_ny, 3);
    // 77 marks entries that the collective routine must leave alone; the serial routine, by
    // contrast, fills all three.
    dir.fill(77);
    for (int j = 1; j <= local_ny; ++j)
        for (int i = 1; i <= local_nx; ++i) {
            z(i, j) = zf(local_startx + i - 1, local_starty + j - 1);
            s(i, j) = 5.0f; // not read: the whole field's border is 0 before tanh
        }
    const Array3<float> dist = landrt_test::regular_dist(local_nx, local_ny, 400.0f);
    mpp_seq_land_so8(dir, s, z, dist, local_nx, local_ny, gnx, gny);

    int wrong = 0;
    for (int j = 1; j <= local_ny; ++j)
        for (int i = 1; i <= local_nx; ++i) {
            // Local index 1 lies at local_startx, so with local_startx = 4 local cell 2 is global
            // cell 5. Border is decided on global indices: the edge of a process's part is not a
            // border of the field.
            const int gi = local_startx + i - 1, gj = local_starty + j - 1;
            const bool border = gi == 1 || gi == gnx || gj == 1 || gj == gny;
            if (dir(i, j, 3) != gdir(gi, gj, 3))
                ++wrong;
            if (border && (dir(i, j, 3) != -1 || s(i, j) != 0.0f))
                ++wrong;
            // Exact comparison is intended: splitting the field must not change even the last bit
            // of an interior slope.
            if (!border && s(i, j) != gs(gi, gj))
                ++wrong;
            if (dir(i, j, 1) != 77 || dir(i, j, 2) != 77)
                ++wrong; // entries 1, 2 untouched
        }
    // Mismatches are counted in the loop and summed over the processes, so a difference on one of
    // them fails the test on all. Every process has to reach this call.
    EXPECT_EQ(landrt_test::sum_all(wrong), 0);
}

TEST(Calendar, DayOfYear) {
    struct Case {
        int y, m, d, J;
    };
    // From March on the leap day counts: 31 + 29 + 1 = 61 for 1 March 2000 and 31 + 28 + 1 = 60
    // for 2001. The row for 1900 expects 61, so that year counts as a leap year too.
    for (const Case &c : {Case{2000, 3, 1, 61},
                          {2001, 3, 1, 60},
                          {1900, 3, 1, 61},
                          {2001, 1, 1, 1},
                          {2000, 12, 31, 366},
                          {2001, 12, 31, 365}}) {
        int J = 0;
        julday_calc(c.y, c.m, c.d, J);
        EXPECT_EQ(J, c.J) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(Calendar, LocalTimeOfACell) {
    // The expected time is Greenwich plus half of DT plus one hour per 15 degrees of longitude. In
    // the first row 12:10 plus 1800 s gives 12:40; -90 degrees gives -6 h and 150 degrees +10 h.
    struct Case {
        float lon, DT;
        int y, m, d, h, mi;      // Greenwich
        int ly, lm, ld, lh, lmi; // local
    };
    const Case cases[] = {
        {0.0f, 3600.0f, 2001, 5, 10, 12, 10, 2001, 5, 10, 12, 40},
        // offset -6 h across midnight into 29 February of a leap year
        {-90.0f, 0.0f, 2000, 3, 1, 0, 20, 2000, 2, 29, 18, 20},
        // minutes reach 60: offset 10 becomes 11, into the next year
        {150.0f, 1200.0f, 2001, 12, 31, 23, 50, 2002, 1, 1, 10, 0},
        {-90.0f, 0.0f, 2001, 1, 1, 3, 0, 2000, 12, 31, 21, 0},
        {-90.0f, 0.0f, 2001, 3, 1, 3, 0, 2001, 2, 28, 21, 0},
        {-90.0f, 0.0f, 2001, 5, 1, 3, 0, 2001, 4, 30, 21, 0},
        {150.0f, 0.0f, 2001, 4, 30, 20, 0, 2001, 5, 1, 6, 0},
        {150.0f, 0.0f, 2001, 2, 28, 20, 0, 2001, 3, 1, 6, 0},
        {150.0f, 0.0f, 2004, 2, 28, 20, 0, 2004, 2, 29, 6, 0},
        {150.0f, 0.0f, 2001, 7, 30, 20, 0, 2001, 7, 31, 6, 0},
        // half of a three-hour step is 90 minutes: two whole hours carry
        {0.0f, 10800.0f, 2001, 6, 1, 12, 50, 2001, 6, 1, 14, 20},
        {0.0f, 10800.0f, 2001, 12, 31, 22, 40, 2002, 1, 1, 0, 10},
    };
    for (const Case &c : cases) {
        // local_time changes the date and time in place, so it works on copies and the row stays
        // intact for the failure message.
        int y = c.y, m = c.m, d = c.d, h = c.h, mi = c.mi;
        local_time(c.lon, c.DT, y, m, d, h, mi);
        EXPECT_EQ((std::array{y, m, d, h, mi}), (std::array{c.ly, c.lm, c.ld, c.lh, c.lmi}))
            << "lon " << c.lon << " " << c.y << "-" << c.m << "-" << c.d << " " << c.h << ":"
            << c.mi;
    }
}

TEST(Calendar, Gmt2LocalGivesTheLastCellEachFromGreenwich) {
    Array2<float> lon(2, 2);
    // The last cell has offset 0, so the expected result is 23:50 plus 10 minutes, midnight of the
    // new year. Were the offsets carried from cell to cell, the -6 h and the two +10 h would show
    // in it.
    lon(1, 1) = -90.0f, lon(2, 1) = 150.0f, lon(1, 2) = 150.0f, lon(2, 2) = 0.0f;
    int y = 2001, m = 12, d = 31, h = 23, mi = 50;
    gmt2local(2, 2, lon, y, m, d, h, mi, 1200.0f);
    EXPECT_EQ((std::array{y, m, d, h, mi}), (std::array{2002, 1, 1, 0, 0}));
}

TEST(Solar, AspectFromDirectionCodes) {
    Array3<int> dir(10, 1, 3);
    const int codes[10] = {1, 2, 3, 4, 5, 6, 7, 8, -1, 9};
    // Code c in 1..8 gives (c - 1) * 45 degrees clockwise from north, so code 4 gives 135; codes
    // outside that range give 0. The routine returns radians, hence the factor in the comparison.
    const float deg[10] = {0, 45, 90, 135, 180, 225, 270, 315, 0, 0};
    for (int i = 1; i <= 10; ++i)
        dir(i, 1, 3) = codes[i - 1];
    Array2<float> aspect(10, 1);
    aspect.fill(9.0f);
    slope_aspect(10, 1, dir, aspect);
    for (int i = 1; i <= 10; ++i)
        EXPECT_FLOAT_EQ(aspect(i, 1), deg[i - 1] * 0.017453294f) << "code " << codes[i - 1];
}

namespace {

// The sun and the tilted surface as vectors (east, north, up), in double
// precision, from the same declination and hour-angle formulas.
struct SunCheck {
    // Both angles are in degrees, the azimuth clockwise from north in 0..360.
    double adjfac, zenith, azimuth;
};
// Takes aspect and slope in degrees and the hour and minute in local zone time, not Greenwich. It
// gets the incidence from a dot product of the sun vector and the surface normal, so it checks
// solsub by a separate route.
SunCheck sun_by_vectors(double lon, double lat, double aspect, double slope, int J, int hour,
                        int minute) {
    const double r = 0.01745328;
    const double x = (std::sin(0.017214192 * J) - 0.98130625) * 0.0334 + (J - 80) * 0.017214192;
    const double dec = std::asin(0.39768147 * std::sin(x));
    const double dd = (J - 0.4) * 6.28318 / 365.0;
    const double A[4] = {0.00839, -0.05391, -0.00154, -0.0022};
    const double B[4] = {-0.12193, -0.15699, -0.00657, -0.0037};
    // E is a correction in hours, added to the clock time in the hour angle below.
    double E = 0.0;
    for (int k = 1; k <= 4; ++k)
        E += A[k - 1] * std::cos(k * dd) + B[k - 1] * std::sin(k * dd);
    // n is the zone whose clock the caller uses; the rest of the longitude shifts solar time. For
    // 10 degrees east n = 1 and the shift is (10 - 15) / 15 h, or -20 minutes.
    const double n = std::round(lon / 15.0);
    const double H = (hour - 12 + minute / 60.0 + E + (lon - 15.0 * n) / 15.0) * 0.2617992;
    const double phi = lat * r;
    // H is negative before noon, so the minus sign puts the morning sun in the east.
    const double sE = -std::cos(dec) * std::sin(H);
    const double sN = std::sin(dec) * std::cos(phi) - std::cos(dec) * std::sin(phi) * std::cos(H);
    const double sU = std::sin(dec) * std::sin(phi) + std::cos(dec) * std::cos(phi) * std::cos(H);
    const double b = slope * r, a = aspect * r;
    // The normal is (sin b sin a, sin b cos a, cos b): aspect 180 leans it to the south. With b =
    // 0 it is vertical and cos_tilt equals sU.
    const double cos_tilt =
        std::sin(b) * std::sin(a) * sE + std::sin(b) * std::cos(a) * sN + std::cos(b) * sU;
    double az = std::atan2(sE, sN) / r;
    if (az < 0)
        az += 360.0;
    // The factor is 1 plus the difference of the two incidences, not their ratio, so a level
    // surface gives exactly 1 in theory and a low sun causes no division by a small number.
    return {1.0 + cos_tilt - sU, std::acos(sU) / r, az};
}

} // namespace

TEST(Solar, AdjustmentIsTheIncidenceOnTheTiltedSurfaceAgainstTheLevelOne) {
    struct Case {
        float lon, lat, aspect, slope;
        int y, m, d, h, mi;
    };
    const Case cases[] = {
        {10.0f, 45.0f, 180.0f, 30.0f, 2001, 1, 15, 10, 30}, // south-facing, winter morning
        {-75.0f, 40.0f, 90.0f, 20.0f, 2001, 6, 21, 15, 0},  // east-facing, summer afternoon
        {150.0f, -35.0f, 0.0f, 25.0f, 2000, 12, 21, 9, 0},  // north-facing, southern summer
        {7.0f, 10.0f, 270.0f, 10.0f, 2000, 3, 21, 13, 45},  // west-facing, equinox
        {20.0f, -80.0f, 45.0f, 15.0f, 2001, 12, 21, 12, 0}, // 80 S in December: adjusted
    };
    for (const Case &c : cases) {
        float adj = -1.0f, zen = 0.0f, az = 0.0f, adjfac = -9.0f;
        solsub(c.lon, c.lat, c.aspect, c.slope, 500.0f, c.y, c.m, c.d, c.h, c.mi, adj, zen, az,
               adjfac);
        int J = 0;
        // The day number feeds the reference as well, so an error in julday_calc is left to the
        // DayOfYear test to find.
        julday_calc(c.y, c.m, c.d, J);
        const SunCheck v = sun_by_vectors(c.lon, c.lat, c.aspect, c.slope, J, c.h, c.mi);
        EXPECT_NEAR(adjfac, v.adjfac, 2e-5) << c.lon << " " << c.lat;
        EXPECT_FLOAT_EQ(adj, 500.0f * adjfac);
        EXPECT_NEAR(zen, v.zenith, 5e-3) << c.lon << " " << c.lat;
        EXPECT_NEAR(az, v.azimuth, 5e-3) << c.lon << " " << c.lat;
    }
}

TEST(Solar, LevelCellsAndPolarNight) {
    // A level cell keeps its radiation exactly, whatever the sun does.
    for (float aspect : {0.0f, 135.0f, 315.0f})
        for (int h : {3, 9, 12, 17}) {
            float adj = 0, zen = 0, az = 0, adjfac = 0;
            solsub(30.0f, 50.0f, aspect, 0.0f, 321.5f, 2001, 6, 1, h, 0, adj, zen, az, adjfac);
            EXPECT_EQ(adjfac, 1.0f);
            EXPECT_EQ(adj, 321.5f);
        }
    // 80 N in late December: no sun; adjfac is not written.
    float adj = 1, zen = 1, az = 1, adjfac = -9.0f;
    // The outputs start at 1 and adjfac at -9, so the zeros below prove a write and the -9 proves
    // there was none.
    solsub(20.0f, 80.0f, 180.0f, 20.0f, 300.0f, 2001, 12, 21, 12, 0, adj, zen, az, adjfac);
    EXPECT_EQ(adj, 0.0f);
    EXPECT_EQ(zen, 0.0f);
    EXPECT_EQ(az, 0.0f);
    EXPECT_EQ(adjfac, -9.0f);
}

TEST(Solar, TerrainAdjustmentOfAFieldOnEveryProcess) {
    const int gnx = 5, gny = 4;
    landrt_test::decompose(gnx, gny, 1);
    using namespace module_mpp_land;
    const int nx = local_nx, ny = local_ny;
    Array2<float> lat(nx, ny), lon(nx, ny), slope(nx, ny), sw(nx, ny);
    Array3<int> dir(nx, ny, 3);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            const int gi = local_startx + i - 1, gj = local_starty + j - 1;
            lat(i, j) = 85.0f - 40.0f * static_cast<float>(gj - 1); // 85, 45, 5, -35
            lon(i, j) = -170.0f + 80.0f * static_cast<float>(gi - 1);
            // Slopes are in radians, up to 0.05 * 9 = 0.45; the column gi = 3 is level in every
            // row.
            slope(i, j) = gi == 3 ? 0.0f : 0.05f * static_cast<float>(gi + gj);
            dir(i, j, 3) = (gi + 3 * gj) % 10 - 1; // codes -1..8
            sw(i, j) = 400.0f + static_cast<float>(gi);
        }
    // ter_adj_sol overwrites sw, and the expectation needs the incoming radiation.
    const Array2<float> sw0 = sw;
    const std::string date = "2001-12-21_23:10:00";
    ter_adj_sol(nx, ny, dir, slope, sw, lat, lon, date, 3600.0f);
    int wrong = 0;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            int y = 2001, m = 12, d = 21, h = 23, mi = 10;
            local_time(lon(i, j), 3600.0f, y, m, d, h, mi);
            const int code = dir(i, j, 3);
            const float aspect =
                (code >= 1 && code <= 8 ? 45.0f * (code - 1) : 0.0f) * 0.017453294f;
            float adj = 0, zen = 0, az = 0, adjfac = 0;
            // solsub wants degrees. The two conversion factors differ slightly, so 90 degrees
            // arrives as about 90.00007; since the comparison is exact, do not tidy them into one.
            solsub(lon(i, j), lat(i, j), aspect / 0.01745328f, slope(i, j) / 0.01745328f, sw0(i, j),
                   y, m, d, h, mi, adj, zen, az, adjfac);
            if (sw(i, j) != adj)
                ++wrong;
            if (lat(i, j) > 80.0f && sw(i, j) != 0.0f)
                ++wrong; // polar night
            if (lat(i, j) < 80.0f && slope(i, j) == 0.0f && sw(i, j) != sw0(i, j))
                ++wrong; // level cells
        }
    EXPECT_EQ(landrt_test::sum_all(wrong), 0);
}

TEST(Solar, UnreadableDateStopsTheRun) {
    landrt_test::decompose(2, 2, 1);
    if (module_mpp_land::numprocs != 1)
        GTEST_SKIP() << "the I/O process alone stops";
    Array2<float> f(2, 2);
    Array3<int> dir(2, 2, 3);
    // Must be in place before the call: it turns the fatal stop into an exception that
    // EXPECT_THROW can catch.
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages out;
    // In turn: a one-digit month, a month out of range, and a date without a time.
    for (const char *bad : {"2001-6-21_12:00", "2001-13-01_12:00", "2001-06-21"}) {
        EXPECT_THROW(ter_adj_sol(2, 2, dir, f, f, f, f, bad, 3600.0f), tavren::FatalStop) << bad;
        // The captured text grows over the loop, but no earlier message contains a later date, so
        // each search needs its own message.
        EXPECT_NE(out.os.str().find(std::string("ter_adj_sol: the date '") + bad),
                  std::string::npos);
    }
}
