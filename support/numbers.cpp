/*
 * Checks numeric text by hand against a grammar wider than the one std::from_chars takes, then
 * leaves the conversion itself to from_chars. Integers are converted in place from the caller's
 * characters. Reals are first split into sign, digits and exponent, then rebuilt as plain decimal
 * text. Failure is reported through the returned NumberParse, and the caller's variable is then
 * left unchanged.
 */
#include "support/numbers.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace tavren {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Folds only a, so b must be given in lower case.
bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char c = a[k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[k])
            return false;
    }
    return true;
}

} // namespace

NumberParse parse_integer(std::string_view s, long long &v) {
    std::size_t i = 0;
    const bool neg = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
        i = 1;
    // Reached by empty text and by a lone sign.
    if (i == s.size())
        return NumberParse::bad;
    // Checking every character first also stops "+-5", which from_chars would otherwise read as -5
    // once the plus is skipped.
    for (std::size_t k = i; k < s.size(); ++k)
        if (!is_digit(s[k]))
            return NumberParse::bad;
    // from_chars takes a leading "-" but no "+".
    const char *b = s.data() + (neg ? 0 : i);
    const auto r = std::from_chars(b, s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        return NumberParse::out_of_range;
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? NumberParse::ok : NumberParse::bad;
}

template <class T> NumberParse parse_real(std::string_view s, T &v, int implied) {
    std::size_t i = 0;
    const bool neg = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
        i = 1;
    const std::string_view body = s.substr(i);
    if (equals_nocase(body, "inf") || equals_nocase(body, "infinity")) {
        v = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return NumberParse::ok;
    }
    if (equals_nocase(body, "nan")) {
        v = std::numeric_limits<T>::quiet_NaN();
        return NumberParse::ok;
    }

    std::string ip, fp; // digits before and after the point
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c))
            (point ? fp : ip) += c;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    // Rejects "", "-" and ".", while "1." and ".5" pass with one side empty.
    if (ip.empty() && fp.empty())
        return NumberParse::bad;
    long long e = 0;
    if (i < s.size()) {
        std::size_t k = i;
        const char c = s[k];
        // A bare sign is not stepped over here, so the sign test below reads it: "1.0+3" gets
        // exponent 3.
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q')
            ++k;
        else if (c != '+' && c != '-')
            return NumberParse::bad;
        bool eneg = false;
        if (k < s.size() && (s[k] == '+' || s[k] == '-'))
            eneg = s[k++] == '-';
        if (k == s.size())
            return NumberParse::bad;
        for (; k < s.size(); ++k) {
            if (!is_digit(s[k]))
                return NumberParse::bad;
            // Stops the exponent growing so that it cannot overflow, while later characters are
            // still checked: "1234567" gives 123456.
            if (e < 100000)
                e = e * 10 + (s[k] - '0'); // far beyond any real's range
        }
        if (eneg)
            e = -e;
    }
    std::string_view int_digits = ip, frac_digits = fp;
    // Declared outside the branch because frac_digits may view it until text is built.
    std::string padded;
    // With 4 implied digits, "12345" splits into "1" and "2345", and "12" is padded to "0012",
    // giving 0.0012. An exponent still applies: "12345E2" is 123.45.
    if (!point && implied > 0) {
        const std::size_t d = static_cast<std::size_t>(implied);
        if (ip.size() > d) {
            int_digits = std::string_view(ip).substr(0, ip.size() - d);
            frac_digits = std::string_view(ip).substr(ip.size() - d);
        } else {
            padded.assign(d - ip.size(), '0');
            padded.append(ip);
            int_digits = "0";
            frac_digits = padded;
        }
    }
    std::string text;
    if (neg)
        text.push_back('-');
    text.append(int_digits.empty() ? std::string_view("0") : int_digits);
    text.push_back('.');
    text.append(frac_digits);
    text.push_back('e');
    text.append(std::to_string(e));
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small: tell them apart by the decimal exponent of
        // the leading significant digit.
        long long lead = 0;
        // For "1e400" lead is 0 and the sum 400, so it is too large. For "0.001e-400" lead is -3
        // and the sum -403, so it becomes a zero that keeps its sign.
        const auto nz = int_digits.find_first_not_of('0');
        if (nz != std::string_view::npos)
            lead = static_cast<long long>(int_digits.size() - nz) - 1;
        else
            lead = -static_cast<long long>(frac_digits.find_first_not_of('0')) - 1;
        if (lead + e > 0)
            return NumberParse::out_of_range;
        v = neg ? -T(0) : T(0);
        return NumberParse::ok;
    }
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? NumberParse::ok
                                                                     : NumberParse::bad;
}

// The template's body is visible only in this source file, so other callers link against these two
// instantiations.
template NumberParse parse_real<float>(std::string_view, float &, int);
template NumberParse parse_real<double>(std::string_view, double &, int);

} // namespace tavren
