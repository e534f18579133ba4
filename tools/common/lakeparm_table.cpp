#include "tools/common/lakeparm_table.hpp"

#include <cmath>

#include "support/fixed_width.hpp"

namespace tools_common {

namespace {

// The main program reads the rows in free format: the fields are told apart
// only by the blanks that lead each one. A value that fills its field to the
// first character, or is too wide for it, would run into the field before it
// or turn into asterisks (a 9-digit lake id does not fit eight columns); such
// a value takes the room it needs after one blank instead. The first field
// has nothing before it and needs no blank. A NaN or an infinity stays
// asterisks: no row may hold one, and the writers refuse it beforehand.
std::string separated(std::string fixed, const std::string &wide, bool first) {
    const bool fits = first ? fixed.find('*') == std::string::npos : fixed.front() == ' ';
    if (fits)
        return fixed;
    std::string text = first ? std::string() : std::string(1, ' ');
    text += wide;
    return text;
}

std::string real_field(double v, int width, int decimals) {
    std::string fixed = tavren::fixed_real(v, width, decimals);
    if (!std::isfinite(v))
        return fixed;
    // Wide enough for any finite double: fixed_real pads it, never cuts it.
    std::string wide = tavren::fixed_real(v, 400, decimals);
    wide.erase(0, wide.find_first_not_of(' '));
    return separated(std::move(fixed), wide, false);
}

} // namespace

std::string lakeparm_header() {
    // Each name at its column (1-based): the columns of the values below.
    const std::pair<const char *, std::size_t> names[] = {
        {"lake", 1},      {"LkArea", 9}, {"LkMxH", 17},    {"WeirC", 25},
        {"WeirL", 33},    {"WeirH", 41}, {"OrificeC", 49}, {"OrificeA", 65},
        {"OrificeE", 81}, {"lat", 97},   {"long", 105},    {"elevation", 113}};
    std::string text;
    for (const auto &[name, column] : names) {
        text.resize(column - 1, ' ');
        text += name;
    }
    return " " + text;
}

std::string lakeparm_line(const LakeRow &r) {
    std::string s = separated(tavren::fixed_int(r.lake, 8), std::to_string(r.lake), true);
    for (const double v :
         {r.LkArea, r.LkMxH, r.WeirC, r.WeirL, r.WeirH, r.OrificeC, r.OrificeA, r.OrificeE})
        s += real_field(v, 12, 4);
    s += real_field(r.lat, 12, 6);
    s += real_field(r.lon, 12, 6);
    s += real_field(r.elevation, 12, 3);
    return s;
}

} // namespace tools_common
