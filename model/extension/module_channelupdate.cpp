// module_channelupdate: calibration settings and phase adjustment (see
// module_channelupdate.hpp).
#include "model/extension/module_channelupdate.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
namespace dl = module_dabialoop;
using tavren::Array1;

namespace module_channelupdate {

namespace {
// The length is raised to at least 1, so a process with no links or stations still holds an
// allocated array. Without an argument there is one element per stream order, 1 to max_order.
Array1<int> zeros_int(int n = max_order) {
    Array1<int> a(std::max(n, 1));
    a.fill(0);
    return a;
}
Array1<float> zeros_real(int n = max_order) {
    Array1<float> a(std::max(n, 1));
    a.fill(0.0f);
    return a;
}
} // namespace

float dis_dfactor = 0.0f, chan_dfactor = 0.0f, factor1dlow = 0.0f, factor1dhigh = 0.0f,
      peakmaxmin = 0.0f;
// phaseadjopt 1 lets checkphase mark links for a move; 0 also forces coroption to 0 in
// channel_ini. coroption 1 makes channel_darun decide by correlation (checkphaser) instead of by
// peak and trough position (checkphase).
int phaseadjopt = 0, magadjopt = 0, coroption = 0;
// These arrays and the real ones below hold one setting per stream order and are indexed with the
// result of station_order, never with a station or link number.
Array1<int> dmophase = zeros_int(), dphase = zeros_int();
Array1<float> dqlink0 = zeros_real(), obs_max0 = zeros_real(), dqlink0min = zeros_real(),
              dbias0 = zeros_real(), cor0 = zeros_real(), dcor = zeros_real();
// Names ending in 0 hold table values per stream order. The same names without the 0 hold the
// working value or bound of each local link, so the two sets must not be indexed alike.
Array1<float> botwid0, chan_ss0, chmann0;
Array1<float> botwid_low0, botwid_high0, chan_ss_low0, chan_ss_high0, chmann_low0, chmann_high0;
Array1<float> botwid, chan_ss, chmann;
Array1<float> botwid_low, botwid_high, chan_ss_low, chan_ss_high, chmann_low, chmann_high;
// Per local link: 1 lowers the link's channel parameters, -1 raises them, 0 leaves them. Cleared
// at the start of each channel_darun, set through mark, then gathered in global link order by
// output.
Array1<int> movesign;
// Per station of this process, overwritten by the check routines whenever the station gets past
// their early tests; a skipped station keeps the figures of an earlier pass.
Array1<float> v_obs_max, v_obs_min, dqlink_thresh, v_model_max, bias;
Array1<int> bias_count;
// Per station: the unshifted correlation at the last move made by checkphaser, not that of the
// last pass.
Array1<float> cor_old;
// Number of moves decided in this pass, local at first; output turns it into the sum over all
// processes and skips the update when that is below 1.
int adjustflag = 0;

// Puts the variables of this module back to their state before channel_ini. mseg_l lives in
// module_dabe_data and is not reset here; allocatearr takes it as the sign that its work is done,
// so a new set-up also needs mseg_l released.
void clear_state() {
    dis_dfactor = chan_dfactor = factor1dlow = factor1dhigh = peakmaxmin = 0.0f;
    phaseadjopt = magadjopt = coroption = 0;
    dmophase = zeros_int();
    dphase = zeros_int();
    for (auto *a : {&dqlink0, &obs_max0, &dqlink0min, &dbias0, &cor0, &dcor})
        *a = zeros_real();
    for (auto *a :
         {&botwid0,       &chan_ss0,    &chmann0,       &botwid_low0,  &botwid_high0, &chan_ss_low0,
          &chan_ss_high0, &chmann_low0, &chmann_high0,  &botwid,       &chan_ss,      &chmann,
          &botwid_low,    &botwid_high, &chan_ss_low,   &chan_ss_high, &chmann_low,   &chmann_high,
          &v_obs_max,     &v_obs_min,   &dqlink_thresh, &v_model_max,  &bias,         &cor_old})
        *a = {};
    movesign = {};
    bias_count = {};
    adjustflag = 0;
}

// ---------------------------------------------------------------- set-up

namespace {

// Binds each key to its variable, then reads the group; the per-order lists go in as spans, so
// they are filled in place and hold max_order values at the most. Two of the keys land in
// module_dabe_data. A namelist error ends the run.
void read_settings() {
    namespace dd = module_dabe_data;
    try {
        tavren::NamelistGroup g("NAMELIST_DAFACTOR");
        g.add("DIS_DFACTOR", dis_dfactor)
            .add("CHAN_DFACTOR", chan_dfactor)
            .add("DMOPHASE", dmophase.span())
            .add("DPHASE", dphase.span())
            .add("FACTOR1DLOW", factor1dlow)
            .add("FACTOR1DHIGH", factor1dhigh)
            .add("DQLINK0", dqlink0.span())
            .add("OBS_MAX0", obs_max0.span())
            .add("DQLINK0MIN", dqlink0min.span())
            .add("DBIAS0", dbias0.span())
            .add("PHASEADJOPT", phaseadjopt)
            .add("MAGADJOPT", magadjopt)
            .add("COR0", cor0.span())
            .add("DCOR", dcor.span())
            .add("COROPTION", coroption)
            .add("WATBALANCEOPT", dd::watbalanceopt)
            .add("WATBALANCEVAL", dd::watbalanceval)
            .add("PEAKMAXMIN", peakmaxmin);
        g.read(tavren::read_namelist_file("hydro.namelist"));
    } catch (const tavren::NamelistError &e) {
        tavren::msg_line(e.what());
        hydro_stop("reading namelist NAMELIST_DAFACTOR of hydro.namelist error.");
    }
}

// Segment-file variable var (indexed by link id) per global link position,
// on the I/O process (gid: the gathered link id of each position). Ids and
// values outside 1..gn mean no segment (0).
void segments_by_position(const std::string &file, const std::string &var, std::span<const int> gid,
                          std::span<int> out) {
    // The file is indexed by link id while out is indexed by gathered position, so each value is
    // fetched through gid. With gn 3, file values 2, 3, 0 and gid 3, 1, 2, out becomes 0, 2, 3.
    const int gn = static_cast<int>(out.size());
    std::vector<int> seg(out.size());
    dl::read_node_ints(file, var, seg, "channel parameters");
    for (int k = 0; k < gn; ++k) {
        const int g = gid[static_cast<std::size_t>(k)];
        const int s = g >= 1 && g <= gn ? seg[static_cast<std::size_t>(g - 1)] : 0;
        out[static_cast<std::size_t>(k)] = s >= 1 && s <= gn ? s : 0;
    }
}

// Rows of "CHANPARM.TBL" / "CHANPARM_MINMAX.TBL": title, label, then a
// record "n, unused", then n rows of `items` values (id first).
std::vector<std::vector<float>> read_table(const std::string &name, int items) {
    std::ifstream in(name);
    if (!in)
        hydro_stop("channel parameters: cannot open " + name);
    tavren::FreeFormatReader r(in, name);
    std::vector<std::vector<float>> rows;
    int n = 0, unused = 0;
    try {
        r.skip_record();
        r.skip_record();
        r.read(n, unused);
    } catch (const tavren::TextReadError &e) {
        tavren::msg_line(e.what());
        hydro_stop("channel parameters: cannot read the row count of " + name);
    }
    // Checked before any row is read, because the callers use the row number as index into arrays
    // of max_order elements.
    if (n < 0 || n > max_order)
        hydro_stop("channel parameters: " + name + " has " + std::to_string(n) +
                   " rows; it may hold 0 to " + std::to_string(max_order) + " stream orders");
    for (int k = 1; k <= n; ++k) {
        std::vector<float> row(static_cast<std::size_t>(items));
        try {
            r.read(std::span<float>(row));
        } catch (const tavren::TextReadError &e) {
            tavren::msg_line(e.what());
            hydro_stop("channel parameters: cannot read row " + std::to_string(k) + " of " + name);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Stream order of local link i, guaranteed to lie in 1..max_order so that it can index the
// per-order tables. A link beyond the order array counts as order 0 and stops the run like any
// other bad order.
int link_order(int i) {
    const auto &rt = module_RT_data::rt_domain(1);
    const int o = i <= static_cast<int>(rt.order.size()) ? rt.order(i) : 0;
    if (o < 1 || o > max_order)
        hydro_stop("channel parameters: link " +
                   std::to_string(i <= static_cast<int>(rt.l_gid.size()) ? rt.l_gid(i) : i) +
                   " has stream order " + std::to_string(o) + "; the tables hold orders 1 to " +
                   std::to_string(max_order));
    return o;
}

} // namespace

void allocatearr() {
    // Makes the routine run once: a second call would wipe the calibrated parameters and the
    // narrowed bounds.
    if (module_dabe_data::mseg_l.allocated())
        return;
    const auto &rt = module_RT_data::rt_domain(1);
    const int n = std::max(rt.nlinks, 1);
    module_dabe_data::mseg_l = zeros_int(n);
    for (auto *a : {&chan_ss, &chmann, &botwid, &botwid_low, &botwid_high, &chan_ss_low,
                    &chan_ss_high, &chmann_low, &chmann_high})
        *a = zeros_real(n);
    movesign = zeros_int(n);
    const int l = dl::lnumobs;
    // Without stations the per-station arrays stay unallocated, except cor_old with a single
    // element. The check routines loop over lnumobs and so never index them in that case.
    if (l >= 1) {
        for (auto *a : {&v_obs_max, &v_obs_min, &dqlink_thresh, &v_model_max, &bias})
            *a = zeros_real(l);
        bias_count = zeros_int(l);
        module_dabe_data::o_phase = zeros_int(l);
        module_dabe_data::m_phase = zeros_int(l);
        // -999 stands for no usable peak or trough. o_phase returns to it at the start of every
        // check, while m_phase is carried from pass to pass so that checkphase can see whether the
        // model has shifted.
        module_dabe_data::o_phase.fill(-999);
        module_dabe_data::m_phase.fill(-999);
        cor_old = zeros_real(l);
        // Far outside the -1 to 1 of a correlation, so the first change test passes for any
        // ordinary dcor: a correlation of 0.6 differs from -99 by 99.6.
        cor_old.fill(-99.0f);
    } else {
        cor_old = zeros_real(1);
        cor_old.fill(-99.0f);
    }
    for (auto *a : {&botwid0, &chan_ss0, &chmann0, &botwid_low0, &botwid_high0, &chan_ss_low0,
                    &chan_ss_high0, &chmann_low0, &chmann_high0})
        *a = zeros_real();
}

void readchantbl() {
    const auto rows = read_table("CHANPARM.TBL", 5);
    // The row's position is its stream order; the id in v[0] is not looked at, so the table rows
    // must be in order 1, 2, 3 and so on. Column v[2] is skipped.
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
        const auto &v = rows[static_cast<std::size_t>(r - 1)];
        botwid0(r) = v[1];
        chan_ss0(r) = v[3];
        chmann0(r) = v[4];
        // Default bounds are one eighth and four times the table value: a width of 8 may range
        // from 1 to 32. readchantblmm replaces them where it has a row for the order.
        botwid_low0(r) = 0.125f * v[1];
        chan_ss_low0(r) = 0.125f * v[3];
        chmann_low0(r) = 0.125f * v[4];
        botwid_high0(r) = 4.0f * v[1];
        chan_ss_high0(r) = 4.0f * v[3];
        chmann_high0(r) = 4.0f * v[4];
    }
}

void readchantblmm() {
    std::error_code ec;
    const bool minmax = fs::exists("CHANPARM_MINMAX.TBL", ec);
    // Read first in either case, since it supplies the bounds that remain when the second table is
    // absent or has fewer rows.
    readchantbl();
    if (!minmax) {
        tavren::msg_line("Warning: CHANPARM_MINMAX.TBL not exist. ");
        return;
    }
    tavren::msg_line(" reading CHANPARM_MINMAX.TBL to determine the min and max ");
    const auto rows = read_table("CHANPARM_MINMAX.TBL", 7);
    // Only bounds are replaced, not the base values. The columns come in low, high pairs for
    // width, side slope and roughness; orders past the last row keep the bounds set by
    // readchantbl.
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
        const auto &v = rows[static_cast<std::size_t>(r - 1)];
        botwid_low0(r) = v[1];
        botwid_high0(r) = v[2];
        chan_ss_low0(r) = v[3];
        chan_ss_high0(r) = v[4];
        chmann_low0(r) = v[5];
        chmann_high0(r) = v[6];
    }
}

// Takes each link's starting parameters from the routing domain and derives the interval that
// bisect later narrows. Needs allocatearr for the link arrays and readchantblmm for the per-order
// bounds to have run.
void setphaseini() {
    const auto &rt = module_RT_data::rt_domain(1);
    const int n = rt.nlinks;
    if (n < 1)
        return;
    if (static_cast<int>(rt.Bw.size()) < n || static_cast<int>(rt.ChSSlp.size()) < n ||
        static_cast<int>(rt.MannN.size()) < n)
        hydro_stop("channel parameters: the channel arrays Bw, ChSSlp and MannN must exist "
                   "(channel routing on)");
    for (int i = 1; i <= n; ++i) {
        botwid(i) = rt.Bw(i);
        chan_ss(i) = rt.ChSSlp(i);
        chmann(i) = rt.MannN(i);
    }
    for (int i = 1; i <= n; ++i) {
        const int o = link_order(i);
        // The interval is the overlap of the table bounds and a band of chan_dfactor either side
        // of the starting value. For v 10, chan_dfactor 0.5 and table bounds 1 and 12, the band is
        // 5 to 15 and the result 5 to 12.
        auto bounds = [&](float v, float lo0, float hi0, float &lo, float &hi) {
            lo = std::max(lo0, v - chan_dfactor * v);
            hi = std::min(hi0, v + chan_dfactor * v);
        };
        bounds(botwid(i), botwid_low0(o), botwid_high0(o), botwid_low(i), botwid_high(i));
        bounds(chan_ss(i), chan_ss_low0(o), chan_ss_high0(o), chan_ss_low(i), chan_ss_high(i));
        bounds(chmann(i), chmann_low0(o), chmann_high0(o), chmann_low(i), chmann_high(i));
    }
}

// The order of steps matters: settings come first because the bounds use chan_dfactor, then the
// arrays are allocated, then segments and tables fill them, and setphaseini comes last. It
// contains collective calls, so every process has to run it.
void channel_ini() {
    namespace dd = module_dabe_data;
    namespace da = module_zorv_hybridda;
    auto &rt = module_RT_data::rt_domain(1);
    auto &nl = module_namelist::nlst_rt(1);
    read_settings();
    nl.MAGADJOPT = magadjopt;
    nl.FACTOR1DLOW = factor1dlow;
    nl.FACTOR1DHIGH = factor1dhigh;
    tavren::msg_record("phaseAdjOpt, magAdjOpt  =", phaseadjopt, magadjopt);
    if (dis_dfactor <= 0.0f) {
        tavren::msg_line("warning!, dis_dfactor <= 0, reset to be 1");
        dis_dfactor = 1.0f;
    }
    // With phase adjustment off, channel_darun must not reach checkphaser, which marks links
    // without looking at phaseadjopt itself.
    if (phaseadjopt == 0)
        coroption = 0;
    // The correlations compare windows of ntse - 2 times: with two or fewer
    // the first check after a whole pass would stop the run.
    if (coroption == 1 && dl::ntse <= 2)
        hydro_stop("NAMELIST_DAFACTOR: COROPTION 1 needs an evaluation window of at least 3 "
                   "observation times (OBSHOURE / OBSDT), here " +
                   std::to_string(dl::ntse));
    allocatearr();

    const int gn = std::max(rt.gnlinks, 0);
    const bool io = mpp::my_id == mpp::io_id;
    const std::string seg(tavren::trim_trailing(da::seginfofile));
    dd::g_mseg = zeros_int(gn);
    // The gathered ids are needed on the I/O process alone; the other processes pass a one-element
    // buffer to the collective call.
    std::vector<int> gid(io ? static_cast<std::size_t>(std::max(gn, 1)) : 1, 0);
    // Cut to the links really present, because the arrays are at least one element long even where
    // nlinks is 0.
    const std::span<const int> own = rt.l_gid.span().first(
        std::min(rt.l_gid.size(), static_cast<std::size_t>(std::max(rt.nlinks, 0))));
    // Collective: every process sends the link ids of its links.
    mpp::write_chanel_int(own, rt.map_l2g, gn, rt.nlinks, gid);
    if (io && gn > 0)
        segments_by_position(seg, "seg", gid, dd::g_mseg.span().first(gn));
    // Collective: g_mseg to every process, each keeping its links' values.
    mpp::crt_decomp_int(dd::mseg_l, rt.nlinks, dd::g_mseg, gn, rt.map_l2g);
    tavren::msg_record("rt_domain(did)%gnlinks = ", 1, rt.gnlinks);
    // The downstream segment of each link takes the same route as mseg_l: read on the I/O process,
    // ordered by global position, then spread to the processes. Skipped unless the water balance
    // option is on.
    if (dd::watbalanceopt > 0) {
        dd::m2seg_l = zeros_int(rt.nlinks);
        std::vector<int> to(static_cast<std::size_t>(std::max(gn, 1)), 0);
        if (io && gn > 0)
            segments_by_position(seg, "to_seg", gid, std::span<int>(to).first(gn));
        mpp::crt_decomp_int(dd::m2seg_l, rt.nlinks, to, gn, rt.map_l2g);
    }
    readchantblmm();
    setphaseini();
}

// Copies columns 1 to n of row j, stopping at the array's last column, so the result may be
// shorter than n. An unallocated array or a row out of range gives an empty series, which scan
// treats as having no values.
std::vector<float> series_row(const tavren::Array2<float> &a, int j, int n) {
    std::vector<float> v;
    if (!a.allocated() || j < 1 || j > a.extent(1))
        return v;
    const int m = std::min(n, a.extent(2));
    v.reserve(static_cast<std::size_t>(std::max(m, 0)));
    for (int c = 1; c <= m; ++c)
        v.push_back(a(j, c));
    return v;
}

namespace {

// These starting values remain when a series has no positive value. The range is then -999 - 9999
// = -10998, which falls below any non-negative threshold, and the index -999 fails interior.
struct Extremes {
    float vmax = -999.0f, vmin = 9999.0f;
    int kmax = -999, kmin = -999;
};

// Positive values only; on ties the later index wins.
Extremes scan(std::span<const float> v, int n) {
    Extremes e;
    // Indices are 1-based like the observation steps. For 2, 5, 0, 5, 2 the result is maximum 5 at
    // step 4 and minimum 2 at step 5; the 0 is passed over.
    n = std::min(n, static_cast<int>(v.size()));
    for (int k = 1; k <= n; ++k) {
        const float x = v[static_cast<std::size_t>(k - 1)];
        // Written as a negated test so that a NaN is skipped along with zero and negative values.
        if (!(x > 0.0f))
            continue;
        if (x >= e.vmax) {
            e.vmax = x;
            e.kmax = k;
        }
        if (x <= e.vmin) {
            e.vmin = x;
            e.kmin = k;
        }
    }
    return e;
}

} // namespace

void getminmaxdiff(std::span<const float> v, int n, float &diff, float &vmin, float &vmax,
                   int &kmin, int &kmax, int m) {
    // A range below station m's threshold is reported as 0, while vmin and vmax keep their scanned
    // values. With m outside the station range the threshold is 0, so only the negative range of a
    // series without positive values is changed.
    const Extremes e = scan(v, n);
    vmin = e.vmin;
    vmax = e.vmax;
    kmin = e.kmin;
    kmax = e.kmax;
    diff = vmax - vmin;
    const float thresh =
        m >= 1 && m <= static_cast<int>(dqlink_thresh.size()) ? dqlink_thresh(m) : 0.0f;
    if (thresh > diff)
        diff = 0.0f;
}

// ---------------------------------------------------------------- phase check

float calc_r(std::span<const float> x, std::span<const float> y) {
    if (x.size() != y.size()) {
        tavren::msg_line("[ERROR] size(X) != size(Y)");
        hydro_stop("calc_r: series of different length");
    }
    if (x.empty()) {
        tavren::msg_line("[ERROR] array size == 0");
        hydro_stop("calc_r: empty series");
    }
    // Pearson correlation in two passes: means first, then the sums of products of the deviations.
    // All values take part, including zero and negative ones that scan leaves out.
    const auto n = static_cast<float>(x.size());
    float sx = 0.0f, sy = 0.0f;
    for (std::size_t k = 0; k < x.size(); ++k) {
        sx += x[k];
        sy += y[k];
    }
    const float mx = sx / n, my = sy / n;
    float sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const float dx = x[k] - mx, dy = y[k] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // A constant series makes this 0/0, a NaN. Every comparison with it in correlation_direction
    // is false, so such a station gets no move.
    return sxy / (std::sqrt(sxx) * std::sqrt(syy));
}

// o and m encode a step: positive for a peak, the negated index for a trough, -999 for neither.
// The result is the mark for bisect: 1 to lower the parameters, -1 to raise them, 0 for no move.
int adjustment_direction(int o, int m, float mod1, float mod2, float obs2, float obs3) {
    // Observed peak at step o: a model peak at a smaller index gives 1, at a larger index -1. So o
    // 5 with m 3 gives 1, and o 5 with m 8 gives -1.
    if (o > 0) {
        if (m > 0 && m < o)
            return 1;
        if (m > 0 && m > o)
            return -1;
        if (m >= -98 && m <= -1)
            return 0;
        // Reached when the model has no usable peak or trough, or when both indices agree; the
        // slope between the first two model values then decides, and equal values end in 0.
        if (mod1 > mod2)
            return 1;
        if (mod1 < mod2)
            return -1;
    }
    // Troughs carry negated indices, so the comparisons are turned round to keep the peak rule.
    // Observed trough 4 and model trough 6 arrive as -4 and -6; -4 is larger, giving -1, just as a
    // model peak at the larger index does.
    if (o >= -998 && o <= -1) {
        const bool trough = m >= -998 && m <= -1;
        if (trough && o < m)
            return 1;
        if (trough && o > m)
            return -1;
        if (m > 0)
            return 0;
        if (mod1 < mod2)
            return 1;
        if (mod1 > mod2)
            return -1;
    }
    // What is left is mainly an observation without a usable extreme (o -999). The slope between
    // observed steps 2 and 3 decides, with opposite signs for a model trough and a model peak:
    // rising observations give -1 for the trough, 1 for the peak.
    if (m < 1) {
        if (!(m >= -998 && m <= -1 && o <= -991))
            return 0;
        return obs2 < obs3 ? -1 : obs2 > obs3 ? 1 : 0;
    }
    if (o > -991)
        return 0;
    return obs2 < obs3 ? 1 : obs2 > obs3 ? -1 : 0;
}

namespace {

// Local link number of a station, or 0 for a station outside the list; the callers test for a
// valid link before indexing with it.
int station_link(int s) {
    return s >= 1 && s <= static_cast<int>(dl::lobslist2mod.size()) ? dl::lobslist2mod(s) : 0;
}

// A station without a local link is ignored. Two stations on one link share its element, so the
// later station's mark replaces the earlier one.
void mark(int s, int v) {
    const int l = station_link(s);
    if (l >= 1 && l <= static_cast<int>(movesign.size()))
        movesign(l) = v;
}

int station_gid(int s) {
    const auto &rt = module_RT_data::rt_domain(1);
    const int l = station_link(s);
    return l >= 1 && l <= static_cast<int>(rt.l_gid.size()) ? rt.l_gid(l) : 0;
}

// Stops the run on a bad order, since the caller uses the result unchecked as index into the
// settings of max_order elements.
int station_order(int s) {
    const int o = s >= 1 && s <= static_cast<int>(dl::lobsorder.size()) ? dl::lobsorder(s) : 0;
    if (o < 1 || o > max_order)
        hydro_stop("phase adjustment: station " + std::to_string(s) + " (link " +
                   std::to_string(station_gid(s)) + ") has stream order " + std::to_string(o) +
                   "; the settings hold orders 1 to " + std::to_string(max_order));
    return o;
}

// obs(s, 4), the test both methods start with; a series of fewer than four
// columns counts as missing there.
bool fourth_missing(int s) {
    // The width is tested first so that column 4 is not read from a narrower array.
    return dl::obspair.extent(2) < 4 || dl::obspair(s, 4) < 0.0f;
}

// An extreme at the first or last step may just be the edge of a rise or fall that goes on outside
// the window, so it does not count. With ntse 10, steps 2 to 9 pass; the -999 of an empty scan
// fails too.
bool interior(int k) {
    return k > 1 && k < dl::ntse;
}

// Mean model - observed over the steps where both are positive, summed in
// thousands as the stored biases are.
void station_bias(int s, std::span<const float> obs, std::span<const float> mod) {
    // For observed 2, 0, 4 and model 3, 5, 8 the middle step is dropped, the differences are 1 and
    // 4, and the stored bias is 2.5 with count 2. Without a common positive step both are 0.
    float sum = 0.0f;
    int count = 0;
    for (std::size_t k = 0; k < obs.size() && k < mod.size(); ++k)
        if (mod[k] > 0.0f && obs[k] > 0.0f) {
            sum += (mod[k] - obs[k]) / 1000.0f;
            ++count;
        }
    bias_count(s) = count;
    bias(s) = count > 0 ? sum / static_cast<float>(count) * 1000.0f : 0.0f;
}

} // namespace

void adjustment(int s, int o, int m) {
    const auto &mp = dl::modelpair;
    const auto &op = dl::obspair;
    // Columns 1 and 2 of the model and 2 and 3 of the observations are read below; the observed
    // width was already checked by fourth_missing in checkphase.
    if (mp.extent(2) < 3)
        return;
    const int r = adjustment_direction(o, m, mp(s, 1), mp(s, 2), op(s, 2), op(s, 3));
    if (r == 0)
        return;
    mark(s, r);
    adjustflag += 1;
}

void move_fast(int s) {
    mark(s, 1);
}
void move_slow(int s) {
    mark(s, -1);
}

void checkphase() {
    namespace dd = module_dabe_data;
    // Cleared for all stations beforehand, so those skipped below show no observed phase. m_phase
    // is left alone because the move test at the end compares with its previous value.
    for (int s = 1; s <= dl::lnumobs; ++s)
        dd::o_phase(s) = -999;
    const int n = dl::ntse;
    for (int s = 1; s <= dl::lnumobs; ++s) {
        const int gid = station_gid(s);
        if (fourth_missing(s)) {
            tavren::msg_record(" qxpha : obsPair < 0) ", gid);
            continue;
        }
        const int o = station_order(s);
        const auto obs = series_row(dl::obspair, s, n);
        const auto mod = series_row(dl::modelpair, s, n);
        const Extremes eo = scan(obs, n);
        v_obs_max(s) = eo.vmax;
        v_obs_min(s) = eo.vmin;
        // A peakmaxmin of 0 or less switches this test off. It comes before the threshold is set,
        // so a station with too flat an observed series keeps its old dqlink_thresh.
        if (peakmaxmin > 0.0f && eo.vmax - eo.vmin < peakmaxmin)
            continue;
        // The larger of a fixed floor and a share of the observed peak: floor 2, share 0.1 and
        // peak 50 give 5. It must be set before the model range is tested against it just below.
        dqlink_thresh(s) = std::max(dqlink0min(o), dqlink0(o) * eo.vmax);
        if (eo.vmax <= obs_max0(o)) {
            tavren::msg_record("qxpha : v_obs_max < obs_max0 ", gid, eo.vmax, obs_max0(o));
            continue;
        }
        const Extremes em = scan(mod, n);
        float mrange = em.vmax - em.vmin;
        if (mrange < dqlink_thresh(s))
            mrange = 0.0f;
        station_bias(s, obs, mod);
        v_model_max(s) = em.vmax;
        if (!(mrange > obs_max0(o)))
            continue;
        // A trough's index is negated to tell it from a peak in one integer: a minimum at step 4
        // becomes -4. An extreme on the window's edge becomes -999.
        const int a = interior(eo.kmin) ? -eo.kmin : -999;
        const int b = interior(em.kmax) ? em.kmax : -999;
        const int c = interior(em.kmin) ? -em.kmin : -999;
        int big_o = 0, big_m = 0;
        // An observed peak inside the window takes precedence and is compared with the model's
        // peak; troughs are used only when there is no such peak.
        if (interior(eo.kmax)) {
            dd::o_phase(s) = eo.kmax;
            big_o = eo.kmax;
            // Forgetting the model phase here means that a model peak returning in a later pass
            // counts as a change and can trigger a move again.
            if (b == -999) {
                dd::m_phase(s) = -999;
                continue;
            }
            big_m = b;
        } else if (a >= -999 && a <= -1) {
            dd::o_phase(s) = a;
            big_o = a;
            if (c >= -999 && c <= -1) {
                big_m = c;
            } else {
                dd::m_phase(s) = b;
                continue;
            }
        } else {
            continue;
        }
        // Moves only if the model's phase has shifted by more than dmophase since the last one
        // stored and is more than dphase from the observed one. With o 5, m 8, m_phase -999 and
        // limits 1 and 2 it moves; next pass, with m still 8, the first difference is 0 and
        // nothing happens.
        if (std::abs(big_m - dd::m_phase(s)) > dmophase(o) && std::abs(big_m - big_o) > dphase(o)) {
            dd::m_phase(s) = big_m;
            // m_phase has been updated already, so with phaseadjopt other than 1 the phases are
            // still tracked but no link is marked.
            if (phaseadjopt == 1) {
                tavren::msg_record(" qxpha adjust phase ", gid);
                adjustment(s, big_o, big_m);
            }
        }
    }
}

CorrelationDecision correlation_direction(float cor, float cor_fast, float cor_slow, float cor0_o,
                                          float dcor_o, float cor_old_s) {
    // Tried first, so it wins when both shifted correlations beat the unshifted one. With cor 0.5,
    // cor0 0.8, fast 0.7, previous -99 and dcor 0.05 the mark is 1. If the next cor is 0.52, it
    // differs from the stored 0.5 by only 0.02 and the station waits.
    if (cor0_o > cor && cor_fast > cor) {
        if (std::abs(cor - cor_old_s) > dcor_o)
            return {1, " adjust to move fast .... "};
        return {0, "qxpha 1: no phase adjustment for m="};
    }
    if (cor0_o > cor && cor_slow > cor) {
        if (std::abs(cor - cor_old_s) > dcor_o)
            return {-1, " adjust to move slow .... "};
        return {0, "qxpha 2: no phase adjustment for m="};
    }
    return {0, "qxpha no phase adjustment for m="};
}

void checkphaseonly() {
    namespace dd = module_dabe_data;
    // Gathers statistics and phase indices without marking a link or counting a move; checkphaser
    // makes the decisions afterwards.
    for (int s = 1; s <= dl::lnumobs; ++s)
        dd::o_phase(s) = -999;
    const int n = dl::ntse;
    for (int s = 1; s <= dl::lnumobs; ++s) {
        if (fourth_missing(s))
            continue;
        const int o = station_order(s);
        const auto obs = series_row(dl::obspair, s, n);
        const auto mod = series_row(dl::modelpair, s, n);
        const Extremes eo = scan(obs, n);
        // Compared with the threshold left by an earlier pass, 0 in the first one; the new value
        // is set a few lines below, after this range is fixed.
        float orange = eo.vmax - eo.vmin;
        if (orange < dqlink_thresh(s))
            orange = 0.0f;
        v_obs_max(s) = eo.vmax;
        v_obs_min(s) = eo.vmin;
        if (peakmaxmin > 0.0f && eo.vmax - eo.vmin < peakmaxmin)
            continue;
        dqlink_thresh(s) = std::max(dqlink0min(o), dqlink0(o) * eo.vmax);
        if (orange < 4.0f)
            continue;
        const Extremes em = scan(mod, n);
        float mrange = em.vmax - em.vmin;
        if (mrange < dqlink_thresh(s))
            mrange = 0.0f;
        station_bias(s, obs, mod);
        v_model_max(s) = em.vmax;
        if (!(mrange > 1.0f))
            continue;
        const int a = interior(eo.kmin) ? -eo.kmin : -999;
        const int b = interior(em.kmax) ? em.kmax : -999;
        const int c = interior(em.kmin) ? -em.kmin : -999;
        if (interior(eo.kmax)) {
            dd::o_phase(s) = eo.kmax;
            if (b == -999)
                dd::m_phase(s) = -999;
        } else if (peakmaxmin <= 0.0f && a >= -999 && a <= -1) {
            dd::o_phase(s) = a;
            if (!(c >= -999 && c <= -1))
                dd::m_phase(s) = b;
        }
    }
}

void checkphaser() {
    // First scan: statistics and phase indices.
    checkphaseonly();
    // The scan above has to come first: the range test in this loop uses the dqlink_thresh it has
    // just set.
    const int n = dl::ntse;
    // Second scan: the lag-one correlations decide.
    for (int s = 1; s <= dl::lnumobs; ++s) {
        const int gid = station_gid(s);
        if (fourth_missing(s)) {
            tavren::msg_record("qxpha obsPair < 0", gid);
            continue;
        }
        const int o = station_order(s);
        const auto obs = series_row(dl::obspair, s, n);
        const auto mod = series_row(dl::modelpair, s, n);
        const Extremes eo = scan(obs, n);
        float orange = eo.vmax - eo.vmin;
        if (orange < dqlink_thresh(s))
            orange = 0.0f;
        v_obs_max(s) = eo.vmax;
        v_obs_min(s) = eo.vmin;
        // With peakmaxmin set, the observed range must reach the threshold and the peak must lie
        // inside the window. Otherwise these tests are skipped and obs_max0 alone decides which
        // stations go on.
        if (peakmaxmin > 0.0f) {
            if (!(orange > 1.0f)) {
                tavren::msg_record("qxpha kmax_o < ntse else", gid);
                continue;
            }
            if (!interior(eo.kmax)) {
                tavren::msg_record("qxpha kmax_o < ntse", gid);
                continue;
            }
            if (eo.vmax - eo.vmin < peakmaxmin) {
                tavren::msg_record(" This should not happen... v_obs_max,v_obs_min,peakMaxMin ",
                                   eo.vmax, eo.vmin, peakmaxmin);
                continue;
            }
        }
        if (eo.vmax <= obs_max0(o)) {
            tavren::msg_record("not adjust phase, v_obs_max <  obs_max0: ", eo.vmax, obs_max0(o));
            continue;
        }
        dqlink_thresh(s) = std::max(dqlink0min(o), dqlink0(o) * eo.vmax);
        v_model_max(s) = scan(mod, n).vmax;
        station_bias(s, obs, mod);
        const std::span<const float> ov(obs), mv(mod);
        // Two steps are given up so that the shifted windows fit. channel_ini ensures ntse is at
        // least 3 when this method is chosen, and both series must hold all n steps.
        const auto w = static_cast<std::size_t>(n - 2);
        // The observed window stays fixed while the model's slides. With ntse 5, observed steps 2
        // to 4 are paired with model steps 3 to 5 for slow, 2 to 4 for the plain correlation and 1
        // to 3 for fast.
        const float cor_slow = calc_r(mv.subspan(2, w), ov.subspan(1, w));
        const float cor = calc_r(mv.subspan(1, w), ov.subspan(1, w));
        const float cor_fast = calc_r(mv.subspan(0, w), ov.subspan(1, w));
        tavren::msg_record("qxpha corFast, cor, corSlow,m = ", cor_fast, cor, cor_slow, s, gid);
        const CorrelationDecision d =
            correlation_direction(cor, cor_fast, cor_slow, cor0(o), dcor(o), cor_old(s));
        if (d.mark != 0) {
            adjustflag += 1;
            tavren::msg_line(d.message);
            // Stored only on a move, so small changes over several passes add up until they exceed
            // dcor.
            cor_old(s) = cor;
            if (d.mark > 0)
                move_fast(s);
            else
                move_slow(s);
        } else {
            tavren::msg_record(d.message, s, gid);
        }
    }
}

// ---------------------------------------------------------------- bisection

void bisect(float &v, float &low, float &high, int mark) {
    // Moves v to the middle of the half chosen by mark and closes off the other half for good.
    // From v 4 in 2 to 8, mark 1 sets high to 4 and v to 3; a following -1 sets low to 3 and v to
    // 3.5.
    if (mark == 1)
        high = v;
    else if (mark == -1)
        low = v;
    else
        return;
    v = (low + high) / 2.0f;
}

void changephase(int n, std::span<const int> marks) {
    namespace dd = module_dabe_data;
    // marks must hold the same values in global link order on every process, as output arranges:
    // the marked station may belong to one process while links of its segment lie on others.
    auto &rt = module_RT_data::rt_domain(1);
    tavren::msg_line("called in changePhase ...................... ");
    const int nl = std::min(rt.nlinks, static_cast<int>(dd::mseg_l.size()));
    // Local links by segment, in link order, built once per call.
    std::unordered_map<int, std::vector<int>> by_seg;
    for (int i = 1; i <= nl; ++i)
        by_seg[dd::mseg_l(i)].push_back(i);
    const int count =
        std::min({n, static_cast<int>(marks.size()), static_cast<int>(dd::g_mseg.size())});
    // A mark reaches every local link of the marked link's segment. Two marked links in one
    // segment bisect its links twice, in global link order.
    for (int g = 1; g <= count; ++g) {
        const int m = marks[static_cast<std::size_t>(g - 1)];
        if (m != 1 && m != -1)
            continue;
        const int seg = dd::g_mseg(g);
        // A link without a segment (0) moves nothing: otherwise every
        // unsegmented link of the network would move with it.
        if (seg <= 0)
            continue;
        const auto it = by_seg.find(seg);
        if (it == by_seg.end())
            continue;
        // Side slope and roughness move together; botwid is never changed here, although output
        // writes it with them.
        for (const int i : it->second) {
            bisect(chan_ss(i), chan_ss_low(i), chan_ss_high(i), m);
            bisect(chmann(i), chmann_low(i), chmann_high(i), m);
        }
    }
    // Hands the values back to the arrays that setphaseini took them from. All links are copied,
    // moved or not.
    for (int i = 1; i <= nl; ++i) {
        if (i <= static_cast<int>(rt.ChSSlp.size()))
            rt.ChSSlp(i) = chan_ss(i);
        if (i <= static_cast<int>(rt.MannN.size()))
            rt.MannN(i) = chmann(i);
    }
}

// ---------------------------------------------------------------- between passes

void output() {
    namespace da = module_zorv_hybridda;
    // Every process must get here in each pass, even one without stations, because the sums,
    // gathers and broadcast below are collective.
    auto &rt = module_RT_data::rt_domain(1);
    const int gn = std::max(rt.gnlinks, 0);
    const bool io = mpp::my_id == mpp::io_id;
    const std::string seg(tavren::trim_trailing(da::seginfofile));
    const int nl = std::max(rt.nlinks, 0);
    std::vector<int> gmarks(static_cast<std::size_t>(std::max(gn, 1)), 0);
    // Collective: every process adds its marks.
    mpp::sum_int1(adjustflag);
    // The count is the same on all processes after the sum, so they all return here together or
    // all go on to the next collective call.
    if (adjustflag < 1) {
        tavren::msg_line("phase adjustFlag is 0 and no update to the file : " + seg);
        return;
    }
    tavren::msg_line(" update the file : " + seg);
    mpp::mpp_land_sync();
    const std::span<const int> own_marks =
        movesign.span().first(std::min(movesign.size(), static_cast<std::size_t>(nl)));
    // Collective: the marks in global link order to the I/O process, then to all.
    mpp::write_chanel_int(own_marks, rt.map_l2g, gn, rt.nlinks, gmarks);
    mpp::mpp_land_bcast_int(gn, gmarks);
    changephase(gn, gmarks);

    // Full length on the I/O process, one element elsewhere, since only the I/O process receives
    // the gathered parameters and writes them.
    std::vector<std::vector<float>> global(3);
    const Array1<float> *local[3] = {&botwid, &chan_ss, &chmann};
    for (int p = 0; p < 3; ++p) {
        global[static_cast<std::size_t>(p)].assign(
            io ? static_cast<std::size_t>(std::max(gn, 1)) : 1, 0.0f);
        const auto v =
            local[p]->span().first(std::min(local[p]->size(), static_cast<std::size_t>(nl)));
        // Collective: each parameter in global link order on the I/O process.
        mpp::write_chanel_real(v, rt.map_l2g, gn, rt.nlinks, global[static_cast<std::size_t>(p)]);
    }
    if (!io)
        return;
    const char *names[3] = {"BOTWID_m", "CHAN_SS_m", "CHMann_m"};
    // Remembers which variable is being written so the error message can name it; it is emptied
    // before commit, where a failure concerns the whole file.
    std::string var;
    try {
        tavren::NcUpdateFile up(seg);
        for (int p = 0; p < 3; ++p) {
            var = names[p];
            // The variable must hold exactly the count of global links, checked before writing, so
            // a segment file for a different network is refused.
            up.file().require_count(var, static_cast<std::size_t>(gn));
            up.file().put_var(var, std::span<const float>(global[static_cast<std::size_t>(p)])
                                       .first(static_cast<std::size_t>(gn)));
        }
        var.clear();
        up.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop("phase adjustment: cannot update " + (var.empty() ? "" : var + " of ") + seg +
                   " (the file is left as it was)");
    }
}

// One calibration pass: clear the marks, let the chosen check set them, then apply and store them
// through output. channel_ini must have run before. The bounds and m_phase or cor_old carry over,
// so successive passes narrow the search.
void channel_darun() {
    adjustflag = 0;
    // Marks left from the previous pass would otherwise be gathered again and move their segments
    // a second time.
    movesign.fill(0);
    // Just the checks depend on local stations; output stays outside this test so that all
    // processes take part in its collective calls.
    if (dl::lnumobs > 0) {
        if (coroption == 1)
            checkphaser();
        else
            checkphase();
    }
    output();
}

} // namespace module_channelupdate
