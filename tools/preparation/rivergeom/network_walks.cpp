#include "tools/preparation/rivergeom/network_walks.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "support/list_directed.hpp"
#include "tools/common/tool_stop.hpp"

namespace rivergeom {
namespace {

using tavren::ListRecord;

int nodes(const ChannelNet &net) {
    const auto n = net.tonode.size();
    const auto cells = static_cast<std::size_t>(std::max(net.ixrt, 0)) *
                       static_cast<std::size_t>(std::max(net.jxrt, 0));
    if (net.chanxi.size() != n || net.chanyj.size() != n || net.masksave.size() != n ||
        net.width2d.size() != cells || net.depth2d.size() != cells)
        throw std::invalid_argument("rivergeom: a node table or grid has the wrong size");
    return static_cast<int>(n);
}

int down(const ChannelNet &net, int a) {
    const int t = net.tonode[static_cast<std::size_t>(a - 1)];
    return t >= 1 && t <= static_cast<int>(net.tonode.size()) ? t : 0;
}

bool on_grid(const ChannelNet &net, int k) {
    const int i = net.chanxi[static_cast<std::size_t>(k - 1)];
    const int j = net.chanyj[static_cast<std::size_t>(k - 1)];
    return i >= 1 && i <= net.ixrt && j >= 1 && j <= net.jxrt;
}

std::size_t cell(const ChannelNet &net, int k) {
    return static_cast<std::size_t>(net.chanyj[static_cast<std::size_t>(k - 1)] - 1) *
               static_cast<std::size_t>(net.ixrt) +
           static_cast<std::size_t>(net.chanxi[static_cast<std::size_t>(k - 1)] - 1);
}

char &mark(ChannelNet &net, int a) {
    return net.masksave[static_cast<std::size_t>(a - 1)];
}

[[noreturn]] void cycle(int a) {
    tools_common::fail("rivergeom: the channel network holds a cycle through node " +
                       std::to_string(a));
}

// A marked walk from a to the outlet, on a list of the nodes on the path:
// the first step of every link going down, then the second steps coming back
// up. It stops at a node visited before (after stepping into it).
template <class Step> void marked_walk(ChannelNet &net, int a, Step step) {
    const int n = nodes(net);
    if (a < 1 || a > n)
        return;
    std::vector<int> path;
    for (int cur = a;;) {
        if (mark(net, cur))
            break;
        mark(net, cur) = 1;
        const int t = down(net, cur);
        if (t == 0)
            break;
        if (static_cast<int>(path.size()) >= n)
            cycle(cur);
        step(cur, t);
        path.push_back(cur);
        cur = t;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        step(*it, down(net, *it));
}

void fill(float &qa, float &qt) {
    if (qa <= 0 && qt > 0)
        qa = qt;
    else if (qt <= 0 && qa > 0)
        qt = qa;
}

void lower(float &qa, float qt) {
    if (qa > 0 && qt > 0)
        qa = std::min(qa, qt);
}

bool in_grid(int ixrt, int jxrt, int i, int j) {
    return i >= 1 && i <= ixrt && j >= 1 && j <= jxrt;
}

} // namespace

void findnext0(ChannelNet &net, int a) {
    marked_walk(net, a, [&](int s, int t) {
        if (!on_grid(net, s) || !on_grid(net, t))
            return;
        const auto qa = cell(net, s), qt = cell(net, t);
        for (auto *g : {&net.width2d, &net.depth2d})
            if ((*g)[qa] <= 0 && (*g)[qt] > 0)
                (*g)[qa] = (*g)[qt];
    });
}

void findnext_old(ChannelNet &net, int a) {
    marked_walk(net, a, [&](int s, int t) {
        if (!on_grid(net, s) || !on_grid(net, t))
            return;
        const auto qa = cell(net, s), qt = cell(net, t);
        fill(net.width2d[qa], net.width2d[qt]);
        fill(net.depth2d[qa], net.depth2d[qt]);
        lower(net.width2d[qa], net.width2d[qt]);
        lower(net.depth2d[qa], net.depth2d[qt]);
    });
}

void findnext2(ChannelNet &net, int a) {
    const int n = nodes(net);
    if (a < 1 || a > n)
        return;
    // The nodes whose downstream values are copied on the way back.
    std::vector<int> path;
    for (int cur = a;;) {
        mark(net, cur) = 1;
        const int t = down(net, cur);
        if (t == 0 || !on_grid(net, cur) || !on_grid(net, t))
            break;
        const auto qa = cell(net, cur), qt = cell(net, t);
        if (net.width2d[qt] > 0) {
            net.width2d[qa] = net.width2d[qt];
            net.depth2d[qa] = net.depth2d[qt];
            break;
        }
        if (static_cast<int>(path.size()) >= n)
            cycle(cur);
        path.push_back(cur);
        cur = t;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const int t = down(net, *it);
        const auto qa = cell(net, *it), qt = cell(net, t);
        net.width2d[qa] = net.width2d[qt];
        net.depth2d[qa] = net.depth2d[qt];
        mark(net, *it) = mark(net, t);
    }
}

void checkmask(std::vector<int> &grid, int ixrt, int jxrt, int i1, int i2, int j1, int j2) {
    if (grid.size() !=
        static_cast<std::size_t>(std::max(ixrt, 0)) * static_cast<std::size_t>(std::max(jxrt, 0)))
        throw std::invalid_argument("rivergeom: checkmask grid has the wrong size");
    i1 = std::max(i1, 1);
    j1 = std::max(j1, 1);
    i2 = std::min(i2, ixrt);
    j2 = std::min(j2, jxrt);
    auto v = [&](int i, int j) -> int & {
        return grid[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ixrt) +
                    static_cast<std::size_t>(i - 1)];
    };
    for (int j = j1; j <= j2; ++j) {
        for (int i = i1; i <= i2 && v(i, j) == 0; ++i)
            v(i, j) = -1;
        for (int i = i2; i >= i1 && v(i, j) == 0; --i)
            v(i, j) = -1;
    }
    for (int i = i1; i <= i2; ++i) {
        for (int j = j1; j <= j2 && v(i, j) == 0; ++j)
            v(i, j) = -1;
        for (int j = j2; j >= j1 && v(i, j) == 0; --j)
            v(i, j) = -1;
    }
}

void checkallpaths(std::vector<int> &mask, int ixrt, int jxrt, const std::vector<int> &listi,
                   const std::vector<int> &listj, int k, int k2) {
    const int count0 = static_cast<int>(std::min(listi.size(), listj.size()));
    if (mask.size() !=
        static_cast<std::size_t>(std::max(ixrt, 0)) * static_cast<std::size_t>(std::max(jxrt, 0)))
        throw std::invalid_argument("rivergeom: checkallpaths mask has the wrong size");
    if (k < 1 || k > count0)
        return;
    auto put = [&](int i, int j) {
        mask[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ixrt) +
             static_cast<std::size_t>(i - 1)] = 1;
    };
    const int i0 = listi[static_cast<std::size_t>(k - 1)];
    const int j0 = listj[static_cast<std::size_t>(k - 1)];
    // A start off the grid has no cell to mark or to walk from.
    if (!in_grid(ixrt, jxrt, i0, j0))
        return;
    put(i0, j0);
    if (count0 <= 1 || k2 < 1 || k2 > count0)
        return;
    const int it = listi[static_cast<std::size_t>(k2 - 1)];
    const int jt = listj[static_cast<std::size_t>(k2 - 1)];
    if (std::abs(it - i0) > 1000 || std::abs(jt - j0) > 1000) {
        std::cout << (ListRecord()
                      << "Warning: i, j, i0, j0, count0 " << it << jt << i0 << j0 << count0)
                         .str()
                  << '\n';
        return;
    }
    if (!in_grid(ixrt, jxrt, it, jt))
        return;
    put(it, jt);
    int i = i0, j = j0, steps = 0;
    while (i != it || j != jt) {
        if (++steps > 5000) {
            std::cout << (ListRecord()
                          << "check: i, j, i0, j0, count0 " << it << jt << i0 << j0 << count0)
                             .str()
                      << '\n';
            tools_common::hydro_stop("Error dead loop ");
        }
        i += (it > i) - (it < i);
        j += (jt > j) - (jt < j);
        put(i, j);
    }
}

} // namespace rivergeom
