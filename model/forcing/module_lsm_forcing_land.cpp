// module_lsm_forcing: land static file, land-state and initial-state files,
// and the land-model output readers.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "model/forcing/lsm_forcing_common.hpp"
#include "model/forcing/module_lsm_forcing.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_lsm_forcing {

namespace {

namespace mpp = module_mpp_land;
namespace io = module_HYDRO_io;
using namespace detail;
using tavren::NcFile;

// Category codes of the three fixed rules: land use 28 is taken as 16, and
// land use 16 and soil 14 always go together.
constexpr int landuse_merged_into_ice = 28;
constexpr int landuse_ice = 16;
constexpr int soil_ice = 14;

// Both grids are changed in place and share one cell index, so soltyp must hold at least as many
// cells as vegtyp. The three passes must keep their order: a cell with land use 28 and soil 6
// becomes 16 in the first pass and then gets soil 14 in the second.
void category_rules(std::span<int> vegtyp, std::span<int> soltyp) {
    // This merge has to come before the soil pass, which tests for 16. Run later, it would leave a
    // cell with land use 16 beside its old soil code.
    for (int &v : vegtyp)
        if (v == landuse_merged_into_ice)
            v = landuse_ice;
    for (std::size_t c = 0; c < vegtyp.size(); ++c)
        if (vegtyp[c] == landuse_ice)
            soltyp[c] = soil_ice;
    // The reverse direction: soil 14 overrides whatever land use the cell had, so land use 7 with
    // soil 14 ends as 16 with 14. Cells set by the pass above already hold 16 and do not change
    // here.
    for (std::size_t c = 0; c < vegtyp.size(); ++c)
        if (soltyp[c] == soil_ice)
            vegtyp[c] = landuse_ice;
}

// Steps 1 to 6 of the static reader on an nx x ny grid.
void readland_whole(const std::string &file, int nx, int ny, int soil_cat, std::span<int> vegtyp,
                    std::span<int> soltyp, std::span<float> ter, std::span<float> xlat,
                    std::span<float> xlong, int solveg_initswc) {
    // An empty optional means the file did not open. f is dereferenced below without another test,
    // so the branch relies on hydro_stop not returning.
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        say_stdout("Problem opening geo_static file: '" + file + "'");
        hydro_stop("In readland_prenta() - Problem opening geo_static file");
    }
    // The latitude name decides all three names together. A file with XLAT must also hold XLONG
    // and HGT; one without it must hold XLAT_M, XLONG_M and HGT_M. A mixture is not looked for,
    // and its missing member stops the run in the reads below.
    const char *lat = "XLAT", *lon = "XLONG", *hgt = "HGT";
    if (!f->has_var("XLAT")) {
        if (!f->has_var("XLAT_M"))
            hydro_stop("In readland_prenta() - XLAT not found from zomstatic file");
        lat = "XLAT_M";
        lon = "XLONG_M";
        hgt = "HGT_M";
    }
    std::string units;
    // Nothing tests ierr after these reads, because they are made with the fatal flag set and a
    // failure stops the run instead of coming back as a status.
    int ierr = 0;
    io::get_2d_netcdf(lat, *f, xlat, units, nx, ny, true, ierr);
    io::get_2d_netcdf(lon, *f, xlong, units, nx, ny, true, ierr);
    io::get_2d_netcdf(hgt, *f, ter, units, nx, ny, true, ierr);
    const std::size_t n = cells(nx, ny);
    // Mode 0 takes land use from LU_INDEX and derives soil from the soil categories; mode 1 takes
    // both from VEGTYP and SOILTYP. With another value neither branch runs, and the rules at the
    // end work on what the caller passed in.
    if (solveg_initswc == 0) {
        // A category grid that cannot be read is 0, never what memory held.
        std::vector<int> work(n, 0);
        io::get2d_int("LU_INDEX", work, nx, ny, file);
        std::copy(work.begin(), work.end(), vegtyp.begin());
        // The soil category arrives as a float and is rounded to the nearest integer. A cast alone
        // would cut 13.9999 down to 13 and so miss the soil 14 rule.
        std::vector<float> dominant(n);
        io::get_soilcat_netcdf(*f, dominant, units, nx, ny, soil_cat);
        for (std::size_t c = 0; c < n; ++c)
            soltyp[c] = static_cast<int>(std::lround(dominant[c]));
    } else if (solveg_initswc == 1) {
        std::vector<int> wveg(n, 0), wsoil(n, 0);
        io::get2d_int("VEGTYP", wveg, nx, ny, file);
        io::get2d_int("SOILTYP", wsoil, nx, ny, file);
        // This mode stores the rows in reverse order, so row j of the result comes from row ny - j
        // + 1 of the file; columns keep their order. With nx = 4, ny = 3, i = 2 and j = 1, cell 1
        // is filled from cell 9. Both category grids must be turned the same way, or land use and
        // soil would belong to different cells.
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) {
                const std::size_t to = static_cast<std::size_t>(j - 1) * nx + (i - 1);
                const std::size_t from = static_cast<std::size_t>(ny - j) * nx + (i - 1);
                vegtyp[to] = wveg[from];
                soltyp[to] = wsoil[from];
            }
    }
    // Closing here, not in the destructor, lets a close failure be reported and stop the run
    // before the grids are used.
    try {
        f->close();
    } catch (const tavren::NcError &) {
        tavren::msg_line("MODULE_VIMOLSM_PRENTA_INPUT:  READLAND_PRENTA:  NF_CLOSE");
        hydro_stop("In readland_prenta() - NF_CLOSE problem");
    }
    // The rules run in every mode and after the row reversal, so the grids handed back agree on 16
    // and 14 whatever their source.
    category_rules(vegtyp, soltyp);
}

} // namespace

