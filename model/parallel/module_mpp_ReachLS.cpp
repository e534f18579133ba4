// module_mpp_ReachLS: distribution of the reach list, accumulation into reaches
// owned by other processes, and the reach index lookups.
//
// Blocks are contiguous ranges of the reach table, so a block travels as one
// message. Identifier lookups use a sorted index of the whole table (stable in
// the global index), so a lookup gives the same first match, and an equal-key
// run the same increasing order, as a scan of the table would.
#include "model/parallel/module_mpp_ReachLS.hpp"

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "model/parallel/mpi_types.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_pairs.hpp"
#include "model/parallel/mpp_tags.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace module_mpp_ReachLS {

int numprocs = 0;
int gnlinksl = 0;
tavren::Array1<int> alinksl, linkls_s, linkls_e;
int l_nlinksl = 0, tmpnlinksl = 0;
int max_nlinksl = 0;
tavren::Array1<int> toind;
int llinklen = 0;
tavren::Array1<int> llinkidindx;
tavren::Array1<int> sdatarec, rdatarec;

void clear_state() {
    numprocs = 0;
    gnlinksl = 0;
    alinksl = {}, linkls_s = {}, linkls_e = {};
    l_nlinksl = 0, tmpnlinksl = 0;
    max_nlinksl = 0;
    toind = {};
    llinklen = 0;
    llinkidindx = {};
    sdatarec = {}, rdatarec = {};
}

