// module_mpp_land: scatter of global grids from the I/O process and gather
// back to it. Only the I/O process ever holds a global array.
//
// Routing blocks are scattered whole, halo included (one message per process
// and field, tag 2). A routing gather moves only each block's own cells, so
// every global cell comes from the process that owns it, whatever the state of
// the halos and whatever the number of processes.
#include "model/parallel/mpi_types.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_tags.hpp"

#include <algorithm>
#include <ostream>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace module_mpp_land {
using module_cpl_land::hydro_comm_world;

namespace {

// One tag serves the grid and text transfers here, so messages are told apart by source and order
// alone. Processes must therefore make these calls in the same sequence.
constexpr int tag_grid = mpp_tags::grid;

// Rank r's block in global indices from 1: first column/row and extents, and
// the range of own cells within it.
struct Block {
    int x0, nx, y0, ny;
    // For a land block the own range is the whole block; for a routing block it leaves out the
    // halo, and the gathers copy this range only.
    int own_x0, own_x1, own_y0, own_y1; // global, inclusive
};

// The start and size arrays count from 1, hence r + 1 for rank r. Land blocks have no halo, so own
// cells and block coincide.
Block land_block(int r) {
    const int x0 = startx(r + 1), y0 = starty(r + 1);
    const int nx = local_nx_size(r + 1), ny = local_ny_size(r + 1);
    return {x0, nx, y0, ny, x0, x0 + nx - 1, y0, y0 + ny - 1};
}

// Derives the routing block from the land block: each land cell becomes a x a routing cells, and a
// block that does not start at the grid edge begins one halo column or row earlier.
Block rt_block(int r) {
    const int a = rt_aggfactrt;
    const int sx = startx(r + 1), sy = starty(r + 1);
    Block b{};
    // With a = 4 and sx = 11 the block starts at column 40, while its own cells start at 4 * 10 +
    // 1 = 41; column 40 is the halo. With sx = 1 both start at 1.
    b.x0 = sx == 1 ? 1 : a * (sx - 1);
    b.y0 = sy == 1 ? 1 : a * (sy - 1);
    b.nx = local_rt_nx_size(r + 1);
    b.ny = local_rt_ny_size(r + 1);
    b.own_x0 = a * (sx - 1) + 1;
    // The last own column follows from the land extent, not from b.nx, which also counts the halo.
    // With a = 4, sx = 11 and 10 land columns it is 4 * 20 = 80.
    b.own_x1 = a * (sx - 1 + local_nx_size(r + 1));
    b.own_y0 = a * (sy - 1) + 1;
    b.own_y1 = a * (sy - 1 + local_ny_size(r + 1));
    return b;
}

// Copies the block, halo included, out of the whole grid into consecutive elements of out, column
// fastest. out must hold b.nx * b.ny values.
template <class T> void pack(std::span<const T> g, int gnx, const Block &b, std::span<T> out) {
    std::size_t k = 0;
    for (int j = 0; j < b.ny; ++j) {
        // Offset from 0 of the block's first cell in row j: with gnx = 100 and x0 = y0 = 40, row 0
        // starts at 39 * 100 + 39 = 3939.
        const std::size_t row = static_cast<std::size_t>(b.y0 - 1 + j) * gnx + (b.x0 - 1);
        for (int i = 0; i < b.nx; ++i)
            out[k++] = g[row + i];
    }
}

// The counterpart of pack for own cells: halo cells in the incoming block are stepped over, so a
// neighbour's cells in g are never overwritten by a halo copy.
template <class T> void unpack_own(std::span<const T> in, const Block &b, std::span<T> g, int gnx) {
    for (int y = b.own_y0; y <= b.own_y1; ++y) {
        // Source rows count from the block's first row: with y0 = 40 and own_y0 = 41 the first row
        // copied is row 1 of the block, row 0 being halo.
        const std::size_t src = static_cast<std::size_t>(y - b.y0) * b.nx;
        const std::size_t dst = static_cast<std::size_t>(y - 1) * gnx;
        for (int x = b.own_x0; x <= b.own_x1; ++x)
            g[dst + x - 1] = in[src + (x - b.x0)];
    }
}

template <class T>
void scatter(std::span<const T> g, std::span<T> l, int gnx, Block (*block)(int),
             std::size_t local_count) {
    // The block function chooses land or routing geometry. Global data is read on the I/O process
    // only, which is why the others can pass an empty g.
    const MPI_Datatype mt = mpi_type<T>();
    if (my_id == io_id) {
        std::vector<T> buf;
        for (int r = 0; r < numprocs; ++r) {
            const Block b = block(r);
            if (r == my_id) {
                // The I/O process fills its own block directly; a blocking send to itself could
                // wait forever for a receive.
                pack<T>(g, gnx, b, l);
                continue;
            }
            // One buffer serves all ranks: MPI_Send returns only when the buffer may be reused, so
            // the next resize and pack cannot disturb a message under way.
            buf.resize(static_cast<std::size_t>(b.nx) * b.ny);
            pack<T>(g, gnx, b, buf);
            MPI_Send(buf.data(), static_cast<int>(buf.size()), mt, r, tag_grid, hydro_comm_world);
        }
    } else {
        // local_count is the room offered to the message, so it must be at least the nx * ny that
        // the I/O process computes for this rank.
        MPI_Recv(l.data(), static_cast<int>(local_count), mt, io_id, tag_grid, hydro_comm_world,
                 &mpp_status);
    }
}

template <class T> void gather(std::span<const T> l, std::span<T> g, int gnx, Block (*block)(int)) {
    // Blocks are taken in rank order from named sources, each staged in buf before its own cells
    // are placed. A slow rank holds up those after it but cannot change where data lands.
    const MPI_Datatype mt = mpi_type<T>();
    if (my_id == io_id) {
        std::vector<T> buf;
        for (int r = 0; r < numprocs; ++r) {
            const Block b = block(r);
            if (r == my_id) {
                unpack_own<T>(l, b, g, gnx);
                continue;
            }
            buf.resize(static_cast<std::size_t>(b.nx) * b.ny);
            MPI_Recv(buf.data(), static_cast<int>(buf.size()), mt, r, tag_grid, hydro_comm_world,
                     &mpp_status);
            unpack_own<T>(buf, b, g, gnx);
        }
    } else {
        // The whole local span is sent, so its length must be the block size the I/O process
        // computes for this rank; a longer message would not fit the posted receive.
        MPI_Send(l.data(), static_cast<int>(l.size()), mt, io_id, tag_grid, hydro_comm_world);
    }
}

// A routing-grid gather: each process sends its own cells only (the halo
// stays behind, described by a subarray type of its block), and the I/O
// process receives every block straight into its place in the whole grid
// through a subarray type of it, all receives posted together: no staging
// buffer and no second copy on the I/O process.
template <class T> void gather_rt(std::span<const T> l, std::span<T> g) {
    const MPI_Datatype mt = mpi_type<T>();
    if (my_id == io_id) {
        std::vector<MPI_Request> requests;
        std::vector<MPI_Datatype> types;
        for (int r = 0; r < numprocs; ++r) {
            const Block b = rt_block(r);
            if (r == my_id) {
                unpack_own<T>(l, b, g, global_rt_nx);
                continue;
            }
            // Rows come first because MPI_ORDER_C makes the last dimension vary fastest, which
            // matches the column-fastest grids.
            const int sizes[2] = {global_rt_ny, global_rt_nx};
            const int own[2] = {b.own_y1 - b.own_y0 + 1, b.own_x1 - b.own_x0 + 1};
            // Subarray starts count from 0, while the block's indices count from 1.
            const int first[2] = {b.own_y0 - 1, b.own_x0 - 1};
            MPI_Datatype t;
            MPI_Type_create_subarray(2, sizes, own, first, MPI_ORDER_C, mt, &t);
            MPI_Type_commit(&t);
            types.push_back(t);
            requests.emplace_back();
            // The request handle is stored before MPI_Irecv returns, so later growth of the vector
            // merely moves handles. The receives write into g concurrently, which relies on the
            // own ranges of different ranks not overlapping.
            MPI_Irecv(g.data(), 1, t, r, tag_grid, hydro_comm_world, &requests.back());
        }
        // Until this returns, g may be only partly filled and must not be read or released.
        MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
        for (MPI_Datatype &t : types)
            MPI_Type_free(&t);
    } else {
        // The own cells: a halo column (row) on each side with a neighbour.
        const int a = rt_aggfactrt;
        const int sizes[2] = {local_rt_ny, local_rt_nx};
        // This must describe as many cells as the I/O process expects: own_x1 - own_x0 + 1 in
        // rt_block also comes to a times the land columns, and rows likewise.
        const int own[2] = {a * local_ny, a * local_nx};
        // Only the low-side halo shifts the start; a halo on the high side is left out by the
        // extents in own. The offsets of 1 or 0 correspond to own_x0 - x0 and own_y0 - y0 in
        // rt_block.
        const int first[2] = {down_id >= 0 ? 1 : 0, left_id >= 0 ? 1 : 0};
        MPI_Datatype t;
        MPI_Type_create_subarray(2, sizes, own, first, MPI_ORDER_C, mt, &t);
        MPI_Type_commit(&t);
        MPI_Send(l.data(), 1, t, io_id, tag_grid, hydro_comm_world);
        MPI_Type_free(&t);
    }
}

std::size_t land_count() {
    return static_cast<std::size_t>(local_nx) * local_ny;
}

// The arrays of a scatter or gather must be the blocks it moves: the local
// one this process's block (nz layers), the global one, on the I/O process
// only, the whole grid.
void require_land(std::string_view who, std::size_t local, std::size_t global, int nz = 1) {
    // The local extent is checked on every process, the global one only where a global array
    // exists. Callers run this before any message, since the copy loops have no bounds checks of
    // their own.
    require_extent(who, "the local array", local, local_nx, local_ny, nz);
    if (my_id == io_id)
        require_extent(who, "the global array", global, global_nx, global_ny, nz);
}
void require_rt(std::string_view who, std::size_t local, std::size_t global) {
    require_extent(who, "the local array", local, local_rt_nx, local_rt_ny);
    if (my_id == io_id)
        require_extent(who, "the global array", global, global_rt_nx, global_rt_ny);
}

// Free-format debug record: values in array order, eight to a line.
void write_record(std::ostream &os, std::span<const float> v) {
    for (std::size_t k = 0; k < v.size(); ++k) {
        os << ' ';
        tavren::put_item(os, v[k]);
        // The line ends after every eighth value and after the last one, in a single test so that
        // a full last line is ended once: 8 values give one line, 10 give lines of 8 and 2.
        if (k % 8 == 7 || k + 1 == v.size())
            os << '\n';
    }
    // An empty record still takes up a line, so the number of records in the output stays
    // readable.
    if (v.empty())
        os << '\n';
}

// Layer k (the middle index) of an nx x nz x ny array, as an nx x ny slice.
void get_mid_layer(std::span<const float> a, int nx, int nz, int ny, int k, std::span<float> out) {
    // k counts from 1. With nx = 3, nz = 4, j = 1 and k = 2 the source row starts at (1 * 4 + 1) *
    // 3 = 15, and elements 15 to 17 become row 1 of the slice.
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            out[static_cast<std::size_t>(j) * nx + i] =
                a[(static_cast<std::size_t>(j) * nz + (k - 1)) * nx + i];
}
// Inverse of get_mid_layer with the same index formula; the other layers of a keep their values,
// so a 3-D array can be filled one layer at a time.
void put_mid_layer(std::span<const float> in, int nx, int nz, int ny, int k, std::span<float> a) {
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            a[(static_cast<std::size_t>(j) * nz + (k - 1)) * nx + i] =
                in[static_cast<std::size_t>(j) * nx + i];
}

} // namespace