// The caller needs these four sizes before it can allocate the grids that the land readers fill.
// The outputs are set one by one, so they are complete only when the function returns.
void read_prenta_hdrinfo(std::string_view path, int &ix, int &jx, int &land_cat, int &soil_cat) {
    const std::string file = trimmed(path);
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        say_stdout("Problem opening geo_static file: '" + file + "'");
        hydro_stop("In read_prenta_hdrinfo() - Problem opening geo_static file");
    }
    // The two arrays are matched by position: the length of dims[d] goes to out[d]. A new
    // dimension needs an entry at the same place in both, and the loop bound must follow.
    const char *const dims[] = {"west_east", "south_north", "land_cat", "soil_cat"};
    int *const out[] = {&ix, &jx, &land_cat, &soil_cat};
    for (int d = 0; d < 4; ++d) {
        const std::string dim = dims[d];
        if (!f->has_dim(dim))
            hydro_stop("In read_prenta_hdrinfo() - nf_inq_dimid:  " + dim + " problem");
        const std::optional<std::size_t> len = f->inq_dimlen(dim);
        // A length above 2147483647 would not fit the int outputs, so it is treated like a length
        // that cannot be read instead of being narrowed.
        if (!len || *len > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            if (dim == "land_cat")
                tavren::msg_line("nf_inq_dimlen:  land_cat");
            hydro_stop("In read_prenta_hdrinfo() - nf_inq_dimlen:  " + dim + " problem");
        }
        *out[d] = static_cast<int>(*len);
    }
}

// The single-process form: ix and jx are the size of the whole file grid. The category grids are
// checked here because the reader copies into them and applies the rules by plain index.
void readland_prenta(std::string_view path, int ix, int jx, int /*land_cat*/, int soil_cat,
                     std::span<int> vegtyp, std::span<int> soltyp, std::span<float> ter,
                     std::span<float> xlat, std::span<float> xlong, int solveg_initswc) {
    const std::size_t n = cells(ix, jx);
    require_len("readland_prenta", "vegtyp", vegtyp.size(), n);
    require_len("readland_prenta", "soltyp", soltyp.size(), n);
    readland_whole(trimmed(path), ix, jx, soil_cat, vegtyp, soltyp, ter, xlat, xlong,
                   solveg_initswc);
}