namespace {

using module_cpl_land::hydro_comm_world;
using module_mpp_land::io_id;
using module_mpp_land::mpi_type;
using module_mpp_land::mpp_land_sync;
using module_mpp_land::mpp_status;
using module_mpp_land::my_id;

// Message tags (model/parallel/mpp_tags.hpp).
constexpr int tag_scatter = mpp_tags::reach_scatter;
constexpr int tag_gather = mpp_tags::reach_gather;
constexpr int tag_split = mpp_tags::reach_split;
constexpr int tag_split_back = mpp_tags::reach_split_back;
constexpr int tag_pack = mpp_tags::reach_pack;

// Marks a table cell or a count that holds nothing.
constexpr int no_upstream = -99;

int as_count(std::size_t n) {
    return static_cast<int>(n);
}
std::size_t as_size(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Every operation but the list split needs the partition. Every process calls
// reachls_ini at the same point, so every process takes this stop alike.
void require_partition(const char *who) {
    if (numprocs < 1 || !linkls_s.allocated())
        hydro_stop(std::string(who) +
                   ": the reach list has not been partitioned (reachls_ini has not run)");
}

void require_size(std::size_t have, std::size_t need, const char *who, const char *what) {
    if (have < need)
        hydro_stop(std::string(who) + ": " + what + " holds " + std::to_string(have) +
                   " elements, " + std::to_string(need) + " needed");
}

int block_first(int r) {
    return linkls_s(r + 1);
}
int block_length(int r) {
    return alinksl(r + 1);
}
// Reaches covered by all blocks together (the reach count of reachls_ini).
std::size_t partition_extent() {
    return as_size(linkls_e(numprocs));
}

// Scatter of blocks of w elements per reach from the I/O process's global.
template <class T>
void scatter_blocks(std::span<const T> global, std::span<T> local, std::size_t w, const char *who) {
    require_partition(who);
    if (my_id == io_id)
        require_size(global.size(), partition_extent() * w, who, "the global array");
    require_size(local.size(), as_size(block_length(my_id)) * w, who, "the local array");
    if (my_id == io_id) {
        for (int r = 0; r < numprocs; ++r) {
            const std::size_t n = as_size(block_length(r)) * w;
            if (n == 0)
                continue; // an empty block gets no message
            const auto block = global.subspan(as_size(block_first(r) - 1) * w, n);
            if (r == my_id)
                std::copy(block.begin(), block.end(), local.begin());
            else
                MPI_Send(block.data(), as_count(n), mpi_type<T>(), r, tag_scatter,
                         hydro_comm_world);
        }
    } else if (const std::size_t n = as_size(block_length(my_id)) * w; n > 0) {
        MPI_Recv(local.data(), as_count(n), mpi_type<T>(), io_id, tag_scatter, hydro_comm_world,
                 &mpp_status);
    }
    // Every process reaches this barrier: it ends the collective call.
    mpp_land_sync();
}

// Gather of blocks of w elements per reach into the I/O process's global; the
// caller has cleared global where the operation clears it.
template <class T>
void gather_blocks(std::span<const T> local, std::span<T> global, std::size_t w) {
    if (my_id == io_id) {
        for (int r = 0; r < numprocs; ++r) {
            const std::size_t n = as_size(block_length(r)) * w;
            if (n == 0)
                continue;
            const auto block = global.subspan(as_size(block_first(r) - 1) * w, n);
            if (r == my_id)
                std::copy_n(local.begin(), n, block.begin());
            else
                MPI_Recv(block.data(), as_count(n), mpi_type<T>(), r, tag_gather, hydro_comm_world,
                         &mpp_status);
        }
    } else if (const std::size_t n = as_size(block_length(my_id)) * w; n > 0) {
        MPI_Send(local.data(), as_count(n), mpi_type<T>(), io_id, tag_gather, hydro_comm_world);
    }
    mpp_land_sync();
}

template <class T>
void check_gather(std::span<const T> local, std::size_t global_size, std::size_t w,
                  const char *who) {
    require_partition(who);
    if (my_id == io_id)
        require_size(global_size, partition_extent() * w, who, "the global array");
    require_size(local.size(), as_size(block_length(my_id)) * w, who, "the local array");
}

// Gather with clearing, then the whole list from the I/O process to everyone
// (no barrier after the broadcast).
template <class T>
void gather_and_broadcast(std::span<const T> local, std::span<T> global, const char *who) {
    require_partition(who);
    require_size(global.size(), std::max(as_size(gnlinksl), partition_extent()), who,
                 "the global array");
    check_gather<T>(local, global.size(), 1, who);
    std::fill(global.begin(), global.end(), T{});
    gather_blocks<T>(local, global, 1);
    MPI_Bcast(global.data(), gnlinksl, mpi_type<T>(), io_id, hydro_comm_world);
}

// A work list of the whole table's values on every process: the own blocks
// gathered on the I/O process, a barrier, and a broadcast of total values.
std::vector<int> whole_table(std::span<const int> own, int total, const char *who) {
    require_partition(who);
    require_size(as_size(total), partition_extent(), who, "the reach count");
    require_size(own.size(), as_size(block_length(my_id)), who, "the own block");
    std::vector<int> work(as_size(total), 0);
    gather_blocks<int>(own, std::span<int>(work), 1);
    MPI_Bcast(work.data(), total, MPI_INT, io_id, hydro_comm_world);
    return work;
}

// (identifier, global index) of every reach, sorted by identifier and, within
// one identifier, by increasing index.
std::vector<std::pair<int, int>> sorted_index(const std::vector<int> &ids) {
    std::vector<std::pair<int, int>> idx(ids.size());
    for (std::size_t m = 0; m < ids.size(); ++m)
        idx[m] = {ids[m], static_cast<int>(m) + 1};
    std::sort(idx.begin(), idx.end());
    return idx;
}

// The run of reaches holding identifier id, in increasing global index.
std::pair<std::vector<std::pair<int, int>>::const_iterator,
          std::vector<std::pair<int, int>>::const_iterator>
matches(const std::vector<std::pair<int, int>> &idx, int id) {
    const auto lo = std::lower_bound(idx.begin(), idx.end(), std::pair<int, int>{id, 0});
    auto hi = lo;
    while (hi != idx.end() && hi->first == id)
        ++hi;
    return {lo, hi};
}

// Sum of the contributions of all processes into a whole list on the I/O
// process, then scattered into out by blocks. S: the type the sums are kept
// in; C: the contribution type.
template <class C, class S>
void accumulate_contributions(std::span<const C> contributions, std::span<float> out,
                              const char *who) {
    require_partition(who);
    require_size(contributions.size(), as_size(llinklen), who, "the contribution array");
    require_size(out.size(), as_size(block_length(my_id)), who, "the own block");
    // Entries with an index outside the table (an identifier that is not in
    // the reach table) have no place and are left out.
    const auto valid = [](int m) { return m >= 1 && m <= gnlinksl; };
    // The I/O process's own entries are stored, the other ranks' added on in
    // rank order.
    std::vector<S> sum(my_id == io_id ? as_size(gnlinksl) : 0, S{});
    module_mpp_land::gather_pairs_io<C>(std::span<const int>(llinkidindx.data(), as_size(llinklen)),
                                        contributions.first(as_size(llinklen)),
                                        mpp_tags::contrib_index, mpp_tags::contrib_value,
                                        [&](int r, int m, C value) {
                                            if (!valid(m))
                                                return;
                                            if (r == io_id)
                                                sum[as_size(m - 1)] = static_cast<S>(value);
                                            else
                                                sum[as_size(m - 1)] += static_cast<S>(value);
                                        });
    std::vector<float> result(sum.size());
    for (std::size_t m = 0; m < sum.size(); ++m)
        result[m] = static_cast<float>(sum[m]);
    scatter_blocks<float>(std::span<const float>(result), out, 1, who);
}

// Full-length form: every process sends a whole list holding its own values at
// their indices; the I/O process adds them in rank order onto its own list.
template <class C, class S>
void accumulate_whole_lists(std::span<const C> contributions, std::span<float> out,
                            const char *who) {
    require_partition(who);
    require_size(contributions.size(), as_size(llinklen), who, "the contribution array");
    require_size(out.size(), as_size(block_length(my_id)), who, "the own block");
    std::vector<S> own(as_size(gnlinksl), S{});
    for (int e = 1; e <= llinklen; ++e) {
        const int m = llinkidindx(e);
        if (m >= 1 && m <= gnlinksl)
            own[as_size(m - 1)] = static_cast<S>(contributions[as_size(e - 1)]);
    }
    std::vector<float> result;
    if (my_id == io_id) {
        std::vector<S> received(own.size());
        for (int r = 0; r < numprocs; ++r) {
            if (r == io_id)
                continue;
            MPI_Recv(received.data(), gnlinksl, mpi_type<S>(), r, mpp_tags::contrib_index,
                     hydro_comm_world, &mpp_status);
            for (std::size_t m = 0; m < own.size(); ++m)
                own[m] += received[m];
        }
        result.resize(own.size());
        for (std::size_t m = 0; m < own.size(); ++m)
            result[m] = static_cast<float>(own[m]);
    } else {
        MPI_Send(own.data(), gnlinksl, mpi_type<S>(), io_id, mpp_tags::contrib_index,
                 hydro_comm_world);
    }
    scatter_blocks<float>(std::span<const float>(result), out, 1, who);
}

// Counts of the list split of n entries: ranks 0..rem-1 take one more. The
// process count is the one the partition was built with, or, before the
// partition exists, that of the communicator.
int split_procs() {
    if (numprocs > 0)
        return numprocs;
    int np = 1;
    MPI_Comm_size(hydro_comm_world, &np);
    return np;
}
int split_count(int n, int np, int r) {
    const int base = n / np, rem = n % np;
    return r < rem ? base + 1 : base;
}

template <class T>
void deal_out(std::span<const T> values, int n, std::span<const int> destination,
              std::span<const int> counts, std::span<const int> starts, std::span<T> out,
              const char *who) {
    const int np = split_procs();
    require_size(counts.size(), as_size(np), who, "the count array");
    require_size(starts.size(), as_size(np), who, "the start array");
    // Position (from 0) of rank r's i-th entry in the packed list; a position
    // outside the list means counts and starts do not describe destination.
    std::vector<T> packed;
    const auto position = [&](int r, int i) {
        const long long at = static_cast<long long>(starts[as_size(r)]) - 1 + i;
        if (at < 0 || at >= static_cast<long long>(packed.size()))
            hydro_stop(std::string(who) + ": an entry for rank " + std::to_string(r) +
                       " falls outside the packed list of " + std::to_string(packed.size()) +
                       " entries");
        return static_cast<std::size_t>(at);
    };
    if (my_id == io_id) {
        require_size(values.size(), as_size(n), who, "the value array");
        require_size(destination.size(), as_size(n), who, "the destination array");
        packed.assign(as_size(n), T{});
        std::vector<int> fill(as_size(np), 0);
        for (std::size_t k = 0; k < as_size(n); ++k) {
            const int p = destination[k];
            if (p <= 0)
                continue;
            if (p > np)
                hydro_stop(std::string(who) + ": entry " + std::to_string(k + 1) + " names rank " +
                           std::to_string(p - 1) + " of " + std::to_string(np) + " processes");
            const int r = p - 1;
            packed[position(r, fill[as_size(r)])] = values[k];
            ++fill[as_size(r)];
        }
    }
    mpp_land_sync();
    if (my_id == io_id) {
        for (int r = 0; r < np; ++r) {
            const int count = counts[as_size(r)];
            if (count <= 0)
                continue;
            const std::size_t first = position(r, 0);
            position(r, count - 1);
            if (r == io_id) {
                // As many entries as out holds, never beyond the packed list.
                const std::size_t m = std::min(out.size(), packed.size() - first);
                std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(first), m, out.begin());
            } else {
                MPI_Send(packed.data() + first, count, mpi_type<T>(), r, tag_pack,
                         hydro_comm_world);
            }
        }
    } else if (const int count = counts[as_size(my_id)]; count > 0) {
        require_size(out.size(), as_size(count), who, "the output array");
        MPI_Recv(out.data(), count, mpi_type<T>(), io_id, tag_pack, hydro_comm_world, &mpp_status);
    }
}

} // namespace

