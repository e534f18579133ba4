#pragma once
// File helpers of the extension layers: dimension lengths, whole land- and
// routing-grid fields read on the I/O process and scattered, and the
// runoff-factor file "factor.nc".
//
// factor.nc (classic format): dimensions "global_rt_nx", "global_rt_ny";
// float "factor", "forcingMask", "factor_av" and int "n_factor_av", each
// (global_rt_ny, global_rt_nx), row j of the file being row j of the model's
// routing grid (no north-south reversal), no attributes.
//
// A classic-format file whose data ends before its header says (a truncated
// copy, which the library would read as zeros) stops the run naming the file
// when it is opened (support/netcdf.hpp).

#include <span>
#include <string>
#include <string_view>

#include "support/netcdf.hpp"

// Every process opens the file itself; stops ("stopped") on a file or
// dimension it cannot read.
void get_file_dimension0(const std::string &file, std::string_view dimname, int &length);

// Collective. The I/O process reads the land-grid variable (name, else name
// + "_M") over global_nx x global_ny and scatters it into array (ix x jx).
// require_finite: a NaN or infinite value stops the run naming the file, the
// variable and the first such cell (column from the west, row from the south).
void get2d_real_lnd_mp(std::string_view name, std::span<float> array, int ix, int jx,
                       const std::string &file, bool require_finite = false);

// Collective. The same for a routing-grid variable (no "_M" retry) into the
// process's routing block with its halo (nx x ny).
void get2d_real_rt_lnd_mp(std::string_view name, std::span<float> array, int nx, int ny,
                          const std::string &file);

// I/O process only (others return): creates the runoff-factor file with
// `value` (1.0 where value <= 0) in factor, forcingMask and factor_av.
void output_factor(const std::string &file, float value);

// Calling process: rewrites "factor.nc" through a copy renamed on commit:
// forcingMask (options 3 and 13 only) and factor, after every factor value
// <= 0 became 1.0 in the caller's array. nx x ny: the whole routing grid. A
// missing file or a failed write stops the run naming the file and variable.
void outhybridforcing(int forcingopt, std::span<const float> mask, std::span<float> factor, int nx,
                      int ny);

// Land-grid field read on the I/O process and scattered (get2d_lsm_real).
void lndrealread_zorv(const std::string &file, std::string_view name, std::span<float> array,
                      int ix, int jx);

namespace zorv_ncio {

// Throws NcError (nc_eshape) unless var is a grid of nx x ny cells (leading
// dimensions of length 1 allowed).
void require_grid(const tavren::NcFile &nc, const std::string &var, int nx, int ny);

} // namespace zorv_ncio