void decompose_data_real(std::span<const float> g, std::span<float> l) {
    require_land("decompose_data_real", l.size(), g.size());
    scatter<float>(g, l, global_nx, land_block, land_count());
}
void decompose_data_int(std::span<const int> g, std::span<int> l) {
    require_land("decompose_data_int", l.size(), g.size());
    scatter<int>(g, l, global_nx, land_block, land_count());
}
// The receive count is the block's (nx x ny must be it: callers pass
// local_rt_nx and local_rt_ny).
void decompose_rt_real(std::span<const float> g, std::span<float> l, int /*gnx*/, int /*gny*/,
                       int nx, int ny) {
    require_rt("decompose_rt_real", l.size(), g.size());
    // nx * ny becomes the receive count below, so it is checked as well. The sending side takes
    // its extents from rt_block and does not look at nx or ny.
    require_extent("decompose_rt_real", "the local array", l.size(), nx, ny);
    scatter<float>(g, l, global_rt_nx, rt_block, static_cast<std::size_t>(nx) * ny);
}
void decompose_rt_int(std::span<const int> g, std::span<int> l, int /*gnx*/, int /*gny*/, int nx,
                      int ny) {
    require_rt("decompose_rt_int", l.size(), g.size());
    require_extent("decompose_rt_int", "the local array", l.size(), nx, ny);
    mpp_land_sync();
    scatter<int>(g, l, global_rt_nx, rt_block, static_cast<std::size_t>(nx) * ny);
}

