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
#include "model/parallel/mpi_types.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_tags.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/hydro_stop.hpp"

namespace module_mpp_land {
using module_cpl_land::hydro_comm_world;

namespace {

constexpr int tag_right = mpp_tags::halo_right, tag_left = mpp_tags::halo_left,
              tag_up = mpp_tags::halo_up, tag_down = mpp_tags::halo_down;

// Work space of one element type: send, receive and a second receive buffer,
// and the compact grid of a channel-node exchange.
template <class T> struct Buffers { std::vector<T> out, in, back, cells; };
Buffers<float> buffers_real;
Buffers<double> buffers_real8;
Buffers<int> buffers_int;
Buffers<char> byte_buffers; // the channel-node messages

template <class T> Buffers<T> &buffers() {
    if constexpr (std::is_same_v<T, float>)
        return buffers_real;
    else if constexpr (std::is_same_v<T, double>)
        return buffers_real8;
    else
        return buffers_int;
}

// A vector of at least n elements (never shrunk, so no allocation once the
// largest exchange has been seen).
template <class T> T *room(std::vector<T> &v, std::size_t n) {
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

int peer(int id) {
    return id >= 0 ? id : MPI_PROC_NULL;
}

// Column-major element (i, j), both from 1.
template <class T> T &at(std::span<T> a, int nx, int i, int j) {
    return a[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
}

// The array must be the nx x ny block it is said to be, and a side with a
// neighbour needs the two columns (rows) the exchange reads and writes.
void require_block(std::string_view who, std::size_t size, int nx, int ny, bool lr, bool ub) {
    require_extent(who, "the array", size, nx, ny);
    if (lr && (left_id >= 0 || right_id >= 0) && nx < 2)
        hydro_stop(std::string(who) +
                   ": a block with a left or right neighbour needs at least "
                   "2 columns, the array has " +
                   std::to_string(nx));
    if (ub && (down_id >= 0 || up_id >= 0) && ny < 2)
        hydro_stop(std::string(who) +
                   ": a block with a down or up neighbour needs at least "
                   "2 rows, the array has " +
                   std::to_string(ny));
}

template <class T> void lr_com(std::span<T> a, int nx, int ny, int mode) {
    const MPI_Datatype mt = mpi_type<T>();
    const int right = peer(right_id), left = peer(left_id);
    if (right_id < 0 && left_id < 0)
        return;
    Buffers<T> &b = buffers<T>();
    if (mode == halo_copy) {
        T *out = room(b.out, ny), *in = room(b.in, ny);
        // Own last column to the right neighbour's halo column 1.
        if (right_id >= 0)
            for (int j = 1; j <= ny; ++j)
                out[j - 1] = at(a, nx, nx - 1, j);
        MPI_Sendrecv(out, right_id >= 0 ? ny : 0, mt, right, tag_right, in, left_id >= 0 ? ny : 0,
                     mt, left, tag_right, hydro_comm_world, MPI_STATUS_IGNORE);
        if (left_id >= 0) {
            for (int j = 1; j <= ny; ++j)
                at(a, nx, 1, j) = in[j - 1];
            // Own first column to the left neighbour's halo column nx.
            for (int j = 1; j <= ny; ++j)
                out[j - 1] = at(a, nx, 2, j);
        }
        MPI_Sendrecv(out, left_id >= 0 ? ny : 0, mt, left, tag_left, in, right_id >= 0 ? ny : 0, mt,
                     right, tag_left, hydro_comm_world, MPI_STATUS_IGNORE);
        if (right_id >= 0)
            for (int j = 1; j <= ny; ++j)
                at(a, nx, nx, j) = in[j - 1];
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
    MPI_Sendrecv(out, left_id >= 0 ? 2 * ny : 0, mt, left, tag_left, in, right_id >= 0 ? 2 * ny : 0,
                 mt, right, tag_left, hydro_comm_world, MPI_STATUS_IGNORE);
    if (right_id >= 0)
        for (int j = 1; j <= ny; ++j) {
            at(a, nx, nx - 1, j) = in[2 * (j - 1)];
            at(a, nx, nx, j) = in[2 * (j - 1) + 1];
        }
}

template <class T> void ub_com(std::span<T> a, int nx, int ny, int mode) {
    const MPI_Datatype mt = mpi_type<T>();
    const int up = peer(up_id), down = peer(down_id);
    if (up_id < 0 && down_id < 0)
        return;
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
                 down_id >= 0 ? 2 * nx : 0, mt, down, tag_up, hydro_comm_world, MPI_STATUS_IGNORE);
    if (down_id >= 0) {
        T *r1 = row(1);
        for (std::size_t k = 0; k < pair; ++k)
            r1[k] += in[k];
    }
    // Separate receive buffer: in a block of three rows, rows 1-2 and rows
    // ny-1..ny overlap.
    T *back = room(b.back, pair);
    MPI_Sendrecv(down_id >= 0 ? row(1) : in, down_id >= 0 ? 2 * nx : 0, mt, down, tag_down, back,
                 up_id >= 0 ? 2 * nx : 0, mt, up, tag_down, hydro_comm_world, MPI_STATUS_IGNORE);
    if (up_id >= 0)
        std::copy(back, back + pair, row(ny - 1));
}

// ------------------------------------------------------------------
// Channel-node exchange plans.
//
// The exchange is defined on a grid t of the block: -999 everywhere, node
// values v(map(i, j)) on the cells of the two outermost columns and rows,
// then the grid exchange of t, then every such node cell takes t back unless
// it holds the marker. Only two kinds of cells can change a node value: node
// cells of the overlapping columns (rows), and the corner cells, which pass a
// diagonal neighbour's value on. A plan lists, per side, the rows (columns)
// of the two overlapping columns (rows) where this block has a node, plus the
// four corner rows (columns); it depends on this block's map alone, so it is
// built without any message. Each message carries its rows with their values
// and the receiver takes the rows it lists itself, in the same steps and with
// the same arithmetic as on the whole grid: where every block that holds a
// cell holds its node too, as node numbering gives it, the values come out
// bit for bit as on the whole grid. In a sum, a copy without a node counts as
// 0: the whole-grid form added its -999 marker to the node values of the
// other side.
struct Side {
    std::vector<int> lines; // rows (columns) in increasing order
    std::vector<int> a, b;  // slots of the outer own line and the halo line there
};
struct ChannelPlan {
    const int *map = nullptr; // the node map the plan belongs to
    std::size_t map_size = 0;
    int nx = 0, ny = 0;
    int nb_left = -1, nb_right = -1, nb_up = -1, nb_down = -1; // the neighbours it was built for
    std::vector<int> node; // node position (from 1) of each slot; 0 for none
    Side right, left, up, down;
    std::vector<int> readback; // node slots in the order the cells are read back
    int max_node = 0;
    std::vector<int> border; // the map's values on its outer strips
};

std::vector<ChannelPlan> channel_plans;

// The two outermost rows, then columns, in one sequence.
template <class Visit> void visit_border(int nx, int ny, Visit visit) {
    for (int j : {1, 2, ny - 1, ny})
        if (j >= 1 && j <= ny)
            for (int i = 1; i <= nx; ++i)
                visit(i, j);
    for (int i : {1, 2, nx - 1, nx})
        if (i >= 1 && i <= nx)
            for (int j = 1; j <= ny; ++j)
                visit(i, j);
}

// The same cells, row by row: the four rows, then the four columns' cells of
// each row together (a cache line or two per row).
template <class Visit> void visit_strips(int nx, int ny, Visit visit) {
    for (int j : {1, 2, ny - 1, ny})
        if (j >= 1 && j <= ny)
            for (int i = 1; i <= nx; ++i)
                visit(i, j);
    for (int j = 1; j <= ny; ++j)
        for (int i : {1, 2, nx - 1, nx})
            if (i >= 1 && i <= nx)
                visit(i, j);
}

std::vector<int> border_of(std::span<const int> map, int nx, int ny) {
    std::vector<int> b;
    if (map.empty())
        return b;
    visit_strips(nx, ny, [&](int i, int j) {
        b.push_back(map[static_cast<std::size_t>(j - 1) * nx + (i - 1)]);
    });
    return b;
}

ChannelPlan build_plan(std::span<const int> map, int nx, int ny) {
    ChannelPlan p;
    p.map = map.data();
    p.map_size = map.size();
    p.nx = nx;
    p.ny = ny;
    p.nb_left = left_id;
    p.nb_right = right_id;
    p.nb_up = up_id;
    p.nb_down = down_id;
    auto value = [&](int i, int j) {
        return map.empty() ? 0 : map[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
    };
    std::vector<int> slot_of(static_cast<std::size_t>(nx) * ny, -1);
    auto slot = [&](int i, int j) {
        int &s = slot_of[static_cast<std::size_t>(j - 1) * nx + (i - 1)];
        if (s < 0) {
            s = static_cast<int>(p.node.size());
            p.node.push_back(std::max(value(i, j), 0));
        }
        return s;
    };
    // Lines 1..n where cell a or b has a node, or that are corner lines.
    auto side = [&](Side &sd, int n, auto cell_a, auto cell_b) {
        for (int q = 1; q <= n; ++q) {
            const auto [ai, aj] = cell_a(q);
            const auto [bi, bj] = cell_b(q);
            if (q <= 2 || q >= n - 1 || value(ai, aj) > 0 || value(bi, bj) > 0) {
                sd.lines.push_back(q);
                sd.a.push_back(slot(ai, aj));
                sd.b.push_back(slot(bi, bj));
            }
        }
    };
    using Cell = std::pair<int, int>;
    if (right_id >= 0)
        side(
            p.right, ny,
            [&](int j) {
                return Cell{nx - 1, j};
            },
            [&](int j) {
                return Cell{nx, j};
            });
    if (left_id >= 0)
        side(
            p.left, ny,
            [&](int j) {
                return Cell{1, j};
            },
            [&](int j) {
                return Cell{2, j};
            });
    if (up_id >= 0)
        side(
            p.up, nx,
            [&](int i) {
                return Cell{i, ny - 1};
            },
            [&](int i) {
                return Cell{i, ny};
            });
    if (down_id >= 0)
        side(
            p.down, nx,
            [&](int i) {
                return Cell{i, 1};
            },
            [&](int i) {
                return Cell{i, 2};
            });
    // Every node cell of the outer strips is read back, in the order of the
    // whole-grid form (rows first, then columns, corner cells twice).
    visit_border(nx, ny, [&](int i, int j) {
        const int k = value(i, j);
        if (k <= 0)
            return;
        p.readback.push_back(slot(i, j));
        p.max_node = std::max(p.max_node, k);
    });
    p.border = border_of(map, nx, ny);
    return p;
}

// Whether the map's outer strips still hold the values a plan was built from
// (in the order of visit_strips; no allocation: it runs at every exchange).
bool border_matches(const std::vector<int> &border, std::span<const int> map, int nx, int ny) {
    if (map.empty())
        return border.empty();
    std::size_t k = 0;
    const auto row = [&](int j) { return map.data() + static_cast<std::size_t>(j - 1) * nx; };
    for (int j : {1, 2, ny - 1, ny}) {
        if (j < 1 || j > ny)
            continue;
        if (k + nx > border.size() ||
            std::memcmp(border.data() + k, row(j), sizeof(int) * static_cast<std::size_t>(nx)) != 0)
            return false;
        k += static_cast<std::size_t>(nx);
    }
    for (int j = 1; j <= ny; ++j)
        for (int i : {1, 2, nx - 1, nx}) {
            if (i < 1 || i > nx)
                continue;
            if (k >= border.size() || border[k] != row(j)[i - 1])
                return false;
            ++k;
        }
    return k == border.size();
}

bool same_map(const ChannelPlan &p, std::span<const int> map, int nx, int ny) {
    return p.map == map.data() && p.map_size == map.size() && p.nx == nx && p.ny == ny &&
           p.nb_left == left_id && p.nb_right == right_id && p.nb_up == up_id &&
           p.nb_down == down_id;
}

// The plan of this map; built on its first exchange, and built anew when the
// map's outer strips have changed since (a map changed in place, or a new map
// in the memory of an old one). No message is involved.
ChannelPlan &plan_for(std::span<const int> map, int nx, int ny) {
    for (ChannelPlan &p : channel_plans)
        if (same_map(p, map, nx, ny)) {
            if (!border_matches(p.border, map, nx, ny))
                p = build_plan(map, nx, ny);
            return p;
        }
    channel_plans.push_back(build_plan(map, nx, ny));
    return channel_plans.back();
}

// Packs (line, values...) records into a byte message: the count, the lines,
// then w values per line.
template <class T>
std::size_t pack_lines(std::vector<char> &buf, const Side &sd, const std::vector<T> &t, int w,
                       bool second) {
    const int n = static_cast<int>(sd.lines.size());
    const std::size_t bytes = sizeof(int) * (1 + n) + sizeof(T) * w * n;
    char *p = room(buf, bytes);
    std::memcpy(p, &n, sizeof n);
    std::memcpy(p + sizeof(int), sd.lines.data(), sizeof(int) * n);
    char *vals = p + sizeof(int) * (1 + n);
    for (int q = 0; q < n; ++q) {
        // Copy mode sends one line (a, or b on the way back); sums send both.
        const T first = t[static_cast<std::size_t>(second ? sd.b[q] : sd.a[q])];
        std::memcpy(vals + sizeof(T) * (w * q), &first, sizeof(T));
        if (w == 2) {
            const T other = t[static_cast<std::size_t>(sd.b[q])];
            std::memcpy(vals + sizeof(T) * (w * q + 1), &other, sizeof(T));
        }
    }
    return bytes;
}

// Visits the received records whose line this side lists too, with the
// position of that line in the side's lists.
template <class T, class Take>
void unpack_lines(const std::vector<char> &buf, std::size_t got, const Side &sd, int w, Take take) {
    if (got < sizeof(int))
        return;
    int n = 0;
    std::memcpy(&n, buf.data(), sizeof n);
    const char *lines = buf.data() + sizeof(int);
    const char *vals = lines + sizeof(int) * n;
    std::size_t q = 0;
    for (int r = 0; r < n; ++r) {
        int line = 0;
        std::memcpy(&line, lines + sizeof(int) * r, sizeof line);
        while (q < sd.lines.size() && sd.lines[q] < line)
            ++q;
        if (q == sd.lines.size())
            break;
        if (sd.lines[q] != line)
            continue;
        T x[2] = {};
        std::memcpy(&x[0], vals + sizeof(T) * (w * r), sizeof(T));
        if (w == 2)
            std::memcpy(&x[1], vals + sizeof(T) * (w * r + 1), sizeof(T));
        take(q, x[0], x[1]);
    }
}

// One half of the exchange on the slots, hi being the right (up) side and lo
// the left (down) side, with the steps of the whole-grid form.
template <class T>
void slot_half(std::vector<T> &t, int hi_id, int lo_id, int tag_hi, int tag_lo, const Side &hi_s,
               const Side &lo_s, int lines, bool copy) {
    if (hi_id < 0 && lo_id < 0)
        return;
    const int hi = peer(hi_id), lo = peer(lo_id);
    Buffers<char> &b = byte_buffers;
    const int w = copy ? 1 : 2;
    // Room for a neighbour's records: at most one per line.
    const std::size_t most = sizeof(int) * (1 + static_cast<std::size_t>(lines)) +
                             sizeof(T) * w * static_cast<std::size_t>(lines);
    room(b.in, most);
    MPI_Status st;
    auto received = [&] {
        int count = 0;
        MPI_Get_count(&st, MPI_BYTE, &count);
        return static_cast<std::size_t>(count);
    };
    // Phase 1: towards hi, from lo.
    const std::size_t out1 = hi_id >= 0 ? pack_lines(b.out, hi_s, t, w, false) : 0;
    MPI_Sendrecv(b.out.data(), static_cast<int>(out1), MPI_BYTE, hi, tag_hi, b.in.data(),
                 lo_id >= 0 ? static_cast<int>(most) : 0, MPI_BYTE, lo, tag_hi, hydro_comm_world,
                 &st);
    if (lo_id >= 0)
        unpack_lines<T>(b.in, received(), lo_s, w, [&](std::size_t q, T x, T y) {
            if (copy) {
                t[static_cast<std::size_t>(lo_s.a[q])] = x;
            } else {
                t[static_cast<std::size_t>(lo_s.a[q])] += x;
                t[static_cast<std::size_t>(lo_s.b[q])] += y;
            }
        });
    // Phase 2: back towards lo, from hi (copy mode sends the lo side's line b).
    const std::size_t out2 = lo_id >= 0 ? pack_lines(b.out, lo_s, t, w, copy) : 0;
    MPI_Sendrecv(b.out.data(), static_cast<int>(out2), MPI_BYTE, lo, tag_lo, b.in.data(),
                 hi_id >= 0 ? static_cast<int>(most) : 0, MPI_BYTE, hi, tag_lo, hydro_comm_world,
                 &st);
    if (hi_id >= 0)
        unpack_lines<T>(b.in, received(), hi_s, w, [&](std::size_t q, T x, T y) {
            if (copy) {
                t[static_cast<std::size_t>(hi_s.b[q])] = x;
            } else {
                t[static_cast<std::size_t>(hi_s.a[q])] = x;
                t[static_cast<std::size_t>(hi_s.b[q])] = y;
            }
        });
}

// Node values on the two outermost columns and rows take part; -999 marks a
// cell without a value and never overwrites a node value.
template <class T>
void channel_com(std::span<const int> map, int nx, int ny, std::span<T> v, int n, int mode,
                 std::string_view who) {
    if (n < 0)
        hydro_stop(std::string(who) + ": negative node count " + std::to_string(n));
    if (n != 0 || !map.empty())
        require_extent(who, "the node map", map.size(), nx, ny);
    if (v.size() < static_cast<std::size_t>(n))
        hydro_stop(std::string(who) + ": the node values have " + std::to_string(v.size()) +
                   " elements, fewer than the count " + std::to_string(n));
    require_block(who, static_cast<std::size_t>(nx) * ny, nx, ny, true, true);
    const ChannelPlan &p = plan_for(map, nx, ny);
    if (n != 0 && p.max_node > n)
        hydro_stop(std::string(who) + ": the node map names node " + std::to_string(p.max_node) +
                   " of a list of " + std::to_string(n));

    // A cell without a node carries the marker in a copy, so that it never
    // overwrites a node value, and nothing (0) in a sum.
    const T marker = static_cast<T>(-999);
    const bool copy = mode == halo_copy;
    const T blank = copy ? marker : T{0};
    std::vector<T> &t = buffers<T>().cells;
    t.resize(p.node.size());
    for (std::size_t s = 0; s < p.node.size(); ++s)
        t[s] = n != 0 && p.node[s] > 0 ? v[static_cast<std::size_t>(p.node[s] - 1)] : blank;
    slot_half(t, right_id, left_id, tag_right, tag_left, p.right, p.left, ny, copy);
    slot_half(t, up_id, down_id, tag_up, tag_down, p.up, p.down, nx, copy);
    if (n != 0)
        for (const int s : p.readback)
            if (t[s] != marker)
                v[static_cast<std::size_t>(p.node[s] - 1)] = t[s];
}

} // namespace

void require_extent(std::string_view who, std::string_view what, std::size_t actual, int nx, int ny,
                    int nz) {
    const auto ext = [](int e) { return e > 0 ? static_cast<std::size_t>(e) : 0; };
    const std::size_t expected = ext(nx) * ext(ny) * ext(nz);
    if (actual == expected)
        return;
    std::string shape = std::to_string(nx) + " x " + std::to_string(ny);
    if (nz != 1)
        shape += " x " + std::to_string(nz);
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
    if (!map.empty())
        require_extent(who, "the node map", map.size(), nx, ny);
    require_block(who, static_cast<std::size_t>(nx) * ny, nx, ny, true, true);
    std::erase_if(channel_plans, [&](const ChannelPlan &p) { return same_map(p, map, nx, ny); });
    channel_plans.push_back(build_plan(map, nx, ny));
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
    byte_buffers = {};
}

} // namespace module_mpp_land
