/*
 * Resets the support modules by clearing message state, then stop state.
 */
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "tests/support/module_state.hpp"

namespace tavren::testing {

void clear_support_state() {
    tavren::clear_message_state();
    tavren::clear_stop_state();
}

} // namespace tavren::testing
