// The one-call wrappers and the gathered node dump at every process count:
// broadcasts from the I/O process (an empty one included), sums, node values
// spread by map_l2g of domain 1, and the node dump on the I/O process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/zorv_dumps.hpp"
#include "model/extension/zorv_output_chrt.hpp"
#include "model/extension/zorv_wrappers.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/netcdf.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch_dir.hpp"

using namespace module_mpp_land;

namespace {

bool io() {
    return my_id == io_id;
}

// Rank r holds nodes r + 1 and 6 - r of six (ranks 0..2; rank 3 holds 1, 2).
std::vector<int> own_nodes() {
    return my_id < 3 ? std::vector<int>{my_id + 1, 6 - my_id} : std::vector<int>{1, 2};
}

// Gives domain 1 this process's two nodes of the six in the 1-based map_l2g, then passes the local
// count to mpp_chrt_nlinks_collect. The tests call it before they spread or gather node values,
// since both depend on this map.
void set_nodes() {
    auto &rt = module_RT_data::rt_domain(1);
    const std::vector<int> map = own_nodes();
    rt.nlinks = 2;
    rt.gnlinks = 6;
    rt.map_l2g = tavren::Array1<int>(2);
    for (int k = 1; k <= 2; ++k)
        rt.map_l2g(k) = map[static_cast<std::size_t>(k - 1)];
    mpp_chrt_nlinks_collect(2);
}

TEST(ExtensionCalls, Broadcasts) {
    // Receivers start at -1, a value the I/O process never sends, so an element the broadcast did
    // not touch can be told from one it did.
    std::vector<float> a = io() ? std::vector<float>{1.5f, 2.5f, 3.5f} : std::vector<float>(3, -1);
    zorvmpp_land_bcast_real1d(a, 0);
    EXPECT_EQ(a[0], io() ? 1.5f : -1.0f) << "n = 0 broadcasts nothing";
    // Only the first n elements travel: with n = 2 the third stays -1 on the receivers although
    // the vector has room for it.
    zorvmpp_land_bcast_real1d(a, 2);
    EXPECT_EQ(a, (std::vector<float>{1.5f, 2.5f, io() ? 3.5f : -1.0f}));

    // Receivers pass a string that already has the 19 characters of the date, matching the length
    // given to the call.
    std::string date = io() ? "2015-06-01_03:00:00" : std::string(19, ' ');
    mpp_land_bcast_char_zorv(19, date);
    EXPECT_EQ(date, "2015-06-01_03:00:00");
    int i = io() ? 7 : 0;
    zorvmpp_land_bcast_int1(i);
    EXPECT_EQ(i, 7);
    float r = io() ? 0.25f : 0.0f;
    zorvmpp_land_bcast_real1(r);
    EXPECT_EQ(r, 0.25f);

    // The first element counts the processes and the second adds up their ranks: four processes
    // give 4 and 0 + 1 + 2 + 3 = 6. These small whole numbers are exact in double, so the sums can
    // be compared for equality.
    std::vector<double> s{1.0, static_cast<double>(my_id)};
    zorvsum_real8(s, 2);
    EXPECT_EQ(s[0], numprocs);
    EXPECT_EQ(s[1], numprocs * (numprocs - 1) / 2);
    zorvmpp_land_sync();
}

TEST(ExtensionCalls, NodeValuesOfThisProcess) {
    set_nodes();
    const std::vector<int> map = own_nodes();
    // Only the I/O process has real values; the others hold zeros, so a process that picked from
    // its own copy would get 0. Node m carries 10 m, hence rank 1 with nodes 2 and 5 expects {20,
    // 50}.
    std::vector<float> global =
        io() ? std::vector<float>{10, 20, 30, 40, 50, 60} : std::vector<float>(6, 0.0f);
    std::vector<float> local(2, -1.0f);
    crt_stream_decomp_drv(local, 2, global, 6);
    EXPECT_EQ(local, (std::vector<float>{10.0f * map[0], 10.0f * map[1]}));

    // Node m is expected to read m + 0.5, so rank 0 with nodes 1 and 6 gets {1.5, 6.5}. Both names
    // are passed with trailing blanks, which must not spoil the lookup. The test enters no scratch
    // directory, so the relative file name has to resolve from the directory the test was started
    // in.
    std::vector<float> read(2, -1.0f);
    read_crtgrd_1dreal_zorv("chanParm  ", "segments.nc  ", read, 2);
    EXPECT_EQ(read, (std::vector<float>{map[0] + 0.5f, map[1] + 0.5f}));
}

TEST(ExtensionCalls, NodeDumpOnTheIoProcess) {
    set_nodes();
    tavren::testing::ScratchDir dir;
    dir.enter();
    const std::vector<int> map = own_nodes();
    // A fraction of .25 is exact in float, so the printed text can be predicted as the node number
    // followed by ".25".
    const std::vector<float> v{static_cast<float>(map[0]) + 0.25f,
                               static_cast<float>(map[1]) + 0.25f};
    // The same values are dumped twice to show that the second call adds a line and does not
    // replace the first.
    output_tmp(v, 2);
    output_tmp(v, 2);
    if (io()) {
        // Nodes 1..min(numprocs, 3) and 6 - r are held; 4..5 may be left 0.
        std::vector<std::string> expect(6, "0");
        // Rank p fills position p from the front and position 5 - p from the back. With two
        // processes the line is "1.25 2.25 0 0 5.25 6.25", the zeros standing for nodes that no
        // process holds.
        for (int p = 0; p < std::min(numprocs, 3); ++p) {
            expect[static_cast<std::size_t>(p)] = std::to_string(p + 1) + ".25";
            expect[static_cast<std::size_t>(5 - p)] = std::to_string(6 - p) + ".25";
        }
        // Rank 3 repeats nodes 1 and 2 with the same values as ranks 0 and 1, so the line does not
        // depend on which copy is kept.
        if (numprocs > 3)
            expect[1] = "2.25";
        std::string line;
        for (const auto &e : expect)
            line += (line.empty() ? "" : " ") + e;
        std::ifstream in(node_dump_file);
        std::string l1, l2, l3;
        std::getline(in, l1);
        std::getline(in, l2);
        EXPECT_EQ(l1, line);
        EXPECT_EQ(l2, line) << "appended";
        EXPECT_FALSE(std::getline(in, l3));
    } else {
        EXPECT_FALSE(std::filesystem::exists(node_dump_file));
    }
}

// Rank r holds nodes 2r + 1 and 2r + 2 at those model indices; their global
// numbers run the other way (l_gid = gnlinks + 1 - m), so the file's order
// is the reverse of the gathers'.
TEST(ExtensionCalls, StationOutputInNodeNumberOrder) {
    tavren::testing::ScratchDir dir;
    dir.enter();
    const int gn = 2 * numprocs;
    auto &nl = module_namelist::nlst_rt(1);
    nl.startdate = "2015-06-01_00:00:00";
    nl.DT = 3600.0f;
    nl.OUT_DT = 60.0f; // one model step
    nl.OVERBANK = 1;
    auto &rt = module_RT_data::rt_domain(1);
    // The time written is (out_counts - 1) x OUT_DT: 3 x 60 minutes = 10800 s, which agrees with
    // the 03:00 date passed below.
    rt.out_counts = 4;
    mpp_chrt_nlinks_collect(2);
    std::vector<int> map{2 * my_id + 1, 2 * my_id + 2}, gid(2), order(2), flood(2), flood_acc(2);
    std::vector<float> lat(2), q(4), qmax(2), qacc(2);
    for (std::size_t k = 0; k < 2; ++k) {
        const int m = map[k];
        // With two processes gn is 4: rank 0 holds m = 1, 2 under the numbers 4, 3 and rank 1
        // holds m = 3, 4 under 2, 1. A writer that left out the reordering would therefore put
        // every value in the wrong place.
        gid[k] = gn + 1 - m;
        order[k] = m % 3 + 1;
        lat[k] = 40.0f + 0.5f * static_cast<float>(m);
        q[k] = static_cast<float>(m);
        q[k + 2] = -1.0f; // the second column is not written
        qmax[k] = 10.0f * static_cast<float>(m);
        // Odd nodes start with a high accumulated maximum and even ones with a low one, so both
        // outcomes of the update occur: node 1 keeps 100 over 10, node 2 rises from 5 to 20.
        qacc[k] = m % 2 ? 100.0f : 5.0f;
    }
    // With OVERBANK on, the mask in the file is expected to come from these domain arrays, so they
    // are filled with a pattern that shows each node's place.
    rt.chFloodMsk = tavren::Array1<int>(2);
    rt.chFloodMsk_acc = tavren::Array1<int>(2);
    for (int k = 1; k <= 2; ++k) {
        rt.chFloodMsk(k) = map[static_cast<std::size_t>(k - 1)] % 2;
        rt.chFloodMsk_acc(k) = 1;
    }
    // lat fills five arguments at once; of these only latitude is read back below.
    mpp_output_chrt0(gn, map, 2, order, "2015-06-01_03:00:00", lat, lat, lat, lat, lat, q, qmax,
                     qacc, gid, 1);
    // The call changes the caller's own qmax and qacc, so this is checked on every process and not
    // just where the file is written.
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(qmax[k], 0.0f) << "the interval maximum restarts";
        EXPECT_EQ(qacc[k], std::max(map[k] % 2 ? 100.0f : 5.0f, 10.0f * map[k]));
    }
    if (io()) {
        auto nc = tavren::NcFile::open("201506010300.CHRTOUT_DOMAIN1");
        std::vector<float> flow(static_cast<std::size_t>(gn)), lats(flow), acc(flow);
        std::vector<int> ord(flow.size()), mask(flow.size()), time(1);
        nc.get_var("streamflow", flow);
        nc.get_var("latitude", lats);
        nc.get_var("acc_streamflowMax", acc);
        nc.get_var("order", ord);
        nc.get_var("chFloodMsk", mask);
        nc.get_var("time", time);
        EXPECT_EQ(time[0], 10800);
        for (int i = 1; i <= gn; ++i) {
            const int m = gn + 1 - i; // the node numbered i
            const std::size_t at = static_cast<std::size_t>(i - 1);
            EXPECT_EQ(flow[at], static_cast<float>(m)) << i;
            EXPECT_EQ(lats[at], 40.0f + 0.5f * static_cast<float>(m)) << i;
            EXPECT_EQ(acc[at], std::max(m % 2 ? 100.0f : 5.0f, 10.0f * m)) << i;
            EXPECT_EQ(ord[at], m % 3 + 1) << i;
            EXPECT_EQ(mask[at], m % 2) << i;
        }
    }
}

} // namespace
