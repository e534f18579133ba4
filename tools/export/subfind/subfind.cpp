// subfind: where a child land grid lies inside a source land grid. The
// child's four corner cells are projected into the source grid, the box they
// span is widened by 50 cells on every side and clipped to the grid, and the
// range (istart, iend, jstart, jend) is written as one record to "fort.19".
//   subfind srcFile dstFile
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/list_directed.hpp"
#include "support/map_projection.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/export_readers.hpp"
#include "tools/common/land_projection.hpp"
#include "tools/common/plain_readers.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace plain = tools_common::plain;
using tavren::ListRecord;
using tools_common::fail;

// Counted in cells of the source grid, whatever the child's own spacing is.
constexpr int kMargin = 50;

// Cells are addressed from 1 with i running fastest: for ix = 100, cell (3, 2) is element 1 * 100
// + 3 - 1 = 102. The accessors check no bounds, so callers must keep i within 1..ix and j within
// 1..jx.
struct LandGrid {
    int ix = 0, jx = 0;
    std::vector<float> lat, lon;
    float lat_at(int i, int j) const { return lat[static_cast<std::size_t>(j - 1) * ix + i - 1]; }
    float lon_at(int i, int j) const { return lon[static_cast<std::size_t>(j - 1) * ix + i - 1]; }
};

// The dimensions come first because they size both coordinate arrays. Empty dimensions are not
// refused here; main does that before it uses the grids.
LandGrid ini_domain(const std::string &file) {
    LandGrid g;
    plain::get_geo_dimension(file, g.ix, g.jx);
    g.lat.resize(static_cast<std::size_t>(g.ix) * g.jx);
    g.lon.resize(g.lat.size());
    plain::get2d_real("XLAT_M", g.lat, g.ix, g.jx, file);
    plain::get2d_real("XLONG_M", g.lon, g.ix, g.jx, file);
    tools_common::export_io::require_finite_var(file, "XLAT_M");
    tools_common::export_io::require_finite_var(file, "XLONG_M");
    return g;
}

void finddomain(const std::string &src_file, const std::string &dst_file, const LandGrid &src,
                const LandGrid &dst) {
    // The projection is taken from the source file alone; the child contributes just its corner
    // coordinates.
    const tools_common::LandProjection lp = tools_common::read_land_projection(src_file, true);
    const float truelat1 = lp.truelat1, truelat2 = lp.truelat2, stand_lon = lp.stand_lon,
                dx = lp.dx;
    const std::string proj = lp.code;
    // Spacing divided by 1000 for the projection routine: 250 becomes 0.25.
    const float dxkm = dx / 1000.0f;
    std::cout << (ListRecord() << "map projection is " << proj).str() << '\n';
    // Source cell (1, 1) is the reference point and is given the position (1.0, 1.0), so x and y
    // come out in the source grid's own 1-based cell numbering.
    auto project = [&](int i, int j, int &xi, int &yj) {
        float x = 0, y = 0;
        tavren::lltoxy_generic(dst.lat_at(i, j), dst.lon_at(i, j), x, y, proj, dxkm,
                               src.lat_at(1, 1), src.lon_at(1, 1), 1.0f, 1.0f, stand_lon, truelat1,
                               truelat2);
        // A spacing of 0 or a projection attribute that is no number puts
        // the corner nowhere: no cell index can be made of it.
        for (const float v : {x, y})
            if (!std::isfinite(v) || std::fabs(v) > 1.0e9f)
                fail("the corner cell (" + std::to_string(i) + ", " + std::to_string(j) + ") of " +
                     dst_file + " projects to no cell of " + src_file +
                     " (x = " + std::to_string(x) + ", y = " + std::to_string(y) +
                     "; DX = " + std::to_string(dx) + ")");
        // The cast drops the fraction towards zero: 45.9 becomes 45 and -3.7 becomes -3. The 1.0e9
        // limit above keeps the value inside the range of int and leaves room for adding the
        // margin.
        xi = static_cast<int>(x);
        yj = static_cast<int>(y);
    };
    int xsw, ysw, xnw, ynw, xne, yne, xse, yse;
    project(1, 1, xsw, ysw);
    project(1, dst.jx, xnw, ynw);
    project(dst.ix, dst.jx, xne, yne);
    project(dst.ix, 1, xse, yse);
    // The child may be rotated against the source, so each side takes the outermost of its two
    // corners. Western corners at 12 and 15 give 12 - 50 = -38, which is clipped to 1.
    const int istart = std::max(std::min(xsw, xnw) - kMargin, 1);
    // Clipping works the same way at the far end: an eastern corner at 980 in a grid of 1000
    // columns gives 1030, cut to 1000. A child entirely beyond an edge ends up with start above
    // end, which the next test refuses.
    const int iend = std::min(std::max(xne, xse) + kMargin, src.ix);
    const int jstart = std::max(std::min(ysw, yse) - kMargin, 1);
    const int jend = std::min(std::max(ynw, yne) + kMargin, src.jx);
    if (iend < istart || jend < jstart)
        fail("the grid of " + dst_file + " lies outside the grid of " + src_file +
             " (even with the 50-cell margin, columns " + std::to_string(istart) + " to " +
             std::to_string(iend) + ", rows " + std::to_string(jstart) + " to " +
             std::to_string(jend) + "); fort.19 is not written");
    auto line = [](const char *what, float a, float b) {
        std::cout << (ListRecord() << what << a << b).str() << '\n';
    };
    // The range test above guarantees 1 <= istart <= iend <= ix, and likewise for rows, so these
    // lookups stay inside the source arrays. The printed pairs let the chosen box be compared with
    // the child's corners.
    line("src Lat lon ", src.lat_at(istart, jstart), src.lon_at(istart, jstart));
    line("src Lat lon ", src.lat_at(iend, jend), src.lon_at(iend, jend));
    line("dst Lat lon ", dst.lat_at(1, 1), dst.lon_at(1, 1));
    line("dst Lat lon ", dst.lat_at(dst.ix, dst.jx), dst.lon_at(dst.ix, dst.jx));
    tavren::OutputFile out("fort.19");
    std::ofstream os(out.temporary());
    // Readers of the record depend on this order: both column limits, then both row limits.
    os << (ListRecord() << istart << iend << jstart << jend).str() << '\n';
    os.close();
    if (!os)
        fail("failed to write fort.19");
    try {
        out.commit();
    } catch (const std::exception &e) {
        fail(e.what());
    }
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    if (argc - 1 < 2)
        fail("Usage: subfind srcFile dstFile");
    const std::string src_file = argv[1], dst_file = argv[2];
    const LandGrid src = ini_domain(src_file);
    const LandGrid dst = ini_domain(dst_file);
    if (src.ix < 1 || src.jx < 1 || dst.ix < 1 || dst.jx < 1)
        fail("an empty land grid in " + src_file + " or " + dst_file);
    // Must follow the emptiness test, because the projection reads cell (1, 1) of the source and
    // the corner cells of the child.
    finddomain(src_file, dst_file, src, dst);
    return 0;
}
