// module_gw_gw2d: exchange between the water table and the soil column, and
// its aggregation to the land grid.
#include <cmath>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/land_routing_index.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_gw_gw2d.hpp"

namespace module_gw_gw2d {

namespace {

// Soil-texture rows by category 1..12: c1..c5 of the exchange formula, then
// the pore-size exponent b, the saturated matric potential psi_s (cm), the
// saturated water content (carried, not used) and the saturated conductivity
// Ks (cm/min).
struct SoilRow {
    float c1, c2, c3, c4, c5, b, psis, thetas, ks;
};
constexpr SoilRow K_SOIL[12] = {
    {0.0778f, 3.9939f, 0.2913f, 4.0801f, 0.1386f, 4.05f, -12.1f, 0.395f, 1.056f},
    {0.0924f, 4.8822f, 0.2674f, 3.8915f, 0.1365f, 4.38f, -9.0f, 0.41f, 0.938f},
    {0.0367f, 4.5259f, 0.2446f, 4.2849f, 0.1208f, 4.9f, -21.8f, 0.435f, 0.208f},
    {0.0101f, 3.6896f, 0.2153f, 4.2765f, 0.0887f, 5.3f, -78.6f, 0.485f, 0.0432f},
    {0.0101f, 3.6896f, 0.2153f, 4.2765f, 0.0887f, 5.3f, -78.6f, 0.485f, 0.0432f},
    {0.0169f, 2.9936f, 0.2858f, 4.3738f, 0.1026f, 5.39f, -47.8f, 0.451f, 0.0417f},
    {0.0271f, 4.4743f, 0.2587f, 3.9055f, 0.092f, 7.12f, -29.9f, 0.42f, 0.0378f},
    {0.0227f, 4.3768f, 0.2658f, 3.8234f, 0.0843f, 7.75f, -35.6f, 0.477f, 0.0102f},
    {0.0127f, 6.6836f, 0.1725f, 3.7512f, 0.0703f, 8.52f, -63.0f, 0.476f, 0.0147f},
    {0.053f, 9.2423f, 0.1859f, 3.3688f, 0.0728f, 10.4f, -15.3f, 0.426f, 0.013f},
    {0.0165f, 5.3972f, 0.2479f, 3.5549f, 0.0641f, 10.4f, -49.0f, 0.492f, 0.0062f},
    {0.02f, 6.0106f, 0.2474f, 3.4788f, 0.0622f, 11.4f, -40.5f, 0.482f, 0.0077f},
};
constexpr int categories = 12;
constexpr float per_6000 = 0.00016666666f; // cm/min -> m/s
constexpr float z_at_bottom = -5.0f;       // a water table exactly at the column bottom, cm

// The exchange formula of one cell (4-byte reals), m/s, positive upward.
float exchange(const SoilRow &t, float z, float s) {
    const float n = 2.0f + 3.0f / t.b;
    const float rise =
        (1.0f - std::exp(-t.c1 * z)) /
        (1.0f + std::exp(t.c2 * std::pow(z, t.c3) * (s - t.c4 * std::exp(-std::pow(z, t.c5))))) *
        std::pow(-t.psis / z, n) * (1.0f + 1.5f / (n - 1.0f));
    return t.ks * per_6000 * (rise - std::pow(s, 2.0f * t.b + 3.0f));
}

} // namespace

void darcygwsoil(float z, float s, int category, float &q) {
    // Categories outside the table exchange nothing.
    q = category >= 1 && category <= categories ? exchange(K_SOIL[category - 1], z, s) : 0.0f;
}

void gwsoilflux(int did) {
    module_gw_gw2d_data::gw2d_record &g = module_gw_gw2d_data::gw2d(did);
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    const int ix = g.ix, jx = g.jx, ns = nl.NSOIL;
    g.QSGWRT.fill(0.0f);
    g.QSGW_FINE.fill(0.0f);

    const float column_bottom = nl.ZSOIL8(ns);
    // Relative saturation of the bottom layer and depth of the water table
    // below the column (cm), of an own cell before its exchange: each cell's
    // exchange changes only its own layers and head.
    const auto saturation = [&](int i, int j) {
        return rt.SMCRT(i, j, ns) / rt.SMCMAXRT(i, j, ns);
    };
    const auto depth = [&](int i, int j) {
        const float d = static_cast<float>(
            100.0 * (static_cast<double>(rt.TOPOGRAPHY(i, j) + column_bottom) - g.HEAD(i, j)));
        return d == 0.0f ? z_at_bottom : d;
    };

    const int is = static_cast<int>(g.istart), ie = static_cast<int>(g.iend);
    const int js = static_cast<int>(g.jstart), je = static_cast<int>(g.jend);
    for (int j = js; j <= je; ++j)
        for (int i = is; i <= ie; ++i) {
            const int t = rt.SOLTYPRT(i, j);
            // Soil categories below 1 have no texture row: no exchange.
            if (t < 1 || t > categories)
                continue;
            const float zc = depth(i, j);
            if (zc > 0.0f) {
                const float q = exchange(K_SOIL[t - 1], zc, saturation(i, j));
                g.QSGW_FINE(i, j) = q;
                const double held = (g.HEAD(i, j) - g.BOTELV(i, j)) * g.POR(i, j);
                if (static_cast<double>(g.dt * q) > held) {
                    g.QSGW_FINE(i, j) = 0.0f;
                    g.QSGWRT(i, j) = 0.0f;
                } else {
                    g.QSGWRT(i, j) = q;
                }
            } else if (zc < 0.0f) {
                // The water table lies inside the column: saturate what it
                // submerges. The soil water gained (or given up, where a
                // layer held more than its new share) comes out of the
                // aquifer, so the head falls by it over the porosity.
                float h = -zc;
                double gained = 0.0; // m of water
                const auto set = [&](int k, float v) {
                    gained += (static_cast<double>(v) - rt.SMCRT(i, j, k)) * rt.dzsoil(k);
                    rt.SMCRT(i, j, k) = v;
                };
                for (int k = ns; k >= 1; --k) {
                    const float d = 100.0f * rt.dzsoil(k);
                    if (h >= d) {
                        set(k, rt.SMCMAXRT(i, j, k));
                        h = h - d;
                    } else {
                        if (h > 50.0f * rt.dzsoil(k))
                            set(k, h / d * rt.SMCMAXRT(i, j, k));
                        break;
                    }
                }
                g.HEAD(i, j) -= gained / g.POR(i, j);
            }
        }

    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            g.HEAD(i, j) -= static_cast<double>(g.QSGW_FINE(i, j)) * g.dt / g.POR(i, j);
}

void aggregateqsgw(int did) {
    module_gw_gw2d_data::gw2d_record &g = module_gw_gw2d_data::gw2d(did);
    const module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const int a = module_namelist::nlst_rt(did).AGGFACTRT;
    const module_mpp_land::LandRoutingIndex index = module_mpp_land::land_routing_index(a);
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i) {
            float sum = 0.0f;
            index.for_each(i, j, [&](int ii, int jj) { sum += g.QSGW_FINE(ii, jj); });
            g.QSGW(i, j) = sum / static_cast<float>(a * a);
        }
}

} // namespace module_gw_gw2d
