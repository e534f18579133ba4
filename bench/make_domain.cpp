// make_domain: writes a synthetic domain into a directory.
//
//   make_domain DIR [key=value ...]
//
// Keys of a basin (defaults in brackets): nx [8], ny [6] land cells; agg [2]
// (AGGFACTRT); dx [1000] land-cell side in m; terrain plane|valley|random
// [valley]; network grid|reach [grid]; threshold [4] routing cells that make a
// channel; lakes [0]; lake_cells [2]; reach_cells [4]; gauge 0|1 [0] (a second
// gauge up the main stem); seed [1]; relief [20] m (random terrain); roughness [0] m (random relief
// on a plane or valley); slope [0.01];
// side_slope [0.05]; forcing_hours [12] (the run's KHOUR); storm_start [6];
// storm_hours [6]; storm_rate [10] mm/h; timestep [3600] s. Run without
// arguments it lists them. hydro.KEY=VALUE and
// tavren.KEY=VALUE set KEY of hydro.namelist or namelist.tavren to VALUE as
// the namelist holds it (hydro.OUT_DT=5.0, hydro.RESTART_FILE="'name'");
// lndriver.KEY=VALUE sets KEY of &LNDRIVER_NLST (lndriver.OVERBANK=2);
// stream_geometry 0|1 [0] writes the stream-geometry file and names it in
// STREAMGEOFILE. dabe.KEY=VALUE adds KEY to a group &HYDRO_DABE, dafactor.KEY=VALUE to a
// group &NAMELIST_DAFACTOR, wm.KEY=VALUE to the group &WATERMANAGEMENT of a
// domain with lakes. obs_station [0] and obs_value [0]: hourly observation
// texts in "obs" naming that node; lakeobs_outflow [-1]: when >= 0, hourly
// lake observation texts in "lakeobs" giving lake 1 that outflow.
//
// The gauged segments of the calibration passes, into the "seg_info.nc" that
// the static-data mode (hydro.OUTSTATIC=1) wrote in DIR for the domain of
// the same keys, with the gauges' observation texts and adjustment list:
//
//   make_domain DIR segments=PEAK [segments_hour=H] [the domain's keys]
//
// (a flood of PEAK m3/s at the outlet gauge peaking at hour H [12]).
//
// A reach table alone, for benchmarks of large reach networks:
//
//   make_domain DIR reaches=N [kind=tree|chain]
//
// writes DIR/Route_Link.nc with N reaches. Prints what it wrote; exits 1 with
// a message on a bad argument or a failed write.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "bench/domain_writer.hpp"
#include "support/fpenv.hpp"

namespace dw = domain_writer;

