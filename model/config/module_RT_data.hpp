#pragma once
// module_RT_data: the routing state of each domain.
//
// rt_domain(did), did = 1..5, holds one process's view of domain did: the
// sizes of its land-grid and routing-grid blocks (halo included), the network
// counts, and the arrays of the land grid, the routing grid, the soil layers,
// the grid-channel nodes or reaches, the lakes, the groundwater buckets and
// the extension features. Only domain 1 is used. Each process has its own
// copy; no other process touches it.
//
// Types: int is a 4-byte integer (also for truth values), float a 4-byte
// real, double an 8-byte real. Arrays have lower bound 1 in every dimension,
// first index fastest; for (ixrt, jxrt[, k]) and (ix, jx[, k]) fields the
// first index is the column i (west to east), the second the row j (south to
// north), and a third index (layer, neighbour slot, column of a pair) is the
// slowest, so each of its values selects one whole plane.
//
// Most arrays are created once by rt_allocate (module_RT_data_alloc.hpp), with
// the initial value given in the comment (none given: zero); the fields marked
// "created by ..." are allocated by the routine that fills them. Nothing is
// ever freed. Field names are those of the code that reads and writes each
// field; "also:" lists the names other parts of the model know it by.
//
// Groups that exist only in some configurations:
//   [sub]   only when SUBRTSWCRT of the domain is 1;
//   [chan]  only when CHANRTSWCRT is 1 or 2.
// Extents: NR = max(nlinksl, nlinks), 1 when that is 0 (NLINKS_ALLOC keeps the
// unreplaced value); NLAK = nlakes, 1 when nlakes is 0; NLNK = nlinks1.

#include <array>
#include <cstddef>
#include <string>

#include "support/array.hpp"

namespace module_RT_data {

inline constexpr int max_domains = 5;
inline constexpr std::size_t gage_len = 15; // characters of a gauge name

struct rt_domain_record {
    // ---- sizes and counts ----
    int ix = 0;       // land-grid block columns, halo included
    int jx = 0;       // land-grid block rows
    int drv_mark = 0; // -1 by the standalone driver's set-up; never read
    int out_mark = 0; // -1 at allocation, 0 after the first output step
    // handed by the coupling step to overland routing; 0 after the pass reset
    int ov_ctl1 = 0;
    int ov_ctl2 = 0;
    int ov_ctl3 = 0;
    float rt_real1 = 0.0f; // computed by the routing set-up
    int ixrt = 0;          // routing-grid block columns, halo included
    int jxrt = 0;          // routing-grid block rows
    int ini_ctl1 = 0;      // reset by setinivalue
    int ini_ctl2 = 0;
    float rt_real2 = 0.0f; // 0.1 from the routing set-up; handed to the channel routing
    int nlinks = 0;        // grid-channel nodes of this block; raised to nlinksl with UDMP_OPT 1
    int nlinks1 = 0;       // nlinks, or 1 when nlinks is 0 or less (NLNK)
    int gnlinks = 0;       // grid-channel nodes of the whole domain
    int nlakes = 0;        // lakes of the domain (also: NLAKES)
    int nlinksl = 0;       // reaches held by this process (also: NLINKSL)
    int maxorder = 0;      // largest stream order (also: orderMax)
    // 1 after allocation, 99 when the run starts from a restart file
    // (also: rst_flag, start_flag)
    int rstFlag = 0;
    int gnlinksl = 0;     // reaches of the whole reach table (also: GNLINKSL)
    int LINKLS_S = 0;     // first own reach, position in the whole list (also: reach_first)
    int LINKLS_E = 0;     // last own reach (also: reach_last)
    int NLINKS_ALLOC = 0; // max(nlinksl, nlinks), not replaced by 1 (also: nlinks_cap)

    // ---- global node numbering, (NR) [chan] ----
    tavren::Array1<int> l_gid;    // global node number of each local node
    tavren::Array1<int> gchanxi;  // global column of each node's cell (also: gid_wk1)
    tavren::Array1<int> gchanyj;  // global row of each node's cell (also: gid_wk2)
    tavren::Array1<int> gto_node; // global downstream node; -1 (also: gid_wk3)

