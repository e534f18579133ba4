#pragma once
// Readers of the export and nesting tools: the observation (station) list
// turned into red placemarks, a dimension query, whole one-dimensional
// variables, a real attribute and a whole integer grid.
//
// Each opens its file read-only, does its one job and closes it. A failure
// prints its free-format line(s) on standard output and ends the tool with
// its stop text on standard error (exit status kExitFailure). The
// one-dimensional readers return the whole variable; its length is the
// caller's to check against what it expects.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/kml.hpp"

namespace tools_common::export_io {

// One station of an observation list.
struct Station {
    float lat = 0, lon = 0;
    std::string id; // at most 80 characters
    int value = 0, ii = 0, jj = 0;
};

// Six free-format values per station (latitude, longitude, identifier, value,
// ii, jj; a station may run over several lines, the rest of its last line is
// dropped), identifier cut to 80 characters. An absent (or blank) name prints
// "obsFile does not exist. " and the name and gives no station; a station cut
// off by the end of the file is left out; a value that does not read as its
// type, or a latitude or longitude that is not a finite number, ends the tool
// naming the file (and the line). Read whole before any output is opened.
std::vector<Station> procesobsfile(std::string_view obs_file);

// One red placemark per station, in list order.
void write_stations(Kml &kml, const std::vector<Station> &stations);

int get_file_dimension(const std::string &file, std::string_view dim);
std::vector<int> get1d_int(const std::string &file, std::string_view var);
std::vector<float> get1d_real(const std::string &file, std::string_view var);
// A missing attribute leaves value unchanged; one that holds no number (text)
// ends the tool naming file, variable and attribute.
void getvarattreal(const std::string &file, std::string_view var, std::string_view att,
                   float &value);
// Stops the tool, naming the file, the variable and the element, when the
// numeric variable holds a NaN or an infinity (fill values are finite and
// pass). The variable is read whole again, in file order, so that the
// element named is the file's.
void require_finite_var(const std::string &file, std::string_view var);

// Stops the tool, naming the file, the variable and the element (1-based),
// when values (a one-dimensional variable as read) hold a NaN or an infinity.
void require_finite(const std::string &file, std::string_view var, std::span<const float> values);

// Which of values (the variable var as read, before any scaling) equal the
// variable's _FillValue: records the writer left unwritten, not flows. All
// false when the variable has no _FillValue.
std::vector<char> fill_marks(const std::string &file, std::string_view var,
                             std::span<const float> values);

// The whole integer variable into grid (file order, no row reversal); its
// size must be grid.size().
void get2d_int(const std::string &file, std::string_view var, std::span<int> grid);

} // namespace tools_common::export_io
