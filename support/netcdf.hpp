#pragma once
// A thin RAII layer over the netCDF C library.
//
// NcFile owns one open dataset: it closes in its destructor (ignoring the
// status, since a destructor cannot report it) and closes explicitly, with the
// status checked, through close(). There is no global state: two handles on
// two files are independent.
//
// Errors. Every library status is checked; a failure throws NcError, which
// carries the status code, the file name and the name of the variable,
// dimension or attribute involved, and whose what() text reads e.g.
//   nc_inq_varid: "SOILCTOP" in "geo_em.nc": NetCDF: Variable not found
// Readers catch it and write the message their routine owes (the status lets
// them tell a missing variable, NC_ENOTVAR, from a failed read). Optional
// items are tested without exceptions: has_var, has_dim, inq_dimlen, and
// attribute reads that return std::nullopt for an absent attribute.
//
// Conventions.
// - Dimension lists and start/count vectors are in file order: slowest
//   dimension first, the order ncdump shows. A model array (i, j) with i
//   fastest therefore matches a variable (south_north, west_east) with
//   west_east = the i extent.
// - start/count indices are zero-based, as in the C library.
// - Attribute names of a variable are given with the variable's name;
//   nc_global ("") names the global attributes. In errors an attribute is
//   named in CDL style, "var:att" or ":att".
// - A dimension of length 0 (nc_unlimited) is the unlimited dimension, by the
//   library's rule.
// - Whole-variable reads and writes require the buffer to hold exactly as
//   many values as the variable (the product of its dimensions' current
//   lengths); slab reads and writes require exactly the product of count.
//   Anything else is an NcError with status nc_eshape, before any transfer.
// - A reader that knows the shape a variable must have checks it first with
//   require_shape (a grid's rows and columns, not only its number of values:
//   a transposed variable of the right size is an error) or, for a list that
//   may be stored in any rank, require_count. Both throw NcError nc_eshape
//   naming the file and the variable. Every size check of a read is one of
//   these or the whole-variable and slab checks above.
// - Row order: files store their northern row first, model grids run from the
//   southern row (j grows to the north); reverse_rows turns one into the other.
// - Reads and writes convert between the file's type and the buffer's as the
//   library does (a byte variable reads into int; a value out of the target
//   range is NC_ERANGE). Text (char) variables go to char buffers only.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavren {

// Status of a buffer or start/count vector that does not fit the variable;
// outside the range of the library's own codes.
inline constexpr int nc_eshape = -1000;
// Status of a classic-format file shorter than its header declares.
inline constexpr int nc_etruncated = -1001;
// Status of a value that is NaN or infinite where a number is required.
inline constexpr int nc_enotfinite = -1002;

// The library's default fill value of an int variable without _FillValue;
// written where a file that is not filled must hold the value filling gives.
inline constexpr int nc_fill_int = -2147483647;

// Length that makes a dimension the unlimited one.
inline constexpr std::size_t nc_unlimited = 0;

// I/O block (bytes) for a classic-format file written a whole grid at a
// time (see NcFile::create): the library then moves a grid in a few large
// reads and writes instead of one per file-system block (4 KiB).
inline constexpr std::size_t nc_grid_io_block = std::size_t{1} << 20;

// Variable name that selects the global attributes.
inline constexpr std::string_view nc_global{};

class NcError : public std::runtime_error {
  public:
    NcError(int status, std::string file, std::string name, const std::string &what);
    // The library status (nc_eshape for a buffer/shape mismatch; a positive
    // errno value, e.g. ENOENT, for a file the system could not open).
    int status() const { return status_; }
    const std::string &file() const { return file_; }
    // The variable, dimension or attribute concerned; empty for file-level calls.
    const std::string &name() const { return name_; }

  private:
    int status_;
    std::string file_;
    std::string name_;
};

// The external types a variable can have (values are the library's nc_type).
enum class NcType : int { Byte = 1, Char = 2, Short = 3, Int = 4, Float = 5, Double = 6 };

