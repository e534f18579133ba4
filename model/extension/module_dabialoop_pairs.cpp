// module_dabialoop: model/observation pairs and pair files (see
// module_dabialoop.hpp).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "model/config/module_RT_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/extension/owned_links.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/fixed_width.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;

namespace module_dabialoop {

// Pairs model flows with the observed series and writes them out after each pass. During a pass
// addmodel2pair stores the flows of one column at each multiple of OBSDT, using the station lists
// and array sizes that clocalobslist has set, and calls lake_peak_step for the lakes; dumppair
// then writes the columns next to obspair. The pair arrays are not cleared between passes, so a
// value that is not stored again remains from before.
tavren::Array2<float> modelpair, modelpair1, modelpair2;
tavren::Array2<int> morderpair;

// The correction runs before the peak update and uses the previous pass's peak time maxdate0, not
// the one being built. With x = 10, a pending 4 gives obsout = 6; a pending 12 gives 5 when obsout
// was not positive. Clearing mask makes each correction apply once.
void lake_peak_step(int k, float x, float &maxq, int &maxdate, int maxdate0, float pending,
                    int &mask, float &obsout) {
    if (maxdate0 == k && mask > 0) {
        const float y = pending;
        // Kept as designed: a correction may leave a negative observed
        // outflow, which the lake routing treats as none.
        if (y >= x && obsout <= 0.0f)
            obsout = 0.5f * x;
        else
            obsout = x - y;
        mask = 0;
    }
    // An equal flow also counts, so on a plateau the last time is kept as the peak.
    if (x >= maxq) {
        maxq = x;
        maxdate = k;
    }
}

void addmodel2pair(std::span<const float> flow, int t) {
    namespace da = module_zorv_hybridda;
    const auto &rt = module_RT_data::rt_domain(1);
    const int step = static_cast<int>(da::obsdt);
    if (step < 1 || t % step > 0)
        return;
    // Columns run backwards in time: with nts = 96 and OBSDT = 900 s, t = 900 gives k = 1 and
    // column 96, and t = 86400 gives k = 96 and column 1. t = 0 falls on column 97, which dumppair
    // does not write.
    const int k = static_cast<int>(static_cast<float>(t) / da::obsdt);
    const int c = nts - k + 1;
    const auto nflow = static_cast<int>(flow.size());
    auto q = [&](int l) { return flow[static_cast<std::size_t>(l - 1)]; };
    // Stations: only where the column exists (t = 0 or a pass longer than
    // the series would write outside the arrays).
    if (lnumobs > 0 && c >= 1 && c <= nts + 1 && modelpair.allocated() &&
        c <= modelpair.extent(2)) {
        for (int j = 1; j <= lnumobs; ++j) {
            const int n = lobslist2mod(j);
            if (n < 1 || n > nflow || n > rt.nlinks)
                continue;
            int g = 0;
            const int ci = rt.chanxi(n), cj = rt.chanyj(n);
            if (ci >= 1 && ci <= rt.CHANNELGRID.extent(1) && cj >= 1 &&
                cj <= rt.CHANNELGRID.extent(2))
                g = rt.CHANNELGRID(ci, cj);
            morderpair(j, c) = rt.order(n);
            // A positive grid value within the lake count marks the link as lying in a lake, so
            // the lake inflow stands in for the link's flow.
            if (g > 0 && g <= static_cast<int>(rt.qlakei.size())) {
                modelpair(j, c) = rt.qlakei(g);
                modelpair1(j, c) = -100.0f;
                modelpair2(j, c) = -100.0f;
                continue;
            }
            modelpair(j, c) = q(n);
            // to_node is followed only to links inside flow. Where the path leaves that range, the
            // downstream entries keep what the column held before.
            const int d = rt.to_node(n);
            if (d > 0 && d <= nflow) {
                modelpair1(j, c) = q(d);
                const int dd = rt.to_node(d);
                if (dd > 0 && dd <= nflow)
                    modelpair2(j, c) = q(dd);
            }
        }
    }
    // Lakes: every process holds the same lake outflows, so every process
    // keeps the same peaks and corrections, wherever the stations are.
    const int nl =
        std::min({rt.nlakes, static_cast<int>(rt.qlakeo.size()), static_cast<int>(maxqlakeo.size()),
                  static_cast<int>(obslakeout.size())});
    for (int l = 1; l <= nl; ++l)
        lake_peak_step(k, rt.qlakeo(l), maxqlakeo(l), maxqlakeodate(l), maxqlakeodate0(l),
                       lakeobsouttmp(l), lakeobsoutmsk(l), obslakeout(l));
}

namespace {
// printf("%0*d") widens a number that needs more digits than the field.
std::string zero_padded(int v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}
} // namespace

std::string pair_file_name(const std::string &dir, int process, int pass) {
    return std::string(tavren::trim_trailing(dir)) + "/" + zero_padded(process, 5) + "." +
           zero_padded(pass, 2) + ".pair.txt";
}

std::string pair_line(const std::string &date, float model, float obs, int gid, float model1,
                      float model2, int order) {
    // Padding to 19 characters keeps every substr below within the text, even for an empty date.
    // The pieces skip the separators of YYYY-MM-DD_hh:mm:ss and drop the seconds; the widths add
    // up to 12 + 11 + 11 + 15 + 3 + 11 + 11 + 3 = 77.
    const std::string d = tavren::fit_text(date, 19);
    std::string line =
        d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) + d.substr(14, 2);
    line += tavren::fixed_real(model, 11, 1);
    line += tavren::fixed_real(obs, 11, 1);
    line += tavren::fixed_int(gid, 15);
    line += " id";
    line += tavren::fixed_real(model1, 11, 1);
    line += tavren::fixed_real(model2, 11, 1);
    line += tavren::fixed_int(order, 3);
    return line;
}

