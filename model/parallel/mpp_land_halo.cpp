// module_mpp_land: halo exchange of routing-grid blocks and of channel-node lists.
//
// Each half of the exchange is done in two phases with MPI_Sendrecv (towards
// the right/up neighbour first, then back towards the left/down one). The
// values each cell ends with are those of the send-right-then-receive-left
// chain, but no process waits for the whole row of processes to drain.
//
// Work space is module state, kept between calls (grown to the largest
// exchange seen): the exchanges called after every routing step allocate
// nothing.
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpi_types.hpp"
#include "model/parallel/mpp_tags.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"

namespace module_mpp_land {
using module_cpl_land::hydro_comm_world;

namespace {

constexpr int tag_right = mpp_tags::halo_right, tag_left = mpp_tags::halo_left,
              tag_up = mpp_tags::halo_up, tag_down = mpp_tags::halo_down;

// Work space of one element type: send, receive and a second receive buffer,
// and the compact grid of a channel-node exchange.
template <class T> struct Buffers {
    std::vector<T> out, in, back, cells;
};
Buffers<float> buffers_real;
Buffers<double> buffers_real8;
Buffers<int> buffers_int;

template <class T> Buffers<T> &buffers() {
    if constexpr (std::is_same_v<T, float>) return buffers_real;
    else if constexpr (std::is_same_v<T, double>) return buffers_real8;
    else return buffers_int;
}

// A vector of at least n elements (never shrunk, so no allocation once the
// largest exchange has been seen).
template <class T> T *room(std::vector<T> &v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

int peer(int id) { return id >= 0 ? id : MPI_PROC_NULL; }

// Column-major element (i, j), both from 1.
template <class T> T &at(std::span<T> a, int nx, int i, int j) {
    return a[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
}

// The array must be the nx x ny block it is said to be, and a side with a
// neighbour needs the two columns (rows) the exchange reads and writes.
void require_block(std::string_view who, std::size_t size, int nx, int ny, bool lr, bool ub) {
    require_extent(who, "the array", size, nx, ny);
    if (lr && (left_id >= 0 || right_id >= 0) && nx < 2)
        hydro_stop(std::string(who) + ": a block with a left or right neighbour needs at least "
                   "2 columns, the array has " + std::to_string(nx));
    if (ub && (down_id >= 0 || up_id >= 0) && ny < 2)
        hydro_stop(std::string(who) + ": a block with a down or up neighbour needs at least "
                   "2 rows, the array has " + std::to_string(ny));
}

template <class T> void lr_com(std::span<T> a, int nx, int ny, int mode) {
    const MPI_Datatype mt = mpi_type<T>();
    const int right = peer(right_id), left = peer(left_id);
    if (right_id < 0 && left_id < 0) return;
    Buffers<T> &b = buffers<T>();
    if (mode == halo_copy) {
        T *out = room(b.out, ny), *in = room(b.in, ny);
        // Own last column to the right neighbour's halo column 1.
        if (right_id >= 0)
            for (int j = 1; j <= ny; ++j) out[j - 1] = at(a, nx, nx - 1, j);
        MPI_Sendrecv(out, right_id >= 0 ? ny : 0, mt, right, tag_right, in,
                     left_id >= 0 ? ny : 0, mt, left, tag_right, hydro_comm_world,
                     MPI_STATUS_IGNORE);
        if (left_id >= 0) {
            for (int j = 1; j <= ny; ++j) at(a, nx, 1, j) = in[j - 1];
            // Own first column to the left neighbour's halo column nx.
            for (int j = 1; j <= ny; ++j) out[j - 1] = at(a, nx, 2, j);
        }
        MPI_Sendrecv(out, left_id >= 0 ? ny : 0, mt, left, tag_left, in,
                     right_id >= 0 ? ny : 0, mt, right, tag_left, hydro_comm_world,
                     MPI_STATUS_IGNORE);
        if (right_id >= 0)
            for (int j = 1; j <= ny; ++j) at(a, nx, nx, j) = in[j - 1];
        return;
    }
    // Summing: the two overlapping columns travel as pairs, row by row.
    T *out = room(b.out, 2 * static_cast<std::size_t>(ny));
    T *in = room(b.in, 2 * static_cast<std::size_t>(ny));
    if (right_id >= 0)
        for (int j = 1; j <= ny; ++j) {
            out[2 * (j - 1)] = at(a, nx, nx - 1, j);
            out[2 * (j - 1) + 1] = at(a, nx, nx, j);
        }
    MPI_Sendrecv(out, right_id >= 0 ? 2 * ny : 0, mt, right, tag_right, in,
                 left_id >= 0 ? 2 * ny : 0, mt, left, tag_right, hydro_comm_world,
                 MPI_STATUS_IGNORE);
    if (left_id >= 0)
        for (int j = 1; j <= ny; ++j) {
            at(a, nx, 1, j) += in[2 * (j - 1)];
            at(a, nx, 2, j) += in[2 * (j - 1) + 1];
            out[2 * (j - 1)] = at(a, nx, 1, j);
            out[2 * (j - 1) + 1] = at(a, nx, 2, j);
        }
    MPI_Sendrecv(out, left_id >= 0 ? 2 * ny : 0, mt, left, tag_left, in,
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
    Buffers<T> &b = buffers<T>();
    // Rows are contiguous: row j starts at (j - 1) * nx.
    auto row = [&](int j) { return a.data() + static_cast<std::size_t>(j - 1) * nx; };
    if (mode == halo_copy) {
        T *in = room(b.in, nx);
        MPI_Sendrecv(up_id >= 0 ? row(ny - 1) : in, up_id >= 0 ? nx : 0, mt, up, tag_up,
                     down_id >= 0 ? row(1) : in, down_id >= 0 ? nx : 0, mt, down, tag_up,
                     hydro_comm_world, MPI_STATUS_IGNORE);
        MPI_Sendrecv(down_id >= 0 ? row(2) : in, down_id >= 0 ? nx : 0, mt, down, tag_down,
                     up_id >= 0 ? row(ny) : in, up_id >= 0 ? nx : 0, mt, up, tag_down,
                     hydro_comm_world, MPI_STATUS_IGNORE);
        return;
    }
    const std::size_t pair = 2 * static_cast<std::size_t>(nx);
    T *in = room(b.in, pair);
    MPI_Sendrecv(up_id >= 0 ? row(ny - 1) : in, up_id >= 0 ? 2 * nx : 0, mt, up, tag_up, in,
                 down_id >= 0 ? 2 * nx : 0, mt, down, tag_up, hydro_comm_world,
                 MPI_STATUS_IGNORE);
    if (down_id >= 0) {
        T *r1 = row(1);
        for (std::size_t k = 0; k < pair; ++k) r1[k] += in[k];
    }
    // Separate receive buffer: in a block of three rows, rows 1-2 and rows
    // ny-1..ny overlap.
    T *back = room(b.back, pair);
    MPI_Sendrecv(down_id >= 0 ? row(1) : in, down_id >= 0 ? 2 * nx : 0, mt, down, tag_down,
                 back, up_id >= 0 ? 2 * nx : 0, mt, up, tag_down, hydro_comm_world,
                 MPI_STATUS_IGNORE);
    if (up_id >= 0) std::copy(back, back + pair, row(ny - 1));
}

// ------------------------------------------------------------------
// Channel-node exchange plans.
//
// The exchange is defined on a grid t of the block: -999 everywhere, node
// values v(map(i, j)) on the cells of the two outermost columns and rows,
// then the grid exchange of t, then every such node cell takes t back unless
// it holds the marker. Only cells that some process holds a node on, or that
// pass a value on to a diagonal neighbour, can change a node value. A plan
// lists exactly those: per side with a neighbour, the rows (columns) of the
// two overlapping columns (rows) where this block or the neighbour has a
// node, plus the four corner rows (columns), agreed with the neighbour once.
// The exchange then moves those cells through a compact array of slots, in
// the same steps and with the same arithmetic as on the whole grid, so the
// node values come out bit for bit as they would.
struct ChannelPlan {
    const int *map = nullptr; // the node map the plan belongs to
    std::size_t map_size = 0;
    int nx = 0, ny = 0;
    std::vector<int> node;     // node position (from 1) of each slot; 0 for none
    std::vector<int> right_a, right_b; // slots of (nx-1, j), (nx, j), agreed rows j
    std::vector<int> left_a, left_b;   // slots of (1, j), (2, j)
    std::vector<int> up_a, up_b;       // slots of (i, ny-1), (i, ny), agreed columns i
    std::vector<int> down_a, down_b;   // slots of (i, 1), (i, 2)
    std::vector<int> readback;         // node slots in the order the cells are read back
    int max_node = 0;
    std::vector<int> border;           // map values of the outer strips (checked builds)
};

std::vector<ChannelPlan> channel_plans;

// Map values of the two outermost rows, then columns, in one sequence.
template <class Visit> void visit_border(int nx, int ny, Visit visit) {
    for (int j : {1, 2, ny - 1, ny})
        if (j >= 1 && j <= ny)
            for (int i = 1; i <= nx; ++i) visit(i, j);
    for (int i : {1, 2, nx - 1, nx})
        if (i >= 1 && i <= nx)
            for (int j = 1; j <= ny; ++j) visit(i, j);
}

std::vector<int> border_of(std::span<const int> map, int nx, int ny) {
    std::vector<int> b;
    if (map.empty()) return b;
    visit_border(nx, ny, [&](int i, int j) {
        b.push_back(map[static_cast<std::size_t>(j - 1) * nx + (i - 1)]);
    });
    return b;
}

// Agrees with the neighbours which rows (columns) of each overlap carry a
// node on either side. Collective over the process grid.
ChannelPlan build_plan(std::span<const int> map, int nx, int ny, std::string_view who) {
    ChannelPlan p;
    p.map = map.data();
    p.map_size = map.size();
    p.nx = nx;
    p.ny = ny;
    auto has_node = [&](int i, int j) {
        return !map.empty() && map[static_cast<std::size_t>(j - 1) * nx + (i - 1)] > 0;
    };

    // Flags of one side: entry q is 1 where cell a or b of line q has a node.
    auto flags = [&](int n, auto a_has, auto b_has) {
        std::vector<int> f(static_cast<std::size_t>(n));
        for (int q = 1; q <= n; ++q) f[q - 1] = (a_has(q) || b_has(q)) ? 1 : 0;
        return f;
    };
    // Two-phase exchange of the extent and then the flags with the neighbours
    // of one direction pair (hi = right/up, lo = left/down).
    auto agree = [&](int n, int hi_id, int lo_id, int tag_hi, int tag_lo,
                     const std::vector<int> &hi_flags, const std::vector<int> &lo_flags,
                     std::vector<int> &hi_theirs, std::vector<int> &lo_theirs) {
        const int hi = peer(hi_id), lo = peer(lo_id);
        int n_lo = n, n_hi = n;
        MPI_Sendrecv(&n, hi_id >= 0 ? 1 : 0, MPI_INT, hi, tag_hi, &n_lo, lo_id >= 0 ? 1 : 0,
                     MPI_INT, lo, tag_hi, hydro_comm_world, MPI_STATUS_IGNORE);
        MPI_Sendrecv(&n, lo_id >= 0 ? 1 : 0, MPI_INT, lo, tag_lo, &n_hi, hi_id >= 0 ? 1 : 0,
                     MPI_INT, hi, tag_lo, hydro_comm_world, MPI_STATUS_IGNORE);
        // Both sides of a pair see the same two numbers and stop alike.
        if (n_lo != n || n_hi != n)
            hydro_stop(std::string(who) + ": the neighbouring blocks disagree on the length of "
                       "their shared side: " + std::to_string(n) + " here, " +
                       std::to_string(n_lo != n ? n_lo : n_hi) + " there");
        hi_theirs.assign(static_cast<std::size_t>(n), 0);
        lo_theirs.assign(static_cast<std::size_t>(n), 0);
        MPI_Sendrecv(hi_flags.data(), hi_id >= 0 ? n : 0, MPI_INT, hi, tag_hi, lo_theirs.data(),
                     lo_id >= 0 ? n : 0, MPI_INT, lo, tag_hi, hydro_comm_world,
                     MPI_STATUS_IGNORE);
        MPI_Sendrecv(lo_flags.data(), lo_id >= 0 ? n : 0, MPI_INT, lo, tag_lo, hi_theirs.data(),
                     hi_id >= 0 ? n : 0, MPI_INT, hi, tag_lo, hydro_comm_world,
                     MPI_STATUS_IGNORE);
    };

    std::vector<int> slot_of(static_cast<std::size_t>(nx) * ny, -1);
    auto slot = [&](int i, int j) {
        int &s = slot_of[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
        if (s < 0) {
            s = static_cast<int>(p.node.size());
            p.node.push_back(map.empty() ? 0
                                         : std::max(map[static_cast<std::size_t>(j - 1) * nx +
                                                        (i - 1)],
                                                    0));
        }
        return s;
    };
    auto corner = [](int q, int n) { return q <= 2 || q >= n - 1; };
    // Lines where the union of both sides' flags or the corner rule holds.
    auto lines = [&](int n, const std::vector<int> &mine, const std::vector<int> &theirs,
                     auto add) {
        for (int q = 1; q <= n; ++q)
            if (mine[q - 1] || theirs[q - 1] || corner(q, n)) add(q);
    };

    if (left_id >= 0 || right_id >= 0) {
        const auto right_flags = flags(ny, [&](int j) { return has_node(nx - 1, j); },
                                       [&](int j) { return has_node(nx, j); });
        const auto left_flags =
            flags(ny, [&](int j) { return has_node(1, j); }, [&](int j) { return has_node(2, j); });
        std::vector<int> right_theirs, left_theirs;
        agree(ny, right_id, left_id, mpp_tags::plan_right, mpp_tags::plan_left, right_flags,
              left_flags, right_theirs, left_theirs);
        if (right_id >= 0)
            lines(ny, right_flags, right_theirs, [&](int j) {
                p.right_a.push_back(slot(nx - 1, j));
                p.right_b.push_back(slot(nx, j));
            });
        if (left_id >= 0)
            lines(ny, left_flags, left_theirs, [&](int j) {
                p.left_a.push_back(slot(1, j));
                p.left_b.push_back(slot(2, j));
            });
    }
    if (down_id >= 0 || up_id >= 0) {
        const auto up_flags = flags(nx, [&](int i) { return has_node(i, ny - 1); },
                                    [&](int i) { return has_node(i, ny); });
        const auto down_flags =
            flags(nx, [&](int i) { return has_node(i, 1); }, [&](int i) { return has_node(i, 2); });
        std::vector<int> up_theirs, down_theirs;
        agree(nx, up_id, down_id, mpp_tags::plan_up, mpp_tags::plan_down, up_flags, down_flags,
              up_theirs, down_theirs);
        if (up_id >= 0)
            lines(nx, up_flags, up_theirs, [&](int i) {
                p.up_a.push_back(slot(i, ny - 1));
                p.up_b.push_back(slot(i, ny));
            });
        if (down_id >= 0)
            lines(nx, down_flags, down_theirs, [&](int i) {
                p.down_a.push_back(slot(i, 1));
                p.down_b.push_back(slot(i, 2));
            });
    }
    // Every node cell of the outer strips is read back, in the order of the
    // whole-grid form (rows first, then columns, corner cells twice).
    if (!map.empty())
        visit_border(nx, ny, [&](int i, int j) {
            const int k = map[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
            if (k <= 0) return;
            p.readback.push_back(slot(i, j));
            p.max_node = std::max(p.max_node, k);
        });
#ifdef TAVREN_BOUNDS_CHECK
    p.border = border_of(map, nx, ny);
#endif
    return p;
}

ChannelPlan &plan_for(std::span<const int> map, int nx, int ny, std::string_view who) {
    for (ChannelPlan &p : channel_plans)
        if (p.map == map.data() && p.map_size == map.size() && p.nx == nx && p.ny == ny) {
#ifdef TAVREN_BOUNDS_CHECK
            if (p.border != border_of(map, nx, ny))
                hydro_stop(std::string(who) + ": the node map changed since its exchange plan "
                           "was built; call mpp_channel_com_ini on every process after "
                           "changing a node map");
#endif
            return p;
        }
    // First exchange of this map: every process reaches it at the same call.
    channel_plans.push_back(build_plan(map, nx, ny, who));
    return channel_plans.back();
}

// One half of the exchange on the slots: `hi` the right (up) side, `lo` the
// left (down) side, with their slot lists a (outer own line) and b (halo
// line) as the grid form reads and writes them.
template <class T>
void slot_half(std::vector<T> &t, int hi_id, int lo_id, int tag_hi, int tag_lo,
               const std::vector<int> &hi_a, const std::vector<int> &hi_b,
               const std::vector<int> &lo_a, const std::vector<int> &lo_b, bool copy) {
    if (hi_id < 0 && lo_id < 0) return;
    const MPI_Datatype mt = mpi_type<T>();
    const int hi = peer(hi_id), lo = peer(lo_id);
    Buffers<T> &b = buffers<T>();
    const int nh = hi_id >= 0 ? static_cast<int>(hi_a.size()) : 0;
    const int nl = lo_id >= 0 ? static_cast<int>(lo_a.size()) : 0;
    const int w = copy ? 1 : 2;
    T *out = room(b.out, static_cast<std::size_t>(w) * std::max(nh, nl));
    T *in = room(b.in, static_cast<std::size_t>(w) * std::max(nh, nl));
    if (copy) {
        for (int q = 0; q < nh; ++q) out[q] = t[hi_a[q]];
        MPI_Sendrecv(out, nh, mt, hi, tag_hi, in, nl, mt, lo, tag_hi, hydro_comm_world,
                     MPI_STATUS_IGNORE);
        for (int q = 0; q < nl; ++q) t[lo_a[q]] = in[q];
        for (int q = 0; q < nl; ++q) out[q] = t[lo_b[q]];
        MPI_Sendrecv(out, nl, mt, lo, tag_lo, in, nh, mt, hi, tag_lo, hydro_comm_world,
                     MPI_STATUS_IGNORE);
        for (int q = 0; q < nh; ++q) t[hi_b[q]] = in[q];
        return;
    }
    for (int q = 0; q < nh; ++q) {
        out[2 * q] = t[hi_a[q]];
        out[2 * q + 1] = t[hi_b[q]];
    }
    MPI_Sendrecv(out, 2 * nh, mt, hi, tag_hi, in, 2 * nl, mt, lo, tag_hi, hydro_comm_world,
                 MPI_STATUS_IGNORE);
    for (int q = 0; q < nl; ++q) {
        t[lo_a[q]] += in[2 * q];
        t[lo_b[q]] += in[2 * q + 1];
        out[2 * q] = t[lo_a[q]];
        out[2 * q + 1] = t[lo_b[q]];
    }
    MPI_Sendrecv(out, 2 * nl, mt, lo, tag_lo, in, 2 * nh, mt, hi, tag_lo, hydro_comm_world,
                 MPI_STATUS_IGNORE);
    for (int q = 0; q < nh; ++q) {
        t[hi_a[q]] = in[2 * q];
        t[hi_b[q]] = in[2 * q + 1];
    }
}

// Node values on the two outermost columns and rows take part; -999 marks a
// cell without a node on the sending side and never overwrites a value.
template <class T>
void channel_com(std::span<const int> map, int nx, int ny, std::span<T> v, int n, int mode,
                 std::string_view who) {
    if (n < 0) hydro_stop(std::string(who) + ": negative node count " + std::to_string(n));
    if (n != 0 || !map.empty()) require_extent(who, "the node map", map.size(), nx, ny);
    if (v.size() < static_cast<std::size_t>(n))
        hydro_stop(std::string(who) + ": the node values have " + std::to_string(v.size()) +
                   " elements, fewer than the count " + std::to_string(n));
    require_block(who, static_cast<std::size_t>(nx) * ny, nx, ny, true, true);
    const ChannelPlan &p = plan_for(map, nx, ny, who);
    if (n != 0 && p.max_node > n)
        hydro_stop(std::string(who) + ": the node map names node " + std::to_string(p.max_node) +
                   " of a list of " + std::to_string(n));

    const T marker = static_cast<T>(-999);
    std::vector<T> &t = buffers<T>().cells;
    t.resize(p.node.size());
    for (std::size_t s = 0; s < p.node.size(); ++s)
        t[s] = n != 0 && p.node[s] > 0 ? v[static_cast<std::size_t>(p.node[s] - 1)] : marker;
    const bool copy = mode == halo_copy;
    slot_half(t, right_id, left_id, tag_right, tag_left, p.right_a, p.right_b, p.left_a,
              p.left_b, copy);
    slot_half(t, up_id, down_id, tag_up, tag_down, p.up_a, p.up_b, p.down_a, p.down_b, copy);
    if (n != 0)
        for (const int s : p.readback)
            if (t[s] != marker) v[static_cast<std::size_t>(p.node[s] - 1)] = t[s];
}

} // namespace

void require_extent(std::string_view who, std::string_view what, std::size_t actual, int nx,
                    int ny, int nz) {
    const auto ext = [](int e) { return e > 0 ? static_cast<std::size_t>(e) : 0; };
    const std::size_t expected = ext(nx) * ext(ny) * ext(nz);
    if (actual == expected) return;
    std::string shape = std::to_string(nx) + " x " + std::to_string(ny);
    if (nz != 1) shape += " x " + std::to_string(nz);
    hydro_stop(std::string(who) + ": " + std::string(what) + " has " + std::to_string(actual) +
               " elements, expected " + shape + " = " + std::to_string(expected));
}

void mpp_land_lr_com(std::span<float> a, int nx, int ny, int mode) {
    require_block("mpp_land_lr_com", a.size(), nx, ny, true, false);
    lr_com(a, nx, ny, mode);
}
void mpp_land_ub_com(std::span<float> a, int nx, int ny, int mode) {
    require_block("mpp_land_ub_com", a.size(), nx, ny, false, true);
    ub_com(a, nx, ny, mode);
}
void mpp_land_com_real(std::span<float> a, int nx, int ny, int mode) {
    require_block("mpp_land_com_real", a.size(), nx, ny, true, true);
    lr_com(a, nx, ny, mode);
    ub_com(a, nx, ny, mode);
}

void mpp_land_lr_com8(std::span<double> a, int nx, int ny, int mode) {
    require_block("mpp_land_lr_com8", a.size(), nx, ny, true, false);
    lr_com(a, nx, ny, mode);
}
void mpp_land_ub_com8(std::span<double> a, int nx, int ny, int mode) {
    require_block("mpp_land_ub_com8", a.size(), nx, ny, false, true);
    ub_com(a, nx, ny, mode);
}
void mpp_land_com_real8(std::span<double> a, int nx, int ny, int mode) {
    require_block("mpp_land_com_real8", a.size(), nx, ny, true, true);
    lr_com(a, nx, ny, mode);
    ub_com(a, nx, ny, mode);
}

// Integers travel as integers: a detour through 4-byte reals would corrupt
// values above 2^24 (link ids).
void mpp_land_com_integer(std::span<int> a, int nx, int ny, int mode) {
    require_block("mpp_land_com_integer", a.size(), nx, ny, true, true);
    lr_com(a, nx, ny, mode);
    ub_com(a, nx, ny, mode);
}

void mpp_channel_com_ini(std::span<const int> map, int nx, int ny) {
    const char *who = "mpp_channel_com_ini";
    if (!map.empty()) require_extent(who, "the node map", map.size(), nx, ny);
    require_block(who, static_cast<std::size_t>(nx) * ny, nx, ny, true, true);
    std::erase_if(channel_plans, [&](const ChannelPlan &p) {
        return p.map == map.data() && p.map_size == map.size() && p.nx == nx && p.ny == ny;
    });
    channel_plans.push_back(build_plan(map, nx, ny, who));
}

void mpp_channel_com_real(std::span<const int> map, int nx, int ny, std::span<float> v, int n,
                          int mode) {
    channel_com(map, nx, ny, v, n, mode, "mpp_channel_com_real");
}
void mpp_channel_com_real8(std::span<const int> map, int nx, int ny, std::span<double> v, int n,
                           int mode) {
    channel_com(map, nx, ny, v, n, mode, "mpp_channel_com_real8");
}
void mpp_channel_com_int(std::span<const int> map, int nx, int ny, std::span<int> v, int n,
                         int mode) {
    channel_com(map, nx, ny, v, n, mode, "mpp_channel_com_int");
}

void clear_halo_state() {
    channel_plans.clear();
    buffers_real = {};
    buffers_real8 = {};
    buffers_int = {};
}

} // namespace module_mpp_land
