// module_gw_gw2d: the head step, the start-up and the routing set-up's
// inputs of the two-dimensional groundwater model.
#include "model/routing/module_gw_gw2d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_groundwater.hpp"
#include "model/io/module_HYDRO_io_gw_spinup.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"

namespace module_gw_gw2d {

namespace {

constexpr int active = 1;             // LTYPE of the cells that get the dry floor
constexpr double floor_height = 0.01; // m above the aquifer bottom
constexpr float hc_marker = 100.0f;   // conductivity marker of the input files
constexpr float hc_marker_value = 0.0005f;
constexpr int spinup_split = 1000000;

// Face transmissivities from head h on the own cells: ty(i, j) the north
// face, tx(i, j) the east face, each the geometric mean of the two cells'
// conductivity x saturated thickness (thickness unbounded below); then the
// halos, so the south and west faces of the first own row and column are
// the neighbours' values.
void faces(int ix, int jx, int is, int ie, int js, int je, float dx, const Array2<float> &elev,
           const Array2<float> &bot, const Array2<float> &hc, const Array2<double> &h,
           Array2<float> &cell_t, Array2<float> &ty, Array2<float> &tx) {
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            cell_t(i, j) = static_cast<float>(
                static_cast<double>(hc(i, j)) *
                (std::min(h(i, j), static_cast<double>(elev(i, j))) - bot(i, j)));
    const float w = (dx + dx) * 0.5f;
    for (int j = js; j <= je; ++j)
        for (int i = is; i <= ie; ++i) {
            const int jn = std::min(j + 1, jx), in = std::min(i + 1, ix);
            ty(i, j) = std::sqrt(std::fabs(cell_t(i, j) * cell_t(i, jn))) * w / w;
            tx(i, j) = std::sqrt(std::fabs(cell_t(i, j) * cell_t(in, j))) * w / w;
        }
    // Every process refreshes both layers at this point of the step.
    module_mpp_land::mpp_land_com_real(ty.span(), ix, jx, 99);
    module_mpp_land::mpp_land_com_real(tx.span(), ix, jx, 99);
}

// Net lateral inflow of cell (i, j) through the faces of one direction at
// head h (m3/s per unit of head x transmissivity), 0 across the outer edge.
double inflow_y(int j, int jx, int i, const Array2<float> &ty, const Array2<double> &h) {
    double q = 0.0;
    if (j > 1)
        q += static_cast<double>(ty(i, j - 1)) * (h(i, j - 1) - h(i, j));
    if (j < jx)
        q += static_cast<double>(ty(i, j)) * (h(i, j + 1) - h(i, j));
    return q;
}
double inflow_x(int i, int ix, int j, const Array2<float> &tx, const Array2<double> &h) {
    double q = 0.0;
    if (i > 1)
        q += static_cast<double>(tx(i - 1, j)) * (h(i - 1, j) - h(i, j));
    if (i < ix)
        q += static_cast<double>(tx(i, j)) * (h(i + 1, j) - h(i, j));
    return q;
}

// The step's work arrays, kept between calls: made anew only when the block
// or its own-cell extent changes (each call writes every element it reads).
struct gwstep_work_arrays {
    int ix = -1, jx = -1, nrows = -1, ncols = -1;
    Array2<double> h0;
    Array2<float> sy, cell_t, ty, tx;
    Array2<float> A, B, C, D, P, Q, R, X;
    Array1<float> V1, V2;
};
gwstep_work_arrays gwstep_work;
} // namespace

void clear_state() {
    gwstep_work = gwstep_work_arrays{};
}

namespace {
// The cells a block's solve covers: all but the halo rows and columns that
// face a neighbour.
struct SolveSpan {
    int is, ie, js, je;
    int ncols() const { return ie - is + 1; }
    int nrows() const { return je - js + 1; }
};
SolveSpan solve_span(int ix, int jx) {
    using module_mpp_land::down_id;
    using module_mpp_land::left_id;
    using module_mpp_land::right_id;
    using module_mpp_land::up_id;
    return {left_id != -1 ? 2 : 1, right_id != -1 ? ix - 1 : ix, down_id != -1 ? 2 : 1,
            up_id != -1 ? jx - 1 : jx};
}

// The distributed line solves need two own rows (columns) on every process
// where the process grid has more than one row (column) of processes.
void require_solve_room(int ix, int jx, const std::string &who) {
    const SolveSpan span = solve_span(ix, jx);
    const int ncols = span.ncols(), nrows = span.nrows();
    const int np_ud = module_cpl_land::np_up_down, np_lr = module_cpl_land::np_left_right;
    if (np_ud > 1 && nrows < 2)
        hydro_stop(who + ": a process holds " + std::to_string(nrows) +
                   " routing row(s); the groundwater solve across processes needs at least 2");
    if (np_lr > 1 && ncols < 2)
        hydro_stop(who + ": a process holds " + std::to_string(ncols) +
                   " routing column(s); the groundwater solve across processes needs at least 2");
}
} // namespace

// The two sweeps. Each sweep moves the water of its own direction
// implicitly and takes the other direction's flow explicitly, as the
// difference of heads across each face: the first sweep from the heads at
// the start of the step, the second from the first sweep's heads. Every face
// flow then enters its two cells with opposite signs, so a closed aquifer
// keeps its water to rounding. (Taking the cross-direction neighbours from
// the latest head but the cell's own cross-direction faces implicitly does
// not: each step books Ty x (change of both cells between the sweeps) per
// face as water from nowhere.) The unknowns are the head changes of the
// step, in 4-byte reals; the heads are summed in 8-byte reals.
// The distributed line solves round differently from the serial one, so
// heads agree between process layouts to rounding of the head change
// (about 1e-7 of it), not bit for bit.
void gwstep(int ix, int jx, float dx, const Array2<int> &ltype, const Array2<float> &elev,
            const Array2<float> &bot, const Array2<float> &hc, const Array2<float> &por,
            const Array2<double> &head, Array2<double> &newhead, Array2<float> &convgw,
            Array2<float> &excess, float dt) {
    using module_mpp_land::down_id;
    using module_mpp_land::left_id;
    using module_mpp_land::right_id;
    using module_mpp_land::up_id;
    const auto [is, ie, js, je] = solve_span(ix, jx);
    const int ncols = ie - is + 1, nrows = je - js + 1;
    require_solve_room(ix, jx, "gwstep");
    const int np_ud = module_cpl_land::np_up_down, np_lr = module_cpl_land::np_left_right;

    gwstep_work_arrays &w = gwstep_work;
    if (w.ix != ix || w.jx != jx || w.nrows != nrows || w.ncols != ncols) {
        w = gwstep_work_arrays{};
        w.ix = ix;
        w.jx = jx;
        w.nrows = nrows;
        w.ncols = ncols;
        w.h0.allocate(ix, jx);
        for (auto *a : {&w.sy, &w.cell_t, &w.ty, &w.tx})
            a->allocate(ix, jx);
        for (auto *a : {&w.A, &w.B, &w.C, &w.D, &w.P, &w.Q, &w.R})
            a->allocate(nrows, ncols);
        w.X.allocate_bounds({{{0, nrows + 1}, {0, ncols + 1}}});
        w.V1.allocate(nrows);
        w.V2.allocate(ncols);
    }
    Array2<double> &h0 = w.h0;
    Array2<float> &sy = w.sy, &cell_t = w.cell_t, &ty = w.ty, &tx = w.tx;
    Array2<float> &A = w.A, &B = w.B, &C = w.C, &D = w.D, &P = w.P, &Q = w.Q, &R = w.R, &X = w.X;
    Array1<float> &V1 = w.V1, &V2 = w.V2;
    Array2<double> &h = newhead;

    // 1. Start value, halo included, then the neighbours' heads in the halo.
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            h0(i, j) = head(i, j);
    // Every process refreshes the start head here.
    module_mpp_land::mpp_land_com_real8(h0.span(), ix, jx, 99);
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            h(i, j) = h0(i, j);

    // 2. Specific yield.
    for (int j = js; j <= je; ++j)
        for (int i = is; i <= ie; ++i)
            sy(i, j) = por(i, j);

    const auto solve = [&](int direction) {
        const bool distributed = direction == 2 ? np_ud > 1 : np_lr > 1;
        if (distributed) {
            const int position =
                direction == 2 ? module_cpl_land::p_up_down + 1 : module_cpl_land::p_left_right + 1;
            const int count = direction == 2 ? np_ud : np_lr;
            sub_n_form(ncols, nrows, A, B, C, D, P, Q, X, R, V1, V2, position, count, direction);
            // Every process of the process column (y) or row (x) solves together.
            if (direction == 2)
                parysolv1(P, Q, X, position, ncols, nrows, count);
            else
                parxsolv1(P, Q, X, position, ncols, nrows, count);
        } else {
            sub_tri_solv(ncols, nrows, A, B, C, D, X, R, V1, V2, direction);
        }
        for (int c = 1; c <= ncols; ++c)
            for (int r = 1; r <= nrows; ++r)
                h(is + c - 1, js + r - 1) = h0(is + c - 1, js + r - 1) + X(r, c);
    };

    // 3.-5. y sweep: north-south flow implicit, east-west flow at the start head.
    faces(ix, jx, is, ie, js, je, dx, elev, bot, hc, h, cell_t, ty, tx);
    for (int j = js; j <= je; ++j)
        for (int i = is; i <= ie; ++i) {
            const int r = j - js + 1, c = i - is + 1;
            const float s = sy(i, j) / dt * (dx * dx);
            const float tys = j > 1 ? ty(i, j - 1) : 0.0f;
            const float tyn = j < jx ? ty(i, j) : 0.0f;
            A(r, c) = -tys;
            C(r, c) = -tyn;
            B(r, c) = s + tys + tyn;
            D(r, c) = static_cast<float>(inflow_y(j, jx, i, ty, h0) + inflow_x(i, ix, j, tx, h0));
        }
    solve(2);
    // Every process refreshes the first sweep's head.
    module_mpp_land::mpp_land_com_real8(h.span(), ix, jx, 99);

    // 6.-8. x sweep: east-west flow implicit, north-south flow at the first
    // sweep's head.
    faces(ix, jx, is, ie, js, je, dx, elev, bot, hc, h, cell_t, ty, tx);
    for (int j = js; j <= je; ++j)
        for (int i = is; i <= ie; ++i) {
            const int r = j - js + 1, c = i - is + 1;
            const float s = sy(i, j) / dt * (dx * dx);
            const float txw = i > 1 ? tx(i - 1, j) : 0.0f;
            const float txe = i < ix ? tx(i, j) : 0.0f;
            A(r, c) = -txw;
            C(r, c) = -txe;
            B(r, c) = s + txw + txe;
            D(r, c) = static_cast<float>(inflow_x(i, ix, j, tx, h0) + inflow_y(j, jx, i, ty, h));
        }
    solve(1);

    // 9. Dry floor of the active cells.
    for (int j = js; j <= je; ++j)
        for (int i = is; i <= ie; ++i)
            if (ltype(i, j) == active) {
                const double floor = static_cast<double>(bot(i, j)) + floor_height;
                if (h(i, j) <= floor)
                    h(i, j) = floor;
            }
    // 10. Every process refreshes the final head.
    module_mpp_land::mpp_land_com_real8(h.span(), ix, jx, 99);

    // 11. Water above the land surface leaves as excess; storage change rate.
    for (int j = js; j <= je; ++j)
        for (int i = is; i <= ie; ++i) {
            const double e = elev(i, j);
            if (h(i, j) > e) {
                excess(i, j) = static_cast<float>((h(i, j) - e) * sy(i, j));
                h(i, j) = e;
            } else {
                excess(i, j) = 0.0f;
            }
            convgw(i, j) = ltype(i, j) == active
                               ? static_cast<float>((h(i, j) - head(i, j)) * sy(i, j) / dt)
                               : 0.0f;
        }
}

void gw2d_ini(int did, float dt, float dx) {
    module_gw_gw2d_data::gw2d_record &g = module_gw_gw2d_data::gw2d(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    // Refused before the first output: the steps would stop on it.
    require_solve_room(g.ix, g.jx,
                       "gw2d_ini (GWBASESWCRT = 3 in hydro.namelist, on " +
                           std::to_string(module_mpp_land::numprocs) +
                           " processes: run on another number)");
    g.dt = dt;
    g.dx = dx;
    g.gw_steps = 0;
    g.QGW_CHANRT.fill(0.0f);
    g.QSGWRT.fill(0.0f);
    g.QSGW_FINE.fill(0.0f);
    g.GwExcess.fill(0.0f);
    for (float &v : g.HC)
        if (v == hc_marker)
            v = hc_marker_value;

    // The cycle count and the output switches are configuration, the same on
    // every process, so every process takes the same steps and writes.
    for (int cycle = 1; cycle <= nl.GWPRECYCLES; ++cycle) {
        gwstep(g.ix, g.jx, g.dx, g.LTYPE, g.ELEV, g.BOTELV, g.HC, g.POR, g.HEAD, g.NEWHEAD,
               g.CONVGW, g.GwExcess, g.dt);
        g.HEAD = g.NEWHEAD;
        const bool due =
            cycle == 1 || (nl.GWPREDIAGINTERVAL > 0 && cycle % nl.GWPREDIAGINTERVAL == 0);
        if (nl.GWPREDIAG && due)
            module_HYDRO_io::output_gw_spinup(nl.IGRID, spinup_split, rt.ixrt, rt.jxrt,
                                              nl.startdate, nl.olddate, g.HEAD, g.CONVGW,
                                              g.GwExcess, nl.GEO_FINEGRID_FLNM, nl.DT, rt.LATITUDE,
                                              rt.LONGITUDE, nl.OUTPUT_GW);
    }
}

namespace {

std::string metres(double v) {
    std::ostringstream os;
    os << static_cast<float>(v) << " m";
    return os.str();
}

// The first own cell of the whole routing grid (rows from the south, each
// from the west) where `bad` holds, over every process: its global (i, j)
// and the two heights `heights` gives there, the same on every process;
// i = 0 where there is none. Collective.
struct FirstCell {
    int i = 0, j = 0;
    double a = 0.0, b = 0.0;
};
template <class Bad, class Heights>
FirstCell first_cell(const module_gw_gw2d_data::gw2d_record &g, Bad bad, Heights heights) {
    using namespace module_mpp_land;
    const SolveSpan own = solve_span(g.ix, g.jx);
    const auto index = [](int gi, int gj) {
        return static_cast<long long>(gj - 1) * global_rt_nx + (gi - 1);
    };
    int li = 0, lj = 0;
    for (int j = own.js; j <= own.je && li == 0; ++j)
        for (int i = own.is; i <= own.ie; ++i)
            if (bad(i, j)) {
                li = i;
                lj = j;
                break;
            }
    // Cell numbers of the grid fit an int: the grid is decomposed by int sizes.
    int first = li > 0
                    ? -static_cast<int>(index(local_startx_rt + li - 1, local_starty_rt + lj - 1))
                    : std::numeric_limits<int>::min();
    // Every process takes the first such cell of the whole grid ...
    mpp_land_max_int1(first);
    FirstCell c;
    if (first == std::numeric_limits<int>::min())
        return c;
    c.i = -first % global_rt_nx + 1;
    c.j = -first / global_rt_nx + 1;
    // ... and its heights from the one process that owns it.
    const bool mine = li > 0 && local_startx_rt + li - 1 == c.i && local_starty_rt + lj - 1 == c.j;
    if (mine) {
        const auto [a, b] = heights(li, lj);
        c.a = a;
        c.b = b;
    }
    sum_double(c.a);
    sum_double(c.b);
    return c;
}

std::string cell_text(const FirstCell &c) {
    return "cell (" + std::to_string(c.i) + ", " + std::to_string(c.j) + ")";
}

// Two inversions of the aquifer's heights that make water from nothing on
// the active cells, where the dry floor holds the head at the bottom + 0.01
// m: a floor above the land surface is cut back to it every step, the cut
// handed to the surface; a head below the bottom is lifted to the floor in
// the first step.
void check_aquifer_heights(const module_gw_gw2d_data::gw2d_record &g,
                           const module_namelist::nlst_rt_record &nl) {
    const std::string gw_file = "./gwhires.nc";
    const FirstCell bed = first_cell(
        g,
        [&](int i, int j) {
            return g.LTYPE(i, j) == active && static_cast<double>(g.BOTELV(i, j)) + floor_height >
                                                  static_cast<double>(g.ELEV(i, j));
        },
        [&](int i, int j) {
            return std::pair{static_cast<double>(g.BOTELV(i, j)),
                             static_cast<double>(g.ELEV(i, j))};
        });
    if (bed.i > 0)
        hydro_stop("gw2d_read_inputs: BOTELV of " + gw_file + " puts the aquifer bottom at " +
                   cell_text(bed) + " at " + metres(bed.a) +
                   ": its dry floor, 0.01 m higher, lies above the land surface there, "
                   "TOPOGRAPHY = " +
                   metres(bed.b) + " of GEO_FINEGRID_FLNM = '" +
                   std::string(tavren::trim_trailing(nl.GEO_FINEGRID_FLNM)) +
                   "', and would make water every step");
    const FirstCell below = first_cell(
        g, [&](int i, int j) { return g.LTYPE(i, j) == active && g.HEAD(i, j) < g.BOTELV(i, j); },
        [&](int i, int j) {
            return std::pair{g.HEAD(i, j), static_cast<double>(g.BOTELV(i, j))};
        });
    if (below.i > 0) {
        const std::string shift =
            nl.GWIHSHIFT != 0.0f
                ? " (with GWIHSHIFT = " + metres(nl.GWIHSHIFT) + " of hydro.namelist)"
                : "";
        hydro_stop("gw2d_read_inputs: IHEAD of " + gw_file + " starts the head at " +
                   cell_text(below) + " at " + metres(below.a) + shift +
                   ", below the aquifer bottom BOTELV = " + metres(below.b) +
                   ": a negative saturated thickness, which the dry floor would fill with water "
                   "from nothing in the first step");
    }
}

} // namespace

void gw2d_read_inputs(int did) {
    module_gw_gw2d_data::gw2d_record &g = module_gw_gw2d_data::gw2d(did);
    const module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    // The file holds 4-byte heads; the model keeps them in 8 bytes.
    Array2<float> head(std::max(g.ix, 0), std::max(g.jx, 0));
    module_HYDRO_io::readgw2d(g.ix, g.jx, g.HC.span(), head.span(), g.BOTELV.span(), g.POR.span(),
                              g.LTYPE.span(), module_namelist::nlst_rt(did).GWIHSHIFT);
    for (int j = 1; j <= g.jx; ++j)
        for (int i = 1; i <= g.ix; ++i)
            g.HEAD(i, j) = head(i, j);
    g.ELEV = rt.TOPOGRAPHY;
    check_aquifer_heights(g, module_namelist::nlst_rt(did));
}

} // namespace module_gw_gw2d
