#pragma once
// KML 2.2 documents of the export tools: a head, placemarks in the order a
// tool produces them, a tail. Every line but the XML declaration is a
// free-format record (support/list_directed.hpp).
//
// A document is written under a temporary name and renamed into place by
// dumptail, so a tool that stops half-way leaves any earlier file of the
// name as it was. A Kml holds one output or more: head, tail and the red
// (station) placemarks go to every output, the other placemarks to the
// first only (flowkml writes its stations into "obs.kml" as well).
//
// Names are escaped for XML (& < >), and bytes that are not valid UTF-8 or
// not XML characters become "?", so every document is well-formed. The
// coordinates line is the compact tuple " lon,lat" that KML readers expect.

#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/output_file.hpp"

namespace tools_common {

class Kml {
  public:
    // Opens the outputs (temporaries beside each target). A target that
    // cannot be written stops the tool, naming it.
    explicit Kml(const std::vector<std::string> &targets);

    void dumphead();
    // Closes every output (checked) and renames it into place.
    void dumptail();

    // A red placemark (observation station), to every output.
    void outputred(float lat, float lon, int value, std::string_view name, int ii, int jj);
    // A numbered placemark: name k, description lat, lon, order, (ii,jj).
    void outputsingel(float lat, float lon, int order, int ii, int jj, int k);
    // A station placemark (stationkml): name 0, description lat, lon, order.
    void outputsingel_station(float lat, float lon, int order);
    // A grid-cell placemark (gridkml): no name, the labelled description.
    void outputsingle(float lat, float lon, int order, float elev, int i, int j);

  private:
    struct Output {
        std::unique_ptr<tavren::OutputFile> file;
        std::ofstream stream;
    };
    void line(Output &o, const std::string &text);
    [[noreturn]] void stop(const std::string &message);
    void all(const std::string &text);
    void first(const std::string &text);
    void point(float lat, float lon, bool to_all);
    std::vector<std::unique_ptr<Output>> outputs_;
};

// The text made safe for an XML element: & < > escaped, invalid UTF-8 and
// control characters replaced by "?".
std::string xml_text(std::string_view text);

} // namespace tools_common
