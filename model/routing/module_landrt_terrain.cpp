// module_landrt: steepest neighbours on a terrain field, local time and the
// terrain adjustment of shortwave radiation.
#include "model/routing/module_landrt_terrain.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "model/config/eight_neighbours.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"

namespace module_landrt {
namespace {

using tavren::Array2;
using tavren::Array3;

using eight_neighbours::di8;
using eight_neighbours::dj8;

// Days elapsed before the first of each month, indexed by month - 1, for common years (JULM) and
// leap years (LPJULM). The tables differ from March on: 1 March is day 59 + 1 = 60 or 60 + 1 = 61.
constexpr std::array<int, 12> JULM = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::array<int, 12> LPJULM = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
// Cosine (ACOF) and sine (BCOF) coefficients of the four harmonics that hour_angle sums. The sum
// is in hours, since it is added directly to the clock hour.
constexpr std::array<float, 4> ACOF = {0.00839f, -0.05391f, -0.00154f, -0.0022f};
constexpr std::array<float, 4> BCOF = {-0.12193f, -0.15699f, -0.00657f, -0.0037f};

constexpr float deg2rad = 0.01745328f;

bool leap_year(int y) {
    return y % 4 == 0;
}

int last_day(int month, int year) {
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 2:
        return leap_year(year) ? 29 : 28;
    default:
        return 30;
    }
}

// A view of layer k (counted from 1) without a copy. It relies on contiguous storage with the
// third index varying slowest, and is valid only while the array keeps its storage.
template <class T> std::span<T> plane(Array3<T> &a, int k) {
    const std::size_t n = static_cast<std::size_t>(a.extent(1)) * a.extent(2);
    return {a.data() + (k - 1) * n, n};
}
template <class T> std::span<const T> plane(const Array3<T> &a, int k) {
    const std::size_t n = static_cast<std::size_t>(a.extent(1)) * a.extent(2);
    return {a.data() + (k - 1) * n, n};
}

// Aspect in radians of a direction code.
float code_aspect(int code) {
    const float deg = code >= 1 && code <= 8 ? 45.0f * static_cast<float>(code - 1) : 0.0f;
    return deg * 0.017453294f;
}

float declination(int J) {
    const float Jf = static_cast<float>(J);
    const float x =
        (std::sin(0.017214192f * Jf) - 0.98130625f) * 0.0334f + (Jf - 80.0f) * 0.017214192f;
    return std::asin(0.39768147f * std::sin(x));
}

// lat is in degrees and dec in radians, hence the division. With dec = -0.4 the limit is about
// 67.1 degrees: latitude 70 is dark, latitude 60 is not.
bool polar_night(float lat, float dec) {
    return std::fabs(lat) > (1.570795f - std::fabs(dec)) / deg2rad && lat > 0.0f && dec < 0.0f;
}

// Hour angle in radians, equation of time included.
float hour_angle(int J, int hour, int minute, float lon) {
    const float d = (static_cast<float>(J) - 0.4f) * 6.28318f / 365.0f;
    float E = 0.0f;
    for (int k = 1; k <= 4; ++k) {
        const float kd = static_cast<float>(k) * d;
        E = E + ACOF[k - 1] * std::cos(kd) + BCOF[k - 1] * std::sin(kd);
    }
    // n is the multiple of 15 degrees nearest to lon. The remainder, at 15 degrees an hour,
    // corrects clock time to solar time; 0.2617992 then turns hours from noon into radians,
    // negative before noon.
    const float n = static_cast<float>(std::lround(lon / 15.0f)); // halves away from zero
    return (static_cast<float>(hour) - 12.0f + static_cast<float>(minute) / 60.0f + E +
            (lon - 15.0f * n) / 15.0f) *
           0.2617992f;
}

// 1 + cosine of the incidence on the tilted surface - that on a level one.
float adjustment(float dec, float H, float lat, float aspectdeg, float slopedeg) {
    // A level surface (B = 0) makes both brackets vanish and gives exactly 1. With dec = 0, H = 0,
    // latitude 45, aspect 180 and slope 30 the result is 1 + 0.966 - 0.707 = 1.259. Adding the
    // difference of cosines avoids dividing by a small cosine when the sun is low.
    const float phi = lat * deg2rad, A = aspectdeg * deg2rad, B = slopedeg * deg2rad;
    const float sd = std::sin(dec), cd = std::cos(dec);
    const float sp = std::sin(phi), cp = std::cos(phi);
    const float sB = std::sin(B), cB = std::cos(B), sA = std::sin(A), cA = std::cos(A);
    return 1.0f + sd * (sp * cB + cp * sB * cA - sp) +
           cd * (std::cos(H) * (cp * cB - sp * sB * cA - cp) - sA * sB * std::sin(H));
}

// The caller must ensure that s has at least from + n characters. On failure v holds only the
// digits read so far.
bool digits(std::string_view s, std::size_t from, std::size_t n, int &v) {
    v = 0;
    for (std::size_t k = from; k < from + n; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(s[k])))
            return false;
        v = 10 * v + (s[k] - '0');
    }
    return true;
}

} // namespace