// The I/O process reads the whole gnx x gny grid and each process receives its own ix x jx part.
// All processes must call this together. soil_cat is used by the read before it is broadcast, so
// it must already be set on the I/O process.
void mpp_readland_prenta(std::string_view path, int ix, int jx, int &land_cat, int &soil_cat,
                         std::span<int> vegtyp, std::span<int> soltyp, std::span<float> ter,
                         std::span<float> xlat, std::span<float> xlong, int gnx, int gny,
                         int solveg_initswc) {
    const std::size_t n = cells(ix, jx);
    require_len("mpp_readland_prenta", "vegtyp", vegtyp.size(), n);
    require_len("mpp_readland_prenta", "soltyp", soltyp.size(), n);
    // Other processes hold empty global grids, which they still pass to the gathers and scatters;
    // the global memory is spent on the I/O process alone.
    const std::size_t gn = on_io() ? cells(gnx, gny) : 0;
    std::vector<int> gveg(gn, 0), gsoil(gn, 0);
    std::vector<float> gter(gn), glat(gn), glon(gn);
    // The gathers must come before the read, since readland_whole applies the category rules to
    // gveg and gsoil. Without them the rules would work on zeros, and the scatter would overwrite
    // the caller's categories with 0.
    if (solveg_initswc != 0 && solveg_initswc != 1) {
        // The categories are not read: the rules apply to the caller's grids,
        // as in the single-process form. solveg_initswc is the same on every
        // process, so all take part in both gathers.
        mpp::write_io_int(vegtyp, gveg);
        mpp::write_io_int(soltyp, gsoil);
    }
    if (on_io())
        readland_whole(trimmed(path), gnx, gny, soil_cat, gveg, gsoil, gter, glat, glon,
                       solveg_initswc);
    // Every process reaches the broadcasts and scatters: a failure on the I/O
    // process has stopped the run.
    mpp::mpp_land_bcast_int1(land_cat);
    // From here on each process makes the same calls in the same order, which collective
    // operations need. Changing the order for some processes would mix up the grids or hang the
    // run.
    mpp::mpp_land_bcast_int1(soil_cat);
    // The rules were applied to the global grid already, so the scattered parts need no second
    // pass.
    mpp::decompose_data_int(gveg, vegtyp);
    mpp::decompose_data_int(gsoil, soltyp);
    mpp::decompose_data_real(gter, ter);
    mpp::decompose_data_real(glat, xlat);
    mpp::decompose_data_real(glon, xlong);
}

// An optional field: if the variable is absent or its read fails, array keeps the values the
// caller put there. Those must therefore be usable defaults. A variable with another number of
// values stops the run, because that points to a wrong grid.
void get2d_prenta_real(std::string_view name, const NcFile &ncid, std::span<float> array) {
    const std::string var = trimmed(name);
    if (!ncid.has_var(var))
        return;
    try {
        ncid.require_count(var, array.size());
    } catch (const tavren::NcError &e) {
        hydro_stop("get2d_prenta_real: " + std::string(e.what()));
    }
    // The read goes to a temporary so that one failing halfway cannot leave array partly
    // overwritten.
    std::vector<float> tmp(array.size());
    try {
        ncid.get_var(var, tmp);
    } catch (const tavren::NcError &) {
        return;
    }
    std::copy(tmp.begin(), tmp.end(), array.begin());
}

