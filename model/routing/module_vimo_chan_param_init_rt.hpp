#pragma once
// module_vimo_chan_param_init_rt: channel parameters by stream order from the
// text table "CHANPARM.TBL" in the working directory.
//
// Table layout (free-format records as support/freeformat.hpp reads them:
// values separated by blanks or commas; a record short of values continues on
// the next line, values beyond the last one needed are ignored):
//
//   line 1     any text (skipped)
//   line 2     "StreamOrder" in columns 1-11 selects the table; anything else
//              leaves the arrays as they are
//   line 3     N  <unused integer>  [anything, e.g. quoted column labels]
//   N rows     label  Bw  HLINK  ChSSlp  MannN      (row i is stream order i,
//                                                   whatever its label)
//
// Element i (1-based, stored at [i - 1]) of each array is stream order i;
// orders beyond N keep their values. A missing table, a value that does not
// read, a file ending before N rows, or N above max_stream_orders stop the run.

#include <span>

namespace module_vimo_chan_param_init_rt {

// Stream orders the parameter arrays hold.
inline constexpr int max_stream_orders = 50;

// Called by every process at the same point: the I/O process reads the table,
// then the four arrays (max_stream_orders values each) are broadcast from it
// in the order botwid, hlink_init, chan_ss, chmann.
void mpp_chan_parm_init(std::span<float> botwid, std::span<float> hlink_init,
                        std::span<float> chan_ss, std::span<float> chmann);

// The same reading on the calling process alone, without broadcasts.
void chan_parm_init(std::span<float> botwid, std::span<float> hlink_init, std::span<float> chan_ss,
                    std::span<float> chmann);

} // namespace module_vimo_chan_param_init_rt
