// The bisection of the runoff-parameter tool: the bound reset at the start
// of a series, the judgement of each station (by its bias or its peak) and
// the moves of refkdt, the runoff factor and the roughness of its segment,
// then the write-back of the per-node values onto the grids.
#include <cmath>
#include <fstream>

#include "support/freeformat.hpp"
#include "support/messages.hpp"
#include "tools/calibration/partune/module_parupdate_auto.hpp"
#include "tools/common/tool_files.hpp"

namespace module_parupdate_auto {

namespace {

using tavren::msg_record;

// The texts of one path of a move.
struct MoveTexts {
    const char *refkdt_from; // first line, + current refkdt1d(m)
    const char *factor;      // second line, + current factor1d(m)
    const char *new_refkdt;
    const char *new_factor;
    const char *roughness;
};

// The std_ sets belong to createnewpar and the bal_ sets to createnewpar_bal. A _less set goes
// with less_water and a _more set with more_water; a mixed pair would log the opposite of the move
// made.
const MoveTexts std_bias_less{"model bias has less water, decrease the refkdt from ",
                              "model bias has less water, increase the factor",
                              "new refkdt=", "new factor=", "decrease the roughness"};
const MoveTexts std_bias_more{"model bias has more water, increase the refkdt from ",
                              "model bias has more water, decrease the factor ",
                              "new refkdt=", "new factor=", "increase the roughness"};
const MoveTexts std_peak_less{"model peak has less water, decrease the refkdt from",
                              "model peak has less water, increase the factor",
                              "new refkdt=", "new factor=", "decrease the roughness"};
const MoveTexts std_peak_more{"model peak has more water, increase the refkdt from ",
                              "model peak has more water, decrease the factor ", "new refkdt=",
                              "new factor=", "model peak has more water, increase the roughness"};
const MoveTexts bal_bias_less{"1 model bias has less water, decrease the refkdt from ",
                              "1 model bias has less water, increase the factor",
                              "new refkdt=", "new factor=", "decrease the roughness"};
const MoveTexts bal_bias_more{"0.1 model bias has more water, increase the refkdt from ",
                              "0.1 model bias has more water, decrease the factor",
                              "0.1 new refkdt=", "0.1 new factor=", "increase the roughness"};
const MoveTexts bal_peak_more{"2 model peak has more water, increase the refkdt from ",
                              "2 model peak has more water, decrease the factor", "2 new refkdt=",
                              "2 new factor=", "model peak has more water, increase the roughness"};
const MoveTexts bal_peak_less{"3 model peak has less water, decrease the refkdt from",
                              "3 model peak has less water, increase the factor",
                              "3 new refkdt=", "3 new factor=", "decrease the roughness"};

// Logs the values a move is about to overwrite, so it has to be called ahead of less_water or
// more_water.
void first_lines(int m, const MoveTexts &t) {
    msg_record(t.refkdt_from, refkdt1d(m));
    msg_record(t.factor, factor1d(m));
}

// refkdtflag counts the moves of all stations in a run. output rewrites the parameter file only
// when the count is above 0 and saves it in "flag.txt", where a 0 tells anaopt_flag to reopen the
// bounds.
void after_move(int m, const MoveTexts &t) {
    msg_record(t.new_refkdt, refkdt1d(m), " m= ", m);
    msg_record(t.new_factor, factor1d(m), " m= ", m);
    msg_record(t.roughness);
    refkdtflag += 1;
}

// Less water than observed: refkdt and roughness down, factor up.
void less_water(int m, const MoveTexts &t) {
    // The current value becomes the upper bound and the new one is the midpoint to the lower
    // bound: with a lower bound of 0.05, a refkdt of 3.0 goes to 0.5 * (0.05 + 3.0) = 1.525.
    const float r = refkdt1d(m);
    refkdt1d_old(m) = r;
    refkdt1d_high(m) = r;
    refkdt1d(m) = 0.5f * (refkdt1d_low(m) + r);
    // The factor moves the other way, so here the current value becomes the lower bound: 0.25
    // under an upper bound of 3.0 goes to 1.625.
    const float f = factor1d(m);
    factor1d_low(m) = f;
    factor1d_old(m) = f;
    factor1d(m) = 0.5f * (f + factor1d_high(m));
    for (int j = 1; j <= jxrt; ++j) {
        for (int i = 1; i <= ixrt; ++i) {
            if (rtmask(i, j) != m)
                continue;
            // The upper bound must take the current value before the midpoint is formed, because
            // the midpoint reads that bound: 1.0 over a lower bound of 0.4 gives 0.7. Bounds are
            // kept per cell, so cells of one segment may hold different values.
            ovroughrtfac_high(i, j) = ovroughrtfac(i, j);
            ovroughrtfac_old(i, j) = ovroughrtfac(i, j);
            ovroughrtfac(i, j) = 0.5f * (ovroughrtfac_low(i, j) + ovroughrtfac_high(i, j));
        }
    }
    after_move(m, t);
}

// More water than observed: refkdt and roughness up, factor down.
void more_water(int m, const MoveTexts &t) {
    // The mirror of less_water: 1.0 under an upper bound of 1.5 goes to 1.25. A refkdt already at
    // its upper bound stays where it is, yet still counts as a move in refkdtflag.
    const float r = refkdt1d(m);
    refkdt1d_low(m) = r;
    refkdt1d_old(m) = r;
    refkdt1d(m) = 0.5f * (r + refkdt1d_high(m));
    // With a lower bound of 0.00001, a factor of 0.25 goes to 0.125005.
    const float f = factor1d(m);
    factor1d_old(m) = f;
    factor1d_high(m) = f;
    factor1d(m) = 0.5f * (factor1d_low(m) + f);
    for (int j = 1; j <= jxrt; ++j) {
        for (int i = 1; i <= ixrt; ++i) {
            if (rtmask(i, j) != m)
                continue;
            ovroughrtfac_low(i, j) = ovroughrtfac(i, j);
            ovroughrtfac_old(i, j) = ovroughrtfac(i, j);
            ovroughrtfac(i, j) = 0.5f * (ovroughrtfac_low(i, j) + ovroughrtfac_high(i, j));
        }
    }
    after_move(m, t);
}

// The per-node values back onto the grids: refkdt on every land cell of a
// segment of the mask, the factor on the routing cells of the stations.
void write_back() {
    // A mask value is the node index itself; cells with 0 lie in no segment and keep the refkdt
    // they were read with.
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i)
            if (lndmask(i, j) > 0)
                refkdt2d(i, j) = refkdt1d(lndmask(i, j));
    // Limited to the station segments because a first run gives all nodes the factor of a single
    // cell; spreading factor1d over the whole grid would flatten the values read from "factor.nc".
    // A station's segment gets one common factor even if the station did not move.
    for (int k = 1; k <= obs_num; ++k) {
        const int m = obsindex(k);
        if (m <= 0)
            continue;
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i)
                if (rtmask(i, j) == m)
                    factor2d(i, j) = factor1d(m);
    }
}

