#include "model/routing/module_vimo_chan_param_init_rt.hpp"

#include <fstream>
#include <string>

#include "model/parallel/mpp_land.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"

namespace module_vimo_chan_param_init_rt {

namespace {

constexpr const char *table_name = "CHANPARM.TBL";

[[noreturn]] void table_error(const std::string &what) {
    hydro_stop(std::string(table_name) + ": " + what);
}

// The end of the file where a record was due says which record is missing; a
// value that does not read is named with its line by the free-format reader.
[[noreturn]] void read_error(const tavren::TextReadError &e, const std::string &end_of_file) {
    table_error(e.kind() == tavren::TextReadError::Kind::end_of_file ? end_of_file : e.what());
}

void check_size(std::span<float> a) {
    if (a.size() < static_cast<std::size_t>(max_stream_orders))
        hydro_stop("The channel parameter arrays hold fewer than 50 stream orders.");
}

} // namespace

void chan_parm_init(std::span<float> botwid, std::span<float> hlink_init, std::span<float> chan_ss,
                    std::span<float> chmann) {
    check_size(botwid);
    check_size(hlink_init);
    check_size(chan_ss);
    check_size(chmann);

    std::ifstream file(table_name);
    if (!file)
        table_error("cannot open the channel parameter table");
    tavren::FreeFormatReader reader(file); // errors name the table themselves

    std::string label;
    try {
        reader.skip_record();
        label = reader.read_line();
    } catch (const tavren::TextReadError &) {
        return; // the file ends before the label line
    }
    // Only the first 11 columns of the label line are read, case-sensitively.
    if (label.size() < 11 || label.compare(0, 11, "StreamOrder") != 0)
        return;

    int nrows = 0;
    int unused = 0;
    try {
        reader.read(nrows, unused);
    } catch (const tavren::TextReadError &e) {
        read_error(e, "the file ends before the row count");
    }
    if (nrows <= 0)
        return;
    if (nrows > max_stream_orders)
        table_error(std::to_string(nrows) + " stream orders exceed the " +
                    std::to_string(max_stream_orders) + " the parameter arrays hold");

    for (int i = 0; i < nrows; ++i) {
        const auto k = static_cast<std::size_t>(i);
        int label_value = 0; // read for its form only: row i is stream order i
        try {
            reader.read(label_value, botwid[k], hlink_init[k], chan_ss[k], chmann[k]);
        } catch (const tavren::TextReadError &e) {
            read_error(e, "the file ends before row " + std::to_string(i + 1) + " of " +
                              std::to_string(nrows));
        }
    }
}

void mpp_chan_parm_init(std::span<float> botwid, std::span<float> hlink_init,
                        std::span<float> chan_ss, std::span<float> chmann) {
    using namespace module_mpp_land;
    check_size(botwid);
    check_size(hlink_init);
    check_size(chan_ss);
    check_size(chmann);

    // Only the I/O process touches the file; a failure there stops every process.
    if (my_id == io_id)
        chan_parm_init(botwid, hlink_init, chan_ss, chmann);

    // Every process reaches these broadcasts: no branch above encloses them.
    mpp_land_bcast_real(max_stream_orders, botwid);
    mpp_land_bcast_real(max_stream_orders, hlink_init);
    mpp_land_bcast_real(max_stream_orders, chan_ss);
    mpp_land_bcast_real(max_stream_orders, chmann);
}

} // namespace module_vimo_chan_param_init_rt
