// module_zorv_lakeda: lake-parameter assimilation (see module_zorv_lakeda.hpp).
#include "model/extension/module_zorv_lakeda.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/extension/module_zorv_lake.hpp"
#include "model/io/module_HYDRO_io_restart.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "support/fixed_width.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"

namespace module_zorv_lakeda {

// Moves a lake's weir or orifice parameters, or past their caps its level, until the routed
// outflow comes close to the observed one held in module_zorv_lake. The state is per lake at
// module scope: brackets that outlive the sub-steps, and a snapshot with a trial count that belong
// to one sub-step. The start step must come first, since its first call sizes the arrays through
// lakeini and a trial count of zero makes it take the snapshot. The end step judges the outflow,
// narrows the brackets with bisearch and answers through flag. The table output only copies the
// resulting parameters and leaves the bisection state alone.
bool initialized = false;
int nlakes = 0;
tavren::Array1<double> resht, minresht, maxresht;
tavren::Array1<float> minweirc, maxweirc, minweirl, maxweirl;
tavren::Array1<float> minorificec, maxorificec, minorificea, maxorificea;
tavren::Array1<int> trials;
tavren::Array1<double> substep_resht;
tavren::Array1<float> substep_weirc, substep_weirl, substep_orificec, substep_orificea;
float maxweirc0 = 10.0f, maxweirl0 = 500.0f, maxorificec0 = 10.0f, maxorificea0 = 500.0f;
float minlakeo = 2.0f;

namespace {
// Module state because write_table is called again and again; clear_state re-arms the warning.
bool missing_table_warned = false;

// The outlet bound arrays in the order of the restart file's layout.
std::array<tavren::Array1<float> *, 8> outlet_bounds() {
    // current_bounds writes and lakeini reads by position in this list, so a changed order would
    // hand restored bounds to the wrong parameters.
    return {&minweirc,    &maxweirc,    &minweirl,    &maxweirl,
            &minorificec, &maxorificec, &minorificea, &maxorificea};
}

// This process's bounds, for the restart writer.
void current_bounds(int n, std::vector<double> &levels, std::vector<float> &outlets) {
    // Clamped to the lakes held here, so before lakeini has run both vectors come back empty
    // instead of reading unallocated arrays.
    const auto un = static_cast<std::size_t>(std::max(std::min(n, nlakes), 0));
    levels.assign(2 * un, 0.0);
    outlets.assign(8 * un, 0.0f);
    const auto arrays = outlet_bounds();
    for (std::size_t i = 0; i < un; ++i) {
        const int k = static_cast<int>(i) + 1;
        levels[i] = minresht(k);
        levels[un + i] = maxresht(k);
        // One block of un values per bound: with 3 lakes, maxweirl (b = 3) of lake 2 (i = 1) lands
        // at 3 * 3 + 1 = 10. lakeini reads with the same formula.
        for (std::size_t b = 0; b < arrays.size(); ++b)
            outlets[b * un + i] = (*arrays[b])(k);
    }
}
} // namespace

void clear_state() {
    initialized = false;
    nlakes = 0;
    for (auto *a : {&resht, &minresht, &maxresht, &substep_resht})
        a->deallocate();
    for (auto *a :
         {&minweirc, &maxweirc, &minweirl, &maxweirl, &minorificec, &maxorificec, &minorificea,
          &maxorificea, &substep_weirc, &substep_weirl, &substep_orificec, &substep_orificea})
        a->deallocate();
    trials.deallocate();
    maxweirc0 = 10.0f;
    maxweirl0 = 500.0f;
    maxorificec0 = 10.0f;
    maxorificea0 = 500.0f;
    minlakeo = 2.0f;
    missing_table_warned = false;
    // Unhooks current_bounds from the restart writer; lakeini hooks it up again. The restored
    // vectors in module_HYDRO_io stay, so a later lakeini with the same lake count takes them up.
    module_HYDRO_io::lakeda_bounds = nullptr;
}

void lakeini(int n, const tavren::Array1<double> &resht0, const tavren::Array1<float> &WeirC,
             const tavren::Array1<float> &WeirL, const tavren::Array1<float> &OrificeC,
             const tavren::Array1<float> &OrificeA) {
    nlakes = n;
    for (auto *a : {&resht, &minresht, &maxresht, &substep_resht})
        a->allocate(n);
    for (auto *a :
         {&minweirc, &maxweirc, &minweirl, &maxweirl, &minorificec, &maxorificec, &minorificea,
          &maxorificea, &substep_weirc, &substep_weirl, &substep_orificec, &substep_orificea})
        a->allocate(n);
    trials.allocate(n);
    for (int k = 1; k <= n; ++k) {
        // Equal bounds mean that nothing is bracketed yet: the first bisection step finds x at a
        // bound and doubles or halves it to open an interval.
        resht(k) = minresht(k) = maxresht(k) = resht0(k);
        minweirc(k) = maxweirc(k) = WeirC(k);
        minweirl(k) = maxweirl(k) = WeirL(k);
        minorificec(k) = maxorificec(k) = OrificeC(k);
        minorificea(k) = maxorificea(k) = OrificeA(k);
    }
    // Bounds a restart file held: the run that wrote it goes on.
    namespace io = module_HYDRO_io;
    const auto un = static_cast<std::size_t>(std::max(n, 0));
    // Both sizes must fit this lake count, for example 6 levels and 24 outlet values for 3 lakes.
    // Otherwise the brackets stay closed at the starting values set above.
    if (un > 0 && io::lakeda_restored_levels.size() == 2 * un &&
        io::lakeda_restored_outlets.size() == 8 * un) {
        const auto arrays = outlet_bounds();
        for (std::size_t i = 0; i < un; ++i) {
            const int k = static_cast<int>(i) + 1;
            minresht(k) = io::lakeda_restored_levels[i];
            maxresht(k) = io::lakeda_restored_levels[un + i];
            for (std::size_t b = 0; b < arrays.size(); ++b)
                (*arrays[b])(k) = io::lakeda_restored_outlets[b * un + i];
        }
    }
    io::lakeda_bounds = current_bounds;
    // The caps and the tolerance go back to their defaults here, so values assigned before the
    // first start step do not last.
    maxweirc0 = 10.0f;
    maxweirl0 = 500.0f;
    maxorificec0 = 10.0f;
    maxorificea0 = 500.0f;
    minlakeo = 2.0f;
}

} // namespace module_zorv_lakeda

