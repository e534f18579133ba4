#pragma once
// Hooks of other subsystems that the grid channel drivers call: streamflow
// nudging (assimilation), lake management and lake-parameter assimilation,
// and the bank exchange, defined by those subsystems. The drivers call a hook
// only when its switch is on, and do what the hook does when it is off
// otherwise:
//
//   hook                    switch                 drivers do when off
//   zorv_da_updatelink      DABE of domain 1 = 1   dqlink = q, bias = 0
//   zorv_updatelake_drv,    called every sub-step  return at once (only the
//   zorv_updatelakeo_drv    of a domain with lakes switch is handed back)
//                           (off: WMSWITCH 0 or    when off
//                           no lake set-up)
//   zorv_lakeda_start/end/  LAKEDASWITCH = 1       never called
//   out
//   bank_cpl_drv            OVERBANK of domain 1   no bank exchange
//                           > 0
//
// zorv_da_updatelink is the assimilation's (model/extension/
// module_zorv_hybridda.cpp), the lake hooks the lake modules'
// (model/extension/module_zorv_lake.hpp, module_zorv_lakeda.hpp), bank_cpl_drv
// the bank exchange's (land_river_bank.cpp; the drivers exchange its node
// fields once after their sub-steps, land_river_bank::bank_halo_exchange).
// The stability cut of the
// diffusive-wave driver never routes a sub-step twice (it routes the rest of
// the step with the shorter sub-step), so no hook is called again for time
// already routed and no hook state needs restoring after a cut.

#include "support/array.hpp"

// Streamflow nudging: q(1..n) is read; dq := q moved toward observations at
// observed nodes, bias := the per-link systematic error (or 0).
void zorv_da_updatelink(const tavren::Array1<float> &q, tavren::Array1<float> &dq,
                        tavren::Array1<float> &bias, int n, const tavren::Array1<int> &to_node,
                        const tavren::Array1<int> &list, int count);

// Bank exchange of node n: may lower vol; updates the bank arrays of domain 1.
void bank_cpl_drv(int KRT, int nsteps, float &vol, int n);

// Lake management, each channel sub-step of dt seconds when the domain has
// lakes: before the lakes are routed (the returned volume of an observed
// outflow joins qlake_lateral; LAKEDASWITCH := the module's switch) and after
// they are routed and merged (observed outflows replace qlakeo).
void zorv_updatelake_drv(tavren::Array1<float> &qlake_lateral, const tavren::Array1<float> &qlakei,
                         int nsteps, int nlakes, float dt, int &LAKEDASWITCH);
void zorv_updatelakeo_drv(int nlakes, tavren::Array1<float> &qlakeo, float dt);

// Lake-parameter assimilation, around every level-pool trial of a lake
// while LAKEDASWITCH is 1 (module_zorv_lakeda.hpp); zorv_lakeda_out on the
// I/O process once a sub-step, after the lake merges.
void zorv_lakeda_start(int &flag, int nlakes, int k, tavren::Array1<float> &qlakei_prev,
                       tavren::Array1<float> &qlakei, tavren::Array1<float> &qlakeo,
                       tavren::Array1<float> &qlake_lateral, tavren::Array1<double> &resht,
                       const tavren::Array1<float> &WeirE, tavren::Array1<float> &WeirC,
                       tavren::Array1<float> &WeirL, const tavren::Array1<float> &OrificeE,
                       tavren::Array1<float> &OrificeC, tavren::Array1<float> &OrificeA);
void zorv_lakeda_end(int &flag, int nlakes, int k, float &qlakei_prev, float &qlakei, float &qlakeo,
                     float &qlake_lateral, double &resht, float WeirE, float &WeirC, float &WeirL,
                     float OrificeE, float &OrificeC, float &OrificeA, float LkMxE);
void zorv_lakeda_out(int nlakes, const tavren::Array1<float> &qlakei_prev,
                     const tavren::Array1<float> &qlakei, const tavren::Array1<float> &qlakeo,
                     const tavren::Array1<float> &qlake_lateral,
                     const tavren::Array1<double> &resht, const tavren::Array1<float> &WeirE,
                     const tavren::Array1<float> &WeirC, const tavren::Array1<float> &WeirL,
                     const tavren::Array1<float> &OrificeE, const tavren::Array1<float> &OrificeC,
                     const tavren::Array1<float> &OrificeA);
