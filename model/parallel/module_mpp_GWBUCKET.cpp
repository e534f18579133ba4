// module_mpp_GWBUCKET: bucket counts, gathers, distribution and sums of the
// groundwater buckets.
#include "model/parallel/module_mpp_GWBUCKET.hpp"

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "model/parallel/mpi_types.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_pairs.hpp"
#include "model/parallel/mpp_tags.hpp"
#include "support/hydro_stop.hpp"

namespace module_mpp_GWBUCKET {

// On the I/O process, element r + 1 holds the bucket count of rank r once collectSizeInd has run.
// On the other processes the elements keep the zeros set by gwbucket_ini.
tavren::Array1<int> sizeInd;
// Largest count collected since the last gwbucket_ini or clear_state, raised on the I/O process
// only.
int maxSizeInd = 0;
// Equals initialised once gwbucket_ini has run; write_io stops the run on any other value.
int gw_ini = 0;

// After this, write_io refuses to work until gwbucket_ini runs again, directly or through
// collectSizeInd.
void clear_state() {
    sizeInd = {};
    maxSizeInd = 0;
    gw_ini = 0;
}

namespace {

using module_cpl_land::hydro_comm_world;
using module_mpp_land::io_id;
using module_mpp_land::mpi_type;
using module_mpp_land::mpp_status;
using module_mpp_land::my_id;

constexpr int initialised = 99;

constexpr int tag_count = mpp_tags::bucket_count;

// A negative count becomes 0 instead of wrapping round to a huge unsigned size.
std::size_t as_size(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Only a span that is too short stops the run. A longer one passes, and callers trim it with
// first(); a need of zero or less passes with an empty span.
void require_size(std::size_t have, int need, const char *who, const char *what) {
    if (have < as_size(need))
        hydro_stop(std::string(who) + ": " + what + " holds " + std::to_string(have) +
                   " elements, " + std::to_string(need) + " needed");
}

// Every global index of the list must name an element of an array of ng.
void require_indices(std::span<const int> idx, std::size_t ng, const char *who) {
    for (const int i : idx)
        if (i < 1 || as_size(i) > ng)
            hydro_stop(std::string(who) + ": bucket index " + std::to_string(i) +
                       " outside the global list of " + std::to_string(ng) + " buckets");
}

// Puts the values of all processes into the global array g of the I/O process. Only the first n
// entries of v and idx take part, and idx[k] is the global bucket, counted from 1, that v[k]
// belongs to.
template <class T>
void write_io(int n, std::span<const T> v, std::span<const int> idx, std::span<T> g,
              const char *who) {
    // Every process reaches this test alike: the stop ends the whole run, not
    // only the process that found it.
    if (gw_ini != initialised)
        hydro_stop("FATAL ERROR: mpp_GWBUCKET not initialized.");
    require_size(v.size(), n, who, "the value list");
    require_size(idx.size(), n, who, "the index list");
    const auto own_v = v.first(as_size(n));
    const auto own_idx = idx.first(as_size(n));
    // Zeroing g first means a bucket that no process lists ends as 0, not as a leftover from an
    // earlier gather.
    if (my_id == io_id) {
        require_indices(own_idx, g.size(), who);
        std::fill(g.begin(), g.end(), T{});
    }
    // Rank by rank, entry by entry: the last value written for a bucket
    // stands. An index of another rank outside g is kept aside and stops the
    // run once every message has been taken in.
    bool outside = false;
    int first_outside = 0;
    module_mpp_land::gather_pairs_io<T>(own_idx, std::span<const T>(own_v),
                                        mpp_tags::bucket_indices, mpp_tags::bucket_values,
                                        [&](int, int i, T value) {
                                            if (i < 1 || as_size(i) > g.size()) {
                                                if (!outside)
                                                    first_outside = i;
                                                outside = true;
                                                return;
                                            }
                                            g[as_size(i - 1)] = value;
                                        });
    // The index kept aside is known to be out of range, so this call stops the run with the same
    // message as a bad index of the I/O process itself.
    if (outside)
        require_indices(std::span<const int>(&first_outside, 1), g.size(), who);
}

} // namespace

// A repeated call discards the counts and the maximum collected so far.
void gwbucket_ini() {
    sizeInd.allocate(module_mpp_land::numprocs);
    sizeInd.fill(0);
    gw_ini = initialised;
    maxSizeInd = 0;
}

// Collective: each process passes its own bucket count. With counts 3, 0 and 5 on ranks 0 to 2,
// the I/O process ends with sizeInd = 3, 0, 5 and, from a fresh start, maxSizeInd = 5.
void collectSizeInd(int n) {
    module_mpp_land::mpp_land_sync();
    if (gw_ini != initialised)
        gwbucket_ini();
    if (my_id != io_id) {
        MPI_Send(&n, 1, MPI_INT, io_id, tag_count, hydro_comm_world);
        return;
    }
    for (int r = 0; r < module_mpp_land::numprocs; ++r) {
        // The I/O process takes its own count straight from n, since it sends itself no message.
        int count = n;
        if (r != io_id)
            MPI_Recv(&count, 1, MPI_INT, r, tag_count, hydro_comm_world, &mpp_status);
        sizeInd(r + 1) = count;
        maxSizeInd = std::max(maxSizeInd, count); // never lowered
    }
}

void gw_write_io_real(int n, std::span<const float> v, std::span<const int> idx,
                      std::span<float> g) {
    write_io<float>(n, v, idx, g, "gw_write_io_real");
}

void gw_write_io_int(int n, std::span<const int> v, std::span<const int> idx, std::span<int> g) {
    write_io<int>(n, v, idx, g, "gw_write_io_int");
}

void gw_write_io_real8(int n, std::span<const double> v, std::span<const int> idx,
                       std::span<double> g) {
    write_io<double>(n, v, idx, g, "gw_write_io_real8");
}

namespace {

// Hands each process the values of its own buckets by broadcasting the whole global array and
// picking from it. With g = 10, 20, 30, 40 and idx = 4, 2 the process gets l = 40, 20.
template <class T>
void decompose(int ng, int nl, std::span<const int> idx, std::span<const T> g, std::span<T> l,
               const char *who) {
    require_size(l.size(), nl, who, "the local list");
    require_size(idx.size(), nl, who, "the index list");
    const auto own_idx = idx.first(as_size(nl));
    require_indices(own_idx, as_size(ng), who);
    // Clears all of l, so elements beyond nl end as 0.
    std::fill(l.begin(), l.end(), T{});
    std::vector<T> buffer(as_size(ng), T{});
    // g is read on the I/O process alone; its length does not matter elsewhere.
    if (my_id == io_id) {
        require_size(g.size(), ng, who, "the global array");
        std::copy_n(g.begin(), buffer.size(), buffer.begin());
    }
    // Every process takes part, with or without buckets of its own.
    if constexpr (std::is_same_v<T, double>)
        module_mpp_land::mpp_land_bcast_rd(ng, buffer);
    else
        module_mpp_land::mpp_land_bcast_real(ng, buffer);
    for (std::size_t k = 0; k < own_idx.size(); ++k)
        l[k] = buffer[as_size(own_idx[k] - 1)];
}

} // namespace

void gw_decompose_real(int ng, int nl, std::span<const int> idx, std::span<const float> g,
                       std::span<float> l) {
    decompose<float>(ng, nl, idx, g, l, "gw_decompose_real");
}

void gw_decompose_real8(int ng, int nl, std::span<const int> idx, std::span<const double> g,
                        std::span<double> l) {
    decompose<double>(ng, nl, idx, g, l, "gw_decompose_real8");
}

// Replaces each value by the total of its bucket over the processes, in place. If two processes
// hold bucket 2 with 1.5 and 2.0, both end with 3.5. Collective, so a process without buckets must
// call it too, with nl = 0 and the same ng.
void gw_sum_real(std::span<double> v, int nl, int ng, std::span<const int> idx) {
    const char *who = "gw_sum_real";
    require_size(v.size(), nl, who, "the value list");
    require_size(idx.size(), nl, who, "the index list");
    const auto own_idx = idx.first(as_size(nl));
    require_indices(own_idx, as_size(ng), who);
    // Buckets this process does not hold stay 0 and add nothing to the sum.
    std::vector<double> buffer(as_size(ng), 0.0);
    for (std::size_t k = 0; k < own_idx.size(); ++k)
        buffer[as_size(own_idx[k] - 1)] = v[k];
    module_mpp_land::sum_real8(buffer, ng);
    for (std::size_t k = 0; k < own_idx.size(); ++k)
        v[k] = buffer[as_size(own_idx[k] - 1)];
}

} // namespace module_mpp_GWBUCKET
