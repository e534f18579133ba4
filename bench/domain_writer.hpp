#pragma once
// domain_writer: synthetic domains for tests, examples and benchmarks.
//
// make_domain builds, from a few parameters, everything a run reads about its
// basin: a land grid, the routing grid AGGFACTRT times finer, its terrain, a
// D8 flow network, channels, stream orders, lakes, gauges, reaches and the
// reach-to-cell mapping. write_domain then writes the whole static input set
// of a run into a directory, one function per file kind, in the forms the
// readers of model/io and model/config accept.
//
// Grids in memory are routing-grid (or land-grid) arrays, element (i, j) at
// index (j - 1) * nx + (i - 1): column i from the west, row j from the south.
// Writers turn them into each file's own row order (routing-grid files store
// the northern row first, the land-grid files the southern row first).
//
// Terrain and network. The terrain (tilted plane, V-shaped valley or random
// relief, all tilted towards the south) is made free of pits by a priority
// flood from the one outlet, the middle cell of the southern row: every cell
// ends at least 0.01 m above the neighbour that reached it, so each cell has a
// lower neighbour and the steepest descent over the eight neighbours (in
// 4-byte reals, as the file holds them) leads every cell to the outlet without
// a cycle. The outlet drains south, off the grid. A cell is a channel cell
// where the cells draining through it (itself included) reach the channel
// threshold; stream orders follow Strahler's rule. A lake replaces a few
// channel cells of the main stem; the grid network sees them as lake cells
// (no channel, LAKEGRID the lake's number; the channel cell below the lake
// holds the lake's number in CHANNELGRID, where the lake's outflow enters the
// channel), the reach network as one reach in the lake's waterbody (its cells
// stay channel cells; LAKEGRID is empty).
//
// Files of a domain directory (names fixed by DomainFiles):
//   geo_em.nc            land grid: HGT_M, XLAT_M, XLONG_M, LANDUSEF, SOILCTOP
//   Fulldom_hires.nc     routing grid: TOPOGRAPHY, CHANNELGRID, FLOWDIRECTION,
//                        STREAMORDER, LAKEGRID, frxst_pts, basn_msk, LINKID,
//                        LATITUDE, LONGITUDE, LKSATFAC, RETDEPRTFAC, OVROUGHRTFAC
//   Route_Link.nc        reach table (channel reaches of the routing grid)
//   spatialweights.nc    reach-to-cell mapping (every routing cell once)
//   LAKEPARM.nc, LAKEPARM.TBL   lake parameters (only when there are lakes)
//   CHANPARM.TBL, HYDRO.TBL, GWBUCKPARM.TBL, GWBUCKPARM.nc, gwhires.nc
//                        parameter tables
//   hydro.namelist, namelist.tavren
//   FORCING/YYYYMMDDhhmm.forcing.nc   hourly forcing, when forcing_hours > 0
//
// No MPI here: a program writes a domain on one process.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace domain_writer {

enum class TerrainKind { tilted_plane, v_valley, random };
enum class NetworkKind { grid, reach };

