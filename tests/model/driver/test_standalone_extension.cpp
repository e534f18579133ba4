// What the standalone start-up needs of the extension features, at 1, 2 and
// 4 processes: the HYDRO_WAVE settings and the urban mask of the routing
// grid (land grid 4 x 3, routing grid 8 x 6).
//
// Evidence: the urban mask of every local routing cell, halo included,
// against the land-use value of the land cell above it, worked out from the
// fixture's global cell numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_hydrostorm.hpp"
#include "model/extension/module_urbanflood.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using ::testing::HasSubstr;

namespace {

// Runs the wave and urban set-up under MPI and compares the results with expected values. The
// fixture moves all processes into one scratch directory and gives each test fresh namelist and
// domain records. The I/O process alone writes the input files, and a barrier after each write
// keeps the others from reading a half-written one. The wave test takes a table of namelist texts
// and checks the stop message and two settings. The urban test derives each expected cell from its
// global number, so one rule serves any process count.
bool io() {
    return mpp::my_id == mpp::io_id;
}
void barrier() {
    MPI_Barrier(MPI_COMM_WORLD);
}

class Extension : public ::testing::Test {
  protected:
    void SetUp() override {
        mpp::mpp_land_init();
        int pid = static_cast<int>(::getpid());
        // The process numbers differ between ranks, so rank 0's is sent to the others; otherwise
        // each rank would build another directory name.
        MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
        dir_ = fs::temp_directory_path() /
               ("tavren_sa_ext_" + std::to_string(pid) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // One process clears and creates the directory. The barrier after it matters because
        // changing into a directory that does not exist yet throws.
        if (io()) {
            fs::remove_all(dir_);
            fs::create_directories(dir_);
        }
        barrier();
        old_ = fs::current_path();
        fs::current_path(dir_);
        nlst_rt(1) = module_namelist::nlst_rt_record{};
        rt_domain(1) = module_RT_data::rt_domain_record{};
        module_hydrostorm::clear_state();
    }
    // The first barrier waits until no process still uses the files, and the directory is left
    // before it is removed. The last one keeps the next test from starting during the removal.
    void TearDown() override {
        barrier();
        fs::current_path(old_);
        if (io())
            fs::remove_all(dir_);
        barrier();
    }
    // All processes must call this together. The temporary stream closes at the end of its
    // statement, so the text is on disk before the second barrier lets the readers go on.
    void write_text(const std::string &name, const std::string &text) {
        barrier();
        if (io())
            std::ofstream(name) << text;
        barrier();
    }
    fs::path dir_, old_;
};

TEST_F(Extension, WaveSettings) {
    struct Case {
        const char *group; // HYDRO_WAVE group, or empty for none
        int domain_msk_opt;
        const char *stop; // expected stop, or nullptr
        // Values after the call, also after a stop. A refused FORCDT leaves flag 1 and mask 0,
        // while an unset INDIR stops before either setting has changed.
        int want_flag, want_msk;
    } cases[] = {
        {"", 1, "reading namelist HYDRO_wave error.", 0, 1},
        {"&HYDRO_WAVE\n WAVESWITCH = 0, FORCDT = 3600.0, INDIR = 'waves'\n/\n", 1, nullptr, 0, 1},
        {"&HYDRO_WAVE\n WAVESWITCH = 'x'\n/\n", 0, "reading namelist HYDRO_wave error.", 0, 0},
        {"&HYDRO_WAVE\n WAVESWITCH = 1, FORCDT = 0.0, INDIR = 'waves'\n/\n", 1,
         "FORCDT = 0.000000 in hydro.namelist (HYDRO_WAVE): the wave interval must be positive", 1,
         0},
        {"&HYDRO_WAVE\n WAVESWITCH = 1, FORCDT = -600.0, INDIR = 'waves'\n/\n", 0,
         "FORCDT = -600.000000 in hydro.namelist (HYDRO_WAVE)", 1, 0},
        {"&HYDRO_WAVE\n WAVESWITCH = 1, FORCDT = 0.3, INDIR = 'waves'\n/\n", 0,
         "FORCDT = 0.300000 in hydro.namelist (HYDRO_WAVE)", 1, 0},
        // No directory: the wave files were looked for in the root directory.
        {"&HYDRO_WAVE\n WAVESWITCH = 1, FORCDT = 3600.0\n/\n", 1,
         "INDIR in hydro.namelist (group HYDRO_WAVE) is not set: WAVESWITCH = 1 reads the wave "
         "files INDIR/YYYYMMDDhhmm.waveheight.nc",
         0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.group);
        write_text("hydro.namelist", std::string("&HYDRO_NLIST\n DT = 3600.0\n/\n") + c.group);
        module_hydrostorm::clear_state();
        auto &nl = nlst_rt(1);
        // The FORCDT cases leave 1 here, and the INDIR case after them expects 0, so the flag has
        // to start from 0 each time.
        nl.waveFlag = 0;
        nl.DOMAIN_MSK_OPT = c.domain_msk_opt;
        tavren::Array2<float> topo;
        tavren::ThrowOnStop guard;
        try {
            waveini_drv(1, 1, 1, 1, "2015-06-01_00:00:00", 10.0f, topo);
            EXPECT_EQ(c.stop, nullptr);
        } catch (const tavren::FatalStop &e) {
            // ASSERT leaves the test here, so a null pointer does not reach HasSubstr below.
            ASSERT_NE(c.stop, nullptr) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.stop));
        }
        EXPECT_EQ(nl.waveFlag, c.want_flag);
        EXPECT_EQ(nl.DOMAIN_MSK_OPT, c.want_msk);
    }
}

