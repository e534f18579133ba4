#pragma once
// module_landrt: steepest neighbours of a terrain field, aspect, local time
// and the terrain adjustment of incoming shortwave radiation.
//
// Direction codes of an eight-neighbour search (also the entries of `dist`):
//
//      8 (i-1,j+1)   1 (i,j+1)   2 (i+1,j+1)
//      7 (i-1,j)       (i,j)     3 (i+1,j)
//      6 (i-1,j-1)   5 (i,j-1)   4 (i+1,j-1)
//
// j grows northward. A later direction replaces the current choice only when
// strictly steeper, so ties go to the lower code. Angles in degrees unless
// radians are stated; every real is a 4-byte real.

#include <string_view>

#include "support/array.hpp"

namespace module_landrt {

// --- eight-direction steepest slopes of a whole field ---

// steepdir(i, j, 1..3): column, row and direction code of the steepest
// neighbour of every interior cell, -1 elsewhere; steepslope: tanh of that
// slope (drop over distance, positive downhill) on interior cells, tanh of the
// value passed in on the border. A neighbour whose distance is not positive
// is never chosen; a cell without any such neighbour keeps -1 and its slope.
void seq_land_so8(tavren::Array3<int> &steepdir, tavren::Array2<float> &steepslope,
                  const tavren::Array2<float> &terrain, const tavren::Array3<float> &dist, int nx,
                  int ny);

// The same for a land-grid field decomposed over the processes: gathered on
// the I/O process, computed there, direction codes (entry 3) and slopes
// scattered back; entries 1 and 2 of steepdir are not written. The border of
// the whole field gets code -1 and slope 0. Collective: ten gathers and two
// scatters, in that order, on every process.
void mpp_seq_land_so8(tavren::Array3<int> &steepdir, tavren::Array2<float> &steepslope,
                      const tavren::Array2<float> &terrain, const tavren::Array3<float> &dist,
                      int nx, int ny, int gnx, int gny);

// --- calendar and local time ---

// Day of the year (1 = 1 January) of a month 1..12; every fourth year is a
// leap year.
void julday_calc(int year, int month, int day, int &julday);

// Local date and time of a cell at longitude lon (east positive) from the
// Greenwich date and time, with half the time step DT (s) added in whole
// minutes. Kernel of gmt2local and ter_adj_sol.
void local_time(float lon, float DT, int &year, int &month, int &day, int &hour, int &minute);

// Converts the Greenwich date and time in place, cell by cell; on return the
// arguments hold the local date and time of the last cell (ix, jx).
void gmt2local(int ix, int jx, const tavren::Array2<float> &XLONG, int &year, int &month, int &day,
               int &hour, int &minute, float DT);

// --- aspect and solar adjustment ---

// aspect(i, j) = 45 (code - 1) degrees in radians for codes 1..8, else 0.
void slope_aspect(int ix, int jx, const tavren::Array3<int> &steepdir,
                  tavren::Array2<float> &aspect);

// Solar geometry of one cell in local time. Under polar night (northern
// hemisphere, sun below the horizon all day) swradadj, zenith and azimuth are
// 0 and adjfac is not written. Where the azimuth is undefined (at a pole or
// with the sun in the zenith) it is given as 180.
void solsub(float lon, float lat, float aspectdeg, float slopedeg, float swrad, int year, int month,
            int day, int hour, int minute, float &swradadj, float &zenith, float &azimuth,
            float &adjfac);

// Adjusts swrad in place for slope and aspect. date is Greenwich time
// "YYYY-MM-DD_hh:mm..." (16 characters read, on the I/O process, which stops
// the run when they are not a date). Collective: five broadcasts.
void ter_adj_sol(int ix, int jx, const tavren::Array3<int> &steepdir,
                 const tavren::Array2<float> &slope, tavren::Array2<float> &swrad,
                 const tavren::Array2<float> &XLAT, const tavren::Array2<float> &XLONG,
                 std::string_view date, float DT);

} // namespace module_landrt
