// module_lsm_forcing: the forcing selectors (single-process, the wrapper that
// runs it on the I/O process, and the distributed selector).
//
// Collective discipline of the distributed selector: every branch around a
// reader depends on an existence answer broadcast from the I/O process or on
// arguments equal on every process, so all processes make the same sequence
// of collective calls.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "model/extension/module_floodforcing.hpp"
#include "model/forcing/lagFunction.hpp"
#include "model/forcing/lsm_forcing_common.hpp"
#include "model/forcing/module_lsm_forcing.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace module_lsm_forcing {

namespace {

namespace mpp = module_mpp_land;
using namespace detail;

// One inch per hour, as a rate per second.
constexpr float design_rain_rate = 0.0070555555f;

// The error_code form does not throw: a query that fails, for example on a directory that may not
// be searched, returns false, so such a file counts as absent.
bool exists_here(const std::string &name) {
    std::error_code ec;
    return std::filesystem::exists(name, ec);
}

// Every process tests; the I/O process's answer replaces the others'.
bool exists_io(const std::string &name) {
    int e = exists_here(name) ? 1 : 0;
    // The answer travels as an int, 0 or 1. The broadcast is collective, so every process has to
    // reach this call, even one that already has its own answer.
    mpp::mpp_land_bcast_logical(e);
    return e != 0;
}

// out_date := date + nint(i * dt) seconds (the product in single precision).
void advance(std::string_view date, int i, float dt) {
    // The result goes into the module's out_date, which the callers then read to build file names.
    // With i = 3 and dt = 3600 it lies 10800 seconds after date. Each call counts from the date
    // passed in, not from the previous out_date.
    geth_newdate(out_date, date, nint(static_cast<float>(i) * dt));
}

// The twelve fields of a selector call, checked against ix x jx.
struct Fields {
    // These are views of the caller's arrays, so a helper that takes a const Fields still writes
    // through to the caller's data.
    std::span<float> t2, q2, u, v, pres, lwdown, swdown, prcp, lai, vegfra, snodep, prcp_old;
    void require(std::string_view who, int ix, int jx) const {
        const std::size_t n = cells(ix, jx);
        for (const std::span<float> &a :
             {t2, q2, u, v, pres, lwdown, swdown, prcp, lai, vegfra, snodep, prcp_old})
            require_len(who, "a field", a.size(), n);
    }
};

// With lower false, negative rates stay as they are and just the upper limit is applied.
void bound(std::span<float> prcp, bool lower) {
    for (float &p : prcp) {
        if (lower)
            p = std::max(p, 0.0f);
        p = std::min(p, prcp_rate_max);
    }
}

// Separate precipitation merge of types 6 and 7 (before the type's bounds).
// Returns the flag of a successful read, -1 when nothing was read.
int merge_precip(const std::string &name, int ix, int jx, float dt, const Fields &f,
                 bool collective) {
    // The read goes into scratch storage, so f.prcp is untouched until the reader has reported its
    // status.
    std::vector<float> pcp(f.prcp.size());
    int flag = 0, ierr = 0, used = -1;
    if (collective ? exists_io(name) : exists_here(name)) {
        if (collective)
            readforc_mdv_mpp(name, ix, jx, pcp, flag, ierr);
        else
            readforc_mdv(name, ix, jx, pcp, flag, ierr);
        if (ierr != 0) {
            // A file that exists but cannot be read is treated like a missing one: the whole field
            // falls back to prcp_old. In the collective form ierr is the same on every process, so
            // all blocks fall back together.
            std::copy(f.prcp_old.begin(), f.prcp_old.end(), f.prcp.begin());
        } else {
            used = flag;
            // Flag 0 means the variable "precip" was found, an amount over the interval, so it is
            // divided by dt: 7.2 with dt = 3600 gives 0.002. Flag 1 means "RAINRATE", already a
            // rate, which is taken unchanged.
            for (std::size_t c = 0; c < pcp.size(); ++c)
                f.prcp[c] = flag == 0 ? pcp[c] / dt : pcp[c];
        }
    } else {
        std::copy(f.prcp_old.begin(), f.prcp_old.end(), f.prcp.begin());
    }
    // This pass follows all three outcomes above. A negative cell or one above prcp_rate_invalid
    // is replaced on its own, while its neighbours keep their new values. The caller must
    // therefore have prcp_old up to date before the merge.
    for (std::size_t c = 0; c < pcp.size(); ++c) {
        if (f.prcp[c] < 0.0f)
            f.prcp[c] = f.prcp_old[c];
        if (f.prcp[c] > prcp_rate_invalid)
            f.prcp[c] = f.prcp_old[c];
    }
    return used;
}

// Type 5 after the idealised fields.
void idealised_precip(const std::string &name, int ix, int jx, float dt, const Fields &f,
                      bool collective, std::string_view stop) {
    // Type 5 has no other source of rain, so a missing file ends the run here, whereas
    // merge_precip would fall back to the old rate.
    if (!(collective ? exists_io(name) : exists_here(name))) {
        tavren::msg_record("no specified precipitation data found", name);
        hydro_stop(std::string(stop) + " - no specified precipitation data found");
    }
    std::fill(f.prcp.begin(), f.prcp.end(), 0.0f);
    // Clearing prcp_old as well makes 0 the fallback in the loop below: after a failed read, or in
    // a negative cell, the rate becomes 0 and not that of an earlier step. The caller's prcp_old
    // stays cleared afterwards.
    std::fill(f.prcp_old.begin(), f.prcp_old.end(), 0.0f);
    std::vector<float> pcp(f.prcp.size());
    int flag = 0, ierr = 0;
    if (collective)
        readforc_mdv_mpp(name, ix, jx, pcp, flag, ierr);
    else
        readforc_mdv(name, ix, jx, pcp, flag, ierr);
    for (std::size_t c = 0; c < pcp.size(); ++c) {
        if (ierr != 0)
            f.prcp[c] = f.prcp_old[c];
        else
            f.prcp[c] = flag == 0 ? pcp[c] / dt : pcp[c];
        if (f.prcp[c] < 0.0f)
            f.prcp[c] = f.prcp_old[c];
        f.prcp[c] = std::min(f.prcp[c], prcp_rate_max);
    }
}

// The two host-model outputs and the rate between them.
void zom_pair(const std::string &current, const std::string &later, int ix, int jx, float dt,
              const Fields &f, bool collective) {
    const std::size_t n = f.prcp.size();
    std::vector<float> pcp_cur(n), pcp_later(n);
    const auto read = collective ? readforc_zom_mpp : readforc_zom;
    // The later output is read first and the current one second into the same fields, so the
    // weather fields end up with the current output's values. From the later output the
    // precipitation total is kept in its own array. Swapping the two reads would leave the weather
    // of the wrong time.
    read(later, ix, jx, "", f.t2, f.q2, f.u, f.v, f.pres, f.lwdown, f.swdown, pcp_later, f.lai,
         f.vegfra);
    read(current, ix, jx, "", f.t2, f.q2, f.u, f.v, f.pres, f.lwdown, f.swdown, pcp_cur, f.lai,
         f.vegfra);
    // i_forcing still holds the attempt at which zom_search found the later output, so nothing may
    // change it between the search and this line. Found on attempt 3 with dt = 3600, the span is
    // 10800 seconds; totals of 12.0 and 1.2 then give a rate of 0.001.
    const float span = static_cast<float>(i_forcing) * dt;
    for (std::size_t c = 0; c < n; ++c)
        f.prcp[c] = (pcp_later[c] - pcp_cur[c]) / span;
}

// Forward search for the later host-model output (types 3 and 7): attempts
// 1 .. int(86400 / dt); `later` ends with the name found, or the last one tried.
bool zom_search(std::string_view indir, const std::string &od, std::string_view hgrid, float dt,
                std::string &later, bool collective) {
    // The quotient is truncated, so the search never looks more than a day ahead: dt = 3600 gives
    // 24 attempts, dt = 7000 gives 12.
    const int attempts = static_cast<int>(86400.0f / dt);
    // The loop counts in the module's i_forcing on purpose of zom_pair, which needs the number of
    // steps. When nothing is found it ends at attempts + 1.
    for (i_forcing = 1; i_forcing <= attempts; ++i_forcing) {
        advance(od, i_forcing, dt);
        later = zomout_name(indir, out_date, hgrid);
        // The collective form makes one broadcast per attempt, and since the answer is shared,
        // every process leaves the loop at the same attempt.
        if (collective ? exists_io(later) : exists_here(later))
            return true;
    }
    return false;
}

void snow_step(int snow_assim, const std::string &od, const std::string &name, int ix, int jx,
               const Fields &f, bool collective) {
    // Characters 11 and 12 of the 19-character date are the hour, so snow is taken during hour 00
    // and skipped otherwise.
    if (snow_assim != 1 || od.substr(11, 2) != "00")
        return;
    // The water equivalent is needed just inside the reader and is dropped afterwards; the caller
    // receives the depth. f.snodep goes in with its present values, which the reader compares
    // against when the file holds no depth variable.
    std::vector<float> weasd(f.snodep.size());
    if (collective)
        readsnow_forc_mpp(name, ix, jx, weasd, f.snodep);
    else
        readsnow_forc(name, ix, jx, weasd, f.snodep);
}

} // namespace

