// The KML export tools end to end: obskml, segkml, flowkml, stationkml run
// as programs in a scratch directory on small fixtures.
//
// Evidence: line counts of whole documents (head 10, tail 2, 12 lines a
// station or numbered point, 11 without a style line), the golden obskml
// document byte for byte, the selection and numbering rules of each tool,
// escaped names, and failures that exit non-zero leaving an earlier output
// file as it was. Each document passes xmllint when it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/text_files.hpp"
#include "tests/tools/tool_test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::lines;
using tavren::testing::run_tool;
using tavren::testing::slurp;
using tavren::testing::snapshot;

// Placemark descriptions (the line after " <description>").
std::vector<std::string> descriptions(const fs::path &p) {
    const auto l = lines(p);
    std::vector<std::string> d;
    for (std::size_t k = 0; k + 1 < l.size(); ++k)
        if (l[k] == " <description>")
            d.push_back(l[k + 1]);
    return d;
}

std::vector<std::string> names(const fs::path &p) {
    std::vector<std::string> n;
    for (const auto &l : lines(p))
        if (l.rfind(" <name>", 0) == 0)
            n.push_back(l);
    return n;
}

void expect_well_formed(const fs::path &p) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        return; // xmllint (libxml2-utils) not installed: nothing to check with
    const auto r = run_tool("/usr/bin/env", {"xmllint", "--noout", p.string()});
    EXPECT_EQ(r.status, 0) << p << ": " << r.err;
}

class KmlTools : public ::testing::Test {
  protected:
    void SetUp() override { dir_.enter(); }
    tavren::testing::ScratchDir dir_;
};

