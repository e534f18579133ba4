// Whole-field restart records of module_mpp_land: gather to the I/O process
// and one record there, or one record there and a scatter.

#include "model/parallel/mpp_land.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"

namespace module_mpp_land {

// Record markers are 4-byte byte counts, so a record holds at most this many
// values.
constexpr std::size_t max_record_values =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / sizeof(float);

namespace {

// The framing shared by every element type: byte count, values, byte count.
template <class T> bool put_record(std::FILE *unit, std::span<const T> v) {
    if (unit == nullptr || v.size() > max_record_values * sizeof(float) / sizeof(T))
        return false;
    const auto bytes = static_cast<std::int32_t>(v.size() * sizeof(T));
    return std::fwrite(&bytes, sizeof bytes, 1, unit) == 1 &&
           (v.empty() || std::fwrite(v.data(), sizeof(T), v.size(), unit) == v.size()) &&
           std::fwrite(&bytes, sizeof bytes, 1, unit) == 1;
}

template <class T> int get_record(std::FILE *unit, std::span<T> v, RecordLength fit) {
    if (unit == nullptr)
        return 1;
    std::int32_t head = 0;
    if (std::fread(&head, sizeof head, 1, unit) != 1)
        return record_at_end;
    if (head < 0)
        return 3;
    const std::size_t want = v.size() * sizeof(T);
    const auto have = static_cast<std::size_t>(head);
    if (have < want || (have > want && fit == RecordLength::exact)) {
        std::fseek(unit, static_cast<long>(have) + static_cast<long>(sizeof head), SEEK_CUR);
        return have < want ? record_too_short : record_too_long;
    }
    if (!v.empty() && std::fread(v.data(), sizeof(T), v.size(), unit) != v.size())
        return 5;
    if (have > want && std::fseek(unit, static_cast<long>(have - want), SEEK_CUR) != 0)
        return 6;
    std::int32_t tail = 0;
    if (std::fread(&tail, sizeof tail, 1, unit) != 1 || tail != head)
        return 7;
    return 0;
}

} // namespace

// One sequential unformatted record; I/O process only. A failed write ends the
// run (the others are past the gather and cannot be waiting in this call).
void write_unformatted_record(std::FILE *unit, std::span<const float> v, const char *who) {
    if (unit == nullptr)
        hydro_stop(std::string(who) + ": the restart file is not open");
    if (v.size() > max_record_values)
        hydro_stop(std::string(who) + ": a field of " + std::to_string(v.size()) +
                   " values is too large for one record");
    if (!put_record(unit, v))
        hydro_stop(std::string(who) + ": cannot write the restart record");
}

// Reads one record into v; I/O process only. 0 on success; non-zero at end of
// file, for a record shorter than v, for a damaged record or without a file.
// A longer record fills v and the rest of it is skipped, unless the exact
// length is asked for. After a record of the wrong length the file stands
// after that record.
int read_unformatted_record(std::FILE *unit, std::span<float> v, RecordLength fit) {
    return get_record(unit, v, fit);
}

bool put_unformatted_record(std::FILE *unit, std::span<const float> v) {
    return put_record(unit, v);
}
bool put_unformatted_record(std::FILE *unit, std::span<const double> v) {
    return put_record(unit, v);
}
bool put_unformatted_record(std::FILE *unit, std::span<const int> v) {
    return put_record(unit, v);
}
bool put_unformatted_record(std::FILE *unit, std::span<const char> v) {
    return put_record(unit, v);
}
int read_unformatted_record(std::FILE *unit, std::span<double> v, RecordLength fit) {
    return get_record(unit, v, fit);
}
int read_unformatted_record(std::FILE *unit, std::span<int> v, RecordLength fit) {
    return get_record(unit, v, fit);
}
int read_unformatted_record(std::FILE *unit, std::span<char> v, RecordLength fit) {
    return get_record(unit, v, fit);
}

namespace {

enum class Grid { land, routing };

std::size_t cells(int nx, int ny) {
    return nx > 0 && ny > 0 ? static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) : 0;
}
std::size_t local_cells(Grid g) {
    return g == Grid::land ? cells(local_nx, local_ny) : cells(local_rt_nx, local_rt_ny);
}
std::size_t global_cells(Grid g) {
    return g == Grid::land ? cells(global_nx, global_ny) : cells(global_rt_nx, global_rt_ny);
}
std::size_t layers(int nz) {
    return nz > 0 ? static_cast<std::size_t>(nz) : 0;
}

// The local array must hold every layer of the block; a shorter one would be
// read or written past its end by the scatter or gather.
void check_local(std::size_t have, Grid g, std::size_t nz, const char *who) {
    const std::size_t need = local_cells(g) * nz;
    if (have < need)
        hydro_stop(std::string(who) + ": the local array holds " + std::to_string(have) +
                   " values, the field needs " + std::to_string(need));
}

// Gathers nz layers of l into one global work array on the I/O process (empty
// elsewhere), layer by layer, each layer a complete gather.
std::vector<float> gather_layers(std::span<const float> l, std::size_t nz, Grid g) {
    const std::size_t ln = local_cells(g), gn = global_cells(g);
    std::vector<float> whole(my_id == io_id ? gn * nz : 0);
    for (std::size_t k = 0; k < nz; ++k) {
        const auto lk = l.subspan(k * ln, ln);
        const auto gk =
            my_id == io_id ? std::span<float>(whole).subspan(k * gn, gn) : std::span<float>{};
        if (g == Grid::land)
            write_io_real(lk, gk);
        else
            write_io_rt_real(lk, gk);
    }
    return whole;
}

// Scatters nz layers of the global work array (I/O process) into l.
void scatter_layers(const std::vector<float> &whole, std::span<float> l, std::size_t nz, Grid g) {
    const std::size_t ln = local_cells(g), gn = global_cells(g);
    for (std::size_t k = 0; k < nz; ++k) {
        const auto lk = l.subspan(k * ln, ln);
        const auto gk = my_id == io_id ? std::span<const float>(whole).subspan(k * gn, gn)
                                       : std::span<const float>{};
        if (g == Grid::land)
            decompose_data_real(gk, lk);
        else
            decompose_rt_real(gk, lk, global_rt_nx, global_rt_ny, local_rt_nx, local_rt_ny);
    }
}

void write_field(std::FILE *unit, std::span<const float> l, int nz, Grid g, const char *who) {
    const std::size_t n = layers(nz);
    check_local(l.size(), g, n, who);
    const auto whole = gather_layers(l, n, g);
    if (my_id == io_id)
        write_unformatted_record(unit, whole, who);
}

// Reads on the I/O process and shares the outcome, so that every process
// leaves a failed read together. Returns the shared status.
int read_field(std::FILE *unit, std::span<float> l, int nz, Grid g, const char *who) {
    const std::size_t n = layers(nz);
    check_local(l.size(), g, n, who);
    std::vector<float> whole;
    int status = 0;
    if (my_id == io_id) {
        whole.resize(global_cells(g) * n);
        status = read_unformatted_record(unit, whole);
    }
    // Broadcast and barrier: every process takes the same branch below.
    mpp_land_bcast_int1(status);
    if (status == 0)
        scatter_layers(whole, l, n, g);
    return status;
}

} // namespace

