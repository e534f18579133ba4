// Diagnostic dumps of the grid-channel network (see zorv_dumps.hpp).
#include "model/extension/zorv_dumps.hpp"

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace mpp = module_mpp_land;

namespace {

// Scatters v through a copy, because a target position may still hold a value that a later step
// has to move. With map {3, 1, 2} and v {10, 20, 30} the result is {20, 30, 10}; without the copy,
// the first step would overwrite the 30 before it was read. A map that names a position twice is
// not rejected: the last value written stays there, and a position no entry names keeps its old
// value.
template <class T> void sort_node(std::span<const int> map, std::span<T> v, int n) {
    if (n <= 0)
        return;
    const std::size_t un = static_cast<std::size_t>(n);
    // Both lengths are tested before any element moves; longer spans are accepted and their tail
    // past n is left alone.
    if (map.size() < un || v.size() < un)
        hydro_stop("sortnode: " + std::to_string(n) + " entries, but the map holds " +
                   std::to_string(map.size()) + " and the array " + std::to_string(v.size()));
    const std::vector<T> copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(un));
    for (std::size_t i = 0; i < un; ++i) {
        const int m = map[i];
        if (m < 1 || m > n) {
            tavren::msg_record("Fatail error: m = ", m);
            hydro_stop("");
        }
        v[static_cast<std::size_t>(m - 1)] = copy[i];
    }
}

// Writes a text file anew through a temporary; a failure stops the run.
template <class Fill> void write_text(const std::string &target, Fill fill) {
    try {
        tavren::OutputFile out(target);
        {
            // The stream lives in its own block so that it is closed before the commit. A failed
            // open or write leaves the stream in a failed state, and closing first also brings out
            // errors in text still buffered, so one test covers all three.
            std::ofstream os(out.temporary(), std::ios::trunc);
            fill(os);
            os.close();
            if (!os)
                hydro_stop("dumphead: failed to write " + target);
        }
        out.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop("dumphead: failed to write " + target);
    }
}

} // namespace

void output_tmp(std::span<const float> values, int nlinks) {
    const auto &rt = module_RT_data::rt_domain(1);
    const bool io = mpp::my_id == mpp::io_id;
    std::vector<float> g(io && rt.gnlinks > 0 ? static_cast<std::size_t>(rt.gnlinks) : 0, 0.0f);
    // Every process has to reach this gather, so the I/O test comes after it; g has elements on
    // the I/O process only.
    mpp::write_chanel_real(values, rt.map_l2g, rt.gnlinks, nlinks, g);
    if (!io)
        return;
    std::ofstream os(node_dump_file, std::ios::app);
    tavren::FreeFormatWriter(os).write(g);
    os.flush();
    if (!os)
        hydro_stop(std::string("output_tmp: failed to write ") + node_dump_file);
}

void sortnodereal(std::span<const int> map, std::span<float> v, int n) {
    sort_node(map, v, n);
}

void sortnodeint(std::span<const int> map, std::span<int> v, int n) {
    sort_node(map, v, n);
}

void outputsingel(std::ostream &kml, float lat, float lon, int k, int unused, int name, int ii,
                  int jj) {
    (void)unused;
    tavren::FreeFormatWriter w(kml);
    w.write("<Placemark>");
    w.write("<name>", name, "</name>");
    w.write("<description>");
    // Latitude comes first in this readable text, while the coordinates element below takes
    // longitude first, as KML requires.
    w.write(lat, ",", lon, ",", k, ",(ii,jj)", ii, ",", jj);
    w.write("</description>");
    w.write("<Point>");
    w.write("   <coordinates>");
    w.write(lon, ",", lat);
    w.write("</coordinates>");
    w.write("</Point>");
    w.write("</Placemark>");
}

void dumphead() {
    const auto &rt = module_RT_data::rt_domain(1);
    // A negative count becomes 0, which still gives both files their fixed text but no node
    // entries.
    const std::size_t n = rt.nlinks > 0 ? static_cast<std::size_t>(rt.nlinks) : 0;
    write_text(node_list_file, [&](std::ostream &os) {
        os << "to node           from node \n";
        tavren::FreeFormatWriter w(os);
        for (std::size_t k = 0; k < n; ++k)
            w.write(rt.to_node.flat(k), rt.from_node.flat(k));
    });
    // The node list is already committed here, so a failure in this second file leaves the new
    // list in place.
    write_text("out1.kml", [&](std::ostream &os) {
        os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
              "  <Document> \n"
              "<Style id=\"red\">\n"
              "<IconStyle>\n"
              "<Icon>\n"
              "<href>http://maps.google.com/mapfiles/ms/icons/red-dot.png</href>\n"
              "</Icon>\n"
              "</IconStyle>\n"
              "</Style>\n";
        for (std::size_t k = 0; k < n; ++k)
            outputsingel(os, rt.chlat.flat(k), rt.chlon.flat(k), 1, 0, rt.from_node.flat(k), 1, 1);
        os << "  </Document> \n"
              "  </kml> \n";
    });
}
