// Grid-channel drivers of module_channel_routing (see the header).
#include "model/routing/module_channel_routing_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/config/channel_node_types.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_zorv_lake.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "model/routing/land_river_bank.hpp"
#include "model/routing/module_channel_routing.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace module_channel_routing {

int unstableflag = 0;
int unstable_reports = 0;
int depth_reports = 0;

namespace {
// Length of the sub-step over which the lakes were last routed, s (0: not
// yet in this run). A lake's outflow qlakeo leaves its storage over that
// sub-step and enters the channel over the next one.
float lake_routed_dt = 0.0f;

// Factor on the lakes' outflow rate as the channel takes it over a sub-step
// of length sub: where sub differs from the sub-step the lakes were last
// routed over (the sub-step cut by the instability test, the first sub-step
// of the call after a cut one, a sub-step that grew), the channel receives
// the volume the lakes released, not the rate over another time. 1 exactly
// where the lengths agree. (A restart does not carry the length: its first
// sub-step takes the rate as it stands.)
float lake_handover(float sub) {
    return lake_routed_dt > 0.0f && lake_routed_dt != sub ? lake_routed_dt / sub : 1.0f;
}
} // namespace

void clear_state() {
    unstableflag = 0;
    unstable_reports = 0;
    depth_reports = 0;
    lake_routed_dt = 0.0f;
}

namespace {

namespace types = channel_node_types;
namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using tavren::msg_line;
using tavren::msg_record;

constexpr int copy_halo = 99;
constexpr int sum_halo = 1;
constexpr int stable = 99;
constexpr int unstable = -99;
constexpr float min_volume = 0.01f; // m3, floor of a channel node's volume
// Diagnostic reports of each kind a process writes in a run; after them one
// line says that later ones are counted, not written, so that a network
// unstable for days cannot fill the disk with its dumps.
constexpr int max_reports = 10;

// Whether report number `count` (counted from 1) of a kind is written; the
// one after the last written gets the closing line.
bool report_due(int &count, const char *kind) {
    ++count;
    if (count == max_reports + 1)
        msg_record(kind, max_reports, "reports written; later ones are not written");
    return count <= max_reports;
}

Array1<float> node_work(int nlinks) {
    return Array1<float>(std::max(nlinks, 1));
}
Array1<float> lake_work(int nlakes) {
    return Array1<float>(std::max(nlakes, 1));
}

std::span<float> column(Array2<float> &a, int c) {
    const std::size_t n = static_cast<std::size_t>(a.extent(1));
    return {a.data() + (c - 1) * n, n};
}

// Halo copy (every halo copy takes its owner's value) or node sum
// (contributions added on several processes are summed). Every process calls
// these at the same points of a driver: they pair with the neighbours' calls.
void halo(const Array2<int> &map, int ixrt, int jxrt, std::span<float> v, int n) {
    mpp::mpp_channel_com_real(map, ixrt, jxrt, v, n, copy_halo);
}
void halo(const Array2<int> &map, int ixrt, int jxrt, Array1<float> &v, int n) {
    halo(map, ixrt, jxrt, v.span(), n);
}

bool is_nan(float x) {
    return std::isnan(x);
}

// The lake of a lake cell, checked against the lake arrays.
int checked_lake(int lk, int nlakes, int i, int j, const char *what) {
    if (lk > nlakes)
        hydro_stop(std::string("grid channel routing: ") + what + " " + std::to_string(lk) +
                   " at cell (" + std::to_string(i) + ", " + std::to_string(j) +
                   ") is not one of the " + std::to_string(nlakes) + " lakes");
    return lk;
}

// The node network of a driver call as this process holds it: the routing
// block, the halo map of the nodes, the nodes this process owns and the links
// between nodes.
struct Network {
    int ixrt, jxrt, nlinks;
    const Array2<int> &node_map;
    const Array1<int> &own_nodes;
    int own_count;
    const Array1<int> &TYPEL, &from_node, &to_node;
};

// Halo copy of a node array over the network (collective, as halo above).
void halo(const Network &net, std::span<float> v) {
    halo(net.node_map, net.ixrt, net.jxrt, v, net.nlinks);
}
void halo(const Network &net, Array1<float> &v) {
    halo(net.node_map, net.ixrt, net.jxrt, v, net.nlinks);
}

// Channel parameters of the nodes, and the flow kernel's slope floor.
struct Channel {
    const Array1<float> &node_elev, &CHANLEN, &MannN, &Bw, &ChSSlp, &So;
    float minslope;

    // Depth of node n holding the volume vol.
    float depth(int n, float vol) const {
        return head(n, vol / CHANLEN(n), Bw(n), 1.0f / ChSSlp(n));
    }
};

// Working arrays of one driver call: the depth and volume the sub-steps
// change, the inflows, nudged flows and bias of a sub-step, the inflow from
// upstream nodes, the outflow of nodes that leave the network, and the lakes'
// lateral inflow, previous inflow and channel-inflow accumulator. The
// Muskingum-Cunge driver uses the inflow, nudge and lake parts only. The
// flows handed to the assimilation's nudge (nudge_q) and two per-node
// arrays of single drivers (extra1, extra2) complete it.
struct NodeWork {
    NodeWork(int nlinks, int nlakes)
        : HLINKTMP(node_work(nlinks)), CVOLTMP(node_work(nlinks)), QLateral(node_work(nlinks)),
          dqlink(node_work(nlinks)), dabe(node_work(nlinks)), QSUM(node_work(nlinks)),
          qgw_node(node_work(nlinks)), qout(node_work(nlinks)), nudge_q(node_work(nlinks)),
          extra1(node_work(nlinks)), extra2(node_work(nlinks)), qlake_lateral(lake_work(nlakes)),
          qlakei_prev(lake_work(nlakes)),
          qlake_acc(static_cast<std::size_t>(std::max(nlakes, 0)) + 1),
          acc(static_cast<std::size_t>(std::max(nlinks, 1))),
          gw_sum(static_cast<std::size_t>(std::max(nlinks, 1))), nlinks(nlinks), nlakes(nlakes) {}

    // Every value back to 0, as a fresh set of arrays starts.
    void clear() {
        for (Array1<float> *a : {&HLINKTMP, &CVOLTMP, &QLateral, &dqlink, &dabe, &QSUM, &qgw_node,
                                 &qout, &nudge_q, &extra1, &extra2, &qlake_lateral, &qlakei_prev})
            a->fill(0.0f);
        std::fill(qlake_acc.begin(), qlake_acc.end(), 0.0);
        std::fill(acc.begin(), acc.end(), 0.0);
        std::fill(gw_sum.begin(), gw_sum.end(), 0.0);
    }

    Array1<float> HLINKTMP, CVOLTMP, QLateral, dqlink, dabe, QSUM, qgw_node;
    Array1<float> qout; // outflow of nodes that leave the network
    Array1<float> nudge_q, extra1, extra2;
    Array1<float> qlake_lateral, qlakei_prev;
    std::vector<double> qlake_acc; // by lake number, from 1
    std::vector<double> acc;       // 8-byte inflow from upstream nodes, by node from 0
    std::vector<double> gw_sum;    // exchange with the aquifer over a call, m3, by node from 0
    std::vector<int> free_up;      // the instability test's upstream table, by node from 1
    // Muskingum-Cunge: the own nodes' positions and the runs' flags (set
    // by each call); each own node's upstream nodes (up_nodes from
    // up_first[k] to up_first[k + 1] for own node k + 1, set by each call)
    // and what every own node hands its downstream node in a sub-step
    // (hand_c of the latest flow, hand_p of the one a sub-step earlier).
    std::vector<int> own_positions;
    std::vector<std::uint8_t> mc_flag;
    std::vector<int> up_first, up_nodes;
    std::vector<float> hand_c, hand_p;
    int nlinks, nlakes;
};

// The working arrays of a driver call, kept between calls (no driver call
// runs inside another): allocated when the network's size changes, else set
// back to 0, so a call starts from the same values as with fresh arrays and
// allocates nothing.
NodeWork &call_work(int nlinks, int nlakes) {
    static std::unique_ptr<NodeWork> kept;
    if (!kept || kept->nlinks != nlinks || kept->nlakes != nlakes)
        kept = std::make_unique<NodeWork>(nlinks, nlakes);
    else
        kept->clear();
    return *kept;
}

// Inputs of the lateral inflow of one sub-step.
struct LateralIn {
    const Network &net;
    const Channel &ch;
    int nlakes;
    const Array2<float> &lake_inflow; // the step's depth delivered to each lake cell, mm
    const Array3<float> &dist;        // plane 9: cell areas, m2 (read where lake_inflow is not 0)
    const Array2<float> &qstrmvolrt_step, &QINFLOWBASE;
    const Array2<int> &cell_node, &CHANNELGRID, &lakegrid;
    const Array1<int> &node_col, &node_row;
    const Array1<float> &node_area;
    const Array1<float> &depth; // channel depth used by the groundwater exchange
    const Array1<float> &qlakeo;
    int GWBASESWCRT;
    const Array2<float> &gw_head;
    Array2<float> &qgw_chanrt;
    int GWCHANCONDSW;
    float GWCHANCONDCONSTIN, GWCHANCONDCONSTOUT;
    const char *stop_message;
    // With the nodes' volumes given, a channel cell loses to the aquifer over
    // a sub-step at most the water its node holds above the floor of its
    // volume plus the runoff it takes in that sub-step, so that the aquifer
    // gains only water the channel had.
    const Array1<float> *volume = nullptr;
};

// Lateral inflow of every own node and every lake. F turns a depth in mm over
// the model step into m3/s: area / (1000 * routed time of the step).
//
// Only a positive lake number marks a lake cell: a routing-grid file may mark
// the other cells with 0 or with a negative value, and a channel cell takes
// its inflow either way. dt, the sub-step, is read only where in.volume is
// given. A lake's outflow enters its channel cell times lake_scale (see
// lake_handover).
template <class Factor>
void lateral_inflow(const LateralIn &in, Factor factor, Array1<float> &QLateral,
                    Array1<float> &qlake_lateral, Array1<float> &qgw_node, float dt = 0.0f,
                    float lake_scale = 1.0f) {
    const Network &net = in.net;
    const Channel &ch = in.ch;
    for (int k = 1; k <= net.own_count; ++k) {
        const int n = net.own_nodes(k);
        const int i = in.node_col(n), j = in.node_row(n);
        if (in.node_area(n) == 0.0f) {
            msg_record("FATAL ERROR: node_area(i) is zero. i=", n);
            hydro_stop(in.stop_message);
        }
        const float F = factor(in.node_area(n));
        const int lk = in.lakegrid(i, j), cg = in.CHANNELGRID(i, j);
        if (lk > 0) {
            checked_lake(lk, in.nlakes, i, j, "the lake");
            qlake_lateral(lk) += in.QINFLOWBASE(i, j) * F;
        } else if (cg == 0) {
            float g = 0.0f;
            if (in.GWBASESWCRT == 3) {
                const float d = in.gw_head(i, j) - in.depth(n) - ch.node_elev(n);
                if (in.GWCHANCONDSW == 1) {
                    if (d > 0.0f)
                        g = d * 2.0f * in.GWCHANCONDCONSTIN * ch.CHANLEN(n);
                    else if (d < 0.0f)
                        g = std::max(-0.005f, d * 2.0f * in.GWCHANCONDCONSTOUT * ch.CHANLEN(n));
                }
                if (g < 0.0f && in.volume) {
                    // A loss beyond the node's water would be put back by
                    // the floor of its volume while the aquifer still got it.
                    const float runoff = (in.qstrmvolrt_step(i, j) + in.QINFLOWBASE(i, j)) * F;
                    const Array1<float> &volume = *in.volume;
                    const float has = volume(n) - min_volume + runoff * dt;
                    g = has > 0.0f ? std::max(g, -has / dt) : 0.0f;
                }
                in.qgw_chanrt(i, j) = g;
                qgw_node(n) = g;
            }
            QLateral(in.cell_node(i, j)) =
                g + (in.qstrmvolrt_step(i, j) + in.QINFLOWBASE(i, j)) * F;
        } else if (cg > 0) {
            // The lake's outflow enters here, and so does the water that
            // reached the cell itself (it would be lost otherwise).
            checked_lake(cg, in.nlakes, i, j, "the lake draining into the channel");
            QLateral(in.cell_node(i, j)) =
                in.qlakeo(cg) * lake_scale + (in.qstrmvolrt_step(i, j) + in.QINFLOWBASE(i, j)) * F;
        }
    }
    // The water overland routing delivered to lake cells this step reaches
    // the lake from every own lake cell, each with its own area: most lake
    // cells hold no channel node, and taken from node cells alone that water
    // stayed booked on the grid and never entered the lake. The halo cells
    // are their owners' to count (the caller sums the lakes over processes).
    if (in.nlakes > 0) {
        const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? net.ixrt - 1 : net.ixrt;
        const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? net.jxrt - 1 : net.jxrt;
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const int lk = in.lakegrid(i, j);
                const float d = in.lake_inflow(i, j);
                if (lk <= 0 || d == 0.0f)
                    continue;
                checked_lake(lk, in.nlakes, i, j, "the lake");
                qlake_lateral(lk) += d * factor(in.dist(i, j, 9));
            }
    }
}

