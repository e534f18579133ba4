/*
 * Reads whole grids from netCDF files into caller-owned arrays, turning the row order round on
 * request, and fetches the grid size. A caller gets ix and jx from get_dim, sizes its arrays by
 * them and then calls the readers. The real and integer readers share one template and differ in
 * element type, prefill value and library reader.
 */
#include "tools/common/functions1.hpp"

#include <iostream>
#include <vector>

#include "support/netcdf.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common::functions1 {

namespace {

// Reads into a work array and copies from there row by row, because a flip done in place would
// overwrite rows still to be copied. The grid must hold at least ix * jx elements.
template <class T, class Read>
void read2d(std::string_view var, std::span<T> grid, int ix, int jx, const std::string &file,
            bool flip, bool stop, T prefill, Read read) {
    std::cout << " reading variable " << var << '\n';
    const auto n = static_cast<std::size_t>(ix) * static_cast<std::size_t>(jx);
    std::vector<T> work(n, prefill);
    const bool ok = read(var, std::span<T>(work), ix, jx, file);
    // Without stop the copy below runs even after a failed read, so the grid's earlier contents
    // are replaced by prefill or whatever the read delivered.
    if (!ok && stop)
        hydro_stop("failed to read the variable " + std::string(var) + " in " + file);
    for (int j = 1; j <= jx; ++j) {
        // With jx = 3 and ix = 4, row j = 1 takes file row r = 3, that is grid[0..3] from
        // work[8..11]. The middle row of an odd count stays where it is.
        const int r = flip ? jx - j + 1 : j;
        for (int i = 1; i <= ix; ++i)
            grid[static_cast<std::size_t>(j - 1) * ix + (i - 1)] =
                work[static_cast<std::size_t>(r - 1) * ix + (i - 1)];
    }
}

} // namespace

void read2d_real(std::string_view var, std::span<float> grid, int ix, int jx,
                 const std::string &file, bool flip, bool stop) {
    read2d<float>(var, grid, ix, jx, file, flip, stop, kRealPreFill, get2d_real);
}

void read2d_int(std::string_view var, std::span<int> grid, int ix, int jx, const std::string &file,
                bool flip, bool stop) {
    read2d<int>(var, grid, ix, jx, file, flip, stop, kIntPreFill, get2d_int);
}

void get_dim(const std::string &file, int &ixrt, int &jxrt) {
    auto f = tavren::NcFile::try_open(file);
    if (!f) {
        std::cout << "FATAL ERROR: Problem opening file: '" << file << "'" << std::endl;
        stop_with_code(888);
    }
    const auto x = f->inq_dimlen("x");
    if (!x) {
        std::cout << " problem in nf_inq_dimidx:  x" << std::endl;
        stop_with_code(888);
    }
    const auto y = f->inq_dimlen("y");
    if (!y) {
        std::cout << " problem in nf_inq_dimidy:  x" << std::endl;
        stop_with_code(888);
    }
    f->close();
    // Both results are set only after both lookups have succeeded.
    ixrt = static_cast<int>(*x);
    jxrt = static_cast<int>(*y);
    std::cout << " ixrt = " << ixrt << " jxrt =" << jxrt << std::endl;
}

} // namespace tools_common::functions1
