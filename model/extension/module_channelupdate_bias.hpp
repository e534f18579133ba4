#pragma once
// module_channelupdate, the per-segment bias: after a pass each station's
// mean model-minus-observed flow over the evaluation window (columns
// 1..ntse of the pairs, times where both are positive) is spread over the
// links of the station's segment, added to the bias file's "bias_m" and
// bounded; "seg_points" gets the number of links of every segment.
//
//   station bias b > 0:  bias_m(k) = q(k) b / 1000 / flow(s)   (shared by flow)
//   station bias b < 0:  bias_m(k) = b / count(s)              (shared evenly)
//   flow(s) = sum of q(k) / 1000, count(s) = links of s, over the links of s
//   file:    v = new + stored; v > BIASMAX -> BIASMAX; v < BIASMIN -> BIASMIN;
//            v NaN -> 0
//
// A segment is updated only when the balance of its station's link
// (balanceObs, 9999.0 without a water balance) is below WATERBALANCEB and
// its flow is positive; a later station of the same segment in global link
// order overwrites an earlier one. Links are counted once, by the process
// that owns them (not a halo copy), so count and flow are those of one
// process on any decomposition (the flows to rounding).
//
// The bias file is rewritten through a copy renamed over it once both
// variables are written and the copy is closed; a missing file, a "bias_m"
// that does not hold gnlinks values or a failed write stops the run naming
// file and variable. A file without "seg_points" keeps its bias update and
// the line "Warning: bias2m: no variable seg_points in <file>, not written".

#include <span>

namespace module_channelupdate {

// Over k = 1..n with a(k) > 0 and b(k) > 0: count of such k and
// bias = mean of b(k) - a(k) (each difference / 1000 in 4 bytes, summed in 8,
// times 1000); 0 and 0 without one.
void calbias(float &bias, std::span<const float> a, std::span<const float> b, int n, int &count);

// The bias of a stored value plus an update, bounded as above.
float bounded_bias(float stored, float update, float biasmax, float biasmin);

// The update of the bias file SYSERR_FILE. Every process, collective.
void bias2m();
// The same with the whole station bias shared evenly whatever its sign, and
// link counts only (not called by the pass loop).
void bias2m_segpoints();

} // namespace module_channelupdate