// Halos of the stored depth and volume, then the working copies the sub-steps
// change; the lakes' inflow of the last call becomes the previous inflow.
// Every process calls it at the start of a driver call (the halo copies are
// collective).
void start_state(const Network &net, int nlakes, Array1<float> &hlink, Array1<float> &cvol,
                 const Array1<float> &qlakei, NodeWork &w) {
    halo(net, hlink);
    halo(net, cvol);
    for (int n = 1; n <= net.nlinks; ++n) {
        w.HLINKTMP(n) = hlink(n);
        w.CVOLTMP(n) = cvol(n);
    }
    for (int l = 1; l <= nlakes; ++l)
        w.qlakei_prev(l) = qlakei(l);
}

// Accumulators of one sub-step back to zero before its lateral inflow.
void reset_substep(int nlakes, int GWBASESWCRT, NodeWork &w, Array1<float> &qlakei,
                   Array2<float> &qgw_chanrt) {
    if (nlakes > 0) {
        std::fill(w.qlake_acc.begin(), w.qlake_acc.end(), 0.0);
        qlakei.fill(0.0f);
        w.qlake_lateral.fill(0.0f);
    }
    w.QLateral.fill(0.0f);
    if (GWBASESWCRT == 3) {
        w.qgw_node.fill(0.0f);
        qgw_chanrt.fill(0.0f);
    }
}

// Lateral inflow of one sub-step, its halo, and the lakes' lateral inflow
// summed over processes. Every process calls it once a sub-step (halo and sum
// are collective; nlakes is common).
template <class Factor>
void gather_lateral(const LateralIn &in, Factor factor, NodeWork &w, float dt = 0.0f,
                    float lake_scale = 1.0f) {
    lateral_inflow(in, factor, w.QLateral, w.qlake_lateral, w.qgw_node, dt, lake_scale);
    halo(in.net, w.QLateral);
    if (in.nlakes > 0)
        mpp::sum_real1d(w.qlake_lateral, in.nlakes);
}

// Nudging when assimilation runs, else the flows as they are and no bias.
void nudge(std::span<const float> qcol, NodeWork &w, const Network &net) {
    const int nlinks = net.nlinks;
    if (nlst_rt(1).DABE == 1) {
        Array1<float> &q = w.nudge_q;
        for (int n = 1; n <= nlinks; ++n)
            q(n) = qcol[static_cast<std::size_t>(n - 1)];
        zorv_da_updatelink(q, w.dqlink, w.dabe, nlinks, net.to_node, net.own_nodes, net.own_count);
        return;
    }
    for (int n = 1; n <= nlinks; ++n) {
        w.dqlink(n) = qcol[static_cast<std::size_t>(n - 1)];
        w.dabe(n) = 0.0f;
    }
}

// Start of a sub-step of the diffusive-wave drivers that spread the step's
// water over the time `routed` a call routes: the accumulators back to zero,
// the lateral inflow gathered, the flows of column 1 nudged. Every process
// calls it once a sub-step (gather_lateral is collective).
void lateral_substep(const LateralIn &lat, Array1<float> &qlakei, float routed, NodeWork &w,
                     Array2<float> &qlink) {
    reset_substep(lat.nlakes, lat.GWBASESWCRT, w, qlakei, lat.qgw_chanrt);
    gather_lateral(
        lat, [routed](float area) { return area / (1000.0f * routed); }, w);
    nudge(column(qlink, 1), w, lat.net);
}

// Inflow of every node from its upstream nodes, the nudged flows of the own
// nodes that pass their flow on, in 8-byte sums over processes, into QSUM.
// Every process calls it once a sub-step (the node sum is collective).
void upstream_inflow(const Network &net, NodeWork &w) {
    std::fill(w.acc.begin(), w.acc.end(), 0.0);
    for (int k = 1; k <= net.own_count; ++k) {
        const int n = net.own_nodes(k);
        if (net.TYPEL(n) == types::node_to_channel && net.to_node(n) > 0)
            w.acc[static_cast<std::size_t>(net.to_node(n) - 1)] += w.dqlink(n);
    }
    mpp::mpp_channel_com_real8(net.node_map, net.ixrt, net.jxrt, w.acc, net.nlinks, sum_halo);
    for (int n = 1; n <= net.nlinks; ++n)
        w.QSUM(n) = static_cast<float>(w.acc[static_cast<std::size_t>(n - 1)]);
}

// What a node that leaves the network releases over a sub-step dt: its
// outflow q against a virtual downstream bed one channel length below at
// slope `slope`, limited to the water the node holds (its volume V plus the
// inflow of the sub-step, above `keep`), and its volume vol after it.
struct Release {
    float q, vol;
};
Release release(const Channel &ch, int n, float V, float inflow, float h1, float h2, float slope,
                float keep, float dt) {
    const float zd = ch.node_elev(n) - slope * ch.CHANLEN(n);
    float q = diffusion(n, ch.node_elev(n), zd, h1, h2, ch.CHANLEN(n), ch.MannN(n), ch.Bw(n),
                        ch.ChSSlp(n), ch.minslope);
    const float avail = V + inflow * dt;
    const float spare = std::max(0.0f, avail - keep);
    if (q * dt > spare)
        q = spare / dt;
    return {q, std::max(0.0f, avail - q * dt)};
}

// Flows of the nodes that pass their flow on (column 1 of qlink), each
// limited to the water its node has to give over a sub-step dt: its volume
// above the floor plus its lateral inflow of the sub-step, as release()
// limits a node that leaves the network. The flow comes from the node's
// depth; at a sub-step long for the cell, it can carry off more than the
// node holds, and the floor of the volume would then put back what the
// downstream node received beyond it. The limit is the node's own (no
// upstream inflow counts), so it does not depend on the order of the nodes
// or on the blocks; every local node is limited, halo copies included, and
// with their owners' volumes and lateral inflows they keep their owners'
// flows without an exchange. A flow within the limit, and a NaN, is left as
// it is.
void limit_outflows(const Network &net, const NodeWork &w, Array2<float> &qlink, float dt) {
    for (int n = 1; n <= net.nlinks; ++n) {
        if (net.TYPEL(n) != types::node_to_channel)
            continue;
        const float most = std::max(0.0f, w.CVOLTMP(n) + w.QLateral(n) * dt - min_volume) / dt;
        if (qlink(n, 1) > most)
            qlink(n, 1) = most;
    }
}

// The outflow q of node n draining into lake l is that lake's channel inflow.
void to_lake(NodeWork &w, int l, int nlakes, float q) {
    if (l >= 1 && l <= nlakes)
        w.qlake_acc[static_cast<std::size_t>(l)] += q;
}

// The outflow q of node n of type `type`, which leaves the network: reported
// as the node's flow and, for a node draining into lake l, the lake's inflow.
void keep_outflow(NodeWork &w, int n, int type, int l, int nlakes, float q) {
    w.qout(n) = q;
    if (type == types::node_to_lake)
        to_lake(w, l, nlakes, q);
}

// A node of no known type stops the run with the driver's text.
void untyped_node(int type, const char *stop_message) {
    msg_record("FATAL ERROR: This node does not have a type.. error TYPEL =", type);
    hydro_stop(stop_message);
}

// Flow of every own node at the end of a sub-step: the diffusive flow between
// the depths of its upstream and downstream nodes for a node that passes its
// flow on, the outflow of its volume update for a node that leaves the network.
void node_flows(const Network &net, const Channel &ch, const NodeWork &w, Array2<float> &qlink) {
    for (int k = 1; k <= net.own_count; ++k) {
        const int n = net.own_nodes(k);
        if (net.TYPEL(n) == types::node_to_channel) {
            const int f = net.from_node(n), t = net.to_node(n);
            qlink(n, 1) =
                diffusion(n, ch.node_elev(f), ch.node_elev(t), w.HLINKTMP(f), w.HLINKTMP(t),
                          ch.CHANLEN(n), ch.MannN(n), ch.Bw(n), ch.ChSSlp(n), ch.minslope);
        } else {
            qlink(n, 1) = w.qout(n);
        }
    }
}

// End of a sub-step: the flows get their halo, the peak flows are raised and
// the working depth and volume become the stored state. Every process calls it
// once a sub-step (the halo copy is collective).
void keep_substep(const Network &net, Array2<float> &qlink, Array1<float> &qlink_max,
                  const NodeWork &w, Array1<float> &hlink, Array1<float> &cvol) {
    const int nlinks = net.nlinks;
    halo(net, column(qlink, 1));
    for (int n = 1; n <= nlinks; ++n)
        if (qlink(n, 1) > qlink_max(n))
            qlink_max(n) = qlink(n, 1);
    for (int n = 1; n <= nlinks; ++n) {
        hlink(n) = w.HLINKTMP(n);
        cvol(n) = w.CVOLTMP(n);
    }
}

// Lake arrays and the lake-routing step shared by the drivers.
struct Lakes {
    int nlakes;
    Array1<double> &resht;
    const Array1<float> &LkArea, &LkMxE, &WeirE;
    Array1<float> &WeirC, &WeirL, &OrificeC, &OrificeA;
    const Array1<float> &OrificeE;
    Array1<float> &qlakei, &qlakeo;
    const Array1<int> &lake_mask;
};

