// module_landrt: retention depth and overland roughness by land-use class.
#include "model/routing/module_landrt_parm.hpp"

#include "model/parallel/mpp_land.hpp"

namespace module_landrt {

// Turns land-use categories into retention depth and roughness: a switch picks the pair for one
// category, the patch routine copies it to the block of routing cells under each land cell, and an
// exchange then fills the halo.
void rt_parm_class(int vegtyp, float &retdep, float &rough) {
    switch (vegtyp) {
    case 1:
    case 24:
    case 26:
        retdep = 1.3f;
        rough = 0.1f;
        return;
    case 16:
    case 17:
    case 18:
    case 19:
        retdep = 10.0f;
        rough = 0.2f;
        return;
    default:
        retdep = 5.0f;
        rough = 0.2f;
    }
}

void rt_parm(int ix, int jx, int ixrt, int jxrt, const tavren::Array2<int> &vegtyp,
             tavren::Array2<float> &retdep, tavren::Array2<float> &rough, int aggfac) {
    using namespace module_mpp_land;
    const int L = left_id >= 0 ? 1 : 0;
    const int D = down_id >= 0 ? 1 : 0;
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            float r = 0.0f, n = 0.0f;
            rt_parm_class(vegtyp(i, j), r, n);
            for (int b = 1; b <= aggfac; ++b)
                for (int a = 1; a <= aggfac; ++a) {
                    // With aggfac 4 and a left neighbour (L = 1), land cell i = 2 fills columns 6
                    // to 9, from (2 - 1) * 4 + a + 1; without that neighbour it fills 5 to 8.
                    const int ii = (i - 1) * aggfac + a + L, jj = (j - 1) * aggfac + b + D;
                    retdep(ii, jj) = r;
                    rough(ii, jj) = n;
                }
        }
    // Every process reaches both exchanges: the halo cells take their owners' values.
    mpp_land_com_real(retdep, ixrt, jxrt, 99);
    mpp_land_com_real(rough, ixrt, jxrt, 99);
}

} // namespace module_landrt
