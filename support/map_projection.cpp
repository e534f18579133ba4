/*
 * Computes both forward widths with one template, forward, and the inverse in float alone. The
 * forward wrappers reduce the code to a Proj and the true latitudes to hemisphere signs, then pass
 * the constants and cone routine of their width. Lambert and polar work out a position relative to
 * the pole for the point and for the reference point, and add the difference to ref_x and ref_y.
 * The inverse rebuilds the reference point's pole position, adds the grid offset and reads
 * latitude and longitude from the distance and angle. Any change to a forward formula or sign
 * choice therefore needs its counterpart in xytoll_generic.
 */
#include "support/map_projection.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace tavren {

namespace {

// The constants of the 4-byte routines, and the same values widened for the
// 8-byte variant.
struct Constants4 {
    static constexpr float radius = 6371.2f;
    static constexpr float pi = 3.1415927f;
    static constexpr float half_pi = 1.5707964f;
    static constexpr float two_pi = 6.2831855f;
    static constexpr float d2r = 0.017453292f;
};
struct Constants8 {
    static constexpr double radius = static_cast<double>(6371.2f);
    static constexpr double pi = static_cast<double>(3.1415927f);
    static constexpr double half_pi = static_cast<double>(1.5707964f);
    static constexpr double two_pi = static_cast<double>(6.2831855f);
    // Divided in double, so this differs slightly from the widened 4-byte factor that lccone8
    // passes to cone_factor; merging the two would change results.
    static constexpr double d2r = pi / 180.0;
};

// The projection named by the first two characters of the code, or none.
enum class Proj { none, mercator, latlon, lambert, polar };

Proj projection_of(std::string_view code) {
    if (code.size() < 2)
        return Proj::none;
    const std::string_view c = code.substr(0, 2);
    if (c == "ME")
        return Proj::mercator;
    if (c == "CE")
        return Proj::latlon;
    if (c == "LC")
        return Proj::lambert;
    if (c == "ST")
        return Proj::polar;
    return Proj::none;
}

// Latitudes and threshold are in degrees. For 30 and 60 with h = 1 the quotient is log10(0.866 /
// 0.5) / log10(0.577 / 0.268) = 0.2386 / 0.3334, about 0.716.
template <class T> T cone_factor(T t1, T t2, int h, T d2r, T threshold) {
    // Equal latitudes would give 0 / 0 below, so a close pair takes the one-latitude form: 30 and
    // 30 give sin 30 = 0.5.
    if (std::abs(t1 - t2) < threshold)
        return std::sin(t1 * d2r);
    const T hr = static_cast<T>(h);
    const T half = static_cast<T>(0.5);
    const T fortyfive = static_cast<T>(45);
    return (std::log10(std::cos(t1 * d2r)) - std::log10(std::cos(t2 * d2r))) /
           (std::log10(std::tan((fortyfive - hr * t1 * half) * d2r)) -
            std::log10(std::tan((fortyfive - hr * t2 * half) * d2r)));
}

// The forward projection in T arithmetic with the constants C; cone is the
// Lambert cone factor routine of the same width, h_lc and h_st the hemisphere
// signs (taken by the caller from the true latitudes).
template <class T, class C, class Cone>
void forward(T lat, T lon, T &x, T &y, Proj proj, T dx, T ref_lat, T ref_lon, T ref_x, T ref_y,
             T stand_lon, T truelat1, T truelat2, int h_lc, int h_st, Cone cone_of) {
    const T half = static_cast<T>(0.5);
    const T one = static_cast<T>(1);
    const T phi = lat * C::d2r;
    const T lambda = lon * C::d2r;
    const T phi1 = ref_lat * C::d2r;
    const T lambda1 = ref_lon * C::d2r;
    const T lambda0 = stand_lon * C::d2r;
    const T t1 = truelat1 * C::d2r;
    switch (proj) {
    case Proj::mercator: {
        const T c = C::radius * std::cos(t1);
        x = ref_x + c * (lambda - lambda1) / dx;
        // cos / (1 + sin) is the reciprocal of the tangent in the first term, so the sum is a
        // difference of two northings. With both latitudes at 30 the logarithms are 0.549 and
        // -0.549, and y is ref_y.
        y = ref_y + (c * std::log(std::tan((phi + C::half_pi) * half)) +
                     c * std::log(std::cos(phi1) / (one + std::sin(phi1)))) /
                        dx;
        return;
    }
    case Proj::latlon:
        // Uses the degree arguments, not phi and lambda, because dx is in degrees here: 1.5
        // degrees east at dx 0.5 is 3 cells.
        x = ref_x + (lon - ref_lon) / dx;
        y = ref_y + (lat - ref_lat) / dx;
        return;
    case Proj::lambert: {
        const T h = static_cast<T>(h_lc);
        T cone = 0;
        cone_of(truelat1, truelat2, h_lc, cone);
        const T t = std::tan(half * (h * C::half_pi - t1));
        const T rs = C::radius * std::sin(h * C::half_pi - t1) / (dx * cone);
        auto terms = [&](T p, T l, T &a, T &b) {
            T d = l - lambda0;
            // The angle is multiplied by the cone factor, so a whole turn too many would not
            // cancel in the tangent. Longitude -175 against a standard longitude of 170 gives -345
            // degrees, which becomes 15.
            if (d > C::pi)
                d = d - C::two_pi;
            else if (d < -C::pi)
                d = d + C::two_pi;
            a = -std::tan(cone * d);
            // In the south both half-angle tangents are negative, so their ratio is still a
            // positive base for pow. A negative rs does no harm, since r is squared below.
            const T r = rs * std::pow(std::tan(half * (h * C::half_pi - p)) / t, cone);
            // With cone * d within a quarter turn, b is -r cos and a * b is r sin of that angle: r
            // = 100 at 30 degrees gives a = -0.577, b = -86.6 and a * b = 50.
            b = -std::sqrt(r * r / (a * a + one));
        };
        T a = 0, b = 0, a1 = 0, b1 = 0;
        terms(phi, lambda, a, b);
        terms(phi1, lambda1, a1, b1);
        x = ref_x + (a * b - a1 * b1);
        // b grows toward the pole in both hemispheres; h turns that into a y that grows northward
        // in the south too.
        y = ref_y + h * (b - b1);
        return;
    }
    case Proj::polar: {
        const T h = static_cast<T>(h_st);
        const T k = one + std::cos(h * C::half_pi - t1);
        auto terms = [&](T p, T l, T &a, T &b) {
            const T d = l - lambda0;
            // No wrapping is needed here: without a cone factor, tan and cos repeat over a whole
            // turn.
            a = -std::tan(d);
            const T r = std::tan(half * (h * C::half_pi - p)) * (C::radius / dx) * k;
            const T s = std::abs(std::sqrt(r * r / (a * a + one)));
            // The tangent cannot tell opposite directions apart, so the sign of cos(d) restores
            // the half plane. At d = 150 degrees and r = 100, b is +86.6 and a * b is 50, which is
            // 100 sin 150.
            b = std::cos(d) >= 0 ? -s : s;
        };
        T a = 0, b = 0, a1 = 0, b1 = 0;
        terms(phi, lambda, a, b);
        terms(phi1, lambda1, a1, b1);
        x = ref_x + (a * b - a1 * b1);
        y = ref_y + h * (b - b1);
        return;
    }
    case Proj::none:
        return;
    }
}

} // namespace

