// module_mpp_land: halo exchange of routing-grid blocks and of channel-node lists.
//
// Each half of the exchange is done in two phases with MPI_Sendrecv (towards
// the right/up neighbour first, then back towards the left/down one). The
// values each cell ends with are those of the send-right-then-receive-left
// chain, but no process waits for the whole row of processes to drain.
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpi_types.hpp"

#include <algorithm>
#include <vector>

namespace module_mpp_land {
using module_cpl_land::hydro_comm_world;

namespace {

constexpr int tag_right = 11, tag_left = 21, tag_up = 31, tag_down = 41;
constexpr int copy_mode = 99;


int peer(int id) { return id >= 0 ? id : MPI_PROC_NULL; }

// Column-major element (i, j), both from 1.
template <class T> T &at(std::span<T> a, int nx, int i, int j) {
    return a[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
}

template <class T> void lr_com(std::span<T> a, int nx, int ny, int mode) {
    const MPI_Datatype mt = mpi_type<T>();
    const int right = peer(right_id), left = peer(left_id);
    if (right_id < 0 && left_id < 0) return;
    if (mode == copy_mode) {
        std::vector<T> out(ny), in(ny);
        // Own last column to the right neighbour's halo column 1.
        if (right_id >= 0)
            for (int j = 1; j <= ny; ++j) out[j - 1] = at(a, nx, nx - 1, j);
        MPI_Sendrecv(out.data(), right_id >= 0 ? ny : 0, mt, right, tag_right, in.data(),
                     left_id >= 0 ? ny : 0, mt, left, tag_right, hydro_comm_world,
                     MPI_STATUS_IGNORE);
        if (left_id >= 0) {
            for (int j = 1; j <= ny; ++j) at(a, nx, 1, j) = in[j - 1];
            // Own first column to the left neighbour's halo column nx.
            for (int j = 1; j <= ny; ++j) out[j - 1] = at(a, nx, 2, j);
        }
        MPI_Sendrecv(out.data(), left_id >= 0 ? ny : 0, mt, left, tag_left, in.data(),
                     right_id >= 0 ? ny : 0, mt, right, tag_left, hydro_comm_world,
                     MPI_STATUS_IGNORE);
        if (right_id >= 0)
            for (int j = 1; j <= ny; ++j) at(a, nx, nx, j) = in[j - 1];
        return;
    }
    // Summing: the two overlapping columns travel as pairs, row by row.
    std::vector<T> out(2 * ny), in(2 * ny);
    if (right_id >= 0)
        for (int j = 1; j <= ny; ++j) {
            out[2 * (j - 1)] = at(a, nx, nx - 1, j);
            out[2 * (j - 1) + 1] = at(a, nx, nx, j);
        }
    MPI_Sendrecv(out.data(), right_id >= 0 ? 2 * ny : 0, mt, right, tag_right, in.data(),
                 left_id >= 0 ? 2 * ny : 0, mt, left, tag_right, hydro_comm_world,
                 MPI_STATUS_IGNORE);
    if (left_id >= 0)
        for (int j = 1; j <= ny; ++j) {
            at(a, nx, 1, j) += in[2 * (j - 1)];
            at(a, nx, 2, j) += in[2 * (j - 1) + 1];
            out[2 * (j - 1)] = at(a, nx, 1, j);
            out[2 * (j - 1) + 1] = at(a, nx, 2, j);
        }
    MPI_Sendrecv(out.data(), left_id >= 0 ? 2 * ny : 0, mt, left, tag_left, in.data(),
                 right_id >= 0 ? 2 * ny : 0, mt, right, tag_left, hydro_comm_world,
                 MPI_STATUS_IGNORE);
    if (right_id >= 0)
        for (int j = 1; j <= ny; ++j) {
            at(a, nx, nx - 1, j) = in[2 * (j - 1)];
            at(a, nx, nx, j) = in[2 * (j - 1) + 1];
        }
}

template <class T> void ub_com(std::span<T> a, int nx, int ny, int mode) {
    const MPI_Datatype mt = mpi_type<T>();
    const int up = peer(up_id), down = peer(down_id);
    if (up_id < 0 && down_id < 0) return;
    // Rows are contiguous: row j starts at (j - 1) * nx.
    auto row = [&](int j) { return a.data() + static_cast<std::size_t>(j - 1) * nx; };
    if (mode == copy_mode) {
        std::vector<T> in(nx);
        MPI_Sendrecv(up_id >= 0 ? row(ny - 1) : in.data(), up_id >= 0 ? nx : 0, mt, up, tag_up,
                     down_id >= 0 ? row(1) : in.data(), down_id >= 0 ? nx : 0, mt, down, tag_up,
                     hydro_comm_world, MPI_STATUS_IGNORE);
        MPI_Sendrecv(down_id >= 0 ? row(2) : in.data(), down_id >= 0 ? nx : 0, mt, down,
                     tag_down, up_id >= 0 ? row(ny) : in.data(), up_id >= 0 ? nx : 0, mt, up,
                     tag_down, hydro_comm_world, MPI_STATUS_IGNORE);
        return;
    }
    std::vector<T> in(2 * nx);
    MPI_Sendrecv(up_id >= 0 ? row(ny - 1) : in.data(), up_id >= 0 ? 2 * nx : 0, mt, up, tag_up,
                 in.data(), down_id >= 0 ? 2 * nx : 0, mt, down, tag_up, hydro_comm_world,
                 MPI_STATUS_IGNORE);
    if (down_id >= 0) {
        T *r1 = row(1);
        for (int k = 0; k < 2 * nx; ++k) r1[k] += in[k];
    }
    // Separate receive buffer: in a block of three rows, rows 1-2 and rows
    // ny-1..ny overlap.
    std::vector<T> back(2 * nx);
    MPI_Sendrecv(down_id >= 0 ? row(1) : in.data(), down_id >= 0 ? 2 * nx : 0, mt, down,
                 tag_down, back.data(), up_id >= 0 ? 2 * nx : 0, mt, up, tag_down,
                 hydro_comm_world, MPI_STATUS_IGNORE);
    if (up_id >= 0) std::copy(back.begin(), back.end(), row(ny - 1));
}

// Node values on the two outermost columns and rows take part; -999 marks a
// cell without a node on the sending side and never overwrites a value.
template <class T>
void channel_com(std::span<const int> map, int nx, int ny, std::span<T> v, int n, int mode) {
    const T marker = static_cast<T>(-999);
    std::vector<T> t(static_cast<std::size_t>(nx) * ny, marker);
    std::span<T> ts(t);
    auto mapv = [&](int i, int j) { return map[static_cast<std::size_t>(j - 1) * nx + (i - 1)]; };
    auto border = [&](auto visit) {
        for (int j : {1, 2, ny - 1, ny})
            if (j >= 1 && j <= ny)
                for (int i = 1; i <= nx; ++i) visit(i, j);
        for (int i : {1, 2, nx - 1, nx})
            if (i >= 1 && i <= nx)
                for (int j = 1; j <= ny; ++j) visit(i, j);
    };
    if (n != 0)
        border([&](int i, int j) {
            const int k = mapv(i, j);
            if (k > 0) at(ts, nx, i, j) = v[k - 1];
        });
    lr_com(ts, nx, ny, mode);
    ub_com(ts, nx, ny, mode);
    if (n != 0)
        border([&](int i, int j) {
            const int k = mapv(i, j);
            if (k > 0 && at(ts, nx, i, j) != marker) v[k - 1] = at(ts, nx, i, j);
        });
}

} // namespace

void mpp_land_lr_com(std::span<float> a, int nx, int ny, int mode) { lr_com(a, nx, ny, mode); }
void mpp_land_ub_com(std::span<float> a, int nx, int ny, int mode) { ub_com(a, nx, ny, mode); }
void mpp_land_com_real(std::span<float> a, int nx, int ny, int mode) {
    lr_com(a, nx, ny, mode);
    ub_com(a, nx, ny, mode);
}

void mpp_land_lr_com8(std::span<double> a, int nx, int ny, int mode) { lr_com(a, nx, ny, mode); }
void mpp_land_ub_com8(std::span<double> a, int nx, int ny, int mode) { ub_com(a, nx, ny, mode); }
void mpp_land_com_real8(std::span<double> a, int nx, int ny, int mode) {
    lr_com(a, nx, ny, mode);
    ub_com(a, nx, ny, mode);
}

// Integers travel as integers: a detour through 4-byte reals would corrupt
// values above 2^24 (link ids).
void mpp_land_com_integer(std::span<int> a, int nx, int ny, int mode) {
    lr_com(a, nx, ny, mode);
    ub_com(a, nx, ny, mode);
}

void mpp_channel_com_real(std::span<const int> map, int nx, int ny, std::span<float> v, int n,
                          int mode) {
    channel_com(map, nx, ny, v, n, mode);
}
void mpp_channel_com_real8(std::span<const int> map, int nx, int ny, std::span<double> v, int n,
                           int mode) {
    channel_com(map, nx, ny, v, n, mode);
}
void mpp_channel_com_int(std::span<const int> map, int nx, int ny, std::span<int> v, int n,
                         int mode) {
    channel_com(map, nx, ny, v, n, mode);
}

} // namespace module_mpp_land
