// module_mpp_land / module_cpl_land: start-up, process grid and decomposition.
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_tags.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace module_cpl_land {
MPI_Comm hydro_comm_world = MPI_COMM_NULL;
MPI_Comm cartgridcomm = MPI_COMM_NULL;
int np_up_down = 0, np_left_right = 0;
int p_up_down = 0, p_left_right = 0;
int my_global_id = 0, total_pe_num = 0;
tavren::Array2<int> node_info;

void clear_state() {
    // Frees the Cartesian communicator: collective, like every reset between
    // tests, which all processes make at the same point.
    int running = 0, finalized = 0;
    MPI_Initialized(&running);
    MPI_Finalized(&finalized);
    if (cartgridcomm != MPI_COMM_NULL && running && !finalized)
        MPI_Comm_free(&cartgridcomm);
    hydro_comm_world = MPI_COMM_NULL;
    cartgridcomm = MPI_COMM_NULL;
    np_up_down = 0, np_left_right = 0;
    p_up_down = 0, p_left_right = 0;
    my_global_id = 0, total_pe_num = 0;
    node_info = {};
}
} // namespace module_cpl_land

namespace module_mpp_land {
using module_cpl_land::hydro_comm_world;

int my_id = 0, numprocs = 0, io_id = 0;
int up_down_np = 0, left_right_np = 0, up_down_p = 0, left_right_p = 0;
int left_id = -1, right_id = -1, up_id = -1, down_id = -1;
int global_nx = 0, global_ny = 0, global_rt_nx = 0, global_rt_ny = 0, rt_aggfactrt = 1;
int local_nx = 0, local_ny = 0, local_startx = 1, local_starty = 1;
int local_rt_nx = 0, local_rt_ny = 0;
int is = 1, ie = 0, js = 1, je = 0;
int local_startx_rt = 1, local_starty_rt = 1, local_endx_rt = 0, local_endy_rt = 0;
tavren::Array1<int> local_nx_size, local_ny_size, local_rt_nx_size, local_rt_ny_size;
tavren::Array1<int> startx, starty;
MPI_Status mpp_status;

void clear_state() {
    my_id = 0, numprocs = 0, io_id = 0;
    up_down_np = 0, left_right_np = 0, up_down_p = 0, left_right_p = 0;
    left_id = -1, right_id = -1, up_id = -1, down_id = -1;
    global_nx = 0, global_ny = 0, global_rt_nx = 0, global_rt_ny = 0, rt_aggfactrt = 1;
    local_nx = 0, local_ny = 0, local_startx = 1, local_starty = 1;
    local_rt_nx = 0, local_rt_ny = 0;
    is = 1, ie = 0, js = 1, je = 0;
    local_startx_rt = 1, local_starty_rt = 1, local_endx_rt = 0, local_endy_rt = 0;
    local_nx_size = {}, local_ny_size = {}, local_rt_nx_size = {}, local_rt_ny_size = {};
    startx = {}, starty = {};
    mpp_status = MPI_Status{};
    mpp_nlinks = {};    // defined with the merging procedures (mpp_land_merge.cpp)
    clear_halo_state(); // buffers and channel-node plans (mpp_land_halo.cpp)
}

namespace {

void checked_barrier() {
    if (MPI_Barrier(hydro_comm_world) != MPI_SUCCESS)
        MPI_Abort(hydro_comm_world, 1);
}

// Rows = the smaller factor of the closest factor pair of np.
void grid_factors(int np, int &rows, int &cols) {
    rows = 1;
    cols = np;
    int best = np;
    for (int k = 1; k <= np; ++k) {
        if (np % k == 0 && std::abs(np / k - k) < best) {
            rows = k;
            cols = np / k;
            best = std::abs(np / k - k);
        }
    }
}

// Process grid, neighbours and the Cartesian communicator.
void build_process_grid() {
    int rows = 1, cols = 1;
    grid_factors(numprocs, rows, cols);
    up_down_np = rows;
    left_right_np = cols;
    left_right_p = my_id % cols;
    up_down_p = my_id / cols;
    down_id = up_down_p == 0 ? -1 : my_id - cols;
    up_id = up_down_p == rows - 1 ? -1 : my_id + cols;
    left_id = left_right_p == 0 ? -1 : my_id - 1;
    right_id = left_right_p == cols - 1 ? -1 : my_id + 1;
    io_id = 0;

    int dims[2] = {rows, cols};
    int periods[2] = {0, 0};
    if (module_cpl_land::cartgridcomm != MPI_COMM_NULL)
        MPI_Comm_free(&module_cpl_land::cartgridcomm);
    MPI_Cart_create(hydro_comm_world, 2, dims, periods, 0, &module_cpl_land::cartgridcomm);
    int coords[2] = {0, 0};
    MPI_Cart_get(module_cpl_land::cartgridcomm, 2, dims, periods, coords);
    module_cpl_land::p_up_down = coords[0];
    module_cpl_land::p_left_right = coords[1];
    module_cpl_land::np_up_down = rows;
    module_cpl_land::np_left_right = cols;
    checked_barrier();
}

// An array of numprocs elements, kept when it already exists.
void ensure_per_rank(tavren::Array1<int> &a) {
    if (!a.allocated())
        a.allocate(numprocs);
}

} // namespace

int decomp_cells(int n, int parts, int p) {
    const int base = n / parts, rem = n % parts;
    return (rem > 0 && p >= 1 && p <= rem) ? base + 1 : base;
}

int decomp_start(int n, int parts, int p) {
    if (p == 0)
        return 1;
    const int base = n / parts, rem = n % parts;
    return p * base + std::min(rem, p - 1) + 1;
}

namespace {

// Gathers a pair of integers from every rank onto the I/O process.
void gather_pair(int a, int b, int tag, tavren::Array1<int> &ra, tavren::Array1<int> &rb) {
    if (my_id == io_id) {
        for (int r = 0; r < numprocs; ++r) {
            if (r == my_id) {
                ra(r + 1) = a;
                rb(r + 1) = b;
            } else {
                int buf[2];
                MPI_Recv(buf, 2, MPI_INT, r, tag, hydro_comm_world, &mpp_status);
                ra(r + 1) = buf[0];
                rb(r + 1) = buf[1];
            }
        }
    } else {
        int buf[2] = {a, b};
        MPI_Send(buf, 2, MPI_INT, io_id, tag, hydro_comm_world);
    }
}

} // namespace

namespace {
// The end of a fatal stop once MPI runs: every process goes down with code 1.
// MPI is finalised only if the abort returns.
void abort_every_process() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized) {
        // Where every process stops at once, the I/O process's abort must
        // come first: it puts the output files written so far into place
        // before it ends, and another process's abort would cut that short
        // and leave them under their temporary names. A process that stops
        // alone still ends the run, a moment later.
        if (my_id != io_id)
            std::this_thread::sleep_for(std::chrono::seconds(3));
        MPI_Abort(hydro_comm_world == MPI_COMM_NULL ? MPI_COMM_WORLD : hydro_comm_world, 1);
        MPI_Finalize();
    }
    std::exit(1);
}
} // namespace

