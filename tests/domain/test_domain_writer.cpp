// The domain writer on its own (one process): the network it builds, the
// reach networks for benchmarks, the forcing dates and its refusals.
//
// Evidence: every routing cell is walked down its flow directions and must
// reach the outlet over strictly falling terrain within as many steps as
// there are cells; stream orders are recomputed by Strahler's rule from the
// upstream cells; reach `to` links are followed to the outlet reach.
#include "bench/domain_writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/namelist.hpp"
#include "support/netcdf.hpp"

namespace dw = domain_writer;
namespace fs = std::filesystem;

namespace {

// Gives the index of the cell that the flow direction of `c` points to, -1 when that step leaves
// the grid and -2 when the cell has no direction. Both codes are negative, so walks go on while
// the result is at least 0, and only checks on the outlet compare with -1.
int downstream(const dw::Domain &d, int c) {
    int di = 0, dj = 0;
    if (!dw::step_of(d.flowdir[c], di, dj))
        return -2; // no direction
    // Cell indices count from 0 with i running fastest, while i and j count from 1. With nxrt =
    // 10, c = 23 is i = 4, j = 3 before the step is added.
    const int i = c % d.nxrt + 1 + di, j = c / d.nxrt + 1 + dj;
    if (i < 1 || i > d.nxrt || j < 1 || j > d.nyrt)
        return -1;
    return d.cell(i, j);
}

// Reaches from every reach to the one with to = 0; wrong reaches counted.
int reaches_not_reaching_outlet(const dw::ReachTable &t) {
    // Maps a link number to its row, because `to` holds link numbers and not row indices.
    std::map<int, int> at;
    for (std::size_t r = 0; r < t.size(); ++r)
        at[t.link[r]] = static_cast<int>(r);
    int wrong = 0;
    for (std::size_t r = 0; r < t.size(); ++r) {
        int k = static_cast<int>(r);
        std::size_t steps = 0;
        // The step bound ends the walk on a loop of reaches: a path that repeats no reach takes
        // fewer steps than there are reaches.
        while (t.to[k] != 0 && steps <= t.size()) {
            const auto it = at.find(t.to[k]);
            // A `to` that names no link stops the walk on a row whose `to` is not 0, so the sum
            // below counts it as wrong, just like a loop.
            if (it == at.end())
                break;
            k = it->second;
            ++steps;
        }
        wrong += t.to[k] != 0;
    }
    return wrong;
}

struct Case {
    const char *what;
    dw::DomainParams params;
};

// One parameter set is changed step by step and copied into the list, so each case inherits the
// earlier settings unless it resets them. The last case still has the 10 x 9 land grid, the reach
// network and the upstream gauge; a new case in the middle changes those after it.
std::vector<Case> cases() {
    std::vector<Case> c;
    dw::DomainParams s;
    s.terrain = dw::TerrainKind::tilted_plane;
    c.push_back({"tilted plane", s});
    s.terrain = dw::TerrainKind::v_valley;
    s.nlakes = 1;
    c.push_back({"valley with a lake", s});
    s.terrain = dw::TerrainKind::random;
    s.nx = 10;
    s.ny = 9;
    s.nlakes = 2;
    s.network = dw::NetworkKind::reach;
    s.upstream_gauge = true;
    c.push_back({"random terrain, two lakes, reaches", s});
    s.seed = 99;
    s.aggfactrt = 1;
    s.nlakes = 0;
    s.channel_threshold = 2;
    c.push_back({"random terrain on the land grid itself", s});
    return c;
}

} // namespace

// Counts three kinds of fault per domain, so that a failure gives a number of cells and not one
// message per cell.
TEST(DomainWriter, EveryCellDrainsDownhillToTheOneOutlet) {
    for (const Case &k : cases()) {
        SCOPED_TRACE(k.what);
        const dw::Domain d = dw::make_domain(k.params);
        const int n = d.nxrt * d.nyrt;
        int uphill = 0, lost = 0, exits = 0;
        for (int c = 0; c < n; ++c) {
            const int down = downstream(d, c);
            if (down == -1)
                ++exits;
            // Written as "not lower", so a flat step counts as uphill too. Terrain that falls
            // strictly at each step cannot hold a loop.
            if (down >= 0 && !(d.topography[down] < d.topography[c]))
                ++uphill;
            // Walks from the cell until no downstream cell is left; more than n steps would mean
            // that some cell was visited twice.
            int at = c, steps = 0;
            while (at >= 0 && steps <= n) {
                const int next = downstream(d, at);
                if (next < 0)
                    break;
                at = next;
                ++steps;
            }
            // The walk must end on the outlet, and the outlet itself must drain off the grid (-1).
            // Ending in a cell without a direction (-2) counts as lost.
            lost += (at != d.outlet || downstream(d, at) != -1);
        }
        EXPECT_EQ(uphill, 0);
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(exits, 1) << "only the outlet drains off the grid";
        // The accumulation of a cell includes the cell itself, so the outlet of a grid that drains
        // completely holds n and not n - 1.
        EXPECT_EQ(d.accumulation[d.outlet], n);
    }
}

