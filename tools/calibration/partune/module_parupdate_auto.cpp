/*
 * Carries out one step of a search for refkdt, the runoff factor and the roughness, holding its
 * state in module-level arrays that the reading, moving and writing functions share. run sets
 * sizes and defaults, loads the parameters and then the bias, resets the bounds at the start of a
 * series, moves the station values and prepares the output. The order matters: allocation needs
 * the dimensions, and the moves need both the parameters and the bias. Results wait in temporaries
 * held by pending until one commit at the end. When no parameter file exists yet, the run creates
 * it and finishes instead of updating it.
 */
#include "tools/calibration/partune/module_parupdate_auto.hpp"

#include <cmath>
#include <fstream>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "support/freeformat.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace module_parupdate_auto {

// Set by getdim before anything is allocated. ix and jx are the land grid, ixrt and jxrt the finer
// routing grid, and nlinks is the length of all per-node arrays.
int nlinks = 0, obs_num = 0, ix = 0, jx = 0, ixrt = 0, jxrt = 0;
// obsindex has nlinks elements but only the first obs_num are stations; their values are 1-based
// node indices, and the loops skip those of 0 or less.
Array1<int> obsindex, order, seg2m, m_phase, o_phase;
// _low and _high enclose the value in the bisection, and _old is the value before the latest move.
// The factor and roughness arrays below follow the same scheme.
Array1<float> refkdt1d, refkdt1d_low, refkdt1d_high, refkdt1d_old;
Array1<float> factor1d, factor1d_low, factor1d_high, factor1d_old;
// bias0 gives the direction of a move, while bias and v_model_max are compared with their _old
// partners to see whether the model still responds.
Array1<float> bias0, bias, v_model_max, v_obs_max, bias_old, v_model_max_old;
Array1<float> magnitude_diff, phase_diff, botwid, chan_ss, chmann;
Array2<float> refkdt2d;
Array2<int> lndmask;
// Grids are indexed (i, j) with i running fastest, which is why the file variables name the j
// dimension first.
Array2<float> factor2d, ovroughrtfac, ovroughrtfac_low, ovroughrtfac_high, ovroughrtfac_old;
Array2<int> rtmask;
// The outermost limits of the search. The same numbers stand as literals in init, readparnc and
// anaopt_flag, so they have to be changed together.
float refkdt1dlow = 0.05f, refkdt1dhigh = 3.0f, factor1dlow = 0.00001f, factor1dhigh = 3.0f;
float drefkdt1d = 0.5f, dfactor1d = 0.5f, dovroughrtfac = 1.0f, dbias0 = 1.0f, dqlink0 = 1.0f;
// counttime of 0 or less marks the start of a series, in which anaopt resets the bounds and the
// moves do not wait for a change of the bias or peak. maxopt holds the latest answer of judge: 0
// for bias, 1 for peak.
int refkdtflag = 0, maxopt = 0, counttime = 0, roughopt = 0, water_balance = 0;
// Both names must be set before run is called: init already takes the grid sizes from
// par_mask_file.
std::string lnd_parm_file, par_mask_file;

