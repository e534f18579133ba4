#pragma once
// module_HYDRO_io: the spin-up output of the two-dimensional groundwater
// model, "<YYYYMMDDHHMM>.GW_SPINUP<IGRID>" in the working directory: one
// record per reported spin-up cycle with "GwHead", "GwConv" and "GwExcess"
// on the whole routing grid (rows south first), plus "time", "x", "y",
// "LATITUDE" and "LONGITUDE".

#include <string>

#include "support/array.hpp"

namespace module_HYDRO_io {

// Collective: every process exchanges the halo of convgw and gathers its
// blocks; the I/O process alone writes. The first record creates the file
// named by `date` (georeferenced from the routing-grid file geo_file when it
// opens), each call appends one record, and the file is closed after
// `split` records. OUTPUT_GW 0: nothing is written. A file that cannot be
// created stops the run ("In output_gw_spinup() - Problem nf_create").
// startdate names the time units and the initialisation time; dt and the
// time value come from domain 1 (rt_domain out_counts, nlst_rt DT).
void output_gw_spinup(int igrid, int split, int ixrt, int jxrt, const std::string &startdate,
                      const std::string &date, const tavren::Array2<double> &head,
                      tavren::Array2<float> &convgw, const tavren::Array2<float> &excess,
                      const std::string &geo_file, float dt, const tavren::Array2<float> &lat,
                      const tavren::Array2<float> &lon, int output_gw);

// Closes an open spin-up file and forgets it (tests; the end of a run).
void gw_spinup_clear_state();

} // namespace module_HYDRO_io
