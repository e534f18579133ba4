// The water-management lakes: settings, observation texts, the lateral
// inflow of own cells, the channel hooks and their water balance, the lake
// output driver and the drivers of the extension layer, at 1 to 4 processes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_zorv_lake.hpp"
#include "model/extension/zorv_lake_drivers.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "support/netcdf.hpp"
#include "tests/model/routing/grid_channel_network.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/wrong_cells.hpp"

using tavren::Array1;
using tavren::Array2;
using tavren::testing::CapturedMessages;
using tavren::testing::expect_stop;
using tavren::testing::ScratchDir;
namespace zl = module_zorv_lake;
namespace mpp = module_mpp_land;

namespace {

bool io() {
    return mpp::my_id == mpp::io_id;
}

// A scratch directory entered, holding hydro.namelist with the group given.
struct LakeDir {
    ScratchDir dir;
    explicit LakeDir(const std::string &group) {
        dir.write("hydro.namelist", "&HYDRO_NLIST\n/\n" + group);
        dir.enter();
    }
};

const std::string wm_on = "&WATERMANAGEMENT\n WMSWITCH = 1\n INDIR = 'obs'\n/\n";

// A field of the local block, halo included, from a function of the global cell.
template <class T, class F> Array2<T> local_field(F value) {
    Array2<T> a(mpp::local_rt_nx, mpp::local_rt_ny);
    for (int j = 1; j <= mpp::local_rt_ny; ++j)
        for (int i = 1; i <= mpp::local_rt_nx; ++i)
            a(i, j) = value(i + mpp::local_startx_rt - 1, j + mpp::local_starty_rt - 1);
    return a;
}

} // namespace

// A 2 x 2 lake of 1 mm on 100 m2 cells over a 3600 s step gives 4e-4 m3 /
// 3600 s = 1.111e-4 m3/s; on 4 processes each block holds one of its cells,
// and the halo copies (filled too) are not counted again.
TEST(ZorvLake, LateralInflowCountsEveryLakeCellOnce) {
    grid_channel_network::decompose(4, 4, MPI_COMM_WORLD);
    LakeDir d(wm_on);
    zl::ini_zorv_lake(mpp::local_rt_nx, mpp::local_rt_ny, 2);
    const auto lake = local_field<int>([](int gi, int gj) {
        if (gi >= 2 && gi <= 3 && gj >= 2 && gj <= 3)
            return 1;
        return gi == 4 && gj == 4 ? 2 : -9999;
    });
    const auto depth = local_field<float>([](int gi, int) { return gi == 4 ? 3.0f : 1.0f; });
    const auto area = local_field<float>([](int, int) { return 100.0f; });
    zorv_lake_lateral_in_drv0(mpp::local_rt_nx, mpp::local_rt_ny, lake, depth, area, 3600.0f);
    const float term = 1.0f / 1000.0f * 100.0f / 3600.0f;
    EXPECT_DOUBLE_EQ(zl::llakein(1), 4.0 * term);
    EXPECT_NEAR(zl::llakein(1), 1.111e-4, 1e-7);
    EXPECT_DOUBLE_EQ(zl::llakein(2), static_cast<double>(3.0f / 1000.0f * 100.0f / 3600.0f));
    // The volume of the step is the water that came in: 4 cells x 1 mm x 100 m2.
    EXPECT_NEAR(zl::lakeinallbase(1), 0.4, 1e-7);
    zorv_lake_lateral_in_drv0(mpp::local_rt_nx, mpp::local_rt_ny, lake, depth, area, 3600.0f);
    EXPECT_NEAR(zl::lakeinallbase(1), 0.8, 2e-7);
}

TEST(ZorvLake, LakeNumberAboveTheLakesStopsNamingTheField) {
    grid_channel_network::decompose(4, 4, MPI_COMM_SELF);
    LakeDir d(wm_on);
    zl::ini_zorv_lake(mpp::local_rt_nx, mpp::local_rt_ny, 1);
    Array2<int> lake(4, 4);
    lake.fill(-9999);
    lake(3, 2) = 2;
    Array2<float> depth(4, 4), area(4, 4);
    depth.fill(1.0f);
    area.fill(100.0f);
    const std::string msg =
        expect_stop([&] { zorv_lake_lateral_in_drv0(4, 4, lake, depth, area, 3600.0f); });
    EXPECT_NE(msg.find("lake_index_rt(3, 2) = 2"), std::string::npos) << msg;
}

