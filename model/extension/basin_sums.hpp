#pragma once
// Sums of a routing-grid field per basin over the whole domain, written back
// onto the basin's selected cells (both callers: basn_msk as the ids,
// CHANNELGRID as the selector, so a basin's total lands on its channel
// cells).

#include <string>

#include "support/array.hpp"

// values is summed over this process's own cells (halo and overlap cells
// left out, so each cell counts once) per id 1..n of ids, in 8-byte reals,
// then over every process; each id's whole total is written into out at
// every own cell whose selector is -1 or more and whose id is positive;
// other cells keep their value; out's halo is then refreshed. Ids 0 or below
// are ignored; an id above n stops the run naming the field. Collective.
void lndrt2river(const tavren::Array2<float> &values, tavren::Array2<float> &out,
                 const tavren::Array2<int> &selector, const tavren::Array2<int> &ids, int nx,
                 int ny, int n);

// Debugging dumps nothing calls: the field (routing block of domain 1, or
// its land block) gathered whole on the I/O process and appended there as one
// free-format record to the file dump_unit_file(unit). Collective.
void check_rt_land2d(int unit, const tavren::Array2<float> &field);
void check_land2d(int unit, const tavren::Array2<float> &field);
// "dump_unit_" + unit + ".txt".
std::string dump_unit_file(int unit);