enum class NcMode { Read, Write };

// Classic and classic with 64-bit offsets are the model's formats; netCDF-4
// only where a file needs it.
enum class NcFormat { Classic, Offset64, NetCDF4 };

// Element types of variable buffers: byte (signed char), int, float, double, text.
template <class T>
concept NcElement = std::is_same_v<T, signed char> || std::is_same_v<T, int> ||
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, char>;

// Numeric attribute types.
template <class T>
concept NcAttNumber =
    std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, double>;

struct NcDim {
    std::string name;
    std::size_t len = 0; // current length (records written, for the unlimited one)
    bool operator==(const NcDim &) const = default;
};

// The values of one record variable for a run of consecutive records (see
// NcFile::put_records).
struct NcRecordValues {
    std::string_view var;
    std::variant<std::span<const float>, std::span<const int>> values;
};

struct NcVarInfo {
    NcType type = NcType::Int;
    std::vector<NcDim> dims; // file order, slowest first; empty for a scalar
    // Number of values: product of the dimension lengths (1 for a scalar).
    std::size_t size() const;
};

class NcFile {
  public:
    NcFile() = default; // not open
    ~NcFile();
    NcFile(NcFile &&other) noexcept;
    NcFile &operator=(NcFile &&other) noexcept;
    NcFile(const NcFile &) = delete;
    NcFile &operator=(const NcFile &) = delete;

    // Opens an existing file; throws NcError on failure.
    //
    // Opened for reading, a classic-format file (also with 64-bit offsets or
    // 64-bit data) must be as long as its header says its data reach: a
    // truncated copy would read as zeros or fill values where its data are
    // missing. open throws NcError nc_etruncated, naming the file and both
    // sizes ("netCDF file F is truncated: N bytes, its header declares M").
    static NcFile open(const std::string &path, NcMode mode = NcMode::Read);
    // Opens an existing file, or returns nullopt (and the status, when asked)
    // for readers whose input is optional. A file that exists but is
    // truncated (see open) is not an absent input: try_open ends the run
    // through hydro_stop with the message open would throw.
    static std::optional<NcFile> try_open(const std::string &path, NcMode mode = NcMode::Read,
                                          int *status = nullptr);
    // Creates a file in define mode; replace = false refuses to overwrite an
    // existing file (NC_EEXIST). io_block > 0 sets the size of the library's
    // I/O buffer of a classic-format file (0 leaves the library's choice,
    // the file system's block); the bytes of the file do not depend on it.
    // The library reads every region it is about to write unless the region
    // lies past the end of the file: a writer of large variables writes them
    // in file order (the order they were defined, fixed variables before the
    // record) so that no region is read back.
    static NcFile create(const std::string &path, NcFormat format = NcFormat::Offset64,
                         bool replace = true, std::size_t io_block = 0);

    // Closes with the status checked; the handle is closed afterwards even when
    // the library reports an error. Closing a closed handle does nothing.
    void close();
    bool is_open() const { return ncid_ >= 0; }
    const std::string &path() const { return path_; }
    // The name error messages give the file: its path, unless the file is
    // a temporary standing in for another (an output written under a
    // temporary name, a copy being edited), which is then named instead.
    const std::string &label() const { return label_; }
    void label_as(std::string name) { label_ = std::move(name); }
    int ncid() const { return ncid_; }

    void redef();
    void enddef();
    void sync();

    // Writing behind (support/write_behind.hpp): while the worker runs, the
    // writes of this file (put_var, put_vara, put_records, put_att, sync)
    // are queued with a copy of their values and return at once; every
    // other call first waits for them, and rethrows the first failure one
    // of them met. The object must not be moved while writes are queued.
    // Without the worker every call writes at once, as without this.
    void set_write_behind(bool on) { behind_ = on; }
    bool write_behind() const { return behind_; }
    // Whether new records and, at enddef, the fixed variables are first
    // written with their fill values (the library's default). A writer that
    // writes every value of every variable turns it off to save that pass;
    // the bytes of the file are then the same.
    void set_fill(bool fill);
    // The same for one variable (define mode): a writer that writes every
    // value of some variables and leaves others to their fill value.
    void set_var_fill(std::string_view var, bool fill);

