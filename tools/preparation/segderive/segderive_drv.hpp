#pragma once
#include <string>

// Runs the segment derivation: the station list, the node table and the
// matching, then the basin marks and their outputs.
void drv_deriveseg(int orderIn, int nsize, int aggfactor, const std::string &geofile);
