// example_report: the outlet hydrograph and the water balance of a finished
// example run.
//
//   example_report DIR [--check TOLERANCE]
//
// Reads the run directory DIR as make_example writes it and tavren leaves
// it: namelist.tavren and hydro.namelist, the routing-grid file (gauges),
// the lake table, the forcing files, the channel point files
// "*.CHRTOUT_DOMAIN1" and the restart files of the start and of the end.
//
// Hydrograph: flow at the outlet gauge and at the upstream gauge, every hour,
// with a bar chart of the outlet flow.
//
// Water balance, m3:
//   in      what the run took from the forcing files: each model step takes
//           SFCRNOFF x TIMESTEP / FORCING_TIMESTEP as surface runoff and
//           UGDRNOFF x TIMESTEP / FORCING_TIMESTEP as soil drainage, times the
//           land-cell area.
//   out     outlet: the outlet flow of every channel output after the start
//           times the model step (channel output must be written every step,
//           the channel routed in one sub-step per step, the network draining
//           through the outlet gauge alone); domain edge: the
//           overland water that left over the edge of the routing grid
//           (change of QBDRYRT, mm over each routing cell).
//   storage change between the two restarts: ponded surface water
//           (sfcheadsubrt, with the bank overflow on its way back to the
//           land, bankOverflow), channel volume (cvol on the grid network; on a
//           plain Muskingum reach network, CHANNEL_OPTION 1, the reaches'
//           store from their flows, see reach_storage), lake
//           storage (the level-pool storage law, see lake_volume, and on the
//           grid network the lake outflow on its way to the channel and a
//           managed lake's water held back under an observed outflow,
//           dlakei_vol),
//           groundwater buckets
//           (z_gwsubbas times the bucket area), the two-dimensional aquifer
//           (GWBASESWCRT 3: HEAD times the porosity of "gwhires.nc" and the
//           cell area). Muskingum-Cunge routing (reach CHANNEL_OPTION 2,
//           grid CHANNEL_OPTION 5) keeps no channel volume: the channel term
//           is left out; its change is bounded by that of the channels'
//           volume from their depths (grid: cvol) or of twice the store
//           the reaches would hold as plain Muskingum (reach: see
//           reach_storage), which --check adds to the tolerance.
//   error   in - out - storage change, in m3 and in % of the water in.
// With --check, exits 1 when |error| exceeds TOLERANCE % of the water in.
// Exits 1 with a message naming the file or setting on a bad input.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/domain_writer.hpp"
#include "support/fpenv.hpp"
#include "support/netcdf.hpp"