TEST(ZorvLake, MissingGroupStops) {
    grid_channel_network::decompose(4, 4, MPI_COMM_SELF);
    LakeDir d("");
    const std::string msg = expect_stop([] { zl::ini_zorv_lake(4, 4, 1); });
    EXPECT_NE(msg.find("WATERMANAGEMENT"), std::string::npos) << msg;
}

// A group that does not read: the stop names the key or value at fault.
TEST(ZorvLake, UnreadableGroupStopsNamingTheKey) {
    grid_channel_network::decompose(4, 4, MPI_COMM_SELF);
    for (const auto &[text, says] :
         {std::pair{"&WATERMANAGEMENT\n WMSWITCH = 1\n FOO = 1\n/\n", "unknown key FOO"},
          std::pair{"&WATERMANAGEMENT\n WMSWITCH = x1\n/\n", "bad value for WMSWITCH: x1"}}) {
        SCOPED_TRACE(text);
        zl::clear_state();
        LakeDir d(text);
        const std::string msg = expect_stop([] { zl::ini_zorv_lake(4, 4, 1); });
        EXPECT_NE(msg.find("group WATERMANAGEMENT cannot be read"), std::string::npos) << msg;
        EXPECT_NE(msg.find(says), std::string::npos) << msg;
    }
}

// Water management reads its observations from INDIR: without it they were
// looked for in the root directory and the run went on without any.
TEST(ZorvLake, ObservationsNeedTheirDirectory) {
    grid_channel_network::decompose(4, 4, MPI_COMM_SELF);
    for (const char *text : {"&WATERMANAGEMENT\n WMSWITCH = 1\n LAKEDASWITCH = 1\n/\n",
                             "&WATERMANAGEMENT\n WMSWITCH = 1\n INDIR = ' '\n/\n"}) {
        SCOPED_TRACE(text);
        zl::clear_state();
        LakeDir d(text);
        const std::string msg = expect_stop([] { zl::ini_zorv_lake(4, 4, 1); });
        EXPECT_NE(msg.find("INDIR in hydro.namelist (group WATERMANAGEMENT) is not set: WMSWITCH = "
                           "1 reads the lake observations INDIR/YYYYMMDDhhmm.lakeobs.txt"),
                  std::string::npos)
            << msg;
    }
    zl::clear_state();
    LakeDir off("&WATERMANAGEMENT\n WMSWITCH = 0\n/\n");
    tavren::ThrowOnStop guard;
    EXPECT_NO_THROW(zl::ini_zorv_lake(4, 4, 1));
}

TEST(ZorvLake, SettingsAndNoLakes) {
    grid_channel_network::decompose(4, 4, MPI_COMM_SELF);
    LakeDir d("&WATERMANAGEMENT\n WMSWITCH = 1\n INDIR = 'obs'\n LAKEDASWITCH = 1\n"
              " OBSLAKEWEIG = 0.25\n/\n");
    zl::ini_zorv_lake(4, 4, 0); // no lakes: nothing, and the next call tries again
    EXPECT_FALSE(zl::lake_ini);
    CapturedMessages m;
    zl::ini_zorv_lake(4, 4, 2);
    EXPECT_TRUE(zl::lake_ini);
    EXPECT_EQ(zl::lakedaswitch, 1);
    EXPECT_FLOAT_EQ(module_namelist::nlst_rt(1).OBSLAKEWEIG, 0.25f);
    EXPECT_EQ(m.text(), "  water management is on. \n");
    EXPECT_FLOAT_EQ(zl::obslakeout(2), -999.0f);
    EXPECT_FLOAT_EQ(zl::obslakeh(2), -999.0f);
}

