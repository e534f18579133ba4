#pragma once
// Types of the grid-channel nodes (TYPEL of a grid network), by what the node
// drains into. The channel set-up reader assigns them from the flow direction
// of the node's cell:
//
//   node_to_channel  the downstream cell is a channel cell of the block: the
//                    node passes its flow to another node (to_node > 0);
//   node_outlet      the downstream cell is neither a channel cell nor a lake
//                    cell of the block (off the grid, or plain land): the
//                    network ends here (to_node 0);
//   node_to_lake     the downstream cell is a lake cell of the block: the
//                    node feeds lake LAKENODE (to_node 0).
//
// A node on a halo cell takes the type the process owning the cell computed,
// so the type never depends on where the block boundaries fall.
//
// Beware of the labels "lake node" for 1 and "outlet" for 2: they are the
// other way round from what the set-up reader assigns. Code that tests TYPEL
// uses these constants.
//
// Reach networks use TYPEL with other codes (the lake-to-reach mapping's
// outlet, in-lake and inflow reaches); they are not these.

namespace channel_node_types {

inline constexpr int node_to_channel = 0;
inline constexpr int node_outlet = 1;
inline constexpr int node_to_lake = 2;

} // namespace channel_node_types