namespace fs = std::filesystem;
using tavren::NcFile;

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The "KEY = value" settings of a namelist file, keys in upper case, values
// without quotes. Enough for the files make_example writes: one setting per
// line, `!` comments.
std::map<std::string, std::string> read_settings(const fs::path &path) {
    std::ifstream in(path);
    if (!in)
        throw Failure("cannot read " + path.string());
    std::map<std::string, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (const std::size_t bang = line.find('!'); bang != std::string::npos)
            line.erase(bang);
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const auto trim = [](std::string s) {
            const auto blank = [](unsigned char c) { return std::isspace(c) || c == ','; };
            while (!s.empty() && blank(static_cast<unsigned char>(s.back())))
                s.pop_back();
            std::size_t a = 0;
            while (a < s.size() && blank(static_cast<unsigned char>(s[a])))
                ++a;
            s.erase(0, a);
            if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
                s = s.substr(1, s.size() - 2);
            return s;
        };
        out[upper(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
    }
    return out;
}

struct Settings {
    std::map<std::string, std::string> values;
    std::string file;
    std::string text(const std::string &key) const {
        const auto it = values.find(key);
        if (it == values.end())
            throw Failure(file + ": no setting " + key);
        return it->second;
    }
    std::string text_or(const std::string &key, const std::string &fallback) const {
        const auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    double number(const std::string &key) const {
        const std::string v = text(key);
        try {
            std::size_t used = 0;
            const double x = std::stod(v, &used);
            if (used == v.size())
                return x;
        } catch (const std::exception &) {
        }
        throw Failure(file + ": " + key + " = " + v + " is not a number");
    }
};

std::vector<float> floats(const NcFile &f, const std::string &var) {
    std::vector<float> v(f.inq_var(var).size());
    f.get_var(var, v);
    return v;
}
std::vector<double> doubles(const NcFile &f, const std::string &var) {
    std::vector<double> v(f.inq_var(var).size());
    f.get_var(var, v);
    return v;
}
std::vector<int> ints(const NcFile &f, const std::string &var) {
    std::vector<int> v(f.inq_var(var).size());
    f.get_var(var, v);
    return v;
}
double sum(const std::vector<float> &v) {
    double s = 0;
    for (float x : v)
        s += x;
    return s;
}

// "YYYY-MM-DD_hh:mm" of a stamp "YYYYMMDDhhmm".
std::string dashed(const std::string &stamp) {
    return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + "_" +
           stamp.substr(8, 2) + ":" + stamp.substr(10, 2);
}

struct Gauge {
    int number = 0;
    float lat = 0, lon = 0;
    int station = -1; // index in the channel point files
};

// The stores of one restart file, m3 (lake and bucket terms need the areas).
struct Stores {
    double ponded = 0, channel = 0, lakes = 0, buckets = 0, aquifer = 0;
    double geometric = 0; // channel volume from the channel depths (cvol), m3
    double edge = 0;      // overland water gone over the domain edge (QBDRYRT), m3
};

struct Report {
    std::string dir;
    Settings tavren, hydro;
    domain_writer::DomainParams start; // start date (for the date stamps)
    int hours = 0, timestep = 0, forcing_timestep = 0, aggfactrt = 0;
    float dxrt = 0;
    bool reach = false;
    int channel_option = 0;
    bool muskingum_cunge = false; // no channel volume kept

    fs::path at(const std::string &name) const { return fs::path(dir) / name; }

    void read_settings_files() {
        tavren.file = at("namelist.tavren").string();
        tavren.values = read_settings(tavren.file);
        hydro.file = at("hydro.namelist").string();
        hydro.values = read_settings(hydro.file);
        start.start_year = static_cast<int>(tavren.number("START_YEAR"));
        start.start_month = static_cast<int>(tavren.number("START_MONTH"));
        start.start_day = static_cast<int>(tavren.number("START_DAY"));
        start.start_hour = static_cast<int>(tavren.number("START_HOUR"));
        if (tavren.number("START_MIN") != 0)
            throw Failure(tavren.file + ": START_MIN must be 0 for this report");
        hours = static_cast<int>(tavren.number("KHOUR"));
        timestep = static_cast<int>(tavren.number("TIMESTEP"));
        forcing_timestep = static_cast<int>(tavren.number("FORCING_TIMESTEP"));
        if (forcing_timestep != 3600 || timestep <= 0 || 3600 % timestep != 0)
            throw Failure(tavren.file + ": the report needs FORCING_TIMESTEP = 3600 and a "
                                        "TIMESTEP that divides it");
        if (tavren.number("FORCINGOPT") != 1)
            throw Failure(tavren.file + ": the report reads FORCINGOPT = 1 forcing only");
        aggfactrt = static_cast<int>(hydro.number("AGGFACTRT"));
        dxrt = static_cast<float>(hydro.number("DXRT"));
        if (!(dxrt > 0) || aggfactrt < 1)
            throw Failure(hydro.file + ": the report needs DXRT > 0 and AGGFACTRT >= 1");
        reach = hydro.number("UDMP_OPT") == 1;
        channel_option = static_cast<int>(hydro.number("CHANNEL_OPTION"));
        muskingum_cunge = (reach && channel_option == 2) || channel_option == 5;
        if (std::lround(60.0 * hydro.number("OUT_DT")) != timestep)
            throw Failure(hydro.file + ": the outlet volume needs channel output every model "
                                       "step (OUT_DT x 60 = TIMESTEP)");
    }

    // Land and routing cell areas as the model takes them (DXRT > 0).
    float land_area() const {
        const float s = dxrt * static_cast<float>(aggfactrt);
        return s * s;
    }
    float cell_area() const { return dxrt * dxrt; }

    // ---- water in ----
    double surface_in = 0, drainage_in = 0, rain_file = 0, runoff_file = 0, drainage_file = 0;

    // Steps k = 1, 2, ... end at k x TIMESTEP; those ending in (t0, t1] count.
    void read_forcing(double t0, double t1) {
        const float ts = static_cast<float>(timestep), fts = static_cast<float>(forcing_timestep);
        const int steps = forcing_timestep / timestep;
        const bool drainage = tavren.number("UGRNOFFOPT") != 0;
        const std::string fdir = tavren.text("FORCINGDIR");
        const auto usable = [](float v) { return v < 0.0f || v > 999999.0f ? 0.0f : v; };
        const double a = land_area();
        for (int h = 1; h <= hours; ++h) {
            // Steps of hour h, all fed by the file named for the hour's end.
            int count = 0;
            for (int s = 1; s <= steps; ++s) {
                const double end = (static_cast<double>(h - 1) * steps + s) * timestep;
                if (end > t0 && end <= t1)
                    ++count;
            }
            if (count == 0)
                continue;
            const fs::path path =
                fs::path(dir) / fdir / (domain_writer::forcing_stamp(start, h) + ".forcing.nc");
            const NcFile f = NcFile::open(path.string());
            const std::vector<float> sfc = floats(f, "SFCRNOFF");
            const std::vector<float> ugd = drainage ? floats(f, "UGDRNOFF") : std::vector<float>();
            for (float v : sfc) {
                surface_in += static_cast<double>(usable(v * ts / fts)) * count * a / 1000.0;
                runoff_file += static_cast<double>(v) * a / 1000.0;
            }
            for (float v : ugd) {
                drainage_in += static_cast<double>(usable(v * ts / fts)) * count * a / 1000.0;
                drainage_file += static_cast<double>(v) * a / 1000.0;
            }
            if (f.has_var("RAINRATE"))
                for (float v : floats(f, "RAINRATE"))
                    rain_file += static_cast<double>(v) * forcing_timestep * a / 1000.0;
        }
    }

    // ---- gauges and the hydrograph ----
    std::vector<Gauge> gauges;             // by gauge number
    std::vector<double> times;             // s after the start, one per output
    std::vector<std::vector<float>> flows; // [gauge][output]

    void find_gauges() {
        const std::string routing = at(hydro.text("GEO_FINEGRID_FLNM")).string();
        const NcFile f = NcFile::open(routing);
        const std::vector<int> frxst = ints(f, "frxst_pts");
        const std::vector<float> lat = floats(f, "LATITUDE"), lon = floats(f, "LONGITUDE");
        std::vector<int> link;
        if (reach)
            link = ints(f, "LINKID");
        std::map<int, Gauge> found;
        for (std::size_t c = 0; c < frxst.size(); ++c)
            if (frxst[c] > 0 && !found.count(frxst[c]))
                found[frxst[c]] = Gauge{frxst[c], lat[c], lon[c], -1};
        if (found.empty())
            throw Failure(routing + ": no gauge (frxst_pts) on the routing grid");
        if (reach) {
            // A reach network reports each reach at its own position, that of
            // the reach table.
            const std::string table = at(hydro.text("ROUTE_LINK_F")).string();
            const NcFile t = NcFile::open(table);
            const std::vector<int> id = ints(t, "link");
            const std::vector<float> rlat = floats(t, "lat"), rlon = floats(t, "lon");
            for (std::size_t c = 0; c < frxst.size(); ++c) {
                if (frxst[c] <= 0)
                    continue;
                const auto r = std::find(id.begin(), id.end(), link[c]);
                if (r == id.end())
                    throw Failure(routing + ": gauge " + std::to_string(frxst[c]) +
                                  " lies on no reach of " + table);
                found[frxst[c]].lat = rlat[static_cast<std::size_t>(r - id.begin())];
                found[frxst[c]].lon = rlon[static_cast<std::size_t>(r - id.begin())];
            }
        }
        for (auto &[n, g] : found)
            gauges.push_back(g);
    }

    void read_channel_points() {
        std::vector<fs::path> files;
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().ends_with(".CHRTOUT_DOMAIN1"))
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        if (files.empty())
            throw Failure(dir + ": no channel point files (*.CHRTOUT_DOMAIN1): did tavren run "
                                "with CHRTOUT_DOMAIN = 2?");
        flows.assign(gauges.size(), {});
        std::size_t stations = 0;
        for (const fs::path &p : files) {
            const NcFile f = NcFile::open(p.string());
            const std::size_t m = f.dimlen("station");
            if (stations == 0) {
                stations = m;
                const std::vector<float> lat = floats(f, "latitude"), lon = floats(f, "longitude");
                for (Gauge &g : gauges) {
                    double best = std::numeric_limits<double>::max();
                    for (std::size_t s = 0; s < m; ++s) {
                        const double d = std::hypot(lat[s] - g.lat, lon[s] - g.lon);
                        if (d < best) {
                            best = d;
                            g.station = static_cast<int>(s);
                        }
                    }
                    if (best > 1e-4)
                        throw Failure(p.string() + ": no channel point at gauge " +
                                      std::to_string(g.number));
                }
            } else if (m != stations) {
                throw Failure(p.string() + ": " + std::to_string(m) + " stations, the first file " +
                              std::to_string(stations));
            }
            // The records follow the output times, one per model step from
            // the start-time state on: record r holds the state r steps after
            // the start. (time_observation labels each record one output
            // interval after the state it holds, so it is not used here.)
            const std::vector<float> q = floats(f, "streamflow");
            for (std::size_t r = 0; r + m <= q.size(); r += m) {
                times.push_back(static_cast<double>(times.size()) * timestep);
                for (std::size_t g = 0; g < gauges.size(); ++g)
                    flows[g].push_back(q[r + static_cast<std::size_t>(gauges[g].station)]);
            }
        }
        const std::size_t expected = static_cast<std::size_t>(hours) * 3600 / timestep + 1;
        if (times.size() != expected)
            throw Failure(dir + ": " + std::to_string(times.size()) +
                          " channel outputs, expected one at the start and one after each of " +
                          "the " + std::to_string(expected - 1) + " model steps");
    }

    // ---- stores ----
    // Restart files of the run's whole hours, by hour.
    std::map<int, fs::path> restarts() const {
        std::map<int, fs::path> found;
        for (int h = 0; h <= hours; ++h) {
            const fs::path p =
                at("HYDRO_RST." + dashed(domain_writer::forcing_stamp(start, h)) + "_DOMAIN1");
            if (fs::exists(p))
                found[h] = p;
        }
        return found;
    }

    Stores read_restart(const fs::path &path) const {
        const NcFile f = NcFile::open(path.string());
        Stores s;
        const double a = cell_area();
        // Without overland, subsurface and groundwater routing the restart
        // holds no routing-grid fields: no water is kept on the cells and
        // none leaves over the edge.
        if (f.has_var("sfcheadsubrt"))
            s.ponded = sum(floats(f, "sfcheadsubrt")) * a / 1000.0;
        // The bank overflow (OVERBANK 2) taken from the channel and on its
        // way back to the land over the next step: the mean per channel
        // sub-step times their count.
        if (f.has_var("bankOverflow")) {
            const auto steps = f.get_att<int>(tavren::nc_global, "bank_overflow_steps");
            if (!steps || steps->empty())
                throw Failure(path.string() + ": bankOverflow without bank_overflow_steps");
            s.ponded += sum(floats(f, "bankOverflow")) * steps->front();
        }
        if (f.has_var("QBDRYRT"))
            s.edge = -sum(floats(f, "QBDRYRT")) * a / 1000.0;
        if (f.has_var("cvol"))
            s.geometric = sum(floats(f, "cvol"));
        // Reaches keep no volume: twice the store they would hold as plain
        // Muskingum with the table's MusK and MusX (the storage constant that
        // Muskingum-Cunge derives from the channel geometry differs from
        // MusK: measured up to 1.4 times that store's change on the balance
        // matrix's valleys).
        if (reach && muskingum_cunge)
            s.geometric = 2.0 * reach_storage(floats(f, "qlink1"), path.string());
        if (!reach && !muskingum_cunge && f.has_var("cvol"))
            s.channel = sum(floats(f, "cvol"));
        if (reach && channel_option == 1)
            s.channel = reach_storage(floats(f, "qlink1"), path.string());
        if (f.has_var("resht")) {
            const std::string lakes = at(hydro.text("ROUTE_LAKE_F")).string();
            const NcFile l = NcFile::open(lakes);
            const std::vector<float> area = floats(l, "LkArea"), weir = floats(l, "WeirE");
            const std::vector<double> h = doubles(f, "resht");
            if (area.size() != h.size() || weir.size() != h.size())
                throw Failure(path.string() + ": " + std::to_string(h.size()) + " lakes, " + lakes +
                              " " + std::to_string(area.size()));
            for (std::size_t k = 0; k < h.size(); ++k)
                s.lakes += lake_volume(h[k], area[k], weir[k]);
            // On the grid network a lake's outflow of the last sub-step
            // enters its outlet cell's node in the next: water that left
            // the lake and is in no channel node yet. (On the reach network
            // reach_storage counts it.)
            if (!reach && f.has_var("qlakeo")) {
                const std::vector<float> out = floats(f, "qlakeo");
                if (out.size() != h.size())
                    throw Failure(path.string() + ": " + std::to_string(out.size()) +
                                  " lake outflows, " + std::to_string(h.size()) + " lakes");
                s.lakes += sum(out) * hydro.number("DTRT_CH");
            }
            // A managed lake with an observed outflow released the observed
            // rate and lost its modelled one: the difference, held back or
            // given in excess, returns to it in the next sub-step.
            if (f.has_var("dlakei_vol"))
                for (double v : doubles(f, "dlakei_vol"))
                    s.lakes += v;
        }
        if (f.has_var("z_gwsubbas"))
            s.buckets = bucket_volume(doubles(f, "z_gwsubbas"), path.string());
        if (f.has_var("HEAD")) {
            // Heads and porosity are both in the model's cell order.
            const NcFile g = NcFile::open(at("gwhires.nc").string());
            const std::vector<double> h = doubles(f, "HEAD");
            const std::vector<float> por = floats(g, "POR");
            if (por.size() != h.size())
                throw Failure(path.string() + ": " + std::to_string(h.size()) +
                              " heads, gwhires.nc " + std::to_string(por.size()) + " cells");
            for (std::size_t c = 0; c < h.size(); ++c)
                s.aquifer += h[c] * por[c] * a;
        }
        return s;
    }

    // Lake water above the datum, m3, by the level-pool scheme's storage
    // law: the lake area per metre of level up to the weir crest W, and the
    // area times 1 + (H - W) / H above it, so above the crest the volume
    // grows by A (2 (H - W) - W ln(H / W)).
    static double lake_volume(double h, float area_km2, float weir_e) {
        const double a = static_cast<double>(area_km2) * 1.0e6, w = weir_e;
        if (!(h > w) || !(w > 0.0))
            return a * h;
        return a * w + a * (2.0 * (h - w) - w * std::log(h / w));
    }

    // The water of a plain Muskingum reach network, m3. A reach routed with
    // storage constant K (hours) and weighting X, fed the same inflow I at
    // both ends of a sub-step of dt s, satisfies exactly
    //   3600 K (1 - X) (O_new - O_old) = dt (I - (O_new + O_old) / 2),
    // so 3600 K (1 - X) O is its store. A reach hands its outflow on one
    // sub-step late (the next reach takes the previous sub-step's flow, the
    // outlet is counted as its flow times the step), which adds dt/2 O below
    // a reach draining into another and takes dt/2 O off the outlet. Reaches
    // in a lake hold no channel store: the lake level counts their water.
    // They release exactly their flow O over a sub-step (a lake's outlet
    // reach what its lake lost, a reach inside a lake what it took in), so
    // the sub-step's lag holds dt O below them and nothing at the outlet.
    double reach_storage(const std::vector<float> &q, const std::string &file) const {
        const std::string table = at(hydro.text("ROUTE_LINK_F")).string();
        const NcFile t = NcFile::open(table);
        const std::vector<float> k = floats(t, "MusK"), x = floats(t, "MusX");
        const std::vector<int> to = ints(t, "to"), link = ints(t, "link");
        std::vector<int> waterbody(link.size(), 0);
        if (t.has_var("NHDWaterbodyComID"))
            waterbody = ints(t, "NHDWaterbodyComID");
        if (q.size() != link.size())
            throw Failure(file + ": " + std::to_string(q.size()) + " reaches, " + table + " " +
                          std::to_string(link.size()));
        std::vector<int> lake_ids;
        if (!hydro.text_or("ROUTE_LAKE_F", "").empty()) {
            const NcFile l = NcFile::open(at(hydro.text("ROUTE_LAKE_F")).string());
            lake_ids = ints(l, "lake_id");
        }
        const std::vector<int> sorted_links = [&] {
            std::vector<int> s = link;
            std::sort(s.begin(), s.end());
            return s;
        }();
        const double dt = timestep;
        double v = 0;
        for (std::size_t r = 0; r < q.size(); ++r) {
            const bool in_lake =
                std::find(lake_ids.begin(), lake_ids.end(), waterbody[r]) != lake_ids.end();
            if (!in_lake)
                v += 3600.0 * k[r] * (1.0 - x[r]) * q[r];
            const bool drains_to_reach =
                std::binary_search(sorted_links.begin(), sorted_links.end(), to[r]);
            if (in_lake)
                v += drains_to_reach ? dt * q[r] : 0.0;
            else
                v += (drains_to_reach ? 0.5 : -0.5) * dt * q[r];
        }
        return v;
    }

    // Bucket depths are mm over their basin (grid network: basins of
    // basn_msk, every routing cell of the basin) or m over their reach's
    // catchment (reach network: the cells the mapping file gives the reach).
    double bucket_volume(const std::vector<double> &z, const std::string &file) const {
        const double a = cell_area();
        double v = 0;
        if (!reach) {
            const NcFile f = NcFile::open(at(hydro.text("GEO_FINEGRID_FLNM")).string());
            std::map<int, long> cells;
            for (int b : ints(f, "basn_msk"))
                if (b > 0)
                    ++cells[b];
            for (std::size_t k = 0; k < z.size(); ++k)
                v += z[k] / 1000.0 * cells[static_cast<int>(k) + 1] * a;
            return v;
        }
        const NcFile m = NcFile::open(at(hydro.text("UDMAP_FILE")).string());
        const std::vector<int> overlaps = ints(m, "overlaps");
        const std::vector<double> weight = doubles(m, "regridweight");
        if (overlaps.size() != z.size())
            throw Failure(file + ": " + std::to_string(z.size()) + " buckets, the mapping file " +
                          std::to_string(overlaps.size()) + " reaches");
        std::size_t at_record = 0;
        for (std::size_t r = 0; r < z.size(); ++r) {
            double area = 0;
            for (int c = 0; c < overlaps[r]; ++c)
                area += weight[at_record++] * a;
            v += z[r] * area;
        }
        return v;
    }
};

void print_hydrograph(const Report &r) {
    const std::vector<float> &q = r.flows[0];
    float qmax = 0;
    for (float v : q)
        qmax = std::max(qmax, v);
    std::printf("Outlet hydrograph (gauge %d at the outlet", r.gauges[0].number);
    if (r.gauges.size() > 1)
        std::printf(", gauge %d upstream", r.gauges[1].number);
    std::printf("), hourly; peak %.3f m3/s\n\n", qmax);
    std::printf("  %-16s %6s %12s %12s\n", "time", "hour", "outlet m3/s",
                r.gauges.size() > 1 ? "upstream" : "");
    domain_writer::DomainParams when = r.start;
    constexpr int width = 40;
    for (std::size_t k = 0; k < q.size(); ++k) {
        const double t = r.times[k];
        if (std::fmod(t, 3600.0) != 0.0)
            continue;
        const int h = static_cast<int>(t / 3600.0);
        const int bar = qmax > 0 ? static_cast<int>(std::lround(width * q[k] / qmax)) : 0;
        std::printf("  %-16s %6d %12.3f", dashed(domain_writer::forcing_stamp(when, h)).c_str(), h,
                    q[k]);
        if (r.gauges.size() > 1)
            std::printf(" %12.3f", r.flows[1][k]);
        else
            std::printf(" %12s", "");
        std::printf("  |%s\n", std::string(static_cast<std::size_t>(bar), '#').c_str());
    }
    std::printf("\n");
}

int run(int argc, char **argv) {
    if (argc < 2 || (argc != 2 && argc != 4) || (argc == 4 && std::string(argv[2]) != "--check")) {
        std::fprintf(stderr, "usage: example_report DIR [--check TOLERANCE]\n");
        return 1;
    }
    double tolerance = -1;
    if (argc == 4) {
        try {
            tolerance = std::stod(argv[3]);
        } catch (const std::exception &) {
            tolerance = -1;
        }
        if (!(tolerance >= 0)) {
            std::fprintf(stderr, "example_report: TOLERANCE must be a percentage >= 0: %s\n",
                         argv[3]);
            return 1;
        }
    }
    Report r;
    r.dir = argv[1];
    r.read_settings_files();
    const std::map<int, fs::path> rst = r.restarts();
    if (rst.size() < 2)
        throw Failure(r.dir + ": the balance needs two restart files HYDRO_RST.*_DOMAIN1 of "
                              "whole hours of the run (RST_DT)");
    const int h0 = rst.begin()->first, h1 = rst.rbegin()->first;
    const double t0 = h0 * 3600.0, t1 = h1 * 3600.0;
    r.read_forcing(t0, t1);
    r.find_gauges();
    r.read_channel_points();

    // The outputs of the window, one per model step.
    const int nsteps = (h1 - h0) * 3600 / r.timestep;
    double outlet = 0;
    int counted = 0;
    for (std::size_t k = 0; k < r.times.size(); ++k)
        if (r.times[k] > t0 && r.times[k] <= t1) {
            outlet += static_cast<double>(r.flows[0][k]) * r.timestep;
            ++counted;
        }
    if (counted != nsteps)
        throw Failure(r.dir + ": " + std::to_string(counted) + " channel outputs from hour " +
                      std::to_string(h0) + " to hour " + std::to_string(h1) + ", " +
                      std::to_string(nsteps) + " model steps");

    const std::string first = domain_writer::forcing_stamp(r.start, h0);
    const std::string last = domain_writer::forcing_stamp(r.start, h1);
    const Stores s0 = r.read_restart(rst.begin()->second),
                 s1 = r.read_restart(rst.rbegin()->second);

    print_hydrograph(r);

    const double in = r.surface_in + r.drainage_in;
    const double edge = s1.edge - s0.edge;
    const double out = outlet + edge;
    const double d_ponded = s1.ponded - s0.ponded, d_channel = s1.channel - s0.channel;
    const double d_lakes = s1.lakes - s0.lakes, d_buckets = s1.buckets - s0.buckets;
    const double d_aquifer = s1.aquifer - s0.aquifer;
    const double d_store = d_ponded + d_channel + d_lakes + d_buckets + d_aquifer;
    const double error = in - out - d_store;
    const double bound = r.muskingum_cunge ? std::fabs(s1.geometric - s0.geometric) : 0.0;
    const double percent = in > 0 ? 100.0 * error / in : 0.0;

    std::printf("Water balance from the restart of %s to that of %s (%d h, %d steps of %d s), "
                "m3\n",
                dashed(first).c_str(), dashed(last).c_str(), h1 - h0, nsteps, r.timestep);
    std::printf("  forcing files: rain %.1f, surface runoff %.1f, soil drainage %.1f\n",
                r.rain_file, r.runoff_file, r.drainage_file);
    std::printf("  in      surface runoff           %16.3f\n", r.surface_in);
    std::printf("          soil drainage            %16.3f\n", r.drainage_in);
    std::printf("          total                    %16.3f\n", in);
    std::printf("  out     outlet channel flow      %16.3f\n", outlet);
    std::printf("          over the domain edge     %16.3f\n", edge);
    std::printf("          total                    %16.3f\n", out);
    std::printf("  storage change: ponded water     %16.3f\n", d_ponded);
    if (!r.muskingum_cunge)
        std::printf("          channel volume           %16.3f\n", d_channel);
    else
        std::printf("          channel volume           (not counted: Muskingum-Cunge "
                    "routing, CHANNEL_OPTION = %d, holds no channel volume; the change of "
                    "the bounding channel store is %.3f)\n",
                    r.channel_option, s1.geometric - s0.geometric);
    std::printf("          lake                     %16.3f\n", d_lakes);
    std::printf("          groundwater buckets      %16.3f\n", d_buckets);
    if (s0.aquifer != 0 || s1.aquifer != 0)
        std::printf("          aquifer (heads)          %16.3f\n", d_aquifer);
    std::printf("          total                    %16.3f\n", d_store);
    std::printf("  error (in - out - storage change) %.3f m3 = %.6f %% of the water in\n", error,
                percent);
    if (tolerance >= 0) {
        if (r.muskingum_cunge && in > 0) {
            // The channel term left out, bounded by the channels' change of
            // volume from their depths.
            const double allowed = tolerance + 100.0 * bound / in;
            if (!(std::fabs(percent) <= allowed)) {
                std::printf("example_report: water balance error %.6f %% exceeds %g %% plus "
                            "the channel bound %.6f %%\n",
                            percent, tolerance, 100.0 * bound / in);
                return 1;
            }
            std::printf("water balance closes within %g %% plus the channel bound %.6f %%\n",
                        tolerance, 100.0 * bound / in);
            return 0;
        }
        if (!(std::fabs(percent) <= tolerance)) {
            std::printf("example_report: water balance error %.6f %% exceeds %g %%\n", percent,
                        tolerance);
            return 1;
        }
        std::printf("water balance closes within %g %%\n", tolerance);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    try {
        return run(argc, argv);
    } catch (const tavren::NcError &e) {
        std::fprintf(stderr, "example_report: %s\n", e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "example_report: %s\n", e.what());
    }
    return 1;
}