namespace {

// Opens a bracket by doubling or halving, then closes it by halves. From x = lo = hi = 4, d > 0
// gives x = hi = 8 with lo = 4; d <= 0 then gives x = 6 with hi = 8; d > 0 then gives lo = 6 and x
// = 7.
template <class T> void bisection_step(T d, T &x, T &lo, T &hi, T cap) {
    // Tests the bound before the step, so one doubling may still pass the cap: with cap 10, 8
    // becomes 16 and then stays there. The end step relies on this, as it turns to the level only
    // once parameters exceed their caps.
    if (hi > cap)
        return;
    if (d > 0) {
        lo = x;
        if (x >= hi) {
            // Nothing is known above x, so the search widens; the doubled value becomes the new
            // upper bound although no trial has tested it yet.
            x = 2 * x;
            hi = x;
        } else {
            x = x + (hi - x) * T(0.5);
        }
    } else {
        hi = x;
        if (lo >= x) {
            x = x * T(0.5);
            lo = x;
        } else {
            x = x - (x - lo) * T(0.5);
        }
    }
}

} // namespace

void bisearch(float d, float &x, float &lo, float &hi, float cap) {
    bisection_step(d, x, lo, hi, cap);
}
void bisearch(float d, double &x, double &lo, double &hi, double cap) {
    // The difference is widened so that all arguments deduce the same T; the level is held in
    // double, the outlet parameters in float.
    bisection_step(static_cast<double>(d), x, lo, hi, cap);
}

namespace da = module_zorv_lakeda;
namespace zl = module_zorv_lake;