// The fields are read one by one and each is optional, so the caller should fill all arrays with
// defaults first. A file that cannot be opened still stops the run.
void get2d_prenta(std::string_view path, int ix, int jx, std::span<float> smc, std::span<float> stc,
                  std::span<float> sh2o, std::span<float> cmc, std::span<float> t1,
                  std::span<float> weasd, std::span<float> snodep) {
    const std::string file = trimmed(path);
    const std::size_t n = cells(ix, jx);
    for (const std::span<float> &a : {cmc, t1, weasd, snodep})
        require_len("get2d_prenta", "a field", a.size(), n);
    // The layers lie one after another, n cells each, and the loop below cuts eight of them out of
    // each array. Larger arrays are accepted, and their cells past 8 * n are not touched.
    for (const std::span<float> &a : {smc, stc, sh2o})
        if (a.size() < 8 * n)
            hydro_stop("get2d_prenta: a layered array holds " + std::to_string(a.size()) +
                       " elements, fewer than 8 layers of " + std::to_string(n));
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        tavren::msg_line("Error: failed to open file :" + file);
        hydro_stop("In get2d_prenta() - failed to open file");
    }
    const auto read = [&](const std::string &var, std::span<float> dest) {
        // Absent or unreadable: the destination keeps its values; a variable
        // of another size stops the run (get_2d_netcdf checks the shape).
        std::string units;
        // The status is dropped on purpose: with the fatal flag off, a missing variable is an
        // accepted case.
        int ierr = 0;
        io::get_2d_netcdf(var, *f, dest, units, ix, jx, false, ierr);
    };
    read("CMC", cmc);
    read("TSKIN", t1);
    read("SWE", weasd);
    read("SNODEP", snodep);
    const std::pair<const char *, std::span<float>> layered[] = {
        {"SOIL_T_", stc}, {"SOIL_M_", smc}, {"SOIL_W_", sh2o}};
    // Layer k covers cells (k - 1) * n to k * n - 1: with n = 100, SOIL_T_3 fills cells 200 to 299
    // of stc.
    for (const auto &[prefix, arr] : layered)
        for (int k = 1; k <= 8; ++k)
            read(prefix + std::to_string(k), arr.subspan(static_cast<std::size_t>(k - 1) * n, n));
}

namespace {

// The initial snow water equivalent and snow depth: the clip of
// readinit_prenta makes a value that is not a number, and a negative one
// (minus infinity too), 0, so this read takes them where every other read
// of a field stops. An infinite amount, which no clip turns into a number,
// still stops the run naming the cell. A variable that is absent, of
// another shape or unreadable goes to get_2d_netcdf, which reports it as it
// does for every other variable (a stop with `fatal`, else its status).
void read_initial_snow(const char *var, const NcFile &f, std::span<float> dest, int ix, int jx,
                       bool fatal, int &ierr) {
    // The raw values are held apart from dest until they pass the check, and the read flag tells
    // whether the fallback below has to take over.
    std::vector<float> v(dest.size());
    bool read = false;
    if (f.has_var(var)) {
        try {
            // The shape is rows first, then columns. A negative size is raised to 0 because its
            // conversion to size_t would give a huge length.
            f.require_shape(var, {static_cast<std::size_t>(std::max(jx, 0)),
                                  static_cast<std::size_t>(std::max(ix, 0))});
            f.get_var(var, v);
            read = true;
        } catch (const tavren::NcError &) {
            // Reported below, as for any other field.
        }
    }
    if (!read) {
        std::string units;
        io::get_2d_netcdf(var, f, dest, units, ix, jx, fatal, ierr);
        return;
    }
    // The clipped copy serves the check alone. NaN, -3 and minus infinity become 0 in it and pass,
    // while plus infinity remains and makes require_finite throw.
    std::vector<float> clipped(v);
    for (float &x : clipped)
        if (std::isnan(x) || x < 0.0f)
            x = 0.0f;
    try {
        f.require_finite(var, std::span<const float>(clipped));
    } catch (const tavren::NcError &e) {
        hydro_stop(std::string("In readinit_prenta() - ") + e.what());
    }
    // The values go out unclipped, so dest may still hold NaN or negatives. The caller has to clip
    // them once it has converted units and filled in the depth.
    std::copy(v.begin(), v.end(), dest.begin());
    ierr = 0;
}

} // namespace

