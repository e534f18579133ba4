// Drivers into the lake-management and nesting features (see zorv_lake_drivers.hpp).
#include "model/extension/zorv_lake_drivers.hpp"

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_zorv_lake.hpp"
#include "model/extension/module_zorv_nesting.hpp"
#include "model/parallel/mpp_land.hpp"

namespace {

namespace mpp = module_mpp_land;
using tavren::Array2;

// Layer 9 (the cell areas) of a distance array.
Array2<float> area_plane(const tavren::Array3<float> &dist, int nx, int ny) {
    Array2<float> a(nx, ny);
    if (dist.allocated())
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                a(i, j) = dist(i, j, 9);
    return a;
}

// A routing-grid field, or zeros where the record holds none.
const Array2<float> &field_or_zero(const Array2<float> &f, Array2<float> &zero, int nx, int ny) {
    if (f.allocated())
        return f;
    zero.allocate(nx, ny);
    return zero;
}

} // namespace

void zorv_update_lake_sfch_drv() {
    auto &rt = module_RT_data::rt_domain(1);
    const auto &nl = module_namelist::nlst_rt(1);
    if (rt.nlakes < 1)
        return;
    // The update reads neither cell-area field (nor AGGFACTRT): the spread of
    // the land input takes the areas of the record itself.
    const Array2<float> unread;
    update_lake_sfch0(nl.olddate.substr(0, 19), rt.ifd.span(), rt.nlakes, rt.ixrt, rt.jxrt, unread,
                      unread, nl.AGGFACTRT, rt.ix, rt.jx, rt.LAKEGRID, rt.infxsubrt,
                      rt.sfcheadsubrt, rt.lake_rain_lsm, mpp::io_id, mpp::my_id);
}

void zorv_lake_lateral_in_drv() {
    // Nothing to add up without lakes set up or with water management off:
    // skip the copies of the area plane and the inflow field every step.
    namespace zl = module_zorv_lake;
    if (zl::nlakes <= 0 || (zl::lake_ini && zl::wmswitch == 0))
        return;
    const auto &rt = module_RT_data::rt_domain(1);
    const auto &nl = module_namelist::nlst_rt(1);
    Array2<float> zero;
    zorv_lake_lateral_in_drv0(rt.ixrt, rt.jxrt, rt.LAKEGRID,
                              field_or_zero(rt.lake_inflort_step, zero, rt.ixrt, rt.jxrt),
                              area_plane(rt.dist, rt.ixrt, rt.jxrt), nl.DT);
}

void output_lakes_zorv_drv(const std::string &date) {
    const auto &rt = module_RT_data::rt_domain(1);
    output_lakes_zorv_drv1(date, rt.ixrt, rt.jxrt, rt.lake_lat.span(), rt.lake_lon.span(),
                           rt.ifd.span(), rt.qlakei.span(), rt.qlakeo.span(), rt.resht.span(),
                           mpp::my_id, mpp::io_id);
}

void zorv_output_lake_drv(const std::string &date, int nlakes) {
    if (nlakes < 1)
        return;
    output_lakes_zorv_drv(date);
}

void zorvupdateinih() {
    auto &rt = module_RT_data::rt_domain(1);
    if (rt.nlakes < 1)
        return;
    updateinihdrv(rt.resht, rt.nlakes);
}

void zorvbdyupdatedrvhydro(std::span<float> field) {
    const auto &nl = module_namelist::nlst_rt(1);
    zorvbdyupdatedrv(field, mpp::my_id, mpp::io_id, mpp::global_rt_nx, mpp::global_rt_ny,
                     mpp::local_rt_nx, mpp::local_rt_ny, nl.DTRT_CH, nl.olddate.substr(0, 19));
}
