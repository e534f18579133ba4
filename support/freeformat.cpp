#include "support/freeformat.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavren {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optionally signed decimal integer and nothing else.
enum class Parse { ok, bad, out_of_range };

Parse parse_integer(std::string_view s, long long &v) {
    std::size_t i = 0;
    const bool neg = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
    if (i == s.size()) return Parse::bad;
    for (std::size_t k = i; k < s.size(); ++k)
        if (!is_digit(s[k])) return Parse::bad;
    // from_chars takes a leading "-" but no "+".
    const char *b = s.data() + (neg ? 0 : i);
    const auto r = std::from_chars(b, s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) return Parse::out_of_range;
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? Parse::ok : Parse::bad;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char c = a[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[k]) return false;
    }
    return true;
}

// A real constant: sign, digits with an optional point, then an optional
// exponent given by a letter E, D or Q (either case) or by a bare sign; or the
// words Inf, Infinity or NaN. Without a point the last `implied` digits are
// decimals. Numbers too large for T are out of range; numbers too small for it
// read as zero.
template <class T> Parse parse_real(std::string_view s, int implied, T &v) {
    std::size_t i = 0;
    const bool neg = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
    const std::string_view body = s.substr(i);
    if (equals_nocase(body, "inf") || equals_nocase(body, "infinity")) {
        v = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return Parse::ok;
    }
    if (equals_nocase(body, "nan")) {
        v = std::numeric_limits<T>::quiet_NaN();
        return Parse::ok;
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
    if (ip.empty() && fp.empty()) return Parse::bad;
    long long e = 0;
    if (i < s.size()) {
        std::size_t k = i;
        const char c = s[k];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') ++k;
        else if (c != '+' && c != '-') return Parse::bad;
        bool eneg = false;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) eneg = s[k++] == '-';
        if (k == s.size()) return Parse::bad;
        for (; k < s.size(); ++k) {
            if (!is_digit(s[k])) return Parse::bad;
            if (e < 100000) e = e * 10 + (s[k] - '0'); // far beyond any real's range
        }
        if (eneg) e = -e;
    }
    std::string_view int_digits = ip, frac_digits = fp;
    std::string padded;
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
    if (neg) text.push_back('-');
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
        const auto nz = int_digits.find_first_not_of('0');
        if (nz != std::string_view::npos)
            lead = static_cast<long long>(int_digits.size() - nz) - 1;
        else
            lead = -static_cast<long long>(frac_digits.find_first_not_of('0')) - 1;
        if (lead + e > 0) return Parse::out_of_range;
        v = neg ? -T(0) : T(0);
        return Parse::ok;
    }
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? Parse::ok : Parse::bad;
}

template <class T> const char *type_name() {
    if constexpr (std::is_same_v<T, int>) return "an integer";
    if constexpr (std::is_same_v<T, long long>) return "an integer";
    if constexpr (std::is_same_v<T, float>) return "a real";
    if constexpr (std::is_same_v<T, double>) return "a double precision real";
    return "text";
}

// Stores the value of s in v, or says why it cannot.
template <class T> const char *convert(std::string_view s, int implied, T &v) {
    if constexpr (std::is_integral_v<T>) {
        long long x = 0;
        const Parse p = parse_integer(s, x);
        if (p == Parse::bad) return "cannot read";
        if (p == Parse::out_of_range || x < std::numeric_limits<T>::min() ||
            x > std::numeric_limits<T>::max())
            return "out of range for";
        v = static_cast<T>(x);
    } else {
        const Parse p = parse_real(s, implied, v);
        if (p == Parse::bad) return "cannot read";
        if (p == Parse::out_of_range) return "out of range for";
    }
    return nullptr;
}

} // namespace

FreeFormatReader::FreeFormatReader(std::istream &in, std::string source)
    : in_(in), source_(std::move(source)) {}

void FreeFormatReader::fail(TextReadError::Kind kind, const std::string &what) const {
    const std::string where = source_.empty() ? "line " + std::to_string(line_no_)
                                              : source_ + ", line " + std::to_string(line_no_);
    throw TextReadError(kind, where + ": " + what);
}

bool FreeFormatReader::fetch_line() {
    if (!std::getline(in_, line_)) {
        have_line_ = false;
        line_.clear();
        return false;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    ++line_no_;
    pos_ = 0;
    have_line_ = true;
    return true;
}

void FreeFormatReader::end_record() {
    have_line_ = false;
    after_comma_ = true;
    ended_ = false;
    repeat_left_ = 0;
}

void FreeFormatReader::skip_record() {
    end_record();
    if (!fetch_line()) fail(TextReadError::Kind::end_of_file, "end of file");
    end_record();
}

std::string FreeFormatReader::read_line() {
    end_record();
    if (!fetch_line()) fail(TextReadError::Kind::end_of_file, "end of file");
    std::string line = std::move(line_);
    line_.clear();
    end_record();
    return line;
}

bool FreeFormatReader::at_end() {
    if (have_line_ && pos_ < line_.size()) return false;
    return in_.peek() == std::char_traits<char>::eof();
}

FreeFormatReader::Token FreeFormatReader::parse_constant() {
    const char q = line_[pos_];
    if (q == '\'' || q == '"') {
        quoted_.clear();
        ++pos_;
        for (;;) {
            if (pos_ >= line_.size()) {
                // Quoted text goes on at the next line; the line end adds nothing.
                if (!fetch_line())
                    fail(TextReadError::Kind::end_of_file, "end of file inside quoted text");
                continue;
            }
            const char c = line_[pos_++];
            if (c == q) {
                if (pos_ < line_.size() && line_[pos_] == q) {
                    quoted_ += q;
                    ++pos_;
                    continue;
                }
                break;
            }
            quoted_ += c;
        }
        if (pos_ < line_.size() && !is_separator(line_[pos_]))
            fail(TextReadError::Kind::bad_value,
                 "text after the closing quote of \"" + quoted_ + "\"");
        return {Field::value, quoted_, true};
    }
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !is_separator(line_[pos_])) ++pos_;
    return {Field::value, std::string_view(line_).substr(start, pos_ - start), false};
}