namespace {

namespace tc = tools_common;
using tavren::msg_record;
using tavren::NcType;

const std::string seg_file = "seg_info.nc";
const std::string bias_file = "bias.nc";
const std::string rt_file = "rt_parm.nc";
const std::string factor_file = "factor.nc";
const std::string flag_file = "flag.txt";

// The start value of refkdt when "GENPARM.TBL" is missing: the upper bound.
constexpr float kRefkdtWithoutTable = 3.0f;
// The runoff factor of a "factor.nc" the tool creates.
constexpr float kNewFactor = 0.25f;

// Files written by this run, renamed over their targets together at the end.
struct Pending {
    // An output stays empty unless this run writes it, and commit passes over the empty ones. An
    // existing file is updated through factor or rt, while factor_new and rt_new are for files
    // that are created.
    std::optional<tavren::NcUpdateFile> parm, factor, rt;
    std::optional<tavren::NcOutputFile> factor_new, rt_new;
    std::optional<tavren::OutputFile> flag;
    void commit() {
        // A target that cannot be renamed over is found before the first
        // rename: a step saved in part would be taken again by the rerun.
        const auto check = [](const auto &out) {
            if (out)
                tc::check_replaceable({out->target()});
        };
        // All the checks come before the first rename below; checking each file just ahead of its
        // own commit would lose the protection.
        check(parm), check(factor), check(factor_new), check(rt), check(rt_new), check(flag);
        if (parm)
            parm->commit();
        if (factor)
            factor->commit();
        if (factor_new)
            factor_new->commit();
        if (rt)
            rt->commit();
        if (rt_new)
            rt_new->commit();
        if (flag)
            flag->commit();
    }
};
Pending pending;

// A grid of state that an existing file must hold: a failed read (the
// reader printed why) ends the tool rather than carry undefined values on.
void require_grid(bool ok, const char *var, const std::string &file) {
    if (!ok)
        tc::fail("cannot go on without \"" + std::string(var) + "\" of \"" + file + "\"");
}

// How a value that is not finite is named in a message.
// A NaN or infinity read into the state would be bisected into the bounds
// and values of its segment and written back: it is refused as read, before
// any file is written.
void require_finite(const Array1<float> &v, const char *var, const std::string &file) {
    tc::require_finite(v.span(), var, file);
}

void require_finite(const Array2<float> &g, const char *var, const std::string &file, int nx) {
    tc::require_finite(g.span(), var, file, nx);
}

void read_mask(const char *var, Array2<int> &grid, int nx, int ny) {
    // A mask grid the mask file lacks: no cell belongs to a segment.
    grid.fill(0);
    // The second fill clears whatever a failed read may have left in the grid.
    if (!tc::get2d_int_if_present(var, grid.span(), nx, ny, par_mask_file))
        grid.fill(0);
    // Mask values are used directly as indices into arrays of nlinks elements, so they are checked
    // once here instead of at each use.
    tc::check_node_indices(grid.span(), nlinks, var, par_mask_file);
}

void write_grid(tavren::NcFile &f, const char *var, const Array2<float> &g, int nx, int ny) {
    // The target may be a file from an earlier run; a grid of another shape has to be noticed
    // before the values are put into it.
    f.require_shape(var, {static_cast<std::size_t>(ny), static_cast<std::size_t>(nx)});
    f.put_var(var, std::as_const(g).span());
}

void write_nodes(tavren::NcFile &f, const char *var, const Array1<float> &v) {
    f.require_count(var, static_cast<std::size_t>(nlinks));
    f.put_var(var, std::as_const(v).span());
}

// The factor grid into "factor.nc" (an existing one, or a new one of the
// dimensions ixrt, jxrt with the single variable factor).
void prepare_factor(bool create) {
    if (!create) {
        pending.factor.emplace(factor_file);
        write_grid(pending.factor->file(), "factor", factor2d, ixrt, jxrt);
        return;
    }
    pending.factor_new.emplace(factor_file, tavren::NcFormat::Classic);
    tavren::NcFile &f = pending.factor_new->file();
    f.def_dim("ixrt", static_cast<std::size_t>(ixrt));
    f.def_dim("jxrt", static_cast<std::size_t>(jxrt));
    f.def_var("factor", NcType::Float, {"jxrt", "ixrt"});
    // A classic netCDF file takes data only after define mode has ended, so all dimensions and
    // variables are declared above this line.
    f.enddef();
    f.put_var("factor", std::as_const(factor2d).span());
}

} // namespace

