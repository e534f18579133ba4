#include "model/routing/module_channel_routing.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/routing/muskingum_cunge_lanes.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace module_channel_routing {

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVREN_MC_AVX2 1
// muskingum_cunge_avx2.cpp and muskingum_cunge_avx512.cpp: the same routing
// 8 lanes wide, built for AVX2, and 16 lanes wide, built for AVX-512.
void mc_route_avx2(const int *which, std::size_t count, const McArrays &a, float dt);
void mc_route_avx512(const int *which, std::size_t count, const McArrays &a, float dt);
#else
#define TAVREN_MC_AVX2 0
#endif

namespace {

// The exact two-thirds power of Manning's equation, in single precision.
constexpr float two_thirds = 2.0f / 3.0f;

// Trapezoidal section of depth h, bottom width bw and side factor z.
struct Section {
    float area, perimeter, radius, top;
};

Section section(float h, float bw, float z) {
    Section s;
    s.area = (bw + z * h) * h;
    s.perimeter = bw + 2.0f * h * std::sqrt(1.0f + z * z);
    s.radius = s.perimeter != 0.0f ? s.area / s.perimeter : 0.0f;
    s.top = bw + 2.0f * z * h;
    return s;
}

// What a reach has to report, in the words of a single reach's routing.
void emit(const McEvent &e, float dt, bool print_diverging_depth) {
    if (e.invalid) {
        tavren::msg_record("Error in channel coefficients -> Muskingum cunge", e.n, e.so, e.z,
                           e.bw);
        hydro_stop("In MUSKINGCUNGE() - Error in channel coefficients");
    }
    if (e.zero_d) {
        tavren::msg_record("FATAL ERROR: D is 0 in MUSKINGCUNGE", e.km, e.x, dt, e.d);
        hydro_stop("In MUSKINGCUNGE() - D is 0.");
    }
    tavren::msg_line("WARNING:");
    tavren::msg_record("id,err,iters,h", e.reach, e.err, e.iter, e.h);
    // Values in the order n, z, Bw, So, dx, then X and Km of the last
    // evaluation at the current depth, then dt.
    tavren::msg_record("n,z,B,So,dx,X,dt,Km", e.n, e.z, e.bw, e.so, e.dx, e.x, e.km, dt);
    tavren::msg_record("qup,quc,qdp,ql", e.qup, e.quc, e.qdp, e.ql);
    if (e.h > 100.0f) {
        if (print_diverging_depth)
            tavren::msg_record("FATAL ERROR: Water Elevation Calculation is Diverging", e.h);
        else
            tavren::msg_line("FATAL ERROR: Water Elevation Calculation is Diverging");
        hydro_stop("In MUSKINGCUNGE() - Water Elevation Calculation is Diverging");
    }
}

// One reach alone, with its messages and stops.
void mc_route_one(int r, const McArrays &a, float dt, bool print_diverging_depth) {
    McEvent event{};
    McLanes<4>::route<true>(&r, 1, a, dt, &event);
    if (a.flag[r] != 0)
        emit(event, dt, print_diverging_depth);
}

// Routes the reaches `which` lists, `width` lanes at a time (0: the widest
// this processor runs), then gives the messages and stops reach by reach in
// the order of `which`. A reach with something to report is routed once more
// alone for its messages, to the same result.
void mc_route(std::span<const int> which, const McArrays &a, float dt, bool print_diverging_depth,
              int width) {
    if (which.empty())
        return;
#if TAVREN_MC_AVX2
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    if (width == 16 || (width == 0 && avx512))
        mc_route_avx512(which.data(), which.size(), a, dt);
    else if (width == 8 || (width == 0 && __builtin_cpu_supports("avx2")))
        mc_route_avx2(which.data(), which.size(), a, dt);
    else
        McLanes<4>::route(which.data(), which.size(), a, dt, nullptr);
#else
    (void)width;
    McLanes<4>::route(which.data(), which.size(), a, dt, nullptr);
#endif
    for (const int r : which)
        if (a.flag[r] != 0)
            mc_route_one(r, a, dt, print_diverging_depth);
}

} // namespace

void musking_coefficients(float dt, float MusK, float MusX, float &c0, float &c1, float &c2) {
    const float dth = dt / 3600.0f;
    const float d = 2.0f * MusK * (1.0f - MusX) + dth;
    c0 = (dth - 2.0f * MusK * MusX) / d;
    c1 = (dth + 2.0f * MusK * MusX) / d;
    c2 = (2.0f * MusK * (1.0f - MusX) - dth) / d;
}