void seq_land_so8(Array3<int> &steepdir, Array2<float> &steepslope, const Array2<float> &terrain,
                  const Array3<float> &dist, int nx, int ny) {
    // Set first, because the loops below skip the border and leave cells without a usable
    // neighbour untouched.
    steepdir.fill(-1);
    for (int j = 2; j <= ny - 1; ++j)
        for (int i = 2; i <= nx - 1; ++i) {
            // best == 0 means nothing chosen yet, so the first usable neighbour is taken even if
            // it lies uphill. In a pit with slopes -0.02 and -0.01 the cell therefore points to
            // the -0.01 neighbour.
            int best = 0;
            float smax = 0.0f;
            for (int k = 1; k <= 8; ++k) {
                const float d = dist(i, j, k);
                // Written as a negation so that a NaN distance is skipped too.
                if (!(d > 0.0f))
                    continue; // no usable distance: never a target
                const float s = (terrain(i, j) - terrain(i + di8[k], j + dj8[k])) / d;
                if (best == 0 || s > smax) {
                    best = k;
                    smax = s;
                }
            }
            if (best == 0)
                continue;
            steepdir(i, j, 1) = i + di8[best];
            steepdir(i, j, 2) = j + dj8[best];
            steepdir(i, j, 3) = best;
            steepslope(i, j) = smax;
        }
    // Covers the whole array, so cells not assigned above must hold a meaningful value on entry,
    // and a repeated call on the same array compresses them again.
    for (float &s : steepslope)
        s = std::tanh(s);
}

void mpp_seq_land_so8(Array3<int> &steepdir, Array2<float> &steepslope,
                      const Array2<float> &terrain, const Array3<float> &dist, int nx, int ny,
                      int gnx, int gny) {
    using namespace module_mpp_land;
    // The gathers and scatters below are given no sizes, so a mismatched field has to be caught
    // before them.
    if (nx != local_nx || ny != local_ny || gnx != global_nx || gny != global_ny)
        hydro_stop("mpp_seq_land_so8: field of " + std::to_string(nx) + " x " + std::to_string(ny) +
                   " (whole " + std::to_string(gnx) + " x " + std::to_string(gny) +
                   ") is not this process's land block of " + std::to_string(local_nx) + " x " +
                   std::to_string(local_ny) + " (whole " + std::to_string(global_nx) + " x " +
                   std::to_string(global_ny) + ")");
    const bool io = my_id == io_id;
    // These stay unallocated except on the I/O process; the others pass empty spans or arrays.
    Array3<float> gdist;
    Array2<float> gterrain, gslope;
    Array3<int> gdir;
    if (io) {
        gdist.allocate(gnx, gny, 9);
        gterrain.allocate(gnx, gny);
        gslope.allocate(gnx, gny);
        gdir.allocate(gnx, gny, 3);
    }
    // Every process takes part in the ten gathers and two scatters.
    for (int k = 1; k <= 9; ++k)
        write_io_real(plane(dist, k), io ? plane(gdist, k) : std::span<float>{});
    write_io_real(terrain, gterrain);
    if (io)
        seq_land_so8(gdir, gslope, gterrain, gdist, gnx, gny);
    // as_const selects the const overload of plane, giving both branches the same span type.
    // Columns and rows are left out because they count in the whole field, not in the local block.
    decompose_data_int(io ? plane(std::as_const(gdir), 3) : std::span<const int>{},
                       plane(steepdir, 3));
    decompose_data_real(gslope, steepslope);
}

void julday_calc(int year, int month, int day, int &julday) {
    julday = (leap_year(year) ? LPJULM[month - 1] : JULM[month - 1]) + day;
}

void local_time(float lon, float DT, int &year, int &month, int &day, int &hour, int &minute) {
    int o = static_cast<int>(lon * 0.06667f);
    // Half the step in minutes, truncated: DT = 3600 adds 30.
    int m = minute + static_cast<int>(DT * 0.5f / 60.0f);
    // Half a long step can be more than an hour: whole hours move into the
    // hour, so the minute always ends in 0..59.
    const int carry = m >= 0 ? m / 60 : -((59 - m) / 60);
    // The carry rounds downward: m = 95 gives carry 1 and minute 35, m = -10 gives carry -1 and
    // minute 50.
    m -= 60 * carry;
    o += carry;
    int h = hour + o;
    // At most one day is moved, so h must lie in -24..47. Hour 2 on 1 March 2024 with an offset of
    // -7 gives h = -5, hence hour 19 on 29 February.
    if (h < 0) {
        h += 24;
        if (day > 1) {
            day -= 1;
        } else {
            if (month == 1) {
                month = 12;
                year -= 1;
            } else {
                month -= 1;
            }
            // Must follow the month and year change, since it needs the length of the month just
            // entered.
            day = last_day(month, year);
        }
    } else if (h > 23) {
        h -= 24;
        // Tested before the general month end, which would otherwise produce month 13.
        if (month == 12 && day == 31) {
            day = 1;
            month = 1;
            year += 1;
        } else if (day == last_day(month, year)) {
            day = 1;
            month += 1;
        } else {
            day += 1;
        }
    }
    hour = h;
    minute = m;
}

