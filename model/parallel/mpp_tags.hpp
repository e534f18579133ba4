#pragma once
// Every message tag of the exchanges of model/parallel, in one table.
//
// A tag is fixed per exchange. Several exchanges share a value: that is safe
// because every exchange is collective (all processes issue them in the same
// order) and MPI delivers the messages between two processes in order; the
// distinct names say which exchange a message belongs to.
namespace mpp_tags {

// --- start-up and decomposition (module_mpp_land, module_cpl_land) ---
inline constexpr int land_sizes = 1; // (local_nx, local_ny), then the block starts
inline constexpr int rt_sizes = 2;   // (local_rt_nx, local_rt_ny)
inline constexpr int node_info = 9;  // a column of node_info to rank 0

// --- halo exchange of routing-grid blocks ---
inline constexpr int halo_right = 11; // data travelling to the right neighbour
inline constexpr int halo_left = 21;  // to the left neighbour
inline constexpr int halo_up = 31;    // to the up neighbour (larger row index)
inline constexpr int halo_down = 41;  // to the down neighbour
// (The channel-node exchange uses the same four tags.)

// --- scatter and gather of grids through the I/O process ---
inline constexpr int grid = 2;

// --- broadcasts, reductions and copies ---
inline constexpr int max = 101;       // mpp_land_max_int1, mpp_land_max_real1
inline constexpr int same = 109;      // mpp_same_int1
inline constexpr int sum = 319;       // sum_int1d, combine_int1d, sum_real1d, sum_real8
inline constexpr int collect = 139;   // mpp_collect_1d_int
inline constexpr int mem_count = 120; // mpp_collect_1d_int_mem
inline constexpr int mem_list = 121;
inline constexpr int gather_bounds = 202; // gather_1d_real_tmp
inline constexpr int gather_values = 203;
inline constexpr int scalar = 2; // mpp_comm_scalar_real, mpp_comm_scalar_char

// --- channel-node and lake merges ---
inline constexpr int node_count = 138; // mpp_chrt_nlinks_collect
inline constexpr int node_map = 109;   // node gathers: the node map, then the values
inline constexpr int node_values = 119;
inline constexpr int lake_index = 129; // write_lake_real
inline constexpr int lake_values = 139;
inline constexpr int lake_copy = 29; // updatelake_seq(int), updatelake_grid
inline constexpr int lake_mask = 30;
inline constexpr int lake_marks = 319; // match1dlake

// --- reach list (module_mpp_ReachLS) ---
inline constexpr int reach_scatter = 11;
inline constexpr int reach_gather = 12;
inline constexpr int reach_split = 19;
inline constexpr int reach_split_back = 18;
inline constexpr int reach_pack = 72;
inline constexpr int contrib_index = 102; // updatelink*: reach indices, then contributions;
                                          // the whole lists of the full-length forms
inline constexpr int contrib_value = 103;
inline constexpr int pair_index = 83; // tonode2rsl: indices, then values
inline constexpr int pair_value = 84;

// --- groundwater buckets (module_mpp_GWBUCKET) ---
inline constexpr int bucket_count = 66;
inline constexpr int bucket_indices = 63; // gw_write_io_*: indices, then values
inline constexpr int bucket_values = 62;

// --- flood-extent mask (module_floodmsk): seed cells, then seed levels ---
inline constexpr int flood_seed_cell = 411;
inline constexpr int flood_seed_level = 412;

} // namespace mpp_tags
