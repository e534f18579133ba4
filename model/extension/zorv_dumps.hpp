#pragma once
// Diagnostic dumps of the grid-channel network, for debugging runs (nothing
// in the program calls them): a gathered node field, two strict node
// permutations, and a KML file of this process's nodes.
//
// Placemark (outputsingel, and dumphead per node), eleven free-format lines:
//   <Placemark>
//   <name> NAME </name>
//   <description>
//   LAT , LON , K ,(ii,jj) II , JJ
//   </description>
//   <Point>
//      <coordinates>
//   LON , LAT
//   </coordinates>
//   </Point>
//   </Placemark>

#include <ostream>
#include <span>

// The node dump of output_tmp, appended one record per call, and the node
// list of dumphead, written anew by each call.
inline constexpr const char *node_dump_file = "node_dump.txt";
inline constexpr const char *node_list_file = "node_list.txt";

// Collective: values of this process's nodes gathered to the I/O process at
// their model index (gnlinks of domain 1; nodes no process holds are 0), and
// written there as one free-format record appended to node_dump_file.
void output_tmp(std::span<const float> values, int nlinks);

// Permutation: value i moves to position map(i), i = 1..n, from a copy. A map
// entry outside 1..n prints "Fatail error: m = " with it and stops the run.
void sortnodereal(std::span<const int> map, std::span<float> v, int n);
void sortnodeint(std::span<const int> map, std::span<int> v, int n);

// Appends one placemark to kml (the stream dumphead writes); `unused` is not
// used.
void outputsingel(std::ostream &kml, float lat, float lon, int k, int unused, int name, int ii,
                  int jj);

// This process's nodes of domain 1: "out1.kml" (one placemark per node, name
// = its own number from_node, k, ii, jj 1) and node_list_file ("to node
// from node " and a line per node), both written anew through temporaries.
void dumphead();