TEST(DomainWriter, ChannelsFormOneNetworkWithStrahlerOrders) {
    for (const Case &k : cases()) {
        SCOPED_TRACE(k.what);
        const dw::Domain d = dw::make_domain(k.params);
        const int n = d.nxrt * d.nyrt;
        // Turns the flow directions round: up[c] lists the direct upstream neighbours of c, which
        // Strahler's rule needs below.
        std::vector<std::vector<int>> up(n);
        for (int c = 0; c < n; ++c)
            if (const int down = downstream(d, c); down >= 0)
                up[down].push_back(c);
        int broken = 0, bad_order = 0, channels = 0;
        for (int c = 0; c < n; ++c) {
            // Negative marks a cell outside the channel network; 0 and above are channel cells.
            if (d.channel[c] < 0)
                continue;
            ++channels;
            // Down the network only channel or lake cells, out at the outlet.
            for (int at = downstream(d, c); at >= 0; at = downstream(d, at))
                if (d.channel[at] < 0 && d.lakegrid[at] <= 0) {
                    ++broken;
                    break;
                }
            // `top` is the highest order among the upstream channel cells and `count` how many of
            // them share it.
            int top = 0, count = 0;
            bool below_lake = false;
            for (int u : up[c]) {
                // Noted before the channel test, since a lake cell may be no channel cell and
                // would be skipped without leaving a trace.
                below_lake = below_lake || d.lakegrid[u] > 0;
                if (d.channel[u] < 0)
                    continue;
                // A higher order starts the count afresh. Upstream orders 1, 2, 2 give top = 2 and
                // count = 2.
                if (d.order[u] > top) {
                    top = d.order[u];
                    count = 1;
                } else if (d.order[u] == top) {
                    ++count;
                }
            }
            // Orders 2 and 2 meet as 3, 2 and 1 stay 2, and a cell without upstream channel cells
            // is a source of order 1. Below a lake this is only a lower bound, as the orders that
            // enter the lake are not seen here.
            const int expect = count == 0 ? 1 : top + (count >= 2);
            // Below a lake the order of the stem continues.
            if (below_lake ? d.order[c] < expect : d.order[c] != expect)
                ++bad_order;
        }
        EXPECT_GT(channels, 1);
        EXPECT_EQ(broken, 0);
        EXPECT_EQ(bad_order, 0);
        EXPECT_GE(d.channel[d.outlet], 0);
        EXPECT_EQ(d.frxst[d.outlet], 1);
    }
}