void run(int wb) {
    msg_record(" initialized ....  ");
    init(wb);
    msg_record("read in par netcdf file ... ");
    readparnc();
    msg_record("read in bias file ... ");
    readbias();
    // Needs the values and the magnitude_diff loaded above, and must come before the moves, which
    // would otherwise halve the bounds left from the previous series.
    if (counttime <= 0) {
        msg_record("analisis ..... ", counttime);
        anaopt();
    }
    msg_record(" create new parameter ...... water_balance = ", wb);
    if (wb == 1)
        createnewpar_bal();
    else
        createnewpar();
    msg_record(" output ..... ");
    output();
    // The moves change the roughness in memory whatever roughopt is; with a value other than 1
    // that change is dropped at the end of the run.
    if (roughopt == 1)
        output_rt();
    pending.commit();
}

void init(int wb) {
    float dis_dfactor = 1.0f, chan_dfactor = 1.0f;
    try {
        const std::string text = tavren::read_namelist_file("hydro.namelist");
        tavren::NamelistGroup("NAMELIST_DAFACTOR")
            .add("DIS_DFACTOR", dis_dfactor)
            .add("CHAN_DFACTOR", chan_dfactor)
            .read(text);
    } catch (const tavren::NamelistError &e) {
        tc::fail("read error in hydro.namelist (group NAMELIST_DAFACTOR): " +
                 std::string(e.what()));
    }
    // (The namelist reader refuses a NaN or an infinity for it.)
    if (dis_dfactor <= 0) {
        // A half-width of 0 or below would put the lower bound on or above the upper one and leave
        // the bisection no interval.
        msg_record("warning!, dis_dfactor <= 0, reset to be 1");
        dis_dfactor = 1.0f;
    }
    water_balance = wb;
    refkdtflag = 0;
    refkdt1dlow = 0.05f;
    refkdt1dhigh = 3.0f;
    factor1dlow = 0.00001f;
    factor1dhigh = 3.0f;
    // The namelist value scales the widest half-width of anaopt: a DIS_DFACTOR of 2 gives 1.0,
    // which anaopt then divides by 1, 2 or 4.
    drefkdt1d = 0.5f * dis_dfactor;
    dfactor1d = 0.5f * dis_dfactor;
    dovroughrtfac = 1.0f;
    dbias0 = 1.0f;
    dqlink0 = 1.0f;

    // allocatearr sizes the arrays from these dimensions, and the reads after it fill the
    // allocated storage.
    getdim();
    allocatearr();
    tc::get_1d_netcdf_int(seg_file, "obsList", obsindex.span());
    tc::get_1d_netcdf_int(seg_file, "order", order.span());
    tc::get_1d_netcdf_int(seg_file, "seg2m", seg2m.span());
    // Only the station entries are checked, because the rest of the nlinks elements are not used
    // as indices.
    tc::check_node_indices(obsindex.span().first(static_cast<std::size_t>(obs_num)), nlinks,
                           "obsList", seg_file);

    // The search starts within the outermost bounds every reset keeps (0.4
    // and 10.0): a wider start bound lets the first move leave them, and the
    // reset after it then gives a lower bound above the upper one, so that a
    // "more water" move would lower the roughness.
    ovroughrtfac.fill(1.0f);
    ovroughrtfac_low.fill(0.4f);
    ovroughrtfac_high.fill(10.0f);
    ovroughrtfac_old.fill(1.0f);
    // Roughness saved by an earlier run replaces the defaults above. Without the file
    // magnitude_diff also keeps its 9999, which makes anaopt open the full half-width for ordinary
    // stream orders.
    if (tc::file_exists(rt_file)) {
        tc::get_1d_netcdf_real(lnd_parm_file, "magnitude_diff", magnitude_diff.span());
        require_finite(magnitude_diff, "magnitude_diff", lnd_parm_file);
        // The value and its bounds belong together: going on with one grid read and another left
        // at its default could place a cell outside its own bounds, so a failed read of one of the
        // four ends the tool.
        require_grid(tc::get2d_real("OVROUGHRTFAC", ovroughrtfac.span(), ixrt, jxrt, rt_file),
                     "OVROUGHRTFAC", rt_file);
        require_grid(
            tc::get2d_real("OVROUGHRTFAC_old", ovroughrtfac_old.span(), ixrt, jxrt, rt_file),
            "OVROUGHRTFAC_old", rt_file);
        require_grid(
            tc::get2d_real("OVROUGHRTFAC_low", ovroughrtfac_low.span(), ixrt, jxrt, rt_file),
            "OVROUGHRTFAC_low", rt_file);
        require_grid(
            tc::get2d_real("OVROUGHRTFAC_high", ovroughrtfac_high.span(), ixrt, jxrt, rt_file),
            "OVROUGHRTFAC_high", rt_file);
        require_finite(ovroughrtfac, "OVROUGHRTFAC", rt_file, ixrt);
        require_finite(ovroughrtfac_old, "OVROUGHRTFAC_old", rt_file, ixrt);
        require_finite(ovroughrtfac_low, "OVROUGHRTFAC_low", rt_file, ixrt);
        require_finite(ovroughrtfac_high, "OVROUGHRTFAC_high", rt_file, ixrt);
    }
    read_mask("seg_maskRt2d", rtmask, ixrt, jxrt);
}

