#pragma once
// The channel-parameter check of chancheck: the network, the walk step and
// the run over a segment file.
#include <string>
#include <vector>

namespace chancheck {

// Nodes 1..nlinks; seg2m gives each node's entry of the parameter arrays.
struct Network {
    int nlinks = 0;
    std::vector<int> tonode, fromnode, seg2m, order, masksave;
    std::vector<float> chmann, chanss, botwid;

    // The next node downstream, or 0 at an outlet (a negative, zero or too
    // large "to_node" has none).
    int down(int k) const;
    int &mark(int k) { return masksave[static_cast<std::size_t>(k - 1)]; }
};

// One node against its downstream node through seg2m, with the tenth-steps
// where the order rises; returns the node to go on with, or 0 when the walk
// stops.
int findnext(Network &net, int k);

// The step without seg2m and without the order rule: node k's own entries
// against those of its downstream node t (roughness and side slope never
// grow, width never shrinks), then the walk goes on from t with findnext.
// Ends the program when the walk loops (where names the file in the message).
void findnext0(Network &net, int k, const std::string &where);

// Reads the segment file, walks every node, writes the three parameters back.
void checkriverdrv(const std::string &seginfofile);

} // namespace chancheck
