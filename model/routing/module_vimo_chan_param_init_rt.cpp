#include "model/routing/module_vimo_chan_param_init_rt.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"

namespace module_vimo_chan_param_init_rt {

namespace {

constexpr const char *table_name = "CHANPARM.TBL";

// Values of the row of one stream order: label, Bw, HLINK, ChSSlp, MannN.
constexpr std::size_t row_values = 5;

[[noreturn]] void table_error(const std::string &what) {
    hydro_stop(std::string(table_name) + ": " + what);
}

// Free-format records of a text file: values separated by blanks or commas,
// a record short of values continuing on the next line, the rest of the last
// line read ignored. Two commas in a row give a null value (the target keeps
// its value), "r*v" repeats v r times, "r*" gives r null values, and a slash
// ends the record with every remaining value null.
class FreeFormatReader {
  public:
    struct Value {
        std::string text;
        bool quoted = false; // a quoted text never reads as a number
    };
    using Item = std::optional<Value>;

    explicit FreeFormatReader(std::istream &in) : in_(in) {}

    int line_number() const { return line_; }

    // Next line as text; false at the end of the file.
    bool read_line(std::string &line) {
        if (!std::getline(in_, line)) {
            if (in_.bad()) table_error("read error after line " + std::to_string(line_));
            return false;
        }
        ++line_;
        return true;
    }

    // The next count values, starting on a new line; false when the file ends first.
    bool read_items(std::vector<Item> &items, std::size_t count) {
        items.clear();
        bool after_comma = true; // a leading comma stands for a null value
        std::string line;
        while (items.size() < count) {
            if (!read_line(line)) return false;
            std::size_t p = 0;
            const std::size_t e = line.size();
            while (p < e && items.size() < count) {
                const char c = line[p];
                if (is_blank(c)) {
                    ++p;
                } else if (c == ',') {
                    if (after_comma) items.emplace_back(std::nullopt);
                    after_comma = true;
                    ++p;
                } else if (c == '/') {
                    items.resize(count, std::nullopt);
                } else if (c == '\'' || c == '"') {
                    items.emplace_back(Value{quoted(line, p), true});
                    after_comma = false;
                } else {
                    const std::size_t start = p;
                    while (p < e && !is_blank(line[p]) && line[p] != ',' && line[p] != '/') ++p;
                    add_value(items, count, std::string_view(line).substr(start, p - start));
                    after_comma = false;
                }
            }
        }
        return true;
    }

  private:
    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

    // A quoted text starting at p (a doubled quote stands for one); p moves past it.
    static std::string quoted(const std::string &line, std::size_t &p) {
        const char q = line[p++];
        std::string text;
        while (p < line.size()) {
            if (line[p] == q) {
                if (p + 1 < line.size() && line[p + 1] == q) {
                    text += q;
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            text += line[p++];
        }
        return text;
    }

    // One value, or a repeat "r*v" / "r*" of it.
    static void add_value(std::vector<Item> &items, std::size_t count, std::string_view tok) {
        const std::size_t star = tok.find('*');
        if (star != std::string_view::npos && star > 0) {
            int repeat = 0;
            const auto [ptr, ec] = std::from_chars(tok.data(), tok.data() + star, repeat);
            if (ec == std::errc() && ptr == tok.data() + star && repeat > 0) {
                const std::string_view v = tok.substr(star + 1);
                for (int k = 0; k < repeat && items.size() < count; ++k) {
                    if (v.empty())
                        items.emplace_back(std::nullopt);
                    else
                        items.emplace_back(Value{std::string(v)});
                }
                return;
            }
        }
        items.emplace_back(Value{std::string(tok)});
    }

    std::istream &in_;
    int line_ = 0;
};

std::string_view without_plus(std::string_view s) {
    return (!s.empty() && s.front() == '+') ? s.substr(1) : s;
}

[[noreturn]] void bad_value(const std::string &text, int line) {
    table_error("bad value '" + text + "' on line " + std::to_string(line));
}

// Stores an integer item in v; a null item leaves v unchanged.
void take_int(const FreeFormatReader::Item &item, int &v, int line) {
    if (!item) return;
    if (item->quoted) bad_value(item->text, line);
    const std::string_view s = without_plus(item->text);
    int x = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) bad_value(item->text, line);
    v = x;
}

// Stores a real item in v; a null item leaves v unchanged. Exponents may be
// written with D as well as E.
void take_real(const FreeFormatReader::Item &item, float &v, int line) {
    if (!item) return;
    if (item->quoted) bad_value(item->text, line);
    std::string s(without_plus(item->text));
    for (char &c : s)
        if (c == 'd' || c == 'D') c = 'e';
    float x = 0.0f;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) bad_value(item->text, line);
    v = x;
}

void check_size(std::span<float> a) {
    if (a.size() < static_cast<std::size_t>(max_stream_orders))
        hydro_stop("The channel parameter arrays hold fewer than 50 stream orders.");
}

} // namespace

void chan_parm_init(std::span<float> botwid, std::span<float> hlink_init,
                    std::span<float> chan_ss, std::span<float> chmann) {
    check_size(botwid);
    check_size(hlink_init);
    check_size(chan_ss);
    check_size(chmann);

    std::ifstream file(table_name);
    if (!file) table_error("cannot open the channel parameter table");
    FreeFormatReader reader(file);

    std::string line;
    if (!reader.read_line(line)) return; // the file ends before the label line
    if (!reader.read_line(line)) return;
    // Only the first 11 columns of the label line are read, case-sensitively.
    if (line.size() < 11 || line.compare(0, 11, "StreamOrder") != 0) return;

    std::vector<FreeFormatReader::Item> items;
    if (!reader.read_items(items, 2)) table_error("the file ends before the row count");
    int nrows = 0;
    int unused = 0;
    take_int(items[0], nrows, reader.line_number());
    take_int(items[1], unused, reader.line_number());
    if (nrows <= 0) return;
    if (nrows > max_stream_orders)
        table_error(std::to_string(nrows) + " stream orders exceed the " +
                    std::to_string(max_stream_orders) + " the parameter arrays hold");

    for (int i = 0; i < nrows; ++i) {
        if (!reader.read_items(items, row_values))
            table_error("the file ends before row " + std::to_string(i + 1) + " of " +
                        std::to_string(nrows));
        const int ln = reader.line_number();
        const auto k = static_cast<std::size_t>(i);
        int label = 0; // read for its form only: row i is stream order i
        take_int(items[0], label, ln);
        take_real(items[1], botwid[k], ln);
        take_real(items[2], hlink_init[k], ln);
        take_real(items[3], chan_ss[k], ln);
        take_real(items[4], chmann[k], ln);
    }
}

void mpp_chan_parm_init(std::span<float> botwid, std::span<float> hlink_init,
                        std::span<float> chan_ss, std::span<float> chmann) {
    using namespace module_mpp_land;
    check_size(botwid);
    check_size(hlink_init);
    check_size(chan_ss);
    check_size(chmann);

    // Only the I/O process touches the file; a failure there stops every process.
    if (my_id == io_id) chan_parm_init(botwid, hlink_init, chan_ss, chmann);

    // Every process reaches these broadcasts: no branch above encloses them.
    mpp_land_bcast_real(max_stream_orders, botwid);
    mpp_land_bcast_real(max_stream_orders, hlink_init);
    mpp_land_bcast_real(max_stream_orders, chan_ss);
    mpp_land_bcast_real(max_stream_orders, chmann);
}

} // namespace module_vimo_chan_param_init_rt