void getdim() {
    if (!tavren::NcFile::try_open(seg_file))
        tc::fail("Error: failed to open seg_info.nc. ");
    tc::get_file_dimension0(seg_file, "n", nlinks);
    // obs_num must not exceed nlinks, since init takes the first obs_num elements of an array of
    // that length.
    obs_num = tc::read_obs_num(seg_file, nlinks);
    // The mask file sets the grid sizes for the whole run, so the parameter, factor and roughness
    // files have to be on these same grids.
    tc::get_file_dimension0(par_mask_file, "ix", ix);
    tc::get_file_dimension0(par_mask_file, "jx", jx);
    tc::get_file_dimension0(par_mask_file, "ixrt", ixrt);
    tc::get_file_dimension0(par_mask_file, "jxrt", jxrt);
}

void allocatearr() {
    for (Array1<int> *a : {&obsindex, &order, &seg2m, &m_phase, &o_phase})
        a->allocate(nlinks);
    for (Array1<float> *a :
         {&refkdt1d, &refkdt1d_low, &refkdt1d_high, &refkdt1d_old, &factor1d, &factor1d_low,
          &factor1d_high, &factor1d_old, &bias0, &bias, &v_model_max, &v_obs_max, &bias_old,
          &v_model_max_old, &magnitude_diff, &phase_diff, &botwid, &chan_ss, &chmann})
        a->allocate(nlinks);
    refkdt2d.allocate(ix, jx);
    lndmask.allocate(ix, jx);
    for (Array2<float> *a :
         {&factor2d, &ovroughrtfac, &ovroughrtfac_low, &ovroughrtfac_high, &ovroughrtfac_old})
        a->allocate(ixrt, jxrt);
    rtmask.allocate(ixrt, jxrt);
    // Stands for "no change known yet": divided by a stream order such as 4 it is still far above
    // 10, so the first search is as wide as allowed.
    magnitude_diff.fill(9999.0f);
    phase_diff.fill(9999.0f);
}

