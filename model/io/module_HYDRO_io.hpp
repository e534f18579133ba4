#pragma once
// module_HYDRO_io: the model's file input and output.
//
// This header holds the input half's readers of the static grids: the
// one-dimensional netCDF getters, the land-grid static file, the routing-grid
// field readers and the network dimensions of the routing-grid file. The
// channel set-up, reach-table and lake readers have headers of their own
// (module_HYDRO_io_chrouting.hpp, _reach.hpp, _lakes.hpp); the output half is
// declared in its own section at the end of this header.
//
// Collective readers: every process calls them at the same point and in the
// same order. The I/O process (io_id) alone opens the file and reads the
// whole field into a buffer that lives for that call only; the others receive
// their block by a scatter, or the value by a broadcast. A fatal condition
// stops the run on the I/O process through hydro_stop, which ends every
// process wherever it waits.
//
// Sizes. Every variable is read whole, so it must hold exactly as many values
// as the array it fills, and a grid must have the array's rows and columns
// (NcFile::require_shape: dimensions of length 1, such as a leading time
// dimension, change nothing; a transposed variable is an error); anything else
// stops the run with a message naming the file and the variable, whatever the
// reader's fatal flag. A block argument must have exactly the size of the
// process's block.
//
// Row order. The routing-grid file stores its northern row first; the routing
// readers (readrt2d_*, nreadrt2d_*, read_routedim) turn the rows around so
// that row 1 in memory is the southern row and j grows to the north:
//
//   file row r of ny  ->  memory row ny - r + 1      (tavren::reverse_rows)
//
// get2d_int, get2d_real and the land-grid readers keep the file's order.
//
// Missing values: -9999 in integer grids, -9999.9 for a real variable the
// file lacks, -9999.0 for a real field whose file cannot be opened.
//
// Names: file and variable names are used without their trailing blanks.
// 4-byte integers are int, 4-byte reals float.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/array.hpp"

namespace tavren {
class NcFile;
}