// ------------------------------------------------------------------ partition

void reachls_ini(int total, int &length, int &first, int &last) {
    MPI_Comm_rank(hydro_comm_world, &my_id);
    MPI_Comm_size(hydro_comm_world, &numprocs);
    alinksl.allocate(numprocs);
    linkls_s.allocate(numprocs);
    linkls_e.allocate(numprocs);
    toind.allocate(numprocs);
    toind.fill(-1);

    // The remaining reaches go one each to ranks 1..rem, never to rank 0.
    const int n = std::max(total, 0);
    const int base = n / numprocs, rem = n % numprocs;
    alinksl(1) = base;
    linkls_s(1) = 1;
    linkls_e(1) = base;
    for (int r = 1; r < numprocs; ++r) {
        alinksl(r + 1) = r <= rem ? base + 1 : base;
        linkls_s(r + 1) = linkls_e(r) + 1;
        linkls_e(r + 1) = linkls_e(r) + alinksl(r + 1);
    }

    length = alinksl(my_id + 1);
    first = linkls_s(my_id + 1);
    last = linkls_e(my_id + 1);
    l_nlinksl = length;
    tmpnlinksl = length;
    max_nlinksl = length;
    module_mpp_land::mpp_land_max_int1(max_nlinksl);
    gnlinksl = total;
}

