// module_checkriver: downstream consistency of the segment file's channel
// parameters (see module_checkriver.hpp).
#include "model/extension/module_checkriver.hpp"

#include <cstddef>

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

int check_network(std::span<const int> to, std::span<const int> seg, std::span<const int> ord,
                  std::span<float> N, std::span<float> S, std::span<float> B) {
    const int n = static_cast<int>(to.size());
    if (const int c = find_cycle(to); c != 0)
        return c;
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
    std::vector<int> mask(to.size(), 0);
    for (int start = 1; start <= n; ++start) {
        // The walk goes downstream only, and the network has no cycle: it
        // ends at an outlet or a node already checked.
        int k = start;
        while (at(mask, k) != 1) {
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

void run(const std::string &file) {
    seginfofile = tavren::fit_text(tavren::trim_trailing(file), 256);
    const std::string name(tavren::trim_trailing(file));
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
    tavren::msg_record("start to searh the nodes check consistentsy .... ", nlinks);
    const auto n = static_cast<std::size_t>(nlinks);
    const int cycle = check_network(to_node.span().first(n), seg2m.span().first(n),
                                    order.span().first(n), CHMann_m.span().first(n),
                                    CHAN_SS_m.span().first(n), BOTWID_m.span().first(n));
    if (cycle != 0)
        hydro_stop("river check: to_node of " + name + " runs in a cycle through node " +
                   std::to_string(cycle) + "; every node must drain to an outlet");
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
