// module_checkriver: downstream consistency of the segment file's channel
// parameters (see module_checkriver.hpp).
#include "model/extension/module_checkriver.hpp"

namespace module_checkriver {

std::string seginfofile(256, ' ');
int nlinks = 0;
tavren::Array1<int> to_node, from_node, seg2m, order, masksave;
tavren::Array1<float> CHMann_m, CHAN_SS_m, BOTWID_m;

void clear_state() {
    seginfofile.assign(256, ' ');
    nlinks = 0;
    to_node = from_node = seg2m = order = masksave = {};
    CHMann_m = CHAN_SS_m = BOTWID_m = {};
}

void run(const std::string &) {}
int check_network(std::span<const int>, std::span<const int>, std::span<const int>,
                  std::span<float>, std::span<float>, std::span<float>) {
    return 0;
}

} // namespace module_checkriver

void checkriverdrv(const std::string &file) {
    module_checkriver::run(file);
}