    // ---- routing grid (ixrt, jxrt) unless noted ----
    tavren::Array2<int> CHANNELGRID; // channel grid of the routing-grid file
    tavren::Array2<int> LINKID;      // reach identifier of each cell
    // [chan] local node number, -9999 off the network (also: CHNODERT, index)
    tavren::Array2<int> ch_node;
    tavren::Array2<int> gch_node; // [chan] global node number (also: GCHNODERT)
    tavren::Array2<float> LATITUDE;
    tavren::Array2<float> LONGITUDE;
    tavren::Array2<float> HGT; // (ix, jx) terrain height of the land grid
    // land runoff spread onto the routing grid (also: rt_forc, landrunoffrt)
    tavren::Array2<float> LANDRUNOFFRT;
    tavren::Array1<float> chlat; // (NR) [chan] latitude of each node
    tavren::Array1<float> chlon; // (NR) [chan] longitude of each node
    // lake number, -9999 where none (also: lake_index_rt, lakegrid)
    tavren::Array2<int> LAKEGRID;
    tavren::Array2<int> basn_msk;     // basin mask of the routing-grid file
    tavren::Array2<float> TOPOGRAPHY; // terrain elevation, m
    tavren::Array2<float> slopeXRT;   // slope toward the east neighbour (also: ovrt_wk1)
    tavren::Array2<float> slopeYRT;   // slope toward the north neighbour (also: ovrt_wk2)
    tavren::Array2<float> OVROUGHRT;  // overland roughness
    tavren::Array2<float> RETDEPRT;   // retention depth, mm (also: retdeprt)
    // (ixrt, jxrt, 8) slope toward each neighbour; -999.0 (also: ovrt_dir8)
    tavren::Array3<float> so8RT;
    // (ixrt, jxrt, 3) steepest-descent target: column, row, direction (also: ovrt_dir3)
    tavren::Array3<int> so8RT_D;

    // ---- land grid (ix, jx) unless noted ----
    tavren::Array3<int> lsm_spare3; // (ix, jx, 3) allocated, not otherwise used
    // water input over lakes; allocated zero, never written (also: lsm_spare)
    tavren::Array2<float> lake_rain_lsm;
    tavren::Array2<float> sfcheadrt; // surface head of the land grid, mm
    tavren::Array2<float> infxsrt;   // infiltration excess from the land model, mm
    tavren::Array2<float> LKSAT;     // lateral saturated conductivity (also: lsm_in1, lksat)
    tavren::Array2<float> LKSATRT;   // (ixrt, jxrt) the same on the routing grid (also: rt_dis1)
    // handed to the lake surface update (also: lsm_lake1)
    tavren::Array2<float> sfchead_lake;

    // ---- routing grid (ixrt, jxrt) ----
    tavren::Array2<float> sfcheadsubrt; // ponded surface water, mm
    // surface water handed to overland routing, mm
    // (also: rt_wk1, sfcheadsubrt_in, surface_input_rt)
    tavren::Array2<float> infxsubrt;
    tavren::Array2<float> LKSATFAC; // multiplier of the lateral conductivity
    // field exchanged with a host model (also: rt_cpl1, sfcheadcpl)
    tavren::Array2<float> sfcheadcplrt;
    tavren::Array2<float> maxsfchead;    // largest head of the output interval (also: ovrt_out1)
    tavren::Array2<float> accmaxsfchead; // largest head of the run (also: ovrt_out2)
    tavren::Array2<float> QSUBRT;     // [sub] net lateral subsurface inflow, m3/s (also: subrt_wk1)
    tavren::Array2<float> ZWATRT;     // [sub] water-table depth, m (also: subrt_wk2)
    tavren::Array2<float> QSUBBDRYRT; // [sub] outflow at the domain edge (also: subrt_wk3)
    tavren::Array2<float> SOLDEPRT;   // [sub] soil depth, m (also: subrt_wk4, soldep)
    tavren::Array2<float> subrt_wk5;  // [sub] allocated, not otherwise used
    tavren::Array2<float> Q_SFCFLX_X; // overland flux in x (also: ovrt_out3)
    tavren::Array2<float> Q_SFCFLX_Y; // overland flux in y (also: ovrt_out4)