// Chooses the source by forc_typ, reads the fields and lastly updates the snow depth. INFLNM,
// INFLNM2, out_date and i_forcing are module state that the helpers pass results through, so the
// order of the calls within a case matters.
void read_hydro_forcing_seq(std::string_view indir, std::string_view olddate,
                            std::string_view hgrid, int ix, int jx, int forc_typ, int snow_assim,
                            std::span<float> t2, std::span<float> q2, std::span<float> u,
                            std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                            std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                            std::span<float> vegfra, std::span<float> snodep, float dt, int k,
                            std::span<float> prcp_old) {
    const Fields f{t2, q2, u, v, pres, lwdown, swdown, prcp, lai, vegfra, snodep, prcp_old};
    f.require("read_hydro_forcing_seq", ix, jx);
    require_forcing_interval("read_hydro_forcing_seq", forc_typ, dt);
    const std::string od = tavren::fit_text(olddate, 19);
    constexpr std::string_view stop = "In read_hydro_forcing_seq()";
    // Type 6 tests this name first, and types 4 and 14 leave it in place for the snow step.
    INFLNM = ldasin_hourly_name(indir, od, hgrid);
    switch (forc_typ) {
    case 1:
    case 2:
        // The file read is the one dated a step after olddate: from 00:00 with dt = 3600 it is the
        // 01:00 file.
        advance(od, 1, dt);
        INFLNM = forc_typ == 1 ? ldasin_hourly_name(indir, out_date, hgrid)
                               : ldasin_minute_name(indir, out_date, hgrid);
        if (!exists_here(INFLNM)) {
            tavren::msg_record("no forcing data found", INFLNM);
            hydro_stop(forc_typ == 1 ? std::string("In read_hydro_forcing_seq")
                                     : std::string(stop) + " - no forcing data found");
        }
        readforc_prenta(INFLNM, ix, jx, od, t2, q2, u, v, pres, lwdown, swdown, prcp, lai, vegfra);
        break;
    case 3:
        INFLNM = zomout_name(indir, od, hgrid);
        if (!exists_here(INFLNM)) {
            tavren::msg_record("no forcing data found", INFLNM);
            hydro_stop(std::string(stop) + " - no forcing data found");
        }
        if (!zom_search(indir, od, hgrid, dt, INFLNM2, false)) {
            tavren::msg_line("FATAL ERROR: could not find file " + trimmed(INFLNM2));
            hydro_stop(std::string(stop) + " - could not find file ");
        }
        zom_pair(INFLNM, INFLNM2, ix, jx, dt, f, false);
        break;
    case 4:
    case 5:
    case 14:
        if (forc_typ == 4 && k == 2)
            std::fill(prcp.begin(), prcp.end(), design_rain_rate);
        // Type 5 is left out because idealised_precip sets its rain below.
        if ((forc_typ == 4 && k > 2) || forc_typ == 14)
            std::fill(prcp.begin(), prcp.end(), 0.0f);
        idealised_cycle(k, t2, q2, u, v, pres, lwdown, swdown);
        if (forc_typ == 5) {
            INFLNM = precip_name(indir, od);
            idealised_precip(INFLNM, ix, jx, dt, f, false, stop);
        }
        break;
    case 6: {
        // The hourly file of the current date has priority; failing that, minute-named files are
        // tried step by step for about half a day, 12 attempts at dt = 3600.
        bool found = exists_here(INFLNM);
        const int attempts = nint(43200.0f / dt);
        for (i_forcing = 1; !found && i_forcing <= attempts; ++i_forcing) {
            advance(od, i_forcing, dt);
            INFLNM = ldasin_minute_name(indir, out_date, hgrid);
            if (exists_here(INFLNM))
                found = true;
        }
        // Without a forcing file the weather fields keep their incoming values and prcp_old keeps
        // the last rate, which the merge then starts from.
        if (found) {
            readforc_prenta(INFLNM, ix, jx, od, t2, q2, u, v, pres, lwdown, swdown, prcp, lai,
                            vegfra);
            // The rate just read becomes the merge's fallback, so a missing precipitation file or
            // a bad cell takes this step's forcing rate.
            std::copy(prcp.begin(), prcp.end(), prcp_old.begin());
        }
        INFLNM = precip_name(indir, od);
        merge_precip(INFLNM, ix, jx, dt, f, false);
        bound(prcp, true);
        break;
    }
    case 7:
        INFLNM = zomout_name(indir, od, hgrid);
        if (exists_here(INFLNM)) {
            // A later output not found is handed on all the same: the
            // reader's failed open ends the run naming it.
            zom_search(indir, od, hgrid, dt, INFLNM2, false);
            zom_pair(INFLNM, INFLNM2, ix, jx, dt, f, false);
            std::copy(prcp.begin(), prcp.end(), prcp_old.begin());
        }
        INFLNM = precip_name(indir, od);
        merge_precip(INFLNM, ix, jx, dt, f, false);
        bound(prcp, false);
        break;
    // An unlisted type leaves the forcing fields as they came in; the snow step below still runs.
    default:
        break;
    }
    snow_step(snow_assim, od, INFLNM, ix, jx, f, false);
}