// Either restores the state an earlier run saved or builds uniform start values from the tables.
// init must have run, since the arrays have to be allocated and readchantbl looks up order.
void readparnc() {
    msg_record("read par value from ", lnd_parm_file);
    if (tc::file_exists(lnd_parm_file)) {
        require_grid(tc::get2d_real("refkdt", refkdt2d.span(), ix, jx, lnd_parm_file), "refkdt",
                     lnd_parm_file);
        tc::get_1d_netcdf_real(lnd_parm_file, "refkdt1d_low", refkdt1d_low.span());
        tc::get_1d_netcdf_real(lnd_parm_file, "refkdt1d_high", refkdt1d_high.span());
        tc::get_1d_netcdf_real(lnd_parm_file, "refkdt1d", refkdt1d.span());
        tc::get_1d_netcdf_real(lnd_parm_file, "refkdt1d_old", refkdt1d_old.span());
        tc::get_1d_netcdf_real(lnd_parm_file, "factor1d_low", factor1d_low.span());
        tc::get_1d_netcdf_real(lnd_parm_file, "factor1d_high", factor1d_high.span());
        tc::get_1d_netcdf_real(lnd_parm_file, "factor1d", factor1d.span());
        tc::get_1d_netcdf_real(lnd_parm_file, "factor1d_old", factor1d_old.span());
        tc::get_1d_netcdf_int(lnd_parm_file, "m_phase", m_phase.span());
        tc::get_1d_netcdf_int(lnd_parm_file, "o_phase", o_phase.span());
        // With a parameter file present "factor.nc" is required too, because factor1d alone cannot
        // restore the cells outside the station segments.
        require_grid(tc::get2d_real("factor", factor2d.span(), ixrt, jxrt, factor_file), "factor",
                     factor_file);
        require_finite(refkdt2d, "refkdt", lnd_parm_file, ix);
        for (auto [var, v] :
             {std::pair{"refkdt1d_low", &refkdt1d_low}, std::pair{"refkdt1d_high", &refkdt1d_high},
              std::pair{"refkdt1d", &refkdt1d}, std::pair{"refkdt1d_old", &refkdt1d_old},
              std::pair{"factor1d_low", &factor1d_low}, std::pair{"factor1d_high", &factor1d_high},
              std::pair{"factor1d", &factor1d}, std::pair{"factor1d_old", &factor1d_old}})
            require_finite(*v, var, lnd_parm_file);
        require_finite(factor2d, "factor", factor_file, ixrt);
    } else {
        msg_record("Warning: lndParameter.nc does not exist....... ");
        readpartbl();
        refkdt1d_low.fill(0.05f);
        refkdt1d_high.fill(3.0f);
        if (tc::file_exists(factor_file)) {
            require_grid(tc::get2d_real("factor", factor2d.span(), ixrt, jxrt, factor_file),
                         "factor", factor_file);
            require_finite(factor2d, "factor", factor_file, ixrt);
            // One cell stands for the whole grid: (2, 2), or index 1 in a direction that has a
            // single cell. The nodes therefore start alike even where the factor grid varies.
            factor1d.fill(factor2d(std::min(2, ixrt), std::min(2, jxrt)));
        } else {
            // The nodes take the factor of the file this run creates.
            factor2d.fill(kNewFactor);
            factor1d.fill(kNewFactor);
        }
        factor1d_low.fill(0.00001f);
        factor1d_high.fill(3.0f);
        // Both are at or below the limits tested in judge, so stations are compared by bias until
        // real phases are in the file.
        m_phase.fill(-999);
        o_phase.fill(-999);
        msg_record("refkdt1dLow, refkdt1dHigh = ", 0.05f, 3.0f);
        readchantbl();
    }
    read_mask("seg_masklnd2d", lndmask, ix, jx);
}

