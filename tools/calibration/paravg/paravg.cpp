// paravg: the channel parameters and runoff factor of the catchments a
// station list selects, averaged and given to the rest of the domain: per
// stream order for the channel parameters of the other links (segment file)
// and one domain-wide average for the runoff factor of the other routing
// cells ("factor.nc"); "CHANPARM.TBL.new" is "CHANPARM.TBL" with the averaged
// orders. Every input is read first; the files are written through copies.
//   paravg station_list.txt
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fixed_width.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace tc = tools_common;
using tavren::ListRecord;

constexpr int kOrders = 10;
const std::string kSeg = "seg_info.nc", kFactor = "factor.nc", kTable = "CHANPARM.TBL",
                  kNew = "CHANPARM.TBL.new";

void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
}

struct Table {
    std::string header, datatype, columns;
    int rows = 0, second = 0;
    bool has_rows = false;
    double bw[kOrders] = {}, hlink[kOrders] = {}, ss[kOrders] = {}, mann[kOrders] = {};
};

Table readchantbl() {
    std::ifstream in(kTable);
    if (!in)
        tc::fail("cannot open " + kTable);
    Table t;
    tavren::FreeFormatReader r(in, kTable);
    try {
        r.read(t.header);
        if (r.at_end())
            return t;
        t.datatype = r.read_line().substr(0, 11);
        t.has_rows = true;
        r.read(t.rows, t.second, t.columns);
        // A negative count would read no row and write a table of zeros.
        if (t.rows < 0)
            tc::fail("read error in " + kTable + ", line " + std::to_string(r.line_number()) +
                     ": row count " + std::to_string(t.rows) + " is negative; no file changed");
        for (int k = 1; k <= t.rows; ++k) {
            int label = 0;
            double bw = 0, hl = 0, ss = 0, mn = 0;
            r.read(label, bw, hl, ss, mn);
            // The values go into the new table (and its averaged orders).
            for (const double v : {bw, hl, ss, mn})
                if (!std::isfinite(v))
                    tc::fail("read error in " + kTable + ", line " +
                             std::to_string(r.line_number()) + ": " + std::to_string(v) +
                             " is not a finite number; no file changed");
            if (k > kOrders) {
                say(ListRecord() << "Warning: " << kTable << " row " << k
                                 << " is past the 10 stream orders kept; skipped");
                continue;
            }
            t.bw[k - 1] = bw;
            t.hlink[k - 1] = hl;
            t.ss[k - 1] = ss;
            t.mann[k - 1] = mn;
        }
    } catch (const tavren::TextReadError &e) {
        tc::fail("read error in " + kTable + ": " + e.what());
    }
    for (auto *s : {&t.header, &t.columns})
        if (s->size() > 80)
            s->resize(80);
    return t;
}

std::vector<int> readstationlist(const std::string &file) {
    std::vector<int> obs;
    if (!tc::file_exists(file))
        return obs; // no station: nothing selected, and no file created
    std::ifstream in = tc::open_text(file, "the station list");
    tavren::FreeFormatReader r(in, file);
    while (true) {
        float lat = 0, lon = 0;
        int id = 0;
        try {
            if (!r.more_records())
                break;
            r.read(lat, lon, id);
        } catch (const tavren::TextReadError &) {
            r.end_record();
            continue;
        }
        obs.push_back(id);
    }
    return obs;
}