    // Definitions (define mode). def_var takes dimension names in file order.
    int def_dim(std::string_view name, std::size_t len);
    int def_var(std::string_view name, NcType type, const std::vector<std::string> &dims);

    // Queries that never throw.
    bool has_var(std::string_view name) const;
    bool has_dim(std::string_view name) const;
    std::optional<std::size_t> inq_dimlen(std::string_view name) const;

    // Queries that throw NcError naming the missing item.
    std::size_t dimlen(std::string_view name) const;
    int varid(std::string_view name) const;
    NcVarInfo inq_var(std::string_view name) const;

    // Shape checks (see the conventions above). require_shape compares the
    // variable's dimension lengths, file order, with lens, dimensions of
    // length 1 on either side passed over (a time dimension of one record, a
    // grid of one row): a grid of nx columns and ny rows is {ny, nx}.
    void require_count(std::string_view var, std::size_t n) const;
    void require_shape(std::string_view var, const std::vector<std::size_t> &lens) const;

    // Values of var just read (file order) must all be finite: the first NaN
    // or infinity throws NcError nc_enotfinite naming the file, the variable
    // and the element, e.g.
    //   values: "MusK" in "Route_Link.nc": nan at element 4 of linkDim
    //   values: "TOPOGRAPHY" in "Fulldom_hires.nc": nan at cell (5, 3) (x 5, y 3)
    // A grid's cell is (column, row) counted from 1 in the file's own order,
    // as ncdump lists it. Fill values (-9999 and the like) are finite and pass.
    void require_finite(std::string_view var, std::span<const float> values) const;
    void require_finite(std::string_view var, std::span<const double> values) const;

    // Whole variable. Any contiguous buffer: std::vector, std::string, std::span,
    // tavren::Array.
    template <std::ranges::contiguous_range R>
    requires NcElement<std::ranges::range_value_t<R>>
    void get_var(std::string_view var, R &&out) const {
        get_var_span(var, std::span{std::ranges::data(out), std::ranges::size(out)});
    }
    template <std::ranges::contiguous_range R>
    requires NcElement<std::ranges::range_value_t<R>>
    void put_var(std::string_view var, const R &in) {
        put_var_span(var, std::span{std::ranges::data(in), std::ranges::size(in)});
    }

    // Slab: start and count in file order, zero-based.
    template <std::ranges::contiguous_range R>
    requires NcElement<std::ranges::range_value_t<R>>
    void get_vara(std::string_view var, const std::vector<std::size_t> &start,
                  const std::vector<std::size_t> &count, R &&out) const {
        get_vara_span(var, start, count, std::span{std::ranges::data(out), std::ranges::size(out)});
    }
    template <std::ranges::contiguous_range R>
    requires NcElement<std::ranges::range_value_t<R>>
    void put_vara(std::string_view var, const std::vector<std::size_t> &start,
                  const std::vector<std::size_t> &count, const R &in) {
        put_vara_span(var, start, count, std::span{std::ranges::data(in), std::ranges::size(in)});
    }

    // Records first .. first + n - 1 of one-dimensional record variables (a
    // 4-byte real or integer per record, a list of stations in time order):
    // each field gives one variable's n values. In a classic-format file the
    // records interleave the record variables, so that the library writes
    // such a slab one value at a time, a stretch of the file per value; when
    // the fields are every record variable of a classic-format file, the
    // records are instead written as one block of bytes, laid out exactly as
    // the library lays them out (big-endian, at the offsets of the header),
    // between a close and a reopen of the file, the last record through the
    // library so that the record count and the file's length are its own.
    // Otherwise each field goes through put_vara. A field of another
    // variable, type or length throws NcError nc_eshape naming the variable.
    // The file must be in data mode; its fill mode is kept.
    void put_records(std::size_t first, std::size_t n, std::span<const NcRecordValues> fields);

