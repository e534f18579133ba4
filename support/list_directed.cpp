#include "support/list_directed.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavren {

std::string list_int(long long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%12lld", value);
    return buf;
}

std::string list_real(float value) {
    // The shortest decimal that reads back as the 4-byte value, so that 0.05
    // shows as 5.0000000E-02, not with the binary value's 8th digit.
    char shortest[64];
    const auto res = std::to_chars(shortest, shortest + sizeof shortest - 1, value);
    *res.ptr = '\0';
    const double v = std::strtod(shortest, nullptr);
    char buf[64];
    if (std::isfinite(v) && v != 0.0) {
        // The decimal exponent after rounding to 7 significant digits decides
        // the form (99.999999 rounds to 100.0000, three digits before the point).
        std::snprintf(buf, sizeof buf, "%.6e", v);
        const int e = std::atoi(std::string(buf).substr(std::string(buf).find('e') + 1).c_str());
        if (e >= -1 && e < 7) {
            std::snprintf(buf, sizeof buf, "%#11.*f    ", 6 - e, v);
            return buf;
        }
    }
    if (!std::isfinite(v)) {
        std::snprintf(buf, sizeof buf, "%15s",
                      std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity"));
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%15.7E", v);
    return buf;
}

ListRecord &ListRecord::operator<<(std::string_view text) {
    if (last_ != Last::text)
        line_ += ' ';
    line_ += text;
    last_ = Last::text;
    return *this;
}

ListRecord &ListRecord::number(const std::string &field) {
    line_ += field;
    last_ = Last::number;
    return *this;
}

} // namespace tavren