// Routes every lake this process computes over one sub-step dt and merges the
// results to every process. The lake receives over the sub-step the channel
// inflow qlakei that the nodes draining into it released in this sub-step
// (the level pool is fed that inflow at both ends of the sub-step), plus its
// lateral inflow: what the channel hands over is what the lake gets.
//
// The lake-management hooks run around it (channel_routing_hooks.hpp); with
// LAKEDASWITCH 1 a lake is routed again while the assimilation's end step
// asks for it, and the four outlet parameters it adjusted (with the inflow it
// may correct and the observations it used up) are merged by ownership
// before the I/O process writes the
// lake table. Every process calls it once a sub-step (the merges are
// collective; LAKEDASWITCH is common).
void route_lakes(Lakes &lk, Array1<float> &qlake_lateral, Array1<float> &qlakei_prev, float dt) {
    const int n = lk.nlakes;
    int LAKEDASWITCH = 0;
    lake_routed_dt = dt;
    zorv_updatelake_drv(qlake_lateral, lk.qlakei, 0, n, dt, LAKEDASWITCH);
    for (int l = 1; l <= n; ++l) {
        if (lk.lake_mask(l) <= 0)
            continue;
        int flag = 1;
        do {
            if (LAKEDASWITCH == 1)
                zorv_lakeda_start(flag, n, l, qlakei_prev, lk.qlakei, lk.qlakeo, qlake_lateral,
                                  lk.resht, lk.WeirE, lk.WeirC, lk.WeirL, lk.OrificeE, lk.OrificeC,
                                  lk.OrificeA);
            levelpool(l, lk.qlakei(l), lk.qlakei(l), lk.qlakeo(l), qlake_lateral(l), dt,
                      lk.resht(l), lk.LkArea(l), lk.WeirE(l), lk.LkMxE(l), lk.WeirC(l), lk.WeirL(l),
                      lk.OrificeE(l), lk.OrificeC(l), lk.OrificeA(l));
            qlakei_prev(l) = lk.qlakei(l);
            if (LAKEDASWITCH == 1)
                zorv_lakeda_end(flag, n, l, qlakei_prev(l), lk.qlakei(l), lk.qlakeo(l),
                                qlake_lateral(l), lk.resht(l), lk.WeirE(l), lk.WeirC(l),
                                lk.WeirL(l), lk.OrificeE(l), lk.OrificeC(l), lk.OrificeA(l),
                                lk.LkMxE(l));
        } while (flag < 0);
    }
    // Every process merges: the lake arrays are replicated and each lake's
    // values come from the process that routed it.
    if (LAKEDASWITCH == 1) {
        for (Array1<float> *a : {&lk.WeirC, &lk.WeirL, &lk.OrificeC, &lk.OrificeA, &lk.qlakei})
            mpp::updatelake_grid(*a, n, lk.lake_mask);
        // The end step uses an observation up where the lake is routed; every
        // process then imposes (or not) the same observed outflows.
        if (module_zorv_lake::obslakeout.allocated())
            mpp::updatelake_grid(module_zorv_lake::obslakeout, n, lk.lake_mask);
    }
    mpp::updatelake_grid(qlake_lateral, n, lk.lake_mask);
    mpp::updatelake_grid_real8(lk.resht, n, lk.lake_mask);
    mpp::updatelake_grid(lk.qlakeo, n, lk.lake_mask);
    mpp::updatelake_grid(qlakei_prev, n, lk.lake_mask);
    if (LAKEDASWITCH == 1 && mpp::my_id == mpp::io_id)
        zorv_lakeda_out(n, qlakei_prev, lk.qlakei, lk.qlakeo, qlake_lateral, lk.resht, lk.WeirE,
                        lk.WeirC, lk.WeirL, lk.OrificeE, lk.OrificeC, lk.OrificeA);
    zorv_updatelakeo_drv(n, lk.qlakeo, dt);
}

// Channel inflow of the lakes, summed over processes (every process calls it
// when the domain has lakes). Where nodes on several blocks feed one lake, the
// 8-byte sum in rank order rounded to 4 bytes agrees with a one-process run to
// rounding; with one feeding block it is exact.
void lake_inflow_sum(Lakes &lk, const std::vector<double> &qlake_acc) {
    for (int l = 1; l <= lk.nlakes; ++l)
        lk.qlakei(l) = static_cast<float>(qlake_acc[static_cast<std::size_t>(l)]);
    mpp::sum_real1d(lk.qlakei, lk.nlakes);
}

// After the new depths of a diffusive-wave sub-step dt: the lakes' channel
// inflow summed, the depths' halo, the lakes routed. Every process calls it
// once a sub-step, in this order (nlakes is common; the sums, the halo and the
// lake merges are collective).
void depths_to_lakes(const Network &net, Lakes &lakes, NodeWork &w, float dt) {
    if (lakes.nlakes > 0)
        lake_inflow_sum(lakes, w.qlake_acc);
    halo(net, w.HLINKTMP);
    if (lakes.nlakes > 0)
        route_lakes(lakes, w.qlake_lateral, w.qlakei_prev, dt);
}

// End of a call: the stored lake inflow is the last sub-step's channel plus
// lateral inflow.
void add_lake_lateral(Lakes &lakes, const Array1<float> &qlake_lateral) {
    for (int l = 1; l <= lakes.nlakes; ++l)
        lakes.qlakei(l) += qlake_lateral(l);
}

// Flood depth over the channel cells (OVERBANK 1), mm: the water of each own
// node of type 0 outside lakes over the larger of its cell area and its
// bank-wide channel area, where the stream geometry gives it a stream width
// (0 < width < 90000); 0 on every other cell. Every process calls it at the
// end of a call (the halo copy is collective; OVERBANK is common).
void flood_depth(int OVERBANK, Array2<float> &hlink2d, int ixrt, int jxrt, const Network &net,
                 const Array1<float> &cvol, const Array1<float> &node_area,
                 const Array1<float> &CHANLEN, const Array2<int> &lakegrid,
                 const Array1<int> &node_col, const Array1<int> &node_row) {
    if (OVERBANK != 1)
        return;
    hlink2d.fill(0.0f);
    const Array1<float> &width = module_RT_data::rt_domain(1).chWidth;
    if (width.allocated()) {
        for (int k = 1; k <= net.own_count; ++k) {
            const int n = net.own_nodes(k);
            if (net.TYPEL(n) != types::node_to_channel || n > static_cast<int>(width.size()))
                continue;
            const int i = node_col(n), j = node_row(n);
            if (i < 1 || i > ixrt || j < 1 || j > jxrt || lakegrid(i, j) > 0)
                continue;
            const float w = width(n);
            if (w > 0.0f && w < 90000.0f)
                hlink2d(i, j) = 1000.0f * cvol(n) / std::max(node_area(n), w * CHANLEN(n));
        }
    }
    mpp::mpp_land_com_real(hlink2d, ixrt, jxrt, copy_halo);
}

// Sub-steps of a diffusive-wave call: nsteps of sub. The lateral inflow of a
// cell is its step depth spread over the time the call routes, routed =
// nsteps * dtct. A stability cut routes the rest of that time with sub-steps
// near dtmin (nothing routed is routed again), so the call still advances the
// network by exactly that time and every hook sees each interval once.
struct SubSteps {
    SubSteps(float DT, float DTCT, float DTRT_CH)
        : dtct(std::min(DTCT, DTRT_CH)), dtmin(dtct / 10.0f), nsteps(static_cast<int>(DT / dtct)),
          routed(static_cast<float>(nsteps) * dtct), sub(dtct) {}

    // Routes the rest of the call's time, after krt sub-steps, with sub-steps
    // of about dtmin.
    void cut(int krt) {
        const float rest = routed - static_cast<float>(krt) * sub;
        const int more = std::max(1, static_cast<int>(std::lround(rest / dtmin)));
        sub = rest / static_cast<float>(more);
        nsteps = krt + more;
    }

    float dtct, dtmin;
    int nsteps;
    float routed, sub;
};

// A node that passes its flow on needs a downstream node: the flow rule reads
// that node's bed and depth.
void require_downstream(const Network &net, const char *who) {
    for (int k = 1; k <= net.own_count; ++k) {
        const int n = net.own_nodes(k), t = net.to_node(n);
        if (net.TYPEL(n) == types::node_to_channel && (t < 1 || t > net.nlinks))
            hydro_stop(std::string(who) + ": channel node " + std::to_string(n) +
                       " has no downstream node (to_node " + std::to_string(t) + ")");
    }
}

// Start of a driver call: the stored state's halos and working copies, then
// the check that every channel node has a downstream node. Every process
// calls it first (the halo copies are collective).
void begin_call(const Network &net, int nlakes, Array1<float> &hlink, Array1<float> &cvol,
                const Array1<float> &qlakei, NodeWork &w, const char *who) {
    start_state(net, nlakes, hlink, cvol, qlakei, w);
    require_downstream(net, who);
}

std::string trimmed_date() {
    return std::string(tavren::trim_trailing(nlst_rt(1).olddate));
}

} // namespace

// ---------------------------------------------------------------------------
// Channel-parameter check and stability controls of the diffusive-wave driver.

namespace {

// One-time check that roughness and side slope do not rise, and bottom width
// does not shrink, from a node to its downstream node. Each process checks its
// own nodes; a failure stops the run after all own nodes are reported. The
// diffusive-wave driver reports each node with its stream order (order given)
// and closes a failed report with an error line (explain); the earlier driver
// does neither.
void check_river(const Array1<int> &to_node, const Array1<int> *order, bool explain,
                 const Array1<float> &MannN, const Array1<float> &ChSSlp, const Array1<float> &Bw,
                 const Array1<int> &own_nodes, int own_count) {
    auto &cfg = nlst_rt(1);
    const auto report = [order](const char *what, float a, float b, int i) {
        if (order)
            msg_record(what, a, b, (*order)(i));
        else
            msg_record(what, a, b);
    };
    for (int k = 1; k <= own_count; ++k) {
        const int i = own_nodes(k), t = to_node(i);
        if (t <= 0)
            continue;
        if (MannN(t) > MannN(i)) {
            report("Error: MannN(i) < MannN(toNode)", MannN(i), MannN(t), i);
            cfg.CHECKRIVER = -99;
        }
        if (ChSSlp(t) > ChSSlp(i)) {
            report("Error: ChSSlp(i) < ChSSlp(toNode)", ChSSlp(i), ChSSlp(t), i);
            cfg.CHECKRIVER = -99;
        }
        if (Bw(i) > Bw(t)) {
            report("Error: Bw(i) > Bw(toNode)", Bw(i), Bw(t), i);
            cfg.CHECKRIVER = -99;
        }
    }
    msg_line(" set checkRiver=0 to run the model .... ");
    if (cfg.CHECKRIVER == -99) {
        if (explain) {
            msg_line("Error: channel parameters are not consistent .... ");
            tavren::msg_stream().flush();
        }
        hydro_stop("error when checkRiver");
    }
    cfg.CHECKRIVER = 0;
}

struct NodeView {
    const Array1<int> &to_node, &TYPEL, &order, &node_col, &node_row;
    const Array1<float> &CHANLEN, &MannN, &Bw, &ChSSlp, &node_elev;
    const Array2<float> &latitude, &longitude;
};

// Instability test of one sub-step over the own nodes; the flag (99 stable,
// -99 unstable) is this process's, before it is made common.
//
// The test is made at the middle node t1 of a chain i -> t1 -> t2, and each
// process tests its own t1: its downstream node and every node draining into
// it are its D8 neighbours, so they lie in the block or its halo whatever the
// layout. (Made at the own upstream node i, a chain whose t1 was a halo node
// at the block's edge had no t2 there, so the cuts, and with them the
// results, depended on the process layout.)
int instability_test(const NodeView &v, int nlinks, const Array1<int> &own_nodes, int own_count,
                     const Array1<float> &dqlink, const Array2<float> &qlink,
                     const Array1<float> &CVOLTMP, const Array1<float> &QSUM,
                     const Array1<float> &HLINKTMP, const Array1<float> &dabe, float dtct, int krt,
                     std::vector<int> &free_up) {
    // Per local node: the first node draining into it whose flow is not
    // nudged (0 for none). Built only once a node fails the volume test,
    // which is rare: most sub-steps never need it. free_up is the caller's
    // buffer, kept between sub-steps.
    bool built = false;
    const auto upstream_free = [&](int t) {
        if (!built) {
            built = true;
            free_up.assign(static_cast<std::size_t>(std::max(nlinks, 0)) + 1, 0);
            for (int n = 1; n <= nlinks; ++n) {
                const int d = v.to_node(n);
                if (d >= 1 && d <= nlinks && free_up[static_cast<std::size_t>(d)] == 0 &&
                    dqlink(n) == qlink(n, 1))
                    free_up[static_cast<std::size_t>(d)] = n;
            }
        }
        return free_up[static_cast<std::size_t>(t)];
    };
    for (int k = 1; k <= own_count; ++k) {
        const int t1 = own_nodes(k);
        if (v.TYPEL(t1) != types::node_to_channel)
            continue;
        if (CVOLTMP(t1) < 0.001f)
            continue;
        const float r = (CVOLTMP(t1) - QSUM(t1) * dtct) / CVOLTMP(t1);
        if (!(r <= -0.01f))
            continue;
        const int t2 = v.to_node(t1);
        if (t2 <= 0)
            continue;
        if (!(dqlink(t2) == qlink(t2, 1) && dqlink(t1) == qlink(t1, 1)))
            continue;
        const int i = upstream_free(t1);
        if (i <= 0)
            continue;
        if (!report_due(unstable_reports, "** diag Unstable:"))
            return unstable;
        const auto &rt1 = module_RT_data::rt_domain(1);
        const auto gid = [&rt1](int n) {
            return rt1.map_l2g.allocated() && n <= static_cast<int>(rt1.map_l2g.size())
                       ? rt1.map_l2g(n)
                       : n;
        };
        msg_record("** diag Unstable *** KRT = ", krt, v.order(t1), trimmed_date());
        msg_record("id.. = ", gid(i), gid(t1), gid(t2));
        msg_record("lat(k),lon(k), ", v.node_col(t1), v.node_row(t1));
        msg_record("Unstatble at node ", t1, "lat=", v.latitude(v.node_col(t1), v.node_row(t1)),
                   "lon=", v.longitude(v.node_col(t1), v.node_row(t1)));
        msg_record("CHANLEN(k), MannN(k), Bw(k), ChSSlp(k) ", v.CHANLEN(t1), v.MannN(t1), v.Bw(t1),
                   v.ChSSlp(t1));
        msg_record("TYPEL, CVOLTMP, QSUM, QSUM*DTCT", v.TYPEL(t1), CVOLTMP(t1), QSUM(t1),
                   QSUM(t1) * dtct);
        msg_record("qlink(In),qlink(out),dqlink,dabe,order", qlink(i, 1), qlink(t1, 1), dqlink(i),
                   dabe(t1), v.order(t1));
        msg_line(" to node information ..... ");
        msg_record("dqlink : ", dqlink(i), dqlink(t1), dqlink(t2));
        msg_record("qlink  : ", qlink(i, 1), qlink(t1, 1), qlink(t2, 1));
        msg_record("zlevel : ", v.node_elev(i), v.node_elev(t1), v.node_elev(t2));
        msg_record("hlinktmp : ", HLINKTMP(i), HLINKTMP(t1), HLINKTMP(t2));
        msg_record("CVOLTMP : ", CVOLTMP(i), CVOLTMP(t1), CVOLTMP(t2));
        msg_record("qsum : ", QSUM(i), QSUM(t1), QSUM(t2));
        msg_record("typel : ", v.TYPEL(i), v.TYPEL(t1), v.TYPEL(t2));
        msg_line("*******end of  diag ***************");
        return unstable;
    }
    return stable;
}

// A NaN or an infinite volume, depth or flow of an own node, or level or
// outflow of a lake, at the end of a call stops the run on every process,
// naming the node (global number; the first own node of the process with
// the highest such number) or lake and the step's date: it would spread over
// the network and into every output. The owner of the node writes its
// values first. Every process calls it once a call (the maximum is
// collective; the lake arrays are the same on every process).
void stop_on_non_finite(const Network &net, const Array1<float> &volume, const Array1<float> &depth,
                        std::span<const float> flow, const Lakes &lakes,
                        const Array1<int> &node_col, const Array1<int> &node_row, const char *who) {
    const auto &rt1 = module_RT_data::rt_domain(1);
    const auto gid = [&rt1](int n) {
        return rt1.map_l2g.allocated() && n <= static_cast<int>(rt1.map_l2g.size()) ? rt1.map_l2g(n)
                                                                                    : n;
    };
    int bad = 0, local = 0;
    for (int k = 1; k <= net.own_count && bad == 0; ++k) {
        const int n = net.own_nodes(k);
        if (!std::isfinite(volume(n)) || !std::isfinite(depth(n)) ||
            !std::isfinite(flow[static_cast<std::size_t>(n - 1)])) {
            bad = std::max(gid(n), 1);
            local = n;
        }
    }
    const int mine = bad;
    mpp::mpp_land_max_int1(bad);
    const std::string when = " after the step from " + trimmed_date();
    if (bad > 0) {
        if (mine == bad)
            msg_record("non-finite channel node: local node, cell i, j, cvol, hlink, qlink", local,
                       node_col(local), node_row(local), volume(local), depth(local),
                       flow[static_cast<std::size_t>(local - 1)]);
        hydro_stop(std::string(who) + ": channel node " + std::to_string(bad) +
                   " has a NaN or infinite volume, depth or flow" + when);
    }
    for (int l = 1; l <= lakes.nlakes; ++l)
        if (!std::isfinite(lakes.resht(l)) || !std::isfinite(lakes.qlakeo(l)))
            hydro_stop(std::string(who) + ": lake " + std::to_string(l) +
                       " has a NaN or infinite level or outflow" + when);
}

} // namespace

