/*
 * Opens, defines, reads and writes netCDF files through the C library and turns its status codes
 * into NcError exceptions that name the call, the item and the file. Methods reach the library
 * through use(), which first waits for the file's queued writes and then takes the one library
 * lock. On a write-behind file the put methods and sync() copy their arguments into a task that
 * calls the same method again on the worker thread. Such tasks keep the address of the NcFile, so
 * moving or destroying one waits first. A separate header reader for the classic formats finds
 * files cut short and tells put_records where to write blocks of records directly.
 */
#include "netcdf.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "hydro_stop.hpp"
#include "write_behind.hpp"

namespace tavren {

// def_var and inq_var cast between NcType and nc_type without a table, which is right only while
// the numbers agree. A mismatch stops the build here.
static_assert(static_cast<int>(NcType::Byte) == NC_BYTE);
static_assert(static_cast<int>(NcType::Char) == NC_CHAR);
static_assert(static_cast<int>(NcType::Short) == NC_SHORT);
static_assert(static_cast<int>(NcType::Int) == NC_INT);
static_assert(static_cast<int>(NcType::Float) == NC_FLOAT);
static_assert(static_cast<int>(NcType::Double) == NC_DOUBLE);
static_assert(nc_unlimited == NC_UNLIMITED);

namespace {

// The netCDF library keeps global state and is not thread-safe: every call
// into it holds this lock (the write-behind worker is the other thread).
// Never destroyed, for a process that ends while the worker writes.
std::recursive_mutex &library() {
    // Recursive because methods call one another with the lock held: get_var_span takes it in
    // use(), then varid takes it again on the same thread. A plain mutex would deadlock there.
    static auto *m = new std::recursive_mutex;
    return *m;
}

// A queued write's copy of its values, in storage the worker's earlier
// tasks gave back (write_behind::take_storage), given back when it ends.
template <class T> class Held {
  public:
    // n_ counts elements while storage_ counts bytes. An empty span may carry a null pointer,
    // which memcpy must not be given even for zero bytes, hence the test.
    explicit Held(std::span<const T> v)
        : storage_(write_behind::take_storage(v.size_bytes())), n_(v.size()) {
        if (n_ > 0)
            std::memcpy(storage_.data(), v.data(), v.size_bytes());
    }
    ~Held() { write_behind::give_back(std::move(storage_)); }
    // A copy would hand storage back twice. Deleting the copies also leaves the class without a
    // move, so its users hold it through a shared_ptr or unique_ptr.
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    std::span<const T> values() const { return {reinterpret_cast<const T *>(storage_.data()), n_}; }

  private:
    std::vector<char> storage_;
    std::size_t n_;
};

std::string in_quotes(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// "op: "name" in "file": reason"
[[noreturn]] void fail(int status, const std::string &file, std::string_view op, std::string name,
                       const std::string &reason) {
    // The message is put together before name is moved into the exception at the end. With an
    // empty name the middle part drops out, as in: nc_open: "a.nc": reason.
    std::string what(op);
    what += ": ";
    if (!name.empty())
        what += in_quotes(name) + " in ";
    what += in_quotes(file) + ": " + reason;
    throw NcError(status, file, std::move(name), what);
}

// Passes on NC_NOERR and throws for any other status, with the library's own text as the reason.
// Checks made by this code itself call fail directly, since their reason is more exact than a
// status text.
void check(int status, const std::string &file, std::string_view op, std::string_view name = {}) {
    if (status != NC_NOERR)
        fail(status, file, op, std::string(name), nc_strerror(status));
}

// The label used in messages about attributes: "T:units" for an attribute of variable T, ":title"
// for a global one, whose variable name is empty.
std::string att_label(std::string_view var, std::string_view name) {
    return std::string(var) + ":" + std::string(name);
}

// An empty list gives 1, so a scalar variable counts as one value. A length of 0, such as an
// unlimited dimension without records, makes the whole product 0.
std::size_t product(const std::vector<std::size_t> &v) {
    std::size_t n = 1;
    for (auto e : v)
        n *= e;
    return n;
}

std::string shape_text(const std::vector<std::size_t> &lens) {
    if (lens.empty())
        return "scalar";
    std::string s;
    for (std::size_t k = 0; k < lens.size(); ++k) {
        if (k)
            s += " x ";
        s += std::to_string(lens[k]);
    }
    return s;
}

// The typed C calls, one place per direction.
template <class T> int get_all(int ncid, int varid, T *p) {
    // The type of the buffer picks the C call; the library converts between it and the type stored
    // in the file. The last branch is for char, the remaining element type, and the text calls
    // convert nothing.
    if constexpr (std::is_same_v<T, signed char>)
        return nc_get_var_schar(ncid, varid, p);
    else if constexpr (std::is_same_v<T, int>)
        return nc_get_var_int(ncid, varid, p);
    else if constexpr (std::is_same_v<T, float>)
        return nc_get_var_float(ncid, varid, p);
    else if constexpr (std::is_same_v<T, double>)
        return nc_get_var_double(ncid, varid, p);
    else
        return nc_get_var_text(ncid, varid, p);
}

template <class T> int put_all(int ncid, int varid, const T *p) {
    if constexpr (std::is_same_v<T, signed char>)
        return nc_put_var_schar(ncid, varid, p);
    else if constexpr (std::is_same_v<T, int>)
        return nc_put_var_int(ncid, varid, p);
    else if constexpr (std::is_same_v<T, float>)
        return nc_put_var_float(ncid, varid, p);
    else if constexpr (std::is_same_v<T, double>)
        return nc_put_var_double(ncid, varid, p);
    else
        return nc_put_var_text(ncid, varid, p);
}

template <class T>
int get_slab(int ncid, int varid, const std::size_t *s, const std::size_t *c, T *p) {
    if constexpr (std::is_same_v<T, signed char>)
        return nc_get_vara_schar(ncid, varid, s, c, p);
    else if constexpr (std::is_same_v<T, int>)
        return nc_get_vara_int(ncid, varid, s, c, p);
    else if constexpr (std::is_same_v<T, float>)
        return nc_get_vara_float(ncid, varid, s, c, p);
    else if constexpr (std::is_same_v<T, double>)
        return nc_get_vara_double(ncid, varid, s, c, p);
    else
        return nc_get_vara_text(ncid, varid, s, c, p);
}

template <class T>
int put_slab(int ncid, int varid, const std::size_t *s, const std::size_t *c, const T *p) {
    if constexpr (std::is_same_v<T, signed char>)
        return nc_put_vara_schar(ncid, varid, s, c, p);
    else if constexpr (std::is_same_v<T, int>)
        return nc_put_vara_int(ncid, varid, s, c, p);
    else if constexpr (std::is_same_v<T, float>)
        return nc_put_vara_float(ncid, varid, s, c, p);
    else if constexpr (std::is_same_v<T, double>)
        return nc_put_vara_double(ncid, varid, s, c, p);
    else
        return nc_put_vara_text(ncid, varid, s, c, p);
}

// Current dimension lengths of a variable, file order.
std::vector<std::size_t> var_lens(int ncid, int varid, const std::string &file,
                                  std::string_view var) {
    // The rank is asked first because nc_inq_vardimid fills as many ids as the variable has
    // dimensions and is not told the size of the array. A scalar gives an empty list. For an
    // unlimited dimension the length is the number of records at this moment.
    int ndims = 0;
    check(nc_inq_varndims(ncid, varid, &ndims), file, "nc_inq_varndims", var);
    std::vector<int> ids(static_cast<std::size_t>(ndims));
    check(nc_inq_vardimid(ncid, varid, ids.data()), file, "nc_inq_vardimid", var);
    std::vector<std::size_t> lens(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k)
        check(nc_inq_dimlen(ncid, ids[k], &lens[k]), file, "nc_inq_dimlen", var);
    return lens;
}

// The whole-variable C calls take a pointer and no length, so they would run past a buffer that is
// too short. For a variable of 3 x 4 only a buffer of exactly 12 values passes.
void check_whole(const std::vector<std::size_t> &lens, std::size_t n, const std::string &file,
                 std::string_view op, std::string_view var) {
    const std::size_t want = product(lens);
    if (want != n)
        fail(nc_eshape, file, op, std::string(var),
             "the variable holds " + std::to_string(want) + " values (" + shape_text(lens) +
                 "), the buffer " + std::to_string(n));
}

// Reals written into an integer variable (a file made elsewhere, updated in
// place) are cut to whole numbers by the library without a word: a factor of
// 0.75 would be stored as 0. Whole values (counts kept in reals) pass.
template <class T>
void check_whole_numbers(int ncid, int varid, std::span<const T> in, const std::string &file,
                         std::string_view op, std::string_view var) {
    // For integer buffers the test is dropped at compile time. Character and string variables are
    // left to the library, which has its own rules for them. The comparison is written as a
    // negation so that a NaN, which equals nothing, is refused too.
    if constexpr (std::is_floating_point_v<T>) {
        nc_type type = NC_NAT;
        check(nc_inq_vartype(ncid, varid, &type), file, "nc_inq_vartype", var);
        if (type == NC_FLOAT || type == NC_DOUBLE || type == NC_CHAR || type == NC_STRING)
            return;
        for (std::size_t k = 0; k < in.size(); ++k)
            if (!(std::trunc(in[k]) == in[k]))
                fail(NC_ERANGE, file, op, std::string(var),
                     "the variable holds integers: the value " + std::to_string(in[k]) +
                         " at element " + std::to_string(k + 1) +
                         " would be cut to a whole number (store it as a real variable)");
    } else {
        (void)ncid, (void)varid, (void)in, (void)file, (void)op, (void)var;
    }
}

// Dimension lengths without those of length 1.
std::vector<std::size_t> without_units(const std::vector<std::size_t> &lens) {
    std::vector<std::size_t> r;
    for (auto n : lens)
        if (n != 1)
            r.push_back(n);
    return r;
}

// Only the lengths other than 1 are compared, in order. A variable of 1 x 20 x 30 fits a reader
// expecting 20 x 30, but not one expecting 30 x 20, although both hold 600 values.
void check_shape(const std::vector<std::size_t> &lens, const std::vector<std::size_t> &want,
                 const std::string &file, std::string_view var) {
    if (without_units(lens) != without_units(want))
        fail(nc_eshape, file, "shape", std::string(var),
             "the variable is " + shape_text(lens) + ", the reader expects " + shape_text(want));
}

void check_slab(std::size_t ndims, const std::vector<std::size_t> &start,
                const std::vector<std::size_t> &count, std::size_t n, const std::string &file,
                std::string_view op, std::string_view var) {
    // The library reads ndims entries of start and count: shorter vectors
    // would be read past their end.
    if (start.size() != ndims || count.size() != ndims)
        fail(nc_eshape, file, op, std::string(var),
             "the variable has " + std::to_string(ndims) + " dimensions, start " +
                 std::to_string(start.size()) + " and count " + std::to_string(count.size()));
    // Only the number of values is compared here. Whether start plus count stays inside the
    // dimensions is left to the library, because a write may go past the current end of the
    // unlimited dimension to add records.
    const std::size_t want = product(count);
    if (want != n)
        fail(nc_eshape, file, op, std::string(var),
             "the slab holds " + std::to_string(want) + " values (" + shape_text(count) +
                 "), the buffer " + std::to_string(n));
}

// ---- the classic header ----

// Big-endian reader over the start of a file.
class HeaderReader {
  public:
    // Shares the stream, and so the position in the file, with its creator. A failed read or skip
    // sets ok_ to false for good and later reads return 0, so the caller can read several fields
    // and test ok() afterwards.
    explicit HeaderReader(std::ifstream &in) : in_(in) {}
    bool ok() const { return ok_; }
    std::uint64_t u32() { return be(4); }
    std::uint64_t u64() { return be(8); }
    void skip(std::uint64_t n) {
        // Seeking past the end of a file need not fail by itself. The next read does, so a header
        // that stops inside a skipped part is still noticed.
        in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        if (!in_)
            ok_ = false;
    }
    std::uint64_t be(int n) {
        unsigned char b[8] = {};
        in_.read(reinterpret_cast<char *>(b), n);
        if (!in_) {
            ok_ = false;
            return 0;
        }
        // The most significant byte comes first, whatever the byte order of the machine: bytes 0,
        // 0, 1, 2 give 1 * 256 + 2 = 258. The bytes are unsigned, so values above 127 do not
        // spread a sign over the upper bits. n may be at most 8, the size of b.
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | b[i];
        return v;
    }

  private:
    std::ifstream &in_;
    bool ok_ = true;
};

// Rounds up to a multiple of 4, the alignment of names, attribute values and data in the classic
// formats: 0 stays 0, 4 stays 4 and 5 becomes 8.
std::uint64_t pad4(std::uint64_t n) {
    return (n + 3) / 4 * 4;
}

// Bytes of one value of an external type (0 for an unknown type).
std::uint64_t type_size(std::uint64_t t) {
    switch (t) {
    case NC_BYTE:
    case NC_CHAR:
    case NC_UBYTE:
        return 1;
    case NC_SHORT:
    case NC_USHORT:
        return 2;
    case NC_INT:
    case NC_FLOAT:
    case NC_UINT:
        return 4;
    case NC_DOUBLE:
    case NC_INT64:
    case NC_UINT64:
        return 8;
    default:
        return 0;
    }
}

// The message of a truncated file, or "" when the file is whole (or not of
// the classic formats).
std::string truncation(const std::string &path) {
    // A result of 0 means there is nothing to compare: another format, an unreadable header or no
    // data. A longer file passes, since padding may follow the last value. When the size cannot be
    // found, the file is reported as cut short with 0 bytes.
    const long long need = classic_data_end(path);
    if (need <= 0)
        return {};
    std::error_code ec;
    const auto have = std::filesystem::file_size(path, ec);
    if (!ec && static_cast<long long>(have) >= need)
        return {};
    return "netCDF file " + path +
           " is truncated: " + std::to_string(ec ? 0 : static_cast<long long>(have)) +
           " bytes, its header declares " + std::to_string(need);
}

// Where element k of a variable of these dimensions lies, for a message.
std::string element_text(const std::vector<NcDim> &dims, std::size_t k) {
    // Dimensions of length 1 are left out, as their index can only be 1. When nothing else remains
    // there is a single element, and k is not looked at.
    std::vector<std::size_t> lens;
    std::vector<std::string> names;
    for (const auto &d : dims)
        if (d.len != 1) {
            lens.push_back(d.len);
            names.push_back(d.name);
        }
    if (lens.empty())
        return dims.empty() ? "the scalar value" : "element 1 of " + dims.back().name;
    if (lens.size() == 1)
        return "element " + std::to_string(k + 1) + " of " + names[0];
    // Fastest dimension first, each counted from 1.
    std::vector<std::size_t> at(lens.size());
    // Peels off the index of the last, fastest dimension first. With y = 3, x = 4 and k = 6: x is
    // 6 % 4 + 1 = 3, the rest is 6 / 4 = 1, and y is 1 % 3 + 1 = 2. The text becomes "cell (3, 2)
    // (x 3, y 2)".
    std::size_t rest = k;
    for (std::size_t d = lens.size(); d-- > 0;) {
        at[d] = rest % lens[d] + 1;
        rest /= lens[d];
    }
    std::string cell = "cell (";
    std::string named = "(";
    for (std::size_t d = lens.size(); d-- > 0;) {
        const bool last = d == 0;
        cell += std::to_string(at[d]) + (last ? ")" : ", ");
        named += names[d] + " " + std::to_string(at[d]) + (last ? ")" : ", ");
    }
    return cell + " " + named;
}

template <class T>
void finite_or_throw(const NcFile &f, std::string_view var, std::span<const T> values) {
    // Tests the values in the caller's buffer, not those in the file, and stops at the first NaN
    // or infinity. The file is asked for the dimensions only after one is found, so a good buffer
    // costs no library call.
    for (std::size_t k = 0; k < values.size(); ++k)
        if (!std::isfinite(values[k])) {
            std::vector<NcDim> dims;
            try {
                dims = f.inq_var(var).dims;
            } catch (const NcError &) {
                // The position is then told as a plain element number.
            }
            const std::string v = std::to_string(values[k]);
            // No dimensions together with several values means the lookup failed, as for a
            // variable not in the file; the plain element number, counted from 1, is then used.
            // With a single value element_text calls it the scalar value.
            const std::string where = dims.empty() && values.size() > 1
                                          ? "element " + std::to_string(k + 1)
                                          : element_text(dims, k);
            fail(nc_enotfinite, f.label(), "values", std::string(var), v + " at " + where);
        }
}

} // namespace

NcError::NcError(int status, std::string file, std::string name, const std::string &what)
    : std::runtime_error(what), status_(status), file_(std::move(file)), name_(std::move(name)) {}

std::size_t NcVarInfo::size() const {
    std::size_t n = 1;
    for (const auto &d : dims)
        n *= d.len;
    return n;
}

// ---- lifetime ----

std::unique_lock<std::recursive_mutex> NcFile::use() const {
    // The wait must come before the lock: the worker needs the same lock to carry out its writes,
    // so waiting with it held could block both threads. Nested calls, such as varid inside
    // get_var_span, do wait with the lock held, but the outer call has by then let this file's
    // writes finish.
    if (behind_)
        write_behind::wait(this);
    return std::unique_lock(library());
}

bool NcFile::queue_write() const {
    // The test for the worker ends the recursion: a queued task calls the same put method again,
    // and there it must write instead of queueing itself once more.
    return behind_ && !write_behind::on_worker() && write_behind::active();
}

NcFile::~NcFile() {
    // A failure of a queued write goes to write_behind::wait_all.
    if (behind_)
        write_behind::wait_quietly(this);
    // Taken after the wait, for the reason given in use(). A destructor cannot report a failed
    // close, so the status is dropped; a caller who needs to know calls close() first.
    const std::lock_guard lock(library());
    if (ncid_ >= 0)
        nc_close(ncid_);
}

// Queued tasks hold the address of other and would find it emptied, so they finish before anything
// is taken from it. Afterwards other has the id -1: its destructor closes nothing and its checked
// calls report that the file is not open.
NcFile::NcFile(NcFile &&other) noexcept {
    if (other.behind_)
        write_behind::wait_quietly(&other);
    path_ = std::move(other.path_);
    label_ = std::move(other.label_);
    ncid_ = std::exchange(other.ncid_, -1);
    behind_ = std::exchange(other.behind_, false);
}

// Both objects are drained first: tasks queued for this one would otherwise write into the file it
// is about to take over. The file held until now is closed before its id is overwritten, or it
// would stay open in the library.
NcFile &NcFile::operator=(NcFile &&other) noexcept {
    if (this != &other) {
        if (behind_)
            write_behind::wait_quietly(this);
        if (other.behind_)
            write_behind::wait_quietly(&other);
        const std::lock_guard lock(library());
        if (ncid_ >= 0)
            nc_close(ncid_);
        path_ = std::move(other.path_);
        label_ = std::move(other.label_);
        ncid_ = std::exchange(other.ncid_, -1);
        behind_ = std::exchange(other.behind_, false);
    }
    return *this;
}

NcFile NcFile::open(const std::string &path, NcMode mode) {
    int status = 0;
    auto f = open_unchecked(path, mode, &status);
    if (!f)
        fail(status, path, "nc_open", {}, nc_strerror(status));
    // A classic file cut short can open without complaint, because its header is whole, so its
    // length is compared with what the header declares. This is done for reading only. When it
    // fails, the exception destroys f and that closes the file.
    if (mode == NcMode::Read)
        if (const std::string cut = truncation(path); !cut.empty())
            fail(nc_etruncated, path, "nc_open", {}, cut);
    return std::move(*f);
}

// A file that cannot be opened gives nullopt, with the library's status in *status unless the
// pointer is null. A file cut short is not treated as absent: its message goes to hydro_stop.
std::optional<NcFile> NcFile::try_open(const std::string &path, NcMode mode, int *status) {
    auto f = open_unchecked(path, mode, status);
    if (f && mode == NcMode::Read)
        if (const std::string cut = truncation(path); !cut.empty())
            hydro_stop(cut);
    return f;
}

std::optional<NcFile> NcFile::open_unchecked(const std::string &path, NcMode mode, int *status) {
    const std::lock_guard lock(library());
    int id = -1;
    const int st = nc_open(path.c_str(), mode == NcMode::Write ? NC_WRITE : NC_NOWRITE, &id);
    if (status)
        *status = st;
    if (st != NC_NOERR)
        return std::nullopt;
    return NcFile(path, id);
}

NcFile NcFile::create(const std::string &path, NcFormat format, bool replace,
                      std::size_t io_block) {
    // Without replace, an existing file makes the creation fail and is left as it was.
    int cmode = replace ? NC_CLOBBER : NC_NOCLOBBER;
    if (format == NcFormat::Offset64)
        cmode |= NC_64BIT_OFFSET;
    if (format == NcFormat::NetCDF4)
        cmode |= NC_NETCDF4;
    const std::lock_guard lock(library());
    int id = -1;
    // The block size is a buffer hint that only the classic formats use, so for NetCDF4 it is
    // ignored, as is an io_block of 0. The library takes the hint by address and may change it,
    // hence the local copy.
    if (io_block > 0 && format != NcFormat::NetCDF4) {
        std::size_t hint = io_block; // the library may round it
        check(nc__create(path.c_str(), cmode, 0, &hint, &id), path, "nc_create");
    } else {
        check(nc_create(path.c_str(), cmode, &id), path, "nc_create");
    }
    return NcFile(path, id);
}

void NcFile::close() {
    const auto lock = use();
    if (ncid_ < 0)
        return;
    // The id is cleared before the status is tested. If closing fails and throws, the destructor
    // then does not close the same id again, which the library may by that time have given to
    // another file. A second close() returns above without an error.
    const int id = std::exchange(ncid_, -1);
    check(nc_close(id), label_, "nc_close");
}

void NcFile::require_open(std::string_view name) const {
    if (ncid_ < 0)
        fail(NC_EBADID, label_, "netCDF call", std::string(name), "the file is not open");
}

// ---- modes ----

void NcFile::redef() {
    // In the classic formats dimensions, variables and new attributes are defined in define mode,
    // while values are written in data mode. redef() enters the first and enddef() the second; a
    // file just created starts in define mode.
    const auto lock = use();
    require_open({});
    check(nc_redef(ncid_), label_, "nc_redef");
}

void NcFile::enddef() {
    const auto lock = use();
    require_open({});
    check(nc_enddef(ncid_), label_, "nc_enddef");
}

void NcFile::set_fill(bool fill) {
    const auto lock = use();
    require_open({});
    int old = 0;
    check(nc_set_fill(ncid_, fill ? NC_FILL : NC_NOFILL, &old), label_, "nc_set_fill");
}

void NcFile::set_var_fill(std::string_view var, bool fill) {
    const auto lock = use();
    const int id = varid(var);
    // The C argument means "no fill", so the flag is turned round. The null pointer leaves the
    // fill value itself at its default.
    check(nc_def_var_fill(ncid_, id, fill ? 0 : 1, nullptr), label_, "nc_def_var_fill", var);
}

void NcFile::sync() {
    if (queue_write()) {
        // Queued with a size of 0, as it carries no data. On a write-behind file a failure
        // therefore does not show up in this call.
        write_behind::submit(this, 0, [this] { sync(); });
        return;
    }
    const auto lock = use();
    require_open({});
    check(nc_sync(ncid_), label_, "nc_sync");
}

// ---- definitions ----

int NcFile::def_dim(std::string_view name, std::size_t len) {
    // The names arrive as string_view, which need not end in a zero byte, so here and below they
    // are copied into a std::string for the C library. A length of nc_unlimited makes the record
    // dimension.
    const auto lock = use();
    require_open(name);
    int id = -1;
    check(nc_def_dim(ncid_, std::string(name).c_str(), len, &id), label_, "nc_def_dim", name);
    return id;
}

int NcFile::def_var(std::string_view name, NcType type, const std::vector<std::string> &dims) {
    const auto lock = use();
    require_open(name);
    // The dimensions must already be defined and are given slowest first; an empty list makes a
    // scalar. An unknown name is reported as that dimension, not as the variable.
    std::vector<int> ids(dims.size());
    for (std::size_t k = 0; k < dims.size(); ++k)
        check(nc_inq_dimid(ncid_, dims[k].c_str(), &ids[k]), label_, "nc_inq_dimid", dims[k]);
    int id = -1;
    check(nc_def_var(ncid_, std::string(name).c_str(), static_cast<nc_type>(type),
                     static_cast<int>(ids.size()), ids.data(), &id),
          label_, "nc_def_var", name);
    return id;
}

// ---- queries ----

bool NcFile::has_var(std::string_view name) const {
    const auto lock = use();
    int id = -1;
    // A file that is not open counts as having no such variable. has_dim and inq_dimlen also
    // answer without an exception, while dimlen and varid throw for the same cases.
    return ncid_ >= 0 && nc_inq_varid(ncid_, std::string(name).c_str(), &id) == NC_NOERR;
}

bool NcFile::has_dim(std::string_view name) const {
    const auto lock = use();
    int id = -1;
    return ncid_ >= 0 && nc_inq_dimid(ncid_, std::string(name).c_str(), &id) == NC_NOERR;
}

std::optional<std::size_t> NcFile::inq_dimlen(std::string_view name) const {
    const auto lock = use();
    int id = -1;
    std::size_t len = 0;
    if (ncid_ < 0 || nc_inq_dimid(ncid_, std::string(name).c_str(), &id) != NC_NOERR ||
        nc_inq_dimlen(ncid_, id, &len) != NC_NOERR)
        return std::nullopt;
    return len;
}

std::size_t NcFile::dimlen(std::string_view name) const {
    const auto lock = use();
    require_open(name);
    int id = -1;
    check(nc_inq_dimid(ncid_, std::string(name).c_str(), &id), label_, "nc_inq_dimid", name);
    std::size_t len = 0;
    check(nc_inq_dimlen(ncid_, id, &len), label_, "nc_inq_dimlen", name);
    return len;
}

int NcFile::varid(std::string_view name) const {
    const auto lock = use();
    // The methods that read and write variables have no open check of their own and rely on this
    // one, so varid has to be called before any other use of ncid_ in them.
    require_open(name);
    int id = -1;
    check(nc_inq_varid(ncid_, std::string(name).c_str(), &id), label_, "nc_inq_varid", name);
    return id;
}

NcVarInfo NcFile::inq_var(std::string_view name) const {
    const auto lock = use();
    const int id = varid(name);
    NcVarInfo info;
    nc_type t = NC_NAT;
    check(nc_inq_vartype(ncid_, id, &t), label_, "nc_inq_vartype", name);
    info.type = static_cast<NcType>(t);
    int ndims = 0;
    check(nc_inq_varndims(ncid_, id, &ndims), label_, "nc_inq_varndims", name);
    std::vector<int> ids(static_cast<std::size_t>(ndims));
    check(nc_inq_vardimid(ncid_, id, ids.data()), label_, "nc_inq_vardimid", name);
    for (int d : ids) {
        // One byte more than the longest name the library allows, for the closing zero.
        char dname[NC_MAX_NAME + 1] = {};
        std::size_t len = 0;
        check(nc_inq_dim(ncid_, d, dname, &len), label_, "nc_inq_dim", name);
        info.dims.push_back({dname, len});
    }
    return info;
}

// ---- shape checks ----

void NcFile::require_count(std::string_view var, std::size_t n) const {
    const auto lock = use();
    check_whole(var_lens(ncid_, varid(var), label_, var), n, label_, "shape", var);
}

void NcFile::require_shape(std::string_view var, const std::vector<std::size_t> &lens) const {
    const auto lock = use();
    check_shape(var_lens(ncid_, varid(var), label_, var), lens, label_, var);
}

// ---- variables ----

template <NcElement T> void NcFile::get_var_span(std::string_view var, std::span<T> out) const {
    const auto lock = use();
    const int id = varid(var);
    check_whole(var_lens(ncid_, id, label_, var), out.size(), label_, "nc_get_var", var);
    check(get_all(ncid_, id, out.data()), label_, "nc_get_var", var);
}

template <NcElement T> void NcFile::put_var_span(std::string_view var, std::span<const T> in) {
    if (queue_write()) {
        // The task owns copies of the values and the name, so the caller may reuse its buffer as
        // soon as this returns. The size and type checks below run on the worker, and their errors
        // appear later than this call.
        auto held = std::make_shared<const Held<T>>(in);
        write_behind::submit(this, in.size_bytes(), [this, v = std::string(var), held] {
            put_var_span<T>(v, held->values());
        });
        return;
    }
    const auto lock = use();
    const int id = varid(var);
    // The lengths are the current ones, so this call cannot add records: a record variable with no
    // records yet accepts only an empty buffer. New records go through put_vara_span. Both checks
    // run before the write, and a refused buffer leaves the variable as it was.
    check_whole(var_lens(ncid_, id, label_, var), in.size(), label_, "nc_put_var", var);
    check_whole_numbers(ncid_, id, in, label_, "nc_put_var", var);
    check(put_all(ncid_, id, in.data()), label_, "nc_put_var", var);
}

template <NcElement T>
void NcFile::get_vara_span(std::string_view var, const std::vector<std::size_t> &start,
                           const std::vector<std::size_t> &count, std::span<T> out) const {
    const auto lock = use();
    const int id = varid(var);
    check_slab(var_lens(ncid_, id, label_, var).size(), start, count, out.size(), label_,
               "nc_get_vara", var);
    check(get_slab(ncid_, id, start.data(), count.data(), out.data()), label_, "nc_get_vara", var);
}

template <NcElement T>
void NcFile::put_vara_span(std::string_view var, const std::vector<std::size_t> &start,
                           const std::vector<std::size_t> &count, std::span<const T> in) {
    if (queue_write()) {
        auto held = std::make_shared<const Held<T>>(in);
        write_behind::submit(this, in.size_bytes(),
                             [this, v = std::string(var), start, count, held] {
                                 put_vara_span<T>(v, start, count, held->values());
                             });
        return;
    }
    const auto lock = use();
    const int id = varid(var);
    // The start is counted from 0, with the slowest dimension first. For a variable (time, y, x)
    // of ? x 3 x 4, start {5, 0, 0} and count {1, 3, 4} write the 12 values of the sixth record,
    // which is added if the file has only five.
    check_slab(var_lens(ncid_, id, label_, var).size(), start, count, in.size(), label_,
               "nc_put_vara", var);
    check_whole_numbers(ncid_, id, in, label_, "nc_put_vara", var);
    check(put_slab(ncid_, id, start.data(), count.data(), in.data()), label_, "nc_put_vara", var);
}

// The element types NcElement admits.
template void NcFile::get_var_span<signed char>(std::string_view, std::span<signed char>) const;
// These templates are defined in this source, so other sources can link only to the types listed
// here. A further type needs its four lines here and a branch in get_all, put_all, get_slab and
// put_slab; without one it would fall through to the text calls, which do not compile for it.
template void NcFile::put_var_span<signed char>(std::string_view, std::span<const signed char>);
template void NcFile::get_vara_span<signed char>(std::string_view, const std::vector<std::size_t> &,
                                                 const std::vector<std::size_t> &,
                                                 std::span<signed char>) const;
template void NcFile::put_vara_span<signed char>(std::string_view, const std::vector<std::size_t> &,
                                                 const std::vector<std::size_t> &,
                                                 std::span<const signed char>);
template void NcFile::get_var_span<int>(std::string_view, std::span<int>) const;
template void NcFile::put_var_span<int>(std::string_view, std::span<const int>);
template void NcFile::get_vara_span<int>(std::string_view, const std::vector<std::size_t> &,
                                         const std::vector<std::size_t> &, std::span<int>) const;
template void NcFile::put_vara_span<int>(std::string_view, const std::vector<std::size_t> &,
                                         const std::vector<std::size_t> &, std::span<const int>);
template void NcFile::get_var_span<float>(std::string_view, std::span<float>) const;
template void NcFile::put_var_span<float>(std::string_view, std::span<const float>);
template void NcFile::get_vara_span<float>(std::string_view, const std::vector<std::size_t> &,
                                           const std::vector<std::size_t> &,
                                           std::span<float>) const;
template void NcFile::put_vara_span<float>(std::string_view, const std::vector<std::size_t> &,
                                           const std::vector<std::size_t> &,
                                           std::span<const float>);
template void NcFile::get_var_span<double>(std::string_view, std::span<double>) const;
template void NcFile::put_var_span<double>(std::string_view, std::span<const double>);
template void NcFile::get_vara_span<double>(std::string_view, const std::vector<std::size_t> &,
                                            const std::vector<std::size_t> &,
                                            std::span<double>) const;
template void NcFile::put_vara_span<double>(std::string_view, const std::vector<std::size_t> &,
                                            const std::vector<std::size_t> &,
                                            std::span<const double>);
template void NcFile::get_var_span<char>(std::string_view, std::span<char>) const;
template void NcFile::put_var_span<char>(std::string_view, std::span<const char>);
template void NcFile::get_vara_span<char>(std::string_view, const std::vector<std::size_t> &,
                                          const std::vector<std::size_t> &, std::span<char>) const;
template void NcFile::put_vara_span<char>(std::string_view, const std::vector<std::size_t> &,
                                          const std::vector<std::size_t> &, std::span<const char>);

// ---- attributes ----

int NcFile::att_owner(std::string_view var) const {
    // An empty variable name stands for the file itself. No lookup takes place then, so the
    // attribute methods call require_open themselves instead of relying on varid.
    return var.empty() ? NC_GLOBAL : varid(var);
}

void NcFile::put_att(std::string_view var, std::string_view name, std::string_view text) {
    if (queue_write()) {
        write_behind::submit(this, text.size(),
                             [this, v = std::string(var), n = std::string(name),
                              t = std::string(text)] { put_att(v, n, t); });
        return;
    }
    const auto lock = use();
    require_open(att_label(var, name));
    const int id = att_owner(var);
    // The length is passed along, so no closing zero is stored with the text. An attribute that
    // already has this name is replaced.
    check(nc_put_att_text(ncid_, id, std::string(name).c_str(), text.size(), text.data()), label_,
          "nc_put_att_text", att_label(var, name));
}

template <NcAttNumber T>
void NcFile::put_att_span(std::string_view var, std::string_view name, std::span<const T> v) {
    if (queue_write()) {
        auto values = std::make_shared<const std::vector<T>>(v.begin(), v.end());
        write_behind::submit(this, values->size() * sizeof(T),
                             [this, w = std::string(var), n = std::string(name), values] {
                                 put_att_span<T>(w, n, std::span<const T>(*values));
                             });
        return;
    }
    const auto lock = use();
    require_open(att_label(var, name));
    const int id = att_owner(var);
    const std::string n(name);
    // The type of the stored attribute follows T: int, float and double are written as NC_INT,
    // NC_FLOAT and NC_DOUBLE.
    int st = NC_NOERR;
    if constexpr (std::is_same_v<T, int>)
        st = nc_put_att_int(ncid_, id, n.c_str(), NC_INT, v.size(), v.data());
    else if constexpr (std::is_same_v<T, float>)
        st = nc_put_att_float(ncid_, id, n.c_str(), NC_FLOAT, v.size(), v.data());
    else
        st = nc_put_att_double(ncid_, id, n.c_str(), NC_DOUBLE, v.size(), v.data());
    check(st, label_, "nc_put_att", att_label(var, name));
}

std::optional<std::string> NcFile::get_att_text(std::string_view var, std::string_view name) const {
    const auto lock = use();
    require_open(att_label(var, name));
    const int id = att_owner(var);
    const std::string n(name);
    std::size_t len = 0;
    // Only a missing attribute gives nullopt. An unknown variable or any other failure throws, so
    // a caller can fall back on a default without hiding a real error.
    const int st = nc_inq_attlen(ncid_, id, n.c_str(), &len);
    if (st == NC_ENOTATT)
        return std::nullopt;
    check(st, label_, "nc_inq_attlen", att_label(var, name));
    // The C call fills the array without adding a zero, so the length asked above is the length of
    // the result. Blanks or zero bytes stored at the end of the attribute stay in it.
    std::string text(len, '\0');
    check(nc_get_att_text(ncid_, id, n.c_str(), text.data()), label_, "nc_get_att_text",
          att_label(var, name));
    return text;
}

template <NcAttNumber T>
std::optional<std::vector<T>> NcFile::get_att(std::string_view var, std::string_view name) const {
    const auto lock = use();
    require_open(att_label(var, name));
    const int id = att_owner(var);
    const std::string n(name);
    std::size_t len = 0;
    const int st = nc_inq_attlen(ncid_, id, n.c_str(), &len);
    if (st == NC_ENOTATT)
        return std::nullopt;
    check(st, label_, "nc_inq_attlen", att_label(var, name));
    // The library converts the stored numbers to T, and a value that does not fit T is an error.
    // So is a text attribute, since text is not converted to numbers.
    std::vector<T> v(len);
    int rd = NC_NOERR;
    if constexpr (std::is_same_v<T, int>)
        rd = nc_get_att_int(ncid_, id, n.c_str(), v.data());
    else if constexpr (std::is_same_v<T, float>)
        rd = nc_get_att_float(ncid_, id, n.c_str(), v.data());
    else
        rd = nc_get_att_double(ncid_, id, n.c_str(), v.data());
    check(rd, label_, "nc_get_att", att_label(var, name));
    return v;
}

template void NcFile::put_att_span<int>(std::string_view, std::string_view, std::span<const int>);
template void NcFile::put_att_span<float>(std::string_view, std::string_view,
                                          std::span<const float>);
template void NcFile::put_att_span<double>(std::string_view, std::string_view,
                                           std::span<const double>);
template std::optional<std::vector<int>> NcFile::get_att<int>(std::string_view,
                                                              std::string_view) const;
template std::optional<std::vector<float>> NcFile::get_att<float>(std::string_view,
                                                                  std::string_view) const;
template std::optional<std::vector<double>> NcFile::get_att<double>(std::string_view,
                                                                    std::string_view) const;

void NcFile::require_finite(std::string_view var, std::span<const float> values) const {
    finite_or_throw(*this, var, values);
}

void NcFile::require_finite(std::string_view var, std::span<const double> values) const {
    finite_or_throw(*this, var, values);
}

void NcFile::copy_att(std::string_view var, std::string_view name, NcFile &dst,
                      std::string_view dst_var) const {
    if (dst.behind_)
        write_behind::wait(&dst); // before this file holds the library
    // dst.att_owner may call dst.use(), which waits with the lock already held. The wait above has
    // let the writes of dst finish, so that second wait has nothing left for the worker to do.
    const auto lock = use();
    require_open(att_label(var, name));
    dst.require_open(att_label(dst_var, name));
    const int from = att_owner(var);
    const int to = dst.att_owner(dst_var);
    const std::string n(name);
    const int st = nc_copy_att(ncid_, from, n.c_str(), dst.ncid_, to);
    // A missing source attribute is this file's fault; anything else the target's.
    if (st == NC_ENOTATT)
        check(st, label_, "nc_copy_att", att_label(var, name));
    check(st, dst.label_, "nc_copy_att", att_label(dst_var, name));
}

namespace {

// One variable of a classic-format header.
struct ClassicVar {
    std::string name;
    std::uint64_t elems = 1; // values per record (record variables) or in all
    std::uint64_t size = 0;  // bytes of those values
    std::uint64_t begin = 0; // file offset of the data (of the first record)
    std::uint64_t type = 0;
    std::size_t ndims = 0;
    bool record = false;
};

struct ClassicLayout {
    std::uint64_t numrecs = 0;
    std::uint64_t recsize = 0; // bytes of one record of every record variable
    std::vector<ClassicVar> vars;
};

// The variables of a classic-format file (CDF-1, CDF-2 or CDF-5) as its
// header places them; nullopt for a file that is not of these formats, whose
// header cannot be read, or that is being streamed (no record count).
std::optional<ClassicLayout> classic_layout(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    char magic[4] = {};
    in.read(magic, 4);
    if (!in || magic[0] != 'C' || magic[1] != 'D' || magic[2] != 'F')
        return std::nullopt;
    const int version = magic[3]; // 1 classic, 2 64-bit offsets, 5 64-bit data
    if (version != 1 && version != 2 && version != 5)
        return std::nullopt;
    HeaderReader r(in);
    // Counts and lengths take 4 bytes in versions 1 and 2 and 8 bytes in version 5. The header has
    // no index, so every field must be read or skipped in file order; one wrong width would shift
    // all that follows.
    auto count = [&]() { return version == 5 ? r.u64() : r.u32(); };
    ClassicLayout layout;
    layout.numrecs = count();
    // A file being written in streaming mode has no record count yet.
    if (layout.numrecs == (version == 5 ? ~std::uint64_t{0} : 0xFFFFFFFFu))
        return std::nullopt;
    auto skip_name = [&]() { r.skip(pad4(count())); };
    // A name is its length, its bytes and padding up to a multiple of 4: for 5 characters, 5 bytes
    // are read and 3 skipped. A length beyond NC_MAX_NAME is skipped and gives an empty name. A
    // short read of the bytes is noticed by the skip after it, which tests the same stream.
    auto read_name = [&]() {
        const std::uint64_t n = count();
        std::string name;
        if (n > 0 && n <= NC_MAX_NAME && r.ok()) {
            name.resize(n);
            in.read(name.data(), static_cast<std::streamsize>(n));
            r.skip(pad4(n) - n);
        } else {
            r.skip(pad4(n));
        }
        return name;
    };
    // An absent list is still stored as a tag and a count, both 0, so both are read before
    // returning. The values are padded as a whole: three shorts take 6 bytes and 8 are skipped.
    // Testing ok() in the loop keeps a huge count in a damaged header from running on past the end
    // of the file.
    auto atts = [&]() {
        const std::uint64_t tag = r.u32();
        const std::uint64_t n = count();
        if (tag == 0)
            return;
        for (std::uint64_t a = 0; a < n && r.ok(); ++a) {
            skip_name();
            const std::uint64_t t = r.u32();
            const std::uint64_t ne = count();
            r.skip(pad4(ne * type_size(t)));
        }
    };
    // Dimensions.
    std::vector<std::uint64_t> dimlen;
    std::uint64_t tag = r.u32();
    std::uint64_t n = count();
    if (tag != 0)
        for (std::uint64_t d = 0; d < n && r.ok(); ++d) {
            skip_name();
            dimlen.push_back(count());
        }
    atts(); // global attributes
    tag = r.u32();
    n = count();
    if (tag != 0)
        for (std::uint64_t v = 0; v < n && r.ok(); ++v) {
            ClassicVar var;
            var.name = read_name();
            const std::uint64_t nd = count();
            var.ndims = static_cast<std::size_t>(nd);
            for (std::uint64_t k = 0; k < nd && r.ok(); ++k) {
                const std::uint64_t id = count();
                if (id >= dimlen.size())
                    return std::nullopt;
                // The record dimension has length 0 in the header and can only come first. It is
                // left out of elems, which thus counts the values of one record: a float variable
                // (time, 3, 4) has 12 values and a size of 48 bytes.
                if (k == 0 && dimlen[id] == 0)
                    var.record = true;
                else
                    var.elems *= dimlen[id];
            }
            atts();
            var.type = r.u32();
            var.size = var.elems * type_size(var.type);
            // Read only to move past it; the size comes from the dimensions instead, without the
            // padding. The offset after it has 4 bytes in version 1 and 8 in the others.
            count(); // vsize
            var.begin = version == 1 ? r.u32() : r.u64();
            layout.vars.push_back(std::move(var));
        }
    if (!r.ok())
        return std::nullopt;
    // Records hold every record variable, each padded to 4 bytes, except that
    // a single record variable is not padded.
    int nrecvars = 0;
    // Two record variables of 6 and 4 bytes give records of 8 + 4 = 12 bytes. If the first were
    // the only one, its records would follow each other every 6 bytes, and the second loop
    // replaces the padded sum by that size.
    for (const ClassicVar &v : layout.vars)
        if (v.record) {
            layout.recsize += pad4(v.size);
            ++nrecvars;
        }
    if (nrecvars == 1)
        for (const ClassicVar &v : layout.vars)
            if (v.record)
                layout.recsize = v.size;
    return layout;
}

} // namespace

long long classic_data_end(const std::string &path) {
    const auto layout = classic_layout(path);
    if (!layout)
        return 0;
    std::uint64_t end = 0;
    for (const ClassicVar &v : layout->vars) {
        // The end of the last value, without padding after it. For a record variable that lies in
        // the last record: begin 100, 3 records of 12 bytes and a size of 6 give 100 + 2 * 12 + 6
        // = 130. With no records the variable adds nothing. The largest end is kept, so the order
        // of the variables does not matter.
        std::uint64_t e = v.begin + v.size;
        if (v.record)
            e = layout->numrecs == 0 ? 0
                                     : v.begin + (layout->numrecs - 1) * layout->recsize + v.size;
        if (e > end)
            end = e;
    }
    return static_cast<long long>(end);
}

// ---- runs of records ----

void NcFile::put_records(std::size_t first, std::size_t n, std::span<const NcRecordValues> fields) {
    // Writes records first to first + n - 1, counted from 0, of several variables at once. In a
    // classic file the values of one variable lie a whole record apart. When the fields cover
    // every record variable, the last record goes through the library, the file is closed, the
    // earlier records are written as solid blocks, and the file is opened again. In other cases
    // each variable is written by itself.
    if (queue_write()) {
        // Copies of the names and values, handed back to this procedure on
        // the worker.
        struct Field {
            std::string var;
            // Held can be neither copied nor moved, so a unique_ptr lets the vector grow. That
            // makes Field movable but not copyable, and the shared_ptr to the vector keeps the
            // task itself copyable.
            std::variant<std::unique_ptr<Held<float>>, std::unique_ptr<Held<int>>> values;
        };
        auto copies = std::make_shared<std::vector<Field>>();
        std::size_t bytes = 0;
        for (const NcRecordValues &f : fields) {
            std::visit(
                [&](auto v) {
                    using T = typename decltype(v)::value_type;
                    copies->push_back({std::string(f.var), std::make_unique<Held<T>>(v)});
                    bytes += v.size_bytes();
                },
                f.values);
        }
        write_behind::submit(this, bytes, [this, first, n, copies] {
            // The views point into the copies, which the task keeps alive until the nested call
            // returns.
            std::vector<NcRecordValues> views;
            for (const Field &f : *copies)
                std::visit(
                    [&](const auto &held) {
                        views.push_back({f.var, held->values()});
                    },
                    f.values);
            put_records(first, n, views);
        });
        return;
    }
    auto lock = use();
    require_open({});
    // Stays -1 when the file has no unlimited dimension, and then each field is refused below. All
    // fields are checked before the first value is written, so a refused field leaves the file
    // untouched.
    int unlimited = -1;
    check(nc_inq_unlimdim(ncid_, &unlimited), label_, "nc_inq_unlimdim");
    std::vector<int> ids;
    for (const NcRecordValues &f : fields) {
        const int id = varid(f.var);
        int ndims = 0, dim = -1;
        nc_type type = NC_NAT;
        check(nc_inq_varndims(ncid_, id, &ndims), label_, "nc_inq_varndims", f.var);
        // dim has room for one id only, so the dimensions of a variable with more of them are not
        // asked for.
        if (ndims == 1)
            check(nc_inq_vardimid(ncid_, id, &dim), label_, "nc_inq_vardimid", f.var);
        check(nc_inq_vartype(ncid_, id, &type), label_, "nc_inq_vartype", f.var);
        const bool is_float = std::holds_alternative<std::span<const float>>(f.values);
        const std::size_t size = std::visit([](auto v) { return v.size(); }, f.values);
        if (ndims != 1 || dim != unlimited || unlimited < 0)
            fail(nc_eshape, label_, "put_records", std::string(f.var),
                 "not a variable of the unlimited dimension alone");
        // An exact match is required because the block path stores the bits as they are, without
        // the library's conversion.
        if (type != (is_float ? NC_FLOAT : NC_INT))
            fail(nc_eshape, label_, "put_records", std::string(f.var),
                 std::string("the values are ") + (is_float ? "4-byte reals" : "integers") +
                     ", the variable is of another type");
        if (size != n)
            fail(nc_eshape, label_, "put_records", std::string(f.var),
                 "the records hold " + std::to_string(n) + " values, the buffer " +
                     std::to_string(size));
        // A field given twice would also upset the count below: with two record variables, one of
        // them named twice would look like both, and the other would be overwritten with zeros.
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            fail(nc_eshape, label_, "put_records", std::string(f.var), "given twice");
        ids.push_back(id);
    }
    // After the checks, so wrong names are reported even for an empty run. Further down n - 1
    // would wrap round for n = 0.
    if (n == 0)
        return;
    // Whether the fields are every record variable of a classic-format file.
    int format = 0, nvars = 0;
    check(nc_inq_format(ncid_, &format), label_, "nc_inq_format");
    check(nc_inq_nvars(ncid_, &nvars), label_, "nc_inq_nvars");
    int record_vars = 0;
    for (int id = 0; id < nvars; ++id) {
        int ndims = 0;
        check(nc_inq_varndims(ncid_, id, &ndims), label_, "nc_inq_varndims");
        std::vector<int> dims(static_cast<std::size_t>(ndims));
        if (ndims > 0)
            check(nc_inq_vardimid(ncid_, id, dims.data()), label_, "nc_inq_vardimid");
        // Record variables of any rank count here. One with further dimensions cannot be among the
        // fields, so its presence makes the numbers differ and rules out the block path.
        if (ndims > 0 && dims[0] == unlimited)
            ++record_vars;
    }
    // A block covers all bytes of its records, so a record variable missing from the fields would
    // be overwritten with zeros. With n = 1 nothing would remain for the block after the last
    // record.
    const bool block = (format == NC_FORMAT_CLASSIC || format == NC_FORMAT_64BIT_OFFSET) &&
                       record_vars == static_cast<int>(fields.size()) && n > 1;
    // from counts within the buffers, first + from within the file.
    const auto slab = [&](std::size_t from, std::size_t len) {
        for (const NcRecordValues &f : fields)
            std::visit(
                [&](auto v) { put_vara(f.var, {first + from}, {len}, v.subspan(from, len)); },
                f.values);
    };
    if (!block) {
        slab(0, n);
        return;
    }
    // The last record through the library: the record count and the length
    // of the file (padded at the close) are then the library's own.
    slab(n - 1, 1);
    // Setting the mode is how the earlier one is learned: the call returns it in fill. A reopened
    // file starts in the default mode, so it is put back at the end.
    int fill = NC_FILL;
    check(nc_set_fill(ncid_, NC_NOFILL, &fill), label_, "nc_set_fill");
    // Closing makes the library write out its buffers, which could otherwise later overwrite the
    // bytes written directly. The id is cleared at once, so after a failure in the steps below the
    // object counts as not open and its destructor closes nothing.
    check(nc_close(std::exchange(ncid_, -1)), label_, "nc_close");
    // The bytes below are this file's alone: the library is free for other
    // files meanwhile (the write-behind worker may be the one writing).
    lock.unlock();
    // The records before it: every record variable's value of a record side
    // by side, each at its offset in the header, big-endian.
    const auto layout = classic_layout(path_);
    if (!layout)
        fail(NC_ENOTNC, label_, "put_records", {}, "the header of the file cannot be read");
    // Same order as fields, so where[k] places fields[k]. The pointers go into layout->vars, which
    // must not change while they are in use.
    std::vector<const ClassicVar *> where;
    for (const NcRecordValues &f : fields) {
        const auto v = std::find_if(layout->vars.begin(), layout->vars.end(),
                                    [&](const ClassicVar &c) { return c.name == f.var; });
        if (v == layout->vars.end() || !v->record || v->size != 4)
            fail(NC_ENOTNC, label_, "put_records", std::string(f.var),
                 "not a record variable of 4 bytes in the header of the file");
        where.push_back(&*v);
    }
    // The variable with the smallest offset opens each record; the fields may come in another
    // order. With offsets 200 and 204, records of 8 bytes and first = 10, writing starts at 200 +
    // 10 * 8 = 280, and the two values lie 0 and 4 bytes into each record.
    std::uint64_t base = where[0]->begin;
    for (const ClassicVar *v : where)
        base = std::min(base, v->begin);
    const std::uint64_t recsize = layout->recsize;
    // Written in pieces of about a megabyte.
    const std::size_t piece = std::max<std::size_t>(1, (std::size_t{1} << 20) / recsize);
    std::vector<unsigned char> bytes;
    // Opening for output alone would empty the file; together with in its contents are kept.
    std::fstream out(path_, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(base + first * recsize));
    // Stops at n - 1 because the library has already written the last record. A failed write ends
    // the loop and is reported after the close.
    for (std::size_t r0 = 0; r0 < n - 1 && out; r0 += piece) {
        const std::size_t len = std::min(piece, n - 1 - r0);
        bytes.assign(len * recsize, 0);
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const std::uint64_t at = where[k]->begin - base;
            std::visit(
                [&](auto v) {
                    for (std::size_t r = 0; r < len; ++r) {
                        std::uint32_t u = 0;
                        // Copies the 4 bytes of the float or int unchanged, then stores them from
                        // the highest down, which gives the file's byte order on any machine: 1.0f
                        // has the bits 3F800000 and is stored as 3F 80 00 00.
                        std::memcpy(&u, &v[r0 + r], 4);
                        unsigned char *p = bytes.data() + at + r * recsize;
                        p[0] = static_cast<unsigned char>(u >> 24);
                        p[1] = static_cast<unsigned char>(u >> 16);
                        p[2] = static_cast<unsigned char>(u >> 8);
                        p[3] = static_cast<unsigned char>(u);
                    }
                },
                fields[k].values);
        }
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // Closing flushes the stream and can fail itself, so the test comes after it. It also has to
    // come before nc_open, or the library might read old bytes.
    out.close();
    if (!out)
        fail(NC_EIO, label_, "put_records", {}, "writing the records failed");
    lock.lock();
    int id = -1;
    check(nc_open(path_.c_str(), NC_WRITE, &id), label_, "nc_open");
    // Set only once the file is open again; if nc_open fails, ncid_ stays -1 and later calls
    // report a file that is not open.
    ncid_ = id;
    int nofill = NC_NOFILL;
    check(nc_set_fill(ncid_, fill, &nofill), label_, "nc_set_fill");
}

} // namespace tavren