void lccone(float truelat1, float truelat2, int hemisphere, float &cone) {
    cone = cone_factor<float>(truelat1, truelat2, hemisphere, Constants4::d2r, 0.01f);
}

void lccone8(double truelat1, double truelat2, int hemisphere, double &cone) {
    // The 4-byte factor and threshold, widened.
    cone = cone_factor<double>(truelat1, truelat2, hemisphere, static_cast<double>(0.017453292f),
                               static_cast<double>(0.01f));
}

void lltoxy_generic(float lat, float lon, float &x, float &y, std::string_view proj, float dx,
                    float ref_lat, float ref_lon, float ref_x, float ref_y, float stand_lon,
                    float truelat1, float truelat2) {
    // Lambert takes its hemisphere from truelat2, polar from truelat1, and 0 counts as north;
    // xytoll_generic chooses the same way.
    forward<float, Constants4>(lat, lon, x, y, projection_of(proj), dx, ref_lat, ref_lon, ref_x,
                               ref_y, stand_lon, truelat1, truelat2, truelat2 >= 0 ? 1 : -1,
                               truelat1 >= 0 ? 1 : -1, lccone);
}

void lltoxy_generic8(double lat, double lon, double &x, double &y, std::string_view proj, double dx,
                     double ref_lat, double ref_lon, double ref_x, double ref_y, double stand_lon,
                     double truelat1, double truelat2) {
    // The hemisphere signs come from the true latitudes as 4-byte reals.
    const int h_lc = static_cast<float>(truelat2) >= 0 ? 1 : -1;
    // A tiny negative such as -1e-50 becomes zero as a float and so counts as north.
    const int h_st = static_cast<float>(truelat1) >= 0 ? 1 : -1;
    forward<double, Constants8>(lat, lon, x, y, projection_of(proj), dx, ref_lat, ref_lon, ref_x,
                                ref_y, stand_lon, truelat1, truelat2, h_lc, h_st, lccone8);
}

