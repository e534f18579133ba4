#pragma once
// module_mpp_ReachLS: the reach list divided over the processes.
//
// Every per-reach quantity is an array over one list of gnlinksl reaches in
// reach-table order (the global reach index is the position in the table,
// from 1). The list is cut into contiguous blocks, one per process in rank
// order:
//
//   global  | 1 .. base | base+1 .. 2 base+1 | ... | ... gnlinksl |
//   rank    |     0     |         1          | ... |  numprocs-1  |
//
// with base = gnlinksl / numprocs; ranks 1..rem (rem = gnlinksl mod numprocs)
// take one reach more, rank 0 (the I/O process) never does. An empty block has
// linkls_e = linkls_s - 1. Local element k of rank r is global reach
// linkls_s(r+1) + k - 1.
//
// Only the I/O process holds whole-list ("global") arrays, except for
// gbcastreal, gbcastint and gbcastreal2, which hand the whole list to every
// process. Processes other than the I/O process may pass a global argument of
// any length (often one element).
//
// Every operation is collective over hydro_comm_world: all processes call it at
// the same point, in the same order. The I/O process serves the other ranks in
// increasing rank order and always receives from a named source.
//
// Array sizes are checked before anything is sent: a global array shorter than
// the list, a local array shorter than the own block, or a call before
// reachls_ini ends the run through hydro_stop rather than letting a message
// run past an array.

#include <span>
#include <string>
#include <vector>

#include "support/array.hpp"

