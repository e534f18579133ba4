#pragma once
// module_landrt: the overland sub-step loop as a routine with every field as
// an argument (ov_rtng), the one-pass overland step of the coupled routing
// path (ov_rtng_cpl) and that path's overland entry, which is closed
// (overlandrouting_cpl).
//
// ov_rtng and ov_rtng_cpl bind the model's schemes and services; the loops
// they run are the templates ov_rtng_substeps and ov_rtng_cpl_pass below,
// which take those operations as arguments, so that the sequence can be
// driven with any scheme of the same shape.
//
// Ponded depths and the lake receiver in mm; the flux fields hold the moved
// depths (m) the schemes book at the sending cell.

#include <algorithm>
#include <cstddef>
#include <string>

#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing.hpp"
#include "model/routing/Vimo_distr_routing_work.hpp"
#include "support/array.hpp"
#include "support/hydro_stop.hpp"

// --- operations defined elsewhere ---
// The overland schemes of RT_OPTION 1, 3 and 4 are the overland driver's
// (Vimo_distr_routing). With the wave switch off, ov_rtng and ov_rtng_cpl
// transfer with the driver's land-to-channel transfer into the channel and
// lake cells of domain 1 (the mask stays zero); with it on, the wave
// imposition is the wave feature's (wave_drv, model/extension/
// module_hydrostorm) and the transfer the bank exchange's (rtriver_cpl_drv,
// land_river_bank.cpp: own nodes of domain 1, the wave mask, the urban rule
// and the bank model).
namespace module_landrt {
using Vimo_distr_routing::route_overland1;
using Vimo_distr_routing::route_overland3;
using Vimo_distr_routing::route_overland4_drv;
} // namespace module_landrt

void wave_drv(const tavren::Array2<float> &elevation, tavren::Array2<float> &sfcheadsubrt,
              tavren::Array2<float> &mask, int ixrt, int jxrt);
void rtriver_cpl_drv(tavren::Array2<float> &sfcheadsubrt, tavren::Array2<float> &qstrmvolrt,
                     tavren::Array2<float> &lake_receiver, tavren::Array2<float> &mask, int ixrt,
                     int jxrt);

