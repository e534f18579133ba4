#include "namelist.hpp"

#include "numbers.hpp"
#include "text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace tavren {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

struct Token {
    enum Type { Word, Text, Comma, Equals, End } type;
    std::string text;
    bool spaced = false; // blanks, a comment or a line end stand before it
};

[[noreturn]] void fail(const std::string &group, const std::string &what) {
    throw NamelistError("namelist group " + group + ": " + what);
}

// Offset just past "&NAME" of the first group of that name, or npos.
//
// The text is walked group by group, as a namelist read passes over the
// groups it does not want: outside a group, blanks and "!" comments are passed
// over, "&" or "$" starts a group, and any other text skips the rest of its
// line. A group that is not wanted is passed over up to its closing "/"
// (outside quotes and comments), so a group may start on the line where the
// previous one ended ("/ &NAME"). A group that is never closed ends where a
// line starts with "&" or "$", which starts the next group.
std::size_t find_group(std::string_view text, std::string_view upper_name) {
    const std::size_t n = text.size();
    std::size_t p = 0;
    auto skip_line = [&] {
        while (p < n && text[p] != '\n')
            ++p;
    };
    while (p < n) {
        const char c = text[p];
        if (is_blank(c)) {
            ++p;
            continue;
        }
        if (c == '!') {
            skip_line();
            continue;
        }
        if (c != '&' && c != '$') {
            skip_line();
            continue;
        }
        std::size_t q = p + 1;
        while (q < n && is_name_char(text[q]))
            ++q;
        const bool ends =
            q == n || is_blank(text[q]) || text[q] == '/' || text[q] == '!' || text[q] == ',';
        if (ends && upper(text.substr(p + 1, q - p - 1)) == upper_name)
            return q;
        // Pass over this group's body.
        p = q;
        bool line_start = false;
        while (p < n) {
            const char d = text[p];
            if (d == '\n') {
                line_start = true;
                ++p;
            } else if (is_blank(d)) {
                ++p;
            } else if (line_start && (d == '&' || d == '$')) {
                break; // the next group, the unclosed one ends here
            } else if (d == '!') {
                skip_line();
            } else if (d == '\'' || d == '"') {
                ++p;
                while (p < n && text[p] != d && text[p] != '\n')
                    ++p;
                if (p < n && text[p] == d)
                    ++p;
                line_start = false;
            } else if (d == '/') {
                ++p;
                break;
            } else {
                ++p;
                line_start = false;
            }
        }
    }
    return std::string_view::npos;
}

