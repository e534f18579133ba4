#pragma once
// Merging of channel-node and lake values across processes.
//
// Channel nodes: each process numbers the nodes of its block (halo included)
// 1..nlinks and keeps their global numbers in a node map; global node g is
// element g (from 1) of a whole-network array of gnlinks entries. The gathers
// collect node values into that array on the I/O process, the spreads give
// every process its nodes' values from it.
//
// Lakes: every process holds every lake array in full but updates only the
// lakes it computes; the merges combine the copies on the I/O process, rank by
// rank in increasing order, and broadcast the result.
//
// Every operation is collective over hydro_comm_world: all processes call it
// at the same point with the same n and gnlinks. Positions passed in maps and
// lake index lists are from 1. A node map entry or lake index that names no
// element of the array it would write (or read) is skipped: it can never reach
// memory outside the array. An array shorter than the count it is passed with
// stops the run.

#include <cstdio>
#include <span>

#include "support/array.hpp"

namespace module_mpp_land {

// Node count of every rank, entry r+1 for rank r, on the I/O process (its own
// entry 0); all 0 elsewhere. Filled by mpp_chrt_nlinks_collect, read by every
// node gather.
extern tavren::Array1<int> mpp_nlinks;

void mpp_chrt_nlinks_collect(int nlinks);

// --- node gathers: global (gnlinks entries) is written on the I/O process ---
// Map entries of 0 or less, or above gnlinks, are skipped; global entries no
// process maps keep their values; where two processes map one node the higher
// rank wins. No barrier. A process without nodes sends one empty message.
void write_chanel_real(std::span<const float> values, std::span<const int> map, int gnlinks,
                       int nlinks, std::span<float> global);
void write_chanel_int(std::span<const int> values, std::span<const int> map, int gnlinks,
                      int nlinks, std::span<int> global);
// Every process's global is first set to -9999.0; a node then keeps the
// largest value mapped to it.
void write_chanel_real_segid(std::span<const float> values, std::span<const int> map, int gnlinks,
                             int nlinks, std::span<float> global);

// --- node restart record: a 4-byte byte count, gnlinks native 4-byte reals,
// the same count; unit is used on the I/O process only (nullptr elsewhere) ---
// Nodes no process maps are written as 0.0. A write failure stops the run.
void write_rst_crt_r(std::FILE *unit, std::span<const float> values, std::span<const int> map,
                     int gnlinks, int nlinks);
// out (n values) on every process. A record that cannot be read (end of file,
// shorter than n values, damaged) leaves out unchanged everywhere; a longer
// record is read as far as n reaches and the rest is skipped.
void read_rst_crt_r(std::FILE *unit, std::span<float> out, int n);

// --- spreads: global (gnlinks entries) goes from the I/O process to every
// process, then own(k) = global(map(k)) for k = 1..nlinks, every other element
// of own 0 (also where map(k) names no node). A process with nlinks < 1 keeps
// own as it was. ---
void crt_decomp_int(std::span<int> own, int nlinks, std::span<int> global, int gnlinks,
                    std::span<const int> map);
void crt_stream_decomp(std::span<float> own, int nlinks, std::span<float> global, int gnlinks,
                       std::span<const int> map);

// --- lakes ---
// I/O process only: for every other rank and every position k whose index m
// lies in 1..n, values(m) takes that rank's values(m). Indices of -99 or less
// mark lakes the sender does not hold. No broadcast, no barrier.
void write_lake_real(std::span<float> values, std::span<const int> index, int n);
// Element k keeps the I/O process's value unless another process changed it
// from reference(k); then the highest such rank wins. The reals count a NaN
// on either side as a change.
void updatelake_seqint(std::span<int> a, int n, std::span<const int> reference);
void updatelake_seq(std::span<float> a, int n, std::span<const float> reference);
// The same merges of 8-byte lake arrays (lake levels are held in 8-byte reals).
void updatelake_seq_real8(std::span<double> a, int n, std::span<const double> reference);
void updatelake_grid_real8(std::span<double> a, int n, std::span<const int> mask);
// Element k takes the value of the highest other rank whose mask(k) > 0; the
// I/O process's own mask is not consulted and no mask is changed.
void updatelake_grid(std::span<float> a, int n, std::span<const int> mask);
// A lake keeps the one positive value a process reported; it gets the marker
// when a process reports the marker or when two positive reports meet.
void match1dlake(std::span<int> a, int n, int marker);

} // namespace module_mpp_land
