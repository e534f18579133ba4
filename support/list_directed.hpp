#pragma once
// Free-format records as the tools write them, field for field:
// - a 4-byte integer fills a right-justified field of 12 characters;
// - a 4-byte real fills 15 characters with 7 significant digits: fixed-point,
//   right-justified in 11 characters and followed by four blanks, when its
//   magnitude rounded to 7 digits is at least 0.1 and below 10000000;
//   otherwise (zero included) exponent form, one digit before the point,
//   seven after it and a two-digit exponent ("  5.0000000E-02");
// - a record whose first item is text begins with one blank; adjacent texts
//   are joined with nothing between them; a text that follows a number is
//   preceded by one blank; a number follows whatever came before directly
//   (its field brings its own blanks).
//
//   ListRecord r;
//   r << 40.5f << "," << -105.25f << "," << 3;
//   r.str()  ==  "   40.50000     ,  -105.2500     ,           3"

#include <string>
#include <string_view>

namespace tavren {

std::string list_int(long long value);
std::string list_real(float value);

class ListRecord {
  public:
    ListRecord &operator<<(int value) { return number(list_int(value)); }
    ListRecord &operator<<(long long value) { return number(list_int(value)); }
    ListRecord &operator<<(float value) { return number(list_real(value)); }
    ListRecord &operator<<(std::string_view text);
    ListRecord &operator<<(const char *text) { return *this << std::string_view(text); }
    ListRecord &operator<<(const std::string &text) { return *this << std::string_view(text); }

    const std::string &str() const { return line_; }

  private:
    enum class Last { none, text, number };
    ListRecord &number(const std::string &field);
    std::string line_;
    Last last_ = Last::none;
};

} // namespace tavren
