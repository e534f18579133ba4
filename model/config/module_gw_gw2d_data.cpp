// module_gw_gw2d_data: the per-domain two-dimensional groundwater records.
#include "model/config/module_gw_gw2d_data.hpp"

#include <array>
#include <stdexcept>
#include <string>

namespace module_gw_gw2d_data {

namespace {
std::array<gw2d_record, max_domains> records;
} // namespace

void clear_state() {
    // Overwrites the records in place: references obtained from gw2d stay valid but now see start
    // values.
    records = {};
}

gw2d_record &gw2d(int did) {
    if (did < 1 || did > max_domains)
        throw std::out_of_range("gw2d: domain " + std::to_string(did) + " outside 1.." +
                                std::to_string(max_domains));
    // Domains count from 1, elements from 0: did 1 is element 0, did 5 element 4.
    return records[static_cast<std::size_t>(did - 1)];
}

} // namespace module_gw_gw2d_data