void run(const std::string &list_file) {
    int n = 0;
    tc::get_file_dimension0(kSeg, "n", n);
    const auto N = static_cast<std::size_t>(n);
    Table t = readchantbl();
    const auto obs = readstationlist(list_file);
    say(ListRecord() << "nobs = " << static_cast<int>(obs.size()));
    std::vector<int> seg(N), order(N), seg2m(N);
    std::vector<float> bw(N), mann(N), ss(N);
    tc::get_1d_netcdf_int(kSeg, "seg", seg);
    tc::get_1d_netcdf_int(kSeg, "order", order);
    tc::get_1d_netcdf_int(kSeg, "seg2m", seg2m);
    tc::get_1d_netcdf_real(kSeg, "BOTWID_m", bw);
    tc::get_1d_netcdf_real(kSeg, "CHMann_m", mann);
    tc::get_1d_netcdf_real(kSeg, "CHAN_SS_m", ss);
    {
        // A NaN or infinity of a selected link would spread through its
        // order's average to every other link of that order and into the
        // new table; one of any other link would be written back as read.
        const auto f = tavren::NcFile::open(kSeg);
        f.require_finite("BOTWID_m", bw);
        f.require_finite("CHMann_m", mann);
        f.require_finite("CHAN_SS_m", ss);
    }
    int ixrt = 0, jxrt = 0;
    tc::get_file_dimension0(kSeg, "ixrt", ixrt);
    tc::get_file_dimension0(kSeg, "jxrt", jxrt);
    const auto cells = static_cast<std::size_t>(ixrt) * static_cast<std::size_t>(jxrt);
    std::vector<int> segrt(cells);
    std::vector<float> factor(cells, -9999.0f);
    if (!tc::get2d_int("seg_maskRt2d", segrt, ixrt, jxrt, kSeg))
        tc::fail("seg_maskRt2d of " + kSeg + " could not be read; no file changed");
    // A factor file that is missing leaves the factor as it is; one that is
    // there but holds another grid ends the tool.
    const bool have_factor = tc::get2d_real_if_present("factor", factor, ixrt, jxrt, kFactor);
    // Channel averaging. seg and order are in node order, the parameters in
    // the main program's link order: node i's parameters sit at seg2m(i).
    std::vector<int> mask(N, -99);
    for (const int o : obs)
        for (std::size_t i = 0; i < N; ++i)
            if (seg[i] == o)
                mask[i] = 1;
    double sbw[kOrders] = {}, smann[kOrders] = {}, sss[kOrders] = {};
    long long cnt[kOrders] = {};
    auto param = [&](std::size_t i) -> int {
        return seg2m[i] >= 1 && seg2m[i] <= n ? seg2m[i] - 1 : -1;
    };
    auto order_ok = [&](std::size_t i) {
        if (order[i] <= 0) {
            say(ListRecord() << "Warning: river node order is negative. ");
            return false;
        }
        if (order[i] > kOrders) {
            say(ListRecord() << "Warning: stream order " << order[i] << " of node "
                             << static_cast<int>(i + 1) << " is above 10; skipped");
            return false;
        }
        return true;
    };
    for (std::size_t i = 0; i < N; ++i) {
        if (mask[i] <= 0 || !order_ok(i) || param(i) < 0)
            continue;
        const int o = order[i] - 1;
        const auto p = static_cast<std::size_t>(param(i));
        ++cnt[o];
        sbw[o] += bw[p];
        smann[o] += mann[p];
        sss[o] += ss[p];
    }
    for (int o = 0; o < kOrders; ++o)
        if (cnt[o] > 0) {
            sbw[o] /= static_cast<double>(cnt[o]);
            smann[o] /= static_cast<double>(cnt[o]);
            sss[o] /= static_cast<double>(cnt[o]);
        }
    for (std::size_t i = 0; i < N; ++i) {
        if (mask[i] >= 0 || !order_ok(i) || param(i) < 0)
            continue;
        const int o = order[i] - 1;
        if (cnt[o] == 0)
            continue;
        const auto p = static_cast<std::size_t>(param(i));
        bw[p] = static_cast<float>(sbw[o]);
        mann[p] = static_cast<float>(smann[o]);
        ss[p] = static_cast<float>(sss[o]);
    }
    // Factor averaging over the selected cells with 0 < factor < 1.
    std::vector<int> maskrt(cells, -1);
    for (const int o : obs)
        for (std::size_t c = 0; c < cells; ++c)
            if (segrt[c] == o)
                maskrt[c] = 1;
    long long k8 = 0;
    double sum = 0;
    for (std::size_t c = 0; c < cells; ++c)
        if (maskrt[c] > 0 && factor[c] > 0.0f && factor[c] < 1.0f) {
            ++k8;
            sum += factor[c];
        }
    // Everything read: write the new table, the segment file, the factor
    // file, each under a temporary; every write is checked to its close.
    tavren::OutputFile table(kNew);
    {
        std::ostringstream os;
        os << (ListRecord() << tavren::fixed_text(t.header, 80)).str() << '\n';
        if (t.has_rows) {
            os << tavren::fixed_text(t.datatype, 11) << '\n';
            os << (ListRecord() << t.rows << "," << t.second << ",'"
                                << tavren::fixed_text(t.columns, 80) << "'")
                      .str()
               << '\n';
        }
        for (int o = 0; o < kOrders; ++o) {
            const bool avg = cnt[o] > 0;
            os << tavren::fixed_int(o + 1, 3) << ","
               << tavren::fixed_real(avg ? sbw[o] : t.bw[o], 8, 2) << ","
               << tavren::fixed_real(t.hlink[o], 8, 2) << ","
               << tavren::fixed_real(avg ? sss[o] : t.ss[o], 8, 2) << ","
               << tavren::fixed_real(avg ? smann[o] : t.mann[o], 8, 2) << '\n';
        }
        table.write_text(os.str());
    }
    tavren::NcUpdateFile segup(kSeg);
    segup.file().put_var("BOTWID_m", bw);
    segup.file().put_var("CHMann_m", mann);
    segup.file().put_var("CHAN_SS_m", ss);
    say(ListRecord() << "k8=" << static_cast<int>(k8));
    std::unique_ptr<tavren::NcUpdateFile> facup;
    if (k8 > 0 && have_factor) {
        const double avg = sum / static_cast<double>(k8);
        say(ListRecord() << "v8 = " << static_cast<float>(avg) << "k8=" << static_cast<int>(k8));
        for (std::size_t c = 0; c < cells; ++c)
            if (maskrt[c] < 0 && factor[c] <= 1.0f)
                factor[c] = static_cast<float>(avg);
        facup = std::make_unique<tavren::NcUpdateFile>(kFactor);
        facup->file().put_var("factor", factor);
    }
    // Then into place together. A target that cannot be renamed over would
    // stop the renames halfway: every one is checked before the first.
    if (facup)
        tc::check_replaceable({kNew, kSeg, kFactor}, "paravg");
    else
        tc::check_replaceable({kNew, kSeg}, "paravg");
    std::vector<std::string> replaced;
    try {
        table.commit();
        replaced.push_back(kNew);
        segup.commit();
        replaced.push_back(kSeg);
        if (facup)
            facup->commit();
    } catch (const std::exception &e) {
        throw std::runtime_error("paravg: failed to write the results (" +
                                 tc::replaced_state(replaced) + "): " + e.what());
    }
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tc::print_narg(argc - 1);
    if (argc < 2) {
        std::cout << " create the averaged parameters for the rest of the domain based on the "
                     "selected catchments.\n Keep the selected catchments untouched.\n Update the "
                     "seg_info.nc, factor.nc and write new HYDRO.TBL.new. "
                  << std::endl;
        tc::fail("Usage: station_list.txt");
    }
    return tc::run_guarded([&] { run(std::string(tavren::trim_trailing(argv[1]))); });
}
