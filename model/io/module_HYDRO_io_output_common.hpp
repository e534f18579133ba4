#pragma once
// module_HYDRO_io, output half: the conventions every gridded and station
// output writer shares (file names, time units, the declared missing value,
// the stop after a failed write).

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavren {
class NcError;
class NcFile;
class NcOutputFile;
} // namespace tavren

namespace module_HYDRO_io {

// ---- conventions shared by the output writers ----

// Declared missing value of the outputs; the writers never store it.
inline constexpr float output_missing_value = -9.0e15f;

// YYYYMMDDhhmm from characters 1-4, 6-7, 9-10, 12-13, 15-16 of a 19-character
// date, then the suffix (".LSMOUT_DOMAIN", ...), then the grid digit ('*'
// for a grid number outside 0..9). Defined with the groundwater writers.
std::string output_file_name(std::string_view date, std::string_view suffix, int igrid);

// "seconds since YYYY-MM-DD hh:mm UTC" of a 19-character date (34 characters).
std::string output_time_units(std::string_view date);

// Seconds of output time out_counts (1 for the first) after the start date:
// int((out_counts - 1) * (60 * out_dt)) for the output interval out_dt in
// minutes (OUT_DT), the interval 60 * out_dt a 4-byte real, the product
// exact (8-byte reals), truncated toward zero. The output schedule puts
// output time n at startdate + 60 * OUT_DT * (n - 1), so this is the model
// time of the record, and (out_counts - 1) * DT whenever the output interval
// is one model step DT. Defined with the groundwater writers.
int output_time_value(int out_counts, float out_dt);

// The negative-depth report of the surface head, a diagnostic that changes
// nothing: one message line "check negative sfc, v, i,j" with the value, i,
// j and the label (trailing blanks cut) for every negative value of a
// routing-grid block v (leading dimension nx) in columns i0..i1 and rows
// j0..j1. Used by the overland routing and both routing-grid writers.
// Defined with the routing-grid writer.
void report_negative_depths(std::span<const float> v, int nx, int i0, int i1, int j0, int j1,
                            std::string_view label);

// The date without trailing blanks, fitted to 19 characters first.
std::string output_date19(std::string_view date);

// The global text attributes geospatial_lat_max/_min and
// geospatial_lon_max/_min of the station outputs (the whole globe).
void put_text_attributes_geospatial(tavren::NcFile &f);

// Set by the driver (on every process) around the outputs of a restarted
// run's start time: an output file of that time that exists was written by
// the run that wrote the restart, with the maxima of the interval before it
// and the lake inflow, which the restarted run does not have; it is left as
// it is. A file that is missing is written as at any other output time.
extern bool keep_start_outputs;

// On the process that writes target: true when keep_start_outputs is set
// and target exists; the writer then leaves it (one message line says so)
// and writes nothing for this output time, its other work (gathers, maxima
// started again) unchanged. A writer that puts records_per_file output
// times into a file (its SPLIT_OUTPUT_COUNT; 0: the whole run) keeps only a
// file of one time: a file of several holds the earlier run's later times
// too, and the restarted run, whose counter starts at its start time, would
// write those times again into a file of its own beside it. It replaces such
// a file, as at any other output time, and its files split as an unbroken
// run's where the restart falls on a file's first time.
bool keep_existing_output(const std::string &target, int records_per_file = 1);

// The writers' files written behind (the gridded and channel outputs of the
// program, tavren::write_behind): stops the run, naming the file, when one
// of them failed since the last call; with wait, first waits until every
// queued write is done (before anything reads the files or the run ends).
void settle_outputs(bool wait);

// Ends the run after a failed netCDF call on a file being written: the
// message names the routine, the file and the variable (or attribute).
[[noreturn]] void output_write_failed(std::string_view routine, const std::string &target,
                                      const tavren::NcError &e);

// The same for the file being written through out: the file is dropped
// first (its temporary removed), since the stop ends the process without
// unwinding.
[[noreturn]] void output_write_failed(std::string_view routine,
                                      std::unique_ptr<tavren::NcOutputFile> &out,
                                      const tavren::NcError &e);

// Creates target for writing. If that fails, prints problem and the netCDF
// message, then ends the run with stop_message.
std::unique_ptr<tavren::NcOutputFile> create_output_file(const std::string &target,
                                                         std::string_view problem,
                                                         std::string_view stop_message);

// Creates target for writing into out. Returns 0, or after printing the
// netCDF message its status (1 if it carries none). Local to the calling
// process: the caller shares the status so that every process stops together.
// io_block: see tavren::NcFile::create.
int try_create_output_file(const std::string &target, std::unique_ptr<tavren::NcOutputFile> &out,
                           std::size_t io_block = 0);

} // namespace module_HYDRO_io
