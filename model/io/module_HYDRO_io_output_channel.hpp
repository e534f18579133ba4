#pragma once
// Channel and lake output files: the grid channel output (node values spread
// back onto the routing grid, one file per output time), the channel point
// output (a station file in the ragged record layout of the Unidata
// observation-dataset convention, one record per station and output time)
// and its earlier form, and the lake outputs in their two layouts.
//
// The mpp_ operations are collective: every process calls them at the same
// point (barriers and gathers). The writers without the prefix run on the
// I/O process only, with gathered arrays, and keep their open file and
// output count there between calls.
//
// Files follow the conventions of module_HYDRO_io_output_gw2d.hpp: the name
// from the twelve digits of the output date, a suffix and IGRID; a temporary
// name until the file is complete (its split count reached, or the end of
// the run: close_channel_outputs); every netCDF status checked, a failure
// fatal naming the file and the variable, an earlier file of the final name
// left as it was.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace module_HYDRO_io {

// ---- grid channel output (".CHRTOUT_GRID") ----
// index numbers each local cell's node as this process does (1..nlinks,
// -9999 where none); the cells are placed by the node's global number
// (map_l2g), so the file does not depend on the decomposition, and the
// file's `index` holds the global node numbers.
void mpp_output_chrtgrd(int igrid, int split_output_count, int ixrt, int jxrt, int nlinks,
                        std::span<const int> index, std::string_view startdate,
                        std::string_view date, std::span<const float> qlink,
                        std::span<const float> cvol, float dt, const std::string &geo_finegrid_flnm,
                        int gnlinks, std::span<const int> map_l2g, int gnx, int gny,
                        std::span<const int> lakegrid, std::span<const float> hlink);
// I/O process: gathered grids (gnx x gny, global node numbers in gindex) and
// node values in global order (qlink gnlinks x 2).
void output_chrtgrd(int igrid, int split_output_count, int gnx, int gny,
                    std::span<const int> gindex, std::string_view startdate, std::string_view date,
                    std::span<const float> qlink, std::span<const float> cvol, float dt,
                    const std::string &geo_finegrid_flnm, int gnlinks,
                    std::span<const int> lakegrid, std::span<const float> hlink);

// ---- channel point output (".CHRTOUT_DOMAIN", station/record layout) ----
// qlink is (points x 2), first index fastest. Changes acc_streamflowmax and
// qlink_max on every process.
void mpp_output_chrt(
    int gnlinks, int gnlinksl, std::span<const int> map_l2g, int igrid, int split_output_count,
    int nlinks, std::span<const int> order, std::string_view startdate, std::string_view date,
    std::span<const float> chlon, std::span<const float> chlat, std::span<const float> hlink,
    std::span<const float> cvol, std::span<const float> node_elev, std::span<const float> qlink,
    float dt, int k, std::span<const int> frxst_pts, int order_to_write, int nlinksl,
    int channel_option, const std::vector<std::string> &gages, std::string_view gage_missing,
    float dt2, std::span<const float> acc_lnd_runoff, std::span<const float> acc_qlateral,
    std::span<const float> acc_strmvolrt, std::span<const float> acc_bucket, int udmp_opt,
    std::span<const int> node_gid, std::span<float> qlink_max, std::span<float> acc_streamflowmax);
// I/O process, gathered arrays of n points (qlink n x 2). frxst_pts may be
// changed (point 1 becomes a forecast point when there is none).
void output_chrt(int igrid, int split_output_count, int n, std::span<const int> order,
                 std::string_view startdate, std::string_view date, std::span<const float> chlon,
                 std::span<const float> chlat, std::span<const float> hlink,
                 std::span<const float> cvol, std::span<const float> node_elev,
                 std::span<const float> qlink, float dt, int k, std::span<int> frxst_pts,
                 int order_to_write, std::span<const float> qlink_max,
                 std::span<const float> acc_streamflowmax);

// Earlier form of output_chrt (no maxima or volume; the four accumulations
// when acc_flag is 1; time from out_counts). Nothing in the program calls it.
void output_chrt_bak(int igrid, int split_output_count, int n, std::span<const int> order,
                     std::string_view startdate, std::string_view date,
                     std::span<const float> chlon, std::span<const float> chlat,
                     std::span<const float> hlink, std::span<const float> node_elev,
                     std::span<const float> qlink, float dt, int k, std::span<int> frxst_pts,
                     int order_to_write, int channel_option, const std::vector<std::string> &gages,
                     std::string_view gage_missing, std::span<const float> acc_lnd_runoff,
                     std::span<const float> acc_qlateral, std::span<const float> acc_strmvolrt,
                     std::span<const float> acc_bucket, int acc_flag);

// ---- lake outputs (".LAKEOUT_DOMAIN") ----
// Layout 1: one record per lake and output time. The float arrays are merged
// on the I/O process (write_lake_real) and keep the merged values there;
// resht (8-byte levels) is merged into a copy and written in 4 bytes.
// time and time_observation both count from the run's start date
// (nlst_rt(1).startdate), which their units name; startdate is not used.
void mpp_output_lakes(std::span<const int> lake_mask, int igrid, int split_output_count, int nlakes,
                      std::string_view startdate, std::string_view date, std::span<float> lake_lat,
                      std::span<float> lake_lon, std::span<float> third, std::span<float> qlakei,
                      std::span<float> qlakeo, std::span<const double> resht, float dt, int k);
void output_lakes(int igrid, int split_output_count, int nlakes, std::string_view startdate,
                  std::string_view date, std::span<const float> lake_lat,
                  std::span<const float> lake_lon, std::span<const float> third,
                  std::span<const float> qlakei, std::span<const float> qlakeo,
                  std::span<const float> resht, float dt, int k);
// Layout 2: one value per lake along `station`. lake_outlet (may be empty)
// marks disabled lakes (module_HYDRO_io::no_outlet): their lake_id is written
// as that mark.
void mpp_output_lakes2(std::span<const int> lake_mask, int igrid, int split_output_count,
                       int nlakes, std::string_view startdate, std::string_view date,
                       std::span<float> lake_lat, std::span<float> lake_lon, std::span<float> third,
                       std::span<float> qlakei, std::span<float> qlakeo,
                       std::span<const double> resht, float dt, int k, std::span<const int> lake_id,
                       std::span<const int> lake_outlet = {});
void output_lakes2(int igrid, int split_output_count, int nlakes, std::string_view startdate,
                   std::string_view date, std::span<const float> lake_lat,
                   std::span<const float> lake_lon, std::span<const float> third,
                   std::span<const float> qlakei, std::span<const float> qlakeo,
                   std::span<const float> resht, float dt, int k, std::span<const int> lake_id,
                   std::span<const int> lake_outlet = {});

// Publishes the files the channel point and lake writers hold open (end of
// the run). I/O process; nothing elsewhere.
void close_channel_outputs();

// Resets the writers' state (open files dropped without publishing).
void clear_output_channel_state();

} // namespace module_HYDRO_io
