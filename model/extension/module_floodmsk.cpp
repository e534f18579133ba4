// module_floodmsk: the flood-extent mask (see module_floodmsk.hpp).
#include "model/extension/module_floodmsk.hpp"

#include <algorithm>
#include <map>
#include <span>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_pairs.hpp"
#include "model/parallel/mpp_tags.hpp"

namespace mpp = module_mpp_land;
using tavren::Array2;

namespace module_floodmsk {

namespace {

bool has_level(float v) {
    return v > -99.0f;
}

// The walk from cell c (0-based flat index): down the flow path to the first
// cell with a level, then back up, each cell taking the level of its
// downstream cell when its ground lies at or below it.
void walk(int c, Array2<int> &visited, Array2<float> &level, const Array2<float> &elevation,
          const Array2<int> &direction, int ixrt, int jxrt, int &changed, std::vector<int> &path) {
    // All four arrays are indexed by the same flat number, (j - 1) * ixrt + (i - 1), so each must
    // have the extents ixrt x jxrt.
    int *vis = visited.data();
    float *lv = level.data();
    const float *z = elevation.data();
    const int *dir = direction.data();
    // With a level of 12 downstream, ground at 11.5 takes 12 while ground at 12.3 stays without a
    // level. That also ends the spread along this path, because the next cell up is then compared
    // with -9999.
    auto take = [&](int cell, int down) {
        if (z[cell] <= lv[down]) {
            if (lv[cell] != lv[down])
                changed = 1;
            lv[cell] = lv[down];
        }
    };
    path.clear();
    // With ixrt = 4, code 1 in cells 0 to 2, ground 9, 9.5 and 8 and a level of 10 in cell 3, a
    // walk from 0 pushes 0 and 1, cell 2 takes 10 directly, and the hand-back gives 10 to 1 and
    // then to 0.
    for (;;) {
        // A marked cell was passed earlier in this pass or by this very walk, so flow directions
        // that form a loop still end here.
        if (vis[c] >= 0)
            break;
        vis[c] = 1;
        // Can hold only for the starting cell, since the level of a later cell is tested before
        // the walk steps onto it.
        if (has_level(lv[c]))
            break;
        const int i = c % ixrt + 1, j = c / ixrt + 1;
        int ni = 0, nj = 0;
        if (!downstream(dir[c], i, j, ixrt, jxrt, ni, nj))
            break;
        const int d = (nj - 1) * ixrt + (ni - 1);
        if (has_level(lv[d])) {
            take(c, d);
            break;
        }
        path.push_back(c);
        c = d;
    }
    // The hand-back, deepest cell first.
    while (!path.empty()) {
        // The last cell pushed lies directly above the point where the descent ended, so its
        // downstream level is settled before it is read. In the opposite order a level would climb
        // only one cell per walk.
        const int cell = path.back();
        path.pop_back();
        const int i = cell % ixrt + 1, j = cell / ixrt + 1;
        int ni = 0, nj = 0;
        // The result needs no test: a cell enters path only after the same call has found it a
        // downstream cell on the grid.
        downstream(dir[cell], i, j, ixrt, jxrt, ni, nj);
        take(cell, (nj - 1) * ixrt + (ni - 1));
    }
}

} // namespace

// An unknown code leaves ni and nj as they were, but a step off the grid still writes them: code 1
// at i = 5 with ixrt = 5 sets ni to 6 and returns false.
bool downstream(int code, int i, int j, int ixrt, int jxrt, int &ni, int &nj) {
    int di = 0, dj = 0;
    switch (code) {
    case 1:
        di = 1;
        break;
    case 2:
        di = 1;
        dj = -1;
        break;
    case 4:
        dj = -1;
        break;
    case 8:
        di = -1;
        dj = -1;
        break;
    case 16:
        di = -1;
        break;
    case 32:
        di = -1;
        dj = 1;
        break;
    case 64:
        dj = 1;
        break;
    case 128:
        di = 1;
        dj = 1;
        break;
    default:
        return false;
    }
    ni = i + di;
    nj = j + dj;
    return ni >= 1 && ni <= ixrt && nj >= 1 && nj <= jxrt;
}

// visited must hold negative marks for cells not yet walked, as spread_pass sets them; marks left
// by earlier calls cut this walk short.
void findnext(int i, int j, Array2<int> &visited, Array2<float> &level,
              const Array2<float> &elevation, const Array2<int> &direction, int ixrt, int jxrt,
              int &changed) {
    std::vector<int> path;
    walk((j - 1) * ixrt + (i - 1), visited, level, elevation, direction, ixrt, jxrt, changed, path);
}

int spread_pass(Array2<float> &level, const Array2<float> &elevation, const Array2<int> &direction,
                int ixrt, int jxrt, Array2<int> &visited, std::vector<int> &path) {
    // Any negative value means not visited. As marks persist through the pass, no cell is stepped
    // through twice, whatever the number of starting cells.
    visited.fill(-999);
    int changed = 0;
    const int n = ixrt * jxrt;
    for (int c = 0; c < n; ++c)
        if (!has_level(level.flat(static_cast<std::size_t>(c))) &&
            visited.flat(static_cast<std::size_t>(c)) < 0)
            walk(c, visited, level, elevation, direction, ixrt, jxrt, changed, path);
    return changed;
}

void run() {
    auto &rt = module_RT_data::rt_domain(1);
    const int ixrt = rt.ixrt, jxrt = rt.jxrt;
    Array2<int> visited(ixrt, jxrt);
    std::vector<int> path;
    for (int pass = 1;; ++pass) {
        int changed =
            spread_pass(rt.floodMsk2d, rt.TOPOGRAPHY, rt.flowDirRt, ixrt, jxrt, visited, path);
        // Every process makes the same passes: the stop test is on the sum.
        mpp::mpp_land_com_real(rt.floodMsk2d.span(), ixrt, jxrt, mpp::halo_copy);
        // A process without a change of its own must go on while another has one, because a new
        // level may still reach it through the halo.
        mpp::sum_int1(changed);
        // The second test ends the loop after pass 20, even if levels are still moving.
        if (changed == 0 || pass + 1 > 20)
            break;
    }
    // Cells without a level hold -9999 here and so cannot lower a level already recorded.
    for (std::size_t c = 0; c < rt.floodMsk2d.size(); ++c)
        rt.floodMsk2d_acc.flat(c) = std::max(rt.floodMsk2d_acc.flat(c), rt.floodMsk2d.flat(c));
}

} // namespace module_floodmsk

