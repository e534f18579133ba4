// biaslink: a hand-made list of segment biases into the main program's bias
// file: each segment's bias is shared equally among its channel nodes, put in
// the link order of the main program through seg2m, optionally added to the
// stored values, limited to [lowest threshold, 0] and written as bias_m,
// through a copy of the bias file renamed over it.
//   biaslink textFile biasNc segFile thresh_value_lowest
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace tc = tools_common;

void bias2model_drv(const std::string &text, const std::string &bias_nc,
                    const std::string &seg_file, float threshvalue) {
    if (!tc::file_exists(bias_nc))
        tc::fail("Error: biasNC file does not exist. ");
    if (!tc::file_exists(seg_file))
        tc::fail("Error: segFile file does not exist. ");
    int n = 0;
    tc::get_file_dimension0(seg_file, "n", n);
    const auto N = static_cast<std::size_t>(n);
    std::vector<int> seg(N), seg2m(N), m2seg(N);
    std::vector<float> stored(N);
    tc::get_1d_netcdf_int(seg_file, "seg", seg);
    tc::get_1d_netcdf_int(seg_file, "seg2m", seg2m);
    tc::get_1d_netcdf_int(seg_file, "m2seg", m2seg);
    tc::get_1d_netcdf_real(bias_nc, "bias_m", stored);
    {
        const auto f = tavren::NcFile::open(bias_nc);
        // An integer bias_m would take the shares rounded to whole numbers
        // (-0.5 written as 0).
        const auto type = f.inq_var("bias_m").type;
        if (type != tavren::NcType::Float && type != tavren::NcType::Double)
            tc::fail("\"bias_m\" in \"" + bias_nc +
                     "\" is not a real variable; the bias file is not written");
        f.require_finite("bias_m", stored);
    }
    if (!tc::file_exists(text))
        tc::fail("Error: biasTex file does not exist. ");
    // The bias of each named node (node order); nodes no line names keep none.
    std::vector<float> w(N, 0.0f);
    std::vector<char> named(N, 0);
    int opt = 0;
    {
        std::ifstream in = tc::open_text(text, "the bias text");
        tavren::FreeFormatReader r(in, text);
        try {
            while (r.more_records()) {
                int id = 0;
                float b = 0;
                r.read(id, b, opt);
                if (!std::isfinite(b))
                    tc::fail("read error in " + text + ", line " + std::to_string(r.line_number()) +
                             ": the bias " + std::to_string(b) + " is not a finite number");
                int c = 0;
                for (const int s : seg)
                    c += s == id;
                if (c == 0)
                    continue;
                for (std::size_t j = 0; j < N; ++j)
                    if (seg[j] == id) {
                        w[j] = b / static_cast<float>(c);
                        named[j] = 1;
                    }
            }
        } catch (const tavren::TextReadError &e) {
            tc::fail("read error in " + text + ": " + e.what());
        }
    }
    // Links start from their stored values; a named node's link takes the
    // node's share (added to the stored value under option 1).
    std::vector<float> bias_m = stored;
    for (std::size_t i = 0; i < N; ++i) {
        const int link = seg2m[i];
        if (!named[i] || link < 1 || link > n)
            continue;
        const auto l = static_cast<std::size_t>(link - 1);
        bias_m[l] = opt == 1 ? w[i] + stored[l] : w[i];
    }
    for (auto &v : bias_m) {
        v = std::min(v, 0.0f);
        v = std::max(v, threshvalue);
    }
    tavren::NcUpdateFile up(bias_nc);
    up.file().put_var("bias_m", bias_m);
    up.commit();
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tc::print_narg(argc - 1);
    if (argc - 1 < 4) {
        std::cout << " textFile: obs_model_Id, bias_value, Opt(0:new, 1:combine with old bias)\n"
                     " biasNc: be.nc created with seg_info.nc together\n"
                     " segFile: seg_info.nc "
                  << std::endl;
        tc::fail("Usage: textFile  biasNc  segFile thresh_value_lowest");
    }
    const float thresh = tc::read_real_arg(argv[4], 4);
    // The biases are limited to [thresh_value_lowest, 0]: a lowest value
    // above 0 leaves no such range and would set every link to it.
    if (thresh > 0.0f)
        tc::fail("argument 4, thresh_value_lowest " + std::string(tavren::trim_trailing(argv[4])) +
                 ", is above 0: the biases are limited to [thresh_value_lowest, 0]");
    return tc::run_guarded([&] {
        bias2model_drv(std::string(tavren::trim_trailing(argv[1])),
                       std::string(tavren::trim_trailing(argv[2])),
                       std::string(tavren::trim_trailing(argv[3])), thresh);
    });
}
