#pragma once
// The calibration tools' bias-error file "dabe.nc": dimension nlinks = n and
// float variables be1d (per node, node order of the segment file), be (the
// same per point of the channel output, be(seg2m(i)) = be1d(i); entries no
// node reaches are 0), and for beupdate vbias1d, vbias1d_low, vbias1d_high,
// bias1d_old. The main program's static-data output writes another layout
// under the same name; the tools read only their own.
//
// A new file is written under a temporary name; an existing one is edited
// through a copy; either replaces the target only when every write and the
// close succeeded.

#include <string>
#include <utility>
#include <vector>

namespace tools_common {

// be from be1d through seg2m (1-based; values outside 1..n reach nothing).
std::vector<float> be_by_point(const std::vector<float> &be1d, const std::vector<int> &seg2m);

// Writes the variables into "dabe.nc": creates it with these variables (in
// this order) when create is true or it does not exist, else rewrites them in
// the existing file, which must hold them.
void write_dabe(const std::string &file, bool create,
                const std::vector<std::pair<std::string, std::vector<float>>> &vars);

} // namespace tools_common
