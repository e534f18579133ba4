// The map projection: known grid positions of points on Lambert conformal,
// polar stereographic, Mercator and latitude-longitude grids (to 0.01 cell),
// the round trip through the inverse (to 1e-4 degree), and the edge cases of
// the codes, wrapping and hemispheres.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/map_projection.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"

namespace {

using tavren::lltoxy_generic;
using tavren::xytoll_generic;

struct Grid {
    std::string code;
    float dx, ref_lat, ref_lon, ref_x, ref_y, stand_lon, truelat1, truelat2;
};

struct Case {
    const char *name;
    Grid grid;
    float lat, lon;
    float x, y; // expected, to 0.01 cell
};

const Grid lc_two{"LC", 3.0f, 40.0f, -98.0f, 100.0f, 100.0f, -98.0f, 30.0f, 60.0f};
const Grid lc_one{"LC", 1.0f, 38.0f, -97.0f, 1.0f, 1.0f, -97.0f, 38.5f, 38.5f};
const Grid st_north{"ST", 10.0f, 60.0f, -100.0f, 50.0f, 50.0f, -105.0f, 60.0f, 60.0f};
// The mirror images in the southern hemisphere: y mirrored about ref_y.
const Grid lc_south{"LC", 3.0f, -40.0f, -98.0f, 100.0f, 100.0f, -98.0f, -30.0f, -60.0f};
const Grid st_south{"ST", 10.0f, -60.0f, -100.0f, 50.0f, 50.0f, -105.0f, -60.0f, -60.0f};
const Grid ce_half{"CE", 0.5f, 40.0f, -98.0f, 10.0f, 20.0f, 0.0f, 0.0f, 0.0f};
const Grid me_grid{"ME", 4.0f, 20.0f, -80.0f, 1.0f, 1.0f, -80.0f, 20.0f, 20.0f};

const std::vector<Case> cases = {
    {"lc_two_north", lc_two, 41.0f, -98.0f, 100.00f, 135.94f},
    {"lc_two_east", lc_two, 40.0f, -97.0f, 127.55f, 100.17f},
    {"lc_one_true_latitude", lc_one, 38.1f, -97.0f, 1.00f, 12.12f},
    {"st_north", st_north, 65.0f, -110.0f, -0.74f, 104.78f},
    {"lc_south_mirror", lc_south, -41.0f, -98.0f, 100.00f, 64.06f},
    {"st_south_mirror", st_south, -65.0f, -110.0f, -0.74f, -4.78f},
    {"ce_half_degree", ce_half, 41.0f, -97.0f, 12.0f, 22.0f},
    // Mercator true at 20N, 4 km: one degree of longitude is
    // 6371.2 cos 20 * pi/180 / 4 = 26.12 cells.
    {"me_east", me_grid, 20.0f, -79.0f, 27.12f, 1.0f},
};

void forward(const Grid &g, float lat, float lon, float &x, float &y) {
    lltoxy_generic(lat, lon, x, y, g.code, g.dx, g.ref_lat, g.ref_lon, g.ref_x, g.ref_y,
                   g.stand_lon, g.truelat1, g.truelat2);
}

void inverse(const Grid &g, float x, float y, float &lat, float &lon) {
    xytoll_generic(x, y, lat, lon, g.code, g.dx, g.ref_lat, g.ref_lon, g.ref_x, g.ref_y,
                   g.stand_lon, g.truelat1, g.truelat2);
}

TEST(MapProjection, KnownPointsAndRoundTrip) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float x = -1e6f, y = -1e6f;
        forward(c.grid, c.lat, c.lon, x, y);
        EXPECT_NEAR(x, c.x, 0.005f);
        EXPECT_NEAR(y, c.y, 0.005f);
        float lat = 0, lon = 0;
        inverse(c.grid, x, y, lat, lon);
        EXPECT_NEAR(lat, c.lat, 1e-4f);
        EXPECT_NEAR(lon, c.lon, 1e-4f);
        // The 8-byte variant agrees to rounding.
        double x8 = 0, y8 = 0;
        const Grid &g = c.grid;
        tavren::lltoxy_generic8(c.lat, c.lon, x8, y8, g.code, g.dx, g.ref_lat, g.ref_lon, g.ref_x,
                                g.ref_y, g.stand_lon, g.truelat1, g.truelat2);
        EXPECT_NEAR(x8, x, 2e-3);
        EXPECT_NEAR(y8, y, 2e-3);
    }
}