namespace module_mpp_ReachLS {

// ---- partition (reachls_ini) ----
extern int numprocs;                 // this module's own copy; 0 until reachls_ini has run
extern int gnlinksl;                 // reaches in the whole list
extern tavren::Array1<int> alinksl;  // block length of every rank (element r+1: rank r)
extern tavren::Array1<int> linkls_s; // first global index of every rank's block
extern tavren::Array1<int> linkls_e; // last global index; linkls_s - 1 when empty
extern int l_nlinksl, tmpnlinksl;    // this process's block length
extern int max_nlinksl;              // the largest block length of all ranks
extern tavren::Array1<int> toind;    // every rank's upstream-list length; -1 until gettoind

// ---- contribution list and grid counts ----
extern int llinklen;                    // entries of this process's contribution list
extern tavren::Array1<int> llinkidindx; // global reach index of each entry; 0 = not in the table
extern tavren::Array1<int> sdatarec, rdatarec;
// Back to the start values (tests).
void clear_state();

// Builds the partition of total reaches; returns this process's block length
// and the global index of its first and last reach.
void reachls_ini(int total, int &length, int &first, int &last);

// ---- scatters: local(1..length) := own block of the I/O process's global ----
// Local elements beyond the block, and the whole local array of a process with
// an empty block, keep their values.
void reachls_decompreal(std::span<const float> global, std::span<float> local);
void reachls_decompint(std::span<const int> global, std::span<int> local);
void reachls_decompreal8(std::span<const double> global, std::span<double> local);
// Strings of len characters (each fitted to len first).
void reachls_decompchar(const std::vector<std::string> &global, std::vector<std::string> &local,
                        int len);

// ---- gathers: the I/O process's global receives every block ----
// Every process's global is cleared to 0 first (so it ends all zeros on the
// other processes).
void reachls_wreal(std::span<const float> local, std::span<float> global);
void reachls_wint(std::span<const int> local, std::span<int> global);
void reachls_wreal8(std::span<const double> local, std::span<double> global);
// Whole strings of len characters; global is not cleared.
void reachls_wchar(const std::vector<std::string> &local, std::vector<std::string> &global,
                   int len);
// global(1..gnsize) is cleared; lnsize is not consulted (the partition fixes it).
void reachls_wreal2(std::span<const float> local, std::span<float> global, int lnsize, int gnsize);
void reachls_wint2(std::span<const int> local, std::span<int> global, int lnsize, int gnsize);

// ---- whole list on every process ----
void gbcastreal(std::span<const float> local, std::span<float> global);
void gbcastint(std::span<const int> local, std::span<int> global);
// out(k) := value of reach index(k) for k = 1..n; every other element of out is
// 0. n and the indices are each process's own; the whole list travels to every
// process in every call. lnsize is not consulted.
void gbcastreal2(std::span<const int> index, int n, std::span<const float> local, int lnsize,
                 std::span<float> out);
// The same result by one broadcast per block.
void gbcastreal2_old(std::span<const int> index, int n, std::span<const float> local, int lnsize,
                     std::span<float> out);

// ---- list split (a second block rule: ranks 0..rem-1 take one entry more) ----
// The I/O process's list(1..n) is split; every process receives its part, and
// part_length its count. An empty part is not allocated.
void com_decomp1dint(std::span<const int> list, int n, tavren::Array1<int> &part, int &part_length);
// Inverse: the I/O process's list(1..n) receives every part; part_length is
// overwritten by the split's count on the other processes.
void com_write1dint(std::span<const int> part, int &part_length, std::span<int> list, int n);

// ---- dealing out by destination ----
// destination(k) = rank + 1 that receives values(k) (<= 0: dropped); counts and
// starts (element r+1: rank r) are known on every process; values and
// destination are read on the I/O process only. Each rank receives its
// entries, in input order, into out.
void pack_decomp_int(std::span<const int> values, int n, std::span<const int> destination,
                     std::span<const int> counts, std::span<const int> starts, std::span<int> out);
void pack_decomp_real8(std::span<const double> values, int n, std::span<const int> destination,
                       std::span<const int> counts, std::span<const int> starts,
                       std::span<double> out);

// ---- accumulation and index lookups ----

// llinkidindx(e) := global index of the first reach whose identifier is
// list(e), or 0 when no reach has it. identifiers: the own block of the reach
// table's identifiers. A process with identifiers that are not in the table
// notes their number once on its message stream; the accumulations leave
// those entries out.
void getlocalindx(int total, std::span<const int> identifiers, std::span<const int> list);

// Upstream reaches of the own reaches (reach m is upstream of own reach k when
// the downstream identifier of m is the identifier of k): the list holds, own
// reach by own reach, their global indices in increasing order; the table has
// l_nlinksl rows and (largest upstream count + 1) columns, row k holding the
// count (or -99 when none), then the positions from 1 in the list; -99
// elsewhere. Fills toind on every process.
void gettoind(std::span<const int> identifiers, std::span<const int> downstream,
              tavren::Array1<int> &upstream_list, int &upstream_count,
              tavren::Array2<int> &upstream_table);

// out(k) := the sum over all processes of their contributions (entry e of a
// process names reach llinkidindx(e)) to own reach k; 0 for a reach nobody
// names. Sums are added in rank order. Entries whose index is not a reach of
// the table are left out.
//   _mem forms: each process sends only its own list; v8: 8-byte sums rounded
//   once to 4 bytes, v4: 4-byte sums. Full-length forms send the whole list.
void updatelinkv8_mem(std::span<const double> contributions, std::span<float> out);
void updatelinkv4_mem(std::span<const float> contributions, std::span<float> out);
void updatelinkv8(std::span<const double> contributions, std::span<float> out);
void updatelinkv4(std::span<const float> contributions, std::span<float> out);

// Applies the (indices(i), values(i)) pairs, i = 1..n, of all processes to the
// reach-distributed target: the I/O process's pairs first, then rank 1's, ...;
// a pair whose value is the missing marker, or whose index lies outside
// 1..total, changes nothing. Nothing happens when total < 1.
void tonode2rsl(std::span<const int> indices, std::span<const int> values, int n, int total,
                int length, std::span<int> target, int missing);

// result := the reach identifiers of the table, in table order, that occur in
// id_list; result_count := their number.
void getfromind(std::span<const int> identifiers, std::span<const int> id_list,
                tavren::Array1<int> &result, int &result_count);

// grid holds global reach indices (<= 0: none). sdatarec(p+1) := this
// process's cells naming a reach of rank p's block; rdatarec(r+1) := rank r's
// count of cells naming reaches of its own block.
void mapgrid2reachini(std::span<const int> grid);

} // namespace module_mpp_ReachLS