// ------------------------------------------------------------------- scatters

void reachls_decompreal(std::span<const float> global, std::span<float> local) {
    scatter_blocks<float>(global, local, 1, "reachls_decompreal");
}

void reachls_decompint(std::span<const int> global, std::span<int> local) {
    scatter_blocks<int>(global, local, 1, "reachls_decompint");
}

void reachls_decompreal8(std::span<const double> global, std::span<double> local) {
    scatter_blocks<double>(global, local, 1, "reachls_decompreal8");
}

void reachls_decompchar(const std::vector<std::string> &global, std::vector<std::string> &local,
                        int len) {
    const char *who = "reachls_decompchar";
    require_partition(who);
    const std::size_t w = as_size(len);
    const std::size_t own = as_size(block_length(my_id));
    require_size(local.size(), own, who, "the local array");
    std::vector<char> packed;
    if (my_id == io_id) {
        require_size(global.size(), partition_extent(), who, "the global array");
        packed.reserve(partition_extent() * w);
        for (std::size_t m = 0; m < partition_extent(); ++m) {
            const std::string s = tavren::fit_text(global[m], w);
            packed.insert(packed.end(), s.begin(), s.end());
        }
    }
    std::vector<char> block(own * w);
    scatter_blocks<char>(std::span<const char>(packed), std::span<char>(block), w, who);
    for (std::size_t k = 0; k < own; ++k)
        local[k].assign(block.data() + k * w, w);
}