void write_restart_2(std::FILE *unit, std::span<const float> l) {
    write_field(unit, l, 1, Grid::land, "write_restart_2");
}
void write_restart_3(std::FILE *unit, int nz, std::span<const float> l) {
    write_field(unit, l, nz, Grid::land, "write_restart_3");
}
void write_restart_rt_2(std::FILE *unit, std::span<const float> l) {
    write_field(unit, l, 1, Grid::routing, "write_restart_rt_2");
}
void write_restart_rt_3(std::FILE *unit, int nz, std::span<const float> l) {
    write_field(unit, l, nz, Grid::routing, "write_restart_rt_3");
}

void read_restart_2(std::FILE *unit, std::span<float> l) {
    read_field(unit, l, 1, Grid::land, "read_restart_2");
}
void read_restart_rt_2(std::FILE *unit, std::span<float> l) {
    read_field(unit, l, 1, Grid::routing, "read_restart_rt_2");
}
void read_restart_rt_3(std::FILE *unit, int nz, std::span<float> l) {
    read_field(unit, l, nz, Grid::routing, "read_restart_rt_3");
}
void read_restart_3(std::FILE *unit, int nz, std::span<float> l) {
    // The status is shared here too: the stop then comes on every process
    // together, each with the message, instead of one process stopping while
    // the others wait for their block.
    if (read_field(unit, l, nz, Grid::land, "read_restart_3") != 0)
        hydro_stop("read_restart_3: cannot read a restart record of " +
                   std::to_string(global_cells(Grid::land) * layers(nz)) + " values");
}

} // namespace module_mpp_land
