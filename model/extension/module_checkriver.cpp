// module_checkriver: downstream consistency of the segment file's channel
// parameters (see module_checkriver.hpp).
#include "model/extension/module_checkriver.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "model/io/module_HYDRO_io_getters.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_checkriver {

std::string seginfofile(256, ' ');
int nlinks = 0;
tavren::Array1<int> to_node, from_node, seg2m, order, masksave;
tavren::Array1<float> CHMann_m, CHAN_SS_m, BOTWID_m;

void clear_state() {
    seginfofile.assign(256, ' ');
    nlinks = 0;
    for (auto *a : {&to_node, &from_node, &seg2m, &order, &masksave})
        *a = {};
    for (auto *a : {&CHMann_m, &CHAN_SS_m, &BOTWID_m})
        *a = {};
}

namespace {

// The first node of a to_node cycle, or 0. Each node has one successor, so
// following it from every node not yet settled finds any cycle in O(n).
int find_cycle(std::span<const int> to) {
    const int n = static_cast<int>(to.size());
    std::vector<char> state(to.size(), 0); // 0 new, 1 on the current path, 2 settled
    std::vector<int> path;
    for (int start = 1; start <= n; ++start) {
        int k = start;
        path.clear();
        while (k >= 1 && k <= n && state[static_cast<std::size_t>(k - 1)] == 0) {
            state[static_cast<std::size_t>(k - 1)] = 1;
            path.push_back(k);
            k = to[static_cast<std::size_t>(k - 1)];
        }
        if (k >= 1 && k <= n && state[static_cast<std::size_t>(k - 1)] == 1)
            return k;
        for (const int p : path)
            state[static_cast<std::size_t>(p - 1)] = 2;
    }
    return 0;
}

} // namespace

namespace {

// The walk from start down to_node (the network has no cycle): each
// downstream node d is made consistent with the node k above it, by model
// index. It ends at an outlet or a node already checked; with first_unchecked
// the start node is treated even when it is marked checked.
void walk_from(std::span<const int> to, std::span<const int> seg, std::span<const int> ord,
               std::span<float> N, std::span<float> S, std::span<float> B, std::span<int> mask,
               int start, bool first_unchecked) {
    const int n = static_cast<int>(to.size());
    auto at = [](auto &a, int k) -> auto & {
        return a[static_cast<std::size_t>(k - 1)];
    };
    auto model = [&](int k) {
        const int m = k >= 1 && k <= static_cast<int>(seg.size()) ? at(seg, k) : 0;
        return m >= 1 && m <= static_cast<int>(N.size()) && m <= static_cast<int>(S.size()) &&
                       m <= static_cast<int>(B.size())
                   ? m
                   : 0;
    };
    int k = start;
    bool first = first_unchecked;
    while (k >= 1 && k <= n && (first || at(mask, k) != 1)) {
        first = false;
        const int d = at(to, k);
        // Only a negative to_node marks an outlet in the file; 0 or a
        // number past the last node has no node below it either.
        if (d < 1 || d > n) {
            at(mask, k) = 1;
            break;
        }
        const int u = model(k), v = model(d);
        if (u == 0 || v == 0) {
            at(mask, k) = 1;
            k = d;
            continue;
        }
        const bool rises = at(ord, k) < at(ord, d);
        bool changed = false;
        if (at(N, v) > at(N, u)) {
            at(N, v) = at(N, u);
            changed = true;
        } else if (at(N, v) == at(N, u) && rises) {
            at(N, v) = at(N, u) - at(N, u) / 10.0f;
            changed = true;
        } else {
            at(mask, k) = 1;
        }
        if (at(S, v) > at(S, u)) {
            at(S, v) = at(S, u);
            changed = true;
        } else if (at(S, v) == at(S, u) && rises) {
            at(S, v) = at(S, u) - at(S, u) / 10.0f;
            changed = true;
        }
        if (at(B, v) < at(B, u)) {
            at(B, v) = at(B, u);
            changed = true;
        } else if (at(B, v) == at(B, u) && rises) {
            at(B, v) = at(B, u) + at(B, u) / 10.0f;
            changed = true;
        }
        if (changed) {
            at(mask, k) = 0;
            at(mask, d) = 0;
        }
        k = d;
    }
}

} // namespace

int check_network(std::span<const int> to, std::span<const int> seg, std::span<const int> ord,
                  std::span<float> N, std::span<float> S, std::span<float> B) {
    const int n = static_cast<int>(to.size());
    if (const int c = find_cycle(to); c != 0)
        return c;
    std::vector<int> mask(to.size(), 0);
    for (int start = 1; start <= n; ++start)
        walk_from(to, seg, ord, N, S, B, mask, start, false);
    return 0;
}

namespace {

template <class T>
void read_var(const tavren::NcFile &nc, const std::string &var, int n, tavren::Array1<T> &out) {
    out = tavren::Array1<T>(std::max(n, 1));
    nc.require_count(var, static_cast<std::size_t>(n));
    nc.get_var(var, out.span().first(static_cast<std::size_t>(n)));
}

} // namespace