// -------------------------------------------------------------------- gathers

void reachls_wreal(std::span<const float> local, std::span<float> global) {
    check_gather<float>(local, global.size(), 1, "reachls_wreal");
    std::fill(global.begin(), global.end(), 0.0f);
    gather_blocks<float>(local, global, 1);
}

void reachls_wint(std::span<const int> local, std::span<int> global) {
    check_gather<int>(local, global.size(), 1, "reachls_wint");
    std::fill(global.begin(), global.end(), 0);
    gather_blocks<int>(local, global, 1);
}

void reachls_wreal8(std::span<const double> local, std::span<double> global) {
    check_gather<double>(local, global.size(), 1, "reachls_wreal8");
    std::fill(global.begin(), global.end(), 0.0);
    gather_blocks<double>(local, global, 1);
}

void reachls_wchar(const std::vector<std::string> &local, std::vector<std::string> &global,
                   int len) {
    const char *who = "reachls_wchar";
    require_partition(who);
    const std::size_t w = as_size(len);
    const std::size_t own = as_size(block_length(my_id));
    require_size(local.size(), own, who, "the local array");
    if (my_id == io_id)
        require_size(global.size(), partition_extent(), who, "the global array");
    std::vector<char> mine;
    mine.reserve(own * w);
    for (std::size_t k = 0; k < own; ++k) {
        const std::string s = tavren::fit_text(local[k], w);
        mine.insert(mine.end(), s.begin(), s.end());
    }
    // The I/O process gathers into a packed whole list; outside the blocks the
    // global strings stay as they were.
    std::vector<char> packed(my_id == io_id ? partition_extent() * w : 0);
    gather_blocks<char>(std::span<const char>(mine), std::span<char>(packed), w);
    if (my_id == io_id)
        for (int r = 0; r < numprocs; ++r)
            for (int k = 0; k < block_length(r); ++k) {
                const std::size_t m = as_size(block_first(r) - 1 + k);
                global[m].assign(packed.data() + m * w, w);
            }
}

void reachls_wreal2(std::span<const float> local, std::span<float> global, int lnsize, int gnsize) {
    (void)lnsize;
    const char *who = "reachls_wreal2";
    require_size(global.size(), as_size(gnsize), who, "the global array");
    check_gather<float>(local, std::min(global.size(), as_size(gnsize)), 1, who);
    std::fill_n(global.begin(), as_size(gnsize), 0.0f);
    gather_blocks<float>(local, global, 1);
}

void reachls_wint2(std::span<const int> local, std::span<int> global, int lnsize, int gnsize) {
    (void)lnsize;
    const char *who = "reachls_wint2";
    require_size(global.size(), as_size(gnsize), who, "the global array");
    check_gather<int>(local, std::min(global.size(), as_size(gnsize)), 1, who);
    std::fill_n(global.begin(), as_size(gnsize), 0);
    gather_blocks<int>(local, global, 1);
}

// ---------------------------------------------------- whole list everywhere