float musking(int /*idx*/, float qup, float quc, float qdp, float dt, float MusK, float MusX) {
    float c0, c1, c2;
    musking_coefficients(dt, MusK, MusX, c0, c1, c2);
    return musking_apply(c0, c1, c2, qup, quc, qdp);
}

void submuskingcunge_many(std::span<const int> which, const McArrays &reaches, float dt,
                          int width) {
    mc_route(which, reaches, dt, true, width);
}

void submuskingcunge(float &qdc, float &vel, int idx, float qup, float quc, float qdp, float ql,
                     float dt, float So, float dx, float n, float Cs, float Bw) {
    std::uint8_t flag = 0;
    mc_route_one(0, {&qup, &quc, &qdp, &ql, &So, &dx, &n, &Cs, &Bw, &idx, &qdc, &vel, &flag}, dt,
                 true);
}

float muskingcunge(int idx, float qup, float quc, float qdp, float ql, float dt, float So, float dx,
                   float n, float Cs, float Bw) {
    float qdc = 0.0f;
    std::uint8_t flag = 0;
    mc_route_one(0, {&qup, &quc, &qdp, &ql, &So, &dx, &n, &Cs, &Bw, &idx, &qdc, nullptr, &flag}, dt,
                 false);
    return qdc;
}

float diffusion(int nod, float z1, float z2, float h1, float h2, float dx, float n, float Bw,
                float Cs, float minslope) {
    if (!(n > 0.0f && Cs > 0.0f && Bw > 0.0f)) {
        tavren::msg_line("Error in Diffusion function ->channel coefficients");
        tavren::msg_record("nod, n, Cs, Bw", nod, n, Cs, Bw);
        hydro_stop("In DIFFUSION() - Error channel coefficients.");
    }
    const float drop = (z1 + h1) - (z2 + h2);
    float sf;
    if (drop > h1)
        sf = h1 / dx;
    else
        sf = std::max(drop / dx, std::min(h1 / dx, minslope));
    if (h1 == 0.0f || sf <= 0.0f)
        return 0.0f;
    sf = std::max(sf, 0.000001f);
    const float z = 1.0f / Cs;
    const Section s = section(h1, Bw, z);
    return s.area * std::pow(s.radius, two_thirds) * std::sqrt(sf) / n;
}

namespace {
// Bisection of f on [lo, hi] until the midpoint changes by less than 0.01 %
// (at most 1000 halvings); an exact zero ends it at once.
template <class F> float bisect(F f, float lo, float hi) {
    float mid = 0.0f, previous = 0.0f, change = 1.0f;
    float flo = f(lo);
    for (int k = 0; k < 1000 && change > 0.0001f; ++k) {
        mid = (lo + hi) / 2.0f;
        if (mid != 0.0f)
            change = std::fabs((mid - previous) / mid);
        const float fmid = f(mid);
        const float p = flo * fmid;
        if (p < 0.0f) {
            hi = mid;
        } else if (p > 0.0f) {
            lo = mid;
            flo = fmid;
        } else {
            change = 0.0f;
        }
        previous = mid;
    }
    return mid;
}
} // namespace

float head(int /*idx*/, float area, float Bw, float z) {
    if (area < 0.00001f)
        return 0.0f;
    // The area (Bw + z y) y is a quadratic in y with one positive root, in the
    // form without cancellation; it is within a few units of the last place,
    // where the bisection below stops within 0.01 % of it. A NaN area stays
    // NaN.
    if (Bw >= 0.0f && z >= 0.0f && Bw + z > 0.0f)
        return 2.0f * area / (Bw + std::sqrt(Bw * Bw + 4.0f * z * area));
    auto f = [&](float y) { return (Bw + z * y) * y - area; };
    float lo = 0.00001f;
    float hi = 30.0f;
    for (int k = 0; k < 100 && f(lo) * f(hi) > 0.0f; ++k) {
        if (area < 1.0f)
            lo = lo / 2.0f;
        else
            hi = hi * 2.0f;
    }
    return bisect(f, lo, hi);
}

