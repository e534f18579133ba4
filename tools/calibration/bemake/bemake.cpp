// bemake: the station bias of "bias.nc" turned into a bias error per channel
// node (the gauge's bias times the node's link weight), written to the
// tools' bias-error file "dabe.nc" per node and per point; optionally added
// to the stored one. Nodes of a gauge with both phase values in
// "parm_rekdt.nc" get no bias error in be.
//   bemake biasFile weightFile FulldomFile addsOnOpt
#include <iostream>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "tools/common/dabe_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace tc = tools_common;
using tavren::ListRecord;

const std::string kSeg = "seg_info.nc", kDabe = "dabe.nc", kParm = "parm_rekdt.nc";

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

void run(const std::string &bias_file, const std::string &weight_file, const std::string &fulldom,
         int adds_on) {
    if (!tc::file_exists(kSeg))
        tc::fail("Error: seg_info.nc does not exist. ");
    say(ListRecord() << "read " << kSeg);
    int n = 0, ixrt = 0, jxrt = 0;
    tc::get_file_dimension0(kSeg, "n", n);
    say(ListRecord() << "size of the nlinks = " << n);
    tc::get_file_dimension0(fulldom, "x", ixrt);
    tc::get_file_dimension0(fulldom, "y", jxrt);
    say(ListRecord() << "end read " << kSeg);
    const auto N = static_cast<std::size_t>(n);
    std::vector<int> seg(N), seg2m(N);
    std::vector<float> weight(N, 0), bias1d(N), be1d(N, 0);
    tc::get_1d_netcdf_int(kSeg, "seg", seg);
    tc::get_1d_netcdf_int(kSeg, "seg2m", seg2m);
    tc::check_node_indices(seg, n, "seg", kSeg);
    tc::get_1d_finite_real(weight_file, "weight1d", weight);
    tc::get_1d_finite_real(bias_file, "bias", bias1d);
    for (std::size_t i = 0; i < N; ++i) {
        const int m = seg[i];
        if (m <= 0)
            continue;
        const float b = bias1d[static_cast<std::size_t>(m - 1)];
        be1d[i] = b * weight[i];
        if (b > 0)
            say(ListRecord() << "weight = " << weight[i] << "bias1d=" << b << "m=" << m);
    }
    const bool add = adds_on == 1 && tc::file_exists(kDabe);
    if (add) {
        std::vector<float> stored(N);
        tc::get_1d_finite_real(kDabe, "be1d", stored);
        tc::require_dabe_layout(kDabe, N, {"be1d", "be"});
        for (std::size_t i = 0; i < N; ++i)
            be1d[i] += stored[i];
        say(ListRecord() << "add the existed BE together.... ");
    }
    std::vector<int> o_phase(N, -9999), m_phase(N, -9999);
    if (tc::file_exists(kParm)) {
        tc::get_1d_netcdf_int(kParm, "o_phase", o_phase);
        tc::get_1d_netcdf_int(kParm, "m_phase", m_phase);
    } else {
        say(ListRecord() << "warning: parm_rekdt.nc does not exist. ");
    }
    // A node of a gauge with both phase values gets no bias error in be; a
    // node without a gauge keeps its be1d (0 unless a stored one was added).
    std::vector<float> pass(N);
    for (std::size_t j = 0; j < N; ++j) {
        const int g = seg[j];
        const bool phased = g > 0 && m_phase[static_cast<std::size_t>(g - 1)] >= -998 &&
                            o_phase[static_cast<std::size_t>(g - 1)] >= -998;
        pass[j] = phased ? 0.0f : be1d[j];
    }
    tc::write_dabe(kDabe, !add, {{"be1d", be1d}, {"be", tc::be_by_point(pass, seg2m)}});
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tc::print_narg(argc - 1);
    if (argc - 1 != 4)
        tc::usage_stop(
            {"Usage: biasFile  weightFile(weight1d.nc) FulldomFile addsOnOpt(add to existing be) ",
             "default input files are: seg_info.nc ", "default output files are: be.nc "});
    const int adds_on = tc::read_int_arg(argv[4], 4);
    return tc::run_guarded([&] { run(argv[1], argv[2], argv[3], adds_on); });
}
