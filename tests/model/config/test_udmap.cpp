// The reach-to-cell mapping, run at 1, 2 and 4 processes on the 8 x 6 routing
// grid of fixtures/udmap/mapping.cdl.
//
// Evidence: every process's catchment lists are turned back into (reach,
// global cell, weight) entries and gathered; their union must be the mapping
// file's valid records exactly once each, whatever the process count, and
// every entry must lie on an own cell of the process that lists it. Cell areas
// name their cell, so the catchment areas show which cells were summed.
#include "model/config/module_UDMAP.hpp"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "model/config/module_namelist.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch_dir.hpp"

using namespace module_UDMAP;
namespace mpp = module_mpp_land;

namespace {

constexpr int nreaches = 5; // reaches 11..15 of the reach table, in order

// (reach, global column, global row, weight): the records of the mapping file
// that belong to a reach and a cell of the grid, in file order.
struct Entry {
    int reach, gi, gj;
    double weight;
    auto key() const { return std::tie(reach, gi, gj, weight); }
    bool operator<(const Entry &o) const { return key() < o.key(); }
    bool operator==(const Entry &o) const { return key() == o.key(); }
};
const std::vector<Entry> valid_records = {
    {11, 1, 1, 0.5}, {11, 2, 1, 1.0}, {12, 4, 3, 0.25}, {12, 5, 3, 0.75}, {13, 6, 5, 0.5},
    {13, 6, 6, 0.5}, {13, 7, 6, 1.0}, {14, 4, 2, 0.5},  {14, 4, 3, 1.0},
};

// The cells' properties, by global index.
float cell_area(int gi, int gj) {
    return static_cast<float>(100 * gi + 1000 * (gj - 1));
}
bool channel_cell(int gi, int gj) {
    return (gi + gj) % 3 == 0;
}

int file_position(const Entry &e) {
    const auto it = std::find(valid_records.begin(), valid_records.end(), e);
    return it == valid_records.end() ? -1 : static_cast<int>(it - valid_records.begin());
}

// Every process's entries, on the I/O process (rank order).
std::vector<Entry> gather(const std::vector<Entry> &mine) {
    std::vector<double> flat;
    for (const Entry &e : mine)
        flat.insert(flat.end(), {double(e.reach), double(e.gi), double(e.gj), e.weight});
    int n = static_cast<int>(flat.size());
    std::vector<int> counts(mpp::numprocs), displs(mpp::numprocs);
    MPI_Gather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    for (int r = 0; r < mpp::numprocs; ++r)
        displs[r] = total, total += counts[r];
    std::vector<double> all(static_cast<std::size_t>(std::max(total, 1)));
    MPI_Gatherv(flat.data(), n, MPI_DOUBLE, all.data(), counts.data(), displs.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    std::vector<Entry> out;
    if (mpp::my_id == 0)
        for (int k = 0; k + 3 < total; k += 4)
            out.push_back({int(all[k]), int(all[k + 1]), int(all[k + 2]), all[k + 3]});
    return out;
}

class Udmap : public ::testing::Test {
  protected:
    void SetUp() override {
        mpp::mpp_land_init();
        int gnx = 4, gny = 3;
        mpp::mpp_land_par_ini(1, gnx, gny, 2);
        int len = 0, first = 0, last = 0;
        module_mpp_ReachLS::reachls_ini(nreaches, len, first, last);
        auto &nl = module_namelist::nlst_rt(1);
        nl.UDMAP_FILE = tavren::fit_text("mapping.nc", module_namelist::filename_len);
        nl.ROUTE_LINK_F = tavren::fit_text("reaches.nc", module_namelist::filename_len);
        ixrt_ = mpp::local_rt_nx;
        jxrt_ = mpp::local_rt_ny;
        channelgrid_.assign(static_cast<std::size_t>(ixrt_) * jxrt_, -9999);
        area_.assign(channelgrid_.size(), 0.0f);
        for (int j = 1; j <= jxrt_; ++j)
            for (int i = 1; i <= ixrt_; ++i) {
                const int gi = gx(i), gj = gy(j);
                const std::size_t k = static_cast<std::size_t>(j - 1) * ixrt_ + (i - 1);
                channelgrid_[k] = channel_cell(gi, gj) ? 0 : -9999;
                area_[k] = cell_area(gi, gj);
            }
    }

    // udmp_ini with the message stream captured.
    std::string run(int ovrt, int subrt) {
        tavren::testing::CapturedMessages log;
        udmp_ini(nreaches, ixrt_, jxrt_, channelgrid_, ovrt, subrt, area_);
        return log.text();
    }

    static int gx(int i) { return mpp::local_startx_rt + i - 1; }
    static int gy(int j) { return mpp::local_starty_rt + j - 1; }

    int ixrt_ = 0, jxrt_ = 0;
    std::vector<int> channelgrid_;
    std::vector<float> area_;
};

TEST_F(Udmap, EveryValidRecordIsListedOnceByTheOwnerOfItsCell) {
    const std::string log = run(1, 0);
    EXPECT_EQ(ter_rt_flag, 1);

    std::vector<Entry> cells, channels;
    std::vector<int> reaches;
    for (int k = 1; k <= lnumrsl; ++k) {
        const ludrsl_record &u = ludrsl(k);
        reaches.push_back(u.linkid);
        EXPECT_EQ(u.ngrids, u.cell_i.extent(1));
        int last_position = -1, nch = 0;
        for (int m = 1; m <= u.ngrids; ++m) {
            const int i = u.cell_i(m), j = u.cell_j(m);
            EXPECT_TRUE(i >= mpp::is && i <= mpp::ie && j >= mpp::js && j <= mpp::je)
                << "reach " << u.linkid << " lists the halo cell " << gx(i) << "," << gy(j);
            const Entry e{u.linkid, gx(i), gy(j), u.weight(m)};
            cells.push_back(e);
            // Cells keep the order of the file.
            EXPECT_GT(file_position(e), last_position) << u.linkid;
            last_position = file_position(e);
            EXPECT_EQ(u.cellarea(m), cell_area(gx(i), gy(j)));
            nch += channel_cell(gx(i), gy(j));
        }
        // The channel list is the channel cells of the cell list, in order.
        EXPECT_EQ(u.nchgrids, nch >= 1 ? nch : no_channel_cells) << u.linkid;
        for (int m = 1; m <= std::max(u.nchgrids, 0); ++m) {
            channels.push_back({u.linkid, gx(u.ch_i(m)), gy(u.ch_j(m)), u.ch_weight(m)});
            EXPECT_EQ(u.ch_cellarea(m), cell_area(gx(u.ch_i(m)), gy(u.ch_j(m))));
        }
    }
    // Two polygons of reach 13 make one catchment: no reach twice.
    std::vector<int> sorted = reaches;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    if (lnumrsl == 0) {
        EXPECT_NE(log.find("Warning: no routing links found."), std::string::npos);
        EXPECT_FALSE(ludrsl.allocated());
    }
    // Buffers are gone once the catchments are built.
    EXPECT_FALSE(bufi.allocated() || bufj.allocated() || bufid.allocated() || bufw.allocated());

    const std::vector<Entry> all = gather(cells), all_channels = gather(channels);
    if (mpp::my_id == 0) {
        std::vector<Entry> expected = valid_records, got = all;
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        std::vector<Entry> expected_ch, got_ch = all_channels;
        for (const Entry &e : expected)
            if (channel_cell(e.gi, e.gj))
                expected_ch.push_back(e);
        std::sort(got_ch.begin(), got_ch.end());
        EXPECT_EQ(got_ch, expected_ch);
        // The record off the grid is reported; the polygon of no reach is not.
        EXPECT_NE(log.find("no mapping for i,j :  0 2"), std::string::npos) << log;
        EXPECT_EQ(log.find("3 3"), std::string::npos) << log;
        EXPECT_EQ(gnpid, 7);
    }
}

TEST_F(Udmap, CatchmentAreasSumWeightedCellAreasOverEveryProcess) {
    run(0, 1);
    // In this block: the sum of area x weight over the catchment's cells here.
    for (int k = 1; k <= lnumrsl; ++k) {
        const ludrsl_record &u = ludrsl(k);
        double sum = 0.0;
        for (int m = 1; m <= u.ngrids; ++m)
            sum += cell_area(gx(u.cell_i(m)), gy(u.cell_j(m))) * u.weight(m);
        EXPECT_EQ(basns_area(k), sum) << u.linkid;
    }
    // Whole catchments on their reach's owner. Reach 11: weights 0.5 and 1.0
    // on cells of 100 and 200 m2 give 250 m2.
    // Reach 12's cells, (4,3) and (5,3), lie in two blocks from 2 processes on.
    const float whole[nreaches] = {250.0f, 0.25f * 2400.0f + 0.75f * 2500.0f,
                                   0.5f * 4600.0f + 0.5f * 5600.0f + 5700.0f,
                                   0.5f * 1400.0f + 2400.0f, 0.0f};
    namespace rls = module_mpp_ReachLS;
    const int first = rls::linkls_s(mpp::my_id + 1), own = rls::l_nlinksl;
    std::vector<int> identifiers, list;
    for (int k = 0; k < own; ++k)
        identifiers.push_back(10 + first + k);
    for (int k = 1; k <= lnumrsl; ++k)
        list.push_back(ludrsl(k).linkid);
    rls::getlocalindx(nreaches, identifiers, list);
    std::vector<float> area(static_cast<std::size_t>(std::max(own, 1)), -1.0f);
    get_basn_area_nhd(area);
    for (int k = 0; k < own; ++k)
        EXPECT_EQ(area[k], whole[first + k - 1]) << "reach " << 10 + first + k;
}

TEST_F(Udmap, WithoutOverlandOrSubsurfaceRoutingNoChannelLists) {
    run(0, 2);
    EXPECT_EQ(ter_rt_flag, 0);
    for (int k = 1; k <= lnumrsl; ++k) {
        EXPECT_EQ(ludrsl(k).nchgrids, no_channel_cells);
        EXPECT_FALSE(ludrsl(k).ch_i.allocated() || ludrsl(k).ch_weight.allocated());
        EXPECT_GE(ludrsl(k).ngrids, 1);
    }
}

TEST_F(Udmap, SplitReachAndOverclaimedRecordsStayWithinTheFile) {
    auto &nl = module_namelist::nlst_rt(1);
    nl.UDMAP_FILE = tavren::fit_text("unordered.nc", module_namelist::filename_len);
    const std::string log = run(1, 0);
    std::vector<Entry> cells;
    std::vector<int> reaches;
    for (int k = 1; k <= lnumrsl; ++k) {
        reaches.push_back(ludrsl(k).linkid);
        for (int m = 1; m <= ludrsl(k).ngrids; ++m)
            cells.push_back({ludrsl(k).linkid, gx(ludrsl(k).cell_i(m)), gy(ludrsl(k).cell_j(m)),
                             ludrsl(k).weight(m)});
    }
    // Every cell of row 1, columns 1-3, lies on the first process of a row.
    if (mpp::my_id == 0) {
        EXPECT_EQ(reaches, (std::vector<int>{11, 12}));
        EXPECT_EQ(cells, (std::vector<Entry>{{11, 1, 1, 1.0}, {11, 3, 1, 0.5}, {12, 2, 1, 1.0}}));
        EXPECT_NE(log.find("mapping file: polygon 3 claims 2 records, only 1 left"),
                  std::string::npos)
            << log;
    } else {
        EXPECT_EQ(lnumrsl, 0);
    }
}

// Fatal paths of the readers. get_dimension broadcasts after its checks, so
// its cases run on one process only; the getters run on the I/O process alone.
TEST(UdmapFatal, UnreadableInputsStopWithTheirMessages) {
    mpp::mpp_land_init();
    struct Case {
        const char *what;
        bool collective;
        std::function<void()> call;
        const char *line; // the line written before the stop
        bool on_stdout;   // where that line goes
        const char *stop; // the stop message
    };
    const std::string missing = "no_such_mapping.nc";
    std::vector<int> iv(12);
    std::vector<double> dv(12);
    const Case cases[] = {
        {"mapping file missing", true,
         [&] {
             int nd = 0, np = 0;
             get_dimension(missing, nd, np);
         },
         "FATAL ERROR: Problem opening mapping file: 'no_such_mapping.nc'", true,
         "In get_dimension() - Problem opening mapping file. UDMAP_FILE = 'no_such_mapping.nc'"},
        {"no polygon dimension", true,
         [&] {
             int nd = 0, np = 0;
             get_dimension("no_polyid.nc", nd, np);
         },
         "nf_inq_dimid:  polyid", true, "In get_dimension() - nf_inq_dimid:  polyid"},
        {"no record dimension", true,
         [&] {
             int nd = 0, np = 0;
             get_dimension("no_data.nc", nd, np);
         },
         "nf_inq_dimid:  data", true, "In get_file_dimension() - nf_inq_dimid:  data"},
        {"integer file missing", false, [&] { get1d_int(missing, "i_index", iv); },
         "FATAL ERROR: Failed to open the netcdf file: no_such_mapping.nc", true,
         "In get1d_int() -  Failed to open the netcdf file: 'no_such_mapping.nc'"},
        {"integer variable missing", false, [&] { get1d_int("mapping.nc", "link", iv); },
         "Read Error: could not find link", false,
         "In get1d_int() - failed to read netcdf variable name. link of mapping.nc"},
        {"integer variable of another length", false,
         [&] {
             std::vector<int> six(6);
             get1d_int("mapping.nc", "polyid", six);
         },
         "Read Variable Error file: ", false,
         "In get1d_int() - failed to read netcdf variable name. nc_get_var: \"polyid\" in "
         "\"mapping.nc\": the variable holds 7 values (7), the buffer 6"},
        {"weights file missing", false, [&] { get1d_real8(missing, "regridweight", dv); },
         "failed to open the netcdf file: no_such_mapping.nc", true,
         "In get1d_real8() - failed to open the netcdf file.: 'no_such_mapping.nc'"},
        {"weights missing", false, [&] { get1d_real8("no_data.nc", "regridweight", dv); },
         "Read Error: could not find regridweight", false,
         "In get1d_real8() - failed to read netcdf varialbe name.  regridweight of no_data.nc"},
    };
    for (const Case &c : cases) {
        if (c.collective ? mpp::numprocs != 1 : mpp::my_id != mpp::io_id)
            continue;
        tavren::testing::CapturedMessages log;
        ::testing::internal::CaptureStdout();
        const std::string stop = tavren::testing::expect_stop(c.call);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(stop, tavren::trim_trailing(c.stop)) << c.what;
        EXPECT_NE((c.on_stdout ? out : log.text()).find(c.line), std::string::npos)
            << c.what << "\nstdout: " << out << "\nstream: " << log.text();
        EXPECT_NE(log.text().find(std::string("The job is stopped due to the fatal error. ") +
                                  std::string(tavren::trim_trailing(c.stop))),
                  std::string::npos)
            << c.what;
    }
}

// The reach table and the mapping must describe the same reaches: polygons of
// reaches the table lacks stop the run naming both files and the count. The
// I/O process stops before the next collective, so one process only.
TEST_F(Udmap, PolygonsOfReachesTheTableLacksStop) {
    if (mpp::numprocs != 1)
        GTEST_SKIP() << "the stop is met on the I/O process alone";
    auto &nl = module_namelist::nlst_rt(1);
    nl.UDMAP_FILE = tavren::fit_text("unknown_reach.nc", module_namelist::filename_len);
    tavren::testing::CapturedMessages log;
    int npid = 0;
    const std::string stop =
        tavren::testing::expect_stop([&] { readudmp(ixrt_, jxrt_, npid, nreaches); });
    EXPECT_EQ(stop, "readudmp: the mapping file UDMAP_FILE = 'unknown_reach.nc' maps 2 of its 3 "
                    "polygons to reaches that the reach table ROUTE_LINK_F = 'reaches.nc' lacks "
                    "(the first: reach 98)");
}

// The weights of reach records must be finite numbers from 0 to 1 as the model
// holds them (4 bytes); records of no reach (polygon -999, the last record,
// which belongs to no polygon) are not looked at. One weight of
// mapping.cdl's copy is changed per case; the I/O process stops before the
// scatter, so one process only.
TEST_F(Udmap, WeightsOfReachRecordsMustLieBetween0And1) {
    if (mpp::numprocs != 1)
        GTEST_SKIP() << "the stop is met on the I/O process alone";
    const double huge = 9.969209968386869e36; // the library's fill value for doubles
    const struct {
        const char *what;
        int record; // from 1
        double weight;
        const char *stop; // "" when the mapping is accepted
    } cases[] = {
        {"NaN", 3, std::nan(""),
         "readudmp: values: \"regridweight\" in \"mapping.nc\": nan at element 3 of data"},
        {"infinity", 10, -HUGE_VAL,
         "readudmp: values: \"regridweight\" in \"mapping.nc\": -inf at element 10 of data"},
        {"above 1", 1, 2.0,
         "readudmp: \"regridweight\" in \"mapping.nc\": 2 at element 1 of data (a record of "
         "reach 11): a weight must lie between 0 and 1"},
        {"below 0", 9, -0.5,
         "readudmp: \"regridweight\" in \"mapping.nc\": -0.5 at element 9 of data (a record of "
         "reach 13): a weight must lie between 0 and 1"},
        {"just above 1 in 4 bytes", 2, 1.0000001,
         "readudmp: \"regridweight\" in \"mapping.nc\": 1.0000001 at element 2 of data (a record "
         "of reach 11): a weight must lie between 0 and 1"},
        {"off the grid", 5, 3.0,
         "readudmp: \"regridweight\" in \"mapping.nc\": 3 at element 5 of data (a record of "
         "reach 12): a weight must lie between 0 and 1"},
        {"rounding to 1 in 4 bytes", 2, 1.00000001, ""},
        {"0", 4, 0.0, ""},
        {"NaN of polygon -999", 6, std::nan(""), ""},
        {"fill value of no polygon", 12, huge, ""},
        {"NaN of no polygon", 12, std::nan(""), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tavren::testing::ScratchDir dir;
        dir.copy_in("mapping.nc");
        dir.copy_in("reaches.nc");
        dir.enter();
        {
            auto f = tavren::NcFile::open("mapping.nc", tavren::NcMode::Write);
            std::vector<double> w(12);
            f.get_var("regridweight", w);
            w[static_cast<std::size_t>(c.record - 1)] = c.weight;
            f.put_var("regridweight", w);
            f.close();
        }
        tavren::testing::CapturedMessages log;
        int npid = 0;
        if (*c.stop == '\0') {
            readudmp(ixrt_, jxrt_, npid, nreaches);
            EXPECT_EQ(lnsize, 11);
            cleanbuf();
        } else {
            EXPECT_EQ(tavren::testing::expect_stop([&] { readudmp(ixrt_, jxrt_, npid, nreaches); }),
                      c.stop);
        }
    }
}

} // namespace
