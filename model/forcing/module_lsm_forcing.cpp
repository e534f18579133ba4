// module_lsm_forcing: module state, file names, dates and the helpers its
// readers share (see module_lsm_forcing.hpp).
#include "model/forcing/module_lsm_forcing.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "model/config/module_date_utils_rt.hpp"
#include "model/forcing/lsm_forcing_common.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_lsm_forcing {

namespace mpp = module_mpp_land;

// Holds the file names, date and counter that the forcing selectors keep between calls, and
// supplies the helpers their readers share. A date is cut into fixed character positions, joined
// into a name, and passed through a fixed-length field before its padding is dropped. Slab reads
// check the shape first and fill the caller's grid only after the read has succeeded. The text
// state starts as blanks of fixed length, and the reset must bring back exactly those starting
// values.
std::string out_date(19, ' ');
int i_forcing = 0;
std::string INFLNM(filename_len, ' ');
std::string INFLNM2(filename_len, ' ');
std::string INFLNM_mpp1(filename_len, ' ');
std::string INFLNM2_mpp1(filename_len, ' ');

void clear_nampcp_buffer(); // module_lsm_forcing_other.cpp

// State added above needs a matching line here, or one test's values leak into the next.
void clear_state() {
    out_date.assign(19, ' ');
    i_forcing = 0;
    INFLNM.assign(filename_len, ' ');
    INFLNM2.assign(filename_len, ' ');
    INFLNM_mpp1.assign(filename_len, ' ');
    INFLNM2_mpp1.assign(filename_len, ' ');
    clear_nampcp_buffer();
}

void geth_newdate(std::string &ndate, std::string_view odate, int idt) {
    // A caller may pass an empty ndate; it gets its 19 characters before the date routine writes
    // to it.
    if (ndate.size() != 19)
        ndate.assign(19, ' ');
    module_date_utils_rt::geth_newdate_checked(ndate, odate, idt);
}

namespace {

// The characters of a date from position `first` (1-based) on, `n` of them.
std::string part(std::string_view date, std::size_t first, std::size_t n) {
    // Padding to 19 first makes a short date yield blanks, where substr would throw past the end.
    // From "2024-05-07_13:30:00", first 12 and n 2 give "13".
    const std::string d = tavren::fit_text(date, 19);
    return d.substr(first - 1, n);
}

std::string in_dir(std::string_view indir) {
    // A blank indir gives "/", the root, not the working directory.
    return detail::trimmed(indir) + "/";
}

std::string yyyymmddhh(std::string_view date) {
    return part(date, 1, 4) + part(date, 6, 2) + part(date, 9, 2) + part(date, 12, 2);
}

// A name as the 256-character field holds it, without its trailing blanks.
std::string field_name(const std::string &name) {
    // The cut comes before the trim, so an overlong name loses its ending, suffix included.
    return detail::trimmed(tavren::fit_text(name, filename_len));
}

} // namespace

std::string ldasin_hourly_name(std::string_view indir, std::string_view date,
                               std::string_view hgrid) {
    return field_name(in_dir(indir) + yyyymmddhh(date) + ".LDASIN_DOMAIN" + std::string(hgrid));
}

std::string ldasin_minute_name(std::string_view indir, std::string_view date,
                               std::string_view hgrid) {
    // The date 2024-05-07_13:30:00 gives "202405071330" before the suffix; seconds are dropped.
    return field_name(in_dir(indir) + yyyymmddhh(date) + part(date, 15, 2) + ".LDASIN_DOMAIN" +
                      std::string(hgrid));
}

std::string zomout_name(std::string_view indir, std::string_view date, std::string_view hgrid) {
    return field_name(in_dir(indir) + "zomout_d0" + std::string(hgrid) + "_" + part(date, 1, 4) +
                      "-" + part(date, 6, 2) + "-" + part(date, 9, 2) + "_" + part(date, 12, 2) +
                      ":00:00");
}

std::string precip_name(std::string_view indir, std::string_view date) {
    return field_name(in_dir(indir) + yyyymmddhh(date) + part(date, 15, 2) + ".PRECIP_FORCING.nc");
}

int nfeb_qx(int year) {
    if (year % 4 != 0)
        return 28;
    if (year % 100 != 0)
        return 29;
    if (year % 400 != 0)
        return 28;
    // Reached only by multiples of 400: 2000 gives 29, while 3600 and 7200 give 28.
    return year % 3600 == 0 ? 28 : 29;
}

void idealised_cycle(int k, std::span<float> t2, std::span<float> q2, std::span<float> u,
                     std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                     std::span<float> swdown) {
    // The cycle repeats every 24 steps. At k = 12 the angle is 0 and c = 1, so t2 is 293 and
    // swdown 900; at k = 0 c is about -1, giving 287 and about 0.
    const float c = std::cos(static_cast<float>(k) * 6.2832f / 24.0f - 3.1416f);
    std::fill(t2.begin(), t2.end(), 290.0f + 3.0f * c);
    std::fill(q2.begin(), q2.end(), 0.01f);
    std::fill(u.begin(), u.end(), 1.0f);
    std::fill(v.begin(), v.end(), 1.0f);
    std::fill(pres.begin(), pres.end(), 100000.0f);
    std::fill(lwdown.begin(), lwdown.end(), 400.0f + 25.0f * c);
    std::fill(swdown.begin(), swdown.end(), 450.0f + 450.0f * c);
}

