/*
 * Reads station lists and netCDF variables for tools that cannot go on without them. The netCDF
 * functions share one pattern: open the file or stop, look the variable or dimension up or stop,
 * read, then close. Names are stripped of trailing blanks before use, and library exceptions are
 * turned into a call of fail, so callers need no error handling of their own. Stations go the
 * other way as well: procesobsfile gathers them in a vector and write_stations passes that to a
 * Kml.
 */
#include "tools/common/export_readers.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common::export_io {

namespace {

using tavren::NcError;
using tavren::NcFile;

void say(const std::string &text) {
    std::cout << ' ' << text << '\n';
}

// Blank-padded names are accepted for files, variables, dimensions and attributes alike; blanks in
// front are kept and count as part of the name.
std::string name_of(std::string_view s) {
    return std::string(tavren::trim_trailing(s));
}

// Opens file, or prints open_line + file and stops with stop.
NcFile open_or_stop(const std::string &file, const std::string &open_line,
                    const std::string &stop) {
    auto f = NcFile::try_open(name_of(file));
    if (!f) {
        say(open_line + name_of(file));
        // The line above goes to standard output: the stop names the file too.
        fail(stop + " '" + name_of(file) + "'");
    }
    // The dereferenced optional is an lvalue, so without the move this would ask for a copy of the
    // open file.
    return std::move(*f);
}

// Two lines on standard output say which file and variable were meant; the stop text passed in
// then ends the tool.
void missing_variable(const std::string &file, std::string_view var, const std::string &stop) {
    say("Read Variable Error file: " + name_of(file));
    say("Read Error: could not find " + name_of(var));
    fail(stop);
}

// Shared body of get1d_int and get1d_real; the three texts are what differs between them besides
// the type. Absence of the variable is tested before the read, so that it gets its own message and
// the catch below is left with real read failures.
template <class T>
std::vector<T> read_1d(const std::string &file, std::string_view var, const std::string &open_line,
                       const std::string &open_stop, const std::string &var_stop) {
    NcFile f = open_or_stop(file, open_line, open_stop);
    const std::string v = name_of(var);
    if (!f.has_var(v))
        missing_variable(file, var, var_stop);
    try {
        // The file decides the length: the vector is sized from the variable before the read fills
        // it.
        std::vector<T> out(f.inq_var(v).size());
        f.get_var(v, out);
        f.close();
        return out;
    } catch (const NcError &e) {
        fail(std::string("failed to read variable ") + v + " of " + name_of(file) + ": " +
             e.what());
    }
}

} // namespace

std::vector<Station> procesobsfile(std::string_view obs_file) {
    const std::string name = name_of(obs_file);
    std::vector<Station> stations;
    std::error_code ec;
    // With the error code argument a path that cannot be examined counts as not regular instead of
    // throwing.
    if (name.empty() || !std::filesystem::is_regular_file(name, ec)) {
        // Either way the list gives no station; a directory is not "missing".
        if (!name.empty() && std::filesystem::exists(name, ec))
            say("obsFile is not a regular file: " + name);
        else
            say("obsFile does not exist. " + name);
        return stations;
    }
    std::ifstream in(name);
    if (!in)
        fail("cannot open the observation file " + name);
    tavren::FreeFormatReader r(in, name);
    for (;;) {
        // A new Station each round keeps values of the previous one out of a record that is read
        // only in part.
        Station s;
        try {
            // Asking first separates a list that ends cleanly from one that ends inside a station;
            // both return what has been gathered so far.
            if (!r.more_records())
                return stations;
            r.read(s.lat, s.lon, s.id, s.value, s.ii, s.jj);
        } catch (const tavren::TextReadError &e) {
            if (e.kind() == tavren::TextReadError::Kind::end_of_file)
                return stations; // a station cut off by the end of the file
            fail("input error in the observation file " + name + ": " + e.what());
        }
        // A text such as NaN can read as a real without an error, so the coordinates need this
        // test of their own before they reach a placemark.
        if (!std::isfinite(s.lat) || !std::isfinite(s.lon))
            fail("input error in the observation file " + name + " at line " +
                 std::to_string(r.line_number()) + ": the station's latitude or longitude (" +
                 std::to_string(s.lat) + ", " + std::to_string(s.lon) + ") is not a finite number");
        // The cut counts bytes, so a multi-byte character across the limit is split; xml_text
        // later turns such leftover bytes into question marks.
        if (s.id.size() > 80)
            s.id.resize(80);
        stations.push_back(std::move(s));
    }
}

