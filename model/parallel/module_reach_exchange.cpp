/*
 * Turns the reach partition into a stored per-domain plan of point-to-point messages, then replays
 * that plan to move upstream flows, lateral contributions and lake states between processes.
 * reach_plan_ini sorts the references and contribution entries by owning rank and trades the index
 * lists once. Later messages therefore carry bare values whose meaning follows from their
 * position. start_upstream and finish_upstream share the plan's buffers, and deliver_contributions
 * uses the same request array, so it must not run between those two halves. merge_changed_lakes
 * needs no plan and works through two gathers.
 */
#include "model/parallel/module_reach_exchange.hpp"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <string>

#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"

namespace module_reach_exchange {

namespace {

using module_cpl_land::hydro_comm_world;

// Separate tags keep a flow message from matching a contribution receive between the same two
// ranks. Both set-up exchanges use tag_plan; the first is waited for completely before the second
// begins.
constexpr int tag_plan = 7301;    // set-up: the reaches a process asks of another
constexpr int tag_flows = 7302;   // each sub-step: the flows asked for
constexpr int tag_contrib = 7303; // each call: contributions to other processes' reaches
constexpr int max_domains = 5;

// Element did - 1 belongs to domain did. The array never moves, so a reference returned by plan
// stays valid, although rebuilding or clearing replaces the contents behind it.
std::array<reach_plan, max_domains> plans;

int as_int(std::size_t n) {
    return static_cast<int>(n);
}

// Rank whose block holds global reach g (1 <= g <= gnlinksl). Blocks are
// contiguous in rank order; an empty block ends where the one before it does,
// so the first block ending at or after g holds it.
int owner_of(int g) {
    // With 10 reaches on 3 ranks the block ends are 3, 7, 10, so g = 7 finds position 1 and g = 8
    // position 2. With 2 reaches on 4 ranks the ends are 0, 1, 2, 2, and g = 2 finds position 2,
    // passing over the empty blocks of ranks 0 and 3.
    const auto &e = module_mpp_ReachLS::linkls_e;
    const int *first = e.data();
    const int *last = first + e.size();
    return static_cast<int>(std::lower_bound(first, last, g) - first);
}

// The delivery part of the plan: where each entry of the contribution list
// goes, and what this process receives for its own reaches.
void build_delivery(reach_plan &p, int first_own) {
    namespace rls = module_mpp_ReachLS;
    using module_mpp_land::my_id;
    using module_mpp_land::numprocs;
    const int np = numprocs;
    // The length is fixed here; deliver_contributions checks its input against it, so a changed
    // contribution list needs a new plan.
    p.nlist = rls::llinklen;
    std::vector<std::vector<int>> entries(static_cast<std::size_t>(np));
    for (int e = 1; e <= rls::llinklen; ++e) {
        const int g = rls::llinkidindx(e);
        if (g < 1 || g > rls::gnlinksl)
            continue; // names no reach of the table: left out
        const int r = owner_of(g);
        // Own entries bypass the messages: self_entry and self_reach are parallel arrays of
        // 0-based entry and 0-based own reach. Nothing is filed under my_id in entries, so this
        // rank never appears in its own give or take lists.
        if (r == my_id) {
            p.self_entry.push_back(e - 1);
            p.self_reach.push_back(g - first_own);
        } else {
            entries[static_cast<std::size_t>(r)].push_back(e - 1);
        }
    }
    std::vector<int> count_out(static_cast<std::size_t>(np)),
        count_in(static_cast<std::size_t>(np));
    for (int r = 0; r < np; ++r)
        count_out[static_cast<std::size_t>(r)] =
            as_int(entries[static_cast<std::size_t>(r)].size());
    // Every process reaches this exchange of counts (set-up only).
    MPI_Alltoall(count_out.data(), 1, MPI_INT, count_in.data(), 1, MPI_INT, hydro_comm_world);
    // Parallel to give_entry, but holding the global reach index of each entry. It is needed only
    // for the message below and must live until the wait.
    std::vector<int> give_global;
    // Walking the ranks upwards leaves take_rank sorted, which the binary search in
    // deliver_contributions relies on. The first positions are noted before the arrays grow, so
    // counts of 2 and 3 give firsts of 0 and 2.
    for (int r = 0; r < np; ++r) {
        const auto &a = entries[static_cast<std::size_t>(r)];
        if (!a.empty()) {
            p.give_rank.push_back(r);
            p.give_count.push_back(as_int(a.size()));
            p.give_first.push_back(as_int(p.give_entry.size()));
            for (const int e : a) {
                p.give_entry.push_back(e);
                give_global.push_back(rls::llinkidindx(e + 1));
            }
        }
        if (count_in[static_cast<std::size_t>(r)] > 0) {
            p.take_rank.push_back(r);
            p.take_count.push_back(count_in[static_cast<std::size_t>(r)]);
            p.take_first.push_back(as_int(p.take_reach.size()));
            p.take_reach.resize(p.take_reach.size() +
                                static_cast<std::size_t>(count_in[static_cast<std::size_t>(r)]));
        }
    }
    // The reaches each entry names, point to point (set-up only).
    std::vector<MPI_Request> req;
    req.reserve(p.give_rank.size() + p.take_rank.size());
    // take_reach has its final size by now, so the addresses handed to MPI stay valid while the
    // receives are pending.
    for (std::size_t s = 0; s < p.take_rank.size(); ++s) {
        req.emplace_back();
        MPI_Irecv(p.take_reach.data() + p.take_first[s], p.take_count[s], MPI_INT, p.take_rank[s],
                  tag_plan, hydro_comm_world, &req.back());
    }
    for (std::size_t s = 0; s < p.give_rank.size(); ++s) {
        req.emplace_back();
        MPI_Isend(give_global.data() + p.give_first[s], p.give_count[s], MPI_INT, p.give_rank[s],
                  tag_plan, hydro_comm_world, &req.back());
    }
    MPI_Waitall(as_int(req.size()), req.data(), MPI_STATUSES_IGNORE);
    // Senders name global reaches; with first_own = 4, global reach 7 becomes own reach 3, a
    // direct index into the sums.
    for (int &g : p.take_reach)
        g -= first_own;
    p.give_buf.assign(p.give_entry.size(), 0.0);
    p.take_buf.assign(p.take_reach.size(), 0.0);
}

} // namespace

reach_plan &plan(int did) {
    if (did < 1 || did > max_domains)
        hydro_stop("module_reach_exchange: domain " + std::to_string(did) + " is not 1 .. 5");
    return plans[static_cast<std::size_t>(did - 1)];
}

// Assigning a fresh plan also drops the message buffers, work arrays and requests, so no exchange
// may be in flight on any plan.
void clear_state() {
    for (reach_plan &p : plans)
        p = reach_plan{};
}

// Checks the input locally, lets all processes agree on the outcome, and only then sorts
// references by owner, trades the request lists and sizes the buffers. The contribution delivery
// comes last, and built turns true only after everything else has succeeded.
void reach_plan_ini(int did, std::span<const int> upstream, int nup,
                    const tavren::Array2<int> &table, int nreach) {
    namespace rls = module_mpp_ReachLS;
    using module_mpp_land::my_id;
    using module_mpp_land::numprocs;
    reach_plan &p = plan(did);
    // The lists below are filled by appending, so a rebuild has to start from an empty plan.
    p = reach_plan{};
    if (rls::numprocs == 0)
        hydro_stop("reach_plan_ini: the reach list has not been partitioned (reachls_ini has "
                   "not run)");
    nup = std::max(nup, 0);
    // Faults are only noted here. Stopping at once on one process would leave the others waiting
    // in the reduction below.
    int bad = static_cast<std::size_t>(nup) > upstream.size() ? 1 : 0;
    for (int j = 0; bad == 0 && j < nup; ++j)
        if (upstream[static_cast<std::size_t>(j)] < 1 ||
            upstream[static_cast<std::size_t>(j)] > rls::gnlinksl)
            bad = 1;
    nreach = std::max(nreach, 0);
    if (nreach > 0 && (!table.allocated() || table.extent(1) < nreach))
        bad = 1;
    // One element more than there are rows, so row k ends where row k + 1 starts. Counts of 2, -99
    // and 1 give 0, 2, 2, 3: the row without upstream reaches is empty.
    p.ref_first.assign(static_cast<std::size_t>(nreach) + 1, 0);
    for (int k = 1; bad == 0 && k <= nreach; ++k) {
        const int count = table(k, 1);
        // The positions occupy columns 2 to count + 1, so a count of 3 needs a table at least 4
        // columns wide.
        if (count > 0 && count + 1 > table.extent(2)) {
            bad = 1;
            break;
        }
        for (int c = 1; c <= count; ++c) {
            const int pos = table(k, c + 1);
            if (pos < 1 || pos > nup) {
                bad = 1;
                break;
            }
            p.ref_pos.push_back(pos - 1);
        }
        p.ref_first[static_cast<std::size_t>(k)] = as_int(p.ref_pos.size());
    }
    // Every process reaches this reduction, so a bad list on one process
    // stops them all before any plan message is sent.
    int any_bad = 0;
    MPI_Allreduce(&bad, &any_bad, 1, MPI_INT, MPI_MAX, hydro_comm_world);
    if (any_bad != 0)
        hydro_stop("reach_plan_ini: an upstream reach lies outside the reach list of " +
                   std::to_string(rls::gnlinksl) +
                   " reaches, or the upstream table does not "
                   "match the list");

    const int np = numprocs;
    const int first_own = rls::linkls_s(my_id + 1);
    p.nup = nup;
    p.source.assign(static_cast<std::size_t>(nup), 0);

    // Requests per owner, in reference order.
    std::vector<std::vector<int>> asked(static_cast<std::size_t>(np));
    // Remembers which reference j each request came from, so the slot can be written back once the
    // requests are grouped by rank. A reach named by two references is asked for twice and gets
    // two slots.
    std::vector<std::vector<int>> asked_ref(static_cast<std::size_t>(np));
    for (int j = 0; j < nup; ++j) {
        const int g = upstream[static_cast<std::size_t>(j)];
        const int r = owner_of(g);
        if (r == my_id) {
            p.source[static_cast<std::size_t>(j)] = g - first_own;
        } else {
            asked[static_cast<std::size_t>(r)].push_back(g);
            asked_ref[static_cast<std::size_t>(r)].push_back(j);
        }
    }
    for (int r = 0; r < np; ++r) {
        const auto &a = asked[static_cast<std::size_t>(r)];
        if (a.empty())
            continue;
        p.recv_rank.push_back(r);
        p.recv_count.push_back(as_int(a.size()));
        p.recv_first.push_back(p.slots);
        // Slots are stored as -(slot + 1) so that slot 0 stays distinct from own reach 0. If the
        // first owner is asked for 2 reaches, their references get -1 and -2, and the next owner's
        // first reference gets -3.
        for (std::size_t e = 0; e < a.size(); ++e)
            p.source[static_cast<std::size_t>(asked_ref[static_cast<std::size_t>(r)][e])] =
                -(p.slots + as_int(e) + 1);
        p.slots += as_int(a.size());
    }

    // Every process reaches this exchange of request counts (set-up only).
    std::vector<int> count_out(static_cast<std::size_t>(np)),
        count_in(static_cast<std::size_t>(np));
    for (int r = 0; r < np; ++r)
        count_out[static_cast<std::size_t>(r)] = as_int(asked[static_cast<std::size_t>(r)].size());
    // Turns the counts around: count_in(r) is the number of own reaches that rank r wants, which
    // gives the sizes of the receives below.
    MPI_Alltoall(count_out.data(), 1, MPI_INT, count_in.data(), 1, MPI_INT, hydro_comm_world);

    int total_send = 0;
    for (int r = 0; r < np; ++r) {
        const int c = count_in[static_cast<std::size_t>(r)];
        if (c == 0)
            continue;
        p.send_rank.push_back(r);
        p.send_count.push_back(c);
        p.send_first.push_back(total_send);
        total_send += c;
    }
    p.send_reach.assign(static_cast<std::size_t>(total_send), 0);

    // The request lists themselves, point to point between the pairs that
    // have something to exchange.
    std::vector<MPI_Request> req;
    req.reserve(p.recv_rank.size() + p.send_rank.size());
    // The requests are kept in the order the asker sent them, which is also the order of its
    // slots. That is why the flow messages need no indices.
    for (std::size_t s = 0; s < p.send_rank.size(); ++s) {
        req.emplace_back();
        MPI_Irecv(p.send_reach.data() + p.send_first[s], p.send_count[s], MPI_INT, p.send_rank[s],
                  tag_plan, hydro_comm_world, &req.back());
    }
    for (std::size_t s = 0; s < p.recv_rank.size(); ++s) {
        // The send reads straight from asked, which must stay unchanged until the wait.
        const auto &a = asked[static_cast<std::size_t>(p.recv_rank[s])];
        req.emplace_back();
        MPI_Isend(a.data(), as_int(a.size()), MPI_INT, p.recv_rank[s], tag_plan, hydro_comm_world,
                  &req.back());
    }
    MPI_Waitall(as_int(req.size()), req.data(), MPI_STATUSES_IGNORE);
    for (int &g : p.send_reach)
        g -= first_own; // requests name this process's own reaches

    p.send_buf.assign(static_cast<std::size_t>(2 * total_send), 0.0f);
    p.recv_buf.assign(static_cast<std::size_t>(2 * p.slots), 0.0f);
    // One negative source is enough to make a reach outer. A reach with no references counts as
    // inner, since it waits for nothing.
    for (int k = 0; k < nreach; ++k) {
        bool remote = false;
        for (int r = p.ref_first[static_cast<std::size_t>(k)];
             r < p.ref_first[static_cast<std::size_t>(k) + 1]; ++r)
            remote = remote ||
                     p.source[static_cast<std::size_t>(p.ref_pos[static_cast<std::size_t>(r)])] < 0;
        (remote ? p.outer : p.inner).push_back(k);
    }
    // Runs after the wait above, because it sends on the same tag between possibly the same ranks.
    build_delivery(p, first_own);
    p.built = true;
}

// Returns with messages still under way: the plan's buffers and requests must be left alone until
// finish_upstream. up1 and up2 need room for nup values, and the references to other processes'
// reaches are not yet set on return.
void start_upstream(reach_plan &p, std::span<const float> q1, std::span<const float> q2,
                    std::span<float> up1, std::span<float> up2) {
    // Only the pairs of processes that share a boundary of the network's cut
    // exchange messages; every process calls this in the same sub-step.
    std::vector<MPI_Request> &req = p.requests;
    req.resize(p.recv_rank.size() + p.send_rank.size());
    std::size_t nr = 0;
    for (std::size_t s = 0; s < p.recv_rank.size(); ++s)
        MPI_Irecv(p.recv_buf.data() + 2 * p.recv_first[s], 2 * p.recv_count[s], MPI_FLOAT,
                  p.recv_rank[s], tag_flows, hydro_comm_world, &req[nr++]);
    // Both flows of a reach sit side by side, so one message per pair of ranks carries both
    // columns: entry 1 fills elements 2 and 3. Packing has to be complete before the sends are
    // posted.
    for (std::size_t e = 0; e < p.send_reach.size(); ++e) {
        const auto k = static_cast<std::size_t>(p.send_reach[e]);
        p.send_buf[2 * e] = q1[k];
        p.send_buf[2 * e + 1] = q2[k];
    }
    // send_first and send_count are in reaches, hence the factor of two for the position and
    // length in reals.
    for (std::size_t s = 0; s < p.send_rank.size(); ++s)
        MPI_Isend(p.send_buf.data() + 2 * p.send_first[s], 2 * p.send_count[s], MPI_FLOAT,
                  p.send_rank[s], tag_flows, hydro_comm_world, &req[nr++]);
    // Own references meanwhile.
    for (int j = 0; j < p.nup; ++j) {
        const int s = p.source[static_cast<std::size_t>(j)];
        if (s >= 0) {
            up1[static_cast<std::size_t>(j)] = q1[static_cast<std::size_t>(s)];
            up2[static_cast<std::size_t>(j)] = q2[static_cast<std::size_t>(s)];
        }
    }
}

// The wait covers the sends as well, so both buffers may be reused afterwards. Completed requests
// become null, so a second call, such as the one from upstream_in_flight after an explicit finish,
// returns from the wait at once and writes the same values again.
void finish_upstream(reach_plan &p, std::span<float> up1, std::span<float> up2) {
    std::vector<MPI_Request> &req = p.requests;
    MPI_Waitall(as_int(req.size()), req.data(), MPI_STATUSES_IGNORE);
    for (int j = 0; j < p.nup; ++j) {
        const int s = p.source[static_cast<std::size_t>(j)];
        if (s < 0) {
            // Undoes the coding of source: -3 is slot 2, whose two flows are elements 4 and 5 of
            // recv_buf.
            const auto slot = static_cast<std::size_t>(-s - 1);
            up1[static_cast<std::size_t>(j)] = p.recv_buf[2 * slot];
            up2[static_cast<std::size_t>(j)] = p.recv_buf[2 * slot + 1];
        }
    }
}

void fetch_upstream(reach_plan &p, std::span<const float> q1, std::span<const float> q2,
                    std::span<float> up1, std::span<float> up2) {
    start_upstream(p, q1, q2, up1, up2);
    finish_upstream(p, up1, up2);
}

void deliver_contributions(reach_plan &p, std::span<const double> contributions,
                           std::span<float> out) {
    using module_mpp_land::io_id;
    using module_mpp_land::my_id;
    // Entries are read by their stored positions, so a shorter array would be read past its end.
    // Surplus elements are ignored.
    if (contributions.size() < static_cast<std::size_t>(p.nlist))
        hydro_stop("deliver_contributions: " + std::to_string(contributions.size()) +
                   " contributions for a list of " + std::to_string(p.nlist));
    // Only the pairs of processes whose lists name each other's reaches
    // exchange messages; every process calls this at the same point.
    std::vector<MPI_Request> &req = p.requests;
    req.resize(p.take_rank.size() + p.give_rank.size());
    std::size_t nr = 0;
    for (std::size_t s = 0; s < p.take_rank.size(); ++s)
        MPI_Irecv(p.take_buf.data() + p.take_first[s], p.take_count[s], MPI_DOUBLE, p.take_rank[s],
                  tag_contrib, hydro_comm_world, &req[nr++]);
    // give_entry is grouped by receiver and in list order within each group, the same order in
    // which the receiver stored take_reach.
    for (std::size_t e = 0; e < p.give_entry.size(); ++e)
        p.give_buf[e] = contributions[static_cast<std::size_t>(p.give_entry[e])];
    for (std::size_t s = 0; s < p.give_rank.size(); ++s)
        MPI_Isend(p.give_buf.data() + p.give_first[s], p.give_count[s], MPI_DOUBLE, p.give_rank[s],
                  tag_contrib, hydro_comm_world, &req[nr++]);
    // Nothing is added until all messages are in. The order of arrival thus cannot change the
    // order of the additions, on which the last bits of a sum depend.
    MPI_Waitall(as_int(nr), req.data(), MPI_STATUSES_IGNORE);

    // Sums as the gathered form makes them: the I/O process's entries first
    // (set rather than added), then every other process's in rank order, in
    // list order within each; this process's own entries at its place.
    std::vector<double> &sum = p.reach_sum;
    // Summing in 8 bytes keeps small terms: adding 1.0 eight times to 1e8 gives 100000008 here,
    // whereas 4-byte sums would stay at 1e8 because neighbouring values there are 8 apart.
    sum.assign(out.size(), 0.0);
    const auto apply_from = [&](int r) {
        const bool set = r == io_id;
        if (r == my_id) {
            for (std::size_t i = 0; i < p.self_entry.size(); ++i) {
                const double v = contributions[static_cast<std::size_t>(p.self_entry[i])];
                double &t = sum[static_cast<std::size_t>(p.self_reach[i])];
                t = set ? v : t + v;
            }
            return;
        }
        // A rank that sent nothing is absent from take_rank and leaves the sums as they are.
        const auto it = std::lower_bound(p.take_rank.begin(), p.take_rank.end(), r);
        if (it == p.take_rank.end() || *it != r)
            return;
        const auto s = static_cast<std::size_t>(it - p.take_rank.begin());
        for (int e = p.take_first[s]; e < p.take_first[s] + p.take_count[s]; ++e) {
            const double v = p.take_buf[static_cast<std::size_t>(e)];
            double &t = sum[static_cast<std::size_t>(p.take_reach[static_cast<std::size_t>(e)])];
            t = set ? v : t + v;
        }
    };
    // The I/O process must come first: its values replace what is in the sum, so a later turn
    // would wipe out the other ranks' contributions.
    apply_from(io_id);
    for (int r = 0; r < module_mpp_land::numprocs; ++r)
        if (r != io_id)
            apply_from(r);
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<float>(sum[k]);
}

void merge_changed_lakes(std::span<const int> changed, std::span<float> qlakeo,
                         std::span<float> qlakei, std::span<double> resht) {
    using module_mpp_land::numprocs;
    // The shortest of the three arrays limits the lake numbers. Numbers outside 1..n are dropped
    // before sending, and the receiving loop indexes without a check, so the arrays must be
    // equally long on every process.
    const std::size_t n = std::min({qlakeo.size(), qlakei.size(), resht.size()});
    // Four values per changed lake: its number and its three values; a 4-byte
    // real and a lake number travel exactly in an 8-byte real.
    std::vector<double> mine;
    mine.reserve(4 * changed.size());
    for (const int m : changed) {
        if (m < 1 || static_cast<std::size_t>(m) > n)
            continue;
        const auto i = static_cast<std::size_t>(m - 1);
        mine.insert(mine.end(), {static_cast<double>(m), static_cast<double>(qlakeo[i]),
                                 static_cast<double>(qlakei[i]), resht[i]});
    }
    // Every process reaches these two gathers, once per driver call.
    const int count = as_int(mine.size());
    // Counts and starts are in 8-byte reals, not lakes. Ranks with 2, 0 and 1 changed lakes give
    // counts 8, 0, 4 and starts 0, 8, 8, with a total of 12.
    std::vector<int> counts(static_cast<std::size_t>(numprocs)),
        first(static_cast<std::size_t>(numprocs));
    MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, hydro_comm_world);
    int total = 0;
    for (std::size_t r = 0; r < counts.size(); ++r) {
        first[r] = total;
        total += counts[r];
    }
    // Every process computes the same total, so either all of them leave here or all enter the
    // second gather.
    if (total == 0)
        return;
    std::vector<double> all(static_cast<std::size_t>(total));
    MPI_Allgatherv(mine.data(), count, MPI_DOUBLE, all.data(), counts.data(), first.data(),
                   MPI_DOUBLE, hydro_comm_world);
    // Groups of four lie in rank order, so when ranks 1 and 3 both changed lake 5, rank 3's group
    // is applied later and overwrites rank 1's. A process also applies its own group, since a
    // higher rank may have to override it.
    for (std::size_t e = 0; e + 3 < all.size(); e += 4) { // rank order: the highest rank wins
        const auto i = static_cast<std::size_t>(all[e]) - 1;
        qlakeo[i] = static_cast<float>(all[e + 1]);
        qlakei[i] = static_cast<float>(all[e + 2]);
        resht[i] = all[e + 3];
    }
}

} // namespace module_reach_exchange