namespace {

int to_int(const std::string &key, const std::string &v) {
    std::size_t used = 0;
    const int x = std::stoi(v, &used);
    if (used != v.size())
        throw std::invalid_argument(key);
    return x;
}
float to_float(const std::string &key, const std::string &v) {
    std::size_t used = 0;
    const float x = std::stof(v, &used);
    if (used != v.size())
        throw std::invalid_argument(key);
    return x;
}

void apply(dw::DomainParams &s, const std::string &key, const std::string &v) {
    const std::map<std::string, int *> ints = {{"nx", &s.nx},
                                               {"ny", &s.ny},
                                               {"agg", &s.aggfactrt},
                                               {"threshold", &s.channel_threshold},
                                               {"lakes", &s.nlakes},
                                               {"lake_cells", &s.lake_cells},
                                               {"reach_cells", &s.reach_cells},
                                               {"forcing_hours", &s.forcing_hours},
                                               {"storm_start", &s.storm_start},
                                               {"storm_hours", &s.storm_hours},
                                               {"timestep", &s.timestep},
                                               {"obs_station", &s.obs_station}};
    const std::map<std::string, float *> reals = {{"dx", &s.dx},
                                                  {"relief", &s.relief},
                                                  {"roughness", &s.roughness},
                                                  {"slope", &s.slope},
                                                  {"side_slope", &s.side_slope},
                                                  {"storm_rate", &s.storm_rate},
                                                  {"obs_value", &s.obs_value},
                                                  {"lakeobs_outflow", &s.lakeobs_outflow}};
    if (auto it = ints.find(key); it != ints.end())
        *it->second = to_int(key, v);
    else if (auto r = reals.find(key); r != reals.end())
        *r->second = to_float(key, v);
    else if (key.starts_with("hydro.") && key.size() > 6)
        s.hydro_settings.emplace_back(key.substr(6), v);
    else if (key.starts_with("tavren.") && key.size() > 7)
        s.tavren_settings.emplace_back(key.substr(7), v);
    else if (key.starts_with("lndriver.") && key.size() > 9)
        s.lndriver_settings.emplace_back(key.substr(9), v);
    else if (key == "stream_geometry")
        s.stream_geometry = to_int(key, v) != 0;
    else if (key.starts_with("dabe.") && key.size() > 5)
        s.dabe_settings.emplace_back(key.substr(5), v);
    else if (key.starts_with("wm.") && key.size() > 3)
        s.wm_settings.emplace_back(key.substr(3), v);
    else if (key.starts_with("dafactor.") && key.size() > 9)
        s.dafactor_settings.emplace_back(key.substr(9), v);
    else if (key == "seed")
        s.seed = static_cast<std::uint64_t>(to_int(key, v));
    else if (key == "gauge")
        s.upstream_gauge = to_int(key, v) != 0;
    else if (key == "terrain" && v == "plane")
        s.terrain = dw::TerrainKind::tilted_plane;
    else if (key == "terrain" && v == "valley")
        s.terrain = dw::TerrainKind::v_valley;
    else if (key == "terrain" && v == "random")
        s.terrain = dw::TerrainKind::random;
    else if (key == "network" && v == "grid")
        s.network = dw::NetworkKind::grid;
    else if (key == "network" && v == "reach")
        s.network = dw::NetworkKind::reach;
    else
        throw std::invalid_argument(key);
}

// The defaults of make_domain: those of the domain writer, but for the
// forcing, which the run of the written namelists needs for every hour it
// runs (KHOUR is the forcing length): 12 hours, the default storm (hours 7 to
// 12) inside them.
dw::DomainParams default_params() {
    dw::DomainParams p;
    p.forcing_hours = 12;
    return p;
}

const char *terrain_name(dw::TerrainKind k) {
    switch (k) {
    case dw::TerrainKind::tilted_plane:
        return "plane";
    case dw::TerrainKind::v_valley:
        return "valley";
    default:
        return "random";
    }
}

int usage() {
    const dw::DomainParams p = default_params();
    std::fprintf(stderr,
                 "usage: make_domain DIR [key=value ...]\n"
                 "       make_domain DIR reaches=N [kind=tree|chain]   (a reach table alone)\n"
                 "keys and their defaults:\n"
                 "  nx=%d ny=%d            land cells\n"
                 "  agg=%d                 routing cells per land cell along a side (AGGFACTRT)\n"
                 "  dx=%g               land-cell side, m\n"
                 "  terrain=%s         plane|valley|random\n"
                 "  network=%s           grid|reach\n"
                 "  threshold=%d           routing cells that make a channel\n"
                 "  lakes=%d lake_cells=%d   lakes on the main stem, cells of each\n"
                 "  reach_cells=%d         channel cells per reach at most (0: no limit)\n"
                 "  gauge=%d               1: a second gauge up the main stem\n"
                 "  seed=%llu relief=%g roughness=%g   random relief, m\n"
                 "  slope=%g side_slope=%g\n"
                 "  forcing_hours=%d      hourly forcing files, and the run's KHOUR\n"
                 "  storm_start=%d storm_hours=%d storm_rate=%g   storm after hour "
                 "storm_start, mm/h\n"
                 "  timestep=%d          model step, s\n"
                 "  hydro.KEY=VALUE, tavren.KEY=VALUE   any key of hydro.namelist or "
                 "namelist.tavren, written as given (hydro.OUT_DT=5.0)\n"
                 "  lndriver.KEY=VALUE     a key of &LNDRIVER_NLST (lndriver.OVERBANK=2)\n"
                 "  stream_geometry=1      the stream-geometry file, named in STREAMGEOFILE\n"
                 "  dabe.KEY=VALUE         a key of a group &HYDRO_DABE (dabe.OBSDT=60)\n"
                 "  dafactor.KEY=VALUE     a key of a group &NAMELIST_DAFACTOR\n"
                 "  wm.KEY=VALUE           a key of &WATERMANAGEMENT (domains with lakes)\n"
                 "  obs_station=0 obs_value=0   hourly observation texts in \"obs\" naming that "
                 "node\n"
                 "  lakeobs_outflow=-1     >= 0: hourly lake observation texts in \"lakeobs\" "
                 "giving lake 1 that outflow\n"
                 "       make_domain DIR segments=PEAK [segments_hour=12] [the domain's keys]\n"
                 "                         the gauged segments into the static-data "
                 "\"seg_info.nc\" in DIR\n",
                 p.nx, p.ny, p.aggfactrt, static_cast<double>(p.dx), terrain_name(p.terrain),
                 p.network == dw::NetworkKind::grid ? "grid" : "reach", p.channel_threshold,
                 p.nlakes, p.lake_cells, p.reach_cells, p.upstream_gauge ? 1 : 0,
                 static_cast<unsigned long long>(p.seed), static_cast<double>(p.relief),
                 static_cast<double>(p.roughness), static_cast<double>(p.slope),
                 static_cast<double>(p.side_slope), p.forcing_hours, p.storm_start, p.storm_hours,
                 static_cast<double>(p.storm_rate), p.timestep);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    if (argc < 2)
        return usage();
    const std::string dir = argv[1];
    dw::DomainParams params = default_params();
    int reaches = 0;
    float segments = 0.0f;
    int segments_hour = 12;
    dw::ReachNetworkKind kind = dw::ReachNetworkKind::binary_tree;
    for (int a = 2; a < argc; ++a) {
        const std::string arg = argv[a];
        const std::size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "make_domain: argument without '=': %s\n", arg.c_str());
            return usage();
        }
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        try {
            if (key == "reaches")
                reaches = to_int(key, value);
            else if (key == "segments")
                segments = to_float(key, value);
            else if (key == "segments_hour")
                segments_hour = to_int(key, value);
            else if (key == "kind" && (value == "tree" || value == "chain"))
                kind = value == "tree" ? dw::ReachNetworkKind::binary_tree
                                       : dw::ReachNetworkKind::chain;
            else
                apply(params, key, value);
        } catch (const std::exception &) {
            std::fprintf(stderr, "make_domain: bad argument: %s\n", arg.c_str());
            return usage();
        }
    }
    try {
        if (reaches > 0) {
            std::filesystem::create_directories(dir);
            const std::string path =
                (std::filesystem::path(dir) / dw::DomainFiles::route_link).string();
            dw::write_route_link(path, dw::make_reach_network(kind, reaches));
            std::printf("%s: %d reaches\n", path.c_str(), reaches);
            return 0;
        }
        if (segments > 0.0f) {
            dw::write_gauged_segments(dir, dw::make_domain(params), segments, segments_hour);
            std::printf("%s: gauged segments, observation texts and adjustment list\n",
                        dir.c_str());
            return 0;
        }
        const dw::Domain d = dw::write_domain(dir, params);
        int channel = 0;
        for (int c : d.channel)
            channel += c >= 0;
        std::printf("%s: land %d x %d, routing %d x %d, %d channel cells, %zu reaches, %zu lakes, "
                    "%d forcing files\n",
                    dir.c_str(), d.nx, d.ny, d.nxrt, d.nyrt, channel, d.reaches.size(),
                    d.lakes.size(), params.forcing_hours);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_domain: %s\n", e.what());
        return 1;
    }
    return 0;
}