struct DomainParams {
    int nx = 8, ny = 6; // land-grid columns and rows
    int aggfactrt = 2;  // routing cells per land cell along a side
    float dx = 1000.0f; // land-cell side, m (routing cells are dx / aggfactrt)
    TerrainKind terrain = TerrainKind::v_valley;
    float outlet_elevation = 300.0f; // m
    float slope = 0.01f;             // fall per metre towards the south
    float side_slope = 0.05f;        // valley sides, fall per metre towards the axis
    float relief = 20.0f;            // random terrain: amplitude of the relief, m
    float roughness = 0.0f;          // plane and valley: random relief added, m (tributaries)
    std::uint64_t seed = 1;          // random terrain
    int channel_threshold = 4;       // routing cells that make a channel cell
    NetworkKind network = NetworkKind::grid;
    int nlakes = 0;                    // lakes on the main stem
    int lake_cells = 2;                // main-stem cells of each lake
    int reach_cells = 4;               // at most this many channel cells per reach (0: no limit)
    bool upstream_gauge = false;       // a second gauge half way up the main stem
    double lat0 = 40.0, lon0 = -105.0; // south-west corner of the grid
    // Forcing: hourly files from the start date; a storm of storm_hours from
    // storm_start (hours after the start) with storm_rate mm/h of rain.
    int forcing_hours = 0;
    int storm_start = 6, storm_hours = 6;
    float storm_rate = 10.0f;       // mm/h
    float runoff_fraction = 0.5f;   // share of the rain that runs off at the surface
    float drainage_fraction = 0.1f; // share that drains below
    int start_year = 2015, start_month = 6, start_day = 1, start_hour = 0;
    int timestep = 3600; // model step of namelist.tavren, s
    float dtrt = 10.0f;  // routing steps of hydro.namelist, s
    // Further settings of a run, (key, value) with the value as the namelist
    // holds it ("5.0", "'name'"): each replaces the value the writer gives
    // that key, or is added at the end of the group when the writer gives
    // none. hydro_settings go into &HYDRO_NLIST of hydro.namelist,
    // tavren_settings into &TAVREN of namelist.tavren.
    std::vector<std::pair<std::string, std::string>> hydro_settings, tavren_settings;
    // lndriver_settings go into &LNDRIVER_NLST of hydro.namelist (the bank
    // model: OVERBANK, OVERFLOWRATE, BANKWGHT, ...).
    std::vector<std::pair<std::string, std::string>> lndriver_settings;
    // A stream-geometry file (DomainFiles::stream_geometry, named by
    // STREAMGEOFILE): on channel cells a width of 2 m plus 2 m per stream
    // order and a depth of 0.5 m; -9999 elsewhere.
    bool stream_geometry = false;
    // Settings of the streamflow assimilation: when any is given,
    // hydro.namelist gains a group &HYDRO_DABE holding them.
    std::vector<std::pair<std::string, std::string>> dabe_settings;
    // Settings of the calibration between passes: when any is given,
    // hydro.namelist gains a group &NAMELIST_DAFACTOR holding them.
    std::vector<std::pair<std::string, std::string>> dafactor_settings;
    // With obs_station > 0: a directory "obs" of hourly observation texts
    // (hours 1 .. forcing_hours after the start), each one line
    // "0.0 0.0 obs_station obs_value" (node number and flow in m3/s).
    int obs_station = 0;
    float obs_value = 0.0f;
    // Settings of the lake management, group &WATERMANAGEMENT (written in
    // every domain with lakes, WMSWITCH = 0 unless given).
    std::vector<std::pair<std::string, std::string>> wm_settings;
    // With lakeobs_outflow >= 0: a directory "lakeobs" of hourly lake
    // observation texts (hours 1 .. forcing_hours), each one line
    // "1 -9999 lakeobs_outflow" (lake 1, no level, the outflow in m3/s).
    float lakeobs_outflow = -1.0f;
};

// Fixed names of the files of a domain directory.
struct DomainFiles {
    static constexpr const char *land = "geo_em.nc";
    static constexpr const char *routing = "Fulldom_hires.nc";
    static constexpr const char *route_link = "Route_Link.nc";
    static constexpr const char *mapping = "spatialweights.nc";
    static constexpr const char *lake_nc = "LAKEPARM.nc";
    static constexpr const char *lake_tbl = "LAKEPARM.TBL";
    static constexpr const char *chanparm = "CHANPARM.TBL";
    static constexpr const char *hydro_tbl = "HYDRO.TBL";
    static constexpr const char *gwbuck_tbl = "GWBUCKPARM.TBL";
    static constexpr const char *gwbuck_nc = "GWBUCKPARM.nc";
    static constexpr const char *gwhires = "gwhires.nc";
    static constexpr const char *stream_geometry = "streamgeo.nc";
    static constexpr const char *hydro_namelist = "hydro.namelist";
    static constexpr const char *tavren_namelist = "namelist.tavren";
    static constexpr const char *forcing_dir = "FORCING";
};

// Flow-direction codes, j growing to the north:
//        32   64  128
//        16    .    1
//         8    4    2
inline constexpr int no_direction = 0;
// Grid values where a field has nothing.
inline constexpr int missing = -9999;
// Waterbody identifier of a reach in no lake, and the first lake identifier.
inline constexpr int no_waterbody = -9999;
inline constexpr int lake_id_base = 7000;

// A reach table, one entry per reach, reach k at [k - 1]; `to` holds the
// downstream reach's link identifier, 0 at an outlet.
struct ReachTable {
    std::vector<int> link, to, order, waterbody;
    std::vector<float> lon, lat, alt, qi, musk, musx, length, mann, so, chslp, bw;
    std::size_t size() const { return link.size(); }
    void resize(std::size_t n);
};

struct Lake {
    int id = 0;             // lake_id of the lake table (reach network: its reach's link)
    std::vector<int> cells; // routing-cell indices (grid network)
    int reach = 0;          // reach in the lake, from 1 (reach network)
    float area = 0, max_elevation = 0, weir_elevation = 0, orifice_elevation = 0;
    double lat = 0, lon = 0;
};

// Parameters of stream order k at [k - 1], as CHANPARM.TBL lists them.
struct ChannelParams {
    float bw, hlink, chssl, mann;
};
const std::vector<ChannelParams> &channel_params();

