#pragma once
// The pass loop of the standalone program and the drivers it calls between
// passes. A run repeats the whole period once per pass, i = 0 .. max(DABIALOOP,
// 0), each pass from the same initial state (resetini); DABIALOOP counts only
// when streamflow assimilation is on (DABE 1). Before each pass the I/O
// process keeps a snapshot of the segment file and "factor.nc" in the
// directory named by the pass number in decimal ("0", "1", .., "10", ..).
//
// These drivers live with the standalone driver because the state reset
// re-reads the restart file through the routing model's driver and the
// magnitude adjustment works on the driver's runoff-factor field.
//
// Between passes (dabiarun_drv, pass i; DABIALOOP > 0): the water balance,
// the bias update (SYSERROUT > 0), the phase adjustment and the river check
// while the last phase adjustment marked a station or after pass 0, the
// magnitude adjustment while the last one moved a factor or after pass 0,
// then the bias re-read (SYSERRSWITCH 1). DABIALOOP < 0 (one pass): with
// SYSERROUT > 0 the water balance, the bias update and the re-read only.

#include <span>
#include <string>

// module_zorv_hybridda::seginfofile: the segment file path the snapshot copies.
#include "model/extension/module_zorv_hybridda.hpp"

// Puts the model state of domain 1 back to its initial state. Collective.
void resetini();
// Once before the first pass: the station lists and series, the calibration
// settings, the magnitude set-up and the water balance. Collective.
void dabialoop_ini_drv();
// After a step: the pairs of the step (flows: qlink column 1 of the local
// links; seconds since the pass start). Local. date and n: not used.
void am2pair_drv(std::span<const float> flows, int seconds, const std::string &date, int n);
// After a pass: this process's pair file, then a barrier. Collective.
void dumppair_drv(int pass);
// The adjustments after pass i (above). Collective.
void dabiarun_drv(int pass);

namespace module_tavren_passes {

// Directory name of pass i.
std::string pass_dir_name(int i);

// On the I/O process: creates the pass directory and copies the segment file
// (when it exists) and "factor.nc" (when it exists) into it. Failures are
// reported on the message stream and do not stop the run.
void pass_snapshot(int i);

// The main program after its initialisation: the passes, each ending with
// the calls that follow it; returns when the run is to finish normally.
// Returns the number of passes run.
int run_passes();

} // namespace module_tavren_passes
