#include "support/date_arith.hpp"

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>

namespace tavren::dates {
namespace {

enum class Checks { none, forcing_copy };

// The line written before a stop goes to standard output, as a list-directed
// record.
template <class... Items> void stdout_record(const Items &...items) {
    std::cout << ' ' << record(items...) << std::endl;
}

// The caller's stop; a stop that returns would leave the date half-made, so
// the process ends here.
[[noreturn]] void stop(const DateHooks &hooks, std::string_view message) {
    hooks.stop(message);
    std::abort();
}

// Years a 4-character year field can hold; results outside are refused rather
// than written as text no reader can take back.
constexpr int min_year = 0;
constexpr int max_year = 9999;

struct DateFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    long long frac = 0; // fraction of a second in units of 10^-kfrac s
    int kfrac = 0;      // number of fraction digits
};

bool is_dashed(std::string_view date) {
    return date.size() >= 5 && date[4] == '-';
}

// Number of fields a date of this form and length holds: 1 date only, 2 hours,
// 3 minutes, 4 seconds, 5 to 8 seconds with 1 to 4 fraction digits; 0 for a
// length the form does not have.
int field_count(bool dashed, std::size_t len) {
    if (dashed) {
        switch (len) {
        case 10:
            return 1;
        case 13:
            return 2;
        case 16:
            return 3;
        case 19:
            return 4;
        default:
            return len >= 21 && len <= 24 ? static_cast<int>(len) - 16 : 0;
        }
    }
    switch (len) {
    case 8:
        return 1;
    case 10:
        return 2;
    case 12:
        return 3;
    case 14:
        return 4;
    default:
        return len >= 15 && len <= 18 ? static_cast<int>(len) - 10 : 0;
    }
}

long long pow10(int k) {
    long long p = 1;
    for (int i = 0; i < k; ++i)
        p *= 10;
    return p;
}

// A right-aligned unsigned integer field: optional leading blanks, then at
// least one digit, digits to its end. Years are written with leading zeros,
// but dates written with a blank-padded year (years below 1000 in files of
// earlier versions) still read.
std::optional<long long> read_field(std::string_view s, std::size_t pos, std::size_t width) {
    if (pos + width > s.size())
        return std::nullopt;
    std::size_t i = pos;
    const std::size_t end = pos + width;
    while (i < end && s[i] == ' ')
        ++i;
    if (i == end)
        return std::nullopt;
    long long v = 0;
    for (; i < end; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Reads the fields the date holds; absent fields stay 0. No value is known
// when a field that is read is not a number.
std::optional<DateFields> read_date(std::string_view date, bool dashed, int nfields) {
    // Start of year, month, day, hour, minute, second and fraction.
    static constexpr std::array<std::size_t, 7> dash_pos{0, 5, 8, 11, 14, 17, 20};
    static constexpr std::array<std::size_t, 7> compact_pos{0, 4, 6, 8, 10, 12, 14};
    const auto &pos = dashed ? dash_pos : compact_pos;
    DateFields f;
    int *ints[6] = {&f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second};
    const int nint = nfields >= 4 ? 6 : nfields + 2;
    for (int k = 0; k < nint; ++k) {
        const auto v = read_field(date, pos[k], k == 0 ? 4 : 2);
        if (!v)
            return std::nullopt;
        *ints[k] = static_cast<int>(*v);
    }
    if (nfields > 4) {
        f.kfrac = nfields - 4;
        const auto v = read_field(date, pos[6], static_cast<std::size_t>(f.kfrac));
        if (!v)
            return std::nullopt;
        f.frac = *v;
    }
    return f;
}

std::array<int, 13> month_table(int year) {
    std::array<int, 13> m{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    m[2] = nfeb(year);
    return m;
}

bool valid_date(const DateFields &f) {
    if (f.month < 1 || f.month > 12)
        return false;
    if (f.day < 1 || f.day > month_table(f.year)[f.month])
        return false;
    return f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

[[noreturn]] void year_out_of_range(std::string_view odate, int idt, const DateHooks &hooks) {
    stdout_record("ERROR: geth_newdate:  result year out of range: #", trim_trailing(odate), "#",
                  idt);
    stop(hooks, "In geth_newdate() - result year out of range");
}

void new_date(std::string &ndate, std::string_view odate_in, int idt, Checks checks,
              const DateHooks &hooks) {
    // ndate may be the caller's odate: keep a copy of the input.
    const std::string odate(odate_in);
    const bool dashed = is_dashed(odate);
    const int nf = field_count(dashed, odate.size());
    if (nf == 0) {
        stdout_record("ERROR: geth_newdate:  odd length: #", trim_trailing(odate), "#");
        if (checks == Checks::forcing_copy)
            stop(hooks, "In geth_newdate() - error odd length");
        stop(hooks, dashed ? "In geth_newdate() odd length" : "In geth_newdate() - odd length");
    }
    const char sep = odate.size() >= 11 ? odate[10] : ' ';

    const auto read = read_date(odate, dashed, nf);
    if (checks == Checks::forcing_copy) {
        if (!read || !valid_date(*read)) {
            stdout_record("Crazy ODATE: ", odate, static_cast<int>(odate.size()));
            stop(hooks, "In geth_newdate");
        }
    } else if (!read || read->month < 1 || read->month > 12) {
        // The month indexes the month table: a date that cannot be read or has
        // no such month is refused instead of stepping through garbage.
        stdout_record("ERROR: geth_newdate:  bad date: #", trim_trailing(odate), "#");
        stop(hooks, "In geth_newdate() - bad date");
    }
    DateFields d = *read;
    auto mday = month_table(d.year);

    // Split |idt| (in the unit of the last field) into days and smaller fields.
    const long long unit_f = pow10(d.kfrac);
    const long long mag = std::llabs(static_cast<long long>(idt));
    long long days = 0, hours = 0, minutes = 0, seconds = 0, fracs = 0;
    switch (nf) {
    case 1:
        days = mag;
        break;
    case 2:
        days = mag / 24;
        hours = mag % 24;
        break;
    case 3:
        days = mag / 1440;
        hours = (mag % 1440) / 60;
        minutes = mag % 60;
        break;
    default: {
        const long long sec = unit_f; // units per second
        days = mag / (86400 * sec);
        hours = (mag % (86400 * sec)) / (3600 * sec);
        minutes = (mag % (3600 * sec)) / (60 * sec);
        seconds = (mag % (60 * sec)) / sec;
        fracs = mag % sec;
    }
    }

    if (idt >= 0) {
        d.frac += fracs;
        if (d.frac >= unit_f) {
            d.frac -= unit_f;
            ++d.second;
        }
        d.second += static_cast<int>(seconds);
        if (d.second >= 60) {
            d.second -= 60;
            ++d.minute;
        }
        d.minute += static_cast<int>(minutes);
        if (d.minute >= 60) {
            d.minute -= 60;
            ++d.hour;
        }
        d.hour += static_cast<int>(hours);
        if (d.hour >= 24) {
            d.hour -= 24;
            ++days;
        }
        for (long long n = 0; n < days; ++n) {
            ++d.day;
            if (d.day > mday[d.month]) {
                d.day = 1;
                ++d.month;
                if (d.month > 12) {
                    d.month = 1;
                    ++d.year;
                    if (d.year > max_year)
                        year_out_of_range(odate, idt, hooks);
                    mday[2] = nfeb(d.year);
                }
            }
        }
    } else {
        d.frac -= fracs;
        if (d.frac < 0) {
            d.frac += unit_f;
            --d.second;
        }
        d.second -= static_cast<int>(seconds);
        if (d.second < 0) {
            d.second += 60;
            --d.minute;
        }
        d.minute -= static_cast<int>(minutes);
        if (d.minute < 0) {
            d.minute += 60;
            --d.hour;
        }
        d.hour -= static_cast<int>(hours);
        if (d.hour < 0) {
            d.hour += 24;
            ++days;
        }
        for (long long n = 0; n < days; ++n) {
            --d.day;
            // "< 1" rather than "== 0": a day 0 read from the input still steps
            // into the month before instead of running negative.
            if (d.day < 1) {
                --d.month;
                if (d.month < 1) {
                    d.month = 12;
                    --d.year;
                    if (d.year < min_year)
                        year_out_of_range(odate, idt, hooks);
                    mday[2] = nfeb(d.year);
                }
                d.day = mday[d.month];
            }
        }
    }

    // The fraction in the result's own digits: the same time, cut to the
    // digits the result has room for.
    auto fraction_text = [&](int digits) {
        const long long v = d.frac * pow10(digits) / unit_f;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%0*lld", digits, v);
        return std::string(buf);
    };

    // The year in four digits with leading zeros, like the start date built
    // from its keys: a blank-padded year below 1000 would never equal the
    // start date, and file names would begin with a blank.
    const std::size_t nl = ndate.size();
    char buf[64];
    buf[0] = '\0';
    if (dashed) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
        std::string full(buf);
        if (nl == 10 || nl == 13 || nl == 16 || nl == 19)
            ndate = full.substr(0, nl);
        else if (nl >= 21 && nl <= 24)
            ndate = full + "." + fraction_text(static_cast<int>(nl) - 20);
        if (odate.size() >= 11 && nl >= 11)
            ndate[10] = sep;
    } else {
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", d.year, d.month, d.day, d.hour,
                      d.minute, d.second);
        std::string full(buf);
        if (nl == 8 || nl == 10 || nl == 12 || nl == 14)
            ndate = full.substr(0, nl);
        else if (nl >= 15 && nl <= 18)
            ndate = full + fraction_text(static_cast<int>(nl) - 14);
    }
}

// Days from 1 January of year `from` to 1 January of year `to`.
long long days_between_years(int from, int to) {
    long long n = 0;
    for (int y = from; y < to; ++y)
        n += 337 + nfeb(y);
    for (int y = to; y < from; ++y)
        n -= 337 + nfeb(y);
    return n;
}

int day_of_year(const DateFields &f) {
    const auto m = month_table(f.year);
    int n = f.day;
    for (int k = 1; k < f.month; ++k)
        n += m[k];
    return n;
}

} // namespace

void geth_newdate(std::string &ndate, std::string_view odate, int idt, const DateHooks &hooks) {
    new_date(ndate, odate, idt, Checks::none, hooks);
}

void geth_newdate_checked(std::string &ndate, std::string_view odate, int idt,
                          const DateHooks &hooks) {
    new_date(ndate, odate, idt, Checks::forcing_copy, hooks);
}

void geth_idts(std::string_view ndate, std::string_view odate, int &idt, const DateHooks &hooks) {
    if (ndate.size() != odate.size()) {
        stdout_record("GETH_IDTS: NEWLEN /= OLDLEN: ", ndate, odate);
        stop(hooks, "In geth_idts() - NEWLEN /= OLDLEN");
    }
    // Subtract from the later date; the sign comes back at the end.
    std::string_view later = ndate, earlier = odate;
    int sign = 1;
    if (odate > ndate) {
        std::swap(later, earlier);
        sign = -1;
    }
    const bool dashed = is_dashed(later);
    if (dashed != is_dashed(earlier)) {
        stdout_record("GETH_IDTS: Dates appear to be different formats: ", later, earlier);
        stop(hooks, "In geth_idts() - Dates appear to be different formats");
    }
    const int nf = field_count(dashed, later.size());
    if (nf == 0) {
        stdout_record("ERROR: geth_idts:  odd length: #", trim_trailing(later), "#");
        stop(hooks, "In geth_idts() - odd length");
    }
    const auto o = read_date(earlier, dashed, nf);
    if (!o || !valid_date(*o)) {
        stdout_record("Screwy ODATE: ", earlier);
        stop(hooks, "In geth_idts() - Screwy ODATE ");
    }
    const auto n = read_date(later, dashed, nf);
    if (!n || !valid_date(*n)) {
        stdout_record("Screwy NDATE: ", later);
        stop(hooks, "In geth_idts() - Screwy NDATE ");
    }

    long long diff = days_between_years(o->year, n->year) + day_of_year(*n) - day_of_year(*o);
    if (nf >= 2)
        diff = diff * 24 + (n->hour - o->hour);
    if (nf >= 3)
        diff = diff * 60 + (n->minute - o->minute);
    if (nf >= 4)
        diff = diff * 60 + (n->second - o->second);
    if (nf >= 5)
        diff = diff * pow10(n->kfrac) + (n->frac - o->frac);
    diff *= sign;
    // The result is a 32-bit count: a difference it cannot hold must not wrap.
    if (diff < std::numeric_limits<int>::min() || diff > std::numeric_limits<int>::max()) {
        stdout_record("GETH_IDTS: difference does not fit a 32-bit integer: ", ndate, odate);
        stop(hooks, "In geth_idts() - difference does not fit a 32-bit integer");
    }
    idt = static_cast<int>(diff);
}

int nfeb(int year) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || (year % 400 == 0 && year % 3600 != 0);
    return leap ? 29 : 28;
}

int nmdays(std::string_view hdate, const DateHooks &hooks) {
    const auto year = read_field(hdate, 0, 4);
    const auto month = read_field(hdate, 5, 2);
    if (!year || !month || *month < 1 || *month > 12) {
        stdout_record("Function nmdays:  hdate = <" + std::string(hdate) + ">");
        stop(hooks, "In nmdays() - bad date");
    }
    return month_table(static_cast<int>(*year))[*month];
}

int monthabbr_to_mm(std::string_view mon, const DateHooks &hooks) {
    static constexpr std::array<std::string_view, 12> abbr{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string m = fit_text(mon, 3);
    for (int k = 0; k < 12; ++k)
        if (abbr[k] == m)
            return k + 1;
    hooks.message("Function monthabbr_to_mm:  mon = <" + m + ">");
    hooks.message("Function monthabbr_to_mm:  Unrecognized mon");
    stop(hooks, "In monthabbr_to_mm() - Unrecognized mon");
}

std::string mm_to_monthabbr(int ii, const DateHooks &hooks) {
    static constexpr std::array<const char *, 12> abbr{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (ii < 1 || ii > 12)
        stop(hooks, "In mm_to_monthabbr() - mm_to_monthabbr");
    return abbr[ii - 1];
}

void swap_date_format(std::string_view indate, std::string &outdate, const DateHooks &hooks) {
    // outdate may be the caller's indate: work on a copy.
    const std::string in(indate);
    const std::size_t n = in.size();
    std::string r;
    bool known = true;
    if (is_dashed(in)) {
        // A dashed text shorter than a date has no day to take: only the
        // lengths below are known, and each holds the whole date.
        const std::string ymd =
            n >= 10 ? in.substr(0, 4) + in.substr(5, 2) + in.substr(8, 2) : std::string();
        switch (n) {
        case 10:
            r = ymd;
            break;
        case 13:
            r = ymd + in.substr(11, 2);
            break;
        case 16:
            r = ymd + in.substr(11, 2) + in.substr(14, 2);
            break;
        case 19:
            r = ymd + in.substr(11, 2) + in.substr(14, 2) + in.substr(17, 2);
            break;
        default:
            if (n >= 21 && n <= 24)
                r = ymd + in.substr(11, 2) + in.substr(14, 2) + in.substr(17, 2) + in.substr(20);
            else
                known = false;
        }
    } else {
        const std::string ymd =
            n >= 8 ? in.substr(0, 4) + "-" + in.substr(4, 2) + "-" + in.substr(6, 2)
                   : std::string();
        switch (n) {
        case 8:
            r = ymd;
            break;
        case 10:
            r = ymd + "_" + in.substr(8, 2);
            break;
        case 12:
            r = ymd + "_" + in.substr(8, 2) + ":" + in.substr(10, 2);
            break;
        case 14:
            r = ymd + "_" + in.substr(8, 2) + ":" + in.substr(10, 2) + ":" + in.substr(12, 2);
            break;
        default:
            if (n >= 15 && n <= 18)
                r = ymd + "_" + in.substr(8, 2) + ":" + in.substr(10, 2) + ":" + in.substr(12, 2) +
                    "." + in.substr(14);
            else
                known = false;
        }
    }
    if (!known) {
        stdout_record("Unrecognized length: <" + in + ">");
        stop(hooks, "In swap_date_format() - Unrecognized length");
    }
    outdate = fit_text(r, outdate.size());
}

bool is_full_date(std::string_view date) {
    if (date.size() != 19 || date[4] != '-' || date[7] != '-' || date[10] != '_' ||
        date[13] != ':' || date[16] != ':')
        return false;
    const std::optional<DateFields> f = read_date(date, true, 4);
    return f && f->year >= min_year && valid_date(*f);
}

} // namespace tavren::dates