void gbcastreal(std::span<const float> local, std::span<float> global) {
    gather_and_broadcast<float>(local, global, "gbcastreal");
}

void gbcastint(std::span<const int> local, std::span<int> global) {
    gather_and_broadcast<int>(local, global, "gbcastint");
}

namespace {
void check_fetch(std::span<const int> index, int n, std::span<const float> out, const char *who) {
    require_size(index.size(), as_size(n), who, "the index array");
    require_size(out.size(), as_size(n), who, "the output array");
    for (std::size_t k = 0; k < as_size(n); ++k)
        if (index[k] < 1 || index[k] > gnlinksl)
            hydro_stop(std::string(who) + ": index " + std::to_string(index[k]) +
                       " outside the reach list of " + std::to_string(gnlinksl) + " reaches");
}
} // namespace

void gbcastreal2(std::span<const int> index, int n, std::span<const float> local, int lnsize,
                 std::span<float> out) {
    (void)lnsize;
    const char *who = "gbcastreal2";
    require_partition(who);
    check_fetch(index, n, out, who);
    std::vector<float> work(std::max(as_size(gnlinksl), partition_extent()), 0.0f);
    check_gather<float>(local, work.size(), 1, who);
    std::fill(out.begin(), out.end(), 0.0f);
    gather_blocks<float>(local, std::span<float>(work), 1);
    MPI_Bcast(work.data(), gnlinksl, MPI_FLOAT, io_id, hydro_comm_world);
    for (std::size_t k = 0; k < as_size(n); ++k)
        out[k] = work[as_size(index[k] - 1)];
}

void gbcastreal2_old(std::span<const int> index, int n, std::span<const float> local, int lnsize,
                     std::span<float> out) {
    (void)lnsize;
    const char *who = "gbcastreal2_old";
    require_partition(who);
    check_fetch(index, n, out, who);
    require_size(local.size(), as_size(block_length(my_id)), who, "the local array");
    std::fill(out.begin(), out.end(), 0.0f);
    std::vector<float> work(as_size(max_nlinksl));
    for (int r = 0; r < numprocs; ++r) {
        const int s = linkls_s(r + 1), e = linkls_e(r + 1);
        if (e <= 0)
            continue;
        const int m = e - s + 1;
        if (my_id == r)
            std::copy_n(local.begin(), as_size(m), work.begin());
        MPI_Bcast(work.data(), m, MPI_FLOAT, r, hydro_comm_world);
        // Rank r's element j is global reach s + j - 1.
        for (std::size_t k = 0; k < as_size(n); ++k)
            if (index[k] >= s && index[k] <= e)
                out[k] = work[as_size(index[k] - s)];
    }
}

// ----------------------------------------------------------------- list split

void com_decomp1dint(std::span<const int> list, int n, tavren::Array1<int> &part,
                     int &part_length) {
    const char *who = "com_decomp1dint";
    const int np = split_procs();
    if (my_id == io_id) {
        require_size(list.size(), as_size(n), who, "the list");
        int offset = 0;
        for (int r = 0; r < np; ++r) {
            const int cnt = split_count(n, np, r);
            if (r == my_id) {
                if (cnt >= 1) {
                    part.allocate(cnt);
                    std::copy_n(list.begin() + offset, cnt, part.begin());
                    part_length = cnt;
                } else {
                    part_length = 0;
                }
            } else if (cnt > 0) {
                MPI_Send(list.data() + offset, cnt, MPI_INT, r, tag_split, hydro_comm_world);
            }
            offset += std::max(cnt, 0);
        }
    } else {
        part_length = split_count(n, np, my_id);
        if (part_length > 0) {
            part.allocate(part_length);
            MPI_Recv(part.data(), part_length, MPI_INT, io_id, tag_split, hydro_comm_world,
                     &mpp_status);
        }
    }
    mpp_land_sync();
}