TEST(DomainWriter, ReachesFormATreeAndEveryLakeIsOneReach) {
    for (const Case &k : cases()) {
        SCOPED_TRACE(k.what);
        const dw::Domain d = dw::make_domain(k.params);
        const dw::ReachTable &t = d.reaches;
        ASSERT_GT(t.size(), 0u);
        int outlets = 0;
        // A `to` of 0 marks the outlet reach. One such reach, together with every reach arriving
        // at it, makes the table a tree.
        for (std::size_t r = 0; r < t.size(); ++r)
            outlets += t.to[r] == 0;
        EXPECT_EQ(outlets, 1);
        EXPECT_EQ(reaches_not_reaching_outlet(t), 0);
        // Each cell of a reach drains into the next; the last into the reach `to`.
        for (std::size_t r = 0; r < t.size(); ++r) {
            // The cells of a reach are listed from its upper end downwards, so the last one is
            // where the reach hands over its water.
            const std::vector<int> &cells = d.reach_cells[r];
            for (std::size_t p = 0; p + 1 < cells.size(); ++p)
                EXPECT_EQ(downstream(d, cells[p]), cells[p + 1]) << "reach " << t.link[r];
            const int below = downstream(d, cells.back());
            // When the last cell drains off the grid the expected `to` is 0; otherwise it is the
            // link of the reach that holds the cell below.
            EXPECT_EQ(below >= 0 ? d.linkid[below] : 0, t.to[r]) << "reach " << t.link[r];
            // The length limit applies only when it is positive, and not to lakes, since a lake
            // stays one reach however many cells it covers.
            if (k.params.reach_cells > 0 && t.waterbody[r] == dw::no_waterbody) {
                EXPECT_LE(static_cast<int>(cells.size()), k.params.reach_cells);
            }
        }
        ASSERT_EQ(static_cast<int>(d.lakes.size()), k.params.nlakes);
        for (const dw::Lake &l : d.lakes) {
            // `reach` counts from 1, so it is asserted here before `l.reach - 1` is used as an
            // index.
            ASSERT_GE(l.reach, 1);
            int in_lake = 0;
            for (std::size_t r = 0; r < t.size(); ++r)
                in_lake += t.waterbody[r] == l.id;
            EXPECT_EQ(in_lake, 1) << "lake " << l.id;
            // Its identifier is its reach's link: the model gives a lake its
            // initial level through the reach whose link equals lake_id.
            if (k.params.network == dw::NetworkKind::reach) {
                EXPECT_EQ(l.id, t.link[l.reach - 1]);
            } else {
                EXPECT_GT(l.id, dw::lake_id_base);
            }
            // The reach below the lake lies in no lake, as the outlet rule wants.
            const int to = t.to[l.reach - 1];
            // A lake reach may not be the outlet reach. The assertion also guards the index on the
            // next line.
            ASSERT_NE(to, 0);
            // Links of a domain run from 1001 in row order, so link 1004 is row 3. Other link
            // numbering would need a lookup here.
            EXPECT_EQ(t.waterbody[to - 1001], dw::no_waterbody);
            // The three levels must rise strictly, from orifice to weir to the top of the lake.
            EXPECT_LT(l.orifice_elevation, l.weir_elevation);
            EXPECT_LT(l.weir_elevation, l.max_elevation);
        }
        // Every routing cell drains first into one reach.
        int unmapped = 0;
        // Entries are reach numbers counted from 1, so 0 and anything above the table size mean a
        // cell without a reach.
        for (int r : d.cell_reach)
            unmapped += r < 1 || r > static_cast<int>(t.size());
        EXPECT_EQ(unmapped, 0);
    }
}

// A grid-network lake hands its outflow to the channel at the cell marked
// with its number: the channel cell its last cell drains into, and no other.
TEST(DomainWriter, GridLakeDrainsIntoTheChannelCellMarkedWithItsNumber) {
    for (int nlakes : {1, 2}) {
        dw::DomainParams s;
        s.nx = 10;
        s.ny = 9;
        s.nlakes = nlakes;
        const dw::Domain d = dw::make_domain(s);
        ASSERT_EQ(static_cast<int>(d.lakes.size()), nlakes);
        std::map<int, int> marked; // cell -> lake number
        // Only positive values are lake marks; 0 is an ordinary channel cell and negative is no
        // channel.
        for (std::size_t c = 0; c < d.channel.size(); ++c)
            if (d.channel[c] > 0)
                marked[static_cast<int>(c)] = d.channel[c];
        // As many marks as lakes, with each lake's number found below its last cell, leaves no
        // room for a stray or repeated mark.
        ASSERT_EQ(static_cast<int>(marked.size()), nlakes);
        for (int l = 1; l <= nlakes; ++l) {
            const dw::Lake &lake = d.lakes[static_cast<std::size_t>(l - 1)];
            for (int c : lake.cells) {
                // The lake grid holds the lake's number, counted from 1, and not its identifier.
                EXPECT_EQ(d.lakegrid[c], l);
                EXPECT_LT(d.channel[c], 0);
            }
            const int below = downstream(d, lake.cells.back());
            ASSERT_GE(below, 0);
            // A missing cell makes the map return 0, which no lake has as its number, so an
            // unmarked cell fails here.
            EXPECT_EQ(marked[below], l) << "lake " << l;
            EXPECT_LE(d.lakegrid[below], 0);
        }
    }
}