void mpp_land_init() {
    int running = 0;
    MPI_Initialized(&running);
    // Funneled: the output writer's worker thread (support/write_behind)
    // makes no MPI call.
    int provided = 0;
    if (!running)
        MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    hydro_comm_world = MPI_COMM_WORLD;
    // hydro_stop ends every process from now on (a test's throwing hook still
    // takes precedence while it is installed).
    tavren::set_default_abort(abort_every_process);
    MPI_Comm_rank(hydro_comm_world, &my_id);
    MPI_Comm_size(hydro_comm_world, &numprocs);
    if (running)
        return;
    build_process_grid();
}

void log_map2d() {
    MPI_Comm_rank(hydro_comm_world, &my_id);
    MPI_Comm_size(hydro_comm_world, &numprocs);
    build_process_grid();
}

void getnx_ny(int np, int &nx, int &ny) {
    grid_factors(np, ny, nx);
}

void getmy_global_id() {
    MPI_Comm_rank(hydro_comm_world, &my_id);
}

void get_local_size(int lnx, int lny, int lrtnx, int lrtny) {
    ensure_per_rank(local_nx_size);
    ensure_per_rank(local_ny_size);
    ensure_per_rank(local_rt_nx_size);
    ensure_per_rank(local_rt_ny_size);
    checked_barrier();
    gather_pair(lnx, lny, mpp_tags::land_sizes, local_nx_size, local_ny_size);
    gather_pair(lrtnx, lrtny, mpp_tags::rt_sizes, local_rt_nx_size, local_rt_ny_size);
    checked_barrier();
}