void write_io_real(std::span<const float> l, std::span<float> g) {
    require_land("write_io_real", l.size(), g.size());
    gather<float>(l, g, global_nx, land_block);
}
void write_io_int(std::span<const int> l, std::span<int> g) {
    require_land("write_io_int", l.size(), g.size());
    gather<int>(l, g, global_nx, land_block);
}
void write_io_rt_real(std::span<const float> l, std::span<float> g) {
    require_rt("write_io_rt_real", l.size(), g.size());
    mpp_land_sync();
    gather_rt<float>(l, g);
    mpp_land_sync();
}
// The same own-cell gather as write_io_rt_real, but without the mpp_land_sync calls around it.
void write_io_rt_int(std::span<const int> l, std::span<int> g) {
    require_rt("write_io_rt_int", l.size(), g.size());
    gather_rt<int>(l, g);
}

// Runs one complete land scatter per layer. The layer is the middle index, so its cells are not
// contiguous and have to pass through the 2-D work arrays. All processes need the same nz, or some
// would wait for a layer that is never sent.
void decompose_data_real3d(std::span<const float> g, std::span<float> l, int nz) {
    const bool io = my_id == io_id;
    require_land("decompose_data_real3d", l.size(), g.size(), nz);
    // The global work layer has cells on the I/O process only; elsewhere it stays empty and is
    // passed on as the unused global argument.
    std::vector<float> gl(io ? static_cast<std::size_t>(global_nx) * global_ny : 0);
    std::vector<float> ll(land_count());
    for (int k = 1; k <= nz; ++k) {
        if (io)
            get_mid_layer(g, global_nx, nz, global_ny, k, gl);
        decompose_data_real(gl, ll);
        put_mid_layer(ll, local_nx, nz, local_ny, k, l);
    }
}

