// module_dabe_data: shared assimilation state (see module_dabe_data.hpp).
#include "model/extension/module_dabe_data.hpp"

namespace module_dabe_data {

// Holds the storage for the shared assimilation state; clear_state puts every variable back to the
// value it is given here at program start: a blank date, zero scalars and empty arrays.
std::string nextobsdate(19, ' ');
int addsonswitch = 0;
int watbalanceopt = 0;
float watbalanceval = 0.0f;
tavren::Array1<double> lobsbalance;
tavren::Array1<int> g_mseg;
tavren::Array1<int> mseg_l;
tavren::Array1<int> m2seg_l;
tavren::Array1<int> o_phase;
tavren::Array1<int> m_phase;

void clear_state() {
    nextobsdate.assign(19, ' ');
    addsonswitch = 0;
    watbalanceopt = 0;
    watbalanceval = 0.0f;
    lobsbalance = {};
    g_mseg = {};
    mseg_l = {};
    m2seg_l = {};
    o_phase = {};
    m_phase = {};
}

} // namespace module_dabe_data