// Land use of land cell (gi, gj): 13 exactly is urban; 13.5 and 12.99 are not.
float land_use(int gi, int gj) {
    if ((gi == 1 && gj == 1) || (gi == 4 && gj == 3) || (gi == 3 && gj == 2))
        return 13.0f;
    // 13.5 would pass for 13 if the value were truncated, and 12.99 if it were rounded, so both
    // show that the comparison is exact.
    if (gi == 2 && gj == 1)
        return 13.5f;
    if (gi == 3 && gj == 1)
        return 12.99f;
    return 1.0f;
}

TEST_F(Extension, UrbanMaskFollowsTheLandCellAbove) {
    if (io()) {
        auto f = tavren::NcFile::create("geo.nc", tavren::NcFormat::Classic);
        f.def_dim("Time", 1);
        f.def_dim("south_north", 3);
        f.def_dim("west_east", 4);
        f.def_var("LU_INDEX", tavren::NcType::Float, {"Time", "south_north", "west_east"});
        f.enddef();
        std::vector<float> v;
        // West-east runs fastest, as the last dimension of LU_INDEX does.
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 4; ++i)
                v.push_back(land_use(i, j));
        f.put_var("LU_INDEX", v);
        f.close();
    }
    barrier();
    for (int urbminord : {1, 0}) {
        SCOPED_TRACE(urbminord);
        int gnx = 4, gny = 3;
        mpp::mpp_land_par_ini(1, gnx, gny, 2);
        rt_domain(1) = module_RT_data::rt_domain_record{};
        auto &d = rt_domain(1);
        d.ix = mpp::local_nx;
        d.jx = mpp::local_ny;
        d.ixrt = mpp::local_rt_nx;
        d.jxrt = mpp::local_rt_ny;
        auto &nl = nlst_rt(1);
        nl.AGGFACTRT = 2;
        nl.URBMINORD = urbminord;
        nl.GEO_STATIC_FLNM = "geo.nc" + std::string(250, ' ');
        module_urbanflood::urbanflood_ini();
        int wrong = 0;
        for (int j = 1; j <= d.jxrt; ++j)
            for (int i = 1; i <= d.ixrt; ++i) {
                const int gi = mpp::local_startx_rt + i - 1, gj = mpp::local_starty_rt + j - 1;
                // Two routing cells lie on one land cell in each direction: gi 1 and 2 give 1, and
                // gi 8 gives (8 - 1) / 2 + 1 = 4.
                const float lu = land_use((gi - 1) / 2 + 1, (gj - 1) / 2 + 1);
                const float want = urbminord >= 1 && lu == 13.0f ? 13.0f : 0.0f;
                if (d.urbanRt(i, j) != want)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // The land grid is changed too: values other than 13 become 0, and with URBMINORD 0 the
        // urban cells do as well.
        for (int j = 1; j <= d.jx; ++j)
            for (int i = 1; i <= d.ix; ++i) {
                const float lu = land_use(mpp::local_startx + i - 1, mpp::local_starty + j - 1);
                EXPECT_EQ(d.LU_INDEX(i, j), urbminord >= 1 && lu == 13.0f ? 13.0f : 0.0f);
            }
    }
}

} // namespace