// Mirror of decompose_data_real3d: each layer is sliced out locally, gathered, and put back into
// its place in g on the I/O process.
void write_io_real3d(std::span<const float> l, std::span<float> g, int nz) {
    const bool io = my_id == io_id;
    require_land("write_io_real3d", l.size(), g.size(), nz);
    std::vector<float> gl(io ? static_cast<std::size_t>(global_nx) * global_ny : 0);
    std::vector<float> ll(land_count());
    for (int k = 1; k <= nz; ++k) {
        get_mid_layer(l, local_nx, nz, local_ny, k, ll);
        write_io_real(ll, gl);
        if (io)
            put_mid_layer(gl, global_nx, nz, global_ny, k, g);
    }
}

// Here k is the number of layers and the layer is the last index. Each layer is then one
// contiguous stretch, and subspans go straight to the gather without work arrays.
void pack_global_22(std::span<const float> l, std::span<float> g, int k) {
    require_land("pack_global_22", l.size(), g.size(), k);
    const std::size_t ln = land_count();
    const std::size_t gn = static_cast<std::size_t>(global_nx) * global_ny;
    const bool io = my_id == io_id;
    for (int m = 0; m < k; ++m)
        write_io_real(l.subspan(m * ln, ln), io ? g.subspan(m * gn, gn) : std::span<float>{});
}

