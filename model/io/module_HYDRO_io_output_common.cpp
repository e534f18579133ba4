// The conventions the output writers share.
#include "model/io/module_HYDRO_io_output_common.hpp"

#include <string>

#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

using tavren::NcError;

std::string output_date19(std::string_view date) {
    return std::string(tavren::trim_trailing(tavren::fit_text(date, 19)));
}

void output_write_failed(std::string_view routine, const std::string &target, const NcError &e) {
    std::string msg = std::string(routine) + ": writing \"" + target + "\" failed";
    if (!e.name().empty())
        msg += " at \"" + e.name() + "\"";
    msg += ": ";
    msg += e.what();
    hydro_stop(msg);
}

} // namespace module_HYDRO_io
