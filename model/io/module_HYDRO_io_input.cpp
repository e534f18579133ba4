// module_HYDRO_io, input half: the readers of the static grids.
//
// The collective readers follow one pattern: the I/O process opens the file,
// reads the whole field into a buffer that lives for the call, and every
// process then takes part in the broadcast or scatter. Nothing between the
// read and the exchange depends on a value only the I/O process holds, except
// a fatal stop, which ends every process.
#include "model/io/module_HYDRO_io.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_reach.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace {

namespace mpp = module_mpp_land;
using tavren::NcError;
using tavren::NcFile;

// Length of the fixed text fields: file names, units.
constexpr std::size_t field_len = 256;
// Soil category that stands for bedrock-like ground; taken as category 1
// except under the two-dimensional groundwater model, which uses it.
constexpr int soil_cat_bedrock = 14;
constexpr int gw_two_dimensional = 3;

std::string trimmed(std::string_view s) {
    return std::string(tavren::trim_trailing(s));
}

std::string blank_field() {
    return std::string(field_len, ' ');
}

// One list-directed line on standard output.
void say(std::string_view text) {
    std::cout << ' ' << text << '\n' << std::flush;
}

// One formatted line on standard output.
void say_formatted(std::string_view text) {
    std::cout << text << '\n' << std::flush;
}

std::size_t cells(int nx, int ny) {
    return nx > 0 && ny > 0 ? static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) : 0;
}

bool on_io() {
    return mpp::my_id == mpp::io_id;
}

// The line the readers on an open file write before a stop: name = "var".
void name_line(std::string_view var) {
    tavren::msg_line("name = \"" + std::string(var) + "\"");
}

// A variable read whole must fill its destination exactly, and a grid must
// have its destination's rows and columns (a transposed variable of the right
// size would put every value in the wrong cell); anything else stops the run
// naming the file and the variable, whatever the reader's fatal flag.
void require_count(std::string_view who, const NcFile &f, const std::string &var,
                   std::size_t expected) {
    try {
        f.require_count(var, expected);
    } catch (const NcError &e) {
        hydro_stop(std::string(who) + ": " + e.what());
    }
}

void require_shape(std::string_view who, const NcFile &f, const std::string &var,
                   const std::vector<std::size_t> &lens) {
    try {
        f.require_shape(var, lens);
    } catch (const NcError &e) {
        hydro_stop(std::string(who) + ": " + e.what());
    }
}