    // Attributes. Writing replaces an attribute of the same name (in define
    // mode, as the library requires).
    void put_att(std::string_view var, std::string_view name, std::string_view text);
    template <NcAttNumber T> void put_att(std::string_view var, std::string_view name, T value) {
        put_att_span(var, name, std::span<const T>{&value, 1});
    }
    template <std::ranges::contiguous_range R>
    requires NcAttNumber<std::ranges::range_value_t<R>>
    void put_att(std::string_view var, std::string_view name, const R &values) {
        put_att_span(var, name,
                     std::span<const std::ranges::range_value_t<R>>{std::ranges::data(values),
                                                                    std::ranges::size(values)});
    }

    // Reads return nullopt when the attribute is absent; a missing variable,
    // or a text attribute read as numbers (and the reverse), throws.
    std::optional<std::string> get_att_text(std::string_view var, std::string_view name) const;
    template <NcAttNumber T>
    std::optional<std::vector<T>> get_att(std::string_view var, std::string_view name) const;

    // Copies one attribute to a variable of another open file (define mode there).
    void copy_att(std::string_view var, std::string_view name, NcFile &dst,
                  std::string_view dst_var) const;

  private:
    NcFile(std::string path, int ncid) : path_(std::move(path)), label_(path_), ncid_(ncid) {}
    // nc_open alone, without the completeness check.
    static std::optional<NcFile> open_unchecked(const std::string &path, NcMode mode, int *status);

    template <NcElement T> void get_var_span(std::string_view var, std::span<T> out) const;
    template <NcElement T> void put_var_span(std::string_view var, std::span<const T> in);
    template <NcElement T>
    void get_vara_span(std::string_view var, const std::vector<std::size_t> &start,
                       const std::vector<std::size_t> &count, std::span<T> out) const;
    template <NcElement T>
    void put_vara_span(std::string_view var, const std::vector<std::size_t> &start,
                       const std::vector<std::size_t> &count, std::span<const T> in);
    template <NcAttNumber T>
    void put_att_span(std::string_view var, std::string_view name, std::span<const T> values);

    // Variable id of var, or NC_GLOBAL for nc_global; throws when missing.
    int att_owner(std::string_view var) const;
    void require_open(std::string_view name) const;
    // Waits for this file's queued writes (rethrowing their failure), then
    // holds the library, which is not thread-safe, for the calling thread.
    std::unique_lock<std::recursive_mutex> use() const;
    // Whether a write is to be queued rather than made now.
    bool queue_write() const;

    std::string path_;
    std::string label_;
    int ncid_ = -1;
    bool behind_ = false;
};

// Bytes the data of a classic-format file (CDF-1, CDF-2 or CDF-5) reach
// according to its header: the end of the last fixed variable or of the last
// record. 0 for a file that is not of these formats, whose header cannot be
// read, or that is being streamed (no record count in the header).
long long classic_data_end(const std::string &path);

// Turns the rows of a grid of nx columns (first index fastest) around in
// place: row j becomes row ny - j + 1, ny = grid.size() / nx. Files store
// their northern row first, the model's grids run from the south:
//
//   file row r of ny  ->  memory row ny - r + 1
template <class T> void reverse_rows(std::span<T> grid, std::size_t nx) {
    if (nx == 0)
        return;
    const std::size_t ny = grid.size() / nx;
    for (std::size_t j = 0; j < ny / 2; ++j)
        std::swap_ranges(grid.begin() + static_cast<std::ptrdiff_t>(j * nx),
                         grid.begin() + static_cast<std::ptrdiff_t>((j + 1) * nx),
                         grid.begin() + static_cast<std::ptrdiff_t>((ny - 1 - j) * nx));
}

} // namespace tavren