FreeFormatReader::Token FreeFormatReader::next_token() {
    if (ended_) return {Field::end_of_record, {}};
    if (repeat_left_ > 0) {
        --repeat_left_;
        if (repeat_null_) return {Field::null, {}};
        return {Field::value, repeat_text_, repeat_quoted_};
    }
    for (;;) {
        if (!have_line_ || pos_ >= line_.size()) {
            if (!fetch_line()) fail(TextReadError::Kind::end_of_file, "end of file");
            continue;
        }
        const char c = line_[pos_];
        if (is_blank(c)) {
            ++pos_;
        } else if (c == ',') {
            ++pos_;
            if (after_comma_) return {Field::null, {}};
            after_comma_ = true;
        } else if (c == '/') {
            ++pos_;
            ended_ = true;
            return {Field::end_of_record, {}};
        } else {
            break;
        }
    }
    after_comma_ = false;

    // A repeat count: digits directly followed by "*".
    std::size_t k = pos_;
    while (k < line_.size() && is_digit(line_[k])) ++k;
    if (k == pos_ || k == line_.size() || line_[k] != '*') return parse_constant();
    long long r = 0;
    const auto res = std::from_chars(line_.data() + pos_, line_.data() + k, r);
    if (res.ec != std::errc() || r < 1)
        fail(TextReadError::Kind::bad_value,
             "bad repeat count \"" + line_.substr(pos_, k - pos_) + "\"");
    pos_ = k + 1;
    if (pos_ >= line_.size() || is_separator(line_[pos_])) {
        repeat_null_ = true;
        repeat_left_ = r - 1;
        return {Field::null, {}};
    }
    Token t = parse_constant();
    if (r > 1) {
        repeat_text_.assign(t.text);
        repeat_quoted_ = t.quoted;
        repeat_null_ = false;
        repeat_left_ = r - 1;
        t.text = repeat_text_;
    }
    return t;
}

template <class T> Field FreeFormatReader::next(T &item) {
    const Token t = next_token();
    if (t.kind != Field::value) return t.kind;
    if constexpr (std::is_same_v<T, std::string>) {
        item.assign(t.text);
    } else {
        if (t.quoted)
            fail(TextReadError::Kind::bad_value,
                 "quoted text \"" + std::string(t.text) + "\" where " + type_name<T>() +
                     " is expected");
        T v{};
        if (const char *why = convert(t.text, 0, v))
            fail(TextReadError::Kind::bad_value,
                 std::string(why) + " \"" + std::string(t.text) + "\" as " + type_name<T>());
        item = v;
    }
    return Field::value;
}

template Field FreeFormatReader::next<int>(int &);
template Field FreeFormatReader::next<long long>(long long &);
template Field FreeFormatReader::next<float>(float &);
template Field FreeFormatReader::next<double>(double &);
template Field FreeFormatReader::next<std::string>(std::string &);

namespace {
// The characters of columns first .. first+width-1 that are not blanks.
std::string fixed_field(std::string_view line, int first, int width) {
    if (first < 1 || width < 0) throw std::invalid_argument("fixed field: bad columns");
    std::string r;
    for (int c = first; c < first + width; ++c) {
        const auto k = static_cast<std::size_t>(c - 1);
        if (k < line.size() && line[k] != ' ') r += line[k];
    }
    return r;
}

template <class T> T read_fixed(std::string_view line, int first, int width, int decimals) {
    const std::string f = fixed_field(line, first, width);
    if (f.empty()) return T(0);
    T v{};
    if (const char *why = convert(f, decimals, v))
        throw TextReadError(TextReadError::Kind::bad_value,
                            "columns " + std::to_string(first) + "-" +
                                std::to_string(first + width - 1) + ": " + why + " \"" +
                                std::string(line.substr(std::min(line.size(),
                                                                 std::size_t(first - 1)),
                                                        std::size_t(width))) +
                                "\" as " + type_name<T>());
    return v;
}
} // namespace

int fixed_int(std::string_view line, int first, int width) {
    return read_fixed<int>(line, first, width, 0);
}

template <class T> T fixed_real(std::string_view line, int first, int width, int decimals) {
    return read_fixed<T>(line, first, width, decimals);
}

template float fixed_real<float>(std::string_view, int, int, int);
template double fixed_real<double>(std::string_view, int, int, int);

} // namespace tavren