// Collects the blocks into whole grids, runs the single-process selector on the I/O process and
// hands the results back out.
void read_hydro_forcing_mpp(std::string_view indir, std::string_view olddate,
                            std::string_view hgrid, int ix, int jx, int forc_typ, int snow_assim,
                            std::span<float> t2, std::span<float> q2, std::span<float> u,
                            std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                            std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                            std::span<float> vegfra, std::span<float> snodep, float dt, int k,
                            std::span<float> prcp_old) {
    const Fields f{t2, q2, u, v, pres, lwdown, swdown, prcp, lai, vegfra, snodep, prcp_old};
    f.require("read_hydro_forcing_mpp", ix, jx);
    // Refused on every process before the gathers, so no process is left
    // waiting for a selector that stopped on the I/O process.
    require_forcing_interval("read_hydro_forcing_seq", forc_typ, dt);
    const std::size_t gn = on_io() ? global_cells() : 0;
    std::vector<float> g[12];
    for (auto &a : g)
        a.resize(gn);
    // The enumerators index both g and block, so their order must match the initializer of block.
    enum { T2, Q2, U, V, PRES, LW, SW, PRCP, LAI, VEG, SNO, OLD };
    const std::span<float> block[12] = {t2,     q2,   u,   v,      pres,   lwdown,
                                        swdown, prcp, lai, vegfra, snodep, prcp_old};
    // Every process gathers and scatters the twelve fields in this order.
    for (int m : {T2, Q2, U, V, LW, SW, PRCP, PRES, OLD, LAI, VEG, SNO})
        mpp::write_io_real(block[m], g[m]);
    if (on_io())
        read_hydro_forcing_seq(indir, olddate, hgrid, mpp::global_nx, mpp::global_ny, forc_typ,
                               snow_assim, g[T2], g[Q2], g[U], g[V], g[PRES], g[LW], g[SW], g[PRCP],
                               g[LAI], g[VEG], g[SNO], dt, k, g[OLD]);
    // All twelve fields are scattered, whatever the type set. Because they were gathered first, a
    // field the selector did not touch returns with its old values.
    for (int m : {T2, Q2, U, V, LW, SW, PRCP, OLD, PRES, LAI, VEG, SNO})
        mpp::decompose_data_real(g[m], block[m]);
}

