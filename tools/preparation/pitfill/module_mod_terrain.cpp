#include "tools/preparation/pitfill/module_mod_terrain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <utility>

#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_stop.hpp"
#include "tools/preparation/pitfill/module_functions.hpp"

namespace module_mod_terrain {

namespace {

using tavren::ListRecord;

constexpr float kBigMinv = 9999999.0f;

// The eight neighbours in the searches' order: north, north-west, west,
// south-west, south, south-east, east, north-east (j grows northward).
constexpr int kDi[8] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr int kDj[8] = {1, 1, 0, -1, -1, -1, 0, 1};

struct Grid {
    int ix, jx;
    std::size_t at(int i, int j) const { return static_cast<std::size_t>(j - 1) * ix + (i - 1); }
    bool boundary(int i, int j) const { return i == 1 || i == ix || j == 1 || j == jx; }
};

// Heights as unsigned keys in the order of the floats (NaN aside): the sign
// bit set for positive values, every bit flipped for negative ones, so -0.0
// sits just below +0.0 and the keys compare as the heights do otherwise.
std::uint32_t order_key(float h) {
    std::uint32_t u;
    std::memcpy(&u, &h, sizeof u);
    return u ^ (static_cast<std::uint32_t>(-static_cast<std::int32_t>(u >> 31)) | 0x80000000u);
}

// The open cells of the flood by height. The flood level only rises (a cell
// enters above the level of the cell that found it), which a radix heap
// needs: bucket b > 0 holds the keys whose highest bit differing from the
// last key taken is bit b - 1, bucket 0 the keys equal to it. A key moves to
// a lower bucket at most once per bit, and each step compares integers.
class FloodQueue {
  public:
    bool empty() const { return size_ == 0; }
    void push(std::uint32_t key, std::uint32_t cell) {
        bucket_[slot(key)].push_back(static_cast<std::uint64_t>(key) << 32 | cell);
        ++size_;
    }
    // The cell of a lowest key.
    std::uint32_t pop() {
        if (bucket_[0].empty()) {
            int b = 1;
            while (bucket_[b].empty())
                ++b;
            auto &from = bucket_[b];
            last_ = static_cast<std::uint32_t>(*std::min_element(from.begin(), from.end()) >> 32);
            for (const std::uint64_t item : from)
                bucket_[slot(static_cast<std::uint32_t>(item >> 32))].push_back(item);
            from.clear();
        }
        const std::uint64_t item = bucket_[0].back();
        bucket_[0].pop_back();
        --size_;
        return static_cast<std::uint32_t>(item);
    }