void calculate_start_p() {
    ensure_per_rank(starty);
    ensure_per_rank(startx);
    local_startx = left_id < 0 ? 1 : decomp_start(global_nx, left_right_np, left_right_p);
    local_starty = down_id < 0 ? 1 : decomp_start(global_ny, up_down_np, up_down_p);
    if (my_id == io_id) {
        startx(my_id + 1) = local_startx;
        starty(my_id + 1) = local_starty;
    }
    checked_barrier();
    gather_pair(local_startx, local_starty, mpp_tags::land_sizes, startx, starty);
    checked_barrier();

    const int a = rt_aggfactrt;
    const int vx = a * (local_startx - 1), vy = a * (local_starty - 1);
    local_startx_rt = vx == 0 ? 1 : vx;
    local_starty_rt = vy == 0 ? 1 : vy;
    local_endx_rt = local_startx_rt + local_rt_nx - 1;
    local_endy_rt = local_starty_rt + local_rt_ny - 1;
}

void mpp_land_par_ini(int /*first*/, int &gnx, int &gny, int aggfactrt) {
    // Every process checks every block alike, so all stop together, before
    // anything of the previous decomposition is changed.
    require_halo_room(gnx, gny, aggfactrt);
    clear_halo_state();
    global_nx = gnx;
    global_ny = gny;
    rt_aggfactrt = aggfactrt;
    global_rt_nx = aggfactrt * gnx;
    global_rt_ny = aggfactrt * gny;
    local_nx = decomp_cells(gnx, left_right_np, left_right_p);
    local_ny = decomp_cells(gny, up_down_np, up_down_p);

    const int ax = aggfactrt * local_nx, ay = aggfactrt * local_ny;
    is = left_id >= 0 ? 2 : 1;
    ie = left_id >= 0 ? ax + 1 : ax;
    local_rt_nx = ie + (right_id >= 0 ? 1 : 0);
    js = down_id >= 0 ? 2 : 1;
    je = down_id >= 0 ? ay + 1 : ay;
    local_rt_ny = je + (up_id >= 0 ? 1 : 0);

    get_local_size(local_nx, local_ny, local_rt_nx, local_rt_ny);
    calculate_start_p();
    gnx = local_nx;
    gny = local_ny;
}

void require_halo_room(int gnx, int gny, int aggfactrt) {
    // A block's own routing columns between its halos: with a neighbour on
    // one side the exchange needs one, with neighbours on both sides two
    // (with one, the left and right overlaps are the same column: the
    // exchange writes past the block when there is none, and a summing
    // exchange loses one of the three copies when there is one).
    auto check = [&](int cells, int parts, const char *along, const char *lines) {
        for (int p = 0; p < parts; ++p) {
            const int own = aggfactrt * decomp_cells(cells, parts, p);
            const int needed = (p > 0 ? 1 : 0) + (p < parts - 1 ? 1 : 0);
            if (own >= needed)
                continue;
            // With factor 1 this divides the land grid itself (the program
            // does so before it reads AGGFACTRT): its columns are land columns.
            const std::string grid =
                aggfactrt == 1 ? std::string(" cells")
                               : " cells (aggregation factor " + std::to_string(aggfactrt) + ")";
            const std::string unit = aggfactrt == 1 ? " own land " : " own routing ";
            hydro_stop("mpp_land_par_ini: the land grid of " + std::to_string(gnx) + " x " +
                       std::to_string(gny) + grid + " cannot be divided over the process grid of " +
                       std::to_string(left_right_np) + " x " + std::to_string(up_down_np) +
                       " processes (columns x rows): process " + along + " " + std::to_string(p) +
                       " would get " + std::to_string(own) + unit + lines + ", fewer than the " +
                       std::to_string(needed) +
                       " its halo exchange needs; run on another number of processes");
        }
    };
    check(gnx, left_right_np, "column", "columns");
    check(gny, up_down_np, "row", "rows");
}

void getlocalxy(int nx, int ny, int &xstart, int &ystart, int &xend, int &yend) {
    xstart = local_startx;
    ystart = local_starty;
    xend = xstart + nx - 1;
    yend = ystart + ny - 1;
}