// Fills four soil layers from the file; with nsoil above 4 the deeper layers of stc and smc keep
// the caller's values. The snow steps depend on their order: read, convert to metres, derive a
// missing depth, then clip.
void readinit_prenta(std::string_view path, int ix, int jx, int nsoil, std::span<float> smc,
                     std::span<float> stc, std::span<float> sh2o, std::span<float> cmc,
                     std::span<float> t1, std::span<float> weasd, std::span<float> snodep) {
    const std::string file = trimmed(path);
    if (nsoil < 4)
        hydro_stop("In readinit_prenta() - nsoil = " + std::to_string(nsoil) +
                   ": the initial state has 4 soil layers");
    const std::size_t n = cells(ix, jx);
    for (const std::span<float> &a : {cmc, t1, weasd, snodep})
        require_len("readinit_prenta", "a field", a.size(), n);
    for (const std::span<float> &a : {smc, stc, sh2o})
        require_len("readinit_prenta", "a layered array", a.size(),
                    n * static_cast<std::size_t>(nsoil));
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        say_stdout("READINIT Problem opening netcdf file: '" + file + "'");
        hydro_stop("In readinit_prenta()- Problem opening netcdf file");
    }
    std::string units;
    int ierr = 0;
    io::get_2d_netcdf("CANWAT", *f, cmc, units, ix, jx, true, ierr);
    io::get_2d_netcdf("SKINTEMP", *f, t1, units, ix, jx, true, ierr);
    read_initial_snow("WEASD", *f, weasd, ix, jx, true, ierr);
    const std::string wunits = trimmed(f->get_att_text("WEASD", "units").value_or(""));
    // The snow water is kept in metres, so 25 mm becomes 0.025. Units other than mm and m stop the
    // run, since a wrong guess would be off by a factor of 1000.
    if (wunits == "mm") {
        for (float &x : weasd)
            x *= 0.001f;
    } else if (wunits != "m") {
        tavren::msg_line("units = \"" + wunits + "\"");
        hydro_stop("In readinit_prenta() - Unrecognized units on WEASD");
    }
    // The depth has its own status because the soil reads below write to ierr and would overwrite
    // the result before it is tested.
    int snodep_status = 0;
    read_initial_snow("SNODEP", *f, snodep, ix, jx, false, snodep_status);
    for (int k = 1; k <= 4; ++k) {
        const std::size_t off = static_cast<std::size_t>(k - 1) * n;
        io::get_2d_netcdf("STEMP_" + std::to_string(k), *f, stc.subspan(off, n), units, ix, jx,
                          true, ierr);
        io::get_2d_netcdf("SMOIS_" + std::to_string(k), *f, smc.subspan(off, n), units, ix, jx,
                          true, ierr);
    }
    // If the depth could not be read, it is taken as ten times the snow water, which must be in
    // metres by now: 0.025 m gives 0.25 m.
    if (snodep_status != 0)
        for (std::size_t c = 0; c < n; ++c)
            snodep[c] = 10.0f * weasd[c];
    // The clip comes last so that it also covers a depth derived from a NaN or negative snow
    // water.
    const auto clip = [](float x) { return std::isnan(x) ? 0.0f : std::max(0.0f, x); };
    for (std::size_t c = 0; c < n; ++c) {
        weasd[c] = clip(weasd[c]);
        snodep[c] = clip(snodep[c]);
    }
    // All nsoil layers are copied, so sh2o starts equal to smc, also in layers the file did not
    // supply.
    std::copy(smc.begin(), smc.end(), sh2o.begin());
}

