// The conventions the output writers share.
#include "model/io/module_HYDRO_io_output_common.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"
#include "support/write_behind.hpp"

namespace module_HYDRO_io {

using tavren::NcError;

std::string output_date19(std::string_view date) {
    // Fitting comes first, so input longer than 19 characters is cut and shorter input, once
    // padded, loses the padding again: a 16-character date comes back with 16 characters.
    return std::string(tavren::trim_trailing(tavren::fit_text(date, 19)));
}

bool keep_start_outputs = false;

bool keep_existing_output(const std::string &target, int records_per_file) {
    // Both 0 (the whole run in one file) and counts above 1 leave here, before the wait below, so
    // ordinary output times do not drain the write queue.
    if (!keep_start_outputs || records_per_file != 1)
        return false;
    settle_outputs(true); // a file of this name may still be on its way

    // With an error code the query does not throw; a failed query counts as a missing file, and
    // the caller writes it.
    std::error_code ec;
    if (!std::filesystem::exists(target, ec))
        return false;
    tavren::msg_line(target + " of the restart time exists: left as the earlier run wrote it");
    return true;
}

void put_text_attributes_geospatial(tavren::NcFile &f) {
    f.put_att(tavren::nc_global, "geospatial_lat_max", "90.0");
    f.put_att(tavren::nc_global, "geospatial_lat_min", "-90.0");
    f.put_att(tavren::nc_global, "geospatial_lon_max", "180.0");
    f.put_att(tavren::nc_global, "geospatial_lon_min", "-180.0");
}

void settle_outputs(bool wait) {
    try {
        // Without wait, only a failure already recorded is raised, and queued writes carry on.
        if (wait)
            tavren::write_behind::wait_all();
        else
            tavren::write_behind::rethrow_failure();
    } catch (const tavren::WriteBehindFailure &e) {
        hydro_stop(e.what()); // names the writer and the file
    } catch (const NcError &e) {
        // Handlers are tried in order, so the general one below has to stay last for the file name
        // to reach the message.
        output_write_failed("output", e.file(), e);
    } catch (const std::exception &e) {
        hydro_stop(std::string("output: writing an output file failed: ") + e.what());
    }
}

void output_write_failed(std::string_view routine, const std::string &target, const NcError &e) {
    hydro_stop(tavren::write_failure_message(routine, target, e));
}

void output_write_failed(std::string_view routine, std::unique_ptr<tavren::NcOutputFile> &out,
                         const NcError &e) {
    // Copied before the reset destroys the object that holds the name; with out already null, the
    // error supplies the file.
    const std::string target = out ? out->target() : e.file();
    out.reset();
    output_write_failed(routine, target, e);
}

std::unique_ptr<tavren::NcOutputFile> create_output_file(const std::string &target,
                                                         std::string_view problem,
                                                         std::string_view stop_message) {
    try {
        return std::make_unique<tavren::NcOutputFile>(target);
    } catch (const NcError &e) {
        tavren::msg_line(problem);
        tavren::msg_line(e.what());
        hydro_stop(stop_message);
    }
}

int try_create_output_file(const std::string &target, std::unique_ptr<tavren::NcOutputFile> &out,
                           std::size_t io_block) {
    try {
        // If construction throws, the assignment never happens and out keeps what it held.
        out = std::make_unique<tavren::NcOutputFile>(target, tavren::NcFormat::Offset64, io_block);
    } catch (const NcError &e) {
        tavren::msg_line(e.what());
        // A status of 0 would read as success to the caller, so it becomes 1; a nonzero status
        // passes through unchanged.
        return e.status() != 0 ? e.status() : 1;
    }
    return 0;
}

} // namespace module_HYDRO_io