// The station's first two lines and its reference; returns d.
float judge(int m, bool set_magnitude) {
    // d is the change of the bias since the values last saved, not the bias itself; the callers
    // use it to see whether the last move still had an effect.
    const float d = bias(m) - bias_old(m);
    msg_record("bias and old = ", bias(m), bias_old(m), m, m);
    msg_record("m_phase, o_phase, m = ", m_phase(m), o_phase(m), m);
    // The parameter file is created with -999 in both phases, so a node without phases is judged
    // by its bias. maxopt is shared state: the caller has to read it before judging the next
    // station.
    if (m_phase(m) <= -990 || o_phase(m) <= -999) {
        maxopt = 0;
        if (set_magnitude)
            magnitude_diff(m) = std::abs(d);
        msg_record("using bias value as reference");
    } else {
        maxopt = 1;
        msg_record("using peak value as reference");
        // magnitude_diff ends up in the parameter file and sets how wide anaopt opens the bounds.
        // With set_magnitude false the value read or filled at the start is kept.
        if (set_magnitude)
            magnitude_diff(m) = std::abs(v_model_max(m) - v_model_max_old(m));
    }
    return d;
}

} // namespace

// Needs the values of readparnc and readbias, and has to run before the moves, which halve the
// bounds set here. Only station nodes get new bounds, but the roughness bounds are reset on all
// routing cells.
void anaopt() {
    for (int k = 1; k <= obs_num; ++k) {
        const int m = obsindex(k);
        if (m <= 0)
            continue;
        // The smaller the last change for the stream order, the narrower the search. A
        // magnitude_diff of 12 at order 2 gives r = 6 and g = 2, so with drefkdt1d 0.5 a refkdt of
        // 1.0 is searched from 0.75 to 1.25; the initial 9999 at order 3 gives g = 1 and the full
        // 0.5.
        const float r = magnitude_diff(m) / static_cast<float>(order(m));
        // r not a number gives the full half-width, as r of 10 or more.
        const float g = r < 5.0f ? 4.0f : (r >= 5.0f && r < 10.0f ? 2.0f : 1.0f);
        const float rk = refkdt1d(m), f = factor1d(m);
        refkdt1d_low(m) = std::max(refkdt1dlow, rk - drefkdt1d / g);
        factor1d_low(m) = std::max(factor1dlow, f - dfactor1d / g);
        refkdt1d_high(m) = std::min(refkdt1dhigh, rk + drefkdt1d / g);
        factor1d_high(m) = std::min(factor1dhigh, f + dfactor1d / g);
    }
    for (int j = 1; j <= jxrt; ++j) {
        for (int i = 1; i <= ixrt; ++i) {
            // A roughness of 1.0 gets the bounds 0.4 and 2.0, the lower one being clipped from 0.
            ovroughrtfac_low(i, j) = std::max(ovroughrtfac(i, j) - 1.0f, 0.4f);
            ovroughrtfac_high(i, j) = std::min(ovroughrtfac(i, j) + 1.0f, 10.0f);
        }
    }
    // Without a parameter file there is nothing to update, so the start values and the bounds just
    // set are saved and the run finishes there, before a station is moved.
    if (!tools_common::file_exists(lnd_parm_file))
        createparmnc();
}

