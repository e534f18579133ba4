#pragma once
// Free-format text records: the tables, text grids and lists the model reads,
// and the records it writes.
//
// Reading follows list-directed input:
// - values are separated by blanks, commas or line ends; a comma with blanks
//   around it is one separator, and two commas with nothing but blanks between
//   them (or a comma before the first value of a record) give a null value;
// - text values may stand in quotes, '...' or "..." (a doubled quote inside is
//   one quote character, and quoted text may run over line ends); unquoted text
//   runs up to the next blank, comma or slash;
// - r*v stands for r copies of v, r* for r null values;
// - a "/" ends the record early;
// - a null value, and every item after a "/", keeps the value it had.
// A record begins on a new line and takes as many lines as its items need
// (lines holding no value are passed over); what follows its last value on
// its last line is dropped.
//
//   FreeFormatReader r(file, "CHANPARM.TBL");
//   r.skip_record();                          // header line
//   r.read(nrows, unused);                    // a record of two values
//   r.read(std::span<float>(row));            // a record of row.size() values
//
// A value that does not fit its item, and the end of the stream before an item
// had its turn, throw TextReadError; the caller turns it into its own message.
//
// Writing: one record per line, its items in order separated by blanks (reals
// in their shortest round-trip form, text as it stands, unquoted).
//
// Fixed-column fields of formatted records (tables whose columns have set
// widths) are read by fixed_int and fixed_real.

#include "support/messages.hpp"

#include <istream>
#include <ostream>
#include <ranges>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavren {

class TextReadError : public std::runtime_error {
  public:
    enum class Kind { end_of_file, bad_value };
    TextReadError(Kind kind, const std::string &what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The types a free-format value can be read into.
template <class T>
inline constexpr bool is_text_value_v =
    std::is_same_v<T, int> || std::is_same_v<T, long long> || std::is_same_v<T, float> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::string>;

// What the next item of a record received.
enum class Field {
    value,        // a value was stored
    null,         // a null value: the item kept its value
    end_of_record // the record ended with "/": the item kept its value
};

class FreeFormatReader {
  public:
    // source names the stream in error messages (a file name, as a rule).
    explicit FreeFormatReader(std::istream &in, std::string source = "");

    // Reads one record into the items in order. An item is an int, long long,
    // float, double or std::string, or a contiguous range of one of them
    // (std::span, std::vector, tavren::Array), each element an item. Returns
    // false when a "/" ended the record before every item had a value. Without
    // items it skips one line.
    template <class... Items> bool read(Items &&...items);

    // Skips one line, as a record without items does.
    void skip_record();

    // The next line as it stands, without its line end (a record read as
    // plain text, for fixed-column layouts and headers).
    std::string read_line();

    // Value by value: the next item of the current record, which begins at the
    // next line with the first call after end_record and continues onto
    // following lines as needed.
    template <class T> Field next(T &item);

    // Ends the current record: the rest of its last line is dropped, repeats
    // not yet taken are forgotten, and the next value starts on a new line.
    void end_record();

    // True when no text is left: the current line is used up and the stream
    // holds no further line.
    bool at_end();

    // True when a further record follows: the lines after the current record
    // hold something besides blanks. Blank lines are passed over, and the next
    // record (or read_line, or skip_record) starts on the first line that is
    // not blank. False when only blank lines, or none, are left. Tables whose
    // length is their number of records count them with it:
    //   while (r.more_records()) { r.read(...); ++n; }
    bool more_records();

    // Number of lines read so far (the line of the last value, as a rule).
    long line_number() const { return line_no_; }
    const std::string &source() const { return source_; }

  private:
    struct Token {
        Field kind;
        std::string_view text;
        bool quoted = false;
    };

    template <class Item> bool read_item(Item &item);
    Token next_token();
    Token parse_constant();
    bool fetch_line();
    [[noreturn]] void fail(TextReadError::Kind kind, const std::string &what) const;

    std::istream &in_;
    std::string source_;
    std::string line_;
    std::size_t pos_ = 0;
    bool have_line_ = false;
    bool pending_ = false; // line_ is the next record's first line, not yet begun
    long line_no_ = 0;

    // State of the record being read.
    bool after_comma_ = true; // a comma now gives a null value
    bool ended_ = false;      // a "/" was met
    long long repeat_left_ = 0;
    bool repeat_null_ = false;
    bool repeat_quoted_ = false;
    std::string repeat_text_;
    std::string quoted_;
};

template <class Item> bool FreeFormatReader::read_item(Item &item) {
    using T = std::remove_cvref_t<Item>;
    if constexpr (is_text_value_v<T>) {
        return next(item) != Field::end_of_record;
    } else {
        static_assert(std::ranges::contiguous_range<T> &&
                          is_text_value_v<std::ranges::range_value_t<T>>,
                      "free-format items are int, long long, float, double, std::string or "
                      "contiguous ranges of them");
        bool complete = true;
        for (auto &e : item)
            complete = (next(e) != Field::end_of_record) && complete;
        return complete;
    }
}

template <class... Items> bool FreeFormatReader::read(Items &&...items) {
    if constexpr (sizeof...(Items) == 0) {
        skip_record();
        return true;
    } else {
        end_record();
        bool complete = true;
        try {
            ((complete = read_item(items) && complete), ...);
        } catch (...) {
            // Leave the reader at a line boundary whatever happened.
            end_record();
            throw;
        }
        end_record();
        return complete;
    }
}

// Writes records of free-format text, one per line.
class FreeFormatWriter {
  public:
    explicit FreeFormatWriter(std::ostream &out) : out_(out) {}

    // One record: the items in order, separated by blanks. An item is a number,
    // a text or a range of numbers or texts (each element an item).
    template <class... Items> void write(const Items &...items) {
        [[maybe_unused]] bool first = true;
        (put(items, first), ...);
        out_ << '\n';
    }

  private:
    template <class Item> void put(const Item &item, bool &first) {
        if constexpr (std::ranges::range<Item> &&
                      !std::is_convertible_v<const Item &, std::string_view>) {
            for (const auto &e : item)
                put(e, first);
        } else {
            if (!first)
                out_ << ' ';
            put_item(out_, item);
            first = false;
        }
    }

    std::ostream &out_;
};

// Fields of fixed-column records. A field is columns first .. first+width-1
// (counted from 1) of the line; columns beyond the end of the line read as
// blanks, blanks inside a field are ignored and an all-blank field is 0. A
// field that is not a number throws TextReadError.
int fixed_int(std::string_view line, int first, int width);

// A real field (T float or double) with `decimals` implied decimals: a field
// written without a decimal point has its last `decimals` digits after the
// point ("12345" with 4 decimals is 1.2345); one with a point is read as
// written. An exponent (E, D or a bare sign) may follow.
template <class T> T fixed_real(std::string_view line, int first, int width, int decimals);

} // namespace tavren
