/*
 * Puts three per-node arrays into one classic netCDF file: definitions first, then the data, then
 * the commit that moves the file into place.
 */
#include "tools/common/boundary_file.hpp"

#include <iostream>

#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/plain_readers.hpp"

namespace tools_common {

void write_boundary_file(const std::string &file, const std::vector<float> &qstream,
                         const std::vector<int> &ci, const std::vector<int> &cj) {
    try {
        tavren::NcOutputFile out(file, tavren::NcFormat::Classic);
        auto &f = out.file();
        // The length comes from qstream alone, so ci and cj have to hold one entry per flow, in
        // the same node order.
        f.def_dim("nodeNum", qstream.size());
        f.def_var("qstream", tavren::NcType::Float, {"nodeNum"});
        f.def_var("ci", tavren::NcType::Int, {"nodeNum"});
        f.def_var("cj", tavren::NcType::Int, {"nodeNum"});
        f.enddef();
        f.put_var("qstream", qstream);
        f.put_var("ci", ci);
        f.put_var("cj", cj);
        out.commit();
    } catch (const tavren::NcError &e) {
        // The library's own text names no file: say which and why first.
        std::cerr << ' ' << e.what() << std::endl;
        plain::handle_err(e.status());
    }
}

} // namespace tools_common