namespace module_HYDRO_io {

// ======================================================================
// Input: conventions of the static grids
// ======================================================================

inline constexpr int missing_int = -9999;            // integer grids
inline constexpr float missing_real_var = -9999.9f;  // a real variable the file lacks
inline constexpr float missing_real_file = -9999.0f; // a real field whose file cannot be opened

// Flow-direction codes of the routing grid, j growing to the north:
//
//        32   64  128          NW   N   NE
//        16    .    1           W   .   E
//         8    4    2          SW   S   SE
//
// Any other value is no direction. A code stored as a signed byte holds
// north-east as -128; the readers turn it into 128.
enum class FlowDir : int {
    east = 1,
    south_east = 2,
    south = 4,
    south_west = 8,
    west = 16,
    north_west = 32,
    north = 64,
    north_east = 128,
};
inline constexpr int north_east_as_byte = -128;

// Column and row step from a cell to its downstream cell.
struct CellStep {
    int di = 0;
    int dj = 0;
};

// The step of one of the eight codes; nullopt for any other value.
std::optional<CellStep> downstream_step(int code);

// ======================================================================
// Input: one-dimensional netCDF getters (calling process only)
// ======================================================================
//
// Each reads one whole variable of a file the caller has opened (and closes)
// into the whole of `array`. Failures write one line to standard output;
// where `fatal` is set the run then stops:
//   name not found: int/real write caller + ": get_1d_netcdf_real: variable: "
//     + name only when fatal, and stop with "get_1d_netcdf"; text always
//     writes caller + ": get_1d_netcdf_text: variable: " + name and, when
//     fatal, stops with "get_1d_netcdf_text";
//   values not read (also a missing variable that was not fatal): caller +
//     ": get_1d_netcdf_<int|real|text>: values: " + name, stop with
//     "get_1d_netcdf_<int|real|text>".
// A variable whose size differs from the array's stops the run in any case.
// After a non-fatal failure the array keeps what it held.
void get_1d_netcdf_int(const tavren::NcFile &ncid, std::string_view name, std::span<int> array,
                       std::string_view caller, bool fatal);
void get_1d_netcdf_real(const tavren::NcFile &ncid, std::string_view name, std::span<float> array,
                        std::string_view caller, bool fatal);
// Text: the variable's characters in file order (for a (n, len) variable, n
// strings of len characters one after the other).
void get_1d_netcdf_text(const tavren::NcFile &ncid, std::string_view name, std::span<char> array,
                        std::string_view caller, bool fatal);

// ======================================================================
// Input: land-grid static file (GEO_STATIC_FLNM)
// ======================================================================
//
// Dimensions "west_east" (columns) and "south_north" (rows), "land_cat" and
// "soil_cat"; fields (i, j) in file row order, i fastest; a field name is
// looked up as given and then with "_M" appended (HGT, HGT_M).
// Land-grid blocks: this process's local_nx x local_ny cells.

// Collective. The lengths of "west_east" and "south_north", the same on
// every process. A file that cannot be opened or lacks either dimension
// stops the run.
void get_file_dimension(const std::string &file, int &ix, int &jx);

// Collective. This process's block of the named real field. Never stops on
// a read failure: the I/O process writes get2d_real's messages, and a field
// that cannot be read leaves every cell at -9999.0. Every process then writes
// "finish reading variable from get2d_lsm_real " + name. ix, jx: not used
// (the block is the decomposition's).
void get2d_lsm_real(std::string_view name, std::span<float> array, int ix, int jx,
                    const std::string &file);

// Collective. Dominant land-use category ("LANDUSEF" over "land_cat") and
// dominant soil category ("SOILCTOP" over "soil_cat") of every cell of this
// process's block: the lowest category among those of the largest fraction
// (1 when all are equal, or there are none); land use -9999 where any
// fraction is negative; soil 14 becomes 1 unless GWBASESWCRT of domain 1 is 3.
// A file that cannot be opened, lacks the dimension or the variable, stops
// the run.
void get2d_lsm_vegtyp(std::span<int> vegtyp, int ix, int jx, const std::string &file);
void get2d_lsm_soltyp(std::span<int> soltyp, int ix, int jx, const std::string &file);

// Calling process only. The named real field whole (name, then name + "_M")
// into array. Returns 0 after a read (also when only the close fails), -1 when
// the file cannot be opened (the first nx * ny elements become -9999.0),
// neither name exists (array untouched; never fatal) or the read fails. With
// fatal set, an open, read or close failure stops the run.
int get2d_real(std::string_view name, std::span<float> array, int nx, int ny,
               const std::string &file, bool fatal = false);

// Readers on a file opened by the caller (calling process only; the file
// stays open). array: idim x jdim; units: set as documented per reader. A
// missing variable or a failed read writes the line name = "<variable>" to
// the message stream and stops the run ("In <routine>() - nf_inq_varid
// problem" / "... - nf_get_var_real problem").
// Dominant land-use category as a real over nlcat layers of "LANDUSEF"
// (-9999 where a fraction is negative); units blank.
void get_landuse_netcdf(const tavren::NcFile &ncid, std::span<float> array, std::string &units,
                        int idim, int jdim, int nlcat);
// Dominant soil category as a real over nsoil layers of "SOILCTOP" (14 -> 1
// unless GWBASESWCRT of domain 1 is 3); units blank.
void get_soilcat_netcdf(const tavren::NcFile &ncid, std::span<float> array, std::string &units,
                        int idim, int jdim, int nsoil);
// Value for (month, day) from the 12 monthly layers of "GREENFRAC" /
// "ALBEDO12M" (albedo in percent, divided by 100): the month's layer moved
// towards the next month's by day / days-of-month (at most 1; February has
// 28 days); units "fraction". month must lie in 1..12 and nmonths be 12.
void get_greenfrac_netcdf(const tavren::NcFile &ncid, std::span<float> array, std::string &units,
                          int idim, int jdim, int nmonths, int month, int day);
void get_albedo12m_netcdf(const tavren::NcFile &ncid, std::span<float> array, std::string &units,
                          int idim, int jdim, int nmonths, int month, int day);
// The named variable whole. ierr 0 on success; otherwise the netCDF status,
// and with fatal set the line and the stop of "In get_2d_netcdf() - ...".
void get_2d_netcdf(std::string_view name, const tavren::NcFile &ncid, std::span<float> array,
                   std::string &units, int idim, int jdim, bool fatal, int &ierr);
// One idim x jdim slab, layer `layer` (from 1) of the last model index, of a
// four-dimensional variable: model start (1, 1, 1, layer), count (idim, jdim,
// 1, 1); a variable of two or three dimensions uses the leading entries (a
// three-dimensional one gives its first level). Its two fastest dimensions
// must be jdim rows of idim columns, else the run stops naming the file and
// the variable. ierr keeps the caller's value after a read; a missing
// variable or a failed read stores the netCDF status there (a missing one,
// with fatal set, writes "MODULE_VIMOLSM_PRENTA_INPUT:
// get_2d_netcdf_cows:nf_inq_varid" and stops with "In get_2d_netcdf_cows() -
// nf_inq_varid problem").
void get_2d_netcdf_cows(std::string_view name, const tavren::NcFile &ncid, std::span<float> array,
                        int idim, int jdim, int layer, bool fatal, int &ierr);

// ======================================================================
// Input: routing-grid fields (GEO_FINEGRID_FLNM)
// ======================================================================
//
// Whole-grid readers on the calling process: array is the whole nx x ny grid.
// Collective readers (nreadrt2d_*): array is this process's routing block,
// halo included, nx x ny = local_rt_nx x local_rt_ny; the I/O process reads
// the global_rt_nx x global_rt_ny grid and every block is scattered with its
// halo cells. Failure lines go to the reading process's message stream
// ("get2d_int: failed to ..." / "get2d_real: failed to ..."); with fatal
// set the run stops with that line. A real variable found under neither name
// is never fatal.

// Integer, file row order, no fill: after a failure to open the file or find
// the variable the array holds what it held. A read that fails (a value out
// of the integer range, say) stops the run naming the file and the variable,
// whatever the fatal flag: the grid it leaves is not whole. nx x ny: the grid
// (array).
void get2d_int(std::string_view name, std::span<int> array, int nx, int ny, const std::string &file,
               bool fatal = false);
// Integer, rows turned south-first; -9999 where nothing was read (no file,
// no variable).
void readrt2d_int(std::string_view name, std::span<int> array, int nx, int ny,
                  const std::string &file, bool fatal = false);
// Real (name, then name + "_M"), rows turned south-first; -9999.9 for a
// variable the file lacks, -9999.0 for a file that cannot be opened.
void readrt2d_real(std::string_view name, std::span<float> array, int nx, int ny,
                   const std::string &file, bool fatal = false);
// Collective forms of readrt2d_int and readrt2d_real.
void nreadrt2d_int(std::string_view name, std::span<int> array, int nx, int ny,
                   const std::string &file, bool fatal = false);
void nreadrt2d_real(std::string_view name, std::span<float> array, int nx, int ny,
                    const std::string &file, bool fatal = false);

// Collective. The routing set-up fields of a domain, each a block of ixrt x
// jxrt: TOPOGRAPHY; LINKID (only when channel_option is not 3 and udmp_opt is
// not 1; fatal); CHANNELGRID; LKSATFAC (1000.0 where the file gives -9999.9,
// so also when it lacks the variable); RETDEPRTFAC and OVROUGHRTFAC (1.0
// where 0 or less). Writes "read RETDEPRTFAC" and "read OVROUGHRTFAC" on
// every process. route_topo_f, route_chan_f: not used.
void read_routing_seq(int ixrt, int jxrt, std::span<float> TOPOGRAPHY, std::span<int> CHANNELGRID,
                      std::span<int> LINKID, std::span<float> LKSATFAC,
                      const std::string &route_topo_f, const std::string &route_chan_f,
                      const std::string &geo_finegrid_flnm, std::span<float> RETDEPRTFAC,
                      std::span<float> OVROUGHRTFAC, int channel_option, int udmp_opt);

// ======================================================================
// Input: routing-grid file and channel-network dimensions
// ======================================================================
//
// Grid-channel nodes: every channel cell (CHANNELGRID >= 0) is one node.
// Global numbers 1..gnlinks go first to the cells whose downstream cell is a
// channel cell of the grid, then to the outlets (downstream cell off the grid
// or not a channel cell); within each group row by row from the southern
// row, west to east within a row. Every other cell holds -9999. Each process
// numbers the nodes of its block, halo included, row by row (ch_node,
// 1..nlinks) and keeps their global numbers (map_l2g of rt_domain(did)).

// Collective. gnx x gny: the global routing grid; ixrt x jxrt: this
// process's block, halo included. On return on every process: gnlinks,
// nlinksl (the reach count of route_link_f, unless channel_option is 3) and
// nlakes (the largest LAKEGRID value, 0 when none is positive; untouched with
// udmp_opt 1 or channel_option 4) hold the I/O process's values; gch_node,
// ch_node, nlinks and rt_domain(did).map_l2g are this process's. The node
// counts are then collected on the I/O process (mpp_chrt_nlinks_collect).
// With udmp_opt 1 the nodes are not numbered: every channel cell holds 2.
// A channel cell without one of the eight codes stops the run
// ("READ_ROUTEDIM"). route_chan_f, route_direction_f: not used.
void mpp_read_routedim(int did, int gnx, int gny, std::span<int> gch_node, int &gnlinks, int ixrt,
                       int jxrt, const std::string &route_chan_f, const std::string &route_link_f,
                       const std::string &route_direction_f, int &nlinks, std::span<int> ch_node,
                       int channel_option, const std::string &geo_finegrid_flnm, int &nlinksl,
                       int udmp_opt, int &nlakes);

// Calling process, whole grid ixrt x jxrt: nlinks = channel cells,
// node_grid = global node numbers (-9999 elsewhere), nlakes as above,
// nlinksl = 0. route_chan_f, route_link_f, route_direction_f: not used.
void read_routedim(int ixrt, int jxrt, const std::string &route_chan_f,
                   const std::string &route_link_f, const std::string &route_direction_f,
                   int &nlinks, std::span<int> node_grid, int channel_option,
                   const std::string &geo_finegrid_flnm, int &nlinksl, int udmp_opt, int &nlakes);

// Calling process. Adds the reach count of route_link_f to nlinksl, unless
// channel_option is 3: the length of "linkDim" of a netCDF table (a name in
// a 256-character field whose last three characters, trailing blanks moved
// to the front, are ".nc"), else the records of a text table after its
// header line, counted as the reach table reader reads them
// (text_reach_count).
void get_nlinksl(int &nlinksl, int channel_option, const std::string &route_link_f);

// Calling process. QSTRMVOLRT, whole and in file row order, from
// dir + "/" + YYYYMMDDHHmm + ".RTOUT_DOMAIN" + grid_id, the date given as
// "YYYY-MM-DD_HH:MM". ix x jx: the grid the file holds (array is that
// grid). Any failure stops the run.
void read_chan_forcing(const std::string &dir, std::string_view date, const std::string &grid_id,
                       int ix, int jx, std::span<float> array);

// ======================================================================
// Output
// ======================================================================
// (declared below by the output half)

} // namespace module_HYDRO_io
