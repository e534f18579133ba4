#pragma once
// Link weights within segments: every node's share of the flow of its
// segment's qualifying nodes, written as "weight1d" over "nlinks".
//
// A node qualifies when its seg is above 0, its order above 1 and it has a
// flow of 0 or more: from the channel output through m2seg (option other
// than 2; a node no point maps to has no flow), or from the routing-grid
// field QSTRMVOLRT at its cell (option 2; a cell off the grid gives no flow).
// Weights of a segment whose qualifying flows are all 0 are 0.

#include <string>

namespace module_av2weight {

void run(const std::string &av_file, const std::string &weight_file, int opt);

} // namespace module_av2weight
