// module_GW_baseflow: the groundwater bucket model.
#include "model/routing/module_GW_baseflow.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_groundwater.hpp"
#include "model/parallel/land_routing_index.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"

namespace module_GW_baseflow {

namespace {

constexpr float soldrain_max = 10000.0f; // mm per step; larger values count as 0
constexpr float infxsrt_max = 100000.0f;
constexpr float inflow_max_rt = 100000.0f; // routing-grid inflow; outside [0, max] not counted
// Applies to both inputs of the reach variant, so a cell with 1500 mm counts as 0 there but is
// accepted by simp_gw_buck, whose limits are wider.
constexpr float reach_value_max = 1000.0f;

// The reach variant's two routing-grid fields, kept between calls: each
// call of the same layout writes the same cells (those under the block's
// land cells), the rest stay 0 from their creation.
struct reach_work_fields {
    // The -1 start values match no real block size, so the first call finds a different layout and
    // allocates the fields.
    int ixrt = -1, jxrt = -1, ix = -1, jx = -1, agg = -1, L = -1, D = -1;
    Array2<float> fs, fr;
};
reach_work_fields reach_work;

// A value out of range becomes 0 instead of being cut to the limit; vmax itself still passes. In
// simp_gw_buck such a cell stays in the count, so it lowers the basin mean.
float usable(float v, float vmax) {
    return v < 0.0f || v > vmax ? 0.0f : v;
}

// The outermost row or column belongs to the neighbour on that side, if there is one. With ixrt =
// 10 and right_id = 3, column 10 is not own; with a negative right_id the block ends at the domain
// edge and column 10 is own.
bool own_cell(int i, int j, int ixrt, int jxrt) {
    using namespace module_mpp_land;
    return !((i == 1 && left_id >= 0) || (i == ixrt && right_id >= 0) || (j == 1 && down_id >= 0) ||
             (j == jxrt && up_id >= 0));
}

// Position of each basin number 1..gnumbasns among the local buckets (the
// first bucket holding it), 0 when none.
std::vector<int> bucket_of_basin(int numbasns, int gnumbasns, const Array1<int> &gwbas_id) {
    // Slot 0 stays unused so that a basin number indexes directly.
    std::vector<int> pos(static_cast<std::size_t>(std::max(gnumbasns, 0)) + 1, 0);
    // Runs backwards so that the first of several buckets with the same basin number is written
    // last and wins: ids 7, 4, 7 set pos[7] to 3 and then to 1.
    for (int k = numbasns; k >= 1; --k) {
        const int b = gwbas_id(k);
        if (b >= 1 && b <= gnumbasns)
            pos[static_cast<std::size_t>(b)] = k;
    }
    return pos;
}

// Outflow of each basin bucket shared by volume among its channel cells, as
// a depth of the step (mm).
void baseflow_on_channels(int ixrt, int jxrt, const Array2<int> &gwstrmlindrt,
                          const Array1<float> &gw_outflow, const Array1<float> &ct_gwsubbas,
                          const Array3<float> &dist, float dt, int numbasns,
                          Array2<float> &qinflowbase) {
    // Clears the whole field, so cells without a bucket carry nothing over from the last step.
    qinflowbase.fill(0.0f);
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            const int k = gwstrmlindrt(i, j);
            // dist(i, j, 9) serves as the cell area. An outflow of 2 m3/s over 300 s is 600 m3;
            // shared by 10 channel cells of 10000 m2 each, it gives 6 mm on each. The test on
            // ct_gwsubbas keeps the division from a zero count.
            if (k > 0 && k <= numbasns && ct_gwsubbas(k) > 0.0f)
                qinflowbase(i, j) = gw_outflow(k) * dt * 1000.0f / ct_gwsubbas(k) / dist(i, j, 9);
        }
}

// Bucket update and baseflow of the basin variants after the cross-process
// sums.
void update_basins(int numbasns, std::span<const double> sum, std::span<const double> count,
                   std::span<const double> cell_area, float dt, const Array1<float> &coeff,
                   const Array1<float> &expon, const Array1<float> &zmax, int gwbaseswcrt,
                   Array1<double> &z_gwsubbas, Array1<float> &gw_inflow,
                   Array1<float> &gw_outflow) {
    for (int k = 1; k <= numbasns; ++k) {
        const std::size_t e = static_cast<std::size_t>(k - 1);
        double zd = z_gwsubbas(k);
        gw_inflow(k) = 0.0f;
        gw_outflow(k) = 0.0f;
        bucket_basin_step(sum[e], count[e], cell_area[e], dt, coeff(k), expon(k), zmax(k),
                          gwbaseswcrt, zd, gw_inflow(k), gw_outflow(k));
        z_gwsubbas(k) = zd;
    }
}

} // namespace