// Splits the body of a group, from `pos` to its closing '/', into tokens.
std::vector<Token> lex_body(std::string_view text, std::size_t pos, const std::string &group) {
    std::vector<Token> out;
    bool spaced = true;
    while (true) {
        if (pos >= text.size())
            fail(group, "group is not closed by '/'");
        const char c = text[pos];
        if (is_blank(c)) {
            spaced = true;
            ++pos;
        } else if (c == '!') {
            while (pos < text.size() && text[pos] != '\n')
                ++pos;
            spaced = true;
        } else if (c == '/') {
            out.push_back({Token::End, "", spaced});
            return out;
        } else if (c == '&') {
            fail(group, "group is not closed by '/' before the next group");
        } else if (c == ',') {
            out.push_back({Token::Comma, ",", spaced});
            spaced = false;
            ++pos;
        } else if (c == '=') {
            out.push_back({Token::Equals, "=", spaced});
            spaced = false;
            ++pos;
        } else if (c == '\'' || c == '"') {
            std::string s;
            ++pos;
            while (true) {
                if (pos >= text.size() || text[pos] == '\n')
                    fail(group, "quoted text is not closed on its line");
                if (text[pos] == c) {
                    if (pos + 1 < text.size() && text[pos + 1] == c) {
                        s += c;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                s += text[pos++];
            }
            out.push_back({Token::Text, std::move(s), spaced});
            spaced = false;
        } else {
            const std::size_t b = pos;
            while (pos < text.size() && !is_blank(text[pos]) && text[pos] != ',' &&
                   text[pos] != '=' && text[pos] != '/' && text[pos] != '!' && text[pos] != '\'' &&
                   text[pos] != '"' && text[pos] != '&')
                ++pos;
            out.push_back({Token::Word, std::string(text.substr(b, pos - b)), spaced});
            spaced = false;
        }
    }
}

bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Integers and reals are read by the lexer the free-format records use.
bool parse_int(std::string_view s, int &v) {
    long long x = 0;
    if (parse_integer(s, x) != NumberParse::ok || x < std::numeric_limits<int>::min() ||
        x > std::numeric_limits<int>::max())
        return false;
    v = static_cast<int>(x);
    return true;
}

// "nan" and "inf" read as numbers, but no setting means either: taken in,
// one would run on into every value computed from it.
template <class T> bool read_real(std::string_view s, T &v) {
    return parse_real(s, v) == NumberParse::ok && std::isfinite(v);
}

// An optional period, then T or F, then anything (.true., T, .f., false).
bool parse_logical(std::string_view s, bool &v) {
    std::size_t p = 0;
    if (p < s.size() && s[p] == '.')
        ++p;
    if (p >= s.size())
        return false;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
    if (c != 'T' && c != 'F')
        return false;
    for (std::size_t q = p + 1; q < s.size(); ++q)
        if (!std::isalpha(static_cast<unsigned char>(s[q])) && s[q] != '.')
            return false;
    v = c == 'T';
    return true;
}

} // namespace

std::string read_namelist_file(const std::string &path) {
    // A stream opens a directory and reads it as an empty text, which would
    // be reported as a group missing from it.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw NamelistError("cannot read namelist file " + path + ": it is a directory");
    std::ifstream f(path, std::ios::in | std::ios::binary);
    if (!f)
        throw NamelistError("cannot open namelist file " + path);
    std::ostringstream os;
    os << f.rdbuf();
    if (f.bad())
        throw NamelistError("cannot read namelist file " + path);
    return os.str();
}

NamelistGroup::NamelistGroup(std::string_view name) : name_(upper(name)) {}

NamelistGroup &NamelistGroup::bind(std::string_view key, Kind kind, void *target, std::size_t count,
                                   bool array, std::size_t length) {
    bindings_.push_back({upper(key), kind, target, count, array, length});
    return *this;
}

NamelistGroup &NamelistGroup::add(std::string_view key, int &v) {
    return bind(key, Kind::Integer, &v, 1, false);
}
NamelistGroup &NamelistGroup::add(std::string_view key, float &v) {
    return bind(key, Kind::Real4, &v, 1, false);
}
NamelistGroup &NamelistGroup::add(std::string_view key, double &v) {
    return bind(key, Kind::Real8, &v, 1, false);
}
NamelistGroup &NamelistGroup::add(std::string_view key, bool &v) {
    return bind(key, Kind::Logical, &v, 1, false);
}
NamelistGroup &NamelistGroup::add(std::string_view key, std::string &v, std::size_t length) {
    return bind(key, Kind::Text, &v, 1, false, length);
}
NamelistGroup &NamelistGroup::add(std::string_view key, std::span<int> v) {
    return bind(key, Kind::Integer, v.data(), v.size(), true);
}
NamelistGroup &NamelistGroup::add(std::string_view key, std::span<float> v) {
    return bind(key, Kind::Real4, v.data(), v.size(), true);
}
NamelistGroup &NamelistGroup::add(std::string_view key, std::span<double> v) {
    return bind(key, Kind::Real8, v.data(), v.size(), true);
}

const NamelistGroup::Binding *NamelistGroup::find(std::string_view upper_key) const {
    // The last binding of a name wins, as a later declaration would.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->key == upper_key)
            return &*it;
    return nullptr;
}

void NamelistGroup::assign(const Binding &b, std::size_t element, std::string_view value,
                           bool quoted) const {
    const std::string key = b.key;
    if (element >= b.count)
        fail(name_, "too many values for " + key + ": " + std::string(value));
    const bool is_text = b.kind == Kind::Text;
    if (quoted != is_text)
        fail(name_, (is_text ? "text without quotes for " : "quoted text for ") + key + ": " +
                        std::string(value));
    bool ok = true;
    switch (b.kind) {
    case Kind::Integer:
        ok = parse_int(value, static_cast<int *>(b.target)[element]);
        break;
    case Kind::Real4:
        ok = read_real(value, static_cast<float *>(b.target)[element]);
        break;
    case Kind::Real8:
        ok = read_real(value, static_cast<double *>(b.target)[element]);
        break;
    case Kind::Logical:
        ok = parse_logical(value, static_cast<bool *>(b.target)[element]);
        break;
    case Kind::Text:
        *static_cast<std::string *>(b.target) = fit_text(value, b.length);
        break;
    }
    if (!ok)
        fail(name_, "bad value for " + key + ": " + std::string(value));
}

std::vector<std::string> NamelistGroup::read(std::string_view text) const {
    std::vector<std::string> given;
    const std::size_t start = find_group(text, name_);
    if (start == std::string_view::npos)
        fail(name_, "group not found");
    const std::vector<Token> tok = lex_body(text, start, name_);
    // The lexer ends the list with End, so tok[i + 1] exists for every i
    // that is not End.
    auto is_key = [&](std::size_t i) {
        return tok[i].type == Token::Word && tok[i + 1].type == Token::Equals;
    };

    std::size_t i = 0;
    while (tok[i].type != Token::End) {
        if (tok[i].type == Token::Comma) {
            ++i;
            continue;
        }
        if (!is_key(i))
            fail(name_, "expected key = value at " + tok[i].text);

        // Key, or key(element).
        const std::string word = upper(tok[i].text);
        std::string key = word;
        std::size_t first = 0;
        const std::size_t paren = word.find('(');
        if (paren != std::string::npos) {
            key = word.substr(0, paren);
            int sub = 0;
            if (word.back() != ')' ||
                !parse_int(std::string_view(word).substr(paren + 1, word.size() - paren - 2), sub))
                fail(name_, "bad element name " + tok[i].text);
            const Binding *b = find(key);
            if (b && (!b->array || sub < 1 || static_cast<std::size_t>(sub) > b->count))
                fail(name_, "element out of range: " + tok[i].text);
            first = static_cast<std::size_t>(sub - 1);
        }
        const Binding *b = find(key);
        if (!b)
            fail(name_, "unknown key " + key);
        if (std::find(given.begin(), given.end(), key) == given.end())
            given.push_back(key);
        i += 2;

        // Values, up to the next key or the end of the group.
        std::size_t pos = first;
        bool after_value = false;
        while (tok[i].type != Token::End && !is_key(i)) {
            const Token &t = tok[i];
            if (t.type == Token::Equals)
                fail(name_, "misplaced '=' after " + key);
            if (t.type == Token::Comma) {
                if (!after_value)
                    ++pos; // empty value: element unchanged
                after_value = false;
                ++i;
                continue;
            }
            std::size_t repeat = 1;
            std::string_view value = t.text;
            bool quoted = t.type == Token::Text;
            bool null_value = false;
            const std::size_t star = quoted ? std::string::npos : t.text.find('*');
            if (star != std::string::npos && all_digits(std::string_view(t.text).substr(0, star))) {
                const std::string_view count = std::string_view(t.text).substr(0, star);
                long long r = 0;
                if (parse_integer(count, r) != NumberParse::ok || r < 1)
                    fail(name_, "bad repeat count for " + key + ": " + t.text);
                repeat = static_cast<std::size_t>(r);
                value = std::string_view(t.text).substr(star + 1);
                if (value.empty()) {
                    if (tok[i + 1].type == Token::Text && !tok[i + 1].spaced) {
                        ++i;
                        value = tok[i].text;
                        quoted = true;
                    } else {
                        null_value = true;
                    }
                }
            }
            if (!null_value) {
                if (pos + repeat > b->count)
                    fail(name_, "too many values for " + key + ": " + t.text);
                for (std::size_t r = 0; r < repeat; ++r)
                    assign(*b, pos + r, value, quoted);
            }
            pos += repeat;
            after_value = true;
            ++i;
        }
    }
    return given;
}

} // namespace tavren
