#pragma once
// Static-data output mode (OUTSTATIC 1): the grid-channel network of domain 1
// gathered to the I/O process and written as three files with fixed names in
// the working directory, from which the assimilation files are built.
//
// Two orders of the gnlinks nodes: the model index m (the position map_l2g
// under which the node gathers place a node; "model domain") and the node
// number n (l_gid, "global domain"); seg2m maps n to m.
//
// "staticData.txt": one line of 55 characters per node number n = 1..gnlinks:
//   cols  1-12 latitude (F12.6)        13-24 longitude (F12.6)
//        25-27 stream order (I3)       28-33 grid column i (I6)
//        34-39 grid row j (I6)         40-47 downstream node (I8; -9999 when
//        48-55 n (I8)                        it is 0 or below: an outlet)
//
// "seg_info.nc" (classic), the segment file: dimensions n = gnlinks, ixrt,
// jxrt (the whole routing grid), ix, jx (the whole land grid); int
// seg_maskRt2d(jxrt, ixrt), seg_masklnd2d(jx, ix) (-999); by model index:
// BOTWID_m, CHMann_m, CHAN_SS_m and their _av twins (the channel parameters
// of the run's start), n_*_av (0); by node number: chlat, chlon, from_node
// (n), to_node, chanxi, chanyj, order, LAKENODE; station, segment and lake
// variables -9999 (stationlat, stationlon -9999.0); m2seg 0; seg2m; global
// int obs_num = 0. Definition order and description texts are those of
// define_segment_file in the source.
//
// "dabe.nc" (classic), the bias file: dimension nlinks = gnlinks; float
// bias_m, bias_m_av, int n_bias_av, seg_points, all 0, each with a text
// attribute "description:".
//
// Every file is written under a temporary name and renamed when complete;
// any failure stops the run naming the file (and the variable).

#include <span>
#include <string>

// Collective, every process at the first step of domain 1 with OUTSTATIC 1.
// Writes the three files and returns; the caller then ends the run
// normally (hydro_finish). Stops the run when the domain has no grid-channel
// nodes or l_gid does not number them 1..gnlinks once each.
void zorv_output_staticdata_drv();

namespace zorv_staticdata {

// One line of "staticData.txt", without its line end.
std::string static_data_line(float lat, float lon, int order, int i, int j, int to_node, int n);

// I/O process: writes the three files from node arrays of gnlinks entries
// by model index m (lat, lon, order, col, row, gid, to, lake; bw, mann, ss).
struct NetworkByModel {
    std::span<const float> lat, lon;
    std::span<const int> order, col, row, gid, to, lake;
    std::span<const float> bw, mann, ss;
};
void write_static_files(const NetworkByModel &net, int gnlinks, int gnx, int gny, int gnx_land,
                        int gny_land);

} // namespace zorv_staticdata