void xytoll_generic(float x, float y, float &lat, float &lon, std::string_view proj, float dx,
                    float ref_lat, float ref_lon, float ref_x, float ref_y, float stand_lon,
                    float truelat1, float truelat2) {
    using C = Constants4;
    const Proj p = projection_of(proj);
    if (p == Proj::none) {
        msg_line("Unrecognized project:  " + fit_text(proj, 2));
        msg_stream().flush();
        call_abort_hook();
        // Reached only if the hook returns; one that throws leaves lat and lon unwritten.
        std::exit(1);
    }
    const float u = (x - ref_x) * dx;
    const float v = (y - ref_y) * dx;
    const float phi1 = ref_lat * C::d2r;
    const float lambda1 = ref_lon * C::d2r;
    const float lambda0 = stand_lon * C::d2r;
    const float t1 = truelat1 * C::d2r;
    switch (p) {
    case Proj::mercator: {
        const float c = C::radius * std::cos(t1);
        const float psi1 = std::log(std::cos(phi1) / (1.0f + std::sin(phi1)));
        // Adds the reference northing back and inverts the logarithm: v = 0 with ref_lat 30 gives
        // 2 atan(1.732) - 90 = 30 degrees.
        lat = 2.0f * std::atan(std::exp((v - psi1 * c) / c)) - C::half_pi;
        lon = lambda1 + u / c;
        break;
    }
    case Proj::latlon:
        lon = u + ref_lon;
        lat = v + ref_lat;
        break;
    case Proj::lambert: {
        const int hi = truelat2 >= 0 ? 1 : -1;
        const float h = static_cast<float>(hi);
        float cone = 0;
        lccone(truelat1, truelat2, hi, cone);
        const float t = std::tan(0.5f * (h * C::half_pi - t1));
        const float scale = C::radius * std::cos(t1) / cone;
        // Minus the reference point's distance from the pole, in km because u and v were already
        // multiplied by dx.
        const float rr = -scale * std::pow(std::tan(0.5f * (h * C::half_pi - phi1)) / t, cone);
        const float a = (lambda0 - lambda1) * cone;
        const float yy = std::cos(a) * rr + h * v;
        const float xx = std::sin(a) * rr + u;
        const float rho = std::sqrt(xx * xx + yy * yy) / std::abs(scale);
        lat = h * C::half_pi - 2.0f * std::atan(t * std::pow(rho, 1.0f / cone));
        // The angle about the pole is divided by the cone factor to get back to longitude, which
        // can carry it past 180 degrees; the end of the function corrects one turn.
        lon = lambda0 + std::atan2(xx, -yy) / cone;
        break;
    }
    case Proj::polar: {
        const float h = truelat1 >= 0 ? 1.0f : -1.0f;
        const float k = 1.0f + std::cos(h * C::half_pi - t1);
        // cos(phi1) / (1 + cos(colatitude)) equals the tangent of half the colatitude used by
        // forward: at 30 degrees, 0.866 / 1.5 = 0.577. It is positive in both hemispheres, so h is
        // not needed on the distance.
        const float rr =
            -(C::radius * std::cos(phi1) * k) / (1.0f + std::cos(h * C::half_pi - phi1));
        const float a = lambda0 - lambda1;
        const float yy = std::cos(a) * rr + h * v;
        const float xx = std::sin(a) * rr + u;
        lat = h * C::half_pi -
              2.0f * h * std::atan(std::sqrt(xx * xx + yy * yy) * (1.0f / 6371.2f) / k);
        lon = std::atan2(xx, -yy) + lambda0;
        break;
    }
    case Proj::none:
        break;
    }
    // The latitude-longitude case is already in degrees and must not be scaled again.
    if (p != Proj::latlon) {
        lat = lat * 180.0f / C::pi;
        lon = lon * 180.0f / C::pi;
    }
    // Takes off a single turn: 190 becomes -170, while exactly 180 or -180 stays as it is.
    if (lon > 180.0f)
        lon = lon - 360.0f;
    if (lon < -180.0f)
        lon = lon + 360.0f;
}

} // namespace tavren
