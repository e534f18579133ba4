// module_landrt: eight-neighbour searches and the alternative overland schemes.
#include "model/routing/module_landrt_overland_alt.hpp"

#include <algorithm>
#include <cmath>

#include "model/parallel/mpp_land.hpp"

namespace module_landrt {
namespace {

using tavren::Array2;
using tavren::Array3;

// Neighbour offsets of directions 1..8 (index 0 unused).
constexpr std::array<int, 9> di8 = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<int, 9> dj8 = {0, 1, 1, 0, -1, -1, -1, 0, 1};

constexpr float five_thirds = 1.6666666f;

// Accumulators of one steepest-descent pass (mm), double precision.
struct PassWork {
    Array2<double> inflow, net, bnd;
    PassWork(int nx, int ny) : inflow(nx, ny), net(nx, ny), bnd(nx, ny) {}
};

// True when (ti, tj) lies on the outer edge of the whole grid.
bool outer_edge(int ti, int tj, int ixrt, int jxrt) {
    using namespace module_mpp_land;
    return (ti == ixrt && right_id < 0) || (ti == 1 && left_id < 0) || (tj == 1 && down_id < 0) ||
           (tj == jxrt && up_id < 0);
}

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
            if (outer_edge(ti, tj, ixrt, jxrt)) {
                // The boundary books what the sender lost, no more.
                w.bnd(ti, tj) -= moved;
                QBDRYTRT -= capped ? 0.001f * hc : flow;
            } else {
                w.inflow(ti, tj) += moved;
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

void route_overland2(float dt, const Array3<float> &dist, Array2<float> &h, const Array2<float> &sx,
                     const Array2<float> &sy, const Array2<float> &RETDEPRT,
                     const Array2<float> &OVROUGHRT, int ixrt, int jxrt, Array2<float> &QBDRYRT,
                     float &QBDRYTRT, Array2<float> &fx, Array2<float> &fy) {
    using namespace module_mpp_land;
    const Array2<float> &ret = RETDEPRT, &n = OVROUGHRT;
    Array2<float> W(ixrt, jxrt);
    // An edge cell in a halo row or column belongs to a neighbour process,
    // which books the same outflow in its own total.
    const auto own_row = [&](int j) {
        return !(j == 1 && down_id >= 0) && !(j == jxrt && up_id >= 0);
    };
    const auto own_col = [&](int i) {
        return !(i == 1 && left_id >= 0) && !(i == ixrt && right_id >= 0);
    };
    // Water leaving through the edge cell c: never more than c holds.
    const auto leave = [&](float hc, float amount, float &Wc, float &Qc, bool own) {
        const float out = std::max(0.0f, std::min(hc, amount));
        Wc -= out;
        Qc -= out;
        if (own)
            QBDRYTRT -= out;
    };

    // East-west faces (i, j) | (i+1, j).
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt - 1; ++i) {
            float Sf = 0.0f, q = 0.0f;
            if (!face_flow(dt, sx(i, j), h(i, j), h(i + 1, j), ret(i, j), ret(i + 1, j), n(i, j),
                           dist(i, j, 3), Sf, q))
                continue;
            fx(i, j) += q;
            if (q != 0.0f) {
                const float moved = face_move(q, h(i, j), h(i + 1, j));
                W(i, j) -= moved;
                W(i + 1, j) += moved;
            }
            if (i == ixrt - 1 && Sf > 0.0f && right_id < 0)
                leave(h(ixrt, j), 1000.0f * q, W(ixrt, j), QBDRYRT(ixrt, j), own_row(j));
            if (i == 1 && Sf < 0.0f && left_id < 0)
                leave(h(1, j), -1000.0f * q, W(1, j), QBDRYRT(1, j), own_row(j));
        }
    for (std::size_t c = 0; c < h.size(); ++c)
        h.flat(c) += W.flat(c);
    // Every process exchanges here, after the east-west sweep.
    mpp_land_lr_com(h, ixrt, jxrt, 99);
    mpp_land_lr_com(QBDRYRT, ixrt, jxrt, 99);

    // South-north faces (i, j) | (i, j+1).
    W.fill(0.0f);
    for (int j = 1; j <= jxrt - 1; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            float Sf = 0.0f, q = 0.0f;
            if (!face_flow(dt, sy(i, j), h(i, j), h(i, j + 1), ret(i, j), ret(i, j + 1), n(i, j),
                           dist(i, j, 1), Sf, q))
                continue;
            fy(i, j) += q;
            if (q != 0.0f) {
                const float moved = face_move(q, h(i, j), h(i, j + 1));
                W(i, j) -= moved;
                W(i, j + 1) += moved;
            }
            if (j == jxrt - 1 && Sf > 0.0f && up_id < 0)
                leave(h(i, jxrt), 1000.0f * q, W(i, jxrt), QBDRYRT(i, jxrt), own_col(i));
            if (j == 1 && Sf < 0.0f && down_id < 0)
                leave(h(i, 1), -1000.0f * q, W(i, 1), QBDRYRT(i, 1), own_col(i));
        }
    for (std::size_t c = 0; c < h.size(); ++c)
        h.flat(c) += W.flat(c);
    // Every process exchanges here, after the south-north sweep.
    mpp_land_ub_com(h, ixrt, jxrt, 99);
    mpp_land_ub_com(QBDRYRT, ixrt, jxrt, 99);
}

} // namespace module_landrt