// Reach k has link 10 k + 7, so links are neither consecutive nor row numbers. Integer halving
// gives the parent in the tree: reach 13 (link 137) drains into reach 6 (link 67), while in the
// chain it drains into reach 12 (link 127). Reach 1 is the outlet of both.
TEST(DomainWriter, BenchmarkReachNetworks) {
    const dw::ReachTable tree = dw::make_reach_network(dw::ReachNetworkKind::binary_tree, 13);
    const dw::ReachTable chain = dw::make_reach_network(dw::ReachNetworkKind::chain, 13);
    for (int k = 1; k <= 13; ++k) {
        EXPECT_EQ(tree.link[k - 1], 10 * k + 7);
        EXPECT_EQ(tree.to[k - 1], k == 1 ? 0 : 10 * (k / 2) + 7);
        EXPECT_EQ(chain.to[k - 1], k == 1 ? 0 : 10 * (k - 1) + 7);
    }
    EXPECT_EQ(reaches_not_reaching_outlet(tree), 0);
    EXPECT_EQ(reaches_not_reaching_outlet(chain), 0);
    EXPECT_THROW(dw::make_reach_network(dw::ReachNetworkKind::chain, 0), std::invalid_argument);
}

// The stamp of hour h is the start plus h hours: 22:00 plus 26 hours crosses midnight twice. With
// storm_start = 1 and storm_hours = 2 the rain falls in hours 2 and 3, so the hour equal to
// storm_start is still dry.
TEST(DomainWriter, ForcingHoursAndTheirDates) {
    dw::DomainParams s;
    s.start_year = 2015;
    s.start_month = 12;
    s.start_day = 31;
    s.start_hour = 22;
    s.storm_start = 1;
    s.storm_hours = 2;
    s.storm_rate = 7.2f;
    const struct {
        int h;
        const char *stamp;
        bool rain;
    } hours[] = {{1, "201512312300", false},
                 {2, "201601010000", true},
                 {3, "201601010100", true},
                 {4, "201601010200", false},
                 {26, "201601020000", false}};
    for (const auto &c : hours) {
        EXPECT_EQ(dw::forcing_stamp(s, c.h), c.stamp);
        const dw::ForcingHour f = dw::forcing_hour(s, c.h);
        // The rain rate is per second (7.2 / 3600 = 0.002) whereas the runoff is the amount of the
        // whole hour, hence no division on the next line.
        EXPECT_EQ(f.rainrate, c.rain ? 7.2f / 3600.0f : 0.0f) << c.h;
        EXPECT_EQ(f.sfcrnoff, c.rain ? 7.2f * s.runoff_fraction : 0.0f) << c.h;
    }
    s.start_month = 2;
    s.start_day = 28;
    s.start_hour = 23;
    s.start_year = 2016; // leap year
    EXPECT_EQ(dw::forcing_stamp(s, 1), "201602290000");
}

TEST(DomainWriter, RefusesWhatItCannotBuild) {
    const struct {
        const char *what;
        void (*change)(dw::DomainParams &);
    } cases[] = {
        {"threshold above the cell count", [](dw::DomainParams &s) { s.channel_threshold = 1000; }},
        {"no threshold", [](dw::DomainParams &s) { s.channel_threshold = 0; }},
        {"more lakes than the stem holds", [](dw::DomainParams &s) { s.nlakes = 20; }},
        {"a one-row land grid", [](dw::DomainParams &s) { s.ny = 1; }},
    };
    // Each change is made to fresh default parameters, so only the named fault can cause the
    // refusal.
    for (const auto &c : cases) {
        dw::DomainParams s;
        c.change(s);
        EXPECT_THROW(dw::make_domain(s), std::invalid_argument) << c.what;
    }
}