namespace detail {

std::string trimmed(std::string_view s) {
    return std::string(tavren::trim_trailing(s));
}

void say_stdout(std::string_view text) {
    // Flushed at once, so the line is out even if the run stops next.
    std::cout << text << '\n' << std::flush;
}

std::size_t cells(int nx, int ny) {
    // Both signs are tested because two negative sizes would multiply to a positive count;
    // widening before the product avoids int overflow.
    return nx > 0 && ny > 0 ? static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) : 0;
}

bool on_io() {
    return mpp::my_id == mpp::io_id;
}

void require_len(std::string_view who, std::string_view what, std::size_t have, std::size_t n) {
    // A larger array is refused too, not just a short one.
    if (have != n)
        hydro_stop(std::string(who) + ": " + std::string(what) + " holds " + std::to_string(have) +
                   " elements, not " + std::to_string(n));
}

std::size_t global_cells() {
    return cells(mpp::global_nx, mpp::global_ny);
}

namespace {
// The largest value decides for the whole array: 80 marks percent, while 0.9 or exactly 10 does
// not. Separate blocks of one grid could decide differently, so the array passed should be the
// whole grid. The empty test comes first because there is no largest element to read.
bool in_percent(std::span<const float> a) {
    if (a.empty())
        return false;
    const float mx = *std::max_element(a.begin(), a.end());
    return mx > 10.0f && mx < 10000.0f;
}
} // namespace

void scale_percent_times(std::span<float> a, float factor) {
    if (in_percent(a))
        for (float &x : a)
            x *= factor;
}

// Kept apart from the multiplying form because x / 100 and x * 0.01 can differ in the last bit.
void scale_percent_divide(std::span<float> a, float divisor) {
    if (in_percent(a))
        for (float &x : a)
            x /= divisor;
}

int read_slab(const tavren::NcFile &f, const std::string &var, std::span<float> grid, int ix,
              int jx, int it, std::string_view who) {
    const tavren::NcVarInfo info = f.inq_var(var);
    const std::size_t r = info.dims.size();
    const auto shape_stop = [&](const std::string &why) {
        hydro_stop(std::string(who) + ": variable \"" + var + "\" in \"" + f.path() + "\" " + why);
    };
    // The rank is tested first because the next check indexes the last two dimensions, which a
    // rank below 2 does not have.
    if (r < 2 || r > 4)
        shape_stop("has " + std::to_string(r) + " dimensions, not 2 to 4");
    // Dimensions are listed slowest first, so the last is the columns and the one before it the
    // rows.
    if (info.dims[r - 1].len != static_cast<std::size_t>(std::max(ix, 0)) ||
        info.dims[r - 2].len != static_cast<std::size_t>(std::max(jx, 0)))
        shape_stop("is a grid of " + std::to_string(info.dims[r - 1].len) + " x " +
                   std::to_string(info.dims[r - 2].len) + ", not " + std::to_string(ix) + " x " +
                   std::to_string(jx));
    require_len(who, "the destination of " + var, grid.size(), cells(ix, jx));
    // An index below 1 is reported as a failed read, not a stop; it - 1 would otherwise wrap to a
    // huge start.
    if (it < 1)
        return NC_EINVALCOORDS;
    // Model order (i, j, 3rd, 4th) is file order (4th, 3rd, j, i); a variable
    // of rank r takes the last r entries of the file-order vectors.
    const std::vector<std::size_t> start4{static_cast<std::size_t>(it - 1), 0, 0, 0};
    const std::vector<std::size_t> count4{1, 1, static_cast<std::size_t>(jx),
                                          static_cast<std::size_t>(ix)};
    // Rank 4 starts at {it - 1, 0, 0, 0}. Rank 3 keeps {0, 0, 0} with count {1, jx, ix}, so it has
    // no effect there and the first level is read.
    const std::vector<std::size_t> start(start4.end() - static_cast<std::ptrdiff_t>(r),
                                         start4.end());
    const std::vector<std::size_t> count(count4.end() - static_cast<std::ptrdiff_t>(r),
                                         count4.end());
    // Reading into a temporary keeps the caller's grid unchanged when the read fails partway.
    std::vector<float> tmp(grid.size());
    try {
        f.get_vara(var, start, count, tmp);
    } catch (const tavren::NcError &e) {
        // An error carrying status 0 is turned into a non-zero code, or the caller would take the
        // failure for success.
        return e.status() == 0 ? NC_EINVAL : e.status();
    }
    std::copy(tmp.begin(), tmp.end(), grid.begin());
    return 0;
}

void require_forcing_interval(std::string_view who, int forc_typ, float dt) {
    const bool divides = forc_typ == 3 || forc_typ == 5 || forc_typ == 6 || forc_typ == 7;
    // Type 5 is absent here: it needs a positive dt but has no upper limit.
    const bool searches = forc_typ == 3 || forc_typ == 6 || forc_typ == 7;
    // Written as a negation so that a NaN dt is refused as well.
    if (divides && !(dt > 0.0f))
        hydro_stop("In " + std::string(who) + "() - forcing interval dt = " + std::to_string(dt) +
                   " s: forcing type " + std::to_string(forc_typ) + " needs dt > 0");
    if (searches && dt > 86400.0f)
        hydro_stop("In " + std::string(who) + "() - forcing interval dt = " + std::to_string(dt) +
                   " s: forcing type " + std::to_string(forc_typ) +
                   " searches later files within a day and needs dt <= 86400");
}

int nint(float x) {
    // 2.5 gives 3 and -2.5 gives -3; the rounded value must fit an int.
    return static_cast<int>(std::lround(static_cast<double>(x)));
}

} // namespace detail

} // namespace module_lsm_forcing
