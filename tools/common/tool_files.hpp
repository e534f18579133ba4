#pragma once
// What the calibration tools share around their files: existence tests, the
// segment file's gauge count, index checks, and free-format text records.

#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "support/messages.hpp"

namespace tools_common {

bool file_exists(const std::string &path);

// Opens a text input for reading. A directory of that name (which a stream
// would open and read as an empty text) or a file that cannot be opened ends
// the tool naming it; what says what the text is ("the observation text").
std::ifstream open_text(const std::string &path, std::string_view what);

// The global attribute obs_num of the segment file (the number of gauges in
// obsList). A file that cannot be opened ends the tool with
// "Error: failed to open seg_info.nc. "; a missing attribute, or one below 0
// or above n, ends it naming the attribute.
int read_obs_num(const std::string &file, int n);

// Every value of var above 0 must be a node index of at most n; the first
// that is not ends the tool naming the file, the variable and the entry.
void check_node_indices(std::span<const int> values, int n, std::string_view var,
                        const std::string &file);

// How a value that is not finite is named in a message: "nan", "inf", "-inf".
std::string not_finite_text(float v);

// A NaN or infinity read into a tool's state would be averaged or bisected
// into its results and written back: values read from file must be finite,
// or the tool ends naming the file, the variable and the element (nx > 0: a
// grid nx cells wide, the cell named as (column, row)), before any file is
// written.
void require_finite(std::span<const float> values, std::string_view var, const std::string &file,
                    int nx = 0);

// One free-format record as the tools write it to their texts: one leading
// blank, then the items separated by blanks.
template <class... Items> std::string free_line(const Items &...items) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a chain
    // of operator+ that starts from a literal.
    std::string line(" ");
    line += tavren::record(items...);
    line += '\n';
    return line;
}

} // namespace tools_common
