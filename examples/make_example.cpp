// make_example: writes the run directory of the example basin.
//
//   make_example DIR [grid|reach] [hours=N]
//
// The basin: a valley of 50 x 40 land cells of 1 km (AGGFACTRT 4, routing
// cells of 250 m) draining south to one outlet, with tributaries from rough
// valley sides, one lake half way up the main stem and gauges at the outlet
// and just above the lake. `grid` (the default) routes the channels on the
// grid network, `reach` on the reach network (reach table, lake table,
// reach-to-cell mapping). N hours of hourly forcing (48 by default, at
// least 4) with a storm of 10 mm/h from hour 6 (hour 2 in runs shorter than a
// day) lasting 6 hours, or half of the hours left after its start when that
// is less.
//
// The run settings make the water balance measurable: a model step of 15 s
// routes the channels in one sub-step of the same length and writes the
// channel points every step, so the outlet flow of each output times the
// step is the volume that left. (Over the full run the grid network's balance
// leaves 0.0065 % of the water in unaccounted with 30 s steps, 0.0008 % with
// 15 s.) The model writes no restart at the start of a run, so restarts come
// every gcd(N, storm start) hours: the one at the storm's start and the one
// at the end hold every store of the balance.
// Subsurface routing is off: the standalone program hands it no soil state
// of its own between steps.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <numeric>
#include <stdexcept>
#include <string>

#include "bench/domain_writer.hpp"
#include "support/fpenv.hpp"

namespace dw = domain_writer;

namespace {

constexpr int step_seconds = 15; // model step and channel sub-step

int usage() {
    std::fprintf(stderr, "usage: make_example DIR [grid|reach] [hours=N]\n");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    if (argc < 2)
        return usage();
    const std::string dir = argv[1];
    dw::NetworkKind network = dw::NetworkKind::grid;
    int hours = 48;
    for (int a = 2; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "grid") {
            network = dw::NetworkKind::grid;
        } else if (arg == "reach") {
            network = dw::NetworkKind::reach;
        } else if (arg.starts_with("hours=")) {
            try {
                std::size_t used = 0;
                hours = std::stoi(arg.substr(6), &used);
                if (used != arg.size() - 6)
                    throw std::invalid_argument(arg);
            } catch (const std::exception &) {
                hours = 0;
            }
            if (hours < 4 || hours > 10000) {
                std::fprintf(stderr,
                             "make_example: hours must be a whole number from 4 to "
                             "10000: %s\n",
                             arg.c_str());
                return usage();
            }
        } else {
            std::fprintf(stderr, "make_example: unknown argument %s\n", arg.c_str());
            return usage();
        }
    }

    dw::DomainParams p;
    p.nx = 50;
    p.ny = 40;
    p.aggfactrt = 4;
    p.dx = 1000.0f;
    p.terrain = dw::TerrainKind::v_valley;
    p.slope = 0.004f;
    p.side_slope = 0.005f;
    p.roughness = 30.0f;
    p.seed = 7;
    p.channel_threshold = 300;
    p.network = network;
    p.nlakes = 1;
    p.lake_cells = 6;
    p.reach_cells = 8;
    p.upstream_gauge = true;
    p.forcing_hours = hours;
    p.storm_start = hours >= 24 ? 6 : 2;
    p.storm_hours = std::min(6, (hours - p.storm_start) / 2);
    p.storm_rate = 10.0f;
    p.timestep = step_seconds;
    p.dtrt = 5.0f; // overland sub-steps
    // Restarts every gcd(hours, storm start) hours: one just before the storm
    // and one at the end of the run.
    const int restart_hours = std::gcd(hours, p.storm_start);
    const std::string step = std::to_string(p.timestep) + ".0";
    p.hydro_settings = {
        {"DTRT_CH", step},
        {"OUT_DT", std::to_string(p.timestep / 60.0)}, // minutes: every model step
        {"RST_DT", std::to_string(restart_hours * 60) + ".0"},
        {"SPLIT_OUTPUT_COUNT", std::to_string(3600 / p.timestep)}, // one file an hour
        {"SUBRTSWCRT", "0"},
        {"CHRTOUT_DOMAIN", "2"},
        {"ORDER_TO_WRITE", "3"},
        {"OUTLAKE", "1"},
    };
    // The reach variant routes with plain Muskingum: its store
    // 3600 K (1 - X) Q is a state the restart files hold, so the report can
    // close the run's balance. (Muskingum-Cunge keeps no channel volume.)
    if (network == dw::NetworkKind::reach)
        p.hydro_settings.emplace_back("CHANNEL_OPTION", "1");
    try {
        const dw::Domain d = dw::write_domain(dir, p);
        int channel = 0;
        for (int c : d.channel)
            channel += c >= 0;
        std::printf("%s: %s network, land %d x %d, routing %d x %d, %d channel cells, %zu "
                    "reaches, %zu lake, %d hours of forcing\n",
                    dir.c_str(), network == dw::NetworkKind::grid ? "grid" : "reach", d.nx, d.ny,
                    d.nxrt, d.nyrt, channel, d.reaches.size(), d.lakes.size(), hours);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_example: %s\n", e.what());
        return 1;
    }
    return 0;
}
