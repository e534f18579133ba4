// Broadcasts, reductions and the point-to-point copies of module_mpp_land.
//
// Element types go as the C types of the same size: integers and logicals as
// MPI_INT, 4-byte reals as MPI_FLOAT, 8-byte reals as MPI_DOUBLE, text as
// MPI_CHAR. A collective here never branches on a value that can differ
// between processes, except on my_id itself.

#include "model/parallel/mpi_types.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_tags.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "support/hydro_stop.hpp"
#include "support/text.hpp"

namespace module_mpp_land {
namespace {

using module_cpl_land::hydro_comm_world;

// Message tags (model/parallel/mpp_tags.hpp).
constexpr int tag_max = mpp_tags::max;
constexpr int tag_same = mpp_tags::same;
// The element-wise sums and combine_int1d share this tag. Their receives name the source rank, and
// MPI keeps messages from one sender in order, so calls made in the same order by all processes
// cannot be mixed up.
constexpr int tag_sum = mpp_tags::sum;
constexpr int tag_collect = mpp_tags::collect;
constexpr int tag_mem_count = mpp_tags::mem_count;
constexpr int tag_mem_list = mpp_tags::mem_list;
constexpr int tag_gather_bounds = mpp_tags::gather_bounds;
constexpr int tag_gather_values = mpp_tags::gather_values;
constexpr int tag_scalar = mpp_tags::scalar;

// Value of an agreement that failed.
constexpr int disagreement = -99;

// MPI takes its counts as int, so the sizes passed through here must fit in one; the cast itself
// does not check that.
int as_count(std::size_t n) {
    return static_cast<int>(n);
}

// The first n elements of a; a caller that passes a count larger than its
// array is stopped rather than letting MPI read or write past the array.
// A count below 1 means no elements.
template <class T> std::span<T> leading(std::span<T> a, int n, const char *who) {
    // The sign is tested before the cast, because -1 converted straight to size_t would become a
    // huge count and stop the run instead of meaning no elements.
    const std::size_t m = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (m > a.size())
        hydro_stop(std::string(who) + ": count " + std::to_string(n) + " exceeds the array of " +
                   std::to_string(a.size()) + " elements");
    return a.first(m);
}

// All processes must pass the same length and the same root. The root's elements are read,
// everyone else's are overwritten. An empty span still goes through both the broadcast and the
// barrier, so the call stays collective.
template <class T> void bcast_then_sync(std::span<T> a, int root) {
    MPI_Bcast(a.data(), as_count(a.size()), mpi_type<T>(), root, hydro_comm_world);
    // Every process reaches this barrier: it is part of the collective call.
    mpp_land_sync();
}

// Gather-combine-broadcast: every other process sends its values to the I/O
// process, which receives rank by rank in increasing order and folds each
// message into its own values with combine(running, received); the result is
// broadcast and all meet at a barrier.
template <class T, class Combine> void reduce_through_io(std::span<T> a, int tag, Combine combine) {
    const int n = as_count(a.size());
    if (my_id == io_id) {
        // One buffer serves all ranks: a message is folded in before the next receive overwrites
        // it.
        std::vector<T> received(a.size());
        for (int r = 0; r < numprocs; ++r) {
            // The I/O process's values are already the starting value in a, and a receive from
            // itself would wait for a message that nobody sends.
            if (r == io_id)
                continue;
            MPI_Recv(received.data(), n, mpi_type<T>(), r, tag, hydro_comm_world, &mpp_status);
            combine(a, std::span<const T>(received));
        }
    } else {
        MPI_Send(a.data(), n, mpi_type<T>(), io_id, tag, hydro_comm_world);
    }
    // Until this point the other processes still hold their own input; the broadcast replaces it
    // with the combined values.
    bcast_then_sync(a, io_id);
}

// The length of sum drives the loop, so x must have at least as many elements.
template <class T> void add_into(std::span<T> sum, std::span<const T> x) {
    for (std::size_t k = 0; k < sum.size(); ++k)
        sum[k] += x[k];
}

// Exactly the first n characters change. With n = 4, "ab" is padded to four characters before the
// broadcast, while "abcdef" keeps its "ef" behind the four received ones.
void bcast_text(std::string &s, int n, int root) {
    const std::size_t m = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (s.size() < m)
        s.resize(m, ' ');
    bcast_then_sync(std::span<char>(s.data(), m), root);
}

// The strings travel as one packed message instead of one broadcast per string. The number of
// strings and len must be the same on all processes, as together they give the message length.
void bcast_texts(std::vector<std::string> &a, int len, int root) {
    const std::size_t l = len > 0 ? static_cast<std::size_t>(len) : 0;
    std::string packed;
    packed.reserve(a.size() * l);
    for (auto &s : a) {
        // Fitting to a fixed width is what lets the text be cut apart again without sending
        // lengths: with len = 4, the string at k = 2 occupies characters 8 to 11 of packed.
        s = tavren::fit_text(s, l);
        packed += s;
    }
    bcast_then_sync(std::span<char>(packed.data(), packed.size()), root);
    for (std::size_t k = 0; k < a.size(); ++k)
        a[k] = packed.substr(k * l, l);
}

// The data must be contiguous with the first index running fastest, so column c starts at element
// c * column. Processes must agree on both sizes: a different number of columns would mean a
// different number of broadcasts.
template <class T> void bcast_columns(T *data, std::size_t column, std::size_t columns) {
    for (std::size_t c = 0; c < columns; ++c)
        MPI_Bcast(data + c * column, as_count(column), mpi_type<T>(), io_id, hydro_comm_world);
    mpp_land_sync();
}

} // namespace

// ---------------------------------------------------------------- broadcasts

void mpp_land_bcast_int1(int &v) {
    bcast_then_sync(std::span<int>(&v, 1), io_id);
}
// The root is not itself communicated, so all processes must already pass the same one.
void mpp_land_bcast_int1_root(int &v, int root) {
    bcast_then_sync(std::span<int>(&v, 1), root);
}
void mpp_land_bcast_log1(int &v) {
    bcast_then_sync(std::span<int>(&v, 1), io_id);
}
void mpp_land_bcast_logical(int &v) {
    bcast_then_sync(std::span<int>(&v, 1), io_id);
}
void mpp_land_bcast_logical_root(int &v, int root) {
    bcast_then_sync(std::span<int>(&v, 1), root);
}
void mpp_land_bcast_real1(float &v) {
    bcast_then_sync(std::span<float>(&v, 1), io_id);
}

void mpp_land_bcast_int(int n, std::span<int> a) {
    bcast_then_sync(leading(a, n, "mpp_land_bcast_int"), io_id);
}
void mpp_land_bcast_real(int n, std::span<float> a) {
    bcast_then_sync(leading(a, n, "mpp_land_bcast_real"), io_id);
}
// There is no separate count to check here: the span's own length is the message length and has to
// match on all processes.
void mpp_land_bcast_real_1d(std::span<float> a) {
    bcast_then_sync(a, io_id);
}
void mpp_land_bcast_real_1d_root(std::span<float> a, int root) {
    bcast_then_sync(a, root);
}
void mpp_land_bcast_int1d(std::span<int> a) {
    bcast_then_sync(a, io_id);
}
void mpp_land_bcast_int1d_root(std::span<int> a, int root) {
    bcast_then_sync(a, root);
}

void mpp_land_bcast_int2d(tavren::Array2<int> &a) {
    bcast_columns(a.data(), static_cast<std::size_t>(a.extent(1)),
                  static_cast<std::size_t>(a.extent(2)));
}
void mpp_land_bcast_real2(tavren::Array2<float> &a) {
    bcast_columns(a.data(), static_cast<std::size_t>(a.extent(1)),
                  static_cast<std::size_t>(a.extent(2)));
}
// The two outer indices are flattened into one run of columns: a 2 x 3 x 4 array goes out as 12
// broadcasts of 2 values.
void mpp_land_bcast_real3d(tavren::Array3<float> &a) {
    // Columns in storage order: second index inner, third index outer.
    bcast_columns(a.data(), static_cast<std::size_t>(a.extent(1)),
                  static_cast<std::size_t>(a.extent(2)) * static_cast<std::size_t>(a.extent(3)));
}

void mpp_land_bcast_real8_1d(std::span<double> a, int n) {
    bcast_then_sync(leading(a, n, "mpp_land_bcast_real8_1d"), io_id);
}
void mpp_land_bcast_rd(int n, std::span<double> a) {
    bcast_then_sync(leading(a, n, "mpp_land_bcast_rd"), io_id);
}

void mpp_land_bcast_char(int n, std::string &s) {
    bcast_text(s, n, io_id);
}
void mpp_land_bcast_char_root(int n, std::string &s, int root) {
    bcast_text(s, n, root);
}
// The text is taken by value, so the caller's string is left alone and the result is the returned
// copy. What the other processes pass in affects nothing in that result.
std::string mpp_land_bcast_text(std::string s, int root) {
    int n = static_cast<int>(s.size());
    // The length has to arrive first, because bcast_text needs the same n everywhere to size its
    // message.
    bcast_then_sync(std::span<int>(&n, 1), root);
    bcast_text(s, n, root);
    // A process that came in with a longer text still has its old tail. If the root sends "river"
    // and another process held "lakeside", the string is now "riveride" and the cut to 5 leaves
    // "river".
    return s.substr(0, static_cast<std::size_t>(n));
}
void mpp_land_bcast_char1d(std::vector<std::string> &a, int len) {
    bcast_texts(a, len, io_id);
}
void mpp_land_bcast_char1d_root(std::vector<std::string> &a, int len, int root) {
    bcast_texts(a, len, root);
}
void mpp_land_bcast_char1(std::string &s) {
    // Trailing blanks are not sent and s is not resized, so whatever lies beyond the trimmed
    // length stays as each process had it.
    bcast_then_sync(std::span<char>(s.data(), tavren::len_trim(s)), io_id);
}

// ---------------------------------------------------------------- reductions

void mpp_land_max_int1(int &v) {
    reduce_through_io(std::span<int>(&v, 1), tag_max, [](std::span<int> m, std::span<const int> x) {
        if (x[0] >= m[0])
            m[0] = x[0];
    });
}

void mpp_land_max_real1(float &v) {
    reduce_through_io(std::span<float>(&v, 1), tag_max,
                      [](std::span<float> m, std::span<const float> x) {
                          // Unordered with a NaN: the running maximum stays.
                          if (x[0] > m[0])
                              m[0] = x[0];
                      });
}

void mpp_same_int1(int &v) {
    reduce_through_io(std::span<int>(&v, 1), tag_same,
                      [](std::span<int> c, std::span<const int> x) {
                          // A mismatch sticks. With 4 on the I/O process and 4, 7, 4 on the
                          // others, the 7 sets -99, and the last 4 differs from -99 and sets it
                          // again; a received -99 would leave it in place.
                          if (x[0] != c[0])
                              c[0] = disagreement;
                      });
}

void sum_int1d(std::span<int> a, int n) {
    if (n < 1)
        return; // the same n on every process: nobody communicates
    reduce_through_io(leading(a, n, "sum_int1d"), tag_sum, add_into<int>);
}

void combine_int1d(std::span<int> a, int n, int fill) {
    if (n < 1)
        return;
    // Ranks are folded in increasing order, so a later one overwrites an earlier one. With fill 0,
    // an I/O value of 5 followed by 0, 7 and 0 from the other ranks ends as 7.
    reduce_through_io(leading(a, n, "combine_int1d"), tag_sum,
                      [fill](std::span<int> c, std::span<const int> x) {
                          for (std::size_t k = 0; k < c.size(); ++k)
                              if (x[k] != fill)
                                  c[k] = x[k];
                      });
}

void sum_real1d(std::span<float> a, int n) {
    const auto v = leading(a, n, "sum_real1d");
    // 8-byte partial sums: adding a small value to a large 4-byte sum would
    // lose it, and the rank order keeps the result reproducible.
    std::vector<double> wide(v.begin(), v.end());
    // For example, 16777216 + 1 + 1 stays at 16777216 when summed in 4-byte reals, but gives
    // 16777218 here, which a 4-byte real can hold. The broadcast fills wide on all processes, so
    // each can round its own copy back.
    reduce_through_io(std::span<double>(wide), tag_sum, add_into<double>);
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = static_cast<float>(wide[k]);
}

// Unlike sum_int1d there is no early return: a count below 1 still exchanges empty messages and
// meets at the barrier.
void sum_real8(std::span<double> a, int n) {
    reduce_through_io(leading(a, n, "sum_real8"), tag_sum, add_into<double>);
}

// Gives the same element-wise sum as sum_int1d, but with an additional barrier before the
// gathering and another between it and the broadcast.
void mpp_collect_1d_int(std::span<int> a, int n) {
    const auto v = leading(a, n, "mpp_collect_1d_int");
    mpp_land_sync();
    const int count = as_count(v.size());
    if (my_id == io_id) {
        std::vector<int> received(v.size());
        for (int r = 0; r < numprocs; ++r) {
            if (r == io_id)
                continue;
            MPI_Recv(received.data(), count, MPI_INT, r, tag_collect, hydro_comm_world,
                     &mpp_status);
            // The element type is spelled out because a vector converts to a span only when the
            // template argument is not being deduced.
            add_into<int>(v, received);
        }
    } else {
        MPI_Send(v.data(), count, MPI_INT, io_id, tag_collect, hydro_comm_world);
    }
    mpp_land_sync();
    bcast_then_sync(v, io_id);
}

// Instead of whole arrays, the other processes send the 1-based positions of their positive
// elements. A sender holding 0, 3, 0, 1 sends the length 2 and then the list 2, 4, and the I/O
// process sets those two elements to 1. Its own elements that nobody lists keep their values, even
// those above 1.
void mpp_collect_1d_int_mem(std::span<int> a, int n) {
    const auto v = leading(a, n, "mpp_collect_1d_int_mem");
    mpp_land_sync();
    if (my_id == io_id) {
        // A sender lists a position at most once, so with the same n everywhere no list is longer
        // than the array itself.
        std::vector<int> list(v.size());
        for (int r = 0; r < numprocs; ++r) {
            if (r == io_id)
                continue;
            int length = 0;
            MPI_Recv(&length, 1, MPI_INT, r, tag_mem_count, hydro_comm_world, &mpp_status);
            // A sender with nothing to list sends just the length. Waiting for a list here would
            // hang, so this test and the sender's length > 0 must stay in step.
            if (length <= 0)
                continue;
            // A sender with a longer array than ours called with another n.
            if (static_cast<std::size_t>(length) > list.size())
                hydro_stop("mpp_collect_1d_int_mem: rank " + std::to_string(r) + " lists " +
                           std::to_string(length) + " positions for an array of " +
                           std::to_string(list.size()));
            MPI_Recv(list.data(), length, MPI_INT, r, tag_mem_list, hydro_comm_world, &mpp_status);
            for (int i = 0; i < length; ++i) {
                const int k = list[static_cast<std::size_t>(i)];
                // Positions come from another process and are used as an index, so they are
                // checked before the write.
                if (k < 1 || k > as_count(v.size()))
                    hydro_stop("mpp_collect_1d_int_mem: rank " + std::to_string(r) +
                               " lists position " + std::to_string(k) + " outside 1 to " +
                               std::to_string(v.size()));
                v[static_cast<std::size_t>(k - 1)] = 1;
            }
        }
    } else {
        std::vector<int> list;
        for (std::size_t k = 0; k < v.size(); ++k)
            if (v[k] > 0)
                list.push_back(as_count(k + 1));
        int length = as_count(list.size());
        MPI_Send(&length, 1, MPI_INT, io_id, tag_mem_count, hydro_comm_world);
        if (length > 0)
            MPI_Send(list.data(), length, MPI_INT, io_id, tag_mem_list, hydro_comm_world);
    }
    mpp_land_sync();
    // The other processes' values, which served as input above, are replaced here by the I/O
    // process's marks.
    bcast_then_sync(v, io_id);
}

// Each process other than the I/O process sends two messages, its bounds and then its values, even
// when its range is empty. Ranges are written in rank order after the I/O process's own, so where
// they overlap the highest rank wins. dst is not touched on the other processes.
void gather_1d_real_tmp(std::span<const float> src, int first, int last, std::span<float> dst) {
    // Values of positions first..last; none when last < first.
    const auto length = [](int f, int l) { return l >= f ? l - f + 1 : 0; };
    if (my_id == io_id) {
        // The range [f, l] of rank r must lie inside dst (positions from 1).
        const auto check = [&](int r, int f, int l) {
            if (length(f, l) > 0 && (f < 1 || static_cast<std::size_t>(l) > dst.size()))
                hydro_stop("gather_1d_real_tmp: positions " + std::to_string(f) + " to " +
                           std::to_string(l) + " of rank " + std::to_string(r) +
                           " lie outside the array of " + std::to_string(dst.size()));
        };
        const int own = length(first, last);
        if (own > 0) {
            check(my_id, first, last);
            if (src.size() < static_cast<std::size_t>(own))
                hydro_stop("gather_1d_real_tmp: " + std::to_string(own) +
                           " values asked of a source of " + std::to_string(src.size()));
            // Positions count from 1: first = 3 and last = 5 copy three values to dst indices 2 to
            // 4.
            std::copy_n(src.begin(), own, dst.begin() + (first - 1));
        }
        for (int r = 0; r < numprocs; ++r) {
            if (r == io_id)
                continue;
            int bounds[2] = {0, -1};
            MPI_Recv(bounds, 2, MPI_INT, r, tag_gather_bounds, hydro_comm_world, &mpp_status);
            const int m = length(bounds[0], bounds[1]);
            // This has to come before the second receive, which writes directly into dst without
            // an intermediate buffer.
            check(r, bounds[0], bounds[1]);
            // An empty range may carry bounds that point nowhere in dst, so no address is formed
            // from them.
            float *into = m > 0 ? dst.data() + (bounds[0] - 1) : dst.data();
            // Received even when m is 0, to match the sender's empty message; left pending, it
            // could be taken for the values of a later call.
            MPI_Recv(into, m, MPI_FLOAT, r, tag_gather_values, hydro_comm_world, &mpp_status);
        }
    } else {
        int bounds[2] = {first, last};
        const int m = length(first, last);
        // Tested before the first send, so that the I/O process is not given bounds whose values
        // cannot follow.
        if (src.size() < static_cast<std::size_t>(m))
            hydro_stop("gather_1d_real_tmp: " + std::to_string(m) +
                       " values asked of a source of " + std::to_string(src.size()));
        MPI_Send(bounds, 2, MPI_INT, io_id, tag_gather_bounds, hydro_comm_world);
        MPI_Send(src.data(), m, MPI_FLOAT, io_id, tag_gather_values, hydro_comm_world);
    }
}

// --------------------------------------------------------------- global sums

void sum_int1(int &v) {
    // MPI_IN_PLACE makes v both this process's contribution and the place of the result.
    MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_INT, MPI_SUM, hydro_comm_world);
}
// The partial sums are 4-byte reals and MPI chooses the order of addition, so the last digits may
// differ from what sum_real1d gives for the same values.
void sum_real1(float &v) {
    MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_FLOAT, MPI_SUM, hydro_comm_world);
}
void sum_double(double &v) {
    MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_DOUBLE, MPI_SUM, hydro_comm_world);
}

