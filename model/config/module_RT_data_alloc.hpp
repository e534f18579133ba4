#pragma once
// Allocation of the routing state of a domain (module_RT).
//
// These are procedures of the routing set-up; they live beside the record in
// the config library because they need nothing above it: the configuration
// (module_namelist) and the record itself. getChanDim, which calls the
// network readers (io and parallel) for the counts and then
// getChanDim_from_counts, belongs to the routing library.

#include "support/array.hpp"

namespace module_RT {

// Creates every array of rt_domain(did) that rt_allocate owns and gives it
// its initial value; stores the four sizes. Reads SUBRTSWCRT and UDMP_OPT of
// nlst_rt(did). Runs once per domain: when allocStatus is already 1 it
// returns without touching anything. A negative size gives an empty array.
//   NSOIL        soil-layer extent
//   CHANRTSWCRT  1 or 2 creates the channel, reach and lake arrays
// The counts nlinks, nlinksl, gnlinksl and nlakes must be final before the
// call.
void rt_allocate(int did, int ix, int jx, int ixrt, int jxrt, int NSOIL, int CHANRTSWCRT);

// What the network readers hand to getChanDim, for one process.
struct chan_dim_counts {
    int gnlinks = 0; // grid-channel nodes of the whole domain
    int nlinks = 0;  // grid-channel nodes of this block
    // Lakes: from the routing-grid file, or with UDMP_OPT 1 from the lake file.
    int nlakes = 0;
    int gnlinksl = 0; // reaches of the whole reach table (reach networks)
    int nlinksl = 0;  // reaches held by this process, after the reach partition
    int linkls_s = 0; // first and last own reach, positions in the whole list
    int linkls_e = 0;
    tavren::Array1<int> map_l2g;  // (nlinks) global number of each local node
    tavren::Array2<int> ch_node;  // (ixrt, jxrt) local node numbers, -9999 elsewhere
    tavren::Array2<int> gch_node; // (ixrt, jxrt) global node numbers
};

// The part of getChanDim after the readers. With rtFlag 0 nothing happens.
// With CHANRTSWCRT 1 or 2 it stores the node and lake counts and map_l2g,
// and, for CHANNEL_OPTION 1 or 2, the reach counts and the own reach range
// (other channel options get one reach, gnlinksl = nlinksl = 1); with
// UDMP_OPT 1 it stores the lake count whatever the channel switch. Then
// rt_allocate with the record's sizes and NSOIL and CHANRTSWCRT of
// nlst_rt(did), and, with CHANRTSWCRT 1 or 2, the two node-numbering grids,
// which must be ixrt x jxrt (a mismatch stops the run). Local: no
// communication.
void getChanDim_from_counts(int did, chan_dim_counts counts);

} // namespace module_RT