// Works on each process's own block: the collective readers scatter what the I/O process reads, so
// no whole-grid copy of the twelve fields is gathered.
void read_hydro_forcing_mpp1(std::string_view indir, std::string_view olddate,
                             std::string_view hgrid, int ix, int jx, int forc_typ, int snow_assim,
                             std::span<float> t2, std::span<float> q2, std::span<float> u,
                             std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                             std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                             std::span<float> vegfra, std::span<float> snodep, float dt, int k,
                             std::span<float> prcp_old) {
    const Fields f{t2, q2, u, v, pres, lwdown, swdown, prcp, lai, vegfra, snodep, prcp_old};
    f.require("read_hydro_forcing_mpp1", ix, jx);
    // Before any collective call: dt is the same on every process, so every
    // process stops alike.
    require_forcing_interval("read_hydro_forcing_mpp1", forc_typ, dt);
    const std::string od = tavren::fit_text(olddate, 19);
    constexpr std::string_view stop = "In read_hydro_forcing_mpp1()";
    // A reference to module state, so each assignment to name changes INFLNM_mpp1; the
    // single-process selector uses INFLNM instead.
    std::string &name = INFLNM_mpp1;
    name = ldasin_hourly_name(indir, od, hgrid);
    const auto no_forcing = [&] {
        tavren::msg_record("no forcing data found", name);
        hydro_stop(std::string(stop) + " - no forcing data found");
    };
    switch (forc_typ) {
    case 1:
    case 2:
        advance(od, 1, dt);
        // This call sits between the advance and the naming, so the name is built from out_date as
        // lagfunction leaves it.
        lagfunction(out_date);
        name = forc_typ == 1 ? ldasin_hourly_name(indir, out_date, hgrid)
                             : ldasin_minute_name(indir, out_date, hgrid);
        if (!exists_io(name))
            no_forcing();
        readforc_prenta_mpp(name, ix, jx, od, t2, q2, u, v, pres, lwdown, swdown, prcp, lai,
                            vegfra);
        bound(prcp, true);
        break;
    case 3: {
        name = zomout_name(indir, od, hgrid);
        if (!exists_io(name))
            no_forcing();
        const bool found = zom_search(indir, od, hgrid, dt, INFLNM2_mpp1, true);
        // INFLNM2_mpp1 was already built during the search, so this call does not alter which file
        // is read.
        lagfunction(out_date);
        if (!found) {
            tavren::msg_line("Error: could not find file " + trimmed(INFLNM2_mpp1));
            hydro_stop(std::string(stop) + " - could not find Zom forcing file");
        }
        zom_pair(name, INFLNM2_mpp1, ix, jx, dt, f, true);
        break;
    }
    case 4:
    case 5:
    case 14:
        if (forc_typ == 4 && k == 1)
            std::fill(prcp.begin(), prcp.end(), design_rain_rate);
        if ((forc_typ == 4 && k > 1) || forc_typ == 14)
            std::fill(prcp.begin(), prcp.end(), 0.0f);
        idealised_cycle(k, t2, q2, u, v, pres, lwdown, swdown);
        if (forc_typ == 5) {
            name = precip_name(indir, od);
            idealised_precip(name, ix, jx, dt, f, true, stop);
        }
        break;
    case 6: {
        // The I/O process searches alone (the current date is never tried)
        // and broadcasts its final answer: one broadcast per pass.
        const int attempts = nint(43200.0f / dt);
        int found = 0;
        // The hourly pass covers the whole window before any minute name is tried, so an hourly
        // file ten steps ahead wins over a minute file one step ahead.
        for (const bool hourly : {true, false}) {
            if (on_io())
                for (i_forcing = 1; i_forcing <= attempts; ++i_forcing) {
                    // i_forcing, out_date and name move on the I/O process alone. The reader opens
                    // the file there, so the other processes do not need the name found.
                    advance(od, i_forcing, dt);
                    if (hourly)
                        lagfunction(out_date);
                    name = hourly ? ldasin_hourly_name(indir, out_date, hgrid)
                                  : ldasin_minute_name(indir, out_date, hgrid);
                    if (exists_here(name)) {
                        found = 1;
                        break;
                    }
                }
            mpp::mpp_land_bcast_logical(found);
            if (found)
                break;
        }
        if (found) {
            readforc_prenta_mpp(name, ix, jx, od, t2, q2, u, v, pres, lwdown, swdown, prcp, lai,
                                vegfra);
            std::copy(prcp.begin(), prcp.end(), prcp_old.begin());
        }
        // The date is worked out from od into a local buffer, because out_date now differs between
        // processes. The precipitation file is thus the one a step after od, under the same name
        // everywhere.
        std::string next(19, ' ');
        geth_newdate(next, od, nint(dt));
        name = precip_name(indir, next);
        merge_precip(name, ix, jx, dt, f, true);
        bound(prcp, true);
        break;
    }
    case 7:
        name = zomout_name(indir, od, hgrid);
        if (exists_io(name)) {
            zom_search(indir, od, hgrid, dt, INFLNM2_mpp1, true);
            lagfunction(out_date);
            zom_pair(name, INFLNM2_mpp1, ix, jx, dt, f, true);
            std::copy(prcp.begin(), prcp.end(), prcp_old.begin());
        }
        name = precip_name(indir, od);
        // A result of -1, when no precipitation was read, gives neither message.
        if (const int used = merge_precip(name, ix, jx, dt, f, true); used == 0)
            tavren::msg_record("using supplemental pcp time interval", dt);
        else if (used == 1)
            tavren::msg_line("using supplemental pcp rates ");
        bound(prcp, false);
        break;
    case 24:
        // The call receives neither lai, vegfra, snodep nor prcp_old, so those keep their incoming
        // values up to the snow step.
        getfloodforcing(ix, jx, t2, q2, u, v, pres, lwdown, swdown, prcp);
        break;
    default:
        break;
    }
    // Uses the name the case set last, which for types 5, 6 and 7 is the precipitation file. The
    // hour test depends on arguments shared by all processes, so they enter the collective reader
    // together.
    snow_step(snow_assim, od, name, ix, jx, f, true);
}

} // namespace module_lsm_forcing