void gmt2local(int ix, int jx, const Array2<float> &XLONG, int &year, int &month, int &day,
               int &hour, int &minute, float DT) {
    // Each cell must start from the Greenwich values; without these copies the shifts would
    // accumulate from cell to cell.
    const int y0 = year, mo0 = month, d0 = day, h0 = hour, mi0 = minute;
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            year = y0, month = mo0, day = d0, hour = h0, minute = mi0;
            local_time(XLONG(i, j), DT, year, month, day, hour, minute);
        }
}

// Reads only the direction code, so the partly filled steepdir of mpp_seq_land_so8 is enough. Code
// 3 gives 90 degrees, about 1.571; code -1 gives 0.
void slope_aspect(int ix, int jx, const Array3<int> &steepdir, Array2<float> &aspect) {
    aspect.fill(0.0f);
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            aspect(i, j) = code_aspect(steepdir(i, j, 3));
}

void solsub(float lon, float lat, float aspectdeg, float slopedeg, float swrad, int year, int month,
            int day, int hour, int minute, float &swradadj, float &zenith, float &azimuth,
            float &adjfac) {
    int J = 0;
    julday_calc(year, month, day, J);
    const float dec = declination(J);
    if (polar_night(lat, dec)) {
        swradadj = 0.0f;
        zenith = 0.0f;
        azimuth = 0.0f;
        return;
    }
    const float H = hour_angle(J, hour, minute, lon);
    adjfac = adjustment(dec, H, lat, aspectdeg, slopedeg);
    swradadj = swrad * adjfac;
    const float phi = lat * deg2rad;
    // Rounding can carry the cosine a hair past 1.
    const float c = std::clamp(
        std::sin(dec) * std::sin(phi) + std::cos(dec) * std::cos(phi) * std::cos(H), -1.0f, 1.0f);
    const float Z = std::acos(c);
    zenith = Z / deg2rad;
    // A zero den leaves q at 1, so a is 0 and the azimuth becomes 180. A tiny den can push the
    // quotient outside the domain of acos, hence the clamp.
    const float den = std::cos(phi) * std::sin(Z);
    const float q =
        den != 0.0f ? std::clamp((std::sin(phi) * c - std::sin(dec)) / den, -1.0f, 1.0f) : 1.0f;
    const float a = std::acos(q);
    // a is the angle from south, and the sign of H picks the side: a = 60 gives 120 before noon
    // and 240 after.
    azimuth = (H < 0.0f ? -a : a) / deg2rad + 180.0f;
}

void ter_adj_sol(int ix, int jx, const Array3<int> &steepdir, const Array2<float> &slope,
                 Array2<float> &swrad, const Array2<float> &XLAT, const Array2<float> &XLONG,
                 std::string_view date, float DT) {
    using namespace module_mpp_land;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (my_id == io_id) {
        // The length test comes first so that no digit read passes the end of date. The month
        // range matters because month indexes the day tables.
        const bool ok = date.size() >= 16 && digits(date, 0, 4, year) &&
                        digits(date, 5, 2, month) && digits(date, 8, 2, day) &&
                        digits(date, 11, 2, hour) && digits(date, 14, 2, minute) && month >= 1 &&
                        month <= 12;
        if (!ok)
            hydro_stop("ter_adj_sol: the date '" + std::string(date) +
                       "' is not of the form YYYY-MM-DD_hh:mm");
    }
    // Every process uses the I/O process's date.
    mpp_land_bcast_int1(year);
    mpp_land_bcast_int1(month);
    mpp_land_bcast_int1(day);
    mpp_land_bcast_int1(hour);
    mpp_land_bcast_int1(minute);

    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            // Fresh copies, because local_time changes its arguments in place.
            int y = year, mo = month, d = day, h = hour, mi = minute;
            local_time(XLONG(i, j), DT, y, mo, d, h, mi);
            int J = 0;
            julday_calc(y, mo, d, J);
            const float dec = declination(J);
            if (polar_night(XLAT(i, j), dec)) {
                swrad(i, j) = 0.0f;
                continue;
            }
            // code_aspect returns radians, while adjustment expects degrees.
            const float aspectdeg = code_aspect(steepdir(i, j, 3)) / deg2rad;
            const float slopedeg = slope(i, j) / deg2rad;
            const float H = hour_angle(J, h, mi, XLONG(i, j));
            // The factor multiplies the stored value, so a second call on the same radiation would
            // apply it twice.
            swrad(i, j) = swrad(i, j) * adjustment(dec, H, XLAT(i, j), aspectdeg, slopedeg);
        }
}

} // namespace module_landrt
