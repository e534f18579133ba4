// module_RT: global numbers of the grid-channel nodes (cal_gid).
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/module_RT.hpp"
#include "support/messages.hpp"

namespace module_RT {

namespace {

namespace mpp = module_mpp_land;

constexpr int unset = -999;

// I/O process: true when the basin values of the channel cells (node > 0)
// are 1..n, each exactly once.
bool numbers_channel_cells_once(const std::vector<int> &node, const std::vector<int> &basin,
                                int n) {
    std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
    int count = 0;
    for (std::size_t c = 0; c < node.size(); ++c) {
        if (node[c] <= 0)
            continue;
        const int b = basin[c];
        if (b < 1 || b > n || seen[static_cast<std::size_t>(b)])
            return false;
        seen[static_cast<std::size_t>(b)] = 1;
        ++count;
    }
    return count == n;
}

} // namespace

void cal_gid() {
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(1);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(1);
    if (nl.CHANRTSWCRT != 1 && nl.CHANRTSWCRT != 2)
        return; // the node arrays do not exist
    const int nx = rt.ixrt, ny = rt.jxrt;
    const bool io = mpp::my_id == mpp::io_id;
    const std::size_t whole = io ? static_cast<std::size_t>(rt.gixrt) * rt.gjxrt : 0;

    tavren::Array2<int> A;
    A.allocate_bounds({{{1, nx}, {1, ny}}}, unset);

    int nn = 0;
    for (const int b : rt.basn_msk)
        nn = std::max(nn, b);
    // Collective: every process reaches it with the same configuration.
    module_mpp_land::mpp_land_max_int1(nn);
    tavren::msg_record("rt_domain(did)%gnlinks, nn = ", rt.gnlinks, nn, rt.gnumbasns);

    // The whole-grid node field on the I/O process (owner values).
    std::vector<int> G(whole);
    bool from_basins = rt.gnlinks == nn;
    if (from_basins) {
        // The basin mask serves as the numbering only when it gives every
        // channel cell its own number of 1..gnlinks; a mask whose largest
        // value merely equals gnlinks could give two cells one number.
        std::vector<int> basins(whole);
        module_mpp_land::write_io_rt_int(rt.ch_node, G);
        module_mpp_land::write_io_rt_int(rt.basn_msk, basins);
        int ok = io ? numbers_channel_cells_once(G, basins, rt.gnlinks) : 0;
        module_mpp_land::mpp_land_bcast_int1(ok);
        if (!ok) {
            from_basins = false;
            tavren::msg_line("cal_gid: basn_msk does not number the channel cells 1.." +
                             std::to_string(rt.gnlinks) +
                             " once each; the channel cells are numbered row by row instead");
        }
    } else {
        module_mpp_land::write_io_rt_int(rt.ch_node, G);
    }

    if (from_basins) {
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                if (rt.ch_node(i, j) > 0)
                    A(i, j) = rt.basn_msk(i, j);
    } else {
        if (io) {
            // South row first, west to east within a row.
            for (int &g : G)
                if (g > 0)
                    g = 0;
            int num = 0;
            for (int &g : G)
                if (g == 0)
                    g = ++num;
            tavren::msg_record("qqxx num = ", num);
        }
        module_mpp_land::decompose_rt_int(G, A, rt.gixrt, rt.gjxrt, nx, ny);
    }

    // Global column and row of every cell of the block (halo included), as
    // the scatter of whole-grid index fields would give them.
    const auto gcol = [](int i) { return mpp::local_startx_rt + i - 1; };
    const auto grow = [](int j) { return mpp::local_starty_rt + j - 1; };

    rt.l_gid.fill(unset);
    rt.gchanxi.fill(unset);
    rt.gchanyj.fill(unset);
    rt.gto_node.fill(unset);
    const auto in_block = [&](int i, int j) { return i >= 1 && i <= nx && j >= 1 && j <= ny; };
    for (int k = 1; k <= rt.nlinks; ++k) {
        const int i = rt.chanxi(k), j = rt.chanyj(k);
        if (i > 0 && j > 0 && in_block(i, j)) {
            rt.l_gid(k) = A(i, j);
            rt.gchanxi(k) = gcol(i);
            rt.gchanyj(k) = grow(j);
        }
    }
    for (int m = 1; m <= rt.nown_nodes; ++m) {
        const int n = rt.own_nodes(m);
        if (n < 1 || n > rt.nlinks)
            continue;
        const int t = rt.to_node(n);
        // Downstream nodes are local node numbers here; anything else names
        // no node of this block.
        if (t < 1 || t > rt.nlinks)
            continue;
        const int i = rt.chanxi(t), j = rt.chanyj(t);
        if (i > 0 && j > 0 && in_block(i, j))
            rt.gto_node(n) = A(i, j);
    }
    // Collective: nodes on halo cells take the owner's downstream number.
    // (The node map is fixed from the channel set-up reader on; an exchange
    // plan for node fields belongs right after that reader in LandRT_ini.)
    module_mpp_land::mpp_channel_com_int(rt.node_map, nx, ny, rt.gto_node, rt.nlinks, 99);
}

} // namespace module_RT
