// Sums of a routing-grid field per basin (see basin_sums.hpp).
#include "model/extension/basin_sums.hpp"

#include <fstream>
#include <string>
#include <vector>

#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"

void lndrt2river(const tavren::Array2<float> &values, tavren::Array2<float> &out,
                 const tavren::Array2<int> &selector, const tavren::Array2<int> &ids, int nx,
                 int ny, int n) {
    namespace mpp = module_mpp_land;
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? nx - 1 : nx;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? ny - 1 : ny;
    std::vector<double> s(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int k = ids(i, j);
            if (k < 1)
                continue;
            // A basin beyond the count has no total to receive its water.
            if (k > n)
                hydro_stop("lndrt2river: basin id " + std::to_string(k) + " of basn_msk at " +
                           "routing cell (" + std::to_string(mpp::local_startx_rt + i - 1) + ", " +
                           std::to_string(mpp::local_starty_rt + j - 1) +
                           ") is above the number of basins, " + std::to_string(n));
            s[static_cast<std::size_t>(k - 1)] += values(i, j);
        }
    // Every process takes part: the per-id totals are needed everywhere.
    if (n > 0)
        mpp::sum_real8(s, n);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int k = ids(i, j);
            if (selector(i, j) >= -1 && k >= 1)
                out(i, j) = static_cast<float>(s[static_cast<std::size_t>(k - 1)]);
        }
    // Every process refreshes its neighbours' halo of the result.
    mpp::mpp_land_com_real(out.span(), nx, ny, mpp::halo_copy);
}

std::string dump_unit_file(int unit) {
    return "dump_unit_" + std::to_string(unit) + ".txt";
}

namespace {

// The I/O process appends the gathered grid as one record.
void append_record(int unit, const std::vector<float> &g, const char *who) {
    if (module_mpp_land::my_id != module_mpp_land::io_id)
        return;
    const std::string name = dump_unit_file(unit);
    std::ofstream os(name, std::ios::app);
    tavren::FreeFormatWriter(os).write(g);
    os.flush();
    if (!os)
        hydro_stop(std::string(who) + ": failed to write " + name);
}

} // namespace

void check_rt_land2d(int unit, const tavren::Array2<float> &field) {
    namespace mpp = module_mpp_land;
    mpp::require_extent("check_rt_land2d", "field", field.size(), mpp::local_rt_nx,
                        mpp::local_rt_ny);
    std::vector<float> g(mpp::my_id == mpp::io_id
                             ? static_cast<std::size_t>(mpp::global_rt_nx) * mpp::global_rt_ny
                             : 0);
    // Every process sends its block to the I/O process.
    mpp::write_io_rt_real(field.span(), g);
    append_record(unit, g, "check_rt_land2d");
}

void check_land2d(int unit, const tavren::Array2<float> &field) {
    namespace mpp = module_mpp_land;
    mpp::require_extent("check_land2d", "field", field.size(), mpp::local_nx, mpp::local_ny);
    std::vector<float> g(
        mpp::my_id == mpp::io_id ? static_cast<std::size_t>(mpp::global_nx) * mpp::global_ny : 0);
    // Every process sends its block to the I/O process.
    mpp::write_io_real(field.span(), g);
    append_record(unit, g, "check_land2d");
}