// ---------------------------------------------------------------------------

void drive_grid_rt(const Array2<float> &latitude, const Array2<float> &longitude, int ixrt,
                   int jxrt, int /*SUBRTSWCRT*/, const Array2<float> &lake_inflort_step,
                   const Array2<float> &qstrmvolrt_step, const Array1<int> &to_node,
                   const Array1<int> &from_node, const Array1<int> &TYPEL, const Array1<int> &order,
                   int /*a domain integer, not read*/, int nlinks, const Array2<int> &cell_node,
                   const Array2<int> &CHANNELGRID, const Array2<int> & /*LINKID*/,
                   const Array2<int> &lakegrid, float DT, float DTCT, float DTRT_CH,
                   Array2<float> &qlink, Array1<float> &hlink, const Array2<float> & /*TOPOGRAPHY*/,
                   const Array1<float> &CHANLEN, const Array1<float> &MannN,
                   const Array1<float> &So, const Array1<float> &ChSSlp, const Array1<float> &Bw,
                   Array1<double> &resht, const Array1<float> &LkArea, const Array1<float> &LkMxE,
                   const Array1<float> &WeirE, Array1<float> &WeirC, Array1<float> &WeirL,
                   Array1<float> &OrificeC, Array1<float> &OrificeA, const Array1<float> &OrificeE,
                   const Array1<float> &node_elev, Array1<float> &cvol, int nlakes,
                   Array1<float> &qlakei, Array1<float> &qlakeo, const Array1<int> &lakenode,
                   const Array3<float> &dist_lrt, const Array2<float> &QINFLOWBASE,
                   const Array1<int> &node_col, const Array1<int> &node_row, int /*CHANNEL_OPTION*/,
                   int /*a domain integer, not read*/, const Array1<float> &node_area,
                   Array2<float> &hlink2d, const Array2<float> & /*a routing-grid field, not read*/,
                   int OVERBANK, Array1<float> &qlink_max, int /*a domain integer, not read*/,
                   const Array1<int> &lake_mask, const Array2<int> &node_map,
                   int /*a domain integer, not read*/, const Array1<int> &own_nodes, int own_count,
                   int GWBASESWCRT, const Array2<float> &gw_head, Array2<float> &qgw_chanrt,
                   int GWCHANCONDSW, float GWCHANCONDCONSTIN, float GWCHANCONDCONSTOUT) {
    auto &cfg = nlst_rt(1);
    const float minslope = cfg.MINSLOPE;
    const float trapcoef = cfg.TRAPCOEF == 0.0f ? 0.05f : cfg.TRAPCOEF;

    // Step 1. The sub-step of the call and its floor.
    SubSteps s(DT, DTCT, DTRT_CH);

    Network net{ixrt, jxrt, nlinks, node_map, own_nodes, own_count, TYPEL, from_node, to_node};
    const Channel ch{node_elev, CHANLEN, MannN, Bw, ChSSlp, So, minslope};
    NodeWork &w = call_work(nlinks, nlakes);
    Array1<float> &HLINKTMP = w.HLINKTMP, &CVOLTMP = w.CVOLTMP, &QLateral = w.QLateral;
    Array1<float> &dqlink = w.dqlink, &dabe = w.dabe, &QSUM = w.QSUM;
    Lakes lakes{nlakes,   resht,    LkArea,   LkMxE,  WeirE,  WeirC,    WeirL,
                OrificeC, OrificeA, OrificeE, qlakei, qlakeo, lake_mask};

    // Every process copies the halos of the stored state before the loop.
    begin_call(net, nlakes, hlink, cvol, qlakei, w, "drive_grid_rt");

    // Step 2.
    if (cfg.CHECKRIVER == 1)
        check_river(to_node, &order, true, MannN, ChSSlp, Bw, own_nodes, own_count);

    const LateralIn lat(net, ch, nlakes, lake_inflort_step, dist_lrt, qstrmvolrt_step, QINFLOWBASE,
                        cell_node, CHANNELGRID, lakegrid, node_col, node_row, node_area, HLINKTMP,
                        qlakeo, GWBASESWCRT, gw_head, qgw_chanrt, GWCHANCONDSW, GWCHANCONDCONSTIN,
                        GWCHANCONDCONSTOUT, "In drive_GRID_RT() - Error node_area", &CVOLTMP);
    const NodeView view{to_node, TYPEL, order,  node_col,  node_row, CHANLEN,
                        MannN,   Bw,    ChSSlp, node_elev, latitude, longitude};

    bool cut = false;
    int krt = 0;
    while (krt < s.nsteps) {
        const float sub = s.sub;
        // Steps 3 to 5. Between the lateral inflow and the nudge, each node's
        // flow is limited to the water it has to give in this sub-step (the
        // limit where the flows were formed estimated it with the previous
        // sub-step's lateral inflow and length), so that what reaches the
        // downstream node is what leaves this one.
        reset_substep(nlakes, GWBASESWCRT, w, qlakei, qgw_chanrt);
        gather_lateral(
            lat, [&s](float area) { return area / (1000.0f * s.routed); }, w, sub,
            lake_handover(sub));
        limit_outflows(net, w, qlink, sub);
        nudge(column(qlink, 1), w, net);

        // Step 6. Inflow from upstream nodes; a node passing its flow on has
        // that flow taken off. Nodes that leave the network keep their inflow
        // only: their outflow is computed in the volume update.
        upstream_inflow(net, w);
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            if (TYPEL(n) != types::node_outlet && TYPEL(n) != types::node_to_lake)
                QSUM(n) -= qlink(n, 1);
        }
        halo(net, QSUM);

        // Step 7. The switches are common values, so every process takes the
        // same branch and makes the same flag exchange. The test stays armed
        // for the whole run, in every sub-step of every call (off after the
        // first instability of the run, it let a later one grow into NaN);
        // a call cuts its sub-step once.
        if (cfg.OVERBANK != 2) {
            int flag = instability_test(view, net.nlinks, own_nodes, own_count, dqlink, qlink,
                                        CVOLTMP, QSUM, HLINKTMP, dabe, sub, krt, w.free_up);
            mpp::mpp_same_int1(flag);
            if (flag == unstable) {
                unstableflag = -99;
                if (!cut && sub > s.dtmin) {
                    // Route the rest of the call's time with sub-steps of dtmin.
                    cut = true;
                    s.cut(krt);
                    continue;
                }
            }
        }

        // Step 8.
        ++krt;
        if (GWBASESWCRT == 3)
            for (int k = 1; k <= own_count; ++k) {
                const int n = own_nodes(k);
                w.gw_sum[static_cast<std::size_t>(n - 1)] +=
                    static_cast<double>(w.qgw_node(n)) * static_cast<double>(sub);
            }
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            float vol;
            const int type = TYPEL(n);
            if (type == types::node_outlet || type == types::node_to_lake) {
                // A node that leaves the network keeps its water balance like
                // any other: its outflow q leaves its volume, is reported as
                // its flow (step 12) and, for a node draining into a lake, is
                // that lake's channel inflow. (Emptying such a node to 0.01 m3
                // or reporting it with flow 0 would lose that water, or hide
                // it from a gauge at the outlet.)
                const float inflow = QSUM(n) + QLateral(n);
                const float h2 = inflow < 0.0f ? 0.0f : HLINKTMP(n);
                HLINKTMP(n) = ch.depth(n, CVOLTMP(n));
                // Virtual downstream bed one channel length away; an outlet
                // adds MINSLOPE to the bed slope. The node releases at most
                // the water it holds above the floor, so the reported outflow
                // is what leaves its volume.
                const float slope = type == types::node_outlet ? So(n) + minslope : So(n);
                const Release r =
                    release(ch, n, CVOLTMP(n), inflow, HLINKTMP(n), h2, slope, min_volume, sub);
                if (type == types::node_to_lake && QLateral(n) < 0.0f)
                    msg_record(" negative QLateral(i) ", n, QLateral(n));
                vol = r.vol;
                keep_outflow(w, n, type, lakenode(n), nlakes, r.q);
            } else if (type == types::node_to_channel) {
                const float V = CVOLTMP(n);
                const float g = (QSUM(n) - dabe(n)) * sub;
                float fresh;
                if (cfg.UNSTABLEFLAG >= 1) {
                    const float V1 = std::max(1.0f, V);
                    fresh = g > trapcoef * V1 ? V1 + trapcoef * V1 + QLateral(n) * sub
                                              : V + (QLateral(n) + QSUM(n) - dabe(n)) * sub;
                } else {
                    fresh = V + (QLateral(n) + QSUM(n) - dabe(n)) * sub;
                }
                if (is_nan(fresh)) {
                    msg_record("Unstable .. order ", order(n));
                    msg_record("dabe0,qsum,QLateral", dabe(n), QSUM(n), QLateral(n), qlink(n, 1));
                    msg_record("cvol ..............", fresh,
                               to_node(n) > 0 ? CVOLTMP(to_node(n)) : 0.0f);
                    tavren::msg_stream().flush();
                    vol = fresh;
                } else {
                    vol = std::max(fresh, min_volume);
                }
            } else {
                untyped_node(type, "In drive_GRID_RT() - error TYPEL");
            }
            if (cfg.OVERBANK > 0) {
                CVOLTMP(n) = vol;
                bank_cpl_drv(krt, s.nsteps, CVOLTMP(n), n);
                vol = CVOLTMP(n);
            }
            CVOLTMP(n) = is_nan(vol) ? vol : std::max(vol, min_volume);
        }

        // Step 9.
        halo(net, CVOLTMP);
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            const float A = CVOLTMP(n) / CHANLEN(n);
            HLINKTMP(n) = head(n, A, Bw(n), 1.0f / ChSSlp(n));
            if (CVOLTMP(n) > 1.0f && HLINKTMP(n) > 10.0f * A / Bw(n) &&
                report_due(depth_reports, "Unstable: qqxx check hlink:"))
                msg_record("Unstable: qqxx check hlink", HLINKTMP(n), 10.0f * A / Bw(n), order(n));
        }

        // Steps 10 and 11 (the bank fields are exchanged once, after the
        // sub-steps: no sub-step reads their halo copies).
        depths_to_lakes(net, lakes, w, sub);

        // Step 12. Nodes that leave the network report the outflow of their
        // volume update.
        for (int n = 1; n <= nlinks; ++n)
            qlink(n, 2) = qlink(n, 1);
        node_flows(net, ch, w, qlink);
        // A flow is limited where it is formed, with the volume it leaves
        // and this sub-step's lateral inflow: the flows reported after the
        // step are ones the nodes can give.
        limit_outflows(net, w, qlink, sub);
        if (cfg.UNSTABLEFLAG >= 2) {
            // Spike pass: an isolated flow spike between two calm nodes.
            for (int k = 1; k <= own_count; ++k) {
                const int i = own_nodes(k);
                if (TYPEL(i) != types::node_to_channel)
                    continue;
                const int t1 = to_node(i);
                if (t1 <= 0)
                    continue;
                if (is_nan(qlink(t1, 1))) {
                    qlink(t1, 1) = qlink(t1, 2);
                    continue;
                }
                const int t2 = to_node(t1);
                if (t2 <= 0)
                    continue;
                if (!(qlink(i, 2) == dqlink(i) && qlink(t1, 2) == dqlink(t1) &&
                      qlink(t2, 2) == dqlink(t2)))
                    continue;
                if ((qlink(t1, 1) - qlink(t2, 1)) * DTRT_CH > 0.1f * CVOLTMP(t2) &&
                    qlink(t1, 1) > 100.0f * std::max(1.0f, qlink(i, 1)) &&
                    qlink(t1, 1) > 100.0f * std::max(1.0f, qlink(t2, 1))) {
                    qlink(t1, 1) = (qlink(i, 1) + qlink(t2, 1)) / 2.0f;
                    CVOLTMP(t1) = (CVOLTMP(i) + CVOLTMP(t2)) / 2.0f;
                }
            }
        }
        if (cfg.UNSTABLEFLAG >= 3) {
            // Cap pass: a flow far above the downstream flow is lowered to the
            // downstream flow plus the gain the trap allows the downstream
            // node (whose volume the test measures) over one channel step.
            for (int k = 1; k <= own_count; ++k) {
                const int i = own_nodes(k);
                if (TYPEL(i) != types::node_to_channel)
                    continue;
                const int t1 = to_node(i);
                if (t1 <= 0 || !(qlink(i, 2) == dqlink(i)))
                    continue;
                if ((qlink(i, 1) - qlink(t1, 1)) * DTRT_CH > 0.5f * CVOLTMP(t1) &&
                    qlink(i, 1) > 100.0f * std::max(1.0f, qlink(i, 2)))
                    qlink(i, 1) = qlink(t1, 1) + trapcoef * std::max(1.0f, CVOLTMP(t1)) / DTRT_CH;
            }
        }

        // Step 13.
        halo(net, CVOLTMP);
        halo(net, HLINKTMP);
        keep_substep(net, qlink, qlink_max, w, hlink, cvol);
    }
    // Once a call: a NaN or infinite state stops the run before anything of
    // the step is written.
    stop_on_non_finite(net, w.CVOLTMP, w.HLINKTMP, column(qlink, 1), lakes, node_col, node_row,
                       "drive_grid_rt");
    if (cfg.OVERBANK > 0)
        land_river_bank::bank_halo_exchange();
    // The aquifer takes qgw_chanrt times the step DT: a channel cell's
    // exchange is stored as what its node gained or lost over the call,
    // over DT (the last sub-step's value alone would hand the aquifer
    // another amount where the exchange changes from one sub-step to the
    // next, as where a node runs dry). One sub-step of DT keeps its value
    // exactly.
    if (GWBASESWCRT == 3)
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            qgw_chanrt(node_col(n), node_row(n)) = static_cast<float>(
                w.gw_sum[static_cast<std::size_t>(n - 1)] / static_cast<double>(DT));
        }

    // Step 15.
    add_lake_lateral(lakes, w.qlake_lateral);
    flood_depth(OVERBANK, hlink2d, ixrt, jxrt, net, cvol, node_area, CHANLEN, lakegrid, node_col,
                node_row);
}

