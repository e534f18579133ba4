#pragma once
// The pass loop of the standalone program and the drivers it calls between
// passes. A run repeats the whole period once per pass, i = 0 .. max(DABIALOOP,
// 0), each pass from the same initial state (resetini); DABIALOOP counts only
// when streamflow assimilation is on (DABE 1). Before each pass the I/O
// process keeps a snapshot of the segment file and "factor.nc" in the
// directory named by the pass number in decimal ("0", "1", .., "10", ..).
//
// These drivers live with the standalone driver because the state reset
// re-reads the restart file through the routing model's driver. The
// calibration steps between passes are not part of this build: a run that
// reaches one (DABE 1 with DABIALOOP not 0) stops naming it.

#include <span>
#include <string>

// module_zorv_hybridda::seginfofile: the segment file path the snapshot copies.
#include "model/extension/module_zorv_hybridda.hpp"

// Puts the model state of domain 1 back to its initial state. Collective.
void resetini();
void dabialoop_ini_drv();
void am2pair_drv(std::span<const float> flows, int seconds, const std::string &date, int n);
void dumppair_drv(int pass);
void dabiarun_drv(int pass);
void bias2m();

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