void clear_state() {
    // Puts the layout numbers back to -1, so the next reach call allocates fresh fields.
    reach_work = reach_work_fields{};
}

void bucket_basin_step(double sum, double count, double cell_area, float dt, float coeff,
                       float expon, float zmax, int gwbaseswcrt, double &zd, float &inflow,
                       float &outflow) {
    inflow = 0.0f;
    outflow = 0.0f;
    const double area = count * cell_area;
    // Leaves before any division by count, area or zmax, with zd untouched and both flows 0. The
    // negated comparisons also catch NaN, which a plain <= test would let through.
    if (count <= 0.0 || !(area > 0.0) || (gwbaseswcrt == 1 && !(zmax > 0.0f)))
        return;
    const double mean = sum / count;
    // With sum = 20 mm over 10 cells of 1e6 m2, the mean is 2 mm on 1e7 m2; for dt = 3600 s that
    // is about 5.56 m3/s, and z1 below lies 2 mm above zd.
    const double qin = mean / 1000.0 * area / dt;
    inflow = static_cast<float>(qin);
    const double z1 = zd + qin * dt / area * 1000.0;
    if (gwbaseswcrt == 1) {
        // The release is computed from the level cut to zmax, so the exponent never exceeds expon
        // when expon is positive; the part above zmax leaves separately as spill.
        const double zc = std::min(z1, static_cast<double>(zmax));
        const double qexp = coeff * (std::exp(expon * zc / zmax) - 1.0);
        // The rate that would empty the bucket within this step. Taking the smaller of the two
        // keeps the release from drawing more than the content.
        const double qcap = zc / 1000.0 * area / dt;
        const double qout = std::min(qcap, qexp);
        // The spill is not subtracted here because zc already excludes it. With zmax = 50 and z1 =
        // 53, the level falls from 50 by the release alone and the other 3 mm go into spill.
        zd = zc - qout * dt / area * 1000.0;
        const double spill = z1 > zmax ? (z1 - zmax) / 1000.0 * area / dt : 0.0;
        outflow = static_cast<float>(qout + spill);
    } else if (gwbaseswcrt == 2) {
        outflow = inflow;
    } else {
        // Any other option only stores the inflow: the level rises and the outflow stays 0.
        zd = z1;
    }
}

// Same scheme as bucket_basin_step, but the input is already a volume and the level is in metres,
// so the factors of 1000 disappear except for zmax.
void bucket_reach_step(double vin, double b, float dt, float coeff, float expon, float zmax,
                       int gwbaseswcrt, double &zd, float &inflow, float &outflow) {
    inflow = 0.0f;
    outflow = 0.0f;
    if (!(b > 0.0) || (gwbaseswcrt == 1 && !(zmax > 0.0f)))
        return;
    inflow = static_cast<float>(vin / dt);
    // For example, 500 m3 on 1e6 m2 raise the level by 0.0005 m.
    const double z1 = zd + vin / b;
    if (gwbaseswcrt == 1) {
        // Brings zmax to the unit of the level: 50 mm become 0.05 m. The exponent needs zc and zm
        // in the same unit.
        const double zm = zmax / 1000.0;
        const double zc = std::min(z1, zm);
        const double qexp = coeff * (std::exp(expon * zc / zm) - 1.0);
        const double qcap = b * zc / dt;
        const double qout = std::min(qcap, qexp);
        const double spill = z1 > zm ? (z1 - zm) * b / dt : 0.0;
        outflow = static_cast<float>(qout + spill);
        zd = zc - qout * dt / b;
    } else if (gwbaseswcrt == 2) {
        // The level stays as it was; z1 is dropped.
        outflow = static_cast<float>(vin / dt);
    } else {
        zd = z1;
    }
}

