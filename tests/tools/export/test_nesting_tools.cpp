// The boundary-flow tools of the nesting chain, run as programs: nestbdy
// (parent reach network, through nestmap's mapping and the stored index)
// and gridbdy (a parent channel point output).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/netcdf.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::testing::fixture;
using tavren::testing::run_tool;
using tavren::testing::slurp;

struct Boundary {
    std::vector<float> qstream;
    std::vector<int> ci, cj;
};

Boundary read_boundary(const std::string &file) {
    const auto f = tavren::NcFile::open(file);
    const auto n = f.dimlen("nodeNum");
    Boundary b{std::vector<float>(n), std::vector<int>(n), std::vector<int>(n)};
    if (n > 0) {
        f.get_var("qstream", b.qstream);
        f.get_var("ci", b.ci);
        f.get_var("cj", b.cj);
    }
    return b;
}

TEST(NestingTools, NestbdyAveragesTheWeightedParentFlowsAndStoresItsIndex) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("nest_mapping.nc"), "mapping.nc");
    auto r = run_tool(NESTBDY_EXE, {fixture("nest_parent.nc").string(), "out_bdy.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Using the file mapping.nc"), std::string::npos);
    EXPECT_NE(r.out.find("Warning: the node could not find from fcst output 999"),
              std::string::npos);
    // Position 2: 0.25 x 4.0 + 0.75 x 8.0 (integers 400, 800 scaled by 0.01)
    // = 7.0; position 3 names only a missing link and is left out; position 4
    // has weights 0 only: -9999.
    Boundary b = read_boundary("out_bdy.nc");
    ASSERT_EQ(b.qstream.size(), 2u);
    EXPECT_FLOAT_EQ(b.qstream[0], 7.0f);
    EXPECT_EQ(b.qstream[1], -9999.0f);
    EXPECT_EQ(b.ci, (std::vector<int>{2, 3}));
    EXPECT_EQ(b.cj, (std::vector<int>{1, 2}));
    {
        const auto f = tavren::NcFile::open("mapping_index.nc");
        std::vector<int> idx(5);
        f.get_var("pNodeIndex", idx);
        EXPECT_EQ(idx, (std::vector<int>{2, 1, -1, 3, 2}));
    }
    // A second run takes the stored index: no search, no warning, no rewrite.
    fs::remove("mapping.nc");
    const auto stamp = fs::last_write_time("mapping_index.nc");
    r = run_tool(NESTBDY_EXE, {fixture("nest_parent.nc").string(), "out2_bdy.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Using the file mapping_index.nc"), std::string::npos);
    EXPECT_EQ(r.out.find("Warning"), std::string::npos);
    EXPECT_EQ(fs::last_write_time("mapping_index.nc"), stamp);
    EXPECT_EQ(read_boundary("out2_bdy.nc").qstream, b.qstream);
    // The same index against a parent file of fewer links is refused.
    r = run_tool(NESTBDY_EXE, {fixture("nest_parent_short.nc").string(), "out3_bdy.nc"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("pNodeIndex 2 above the 1 links"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("out3_bdy.nc"));
    // No mapping at all.
    fs::remove("mapping_index.nc");
    r = run_tool(NESTBDY_EXE, {fixture("nest_parent.nc").string(), "out4_bdy.nc"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Error: no mapping.nc file found. "), std::string::npos);
    EXPECT_NE(run_tool(NESTBDY_EXE, {"only_one"}).status, 0);
}

TEST(NestingTools, GridbdyTakesOneWeightedParentRecordPerPosition) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    fs::copy_file(fixture("grid_mapping.nc"), "mapping.nc");
    auto r = run_tool(GRIDBDY_EXE, {fixture("grid_parent.nc").string(), "g_bdy.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" k = 1 fcst index = 0"), std::string::npos) << r.out;
    const Boundary b = read_boundary("g_bdy.nc");
    EXPECT_EQ(b.qstream, (std::vector<float>{-9999.0f, 5.0f, 40.0f}));
    EXPECT_EQ(b.ci, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(b.cj, (std::vector<int>{1, 1, 2}));
    // An output that cannot be written stops naming it, not with the
    // library's bare "Is a directory".
    fs::create_directory("out_dir_bdy.nc");
    r = run_tool(GRIDBDY_EXE, {fixture("grid_parent.nc").string(), "out_dir_bdy.nc"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("out_dir_bdy.nc"), std::string::npos) << r.out << r.err;
    // nestmap's mapping has no "childNodeNum": refused.
    fs::remove("mapping.nc");
    fs::copy_file(fixture("nest_mapping.nc"), "mapping.nc");
    r = run_tool(GRIDBDY_EXE, {fixture("grid_parent.nc").string(), "h_bdy.nc"});
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(fs::exists("h_bdy.nc"));
}

// A parent record left at its _FillValue is no flow: nestbdy averages the
// position's other records, gridbdy gives the position the no-flow value.
TEST(NestingTools, BoundaryToolsLeaveOutParentFlowsAtTheirFillValue) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    {
        auto f = tavren::NcFile::create("parent.nc", tavren::NcFormat::Classic);
        f.def_dim("feature_id", 3);
        f.def_var("feature_id", tavren::NcType::Int, {"feature_id"});
        f.def_var("streamflow", tavren::NcType::Int, {"feature_id"});
        f.put_att("streamflow", "scale_factor", std::vector<float>{0.01f});
        f.put_att("streamflow", "_FillValue", std::vector<int>{-999900});
        f.enddef();
        f.put_var("feature_id", std::vector<int>{102, 101, 103});
        // Link 102 (0.75 of position 2) was not written.
        f.put_var("streamflow", std::vector<int>{-999900, 400, 1234});
        f.close();
    }
    fs::copy_file(fixture("nest_mapping.nc"), "mapping.nc");
    auto r = run_tool(NESTBDY_EXE, {"parent.nc", "out_bdy.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("streamflow of link 102 is its fill value: left out"), std::string::npos)
        << r.out;
    EXPECT_EQ(read_boundary("out_bdy.nc").qstream, (std::vector<float>{4.0f, -9999.0f}));
    {
        auto f = tavren::NcFile::create("grid_parent.nc", tavren::NcFormat::Classic);
        f.def_dim("recNum", 3);
        f.def_var("streamflow", tavren::NcType::Float, {"recNum"});
        f.put_att("streamflow", "_FillValue", std::vector<float>{-9999.0f});
        f.enddef();
        f.put_var("streamflow", std::vector<float>{1, -9999, 20});
        f.close();
    }
    fs::remove("mapping.nc");
    fs::copy_file(fixture("grid_mapping.nc"), "mapping.nc");
    r = run_tool(GRIDBDY_EXE, {"grid_parent.nc", "g_bdy.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_boundary("g_bdy.nc").qstream, (std::vector<float>{-9999.0f, -9999.0f, 40.0f}));
}

TEST(NestingTools, BoundaryToolsRefuseFlowsAndFactorsThatAreNoNumbers) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    struct Case {
        const char *tool, *mapping, *parent, *from, *to, *message;
    };
    const Case cases[] = {
        {NESTBDY_EXE, "nest_mapping", "nest_parent", "0.01f", "Infinity",
         "scale_factor of streamflow"},
        {NESTBDY_EXE, "nest_mapping", "nest_parent", "0.01f", "\"0.01\"",
         "scale_factor of streamflow"},
        {NESTBDY_EXE, "nest_mapping", "nest_mapping", "weight = 0.25", "weight = NaN",
         "variable weight of mapping.nc: element 1"},
        {GRIDBDY_EXE, "grid_mapping", "grid_parent", "1, 10, 20", "1, NaN, 20",
         "variable streamflow of p.nc: element 2"},
        {GRIDBDY_EXE, "grid_mapping", "grid_mapping", "weight = 1, 0.5, 2",
         "weight = 1, 0.5, Infinity", "variable weight of mapping.nc: element 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        // The edited file is the parent file, or the mapping when it names
        // the mapping's fixture.
        const bool edit_mapping = std::string(c.parent) == c.mapping;
        std::string cdl = slurp(fixture(std::string(edit_mapping ? c.mapping : c.parent) + ".cdl"));
        const auto at = cdl.find(c.from);
        ASSERT_NE(at, std::string::npos);
        cdl.replace(at, std::string(c.from).size(), c.to);
        std::ofstream("edit.cdl") << cdl;
        const std::string edited = edit_mapping ? "mapping.nc" : "p.nc";
        fs::remove("mapping.nc");
        fs::remove("mapping_index.nc");
        ASSERT_EQ(run_tool("/usr/bin/env", {"ncgen", "-o", edited, "edit.cdl"}).status, 0);
        if (edit_mapping)
            fs::copy_file(fixture(std::string(c.mapping) == "nest_mapping" ? "nest_parent.nc"
                                                                           : "grid_parent.nc"),
                          "p.nc", fs::copy_options::overwrite_existing);
        else
            fs::copy_file(fixture(std::string(c.mapping) + ".nc"), "mapping.nc");
        const auto r = run_tool(c.tool, {"p.nc", "o_bdy.nc"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(fs::exists("o_bdy.nc"));
    }
}

template <class T> std::vector<T> var(const tavren::NcFile &f, const char *name) {
    std::vector<T> v(f.inq_var(name).size());
    if (!v.empty())
        f.get_var(name, v);
    return v;
}

// A 3 x 3 child inside one parent cell overlapped by links 101 (order 2,
// weight 0.4) and 102 (order 3, weight 0.6, its cell listed twice), the
// south-middle cell a channel of order 3 flowing north; ORDER_DIFF 0.
class Nestmap : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.enter();
        for (const char *f :
             {"child.nc", "geo_parent.nc", "route_parent.nc", "weights.nc", "namelist.nesting"})
            fs::copy_file(fixture(f), f);
    }
    void set(const std::string &from, const std::string &to) {
        std::ifstream in("namelist.nesting");
        std::stringstream s;
        s << in.rdbuf();
        std::string t = s.str();
        const auto at = t.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        t.replace(at, from.size(), to);
        std::ofstream("namelist.nesting") << t;
    }
    tavren::testing::ScratchDir dir_;
};

TEST_F(Nestmap, EdgeRingLinksAndOrderMatchFeedTheBoundaryTool) {
    auto r = run_tool(NESTMAP_EXE, {"ignored"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    {
        const auto f = tavren::NcFile::open("mapping.nc");
        EXPECT_EQ(f.dimlen("gridNum"), 8u);
        EXPECT_EQ(var<int>(f, "ci_grid"), (std::vector<int>{1, 2, 3, 3, 3, 2, 1, 1}));
        EXPECT_EQ(var<int>(f, "cj_grid"), (std::vector<int>{1, 1, 1, 2, 3, 3, 3, 2}));
        EXPECT_EQ(var<int>(f, "childIndex"), (std::vector<int>{2, 2}));
        EXPECT_EQ(var<int>(f, "PnodeId"), (std::vector<int>{101, 102}));
        EXPECT_EQ(var<int>(f, "pOrder"), (std::vector<int>{2, 3}));
        EXPECT_EQ(var<int>(f, "cOrder"), (std::vector<int>{3, 3}));
        EXPECT_EQ(var<float>(f, "weight"), (std::vector<float>{0.4f, 0.6f}));
    }
    // The boundary tool on it: flows 4 (101) and 8 (102) give 6.4 at (2, 1).
    r = run_tool(NESTBDY_EXE, {fixture("parent_flow.nc").string(), "b_bdy.nc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Boundary b = read_boundary("b_bdy.nc");
    ASSERT_EQ(b.qstream.size(), 1u);
    EXPECT_FLOAT_EQ(b.qstream[0], 6.4f);
    EXPECT_EQ(b.ci, std::vector<int>{2});
    EXPECT_EQ(b.cj, std::vector<int>{1});
    // The headers of the three files, as ncdump shows them.
    for (const auto &[file, golden] : {std::pair{"mapping.nc", "mapping_header.txt"},
                                       std::pair{"mapping_index.nc", "mapping_index_header.txt"},
                                       std::pair{"b_bdy.nc", "bdy_header.txt"}}) {
        const auto h = run_tool("/usr/bin/env", {"ncdump", "-h", file});
        ASSERT_EQ(h.status, 0) << h.err;
        EXPECT_EQ(h.out, slurp(fixture(golden))) << file;
    }
}

TEST_F(Nestmap, SettingsAndInputsThatCannotMapAreRefused) {
    struct Case {
        std::string from, to, message;
    };
    const Case cases[] = {
        {" ORDER_DIFF = 0\n", "", "key ORDER_DIFF is required"},
        {" DXKM = 1.0\n", "", "key DXKM is required"},
        {"\"CEQ\"", "\"XX\"", "MAPPROJECT = 'XX'"},
        {"\"weights.nc\"", "\"absent.nc\"", "absent.nc"},
        // A key given no value is as good as left out.
        {" DXKM = 1.0\n", " DXKM=\n", "key DXKM is required"},
        {" DXKM = 1.0\n", " DXKM = NaN\n", "bad value for DXKM: NaN"},
        {" DXKM = 1.0\n", " DXKM = 0.0\n", "projects to no parent cell"},
        // Negative, the window lies off the parent grid: no empty mapping.
        {" DXKM = 1.0\n", " DXKM = -1.0\n",
         "Problem reading namelist.nesting: DXKM = -1 is not a positive grid spacing"},
        // A spacing far below the child's cells: a window of 10^13 cells.
        {" DXKM = 1.0\n", " DXKM = 1e-7\n", "too large to hold: check DXKM = 1e-07"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        fs::copy_file(fixture("namelist.nesting"), "namelist.nesting",
                      fs::copy_options::overwrite_existing);
        set(c.from, c.to);
        const auto r = run_tool(NESTMAP_EXE, {});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(fs::exists("mapping.nc"));
    }
    // Inputs that would map wrongly or not at all: each file edited from
    // its fixture's CDL.
    struct FileCase {
        std::string file, from, to, message;
    };
    const FileCase files[] = {
        {"weights", "overlaps = 2, 2", "overlaps = -1, 2", "overlaps element 1 is negative"},
        {"weights", "overlaps = 2, 2", "overlaps = 1, 1", "add up to 2 entries, not the 4"},
        {"weights", "polyid = 101, 102", "polyid = -101, 102", "polyid element 1 is -101"},
        {"weights", "regridweight = 0.4", "regridweight = NaN", "\"regridweight\""},
        {"child", "y = 3 ;", "y = UNLIMITED ;", "dimension y has length 0"},
        // The 3 x 3 cells as one row or one column: no edge ring (the walk
        // of a row visited its cells twice and took a cell flowing out of
        // the domain for an inflow cell).
        {"child", "x = 3 ;\n\ty = 3 ;", "x = 9 ;\n\ty = 1 ;",
         "the child routing grid child.nc is one cell wide: dimension y has length 1"},
        {"child", "x = 3 ;\n\ty = 3 ;", "x = 1 ;\n\ty = 9 ;",
         "the child routing grid child.nc is one cell wide: dimension x has length 1"},
        {"geo_parent", "south_north = 10 ;", "south_north = UNLIMITED ;",
         "dimension south_north has length 0"},
        {"geo_parent", "XLAT_M = 0 ;", "XLAT_M = NaN ;", "\"XLAT_M\""},
    };
    for (const auto &c : files) {
        SCOPED_TRACE(c.to);
        fs::copy_file(fixture("namelist.nesting"), "namelist.nesting",
                      fs::copy_options::overwrite_existing);
        std::string cdl = slurp(fixture(c.file + ".cdl"));
        const auto at = cdl.find(c.from);
        ASSERT_NE(at, std::string::npos);
        cdl.replace(at, c.from.size(), c.to);
        if (c.to.find("UNLIMITED") != std::string::npos) // an empty grid holds no data
            cdl = cdl.substr(0, cdl.find("data:")) + "}\n";
        std::ofstream(c.file + ".cdl") << cdl;
        ASSERT_EQ(run_tool("/usr/bin/env", {"ncgen", "-o", c.file + ".nc", c.file + ".cdl"}).status,
                  0);
        const auto r = run_tool(NESTMAP_EXE, {});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(fs::exists("mapping.nc"));
        fs::copy_file(fixture(c.file + ".nc"), c.file + ".nc",
                      fs::copy_options::overwrite_existing);
    }
    // FLOWIN_OUT true makes every edge channel cell a boundary cell; the
    // child's only channel cell is one either way.
    fs::copy_file(fixture("namelist.nesting"), "namelist.nesting",
                  fs::copy_options::overwrite_existing);
    set(".false.", ".true.");
    EXPECT_EQ(run_tool(NESTMAP_EXE, {}).status, 0);
}

} // namespace
