#pragma once
// module_dabe_data: state the assimilation modules share with each other.
// Created at program start, kept for the whole run (the state reset between
// passes does not clear it).
//
//   nextobsdate    date of the next observation text (19 characters)
//   addsonswitch   nudging mode (HYDRO_DABE ADDSONSWITCH): <= 0 off, > 0 on,
//                  2 stations also located by position, 4 observations
//                  from the pass loop's series
//   watbalanceopt, watbalanceval   water-balance option and value of the
//                  calibration settings
//   lobsbalance    8-byte water balance per local station of the pass loop
//   g_mseg         segment of every link in global link order
//   mseg_l, m2seg_l  segment of each local link and the segment it drains to
//   o_phase, m_phase observed and modelled phase index per local station

#include <string>

#include "support/array.hpp"

namespace module_dabe_data {

extern std::string nextobsdate;
extern int addsonswitch;
extern int watbalanceopt;
extern float watbalanceval;
extern tavren::Array1<double> lobsbalance;
extern tavren::Array1<int> g_mseg;
extern tavren::Array1<int> mseg_l;
extern tavren::Array1<int> m2seg_l;
extern tavren::Array1<int> o_phase;
extern tavren::Array1<int> m_phase;

// Back to the start values (tests).
void clear_state();

} // namespace module_dabe_data
