// Channel-node gathers and spreads, lake merges and the node restart record
// of module_mpp_land.
//
// Every exchange is between a process and the I/O process, which serves the
// other ranks in increasing rank order from explicit sources. Integers go as
// MPI_INT, 4-byte reals as MPI_FLOAT. Checks that can stop the run are made
// on every process before its first message, or on the I/O process after its
// last one, so no process is left waiting in a half-finished exchange.

#include "model/parallel/mpi_types.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_pairs.hpp"
#include "model/parallel/mpp_tags.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"

namespace module_mpp_land {

tavren::Array1<int> mpp_nlinks;

namespace {

using module_cpl_land::hydro_comm_world;

// Message tags (model/parallel/mpp_tags.hpp).
constexpr int tag_node_count = mpp_tags::node_count;
constexpr int tag_lake_index = mpp_tags::lake_index;
constexpr int tag_lake_values = mpp_tags::lake_values;
constexpr int tag_lake_copy = mpp_tags::lake_copy;
constexpr int tag_lake_mask = mpp_tags::lake_mask;
constexpr int tag_lake_marks = mpp_tags::lake_marks;

// The value of a whole-network entry no node of a segment reaches.
constexpr float no_segment_value = -9999.0f;

std::size_t count_of(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}
int as_count(std::size_t n) {
    return static_cast<int>(n);
}

// The first n elements of a; an array shorter than its count stops the run
// instead of letting a message or a loop run past its end.
template <class T> std::span<T> leading(std::span<T> a, int n, const char *who, const char *what) {
    const std::size_t m = count_of(n);
    if (m > a.size())
        hydro_stop(std::string(who) + ": " + what + " has " + std::to_string(a.size()) +
                   " elements, fewer than the count " + std::to_string(n));
    return a.first(m);
}

// Position p (from 1) as an index into an array of `size` elements, or -1
// when p names no element of it.
std::ptrdiff_t slot(int p, std::size_t size) {
    return p >= 1 && static_cast<std::size_t>(p) <= size ? p - 1 : -1;
}

// Every node gather reads the node counts of all ranks; they are collected on
// every process alike, so every process stops together when they are missing.
void require_node_counts(const char *who) {
    if (!mpp_nlinks.allocated() || mpp_nlinks.size() != count_of(numprocs))
        hydro_stop(std::string(who) + ": the node counts of the processes have not been collected");
}

// Gathers node values into global on the I/O process, folding each value in
// with store(element, value), through the (index, value) pair gather: each
// process's count travels with its node map.
template <class T, class Store>
void gather_nodes(std::span<const T> values, std::span<const int> map, int gnlinks, int nlinks,
                  std::span<T> global, Store store, const char *who) {
    const auto v = leading(values, nlinks, who, "the node values");
    const auto m = leading(map, nlinks, who, "the node map");
    require_node_counts(who);

    // Writes never go past the caller's array, even a short one; a short one
    // stops the run once every message has been taken in.
    const std::size_t gn = count_of(gnlinks);
    const std::size_t limit = my_id == io_id ? std::min(gn, global.size()) : 0;
    gather_pairs_io<T>(std::span<const int>(m), std::span<const T>(v), mpp_tags::node_map,
                       mpp_tags::node_values, [&](int, int node, T value) {
                           if (const auto s = slot(node, limit); s >= 0)
                               store(global[static_cast<std::size_t>(s)], value);
                       });
    if (my_id != io_id)
        return;
    if (global.size() < gn)
        hydro_stop(std::string(who) + ": the whole-network array has " +
                   std::to_string(global.size()) + " elements, fewer than the " +
                   std::to_string(gnlinks) + " nodes of the network");
}

template <class T> void assign(T &element, T value) {
    element = value;
}

// Broadcasts global from the I/O process and picks every process's nodes.
template <class T>
void spread_nodes(std::span<T> own, int nlinks, std::span<T> global, int gnlinks,
                  std::span<const int> map, const char *who) {
    const auto g = leading(global, gnlinks, who, "the whole-network array");
    leading(own, nlinks, who, "the node array");
    const auto m = leading(map, nlinks, who, "the node map");
    MPI_Bcast(g.data(), as_count(g.size()), mpi_type<T>(), io_id, hydro_comm_world);
    // Every process reaches this barrier: it is part of the collective call.
    mpp_land_sync();
    if (nlinks < 1)
        return;
    std::fill(own.begin(), own.end(), T{0});
    for (std::size_t k = 0; k < m.size(); ++k)
        if (const auto s = slot(m[k], g.size()); s >= 0)
            own[k] = g[static_cast<std::size_t>(s)];
}

// Lake merge: every other process sends its copy of a; the I/O process folds
// the copies in, rank by rank, with merge(a, received); the result is
// broadcast and all meet at a barrier.
template <class T, class Merge> void merge_lakes(std::span<T> a, int tag, Merge merge) {
    const int n = as_count(a.size());
    if (my_id == io_id) {
        std::vector<T> w(a.size());
        for (int r = 0; r < numprocs; ++r) {
            if (r == io_id)
                continue;
            MPI_Recv(w.data(), n, mpi_type<T>(), r, tag, hydro_comm_world, &mpp_status);
            merge(a, std::span<const T>(w));
        }
    } else {
        MPI_Send(a.data(), n, mpi_type<T>(), io_id, tag, hydro_comm_world);
    }
    MPI_Bcast(a.data(), n, mpi_type<T>(), io_id, hydro_comm_world);
    // Every process reaches this barrier: it is part of the collective call.
    mpp_land_sync();
}

} // namespace

void mpp_chrt_nlinks_collect(int nlinks) {
    // A second call refills the existing array; it is made anew only if the
    // number of processes no longer matches it.
    if (!mpp_nlinks.allocated() || mpp_nlinks.size() != count_of(numprocs))
        mpp_nlinks.allocate(numprocs);
    mpp_nlinks.fill(0);
    if (my_id == io_id) {
        for (int r = 0; r < numprocs; ++r) {
            if (r == my_id)
                continue;
            MPI_Recv(&mpp_nlinks(r + 1), 1, MPI_INT, r, tag_node_count, hydro_comm_world,
                     &mpp_status);
        }
    } else {
        MPI_Send(&nlinks, 1, MPI_INT, io_id, tag_node_count, hydro_comm_world);
    }
}

void write_chanel_real(std::span<const float> values, std::span<const int> map, int gnlinks,
                       int nlinks, std::span<float> global) {
    gather_nodes(values, map, gnlinks, nlinks, global, assign<float>, "write_chanel_real");
}

void write_chanel_int(std::span<const int> values, std::span<const int> map, int gnlinks,
                      int nlinks, std::span<int> global) {
    gather_nodes(values, map, gnlinks, nlinks, global, assign<int>, "write_chanel_int");
}

void write_chanel_real_segid(std::span<const float> values, std::span<const int> map, int gnlinks,
                             int nlinks, std::span<float> global) {
    std::fill(global.begin(), global.end(), no_segment_value);
    gather_nodes(
        values, map, gnlinks, nlinks, global,
        [](float &element, float value) {
            if (value > element)
                element = value;
        },
        "write_chanel_real_segid");
}

void write_rst_crt_r(std::FILE *unit, std::span<const float> values, std::span<const int> map,
                     int gnlinks, int nlinks) {
    std::vector<float> whole(my_id == io_id ? count_of(gnlinks) : 0, 0.0f);
    gather_nodes(values, map, gnlinks, nlinks, std::span<float>(whole), assign<float>,
                 "write_rst_crt_r");
    if (my_id == io_id)
        write_unformatted_record(unit, whole, "write_rst_crt_r");
}

void read_rst_crt_r(std::FILE *unit, std::span<float> out, int n) {
    const auto o = leading(out, n, "read_rst_crt_r", "the node array");
    // Read aside, so that a failed read leaves the I/O process's out as it was.
    std::vector<float> record;
    int status = 0;
    if (my_id == io_id) {
        record.resize(o.size());
        status = read_unformatted_record(unit, record);
    }
    // Broadcast and barrier: every process takes the same branch below.
    mpp_land_bcast_int1(status);
    if (status != 0)
        return;
    if (my_id == io_id)
        std::copy(record.begin(), record.end(), o.begin());
    MPI_Bcast(o.data(), as_count(o.size()), MPI_FLOAT, io_id, hydro_comm_world);
}

void crt_decomp_int(std::span<int> own, int nlinks, std::span<int> global, int gnlinks,
                    std::span<const int> map) {
    spread_nodes(own, nlinks, global, gnlinks, map, "crt_decomp_int");
}

void crt_stream_decomp(std::span<float> own, int nlinks, std::span<float> global, int gnlinks,
                       std::span<const int> map) {
    spread_nodes(own, nlinks, global, gnlinks, map, "crt_stream_decomp");
}

void write_lake_real(std::span<float> values, std::span<const int> index, int n) {
    const auto v = leading(values, n, "write_lake_real", "the lake values");
    const auto idx = leading(index, n, "write_lake_real", "the lake index list");
    const int c = as_count(v.size());
    if (my_id != io_id) {
        MPI_Send(idx.data(), c, MPI_INT, io_id, tag_lake_index, hydro_comm_world);
        MPI_Send(v.data(), c, MPI_FLOAT, io_id, tag_lake_values, hydro_comm_world);
        return;
    }
    std::vector<int> ri(v.size());
    std::vector<float> rv(v.size());
    for (int r = 0; r < numprocs; ++r) {
        if (r == io_id)
            continue;
        MPI_Recv(ri.data(), c, MPI_INT, r, tag_lake_index, hydro_comm_world, &mpp_status);
        MPI_Recv(rv.data(), c, MPI_FLOAT, r, tag_lake_values, hydro_comm_world, &mpp_status);
        // The sender's value sits at the lake's own position m, whatever
        // position of the index list names it.
        for (const int m : ri)
            if (const auto s = slot(m, v.size()); s >= 0)
                v[static_cast<std::size_t>(s)] = rv[static_cast<std::size_t>(s)];
    }
}

void updatelake_seqint(std::span<int> a, int n, std::span<const int> reference) {
    if (n < 1)
        return;
    const auto an = leading(a, n, "updatelake_seqint", "the lake array");
    const auto ref = leading(reference, n, "updatelake_seqint", "the reference list");
    merge_lakes(an, tag_lake_copy, [ref](std::span<int> acc, std::span<const int> w) {
        for (std::size_t k = 0; k < acc.size(); ++k)
            if (w[k] != ref[k])
                acc[k] = w[k];
    });
}

template <class T>
void updatelake_seq_t(std::span<T> a, int n, std::span<const T> reference, const char *who) {
    if (n < 1)
        return;
    const auto an = leading(a, n, who, "the lake array");
    const auto ref = leading(reference, n, who, "the reference list");
    merge_lakes(an, tag_lake_copy, [ref](std::span<T> acc, std::span<const T> w) {
        // Not equal, or unordered: a NaN on either side counts as a change.
        for (std::size_t k = 0; k < acc.size(); ++k)
            if (!(w[k] == ref[k]))
                acc[k] = w[k];
    });
}

template <class T>
void updatelake_grid_t(std::span<T> a, int n, std::span<const int> mask, const char *who) {
    if (n < 1)
        return;
    const auto an = leading(a, n, who, "the lake array");
    const auto mk = leading(mask, n, who, "the lake mask");
    const int c = as_count(an.size());
    if (my_id == io_id) {
        std::vector<T> w(an.size());
        std::vector<int> wm(an.size());
        for (int r = 0; r < numprocs; ++r) {
            if (r == io_id)
                continue;
            MPI_Recv(w.data(), c, mpi_type<T>(), r, tag_lake_copy, hydro_comm_world, &mpp_status);
            MPI_Recv(wm.data(), c, MPI_INT, r, tag_lake_mask, hydro_comm_world, &mpp_status);
            for (std::size_t k = 0; k < an.size(); ++k)
                if (wm[k] > 0)
                    an[k] = w[k];
        }
    } else {
        MPI_Send(an.data(), c, mpi_type<T>(), io_id, tag_lake_copy, hydro_comm_world);
        MPI_Send(mk.data(), c, MPI_INT, io_id, tag_lake_mask, hydro_comm_world);
    }
    MPI_Bcast(an.data(), c, mpi_type<T>(), io_id, hydro_comm_world);
    // Every process reaches this barrier: it is part of the collective call.
    mpp_land_sync();
}

void updatelake_seq(std::span<float> a, int n, std::span<const float> reference) {
    updatelake_seq_t(a, n, reference, "updatelake_seq");
}

void updatelake_seq_real8(std::span<double> a, int n, std::span<const double> reference) {
    updatelake_seq_t(a, n, reference, "updatelake_seq_real8");
}

void updatelake_grid(std::span<float> a, int n, std::span<const int> mask) {
    updatelake_grid_t(a, n, mask, "updatelake_grid");
}

void updatelake_grid_real8(std::span<double> a, int n, std::span<const int> mask) {
    updatelake_grid_t(a, n, mask, "updatelake_grid_real8");
}

void match1dlake(std::span<int> a, int n, int marker) {
    if (n < 1)
        return;
    const auto an = leading(a, n, "match1dlake", "the lake array");
    merge_lakes(an, tag_lake_marks, [marker](std::span<int> acc, std::span<const int> w) {
        for (std::size_t k = 0; k < acc.size(); ++k) {
            if (w[k] == marker)
                acc[k] = marker;
            else if (acc[k] != marker && w[k] > 0)
                acc[k] = acc[k] < 1 ? w[k] : marker;
        }
    });
}

} // namespace module_mpp_land