std::size_t len_of(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// A whole grid of nx columns and ny rows, read into n values.
void require_grid(std::string_view who, const NcFile &f, const std::string &var, std::size_t n,
                  int nx, int ny) {
    require_count(who, f, var, n);
    require_shape(who, f, var, {len_of(ny), len_of(nx)});
}

// A destination passed by the caller must have the size it is said to have.
void require_len(std::string_view who, std::string_view what, std::size_t have,
                 std::size_t expected) {
    if (have != expected)
        hydro_stop(std::string(who) + ": " + std::string(what) + " holds " + std::to_string(have) +
                   " elements, not " + std::to_string(expected));
}

// A block argument must be this process's routing block (halo included).
void require_rt_block(std::string_view who, std::string_view what, std::size_t have, int nx,
                      int ny) {
    if (nx != mpp::local_rt_nx || ny != mpp::local_rt_ny)
        hydro_stop(std::string(who) + ": " + std::string(what) + " is given as " +
                   std::to_string(nx) + " x " + std::to_string(ny) + ", the routing block is " +
                   std::to_string(mpp::local_rt_nx) + " x " + std::to_string(mpp::local_rt_ny));
    require_len(who, what, have, cells(nx, ny));
}

void require_land_block(std::string_view who, std::string_view what, std::size_t have) {
    require_len(who, what, have, cells(mpp::local_nx, mpp::local_ny));
}

// Length of a dimension of the land-grid static file; stops with the given
// messages when it is missing or unreadable.
int dim_length(const NcFile &f, std::string_view dim, const std::string &no_id,
               const std::string &no_len) {
    if (!f.has_dim(dim))
        hydro_stop(no_id);
    const std::optional<std::size_t> n = f.inq_dimlen(dim);
    if (!n || *n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        hydro_stop(no_len);
    return static_cast<int>(*n);
}

// Reads var whole, of dimension lengths lens (file order), for the reader
// `who` on an open file; a missing variable or a failed read writes the name
// line and stops.
void read_open_var(std::string_view who, const NcFile &f, const std::string &var,
                   std::span<float> buf, const std::vector<std::size_t> &lens) {
    const std::string in = "In " + std::string(who) + "() - ";
    if (!f.has_var(var)) {
        name_line(var);
        hydro_stop(in + "nf_inq_varid problem: " + var + " of " + f.path());
    }
    require_shape(who, f, var, lens);
    require_count(who, f, var, buf.size());
    try {
        f.get_var(var, buf);
    } catch (const NcError &) {
        name_line(var);
        hydro_stop(in + "nf_get_var_real problem: " + var + " of " + f.path());
    }
}

// Dominant category of each of ncell cells over n layers (layer slowest):
// the first category of the largest fraction, 1 when none is larger than
// another. With negative_missing, a cell with a negative fraction gets -9999.
void dominant_category(std::span<const float> frac, std::size_t ncell, int n, std::span<float> out,
                       bool negative_missing) {
    for (std::size_t c = 0; c < ncell; ++c) {
        int best = 1;
        float top = -std::numeric_limits<float>::infinity();
        bool negative = false;
        for (int k = 1; k <= n; ++k) {
            const float v = frac[static_cast<std::size_t>(k - 1) * ncell + c];
            if (v > top) {
                best = k;
                top = v;
            }
            negative = negative || v < 0.0f;
        }
        out[c] = negative_missing && negative ? static_cast<float>(missing_int)
                                              : static_cast<float>(best);
    }
}

// Shared steps of the green-fraction and albedo readers.
void monthly_value(std::string_view who, const NcFile &f, const std::string &var,
                   std::span<float> array, std::string &units, int idim, int jdim, int nmonths,
                   int month, int day, bool percent) {
    const std::size_t ncell = cells(idim, jdim);
    require_len(who, "the destination", array.size(), ncell);
    if (nmonths != 12 || month < 1 || month > 12)
        hydro_stop("In " + std::string(who) + "() - month " + std::to_string(month) + " of " +
                   std::to_string(nmonths) + " monthly layers");
    std::vector<float> layers(ncell * 12);
    read_open_var(who, f, var, layers, {12, len_of(jdim), len_of(idim)});
    static constexpr int days_in[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const float w =
        std::min(1.0f, static_cast<float>(day) / static_cast<float>(days_in[month - 1]));
    const std::size_t cur = static_cast<std::size_t>(month - 1) * ncell;
    const std::size_t next = static_cast<std::size_t>(month == 12 ? 0 : month) * ncell;
    for (std::size_t c = 0; c < ncell; ++c) {
        float a = layers[cur + c], b = layers[next + c];
        if (percent) {
            a /= 100.0f;
            b /= 100.0f;
        }
        array[c] = a + (b - a) * w;
    }
    units = tavren::fit_text("fraction", field_len);
}

// The dominant-category readers of the land-grid static file: the I/O process
// computes the whole grid, every process takes its block.
struct CategoryFile {
    const char *who;
    const char *dim;
    std::string open_failed, no_id, no_len;
    bool land_use;
};

void category_block(const CategoryFile &c, std::span<int> out, const std::string &file) {
    require_land_block(c.who, "the category block", out.size());
    std::vector<float> g;
    std::optional<NcFile> f;
    if (on_io()) {
        const std::string name = trimmed(file);
        f = NcFile::try_open(name);
        if (!f) {
            say_formatted("Problem opening geo_static file: '" + name + "'");
            hydro_stop(c.open_failed + ": '" + name + "'");
        }
        const int n = dim_length(*f, c.dim, c.no_id, c.no_len);
        g.resize(cells(mpp::global_nx, mpp::global_ny));
        std::string units;
        if (c.land_use)
            get_landuse_netcdf(*f, g, units, mpp::global_nx, mpp::global_ny, n);
        else
            get_soilcat_netcdf(*f, g, units, mpp::global_nx, mpp::global_ny, n);
    }
    // Every process reaches the scatter; a stop above ends all of them.
    std::vector<float> block(out.size());
    mpp::decompose_data_real(g, block);
    if (f) {
        try {
            f->close();
        } catch (const NcError &) {
            // The categories are read; a failed close loses nothing.
        }
    }
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<int>(std::lround(block[k]));
}

// The reach count of a reach table (netCDF: length of "linkDim"; text: its
// records after the header line, as the reach table reader reads them).
int reach_count(const std::string &route_link_f) {
    if (netcdf_file_name(route_link_f))
        return get_netcdf_dim(route_link_f, "linkDim", "READ_ROUTEDIM", true);
    const std::string name = trimmed(tavren::fit_text(route_link_f, field_len));
    std::ifstream in(name);
    if (!in) {
        say("Problem opening file: " + name);
        hydro_stop("READ_ROUTEDIM: get_nlinksl: Problem opening file: '" + name + "'");
    }
    // Records, not lines: a record may run over several lines, and the
    // reader that later takes this many reaches reads them so.
    return text_reach_count(in, name);
}

} // namespace

// ---------------------------------------------------------------------------
// Conventions

std::optional<CellStep> downstream_step(int code) {
    switch (code) {
    case static_cast<int>(FlowDir::east):
        return CellStep{1, 0};
    case static_cast<int>(FlowDir::south_east):
        return CellStep{1, -1};
    case static_cast<int>(FlowDir::south):
        return CellStep{0, -1};
    case static_cast<int>(FlowDir::south_west):
        return CellStep{-1, -1};
    case static_cast<int>(FlowDir::west):
        return CellStep{-1, 0};
    case static_cast<int>(FlowDir::north_west):
        return CellStep{-1, 1};
    case static_cast<int>(FlowDir::north):
        return CellStep{0, 1};
    case static_cast<int>(FlowDir::north_east):
        return CellStep{1, 1};
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// One-dimensional getters

namespace {

template <class T>
void get_1d(const NcFile &f, std::string_view name, std::span<T> array, std::string_view caller,
            bool fatal, std::string_view kind) {
    const std::string who = trimmed(caller), var = trimmed(name);
    const std::string getter = "get_1d_netcdf_" + std::string(kind);
    const bool text = kind == "text";
    const bool found = f.has_var(var);
    if (!found) {
        if (text) {
            say(who + ": get_1d_netcdf_text: variable: " + var);
            if (fatal)
                hydro_stop("get_1d_netcdf_text: " + var + " is missing from " + f.path());
        } else if (fatal) {
            say(who + ": get_1d_netcdf_real: variable: " + var);
            hydro_stop("get_1d_netcdf: " + var + " is missing from " + f.path());
        }
    } else {
        require_count(getter, f, var, array.size());
        bool read = false;
        try {
            f.get_var(var, array);
            read = true;
        } catch (const NcError &) {
        }
        if (read) {
            // A table column of NaN or infinity would route on garbage.
            if constexpr (std::is_same_v<T, float>) {
                try {
                    f.require_finite(var, std::span<const float>(array));
                } catch (const NcError &e) {
                    hydro_stop(who + ": " + getter + ": " + e.what());
                }
            }
            return;
        }
    }
    say(who + ": " + getter + ": values: " + var);
    if (fatal)
        hydro_stop(getter + ": cannot read " + var + " of " + f.path());
}

} // namespace

void get_1d_netcdf_int(const NcFile &ncid, std::string_view name, std::span<int> array,
                       std::string_view caller, bool fatal) {
    get_1d<int>(ncid, name, array, caller, fatal, "int");
}

void get_1d_netcdf_real(const NcFile &ncid, std::string_view name, std::span<float> array,
                        std::string_view caller, bool fatal) {
    get_1d<float>(ncid, name, array, caller, fatal, "real");
}

void get_1d_netcdf_text(const NcFile &ncid, std::string_view name, std::span<char> array,
                        std::string_view caller, bool fatal) {
    get_1d<char>(ncid, name, array, caller, fatal, "text");
}

// ---------------------------------------------------------------------------
// Land-grid static file

void get_file_dimension(const std::string &file, int &ix, int &jx) {
    if (on_io()) {
        const std::string name = trimmed(file);
        std::optional<NcFile> f = NcFile::try_open(name);
        if (!f) {
            say_formatted("Problem opening geo_static file: '" + name + "'");
            hydro_stop("In get_file_dimension() - Problem opening geo_static file: '" + name + "'");
        }
        ix = dim_length(*f, "west_east",
                        "In get_file_dimension() - nf_inq_dimid:  west_east problem",
                        "In get_file_dimension() - nf_inq_dimlen:  west_east problem");
        jx = dim_length(*f, "south_north",
                        "In get_file_dimension() - nf_inq_dimid:  south_north problem.",
                        "In get_file_dimension() - nf_inq_dimlen:  south_north problem");
        try {
            f->close();
        } catch (const NcError &) {
            // Both lengths are read; a failed close loses nothing.
        }
    }
    // Every process reaches the broadcasts; a stop above ends all of them.
    mpp::mpp_land_bcast_int1(ix);
    mpp::mpp_land_bcast_int1(jx);
}

void get2d_lsm_real(std::string_view name, std::span<float> array, int /*ix*/, int /*jx*/,
                    const std::string &file) {
    require_land_block("get2d_lsm_real", name, array.size());
    std::vector<float> g;
    if (on_io()) {
        // Filled first, so that a variable found under neither name leaves
        // the same value as a file that cannot be opened.
        g.assign(cells(mpp::global_nx, mpp::global_ny), missing_real_file);
        get2d_real(name, g, mpp::global_nx, mpp::global_ny, file, false);
    }
    // Every process reaches the scatter: the read above never stops the run
    // except on a misshapen variable, and then every process ends.
    mpp::decompose_data_real(g, array);
    tavren::msg_line("finish reading variable from get2d_lsm_real " + std::string(name));
}

void get2d_lsm_vegtyp(std::span<int> vegtyp, int /*ix*/, int /*jx*/, const std::string &file) {
    static const CategoryFile c{"get2d_lsm_vegtyp",
                                "land_cat",
                                "In get2d_lsm_vegtyp() - Problem opening geo_static file",
                                "In get2d_lsm_vegtyp() - nf_inq_dimid:  land_cat problem",
                                "In get2d_lsm_vegtyp() - nf_inq_dimlen:  land_cat problem",
                                true};
    category_block(c, vegtyp, file);
}

void get2d_lsm_soltyp(std::span<int> soltyp, int /*ix*/, int /*jx*/, const std::string &file) {
    static const CategoryFile c{"get2d_lsm_soltyp",
                                "soil_cat",
                                "In get2d_lsm_soltyp() - problem to open geo_static file.",
                                "In get2d_lsm_soltyp() - nf_inq_dimid:  soil_cat problem",
                                "In get2d_lsm_soltyp() - nf_inq_dimlen:  soil_cat problem",
                                false};
    category_block(c, soltyp, file);
}

int get2d_real(std::string_view name, std::span<float> array, int nx, int ny,
               const std::string &file, bool fatal) {
    const std::string fname = trimmed(file), vname = trimmed(name);
    const auto fail = [&](const std::string &line) {
        tavren::msg_line(line);
        if (fatal)
            hydro_stop(line);
    };
    std::optional<NcFile> f = NcFile::try_open(fname);
    if (!f) {
        fail("get2d_real: failed to open the netcdf file: " + fname);
        std::fill_n(array.begin(), std::min(array.size(), cells(nx, ny)), missing_real_file);
        return -1;
    }
    std::string var = vname;
    if (!f->has_var(var))
        var = vname + "_M";
    if (!f->has_var(var)) {
        tavren::msg_line("get2d_real: failed to find the variables: " + vname + " in " + fname);
        return -1;
    }
    require_grid("get2d_real", *f, var, array.size(), nx, ny);
    try {
        f->get_var(var, array);
    } catch (const NcError &) {
        fail("get2d_real: failed to read the variable: " + vname + " in " + fname);
        return -1;
    }
    // A NaN or infinity in a real grid would spread through every flow it
    // reaches, whatever the reader's fatal flag.
    try {
        f->require_finite(var, std::span<const float>(array));
    } catch (const NcError &e) {
        hydro_stop(std::string("get2d_real: ") + e.what());
    }
    try {
        f->close();
    } catch (const NcError &) {
        fail("get2d_real: failed to close the file: " + fname);
    }
    return 0;
}

void get_landuse_netcdf(const NcFile &ncid, std::span<float> array, std::string &units, int idim,
                        int jdim, int nlcat) {
    const std::size_t ncell = cells(idim, jdim);
    require_len("get_landuse_netcdf", "the destination", array.size(), ncell);
    std::vector<float> frac(ncell * static_cast<std::size_t>(std::max(nlcat, 0)));
    read_open_var("get_landuse_netcdf", ncid, "LANDUSEF", frac,
                  {len_of(nlcat), len_of(jdim), len_of(idim)});
    dominant_category(frac, ncell, nlcat, array, true);
    units = blank_field();
}

void get_soilcat_netcdf(const NcFile &ncid, std::span<float> array, std::string &units, int idim,
                        int jdim, int nsoil) {
    const std::size_t ncell = cells(idim, jdim);
    require_len("get_soilcat_netcdf", "the destination", array.size(), ncell);
    std::vector<float> frac(ncell * static_cast<std::size_t>(std::max(nsoil, 0)));
    read_open_var("get_soilcat_netcdf", ncid, "SOILCTOP", frac,
                  {len_of(nsoil), len_of(jdim), len_of(idim)});
    dominant_category(frac, ncell, nsoil, array, false);
    if (module_namelist::nlst_rt(1).GWBASESWCRT != gw_two_dimensional)
        for (float &v : array)
            if (v == static_cast<float>(soil_cat_bedrock))
                v = 1.0f;
    units = blank_field();
}

void get_greenfrac_netcdf(const NcFile &ncid, std::span<float> array, std::string &units, int idim,
                          int jdim, int nmonths, int month, int day) {
    monthly_value("get_greenfrac_netcdf", ncid, "GREENFRAC", array, units, idim, jdim, nmonths,
                  month, day, false);
}

void get_albedo12m_netcdf(const NcFile &ncid, std::span<float> array, std::string &units, int idim,
                          int jdim, int nmonths, int month, int day) {
    monthly_value("get_albedo12m_netcdf", ncid, "ALBEDO12M", array, units, idim, jdim, nmonths,
                  month, day, true);
}

void get_2d_netcdf(std::string_view name, const NcFile &ncid, std::span<float> array,
                   std::string &units, int idim, int jdim, bool fatal, int &ierr) {
    const std::string var = trimmed(name);
    units = blank_field();
    require_len("get_2d_netcdf", "the destination", array.size(), cells(idim, jdim));
    ierr = NC_NOERR;
    if (!ncid.has_var(var)) {
        if (fatal) {
            name_line(var);
            hydro_stop("In get_2d_netcdf() - nf_inq_varid problem: " + var + " of " + ncid.path());
        }
        ierr = NC_ENOTVAR;
        return;
    }
    require_shape("get_2d_netcdf", ncid, var, {len_of(jdim), len_of(idim)});
    try {
        ncid.get_var(var, array);
    } catch (const NcError &e) {
        if (fatal) {
            name_line(var);
            hydro_stop("In get_2d_netcdf() - nf_get_var_real problem: " + var + " of " +
                       ncid.path());
        }
        ierr = e.status();
        return;
    }
    try {
        ncid.require_finite(var, std::span<const float>(array));
    } catch (const NcError &e) {
        hydro_stop(std::string("In get_2d_netcdf() - ") + e.what());
    }
}

void get_2d_netcdf_cows(std::string_view name, const NcFile &ncid, std::span<float> array, int idim,
                        int jdim, int layer, bool fatal, int &ierr) {
    const std::string var = trimmed(name);
    require_len("get_2d_netcdf_cows", "the destination", array.size(), cells(idim, jdim));
    if (!ncid.has_var(var)) {
        if (fatal) {
            tavren::msg_line("MODULE_VIMOLSM_PRENTA_INPUT: get_2d_netcdf_cows:nf_inq_varid");
            hydro_stop("In get_2d_netcdf_cows() - nf_inq_varid problem");
        }
        ierr = NC_ENOTVAR;
        return;
    }
    // The two fastest dimensions must be the grid's rows and columns: a slab
    // of a larger grid would be a corner of it.
    const tavren::NcVarInfo info = ncid.inq_var(var);
    const std::size_t r = info.dims.size();
    if (r < 2 || r > 4 || info.dims[r - 1].len != len_of(idim) ||
        info.dims[r - 2].len != len_of(jdim))
        hydro_stop("get_2d_netcdf_cows: variable \"" + var + "\" in \"" + ncid.path() +
                   "\" is not a grid of " + std::to_string(idim) + " x " + std::to_string(jdim) +
                   " cells (with up to two slower dimensions)");
    if (layer < 1) {
        ierr = NC_EINVALCOORDS;
        return;
    }
    // Model order (i, j, 1, layer) is file order (layer, 1, j, i); a variable
    // of lower rank uses the leading model entries (the last file entries).
    const std::vector<std::size_t> start4{static_cast<std::size_t>(layer - 1), 0, 0, 0};
    const std::vector<std::size_t> count4{1, 1, len_of(jdim), len_of(idim)};
    const auto skip = static_cast<std::ptrdiff_t>(4 - r);
    const std::vector<std::size_t> start(start4.begin() + skip, start4.end());
    const std::vector<std::size_t> count(count4.begin() + skip, count4.end());
    try {
        ncid.get_vara(var, start, count, array);
    } catch (const NcError &e) {
        // A slab that could not be read is reported, not passed off as read.
        ierr = e.status();
    }
}

// ---------------------------------------------------------------------------
// Routing-grid fields

void get2d_int(std::string_view name, std::span<int> array, int nx, int ny, const std::string &file,
               bool fatal) {
    const std::string fname = trimmed(file), vname = trimmed(name);
    const auto fail = [&](const std::string &line) {
        tavren::msg_line(line);
        if (fatal)
            hydro_stop(line);
    };
    std::optional<NcFile> f = NcFile::try_open(fname);
    if (!f) {
        fail("get2d_int: failed to open the netcdf file: " + fname);
        return;
    }
    if (!f->has_var(vname)) {
        fail("get2d_int: failed to find the variable: " + vname + " in " + fname);
        return;
    }
    require_grid("get2d_int", *f, vname, array.size(), nx, ny);
    try {
        f->get_var(vname, array);
    } catch (const NcError &e) {
        // A read that reports a failure (a value out of the integer range, as
        // a rule) has left some cells unread: the grid is not used, whatever
        // the fatal flag.
        const std::string line =
            "get2d_int: failed to read the variable: " + vname + " in " + fname;
        tavren::msg_line(line);
        tavren::msg_line(e.what());
        hydro_stop(line);
    }
    try {
        f->close();
    } catch (const NcError &) {
        fail("get2d_int: failed to close the file: " + fname);
    }
}

void readrt2d_int(std::string_view name, std::span<int> array, int nx, int ny,
                  const std::string &file, bool fatal) {
    require_len("readrt2d_int", name, array.size(), cells(nx, ny));
    // A grid that could not be read is all missing, never stale.
    std::fill(array.begin(), array.end(), missing_int);
    get2d_int(name, array, nx, ny, file, fatal);
    tavren::reverse_rows(array, len_of(nx));
}

void readrt2d_real(std::string_view name, std::span<float> array, int nx, int ny,
                   const std::string &file, bool fatal) {
    require_len("readrt2d_real", name, array.size(), cells(nx, ny));
    std::fill(array.begin(), array.end(), missing_real_var);
    get2d_real(name, array, nx, ny, file, fatal);
    tavren::reverse_rows(array, len_of(nx));
}

void nreadrt2d_int(std::string_view name, std::span<int> array, int nx, int ny,
                   const std::string &file, bool fatal) {
    require_rt_block("nreadrt2d_int", name, array.size(), nx, ny);
    std::vector<int> g(1, missing_int); // the scatter's placeholder off the I/O process
    if (on_io()) {
        g.assign(cells(mpp::global_rt_nx, mpp::global_rt_ny), missing_int);
        readrt2d_int(name, g, mpp::global_rt_nx, mpp::global_rt_ny, file, fatal);
    }
    // Every process reaches the scatter; a fatal read above ends all of them.
    mpp::decompose_rt_int(g, array, mpp::global_rt_nx, mpp::global_rt_ny, nx, ny);
}

void nreadrt2d_real(std::string_view name, std::span<float> array, int nx, int ny,
                    const std::string &file, bool fatal) {
    require_rt_block("nreadrt2d_real", name, array.size(), nx, ny);
    std::vector<float> g(1, missing_real_var);
    if (on_io()) {
        g.assign(cells(mpp::global_rt_nx, mpp::global_rt_ny), missing_real_var);
        readrt2d_real(name, g, mpp::global_rt_nx, mpp::global_rt_ny, file, fatal);
    }
    // Every process reaches the scatter; a fatal read above ends all of them.
    mpp::decompose_rt_real(g, array, mpp::global_rt_nx, mpp::global_rt_ny, nx, ny);
}

void read_routing_seq(int ixrt, int jxrt, std::span<float> TOPOGRAPHY, std::span<int> CHANNELGRID,
                      std::span<int> LINKID, std::span<float> LKSATFAC,
                      const std::string & /*route_topo_f*/, const std::string & /*route_chan_f*/,
                      const std::string &geo_finegrid_flnm, std::span<float> RETDEPRTFAC,
                      std::span<float> OVROUGHRTFAC, int channel_option, int udmp_opt) {
    const std::string &file = geo_finegrid_flnm;
    nreadrt2d_real("TOPOGRAPHY", TOPOGRAPHY, ixrt, jxrt, file);
    if (channel_option != 3 && udmp_opt != 1)
        nreadrt2d_int("LINKID", LINKID, ixrt, jxrt, file, true);
    nreadrt2d_int("CHANNELGRID", CHANNELGRID, ixrt, jxrt, file);

    nreadrt2d_real("LKSATFAC", LKSATFAC, ixrt, jxrt, file);
    for (float &v : LKSATFAC)
        if (v == missing_real_var)
            v = 1000.0f;

    nreadrt2d_real("RETDEPRTFAC", RETDEPRTFAC, ixrt, jxrt, file);
    tavren::msg_line("read RETDEPRTFAC");
    for (float &v : RETDEPRTFAC)
        if (v <= 0.0f)
            v = 1.0f;

    tavren::msg_line("read OVROUGHRTFAC");
    nreadrt2d_real("OVROUGHRTFAC", OVROUGHRTFAC, ixrt, jxrt, file);
    for (float &v : OVROUGHRTFAC)
        if (v <= 0.0f)
            v = 1.0f;
}

// ---------------------------------------------------------------------------
// Routing-grid file and channel-network dimensions

void read_routedim(int ixrt, int jxrt, const std::string & /*route_chan_f*/,
                   const std::string & /*route_link_f*/, const std::string & /*route_direction_f*/,
                   int &nlinks, std::span<int> node_grid, int channel_option,
                   const std::string &geo_finegrid_flnm, int &nlinksl, int udmp_opt, int &nlakes) {
    const int ix = ixrt, jy = jxrt;
    const std::size_t n = cells(ix, jy);
    require_len("read_routedim", "the node grid", node_grid.size(), n);
    nlinks = 0;
    nlinksl = 0;
    std::fill(node_grid.begin(), node_grid.end(), missing_int);
    if (channel_option == 4)
        return;

    const std::string &file = geo_finegrid_flnm;
    std::vector<int> channel(n), code(n), lake(n);
    readrt2d_int("CHANNELGRID", channel, ix, jy, file, false);
    if (channel_option != 3 && udmp_opt != 1) {
        // Reach networks need the link ids later; a file without them stops here.
        std::vector<int> link(n, missing_int);
        get2d_int("LINKID", link, ix, jy, file, true);
    }
    readrt2d_int("FLOWDIRECTION", code, ix, jy, file, false);
    readrt2d_int("LAKEGRID", lake, ix, jy, file, false);
    for (int &c : code)
        if (c == north_east_as_byte)
            c = static_cast<int>(FlowDir::north_east);

    const auto at = [ix](int i, int j) {
        return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ix) +
               static_cast<std::size_t>(i - 1);
    };
    for (std::size_t k = 0; k < n; ++k)
        if (channel[k] >= 0) {
            ++nlinks;
            if (udmp_opt == 1)
                node_grid[k] = 2;
        }
    if (udmp_opt == 1)
        return;

    // 1: drains into a channel cell of the grid; 2: an outlet; 0: no direction.
    const auto kind = [&](int i, int j) {
        const std::optional<CellStep> s = downstream_step(code[at(i, j)]);
        if (!s)
            return 0;
        const int di = i + s->di, dj = j + s->dj;
        const bool inside = di >= 1 && di <= ix && dj >= 1 && dj <= jy;
        return inside && channel[at(di, dj)] >= 0 ? 1 : 2;
    };
    int cnt = 0;
    for (int pass = 1; pass <= 2; ++pass)
        for (int j = 1; j <= jy; ++j)
            for (int i = 1; i <= ix; ++i)
                if (channel[at(i, j)] >= 0 && kind(i, j) == pass)
                    node_grid[at(i, j)] = ++cnt;

    if (cnt != nlinks) {
        tavren::msg_record("Apparent error in network topology", cnt, nlinks);
        tavren::msg_record("ixrt =", ix, "jxrt =", jy);
        // The first channel cell left without a number, for the user to mend.
        std::string first;
        for (int j = 1; j <= jy && first.empty(); ++j)
            for (int i = 1; i <= ix && first.empty(); ++i)
                if (channel[at(i, j)] >= 0 && node_grid[at(i, j)] == missing_int)
                    first = "; the first channel cell without a D8 flow direction: (" +
                            std::to_string(i) + ", " + std::to_string(j) +
                            "), FLOWDIRECTION = " + std::to_string(code[at(i, j)]);
        hydro_stop("READ_ROUTEDIM: CHANNELGRID and FLOWDIRECTION of " + trimmed(file) + " number " +
                   std::to_string(cnt) + " of its " + std::to_string(nlinks) + " channel cells" +
                   first);
    }
    nlakes = 0;
    for (int v : lake)
        nlakes = std::max(nlakes, v);
}

void get_nlinksl(int &nlinksl, int channel_option, const std::string &route_link_f) {
    if (channel_option == 3)
        return;
    nlinksl += reach_count(route_link_f);
}

void mpp_read_routedim(int did, int gnx, int gny, std::span<int> gch_node, int &gnlinks, int ixrt,
                       int jxrt, const std::string &route_chan_f, const std::string &route_link_f,
                       const std::string &route_direction_f, int &nlinks, std::span<int> ch_node,
                       int channel_option, const std::string &geo_finegrid_flnm, int &nlinksl,
                       int udmp_opt, int &nlakes) {
    require_rt_block("mpp_read_routedim", "gch_node", gch_node.size(), ixrt, jxrt);
    require_rt_block("mpp_read_routedim", "ch_node", ch_node.size(), ixrt, jxrt);
    if (gnx != mpp::global_rt_nx || gny != mpp::global_rt_ny)
        hydro_stop("mpp_read_routedim: the routing grid is given as " + std::to_string(gnx) +
                   " x " + std::to_string(gny) + ", the decomposition's is " +
                   std::to_string(mpp::global_rt_nx) + " x " + std::to_string(mpp::global_rt_ny));

    std::vector<int> g(1, missing_int); // the scatter's placeholder off the I/O process
    if (on_io()) {
        g.assign(cells(gnx, gny), missing_int);
        read_routedim(gnx, gny, route_chan_f, route_link_f, route_direction_f, gnlinks, g,
                      channel_option, geo_finegrid_flnm, nlinksl, udmp_opt, nlakes);
        get_nlinksl(nlinksl, channel_option, route_link_f);
    }
    // Every process reaches the broadcasts and the scatter; a stop on the I/O
    // process above ends all of them.
    mpp::mpp_land_bcast_int1(gnlinks);
    mpp::mpp_land_bcast_int1(nlinksl);
    mpp::mpp_land_bcast_int1(nlakes);
    mpp::decompose_rt_int(g, gch_node, gnx, gny, ixrt, jxrt);
    g.clear();
    g.shrink_to_fit();

    // Local node numbers, row by row over the block, halo included.
    int n = 0;
    for (std::size_t k = 0; k < ch_node.size(); ++k)
        ch_node[k] = gch_node[k] >= 1 ? ++n : missing_int;
    nlinks = n;

    // A map kept from an earlier call is reused only when it can hold every node.
    tavren::Array1<int> &map_l2g = module_RT_data::rt_domain(did).map_l2g;
    if (!map_l2g.allocated() || map_l2g.size() < static_cast<std::size_t>(n))
        map_l2g.allocate(n);
    map_l2g.fill(-1);
    for (std::size_t k = 0; k < ch_node.size(); ++k)
        if (ch_node[k] >= 1)
            map_l2g(ch_node[k]) = gch_node[k];

    mpp::mpp_chrt_nlinks_collect(nlinks);
}

void read_chan_forcing(const std::string &dir, std::string_view date, const std::string &grid_id,
                       int ix, int jx, std::span<float> array) {
    const std::string d = tavren::fit_text(date, 16);
    const std::string name = trimmed(dir) + "/" + d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) +
                             d.substr(11, 2) + d.substr(14, 2) + ".RTOUT_DOMAIN" + trimmed(grid_id);
    std::optional<NcFile> f = NcFile::try_open(name);
    if (!f) {
        say("READFORC_chan Problem opening netcdf file: '" + name + "'");
        hydro_stop("In read_chan_forcing() - Problem opening netcdf file: '" + name + "'");
    }
    // The field is the ix x jx grid the file holds, in file row order.
    std::string units;
    int ierr = 0;
    get_2d_netcdf("QSTRMVOLRT", *f, array, units, ix, jx, true, ierr);
    try {
        f->close();
    } catch (const NcError &) {
        // The field is read; a failed close loses nothing.
    }
}

} // namespace module_HYDRO_io
