#include "tools/preparation/segtrace/terrain_walks.hpp"

#include <array>
#include <stdexcept>

#include "tools/common/tool_netcdf.hpp"

namespace segtrace {
namespace {

// North, north-west, west, south-west, south, south-east, east, north-east.
constexpr std::array<int, 8> kDi{0, -1, -1, -1, 0, 1, 1, 1};
constexpr std::array<int, 8> kDj{1, 1, 0, -1, -1, -1, 0, 1};

// A cell on a grid whose fields have the grid's size; a field of another
// size would be read past its end.
bool on_grid(const TerrainGrid &g, int i, int j) {
    const auto n = static_cast<std::size_t>(g.ixrt > 0 ? g.ixrt : 0) *
                   static_cast<std::size_t>(g.jxrt > 0 ? g.jxrt : 0);
    if (g.height.size() != n || g.mask.size() != n || g.mask_search.size() != n)
        throw std::invalid_argument("segtrace: a terrain field does not have the grid's size");
    return i >= 1 && i <= g.ixrt && j >= 1 && j <= g.jxrt;
}

// Every walk is a depth-first visit kept on an explicit stack, one frame per
// cell being processed: a path across the grid must not be bounded by call
// depth.
struct Frame {
    int i, j;
    int k = 0;        // next neighbour to look at
    int pending = -1; // neighbour being processed (0-7), 8 the highest one
    bool low = false; // a neighbour not higher than the cell was found
    int high = -1;    // the highest neighbour
};

} // namespace

void findnext(TerrainGrid &g, int i0, int j0) {
    if (!on_grid(g, i0, j0))
        return;
    std::vector<Frame> stack;
    // Starts a cell; returns whether it needs its neighbours (a frame).
    auto enter = [&](int i, int j) {
        const auto c = g.at(i, j);
        if (g.boundary(i, j)) {
            g.mask[c] = -1;
            return;
        }
        g.mask_search[c] = 1;
        if (g.mask[c] >= -1)
            return;
        stack.push_back(Frame{i, j});
    };
    enter(i0, j0);
    while (!stack.empty()) {
        Frame &f = stack.back();
        const auto c = g.at(f.i, f.j);
        if (f.pending >= 0) {
            // A neighbour came back: take its value.
            const int p = f.pending == 8 ? f.high : f.pending;
            g.mask[c] = g.mask[g.at(f.i + kDi[p], f.j + kDj[p])];
            f.pending = -1;
            if (p == f.high && !f.low) {
                stack.pop_back();
                continue;
            }
        }
        bool pushed = false;
        for (; f.k < 8; ++f.k) {
            const int ni = f.i + kDi[f.k], nj = f.j + kDj[f.k];
            const auto n = g.at(ni, nj);
            if (g.height[n] > g.height[c])
                continue;
            f.low = true;
            if (g.mask_search[n] != 1) {
                f.pending = f.k;
                ++f.k;
                const auto depth = stack.size();
                enter(ni, nj);
                if (stack.size() > depth) {
                    pushed = true;
                    break;
                }
                // Done at once: take its value now.
                stack[depth - 1].pending = -1;
            }
            g.mask[c] = g.mask[n];
        }
        if (pushed)
            continue;
        Frame &top = stack.back();
        if (top.low) {
            stack.pop_back();
            continue;
        }
        // No neighbour that low: the highest one, the earlier on ties.
        int h = 0;
        for (int k = 1; k < 8; ++k)
            if (g.height[g.at(top.i + kDi[k], top.j + kDj[k])] >
                g.height[g.at(top.i + kDi[h], top.j + kDj[h])])
                h = k;
        top.high = h;
        const int hi = top.i + kDi[h], hj = top.j + kDj[h];
        const auto hc = g.at(hi, hj);
        const auto tc = g.at(top.i, top.j);
        if (g.mask_search[hc] != 1) {
            top.pending = 8;
            const auto depth = stack.size();
            enter(hi, hj);
            if (stack.size() > depth)
                continue;
            stack[depth - 1].pending = -1;
        }
        g.mask[tc] = g.mask[hc];
        stack.pop_back();
    }
}

void findnext0(TerrainGrid &g, int i0, int j0) {
    if (!on_grid(g, i0, j0))
        return;
    // The path goes strictly downhill, so it ends; each step keeps the
    // neighbour whose value the cell takes once that neighbour is done.
    struct Step {
        std::size_t c, from;
    };
    std::vector<Step> path;
    int i = i0, j = j0;
    for (;;) {
        const auto c = g.at(i, j);
        if (g.boundary(i, j)) {
            if (g.mask[c] < -1)
                g.mask[c] = -1;
            break;
        }
        int low = -1;
        for (int k = 0; k < 8; ++k) {
            const auto n = g.at(i + kDi[k], j + kDj[k]);
            if (g.height[n] < g.height[c] &&
                (low < 0 || g.height[n] < g.height[g.at(i + kDi[low], j + kDj[low])]))
                low = k;
        }
        if (low < 0)
            break;
        const int ni = i + kDi[low], nj = j + kDj[low];
        const auto n = g.at(ni, nj);
        path.push_back({c, n});
        if (g.mask[n] >= -1)
            break;
        i = ni;
        j = nj;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        g.mask[it->c] = g.mask[it->from];
}

void searchrtnext(TerrainGrid &g, std::vector<int> &mask_rt) {
    g.mask = mask_rt;
    g.mask_search.assign(g.mask.size(), -999);
    for (int i = 1; i <= g.ixrt; ++i)
        for (int j = 1; j <= g.jxrt; ++j)
            if (g.mask[g.at(i, j)] < -1)
                findnext(g, i, j);
    mask_rt = g.mask;
}

void findup(TerrainGrid &g, int i0, int j0) {
    if (!on_grid(g, i0, j0))
        return;
    std::vector<Frame> stack;
    auto enter = [&](int i, int j) {
        if (g.boundary(i, j)) {
            g.mask[g.at(i, j)] = -1;
            return;
        }
        stack.push_back(Frame{i, j});
    };
    // A neighbour that takes the value is no longer below -1, so each cell
    // is processed once. A start without a segment (below -1) has nothing to
    // spread: giving it on would pass it back and forth between cells of
    // equal height without end.
    if (!g.boundary(i0, j0) && g.mask[g.at(i0, j0)] < -1)
        return;
    enter(i0, j0);
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.k >= 8) {
            stack.pop_back();
            continue;
        }
        const int ni = f.i + kDi[f.k], nj = f.j + kDj[f.k];
        ++f.k;
        const auto c = g.at(f.i, f.j), n = g.at(ni, nj);
        if (g.height[n] >= g.height[c] && g.mask[n] < -1) {
            g.mask[n] = g.mask[c];
            enter(ni, nj); // may invalidate f
        }
    }
}

void searchrtup(TerrainGrid &g, std::vector<int> &mask_rt, const std::string &checkfile) {
    g.mask = mask_rt;
    g.mask_search.resize(g.mask.size(), -999);
    for (int i = 1; i <= g.ixrt; ++i)
        for (int j = 1; j <= g.jxrt; ++j)
            if (g.mask[g.at(i, j)] >= 0)
                findup(g, i, j);
    mask_rt = g.mask;
    tools_common::check2dvalueint(checkfile, mask_rt, g.ixrt, g.jxrt);
}

} // namespace segtrace
