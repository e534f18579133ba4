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

std::string output_file_name(std::string_view date, std::string_view suffix, int igrid) {
    const std::string d = tavren::fit_text(date, 19);
    std::string name =
        d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) + d.substr(14, 2);
    name += suffix;
    // One character: grid numbers above 9 are not provided for by the name.
    name += static_cast<char>('0' + igrid);
    return name;
}

std::string output_time_units(std::string_view date) {
    const std::string d = tavren::fit_text(date, 19);
    return "seconds since " + d.substr(0, 4) + "-" + d.substr(5, 2) + "-" + d.substr(8, 2) + " " +
           d.substr(11, 2) + ":" + d.substr(14, 2) + " UTC";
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
