#include "tools/common/lakeparm_table.hpp"

#include "support/fixed_width.hpp"

namespace tools_common {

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
    using tavren::fixed_real;
    std::string s = tavren::fixed_int(r.lake, 8);
    for (const double v :
         {r.LkArea, r.LkMxH, r.WeirC, r.WeirL, r.WeirH, r.OrificeC, r.OrificeA, r.OrificeE})
        s += fixed_real(v, 12, 4);
    s += fixed_real(r.lat, 12, 6);
    s += fixed_real(r.lon, 12, 6);
    s += fixed_real(r.elevation, 12, 3);
    return s;
}

} // namespace tools_common
