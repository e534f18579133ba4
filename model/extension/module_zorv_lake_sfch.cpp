// module_zorv_lake: the per-step surface update of lake cells (see
// module_zorv_lake.hpp). Apart from the rest of the module because it spreads
// the land-grid lake input with the driver's disaggregation of domain 1.
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/extension/module_zorv_lake.hpp"

namespace module_zorv_lake {

void update_lake_sfch(std::string_view date, std::span<const float> ifd, int n, int ixrt, int jxrt,
                      const tavren::Array2<float> & /*area_lsm*/,
                      const tavren::Array2<float> & /*area_rt*/, int /*AGGFACTRT*/, int ix, int jx,
                      const tavren::Array2<int> &lake_index_rt, tavren::Array2<float> &infxsubrt,
                      const tavren::Array2<float> & /*sfcheadsubrt*/,
                      const tavren::Array2<float> &lake_rain_lsm, int io_id, int my_id) {
    ini_zorv_lake(ixrt, jxrt, n);
    if (nlakes <= 0)
        return;
    rainbl_rt.fill(0.0f);
    disagdrv(lake_rain_lsm, rainbl_rt, ix, jx, ixrt, jxrt);
    // Overland routing starts from infxsubrt, which already holds the ponded
    // water of every cell (sfcheadsubrt) and the step's infiltration excess:
    // lake cells add the lake water input to that. (Set to the ponded water
    // plus the input, they would drop the excess that fell on the lake.)
    update_sfc(infxsubrt, infxsubrt, rainbl_rt, lake_index_rt, ixrt, jxrt);
    read_obs_file(date, ifd, io_id, my_id);
}

} // namespace module_zorv_lake

void update_lake_sfch0(std::string_view date, std::span<const float> ifd, int nlakes, int ixrt,
                       int jxrt, const tavren::Array2<float> &area_lsm,
                       const tavren::Array2<float> &area_rt, int AGGFACTRT, int ix, int jx,
                       const tavren::Array2<int> &lake_index_rt, tavren::Array2<float> &infxsubrt,
                       const tavren::Array2<float> &sfcheadsubrt,
                       const tavren::Array2<float> &lake_rain_lsm, int io_id, int my_id) {
    namespace zl = module_zorv_lake;
    if (zl::lake_ini && zl::wmswitch == 0)
        return;
    zl::update_lake_sfch(date, ifd, nlakes, ixrt, jxrt, area_lsm, area_rt, AGGFACTRT, ix, jx,
                         lake_index_rt, infxsubrt, sfcheadsubrt, lake_rain_lsm, io_id, my_id);
}
