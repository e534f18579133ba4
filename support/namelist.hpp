#pragma once
// Reader of namelist files.
//
// A namelist file holds named groups:
//
//   &HYDRO_NLIST            ! a comment runs to the end of the line
//    DT = 3600.0, IGRID = 1
//    RESTART_FILE = 'HYDRO_RST.2015-06-01_00:00_DOMAIN1'
//    GWSPINUP = .false.
//    ZSOIL8 = -0.1, -0.4, 2*-1.0     ! repeat count: two values -1.0
//    ZSOIL8(5) = -2.0               ! from element 5 on
//   /
//
// The caller binds each key of a group to a variable and reads the group by
// name from the file's text; groups can be read in any order, and other
// groups in the file are skipped. Group and key names are compared without
// regard to case. Settings are separated by commas, blanks or line ends.
//
// Values:
//   integer   -12, +3                      (no decimal point)
//   real      1, 1.5, .5, 1.0e-3, 1.d0, 2.5D+2, 1.0+3 (numbers.hpp: the lexer
//             the free-format records use)
//   logical   .true., .false., T, F, .t., true (a period, T or F, then anything)
//   text      'quoted' or "quoted"; a doubled quote stands for one quote;
//             the value is padded with blanks or cut to the variable's length
//   arrays    a list of values filling elements 1, 2, ... (or from the
//             element named by KEY(i)); r*v is r copies of v; an empty value
//             between two commas, or r* alone, leaves elements unchanged;
//             elements not reached keep their values.
// A key given twice takes the later value. Keys the file omits keep the
// values the variables had before the read.
//
// Errors: read() throws NamelistError when the group is missing or not closed
// by '/', when it names a key that was not bound, or when a value does not
// fit its key (bad number, wrong type, text without quotes, too many values).
// Variables assigned before the error keep their new values, as they would
// with any namelist read that stops part-way. The caller turns the error into
// its own message; what() describes the fault for diagnostics.
//
// The bound variables must outlive the NamelistGroup.

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

struct NamelistError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole text of a namelist file; throws NamelistError when the file
// cannot be opened or read.
std::string read_namelist_file(const std::string &path);

class NamelistGroup {
  public:
    explicit NamelistGroup(std::string_view name);

    // Binds a key to a variable. Each call returns the group, so bindings chain.
    NamelistGroup &add(std::string_view key, int &v);
    NamelistGroup &add(std::string_view key, float &v);
    NamelistGroup &add(std::string_view key, double &v);
    NamelistGroup &add(std::string_view key, bool &v);
    // A fixed-length text field of `length` characters.
    NamelistGroup &add(std::string_view key, std::string &v, std::size_t length);
    // Arrays: element KEY(1) is v[0].
    NamelistGroup &add(std::string_view key, std::span<int> v);
    NamelistGroup &add(std::string_view key, std::span<float> v);
    NamelistGroup &add(std::string_view key, std::span<double> v);

    // Reads the first group of this name in the text (see above for errors).
    // Returns the keys the group gives (upper case, each once, in the order
    // met), so that a caller can tell a key the file omits from one it sets
    // to the value the variable already had.
    std::vector<std::string> read(std::string_view text) const;

    const std::string &name() const { return name_; }

  private:
    enum class Kind { Integer, Real4, Real8, Logical, Text };
    struct Binding {
        std::string key; // upper case
        Kind kind;
        void *target;
        std::size_t count; // elements (1 for a scalar)
        bool array;
        std::size_t length; // text length
    };
    NamelistGroup &bind(std::string_view key, Kind kind, void *target, std::size_t count,
                        bool array, std::size_t length = 0);
    const Binding *find(std::string_view upper_key) const;
    void assign(const Binding &b, std::size_t element, std::string_view value, bool quoted) const;

    std::string name_; // upper case
    std::vector<Binding> bindings_;
};

} // namespace tavren