    // ---- per node ----
    // (nlinks) global number of each local node; created by the network-size reader
    tavren::Array1<int> map_l2g;
    // (NLNK) largest flow of the output interval (also: chrt_list1, qlink_max)
    tavren::Array1<float> streamflowMax;
    // (NLNK) largest flow of the run (also: chrt_list2, acc_streamflowmax)
    tavren::Array1<float> acc_streamflowMax;
    int nFromReach = 0; // length of fromReachList (also: nup)
    // upstream reaches of the own reaches; created by gettoind (also: upstream_gid)
    tavren::Array1<int> fromReachList;
    // per own reach: count, then slots in fromReachList; created by gettoind
    // (also: upstream_ref)
    tavren::Array2<int> fromReachIndex;

    // (ixrt, jxrt, NSOIL) [sub] reference moisture less ice (also: subrt_soil1)
    tavren::Array3<float> SMCREFRT;

    // ---- groundwater buckets ----
    int numbasns = 0;  // buckets held by this process
    int gnumbasns = 0; // buckets of the whole domain
    // (numbasns) basin number of each local bucket; created by the basin-index
    // readers (also: gwbas_id)
    tavren::Array1<int> basnsInd;
    tavren::Array2<int> gwbas_msk;     // (ix, jx) basin of each land cell (also: gwbasmsk)
    tavren::Array2<float> QINFLOWBASE; // (ixrt, jxrt) baseflow into the channel
    tavren::Array2<float> soldrain;    // (ix, jx) soil drainage, mm
    tavren::Array2<float> infxsrt2;    // (ix, jx) second runoff field (also: lsm_in2, rainrate)
    // (ixrt, jxrt) basin number of each channel cell (also: gwstrmmskrt)
    tavren::Array2<int> gw_strm_msk;
    tavren::Array2<int> gwbas_msk_rt; // (ixrt, jxrt) basin of each cell (also: gwbasmskrt)
    // (ixrt, jxrt) position of the cell's basin in basnsInd (also: gwstrmlindrt)
    tavren::Array2<int> gw_strm_msk_lind;
    // 99 when the basin layout came from the routing-grid file
    // (also: gwbas_from_grid, bucket_mask_flag)
    int gwbas_rt_flag = 0;
    // Bucket arrays, created by the routing set-up with numbasns entries, or
    // nlinksl with UDMP_OPT 1 (one bucket per own reach).
    // bucket level; 8-byte in memory and in restarts (a level takes changes far
    // below the 4-byte rounding of its value); input files keep 4-byte values
    tavren::Array1<double> z_gwsubbas;
    tavren::Array1<float> gw_inflow; // inflow of the last step (also: gw_buck_flux1, bucket_inflow)
    tavren::Array1<float>
        gw_outflow; // outflow of the last step (also: gw_buck_flux2, bucket_outflow)
    tavren::Array1<float> ct_gwsubbas; // channel cells of the bucket's basin (also: gw_buck_ncell)
    tavren::Array1<float> basns_area;  // area of each bucket, m2
    tavren::Array1<float> node_area;   // (NR) [chan] area of each node's cell, m2
    tavren::Array1<int> gw_buck_id;    // identifier column of each bucket's table row
    tavren::Array1<float> gw_buck_coeff; // outflow coefficient (also: Coeff)
    tavren::Array1<float> gw_buck_exp;   // outflow exponent (also: Expon)
    tavren::Array1<float> gw_buck_zmax;  // bucket capacity (also: Zmax)
    // reach buckets: 1 when found in the parameter file, else -999 (also: gw_parm_found)
    tavren::Array1<int> gw_buck_found;

    // ---- soil categories ----
    tavren::Array2<int> SOLTYP;   // (ix, jx) soil category (also: lsm_in3, soiltyp)
    tavren::Array2<int> SOLTYPRT; // (ixrt, jxrt) soil category (also: rt_dis2)