void readpartbl() {
    msg_record("read GENPARM.TBL for common par value. ");
    const std::string table = "GENPARM.TBL";
    if (!tc::file_exists(table)) {
        msg_record("Warning: GENPARM.TBL does not exist....... ");
        // A missing table is tolerated, and the search then starts at the upper bound. The node
        // array and the grid get the same value so that write_back changes only what a move has
        // changed.
        refkdt1d.fill(kRefkdtWithoutTable);
        refkdt2d.fill(kRefkdtWithoutTable);
        return;
    }
    std::ifstream in(table);
    if (!in)
        tc::fail("cannot open " + table);
    tavren::FreeFormatReader r(in, table);
    std::string word;
    float value = 0;
    try {
        // 23 words, one read per line (a line without a word does not count).
        for (int k = 0; k < 23; ++k)
            r.read(word);
        // The value follows the 23rd word. Earlier words are overwritten in the loop, so word now
        // holds the one that names the value in the messages below.
        r.read(value);
    } catch (const tavren::TextReadError &e) {
        tc::fail("read error in " + table + ": " + e.what());
    }
    // The start value of every refkdt.
    if (!std::isfinite(value))
        tc::fail("read error in " + table + ": the value after " + std::string(tavren::trim(word)) +
                 " is " + tc::not_finite_text(value) + ", not a finite number");
    msg_record("variable is :", std::string(tavren::trim(word)), " value is ", value);
    refkdt1d.fill(value);
    refkdt2d.fill(value);
}

void readchantbl() {
    const std::string table = "CHANPARM.TBL";
    std::ifstream in(table);
    if (!in)
        tc::fail("open error: cannot open " + table);
    tavren::FreeFormatReader r(in, table);
    try {
        // The first line is a heading. If nothing follows it, the channel arrays are left as they
        // are.
        r.skip_record();
        if (r.at_end())
            return;
        const std::string type = tavren::fit_text(r.read_line(), 11);
        int rows = 0, unused = 0;
        r.read(rows, unused);
        // Rows are looked up by stream order, so a table of another type is passed over without an
        // error. "StreamOrder" has exactly the 11 characters kept above.
        if (type != "StreamOrder")
            return;
        for (int row = 1; row <= rows; ++row) {
            int number = 0;
            float bw = 0, hlink = 0, ss = 0, mann = 0;
            // number and hlink are read only to get past them. The match below uses the position
            // of the row, so the third row serves order 3 whatever label it carries.
            r.read(number, bw, hlink, ss, mann);
            // The three values go into the runoff-parameter file.
            if (!std::isfinite(bw) || !std::isfinite(ss) || !std::isfinite(mann))
                tc::fail("read error in " + table + ": row " + std::to_string(row) +
                         " holds a value that is not a finite number");
            for (int j = 1; j <= nlinks; ++j) {
                if (order(j) == row) {
                    botwid(j) = bw;
                    chan_ss(j) = ss;
                    chmann(j) = mann;
                }
            }
        }
    } catch (const tavren::TextReadError &e) {
        tc::fail("read error in " + table + ": " + e.what());
    }
}

// Has to follow allocatearr. The _old values come from the parameter file, where output stored the
// bias and peak of the last run that moved a station.
void readbias() {
    if (tc::file_exists(bias_file)) {
        tc::get_1d_netcdf_real(bias_file, "bias0", bias0.span());
        tc::get_1d_netcdf_real(bias_file, "bias", bias.span());
        tc::get_1d_netcdf_real(bias_file, "v_model_max", v_model_max.span());
        tc::get_1d_netcdf_real(bias_file, "v_obs_max", v_obs_max.span());
        require_finite(bias0, "bias0", bias_file);
        require_finite(bias, "bias", bias_file);
        require_finite(v_model_max, "v_model_max", bias_file);
        require_finite(v_obs_max, "v_obs_max", bias_file);
        if (tc::file_exists(lnd_parm_file)) {
            tc::get_1d_netcdf_real(lnd_parm_file, "bias_old", bias_old.span());
            tc::get_1d_netcdf_real(lnd_parm_file, "v_model_max_old", v_model_max_old.span());
            require_finite(bias_old, "bias_old", lnd_parm_file);
            require_finite(v_model_max_old, "v_model_max_old", lnd_parm_file);
        } else {
            // With no earlier peak the change of the peak is 0, while the -9999 makes the change
            // of the bias large: a bias of 5 gives 10004, well above dbias0.
            v_model_max_old = v_model_max;
            bias_old.fill(-9999.0f);
        }
    } else {
        // No bias: no window bias and no change of the peak.
        bias_old.fill(-9999.0f);
        bias.fill(-999.0f);
        v_model_max.fill(-999.0f);
        v_obs_max.fill(-999.0f);
        bias0.fill(0.0f);
        v_model_max_old.fill(-999.0f);
    }
}

