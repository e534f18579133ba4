#pragma once
// module_UDMAP: the user-defined mapping from reaches to routing-grid cells.
//
// With UDMP_OPT 1 the reach network takes its lateral inflow from the routing
// grid through a mapping file (UDMAP_FILE of domain 1, netCDF) that lists, for
// the catchment polygon of every reach, the routing-grid cells it overlaps and
// the weight of each overlap:
//
//   dimensions  polyid (P polygons), data (N overlap records)
//   polyid(polyid)        int     reach id of the polygon ("link" of the reach table)
//   overlaps(polyid)      int     records of the polygon: the next overlaps(p)
//                                 records in file order (none when <= 0)
//   i_index, j_index(data) int    global routing-grid column and row, from 1
//   regridweight(data)    double  weight of the cell in the polygon
//
// Every process ends with its local catchments, ludrsl(1..lnumrsl): one per
// reach that has cells among the process's own (non-halo) routing cells, in
// the order the reach first appears in the file, with those cells in local
// block indices (halo included in the index space, so they index rt_domain's
// routing grids directly), their weights and areas, and the channel cells
// (CHANNELGRID >= 0) among them. A cell on the boundary between two blocks is
// listed only by the process that owns it.
//
// udmp_ini, readudmp, get_dimension, get_nprocs_map and get_basn_area_nhd are
// collective; only the I/O process opens files.

#include <span>
#include <string>

#include "support/array.hpp"

namespace module_UDMAP {

struct ludrsl_record {
    tavren::Array1<int> ch_i;          // (nchgrids) local column of each channel cell
    tavren::Array1<int> ch_j;          // (nchgrids) local row of each channel cell
    tavren::Array1<float> ch_weight;   // (nchgrids) weight of each channel cell
    tavren::Array1<float> ch_cellarea; // (nchgrids) area of each channel cell, m2
    tavren::Array1<float> cellarea;    // (ngrids) area of each cell, m2
    // Channel cells when overland or subsurface routing is on and there is at
    // least one; otherwise -999 and the four channel arrays stay unallocated.
    int nchgrids = 0;
    int linkid = 0;               // reach id of the catchment
    tavren::Array1<float> weight; // (ngrids) weight of each cell
    tavren::Array1<int> cell_i;   // (ngrids) local column of each cell
    tavren::Array1<int> cell_j;   // (ngrids) local row of each cell
    int ngrids = 0;               // cells of the catchment in this block
};

inline constexpr int no_channel_cells = -999; // nchgrids without a channel list
inline constexpr int no_reach = -999;         // bufid of a record of no reach

extern tavren::Array1<ludrsl_record> ludrsl; // (lnumrsl), unallocated when 0
extern int lnumrsl;
extern tavren::Array1<double> basns_area; // (lnumrsl) catchment area in the block, m2
// Records received by this process, in file order; only between readudmp and
// the end of udmp2local.
extern tavren::Array1<int> bufi, bufj, bufid;
extern tavren::Array1<double> bufw;
extern int lnsize;      // records received
extern int gnpid;       // polygons of the mapping file
extern int ter_rt_flag; // 1 when overland or subsurface routing is on
// Back to the start values (tests).
void clear_state();

// Builds ludrsl, lnumrsl and basns_area. nreaches: reaches of the reach table;
// channelgrid: CHANNELGRID of the block (ixrt x jxrt); ovrt, subrt:
// OVRTSWCRT and SUBRTSWCRT; area: cell areas of the block (plane 9 of dist,
// ixrt x jxrt).
void udmp_ini(int nreaches, int ixrt, int jxrt, std::span<const int> channelgrid, int ovrt,
              int subrt, std::span<const float> area);

// Reads the mapping file on the I/O process and hands every process the
// records of its own cells (bufi, bufj, bufid, bufw, lnsize); npid := P.
// A record of a reach's polygon whose weight, as a 4-byte real, is not a
// number from 0 to 1 (NaN, infinite, negative, above 1) stops the run on the
// I/O process naming the file, "regridweight" and the record (element of
// "data"); the records of no reach are not looked at.
void readudmp(int ixrt, int jxrt, int &npid, int nreaches);

// Turns the received records into ludrsl, allocates basns_area and frees the
// four buffers. Local to the process.
void udmp2local(int npid, int ixrt, int jxrt, std::span<const int> channelgrid, int ter_rt_flag);

// I/O process only: the whole one-dimensional variable name of a netCDF file,
// which must hold exactly values.size() values.
void get1d_int(const std::string &file, const std::string &name, std::span<int> values);
void get1d_real8(const std::string &file, const std::string &name, std::span<double> values);

// The lengths of "data" (ndata) and "polyid" (npid) of the mapping file, read
// on the I/O process and broadcast.
void get_dimension(const std::string &file, int &ndata, int &npid);

// dest(k) (I/O process, ndata entries): 1 + the rank owning the cell of
// record k, or <= 0 for a record that belongs to no process.
void get_nprocs_map(int ixrt, int jxrt, std::span<const int> i_index, std::span<const int> j_index,
                    std::span<int> dest, int ndata);

// Cell areas of every catchment and basns_area from the cell-area grid of the
// block (ixrt x jxrt).
void getudmp_area(std::span<const float> area, int ixrt, int jxrt);

// area(k) of every own reach k := the sum over all processes of their
// basns_area for that reach (rounded to 4 bytes). Needs the contribution list
// of getlocalindx to be ludrsl's linkids in order.
void get_basn_area_nhd(std::span<float> area);

// Frees bufi, bufj, bufw and bufid.
void cleanbuf();

} // namespace module_UDMAP