void anaopt_flag() {
    if (!tools_common::file_exists("flag.txt"))
        return;
    std::ifstream in("flag.txt");
    tavren::FreeFormatReader r(in, "flag.txt");
    int flag = 0;
    r.read(flag);
    if (flag != 0)
        return;
    // Unlike anaopt this covers all nodes, with a fixed half-width: at drefkdt1d 0.5 a refkdt of
    // 1.0 is reopened to 0.75 and 1.25. The limits are literals here, so a change of refkdt1dlow
    // and its companions has to be repeated.
    for (int j = 1; j <= nlinks; ++j) {
        refkdt1d_low(j) = std::max(refkdt1d(j) - 0.5f * drefkdt1d, 0.05f);
        factor1d_low(j) = std::max(factor1d(j) - 0.5f * dfactor1d, 0.00001f);
        refkdt1d_high(j) = std::min(refkdt1d(j) + 0.5f * drefkdt1d, 3.0f);
        factor1d_high(j) = std::min(factor1d(j) + 0.5f * dfactor1d, 3.0f);
    }
    for (int j = 1; j <= jxrt; ++j) {
        for (int i = 1; i <= ixrt; ++i) {
            ovroughrtfac_low(i, j) = std::max(ovroughrtfac(i, j) - 0.5f * dovroughrtfac, 0.4f);
            ovroughrtfac_high(i, j) = std::min(ovroughrtfac(i, j) + dovroughrtfac, 10.0f);
        }
    }
}

void createnewpar() {
    msg_record(" obs_num = ", obs_num);
    for (int k = 1; k <= obs_num; ++k) {
        const int m = obsindex(k);
        if (m <= 0)
            continue;
        const float d = judge(m, true);
        msg_record("maxOpt = ", maxopt, "bias0(m)=", bias0(m));
        if (maxopt == 0) {
            // The change of the bias decides whether to move, the sign of bias0 which way. A bias
            // going from 10.5 to 12 gives d = 1.5, above the threshold of 1; in the first step of
            // a series the change is not asked for.
            if (std::abs(d) > dbias0 || counttime < 1) {
                if (bias0(m) <= 0) {
                    first_lines(m, std_bias_less);
                    less_water(m, std_bias_less);
                } else {
                    first_lines(m, std_bias_more);
                    more_water(m, std_bias_more);
                }
            } else {
                msg_record(" no update for k, m, obsIndex", k, m, obsindex(k));
            }
            continue;
        }
        msg_record("v_model_max, v_model_max_old = ", v_model_max(m), v_model_max_old(m),
                   counttime);
        // Once the modelled peak has stopped responding, by more than dqlink0, to the earlier
        // moves, the station is left alone.
        if (!(std::abs(v_model_max(m) - v_model_max_old(m)) > dqlink0 || counttime < 1))
            continue;
        msg_record("adjust peak value ............. ");
        msg_record("check bias, v_model_max, v_obs_max =", bias(m), v_model_max(m), v_obs_max(m));
        const float gap = std::abs(v_model_max(m) - v_obs_max(m));
        // Here the peaks themselves give the direction: a model peak of 40 against an observed 50
        // has a gap of 10 and lowers refkdt.
        if (v_model_max(m) <= v_obs_max(m)) {
            if (gap > dqlink0) {
                first_lines(m, std_peak_less);
                less_water(m, std_peak_less);
            }
        } else {
            first_lines(m, std_peak_more);
            if (gap > dqlink0)
                more_water(m, std_peak_more);
        }
    }
    write_back();
}

void createnewpar_bal() {
    for (int k = 1; k <= obs_num; ++k) {
        const int m = obsindex(k);
        if (m <= 0)
            continue;
        const float d = judge(m, false);
        msg_record("maxOpt = ", maxopt);
        // In this variant bias0 must be outside the tolerance before either reference is used, so
        // a station whose water balance is within 1 is not moved, however far its peak is off.
        if (!(std::abs(bias0(m)) > dbias0))
            continue;
        if (maxopt == 0) {
            if (!(std::abs(d) > dbias0 || counttime < 1))
                continue;
            if (bias0(m) > 0) {
                first_lines(m, bal_bias_more);
                more_water(m, bal_bias_more);
            } else {
                first_lines(m, bal_bias_less);
                less_water(m, bal_bias_less);
            }
            continue;
        }
        msg_record("adjust peak value ............. ");
        msg_record("check bias, v_model_max, v_obs_max =", bias(m), v_model_max(m), v_obs_max(m));
        // Even with the peak as reference the direction comes from bias0, unlike in createnewpar,
        // so that a peak correction does not work against the water balance.
        if (bias0(m) > 0) {
            first_lines(m, bal_peak_more);
            if (std::abs(v_model_max(m) - v_obs_max(m)) > dqlink0)
                more_water(m, bal_peak_more);
        } else if (bias0(m) < 0) {
            first_lines(m, bal_peak_less);
            less_water(m, bal_peak_less);
        }
    }
    write_back();
}

} // namespace module_parupdate_auto
