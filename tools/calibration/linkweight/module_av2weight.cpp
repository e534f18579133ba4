#include "tools/calibration/linkweight/module_av2weight.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/array.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace module_av2weight {

namespace {

namespace tc = tools_common;
using tavren::msg_record;

const std::string seg_file = "seg_info.nc";

// Flow of each node (0-based) and whether it has one.
struct NodeFlows {
    std::vector<float> f;
    std::vector<bool> has;
};

NodeFlows flows_2d(const std::string &av_file, int n, int ixrt, int jxrt,
                   const std::vector<int> &chanxi, const std::vector<int> &chanyj) {
    // Without the field (a failed read) every cell keeps -9999, so that no
    // node qualifies.
    tavren::Array2<float> av2d(ixrt, jxrt);
    std::fill(av2d.span().begin(), av2d.span().end(), tc::kOpenFailFill);
    if (!tc::get2d_real("QSTRMVOLRT", av2d.span(), ixrt, jxrt, av_file)) {
        // A field that is there but does not read (another shape) is not a
        // missing one: weights from a grid of -9999 would pass for a result.
        const auto f = tavren::NcFile::try_open(av_file);
        if (f && (f->has_var("QSTRMVOLRT") || f->has_var("QSTRMVOLRT_M")))
            tc::fail("QSTRMVOLRT of " + av_file + " could not be read as a grid of " +
                     std::to_string(ixrt) + " x " + std::to_string(jxrt) + "; no file changed");
    }
    NodeFlows nf{std::vector<float>(static_cast<std::size_t>(n), 0.0f),
                 std::vector<bool>(static_cast<std::size_t>(n), false)};
    for (std::size_t j = 0; j < nf.f.size(); ++j) {
        const int i = chanxi[j], k = chanyj[j];
        if (i >= 1 && i <= ixrt && k >= 1 && k <= jxrt) {
            // A NaN or infinity at a node's cell would make its segment's
            // weights NaN.
            if (!std::isfinite(av2d(i, k)))
                tc::fail("values: \"QSTRMVOLRT\" in \"" + av_file +
                         "\": " + tc::not_finite_text(av2d(i, k)) + " at cell (" +
                         std::to_string(i) + ", " + std::to_string(k) + ") of node " +
                         std::to_string(j + 1) + "; no file changed");
            nf.f[j] = av2d(i, k);
            nf.has[j] = true;
        }
    }
    return nf;
}

NodeFlows flows_1d(const std::string &av_file, int n) {
    const auto nn = static_cast<std::size_t>(n);
    std::vector<int> m2seg(nn);
    std::vector<float> streamflow(nn);
    tc::get_1d_netcdf_int(seg_file, "m2seg", m2seg);
    tc::get_1d_netcdf_real(av_file, "streamflow", streamflow);
    // A NaN or infinite flow would make its segment's weights NaN.
    tc::require_finite(streamflow, "streamflow", av_file);
    NodeFlows nf{std::vector<float>(nn, 0.0f), std::vector<bool>(nn, false)};
    // Points without a node (m2seg 0, as the static-data output leaves it, or
    // any value outside 1..n) give no flow; a later point of a node wins.
    int mapped = 0;
    for (std::size_t i = 0; i < nn; ++i) {
        const int j = m2seg[i];
        if (j >= 1 && j <= n) {
            nf.f[static_cast<std::size_t>(j - 1)] = streamflow[i];
            nf.has[static_cast<std::size_t>(j - 1)] = true;
            ++mapped;
        }
    }
    // n points onto n nodes: a node without a point means the map is not one
    // to one (points unmapped or several on one node), and the weights then
    // put a segment's whole share on a few nodes or on none. Such an m2seg
    // is what a segment file holds before biasmake has matched the points.
    const auto empty = std::count(nf.has.begin(), nf.has.end(), false);
    if (empty > 0)
        msg_record("Warning: m2seg of " + seg_file + " maps " + std::to_string(mapped) +
                   " of the " + std::to_string(n) + " points of " + av_file + " to a node in 1.." +
                   std::to_string(n) + ", and " + std::to_string(empty) + " of the " +
                   std::to_string(n) + " nodes receive no point (weight 0): biasmake writes " +
                   "m2seg from the channel output, run it first");
    return nf;
}

} // namespace

void run(const std::string &av_file, const std::string &weight_file, int opt) {
    if (!tc::file_exists(seg_file))
        tc::fail("Error: seg_info.nc does not exist. ");
    msg_record("read ", seg_file);
    int n = 0;
    tc::get_file_dimension0(seg_file, "n", n);
    msg_record("size of the nlinks = ", n);
    int ixrt = 1, jxrt = 1;
    if (opt == 2) {
        tc::get_file_dimension0(av_file, "x", ixrt);
        tc::get_file_dimension0(av_file, "y", jxrt);
    }
    msg_record("end read ", seg_file);
    const auto nn = static_cast<std::size_t>(n);
    std::vector<int> order(nn), chanxi(nn), chanyj(nn), seg(nn);
    {
        auto f = tavren::NcFile::try_open(seg_file);
        if (!f)
            tc::fail("Error: failed to open seg_info.nc. ");
        for (auto [var, v] : {std::pair{"order", &order}, std::pair{"chanxi", &chanxi},
                              std::pair{"chanyj", &chanyj}, std::pair{"seg", &seg}}) {
            f->require_count(var, nn);
            f->get_var(var, *v);
        }
    }
    tc::check_node_indices(seg, n, "seg", seg_file);

    const NodeFlows nf =
        opt == 2 ? flows_2d(av_file, n, ixrt, jxrt, chanxi, chanyj) : flows_1d(av_file, n);

    auto qualifies = [&](std::size_t j) {
        return seg[j] > 0 && order[j] > 1 && nf.has[j] && nf.f[j] >= 0.0f;
    };
    std::vector<int> nsum1d(nn, 0);
    std::vector<float> sum1d(nn, 0.0f);
    for (std::size_t j = 0; j < nn; ++j)
        if (qualifies(j))
            nsum1d[static_cast<std::size_t>(seg[j] - 1)] += 1;
    for (std::size_t j = 0; j < nn; ++j) {
        if (qualifies(j)) {
            const auto s = static_cast<std::size_t>(seg[j] - 1);
            sum1d[s] += nf.f[j] / static_cast<float>(nsum1d[s]);
        }
    }
    std::vector<float> weight(nn, 0.0f);
    for (std::size_t j = 0; j < nn; ++j) {
        const auto s = static_cast<std::size_t>(seg[j] - 1);
        // A segment whose qualifying flows are all 0 has no shares: 0.
        if (qualifies(j) && sum1d[s] > 0.0f)
            weight[j] = nf.f[j] / sum1d[s] / static_cast<float>(nsum1d[s]);
    }

    tavren::NcOutputFile out(weight_file, tavren::NcFormat::Classic);
    out.file().def_dim("nlinks", nn);
    out.file().def_var("weight1d", tavren::NcType::Float, {"nlinks"});
    out.file().enddef();
    out.file().put_var("weight1d", weight);
    out.commit();
}

} // namespace module_av2weight
