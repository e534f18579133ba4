/*
 * Performs one bisection step of the overland roughness for the cells of each gauged segment. A
 * single State object carries everything: init sizes its arrays from the segment and mask files,
 * readparnc and readbias fill them, createnewpar moves the values, and output writes them back
 * with the current bias. The steps depend on that order, since each uses sizes or values set by
 * the one before. Progress between runs is kept in the roughness file, so the same file has to be
 * handed to each iteration.
 */
#include "tools/calibration/roughtune/module_rtparupdate.hpp"

#include <cmath>
#include <fstream>
#include <span>
#include <string>
#include <utility>

#include "support/array.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace module_rtparupdate {

namespace {

namespace tc = tools_common;
using tavren::Array1;
using tavren::Array2;
using tavren::msg_record;

const std::string seg_file = "seg_info.nc";
const std::string bias_file = "bias.nc";
const std::string flag_file = "flag_ovrough.txt";

// Start values of a new roughness file.
constexpr float kStart = 1.0f, kStartLow = 0.2f, kStartHigh = 5.0f;

// Node arrays have nlinks elements and grids are ixrt by jxrt, both indexed from 1. A cell of
// lndmask holds the number of the node whose station controls it.
struct State {
    std::string rt_parm_file, mask_file;
    int counttime = 0, maxopt = 0, refkdtflag = 0;
    int nlinks = 0, obs_num = 0, ixrt = 0, jxrt = 0;
    // The step used to set the first bounds, then the absolute limits those first bounds are
    // clipped to.
    float dovroughrtfac = 1.0f, ovroughrtfaclow = 0.01f, ovroughrtfachigh = 10.0f;
    // Thresholds: dbias0 is the change in bias since the last run that must be exceeded, dqlink0
    // the size of the bias itself.
    float dbias0 = 1.0f, dqlink0 = 1.0f;
    Array1<int> obsindex, order, seg2m;
    Array1<float> bias, v_model_max, v_obs_max, bias_old;
    Array2<int> lndmask;
    Array2<float> ovroughrtfac, ovroughrtfac_low, ovroughrtfac_high;
};

void init(State &s) {
    if (!tavren::NcFile::try_open(seg_file))
        tc::fail("Error: failed to open seg_info.nc. ");
    tc::get_file_dimension0(seg_file, "n", s.nlinks);
    s.obs_num = tc::read_obs_num(seg_file, s.nlinks);
    tc::get_file_dimension0(s.mask_file, "ixrt", s.ixrt);
    tc::get_file_dimension0(s.mask_file, "jxrt", s.jxrt);
    for (Array1<int> *a : {&s.obsindex, &s.order, &s.seg2m})
        a->allocate(s.nlinks);
    for (Array1<float> *a : {&s.bias, &s.v_model_max, &s.v_obs_max, &s.bias_old})
        a->allocate(s.nlinks);
    s.lndmask.allocate(s.ixrt, s.jxrt);
    for (Array2<float> *a : {&s.ovroughrtfac, &s.ovroughrtfac_low, &s.ovroughrtfac_high})
        a->allocate(s.ixrt, s.jxrt);
    s.ovroughrtfac.fill(kStart);
    tc::get_1d_netcdf_int(seg_file, "obsList", s.obsindex.span());
    tc::get_1d_netcdf_int(seg_file, "order", s.order.span());
    tc::get_1d_netcdf_int(seg_file, "seg2m", s.seg2m.span());
    // Only the first obs_num entries are checked because createnewpar reads no others; each is
    // then used as an index into arrays of nlinks elements.
    tc::check_node_indices(s.obsindex.span().first(static_cast<std::size_t>(s.obs_num)), s.nlinks,
                           "obsList", seg_file);
}

void createparmnc(const State &s) {
    tavren::NcOutputFile out(s.rt_parm_file, tavren::NcFormat::Classic);
    auto &f = out.file();
    f.def_dim("ixrt", static_cast<std::size_t>(s.ixrt));
    f.def_dim("jxrt", static_cast<std::size_t>(s.jxrt));
    f.def_dim("nlinks", static_cast<std::size_t>(s.nlinks));
    // The slowest dimension is named first, so jxrt precedes ixrt while the arrays in memory are
    // (i, j) with i fastest.
    for (const char *v : {"OVROUGHRTFAC", "OVROUGHRTFAC_low", "OVROUGHRTFAC_high"})
        f.def_var(v, tavren::NcType::Float, {"jxrt", "ixrt"});
    f.def_var("bias_old", tavren::NcType::Float, {"nlinks"});
    f.enddef();
    f.put_var("OVROUGHRTFAC", s.ovroughrtfac.span());
    f.put_var("OVROUGHRTFAC_low", s.ovroughrtfac_low.span());
    f.put_var("OVROUGHRTFAC_high", s.ovroughrtfac_high.span());
    f.put_var("bias_old", std::vector<float>(static_cast<std::size_t>(s.nlinks), 0.0f));
    // The commit has to precede stop_normally, which ends the run; otherwise the new file would
    // not be put in place.
    out.commit();
    tc::stop_normally("First time and create the new parm file. ");
}

void readparnc(State &s) {
    msg_record("read par value from ", s.rt_parm_file);
    // A grid the file lacks keeps the start value (the reader says so).
    s.ovroughrtfac.fill(kStart);
    s.ovroughrtfac_low.fill(kStartLow);
    s.ovroughrtfac_high.fill(kStartHigh);
    if (!tc::file_exists(s.rt_parm_file)) {
        msg_record("Warning: lndParameter.nc does not exist....... ");
        createparmnc(s);
    }
    tc::get2d_real("OVROUGHRTFAC", s.ovroughrtfac.span(), s.ixrt, s.jxrt, s.rt_parm_file);
    tc::get2d_real("OVROUGHRTFAC_low", s.ovroughrtfac_low.span(), s.ixrt, s.jxrt, s.rt_parm_file);
    tc::get2d_real("OVROUGHRTFAC_high", s.ovroughrtfac_high.span(), s.ixrt, s.jxrt, s.rt_parm_file);
    // A NaN or infinity would be bisected into the bounds and written back.
    tc::require_finite(s.ovroughrtfac.span(), "OVROUGHRTFAC", s.rt_parm_file, s.ixrt);
    tc::require_finite(s.ovroughrtfac_low.span(), "OVROUGHRTFAC_low", s.rt_parm_file, s.ixrt);
    tc::require_finite(s.ovroughrtfac_high.span(), "OVROUGHRTFAC_high", s.rt_parm_file, s.ixrt);
    // A mask the mask file lacks: no cell belongs to a segment.
    s.lndmask.fill(0);
    if (!tc::get2d_int_if_present("seg_maskRt2d", s.lndmask.span(), s.ixrt, s.jxrt, s.mask_file))
        s.lndmask.fill(0);
    tc::check_node_indices(s.lndmask.span(), s.nlinks, "seg_maskRt2d", s.mask_file);
}

void readbias(State &s) {
    tc::get_1d_netcdf_real(bias_file, "bias", s.bias.span());
    tc::get_1d_netcdf_real(bias_file, "v_model_max", s.v_model_max.span());
    tc::get_1d_netcdf_real(bias_file, "v_obs_max", s.v_obs_max.span());
    tc::get_1d_netcdf_real(s.rt_parm_file, "bias_old", s.bias_old.span());
    // A NaN bias would fail the comparisons in createnewpar, look like a station needing no
    // update, and then be stored as bias_old for the next run.
    tc::require_finite(s.bias.span(), "bias", bias_file);
    tc::require_finite(s.v_model_max.span(), "v_model_max", bias_file);
    tc::require_finite(s.v_obs_max.span(), "v_obs_max", bias_file);
    tc::require_finite(s.bias_old.span(), "bias_old", s.rt_parm_file);
}

void anaopt(State &s) {
    for (int j = 1; j <= s.jxrt; ++j) {
        for (int i = 1; i <= s.ixrt; ++i) {
            s.ovroughrtfac_low(i, j) =
                std::max(s.ovroughrtfac(i, j) - 0.5f * s.dovroughrtfac, s.ovroughrtfaclow);
            s.ovroughrtfac_high(i, j) =
                std::min(s.ovroughrtfac(i, j) + s.dovroughrtfac, s.ovroughrtfachigh);
        }
    }
}

// more = true: the bound below becomes the roughness (more water); else the
// bound above (less water); then halfway between the bounds.
void move(State &s, int m, bool more) {
    for (int j = 1; j <= s.jxrt; ++j) {
        for (int i = 1; i <= s.ixrt; ++i) {
            if (s.lndmask(i, j) != m)
                continue;
            if (more)
                s.ovroughrtfac_low(i, j) = s.ovroughrtfac(i, j);
            else
                s.ovroughrtfac_high(i, j) = s.ovroughrtfac(i, j);
            // With 1.0 between 0.5 and 2.0, more water gives a lower bound of 1.0 and a value of
            // 1.5; less water gives an upper bound of 1.0 and a value of 0.75.
            s.ovroughrtfac(i, j) = 0.5f * (s.ovroughrtfac_low(i, j) + s.ovroughrtfac_high(i, j));
        }
    }
    // Counts moves, not cells: a station whose node appears nowhere in the mask still adds 1.
    s.refkdtflag += 1;
}

// Decides for each station whether and which way to move, from the bias when maxopt is 0 and from
// the peaks otherwise. A node listed twice is moved twice in one run, the second time from the
// already halved bracket.
void createnewpar(State &s) {
    for (int k = 1; k <= s.obs_num; ++k) {
        const int m = s.obsindex(k);
        // Node arrays start at 1, and 0 in the mask marks cells without a segment, so letting 0
        // through would move all of those.
        if (m <= 0)
            continue;
        const float d = s.bias(m) - s.bias_old(m);
        msg_record("bias and old = ", s.bias(m), s.bias_old(m), m, m);
        if (s.maxopt == 0) {
            // From the second run on, a bias of 3.0 moves the cells if the last one was 1.5
            // (change 1.5), but not if it was 2.5 (change 0.5). The first run has no earlier bias
            // to compare, so size alone decides.
            const bool due =
                std::abs(s.bias(m)) > s.dqlink0 && (std::abs(d) > s.dbias0 || s.counttime <= 1);
            if (!due) {
                msg_record(" no update for k, m, obsIndex", k, m, m);
            } else if (s.bias(m) <= 0) {
                msg_record("model has less water, decrease the roughness");
                move(s, m, false);
            } else {
                msg_record("model has more water, increase the roughness");
                move(s, m, true);
            }
            continue;
        }
        // The peak test needs a difference above 2.0, and unlike the bias test it ignores the
        // change since the last run: a model peak of 12.5 against 10.0 moves the cells every time.
        const float p = s.v_model_max(m) - s.v_obs_max(m);
        if (!(std::abs(p) > 2.0f * s.dqlink0))
            continue;
        if (p <= 0) {
            msg_record("model peak has less water, decrease the roughness");
            move(s, m, false);
        } else {
            msg_record("model peak has more water, increase the roughness");
            move(s, m, true);
        }
    }
}

void write_grid(tavren::NcFile &f, const char *var, const Array2<float> &g, const State &s) {
    f.require_shape(var, {static_cast<std::size_t>(s.jxrt), static_cast<std::size_t>(s.ixrt)});
    f.put_var(var, g.span());
}

void output(const State &s) {
    tavren::NcUpdateFile up(s.rt_parm_file);
    write_grid(up.file(), "OVROUGHRTFAC", s.ovroughrtfac, s);
    write_grid(up.file(), "OVROUGHRTFAC_low", s.ovroughrtfac_low, s);
    write_grid(up.file(), "OVROUGHRTFAC_high", s.ovroughrtfac_high, s);
    up.file().require_count("bias_old", static_cast<std::size_t>(s.nlinks));
    // Stored for every node, moved or not, so the next run measures its change against this run.
    up.file().put_var("bias_old", s.bias.span());

    tavren::OutputFile flag(flag_file);
    std::ofstream os(flag.temporary(), std::ios::trunc);
    os << tc::free_line(s.refkdtflag);
    // Closing flushes the buffer, so a failed write shows in the stream state tested next.
    os.close();
    if (!os)
        tc::fail("cannot write " + flag_file);
    // Both targets are checked before either commit, so that one known to be irreplaceable stops
    // the run while both old files still stand.
    tc::check_replaceable({up.target(), flag.target()});
    up.commit();
    flag.commit();
}

} // namespace

void run(const std::string &rt_parm_file, const std::string &mask_file, int count_time,
         int max_opt) {
    State s;
    s.rt_parm_file = rt_parm_file;
    s.mask_file = mask_file;
    s.counttime = count_time;
    s.maxopt = max_opt;
    msg_record(" initialized ....  ");
    init(s);
    msg_record("read in par netcdf file ... ");
    readparnc(s);
    msg_record("read in bias file ... ");
    readbias(s);
    // Must come after readparnc, which supplies the values to bracket, and before createnewpar,
    // whose narrowed bounds it would overwrite. Later runs skip it to keep the bracket narrowed so
    // far.
    if (s.counttime <= 1) {
        msg_record("analisis ..... ");
        anaopt(s);
    }
    msg_record(" create new parameter ...... ");
    createnewpar(s);
    msg_record(" output ..... ");
    output(s);
}

} // namespace module_rtparupdate
