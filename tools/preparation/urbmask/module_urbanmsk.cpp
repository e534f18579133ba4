/*
 * Carries a category from a coarse grid onto a finer one: each urban land cell zeroes the square
 * block of routing cells it covers. The dimensions come first, because the bounds check and both
 * buffers depend on them. Both grids are then loaded whole, the mask is changed in memory, and the
 * full array is written back in one call.
 */
#include "tools/preparation/urbmask/module_urbanmsk.hpp"

#include <iostream>
#include <vector>

#include "support/list_directed.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace module_urbanmsk {

namespace {
constexpr float kUrban = 13.0f;
}

void geo2maskdrv(const std::string &geofile, const std::string &factfile, int aggfactrt) {
    using tools_common::fail;
    int ix = 0, jx = 0, ixrt = 0, jxrt = 0;
    tools_common::get_file_dimension0(geofile, "west_east", ix);
    tools_common::get_file_dimension0(geofile, "south_north", jx);
    tools_common::get_file_dimension0(factfile, "global_rt_nx", ixrt);
    tools_common::get_file_dimension0(factfile, "global_rt_ny", jxrt);
    std::cout
        << (tavren::ListRecord() << "ix, jx " << ix << jx << "  ixrt , jxrt " << ixrt << jxrt).str()
        << '\n';
    // The products are widened to 64 bits so that a large factor cannot overflow int and slip past
    // the check. A routing grid larger than needed passes, and its surplus cells keep their mask.
    if (aggfactrt > 0 && (static_cast<long long>(ix) * aggfactrt > ixrt ||
                          static_cast<long long>(jx) * aggfactrt > jxrt))
        fail("urbmask: the routing grid of " + factfile + " (" + std::to_string(ixrt) + " x " +
             std::to_string(jxrt) + ") is smaller than the land grid of " + geofile + " (" +
             std::to_string(ix) + " x " + std::to_string(jx) + ") times " +
             std::to_string(aggfactrt));
    std::vector<float> lu(static_cast<std::size_t>(ix) * jx);
    std::vector<float> mask(static_cast<std::size_t>(ixrt) * jxrt);
    if (!tools_common::get2d_real("LU_INDEX", lu, ix, jx, geofile))
        fail("urbmask: LU_INDEX of " + geofile + " could not be read; nothing written");
    // The existing mask is the starting point because cells outside urban blocks must be written
    // back with the values they had.
    if (!tools_common::get2d_real("forcingMask", mask, ixrt, jxrt, factfile))
        fail("urbmask: forcingMask of " + factfile + " could not be read; nothing written");
    std::cout << (tavren::ListRecord() << "ix, jx " << ix << jx).str() << '\n';
    // A factor of zero or less marks nothing, and the mask is written back as read.
    if (aggfactrt > 0)
        for (int J = 1; J <= jx; ++J)
            for (int I = 1; I <= ix; ++I) {
                if (lu[static_cast<std::size_t>(J - 1) * ix + (I - 1)] != kUrban)
                    continue;
                // Indices are 1-based: with a factor of 4, I = 3 covers i = 9 to 12, stored at row
                // offsets 8 to 11. The row stride is ixrt, which may exceed ix * aggfactrt.
                for (int j = (J - 1) * aggfactrt + 1; j <= J * aggfactrt; ++j)
                    for (int i = (I - 1) * aggfactrt + 1; i <= I * aggfactrt; ++i)
                        mask[static_cast<std::size_t>(j - 1) * ixrt + (i - 1)] = 0.0f;
            }
    try {
        tavren::NcUpdateFile up(factfile);
        up.file().put_var("forcingMask", mask);
        up.commit();
    } catch (const std::exception &e) {
        fail("urbmask: failed to write forcingMask to " + factfile + ": " + e.what());
    }
}

} // namespace module_urbanmsk
