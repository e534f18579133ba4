#pragma once
// module_reach_exchange: the per-sub-step exchanges of the reach-network
// channel driver, planned once.
//
// Upstream flows. Every own reach k of a process lists its upstream reaches
// (global reach indices, module_mpp_ReachLS' upstream list). Most of them lie
// in the process's own block; the others lie in the blocks of a few other
// processes, along the boundaries of the network's cut. The plan records, per
// other process, which of its reaches this process needs and which of its own
// reaches that process needs, so that a sub-step moves exactly those flows,
// point to point, instead of handing every process the whole list:
//
//   rank p                         rank q
//   own block ... [a] ...   --->   reference j of reach k names a:
//                  ^                 up(j) := flow of a, received from p
//                  send list of p to q (built once)
//
// The values delivered are the same values, so every result is bit for bit
// that of the whole-list fetch.
//
// Lakes. Lake state is replicated; each lake is advanced by the one process
// holding its outlet reach. After a call the processes exchange only the
// lakes that changed, and every process applies them in rank order (so, as
// in the whole-list merge, the highest rank that changed a lake wins).
//
// Every operation here is collective over hydro_comm_world unless it says
// otherwise; the plans of the five domains are this module's state.

#include <mpi.h>

#include <cstdint>
#include <span>
#include <vector>

#include "support/array.hpp"

namespace module_reach_exchange {

struct reach_plan {
    bool built = false;
    int nup = 0; // references (entries of the upstream list)
    // Per reference j (0-based): >= 0: the 0-based own reach it names;
    // < 0: -(slot + 1) of the received values.
    std::vector<int> source;
    // Processes this one receives from, their slot counts and first slots.
    std::vector<int> recv_rank, recv_count, recv_first;
    // Processes this one sends to, their counts, first entries in send_reach,
    // and the 0-based own reaches sent, in the order the receiver asked.
    std::vector<int> send_rank, send_count, send_first, send_reach;
    int slots = 0; // received values per column
    // Message buffers, sized once (two values per slot or sent reach).
    std::vector<float> send_buf, recv_buf;
    // The upstream table in compressed rows, for the drivers' loops: own
    // reach k (0-based) has the references ref_pos[ref_first[k] ..
    // ref_first[k + 1] - 1] (0-based), in the table's column order.
    std::vector<int> ref_first, ref_pos;
    // Own reaches (0-based, in reach order) whose references all name own
    // reaches (inner) or name some reach of another process (outer): the
    // drivers route the inner ones while the flows of the others travel.
    std::vector<int> inner, outer;
    // Delivery of the contribution list (module_mpp_ReachLS' llinkidindx,
    // llinklen entries when the plan was built) to the reaches' owners:
    // entries sent to each other process (0-based entries, in list order),
    // entries received from each (0-based own reaches, in the sender's list
    // order), and this process's own entries.
    int nlist = 0;
    std::vector<int> give_rank, give_count, give_first, give_entry;
    std::vector<int> take_rank, take_count, take_first, take_reach;
    std::vector<int> self_entry, self_reach;
    std::vector<double> give_buf, take_buf, reach_sum;
    // Work arrays of the driver kept between calls, so that a call of a
    // large network does not allocate and touch fresh memory every step.
    std::vector<float> up1, up2, musk_c0, musk_c1, musk_c2, delivered;
    std::vector<double> sum1, sum2;
    // Muskingum-Cunge: the reaches of a run, their upstream flows and flags.
    std::vector<int> mc_run;
    std::vector<float> mc_qup, mc_quc;
    std::vector<std::uint8_t> mc_flag;
    // Requests of the point-to-point exchanges, kept so a call allocates none.
    std::vector<MPI_Request> requests;
    // The user-defined mapping's two cell lists flattened for the lateral
    // inflow, built at the first call that needs each: catchment r's cells
    // are entries first[r] .. first[r + 1] - 1 (0-based), each with its
    // offset in the routing grid (first index fastest, leading extent *_ld)
    // and its weight times cell area. Empty until built.
    std::vector<int> land_first, land_cell, chan_first, chan_cell;
    std::vector<float> land_wa, chan_wa;
    int land_ld = 0, chan_ld = 0;
    // Lakes (1 .. nlakes at index m - 1): whether some reach routes lake m
    // (the same on every process, found at the first call that needs it),
    // and the water overland routing delivered to its lake cells this step,
    // m3/s, summed over the processes.
    std::vector<char> lake_routed;
    std::vector<double> lake_cells_in;
};

// The plans of domains 1..5 (plan(did)); not built until reach_plan_ini.
reach_plan &plan(int did);

// Resets every plan to the unbuilt state.
void clear_state();

// Collective, after the reach partition (reachls_ini), the upstream list
// (gettoind) and the contribution list (getlocalindx): builds the plan of domain did from this
// process's upstream list (upstream(1..nup), global reach indices). A reference outside the reach
// list, or a table position outside 1..nup, stops the run on every process.
// table: the upstream table of the own reaches (rows 1..nreach: the count,
// or a negative value for none, then 1-based positions in the upstream list).
void reach_plan_ini(int did, std::span<const int> upstream, int nup,
                    const tavren::Array2<int> &table, int nreach);

// Collective: out(k) := the sum over all processes of their contributions
// to own reach k (entry e of a process names reach llinkidindx(e); entries
// naming no reach of the table are left out), 0 for a reach nobody names:
// bit for bit updatelinkv8_mem's result (8-byte sums in rank order, the I/O
// process's entry first, rounded once), with each contribution sent straight
// to the reach's owner. contributions: the plan's nlist entries.
void deliver_contributions(reach_plan &p, std::span<const double> contributions,
                           std::span<float> out);

// Collective, once per sub-step: up1(j) and up2(j), j = 1..nup, := columns 1
// and 2 of the flows (q1, q2: own reaches) of reach upstream(j).
void fetch_upstream(reach_plan &p, std::span<const float> q1, std::span<const float> q2,
                    std::span<float> up1, std::span<float> up2);

// fetch_upstream in two halves, for a driver that works while the flows
// travel: start_upstream sends this process's flows and sets the
// references to own reaches (the references of the plan's inner reaches are
// then complete); finish_upstream waits for the other processes' flows and
// sets the remaining references. q1 and q2 may change in between: what is
// sent is packed by start_upstream.
void start_upstream(reach_plan &p, std::span<const float> q1, std::span<const float> q2,
                    std::span<float> up1, std::span<float> up2);
void finish_upstream(reach_plan &p, std::span<float> up1, std::span<float> up2);

// finish_upstream on the way out of a scope: a stop that unwinds the driver
// between the two halves (a test's throwing stop hook) leaves no receive
// pending into the plan's buffers. Every process has posted its sends of the
// sub-step before it routes anything, so the wait completes.
struct upstream_in_flight {
    reach_plan &p;
    std::span<float> up1, up2;
    upstream_in_flight(reach_plan &plan, std::span<float> u1, std::span<float> u2)
        : p(plan), up1(u1), up2(u2) {}
    upstream_in_flight(const upstream_in_flight &) = delete;
    upstream_in_flight &operator=(const upstream_in_flight &) = delete;
    ~upstream_in_flight() { finish_upstream(p, up1, up2); }
};

// Collective: every process passes the lakes it changed (1-based lake
// numbers) and the replicated lake arrays; afterwards every process holds,
// for each changed lake, the values of the highest rank that changed it.
void merge_changed_lakes(std::span<const int> changed, std::span<float> qlakeo,
                         std::span<float> qlakei, std::span<double> resht);

} // namespace module_reach_exchange