// Gathers the field once and scatters it twice per layer, so all processes must call this with the
// same nsoil. A negative nsoil is counted as 0 in the length checks, and the loop then does
// nothing.
void mpp_deepgw_prenta(int ix, int jx, std::span<const float> field, int gnx, int gny, int nsoil,
                       std::span<float> out1, std::span<float> out2) {
    const std::size_t n = cells(ix, jx);
    require_len("mpp_deepgw_prenta", "the field", field.size(), n);
    require_len("mpp_deepgw_prenta", "the first output", out1.size(),
                n * static_cast<std::size_t>(std::max(nsoil, 0)));
    require_len("mpp_deepgw_prenta", "the second output", out2.size(),
                n * static_cast<std::size_t>(std::max(nsoil, 0)));
    std::vector<float> g(on_io() ? cells(gnx, gny) : 0);
    mpp::write_io_real(field, g);
    // Both outputs hold the whole field in every layer: one global layer
    // serves every scatter. nsoil is the same on every process.
    for (int k = 1; k <= nsoil; ++k) {
        const std::size_t off = static_cast<std::size_t>(k - 1) * n;
        mpp::decompose_data_real(g, out1.subspan(off, n));
        mpp::decompose_data_real(g, out2.subspan(off, n));
    }
}

// ---------------------------------------------------------------------------
// Land-model output

namespace {

// YYYYMMDDHH[mm] of a 19-character date.
std::string ldasout_name(std::string_view indir, std::string_view date, std::string_view hgrid,
                         bool minutes) {
    // Fixing the length at 19 first keeps the substr positions inside the string. The date
    // 2012-06-01_13:45:00 gives 2012060113, or 201206011345 with minutes.
    const std::string d = tavren::fit_text(date, 19);
    std::string stamp = d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2);
    if (minutes)
        stamp += d.substr(14, 2);
    return trimmed(tavren::fit_text(
        trimmed(indir) + "/" + stamp + ".LDASOUT_DOMAIN" + std::string(hgrid), filename_len));
}

// The existing file of a date (hourly name, else the minute name), decided on
// the calling process, or on the I/O process and broadcast when collective;
// empty when neither exists.
std::string find_ldasout(std::string_view indir, std::string_view date, std::string_view hgrid,
                         bool collective) {
    // The hourly name is tried first and wins when both files exist.
    std::string name = ldasout_name(indir, date, hgrid, false);
    int which = 0; // 0 none, 1 hourly, 2 minutes
    if (!collective || on_io()) {
        // A name the system cannot look up (too long, a directory that
        // cannot be searched) counts as no file, not as an exception.
        std::error_code ec;
        if (std::filesystem::exists(name, ec))
            which = 1;
        else if (std::filesystem::exists(ldasout_name(indir, date, hgrid, true), ec))
            which = 2;
    }
    // One integer is enough to share the decision: each process rebuilds the same name from the
    // same arguments. It also makes all processes take the same branch when no file is found.
    if (collective)
        mpp::mpp_land_bcast_int1(which);
    if (which == 0)
        return {};
    return which == 1 ? name : ldasout_name(indir, date, hgrid, true);
}

void read_runoff(const std::string &file, int nx, int ny, std::span<float> sfc,
                 std::span<float> ugd) {
    // Both runoff fields are required, so a file lacking either one stops the run.
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f)
        hydro_stop("LDASOUT input Error: cannot open \"" + file + "\"");
    std::string units;
    int ierr = 0;
    io::get_2d_netcdf("SFCRNOFF", *f, sfc, units, nx, ny, true, ierr);
    io::get_2d_netcdf("UGDRNOFF", *f, ugd, units, nx, ny, true, ierr);
}