// A scratch directory, removed unless the test failed.
class DomainFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time apart. The directory is
        // only named and cleared here; writing the domain has to create it.
        dir_ = fs::temp_directory_path() /
               ("tavren_domain_files_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override {
        if (HasFailure())
            std::cerr << "domain kept in " << dir_ << "\n";
        else
            fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(DomainFiles, TavrenNamelistHoldsTheKeysOfItsGroup) {
    dw::DomainParams s;
    s.forcing_hours = 30;
    s.timestep = 900;
    s.start_month = 7;
    s.start_day = 4;
    s.start_hour = 6;
    dw::write_domain(dir_.string(), s);
    // Every key of group TAVREN is bound; a key the group lacks fails the read.
    std::string forcingdir, geo_file;
    // Starting values differ from the values expected below (hence -1 for DABIALOOP, which must be
    // 0), so a key that is never read cannot pass.
    int nsoil = 0, forcing_timestep = 0, khour = 0, forcingopt = 0, timestep = 0, dabialoop = -1,
        ugrnoffopt = 0;
    int start[5] = {}, end[5] = {};
    tavren::NamelistGroup g("TAVREN");
    g.add("FORCINGDIR", forcingdir, 256)
        .add("GEO_FILE", geo_file, 256)
        .add("NSOIL", nsoil)
        .add("FORCING_TIMESTEP", forcing_timestep)
        .add("START_YEAR", start[0])
        .add("START_MONTH", start[1])
        .add("START_DAY", start[2])
        .add("START_HOUR", start[3])
        .add("START_MIN", start[4])
        .add("KHOUR", khour)
        .add("FORCINGOPT", forcingopt)
        .add("TIMESTEP", timestep)
        .add("DABIALOOP", dabialoop)
        .add("UGRNOFFOPT", ugrnoffopt)
        .add("END_YEAR", end[0])
        .add("END_MONTH", end[1])
        .add("END_DAY", end[2])
        .add("END_HOUR", end[3])
        .add("END_MIN", end[4]);
    ASSERT_NO_THROW(g.read(tavren::read_namelist_file((dir_ / "namelist.tavren").string())));
    // Cuts trailing blanks before comparing. For an all-blank text the search gives npos, and npos
    // + 1 wraps to 0, an empty string.
    EXPECT_EQ(forcingdir.substr(0, forcingdir.find_last_not_of(' ') + 1), "FORCING");
    EXPECT_EQ(geo_file.substr(0, geo_file.find_last_not_of(' ') + 1), "geo_em.nc");
    EXPECT_EQ(forcing_timestep, 3600);
    EXPECT_EQ(khour, 30);
    EXPECT_EQ(timestep, 900);
    EXPECT_EQ(forcingopt, 1); // surface and underground runoff
    EXPECT_EQ(ugrnoffopt, 1);
    EXPECT_EQ(dabialoop, 0);
    // The year is not set above, so 2015 is the default start year.
    const int want[5] = {2015, 7, 4, 6, 0};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(start[k], want[k]) << k;
}

// Settings of a run replace the value the writer gives a key (the last
// setting of a key wins) or join the group when the writer gives none.
TEST_F(DomainFiles, RunSettingsReplaceOrJoinTheNamelistKeys) {
    dw::DomainParams s;
    s.timestep = 900;
    s.hydro_settings = {{"OUT_DT", "5.0"}, {"ORDER_TO_WRITE", "3"}, {"OUT_DT", "2.5"}};
    s.tavren_settings = {{"TIMESTEP", "30"}, {"END_YEAR", "2016"}};
    dw::write_domain(dir_.string(), s);
    const std::string hydro = tavren::read_namelist_file((dir_ / "hydro.namelist").string());
    const std::size_t open = hydro.find("&HYDRO_NLIST\n");
    ASSERT_NE(open, std::string::npos);
    // Cuts out this group alone, since the file may repeat key names elsewhere. The + 1 keeps the
    // newline before the closing slash, so the last key can still match a pattern that ends in a
    // newline.
    const std::string group = hydro.substr(open, hydro.find("\n/", open) - open + 1);
    // Moves on by one character after a match, because two equal neighbouring lines share a
    // newline and skipping the whole match would miss the second.
    const auto count = [&](const std::string &text) {
        int n = 0;
        for (std::size_t at = group.find(text); at != std::string::npos;
             at = group.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\n OUT_DT = 2.5\n"), 1);
    // The bare name must occur once as well, which shows that the line with 5.0 is gone and not
    // merely followed by the later one.
    EXPECT_EQ(count("OUT_DT"), 1);
    EXPECT_EQ(count("\n ORDER_TO_WRITE = 3\n"), 1);
    EXPECT_EQ(count("\n RST_DT = 1440.0\n"), 1); // a key without a setting keeps its value

    // The standalone group with the setting read by the namelist reader.
    int timestep = 0, end_year = 0, khour = 0;
    std::string text;
    // `text` and `other` only take up the keys this test does not check, because a key left
    // unbound would fail the read.
    int other = 0;
    tavren::NamelistGroup g("TAVREN");
    g.add("TIMESTEP", timestep).add("END_YEAR", end_year).add("KHOUR", khour);
    g.add("FORCINGDIR", text, 256).add("GEO_FILE", text, 256);
    for (const char *k : {"NSOIL", "FORCING_TIMESTEP", "START_YEAR", "START_MONTH", "START_DAY",
                          "START_HOUR", "START_MIN", "FORCINGOPT", "DABIALOOP", "UGRNOFFOPT"})
        g.add(k, other);
    ASSERT_NO_THROW(g.read(tavren::read_namelist_file((dir_ / "namelist.tavren").string())));
    EXPECT_EQ(timestep, 30);
    EXPECT_EQ(end_year, 2016);
    EXPECT_EQ(khour, 1);
}

// A domain with lakes has the lake-management group (off unless set) and,
// with lakeobs_outflow, hourly lake observation texts for lake 1.
TEST_F(DomainFiles, LakeManagementGroupAndObservationTexts) {
    dw::DomainParams s;
    s.nlakes = 1;
    s.forcing_hours = 2;
    s.lakeobs_outflow = 2.5f;
    s.wm_settings = {{"LAKEDASWITCH", "1"}};
    dw::write_domain(dir_.string(), s);
    int wmswitch = -1, lakedaswitch = 0;
    tavren::NamelistGroup g("WATERMANAGEMENT");
    g.add("WMSWITCH", wmswitch).add("LAKEDASWITCH", lakedaswitch);
    ASSERT_NO_THROW(g.read(tavren::read_namelist_file((dir_ / "hydro.namelist").string())));
    EXPECT_EQ(wmswitch, 0);
    EXPECT_EQ(lakedaswitch, 1);
    for (const char *name : {"201506010100.lakeobs.txt", "201506010200.lakeobs.txt"}) {
        std::ifstream in(dir_ / "lakeobs" / name);
        std::string line;
        EXPECT_TRUE(std::getline(in, line)) << name;
        EXPECT_EQ(line, "1 -9999 2.5");
    }
    // Without lakes no group: a run without lakes never reads it.
    fs::remove_all(dir_);
    s.nlakes = 0;
    dw::write_domain(dir_.string(), s);
    EXPECT_EQ(
        tavren::read_namelist_file((dir_ / "hydro.namelist").string()).find("WATERMANAGEMENT"),
        std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "lakeobs"));
}

// With storm_start = 3 and storm_hours = 4, hours 4 to 7 of the 12 are wet, so the sums over all
// files must give four hours of storm.
TEST_F(DomainFiles, ForcingFilesCarryTheStormOnTheLandGrid) {
    dw::DomainParams s;
    s.nx = 5;
    s.ny = 3;
    s.forcing_hours = 12;
    s.storm_start = 3;
    s.storm_hours = 4;
    s.storm_rate = 9.0f;
    dw::write_domain(dir_.string(), s);
    double rain_mm = 0, runoff_mm = 0;
    int files = 0;
    for (int h = 1; h <= s.forcing_hours; ++h) {
        const fs::path p = dir_ / "FORCING" / (dw::forcing_stamp(s, h) + ".forcing.nc");
        ASSERT_TRUE(fs::exists(p)) << p;
        ++files;
        const tavren::NcFile f = tavren::NcFile::open(p.string());
        for (const char *v : {"SFCRNOFF", "UGDRNOFF", "RAINRATE"}) {
            const tavren::NcVarInfo info = f.inq_var(v);
            ASSERT_EQ(info.dims.size(), 3u) << v;
            EXPECT_EQ(info.dims[1], (tavren::NcDim{"south_north", 3})) << v;
            EXPECT_EQ(info.dims[2], (tavren::NcDim{"west_east", 5})) << v;
        }
        std::vector<float> rain(15), sfc(15);
        f.get_var("RAINRATE", rain);
        f.get_var("SFCRNOFF", sfc);
        // A rate per second times 3600 gives the depth of the hour, 9 mm in a wet one. Cell 7 is
        // the middle of the 5 x 3 grid and cell 14 its last corner; the runoff is already an
        // hourly depth and is added as it stands.
        rain_mm += rain[7] * 3600.0;
        runoff_mm += sfc[14];
    }
    EXPECT_EQ(files, 12);
    // The rate is stored as a float, so the total of 36 mm is compared with a tolerance.
    EXPECT_NEAR(rain_mm, 4 * 9.0, 1e-4);
    EXPECT_NEAR(runoff_mm, 4 * 9.0 * s.runoff_fraction, 1e-4);
}