void com_write1dint(std::span<const int> part, int &part_length, std::span<int> list, int n) {
    const char *who = "com_write1dint";
    const int np = split_procs();
    if (my_id == io_id) {
        require_size(list.size(), as_size(n), who, "the list");
        int offset = 0;
        for (int r = 0; r < np; ++r) {
            const int cnt = std::max(split_count(n, np, r), 0);
            if (r == my_id) {
                require_size(part.size(), as_size(cnt), who, "the part");
                std::copy_n(part.begin(), cnt, list.begin() + offset);
            } else if (cnt > 0) {
                MPI_Recv(list.data() + offset, cnt, MPI_INT, r, tag_split_back, hydro_comm_world,
                         &mpp_status);
            }
            offset += cnt;
        }
    } else {
        part_length = split_count(n, np, my_id);
        if (part_length > 0) {
            require_size(part.size(), as_size(part_length), who, "the part");
            MPI_Send(part.data(), part_length, MPI_INT, io_id, tag_split_back, hydro_comm_world);
        }
    }
    mpp_land_sync();
}

// ------------------------------------------------------ dealing out by rank

void pack_decomp_int(std::span<const int> values, int n, std::span<const int> destination,
                     std::span<const int> counts, std::span<const int> starts, std::span<int> out) {
    deal_out<int>(values, n, destination, counts, starts, out, "pack_decomp_int");
}

void pack_decomp_real8(std::span<const double> values, int n, std::span<const int> destination,
                       std::span<const int> counts, std::span<const int> starts,
                       std::span<double> out) {
    deal_out<double>(values, n, destination, counts, starts, out, "pack_decomp_real8");
}

// ------------------------------------------------------------ index lookups

void getlocalindx(int total, std::span<const int> identifiers, std::span<const int> list) {
    const char *who = "getlocalindx";
    require_partition(who);
    llinklen = as_count(list.size());
    llinkidindx.allocate(llinklen);
    gnlinksl = total;

    // Every process now holds the identifiers of the whole reach table.
    const auto work = whole_table(identifiers, total, who);
    mpp_land_sync();

    // The first reach holding the identifier, as a scan of the table finds it.
    const auto idx = sorted_index(work);
    int unmatched = 0;
    for (int e = 1; e <= llinklen; ++e) {
        const auto [lo, hi] = matches(idx, list[as_size(e - 1)]);
        if (lo != hi)
            llinkidindx(e) = lo->second;
        else
            ++unmatched;
    }
    if (unmatched > 0)
        tavren::msg_line("getlocalindx: " + std::to_string(unmatched) + " of " +
                         std::to_string(llinklen) +
                         " reach identifiers of the contribution list are not in the reach "
                         "table; their contributions are left out");
    mpp_land_sync();
}

void gettoind(std::span<const int> identifiers, std::span<const int> downstream,
              tavren::Array1<int> &upstream_list, int &upstream_count,
              tavren::Array2<int> &upstream_table) {
    const char *who = "gettoind";
    require_partition(who);
    require_size(identifiers.size(), as_size(l_nlinksl), who, "the own identifiers");
    // Downstream identifiers of the whole table on every process.
    const auto work = whole_table(downstream, gnlinksl, who);

    // Reaches by downstream identifier: the run of one identifier lists the
    // reaches flowing into it in increasing global index.
    const auto idx = sorted_index(work);
    int n = 0, c = 0;
    for (int k = 1; k <= l_nlinksl; ++k) {
        const auto [lo, hi] = matches(idx, identifiers[as_size(k - 1)]);
        const int ck = static_cast<int>(hi - lo);
        n += ck;
        c = std::max(c, ck);
    }

    upstream_list.allocate(n);
    upstream_table.allocate(l_nlinksl, c + 1);
    upstream_table.fill(no_upstream);
    upstream_count = n;
    int p = 0;
    for (int k = 1; k <= l_nlinksl; ++k) {
        const auto [lo, hi] = matches(idx, identifiers[as_size(k - 1)]);
        int j = 0;
        for (auto it = lo; it != hi; ++it) {
            ++p;
            ++j;
            upstream_table(k, j + 1) = p;
            upstream_table(k, 1) = j;
            upstream_list(p) = it->second;
        }
    }

    toind(my_id + 1) = n;
    for (int r = 0; r < numprocs; ++r)
        MPI_Bcast(&toind(r + 1), 1, MPI_INT, r, hydro_comm_world);
}

