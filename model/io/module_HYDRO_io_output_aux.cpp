// Auxiliary text writers of the grid channel network and the node table.
#include "model/io/module_HYDRO_io_output_aux.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_common.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace {

namespace mpp = module_mpp_land;
namespace fs = std::filesystem;

// A fixed-point field of width w; '*' throughout when the value does not fit.
std::string fixed(double v, int w, int d) {
    // The width passed to snprintf is only a minimum, and the returned length is the one the full
    // number needs, so a result above w means the number is too wide. With w 10 and d 5, 1234.5678
    // gives the ten characters "1234.56780", while 12345.678 would need eleven and becomes ten
    // asterisks.
    char buf[64];
    const int len = std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    if (len < 0 || len > w)
        return std::string(static_cast<std::size_t>(w), '*');
    return buf;
}

// Right-aligns v in w characters, a minus sign counting as one of them. At width 7, 42 gets five
// leading blanks and 10000000, with eight digits, turns into seven asterisks.
std::string integer(int v, int w) {
    const std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) > w)
        return std::string(static_cast<std::size_t>(w), '*');
    std::string r(static_cast<std::size_t>(w) - s.size(), ' ');
    r += s;
    return r;
}

// Gathers the markers and values of domain did and appends the rows of the
// marked links to the file (rows on the I/O process only).
void write_rows(int did, std::span<const float> values, std::string_view filename,
                const char *routine) {
    const auto &rt = module_RT_data::rt_domain(did);
    const auto &nlst = module_namelist::nlst_rt(did);
    const int gn = std::max(rt.gnlinks, 0);
    const std::size_t n = static_cast<std::size_t>(gn);
    // A marker left at 0 keeps its link out of the file, so the -999 defaults below can only show
    // for a link whose marker was gathered as positive.
    std::vector<int> gmark(n, 0);
    std::vector<float> gval(n, -999.0f), glon(n, -999.0f), glat(n, -999.0f);
    const std::span<const int> map(rt.map_l2g.data(), rt.map_l2g.size());
    // Every process contributes its links to the four gathers, in this order.
    mpp::write_chanel_int(std::span<const int>(rt.frxst_node.data(), rt.frxst_node.size()), map, gn,
                          rt.nlinks, gmark);
    mpp::write_chanel_real(values, map, gn, rt.nlinks, gval);
    mpp::write_chanel_real(std::span<const float>(rt.chlon.data(), rt.chlon.size()), map, gn,
                           rt.nlinks, glon);
    mpp::write_chanel_real(std::span<const float>(rt.chlat.data(), rt.chlat.size()), map, gn,
                           rt.nlinks, glat);
    // The return has to stay below the four gathers, because every process must take part in them
    // even though a single one writes.
    if (mpp::my_id != mpp::io_id)
        return;

    const std::string target(tavren::trim_trailing(filename));
    tavren::OutputFile out(target);
    {
        // The old rows are copied from the target into the temporary first, so the new rows land
        // after them.
        std::ofstream os(out.temporary(), std::ios::binary);
        std::error_code ec;
        if (fs::exists(target, ec)) {
            std::ifstream is(target, std::ios::binary);
            if (!is)
                hydro_stop(std::string(routine) + ": cannot read \"" + target + "\"");
            os << is.rdbuf();
        }
        // Numbering restarts at 0 on each call and counts marked links only: markers 0, 1, 0, 5
        // give rows 0 and 1, for the second and fourth link.
        int row = 0;
        for (std::size_t g = 0; g < n; ++g)
            if (gmark[g] > 0)
                os << chan_text_row(nlst.olddate, row++, glon[g], glat[g], gval[g]) << '\n';
        // Closing flushes the buffered rows, so the test after it also sees errors that surface
        // only then. It must also come before the commit, which needs the complete temporary.
        os.close();
        if (!os)
            hydro_stop(std::string(routine) + ": cannot write \"" + target + "\"");
    }
    try {
        out.commit();
    } catch (const tavren::NcError &e) {
        hydro_stop(std::string(routine) + ": cannot write \"" + target + "\": " + e.what());
    }
}

} // namespace

// Builds the row without a line end, which write_rows adds. The widths add up to 1 + 10 + 1 + 7 +
// 2 + 10 + 1 + 10 + 1 + 12 = 55.
std::string chan_text_row(std::string_view date, int row, float lon, float lat, float value) {
    const std::string d = tavren::fit_text(date, 19);
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a chain
    // of operator+ that starts from a literal.
    std::string r(" ");
    // Picks year, month, day and hour by position and skips the separators: "2011-08-26_06:00:00"
    // becomes "2011082606". Minutes and seconds are dropped.
    r.append(d, 0, 4).append(d, 5, 2).append(d, 8, 2).append(d, 11, 2);
    r += ',';
    r += integer(row, 7);
    r += ", ";
    r += fixed(lon, 10, 5);
    r += ',';
    r += fixed(lat, 10, 5);
    r += ',';
    r += fixed(value, 12, 3);
    return r;
}

void out_day_crt(std::span<const float> values, std::string_view filename) {
    const std::string d = tavren::fit_text(module_namelist::nlst_rt(1).olddate, 19);
    // Characters 11-12 are the hour and 14-15 the minute; seconds are not looked at. Only the sign
    // of the flag matters afterwards.
    int flag = d.substr(11, 2) == "00" && d.substr(14, 2) == "00" ? 99 : -999;
    // The I/O process's date decides for every process.
    mpp::mpp_land_bcast_int1(flag);
    // All processes must leave or go on together, since write_rows starts with gathers that each
    // of them has to reach.
    if (flag < 0)
        return;
    write_rows(1, values, filename, "out_day_crt");
}

// Unlike out_day_crt there is no date test, so each call appends one row per marked link.
void out_obs_crt(int did, std::span<const float> values, std::string_view filename) {
    write_rows(did, values, filename, "out_obs_crt");
}

void outputchaninfo(std::span<const int> fromNode, std::span<const int> toNode,
                    std::span<const float> lat, std::span<const float> lon) {
    const std::size_t n = lat.size();
    const std::string target = "nodeInfor.nc";
    // Checked before the file is opened, because the single dimension "node" takes its length from
    // lat and serves all four arrays.
    if (fromNode.size() != n || toNode.size() != n || lon.size() != n)
        hydro_stop("outputchaninfo: the node arrays differ in length (fromNode " +
                   std::to_string(fromNode.size()) + ", toNode " + std::to_string(toNode.size()) +
                   ", chlat " + std::to_string(n) + ", chlon " + std::to_string(lon.size()) + ")");
    try {
        tavren::NcOutputFile out(target);
        auto &f = out.file();
        f.set_fill(false); // every variable is written whole below
        f.def_dim("node", n);
        f.def_var("fromNode", tavren::NcType::Int, {"node"});
        f.def_var("toNode", tavren::NcType::Int, {"node"});
        f.def_var("chlat", tavren::NcType::Float, {"node"});
        f.put_att("chlat", "long_name", "node latitude");
        f.def_var("chlon", tavren::NcType::Float, {"node"});
        f.put_att("chlon", "long_name", "node longitude");
        f.enddef();
        f.put_var("fromNode", fromNode);
        f.put_var("toNode", toNode);
        f.put_var("chlat", lat);
        f.put_var("chlon", lon);
        out.commit();
    } catch (const tavren::NcError &e) {
        output_write_failed("outputchaninfo", target, e);
    }
}

} // namespace module_HYDRO_io