void sub_diffusion(std::span<float> qlink, std::span<const float> elev,
                   std::span<const float> hlink, std::span<const float> chanlen,
                   std::span<const float> mannn, std::span<const float> bw,
                   std::span<const float> chssl, int /*ignored*/, std::span<const int> down_node,
                   std::span<const int> node_list, int count, std::span<const int> typel,
                   float minslope, float maxslope) {
    for (int k = 0; k < count; ++k) {
        const std::size_t i = static_cast<std::size_t>(node_list[k] - 1);
        const int down = down_node[i];
        if (typel[i] != 0 || down <= 0) {
            qlink[i] = 0.0f;
            continue;
        }
        const std::size_t j = static_cast<std::size_t>(down - 1);
        const float len = chanlen[i];
        float zj = elev[j];
        // A steeper bed than MAXSLOPE is flattened by raising the downstream bed.
        if ((elev[i] - zj) / len > maxslope)
            zj = elev[i] - maxslope * len;
        float drop = elev[i] + hlink[i] - hlink[j] - zj;
        drop = std::min(drop, hlink[i]);
        float sf = drop / len;
        sf = std::max(sf, minslope);
        if (hlink[i] == 0.0f || sf == 0.0f) {
            qlink[i] = 0.0f;
        } else if (sf > 0.0f) {
            qlink[i] = manning(hlink[i], mannn[i], bw[i], chssl[i]) * std::sqrt(sf);
        } else {
            qlink[i] = hlink[j] == 0.0f
                           ? 0.0f
                           : -(manning(hlink[j], mannn[i], bw[i], chssl[i]) * std::sqrt(-sf));
        }
    }
}

float areaf(float area, float Bw, float y, float z) {
    return (z * y + Bw) * y - area;
}

float manning(float h, float n, float Bw, float Cs) {
    const Section s = section(h, Bw, 1.0f / Cs);
    return s.area * std::pow(s.radius, two_thirds) / n;
}

float cdf(float Q, float Bw, float h, float z) {
    if (h <= 0.0f) {
        tavren::msg_line("FATAL ERROR: head is zero, will get division by zero error");
        hydro_stop("In CDf() - head is zero");
    }
    const Section s = section(h, Bw, z);
    return Q / s.area * (1.0f / std::sqrt(9.81f * s.area / s.top)) - 1.0f;
}

float criticaldepth(int /*lnk*/, float &Q, float Bw, float z) {
    float lo = 0.00001f;
    float hi = 100.0f;
    if (cdf(Q, Bw, lo, z) * cdf(Q, Bw, hi, z) > 0.0f && Q <= 0.001f)
        Q = 0.0f;
    if (Q == 0.0f)
        return 0.0f;
    // cdf stops the run for a depth of zero or less, which bisection never reaches.
    return bisect([&](float h) { return cdf(Q, Bw, h, z); }, lo, hi);
}

float sgnf(float x) {
    if (x < 0.0f)
        return -1.0f;
    if (x > 0.0f)
        return 1.0f;
    return 0.0f;
}

float fndxcdt(float Q, float B, float So, float c, float L, float dt) {
    const float x = 0.5f - Q / (2.0f * B * So * c * L);
    if (x <= 0.0f)
        return -1.0f;
    return L / (c * dt) - 1.16065f - 0.2407f * std::log(x);
}

float fndx(float Q, float B, float So, float c, float L, float dt) {
    auto f = [&](float len) { return fndxcdt(Q, B, So, c, len, dt); };
    float lo = 0.9f * L;
    float hi = L;
    while (f(lo) * f(hi) > 0.0f && lo > 10.0f)
        lo = lo / 1.1f;
    return bisect(f, lo, hi);
}

void smoth121(std::span<float> v, int n, int /*ignored*/, const tavren::Array2<int> &upstream,
              std::span<const int> down_node) {
    const std::vector<float> old(v.begin(), v.begin() + n);
    for (int i = 1; i <= n; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i - 1);
        const int u = upstream(i, 1) - 1;
        const int down = down_node[ii];
        const float vi = old[ii];
        if (u <= 0) {
            if (down > 0)
                v[ii] = (old[static_cast<std::size_t>(down - 1)] + 2.0f * vi) / 3.0f;
            continue;
        }
        float sum = 0.0f;
        for (int k = 1; k <= u; ++k) {
            const float vu = old[static_cast<std::size_t>(upstream(i, k + 1) - 1)];
            if (down > 0)
                sum += (vu + 2.0f * vi + old[static_cast<std::size_t>(down - 1)]) / 4.0f;
            else
                sum += (vu + 2.0f * vi) / 3.0f;
        }
        v[ii] = sum / static_cast<float>(u);
    }
}

float kinematic() {
    return 1.0f;
}

namespace {

// Level-pool terms for one lake, in 8-byte reals: the level of a lake a few
// hundred metres above the datum changes by far less per sub-step than a
// 4-byte real can resolve there.
struct Lake {
    double area_m2, weir_e, max_e, weir_c, weir_l, orifice_e, orifice_c, orifice_a;