// ---------------------------------------------------------------------------
// Earlier diffusive-wave driver.

namespace {

// Network test of the earlier driver, once per pass: the first node whose
// parameters change the wrong way downstream ends the scan.
void network_test(const Array1<int> &to_node, const Array1<float> &MannN,
                  const Array1<float> &ChSSlp, const Array1<float> &Bw,
                  const Array1<int> &own_nodes, int own_count) {
    auto &cfg = nlst_rt(1);
    if (cfg.gridRoutInit == 999)
        return;
    cfg.gridRoutInit = 999;
    const auto &rt1 = module_RT_data::rt_domain(1);
    const auto gid = [&rt1](int n) {
        return rt1.map_l2g.allocated() && n <= static_cast<int>(rt1.map_l2g.size()) ? rt1.map_l2g(n)
                                                                                    : n;
    };
    int flag = 99;
    for (int k = 1; k <= own_count && flag == 99; ++k) {
        const int i = own_nodes(k), t = to_node(i);
        if (t <= 0)
            continue;
        if (Bw(i) > Bw(t)) {
            msg_line("Error: Bw(to_node(j) .lt. Bw(j)");
            flag = -1;
        } else if (ChSSlp(t) > ChSSlp(i)) {
            msg_record("Error: ChSSlp(to_node(j) .gt. ChSSlp(j)", ChSSlp(t), ChSSlp(i), gid(i));
            flag = -1;
        } else if (MannN(t) > MannN(i)) {
            msg_record("Error: MannN(to_node(j) .gt.  MannN(j)", gid(i));
            flag = -1;
        }
    }
    // Every process reaches this: the test runs on the same call everywhere.
    mpp::mpp_same_int1(flag);
    if (flag < 0) {
        msg_line("Error: the channel parameters are not consistent along the river ndoes. ");
        // A failed test is an error of the run: it stops, it does not end as
        // a normal finish.
        hydro_stop("Error: the channel parameters are not consistent along the river ndoes. ");
    }
}

} // namespace

