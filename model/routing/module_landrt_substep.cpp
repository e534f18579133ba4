// module_landrt: ov_rtng and ov_rtng_cpl with the model's overland schemes,
// wave imposition and land-to-channel transfer.
#include "model/routing/module_landrt_substep.hpp"

#include "model/config/module_RT_data.hpp"

namespace module_landrt {

using tavren::Array2;
using tavren::Array3;

namespace {

// The wave imposition and the land-to-channel transfer of the two loops.
// With the wave switch of domain 1 off the waves do not act (the mask stays
// zero); the transfer is the overland driver's plain one into the channel
// and lake cells of domain 1, or, with waves, OVERBANK or URBMINORD set, the
// bank exchange's over the nodes of domain 1.
struct SurfaceOps {
    // Both loops fill these members by position, and three in a row share one type, so reordering
    // them would still compile but send water to the wrong field. Being references, they tie an
    // object to the arrays of the call that made it.
    const Array2<float> &TOPOGRAPHY;
    Array2<float> &sfcheadsubrt, &qstrmvolrt, &lake_receiver;
    const Array2<float> &RETDEPRT;
    int ixrt, jxrt;
    // Stands last so that the seven-value braces leave it to this initializer. It is read once per
    // object, so the wave step and the transfer of one call follow the same switch.
    bool waves = module_namelist::nlst_rt(1).waveFlag == 1;

    // Const only fixes the references, so the depths stay writable. With waves off the mask is
    // cleared on each call.
    void wave(Array2<float> &mask) const {
        if (waves)
            wave_drv(TOPOGRAPHY, sfcheadsubrt, mask, ixrt, jxrt);
        else
            mask.fill(0.0f);
    }
    void transfer(Array2<float> &mask) const {
        const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(1);
        // One switch is enough: with waves off and OVERBANK 0, URBMINORD 1 enters this branch and
        // URBMINORD 0 goes on to the plain transfer. The leading :: picks the global function over
        // its namesake in Vimo_distr_routing.
        if (waves || nl.OVERBANK != 0 || nl.URBMINORD >= 1) {
            ::rtriver_cpl_drv(sfcheadsubrt, qstrmvolrt, lake_receiver, mask, ixrt, jxrt);
            return;
        }
        const module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(1);
        Vimo_distr_routing::rtriver_cpl_drv(sfcheadsubrt, qstrmvolrt, lake_receiver, mask, ixrt,
                                            jxrt, RETDEPRT, rt.CHANNELGRID, rt.LAKEGRID, rt.nlakes,
                                            module_namelist::nlst_rt(1).CHANRTSWCRT != 0);
    }
};

} // namespace

// Packs waves, transfer and three schemes as callables and leaves the stepping to
// ov_rtng_substeps, which also gets RT_OPTION. They capture by reference, so they act on the
// caller's arrays and are valid only during this call.
void ov_rtng(float DT, float DTRT_TER, int ixrt, int jxrt, const Array2<float> &infxsubrt,
             Array2<float> &sfcheadsubrt, const Array2<float> &RETDEPRT,
             const Array2<float> &OVROUGHRT, Array2<float> &qstrmvolrt, Array2<float> &QBDRYRT,
             float &QBDRYTRT, const Array3<float> &dist, Array2<float> &lake_receiver,
             const Array3<int> &so8RT_D, int RT_OPTION, Array2<float> &Q_SFCFLX_X,
             Array2<float> &Q_SFCFLX_Y, const Array2<float> &TOPOGRAPHY, Array2<float> &maxsfchead,
             Array2<float> &accmaxsfchead) {
    const SurfaceOps ops{TOPOGRAPHY, sfcheadsubrt, qstrmvolrt, lake_receiver, RETDEPRT, ixrt, jxrt};
    ov_rtng_substeps(
        DT, DTRT_TER, ixrt, jxrt, infxsubrt, sfcheadsubrt, RT_OPTION, Q_SFCFLX_X, Q_SFCFLX_Y,
        maxsfchead, accmaxsfchead, [&](Array2<float> &mask) { ops.wave(mask); },
        [&](Array2<float> &mask) { ops.transfer(mask); },
        [&] {
            // The schemes advance by DTRT_TER; DT goes only to ov_rtng_substeps.
            route_overland1(DTRT_TER, dist, sfcheadsubrt, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT,
                            QBDRYTRT, TOPOGRAPHY, so8RT_D, Q_SFCFLX_X, Q_SFCFLX_Y);
        },
        [&] {
            route_overland3(DTRT_TER, dist, sfcheadsubrt, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT,
                            QBDRYTRT, Q_SFCFLX_X, Q_SFCFLX_Y, TOPOGRAPHY);
        },
        [&] {
            // This scheme is not handed QBDRYTRT, only the per-cell field QBDRYRT, so the call
            // cannot update the total through its arguments.
            route_overland4_drv(DTRT_TER, dist, sfcheadsubrt, RETDEPRT, OVROUGHRT, ixrt, jxrt,
                                QBDRYRT, TOPOGRAPHY, Q_SFCFLX_X, Q_SFCFLX_Y);
        });
}

// Unlike ov_rtng, takes neither DT nor infxsubrt and supplies two schemes, with no callable for
// route_overland3.
void ov_rtng_cpl(float DTRT_TER, int ixrt, int jxrt, Array2<float> &sfcheadsubrt,
                 const Array2<float> &RETDEPRT, const Array2<float> &OVROUGHRT,
                 Array2<float> &qstrmvolrt, Array2<float> &QBDRYRT, float &QBDRYTRT,
                 const Array3<float> &dist, Array2<float> &lake_receiver,
                 const Array3<int> &so8RT_D, int RT_OPTION, Array2<float> &Q_SFCFLX_X,
                 Array2<float> &Q_SFCFLX_Y, const Array2<float> &TOPOGRAPHY,
                 Array2<float> &maxsfchead, Array2<float> &accmaxsfchead) {
    const SurfaceOps ops{TOPOGRAPHY, sfcheadsubrt, qstrmvolrt, lake_receiver, RETDEPRT, ixrt, jxrt};
    ov_rtng_cpl_pass(
        ixrt, jxrt, sfcheadsubrt, RT_OPTION, maxsfchead, accmaxsfchead,
        [&](Array2<float> &mask) { ops.wave(mask); },
        [&](Array2<float> &mask) { ops.transfer(mask); },
        [&] {
            route_overland1(DTRT_TER, dist, sfcheadsubrt, RETDEPRT, OVROUGHRT, ixrt, jxrt, QBDRYRT,
                            QBDRYTRT, TOPOGRAPHY, so8RT_D, Q_SFCFLX_X, Q_SFCFLX_Y);
        },
        [&] {
            route_overland4_drv(DTRT_TER, dist, sfcheadsubrt, RETDEPRT, OVROUGHRT, ixrt, jxrt,
                                QBDRYRT, TOPOGRAPHY, Q_SFCFLX_X, Q_SFCFLX_Y);
        });
}

} // namespace module_landrt