  private:
    int slot(std::uint32_t key) const {
        return key == last_ ? 0 : 32 - std::countl_zero(key ^ last_);
    }
    std::vector<std::uint64_t> bucket_[33];
    std::uint32_t last_ = 0;
    std::size_t size_ = 0;
};

} // namespace

bool flood_applies(const std::vector<float> &height) {
    bool plus_zero = false, minus_zero = false, below_zero = false;
    for (const float h : height) {
        if (std::isnan(h) || h == -999.0f)
            return false;
        if (h == 0.0f)
            (std::signbit(h) ? minus_zero : plus_zero) = true;
        else if (h < 0.0f)
            below_zero = true;
    }
    return !(plus_zero && minus_zero && below_zero);
}

void fill_by_search(std::vector<float> &height, const std::vector<int> &lake, int ix, int jx) {
    const Grid g{ix, jx};
    std::vector<signed char> known(height.size(), 0), seen(height.size(), 0);
    std::vector<std::size_t> visited; // cells of the current search, to reset
    struct Frame {
        int i, j, k;
    };
    std::vector<Frame> stack;
    float minv = kBigMinv;
    auto water = [&](std::size_t c) { return lake[c] == 0; };
    // One search from (i0, j0): true when it reaches a drain. Each frame
    // tries its neighbours in order; a success marks every cell on the stack
    // as draining, as the returns of a recursive search would.
    auto search = [&](int i0, int j0) {
        auto enter = [&](int i, int j) -> int { // 1 drained, 0 visited before, 2 pushed
            const auto c = g.at(i, j);
            if (g.boundary(i, j) || water(c) || known[c]) {
                known[c] = 1;
                if (!seen[c]) {
                    seen[c] = 1;
                    visited.push_back(c);
                }
                return 1;
            }
            if (seen[c])
                return 0;
            seen[c] = 1;
            visited.push_back(c);
            stack.push_back({i, j, 0});
            return 2;
        };
        stack.clear();
        if (enter(i0, j0) == 1)
            return true;
        if (stack.empty())
            return false;
        while (!stack.empty()) {
            Frame &f = stack.back();
            const float t = height[g.at(f.i, f.j)];
            bool pushed = false;
            while (f.k < 8) {
                const int ni = f.i + kDi[f.k], nj = f.j + kDj[f.k];
                ++f.k;
                if (!(t >= height[g.at(ni, nj)]))
                    continue;
                const int r = enter(ni, nj);
                if (r == 1) {
                    for (const Frame &s : stack)
                        known[g.at(s.i, s.j)] = 1;
                    return true;
                }
                if (r == 2) {
                    pushed = true;
                    break;
                }
            }
            if (pushed)
                continue;
            // No neighbour led to a drain: the rim around this cell.
            const Frame done = stack.back();
            for (int k = 0; k < 8; ++k) {
                const float hn = height[g.at(done.i + kDi[k], done.j + kDj[k])];
                if (hn > t && hn < minv)
                    minv = hn;
            }
            stack.pop_back();
        }
        return false;
    };
    for (int i = 1; i <= ix; ++i)
        for (int j = 1; j <= jx; ++j) {
            const auto c = g.at(i, j);
            for (;;) {
                minv = kBigMinv;
                for (const auto v : visited)
                    seen[v] = 0;
                visited.clear();
                if (known[c] || water(c))
                    break;
                if (search(i, j))
                    break;
                if (minv == kBigMinv)
                    tools_common::fail("wrong big minv for modify height");
                if (minv == -999.0f)
                    tools_common::fail("wrong small minv for modify height");
                std::cout << (ListRecord() << "step 5" << i << j << minv << height[c]).str()
                          << '\n';
                for (const auto v : visited)
                    if (height[v] < minv)
                        height[v] = minv;
                std::cout << (ListRecord() << "step 6" << i << j << minv << height[c]).str()
                          << std::endl;
            }
        }
}

void fill_by_flood(std::vector<float> &height, const std::vector<int> &lake, int ix, int jx) {
    const Grid g{ix, jx};
    // 0 open, 1 closed, 2 closed edge cell (the only cells whose neighbours
    // can lie off the grid: every edge cell is a seed).
    std::vector<unsigned char> closed(height.size(), 0);
    FloodQueue open;
    std::vector<std::uint32_t> pit; // cells at or below the level: no ordering needed
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const auto c = g.at(i, j);
            const bool edge = g.boundary(i, j);
            if (edge || lake[c] == 0) {
                closed[c] = edge ? 2 : 1;
                open.push(order_key(height[c]), static_cast<std::uint32_t>(c));
            }
        }
    const long long stride = ix;
    long long offset[8];
    for (int k = 0; k < 8; ++k)
        offset[k] = kDj[k] * stride + kDi[k];
    // A neighbour at or below the level takes the level (keeping its own
    // bits when equal, so +0.0 stays +0.0 beside -0.0, as in the searches).
    auto visit = [&](std::size_t n, float hc) {
        if (closed[n])
            return;
        closed[n] = 1;
        const float hn = height[n];
        if (hn <= hc) {
            if (hn < hc)
                height[n] = hc;
            pit.push_back(static_cast<std::uint32_t>(n));
        } else {
            open.push(order_key(hn), static_cast<std::uint32_t>(n));
        }
    };
    for (;;) {
        std::uint32_t c;
        if (!pit.empty()) {
            c = pit.back();
            pit.pop_back();
        } else if (!open.empty()) {
            c = open.pop();
        } else {
            break;
        }
        const float hc = height[c];
        if (closed[c] == 2) {
            const int i = static_cast<int>(c % static_cast<std::uint32_t>(ix)) + 1;
            const int j = static_cast<int>(c / static_cast<std::uint32_t>(ix)) + 1;
            for (int k = 0; k < 8; ++k) {
                const int ni = i + kDi[k], nj = j + kDj[k];
                if (ni >= 1 && ni <= ix && nj >= 1 && nj <= jx)
                    visit(g.at(ni, nj), hc);
            }
        } else {
            // An interior cell: all eight neighbours are on the grid.
            for (int k = 0; k < 8; ++k)
                visit(static_cast<std::size_t>(static_cast<long long>(c) + offset[k]), hc);
        }
    }
}

void mod_terrain_drv(const std::string &infile_in, const std::string &outfile_in) {
    const std::string infile(tavren::trim_trailing(infile_in)),
        outfile(tavren::trim_trailing(outfile_in));
    int ix = 0, jx = 0;
    module_functions::get_dim(infile, ix, jx);
    std::vector<float> height(static_cast<std::size_t>(ix) * jx);
    std::vector<int> lake(height.size());
    module_functions::readrt2d_real("HGT_M", height, ix, jx, infile, true);
    module_functions::readrt2d_int("LANDMASK", lake, ix, jx, infile, true);
    if (flood_applies(height))
        fill_by_flood(height, lake, ix, jx);
    else
        fill_by_search(height, lake, ix, jx);
    try {
        tavren::NcOutputFile out(outfile, tavren::NcFormat::Classic);
        auto &f = out.file();
        f.def_dim("west_east", static_cast<std::size_t>(ix));
        f.def_dim("south_north", static_cast<std::size_t>(jx));
        f.def_var("HGT_M", tavren::NcType::Float, {"south_north", "west_east"});
        f.enddef();
        f.put_var("HGT_M", height);
        out.commit();
    } catch (const tavren::NcError &e) {
        tools_common::fail("pitfill: failed to write " + outfile + ": " + e.what());
    }
    std::cout << " finish" << std::endl;
}

} // namespace module_mod_terrain