void drive_grid_rt_old(
    const Array2<float> &latitude, const Array2<float> &longitude, int ixrt, int jxrt,
    int /*SUBRTSWCRT*/, const Array2<float> &lake_inflort_step,
    const Array2<float> &qstrmvolrt_step, const Array1<int> &to_node, const Array1<int> &from_node,
    const Array1<int> &TYPEL, const Array1<int> &order, int /*a domain integer, not read*/,
    int nlinks, const Array2<int> &cell_node, const Array2<int> &CHANNELGRID,
    const Array2<int> & /*LINKID*/, const Array2<int> &lakegrid, float DT, float DTCT,
    float DTRT_CH, Array2<float> &qlink, Array1<float> &hlink, const Array2<float> & /*TOPOGRAPHY*/,
    const Array1<float> &CHANLEN, const Array1<float> &MannN, const Array1<float> &So,
    const Array1<float> &ChSSlp, const Array1<float> &Bw, Array1<double> &resht,
    const Array1<float> &LkArea, const Array1<float> &LkMxE, const Array1<float> &WeirE,
    Array1<float> &WeirC, Array1<float> &WeirL, Array1<float> &OrificeC, Array1<float> &OrificeA,
    const Array1<float> &OrificeE, const Array1<float> &node_elev, Array1<float> &cvol, int nlakes,
    Array1<float> &qlakei, Array1<float> &qlakeo, const Array1<int> &lakenode,
    const Array3<float> &dist_lrt, const Array2<float> &QINFLOWBASE, const Array1<int> &node_col,
    const Array1<int> &node_row, int /*CHANNEL_OPTION*/, int /*a domain integer, not read*/,
    const Array1<float> &node_area, Array2<float> &hlink2d,
    const Array2<float> & /*a routing-grid field, not read*/, int OVERBANK,
    Array1<float> &qlink_max, int /*a domain integer, not read*/, const Array1<int> &lake_mask,
    const Array2<int> &node_map, int /*a domain integer, not read*/, const Array1<int> &own_nodes,
    int own_count, int GWBASESWCRT, const Array2<float> &gw_head, Array2<float> &qgw_chanrt,
    int GWCHANCONDSW, float GWCHANCONDCONSTIN, float GWCHANCONDCONSTOUT) {
    auto &cfg = nlst_rt(1);
    const float minslope = cfg.MINSLOPE; // the flow kernel's slope floor only

    network_test(to_node, MannN, ChSSlp, Bw, own_nodes, own_count);

    SubSteps s(DT, DTCT, DTRT_CH);
    Network net{ixrt, jxrt, nlinks, node_map, own_nodes, own_count, TYPEL, from_node, to_node};
    const Channel ch{node_elev, CHANLEN, MannN, Bw, ChSSlp, So, minslope};
    NodeWork &w = call_work(nlinks, nlakes);
    Array1<float> &dq_gain = w.extra1;
    Array1<float> &HLINKTMP = w.HLINKTMP, &CVOLTMP = w.CVOLTMP, &QLateral = w.QLateral;
    Array1<float> &dqlink = w.dqlink, &dabe = w.dabe, &QSUM = w.QSUM;
    Lakes lakes{nlakes,   resht,    LkArea,   LkMxE,  WeirE,  WeirC,    WeirL,
                OrificeC, OrificeA, OrificeE, qlakei, qlakeo, lake_mask};

    begin_call(net, nlakes, hlink, cvol, qlakei, w, "drive_grid_rt_old");
    if (cfg.CHECKRIVER == 1)
        check_river(to_node, nullptr, false, MannN, ChSSlp, Bw, own_nodes, own_count);

    const LateralIn lat(net, ch, nlakes, lake_inflort_step, dist_lrt, qstrmvolrt_step, QINFLOWBASE,
                        cell_node, CHANNELGRID, lakegrid, node_col, node_row, node_area, HLINKTMP,
                        qlakeo, GWBASESWCRT, gw_head, qgw_chanrt, GWCHANCONDSW, GWCHANCONDCONSTIN,
                        GWCHANCONDCONSTOUT, "In drive_GRID_RT() - Error node_area");
    bool cut = false;
    int krt = 0;
    while (krt < s.nsteps) {
        const float sub = s.sub;
        dq_gain.fill(0.0f);
        lateral_substep(lat, qlakei, s.routed, w, qlink);

        // Net flow: a nudge that raises a flow is kept apart (dq_gain), one
        // that lowers it is routed. dq_gain is summed over processes like the
        // accumulator, so a gain added into a halo node reaches its owner.
        std::fill(w.acc.begin(), w.acc.end(), 0.0);
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k), t = to_node(n);
            if (TYPEL(n) != types::node_to_channel || t <= 0)
                continue;
            if (dqlink(n) > qlink(n, 1)) {
                w.acc[static_cast<std::size_t>(t - 1)] += qlink(n, 1);
                dq_gain(t) += dqlink(n) - qlink(n, 1);
            } else {
                w.acc[static_cast<std::size_t>(t - 1)] += dqlink(n);
            }
        }
        mpp::mpp_channel_com_real(node_map, ixrt, jxrt, dq_gain, nlinks, sum_halo);
        mpp::mpp_channel_com_real8(node_map, ixrt, jxrt, w.acc, nlinks, sum_halo);
        for (int n = 1; n <= nlinks; ++n)
            QSUM(n) = static_cast<float>(w.acc[static_cast<std::size_t>(n - 1)]);
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            if (TYPEL(n) == types::node_to_channel)
                QSUM(from_node(n)) -= qlink(n, 1);
        }
        halo(net, QSUM);

        // Instability test in every sub-step (one cut per call); the switch
        // is a common value, so every process makes the flag exchange.
        if (cfg.OVERBANK != 2) {
            int flag = stable;
            for (int k = 1; k <= own_count && flag == stable; ++k) {
                const int i = own_nodes(k), t1 = to_node(i);
                if (t1 <= 0 || TYPEL(t1) != types::node_to_channel || CVOLTMP(t1) < 0.001f)
                    continue;
                if ((CVOLTMP(t1) - QSUM(t1) * sub) / CVOLTMP(t1) <= -0.01f) {
                    flag = unstable;
                    const int c = node_col(i), r = node_row(i);
                    const int c1 = node_col(t1), r1 = node_row(t1);
                    msg_record("** diag Unstable *** KRT = ", krt, trimmed_date());
                    msg_record("i,jj, ..id = ", i, t1);
                    msg_record("chanxi(i),chanyj(jj), chanxi(jj),chanyj(jj)", c, r, c1, r1);
                    msg_record("lat(i),lon(jj), ", latitude(c, r), longitude(c1, r1));
                    msg_record("Unstable at node ", "i=", c1, "j=", r1);
                    msg_record("Unstatble at node ", "lat=", latitude(c1, r1),
                               "lon=", longitude(c1, r1));
                    msg_record("TYPEL, CVOLTMP, QSUM, QSUM*DTCT", TYPEL(t1), CVOLTMP(t1), QSUM(t1),
                               QSUM(t1) * sub);
                    msg_record("CHANLEN(i), MannN(i), Bw(i), ChSSlp(i) ", CHANLEN(t1), MannN(t1),
                               Bw(t1), ChSSlp(t1));
                    msg_record("qlink(In),qlink(out),dqlink,dabe,order", qlink(i, 1), qlink(t1, 1),
                               dqlink(i), dabe(t1), order(t1));
                    msg_record("dqlink : ", dqlink(i), dqlink(t1));
                    msg_record("qlink : ", qlink(i, 1), qlink(t1, 1));
                    msg_record("zlevel : ", node_elev(i), node_elev(t1));
                    msg_record("CVOLTMP : ", CVOLTMP(i), CVOLTMP(t1));
                    msg_record("qsum : ", QSUM(i), QSUM(t1));
                    msg_record("typel : ", TYPEL(i), TYPEL(t1));
                    msg_line("*******end of  diag ***************");
                }
            }
            mpp::mpp_same_int1(flag);
            if (flag == unstable && !cut && sub > s.dtmin) {
                cut = true;
                s.cut(krt);
                continue;
            }
        }

        ++krt;
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            const int type = TYPEL(n);
            float vol;
            if (type == types::node_to_channel) {
                vol = std::max(0.0f,
                               CVOLTMP(n) + (QSUM(n) + QLateral(n) + dq_gain(n) - dabe(n)) * sub);
            } else if (type == types::node_outlet || type == types::node_to_lake) {
                const float inflow = QSUM(n) + QLateral(n);
                const float h2 = inflow < 0.0f ? 0.0f : HLINKTMP(n);
                if (type == types::node_to_lake && QLateral(n) < 0.0f)
                    msg_record(" negative QLateral(i) ", n, QLateral(n));
                // The node's depth comes from its volume: a depth that only
                // stays or drops to 0 would never let the node release water.
                const float h1 = ch.depth(n, CVOLTMP(n));
                const Release r = release(ch, n, CVOLTMP(n), inflow, h1, h2, So(n), 0.0f, sub);
                vol = r.vol;
                keep_outflow(w, n, type, lakenode(n), nlakes, r.q);
            } else {
                untyped_node(type, "In drive_GRID_RT() - error TYPEL");
            }
            CVOLTMP(n) = vol;
            if (cfg.OVERBANK > 0)
                bank_cpl_drv(krt, s.nsteps, CVOLTMP(n), n);
        }
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            if (TYPEL(n) != types::node_to_channel && QSUM(n) + QLateral(n) < 0.0f)
                HLINKTMP(n) = 0.0f;
            else
                HLINKTMP(n) = ch.depth(n, CVOLTMP(n));
        }
        halo(net, CVOLTMP);
        depths_to_lakes(net, lakes, w, sub);

        node_flows(net, ch, w, qlink);
        keep_substep(net, qlink, qlink_max, w, hlink, cvol);
    }
    if (cfg.OVERBANK > 0)
        land_river_bank::bank_halo_exchange();
    add_lake_lateral(lakes, w.qlake_lateral);
    flood_depth(OVERBANK, hlink2d, ixrt, jxrt, net, cvol, node_area, CHANLEN, lakegrid, node_col,
                node_row);
}

// ---------------------------------------------------------------------------
// Muskingum-Cunge driver.

namespace {

// The upstream nodes of every own node of the Muskingum-Cunge driver: the
// local nodes (own or halo copies; a node's upstream neighbours lie within
// its block's halo) that pass their flow to it. Each list is in the order of
// the nodes' cells over the whole grid, row by row from the south, the order
// of a one-process run's own nodes, so the sums below are that run's sums on
// every layout.
void upstream_lists(const Network &net, const Array1<int> &node_col, const Array1<int> &node_row,
                    NodeWork &w) {
    const auto nlinks = static_cast<std::size_t>(std::max(net.nlinks, 0));
    const auto own = static_cast<std::size_t>(std::max(net.own_count, 0));
    std::vector<int> &first = w.up_first, &nodes = w.up_nodes;
    w.hand_c.assign(nlinks, 0.0f);
    w.hand_p.assign(nlinks, 0.0f);
    // Position of each own node in the own list, -1 for halo copies.
    std::vector<int> position(nlinks, -1);
    for (std::size_t k = 0; k < own; ++k)
        position[static_cast<std::size_t>(net.own_nodes(static_cast<int>(k) + 1) - 1)] =
            static_cast<int>(k);
    auto target = [&net, &position](int u) {
        const int t = net.to_node(u);
        if (t <= 0 || t > net.nlinks || net.TYPEL(u) != types::node_to_channel)
            return -1;
        return position[static_cast<std::size_t>(t - 1)];
    };
    first.assign(own + 1, 0);
    for (int u = 1; u <= net.nlinks; ++u)
        if (const int k = target(u); k >= 0)
            ++first[static_cast<std::size_t>(k) + 1];
    for (std::size_t k = 0; k < own; ++k)
        first[k + 1] += first[k];
    nodes.assign(static_cast<std::size_t>(first[own]), 0);
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (int u = 1; u <= net.nlinks; ++u)
        if (const int k = target(u); k >= 0)
            nodes[static_cast<std::size_t>(fill[static_cast<std::size_t>(k)]++)] = u;
    // Global row, then global column: the local offsets are the same for
    // every node of the block, so the local cell order is the global one.
    auto before = [&node_col, &node_row](int a, int b) {
        return node_row(a) != node_row(b) ? node_row(a) < node_row(b) : node_col(a) < node_col(b);
    };
    for (std::size_t k = 0; k < own; ++k)
        std::sort(nodes.begin() + first[k], nodes.begin() + first[k + 1], before);
}

// quc_sum and qup_sum of every own node from the handed flows of its upstream
// nodes (halo copies included), added in 4-byte reals in list order; 0 on
// the halo copies, which nothing reads.
void upstream_sums(const Network &net, const NodeWork &w, Array1<float> &quc_sum,
                   Array1<float> &qup_sum) {
    quc_sum.fill(0.0f);
    qup_sum.fill(0.0f);
    for (int k = 1; k <= net.own_count; ++k) {
        const int t = net.own_nodes(k);
        float c = 0.0f, p = 0.0f;
        for (int e = w.up_first[static_cast<std::size_t>(k - 1)];
             e < w.up_first[static_cast<std::size_t>(k)]; ++e) {
            const auto u = static_cast<std::size_t>(w.up_nodes[static_cast<std::size_t>(e)] - 1);
            c += w.hand_c[u];
            p += w.hand_p[u];
        }
        quc_sum(t) = c;
        qup_sum(t) = p;
    }
}

} // namespace

