// module_lsm_forcing: the further forcing layouts (atmospheric model output,
// seven-field file, precipitation text, many-step precipitation, precipitation
// analysis) and the slab getter of the host-model outputs. Calling process
// only, whole grids.
#include <netcdf.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

#include "model/forcing/lsm_forcing_common.hpp"
#include "model/forcing/module_lsm_forcing.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace module_lsm_forcing {

namespace {

namespace io = module_HYDRO_io;
using namespace detail;
using tavren::NcFile;

// The many-step precipitation, kept for the run: (step, column, row), step
// fastest. Empty (all zero) until its first fill.
std::vector<float> nampcp_buf;

// The readers call this before opening their file, so the lengths are checked before any output is
// written.
void require_fields(std::string_view who, std::size_t n,
                    std::initializer_list<std::span<float>> fields) {
    for (const std::span<float> &a : fields)
        require_len(who, "a field", a.size(), n);
}

} // namespace

// Swapping with an empty vector gives the memory back, which clear() need not do; a filled buffer
// holds 496 x 449 x 499 floats, about 445 MB. After this, readforc_nampcp returns zeros for later
// steps until step 1 is read again.
void clear_nampcp_buffer() {
    std::vector<float>().swap(nampcp_buf);
}

// Reads time step it of one variable. The fatal flag decides about an absent variable alone: a
// status from read_slab goes back in ierr with either setting.
void get_2d_netcdf_ruc(std::string_view name, const NcFile &ncid, std::span<float> grid, int ix,
                       int jx, int it, bool fatal, int &ierr) {
    const std::string var = trimmed(name);
    if (!ncid.has_var(var)) {
        ierr = NC_ENOTVAR;
        if (!fatal)
            return;
        tavren::msg_line("MODULE_VIMOLSM_PRENTA_INPUT: get_2d_netcdf_ruc:nf_inq_varid " + var);
        hydro_stop("In get_2d_netcdf_ruc() - nf_inq_varid problem");
    }
    ierr = read_slab(ncid, var, grid, ix, jx, it, "get_2d_netcdf_ruc");
}

void readforc_ruc(std::string_view path, int ix, int jx, std::span<float> t2, std::span<float> q2,
                  std::span<float> u, std::span<float> v, std::span<float> pres,
                  std::span<float> lwdown, std::span<float> swdown, std::span<float> prcp) {
    const std::string file = trimmed(path);
    const std::size_t n = cells(ix, jx);
    require_fields("readforc_ruc", n, {t2, q2, u, v, pres, lwdown, swdown, prcp});
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        say_stdout("READFORC_RUC Problem opening netcdf file: '" + file + "'");
        hydro_stop("In READFORC_RUC() - Problem opening netcdf file");
    }
    // Both totals start at 0: a slab that cannot be read adds nothing.
    std::vector<float> rainc(n, 0.0f);
    // prcp serves as the destination of RAINNC and as the final sum, so it must be cleared before
    // the reads and added to after them.
    std::fill(prcp.begin(), prcp.end(), 0.0f);
    // Names and destinations are matched by position. RAINC goes to a local array because the
    // caller receives just the total.
    const char *const names[] = {"T2",  "Q2",     "U10",   "V10",   "PSFC",
                                 "GLW", "SWDOWN", "RAINC", "RAINNC"};
    const std::span<float> out[] = {t2, q2, u, v, pres, lwdown, swdown, rainc, prcp};
    int ierr = 0;
    for (int m = 0; m < 9; ++m)
        get_2d_netcdf_ruc(names[m], *f, out[m], ix, jx, 1, true, ierr);
    // The total is the sum of both parts: RAINNC 1.5 and RAINC 2.0 give 3.5.
    for (std::size_t c = 0; c < n; ++c)
        prcp[c] += rainc[c];
}

void readforc_cows(std::string_view path, int ix, int jx, std::span<float> t2, std::span<float> q2,
                   std::span<float> wspd, std::span<float> pres, std::span<float> lwdown,
                   std::span<float> swdown, std::span<float> prcp, int it) {
    const std::string file = trimmed(path);
    require_fields("readforc_cows", cells(ix, jx), {t2, q2, wspd, pres, lwdown, swdown, prcp});
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        say_stdout("READFORC_COWS Problem opening netcdf file: '" + file + "'");
        hydro_stop("In READFORC_COWS() - Problem opening netcdf file");
    }
    // Matched by position with the destinations below, so an entry added to one list needs its
    // partner in the other and a higher loop bound.
    const char *const names[] = {"TA2", "QV2", "WSPD10", "PRES", "GLW", "RSD", "RAIN"};
    const std::span<float> out[] = {t2, q2, wspd, pres, lwdown, swdown, prcp};
    for (int m = 0; m < 7; ++m) {
        // The status is not looked at, since the reads are made with the fatal flag set.
        int ierr = 0;
        io::get_2d_netcdf_cows(names[m], *f, out[m], ix, jx, it, true, ierr);
    }
}