// Observation texts, read on the I/O process and broadcast: one table of
// file contents and what the two lakes (ifd 10 and 20) then hold.
TEST(ZorvLake, ObservationTexts) {
    struct Case {
        const char *text;
        float h1, q1, h2, q2;
        const char *warning; // "" for none
    };
    const Case cases[] = {
        {"1 -9999 5.0\n", -999.0f, 5.0f, -999.0f, -999.0f, ""}, // no level, outflow 5
        {"1 4.0 -9999\n2 5.0 7.5\n", 6.0f, -999.0f, 15.0f, 7.5f, ""},
        {"1 12.0 1.0\n", -999.0f, 1.0f, -999.0f, -999.0f, ""},         // level value above ifd
        {"2 1.0 1.0\n2 2.0 2.0\n", -999.0f, -999.0f, 18.0f, 2.0f, ""}, // the later wins
        {"", -999.0f, -999.0f, -999.0f, -999.0f, ""},
        {"3 1.0 1.0\n0 1.0 1.0\n1 1.0 4.0\n", 9.0f, 4.0f, -999.0f, -999.0f, "names lake 3"},
        {"1 1.0 4.0\nx 2.0 2.0\n2 1.0 4.0\n", 9.0f, 4.0f, -999.0f, -999.0f, "line 2"},
        {"1 1.0\n", -999.0f, -999.0f, -999.0f, -999.0f, "line 1"},
        {"1 1.0 inf\n2 5.0 7.5\n", -999.0f, -999.0f, 15.0f, 7.5f, "NaN or infinite"},
        {"2 1.0 2.0\n2 nan 3.0\n", -999.0f, -999.0f, 19.0f, 2.0f, "line 2 holds a level"},
    };
    grid_channel_network::decompose(4, 4, MPI_COMM_WORLD);
    // Seconds of the model date play no part in the name.
    const std::string date = "2015-06-01_03:00:17";
    const std::vector<float> ifd{10.0f, 20.0f};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        zl::clear_state();
        LakeDir d(wm_on);
        zl::ini_zorv_lake(mpp::local_rt_nx, mpp::local_rt_ny, 2);
        if (io()) {
            std::filesystem::create_directory("obs");
            std::ofstream("obs/201506010300.lakeobs.txt") << c.text;
        }
        CapturedMessages m;
        zl::read_obs_file(date, ifd, mpp::io_id, mpp::my_id);
        EXPECT_FLOAT_EQ(zl::obslakeh(1), c.h1);
        EXPECT_FLOAT_EQ(zl::obslakeout(1), c.q1);
        EXPECT_FLOAT_EQ(zl::obslakeh(2), c.h2);
        EXPECT_FLOAT_EQ(zl::obslakeout(2), c.q2);
        if (io()) {
            EXPECT_NE(m.text().find("zorv read obs file obs/201506010300.lakeobs.txt"),
                      std::string::npos)
                << m.text();
            if (*c.warning)
                EXPECT_NE(m.text().find(c.warning), std::string::npos) << m.text();
            else
                EXPECT_EQ(m.text().find("warning"), std::string::npos) << m.text();
        }
    }
}

// No text for the step: nothing read, the values held stay.
TEST(ZorvLake, ObservationsStayWithoutAText) {
    grid_channel_network::decompose(4, 4, MPI_COMM_WORLD);
    LakeDir d(wm_on);
    zl::ini_zorv_lake(mpp::local_rt_nx, mpp::local_rt_ny, 1);
    zl::obslakeout(1) = 3.0f;
    zl::read_obs_file("2015-06-01_04:00:00", std::vector<float>{1.0f}, mpp::io_id, mpp::my_id);
    EXPECT_FLOAT_EQ(zl::obslakeout(1), 3.0f);
}

