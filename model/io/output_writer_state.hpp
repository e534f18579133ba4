#pragma once
// What each output writer keeps between calls on the I/O process (the open
// file and its record counter), and the definitions the gridded writers
// share. Internal to the output writers of model/io.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace module_HYDRO_io {
struct Georeference;
} // namespace module_HYDRO_io

// Kept apart from the module's procedures: these are the writers' own tools.
namespace module_HYDRO_io::gridded_output {

// Output files that hold the records of many output times (a split count
// other than 1) live under their temporary names until they are closed, and
// a fatal stop ends the run through an abort that renames nothing. Each such
// file is registered here; the stop then puts into place what each holds:
// between output times its records are whole (a write that failed has
// already dropped its file). I/O process; the salvage runs once, first in
// the stop's default end (tavren::set_stop_salvage).
void salvage_on_stop(std::unique_ptr<tavren::NcOutputFile> &file);
// Takes a registered file out again: its owner goes away (a writer's state
// of one call), and the stop must not reach for it afterwards.
void forget_on_stop(const std::unique_ptr<tavren::NcOutputFile> &file);

class OutputWriterState {
  public:
    OutputWriterState() = default;
    // The salvage holds the address of `file`: the state stays where it is.
    OutputWriterState(const OutputWriterState &) = delete;
    OutputWriterState &operator=(const OutputWriterState &) = delete;
    ~OutputWriterState();

    std::unique_ptr<tavren::NcOutputFile> file; // open under its temporary name
    int counter = 0;                            // records (output times) in the open file

    // Creates the file for name (replacing any open one without publishing
    // it); a failure stops the run with create_message. io_block: see
    // tavren::NcFile::create (writers of whole grids pass nc_grid_io_block).
    // behind: the file writes behind (tavren::NcFile::set_write_behind) and
    // is published by the worker after its writes.
    void open(const std::string &name, std::string_view create_message, std::size_t io_block = 0,
              bool behind = false);
    // Sets the global attribute model_output_valid_time, which the file
    // defined when it was created (with a text of 19 characters).
    void set_valid_time(std::string_view olddate);
    // Publishes the open file under its final name; the counter returns to 0.
    // A file written behind is published by the worker, which names writer
    // when that fails (tavren::commit_behind).
    void close(std::string_view writer = "output");
    // Drops the open file (its temporary is removed) and the counter.
    void reset();
    // After a failed netCDF call: drops the file and stops the run naming
    // the writer, the file and the variable.
    [[noreturn]] void fail(std::string_view writer, std::string_view var, const tavren::NcError &e);
};

// A routing-grid field that seldom changes (the coordinates, the channel-node
// index, the lake grid), gathered onto the I/O process at the first call and
// after that only when some process's block (or the decomposition) is not,
// bit for bit, what it was at the last gather: each process keeps a copy of
// its block, the I/O process the whole grid. Every other field is gathered
// at every output time into a buffer the writer keeps (grid_buffer).
template <class T> class KeptRtGather {
  public:
    // Collective: every process calls it with its block (local_rt_nx x
    // local_rt_ny), and all gather or none does. The whole grid on the I/O
    // process, empty elsewhere.
    std::span<const T> gather(std::span<const T> local);
    void clear();

  private:
    std::vector<T> sent_;    // this process's block at the last gather
    std::vector<int> where_; // the decomposition at the last gather
    std::vector<T> global_;  // I/O process: the whole grid
};
extern template class KeptRtGather<float>;
extern template class KeptRtGather<int>;

// buffer sized for the whole routing grid on the I/O process (empty
// elsewhere), without clearing the values it holds: a gather writes every
// cell.
std::span<float> grid_buffer(std::vector<float> &buffer);

void define_coordinates(tavren::NcFile &f);
void define_lat_lon(tavren::NcFile &f, std::string_view lat, std::string_view lon,
                    std::string_view lat_units, std::string_view lon_units);
void define_grid_field(tavren::NcFile &f, std::string_view name,
                       const std::vector<std::string> &dims, std::string_view units,
                       std::string_view long_name, bool coordinates, bool grid_mapping = true);
void define_projection(tavren::NcFile &f, const Georeference &g);
void put_checked(OutputWriterState &s, std::string_view var, const std::vector<std::size_t> &start,
                 const std::vector<std::size_t> &count, std::span<const float> v);
void put_checked(OutputWriterState &s, std::string_view var, const std::vector<std::size_t> &start,
                 const std::vector<std::size_t> &count, std::span<const int> v);
void put_checked(OutputWriterState &s, std::string_view var, const std::vector<std::size_t> &start,
                 const std::vector<std::size_t> &count, std::span<const char> v);

} // namespace module_HYDRO_io::gridded_output
