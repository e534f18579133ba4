// Field readers of the extension features on a land grid of 2 x 2 cells with
// 2 x 2 routing cells each, at every process count: each process checks its
// own block against the whole field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/io/module_HYDRO_io_extension.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/array.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/wrong_cells.hpp"

using namespace module_HYDRO_io;
using namespace module_mpp_land;
using tavren::Array2;

namespace {

const std::string fields = "fields.nc";
const std::string segments = "segments.nc";

class ExtensionReaders : public ::testing::Test {
  protected:
    // The decomposition every test of the suite works on.
    void SetUp() override {
        int nx = 2, ny = 2;
        mpp_land_par_ini(1, nx, ny, 2);
    }
    void TearDown() override { tavren::set_message_stream(nullptr); }
};

using GridReader =
    std::function<void(std::string_view, std::span<float>, int, int, const std::string &)>;

TEST_F(ExtensionReaders, RoutingFieldsKeepTheFileRowOrder) {
    struct Case {
        const char *what;
        GridReader reader;
        std::string file, name;
        bool found;       // else every cell -9999.0
        std::string line; // written on the I/O process
    };
    const Case cases[] = {
        {"plain name absent, _M present", get2d_rt_real_zorv, fields, "waveHeight", true, ""},
        {"second name of the reader", get2d_real_zorv, fields, "waveHeight", true, ""},
        {"file missing", get2d_rt_real_zorv, "no_such_wave.nc", "waveHeight", false,
         "get2d_real: failed to open the netcdf file: no_such_wave.nc"},
        {"neither name", get2d_rt_real_zorv, fields, "maskHeight", false,
         "get2d_real: failed to find the variables: maskHeight in " + fields},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tavren::testing::CapturedMessages out;
        Array2<float> a(local_rt_nx, local_rt_ny);
        c.reader(c.name, a, local_rt_nx, local_rt_ny, c.file);
        // Row 1 of the file (40..43) is row 1 of the grid.
        EXPECT_EQ(tavren::testing::wrong_rt_cells(a,
                                                  [&](int gi, int gj) {
                                                      return c.found ? float(10 * (5 - gj) + gi - 1)
                                                                     : -9999.0f;
                                                  }),
                  0)
            << "cells that differ, over every process";
        if (!c.line.empty() && my_id == io_id) {
            EXPECT_NE(out.text().find(" " + c.line + "\n"), std::string::npos) << out.text();
        }
    }
}

TEST_F(ExtensionReaders, LandField) {
    tavren::testing::CapturedMessages out;
    Array2<float> a(local_nx, local_ny);
    get2d_lsm_real_zorv("LU_INDEX", a, local_nx, local_ny, fields);
    EXPECT_EQ(tavren::testing::wrong_land_cells(
                  a, [](int gi, int gj) { return float(2 * (gj - 1) + gi); }),
              0);
    EXPECT_NE(out.text().find(" finish reading variable from get2d_lsm_real LU_INDEX\n"),
              std::string::npos)
        << out.text();
}

TEST_F(ExtensionReaders, NodeValuesByGlobalNodeNumber) {
    // Rank 0 holds global nodes 5 and 2, the others nodes of their own.
    const std::vector<int> map =
        my_id == 0 ? std::vector<int>{5, 2} : std::vector<int>{my_id % 6 + 1, 6};
    std::vector<float> values(2, -1.0f);
    read_crtgrd_1dreal("chanParm", segments, values, 2, map, 6);
    const float node[6] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
    EXPECT_EQ(values[0], node[map[0] - 1]);
    EXPECT_EQ(values[1], node[map[1] - 1]);
}

TEST_F(ExtensionReaders, OneDimensionalRead) {
    // Not collective: every process reads on its own. The destination may be
    // longer than the variable.
    std::vector<float> v(8, -1.0f);
    read_1d_real("chanParm", v, 8, segments);
    EXPECT_EQ(v, (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, -1.0f, -1.0f}));
}

// A NaN or infinity (a channel parameter, a bias) stops naming the file,
// the variable and the element.
TEST_F(ExtensionReaders, OneDimensionalNonFiniteValuesStop) {
    // The variants of this test (process counts, shuffled) share the working
    // directory and run side by side: a name of this process's own.
    const std::string file =
        "nonfinite_" + std::to_string(::getpid()) + "_" + std::to_string(my_id) + ".nc";
    {
        auto f = tavren::NcFile::create(file);
        f.def_dim("n", 3);
        f.def_var("CHMann_m", tavren::NcType::Float, {"n"});
        f.enddef();
        f.put_var("CHMann_m",
                  std::vector<float>{0.05f, std::numeric_limits<float>::infinity(), 0.04f});
        f.close();
    }
    std::vector<float> v(3, 0.0f);
    const std::string stop =
        tavren::testing::expect_stop([&] { read_1d_real("CHMann_m", v, 3, file); });
    EXPECT_NE(stop.find("read_1d_real: values: \"CHMann_m\" in \"" + file + "\": inf at element 2"),
              std::string::npos)
        << stop;
    std::filesystem::remove(file);
}

TEST_F(ExtensionReaders, OneDimensionalFailuresStop) {
    struct Case {
        const char *what;
        std::string file, name, line;
    };
    const Case cases[] = {
        {"variable missing", segments, "segId", "reading file problem ...  " + segments},
        {"file missing", "no_such_seg.nc", "chanParm", "reading file problem ...  no_such_seg.nc"},
        {"more values than room", segments, "big", "reading file problem variable ...  big"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tavren::testing::CapturedMessages out;
        std::vector<float> v(6, 0.0f);
        EXPECT_EQ(tavren::testing::expect_stop([&] { read_1d_real(c.name, v, 6, c.file); }),
                  "read_1d_real");
        EXPECT_NE(out.text().find(" " + c.line + "\n"), std::string::npos) << out.text();
    }
}

} // namespace