// ------------------------------------------------------ point-to-point copies

void mpp_comm_scalar_real(float &v, int from, int to) {
    // Tested first because a process sending to itself with a blocking send could wait forever for
    // its own receive.
    if (from == to)
        return; // the value is already where it should be
    if (my_id == from)
        MPI_Send(&v, 1, MPI_FLOAT, to, tag_scalar, hydro_comm_world);
    // Processes that are neither from nor to fall through both tests and do not communicate, so
    // they need not make this call at all.
    if (my_id == to)
        MPI_Recv(&v, 1, MPI_FLOAT, from, tag_scalar, hydro_comm_world, &mpp_status);
}

void mpp_comm_scalar_char(std::string &s, int from, int to) {
    if (from == to)
        return;
    if (my_id == from)
        MPI_Send(s.data(), as_count(s.size()), MPI_CHAR, to, tag_scalar, hydro_comm_world);
    if (my_id == to) {
        // Size the receiving text by the message, so that a shorter receiving
        // text is neither overrun nor left with a stale tail.
        MPI_Probe(from, tag_scalar, hydro_comm_world, &mpp_status);
        int count = 0;
        // The probe has filled mpp_status without taking the message, so its length can be read
        // before any space is set aside.
        MPI_Get_count(&mpp_status, MPI_CHAR, &count);
        s.assign(static_cast<std::size_t>(count), ' ');
        // The same source and tag as in the probe make this receive take the very message that was
        // measured.
        MPI_Recv(s.data(), count, MPI_CHAR, from, tag_scalar, hydro_comm_world, &mpp_status);
    }
}

} // namespace module_mpp_land