    double weir_head(double y) const { return std::min(max_e, y) - weir_e; }
    double orifice(double y) const {
        // 19.62 is twice the gravitational acceleration.
        return y > orifice_e ? orifice_c * orifice_a * std::sqrt(19.62 * (y - orifice_e)) : 0.0;
    }
    // The weir law of the scheme: the head squared over three.
    double weir(double y) const {
        const double hw = weir_head(y);
        return weir_c * weir_l * (hw * hw) / 3.0;
    }

    // Water between the levels lo and hi (lo <= hi), m3, by the storage law
    // the stages use: the lake area per metre of level up to the weir crest,
    // the area times 1 + (y - weir_e) / y above it (a crest above 0 m).
    double volume_between(double lo, double hi) const {
        if (!(hi > lo))
            return 0.0;
        if (!(weir_e > 0.0) || !(hi > weir_e))
            return area_m2 * (hi - lo);
        double v = 0.0;
        if (lo < weir_e) {
            v += area_m2 * (weir_e - lo);
            lo = weir_e;
        }
        // The integral of 1 + (y - W) / y from lo to hi: 2 (hi - lo) - W ln(hi / lo).
        return v + area_m2 * (2.0 * (hi - lo) - weir_e * std::log1p((hi - lo) / lo));
    }

    // Level change over dt for stage level y and stage inflow inflow; the
    // orifice flow and the storage-area factor follow the entry level h.
    double stage(double y, double inflow, double h, double dt) const {
        double qs, s;
        if (weir_head(y) > 0.0) {
            qs = weir(y) + orifice(h);
            s = h > 0.0 ? area_m2 * (1.0 + (h - weir_e) / h) : 0.0;
        } else {
            qs = orifice(h);
            s = area_m2;
        }
        return s > 0.0 ? (inflow - qs) / s * dt : 0.0;
    }
};

} // namespace

void levelpool(int /*idx*/, float qup, float quc, float &qdc, float ql, float dt, double &resht,
               float LkArea, float WeirE, float LkMxE, float WeirC, float WeirL, float OrificeE,
               float OrificeC, float OrificeA) {
    const Lake lake{static_cast<double>(LkArea) * 1000000.0,
                    WeirE,
                    LkMxE,
                    WeirC,
                    WeirL,
                    OrificeE,
                    OrificeC,
                    OrificeA};
    const double h = resht;

    // Three-stage step (weights 1/4 and 3/4 on the first and third stages).
    // Each stage takes the inflow at its own time within the sub-step, the
    // upstream inflow running linearly from qup to quc: a steady inflow then
    // enters the lake at exactly its own rate. (The stage inflows as first
    // written, qup, (qup + quc + ql) / 3 and 2 (qup + quc + ql) / 3, took a
    // steady upstream inflow at 1.25 times its rate and the lateral inflow
    // at half of it.)
    const double rise = static_cast<double>(quc) - qup;
    const double in1 = static_cast<double>(qup) + ql;
    const double in2 = qup + rise / 3.0 + ql;
    const double in3 = qup + 2.0 * rise / 3.0 + ql;

    const double dh1 = lake.stage(h, in1, h, dt);
    const double dh2 = lake.stage(h + dh1 / 3.0, in2, h, dt);
    const double dh3 = lake.stage(h + 0.667 * dh2, in3, h, dt);
    const double hn = h + 0.25 * dh1 + 0.75 * dh3;

    // The lake releases what it received over the sub-step (the stages'
    // inflow, the lateral inflow included) less the water its level change
    // holds by the storage law, so that the released volume q dt and the
    // storage change together are the inflow. The flow of the weir and the
    // orifice at the new level, released instead, is not the stages' outflow
    // that moved the level: a rising lake released more than it lost, a
    // falling one less (some 0.3 m3 a 30 s sub-step for a lake rising 4 mm
    // a sub-step over its weir). At the cap the level stops at LkMxE: the
    // lake releases its inflow less the water that raised it to the cap, and
    // a lake already at the cap passes its inflow through.
    resht = hn >= LkMxE ? static_cast<double>(LkMxE) : hn;
    const double inflow = 0.25 * in1 + 0.75 * in3;
    const double stored =
        resht >= h ? lake.volume_between(h, resht) : -lake.volume_between(resht, h);
    const double q = std::max(0.0, inflow - stored / dt);
    qdc = static_cast<float>(q);
}

} // namespace module_channel_routing
