#include "tests/support/module_state.hpp"

#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"

namespace tavren::testing {

void clear_all_state() {
    clear_support_state();
    module_cpl_land::clear_state();
    module_mpp_land::clear_state();
    module_mpp_ReachLS::clear_state();
    module_mpp_GWBUCKET::clear_state();
    module_namelist::clear_state();
    module_RT_data::clear_state();
    module_gw_gw2d_data::clear_state();
    module_UDMAP::clear_state();
}

} // namespace tavren::testing