void drive_grid_mus(
    const Array2<float> & /*latitude*/, const Array2<float> & /*longitude*/, int ixrt, int jxrt,
    int /*SUBRTSWCRT*/, const Array2<float> &lake_inflort_step,
    const Array2<float> &qstrmvolrt_step, const Array1<int> &to_node, const Array1<int> &from_node,
    const Array1<int> &TYPEL, const Array1<int> & /*order*/, int /*a domain integer, not read*/,
    int nlinks, const Array2<int> &cell_node, const Array2<int> &CHANNELGRID,
    const Array2<int> & /*LINKID*/, const Array2<int> &lakegrid, float DT, float &DTCT,
    float DTRT_CH, Array2<float> &qlink, Array1<float> &hlink, const Array2<float> & /*TOPOGRAPHY*/,
    const Array1<float> &CHANLEN, const Array1<float> &MannN, const Array1<float> &So,
    const Array1<float> &ChSSlp, const Array1<float> &Bw, Array1<double> &resht,
    const Array1<float> &LkArea, const Array1<float> &LkMxE, const Array1<float> &WeirE,
    Array1<float> &WeirC, Array1<float> &WeirL, Array1<float> &OrificeC, Array1<float> &OrificeA,
    const Array1<float> &OrificeE, const Array1<float> &node_elev, Array1<float> &cvol, int nlakes,
    Array1<float> &qlakei, Array1<float> &qlakeo, const Array1<int> &lakenode,
    const Array3<float> &dist_lrt, const Array2<float> &QINFLOWBASE, const Array1<int> &node_col,
    const Array1<int> &node_row, int /*CHANNEL_OPTION*/, int /*a domain integer, not read*/,
    const Array1<float> &node_area, Array2<float> & /*hlink2d*/,
    const Array2<float> & /*a routing-grid field, not read*/, int /*OVERBANK*/,
    Array1<float> &qlink_max, int /*a domain integer, not read*/, const Array1<int> &lake_mask,
    const Array2<int> &node_map, int /*a domain integer, not read*/, const Array1<int> &own_nodes,
    int own_count, int GWBASESWCRT, const Array2<float> &gw_head, Array2<float> &qgw_chanrt,
    int GWCHANCONDSW, float GWCHANCONDCONSTIN, float GWCHANCONDCONSTOUT, Array1<float> &velocity) {
    auto &cfg = nlst_rt(1);
    Network net{ixrt, jxrt, nlinks, node_map, own_nodes, own_count, TYPEL, from_node, to_node};
    const Channel ch{node_elev, CHANLEN, MannN, Bw, ChSSlp, So, cfg.MINSLOPE};
    NodeWork &w = call_work(nlinks, nlakes);
    Array1<float> &QLateral = w.QLateral, &dqlink = w.dqlink, &dabe = w.dabe;
    Array1<float> &qup_sum = w.extra1, &quc_sum = w.extra2;
    Lakes lakes{nlakes,   resht,    LkArea,   LkMxE,  WeirE,  WeirC,    WeirL,
                OrificeC, OrificeA, OrificeE, qlakei, qlakeo, lake_mask};

    // Step 1.
    halo(net, hlink);
    halo(net, cvol);
    DTCT = std::min(std::max(2.0f * DTCT, cfg.MINDTCT0), DTRT_CH);
    for (int l = 1; l <= nlakes; ++l)
        w.qlakei_prev(l) = qlakei(l);
    const float dtct = DTCT;
    const int nsteps = static_cast<int>(DT / dtct);
    const LateralIn lat(net, ch, nlakes, lake_inflort_step, dist_lrt, qstrmvolrt_step, QINFLOWBASE,
                        cell_node, CHANNELGRID, lakegrid, node_col, node_row, node_area, hlink,
                        qlakeo, GWBASESWCRT, gw_head, qgw_chanrt, GWCHANCONDSW, GWCHANCONDCONSTIN,
                        GWCHANCONDCONSTOUT, "In drive_GRID_RT() - Error node_area");

    // The own nodes as 0-based positions, for the Muskingum-Cunge runs.
    std::vector<int> &own_positions = w.own_positions;
    own_positions.resize(static_cast<std::size_t>(std::max(own_count, 0)));
    for (int k = 1; k <= own_count; ++k)
        own_positions[static_cast<std::size_t>(k - 1)] = own_nodes(k) - 1;
    std::vector<std::uint8_t> &mc_flag = w.mc_flag;
    mc_flag.resize(static_cast<std::size_t>(std::max(nlinks, 0)));
    upstream_lists(net, node_col, node_row, w);
    for (int krt = 1; krt <= nsteps; ++krt) {
        // Step 2.
        reset_substep(nlakes, GWBASESWCRT, w, qlakei, qgw_chanrt);
        // Step 3: depth / nsteps * area / 1000 / DTCT.
        lateral_inflow(
            lat,
            [nsteps, dtct](float area) {
                return area / static_cast<float>(nsteps) / 1000.0f / dtct;
            },
            QLateral, w.qlake_lateral, w.qgw_node, 0.0f, lake_handover(dtct));
        // Step 4.
        if (nlakes > 0)
            mpp::sum_real1d(w.qlake_lateral, nlakes);
        // Step 5.
        nudge(column(qlink, 2), w, net);
        // Step 6. What each own node would hand its downstream node; the
        // sums are formed after the exchanges below.
        for (int k = 1; k <= own_count; ++k) {
            const int u = own_nodes(k);
            const auto x = static_cast<std::size_t>(u - 1);
            w.hand_c[x] = dqlink(u) - dabe(u);
            w.hand_p[x] = dqlink(u) == qlink(u, 2) ? qlink(u, 1) - dabe(u) : dqlink(u) - dabe(u);
        }
        // Step 7. A node draining into a lake hands it its latest flow.
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            if (TYPEL(n) == types::node_to_lake)
                to_lake(w, lakenode(n), nlakes, qlink(n, 2));
        }
        // Step 8. The upstream sums are 4-byte. Summed where each block
        // holds the upstream nodes and then over the blocks, their last bit
        // would follow the block layout, and the scheme amplifies such a
        // difference at low flows (a relative 3e-7 in the first hour grew to
        // 40 % in the third on a test valley). So the handed flows get their
        // halo and every own node adds up those of its upstream nodes itself,
        // in the order one process alone adds them.
        halo(net, QLateral);
        halo(net, std::span<float>(w.hand_c));
        halo(net, std::span<float>(w.hand_p));
        upstream_sums(net, w, quc_sum, qup_sum);
        // Step 9.
        if (nlakes > 0) {
            lake_inflow_sum(lakes, w.qlake_acc);
            route_lakes(lakes, w.qlake_lateral, w.qlakei_prev, dtct);
        }
        // Step 10.
        for (int n = 1; n <= nlinks; ++n)
            qlink(n, 1) = qlink(n, 2);
        // Step 11: every node is routed, over the sub-step in force (each
        // reads only the sums above and its own state).
        submuskingcunge_many(own_positions,
                             {qup_sum.span().data(), quc_sum.span().data(), column(qlink, 1).data(),
                              QLateral.span().data(), So.span().data(), CHANLEN.span().data(),
                              MannN.span().data(), ChSSlp.span().data(), Bw.span().data(),
                              from_node.span().data(), column(qlink, 2).data(),
                              velocity.span().data(), mc_flag.data()},
                             dtct);
        // Step 12.
        halo(net, velocity);
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            cvol(n) = velocity(n) > 0.0f ? qlink(n, 2) / velocity(n) * CHANLEN(n) : 0.0f;
        }
        halo(net, cvol);
        // Step 13.
        if (cfg.OVERBANK > 0)
            for (int k = 1; k <= own_count; ++k) {
                const int n = own_nodes(k);
                bank_cpl_drv(krt, nsteps, cvol(n), n);
            }
        // Step 14.
        halo(net, cvol);
        halo(net, column(qlink, 2));
        for (int n = 1; n <= nlinks; ++n)
            if (qlink(n, 2) > qlink_max(n))
                qlink_max(n) = qlink(n, 2);
    }
    // Once a call: a NaN or infinite state stops the run before anything of
    // the step is written.
    stop_on_non_finite(net, cvol, hlink, column(qlink, 2), lakes, node_col, node_row,
                       "drive_grid_mus");
    if (cfg.OVERBANK > 0)
        land_river_bank::bank_halo_exchange();
    // Step 16.
    add_lake_lateral(lakes, w.qlake_lateral);
}

// ---------------------------------------------------------------------------
// Coupled-path diffusive-wave driver: one channel step per call.

void drive_grid_rt_cpl(
    const Array2<float> & /*latitude*/, const Array2<float> & /*longitude*/, int &start_flag,
    int ixrt, int jxrt, int /*SUBRTSWCRT*/,
    const Array2<float> & /*a routing-grid field, not read*/, const Array2<float> &lake_inflow_step,
    const Array2<float> &qstrmvolrt_step, const Array1<int> &to_node, const Array1<int> &from_node,
    const Array1<int> &TYPEL, const Array1<int> & /*order*/, int /*a domain integer, not read*/,
    int nlinks, const Array2<int> &cell_node, const Array2<int> &CHANNELGRID,
    const Array2<int> & /*LINKID*/, const Array2<int> &lakegrid, float DTRT_CH,
    const Array1<float> & /*MusK*/, const Array1<float> & /*MusX*/, Array2<float> &qlink,
    Array1<float> &hlink, const Array2<float> & /*TOPOGRAPHY*/, const Array1<float> &CHANLEN,
    const Array1<float> &MannN, const Array1<float> &So, const Array1<float> &ChSSlp,
    const Array1<float> &Bw, Array1<double> &resht, const Array1<float> &LkArea,
    const Array1<float> &LkMxE, const Array1<float> &WeirE, Array1<float> &WeirC,
    Array1<float> &WeirL, Array1<float> &OrificeC, Array1<float> &OrificeA,
    const Array1<float> &OrificeE, const Array1<float> &node_elev, Array1<float> &cvol, int nlakes,
    Array1<float> &qlakei, Array1<float> &qlakeo, const Array1<int> &lakenode,
    const Array3<float> &dist_lrt, const Array2<float> &QINFLOWBASE, const Array1<int> &node_col,
    const Array1<int> &node_row, int /*CHANNEL_OPTION*/, int /*a domain integer, not read*/,
    const Array1<float> &node_area, const Array2<float> & /*hlink2d*/,
    const Array2<float> & /*a routing-grid field, not read*/, int /*OVERBANK*/,
    const Array1<int> &lake_mask, const Array2<int> &node_map, int /*a domain integer, not read*/,
    const Array1<int> &own_nodes, int own_count, int /*nlinks_work*/, int /*nlakes_work*/,
    int GWBASESWCRT, const Array2<float> &gw_head, Array2<float> &qgw_chanrt, int GWCHANCONDSW,
    float GWCHANCONDCONSTIN, float GWCHANCONDCONSTOUT) {
    const float minslope = nlst_rt(1).MINSLOPE; // the flow kernel's slope floor only
    const float dt = DTRT_CH;
    Network net{ixrt, jxrt, nlinks, node_map, own_nodes, own_count, TYPEL, from_node, to_node};
    const Channel ch{node_elev, CHANLEN, MannN, Bw, ChSSlp, So, minslope};
    NodeWork &w = call_work(nlinks, nlakes);
    Array1<float> &HLINKTMP = w.HLINKTMP, &CVOLTMP = w.CVOLTMP, &QLateral = w.QLateral;
    Array1<float> &dqlink = w.dqlink, &dabe = w.dabe, &QSUM = w.QSUM;
    Array1<float> &h2_node = w.extra1;
    Lakes lakes{nlakes,   resht,    LkArea,   LkMxE,  WeirE,  WeirC,    WeirL,
                OrificeC, OrificeA, OrificeE, qlakei, qlakeo, lake_mask};

    begin_call(net, nlakes, hlink, cvol, qlakei, w, "drive_grid_rt_cpl");
    const LateralIn lat(net, ch, nlakes, lake_inflow_step, dist_lrt, qstrmvolrt_step, QINFLOWBASE,
                        cell_node, CHANNELGRID, lakegrid, node_col, node_row, node_area, HLINKTMP,
                        qlakeo, GWBASESWCRT, gw_head, qgw_chanrt, GWCHANCONDSW, GWCHANCONDCONSTIN,
                        GWCHANCONDCONSTOUT, "In drive_GRID_RT_cpl() - Error node_area");

    // Step 3 (one pass).
    if (GWBASESWCRT == 3)
        qgw_chanrt.fill(0.0f);
    // Step 4.
    gather_lateral(
        lat, [dt](float area) { return area / (1000.0f * dt); }, w);
    // Step 5.
    nudge(column(qlink, 1), w, net);
    // Step 6. The net flow of a channel node is its inflow less its own flow
    // and bias, negative where the node gives more than it gets: a floor at 0
    // would let a headwater node pass water on without losing any.
    for (int k = 1; k <= own_count; ++k) {
        const int n = own_nodes(k);
        if (TYPEL(n) == types::node_to_channel && to_node(n) > 0)
            QSUM(to_node(n)) += dqlink(n);
    }
    mpp::mpp_channel_com_real(node_map, ixrt, jxrt, QSUM, nlinks, sum_halo);
    for (int k = 1; k <= own_count; ++k) {
        const int n = own_nodes(k);
        if (TYPEL(n) == types::node_to_channel)
            QSUM(from_node(n)) = QSUM(from_node(n)) - qlink(n, 1) - dabe(n);
    }
    halo(net, QSUM);
    // Step 8.
    const int gwsw = GWCHANCONDSW;
    for (int k = 1; k <= own_count; ++k) {
        const int n = own_nodes(k);
        const int type = TYPEL(n);
        if (type == types::node_to_channel) {
            const float fresh = CVOLTMP(n) + (QSUM(n) + QLateral(n)) * dt;
            CVOLTMP(n) = gwsw == 0 && (fresh < 0.0f || fresh > 1.0e16f) ? 0.0f : fresh;
            HLINKTMP(n) = ch.depth(n, CVOLTMP(n));
        } else if (type == types::node_outlet || type == types::node_to_lake) {
            const float inflow = QSUM(n) + QLateral(n);
            if (!(inflow < 0.0f) || (type == types::node_outlet && gwsw != 0))
                h2_node(n) = HLINKTMP(n);
            // Depth from the node's volume, before and after its outflow: a
            // depth carried over unchanged would never let the node release
            // water.
            const float h1 = ch.depth(n, CVOLTMP(n));
            const Release r = release(ch, n, CVOLTMP(n), inflow, h1, h2_node(n), So(n), 0.0f, dt);
            CVOLTMP(n) = r.vol;
            HLINKTMP(n) = ch.depth(n, CVOLTMP(n));
            keep_outflow(w, n, type, lakenode(n), nlakes, r.q);
        } else {
            untyped_node(type, "In drive_GRID_RT_cpl() - error TYPEL");
        }
    }
    // Step 9.
    halo(net, CVOLTMP);
    halo(net, h2_node);
    // Steps 10 and 11.
    depths_to_lakes(net, lakes, w, dt);
    // Step 12.
    for (int k = 1; k <= own_count; ++k) {
        const int n = own_nodes(k);
        if (TYPEL(n) == types::node_to_channel) {
            const int f = from_node(n), t = to_node(n);
            qlink(n, 1) =
                std::max(0.0f, diffusion(n, node_elev(f), node_elev(t), HLINKTMP(f), HLINKTMP(t),
                                         CHANLEN(n), MannN(n), Bw(n), ChSSlp(n), minslope));
        } else {
            qlink(n, 1) = w.qout(n);
        }
    }
    // Step 13.
    halo(net, column(qlink, 1));
    // Step 15.
    for (int n = 1; n <= nlinks; ++n) {
        hlink(n) = HLINKTMP(n);
        cvol(n) = CVOLTMP(n);
    }
    // A NaN or infinite state stops the run before anything of the step is
    // written.
    stop_on_non_finite(net, cvol, hlink, column(qlink, 1), lakes, node_col, node_row,
                       "drive_grid_rt_cpl");
    if (start_flag == 1)
        start_flag = 2;
}