// Modelled 8, observed 5: the lake releases 5 and the 3 it held back return
// in the next sub-step; with sub-steps of other lengths the volume returned
// is the volume held back, and in + returned = out + held back.
TEST(ZorvLake, ObservedOutflowReturnsWhatTheLakeHeldBack) {
    grid_channel_network::decompose(4, 4, MPI_COMM_SELF);
    LakeDir d(wm_on);
    zl::ini_zorv_lake(4, 4, 2);
    zl::obslakeout(1) = 5.0f;
    Array1<float> lateral(2), qlakei(2), qlakeo(2);
    int switch_ = -1;
    qlakeo(1) = 8.0f;
    qlakeo(2) = 4.0f;
    zorv_updatelakeo_drv(2, qlakeo, 60.0f);
    EXPECT_FLOAT_EQ(qlakeo(1), 5.0f);
    EXPECT_FLOAT_EQ(zl::dlakei(1), 3.0f);
    EXPECT_FLOAT_EQ(qlakeo(2), 4.0f); // no observation: as routed
    EXPECT_FLOAT_EQ(zl::dlakei(2), 0.0f);
    EXPECT_DOUBLE_EQ(zl::lakeoutall(1), 300.0);
    lateral(1) = 0.5f;
    qlakei(1) = 2.0f;
    zorv_updatelake_drv(lateral, qlakei, 0, 2, 60.0f, switch_);
    EXPECT_EQ(switch_, 0);
    EXPECT_FLOAT_EQ(lateral(1), 3.5f);
    EXPECT_DOUBLE_EQ(zl::lakeinflowall(1), 120.0);

    // Sub-steps of changing length, an observation of 0 (everything returns).
    zl::obslakeout(1) = 0.0f;
    const float dts[] = {60.0f, 25.0f, 7.5f, 60.0f, 33.0f};
    double released = 0.0, modelled = 0.0, returned = 0.0;
    for (float dt : dts) {
        lateral(1) = 0.0f;
        zorv_updatelake_drv(lateral, qlakei, 0, 2, dt, switch_);
        returned += static_cast<double>(lateral(1)) * dt;
        qlakeo(1) = 6.25f;
        modelled += 6.25 * dt;
        zorv_updatelakeo_drv(2, qlakeo, dt);
        released += static_cast<double>(qlakeo(1)) * dt;
    }
    EXPECT_EQ(released, 0.0);
    // Returned so far, plus what the next sub-step returns, is what the lake
    // held back (to the rounding of the 4-byte rates).
    EXPECT_NEAR(returned + zl::dlakei_vol(1), modelled, 1e-3);
    EXPECT_DOUBLE_EQ(zl::dlakei_vol(1), 6.25 * 33.0);
}

// WMSWITCH 0: after the set-up the hooks, the lateral inflow and the output
// return at once; the assimilation switch is handed back all the same.
TEST(ZorvLake, SwitchedOffAfterSetUp) {
    grid_channel_network::decompose(4, 4, MPI_COMM_WORLD);
    LakeDir d("&WATERMANAGEMENT\n WMSWITCH = 0\n LAKEDASWITCH = 1\n/\n");
    zl::ini_zorv_lake(mpp::local_rt_nx, mpp::local_rt_ny, 1);
    zl::obslakeout(1) = 1.0f;
    Array1<float> lateral(1), qlakei(1), qlakeo(1);
    qlakeo(1) = 8.0f;
    int switch_ = 0;
    zorv_updatelake_drv(lateral, qlakei, 0, 1, 60.0f, switch_);
    zorv_updatelakeo_drv(1, qlakeo, 60.0f);
    EXPECT_EQ(switch_, 1);
    EXPECT_FLOAT_EQ(qlakeo(1), 8.0f);
    const auto lake = local_field<int>([](int, int) { return 1; });
    const auto one = local_field<float>([](int, int) { return 1.0f; });
    zorv_lake_lateral_in_drv0(mpp::local_rt_nx, mpp::local_rt_ny, lake, one, one, 60.0f);
    EXPECT_EQ(zl::llakein(1), 0.0);
    std::vector<float> v{1.0f};
    std::vector<double> r{1.0};
    output_lakes_zorv_drv1("2015-06-01_01:00:00", 4, 4, v, v, v, v, v, r, mpp::my_id, mpp::io_id);
    EXPECT_FALSE(std::filesystem::exists("201506010100.LAKEOUT_DOMAIN0"));
}

