#pragma once
// module_gw_gw2d_data: the two-dimensional groundwater state of each domain.
//
// gw2d(did), did = 1..5, holds the groundwater model of one process's routing
// block, halo included: ix x jx equals ixrt x jxrt of rt_domain(did). Only
// domain 1 is used, and only with GWBASESWCRT 3. Arrays are (ix, jx) with
// lower bounds 1, i (column, west to east) fastest, j the row (south to
// north), except QSGW, which lies on the land grid (rt_domain(did) ix x jx).
// gw2d_allocate (module_gw_gw2d_data_alloc.hpp) creates them without values;
// the routing set-up, the groundwater start-up and the head step fill them.
// "also:" lists the names other parts of the model know a field by.

#include "support/array.hpp"

namespace module_gw_gw2d_data {

inline constexpr int max_domains = 5;

struct gw2d_record {
    int ix = 0;                   // routing-block columns, halo included
    int jx = 0;                   // routing-block rows
    int allo_status = -99;        // 1 once gw2d_allocate has run (also: alloc_flag)
    float dx = 0.0f;              // cell side, m (DXRT)
    float dt = 0.0f;              // time step, s (DT)
    tavren::Array2<int> LTYPE;    // cell type; 1 active, 2 on the outer ring of the whole grid
    tavren::Array2<float> ELEV;   // land-surface elevation, m (copy of TOPOGRAPHY)
    tavren::Array2<float> BOTELV; // aquifer bottom elevation, m
    tavren::Array2<float> HC;     // hydraulic conductivity, m/s
    tavren::Array2<float> POR;    // porosity (also: poros)
    // Heads are elevations (hundreds of metres) that take changes of a few
    // 1e-5 m per step: 8-byte reals in memory; files keep 4-byte fields.
    // head at the start of a step, m; restart variable "HEAD" (also: head)
    tavren::Array2<double> HEAD;
    tavren::Array2<double> NEWHEAD; // head after a head step, m (also: gw_out1, head_new)
    tavren::Array2<float> CONVGW;   // storage change rate of the last step (also: gw_out2, convgw)
    tavren::Array2<float> GwExcess; // water above the land surface, m (also: gw_out3, gwexcess)
    // soil-groundwater exchange of the step, m/s, positive upward (also: gw_soil1)
    tavren::Array2<float> QSGW_FINE;
    tavren::Array2<float> QSGWRT; // the same, kept for output (also: gw_soil2, qsgwrt)
    tavren::Array2<float> QSGW;   // land grid: QSGW_FINE averaged per land cell (also: gw_agg1)
    // channel-groundwater exchange, m3/s, positive into the channel (also: gw_chan1, qgw_chanrt)
    tavren::Array2<float> QGW_CHANRT;
    int gw_steps = 0; // head steps taken
    // Own cells without the halo, as reals holding whole numbers (users truncate).
    float istart = 0.0f; // 1.0 without a west neighbour, else 2.0 (also: i_start)
    float iend = 0.0f;   // ix without an east neighbour, else ix - 1 (also: i_end)
    float jstart = 0.0f; // 1.0 without a south neighbour, else 2.0 (also: j_start)
    float jend = 0.0f;   // jx without a north neighbour, else jx - 1 (also: j_end)
};

// Record did (1..5). A did outside 1..5 throws std::out_of_range.
gw2d_record &gw2d(int did);

// Every record back to its start values (tests).
void clear_state();

} // namespace module_gw_gw2d_data
