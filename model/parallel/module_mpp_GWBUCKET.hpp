#pragma once
// module_mpp_GWBUCKET: per-bucket values of the groundwater bucket model
// between the processes.
//
// Each process holds the buckets that occur in its block as a local list:
// n values and, per entry, the bucket's global index (from 1). A bucket whose
// basin straddles a block edge is in the lists of several processes. Global
// bucket arrays (one element per bucket) live on the I/O process.
//
// Every operation is collective. The gathers gw_write_io_real and
// gw_write_io_int need the counts registered (collectSizeInd) but take each
// rank's count from its message (the (index, value) pair gather of
// mpp_land_pairs.hpp).
//
// Global indices outside the global array end the run through hydro_stop: in
// gw_decompose_real and gw_sum_real on the process that holds them, before
// anything is written; in the gathers on the I/O process, its own before
// anything is written, another rank's once every message has been taken in.

#include <span>

#include "support/array.hpp"

namespace module_mpp_GWBUCKET {

// Every process's local bucket count (element r+1: rank r); filled on the I/O
// process, zero on the others.
extern tavren::Array1<int> sizeInd;
extern int maxSizeInd; // largest entry of sizeInd on the I/O process, 0 elsewhere
extern int gw_ini;     // 99 once sizeInd exists
// Back to the start values (tests).
void clear_state();

// Registers every process's bucket count n on the I/O process.
void collectSizeInd(int n);

// I/O process only: g holds, at each global index reported by any process,
// that process's value (the highest rank's where several report one), and 0
// elsewhere. Stops the run when collectSizeInd has not run.
void gw_write_io_real(int n, std::span<const float> v, std::span<const int> idx,
                      std::span<float> g);
void gw_write_io_int(int n, std::span<const int> v, std::span<const int> idx, std::span<int> g);
// The same for the 8-byte bucket levels.
void gw_write_io_real8(int n, std::span<const double> v, std::span<const int> idx,
                       std::span<double> g);

// Every process: l(k) = g(idx(k)), k = 1..nl, g(1..ng) being the I/O process's.
void gw_decompose_real(int ng, int nl, std::span<const int> idx, std::span<const float> g,
                       std::span<float> l);
void gw_decompose_real8(int ng, int nl, std::span<const int> idx, std::span<const double> g,
                        std::span<double> l);

// Every process: v(k) becomes the sum over all processes of the value they hold
// for bucket idx(k) (summed in 8-byte reals, in rank order). Where two local
// entries share a bucket, the later one is this process's value.
void gw_sum_real(std::span<double> v, int nl, int ng, std::span<const int> idx);

// sizeInd allocated and cleared, maxSizeInd 0, gw_ini 99; no communication.
void gwbucket_ini();

} // namespace module_mpp_GWBUCKET
