#pragma once
// module_GW_baseflow: the groundwater bucket model (GWBASESWCRT 1 or 2).
//
// Every basin (or, with the reach mapping, every reach) owns one bucket, fed
// once per step DT by the soil drainage of its land (and the surface runoff
// when overland routing is off), holding a level and releasing baseflow:
//   GWBASESWCRT 1: release Coeff (exp(Expon z / Zmax) - 1), at most the
//                  content, plus the spill above Zmax;
//   GWBASESWCRT 2: the inflow passes straight on.
// Basin buckets keep their level in mm and put their outflow on the
// channel cells of the basin (QINFLOWBASE, mm per step); reach buckets keep
// it in m and leave the outflow per reach in gw_outflow.
//
// A cell is counted once, by the process that owns it: bucket totals do not
// depend on the process count. A bucket with no counted cell or no area
// (and, with GWBASESWCRT 1, no capacity) has nothing to act on: its level is
// kept and its flows are 0.
//
// Levels are 8-byte reals in memory and in restarts (z_gwsubbas): a level of
// a few hundred mm that takes a step's few 1e-4 mm loses about 1 % of a
// year's inflow to 4-byte rounding.
//
// The step variants and pix_ct_1 are collective; every process calls the
// same variant in the same step.

#include "support/array.hpp"

namespace module_GW_baseflow {

using tavren::Array1;
using tavren::Array2;
using tavren::Array3;

// One basin bucket over one step: inflow `sum` (mm per step, summed over
// `count` cells of area `cell_area` m2) raises level zd (mm); returns the
// inflow and outflow rates (m3/s). No communication.
void bucket_basin_step(double sum, double count, double cell_area, float dt, float coeff,
                       float expon, float zmax, int gwbaseswcrt, double &zd, float &inflow,
                       float &outflow);

// One reach bucket over one step: inflow volume vin (m3) on area b (m2)
// raises level zd (m); Zmax in mm. No communication.
void bucket_reach_step(double vin, double b, float dt, float coeff, float expon, float zmax,
                       int gwbaseswcrt, double &zd, float &inflow, float &outflow);

// Land-grid basin buckets (mask gwbasmsk of the land block).
void simp_gw_buck(int ix, int jx, int ixrt, int jxrt, int numbasns, int gnumbasns,
                  const Array1<float> &basns_area, const Array1<int> &gwbas_id,
                  const Array2<int> &gwstrmlindrt, const Array2<int> &gwbasmsk,
                  const Array2<float> &infxsrt, const Array2<float> &soldrain,
                  const Array1<float> &ct_gwsubbas, const Array3<float> &dist, float dt,
                  const Array1<float> &coeff, const Array1<float> &expon, const Array1<float> &zmax,
                  int gwbaseswcrt, int ovrtswcrt, Array1<double> &z_gwsubbas,
                  Array1<float> &gw_inflow, Array1<float> &gw_outflow, Array2<float> &qinflowbase);

// Routing-grid basin buckets: inflow (mm per step) and gwbasmskrt on the
// routing block; cells of area DXRT x DXRT.
void simp_gw_buck_dh(int ixrt, int jxrt, int numbasns, int gnumbasns, const Array1<int> &gwbas_id,
                     const Array2<int> &gwstrmlindrt, const Array1<float> &ct_gwsubbas,
                     const Array3<float> &dist, float dt, const Array1<float> &coeff,
                     const Array1<float> &expon, const Array1<float> &zmax, int gwbaseswcrt,
                     const Array2<float> &inflow, const Array2<int> &gwbasmskrt, float dxrt,
                     Array1<double> &z_gwsubbas, Array1<float> &gw_inflow,
                     Array1<float> &gw_outflow, Array2<float> &qinflowbase);

// Reach buckets through the reach-to-cell mapping of module_UDMAP; bucket k
// is own reach k. area_rt, area_lsm: cell areas of the routing and land
// blocks. Every bucket runs, gw_parm_found or not: a reach without a row in
// the parameter file has the set-up's default bucket, and leaving it out
// would drop the drainage of its catchment.
void simp_gw_buck_nhd(int ix, int jx, int ixrt, int jxrt, int numbasns, int aggfactrt, float dt,
                      const Array2<float> &infxswgt, const Array2<float> &infxsrt,
                      const Array2<float> &soldrain, const Array2<float> &area_rt,
                      const Array2<float> &area_lsm, const Array1<float> &coeff,
                      const Array1<float> &expon, const Array1<float> &zmax, int gwbaseswcrt,
                      int ovrtswcrt, const Array1<float> &basns_area,
                      const Array1<int> &gw_parm_found, Array1<double> &z_gwsubbas,
                      Array1<float> &gw_inflow, Array1<float> &gw_outflow);

// The reach variant's work fields are module state kept between calls; back
// to the start (tests).
void clear_state();

// The buckets are set up by the routing set-up (module_RT: LandRT_ini's
// groundwater stage, groundwater_ini, with the channel-cell count pix_ct_1).

} // namespace module_GW_baseflow