void mpp_land_abort() {
    MPI_Abort(hydro_comm_world == MPI_COMM_NULL ? MPI_COMM_WORLD : hydro_comm_world, 1);
    std::exit(1);
}

void fatal_error_stop(std::string_view msg) {
    tavren::msg_line("The job is stoped due to the fatal error. " +
                     std::string(tavren::trim_trailing(msg)));
    MPI_Abort(hydro_comm_world == MPI_COMM_NULL ? MPI_COMM_WORLD : hydro_comm_world, 1);
    MPI_Finalize();
    std::exit(1);
}

void mpp_land_sync() {
    checked_barrier();
}

void mpp_land_finalize() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized)
        MPI_Finalize();
}

// --- host-coupled start-up ---

void zom_land_set_init(const tavren::Array2<int> &info, int total_pe, int a) {
    MPI_Comm_rank(hydro_comm_world, &my_id);
    MPI_Comm_size(hydro_comm_world, &numprocs);
    if (numprocs != total_pe) {
        tavren::msg_record("FATAL ERROR: In zom_LAND_set_INIT() - numprocs .ne. total_pe ",
                           numprocs, total_pe);
        MPI_Abort(hydro_comm_world, 1);
    }
    io_id = 0;
    clear_halo_state();
    const int me = my_id + 1;
    left_id = info(2, me);
    right_id = info(3, me);
    up_id = info(4, me);
    down_id = info(5, me);
    for (auto *arr :
         {&local_nx_size, &local_ny_size, &local_rt_nx_size, &local_rt_ny_size, &startx, &starty})
        ensure_per_rank(*arr);
    local_nx = info(7, me) - info(6, me) + 1;
    local_ny = info(9, me) - info(8, me) + 1;
    global_nx = 0;
    global_ny = 0;
    for (int r = 1; r <= numprocs; ++r) {
        global_nx = std::max(global_nx, info(7, r));
        global_ny = std::max(global_ny, info(9, r));
    }
    auto rt_size = [a](int n, int before, int after) {
        return a * n + (before >= 0 ? 1 : 0) + (after >= 0 ? 1 : 0);
    };
    local_rt_nx = rt_size(local_nx, left_id, right_id);
    local_rt_ny = rt_size(local_ny, down_id, up_id);
    global_rt_nx = a * global_nx;
    global_rt_ny = a * global_ny;
    rt_aggfactrt = a;
    for (int r = 1; r <= numprocs; ++r) {
        startx(r) = info(6, r);
        starty(r) = info(8, r);
        local_nx_size(r) = info(7, r) - info(6, r) + 1;
        local_ny_size(r) = info(9, r) - info(8, r) + 1;
        local_rt_nx_size(r) = rt_size(local_nx_size(r), info(2, r), info(3, r));
        local_rt_ny_size(r) = rt_size(local_ny_size(r), info(5, r), info(4, r));
    }
    // Each tile's own routing columns and rows between its halos, as the
    // standalone decomposition requires of its blocks.
    for (int r = 1; r <= numprocs; ++r) {
        const int own_x = a * (info(7, r) - info(6, r) + 1),
                  own_y = a * (info(9, r) - info(8, r) + 1);
        const int need_x = (info(2, r) >= 0 ? 1 : 0) + (info(3, r) >= 0 ? 1 : 0);
        const int need_y = (info(4, r) >= 0 ? 1 : 0) + (info(5, r) >= 0 ? 1 : 0);
        if (own_x < need_x || own_y < need_y)
            hydro_stop("zom_land_set_init: the host's tile of process " + std::to_string(r - 1) +
                       " holds " + std::to_string(own_x) + " x " + std::to_string(own_y) +
                       " own routing cells (aggregation factor " + std::to_string(a) +
                       "), fewer than the " + std::to_string(need_x) + " x " +
                       std::to_string(need_y) + " its halo exchange needs between its neighbours");
    }
    // The block's own place on the grids: every reader and message that
    // turns a local cell into a global one (local cell (i, j) is global
    // (local_startx_rt + i - 1, local_starty_rt + j - 1)) relies on it, and
    // left at 1 every process took its cells for the grid's first ones. The
    // routing block starts with the halo column or row where a neighbour
    // lies on that side.
    local_startx = info(6, me);
    local_starty = info(8, me);
    local_startx_rt = a * (local_startx - 1) + (left_id >= 0 ? 0 : 1);
    local_starty_rt = a * (local_starty - 1) + (down_id >= 0 ? 0 : 1);
    local_endx_rt = local_startx_rt + local_rt_nx - 1;
    local_endy_rt = local_starty_rt + local_rt_ny - 1;
}

} // namespace module_mpp_land