// --------------------------------------------------------------- accumulation

void updatelinkv8_mem(std::span<const double> contributions, std::span<float> out) {
    accumulate_contributions<double, double>(contributions, out, "updatelinkv8_mem");
}

void updatelinkv4_mem(std::span<const float> contributions, std::span<float> out) {
    accumulate_contributions<float, float>(contributions, out, "updatelinkv4_mem");
}

void updatelinkv8(std::span<const double> contributions, std::span<float> out) {
    accumulate_whole_lists<double, double>(contributions, out, "updatelinkv8");
}

void updatelinkv4(std::span<const float> contributions, std::span<float> out) {
    accumulate_whole_lists<float, float>(contributions, out, "updatelinkv4");
}

void tonode2rsl(std::span<const int> indices, std::span<const int> values, int n, int total,
                int length, std::span<int> target, int missing) {
    (void)length;
    if (total < 1)
        return;
    const char *who = "tonode2rsl";
    require_partition(who);
    require_size(indices.size(), as_size(n), who, "the index array");
    require_size(values.size(), as_size(n), who, "the value array");
    std::vector<int> whole(my_id == io_id ? std::max(as_size(total), partition_extent()) : 1, 0);
    reachls_wint(target, whole);

    // A pair naming no reach of the table has no place and changes nothing.
    const auto apply = [&](int i, int v) {
        if (v != missing && i >= 1 && i <= total)
            whole[as_size(i - 1)] = v;
    };
    module_mpp_land::gather_pairs_io<int>(indices.first(as_size(n)), values.first(as_size(n)),
                                          mpp_tags::pair_index, mpp_tags::pair_value,
                                          [&](int, int i, int v) { apply(i, v); });
    reachls_decompint(whole, target);
}

void getfromind(std::span<const int> identifiers, std::span<const int> id_list,
                tavren::Array1<int> &result, int &result_count) {
    const auto work = whole_table(identifiers, gnlinksl, "getfromind");
    std::vector<int> wanted(id_list.begin(), id_list.end());
    std::sort(wanted.begin(), wanted.end());
    const auto in_list = [&](int id) {
        return std::binary_search(wanted.begin(), wanted.end(), id);
    };
    result_count =
        as_count(static_cast<std::size_t>(std::count_if(work.begin(), work.end(), in_list)));
    result.allocate(result_count);
    int k = 0;
    for (const int id : work)
        if (in_list(id))
            result(++k) = id;
}

void mapgrid2reachini(std::span<const int> grid) {
    require_partition("mapgrid2reachini");
    sdatarec.allocate(numprocs);
    rdatarec.allocate(numprocs);
    // The owner of reach v is the first rank whose block ends at or after v:
    // an empty block ends where the block before it ends, so it is never that
    // rank.
    for (const int v : grid) {
        if (v <= 0)
            continue;
        const int *first = linkls_e.data();
        const int *end = first + numprocs;
        const int *owner = std::lower_bound(first, end, v);
        if (owner == end)
            continue;
        const int p = static_cast<int>(owner - first);
        if (linkls_s(p + 1) <= v)
            ++sdatarec(p + 1);
    }
    std::vector<int> work(as_size(numprocs));
    for (int r = 0; r < numprocs; ++r) {
        if (my_id == r)
            std::copy(sdatarec.begin(), sdatarec.end(), work.begin());
        MPI_Bcast(work.data(), numprocs, MPI_INT, r, hydro_comm_world);
        rdatarec(r + 1) = work[as_size(r)];
    }
}

} // namespace module_mpp_ReachLS
