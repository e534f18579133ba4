// module_dabialoop: model/observation pairs and pair files (see
// module_dabialoop.hpp).
#include "model/extension/module_dabialoop.hpp"

namespace module_dabialoop {

tavren::Array2<float> modelpair, modelpair1, modelpair2;
tavren::Array2<int> morderpair;
tavren::Array1<float> obslakeout;

void addmodel2pair(std::span<const float>, int) {}
void lake_peak_step(int, float, float &, int &, int, float, int &, float &) {}
void dumppair(int) {}
std::string pair_file_name(const std::string &, int, int) {
    return {};
}
std::string pair_line(const std::string &, float, float, int, float, float, int) {
    return {};
}

} // namespace module_dabialoop