void write_stations(Kml &kml, const std::vector<Station> &stations) {
    for (const auto &s : stations)
        kml.outputred(s.lat, s.lon, s.value, s.id, s.ii, s.jj);
}

// Unlike the variable readers this looks up a dimension, and its length is narrowed to int for the
// caller.
int get_file_dimension(const std::string &file, std::string_view dim) {
    NcFile f = open_or_stop(file, "file= ", "In get_file_dimension() - Problem opening file");
    const auto len = f.inq_dimlen(name_of(dim));
    if (!len)
        fail("In get_file_dimension() - nf_inq_dimid: " + name_of(dim) + " in " + name_of(file));
    f.close();
    return static_cast<int>(*len);
}

std::vector<int> get1d_int(const std::string &file, std::string_view var) {
    return read_1d<int>(file, var, "FATAL ERROR: Failed to open the netcdf file: ",
                        "In get1d_int() -  Failed to open the netcdf file",
                        "In get1d_int() - failed to read netcdf variable name.");
}

std::vector<float> get1d_real(const std::string &file, std::string_view var) {
    return read_1d<float>(file, var, "failed to open the netcdf file: ",
                          "In get1d_real8() - failed to open the netcdf file.",
                          "In get1d_real8() - failed to read netcdf varialbe name. ");
}

// The caller sets value to its default before the call, since an absent or empty attribute leaves
// it alone. An absent variable, in contrast, ends the tool.
void getvarattreal(const std::string &file, std::string_view var, std::string_view att,
                   float &value) {
    NcFile f = open_or_stop(file, "failed to open the netcdf file: ",
                            "In get1d_real8() - failed to open the netcdf file.");
    const std::string v = name_of(var);
    if (!f.has_var(v))
        missing_variable(file, var, "In get1d_real8() - failed to read netcdf varialbe name. ");
    try {
        // Of an attribute with several elements the first is taken.
        if (const auto a = f.get_att<float>(v, name_of(att)); a && !a->empty())
            value = a->front();
    } catch (const NcError &e) {
        // A text attribute of that name holds no number: taking the value
        // as it was would apply no factor where the file asks for one.
        fail("the attribute " + name_of(att) + " of " + v + " in " + name_of(file) +
             " holds no 4-byte real number: " + e.what());
    }
    f.close();
}

std::vector<char> fill_marks(const std::string &file, std::string_view var,
                             std::span<const float> values) {
    // NaN serves as the sign for "no attribute", because getvarattreal leaves it in place then. A
    // _FillValue that is itself NaN ends up the same way and marks nothing.
    float fill = std::numeric_limits<float>::quiet_NaN();
    getvarattreal(file, var, "_FillValue", fill);
    std::vector<char> marks(values.size(), 0);
    if (!std::isnan(fill))
        for (std::size_t k = 0; k < values.size(); ++k)
            marks[k] = values[k] == fill ? 1 : 0;
    return marks;
}

void require_finite(const std::string &file, std::string_view var, std::span<const float> values) {
    // Stops at the first bad element; index 0 is reported as element 1.
    for (std::size_t k = 0; k < values.size(); ++k)
        if (!std::isfinite(values[k]))
            fail("variable " + name_of(var) + " of " + name_of(file) + ": element " +
                 std::to_string(k + 1) + " is " + std::to_string(values[k]) +
                 ", not a finite number");
}

void require_finite_var(const std::string &file, std::string_view var) {
    const std::string v = name_of(var);
    try {
        const NcFile f = NcFile::open(name_of(file));
        // Double holds 4-byte integers and reals exactly, so one buffer type serves numeric
        // variables of either kind without making a finite value infinite.
        std::vector<double> values(f.inq_var(v).size());
        if (!values.empty())
            f.get_var(v, values);
        f.require_finite(v, values);
    } catch (const NcError &e) {
        fail(e.what());
    }
}

void get2d_int(const std::string &file, std::string_view var, std::span<int> grid) {
    NcFile f = open_or_stop(file, "FATAL ERROR: Failed to open the netcdf file: ",
                            "In get2d_int() -  Failed to open the netcdf file");
    const std::string v = name_of(var);
    if (!f.has_var(v))
        missing_variable(file, var, "In get2d_int() - failed to read netcdf variable name.");
    try {
        // The grid belongs to the caller and has a fixed size, so the count is compared before the
        // read writes into it.
        f.require_count(v, grid.size());
        f.get_var(v, grid);
    } catch (const NcError &e) {
        fail(std::string("failed to read variable ") + v + " of " + name_of(file) + ": " +
             e.what());
    }
    f.close();
}

} // namespace tools_common::export_io