    // ---- per node or reach, (NR) [chan]; lakes (NLAK) [chan] ----
    tavren::Array1<int> chan_spare;    // allocated, not otherwise used
    tavren::Array1<int> to_node;       // downstream node, or the downstream reach identifier
    tavren::Array1<int> from_node;     // the node's own number
    tavren::Array1<int> order;         // stream order
    tavren::Array1<int> frxst_node;    // forecast-point identifier (also: frxst_pts)
    tavren::Array1<std::string> gages; // gauge names, gage_len characters
    std::string gageMissing = std::string(gage_len, ' '); // the blank gauge name
    tavren::Array1<int> TYPEL;                            // node or reach type; -999
    tavren::Array1<float> qlakei; // (NLAK) lake inflow (also: lake_wk1, QLAKEI)
    tavren::Array1<float> qlakeo; // (NLAK) lake outflow
    tavren::Array1<int> LAKENODE; // lake that a node flows into (also: lakenode)
    // reach identifier, "station_id" of the channel output (also: reach_id)
    tavren::Array1<int> link;
    tavren::Array1<float> cvol; // channel volume, m3
    // (nlinks, upstream_cols) upstream-node table; created by derivefromnode
    // (also: node_pair)
    tavren::Array2<int> upstream_nodes;
    int upstream_cols = 0;           // columns of upstream_nodes (also: pair_count)
    tavren::Array1<float> MusK;      // Muskingum storage constant
    tavren::Array1<float> MusX;      // Muskingum weighting factor
    tavren::Array1<float> CHANLEN;   // channel length, m
    tavren::Array1<float> MannN;     // Manning roughness
    tavren::Array1<float> So;        // bed slope; 1.0e-4
    tavren::Array1<float> ChSSlp;    // side slope
    tavren::Array1<float> Bw;        // bottom width, m
    tavren::Array2<float> qlink;     // (NR, 2) flow at the start and end of the step
    tavren::Array1<float> hlink;     // channel depth, m
    tavren::Array1<float> node_elev; // bed elevation (also: nodeElev)
    tavren::Array1<int> chanxi;      // local column of each node's cell (also: CHANXI, node_col)
    tavren::Array1<int> chanyj;      // local row (also: CHANYJ, node_row)
    // (NLAK) lake water elevation, m. 8-byte reals: a sub-step's level change
    // on a lake at a few hundred metres is far below a 4-byte real's spacing.
    tavren::Array1<double> resht;
    tavren::Array1<int> NHDWaterbodyComID; // waterbody identifier of each reach
    tavren::Array1<int> lake_id;           // (NLAK) lake identifier
    // (NLAK) outlet reach of each lake in reach networks, as the lake-to-reach
    // mapping found it: global reach index, 0 when no reach in the table drains
    // it, module_HYDRO_io::no_outlet for a disabled lake (lake_id keeps the
    // file's value, so this is the only mark). All 0 in grid networks.
    tavren::Array1<int> lake_outlet;
    tavren::Array1<float> LkArea;   // (NLAK) lake area
    tavren::Array1<float> WeirL;    // (NLAK) weir length
    tavren::Array1<float> OrificeC; // (NLAK) orifice coefficient
    tavren::Array1<float> OrificeA; // (NLAK) orifice area
    tavren::Array1<float> OrificeE; // (NLAK) orifice elevation
    tavren::Array1<float> lake_lat; // (NLAK) lake latitude (also: lakeLat)
    tavren::Array1<float> lake_lon; // (NLAK) lake longitude (also: lakeLon)
    tavren::Array1<float> ifd;      // (NLAK) initial fractional depth (also: lake_ifd)
    // lake whose outlet each reach is (also: lakeidx of the reach channel driver)
    tavren::Array1<int> reachLakeIndex;
    tavren::Array1<float> accLndRunOff; // accumulated land runoff
    tavren::Array1<float> accQLateral;  // accumulated lateral inflow
    tavren::Array1<float> accStrmvolrt; // accumulated inflow from the routing grid
    tavren::Array1<float> accBucket;    // accumulated bucket inflow
    tavren::Array1<float> q_lateral;    // lateral inflow of the step, m3/s (also: chrt_acc1)
    tavren::Array1<float> velocity;     // flow velocity (also: chrt_acc2)
    // (NLAK) lake marks of this process (also: lakeidx of the set-up, lake_mask)
    tavren::Array1<int> lake_local;
    // nodes whose cells are not halo cells (also: gridNodeList)
    tavren::Array1<int> own_nodes;
    // (ixrt, jxrt) [chan] node numbers for the node exchanges (also: gridNodeRT)
    tavren::Array2<int> node_map;
    // (llinkcount) reach identifiers of the contribution list; created by the set-up
    tavren::Array1<int> llinkid;
    int chan_ctl = 0;   // handed by the step drivers to the channel routing
    int nown_nodes = 0; // entries of own_nodes (also: own_count)
    int llinkcount = 0; // entries of llinkid (also: ncontrib)
    // (ixrt, jxrt) [chan] local reach index of each cell; -99 (also: rt_mask99)
    tavren::Array2<int> reachIndexRT;
    tavren::Array2<float> RETDEPRTFAC;  // (ixrt, jxrt) multiplier of the retention depth
    tavren::Array2<float> OVROUGHRTFAC; // (ixrt, jxrt) multiplier of the overland roughness

