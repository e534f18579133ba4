#pragma once
// module_hydrostorm: wave or storm-surge heights imposed on the ponded water
// of the routing grid (domain 1), configured by the group HYDRO_WAVE of
// "hydro.namelist" (WAVESWITCH, FORCDT, INDIR).
//
// A wave file "INDIR/YYYYMMDDHHMM.waveheight.nc" holds waveHeight (mm, as
// the surface head) and maskHeight on the whole routing grid, read as stored
// (no row reversal); negative values, -9999 included, count as 0. The module
// holds the two files that bracket the model time, older (wavert0, maskrt0,
// valid at timedate0) and newer (wavert, maskrt, valid at timedate =
// timedate0 + FORCDT), and blends them with the weight
//     w = accsec / FORCDT, clamped to 1,
// where accsec counts the seconds from timedate0 to the end of the overland
// sub-step. A step whose date has reached or passed timedate advances the
// pair (as often as needed), so a FORCDT that is not a multiple of the model
// step keeps reading files and never extrapolates past the newer file.
//
// Every run that performs the routing set-up reads the group, so it must be
// present. WAVESWITCH 1 switches the forcing on (waveFlag of domain 1);
// another non-zero value sets everything up but the callers never call the
// advance or the imposition.

#include <span>
#include <string>

#include "support/array.hpp"

namespace module_hydrostorm {

extern int waveswitch;
extern float forcdt;
extern std::string indir; // 252 characters
extern int ix, jx, ixrt, jxrt;
extern float dtstep;
extern float accsec;
extern std::string timedate0, timedate; // 19 characters
extern std::string wavefile;
extern tavren::Array2<float> wavert0, wavert, maskrt0, maskrt;
extern bool iniflag;

// Moves the newer field to the older one and reads the file valid at date
// into the newer one (collective: the I/O process reads and scatters).
// Resets accsec to 0.
void readin(const std::string &date);

// The per-cell blend of the imposition: with weight w the wave height
// h = new*w + old*(1-w) replaces the head where h > 0; the mask is blended
// the same way. Local.
inline void impose(float w, float newh, float oldh, float newm, float oldm, float &head,
                   float &mask) {
    const float h = newh * w + oldh * (1.0f - w);
    mask = newm * w + oldm * (1.0f - w);
    if (h > 0.0f)
        head = h;
}

// Restarts the wave state at date (the start date of a new pass): the fields
// and accsec as the set-up leaves them, the first two files read again.
// Nothing when the set-up did not run. Collective.
void restart(const std::string &date);

// Spreads wave heights along channel node pairs (no routine of the program
// calls it): for k = 1..n, p = order(k), a = A(p), b = B(p), both positive
// with positive cells, the work copy at a's cell takes b's value when a's is
// positive, or b's is positive and above the elevation at a's cell; wavert
// then takes the work copy and its halo is refreshed. Collective.
void nodewaveprop(std::span<const int> A, std::span<const int> B, int n, std::span<const int> order,
                  const tavren::Array2<float> &elevation, std::span<const int> node_col,
                  std::span<const int> node_row, int ixrt, int jxrt);

// Twins of the drivers that nothing calls: iniths is the set-up of
// waveini_drv, readindrv the advance of waveobsin_drv, update the imposition
// of wave_drv; readnamelist reads HYDRO_WAVE and sets waveFlag (and
// DOMAIN_MSK_OPT) alone.
void iniths(int ix, int jx, int ixrt, int jxrt, const std::string &date, float dtstep,
            tavren::Array2<float> &elevation);
void readindrv(const std::string &date);
void update(const tavren::Array2<float> &elevation, tavren::Array2<float> &sfchead,
            tavren::Array2<float> &mask, int ixrt, int jxrt);
void readnamelist();

void clear_state();

} // namespace module_hydrostorm

// Reads HYDRO_WAVE, sets waveFlag of domain 1 (and DOMAIN_MSK_OPT 0 when the
// wave forcing is on); with WAVESWITCH not 0, clears elevations at or below
// -99 and reads the files valid at date and one FORCDT later. FORCDT not
// positive with WAVESWITCH 1 stops the run. Acts once per run. Collective.
void waveini_drv(int ix, int jx, int ixrt, int jxrt, const std::string &date, float dtstep,
                 tavren::Array2<float> &elevation);

// Advance at the start of a model step: when the I/O process's date has
// reached or passed timedate, the pair moves on until timedate lies after it.
// Collective.
void waveobsin_drv(const std::string &date);

// Imposition for one overland sub-step (elevation not read): advances accsec
// by DTRT_TER, imposes the blended height on sfchead and returns the blended
// mask. Local.
void wave_drv(const tavren::Array2<float> &elevation, tavren::Array2<float> &sfchead,
              tavren::Array2<float> &mask, int ixrt, int jxrt);