// Runoff over one step is the difference of two files, one at olddate and one dt later. The output
// arrays hold the first file's values until the last loop, so they are not results before then.
// Both files are looked up before either is read.
void ldasout(std::string_view olddate, std::string_view hgrid, std::string_view indir, float dt,
             int ix, int jx, std::span<float> sfcrnoff, std::span<float> ugdrnoff,
             bool collective) {
    const std::size_t n = cells(ix, jx);
    require_len("read_ldasout", "sfcrnoff", sfcrnoff.size(), n);
    require_len("read_ldasout", "ugdrnoff", ugdrnoff.size(), n);
    const std::string first = find_ldasout(indir, olddate, hgrid, collective);
    if (first.empty()) {
        tavren::msg_line("Error: input file does not exist. Check " + trimmed(olddate));
        hydro_stop("LDASOUT input Error");
    }
    std::string outdate(19, ' ');
    // dt is rounded to a whole number before it is added to the date. outdate is created with 19
    // blanks to give the new date a full-length string to go into.
    geth_newdate(outdate, olddate, nint(dt));
    const std::string second = find_ldasout(indir, outdate, hgrid, collective);
    if (second.empty()) {
        tavren::msg_line("FATAL ERROR: input file does not exist. Check " + outdate);
        hydro_stop("LDASOUT input Error");
    }
    std::vector<float> wsfc(n), wugd(n);
    if (!collective) {
        read_runoff(first, ix, jx, sfcrnoff, ugdrnoff);
        read_runoff(second, ix, jx, wsfc, wugd);
    } else {
        // One pair of global buffers serves both files, so the first file must be scattered before
        // the second is read over it. The buffers are empty on the other processes.
        std::vector<float> gs(on_io() ? global_cells() : 0), gu(gs.size());
        const std::span<float> dest[2][2] = {{sfcrnoff, ugdrnoff}, {wsfc, wugd}};
        const std::string *files[2] = {&first, &second};
        for (int m = 0; m < 2; ++m) {
            if (on_io())
                read_runoff(*files[m], mpp::global_nx, mpp::global_ny, gs, gu);
            // A failed read has stopped the run; every process is here.
            mpp::decompose_data_real(gs, dest[m][0]);
            mpp::decompose_data_real(gu, dest[m][1]);
        }
    }
    // Later minus earlier, cell by cell: 2.0 in the first file and 3.5 in the second give 1.5 for
    // the step.
    for (std::size_t c = 0; c < n; ++c) {
        sfcrnoff[c] = wsfc[c] - sfcrnoff[c];
        ugdrnoff[c] = wugd[c] - ugdrnoff[c];
    }
}

} // namespace

// The collective form: all processes must call it together, with ix and jx the size of the local
// part.
void read_ldasout(std::string_view olddate, std::string_view hgrid, std::string_view indir,
                  float dt, int ix, int jx, std::span<float> sfcrnoff, std::span<float> ugdrnoff) {
    ldasout(olddate, hgrid, indir, dt, ix, jx, sfcrnoff, ugdrnoff, true);
}

// Uses no communication, so one process may call it alone. Here ix and jx must be the size of the
// whole grid in the file.
void read_ldasout_seq(std::string_view olddate, std::string_view hgrid, std::string_view indir,
                      float dt, int ix, int jx, std::span<float> sfcrnoff,
                      std::span<float> ugdrnoff) {
    ldasout(olddate, hgrid, indir, dt, ix, jx, sfcrnoff, ugdrnoff, false);
}

} // namespace module_lsm_forcing

// Callable without the namespace; it keeps the rule of the collective form that all processes call
// it together.
void read_forc_ldasout(std::string_view olddate, std::string_view hgrid, std::string_view indir,
                       float dt, int ix, int jx, std::span<float> sfcrnoff,
                       std::span<float> ugdrnoff) {
    module_lsm_forcing::read_ldasout(olddate, hgrid, indir, dt, ix, jx, sfcrnoff, ugdrnoff);
}

// The counterpart for a single process, working on the whole grid.
void read_forc_ldasout_seq(std::string_view olddate, std::string_view hgrid, std::string_view indir,
                           float dt, int ix, int jx, std::span<float> sfcrnoff,
                           std::span<float> ugdrnoff) {
    module_lsm_forcing::read_ldasout_seq(olddate, hgrid, indir, dt, ix, jx, sfcrnoff, ugdrnoff);
}