struct Domain {
    DomainParams params;
    int nx = 0, ny = 0;     // land grid
    int nxrt = 0, nyrt = 0; // routing grid
    float dxrt = 0;
    int outlet = 0; // routing-cell index of the outlet
    // Routing grid, memory order.
    std::vector<float> topography;
    std::vector<int> flowdir, accumulation, channel, order, lakegrid, frxst, basin, linkid;
    std::vector<double> lat, lon;
    // Land grid, memory order.
    std::vector<float> hgt;
    std::vector<double> land_lat, land_lon;
    std::vector<Lake> lakes;
    ReachTable reaches;
    std::vector<std::vector<int>>
        reach_cells;             // channel cells of reach k at [k - 1], upstream first
    std::vector<int> cell_reach; // reach (from 1) each routing cell drains into first

    int cell(int i, int j) const { return (j - 1) * nxrt + (i - 1); }
};

// The step from a cell to its downstream cell for a flow code; false for a
// code that is none of the eight.
bool step_of(int code, int &di, int &dj);

// Builds a domain in memory (pure: the same params gives the same domain).
// Throws std::invalid_argument for a params it cannot build (too small a grid,
// a threshold that leaves no channel, more lakes than the main stem holds).
Domain make_domain(const DomainParams &params);

// One writer per file kind, into directory dir (which must exist). Each
// throws tavren::NcError or std::runtime_error naming the file on a failure.
void write_land_grid(const std::string &dir, const Domain &d);
void write_routing_grid(const std::string &dir, const Domain &d);
void write_route_link(const std::string &path, const ReachTable &t);
void write_mapping(const std::string &dir, const Domain &d);
void write_lake_table(const std::string &dir, const Domain &d);
void write_lakeparm_tbl(const std::string &dir, const Domain &d);
void write_chanparm_tbl(const std::string &dir);
void write_gwbuckparm_tbl(const std::string &dir, const Domain &d);
void write_gw_buckets(const std::string &dir, const Domain &d);
void write_gwhires(const std::string &dir, const Domain &d);
void write_hydro_namelist(const std::string &dir, const Domain &d);
void write_tavren_namelist(const std::string &dir, const Domain &d);
void write_forcing(const std::string &dir, const Domain &d);
// The observation texts of obs_station (DomainParams), when it is set.
void write_observations(const std::string &dir, const Domain &d);
// The lake observation texts of lakeobs_outflow (DomainParams), when it is set.
void write_lake_observations(const std::string &dir, const Domain &d);

// The gauged segments of a grid-network domain, for the calibration passes,
// into the segment file "seg_info.nc" of dir that the model's static-data
// mode wrote for the domain d (its node numbers are the model's): every
// gauge (frxst_pts > 0, in gauge order) becomes station k of "obsList"
// ("obs_num" the count) and names its segment by its node number; a node's
// segment ("seg", "m2seg") is the first gauge on its way downstream, a
// routing cell's ("seg_maskRt2d") that of the first node its flow path
// reaches (-999 where none), "to_seg" the segment below each segment,
// "lake2seg" the segment of each lake's cells and "seg_lake_count" the lakes
// of each segment. Also writes, for hours 1 .. forcing_hours, the
// observation texts "obs/YYYYMMDDhhmm.obs.txt" of every gauge (a flood of
// gauge_peak m3/s at the outlet gauge, half of it upstream, peaking at
// gauge_peak_hour over a base of 1 m3/s) and the adjustment list "adj.txt"
// naming every gauge. Throws tavren::NcError or std::runtime_error naming
// the file on a failure.
void write_gauged_segments(const std::string &dir, const Domain &d, float gauge_peak,
                           int gauge_peak_hour);

// Creates dir when needed and writes every file above (lake tables only with
// lakes, forcing only when params.forcing_hours > 0). Returns the domain it wrote.
Domain write_domain(const std::string &dir, const DomainParams &params);

// Large reach networks for benchmarks, reach k (from 1) with identifier
// 10 k + 7 (so that no lookup can lean on identifiers equal to positions):
// binary tree, reach k drains into reach k / 2; chain, reach k drains into
// reach k - 1. Reach 1 is the outlet of both.
enum class ReachNetworkKind { binary_tree, chain };
int reach_network_id(int k);
ReachTable make_reach_network(ReachNetworkKind kind, int n);

// Surface and underground runoff (mm over the hour) and rain rate (mm/s) of
// forcing hour h (1 = the hour that ends at start + 1 h).
struct ForcingHour {
    float sfcrnoff, ugdrnoff, rainrate;
};
ForcingHour forcing_hour(const DomainParams &params, int h);

// "YYYYMMDDhhmm" of the start date plus h hours.
std::string forcing_stamp(const DomainParams &params, int h);

} // namespace domain_writer