    // ---- soil layers (ixrt, jxrt, NSOIL) [sub], (ix, jx, NSOIL) ----
    tavren::Array3<float> SMCRT;    // [sub] liquid soil water (also: subrt_soil2, soil_m)
    tavren::Array3<float> SMCMAXRT; // [sub] saturation less ice (also: subrt_soil3, smcmaxrt)
    tavren::Array3<float> SMCWLTRT; // [sub] wilting-point moisture (also: subrt_soil4)
    tavren::Array3<float> sh2owgt;  // [sub] disaggregation weights of the soil water
    tavren::Array3<float> SICE;     // (ix, jx, NSOIL) frozen soil water (also: lsm_soil1, soil_ice)

    // ---- routing grid (ixrt, jxrt) ----
    tavren::Array2<float> rt_spare;        // allocated, not otherwise used
    tavren::Array2<float> DHRT;            // restart variable "DHRT"
    tavren::Array2<float> qstrmvolrt;      // water delivered to channel cells, mm
    tavren::Array2<float> QBDRYRT;         // accumulated flow through the domain edge, mm
    tavren::Array2<float> lake_inflort;    // water delivered to lake cells
    tavren::Array2<float> qstrmvolrt_step; // channel inflow gained in the step (also: rt_step1)
    // lake inflow gained in the step (also: rt_step2, lake_inflow_step)
    tavren::Array2<float> lake_inflort_step;
    // qstrmvolrt at the step start (also: rt_step3, qstrmvolrt_prev, qstrmvolrt_keep)
    tavren::Array2<float> qstrmvolrt_start;
    // lake_inflort at the step start (also: rt_step4, lake_inflort_prev, lake_inflort_keep)
    tavren::Array2<float> lake_inflort_start;
    tavren::Array2<float> infxswgt; // weight of each routing cell in its land cell

    // ---- soil layers (NSOIL) ----
    tavren::Array1<float> soil_wk1;   // work values of the land input
    tavren::Array1<float> soil_wk2;   // work values of the land input
    tavren::Array1<float> smcaggwork; // work sums of the aggregation (also: soil_wk3)
    float agg_real = 0.0f;            // work value of the land-grid aggregation
    // (ixrt, jxrt, 9) neighbour distances and cell area; -999.0 (also: dist_lrt, dist_rt)
    tavren::Array3<float> dist;
    // Running totals of the outflow at the domain edge, each process its own,
    // kept in single precision by the overland and subsurface schemes.
    float QBDRYTRT = 0.0f;
    float QSUBBDRYTRT = 0.0f;
    tavren::Array1<double> soil_wk8a; // reset by setinivalue
    tavren::Array1<double> soil_wk8b; // from the land input
    double rt_sum2 = 0.0;             // zeroed by setinivalue
    int gixrt = 0;                    // columns of the whole routing grid (also: gnx, gnxrt)
    int gjxrt = 0;                    // rows of the whole routing grid (also: gny, gnyrt)
    int allocStatus = -99; // 1 once rt_allocate has run for the element (also: alloc_status)

    // ---- lakes (NLAK) [chan] ----
    tavren::Array1<float> LkMxE; // lake maximum elevation
    tavren::Array1<float> WeirC; // weir coefficient
    tavren::Array1<float> WeirE; // weir elevation

