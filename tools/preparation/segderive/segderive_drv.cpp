/*
 * Clears the shared state so that nothing from an earlier run remains, stores the arguments in it,
 * then runs three argument-free steps that work from that state.
 */
#include "tools/preparation/segderive/segderive_drv.hpp"

#include "support/hydro_stop.hpp"
#include "tools/preparation/segderive/module_finesegment.hpp"

void drv_deriveseg(int orderIn, int nsize, int aggfactor, const std::string &geofile) {
    using module_finesegment::s;
    s = {};
    s.nsize = nsize;
    s.map.aggfactor = aggfactor;
    s.orderin = orderIn;
    s.map.geofile = std::string(tavren::trim_trailing(geofile));
    module_finesegment::readlist();
    module_finesegment::findstationindex();
    module_finesegment::findseg();
}