void ini() {
    const std::string name(tavren::trim_trailing(seginfofile));
    std::string var = "n";
    try {
        auto nc = tavren::NcFile::open(name);
        nlinks = static_cast<int>(nc.dimlen("n"));
        for (const auto &[v, a] :
             {std::pair{"to_node", &to_node}, std::pair{"from_node", &from_node},
              std::pair{"seg2m", &seg2m}, std::pair{"order", &order}}) {
            var = v;
            read_var(nc, var, nlinks, *a);
        }
        for (const auto &[v, a] :
             {std::pair{"CHMann_m", &CHMann_m}, std::pair{"CHAN_SS_m", &CHAN_SS_m},
              std::pair{"BOTWID_m", &BOTWID_m}}) {
            var = v;
            read_var(nc, var, nlinks, *a);
        }
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop("river check: cannot read " + var + " of " + name +
                   " (every node variable must hold the n values of the file)");
    }
    masksave = tavren::Array1<int>(std::max(nlinks, 1));
    masksave.fill(0);
}

void runsearch() {
    const std::string name(tavren::trim_trailing(seginfofile));
    tavren::msg_record("start to searh the nodes check consistentsy .... ", nlinks);
    const auto n = static_cast<std::size_t>(std::max(nlinks, 0));
    const int cycle = check_network(to_node.span().first(n), seg2m.span().first(n),
                                    order.span().first(n), CHMann_m.span().first(n),
                                    CHAN_SS_m.span().first(n), BOTWID_m.span().first(n));
    if (cycle != 0)
        hydro_stop("river check: to_node of " + name + " runs in a cycle through node " +
                   std::to_string(cycle) + "; every node must drain to an outlet");
}

void findnext0(int k) {
    const int n = nlinks;
    for (const std::size_t size : {to_node.size(), seg2m.size(), order.size(), CHMann_m.size(),
                                   CHAN_SS_m.size(), BOTWID_m.size()})
        if (n < 1 || size < static_cast<std::size_t>(n))
            return;
    if (masksave.size() < static_cast<std::size_t>(n)) {
        masksave = tavren::Array1<int>(n);
        masksave.fill(0);
    }
    const auto un = static_cast<std::size_t>(n);
    const auto to = to_node.span().first(un);
    // The walk below would not end on a cycle.
    if (k < 1 || k > n || find_cycle(to) != 0)
        return;
    const int d = to_node(k);
    if (d < 1 || d > n) {
        masksave(k) = 1;
        return;
    }
    // The first pair by node number, strict rules only.
    if (CHMann_m(d) > CHMann_m(k)) {
        CHMann_m(d) = CHMann_m(k);
        masksave(k) = 0;
        masksave(d) = 0;
    } else {
        masksave(k) = 1;
    }
    if (CHAN_SS_m(d) > CHAN_SS_m(k)) {
        CHAN_SS_m(d) = CHAN_SS_m(k);
        masksave(k) = 0;
        masksave(d) = 0;
    }
    bool width_changed = false;
    if (BOTWID_m(k) > BOTWID_m(d)) {
        BOTWID_m(d) = BOTWID_m(k);
        masksave(k) = 0;
        masksave(d) = 0;
        width_changed = true;
    }
    if (!width_changed && masksave(d) == 1)
        return;
    // Then d and the node below it as in the walk, and on down.
    walk_from(to, seg2m.span().first(un), order.span().first(un), CHMann_m.span().first(un),
              CHAN_SS_m.span().first(un), BOTWID_m.span().first(un), masksave.span().first(un), d,
              true);
}

void check_inputs(const std::string &file) {
    seginfofile = tavren::fit_text(tavren::trim_trailing(file), 256);
    ini();
    nlinks = 0;
    for (auto *a : {&to_node, &from_node, &seg2m, &order, &masksave})
        *a = {};
    for (auto *a : {&CHMann_m, &CHAN_SS_m, &BOTWID_m})
        *a = {};
}

void run(const std::string &file) {
    seginfofile = tavren::fit_text(tavren::trim_trailing(file), 256);
    const std::string name(tavren::trim_trailing(file));
    ini();
    runsearch();
    const auto n = static_cast<std::size_t>(nlinks);
    // Written back whether or not anything changed.
    outputchannel(name, CHMann_m.span().first(n), BOTWID_m.span().first(n),
                  CHAN_SS_m.span().first(n), nlinks);
    // Nothing survives a check but the name.
    nlinks = 0;
    for (auto *a : {&to_node, &from_node, &seg2m, &order, &masksave})
        *a = {};
    for (auto *a : {&CHMann_m, &CHAN_SS_m, &BOTWID_m})
        *a = {};
}

} // namespace module_checkriver

void checkriverdrv(const std::string &file) {
    module_checkriver::run(file);
}
