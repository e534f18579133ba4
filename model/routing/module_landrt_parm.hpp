#pragma once
// module_landrt: retention depth and overland roughness by land-use class.

#include "support/array.hpp"

namespace module_landrt {

// Class values of one land-use category: retention depth (mm) and Manning
// roughness. 1, 24, 26: 1.3 mm and 0.1; 16 to 19: 10.0 mm and 0.2; any other
// category (0 and negative ones included): 5.0 mm and 0.2.
void rt_parm_class(int vegtyp, float &retdep, float &rough);

// Gives every routing cell of each land cell's aggfac x aggfac block the class
// values of the land cell's category; the halo rows and columns take their
// owners' values. The routing patch must hold aggfac x ix columns and
// aggfac x jx rows besides its halo. Collective: two halo exchanges.
void rt_parm(int ix, int jx, int ixrt, int jxrt, const tavren::Array2<int> &vegtyp,
             tavren::Array2<float> &retdep, tavren::Array2<float> &rough, int aggfac);

} // namespace module_landrt
