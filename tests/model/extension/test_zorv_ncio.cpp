// The collective readers of the extension layers at every process count:
// each process's block (routing halo included) must be its slice of the
// serial field, row j of the file being row j of the grid.
#include <gtest/gtest.h>

#include <vector>

#include "model/extension/zorv_ncio.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/array.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/wrong_cells.hpp"

using namespace module_mpp_land;

namespace {

class CollectiveReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        int nx = 2, ny = 2;
        mpp_land_par_ini(1, nx, ny, 2);
    }
};

TEST_F(CollectiveReaders, LandFieldUnderItsMName) {
    tavren::Array2<float> a(local_nx, local_ny);
    a.fill(-1.0f);
    get2d_real_lnd_mp("HGT", a.span(), local_nx, local_ny, "grids.nc");
    EXPECT_EQ(
        tavren::testing::wrong_land_cells(a, [](int gi, int gj) { return float(10 * gj + gi); }),
        0);
}

TEST_F(CollectiveReaders, RoutingFieldWithItsHalo) {
    tavren::testing::CapturedMessages out;
    tavren::Array2<float> a(local_rt_nx, local_rt_ny);
    a.fill(-1.0f);
    get2d_real_rt_lnd_mp("factor", a.span(), local_rt_nx, local_rt_ny, "grids.nc");
    EXPECT_EQ(
        tavren::testing::wrong_rt_cells(a, [](int gi, int gj) { return float(10 * gj + gi); }), 0);
    EXPECT_NE(out.text().find(" in get2d_real_rt_lnd_mp ix,jx  " + std::to_string(local_rt_nx) +
                              " " + std::to_string(local_rt_ny) + " factor grids.nc\n"),
              std::string::npos)
        << out.text();
}

} // namespace