void dumppair(int pass) {
    namespace da = module_zorv_hybridda;
    const auto &rt = module_RT_data::rt_domain(1);
    if (tavren::trim_trailing(da::outpairdir).empty())
        da::outpairdir = tavren::fit_text("pair_out", 256);
    const std::string dir(tavren::trim_trailing(da::outpairdir));
    if (mpp::my_id == mpp::io_id) {
        std::error_code ec;
        if (!fs::exists(dir, ec)) {
            fs::create_directories(dir, ec);
            if (ec)
                hydro_stop("dumppair: cannot create the pair directory " + dir + ": " +
                           ec.message());
        }
    }
    // Collective: no process opens its file before the directory exists.
    mpp::mpp_land_sync();
    // Processes without stations may leave only after the barrier; leaving earlier would keep the
    // others waiting in it.
    if (lnumobs <= 0)
        return;
    // A station on a halo copy of a neighbour's link is that neighbour's:
    // each station's lines go into its owner's file only, so that the pair
    // files together hold every station once on any decomposition.
    const std::vector<char> own = owned_link_marks();
    // The marks are indexed directly by the local link number, which starts at 1, hence no - 1
    // here.
    auto owned = [&](int n) {
        return n >= 1 && n <= rt.nlinks && own[static_cast<std::size_t>(n)] != 0;
    };
    bool any = false;
    for (int j = 1; j <= lnumobs && !any; ++j)
        any = owned(lobslist2mod(j));
    if (!any)
        return;
    tavren::msg_line("calling dumpPair ...... ");
    const std::string name = pair_file_name(dir, mpp::my_id, pass);
    try {
        tavren::OutputFile out(name);
        {
            std::ofstream f(out.temporary());
            if (!f)
                hydro_stop("dumppair: cannot create the pair file " + name);
            // Going down from nts writes the earliest time first, since column 1 is the end of the
            // run.
            for (int c = nts; c >= 1; --c) {
                const std::string &date = pairdate[static_cast<std::size_t>(c - 1)];
                for (int j = 1; j <= lnumobs; ++j) {
                    const int n = lobslist2mod(j);
                    if (!owned(n))
                        continue;
                    f << pair_line(date, modelpair(j, c), obspair(j, c), rt.l_gid(n),
                                   modelpair1(j, c), modelpair2(j, c), morderpair(j, c))
                      << '\n';
                }
            }
            // Closing flushes the buffer, so a failed last write shows in the stream state tested
            // next, before commit is reached.
            f.close();
            if (!f)
                hydro_stop("dumppair: cannot write the pair file " + name);
        }
        out.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop("dumppair: cannot write the pair file " + name);
    }
}

} // namespace module_dabialoop