// Saves the start state as the base for the next run. Its last step is a normal stop, so callers
// must not count on getting control back.
void createparmnc() {
    // "factor.nc" (new or updated) is renamed over its target together with
    // the new parameter file.
    prepare_factor(!tc::file_exists(factor_file));

    tavren::NcOutputFile out(lnd_parm_file, tavren::NcFormat::Classic);
    tavren::NcFile &f = out.file();
    f.def_dim("ix", static_cast<std::size_t>(ix));
    f.def_dim("jx", static_cast<std::size_t>(jx));
    f.def_dim("nlinks", static_cast<std::size_t>(nlinks));
    const std::vector<std::string> land{"jx", "ix"}, node{"nlinks"};
    f.def_var("refkdt", NcType::Float, land);
    const std::vector<const char *> node_reals = {
        "refkdt1d_low",  "refkdt1d_high", "refkdt1d",     "refkdt1d_old",    "factor1d_low",
        "factor1d_high", "factor1d",      "factor1d_old", "v_model_max_old", "BOTWID",
        "CHAN_SS",       "CHMann",        "BOTWID_m",     "CHAN_SS_m",       "CHMann_m",
        "BOTWID_low",    "CHAN_SS_low",   "CHMann_low",   "BOTWID_high",     "CHAN_SS_high",
        "CHMann_high"};
    for (const char *v : node_reals)
        f.def_var(v, NcType::Float, node);
    f.def_var("m_phase", NcType::Int, node);
    f.def_var("o_phase", NcType::Int, node);
    f.def_var("bias_old", NcType::Float, node);
    f.def_var("magnitude_diff", NcType::Float, node);
    f.def_var("phase_diff", NcType::Float, node);
    f.enddef();
    f.put_var("refkdt", std::as_const(refkdt2d).span());
    f.put_var("refkdt1d_low", std::as_const(refkdt1d_low).span());
    f.put_var("refkdt1d_high", std::as_const(refkdt1d_high).span());
    f.put_var("refkdt1d", std::as_const(refkdt1d).span());
    // The start values serve as their own predecessors here, because the new file has no earlier
    // step to refer to.
    f.put_var("refkdt1d_old", std::as_const(refkdt1d).span());
    f.put_var("factor1d_low", std::as_const(factor1d_low).span());
    f.put_var("factor1d_high", std::as_const(factor1d_high).span());
    f.put_var("factor1d", std::as_const(factor1d).span());
    f.put_var("factor1d_old", std::as_const(factor1d).span());
    // Saved as the old peak, so that the next run measures how far the model has responded since
    // this one.
    f.put_var("v_model_max_old", std::as_const(v_model_max).span());
    // The three channel parameters are stored under four names each, all starting with the table
    // value: order 3 with a width of 5 gives 5 for BOTWID, BOTWID_m, BOTWID_low and BOTWID_high.
    for (const char *suffix : {"", "_m", "_low", "_high"}) {
        f.put_var(std::string("BOTWID") + suffix, std::as_const(botwid).span());
        f.put_var(std::string("CHAN_SS") + suffix, std::as_const(chan_ss).span());
        f.put_var(std::string("CHMann") + suffix, std::as_const(chmann).span());
    }
    const std::vector<int> missing(static_cast<std::size_t>(nlinks), -999);
    f.put_var("m_phase", missing);
    f.put_var("o_phase", missing);
    // With an old bias of 0 the next run sees its whole bias as change: a bias of 3 gives d = 3
    // and passes the threshold of 1.
    f.put_var("bias_old", std::vector<float>(static_cast<std::size_t>(nlinks), 0.0f));
    f.put_var("magnitude_diff", std::as_const(magnitude_diff).span());
    f.put_var("phase_diff", std::as_const(phase_diff).span());
    // Both new contents are complete in their temporaries before this first rename, so a failed
    // write above leaves the targets untouched.
    out.commit();
    pending.commit();
    tc::stop_normally("First time and create the new parm file. ");
}

