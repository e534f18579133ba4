/*
 * Loads a channel network, walks it downstream from each node not yet settled, and writes the
 * adjusted parameters back. All steps share one Network: a walk repeatedly calls findnext, which
 * compares a node with its downstream neighbour, edits the neighbour's values in place and returns
 * where to go next. The marks in masksave steer this: 1 means the node needed no change when last
 * compared and ends a walk that reaches it, while 0 leaves it open to later walks.
 */
#include "tools/preparation/chancheck/checkriver.hpp"

#include <algorithm>
#include <iostream>

#include "support/list_directed.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace chancheck {
namespace {

using tools_common::fail;

// Node and entry numbers start at 1. A k of 0 would wrap to a huge index, so callers rule it out
// first.
std::size_t at(int k) {
    return static_cast<std::size_t>(k - 1);
}

// A walk goes strictly downstream: more steps than nodes means a loop.
void walk(Network &net, int from, const std::string &where) {
    // The limit is 2n + 1 visits: with 10 nodes the 22nd visit fails.
    long steps = 0;
    for (int a = from; a != 0; a = findnext(net, a))
        if (++steps > 2L * net.nlinks + 1)
            fail(where + ": the network loops through node " + std::to_string(a) +
                 " (to_node never reaches an outlet)");
}

void ini(const std::string &seginfofile, Network &net) {
    tools_common::get_file_dimension0(seginfofile, "n", net.nlinks);
    const auto n = static_cast<std::size_t>(net.nlinks);
    net.tonode.resize(n);
    net.fromnode.resize(n);
    net.seg2m.resize(n);
    net.order.resize(n);
    net.chmann.resize(n);
    net.chanss.resize(n);
    net.botwid.resize(n);
    net.masksave.assign(n, 0);
    tools_common::get_1d_netcdf_int(seginfofile, "to_node", net.tonode);
    tools_common::get_1d_netcdf_int(seginfofile, "from_node", net.fromnode);
    tools_common::get_1d_netcdf_int(seginfofile, "seg2m", net.seg2m);
    tools_common::get_1d_netcdf_int(seginfofile, "order", net.order);
    tools_common::get_1d_netcdf_real(seginfofile, "CHMann_m", net.chmann);
    tools_common::get_1d_netcdf_real(seginfofile, "CHAN_SS_m", net.chanss);
    tools_common::get_1d_netcdf_real(seginfofile, "BOTWID_m", net.botwid);
    // A NaN or infinity would be compared into its neighbours (an infinite
    // width spreads down the whole network) and written back.
    tools_common::require_finite(net.chmann, "CHMann_m", seginfofile);
    tools_common::require_finite(net.chanss, "CHAN_SS_m", seginfofile);
    tools_common::require_finite(net.botwid, "BOTWID_m", seginfofile);
    // An entry number past the parameter arrays would read out of them.
    for (int k = 1; k <= net.nlinks; ++k)
        if (net.seg2m[at(k)] > net.nlinks)
            fail(seginfofile + ": seg2m(" + std::to_string(k) + ") = " +
                 std::to_string(net.seg2m[at(k)]) + " is above n = " + std::to_string(net.nlinks));
}

void runsearch(const std::string &seginfofile, Network &net) {
    std::cout << (tavren::ListRecord()
                  << "start to searh the nodes check consistentsy .... " << net.nlinks)
                     .str()
              << '\n';
    // A leftover 1 would end walks before they compared anything.
    std::fill(net.masksave.begin(), net.masksave.end(), 0);
    for (int k = 1; k <= net.nlinks; ++k)
        if (net.mark(k) == 0)
            walk(net, k, seginfofile);
}

void output(const std::string &seginfofile, const Network &net) {
    try {
        tavren::NcUpdateFile up(seginfofile);
        up.file().put_var("CHMann_m", net.chmann);
        up.file().put_var("CHAN_SS_m", net.chanss);
        up.file().put_var("BOTWID_m", net.botwid);
        up.commit();
    } catch (const std::exception &e) {
        fail("failed to rewrite the channel parameters of " + seginfofile + ": " + e.what());
    }
}

} // namespace

// A to_node outside 1..nlinks counts as an outlet and becomes 0, which also keeps the result
// usable as an index whenever it is not 0.
int Network::down(int k) const {
    const int t = tonode[at(k)];
    return t >= 1 && t <= nlinks ? t : 0;
}

// Returns the next node to visit, or 0 at an outlet or a settled node. Changes go only into the
// downstream entry, so they travel on when the walk compares that node in turn.
int findnext(Network &net, int k) {
    if (net.mark(k) == 1)
        return 0;
    const int t = net.down(k);
    if (t == 0) {
        net.mark(k) = 1;
        return 0;
    }
    const int p = net.seg2m[at(k)];
    const int q = net.seg2m[at(t)];
    // Without a parameter entry on both sides there is nothing to compare; the walk still moves
    // on. This test must precede the references below, which index with p and q.
    if (p <= 0 || q <= 0) {
        net.mark(k) = 1;
        return t;
    }
    const bool rises = net.order[at(k)] < net.order[at(t)];
    // Reopening t matters: if it kept a mark of 1, the walk would stop there and its new value
    // would not reach the nodes below.
    auto changed = [&] {
        net.mark(k) = 0;
        net.mark(t) = 0;
    };
    float &ma = net.chmann[at(p)], &mb = net.chmann[at(q)];
    if (mb > ma) {
        mb = ma;
        changed();
    } else if (ma == mb && rises) {
        // 0.05 on both sides with order rising from 2 to 3 gives 0.045 downstream; with equal
        // orders the tie stays.
        mb = ma - ma / 10.0f;
        changed();
    } else {
        // Provisional: the slope and width comparisons below clear the mark again if they change
        // something.
        net.mark(k) = 1;
    }
    float &sa = net.chanss[at(p)], &sb = net.chanss[at(q)];
    if (sb > sa) {
        sb = sa;
        changed();
    } else if (sa == sb && rises) {
        sb = sa - sa / 10.0f;
        changed();
    }
    float &wa = net.botwid[at(p)], &wb = net.botwid[at(q)];
    if (wa > wb) {
        wb = wa;
        changed();
    } else if (wa == wb && rises) {
        // Width moves the other way: 5 on both sides becomes 5.5 downstream.
        wb = wa + wa / 10.0f;
        changed();
    }
    return t;
}

// Compares one pair by node number directly, without going through seg2m and without the tenth
// step for ties, then lets walk continue from the downstream node.
void findnext0(Network &net, int k, const std::string &where) {
    if (k < 1 || k > net.nlinks || net.mark(k) == 1)
        return;
    const int t = net.down(k);
    if (t == 0) {
        net.mark(k) = 1;
        return;
    }
    auto changed = [&] {
        net.mark(k) = 0;
        net.mark(t) = 0;
    };
    if (net.chmann[at(t)] > net.chmann[at(k)]) {
        net.chmann[at(t)] = net.chmann[at(k)];
        changed();
    } else {
        net.mark(k) = 1;
    }
    if (net.chanss[at(t)] > net.chanss[at(k)]) {
        net.chanss[at(t)] = net.chanss[at(k)];
        changed();
    }
    if (net.botwid[at(t)] < net.botwid[at(k)]) {
        net.botwid[at(t)] = net.botwid[at(k)];
        changed();
    }
    walk(net, t, where);
}

void checkriverdrv(const std::string &seginfofile) {
    Network net;
    ini(seginfofile, net);
    runsearch(seginfofile, net);
    output(seginfofile, net);
}

} // namespace chancheck