namespace {

// rt_domain(1) and nlst_rt(1) of a 4 x 4 grid (land grid = routing grid)
// with lake 1 on the global cells (2..3, 2..3) and lake 2 on (4, 4).
void lake_domain() {
    auto &rt = module_RT_data::rt_domain(1);
    auto &nl = module_namelist::nlst_rt(1);
    rt.ixrt = mpp::local_rt_nx;
    rt.jxrt = mpp::local_rt_ny;
    rt.ix = mpp::local_nx;
    rt.jx = mpp::local_ny;
    nl.AGGFACTRT = 1;
    nl.DT = 3600.0f;
    nl.DTRT_CH = 60.0f;
    nl.olddate = "2015-06-01_02:00:00";
    rt.nlakes = 2;
    rt.LAKEGRID = local_field<int>([](int gi, int gj) {
        if (gi >= 2 && gi <= 3 && gj >= 2 && gj <= 3)
            return 1;
        return gi == 4 && gj == 4 ? 2 : -9999;
    });
    rt.dist_lsm.allocate(rt.ix, rt.jx, 9);
    rt.dist.allocate(rt.ixrt, rt.jxrt, 9);
    rt.dist_lsm.fill(100.0f);
    rt.dist.fill(100.0f);
    rt.infxswgt = local_field<float>([](int, int) { return 1.0f; });
    rt.infxsubrt = local_field<float>([](int gi, int) { return static_cast<float>(gi); });
    rt.sfcheadsubrt = local_field<float>([](int, int) { return 0.5f; });
    rt.lake_rain_lsm.allocate(rt.ix, rt.jx);
    rt.lake_rain_lsm.fill(2.0f);
    rt.lake_inflort_step = local_field<float>([](int, int) { return 1.0f; });
    for (auto *a : {&rt.ifd, &rt.lake_lat, &rt.lake_lon, &rt.qlakei, &rt.qlakeo})
        a->allocate(2);
    rt.resht.allocate(2);
    rt.ifd.fill(10.0f);
    rt.lake_lat.fill(40.0f);
    rt.lake_lon.fill(-105.0f);
    rt.qlakei(1) = 1.5f;
    rt.qlakeo(1) = 0.5f;
    rt.resht(1) = 300.125;
    rt.resht(2) = 200.0;
}

} // namespace

// The drivers of the extension layer on the records of domain 1: the
// surface update adds the spread lake input (2 mm) to what lake cells hold
// and reads the step's text; the lateral inflow, the lake output (and its
// reset), the observed levels, and the early returns.
TEST(ZorvLake, DriversOfDomainOne) {
    grid_channel_network::decompose(4, 4, MPI_COMM_WORLD);
    LakeDir d(wm_on);
    if (io()) {
        std::filesystem::create_directory("obs");
        std::ofstream("obs/201506010200.lakeobs.txt") << "1 4.0 3.0\n";
    }
    lake_domain();
    auto &rt = module_RT_data::rt_domain(1);
    const Array2<float> before = rt.infxsubrt;
    zorv_update_lake_sfch_drv();
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i)
            EXPECT_FLOAT_EQ(rt.infxsubrt(i, j),
                            before(i, j) + (rt.LAKEGRID(i, j) > 0 ? 2.0f : 0.0f))
                << i << " " << j;
    EXPECT_FLOAT_EQ(zl::obslakeh(1), 6.0f);
    EXPECT_FLOAT_EQ(zl::obslakeout(1), 3.0f);

    zorv_lake_lateral_in_drv();
    EXPECT_NEAR(zl::llakein(1), 4.0 * 1e-3 * 100.0 / 3600.0, 1e-10);
    EXPECT_NEAR(zl::lakeinallbase(2), 0.1, 1e-8);

    zorvupdateinih();
    EXPECT_DOUBLE_EQ(rt.resht(1), 6.0);
    EXPECT_DOUBLE_EQ(rt.resht(2), 200.0);

    // A lake count of 0 writes nothing; then the file of the interval and
    // the accumulators back to 0 on every process.
    zorv_output_lake_drv("2015-06-01_02:00:00", 0);
    EXPECT_FALSE(std::filesystem::exists("201506010200.LAKEOUT_DOMAIN0"));
    zorv_output_lake_drv("2015-06-01_02:00:00", 2);
    EXPECT_EQ(std::filesystem::exists("201506010200.LAKEOUT_DOMAIN0"), io());
    if (io()) {
        auto nc = tavren::NcFile::open("201506010200.LAKEOUT_DOMAIN0");
        std::vector<double> base(2);
        std::vector<float> wse(2);
        nc.get_var("base_total_acc", base);
        nc.get_var("wse", wse);
        EXPECT_NEAR(base[0], 0.4, 1e-7);
        EXPECT_FLOAT_EQ(wse[0], 6.0f);
    }
    EXPECT_EQ(zl::lakeinallbase(1), 0.0);
    output_lakes_zorv_drv("2015-06-01_03:00:00"); // the never-called twin, no count test
    EXPECT_EQ(std::filesystem::exists("201506010300.LAKEOUT_DOMAIN0"), io());
}

