// module_landrt: eight-neighbour searches and the alternative overland schemes.
#include "model/routing/module_landrt_overland_alt.hpp"

#include <algorithm>
#include <cmath>

#include "model/config/eight_neighbours.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing_work.hpp"

namespace module_landrt {
namespace {

using tavren::Array2;
using tavren::Array3;

using eight_neighbours::di8;
using eight_neighbours::dj8;

constexpr float five_thirds = 1.6666666f;

// Accumulators of one steepest-descent pass (mm), double precision: the
// routing library's work fields, sized to the patch.
struct PassWork {
    Array2<double> &inflow, &net, &bnd;
    PassWork(int nx, int ny)
        : inflow(Vimo_distr_routing::detail::work.pass_inflow),
          net(Vimo_distr_routing::detail::work.pass_net),
          bnd(Vimo_distr_routing::detail::work.pass_bnd) {
        namespace vd = Vimo_distr_routing::detail;
        vd::sized(inflow, nx, ny);
        vd::sized(net, nx, ny);
        vd::sized(bnd, nx, ny);
    }
};

// Sweep of one direction pass: outflows into net, inflows and boundary
// amounts into their accumulators. No exchange, no allocation.
void org_sweep(float dt, const Array3<float> &dist, const Array2<float> &h,
               const Array2<float> &ret, const Array2<float> &n, int ixrt, int jxrt,
               float &QBDRYTRT, const Array2<float> &z, const Array3<int> &so8RT_D,
               Array2<float> &fx, Array2<float> &fy, int di, int dj, PassWork &w) {
    std::array<float, 8> d8{};
    for (int j = 2; j <= jxrt - 1; ++j)
        for (int i = 2; i <= ixrt - 1; ++i) {
            const float hc = h(i, j);
            if (!(hc > ret(i, j)))
                continue;
            for (int k = 1; k <= 8; ++k)
                d8[k - 1] = dist(i, j, k);
            int ti = -1, tj = -1;
            float smax = 0.0f;
            getmax8dir(ti, tj, i, j, h, ret, z, d8, smax, ixrt);
            if (ti != i + di || tj != j + dj)
                continue; // also when none was chosen
            // The stored steepest terrain direction gives the travel distance.
            const float d = dist(i, j, so8RT_D(i, j, 3));
            const float r = dt * (1.0f / d);
            const float flow = overland_flow(hc, ret(i, j), n(i, j), r, smax);
            const float part_x = 1.0f - 0.5f * static_cast<float>(std::abs(tj - j));
            const float part_y = 1.0f - 0.5f * static_cast<float>(std::abs(ti - i));
            if (ti > i)
                fx(i, j) += part_x * flow;
            if (ti < i)
                fx(i, j) -= part_x * flow;
            if (tj > j)
                fy(i, j) += part_y * flow;
            if (tj < j)
                fy(i, j) -= part_y * flow;
            const bool capped = hc - 1000.0f * flow < 0.0f;
            const float moved = capped ? hc : 1000.0f * flow;
            w.net(i, j) -= moved;
            // The receiver gains the same volume over its own area.
            const float gained = moved * (dist(i, j, 9) / dist(ti, tj, 9));
            if (module_mpp_land::on_domain_edge(ti, tj, ixrt, jxrt)) {
                // The boundary books what the sender lost, no more.
                w.bnd(ti, tj) -= gained;
                QBDRYTRT -= capped ? 0.001f * hc : flow;
            } else {
                w.inflow(ti, tj) += gained;
            }
        }
}

// Hands the pass's amounts to the owners and applies them.
void org_close(Array2<float> &h, int ixrt, int jxrt, Array2<float> &QBDRYRT, Array2<float> &fx,
               Array2<float> &fy, PassWork &w) {
    using namespace module_mpp_land;
    // Every process reaches these exchanges once per pass, whatever its cells did.
    mpp_land_com_real8(w.inflow, ixrt, jxrt, 1);
    mpp_land_com_real8(w.bnd, ixrt, jxrt, 1);
    for (std::size_t c = 0; c < QBDRYRT.size(); ++c) {
        QBDRYRT.flat(c) = static_cast<float>(static_cast<double>(QBDRYRT.flat(c)) + w.bnd.flat(c));
        w.net.flat(c) += w.inflow.flat(c);
    }
    mpp_land_com_real8(w.net, ixrt, jxrt, 99);
    mpp_land_com_real(QBDRYRT, ixrt, jxrt, 99);
    for (std::size_t c = 0; c < h.size(); ++c)
        h.flat(c) = static_cast<float>(static_cast<double>(h.flat(c)) + w.net.flat(c));
    mpp_land_com_real(fy, ixrt, jxrt, 99);
    mpp_land_com_real(fx, ixrt, jxrt, 99);
}

void org_pass(float dt, const Array3<float> &dist, Array2<float> &h, const Array2<float> &ret,
              const Array2<float> &n, int ixrt, int jxrt, Array2<float> &QBDRYRT, float &QBDRYTRT,
              const Array2<float> &z, const Array3<int> &so8RT_D, Array2<float> &fx,
              Array2<float> &fy, int di, int dj, PassWork &w) {
    w.inflow.fill(0.0);
    w.net.fill(0.0);
    w.bnd.fill(0.0);
    org_sweep(dt, dist, h, ret, n, ixrt, jxrt, QBDRYTRT, z, so8RT_D, fx, fy, di, dj, w);
    org_close(h, ixrt, jxrt, QBDRYRT, fx, fy, w);
}

// Moved depth (mm) across one face of the two-sweep scheme: the flow q (m,
// positive toward the higher index) limited by the upstream cell's depth.
float face_move(float q, float h_lo, float h_hi) {
    float moved = 1000.0f * q;
    if (h_lo - moved < 0.0f)
        moved = h_lo;
    if (h_hi + moved < 0.0f)
        moved = -h_hi;
    return moved;
}

// Friction slope Sf and flow q (m, positive toward the higher index) across
// one face; false when the face is skipped. lo/hi are the cells on either side
// (lower index first).
bool face_flow(float dt, float s_terrain, float h_lo, float h_hi, float ret_lo, float ret_hi,
               float n_lo, float dx, float &Sf, float &q) {
    if (h_lo < ret_lo && h_hi < ret_hi)
        return false;
    Sf = s_terrain + 1.0e-30f - (h_hi / 1000.0f - h_lo / 1000.0f) / dx;
    if (std::fabs(Sf) < 1.0e-20f)
        Sf = 1.0e-20f;
    const float D = Sf >= 0.0f ? (h_lo - ret_lo) / 1000.0f : (h_hi - ret_hi) / 1000.0f;
    if (D < 0.0f || (D == 0.0f && ret_lo > 0.0f))
        return false;
    const float a = std::fabs(Sf);
    q = (Sf / a) * dt * (std::sqrt(a) / n_lo) * std::pow(D, five_thirds) / dx;
    return true;
}

} // namespace

void getmax8dir(int &ti, int &tj, int i, int j, const Array2<float> &h, const Array2<float> &ret,
                const Array2<float> &z, std::span<const float, 8> d, float &smax, int ixrt) {
    (void)ixrt;
    ti = -1;
    smax = 0.0f;
    if (!(ret(i, j) < h(i, j)))
        return;
    float best = 0.0f;
    const float zc = z(i, j), hc = h(i, j);
    for (int k = 1; k <= 8; ++k) {
        const int in = i + di8[k], jn = j + dj8[k];
        const float dk = d[k - 1];
        const float s = (zc - z(in, jn)) / dk - ((h(in, jn) - hc) * 0.001f) / dk;
        if (s > 0.0f && s > best) {
            best = s;
            ti = in;
            tj = jn;
        }
    }
    smax = best;
}

void get8dir(int in, int jn, int i, int j, const Array2<float> &h, const Array2<float> &z, int &ti,
             int &tj, float &smax, float d, int ixrt) {
    (void)ixrt;
    const float s = (z(i, j) - z(in, jn)) / d - ((h(in, jn) - h(i, j)) * 0.001f) / d;
    if (s > 0.0f && s > smax) {
        smax = s;
        ti = in;
        tj = jn;
    }
}

void getsub8(int &ti, int &tj, int i, int j, const Array2<float> &a, const Array3<float> &b,
             std::span<const float, 8> d, float &sout, int ixrt, int jxrt) {
    (void)ixrt;
    (void)jxrt;
    float best = -1.0f;
    for (int k = 1; k <= 8; ++k) {
        const int in = i + di8[k], jn = j + dj8[k];
        const float s = (a(i, j) - a(in, jn)) / d[k - 1] + b(i, j, k);
        if (s > best) {
            best = s;
            ti = in;
            tj = jn;
        }
    }
    sout = best;
}

void getsub8dir(int in, int jn, int i, int j, const Array2<float> &a, std::span<const float> b,
                int &ti, int &tj, float &smax, float d, int ixrt) {
    const float x = (a(i, j) - a(in, jn)) / d + b[static_cast<std::size_t>(j - 1) * ixrt + (i - 1)];
    if (x > smax) {
        ti = in;
        tj = jn;
        smax = x;
    }
}

void check8dir(int i, int j, const Array2<float> &h, const Array2<float> &z, int ixrt, int jxrt,
               float &level, std::array<int, 8> &mask, float &sum, std::array<float, 8> &dh,
               std::array<int, 8> &ii, std::array<int, 8> &jj) {
    const float L0 = h(i, j) + 1000.0f * z(i, j);
    const float bed = 1000.0f * z(i, j);
    mask.fill(-1);
    int count = 0;
    float s = 0.0f;
    std::array<float, 8> Lk{};
    for (int k = 1; k <= 8; ++k) {
        const int in = i + di8[k], jn = j + dj8[k];
        if (in < 1 || in > ixrt || jn < 1 || jn > jxrt)
            continue;
        Lk[k - 1] = 1000.0f * z(in, jn) + h(in, jn);
        if (Lk[k - 1] < L0) {
            mask[k - 1] = 1;
            ii[k - 1] = in;
            jj[k - 1] = jn;
            ++count;
            s += Lk[k - 1];
        }
    }
    const float mean = count > 0 ? s / static_cast<float>(count) : L0;
    for (int k = 1; k <= 8; ++k) {
        if (mask[k - 1] != 1)
            continue;
        dh[k - 1] = (mean - h(ii[k - 1], jj[k - 1])) - 1000.0f * z(ii[k - 1], jj[k - 1]);
        if (dh[k - 1] <= 0.0f)
            mask[k - 1] = -1;
        else
            sum += dh[k - 1];
    }
    level = bed <= mean ? mean : bed;
}

float overland_flow(float h, float ret, float n, float r, float smax) {
    return std::min(0.001f * h * r, r * std::pow(0.001f * (h - ret), five_thirds) *
                                        std::sqrt(std::max(smax, 1.0e-20f)) / n);
}

void overland1_org(float dt, const Array3<float> &dist, Array2<float> &h,
                   const Array2<float> &RETDEPRT, const Array2<float> &OVROUGHRT, int ixrt,
                   int jxrt, Array2<float> &QBDRYRT, float &QBDRYTRT, const Array2<float> &z,
                   const Array3<int> &so8RT_D, Array2<float> &fx, Array2<float> &fy, int di,
                   int dj) {
    PassWork w(ixrt, jxrt);
    org_pass(dt, dist, h, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT, QBDRYTRT, z, so8RT_D, fx, fy,
             di, dj, w);
}

void route_overland18(float dt, const Array3<float> &dist, Array2<float> &h,
                      const Array2<float> &RETDEPRT, const Array2<float> &OVROUGHRT, int ixrt,
                      int jxrt, Array2<float> &QBDRYRT, float &QBDRYTRT, const Array2<float> &z,
                      const Array3<int> &so8RT_D, Array2<float> &fx, Array2<float> &fy) {
    PassWork w(ixrt, jxrt); // one set of accumulators for the eight passes
    for (int k = 1; k <= 8; ++k)
        org_pass(dt, dist, h, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT, QBDRYTRT, z, so8RT_D, fx,
                 fy, di8[k], dj8[k], w);
}

namespace {

// One sweep of route_overland2 over the faces (i, j) | (i+di, j+dj) (di, dj
// one of (1, 0), (0, 1)). The faces' moves are found first, from the depths
// of the start of the sweep; a cell whose moves out (across its faces and
// out of the domain) add up to more than it holds has them scaled down
// together, so no cell goes negative; then the moves are applied, the
// receiver gaining the same volume over its own area.
void face_sweep(float dt, const Array3<float> &dist, Array2<float> &h, const Array2<float> &s,
                const Array2<float> &ret, const Array2<float> &n, int ixrt, int jxrt,
                Array2<float> &QBDRYRT, float &QBDRYTRT, Array2<float> &f, int di, int dj) {
    using namespace module_mpp_land;
    const int dcode = di == 1 ? 3 : 1;
    const int ie = ixrt - di, je = jxrt - dj;
    // An edge cell in a halo row or column belongs to a neighbour process,
    // which books the same outflow in its own total.
    const auto own = [&](int i, int j) {
        if (di == 1)
            return !(j == 1 && down_id >= 0) && !(j == jxrt && up_id >= 0);
        return !(i == 1 && left_id >= 0) && !(i == ixrt && right_id >= 0);
    };
    const bool hi_edge = di == 1 ? right_id < 0 : up_id < 0;
    const bool lo_edge = di == 1 ? left_id < 0 : down_id < 0;
    namespace vd = Vimo_distr_routing::detail;
    Array2<float> &M = vd::work.face_moved, &E = vd::work.face_edge, &out = vd::work.face_scale,
                  &W = vd::work.face_change;
    for (Array2<float> *a : {&M, &E, &out, &W})
        vd::sized(*a, ixrt, jxrt);
    M.fill(0.0f);
    E.fill(0.0f);
    out.fill(0.0f);
    W.fill(0.0f);
    for (int j = 1; j <= je; ++j)
        for (int i = 1; i <= ie; ++i) {
            const int i1 = i + di, j1 = j + dj;
            float Sf = 0.0f, q = 0.0f;
            if (!face_flow(dt, s(i, j), h(i, j), h(i1, j1), ret(i, j), ret(i1, j1), n(i, j),
                           dist(i, j, dcode), Sf, q))
                continue;
            f(i, j) += q;
            if (q != 0.0f) {
                const float moved = face_move(q, h(i, j), h(i1, j1));
                M(i, j) = moved;
                if (moved > 0.0f)
                    out(i, j) += moved;
                else
                    out(i1, j1) -= moved;
            }
            // Water leaving through the edge cell: never more than it holds.
            const bool last = di == 1 ? i == ie : j == je;
            if (last && Sf > 0.0f && hi_edge) {
                const float e = std::max(0.0f, std::min(h(i1, j1), 1000.0f * q));
                E(i1, j1) += e;
                out(i1, j1) += e;
            }
            if ((di == 1 ? i == 1 : j == 1) && Sf < 0.0f && lo_edge) {
                const float e = std::max(0.0f, std::min(h(i, j), -1000.0f * q));
                E(i, j) += e;
                out(i, j) += e;
            }
        }
    // out becomes the scale of each cell's moves out. A halo cell lacks the
    // faces beyond the block: it takes its owner's scale. Every process
    // reaches this exchange once per sweep.
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            const float o = out(i, j), hc = std::max(h(i, j), 0.0f);
            out(i, j) = o > hc ? hc / o : 1.0f;
        }
    mpp_land_com_real(out, ixrt, jxrt, 99);
    const auto leave = [&](int i, int j) {
        if (E(i, j) == 0.0f)
            return;
        const float e = E(i, j) * out(i, j);
        W(i, j) -= e;
        QBDRYRT(i, j) -= e;
        if (own(i, j))
            QBDRYTRT -= e;
    };
    for (int j = 1; j <= je; ++j)
        for (int i = 1; i <= ie; ++i) {
            const int i1 = i + di, j1 = j + dj;
            const float moved = M(i, j);
            if (moved > 0.0f) {
                const float m = moved * out(i, j);
                W(i, j) -= m;
                W(i1, j1) += m * (dist(i, j, 9) / dist(i1, j1, 9));
            } else if (moved < 0.0f) {
                const float m = -moved * out(i1, j1);
                W(i1, j1) -= m;
                W(i, j) += m * (dist(i1, j1, 9) / dist(i, j, 9));
            }
            if (di == 1 ? i == ie : j == je)
                leave(i1, j1);
            if (di == 1 ? i == 1 : j == 1)
                leave(i, j);
        }
    for (std::size_t c = 0; c < h.size(); ++c)
        h.flat(c) += W.flat(c);
}

} // namespace

void route_overland2(float dt, const Array3<float> &dist, Array2<float> &h, const Array2<float> &sx,
                     const Array2<float> &sy, const Array2<float> &RETDEPRT,
                     const Array2<float> &OVROUGHRT, int ixrt, int jxrt, Array2<float> &QBDRYRT,
                     float &QBDRYTRT, Array2<float> &fx, Array2<float> &fy) {
    using namespace module_mpp_land;
    // East-west faces (i, j) | (i+1, j).
    face_sweep(dt, dist, h, sx, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT, QBDRYTRT, fx, 1, 0);
    // Every process exchanges here, after the east-west sweep.
    mpp_land_lr_com(h, ixrt, jxrt, 99);
    mpp_land_lr_com(QBDRYRT, ixrt, jxrt, 99);
    // South-north faces (i, j) | (i, j+1).
    face_sweep(dt, dist, h, sy, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT, QBDRYTRT, fy, 0, 1);
    // Every process exchanges here, after the south-north sweep.
    mpp_land_ub_com(h, ixrt, jxrt, 99);
    mpp_land_ub_com(QBDRYRT, ixrt, jxrt, 99);
}

} // namespace module_landrt
