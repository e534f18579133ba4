// module_RT_data: the per-domain routing-state records.
#include "model/config/module_RT_data.hpp"

#include <stdexcept>
#include <string>

namespace module_RT_data {

namespace {
std::array<rt_domain_record, max_domains> records;
} // namespace

void clear_state() {
    // Assigns in place, so references obtained from rt_domain stay valid and see the start values.
    records = {};
}

rt_domain_record &rt_domain(int did) {
    // Must precede the cast below: did 0 would become -1 and wrap to a huge index.
    if (did < 1 || did > max_domains)
        throw std::out_of_range("rt_domain: domain " + std::to_string(did) + " outside 1.." +
                                std::to_string(max_domains));
    return records[static_cast<std::size_t>(did - 1)];
}

} // namespace module_RT_data