TEST(ZorvLake, DriversWithoutLakesReturn) {
    grid_channel_network::decompose(4, 4, MPI_COMM_WORLD);
    LakeDir d(""); // no WATERMANAGEMENT: the lake module must not be reached
    lake_domain();
    auto &rt = module_RT_data::rt_domain(1);
    rt.nlakes = 0;
    zorv_update_lake_sfch_drv();
    zorvupdateinih();
    EXPECT_FALSE(zl::lake_ini);
    EXPECT_DOUBLE_EQ(rt.resht(1), 300.125);
}

// The nesting driver hands its field to the nesting update: with the
// feature off the field stays; without the group the update stops.
TEST(ZorvLake, NestingDriver) {
    grid_channel_network::decompose(4, 4, MPI_COMM_WORLD);
    {
        LakeDir d("&HYDRO_NESTING\n NESTINGSWITCH = 0\n/\n");
        lake_domain();
        std::vector<float> field(static_cast<std::size_t>(mpp::local_rt_nx * mpp::local_rt_ny),
                                 1.5f);
        zorvbdyupdatedrvhydro(field);
        EXPECT_EQ(field, std::vector<float>(field.size(), 1.5f));
    }
    LakeDir d("");
    std::vector<float> field(static_cast<std::size_t>(mpp::local_rt_nx * mpp::local_rt_ny));
    EXPECT_EQ(expect_stop([&] { zorvbdyupdatedrvhydro(field); }),
              "reading namelist HYDRO_nesting error.");
}

// With the feature on, the driver's time step (DTRT_CH) and date (olddate)
// reach the update: a first call at 00:00 imposes the 01:00 file's inflows
// (1 and 2 m3/s at cells (2, 1) and (7, 6)) times 600 s.
TEST(ZorvLake, NestingDriverImposesTheBoundary) {
    // Land 4 x 3, AGGFACTRT 2: the 8 x 6 routing grid of the boundary file.
    module_mpp_land::mpp_land_init();
    module_cpl_land::hydro_comm_world = MPI_COMM_WORLD;
    module_mpp_land::log_map2d();
    int nx = 4, ny = 3;
    module_mpp_land::mpp_land_par_ini(1, nx, ny, 2);
    ScratchDir dir;
    for (const char *sub : {"bdy", "vals"}) {
        std::filesystem::create_directories(dir / sub);
        dir.copy_in(tavren::testing::fixture("bdy_a.nc"), std::string(sub) + "/2012071501_bdy.nc");
    }
    dir.write("hydro.namelist",
              "&HYDRO_NESTING\n NESTINGSWITCH = 1, BDYDT = 3600.0\n INDIR = 'vals'\n/\n");
    dir.enter();
    auto &nl = module_namelist::nlst_rt(1);
    nl.DTRT_CH = 600.0f;
    nl.olddate = "2012-07-15_00:00:00";
    std::vector<float> field(static_cast<std::size_t>(mpp::local_rt_nx * mpp::local_rt_ny), -1.0f);
    CapturedMessages m;
    zorvbdyupdatedrvhydro(field);
    EXPECT_EQ(tavren::testing::wrong_rt_cells(field,
                                              [](int gi, int gj) {
                                                  if (gi == 2 && gj == 1)
                                                      return 600.0f;
                                                  return gi == 7 && gj == 6 ? 1200.0f : -1.0f;
                                              }),
              0);
}
