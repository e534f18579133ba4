#pragma once
// The land-river bank exchange of domain 1: the stream geometry set-up
// (module_RT::rtbank_ini_drv, declared in module_RT.hpp), the land-channel
// transfer of one overland sub-step (rtriver_cpl_drv, declared in
// module_landrt_substep.hpp) and the bank check of one channel node
// (bank_cpl_drv, declared in channel_routing_hooks.hpp).
//
// OVERBANK 0: plain transfer of the ponded water above RETDEPRT; 1: the
// transfer is limited by the free bank capacity bankFree and nodes over
// their bank are flagged (chFloodMsk); 2: as 1, and OVERFLOWRATE of the
// volume above the bank leaves the channel. The removed volume is returned
// whole onto the node's cell, spread evenly over the overland sub-steps of
// the next model step, so the exchange keeps water:
//
//   channel sub-steps of step n       overland sub-steps of step n+1
//   e_s removed from cvol      --->   (sum_s e_s) / nsub added to the head
//   bankOverflow = sum_s e_s / nsteps (the mean per channel sub-step)
//
// Units: heads and inflows in mm, node volumes in m3; a volume V is a depth
// V * 1000 / node_area over the node's cell.

#include "support/array.hpp"

namespace land_river_bank {

// One node of the transfer with the bank model (OVERBANK 1 or more): c is
// the free capacity as a depth; the head above RETDEPRT r goes to the
// channel, limited to c while the capacity is positive. Local.
inline void limited_transfer(float free_volume, float c, float r, float &h, float &qstrm) {
    if (free_volume > 0.0f && h > r + c) {
        h -= c;
        qstrm += c;
    } else if (h >= r) {
        qstrm += h - r;
        h = r;
    }
}

// Bank check of one node for one channel sub-step (b: bank-full volume, r:
// RETDEPRT of the node's cell as a plain number). Returns true when the node
// is over its bank. With overflow set, (vol - b) * rate leaves vol and its
// share 1/nsteps is added to bank_overflow. Local.
inline bool check_bank(float b, float r, int nsteps, bool overflow, float rate, float &vol,
                       float &bank_free, float &bank_overflow) {
    if (b > 0.0f && vol >= r + b) {
        if (overflow) {
            const float e = (vol - b) * rate;
            vol -= e;
            bank_overflow += e / static_cast<float>(nsteps);
        }
        return true;
    }
    if (b > 0.0f && vol <= b)
        bank_free += (b - vol) / static_cast<float>(nsteps);
    return false;
}

// Halo copies of bankFree, and of bankOverflow with OVERBANK 2, after the
// channel sub-steps of a grid channel driver. Collective (every process
// calls it after the same sub-steps when OVERBANK > 0).
void bank_halo_exchange();

// The earlier form of the bank check, over every own node at once (nothing
// calls it): over the bank means vol > b, the volume is left as it is (the
// overflow share is booked from it), and it exchanges the node fields
// itself. Collective.
void bank_cpl_drv_bak(int KRT, int nsteps, tavren::Array1<float> &vol);

// The pass reset: bankFree = bankVol, bankOverflow = 0. Local.
void bank_pass_reset();

void clear_state();

} // namespace land_river_bank
