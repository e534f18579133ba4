/*
 * Returns the model to a clean start between tests by calling the clear function of the support
 * code and of one module after another. The state itself lives in those modules; this code holds
 * none and only fixes the list and its order. A module that gains state kept between calls needs
 * its header and its clear call added here, or values from one test can reach the next.
 */
#include "tests/support/module_state.hpp"

#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_channelupdate.hpp"
#include "model/extension/module_checkriver.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_floodforcing.hpp"
#include "model/extension/module_hydrostorm.hpp"
#include "model/extension/module_parupdate_auto.hpp"
#include "model/extension/module_waterbal.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/extension/module_zorv_lake.hpp"
#include "model/extension/module_zorv_lakeda.hpp"
#include "model/extension/module_zorv_nesting.hpp"
#include "model/extension/zorv_lake_output.hpp"
#include "model/forcing/lagFunction.hpp"
#include "model/forcing/module_lsm_forcing.hpp"
#include "model/io/module_HYDRO_io_gw_spinup.hpp"
#include "model/io/module_HYDRO_io_output_channel.hpp"
#include "model/io/module_HYDRO_io_output_grid.hpp"
#include "model/io/module_HYDRO_io_output_gw2d.hpp"
#include "model/io/module_HYDRO_io_restart.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/module_reach_exchange.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing.hpp"
#include "model/routing/land_river_bank.hpp"
#include "model/routing/module_GW_baseflow.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "model/routing/module_gw_gw2d.hpp"
#include "model/routing/module_routing.hpp"

namespace tavren::testing {

void clear_all_state() {
    clear_support_state();
    // No header above bears this module's name; its declaration comes in through one of the
    // others.
    module_cpl_land::clear_state();
    module_mpp_land::clear_state();
    module_mpp_ReachLS::clear_state();
    module_mpp_GWBUCKET::clear_state();
    module_namelist::clear_state();
    module_RT_data::clear_state();
    // The gw2d data and the gw2d routines keep separate state, so both calls are needed.
    module_gw_gw2d_data::clear_state();
    module_gw_gw2d::clear_state();
    module_GW_baseflow::clear_state();
    module_UDMAP::clear_state();
    module_reach_exchange::clear_state();
    // State in module_HYDRO_io is split over five clear functions, this one and the next four;
    // clear_state alone does not stand for the whole namespace.
    module_HYDRO_io::gw_spinup_clear_state();
    module_HYDRO_io::clear_state(); // the restart files' test hooks and lake excess
    module_HYDRO_io::output_rt_state::clear_state();
    module_HYDRO_io::clear_output_gw2d_state();
    module_HYDRO_io::clear_output_channel_state();
    module_routing::clear_state();
    // Declared in module_channel_routing_grid.hpp: namespace and header names differ here, as they
    // do for lag_function below.
    module_channel_routing::clear_state();
    Vimo_distr_routing::clear_state();
    module_hydrostorm::clear_state();
    land_river_bank::clear_state();
    zorv_lake_output::clear_state();
    module_floodforcing::clear_state();
    module_zorv_nesting::clear_state();
    module_lsm_forcing::clear_state();
    lag_function::clear_state();
    module_zorv_hybridda::clear_state();
    module_dabe_data::clear_state();
    module_dabialoop::clear_state();
    module_channelupdate::clear_state();
    module_checkriver::clear_state();
    module_zorv_lake::clear_state();
    module_zorv_lakeda::clear_state();
    module_parupdate_auto::clear_state();
    module_waterbal::clear_state();
}

} // namespace tavren::testing