// Sums the input per local bucket, completes the sums across processes, steps the buckets and then
// spreads their outflow over the channel cells. The order matters: the bucket step needs
// whole-basin totals, and the spreading reads the new gw_outflow.
void simp_gw_buck(int ix, int jx, int ixrt, int jxrt, int numbasns, int gnumbasns,
                  const Array1<float> &basns_area, const Array1<int> &gwbas_id,
                  const Array2<int> &gwstrmlindrt, const Array2<int> &gwbasmsk,
                  const Array2<float> &infxsrt, const Array2<float> &soldrain,
                  const Array1<float> &ct_gwsubbas, const Array3<float> &dist, float dt,
                  const Array1<float> &coeff, const Array1<float> &expon, const Array1<float> &zmax,
                  int gwbaseswcrt, int ovrtswcrt, Array1<double> &z_gwsubbas,
                  Array1<float> &gw_inflow, Array1<float> &gw_outflow, Array2<float> &qinflowbase) {
    const std::size_t nb = static_cast<std::size_t>(std::max(numbasns, 0));
    std::vector<double> sum(nb, 0.0), count(nb, 0.0), area(nb, 0.0);
    const std::vector<int> pos = bucket_of_basin(numbasns, gnumbasns, gwbas_id);
    // Land blocks have no halo: every land cell is counted by one process.
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const int b = gwbasmsk(i, j);
            // The range tests come first because pos has no entry for a number outside
            // 0..gnumbasns. A basin without a local bucket is skipped.
            if (b < 1 || b > gnumbasns || pos[static_cast<std::size_t>(b)] == 0)
                continue;
            const std::size_t e = static_cast<std::size_t>(pos[static_cast<std::size_t>(b)] - 1);
            sum[e] += usable(soldrain(i, j), soldrain_max);
            if (ovrtswcrt == 0)
                sum[e] += usable(infxsrt(i, j), infxsrt_max);
            count[e] += 1.0;
        }
    // Every process holds the whole basin's totals for its buckets.
    module_mpp_GWBUCKET::gw_sum_real(sum, numbasns, gnumbasns, gwbas_id.span());
    // The count must be completed like the sum, since the step derives both the mean and the basin
    // area from it.
    module_mpp_GWBUCKET::gw_sum_real(count, numbasns, gnumbasns, gwbas_id.span());
    // basns_area is the area of one cell here, multiplied by the count in the bucket step; the
    // reach variant takes it as the whole area of the bucket.
    for (std::size_t e = 0; e < nb; ++e)
        area[e] = basns_area(static_cast<int>(e) + 1);
    update_basins(numbasns, sum, count, area, dt, coeff, expon, zmax, gwbaseswcrt, z_gwsubbas,
                  gw_inflow, gw_outflow);
    baseflow_on_channels(ixrt, jxrt, gwstrmlindrt, gw_outflow, ct_gwsubbas, dist, dt, numbasns,
                         qinflowbase);
}

void simp_gw_buck_dh(int ixrt, int jxrt, int numbasns, int gnumbasns, const Array1<int> &gwbas_id,
                     const Array2<int> &gwstrmlindrt, const Array1<float> &ct_gwsubbas,
                     const Array3<float> &dist, float dt, const Array1<float> &coeff,
                     const Array1<float> &expon, const Array1<float> &zmax, int gwbaseswcrt,
                     const Array2<float> &inflow, const Array2<int> &gwbasmskrt, float dxrt,
                     Array1<double> &z_gwsubbas, Array1<float> &gw_inflow,
                     Array1<float> &gw_outflow, Array2<float> &qinflowbase) {
    const std::size_t nb = static_cast<std::size_t>(std::max(numbasns, 0));
    std::vector<double> sum(nb, 0.0), count(nb, 0.0);
    const std::vector<int> pos = bucket_of_basin(numbasns, gnumbasns, gwbas_id);
    // Own cells only: a halo cell is its owner's, and counting it here too
    // would count it twice.
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            const float v = inflow(i, j);
            const int b = gwbasmskrt(i, j);
            // A cell with an unusable inflow, NaN included, drops out of both sum and count, so
            // the basin area shrinks with it. One bad cell in ten leaves nine cells of area,
            // whereas simp_gw_buck would keep ten and add 0.
            if (!own_cell(i, j, ixrt, jxrt) || !(v >= 0.0f && v <= inflow_max_rt) || b < 1 ||
                b > gnumbasns || pos[static_cast<std::size_t>(b)] == 0)
                continue;
            const std::size_t e = static_cast<std::size_t>(pos[static_cast<std::size_t>(b)] - 1);
            sum[e] += v;
            count[e] += 1.0;
        }
    // Every process holds the whole basin's totals for its buckets.
    module_mpp_GWBUCKET::gw_sum_real(sum, numbasns, gnumbasns, gwbas_id.span());
    module_mpp_GWBUCKET::gw_sum_real(count, numbasns, gnumbasns, gwbas_id.span());
    const std::vector<double> area(nb, static_cast<double>(dxrt) * dxrt);
    update_basins(numbasns, sum, count, area, dt, coeff, expon, zmax, gwbaseswcrt, z_gwsubbas,
                  gw_inflow, gw_outflow);
    baseflow_on_channels(ixrt, jxrt, gwstrmlindrt, gw_outflow, ct_gwsubbas, dist, dt, numbasns,
                         qinflowbase);
}

