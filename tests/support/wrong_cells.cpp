#include "tests/support/wrong_cells.hpp"

namespace tavren::testing {
namespace mpp = module_mpp_land;

namespace {
int count_block(int nx, int ny, int x0, int y0, const CellTest &wrong) {
    int n = 0;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            if (wrong(i, j, x0 + i - 1, y0 + j - 1))
                ++n;
    // Every process reaches this: the counters are called by all at once.
    mpp::sum_int1(n);
    return n;
}
} // namespace

int count_wrong_rt(const CellTest &wrong) {
    return count_block(mpp::local_rt_nx, mpp::local_rt_ny, mpp::local_startx_rt,
                       mpp::local_starty_rt, wrong);
}

int count_wrong_land(const CellTest &wrong) {
    return count_block(mpp::local_nx, mpp::local_ny, mpp::local_startx, mpp::local_starty, wrong);
}

} // namespace tavren::testing