void readforc_dmip(std::string_view path, int ix, int jx, std::span<float> prcp) {
    const std::string file = trimmed(path);
    require_len("readforc_dmip", "prcp", prcp.size(), cells(ix, jx));
    std::ifstream in(file);
    if (!in)
        hydro_stop("In readforc_dmip() - cannot open the precipitation text \"" + file + "\"");
    // prcp is filled after the whole grid has been read, so a text that ends early does not leave
    // it half new.
    std::vector<float> grid(prcp.size());
    try {
        tavren::FreeFormatReader r(in, file);
        // The first six lines are a header and must be consumed, or their contents would be read
        // as precipitation.
        for (int h = 0; h < 6; ++h)
            r.read_line();
        // The text starts with the last grid row and ends with the first. With ix = 4 and jx = 3,
        // the first row read fills cells 8 to 11.
        for (int j = jx; j >= 1; --j) {
            std::span<float> row(grid.data() + static_cast<std::size_t>(j - 1) * ix,
                                 static_cast<std::size_t>(ix));
            r.read(row);
        }
    } catch (const tavren::TextReadError &e) {
        hydro_stop("In readforc_dmip() - error reading the precipitation text \"" + file +
                   "\": " + e.what());
    }
    std::copy(grid.begin(), grid.end(), prcp.begin());
}

void readforc_nampcp(std::string_view path, int ix, int jx, std::span<float> prcp, int it,
                     std::string_view varname) {
    const std::string file = trimmed(path), var = trimmed(varname);
    require_len("readforc_nampcp", "prcp", prcp.size(), cells(ix, jx));
    // The buffer has fixed dimensions, so a larger grid or a step out of range would index past
    // it. A smaller grid is allowed and takes the first ix columns and jx rows.
    if (ix > nampcp_cols || jx > nampcp_rows)
        hydro_stop("In READFORC_NAMPCP() - grid of " + std::to_string(ix) + " x " +
                   std::to_string(jx) + " cells is larger than 449 x 499");
    if (it < 1 || it > nampcp_steps)
        hydro_stop("In READFORC_NAMPCP() - step " + std::to_string(it) + " outside 1..496");
    // The file is opened at step 1 alone, and later steps are served from the buffer. A run must
    // therefore begin with step 1, and a new path passed at a later step has no effect until step
    // 1 comes round again.
    if (it == 1) {
        std::optional<NcFile> f = NcFile::try_open(file);
        if (!f) {
            say_stdout("READFORC_NAMPCP1 Problem opening netcdf file: '" + file + "'");
            hydro_stop("In READFORC_NAMPCP() - Problem opening netcdf file");
        }
        // The variable must be exactly the buffer: rows, columns, steps.
        const std::vector<std::size_t> shape{nampcp_rows, nampcp_cols, nampcp_steps};
        bool fits = f->has_var(var);
        if (fits) {
            const tavren::NcVarInfo info = f->inq_var(var);
            std::vector<std::size_t> lens;
            for (const tavren::NcDim &d : info.dims)
                lens.push_back(d.len);
            // Number, order and lengths of the dimensions must all agree. The same count of values
            // in another order would load without error but put them in the wrong cells.
            fits = lens == shape;
        }
        if (!fits)
            hydro_stop("In READFORC_NAMPCP() - variable \"" + var + "\" of \"" + file +
                       "\" is not a field of 499 x 449 x 496 values");
        // Allocated once and reused, so a later step 1 overwrites the values in place.
        if (nampcp_buf.empty())
            nampcp_buf.assign(static_cast<std::size_t>(nampcp_steps) * nampcp_cols * nampcp_rows,
                              0.0f);
        try {
            f->get_var(var, nampcp_buf);
        } catch (const tavren::NcError &e) {
            hydro_stop("In READFORC_NAMPCP() - " + std::string(e.what()));
        }
        try {
            f->close();
        } catch (const tavren::NcError &) {
            say_stdout("READFORC_NAMPCP2 Problem reading netcdf file: '" + file + "'");
            hydro_stop("In READFORC_NAMPCP() - Problem reading netcdf file");
        }
    }
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            // c follows the caller's ix columns, while the buffer index follows its full 449
            // columns with steps fastest. For i = 2, j = 1 and it = 3 the buffer index is (0 * 449
            // + 1) * 496 + 2 = 498.
            const std::size_t c = static_cast<std::size_t>(j - 1) * ix + (i - 1);
            prcp[c] = nampcp_buf.empty()
                          ? 0.0f
                          : nampcp_buf[(static_cast<std::size_t>(j - 1) * nampcp_cols + (i - 1)) *
                                           nampcp_steps +
                                       static_cast<std::size_t>(it - 1)];
        }
}

// Overlays the analysis on precipitation already in prcp, so the caller must fill prcp first.
void read_stage4(std::string_view path, int ix, int jx, std::span<float> prcp) {
    const std::string file = trimmed(path);
    require_len("read_stage4", "prcp", prcp.size(), cells(ix, jx));
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f)
        hydro_stop("In read_stage4() - failed to open stage4 file.");
    std::vector<float> work(prcp.size());
    std::string units;
    int ierr = 0;
    io::get_2d_netcdf("RAINRATE", *f, work, units, ix, jx, true, ierr);
    // A negative rate leaves the cell as it was, while zero counts as a value. With 1.2 in prcp, a
    // rate of -9 keeps 1.2 and a rate of 0 sets 0.
    for (std::size_t c = 0; c < work.size(); ++c)
        if (!(work[c] < 0.0f))
            prcp[c] = work[c];
}

} // namespace module_lsm_forcing
