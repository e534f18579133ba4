#pragma once
// Extension lake output: the state and accumulated water balance of the
// water-management lakes at an output time, written by the I/O process.
//
// File YYYYMMDDhhmm.LAKEOUT_DOMAIN0 (the grid digit is always 0), classic
// format, no time variable; dimension numlakes = n; per lake, in definition
// order: float latitude, longitude, wse, inflow, outflow; double
// inflow_river_acc (lakeinflowall), lakein_total_acc (lakeinallbase +
// lakeinflowall), dlakeAll (lakeinallbase + lakeinflowall - lakeoutall, 8-byte,
// in that order), base_total_acc (lakeinallbase), lakeOutAll_acc (lakeoutall);
// global float missing_value = -9.0e15. Written under a temporary name and
// renamed when complete; a failed write stops the run ("In output_lakes() -
// Problem nf_create" when the file cannot be created).
//
// Balance log "lake_balance.txt" in the working directory: created at the
// first call of the run, kept open, flushed after every call; each call adds
// seven free-format lines "YYYYMMDDhhmm label values..." (reals in their
// shortest round-trip form), labels "lakein_rive_all=", "lakein_all=",
// "lakeout_all=", "lakeinAllBase=", "QLAKEI =", "QLAKEO =", "obsLakO=".

#include <span>
#include <string_view>

inline constexpr const char *lake_balance_log = "lake_balance.txt";

// I/O process only; n < 1 writes nothing.
void output_lakes_zorv(int n, std::string_view date, std::span<const float> lat,
                       std::span<const float> lon, std::span<const float> inflow,
                       std::span<const float> outflow, std::span<const float> wse,
                       std::span<const double> lakeinflowall, std::span<const double> lakeinallbase,
                       std::span<const double> lakeoutall, std::span<const float> obslakeout);

namespace zorv_lake_output {
// Closes the balance log (tests: the next call starts a new one).
void clear_state();
} // namespace zorv_lake_output
