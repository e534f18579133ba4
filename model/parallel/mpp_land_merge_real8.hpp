#pragma once
// Lake merge of an 8-byte lake array (lake levels are held in 8-byte reals).
#include <span>

namespace module_mpp_land {

// As updatelake_grid: element k takes the value of the highest other rank
// whose mask(k) > 0; the I/O process's own mask is not consulted; the result
// is on every process. Values travel as 8-byte reals.
void updatelake_grid_real8(std::span<double> a, int n, std::span<const int> mask);

} // namespace module_mpp_land