// Joins the strings of all ranks in rank order on the I/O process. Each rank's place follows from
// the counts before it: counts 2, 0, 3 put rank 0 at entries 0 and 1 and rank 2 at 2 to 4. The
// counts and len must agree on all processes, because they decide both message sizes and whether a
// message exists.
void write_io_char_head(const std::vector<std::string> &l, std::vector<std::string> &g,
                        std::span<const int> counts, int len) {
    require_extent("write_io_char_head", "the count array", counts.size(), numprocs, 1);
    const int mine = counts[static_cast<std::size_t>(my_id)];
    // The max keeps a negative count from turning into a huge unsigned number in the comparison.
    if (l.size() < static_cast<std::size_t>(std::max(mine, 0)))
        hydro_stop("write_io_char_head: " + std::to_string(l.size()) +
                   " strings given, the count of this process is " + std::to_string(mine));
    if (my_id == io_id) {
        int first = 0;
        std::string buf;
        for (int r = 0; r < numprocs; ++r) {
            const int n = counts[r];
            // A rank with nothing to send sends no message, so the receive is skipped under the
            // same condition the sender tests below.
            if (n * len != 0) {
                // g only grows: entries beyond the gathered strings survive from before the call.
                if (static_cast<int>(g.size()) < first + n)
                    g.resize(first + n);
                if (r == my_id) {
                    for (int s = 0; s < n; ++s)
                        g[first + s] = tavren::fit_text(l[s], len);
                } else {
                    // The string must have its full length before the receive, which writes into
                    // its existing characters.
                    buf.assign(static_cast<std::size_t>(n) * len, ' ');
                    MPI_Recv(buf.data(), n * len, MPI_CHAR, r, tag_grid, hydro_comm_world,
                             &mpp_status);
                    // Strings lie back to back at fixed width: with len = 8, string 2 occupies
                    // characters 16 to 23. Padding is kept.
                    for (int s = 0; s < n; ++s)
                        g[first + s] = buf.substr(s * len, len);
                }
            }
            first += n;
        }
    } else {
        const int n = counts[my_id];
        if (n * len == 0)
            return;
        std::string buf;
        // The message length n * len relies on each fitted string having exactly len characters; a
        // shorter one would shift all that follow.
        for (int s = 0; s < n; ++s)
            buf += tavren::fit_text(l[s], len);
        MPI_Send(buf.data(), n * len, MPI_CHAR, io_id, tag_grid, hydro_comm_world);
    }
}

// Collective although only the I/O process prints: every process must call it, since the gather
// needs each block. unit is written on the I/O process alone.
void print_2(std::ostream &unit, std::span<const float> l) {
    std::vector<float> g(my_id == io_id ? static_cast<std::size_t>(global_nx) * global_ny : 0);
    write_io_real(l, g);
    if (my_id == io_id)
        write_record(unit, g);
}
void print_rt_2(std::ostream &unit, std::span<const float> l) {
    print_2(unit, l);
}
void check_landreal2d(std::ostream &unit, std::span<const float> l) {
    print_2(unit, l);
}

// Prints one record per layer, layer 1 first, gathering a single layer at a time so that the I/O
// process never holds the whole 3-D field. Every process must pass the same nz.
void check_landreal3d(std::ostream &unit, std::span<const float> l, int nz) {
    const bool io = my_id == io_id;
    require_extent("check_landreal3d", "the local array", l.size(), local_nx, local_ny, nz);
    std::vector<float> g(io ? static_cast<std::size_t>(global_nx) * global_ny : 0);
    std::vector<float> ll(land_count());
    for (int k = 1; k <= nz; ++k) {
        get_mid_layer(l, local_nx, nz, local_ny, k, ll);
        write_io_real(ll, g);
        if (io)
            write_record(unit, g);
    }
}

// No communication takes place: the I/O process prints its own x, and values on other processes
// are ignored.
void check_landreal1(std::ostream &unit, float x) {
    if (my_id == io_id)
        write_record(unit, std::span<const float>(&x, 1));
}

// Also without a gather: a is printed as the I/O process holds it, so it suits arrays that are
// complete there.
void check_landreal1d(std::ostream &unit, std::span<const float> a) {
    if (my_id == io_id)
        write_record(unit, a);
}

} // namespace module_mpp_land