void zorv_lakeda_start(int &flag, int nlakes, int k, tavren::Array1<float> & /*qlakei_prev*/,
                       tavren::Array1<float> & /*qlakei*/, tavren::Array1<float> & /*qlakeo*/,
                       tavren::Array1<float> & /*qlake_lateral*/, tavren::Array1<double> &resht,
                       const tavren::Array1<float> & /*WeirE*/, tavren::Array1<float> &WeirC,
                       tavren::Array1<float> &WeirL, const tavren::Array1<float> & /*OrificeE*/,
                       tavren::Array1<float> &OrificeC, tavren::Array1<float> &OrificeA) {
    // Runs once for all lakes, whichever k comes first, so every bracket starts from parameters
    // that no end step has moved yet.
    if (!da::initialized) {
        tavren::msg_line(" initialized the module module_zorv_lakeDa ..... ");
        da::lakeini(nlakes, resht, WeirC, WeirL, OrificeC, OrificeA);
        da::initialized = true;
    }
    // Stands after the set-up because da::nlakes gets its value there.
    if (k < 1 || k > da::nlakes)
        return;
    if (da::trials(k) == 0) {
        // The first trial of this sub-step.
        da::substep_resht(k) = resht(k);
        // Kept only for the end step's fallback after max_trials. Later trials do not put them
        // back, since each bisection step builds on the parameters of the one before.
        da::substep_weirc(k) = WeirC(k);
        da::substep_weirl(k) = WeirL(k);
        da::substep_orificec(k) = OrificeC(k);
        da::substep_orificea(k) = OrificeA(k);
        return;
    }
    // flag still holds the answer of the previous end step: -9999 says that the level itself was
    // moved, and restoring it here would undo that move.
    if (zl::lakeiadjswitch == 0 || flag != -9999)
        resht(k) = da::substep_resht(k);
}

void zorv_lakeda_end(int &flag, int /*nlakes*/, int k, float & /*qlakei_prev*/, float &qlakei,
                     float &qlakeo, float & /*qlake_lateral*/, double &resht, float WeirE,
                     float &WeirC, float &WeirL, float OrificeE, float &OrificeC, float &OrificeA,
                     float LkMxE) {
    if (k < 1 || k > zl::nlakes || k > da::nlakes)
        return;
    const float obs = zl::obslakeout(k);
    if (obs < 0.0f) {
        // A count left above zero would make the next sub-step's start restore an old level
        // instead of taking a new snapshot.
        da::trials(k) = 0;
        return;
    }
    const double routed = resht; // the level this trial routed to
    const float d = obs - qlakeo;
    if (std::fabs(d) <= da::minlakeo) {
        flag = 1;
        // A negative value reads as no observation, so later sub-steps route this lake once until
        // a new observation is set.
        zl::obslakeout(k) = -999.0f;
        da::trials(k) = 0;
        return;
    }
    // The inflow takes the whole outflow error but never turns negative: inflow 5, observed 3 and
    // modelled 10 give d = -7 and an inflow of 0.
    if (zl::lakeiadjswitch == 1)
        qlakei = qlakei + d < 0.0f ? 0.0f : qlakei + d;
    // Both parameters of one outlet must be past their caps. While only one is, bisearch leaves it
    // frozen and the other goes on moving.
    if ((WeirC > da::maxweirc0 && WeirL > da::maxweirl0) ||
        (OrificeC > da::maxorificec0 && OrificeA > da::maxorificea0)) {
        bisearch(d, resht, da::minresht(k), da::maxresht(k), static_cast<double>(LkMxE));
        if (resht > LkMxE) {
            resht = LkMxE;
            flag = 1;
            zl::obslakeout(k) = -999.0f;
        } else {
            flag = -9999;
        }
    } else {
        flag = -1;
        if (OrificeE > WeirE) {
            tavren::msg_record("before WEIRC, WEIRL = ", WeirC, WeirL);
            // Each parameter has its own bracket and both take a step on the same d, so one trial
            // changes the coefficient and the length together.
            bisearch(d, WeirC, da::minweirc(k), da::maxweirc(k), da::maxweirc0);
            bisearch(d, WeirL, da::minweirl(k), da::maxweirl(k), da::maxweirl0);
        } else {
            tavren::msg_record("before ORIFICEA, ORIFICEC  = ", OrificeA, OrificeC);
            bisearch(d, OrificeA, da::minorificea(k), da::maxorificea(k), da::maxorificea0);
            bisearch(d, OrificeC, da::minorificec(k), da::maxorificec(k), da::maxorificec0);
        }
    }
    // Only the clamp to LkMxE gets here with a flag that ends the loop; the other branches set a
    // negative one and count as a failed trial.
    if (flag >= 0) {
        da::trials(k) = 0;
        return;
    }
    // A lake whose level branch can only end above LkMxE, or whose brackets
    // never close on the observation, would repeat without end.
    if (++da::trials(k) >= da::max_trials) {
        tavren::msg_record("warning: lake", k, "did not reach its observed outflow", obs, "in",
                           da::max_trials,
                           "trials; the observation is dropped and the outlet parameters of "
                           "before the sub-step are kept");
        // Takes back a level that bisearch may just have moved, so that level and outflow both
        // come from the trial last routed.
        resht = routed;
        WeirC = da::substep_weirc(k);
        WeirL = da::substep_weirl(k);
        OrificeC = da::substep_orificec(k);
        OrificeA = da::substep_orificea(k);
        flag = 1;
        zl::obslakeout(k) = -999.0f;
        da::trials(k) = 0;
    }
}

