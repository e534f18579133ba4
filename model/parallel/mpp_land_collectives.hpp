#pragma once
// Broadcasts, reductions and the point-to-point copies of module_mpp_land.
//
// Every operation here except mpp_comm_scalar_real and mpp_comm_scalar_char is
// collective over hydro_comm_world: all processes call it at the same point
// with the same counts. Broadcasts and the reductions through the I/O process
// end with a barrier (mpp_land_sync), so no process leaves before all have
// reached the end. Logical values are int in memory.
//
// Reductions through the I/O process gather every other rank's values in
// increasing rank order (explicit sources), combine them onto the I/O
// process's own values and broadcast the result: results are reproducible for
// a given process count.

#include <span>
#include <string>
#include <vector>

#include "support/array.hpp"

namespace module_mpp_land {

// --- broadcasts (root io_id unless a root is given) ---
void mpp_land_bcast_int1(int &v);
void mpp_land_bcast_int1_root(int &v, int root);
void mpp_land_bcast_log1(int &v);
void mpp_land_bcast_logical(int &v);
void mpp_land_bcast_logical_root(int &v, int root);
void mpp_land_bcast_real1(float &v);
// First n elements of a.
void mpp_land_bcast_int(int n, std::span<int> a);
void mpp_land_bcast_real(int n, std::span<float> a);
// Every element of a.
void mpp_land_bcast_real_1d(std::span<float> a);
void mpp_land_bcast_real_1d_root(std::span<float> a, int root);
void mpp_land_bcast_int1d(std::span<int> a);
void mpp_land_bcast_int1d_root(std::span<int> a, int root);
// One broadcast per column (first index), columns in order, one barrier.
void mpp_land_bcast_int2d(tavren::Array2<int> &a);
void mpp_land_bcast_real2(tavren::Array2<float> &a);
// One broadcast per column, second index inner, third index outer.
void mpp_land_bcast_real3d(tavren::Array3<float> &a);
// First n elements (array first, count second, as the callers pass them).
void mpp_land_bcast_real8_1d(std::span<double> a, int n);
void mpp_land_bcast_rd(int n, std::span<double> a);
// First n characters of s; s grows (blank-padded) to at least n characters.
void mpp_land_bcast_char(int n, std::string &s);
void mpp_land_bcast_char_root(int n, std::string &s, int root);
// The whole text of process root, of any length, on every process.
std::string mpp_land_bcast_text(std::string s, int root);
// Every string, each fitted to len characters on every process first.
void mpp_land_bcast_char1d(std::vector<std::string> &a, int len);
void mpp_land_bcast_char1d_root(std::vector<std::string> &a, int len, int root);
// The first len_trim(s) characters, the count taken from each process's own
// s: every process must hold a text of the same trimmed length.
void mpp_land_bcast_char1(std::string &s);

// --- reductions through the I/O process, result on every process ---
// Largest value; a received real replaces the maximum only when greater, so a
// NaN from another process is ignored and a NaN on the I/O process stays.
void mpp_land_max_int1(int &v);
void mpp_land_max_real1(float &v);
// The common value, or -99 when any process holds another value than the
// I/O process.
void mpp_same_int1(int &v);
// Element-wise sums of the first n elements.
void sum_int1d(std::span<int> a, int n);
// Element k becomes the value of the highest rank whose element k differs from
// fill; the I/O process's own element stays where every other holds fill.
void combine_int1d(std::span<int> a, int n, int fill);
// Summed in 8-byte reals in rank order, rounded back to 4 bytes.
void sum_real1d(std::span<float> a, int n);
void sum_real8(std::span<double> a, int n);
void mpp_collect_1d_int(std::span<int> a, int n);
// The I/O process's a, with element k set to 1 wherever some other process
// holds a value greater than 0.
void mpp_collect_1d_int_mem(std::span<int> a, int n);
// I/O process only: dst(first..last) of every process (1-based positions)
// filled from that process's src(1..last-first+1). No broadcast, no barrier.
void gather_1d_real_tmp(std::span<const float> src, int first, int last, std::span<float> dst);

// --- global sums by all-reduce, no barrier ---
void sum_int1(int &v);
void sum_real1(float &v);
void sum_double(double &v);

// --- point-to-point copies: only ranks from and to take part ---
void mpp_comm_scalar_real(float &v, int from, int to);
// The receiver's s becomes the sender's whole text.
void mpp_comm_scalar_char(std::string &s, int from, int to);

} // namespace module_mpp_land