    // ---- land grid (ix, jx) unless noted ----
    tavren::Array3<float> smc;     // (ix, jx, NSOIL) total soil moisture; 0.25
    tavren::Array3<float> stc;     // (ix, jx, NSOIL) soil temperature; 282.0
    tavren::Array3<float> sh2ox;   // (ix, jx, NSOIL) liquid soil water; a copy of smc
    tavren::Array2<float> smcmax1; // saturation soil moisture
    tavren::Array2<float> smcwlt1; // wilting-point soil moisture
    tavren::Array2<float> smcref1; // reference soil moisture
    tavren::Array2<int> vegtyp;    // land-use category (also: VEGTYP)
    // (NSOIL) layer thicknesses, m (also: soil_thick, soil_layer_thickness)
    tavren::Array1<float> dzsoil;
    // overland roughness by land-use category 1..50 (also: tbl_hydro1, ovrough_lu)
    std::array<float, 50> OVROUGH{};
    // layer-bottom depths: ZSOIL8 in the first NSOIL entries (also: zsoil_copy)
    std::array<float, 100> zsoil{};
    int out_counts = 0;             // output times passed (also: output_count)
    int rst_counts = 0;             // restart times passed plus one (also: restart_count)
    int his_out_counts = 0;         // history outputs; restart variable "his_out_counts"
    tavren::Array2<float> XLAT;     // latitude of the land grid
    tavren::Array2<float> XLONG;    // longitude of the land grid
    tavren::Array3<float> dist_lsm; // (ix, jx, 9) neighbour distances and cell area

    // ---- channel on the routing grid (ixrt, jxrt) ----
    tavren::Array2<float> hlink2d;    // channel depth on the routing grid
    tavren::Array2<float> chanflow2d; // field of the channel step (also: rt_chan1, chan_aux2d)
    tavren::Array2<float> rt_chan2;   // field of the coupling step
    tavren::Array1<float> nodeaux;    // (NR) [chan] per-node field (also: chrt_da1)

    // ---- created by the lake assimilation set-up ----
    tavren::Array1<int> lake_da1;
    tavren::Array1<float> lake_da2;

    // ---- created by the stream-geometry set-up: per node (nlinks) ... ----
    tavren::Array1<float> bankVol;      // bank-full channel volume, m3 (also: sgeo1)
    tavren::Array1<float> bankFree;     // free bank capacity, m3 (also: sgeo2)
    tavren::Array1<float> bankOverflow; // volume moved over the bank, m3 (also: sgeo3)
    int bankOverflowSteps = 0;          // channel sub-steps of the step that filled bankOverflow
    tavren::Array1<int> chFloodMsk;     // 1 when over bank in the output interval (also: sgeo4)
    tavren::Array1<int> chFloodMsk_acc; // 1 once over bank in the run (also: sgeo5)
    tavren::Array1<float> chWidth;      // stream width, m (also: sgeo6)
    // ... and on the routing grid (ixrt, jxrt)
    tavren::Array2<float> floodMsk2d;     // flood level of the output interval (also: width2d)
    tavren::Array2<float> floodMsk2d_acc; // highest flood level of the run (also: depth2d)
    tavren::Array2<int> flowDirRt;        // flow direction of each cell (also: sgeo_grid3)

    // ---- created by their features, unless marked [chan] ----
    // (ixrt, jxrt) rain mask of the assimilation passes (also: forc_rt)
    tavren::Array2<float> rainmaskrt;
    tavren::Array1<float> balanceObs; // (nlinks) station water balances (also: wb_obs)
    tavren::Array1<float> qlinkObs;   // (NR) [chan] observed flows; -999.0
    tavren::Array1<float> maskObs;    // (NR) [chan] observation mask; -999.0
    // (nlinks1) lakes of the segment whose link this is; built by the pass
    // loop's set-up when the domain has lakes
    tavren::Array1<int> link_lake_count;
    tavren::Array2<float> urbanRt;  // (ixrt, jxrt) urban mask, 13.0 on urban cells (also: urban_rt)
    tavren::Array2<float> LU_INDEX; // (ix, jx) land-use class as read
};

// Record did (1..5). A did outside 1..5 throws std::out_of_range.
rt_domain_record &rt_domain(int did);

// Every record back to its start values (tests).
void clear_state();

} // namespace module_RT_data