namespace module_cpl_land {
using module_mpp_land::mpp_status;

void cpl_land_init(int is, int ie, int js, int je) {
    int running = 0;
    MPI_Initialized(&running);
    // Funneled: the output writer's worker thread (support/write_behind)
    // makes no MPI call.
    int provided = 0;
    if (!running)
        MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    hydro_comm_world = MPI_COMM_WORLD;
    MPI_Comm_rank(hydro_comm_world, &my_global_id);
    MPI_Comm_size(hydro_comm_world, &total_pe_num);
    node_info.allocate_bounds({{{1, 9}, {1, total_pe_num}}}, -99);
    const int me = my_global_id + 1;
    node_info(1, me) = total_pe_num;
    node_info(6, me) = is;
    node_info(7, me) = ie;
    node_info(8, me) = js;
    node_info(9, me) = je;
    send_info();
    // Every process holds every tile now and makes the same test.
    check_host_tiles();
    find_left();
    find_right();
    find_up();
    find_down();
    send_info();

    int rows = 0, cols = 0;
    for (int r = 1; r <= total_pe_num; ++r) {
        if (node_info(2, r) == -1)
            ++rows;
        if (node_info(4, r) == -1)
            ++cols;
    }
    np_up_down = rows;
    np_left_right = cols;
    int dims[2] = {rows, cols};
    int periods[2] = {0, 0};
    if (cartgridcomm != MPI_COMM_NULL)
        MPI_Comm_free(&cartgridcomm);
    MPI_Cart_create(hydro_comm_world, 2, dims, periods, 0, &cartgridcomm);
    int coords[2] = {0, 0};
    MPI_Cart_get(cartgridcomm, 2, dims, periods, coords);
    p_up_down = coords[0];
    p_left_right = coords[1];
}

void send_info() {
    const int me = my_global_id + 1;
    if (my_global_id == 0) {
        for (int r = 1; r < total_pe_num; ++r)
            MPI_Recv(&node_info(1, r + 1), 9, MPI_INT, r, mpp_tags::node_info, hydro_comm_world,
                     &mpp_status);
    } else {
        MPI_Send(&node_info(1, me), 9, MPI_INT, 0, mpp_tags::node_info, hydro_comm_world);
    }
    MPI_Barrier(hydro_comm_world);
    MPI_Bcast(node_info.data(), 9 * total_pe_num, MPI_INT, 0, hydro_comm_world);
    MPI_Barrier(hydro_comm_world);
}

void check_host_tiles() {
    const int n = total_pe_num;
    const auto tile = [](int r) {
        return "process " + std::to_string(r - 1) + " (columns " + std::to_string(node_info(6, r)) +
               " to " + std::to_string(node_info(7, r)) + ", rows " +
               std::to_string(node_info(8, r)) + " to " + std::to_string(node_info(9, r)) + ")";
    };
    const auto refuse = [](const std::string &why) {
        hydro_stop("cpl_land_init: the host's tiles of the land grid " + why);
    };
    for (int r = 1; r <= n; ++r)
        if (node_info(6, r) < 1 || node_info(8, r) < 1 || node_info(7, r) < node_info(6, r) ||
            node_info(9, r) < node_info(8, r))
            refuse("hold an empty tile, or one that starts before the first cell: " + tile(r));
    // The tiles must make columns and rows of the land grid from cell (1, 1)
    // on, without gaps or overlaps: the exchanges, the scatters and the line
    // solves rest on that layout.
    std::vector<int> col_starts, row_starts;
    for (int r = 1; r <= n; ++r) {
        col_starts.push_back(node_info(6, r));
        row_starts.push_back(node_info(8, r));
    }
    for (auto *v : {&col_starts, &row_starts}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    const int cols = static_cast<int>(col_starts.size()),
              rows = static_cast<int>(row_starts.size());
    const auto index = [](const std::vector<int> &starts, int v) {
        return static_cast<int>(std::lower_bound(starts.begin(), starts.end(), v) - starts.begin());
    };
    std::vector<int> holder(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0);
    std::vector<int> col_end(static_cast<std::size_t>(cols), 0),
        row_end(static_cast<std::size_t>(rows), 0);
    for (int r = 1; r <= n; ++r) {
        const int c = index(col_starts, node_info(6, r)), w = index(row_starts, node_info(8, r));
        int &h = holder[static_cast<std::size_t>(w) * static_cast<std::size_t>(cols) +
                        static_cast<std::size_t>(c)];
        if (h != 0)
            refuse("overlap: " + tile(h) + " and " + tile(r) + " start at the same cell");
        h = r;
        int &ce = col_end[static_cast<std::size_t>(c)], &re = row_end[static_cast<std::size_t>(w)];
        if ((ce != 0 && ce != node_info(7, r)) || (re != 0 && re != node_info(9, r)))
            refuse("do not form columns and rows: " + tile(r) +
                   " ends where another tile of its column or row does not");
        ce = node_info(7, r);
        re = node_info(9, r);
    }
    if (rows * cols != n)
        refuse("do not form columns and rows: " + std::to_string(n) + " tiles start in " +
               std::to_string(cols) + " columns and " + std::to_string(rows) + " rows");
    if (col_starts[0] != 1 || row_starts[0] != 1)
        refuse("leave a gap: the first tiles start at column " + std::to_string(col_starts[0]) +
               " and row " + std::to_string(row_starts[0]) + ", not at cell (1, 1)");
    for (int c = 0; c + 1 < cols; ++c)
        if (col_end[static_cast<std::size_t>(c)] + 1 != col_starts[static_cast<std::size_t>(c) + 1])
            refuse("leave a gap or overlap between columns " +
                   std::to_string(col_end[static_cast<std::size_t>(c)]) + " and " +
                   std::to_string(col_starts[static_cast<std::size_t>(c) + 1]));
    for (int w = 0; w + 1 < rows; ++w)
        if (row_end[static_cast<std::size_t>(w)] + 1 != row_starts[static_cast<std::size_t>(w) + 1])
            refuse("leave a gap or overlap between rows " +
                   std::to_string(row_end[static_cast<std::size_t>(w)]) + " and " +
                   std::to_string(row_starts[static_cast<std::size_t>(w) + 1]));
    // The process grid takes the processes in rank order from the south-west
    // corner along the rows (as the standalone decomposition numbers them):
    // the groundwater's line solves pair processes by that order.
    for (int r = 1; r <= n; ++r) {
        const int c = index(col_starts, node_info(6, r)), w = index(row_starts, node_info(8, r));
        if (w * cols + c != r - 1)
            refuse("are numbered in another order: " + tile(r) + " is the tile of column " +
                   std::to_string(c + 1) + " and row " + std::to_string(w + 1) + " of " +
                   std::to_string(cols) + " x " + std::to_string(rows) +
                   " tiles, which must be process " + std::to_string(w * cols + c) +
                   " (the processes go from the south-west corner along the rows)");
    }
}

namespace {
// First rank (in rank order) whose tile satisfies the test; -1 when none.
template <class Test> int find_tile(Test test) {
    for (int r = 1; r <= total_pe_num; ++r)
        if (test(r))
            return r - 1;
    return -1;
}
} // namespace

void find_left() {
    const int me = my_global_id + 1;
    node_info(2, me) = find_tile([me](int r) {
        return node_info(8, r) == node_info(8, me) && node_info(9, r) == node_info(9, me) &&
               node_info(7, r) + 1 == node_info(6, me);
    });
}

void find_right() {
    const int me = my_global_id + 1;
    node_info(3, me) = find_tile([me](int r) {
        return node_info(8, r) == node_info(8, me) && node_info(9, r) == node_info(9, me) &&
               node_info(6, r) == node_info(7, me) + 1;
    });
}

void find_up() {
    const int me = my_global_id + 1;
    node_info(4, me) = find_tile([me](int r) {
        return node_info(6, r) == node_info(6, me) && node_info(7, r) == node_info(7, me) &&
               node_info(8, r) == node_info(9, me) + 1;
    });
}

void find_down() {
    const int me = my_global_id + 1;
    node_info(5, me) = find_tile([me](int r) {
        return node_info(6, r) == node_info(6, me) && node_info(7, r) == node_info(7, me) &&
               node_info(9, r) + 1 == node_info(8, me);
    });
}

} // namespace module_cpl_land
