/*
 * Turns lines of text into typed values. A reader holds one line and a position in it: next takes
 * a token from next_token, which hands out pending repeats, fetches lines as needed and leaves
 * plain or quoted text to parse_constant, and convert then makes the number. Position, comma,
 * slash and repeat state carry over between calls, so records are parted by end_record, which
 * resets them. The fixed-column functions at the end keep no state: they cut a field from a given
 * line and use the same convert.
 */
#include "support/freeformat.hpp"

#include "support/numbers.hpp"

#include <cmath>
#include <limits>

namespace tavren {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_separator(char c) {
    return is_blank(c) || c == ',' || c == '/';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

template <class T> const char *type_name() {
    if constexpr (std::is_same_v<T, int>)
        return "an integer";
    if constexpr (std::is_same_v<T, long long>)
        return "an integer";
    if constexpr (std::is_same_v<T, float>)
        return "a real";
    if constexpr (std::is_same_v<T, double>)
        return "a double precision real";
    return "text";
}

// Stores the value of s in v, or says why it cannot.
template <class T> const char *convert(std::string_view s, int implied, T &v) {
    if constexpr (std::is_integral_v<T>) {
        long long x = 0;
        const NumberParse p = parse_integer(s, x);
        if (p == NumberParse::bad)
            return "cannot read";
        // The number is read as a long long first, so 3000000000 for an int is reported here
        // instead of being narrowed to a wrong value.
        if (p == NumberParse::out_of_range || x < std::numeric_limits<T>::min() ||
            x > std::numeric_limits<T>::max())
            return "out of range for";
        v = static_cast<T>(x);
    } else {
        const NumberParse p = parse_real(s, v, implied);
        if (p == NumberParse::bad)
            return "cannot read";
        if (p == NumberParse::out_of_range)
            return "out of range for";
    }
    return nullptr;
}

} // namespace

FreeFormatReader::FreeFormatReader(std::istream &in, std::string source)
    : in_(in), source_(std::move(source)) {}

// The line named is the last one fetched, which for a record or quoted text running over several
// lines need not be the one it began on.
void FreeFormatReader::fail(TextReadError::Kind kind, const std::string &what) const {
    const std::string where = source_.empty() ? "line " + std::to_string(line_no_)
                                              : source_ + ", line " + std::to_string(line_no_);
    throw TextReadError(kind, where + ": " + what);
}

// Leaves the comma, slash and repeat state alone, because a record may go on over the line end.
bool FreeFormatReader::fetch_line() {
    if (!std::getline(in_, line_)) {
        have_line_ = false;
        line_.clear();
        return false;
    }
    // getline leaves the carriage return of a CRLF line end in place, and it would otherwise
    // become part of the last value.
    if (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    ++line_no_;
    pos_ = 0;
    have_line_ = true;
    return true;
}

void FreeFormatReader::end_record() {
    // A line more_records looked at stays the next record's first line until
    // a value is taken from it.
    have_line_ = pending_;
    pos_ = 0;
    after_comma_ = true;
    ended_ = false;
    repeat_left_ = 0;
}

void FreeFormatReader::skip_record() {
    // A line read in part is dropped here, so the line skipped is the one after it, or the one
    // more_records left waiting.
    end_record();
    if (!have_line_ && !fetch_line())
        fail(TextReadError::Kind::end_of_file, "end of file");
    pending_ = false;
    have_line_ = false;
    end_record();
}

std::string FreeFormatReader::read_line() {
    end_record();
    if (!have_line_ && !fetch_line())
        fail(TextReadError::Kind::end_of_file, "end of file");
    pending_ = false;
    have_line_ = false;
    std::string line = std::move(line_);
    line_.clear();
    end_record();
    return line;
}

bool FreeFormatReader::at_end() {
    // Blanks left on the current line count as text here, unlike in more_records.
    if (have_line_ && pos_ < line_.size())
        return false;
    return in_.peek() == std::char_traits<char>::eof();
}

bool FreeFormatReader::more_records() {
    // Without this return a second call in a row would fetch past the line already found and lose
    // it.
    if (pending_)
        return true;
    end_record();
    while (fetch_line()) {
        if (line_.find_first_not_of(" \t") != std::string::npos) {
            pending_ = true;
            return true;
        }
    }
    have_line_ = false;
    return false;
}

// Expects pos_ on a character that is not a separator. The token's text is a view into quoted_ or
// line_, so it must be used or copied before either changes.
FreeFormatReader::Token FreeFormatReader::parse_constant() {
    const char q = line_[pos_];
    if (q == '\'' || q == '"') {
        // Quoted text is gathered in its own string, since fetch_line overwrites line_ when the
        // text runs on.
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
                // 'it''s' gives it's. Both quotes must be on the same line: one that is the last
                // character of its line closes the text.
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
    while (pos_ < line_.size() && !is_separator(line_[pos_]))
        ++pos_;
    return {Field::value, std::string_view(line_).substr(start, pos_ - start), false};
}

FreeFormatReader::Token FreeFormatReader::next_token() {
    // Stays in force until end_record, so items after the slash never reach the text behind it.
    if (ended_)
        return {Field::end_of_record, {}};
    if (repeat_left_ > 0) {
        --repeat_left_;
        if (repeat_null_)
            return {Field::null, {}};
        return {Field::value, repeat_text_, repeat_quoted_};
    }
    pending_ = false; // the record has begun on its line
    for (;;) {
        // A line end parts values as a blank does and leaves after_comma_ as it was, so a comma
        // ending one line and a comma opening the next enclose a null value.
        if (!have_line_ || pos_ >= line_.size()) {
            if (!fetch_line())
                fail(TextReadError::Kind::end_of_file, "end of file");
            continue;
        }
        const char c = line_[pos_];
        if (is_blank(c)) {
            ++pos_;
        } else if (c == ',') {
            ++pos_;
            // In "1,,2" the first comma finds the flag cleared by the 1 and sets it, and the
            // second finds it set and gives the null.
            if (after_comma_)
                return {Field::null, {}};
            after_comma_ = true;
        } else if (c == '/') {
            ++pos_;
            ended_ = true;
            return {Field::end_of_record, {}};
        } else {
            break;
        }
    }
    // Cleared for r* as well, so in "3*,5" the comma closes the three nulls and adds no fourth.
    after_comma_ = false;

    // A repeat count: digits directly followed by "*".
    std::size_t k = pos_;
    while (k < line_.size() && is_digit(line_[k]))
        ++k;
    // Digits with no star after them are an ordinary constant; pos_ has not moved, so it is parsed
    // from its first digit.
    if (k == pos_ || k == line_.size() || line_[k] != '*')
        return parse_constant();
    long long r = 0;
    // A count of zero or one too large for a long long is refused.
    if (parse_integer(std::string_view(line_).substr(pos_, k - pos_), r) != NumberParse::ok ||
        r < 1)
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
        // The text is copied so that later copies need neither line_ nor quoted_: "3*7" returns 7
        // now and leaves repeat_left_ at 2.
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
    if (t.kind != Field::value)
        return t.kind;
    if constexpr (std::is_same_v<T, std::string>) {
        item.assign(t.text);
    } else {
        // Quotes mark text even around digits, so '12' is not accepted for a number.
        if (t.quoted)
            fail(TextReadError::Kind::bad_value, "quoted text \"" + std::string(t.text) +
                                                     "\" where " + type_name<T>() + " is expected");
        // Converted into a local first, so the item keeps its old value when the conversion fails.
        T v{};
        if (const char *why = convert(t.text, 0, v))
            fail(TextReadError::Kind::bad_value,
                 std::string(why) + " \"" + std::string(t.text) + "\" as " + type_name<T>());
        item = v;
    }
    return Field::value;
}

// The template's body is in this source file, so a further item type needs a line here as well as
// a place in is_text_value_v, or its callers will not link.
template Field FreeFormatReader::next<int>(int &);
template Field FreeFormatReader::next<long long>(long long &);
template Field FreeFormatReader::next<float>(float &);
template Field FreeFormatReader::next<double>(double &);
template Field FreeFormatReader::next<std::string>(std::string &);

namespace {
// The characters of columns first .. first+width-1 that are not blanks.
std::string fixed_field(std::string_view line, int first, int width) {
    if (first < 1 || width < 0)
        throw std::invalid_argument("fixed field: bad columns");
    std::string r;
    for (int c = first; c < first + width; ++c) {
        const auto k = static_cast<std::size_t>(c - 1);
        // Dropping blanks closes up the digits: "1 2 3" becomes "123". A tab is kept and goes on
        // to the conversion.
        if (k < line.size() && line[k] != ' ')
            r += line[k];
    }
    return r;
}

template <class T> T read_fixed(std::string_view line, int first, int width, int decimals) {
    const std::string f = fixed_field(line, first, width);
    // Also the result for a width of 0 or a field wholly past the end of the line; convert is not
    // given an empty string.
    if (f.empty())
        return T(0);
    T v{};
    // The message quotes the columns as they stand in the line, blanks included, rather than the
    // closed-up text.
    if (const char *why = convert(f, decimals, v))
        throw TextReadError(
            TextReadError::Kind::bad_value,
            "columns " + std::to_string(first) + "-" + std::to_string(first + width - 1) + ": " +
                why + " \"" +
                std::string(line.substr(std::min(line.size(), std::size_t(first - 1)),
                                        std::size_t(width))) +
                "\" as " + type_name<T>());
    return v;
}
} // namespace

int fixed_int(std::string_view line, int first, int width) {
    return read_fixed<int>(line, first, width, 0);
}

template <class T> T fixed_real(std::string_view line, int first, int width, int decimals) {
    // The decimals reach parse_real as its implied count, where free-format reading passes 0.
    return read_fixed<T>(line, first, width, decimals);
}

template float fixed_real<float>(std::string_view, int, int, int);
template double fixed_real<double>(std::string_view, int, int, int);

} // namespace tavren