TEST(MapProjection, ReferencePointMapsToItsCell) {
    for (const Grid &g : {lc_two, lc_one, st_north, lc_south, ce_half, me_grid}) {
        SCOPED_TRACE(g.code);
        float x = 0, y = 0;
        forward(g, g.ref_lat, g.ref_lon, x, y);
        // To the rounding of 4-byte terms that cancel (Mercator: 1e-4 cell).
        EXPECT_NEAR(x, g.ref_x, 5e-4f);
        EXPECT_NEAR(y, g.ref_y, 5e-4f);
    }
}

TEST(MapProjection, ConeFactor) {
    float cone = 0;
    // True latitudes less than 0.01 degree apart: the sine of the first.
    tavren::lccone(30.0f, 30.005f, 1, cone);
    EXPECT_FLOAT_EQ(cone, std::sin(30.0f * 0.017453292f));
    // Two true latitudes 30 and 60: the secant cone, 0.7155668.
    tavren::lccone(30.0f, 60.0f, 1, cone);
    EXPECT_NEAR(cone, 0.7155668f, 1e-6f);
    double cone8 = 0;
    tavren::lccone8(30.0, 60.0, 1, cone8);
    EXPECT_NEAR(cone8, 0.7155668, 1e-6);
    // Equal true latitudes on a grid: the same as a single one.
    Grid equal = lc_one;
    equal.truelat2 = 38.505f;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    forward(lc_one, 38.1f, -96.5f, x1, y1);
    forward(equal, 38.1f, -96.5f, x2, y2);
    EXPECT_FLOAT_EQ(x1, x2);
    EXPECT_FLOAT_EQ(y1, y2);
}

TEST(MapProjection, LambertWrapsTheLongitudeOnce) {
    // 200 degrees east of the standard longitude is taken as 160 west.
    Grid g = lc_two;
    g.ref_lon = -98.0f;
    float xe = 0, ye = 0, xw = 0, yw = 0;
    forward(g, 60.0f, -98.0f + 200.0f, xe, ye);
    forward(g, 60.0f, -98.0f - 160.0f, xw, yw);
    EXPECT_NEAR(xe, xw, 1e-2f);
    EXPECT_NEAR(ye, yw, 1e-2f);
}

TEST(MapProjection, UnknownCodesLeaveTheOutputs) {
    for (const std::string code : {"lc", "XX", "  ", "L"}) {
        SCOPED_TRACE(code);
        Grid g = lc_two;
        g.code = code;
        float x = 7.0f, y = 8.0f;
        forward(g, 41.0f, -98.0f, x, y);
        EXPECT_EQ(x, 7.0f);
        EXPECT_EQ(y, 8.0f);
    }
    // Only the first two characters count.
    Grid g = lc_two;
    g.code = "LCC";
    float x = 0, y = 0;
    forward(g, 41.0f, -98.0f, x, y);
    EXPECT_NEAR(y, 135.94f, 0.005f);
}

TEST(MapProjection, InverseWrapsTheLongitude) {
    Grid g = ce_half;
    g.ref_lon = 170.0f;
    float lat = 0, lon = 0;
    inverse(g, g.ref_x + 40.0f, g.ref_y, lat, lon); // 190 degrees
    EXPECT_FLOAT_EQ(lon, -170.0f);
    EXPECT_FLOAT_EQ(lat, g.ref_lat);
}

TEST(MapProjection, InverseStopsOnAnUnknownCode) {
    tavren::testing::CapturedMessages messages;
    Grid g = lc_two;
    g.code = "XY";
    tavren::testing::expect_stop([&] {
        float lat = 0, lon = 0;
        inverse(g, 1.0f, 1.0f, lat, lon);
    });
    EXPECT_EQ(messages.text(), " Unrecognized project:  XY\n");
}

} // namespace
