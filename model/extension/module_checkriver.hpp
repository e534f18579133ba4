#pragma once
// module_checkriver: downstream consistency of the segment file's channel
// parameters after a phase adjustment.
//
// Along to_node, each downstream node d is made consistent with the node k
// above it (model indices u = seg2m(k), v = seg2m(d); N roughness, S side
// slope, B bottom width):
//
//   N(v) > N(u)  ->  N(v) = N(u)       N(v) = N(u), order(k) < order(d)  ->  N(v) = N(u) - N(u)/10
//   S(v) > S(u)  ->  S(v) = S(u)       S(v) = S(u), order rises          ->  S(v) = S(u) - S(u)/10
//   B(v) < B(u)  ->  B(v) = B(u)       B(v) = B(u), order rises          ->  B(v) = B(u) + B(u)/10
//
// A changed pair sends the walk back over both nodes (masksave 0); an
// unchanged one is marked checked (1). Only a negative to_node ends a walk;
// 0 or a number above n is an outlet too. A network whose walk would return
// to a node it passed is refused (a cycle cannot drain to an outlet).
//
// Only the file is corrected: the routing state in memory keeps its values,
// and the next phase update rewrites the file from memory; the state reset
// before the next pass reads side slope and roughness back from the file.

#include <span>
#include <string>

#include "support/array.hpp"

namespace module_checkriver {

extern std::string seginfofile; // 256 characters
extern int nlinks;
// The file's node variables during a check (freed at its end); masksave is
// kept inside check_network's walk and stays unallocated here.
extern tavren::Array1<int> to_node, from_node, seg2m, order, masksave;
extern tavren::Array1<float> CHMann_m, CHAN_SS_m, BOTWID_m;

void clear_state();

// The whole check of the segment file (the I/O process; no communication):
// read, walk, write back through a copy renamed on commit, free. Stops
// through hydro_stop naming file and variable on a missing file, a variable
// that does not hold n values, or a cycle.
void run(const std::string &file);

// The parts of run, which nothing else calls: ini reads the file named in
// seginfofile into the module arrays (masksave 0), stopping as run does;
// runsearch walks them (the check of run without read and write-back),
// stopping on a cycle.
void ini();
void runsearch();
// Reads what the check needs of the segment file (as ini does, its stop on
// a variable that is missing or of another length included) and keeps
// nothing: for the pass loop's set-up, so that such a file stops the run
// before a pass has computed and rewritten it.
void check_inputs(const std::string &file);

// An older first step of the walk from node k on the module arrays: node k
// and d = to_node(k) compared by node number (not seg2m), strict rules only
// (N and S may not grow, B not shrink; a change marks both 0, an N that does
// not grow marks k 1); unless B changed or d is marked checked, d and the
// nodes below it then go through the walk as in run. Does nothing when the
// arrays are not read, k is outside 1..n or to_node runs in a cycle.
void findnext0(int k);

// The walk over arrays of n nodes (node k is element k - 1): corrects n, s, b
// (indexed by model index) in place. Returns 0, or the first node of a cycle
// (its walk never reaches an outlet). No I/O.
int check_network(std::span<const int> to_node, std::span<const int> seg2m,
                  std::span<const int> order, std::span<float> n, std::span<float> s,
                  std::span<float> b);

} // namespace module_checkriver

// The check of the segment file named by file (trailing blanks ignored);
// I/O process only.
void checkriverdrv(const std::string &file);
