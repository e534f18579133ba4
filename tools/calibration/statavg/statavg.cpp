// statavg: running averages, over the times it is run, of the runoff factor
// ("factor.nc"), the per-link bias (bias file) and the channel parameters
// (segment file). Each quantity has a current value, an average and a count;
// a current value that differs from its average is folded into it, and the
// average is written back as both. Every selected group is read and checked
// first; only then are the files rewritten, each through a copy.
//   statavg factorFile biasNc segFile opt1 opt2 opt3
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

struct Quantity {
    std::string count, value, average; // variable names
    std::vector<int> n;
    std::vector<float> x, a;
    std::string file;
    int nx = 0; // columns of a grid (its elements are told as cells); 0 for a list
};

// Where element k of q lies, as ncdump lists it: "element 3", "cell (2, 1)".
std::string element_text(const Quantity &q, std::size_t k) {
    if (q.nx <= 0)
        return "element " + std::to_string(k + 1);
    const auto nx = static_cast<std::size_t>(q.nx);
    return "cell (" + std::to_string(k % nx + 1) + ", " + std::to_string(k / nx + 1) + ")";
}

// A count is the number of runs folded into the average: a negative one
// would weigh the average against itself (with -1 the new value is divided
// by 0), and one that cannot grow by 1 would overflow.
void check_counts(const Quantity &q, const std::vector<char> &differ) {
    for (std::size_t k = 0; k < q.n.size(); ++k) {
        const int n = q.n[k];
        if (n < 0 || (differ[k] && n == std::numeric_limits<int>::max()))
            throw std::runtime_error(
                "\"" + q.count + "\" in \"" + q.file + "\": " + std::to_string(n) + " at " +
                element_text(q, k) +
                (n < 0 ? " is not a count of runs" : " is the largest count, it cannot grow") +
                "; no file changed");
    }
}

// Element by element: where x and a differ (NaN on either side differs), the
// average takes x in and the count grows; then x takes the average.
void update(Quantity &q) {
    std::vector<char> differ(q.x.size());
    for (std::size_t k = 0; k < q.x.size(); ++k)
        differ[k] = !(q.x[k] == q.a[k]);
    check_counts(q, differ);
    for (std::size_t k = 0; k < q.x.size(); ++k)
        if (differ[k]) {
            const float n = static_cast<float>(q.n[k]);
            q.a[k] = (n * q.a[k] + q.x[k]) / (n + 1);
            q.n[k] += 1;
        }
    q.x = q.a;
}

void read_1d(const std::string &file, int len, Quantity &q) {
    const auto N = static_cast<std::size_t>(len);
    q.n.resize(N);
    q.x.resize(N);
    q.a.resize(N);
    tc::get_1d_netcdf_int(file, q.count, q.n);
    tc::get_1d_netcdf_real(file, q.value, q.x);
    tc::get_1d_netcdf_real(file, q.average, q.a);
}

// Every file is edited in a copy and the copies replace the files only once
// all of them are written, so a failure leaves every file as it was. A
// quantity group names its file; two groups may name one (the bias and the
// segment file), which is then edited once.
void write(const std::vector<const std::vector<Quantity> *> &groups) {
    std::vector<std::pair<std::string, std::unique_ptr<tavren::NcUpdateFile>>> edits;
    for (const auto *g : groups)
        for (const auto &q : *g) {
            std::error_code ec;
            const std::string same = std::filesystem::weakly_canonical(q.file, ec).string();
            // One file under two names (a hard link) is one file too: edited
            // twice, each copy would replace it with half of the update.
            auto at = std::find_if(edits.begin(), edits.end(), [&](const auto &e) {
                std::error_code eq;
                return e.first == same || std::filesystem::equivalent(e.first, same, eq);
            });
            if (at == edits.end()) {
                edits.emplace_back(same, std::make_unique<tavren::NcUpdateFile>(q.file));
                at = edits.end() - 1;
            }
            auto &f = at->second->file();
            f.put_var(q.count, q.n);
            f.put_var(q.value, q.x);
            f.put_var(q.average, q.a);
        }
    for (auto &e : edits)
        e.second->commit();
}

void run(const std::string &factor_file, const std::string &bias_file, const std::string &seg_file,
         const int opt[3]) {
    std::vector<Quantity> bias, chan, fact;
    int links = -1;
    if (opt[1] == 1) {
        std::cout << (ListRecord() << "biasNC = " << bias_file).str() << '\n';
        if (!tc::file_exists(bias_file))
            tc::fail("Error: biasNC file does not exist. ");
        tc::get_file_dimension0(bias_file, "nlinks", links);
        bias.push_back({"n_bias_av", "bias_m", "bias_m_av", {}, {}, {}, bias_file, 0});
        read_1d(bias_file, links, bias.back());
    }
    if (opt[2] == 1) {
        if (!tc::file_exists(seg_file))
            tc::fail("Error: segFile file does not exist. ");
        int n = 0;
        tc::get_file_dimension0(seg_file, "n", n);
        if (links >= 0 && n != links)
            tc::fail("the bias file " + bias_file + " holds " + std::to_string(links) +
                     " links, the segment file " + seg_file + " " + std::to_string(n) +
                     " nodes; no file changed");
        for (const char *p : {"BOTWID_m", "CHMann_m", "CHAN_SS_m"}) {
            const std::string v(p);
            chan.push_back({"n_" + v + "_av", v, v + "_av", {}, {}, {}, seg_file, 0});
            read_1d(seg_file, n, chan.back());
        }
    }
    if (opt[0] == 1) {
        if (!tc::file_exists(factor_file)) {
            std::cout << (ListRecord() << "factorFile = " << factor_file).str() << '\n';
            tc::fail("Error: factorFile file does not exist. ");
        }
        int nx = 0, ny = 0;
        tc::get_file_dimension0(factor_file, "global_rt_nx", nx);
        tc::get_file_dimension0(factor_file, "global_rt_ny", ny);
        Quantity q{"n_factor_av", "factor", "factor_av", {}, {}, {}, factor_file, nx};
        const auto N = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
        q.n.resize(N);
        q.x.resize(N);
        q.a.resize(N);
        // A grid that cannot be read would write values never read.
        if (!tc::get2d_real("factor", q.x, nx, ny, factor_file) ||
            !tc::get2d_real("factor_av", q.a, nx, ny, factor_file) ||
            !tc::get2d_int("n_factor_av", q.n, nx, ny, factor_file))
            tc::fail("the factor group of " + factor_file + " could not be read; no file changed");
        fact.push_back(std::move(q));
    }
    for (auto *g : {&bias, &chan, &fact})
        for (auto &q : *g)
            update(q);
    write({&bias, &chan, &fact});
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tc::print_narg(argc - 1);
    if (argc - 1 != 6) {
        std::cout
            << " factorFile \n biasNc: be.nc created with seg_info.nc together\n"
               " segFile: seg_info.nc \n opt 1: yes; 0: no. First is for factorFile, second is "
               "for biasNc, third is for segFile(channel parameters). "
            << std::endl;
        tc::fail("Usage: factorFile  biasNc  segFile opt(1 1 1)");
    }
    const int opt[3] = {tc::read_int_arg(argv[4], 4), tc::read_int_arg(argv[5], 5),
                        tc::read_int_arg(argv[6], 6)};
    return tc::run_guarded([&] { run(argv[1], argv[2], argv[3], opt); });
}
