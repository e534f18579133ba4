// urbscale: the runoff factor of a "factor.nc" set to a given value in every
// cell whose "forcingMask" is 0 (the urban cells urbmask marked). The file is
// edited through a copy renamed over it; a grid that cannot be read stops the
// tool before anything is written.
//   urbscale factFile factor_value
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

void updatefactordrv(const std::string &factfile, float ffvar) {
    using tools_common::fail;
    int ixrt = 0, jxrt = 0;
    tools_common::get_file_dimension0(factfile, "global_rt_nx", ixrt);
    tools_common::get_file_dimension0(factfile, "global_rt_ny", jxrt);
    for (const auto &[name, len] :
         {std::pair<const char *, int>{"global_rt_nx", ixrt}, {"global_rt_ny", jxrt}})
        if (len <= 0)
            fail("urbscale: the dimension " + std::string(name) + " of " + factfile +
                 " has length " + std::to_string(len) +
                 ": the grid holds no cell; nothing written");
    // The factor is a real field: an integer variable would store the value
    // truncated (0.3 as 0), or out of its range.
    try {
        const auto f = tavren::NcFile::open(factfile);
        if (f.has_var("factor")) {
            const auto type = f.inq_var("factor").type;
            if (type != tavren::NcType::Float && type != tavren::NcType::Double)
                fail("urbscale: factor of " + factfile +
                     " is not a real variable and cannot hold the value; nothing written");
        }
    } catch (const tavren::NcError &e) {
        fail("urbscale: " + std::string(e.what()) + "; nothing written");
    }
    std::vector<float> mask(static_cast<std::size_t>(ixrt) * jxrt), factor(mask.size());
    if (!tools_common::get2d_real("forcingMask", mask, ixrt, jxrt, factfile))
        fail("urbscale: forcingMask of " + factfile + " could not be read; nothing written");
    if (!tools_common::get2d_real("factor", factor, ixrt, jxrt, factfile))
        fail("urbscale: factor of " + factfile + " could not be read; nothing written");
    // A NaN mask cell is neither urban nor not; a NaN factor would be written
    // back for the model to run on.
    tools_common::require_finite(mask, "forcingMask", factfile, ixrt);
    tools_common::require_finite(factor, "factor", factfile, ixrt);
    for (std::size_t k = 0; k < factor.size(); ++k)
        if (mask[k] == 0.0f)
            factor[k] = ffvar;
    try {
        tavren::NcUpdateFile up(factfile);
        up.file().put_var("factor", factor);
        up.commit();
    } catch (const std::exception &e) {
        fail("urbscale: failed to write factor to " + factfile + ": " + e.what());
    }
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tools_common::print_narg(argc - 1);
    if (argc < 2) {
        std::cout << " Update the urban factor to an input value\n"
                     " factor.nc: factor.nc is a template file, created from outStatic=1. \n"
                     " factor_value: the factor value assigned to urban region. "
                  << std::endl;
        tools_common::fail("Usage: factFile factor_value");
    }
    if (argc < 3)
        tools_common::fail("read error: argument 2 (factor_value) is missing");
    const float value = tools_common::read_real_arg(argv[2], 2);
    updatefactordrv(std::string(tavren::trim_trailing(argv[1])), value);
    return 0;
}
