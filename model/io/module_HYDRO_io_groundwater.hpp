#pragma once
// module_HYDRO_io: the groundwater inputs.
//
// For the bucket model (GWBASESWCRT 1, 2): the basin layout (which land cells
// and which channel cells belong to which basin, and which basins each
// process holds) and the parameters of every bucket. For the
// two-dimensional model (GWBASESWCRT 3): cell types, conductivity, initial
// head, bottom elevation and porosity on the routing grid.
//
// Basin numbers run 1..gnumbasns, the largest number of the domain; 0 or less
// means no basin. A channel cell is a routing cell whose channel grid value is
// 0 or more.
//
// Files:
// - the basin-mask text grid named by GWBASMSKFIL: global_ny free-format
//   records of global_nx integers, the first record the northern land row
//   (row global_ny), the last row 1; when it does not exist the basin mask
//   "basn_msk" of the routing-grid file of domain 1 is used instead;
// - "GWBUCKPARM.TBL" in the working directory: a header line, then record b
//   for basin b (matched by position, not by its identifier), columns
//     1-8 identifier (integer) | 10-15 coefficient, 4 implied decimals |
//     17-22 exponent, 3 | 24-29 maximum depth, 2 | 31-37 initial level, 4
//   (a field written with a decimal point is read as written);
// - the bucket netCDF file named by GWBUCKPARM_FILE: dimension "BasinDim",
//   variables "Coeff", "Expon", "Zmax" (real) and "ComID" (integer);
// - "./gwhires.nc": "HC", "IHEAD", "BOTELV", "POR" (real) and "LTYPE"
//   (integer) on the whole routing grid, rows in the file's order (the
//   first row is the southern one).
//
// Collective routines are called by every process at the same point; the I/O
// process alone opens files, and a fatal condition there stops every process
// through hydro_stop. Block arguments are this process's land block
// (local_nx x local_ny) or routing block with its halo (ixrt x jxrt).

#include <span>
#include <string>

#include "support/array.hpp"

namespace module_HYDRO_io {

// Collective. The basin layout.
// Text layout (the file named by `file` exists): gwbas_msk = this block of
// the land mask; gw_strm_msk = the basin of the land cell above each channel
// cell of the block, -9999 elsewhere; numbasns = the largest value of the
// mask (at least 0). Routing-grid layout (no such file): flag = 99;
// gwbas_msk_rt = this block of "basn_msk" (rows turned south-first);
// gw_strm_msk = its value on channel cells, -9999 elsewhere; numbasns = the
// largest value on channel cells. numbasns is the same on every process.
// ch_netrt: this block of the channel grid. A text grid that cannot be read
// stops the run; so does a routing-grid file without a readable "basn_msk".
void mpp_read_simp_gw(int ix, int jx, int ixrt, int jxrt, std::span<int> gwbas_msk,
                      const std::string &file, std::span<int> gw_strm_msk, int &numbasns,
                      std::span<const int> ch_netrt, int aggfactrt, std::span<int> gwbas_msk_rt,
                      int &flag);

// The same two layouts on one process, with whole grids: ix x jx the land
// grid, ixrt x jxrt the routing grid. No communication.
void read_simp_gw(int ix, int jx, int ixrt, int jxrt, tavren::Array2<int> &gwbas_msk,
                  const std::string &file, tavren::Array2<int> &gw_strm_msk, int &numbasns,
                  const tavren::Array2<int> &ch_netrt, int aggfactrt);
void read_simp_gw_full(int ixrt, int jxrt, tavren::Array2<int> &gw_strm_msk, int &numbasns,
                       const tavren::Array2<int> &ch_netrt, tavren::Array2<int> &gwbas_msk_rt);

// Local. gnumbasns = numbasns as given (the largest basin number); then
// numbasns = the number of basins that occur in mask, basnsInd (allocated
// anew) = those basins in ascending order. Values above gnumbasns name no
// bucket and are passed over. simp_gw_ind_full is the same operation, which
// the routing set-up applies to the routing-grid mask.
void simp_gw_ind(int nx, int ny, std::span<const int> mask, int &numbasns, int &gnumbasns,
                 tavren::Array1<int> &basnsInd);
void simp_gw_ind_full(int nx, int ny, std::span<const int> mask, int &numbasns, int &gnumbasns,
                      tavren::Array1<int> &basnsInd);

// Local. gw_strm_msk_lind = the position in basnsInd(1..numbasns) of the
// basin of each channel cell (gw_strm_msk > 0), -999 where the cell has none
// or the basin is not held here.
void get_gw_strm_msk_lind(int ixrt, int jxrt, std::span<const int> gw_strm_msk, int numbasns,
                          std::span<const int> basnsInd, std::span<int> gw_strm_msk_lind);

// Collective. Bucket k (basin basnsInd(k)) takes record basnsInd(k) of
// "GWBUCKPARM.TBL". A table of fewer than gnumbasns records gives every basin
// its first record and the identifiers 1..gnumbasns. A table that cannot be
// opened, has no record, or holds a record that cannot be read stops the run.
// With GWBASESWCRT = 1 (domain 1) so does a capacity Zmax of 0 or less in the
// record of a basin that some process holds, naming the record, the smallest
// such basin and the value, on every process alike.
// The arrays are (re)allocated when they hold fewer than numbasns entries.
void read_gwbuckparm(int numbasns, int gnumbasns, std::span<const int> basnsInd,
                     tavren::Array1<float> &gw_buck_coeff, tavren::Array1<float> &gw_buck_exp,
                     tavren::Array1<float> &gw_buck_zmax, tavren::Array1<double> &z_gwsubbas,
                     tavren::Array1<int> &gw_buck_id);

// Collective. Bucket k takes the first row (in file order) of the bucket
// netCDF file whose ComID equals linkid(k): coefficient, exponent and
// maximum depth, and gw_buck_found(k) = 1; buckets without a row keep their
// values and get -999. Stops the run when the file cannot be opened ("Failed
// to open GWBUCKET Parameter file."), lacks "BasinDim" ("Failed read
// GBUCKETPARM - nf_inq_dimid:  BasinDim") or a variable ("could not find
// <name> from <file>", then "Failed to read BUCKETPARM"). With GWBASESWCRT =
// 1 (domain 1) a Zmax of 0 or less in a row that some process's bucket
// takes stops the run on every process alike, naming the first such row.
void readbucket_nhd(const std::string &file, int numbasns, tavren::Array1<float> &gw_buck_coeff,
                    tavren::Array1<float> &gw_buck_exp, tavren::Array1<float> &gw_buck_zmax,
                    std::span<const int> linkid, tavren::Array1<int> &gw_buck_found);

// Collective. The two-dimensional groundwater fields of this routing block
// (ix x jx, halo included) from "./gwhires.nc": ltype is 2 on the outer ring
// of the whole routing grid; head = IHEAD + ihshift; cells of type 0 get
// conductivity 0.0 and porosity 1.0E22. Row order: the file's, as it
// stands: file row j is model row j (south first), unlike the routing-grid
// file, whose rows are turned; files made for this model rely on it. A file
// that cannot be opened, lacks one of the five variables or cannot be read
// stops the run, naming the file and the variable.
void readgw2d(int ix, int jx, std::span<float> hc, std::span<float> head, std::span<float> botelv,
              std::span<float> por, std::span<int> ltype, float ihshift);

} // namespace module_HYDRO_io