// ---------------------------------------------------------------------------
// Grid-node branch of the earlier node-network driver (channel option 3).

namespace {

// The node, grid and lake arrays the branch reads, checked against the sizes
// of the domain, so a domain without a grid network stops with a message
// instead of reading outside its arrays.
void require_node_network(const module_RT_data::rt_domain_record &rt, int did) {
    const int n = rt.nlinks, nl = rt.nlakes;
    const auto short1 = [](const auto &a, int len) {
        return len > 0 && (!a.allocated() || static_cast<int>(a.size()) < len);
    };
    const auto short2 = [](const auto &a, int ni, int nj) {
        return !a.allocated() || a.extent(1) < ni || a.extent(2) < nj;
    };
    std::string missing;
    const auto need = [&missing](bool bad, const char *name) {
        if (bad)
            missing += std::string(missing.empty() ? "" : ", ") + name;
    };
    need(short1(rt.to_node, n), "to_node");
    need(short1(rt.from_node, n), "from_node");
    need(short1(rt.TYPEL, n), "TYPEL");
    need(short1(rt.order, n), "order");
    need(short1(rt.chanxi, n) || short1(rt.chanyj, n), "chanxi/chanyj");
    need(short1(rt.CHANLEN, n) || short1(rt.MannN, n) || short1(rt.So, n) || short1(rt.ChSSlp, n) ||
             short1(rt.Bw, n) || short1(rt.node_elev, n),
         "channel parameters");
    need(short1(rt.node_area, n), "node_area");
    need(short1(rt.LAKENODE, n), "LAKENODE");
    need(short1(rt.hlink, n) || short1(rt.cvol, n) || short1(rt.streamflowMax, n), "hlink/cvol");
    need(n > 0 && (!rt.qlink.allocated() || rt.qlink.extent(1) < n || rt.qlink.extent(2) < 2),
         "qlink");
    need(short1(rt.own_nodes, rt.nown_nodes), "own_nodes");
    need(short2(rt.ch_node, rt.ixrt, rt.jxrt), "ch_node");
    need(short2(rt.node_map, rt.ixrt, rt.jxrt), "node_map");
    need(short2(rt.CHANNELGRID, rt.ixrt, rt.jxrt), "CHANNELGRID");
    need(short2(rt.LAKEGRID, rt.ixrt, rt.jxrt), "LAKEGRID");
    need(short2(rt.qstrmvolrt_step, rt.ixrt, rt.jxrt), "qstrmvolrt_step");
    need(short1(rt.resht, nl) || short1(rt.qlakei, nl) || short1(rt.qlakeo, nl) ||
             short1(rt.LkArea, nl) || short1(rt.LkMxE, nl) || short1(rt.WeirE, nl) ||
             short1(rt.WeirC, nl) || short1(rt.WeirL, nl) || short1(rt.OrificeE, nl) ||
             short1(rt.OrificeC, nl) || short1(rt.OrificeA, nl) || short1(rt.lake_local, nl),
         "lake arrays");
    if (!missing.empty())
        hydro_stop("drive_channel: the grid-node network of domain " + std::to_string(did) + " (" +
                   std::to_string(rt.nlinks) + " nodes) lacks " + missing);
}

// An own routing-grid field, or zeros where the domain has none (no baseflow
// or no lake inflow in this configuration).
const Array2<float> &field_or_zero(const Array2<float> &a, int ixrt, int jxrt,
                                   Array2<float> &zero) {
    if (a.allocated() && a.extent(1) >= ixrt && a.extent(2) >= jxrt)
        return a;
    zero.allocate(std::max(ixrt, 1), std::max(jxrt, 1));
    zero.fill(0.0f);
    return zero;
}

} // namespace

void drive_channel_nodes(int did, float &DTCT) {
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = nlst_rt(did);
    const float minslope = nlst_rt(1).MINSLOPE; // the flow kernel's slope floor
    require_node_network(rt, did);
    const int ixrt = rt.ixrt, jxrt = rt.jxrt, nlinks = rt.nlinks, nlakes = rt.nlakes;
    const Array1<int> &own_nodes = rt.own_nodes;
    const int own_count = rt.nown_nodes;
    const Array1<int> &TYPEL = rt.TYPEL, &to_node = rt.to_node;

    // The sub-step grows back toward the channel step at every call: doubled,
    // at least 0.01 s, at most DTRT_CH, and kept for the next call.
    DTCT = std::min(std::max(2.0f * DTCT, 0.01f), nl.DTRT_CH);
    // A cell's step depth is spread over the time the call routes, so the
    // call delivers the whole step's water even where DT is not a multiple
    // of the sub-step. DTCT is at most DTRT_CH already: the sub-step is DTCT.
    const SubSteps s(nl.DT, DTCT, nl.DTRT_CH);
    const float sub = s.sub;

    const Network net{ixrt,      jxrt,  nlinks,       rt.node_map, own_nodes,
                      own_count, TYPEL, rt.from_node, to_node};
    const Channel ch{rt.node_elev, rt.CHANLEN, rt.MannN, rt.Bw, rt.ChSSlp, rt.So, minslope};
    NodeWork &w = call_work(nlinks, nlakes);
    Array1<float> &HLINKTMP = w.HLINKTMP, &CVOLTMP = w.CVOLTMP, &QLateral = w.QLateral;
    Array1<float> &dabe = w.dabe, &QSUM = w.QSUM;
    // This branch has no groundwater exchange: the grids stand in unused.
    Array2<float> no_gw_head, no_qgw, zero_base, zero_lake;
    Lakes lakes{nlakes,      rt.resht,    rt.LkArea,   rt.LkMxE,  rt.WeirE,  rt.WeirC,     rt.WeirL,
                rt.OrificeC, rt.OrificeA, rt.OrificeE, rt.qlakei, rt.qlakeo, rt.lake_local};
    const LateralIn lat(
        net, ch, nlakes, field_or_zero(rt.lake_inflort_step, ixrt, jxrt, zero_lake), rt.dist,
        rt.qstrmvolrt_step, field_or_zero(rt.QINFLOWBASE, ixrt, jxrt, zero_base), rt.ch_node,
        rt.CHANNELGRID, rt.LAKEGRID, rt.chanxi, rt.chanyj, rt.node_area, HLINKTMP, rt.qlakeo, 0,
        no_gw_head, no_qgw, 0, 0.0f, 0.0f, "In drive_CHANNEL() - Error node_area");

    // Every process copies the halos of the stored state before the loop.
    begin_call(net, nlakes, rt.hlink, rt.cvol, rt.qlakei, w, "drive_channel");
    // A node draining into a lake hands its water to that lake: without one
    // the water would vanish.
    for (int k = 1; k <= own_count; ++k) {
        const int n = own_nodes(k);
        if (TYPEL(n) == types::node_to_lake && (rt.LAKENODE(n) < 1 || rt.LAKENODE(n) > nlakes))
            hydro_stop("drive_channel: node " + std::to_string(n) + " drains into lake " +
                       std::to_string(rt.LAKENODE(n)) + ", not one of the " +
                       std::to_string(nlakes) + " lakes");
    }

    for (int krt = 1; krt <= s.nsteps; ++krt) {
        lateral_substep(lat, rt.qlakei, s.routed, w, rt.qlink);

        // Inflow from upstream nodes in 8-byte sums; a node passing its flow
        // on has that flow taken off, a node leaving the network computes its
        // outflow in the volume update.
        upstream_inflow(net, w);
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            if (TYPEL(n) == types::node_to_channel)
                QSUM(n) -= rt.qlink(n, 1);
        }
        halo(net, QSUM);

        // Volumes.
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            const int type = TYPEL(n);
            if (type == types::node_to_channel) {
                const float fresh = CVOLTMP(n) + (QLateral(n) + QSUM(n) - dabe(n)) * sub;
                CVOLTMP(n) = is_nan(fresh) ? fresh : std::max(fresh, min_volume);
            } else if (type == types::node_outlet || type == types::node_to_lake) {
                // The outflow leaves the node's volume, is reported as its
                // flow and, into a lake, is the lake's channel inflow.
                const float inflow = QSUM(n) + QLateral(n);
                const float h2 = inflow < 0.0f ? 0.0f : HLINKTMP(n);
                const float h1 = ch.depth(n, CVOLTMP(n));
                const float slope = type == types::node_outlet ? rt.So(n) + minslope : rt.So(n);
                const Release r =
                    release(ch, n, CVOLTMP(n), inflow, h1, h2, slope, min_volume, sub);
                CVOLTMP(n) = std::max(r.vol, min_volume);
                keep_outflow(w, n, type, rt.LAKENODE(n), nlakes, r.q);
            } else {
                untyped_node(type, "In drive_CHANNEL() - error TYPEL");
            }
        }

        // Depths from the new volumes, then the lakes (with the
        // lake-management hooks, see route_lakes).
        halo(net, CVOLTMP);
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            HLINKTMP(n) = ch.depth(n, CVOLTMP(n));
        }
        depths_to_lakes(net, lakes, w, sub);

        // Flows.
        for (int n = 1; n <= nlinks; ++n)
            rt.qlink(n, 2) = rt.qlink(n, 1);
        node_flows(net, ch, w, rt.qlink);
        halo(net, CVOLTMP);
        halo(net, HLINKTMP);
        keep_substep(net, rt.qlink, rt.streamflowMax, w, rt.hlink, rt.cvol);
    }
    // Once a call: a NaN or infinite state stops the run before anything of
    // the step is written.
    stop_on_non_finite(net, rt.cvol, rt.hlink, column(rt.qlink, 1), lakes, rt.chanxi, rt.chanyj,
                       "drive_channel");
    // The stored lake inflow is the last sub-step's channel plus lateral inflow.
    add_lake_lateral(lakes, w.qlake_lateral);
}

} // namespace module_channel_routing
