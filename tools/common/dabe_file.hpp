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

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/output_file.hpp"

namespace tools_common {

using DabeVars = std::vector<std::pair<std::string, std::vector<float>>>;

// be from be1d through seg2m (1-based; values outside 1..n reach nothing).
std::vector<float> be_by_point(const std::vector<float> &be1d, const std::vector<int> &seg2m);

// A real input of the bias-error tools, read whole with get_1d_netcdf_real
// (its failures end the tool as that reader does). A NaN or infinity would
// run through be1d and the brackets into "dabe.nc" unseen, so it throws
// NcError naming the file, the variable and the element.
void get_1d_finite_real(const std::string &file, std::string_view var, std::span<float> out);

// An existing "dabe.nc" that is to be rewritten must be of the tools' layout
// (dimension nlinks of n, each of vars a variable over it alone): otherwise
// the run would compute everything and fail only at the write. Throws
// NcError naming the file and the dimension or variable.
void require_dabe_layout(const std::string &file, std::size_t n,
                         std::initializer_list<std::string_view> vars);

// The variables written into "dabe.nc" under a temporary name: a new file
// with these variables (in this order) when create is true or the file does
// not exist, else a copy of the existing file, which must hold them. The
// target is replaced only by commit(); without it the target stays as it
// was. A failure throws std::runtime_error naming the file.
class PendingDabe {
  public:
    PendingDabe(const std::string &file, bool create, const DabeVars &vars);
    void commit();

  private:
    std::string file_;
    std::optional<tavren::NcOutputFile> created_;
    std::optional<tavren::NcUpdateFile> updated_;
};

// PendingDabe and its commit at once.
void write_dabe(const std::string &file, bool create, const DabeVars &vars);

} // namespace tools_common