// Spreads the land fluxes over the routing cells, gathers them into reach volumes through the
// mapping weights, hands these to the processes holding the buckets and steps each bucket.
void simp_gw_buck_nhd(int ix, int jx, int ixrt, int jxrt, int numbasns, int aggfactrt, float dt,
                      const Array2<float> &infxswgt, const Array2<float> &infxsrt,
                      const Array2<float> &soldrain, const Array2<float> &area_rt,
                      const Array2<float> &area_lsm, const Array1<float> &coeff,
                      const Array1<float> &expon, const Array1<float> &zmax, int gwbaseswcrt,
                      int ovrtswcrt, const Array1<float> &basns_area,
                      const Array1<int> &gw_parm_found, Array1<double> &z_gwsubbas,
                      Array1<float> &gw_inflow, Array1<float> &gw_outflow) {
    const module_mpp_land::LandRoutingIndex index = module_mpp_land::land_routing_index(aggfactrt);
    const int L = index.sx, D = index.sy;
    reach_work_fields &w = reach_work;
    // Reusing the fields without clearing them is right only while the same cells are rewritten,
    // so a change in any size or offset rebuilds them.
    if (w.ixrt != ixrt || w.jxrt != jxrt || w.ix != ix || w.jx != jx || w.agg != aggfactrt ||
        w.L != L || w.D != D) {
        // The values follow the declaration order of the members; reordering the struct would mix
        // them up silently.
        w = reach_work_fields{ixrt, jxrt, ix, jx, aggfactrt, L, D, {}, {}};
        w.fs.allocate(ixrt, jxrt);
        w.fr.allocate(ixrt, jxrt);
    }
    Array2<float> &fs = w.fs, &fr = w.fr;
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const float ds = usable(soldrain(i, j), reach_value_max);
            const float dr = usable(infxsrt(i, j), reach_value_max);
            index.for_each(i, j, [&](int ii, int jj) {
                // Routing cells past the last column or row of the block have no storage in these
                // fields.
                if (ii > ixrt || jj > jxrt)
                    return;
                // Turns a land depth into a routing-cell depth by volume. With 2 mm on 1e6 m2, a
                // weight of 0.02 and a routing cell of 1e4 m2, the share is 2 and the cell gets 4
                // mm.
                const float share = area_lsm(i, j) * infxswgt(ii, jj) / area_rt(ii, jj);
                fs(ii, jj) = ds * share;
                fr(ii, jj) = dr * share;
            });
        }
    const int nr = std::max(module_UDMAP::lnumrsl, 0);
    std::vector<double> volume(static_cast<std::size_t>(nr), 0.0);
    for (int r = 1; r <= nr; ++r) {
        const module_UDMAP::ludrsl_record &m = module_UDMAP::ludrsl(r);
        double v = 0.0;
        for (int c = 1; c <= m.ngrids; ++c) {
            const int i = m.cell_i(c), j = m.cell_j(c);
            // Indices start at 1, so an entry with a zero or negative index names no cell of this
            // block.
            if (i <= 0 || j <= 0)
                continue;
            // This w is the mapping weight and hides the work-field reference of the same name
            // inside the loop.
            const double w = m.weight(c);
            // Depth in mm to volume in m3: 4 mm on 1e4 m2 with a weight of 0.5 add 20 m3.
            v += static_cast<double>(fs(i, j)) * w / 1000.0 * area_rt(i, j);
            if (ovrtswcrt != 1)
                v += static_cast<double>(fr(i, j)) * w / 1000.0 * area_rt(i, j);
        }
        volume[static_cast<std::size_t>(r - 1)] = v;
    }
    std::vector<float> vin(static_cast<std::size_t>(std::max(numbasns, 0)), 0.0f);
    // Every process delivers its reaches' volumes to the reaches' holders.
    module_mpp_ReachLS::updatelinkv8_mem(volume, vin);
    (void)gw_parm_found; // a reach without parameters runs with the default bucket
    for (int k = 1; k <= numbasns; ++k) {
        double zd = z_gwsubbas(k);
        // Entry k - 1 of vin belongs to bucket k, so the delivered volumes must be in bucket
        // order.
        bucket_reach_step(vin[static_cast<std::size_t>(k - 1)], basns_area(k), dt, coeff(k),
                          expon(k), zmax(k), gwbaseswcrt, zd, gw_inflow(k), gw_outflow(k));
        z_gwsubbas(k) = zd;
    }
}

} // namespace module_GW_baseflow