namespace module_landrt {

// Number of sub-steps of length DTRT_TER in DT: the single-precision quotient
// truncated toward zero (3600 / 7 gives 514). A DTRT_TER that is not positive
// stops the run.
inline int overland_substeps(float DT, float DTRT_TER) {
    if (!(DTRT_TER > 0.0f))
        hydro_stop("ov_rtng: the overland sub-step DTRT_TER must be positive, not " +
                   std::to_string(DTRT_TER));
    const float q = DT / DTRT_TER;
    return q > 0.0f ? static_cast<int>(std::min(q, 2.0e9f)) : 0;
}

// maxsfchead and accmaxsfchead take the larger of their value and h, cell by cell.
inline void update_maxima(const tavren::Array2<float> &h, tavren::Array2<float> &maxsfchead,
                          tavren::Array2<float> &accmaxsfchead) {
    for (std::size_t c = 0; c < h.size(); ++c) {
        maxsfchead.flat(c) = std::max(maxsfchead.flat(c), h.flat(c));
        accmaxsfchead.flat(c) = std::max(accmaxsfchead.flat(c), h.flat(c));
    }
}

// The sub-steps of one land step DT. wave(mask) imposes the waves,
// transfer(mask) moves the water of channel and lake cells; scheme1, scheme3
// and scheme4 route one sub-step by RT_OPTION 1, 3 and 4 (any other option
// routes nothing). sfcheadsubrt starts as a copy of infxsubrt, which is left
// as it was: the caller carries the ponded water into the next call's input.
// Collective through the operations.
template <class Wave, class Transfer, class Scheme1, class Scheme3, class Scheme4>
void ov_rtng_substeps(float DT, float DTRT_TER, int ixrt, int jxrt,
                      const tavren::Array2<float> &infxsubrt, tavren::Array2<float> &sfcheadsubrt,
                      int RT_OPTION, tavren::Array2<float> &Q_SFCFLX_X,
                      tavren::Array2<float> &Q_SFCFLX_Y, tavren::Array2<float> &maxsfchead,
                      tavren::Array2<float> &accmaxsfchead, Wave &&wave, Transfer &&transfer,
                      Scheme1 &&scheme1, Scheme3 &&scheme3, Scheme4 &&scheme4) {
    const int nsub = overland_substeps(DT, DTRT_TER);
    Q_SFCFLX_X.fill(0.0f);
    Q_SFCFLX_Y.fill(0.0f);
    std::copy(infxsubrt.begin(), infxsubrt.end(), sfcheadsubrt.begin());
    tavren::Array2<float> &mask = Vimo_distr_routing::detail::work.substep_mask;
    Vimo_distr_routing::detail::sized(mask, ixrt, jxrt);
    mask.fill(0.0f);
    const bool waves = module_namelist::nlst_rt(1).waveFlag == 1;
    for (int k = 1; k <= nsub; ++k) {
        if (waves)
            wave(mask);
        else
            mask.fill(0.0f);
        transfer(mask);
        if (RT_OPTION == 1)
            scheme1();
        else if (RT_OPTION == 3)
            scheme3();
        else if (RT_OPTION == 4)
            scheme4();
        update_maxima(sfcheadsubrt, maxsfchead, accmaxsfchead);
    }
    for (float &q : Q_SFCFLX_X)
        q = q / DT;
    for (float &q : Q_SFCFLX_Y)
        q = q / DT;
}

// One coupled-path pass: waves (the mask is zero wherever they do not act),
// the scheme of RT_OPTION 1 or 4 (any other option routes nothing), a halo
// refresh of the ponded depth, the transfer, another refresh, the maxima.
// The fluxes are summed over passes and never divided. Collective.
template <class Wave, class Transfer, class Scheme1, class Scheme4>
void ov_rtng_cpl_pass(int ixrt, int jxrt, tavren::Array2<float> &sfcheadsubrt, int RT_OPTION,
                      tavren::Array2<float> &maxsfchead, tavren::Array2<float> &accmaxsfchead,
                      Wave &&wave, Transfer &&transfer, Scheme1 &&scheme1, Scheme4 &&scheme4) {
    tavren::Array2<float> &mask = Vimo_distr_routing::detail::work.substep_mask;
    Vimo_distr_routing::detail::sized(mask, ixrt, jxrt);
    mask.fill(0.0f); // zero wherever the waves do not act
    wave(mask);
    if (RT_OPTION == 1)
        scheme1();
    else if (RT_OPTION == 4)
        scheme4();
    // Every process refreshes its halo before and after the transfer.
    module_mpp_land::mpp_land_com_real(sfcheadsubrt, ixrt, jxrt, 99);
    transfer(mask);
    module_mpp_land::mpp_land_com_real(sfcheadsubrt, ixrt, jxrt, 99);
    update_maxima(sfcheadsubrt, maxsfchead, accmaxsfchead);
}

// The overland sub-steps of one land step with the model's schemes; the lake
// receiver of the transfer is a whole routing field (the run passes
// lake_inflort). Collective.
void ov_rtng(float DT, float DTRT_TER, int ixrt, int jxrt, const tavren::Array2<float> &infxsubrt,
             tavren::Array2<float> &sfcheadsubrt, const tavren::Array2<float> &RETDEPRT,
             const tavren::Array2<float> &OVROUGHRT, tavren::Array2<float> &qstrmvolrt,
             tavren::Array2<float> &QBDRYRT, float &QBDRYTRT, const tavren::Array3<float> &dist,
             tavren::Array2<float> &lake_receiver, const tavren::Array3<int> &so8RT_D,
             int RT_OPTION, tavren::Array2<float> &Q_SFCFLX_X, tavren::Array2<float> &Q_SFCFLX_Y,
             const tavren::Array2<float> &TOPOGRAPHY, tavren::Array2<float> &maxsfchead,
             tavren::Array2<float> &accmaxsfchead);

// One coupled-path pass of length DTRT_TER with the model's schemes. Collective.
void ov_rtng_cpl(float DTRT_TER, int ixrt, int jxrt, tavren::Array2<float> &sfcheadsubrt,
                 const tavren::Array2<float> &RETDEPRT, const tavren::Array2<float> &OVROUGHRT,
                 tavren::Array2<float> &qstrmvolrt, tavren::Array2<float> &QBDRYRT, float &QBDRYTRT,
                 const tavren::Array3<float> &dist, tavren::Array2<float> &lake_receiver,
                 const tavren::Array3<int> &so8RT_D, int RT_OPTION,
                 tavren::Array2<float> &Q_SFCFLX_X, tavren::Array2<float> &Q_SFCFLX_Y,
                 const tavren::Array2<float> &TOPOGRAPHY, tavren::Array2<float> &maxsfchead,
                 tavren::Array2<float> &accmaxsfchead);

// The overland entry of the coupled routing path takes its 35 inputs
// (RT_OPTION second, ixrt third, jxrt fourth) and reads none of them: the path
// is closed, and every call ends the run.
template <class... Inputs> [[noreturn]] void overlandrouting_cpl(Inputs &...inputs) {
    static_assert(sizeof...(Inputs) == 35, "overlandrouting_cpl takes the 35 coupled-path inputs");
    ((void)inputs, ...);
    hydro_stop("Error: not used. ");
}

} // namespace module_landrt
