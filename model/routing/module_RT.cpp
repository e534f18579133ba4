// module_RT: network sizes of a domain (getChanDim) and the upstream-node
// table of a grid network (derivefromnode).
#include "model/routing/module_RT.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"

namespace module_RT {

// Sizes a domain's channel network and, separately, inverts its downstream links into an upstream
// table. Sizing works on a copy of the record's counts: the readers overwrite what the input files
// determine, and getChanDim_from_counts takes the result, so counts no reader touches pass through
// as they were. derivefromnode relies on nlinks and to_node being filled already.
void getChanDim(int did) {
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    if (nl.rtFlag == 0)
        return;

    const int ixrt = rt.ixrt, jxrt = rt.jxrt;
    chan_dim_counts c;
    c.gnlinks = rt.gnlinks;
    c.nlinks = rt.nlinks;
    c.nlakes = rt.nlakes;
    c.gnlinksl = rt.gnlinksl;
    c.nlinksl = rt.nlinksl;
    c.linkls_s = rt.LINKLS_S;
    c.linkls_e = rt.LINKLS_E;
    // A: local node numbers, B: global node numbers.
    c.ch_node.allocate(std::max(0, ixrt), std::max(0, jxrt));
    c.gch_node.allocate(std::max(0, ixrt), std::max(0, jxrt));

    if (nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2) {
        module_HYDRO_io::mpp_read_routedim(
            did, rt.gixrt, rt.gjxrt, c.gch_node, c.gnlinks, ixrt, jxrt, nl.ROUTE_CHAN_F,
            nl.ROUTE_LINK_F, nl.ROUTE_DIRECTION_F, c.nlinks, c.ch_node, nl.CHANNEL_OPTION,
            nl.GEO_FINEGRID_FLNM, c.nlinksl, nl.UDMP_OPT, c.nlakes);
        // The node map is created in the record by the reader; the hand-off
        // below stores it again.
        c.map_l2g = std::move(rt.map_l2g);
        if (nl.CHANNEL_OPTION == 1 || nl.CHANNEL_OPTION == 2) {
            // nlinksl holds the whole table's length here, so it must be saved as the global count
            // before reachls_ini splits it.
            c.gnlinksl = c.nlinksl;
            module_mpp_ReachLS::reachls_ini(c.gnlinksl, c.nlinksl, c.linkls_s, c.linkls_e);
        } else {
            c.gnlinksl = 1;
            c.nlinksl = 1;
        }
    }
    // Must follow the grid reader, which also sets nlakes.
    if (nl.UDMP_OPT == 1)
        module_HYDRO_io::read_nsimlakes(c.nlakes, nl.ROUTE_LAKE_F);

    getChanDim_from_counts(did, std::move(c));
}

void derivefromnode(int did) {
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const int n = std::max(0, rt.nlinks);
    // Both passes share this filter, so the counts that size the table match the entries stored.
    const auto target = [&](int k) {
        const int t = rt.to_node(k);
        return t >= 1 && t <= n ? t : 0;
    };
    std::vector<int> count(static_cast<std::size_t>(n) + 1, 0);
    // Starting at 1 keeps two columns even when no node has an upstream one.
    int cmax = 1;
    for (int k = 1; k <= n; ++k)
        if (const int t = target(k); t > 0)
            cmax = std::max(cmax, ++count[t]);

    rt.upstream_cols = cmax + 1;
    rt.upstream_nodes.allocate_bounds({{{1, n}, {1, cmax + 1}}}, -99);
    for (int t = 1; t <= n; ++t)
        rt.upstream_nodes(t, 1) = 1;
    for (int k = 1; k <= n; ++k) {
        const int t = target(k);
        if (t == 0)
            continue;
        // Column 1 doubles as the fill position: if nodes 2 and 5 drain into 7, they land in
        // columns 2 and 3 of row 7, and column 1 ends at 3.
        const int m = rt.upstream_nodes(t, 1);
        rt.upstream_nodes(t, 1) = m + 1;
        rt.upstream_nodes(t, m + 1) = k;
    }
}

} // namespace module_RT
