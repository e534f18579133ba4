// beupdate: one bisection step of each gauge's trial bias correction inside
// its bracket, by how the station bias of "bias.nc" moved since the previous
// pass; the corrections spread over the nodes of each segment with the link
// weights and a factor, into the tools' bias-error file "dabe.nc".
// "flag_beadj.txt" holds the number of gauges adjusted; a run that adjusts
// none stops with "no be adjustment." (a normal end) and leaves "dabe.nc".
//   beupdate biasFile weightFile FulldomFile factor minorTune
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/output_file.hpp"
#include "tools/common/dabe_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace tc = tools_common;
using tavren::ListRecord;

constexpr float kDone = -9999.0f;
constexpr float kBias0 = 0.5f;
const std::string kSeg = "seg_info.nc", kDabe = "dabe.nc", kFlag = "flag_beadj.txt";

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

// The flag text under its temporary name; it replaces the target only with
// the other outputs, so that a failed run leaves no flag of a pass that was
// never stored.
void write_flag(tavren::OutputFile &out, int flag) {
    std::ofstream os(out.temporary());
    os << (ListRecord() << flag).str() << '\n';
    os.close();
    if (!os)
        throw std::runtime_error("failed to write " + kFlag);
}

void run(const std::string &bias_file, const std::string &weight_file, const std::string &fulldom,
         float factor, int minortune) {
    if (!tc::file_exists(kSeg))
        tc::fail("Error: seg_info.nc does not exist. ");
    const bool have_dabe = tc::file_exists(kDabe);
    say(ListRecord() << "read " << kSeg);
    int n = 0, ixrt = 0, jxrt = 0;
    tc::get_file_dimension0(kSeg, "n", n);
    say(ListRecord() << "size of the nlinks = " << n);
    tc::get_file_dimension0(fulldom, "x", ixrt);
    tc::get_file_dimension0(fulldom, "y", jxrt);
    say(ListRecord() << "end read " << kSeg);
    const auto N = static_cast<std::size_t>(n);
    std::vector<int> obs(N), order(N), seg(N), seg2m(N);
    std::vector<float> weight(N, 0), bias1d(N), old(N, 0), v(N), lo(N), hi(N), be1d(N, 0);
    tc::get_1d_netcdf_int(kSeg, "obsList", obs);
    tc::get_1d_netcdf_int(kSeg, "order", order);
    tc::get_1d_netcdf_int(kSeg, "seg", seg);
    tc::get_1d_netcdf_int(kSeg, "seg2m", seg2m);
    tc::check_node_indices(obs, n, "obsList", kSeg);
    tc::check_node_indices(seg, n, "seg", kSeg);
    tc::get_1d_finite_real(weight_file, "weight1d", weight);
    tc::get_1d_finite_real(bias_file, "bias", bias1d);
    if (have_dabe) {
        tc::get_1d_finite_real(kDabe, "bias1d_old", old);
        tc::get_1d_finite_real(kDabe, "vbias1d", v);
        tc::get_1d_finite_real(kDabe, "vbias1d_low", lo);
        tc::get_1d_finite_real(kDabe, "vbias1d_high", hi);
        tc::get_1d_finite_real(kDabe, "be1d", be1d);
        tc::require_dabe_layout(
            kDabe, N, {"be1d", "be", "vbias1d", "vbias1d_low", "vbias1d_high", "bias1d_old"});
        if (minortune == 1)
            for (std::size_t j = 0; j < N; ++j) {
                // The lower bound is rebuilt from the correction, the upper
                // bound widened from its own value.
                lo[j] = v[j] - 2.0f;
                hi[j] = hi[j] + 2.0f;
            }
    } else {
        v = bias1d;
        for (std::size_t j = 0; j < N; ++j) {
            const float b = bias1d[j];
            if (b <= 0) {
                hi[j] = 0;
                lo[j] = b + b / 3;
            } else {
                lo[j] = 0;
                hi[j] = b + b / 3;
            }
        }
    }
    int flag = 1;
    if (have_dabe) {
        flag = 0;
        say(ListRecord() << "start to check the vbias position for adjustment .... ");
        for (std::size_t i = 0; i < N; ++i) {
            const int m = obs[i];
            if (m < 1)
                break;
            const auto k = static_cast<std::size_t>(m - 1);
            const float vm = v[k], b = bias1d[k], o = old[k];
            if (vm == kDone)
                continue;
            if (std::fabs(b - o) <= kBias0 || std::fabs(b) <= kBias0) {
                say(ListRecord() << "vibas1d(m) to be -9999" << m);
                v[k] = kDone;
                continue;
            }
            ++flag;
            if ((o > 0 && b > o) || (o < 0 && b < o)) {
                say(ListRecord() << " bias adjustment failed, no adjustment for  " << m);
                --flag;
                continue;
            }
            if (o == 0)
                continue;
            if (b > 0) {
                say(ListRecord() << (o > 0 ? " increase the be "
                                           : " former adjust too much, decrease the be ")
                                 << b << o);
                lo[k] = vm;
                v[k] = (hi[k] + vm) * 0.5f;
            } else {
                say(ListRecord() << (o > 0 ? " decrease the be "
                                           : " former adjust too less, increase the be ")
                                 << b << o);
                hi[k] = vm;
                v[k] = (lo[k] + vm) * 0.5f;
            }
            say(ListRecord() << "vbias1d, old, new " << vm << v[k]);
        }
    }
    tavren::OutputFile flag_out(kFlag);
    write_flag(flag_out, flag);
    if (flag == 0) {
        flag_out.commit();
        tc::stop_normally("no be adjustment.");
    }
    for (std::size_t i = 0; i < N; ++i) {
        const int s = seg[i];
        if (s > 0 && v[static_cast<std::size_t>(s - 1)] != kDone)
            be1d[i] = weight[i] * v[static_cast<std::size_t>(s - 1)] * factor;
    }
    // A finite factor can still carry a product past the largest real: the
    // infinity written would stop the next run on the file it reads back.
    const auto require_finite = [](const std::vector<float> &values, const char *var) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!std::isfinite(values[i]))
                throw std::runtime_error("\"" + std::string(var) + "\" for " + kDabe +
                                         " is not finite at element " + std::to_string(i + 1) +
                                         " (check the factor and the link weights); no file "
                                         "changed");
    };
    require_finite(be1d, "be1d");
    require_finite(v, "vbias1d");
    require_finite(lo, "vbias1d_low");
    require_finite(hi, "vbias1d_high");
    tc::PendingDabe dabe(kDabe, false,
                         {{"be1d", be1d},
                          {"be", tc::be_by_point(be1d, seg2m)},
                          {"vbias1d", v},
                          {"vbias1d_low", lo},
                          {"vbias1d_high", hi},
                          {"bias1d_old", bias1d}});
    // A target that a rename cannot replace is found before any output is
    // renamed, so that no run replaces one file and then fails on the next.
    tc::check_replaceable({kFlag});
    dabe.commit();
    flag_out.commit();
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tc::print_narg(argc - 1);
    if (argc - 1 != 5)
        tc::usage_stop({"Usage: biasFile  weightFile(weight1d.nc) FulldomFile factor minorTune",
                        "default input files are: seg_info.nc ",
                        "default output files are: dabe.nc ",
                        "if dabe.nc does not exist, create the new one. Otherwise, update.",
                        "Factor used to define the sysBe adjustment, suggested,0,...,1",
                        "minorTune, 0:not, 1: yes"});
    const float factor = tc::read_real_arg(argv[4], 4);
    const int minortune = tc::read_int_arg(argv[5], 5);
    return tc::run_guarded([&] { run(argv[1], argv[2], argv[3], factor, minortune); });
}