void output() {
    if (!tc::file_exists(lnd_parm_file))
        createparmnc();
    // When no station moved, bias_old and the old peak stay unchanged as well. Changes therefore
    // add up since the last saved move: a bias going from 10 to 10.6 and then 11.2 is left alone
    // the first time and passes the threshold of 1 with d = 1.2 the second time.
    if (refkdtflag > 0) {
        msg_record("refkdtFlag > 0, update the parameters ..... ");
        pending.parm.emplace(lnd_parm_file);
        if (tc::file_exists(factor_file))
            prepare_factor(false);
        tavren::NcFile &f = pending.parm->file();
        f.require_shape("refkdt", {static_cast<std::size_t>(jx), static_cast<std::size_t>(ix)});
        f.put_var("refkdt", std::as_const(refkdt2d).span());
        write_nodes(f, "refkdt1d_low", refkdt1d_low);
        write_nodes(f, "factor1d_low", factor1d_low);
        write_nodes(f, "refkdt1d_high", refkdt1d_high);
        write_nodes(f, "refkdt1d", refkdt1d);
        write_nodes(f, "factor1d_high", factor1d_high);
        write_nodes(f, "factor1d", factor1d);
        // The current peak, like the current bias below, becomes the old one for the next run;
        // writing v_model_max_old itself would freeze the comparison at an earlier step.
        write_nodes(f, "v_model_max_old", v_model_max);
        write_nodes(f, "refkdt1d_old", refkdt1d_old);
        write_nodes(f, "factor1d_old", factor1d_old);
        write_nodes(f, "bias_old", bias);
        write_nodes(f, "magnitude_diff", magnitude_diff);
    }
    // Written even when the count is 0, since that is the value anaopt_flag acts on.
    pending.flag.emplace(flag_file);
    std::ofstream os(pending.flag->temporary(), std::ios::trunc);
    os << tc::free_line(refkdtflag);
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows
    // in the test below, before the flag file is put in place.
    os.close();
    if (!os)
        tc::fail("cannot write " + flag_file);
}

// Independent of refkdtflag: the grids are written even when no station moved, so the next run
// finds all four of the variables init asks for.
void output_rt() {
    tavren::NcFile *f = nullptr;
    if (!tc::file_exists(rt_file)) {
        pending.rt_new.emplace(rt_file, tavren::NcFormat::Classic);
        f = &pending.rt_new->file();
        f->def_dim("ixrt", static_cast<std::size_t>(ixrt));
        f->def_dim("jxrt", static_cast<std::size_t>(jxrt));
        for (const char *v :
             {"OVROUGHRTFAC", "OVROUGHRTFAC_old", "OVROUGHRTFAC_low", "OVROUGHRTFAC_high"})
            f->def_var(v, NcType::Float, {"jxrt", "ixrt"});
        f->enddef();
        // A file being created starts with the old roughness equal to the current one.
        ovroughrtfac_old = ovroughrtfac;
    } else {
        pending.rt.emplace(rt_file);
        f = &pending.rt->file();
    }
    write_grid(*f, "OVROUGHRTFAC", ovroughrtfac, ixrt, jxrt);
    write_grid(*f, "OVROUGHRTFAC_old", ovroughrtfac_old, ixrt, jxrt);
    write_grid(*f, "OVROUGHRTFAC_high", ovroughrtfac_high, ixrt, jxrt);
    write_grid(*f, "OVROUGHRTFAC_low", ovroughrtfac_low, ixrt, jxrt);
}

} // namespace module_parupdate_auto