TEST_F(KmlTools, ObskmlWritesOneRedPlacemarkPerStation) {
    const auto r = run_tool(OBSKML_EXE, {"out.kml", fixture("stations3.txt").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, 20), " narg =            2");
    EXPECT_EQ(lines("out.kml").size(), 48u);
    // The golden document: head, the three stations (the third spread over
    // three lines), tail.
    EXPECT_EQ(slurp("out.kml"), slurp(fixture("obskml_golden.kml")));
    expect_well_formed("out.kml");
    // No file: the empty document, a normal end.
    const auto none = run_tool(OBSKML_EXE, {"empty.kml", "absent.txt"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find(" obsFile does not exist. absent.txt"), std::string::npos);
    EXPECT_EQ(lines("empty.kml").size(), 12u);
    expect_well_formed("empty.kml");
    // A directory gives no station either, and is not called missing.
    fs::create_directory("obsdir");
    const auto dir_list = run_tool(OBSKML_EXE, {"dir.kml", "obsdir"});
    EXPECT_EQ(dir_list.status, 0);
    EXPECT_NE(dir_list.out.find(" obsFile is not a regular file: obsdir"), std::string::npos)
        << dir_list.out;
    EXPECT_EQ(lines("dir.kml").size(), 12u);
    // Two stations on one line give one placemark.
    ASSERT_EQ(run_tool(OBSKML_EXE, {"one.kml", fixture("stations_oneline.txt").string()}).status,
              0);
    EXPECT_EQ(lines("one.kml").size(), 24u);
}

TEST_F(KmlTools, ObskmlRefusesAFourItemListAndKeepsTheOldFile) {
    std::ofstream("old.kml") << "old\n";
    const auto r = run_tool(OBSKML_EXE, {"old.kml", fixture("stations4item.txt").string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("stations4item.txt"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("old.kml"), "old\n");
    for (const auto &e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    const auto usage = run_tool(OBSKML_EXE, {"only.kml"});
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.out.find(" Usage: outputFile obsFile(station_list.txt)"), std::string::npos);
    EXPECT_FALSE(fs::exists("only.kml"));
}

TEST_F(KmlTools, SegkmlNumbersTheNodesItWritesByTheirPosition) {
    const auto r = run_tool(SEGKML_EXE, {fixture("kml_seg.nc").string(), "seg.kml", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" obsFile does not exist. \n"), std::string::npos) << r.out;
    EXPECT_EQ(names("seg.kml"), (std::vector<std::string>{" <name>           1 </name>",
                                                          " <name>           3 </name>",
                                                          " <name>           4 </name>"}));
    const auto d = descriptions("seg.kml");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], "   40.50000     ,  -105.2500     ,           1 ,(ii,jj)          12 ,"
                    "         345");
    // A latitude of exactly 0 in exponent form.
    EXPECT_EQ(d[1].substr(0, 15), "  0.0000000E+00");
    EXPECT_EQ(d[2].substr(0, 15), "  5.0000000E-02");
    EXPECT_EQ(lines("seg.kml").size(), 10u + 3 * 11 + 2);
    // The coordinates line is the compact tuple longitude,latitude.
    const auto l = lines("seg.kml");
    EXPECT_NE(std::find(l.begin(), l.end(), " -105.2500,40.50000"), l.end());
    expect_well_formed("seg.kml");
    // With stations, they follow the nodes.
    ASSERT_EQ(run_tool(SEGKML_EXE, {fixture("kml_seg.nc").string(), "seg2.kml", "4",
                                    fixture("stations3.txt").string()})
                  .status,
              0);
    EXPECT_EQ(lines("seg2.kml").size(), 10u + 3 * 12 + 2);
    // A missing file stops with the reader's text.
    const auto bad = run_tool(SEGKML_EXE, {"absent.nc", "x.kml", "1"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("In get_file_dimension() - Problem opening file 'absent.nc'"),
              std::string::npos)
        << bad.err;
    EXPECT_FALSE(fs::exists("x.kml"));
    const auto notint = run_tool(SEGKML_EXE, {fixture("kml_seg.nc").string(), "y.kml", "1.5"});
    EXPECT_NE(notint.status, 0);
    EXPECT_NE(notint.err.find("argument 3"), std::string::npos) << notint.err;
}

TEST_F(KmlTools, FlowkmlWritesPointsAndStationsIntoTwoDocuments) {
    // A threshold above every order, no segment file, no station list.
    auto r = run_tool(FLOWKML_EXE,
                      {fixture("kml_points.nc").string(), "flow.kml", "9", "none.nc", "none.txt"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lines("flow.kml").size(), 12u);
    EXPECT_EQ(lines("obs.kml").size(), 12u);
    // Order 3 and up, no segment file: ii, jj -99; names count all records.
    r = run_tool(FLOWKML_EXE, {fixture("kml_points.nc").string(), "flow.kml", "3", "none.nc",
                               fixture("stations3.txt").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto n = names("flow.kml");
    ASSERT_EQ(n.size(), 7u + 3u);
    EXPECT_EQ(n[0], " <name>           2 </name>");
    EXPECT_NE(descriptions("flow.kml")[0].find(",(ii,jj)         -99 ,         -99"),
              std::string::npos);
    EXPECT_EQ(lines("obs.kml").size(), 10u + 3 * 12 + 2);
    expect_well_formed("flow.kml");
    expect_well_formed("obs.kml");
    // With a segment file of fewer nodes than points: the first points take
    // the nodes' cells, the others keep -99.
    r = run_tool(FLOWKML_EXE, {fixture("kml_points.nc").string(), "flow.kml", "1",
                               fixture("kml_seg.nc").string(), "none.txt"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto d = descriptions("flow.kml");
    ASSERT_EQ(d.size(), 10u);
    EXPECT_NE(d[1].find(",(ii,jj)          13 ,         346"), std::string::npos) << d[1];
    EXPECT_NE(d[4].find(",(ii,jj)         -99 ,         -99"), std::string::npos) << d[4];
    EXPECT_NE(run_tool(FLOWKML_EXE, {"a", "b", "c"}).status, 0);
}

TEST_F(KmlTools, FlowkmlReplacesNeitherDocumentWhenOneCannotBeWritten) {
    std::ofstream("flow.kml") << "old\n";
    std::ofstream("st.txt") << "40.5 -105.25 A1 3 12 34\n";
    struct Case {
        const char *output, *message;
    };
    // "obs.kml" a directory: the main document must stay as it was; the
    // main document named "obs.kml": one document would overwrite the other.
    fs::create_directory("obs.kml");
    const Case cases[] = {{"flow.kml", "obs.kml: it is a directory"},
                          {"./obs.kml", "are one file"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const auto r = run_tool(
            FLOWKML_EXE, {fixture("kml_points.nc").string(), c.output, "1", "none.nc", "st.txt"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slurp("flow.kml"), "old\n");
        EXPECT_TRUE(fs::is_directory("obs.kml"));
    }
    fs::remove("obs.kml");
    const auto same = run_tool(
        FLOWKML_EXE, {fixture("kml_points.nc").string(), "obs.kml", "1", "none.nc", "st.txt"});
    EXPECT_NE(same.status, 0);
    EXPECT_NE(same.err.find("are one file"), std::string::npos) << same.err;
    EXPECT_FALSE(fs::exists("obs.kml"));
}

TEST_F(KmlTools, NonFiniteCoordinatesAndUnpairedCellsAreRefused) {
    std::ofstream("old.kml") << "old\n";
    struct Case {
        const char *stations, *message;
    };
    const Case cases[] = {{"NaN -105.25 A1 3 12 34\n", "at line 1"},
                          {"40.5 -105.25 A1 3 12 34\n41.0 Infinity B2 4 13 35\n", "at line 2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stations);
        std::ofstream("st.txt") << c.stations;
        const auto r = run_tool(OBSKML_EXE, {"old.kml", "st.txt"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not a finite number"), std::string::npos) << r.err;
        EXPECT_EQ(slurp("old.kml"), "old\n");
    }
    // A segment file whose chanxi and chanyj differ in length pairs no node.
    std::ofstream("seg.cdl") << "netcdf s { dimensions: n = 2 ; m = 1 ; variables: int chanxi(n) ; "
                                "int chanyj(m) ; data: chanxi = 12, 13 ; chanyj = 345 ; }";
    ASSERT_EQ(run_tool("/usr/bin/env", {"ncgen", "-o", "seg.nc", "seg.cdl"}).status, 0);
    const auto r = run_tool(
        FLOWKML_EXE, {fixture("kml_points.nc").string(), "old.kml", "1", "seg.nc", "none.txt"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("chanxi holds 2 values, chanyj 1"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("old.kml"), "old\n");
}

TEST_F(KmlTools, StationkmlWritesEveryIntervalthQualifyingPoint) {
    // Seven of the ten points have order 3.
    auto r = run_tool(STATIONKML_EXE, {fixture("kml_points.nc").string(), "st.kml", "3", "3"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto d = descriptions("st.kml");
    ASSERT_EQ(d.size(), 2u);
    // The 3rd and 6th qualifying points: records 5 and 9.
    EXPECT_EQ(d[0], "   40.40000     ,  -105.0000     ,           3");
    EXPECT_EQ(d[1].substr(0, 15), "   40.80000    ");
    for (const auto &nm : names("st.kml"))
        EXPECT_EQ(nm, " <name>           0 </name>");
    r = run_tool(STATIONKML_EXE, {fixture("kml_points.nc").string(), "st.kml", "3", "0"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(descriptions("st.kml").size(), 7u);
    expect_well_formed("st.kml");
}

// gaugeindex: gauged links in file order, leading blanks of an identifier
// kept; a table without gauges gives an empty list.
TEST_F(KmlTools, GaugeindexListsTheGaugedLinks) {
    auto r = run_tool(GAUGEINDEX_EXE, {fixture("gauge_links.nc").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, " narg =            1\n");
    EXPECT_EQ(
        lines("station_list.txt"),
        (std::vector<std::string>{"   40.50000     ,  -105.2500     ,  06730200,       -9999",
                                  "   41.50000     ,  -104.7500     ,06730500,       -9999",
                                  "   42.00000     ,  -104.5000     ,  06730200,       -9999"}));
    r = run_tool(GAUGEINDEX_EXE, {fixture("gauge_none.nc").string()});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(slurp("station_list.txt"), "");
    r = run_tool(GAUGEINDEX_EXE, {});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Usage: gaugeindex.exe RouteLink_NHDPLUS.nc"), std::string::npos);
    r = run_tool(GAUGEINDEX_EXE, {fixture("kml_seg.nc").string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("In get_file_dimension() - nf_inq_dimid: "), std::string::npos);
    EXPECT_NE(r.err.find(" in " + fixture("kml_seg.nc").string()), std::string::npos) << r.err;
    EXPECT_EQ(slurp("station_list.txt"), "") << "a failed run leaves the old list";
}

// gridkml: channel cells of the file's first (northern) row get j = 2, in
// the order i = 1, 2, 3; -9999 cells never, whatever their order.
TEST_F(KmlTools, GridkmlExportsChannelCellsFromTheSouth) {
    auto r = run_tool(GRIDKML_EXE, {fixture("gridkml_grid.nc").string(), "grid.kml", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto d = descriptions("grid.kml");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0],
              " (elev,lat,lonin,order,i,j)    1523.500     ,   40.50000     ,  -105.2500     ,"
              "           3 ,           1 ,           2");
    EXPECT_NE(d[2].find("           2 ,           3 ,           2"), std::string::npos) << d[2];
    EXPECT_EQ(lines("grid.kml").size(), 10u + 3 * 10 + 2);
    expect_well_formed("grid.kml");
    r = run_tool(GRIDKML_EXE, {fixture("gridkml_grid.nc").string(), "grid.kml", "6"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(lines("grid.kml").size(), 12u);
    // A missing field stops before anything is written.
    r = run_tool(GRIDKML_EXE, {fixture("gridkml_noorder.nc").string(), "none.kml", "1"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("STREAMORDER"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("none.kml"));
    r = run_tool(GRIDKML_EXE, {"a", "b"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(" order: >= order points will be outputed. "), std::string::npos);
}

// gridkml: a field of another shape than the grid's cannot be read; taken as
// it stands, the readers' fill values would be exported as elevations or
// leave an empty document. The old document stays as it was.
TEST_F(KmlTools, GridkmlStopsOnAFieldOfAnotherShape) {
    const auto grid = fixture("gridkml_grid.nc");
    std::ofstream("grid.kml") << "old\n";
    for (const char *bad : {"TOPOGRAPHY", "LATITUDE", "LONGITUDE", "CHANNELGRID", "STREAMORDER"}) {
        SCOPED_TRACE(bad);
        const std::string file = std::string("shape_") + bad + ".nc";
        {
            // The fixture's grid (y = 2, x = 3), the one field over (z = 3, x).
            const auto in = tavren::NcFile::open(grid.string());
            auto out = tavren::NcFile::create(file, tavren::NcFormat::Classic);
            out.def_dim("x", 3);
            out.def_dim("y", 2);
            out.def_dim("z", 3);
            for (const std::string v :
                 {"TOPOGRAPHY", "LATITUDE", "LONGITUDE", "CHANNELGRID", "STREAMORDER"})
                out.def_var(v, in.inq_var(v).type, {v == bad ? "z" : "y", "x"});
            out.enddef();
            for (const std::string v :
                 {"TOPOGRAPHY", "LATITUDE", "LONGITUDE", "CHANNELGRID", "STREAMORDER"}) {
                std::vector<double> values(6);
                in.get_var(v, values);
                if (v == bad)
                    values.insert(values.end(), values.begin(), values.begin() + 3);
                out.put_var(v, values);
            }
            out.close();
        }
        const auto before = snapshot(".");
        const auto r = run_tool(GRIDKML_EXE, {file, "grid.kml", "1"});
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        EXPECT_EQ(snapshot("."), before);
        EXPECT_EQ(slurp("grid.kml"), "old\n");
    }
}

} // namespace
