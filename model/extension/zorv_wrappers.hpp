#pragma once
// One-call wrappers and drivers of the extension layers.
//
// Wrappers forward to one routine of the communication layer or of the
// static readers, in a fixed argument order, sometimes adding a field of
// rt_domain(1); each is collective exactly like the routine it forwards to.
// (The land-grid read lndrealread_zorv is declared in zorv_ncio.hpp.)
//
// The drivers into the lake-management and nesting features are in
// zorv_lake_drivers.hpp.

#include <span>
#include <string>

// Halo exchange of a real field (nx x ny); flag 99 copies, others sum.
void mpp_land_com_real_zorv(std::span<float> field, int nx, int ny, int flag);
// Scatter of a routing-grid field (global: ext1 x ext2 on the I/O process)
// into local (nx x ny).
void decompose_rt_real_zorv(std::span<const float> global, std::span<float> local, int gnx, int gny,
                            int nx, int ny, int ext1, int ext2);
// Broadcast of the first n characters of text from the I/O process.
void mpp_land_bcast_char_zorv(int n, std::string &text);
// Element-wise sum of the first n values over all processes.
void zorvsum_real8(std::span<double> a, int n);
void zorvmpp_land_sync();
void zorvmpp_land_bcast_int1(int &v);
void zorvmpp_land_bcast_real1(float &v);
// Broadcast of the first n elements (n = 0: an empty broadcast).
void zorvmpp_land_bcast_real1d(std::span<float> a, int n);
// Every process keeps the values of its own nodes (map_l2g of rt_domain(1))
// of the global node array held on the I/O process.
void crt_stream_decomp_drv(std::span<float> local, int nlinks, std::span<float> global,
                           int gnlinks);
// A node variable of gnlinks values read on the I/O process; each process
// keeps its own nodes (map_l2g and gnlinks of rt_domain(1)).
void read_crtgrd_1dreal_zorv(const std::string &name, const std::string &file,
                             std::span<float> local, int count);
