// The per-segment bias of module_channelupdate (see module_channelupdate_bias.hpp).
#include "model/extension/module_channelupdate_bias.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_channelupdate.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/owned_links.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace mpp = module_mpp_land;
namespace dd = module_dabe_data;
namespace dl = module_dabialoop;

namespace module_channelupdate {

// Series a is the observed flow and b the modelled one, so a positive result means the model runs
// high. With a = {2, 0, 4} and b = {3, 5, 8} the second pair is skipped, the differences are 1 and
// 4, and the result is bias 2.5 with count 2. Missing values coded as negative numbers, and NaN,
// fail the same test and drop out.
void calbias(float &bias, std::span<const float> a, std::span<const float> b, int n, int &count) {
    double sum = 0.0;
    count = 0;
    // A window longer than either series is cut to the shorter one, so the loop cannot read past
    // the end of a span.
    const int m = std::min<int>(n, static_cast<int>(std::min(a.size(), b.size())));
    for (int k = 0; k < m; ++k)
        if (b[k] > 0.0f && a[k] > 0.0f) {
            sum += static_cast<double>((b[k] - a[k]) / 1000.0f);
            ++count;
        }
    bias = count > 0 ? static_cast<float>(sum / count * 1000.0) : 0.0f;
}

float bounded_bias(float stored, float update, float biasmax, float biasmin) {
    float v = update + stored;
    if (v > biasmax)
        v = biasmax;
    // The lower bound is applied last, so it wins if the two bounds ever cross.
    if (v < biasmin)
        v = biasmin;
    // NaN compares false with both bounds and reaches this test unchanged. The result is then a
    // plain 0, which discards the update as well as the stored value and is not bounded again.
    if (std::isnan(v))
        v = 0.0f;
    return v;
}

namespace {

// Segment of local link k and of global link M; 0 before the set-up made them.
int seg_l(int k) {
    // The result 0 lies outside 1..gnlinks, so the range test in segment_sums drops such a link.
    return dd::mseg_l.allocated() && k >= 1 && k <= static_cast<int>(dd::mseg_l.size())
               ? dd::mseg_l(k)
               : 0;
}
int seg_g(int M) {
    return dd::g_mseg.allocated() && M >= 1 && M <= static_cast<int>(dd::g_mseg.size())
               ? dd::g_mseg(M)
               : 0;
}

std::string trimmed(const std::string &s) {
    // The explicit length 2 keeps the NUL in the set of characters to strip; built from the
    // literal alone, the set would end at the blank.
    const auto e = s.find_last_not_of(std::string(" \0", 2));
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Per local station j: its bias and pair count over the window, and the
// per-link copies (nlinks entries, 0 on links without a station).
void station_biases(std::vector<float> &bias_m, std::vector<int> &count_m) {
    for (int j = 1; j <= dl::lnumobs; ++j) {
        const std::vector<float> o = series_row(dl::obspair, j, dl::ntse);
        const std::vector<float> m = series_row(dl::modelpair, j, dl::ntse);
        calbias(bias(j), o, m, dl::ntse, bias_count(j));
        const int l = dl::lobslist2mod(j);
        // A station whose link index is outside the local links still gets its bias and count
        // stored, but passes nothing on to the segments. If two stations share a link, the one
        // with the higher j stays.
        if (l >= 1 && l <= static_cast<int>(bias_m.size())) {
            bias_m[static_cast<std::size_t>(l - 1)] = bias(j);
            count_m[static_cast<std::size_t>(l - 1)] = bias_count(j);
        }
    }
}

// Links and 0.001 x the flow of every segment 1..gnlinks over all processes,
// each link counted by its owner.
void segment_sums(int gn, std::vector<int> &count, std::vector<float> *flow) {
    const auto &rt = module_RT_data::rt_domain(1);
    const std::vector<char> own = owned_link_marks();
    std::vector<double> f(static_cast<std::size_t>(gn), 0.0);
    for (int k = 1; k <= rt.nlinks; ++k) {
        const int s = seg_l(k);
        // The ownership marks are indexed by the link number itself, while count and f start at
        // element 0 for segment 1.
        if (s < 1 || s > gn || !own[static_cast<std::size_t>(k)])
            continue;
        count[static_cast<std::size_t>(s - 1)] += 1;
        f[static_cast<std::size_t>(s - 1)] += static_cast<double>(rt.qlink(k, 1) / 1000.0f);
    }
    // Every process needs every segment's totals.
    mpp::sum_int1d(count, gn);
    // The flow sum is collective, so every process must make the same choice of passing or
    // omitting flow.
    if (flow) {
        mpp::sum_real8(f, gn);
        for (int s = 0; s < gn; ++s)
            (*flow)[static_cast<std::size_t>(s)] =
                static_cast<float>(f[static_cast<std::size_t>(s)]);
    }
}

// Gathers a per-link array in global link order and hands it to every process.
std::vector<float> everywhere(const std::vector<float> &local, int gn, float fill) {
    const auto &rt = module_RT_data::rt_domain(1);
    std::vector<float> g(static_cast<std::size_t>(gn), fill);
    // Every process sends its links; the I/O process then broadcasts.
    mpp::write_chanel_real(local, rt.map_l2g, gn, rt.nlinks, g);
    mpp::mpp_land_bcast_real_1d(g);
    return g;
}

// Local links of each segment, in link order.
std::unordered_map<int, std::vector<int>> links_by_segment() {
    const auto &rt = module_RT_data::rt_domain(1);
    std::unordered_map<int, std::vector<int>> by;
    // Halo copies are listed too, unlike in segment_sums, so a copy also receives a share while
    // the divisor counts its link once. Links without a segment collect under key 0, which update
    // never looks up.
    for (int k = 1; k <= rt.nlinks; ++k)
        by[seg_l(k)].push_back(k);
    return by;
}

// The I/O process: stored + new, bounded, and the link counts into the bias file.
void write_bias_file(const std::vector<float> &update, const std::vector<int> &count) {
    const auto &nl = module_namelist::nlst_rt(1);
    const std::string file = trimmed(nl.SYSERR_FILE);
    std::error_code ec;
    // The error_code overload turns a failed file query into false, so it ends in the same stop as
    // a missing file.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
        hydro_stop(file + " does not exist... ");
    const std::size_t gn = update.size();
    // This name follows the variable being handled, so that the handler below can report which one
    // failed.
    std::string var = "bias_m";
    try {
        tavren::NcUpdateFile up(file);
        tavren::NcFile &nc = up.file();
        nc.require_count(var, gn);
        std::vector<float> v(gn);
        nc.get_var(var, v);
        for (std::size_t m = 0; m < gn; ++m)
            v[m] = bounded_bias(v[m], update[m], nl.BIASMAX, nl.BIASMIN);
        nc.put_var(var, v);
        var = "seg_points";
        if (nc.has_var(var)) {
            nc.require_count(var, gn);
            nc.put_var(var, count);
        } else {
            tavren::msg_line("Warning: bias2m: no variable seg_points in " + file +
                             ", not written");
        }
        // From here a failure concerns the whole file, so the message must no longer name a
        // variable.
        var.clear();
        up.commit();
    } catch (const tavren::NcError &e) {
        hydro_stop("bias2m: the bias file " + file + (var.empty() ? "" : ", variable " + var) +
                   ": " + e.what());
    }
}

void update(bool segpoints_variant) {
    const auto &rt = module_RT_data::rt_domain(1);
    const auto &nl = module_namelist::nlst_rt(1);
    const int gn = std::max(rt.gnlinks, 0);
    // At least one element is kept, so a process without links still has arrays to pass to the
    // collective calls.
    const std::size_t nl_links = static_cast<std::size_t>(std::max(rt.nlinks, 1));
    std::vector<float> bias_m(nl_links, 0.0f);
    std::vector<int> biascount_m(nl_links, 0);
    station_biases(bias_m, biascount_m);

    std::vector<int> count(static_cast<std::size_t>(gn), 0);
    std::vector<float> flow(static_cast<std::size_t>(gn), 0.0f);
    segment_sums(gn, count, segpoints_variant ? nullptr : &flow);

    std::vector<float> balance_l(nl_links, 9999.0f);
    // Without a water balance every link has the "no balance" value.
    if (rt.balanceObs.allocated())
        for (std::size_t k = 0; k < nl_links && k < rt.balanceObs.size(); ++k)
            balance_l[k] = rt.balanceObs.flat(k);
    // The pair counts per link (biascount_m) decide nothing here; the
    // station biases and the balances are needed in global link order.
    const std::vector<float> b_g = everywhere(bias_m, gn, 0.0f);
    const std::vector<float> bal_g = everywhere(balance_l, gn, 9999.0f);

    // The array held the station biases until they were gathered above; from here it collects the
    // new share of each local link, and links not reached below add 0 to the stored bias.
    std::fill(bias_m.begin(), bias_m.end(), 0.0f);
    if (!segpoints_variant)
        tavren::msg_line("before calculating bias_m ");
    const auto by_segment = links_by_segment();
    // All processes walk the same global arrays in the same order, so they agree on which station
    // of a segment comes last, and each fills in just its local links.
    for (int M = 1; M <= gn; ++M) {
        const int s = seg_g(M);
        if (s < 1 || s > gn)
            continue;
        const float b = b_g[static_cast<std::size_t>(M - 1)];
        const int c = count[static_cast<std::size_t>(s - 1)];
        // Zero stands both for a link without a station and for a station with no bias; neither
        // overwrites what an earlier station gave the segment.
        if (b == 0.0f || c <= 0)
            continue;
        const float bal = bal_g[static_cast<std::size_t>(M - 1)];
        const float fs = flow[static_cast<std::size_t>(s - 1)];
        const float cr = static_cast<float>(c);
        if (segpoints_variant)
            tavren::msg_record("qx2 bias,balanceM", b, bal, s, b / cr, cr);
        else
            tavren::msg_record("qx2 bias,balanceM", b, bal, s, b / cr, cr, 1000.0f * fs);
        // Written as a negated comparison so that a NaN balance is skipped as well.
        if (!(bal < nl.WATERBALANCEB))
            continue;
        // The flow is the divisor of the sharing below, but a segment without flow is skipped for
        // negative biases too.
        if (!segpoints_variant && !(fs > 0.0f))
            continue;
        const auto it = by_segment.find(s);
        // The segment may lie wholly on other processes.
        if (it == by_segment.end())
            continue;
        for (const int k : it->second) {
            float &v = bias_m[static_cast<std::size_t>(k - 1)];
            // Example with b = 2 and two links carrying 3000 and 1000: fs is 4, so the shares are
            // 3000 * 2 / 1000 / 4 = 1.5 and 0.5, which add up to b. With b = -2 each link gets -1
            // whatever its flow.
            if (segpoints_variant || b < 0.0f)
                v = b / cr;
            else if (b > 0.0f)
                v = rt.qlink(k, 1) * b / 1000.0f / fs;
        }
    }
    if (!segpoints_variant)
        tavren::msg_line("finish calculating bias_m ");
    std::vector<float> update_g(static_cast<std::size_t>(gn), 0.0f);
    // Every process sends its links' new bias to the I/O process.
    mpp::write_chanel_real(bias_m, rt.map_l2g, gn, rt.nlinks, update_g);
    // The gather above must be reached by every process; the file itself is touched by the I/O
    // process alone.
    if (mpp::my_id == mpp::io_id)
        write_bias_file(update_g, count);
    if (!segpoints_variant)
        tavren::msg_line("finish calling bias2m... ");
}

} // namespace

void bias2m() {
    update(false);
}

void bias2m_segpoints() {
    update(true);
}

} // namespace module_channelupdate
