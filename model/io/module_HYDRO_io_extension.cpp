// module_HYDRO_io: field readers of the extension features.
#include "model/io/module_HYDRO_io_extension.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace module_HYDRO_io {

namespace {

bool io_process() {
    return module_mpp_land::my_id == module_mpp_land::io_id;
}

// The I/O process's whole-grid buffer of gnx x gny cells, read like
// get2d_real reads (its messages, no stop); empty elsewhere. A field that
// cannot be read keeps the open-failure value in every cell.
std::vector<float> whole_grid(std::string_view name, const std::string &file, int gnx, int gny) {
    std::vector<float> g;
    if (!io_process())
        return g;
    g.assign(static_cast<std::size_t>(gnx) * static_cast<std::size_t>(gny), missing_real_file);
    if (get2d_real(name, g, gnx, gny, file) != 0)
        std::fill(g.begin(), g.end(), missing_real_file);
    return g;
}

// One whole real variable into the first elements of values, on the calling
// process; exact = true requires the variable to fill values completely.
void read_whole_1d(std::string_view name, std::span<float> values, const std::string &file,
                   bool exact) {
    const std::string f(tavren::trim_trailing(file));
    const std::string v(tavren::trim_trailing(name));
    auto nc = tavren::NcFile::try_open(f);
    if (!nc || !nc->has_var(v)) {
        tavren::msg_line("reading file problem ...  " + f);
        hydro_stop("read_1d_real");
    }
    std::size_t count = 0;
    try {
        count = nc->inq_var(v).size();
        if (count > values.size() || (exact && count != values.size()))
            throw tavren::NcError(tavren::nc_eshape, f, v, "variable size");
        nc->get_var(v, values.first(count));
    } catch (const tavren::NcError &) {
        tavren::msg_line("reading file problem variable ...  " + v);
        hydro_stop("read_1d_real");
    }
    // Channel parameters and biases: a NaN passes every range test it meets
    // and runs on into the flows.
    try {
        nc->require_finite(v, std::span<const float>(values.first(count)));
    } catch (const tavren::NcError &e) {
        hydro_stop("read_1d_real: " + std::string(e.what()));
    }
    nc->close();
}

} // namespace

void get2d_rt_real_zorv(std::string_view name, std::span<float> array, int nx, int ny,
                        const std::string &file) {
    using namespace module_mpp_land;
    const std::vector<float> g = whole_grid(name, file, global_rt_nx, global_rt_ny);
    // Every process receives its block, halo included.
    decompose_rt_real(g, array, global_rt_nx, global_rt_ny, nx, ny);
}

void get2d_real_zorv(std::string_view name, std::span<float> array, int nx, int ny,
                     const std::string &file) {
    get2d_rt_real_zorv(name, array, nx, ny, file);
}

void get2d_lsm_real_zorv(std::string_view name, std::span<float> array, int nx, int ny,
                         const std::string &file) {
    // The land-grid reader does exactly this, its closing line included.
    get2d_lsm_real(name, array, nx, ny, file);
}

void read_crtgrd_1dreal(std::string_view name, const std::string &file, std::span<float> values,
                        int n, std::span<const int> map, int gn) {
    std::vector<float> list(static_cast<std::size_t>(gn > 0 ? gn : 0), 0.0f);
    if (io_process())
        read_whole_1d(name, list, file, true);
    // Collective: the I/O process hands every process its nodes' values.
    module_mpp_land::crt_stream_decomp(values, n, list, gn, map);
}

void read_1d_real(std::string_view name, std::span<float> values, int /*size*/,
                  const std::string &file) {
    read_whole_1d(name, values, file, false);
}

} // namespace module_HYDRO_io