void calfloodmsk_drv() {
    module_floodmsk::run();
}

void floodmsk2d_diag() {
    if (module_namelist::nlst_rt(1).OVERBANK < 1)
        return;
    auto &rt = module_RT_data::rt_domain(1);
    // The fields come with the stream geometry, which a run without the
    // routing set-up never reads. The test is on configuration and set-up
    // alike on every process.
    if (!rt.floodMsk2d.allocated() || !rt.chFloodMsk.allocated())
        return;
    rt.floodMsk2d.fill(module_floodmsk::no_level);
    // Seeds as (global cell, level) pairs.
    std::vector<int> cell;
    std::vector<float> value;
    for (int m = 1; m <= rt.nown_nodes; ++m) {
        const int k = rt.own_nodes(m);
        const int t = rt.to_node(k);
        if (rt.chFloodMsk(k) <= 0 || t <= 0)
            continue;
        const int ti = rt.chanxi(t), tj = rt.chanyj(t);
        const int ki = rt.chanxi(k), kj = rt.chanyj(k);
        if (ti < 1 || ti > rt.ixrt || tj < 1 || tj > rt.jxrt || ki < 1 || ki > rt.ixrt || kj < 1 ||
            kj > rt.jxrt)
            continue;
        // Block indices become global ones so that seeds from different processes can be compared:
        // with local_startx_rt = 101, ti = 3 gives gi = 103. For gj = 2 and global_rt_nx = 500 the
        // cell number is 500 + 102 = 602.
        const int gi = mpp::local_startx_rt + ti - 1, gj = mpp::local_starty_rt + tj - 1;
        cell.push_back((gj - 1) * mpp::global_rt_nx + (gi - 1));
        value.push_back(rt.TOPOGRAPHY(ki, kj));
    }
    // Every process sends its seeds; the I/O process keeps the larger one of
    // a cell and every process receives the list.
    std::map<int, float> seeds;
    mpp::gather_pairs_io<float>(cell, value, mpp_tags::flood_seed_cell, mpp_tags::flood_seed_level,
                                [&](int, int c, float v) {
                                    // emplace leaves an existing entry untouched, and taking the
                                    // maximum makes the result independent of the order in which
                                    // seeds arrive.
                                    auto [it, fresh] = seeds.emplace(c, v);
                                    if (!fresh)
                                        it->second = std::max(it->second, v);
                                });
    int n = static_cast<int>(seeds.size());
    mpp::mpp_land_bcast_int1(n);
    // The lists are reused: each process drops its own seeds and makes room for the n merged ones,
    // as both lists must have their full length before the broadcast.
    cell.assign(static_cast<std::size_t>(n), 0);
    value.assign(static_cast<std::size_t>(n), 0.0f);
    std::size_t m = 0;
    for (const auto &[c, v] : seeds) {
        cell[m] = c;
        value[m++] = v;
    }
    // n is already the same everywhere, so all processes take or skip these two broadcasts
    // together.
    if (n > 0) {
        mpp::mpp_land_bcast_int1d(cell);
        mpp::mpp_land_bcast_real_1d(value);
    }
    for (int s = 0; s < n; ++s) {
        // Undoes the cell number: 602 with global_rt_nx = 500 gives gi = 103 and gj = 2. Seeds
        // outside this block are then passed over.
        const int gi = cell[s] % mpp::global_rt_nx + 1, gj = cell[s] / mpp::global_rt_nx + 1;
        const int i = gi - mpp::local_startx_rt + 1, j = gj - mpp::local_starty_rt + 1;
        if (i >= 1 && i <= rt.ixrt && j >= 1 && j <= rt.jxrt)
            rt.floodMsk2d(i, j) = std::max(rt.floodMsk2d(i, j), value[s]);
    }
    // Needed even with no seeds, since the passes are collective; without any level the first one
    // changes nothing and the loop ends.
    calfloodmsk_drv();
}