namespace {

// Reads LAKEPARM.TBL and writes the update through a temporary file; false
// (after a warning) when the table cannot give a row for every lake.
bool write_table(int nlakes, const tavren::Array1<float> &WeirC, const tavren::Array1<float> &WeirL,
                 const tavren::Array1<float> &OrificeC, const tavren::Array1<float> &OrificeA) {
    // The original table is read afresh on each call, so the columns not replaced below keep their
    // values from it.
    std::ifstream in(da::table_in);
    if (!in) {
        if (!da::missing_table_warned)
            tavren::msg_line(std::string("warning: ") + da::table_in + " cannot be opened; no " +
                             da::table_out + " is written in this run");
        da::missing_table_warned = true;
        return false;
    }
    tavren::FreeFormatReader r(in, da::table_in);
    std::string header;
    try {
        header = r.read_line().substr(0, 256);
    } catch (const tavren::TextReadError &) {
        tavren::msg_line(std::string("warning: ") + da::table_in + " is empty; " + da::table_out +
                         " is not written");
        return false;
    }
    header.resize(tavren::len_trim(header));
    tavren::ListRecord head;
    head << header;
    std::string text = head.str() + "\n";
    for (int k = 1; k <= nlakes; ++k) {
        int id = 0;
        float v[11] = {};
        bool complete = false;
        try {
            // Rows are matched to lakes by position; the id read here is only copied through. The
            // end of the file and an unreadable value both count as incomplete.
            complete = r.more_records() && r.read(id, std::span<float>(v));
        } catch (const tavren::TextReadError &) {
            complete = false;
        }
        if (!complete) {
            tavren::msg_line(std::string("warning: ") + da::table_in +
                             " has no readable row for lake " + std::to_string(k) + " of " +
                             std::to_string(nlakes) + "; " + da::table_out + " is not written");
            return false;
        }
        // v starts at the table's second column, because id takes the first: v[2] is column 4.
        v[2] = WeirC(k);
        v[3] = WeirL(k);
        v[5] = OrificeC(k);
        v[6] = OrificeA(k);
        text += tavren::fixed_int(id, 6);
        for (float x : v)
            text += tavren::fixed_real(x, 14, 7);
        text += "\n";
    }
    // Reached only with the whole text in memory, so a table that fails on a late row leaves an
    // earlier update file as it was.
    tavren::OutputFile out(da::table_out);
    {
        std::ofstream o(out.temporary(), std::ios::trunc);
        o << text;
        // Closed before the check, since buffered text may fail only when flushed, and before
        // commit puts the file under its final name.
        o.close();
        if (!o)
            hydro_stop(std::string("zorv_lakeda_out: cannot write ") + da::table_out);
    }
    try {
        out.commit();
    } catch (const tavren::NcError &e) {
        hydro_stop(std::string("zorv_lakeda_out: ") + e.what());
    }
    return true;
}

} // namespace

void zorv_lakeda_out(int nlakes, const tavren::Array1<float> & /*qlakei_prev*/,
                     const tavren::Array1<float> & /*qlakei*/,
                     const tavren::Array1<float> & /*qlakeo*/,
                     const tavren::Array1<float> & /*qlake_lateral*/,
                     const tavren::Array1<double> & /*resht*/,
                     const tavren::Array1<float> & /*WeirE*/, const tavren::Array1<float> &WeirC,
                     const tavren::Array1<float> &WeirL, const tavren::Array1<float> & /*OrificeE*/,
                     const tavren::Array1<float> &OrificeC, const tavren::Array1<float> &OrificeA) {
    // The result is dropped on purpose: an unusable input table costs only a warning and the run
    // goes on, while a failed write stops it inside write_table.
    write_table(nlakes, WeirC, WeirL, OrificeC, OrificeA);
}
