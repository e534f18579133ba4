#pragma once
// Small netCDF getters and putters of the extension layers and the
// standalone driver: one global attribute, one whole variable, or the channel
// parameters of the segment file. Each opens the named file, does one thing
// and closes it; none keeps anything between calls. All act on the calling
// process only (the collective land- and routing-grid readers
// get2d_real_lnd_mp, get2d_real_rt_lnd_mp and get_file_dimension0 are in
// model/extension/zorv_ncio.hpp).
//
// Names of files, variables and attributes are used without their trailing
// blanks. A two-dimensional variable is an array (i, j), i fastest: netCDF
// dimensions (j, i). Messages are lines of the calling process's message
// stream.
//
// Failures, by procedure:
//   getattint       file not opened: "Error: failed to open file: " + file,
//                   stop "failed in getAttnInt"; attribute not read: the
//                   value is kept, no message.
//   getfileattreal  file not opened: "failed to open the netcdf file: " +
//                   file, stop "stop in name list check"; attribute not read:
//                   "Read attribute  Error file: " + file, the value is kept.
//   get_1d_*_file   variable not found (also when the file cannot be
//                   opened): "Error:  get_1d_netcdf_real: variable: " + name;
//                   values not read, or more values than the array holds:
//                   "Error: get_1d_netcdf_int: values: " + name; both stop
//                   with an empty message. A shorter variable fills the first
//                   elements; the rest keep their values.
//   get2d_*_file    "get2d_real: failed to open the netcdf file: " + file,
//                   "get2d_real: failed to find the variables: " + name +
//                   " and " + name + "_M in " + file, "get2d_real: failed to
//                   read the variable: " + name + " or " + name + "_M in " +
//                   file (also for a variable that is not a grid of ix x jx);
//                   after each, all ix x jx cells are -9999 and the run goes
//                   on. A failed close only writes "get2d_real: failed to
//                   close the file: " + file; the values stay.
//   outputchannel,  write into an existing file through a copy that replaces
//   out_1d_real     it only when complete (support/output_file.hpp). A
//                   variable the file lacks is skipped with the line
//                   "Warning: <routine>: no variable <name> in <file>, not
//                   written" and the run goes on; any other failure (no file,
//                   fewer values than the variable holds, a failed write)
//                   stops the run naming the file and the variable, and the
//                   file is left as it was.

#include <span>
#include <string>
#include <string_view>

// Global integer attribute.
void getattint(const std::string &file, std::string_view attname, int &value);
// Global real attribute.
void getfileattreal(const std::string &file, std::string_view attname, float &value);

// The whole one-dimensional variable into the first elements of array.
// count: not used (array's size bounds the read).
void get_1d_int_file(const std::string &file, std::string_view name, std::span<int> array,
                     int count);
void get_1d_real_file(const std::string &file, std::string_view name, std::span<float> array,
                      int count);

// The whole variable (name, else name + "_M") into the first ix x jx
// elements of array (which must hold that many: a shorter one stops the run).
void get2d_real_file(std::string_view name, std::span<float> array, int ix, int jx,
                     const std::string &file);
void get2d_int_file(std::string_view name, std::span<int> array, int ix, int jx,
                    const std::string &file);

// Writes CHMann_m, then CHAN_SS_m, then BOTWID_m of an existing file (the
// segment file) from the first values of mann, sideslope and bottomwidth.
// count: not used.
void outputchannel(const std::string &file, std::span<const float> mann,
                   std::span<const float> bottomwidth, std::span<const float> sideslope, int count);

// Writes the whole real variable of an existing file from the first values
// of array. count: not used.
void out_1d_real(const std::string &file, std::string_view name, std::span<const float> array,
                 int count);
