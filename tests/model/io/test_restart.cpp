// Restart files, netCDF and per-process binary, at 1, 2, 3 and 4 processes on
// a land grid of 4 x 3 cells (routing grid 8 x 6).
//
// Evidence: every state value is a function of its field and its global
// position (cell, node, reach, lake, bucket), so a value that lands in the
// wrong field, cell or process shows, whatever the block layout. A restart is
// written, the domain is rebuilt with other values, the restart is read back
// and every value is compared bit for bit. The netCDF file itself is checked
// against the same functions, so the file is the same at every process count.
#include "model/io/module_HYDRO_io_restart.hpp"

#include <gtest/gtest.h>
#include <mpi.h>
#include <netcdf.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_RT_data_alloc.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
namespace io = module_HYDRO_io;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;
using tavren::Array1;
using tavren::Array2;
using tavren::Array3;

namespace {

struct Switches {
    int sub = 1, ovrt0 = 1, gwbase = 0, chan = 1, chopt = 3, udmp = 0;
    int nsoil = 4, nlakes = 2, gnumbasns = 0;
    int gnx = 4, gny = 3, gnodes = 7;
};

// Values: distinct per field (f), per position; never round, so a value
// passed through a 4-byte real where 8 bytes are kept would show.
float val(int f, int a, int b = 0) {
    return 280.0f + static_cast<float>(f * 1000 + a * 37 + b * 101) / 7.0f;
}
// Routing-grid values. The disaggregation weights must be weights, since the
// readers refuse blocks (the routing cells of one land cell) that do not sum
// (infxswgt, id 21) or average (sh2owgt layers, ids 4xx) to 1: each cell's
// val over its block's sum, times the block's cells for the soil-moisture
// weights. The soil moistures of the land grid (smc, ids 2xx; sh2ox, 3xx)
// are fractions, as the reader also requires: val / 1e5. Still distinct per
// field and cell.
float rt_val(int id, int gi, int gj) {
    if (id / 100 == 2 || id / 100 == 3)
        return val(id, gi, gj) / 1.0e5f;
    if (id != 21 && id / 100 != 4)
        return val(id, gi, gj);
    const int a = mpp::rt_aggfactrt;
    const int i0 = (gi - 1) / a * a + 1, j0 = (gj - 1) / a * a + 1;
    double sum = 0.0;
    for (int n = 0; n < a; ++n)
        for (int m = 0; m < a; ++m)
            sum += val(id, i0 + m, j0 + n);
    const double w = val(id, gi, gj) / sum;
    return static_cast<float>(id == 21 ? w : w * a * a);
}
double lake_level(int l) {
    return 300.0 + l / 3.0 + 1.0e-9;
}

// A fresh domain 1 with the sizes and switches of s; every array holds init.
rt_domain_record &make_domain(const Switches &s, float init) {
    mpp::mpp_land_init();
    int gnx = s.gnx, gny = s.gny;
    mpp::mpp_land_par_ini(1, gnx, gny, 2);
    rt_domain(1) = rt_domain_record{};
    auto &nl = module_namelist::nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.NSOIL = s.nsoil;
    nl.SUBRTSWCRT = s.sub;
    nl.OVRTSWCRT0 = s.ovrt0;
    nl.OVRTSWCRT = s.ovrt0;
    nl.GWBASESWCRT = s.gwbase;
    nl.CHANRTSWCRT = s.chan;
    nl.CHANNEL_OPTION = s.chopt;
    nl.UDMP_OPT = s.udmp;
    nl.RST_TYP = 1;
    nl.GW_RESTART = 1;
    nl.DTRT_CH = 10.0f;
    nl.DTCT = 5.0f;
    nl.startdate = "2020-01-01_00:00:00";
    nl.olddate = "2020-01-02_06:00:00";
    nl.sincedate = "2020-01-01_12:00:00";

    auto &rt = rt_domain(1);
    const int np = mpp::numprocs, me = mpp::my_id;
    if (s.chan == 1 || s.chan == 2) {
        if (s.chopt == 3) {
            rt.gnlinks = s.gnodes;
            for (int g = 1; g <= s.gnodes; ++g)
                if ((g - 1) % np == me)
                    ++rt.nlinks;
            ++rt.nlinks; // a node outside the global numbering
        } else {
            rt.gnlinksl = s.gnodes;
            int len = 0, first = 0, last = 0;
            module_mpp_ReachLS::reachls_ini(s.gnodes, len, first, last);
            rt.nlinksl = len;
            rt.LINKLS_S = first;
            rt.LINKLS_E = last;
            if (s.udmp == 1)
                rt.nlinks = len;
        }
        rt.nlakes = s.nlakes;
    }
    module_RT::rt_allocate(1, mpp::local_nx, mpp::local_ny, mpp::local_rt_nx, mpp::local_rt_ny,
                           s.nsoil, s.chan);
    rt.gnumbasns = s.gnumbasns;
    if (s.chopt == 3 && rt.nlinks > 0) {
        rt.map_l2g.allocate(rt.nlinks);
        int k = 0;
        for (int g = 1; g <= s.gnodes; ++g)
            if ((g - 1) % np == me)
                rt.map_l2g(++k) = g;
        rt.map_l2g(++k) = 0;
        mpp::mpp_chrt_nlinks_collect(rt.nlinks);
    }
    if (s.gwbase == 1) {
        if (s.udmp == 1) {
            rt.z_gwsubbas.allocate(std::max(rt.nlinksl, 1));
        } else {
            // Bucket 1 is held by every process, the others by one each.
            std::vector<int> held{1};
            for (int b = 2; b <= s.gnumbasns; ++b)
                if (b % np == me)
                    held.push_back(b);
            rt.numbasns = static_cast<int>(held.size());
            rt.basnsInd.allocate(rt.numbasns);
            for (int k = 1; k <= rt.numbasns; ++k)
                rt.basnsInd(k) = held[static_cast<std::size_t>(k - 1)];
            rt.z_gwsubbas.allocate(rt.numbasns);
            module_mpp_GWBUCKET::gwbucket_ini();
            module_mpp_GWBUCKET::collectSizeInd(rt.numbasns);
        }
    }
    if (rt.lake_local.allocated())
        for (int l = 1; l <= static_cast<int>(rt.lake_local.size()); ++l)
            rt.lake_local(l) = (l - 1) % np == me ? l : -99;
    auto &gw = module_gw_gw2d_data::gw2d(1);
    gw = module_gw_gw2d_data::gw2d_record{};
    gw.HEAD.allocate(rt.ixrt, rt.jxrt);

    for (auto *a : {&rt.stc, &rt.smc, &rt.sh2ox, &rt.sh2owgt})
        a->fill(init);
    for (auto *a :
         {&rt.smcmax1, &rt.smcref1, &rt.smcwlt1, &rt.infxsrt, &rt.soldrain, &rt.sfcheadrt,
          &rt.QBDRYRT, &rt.infxswgt, &rt.sfcheadsubrt, &rt.DHRT, &rt.hlink2d, &rt.QINFLOWBASE,
          &rt.OVROUGHRT, &rt.qstrmvolrt, &rt.RETDEPRT, &rt.lake_inflort, &rt.qlink})
        a->fill(init);
    gw.HEAD.fill(init);
    for (auto *a : {&rt.hlink, &rt.cvol, &rt.qlinkObs, &rt.maskObs, &rt.qlakeo, &rt.accLndRunOff,
                    &rt.accQLateral, &rt.accStrmvolrt, &rt.accBucket})
        a->fill(init);
    rt.z_gwsubbas.fill(init);
    rt.resht.fill(init);
    rt.his_out_counts = 0;
    return rt;
}

// ---- the state as functions of global positions ----

using LandFn = std::function<float(int, int)>;

void for_land(const std::function<void(int, int, int, int)> &fn) {
    const auto &rt = rt_domain(1);
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i)
            fn(i, j, mpp::local_startx + i - 1, mpp::local_starty + j - 1);
}
void for_rt(const std::function<void(int, int, int, int)> &fn) {
    const auto &rt = rt_domain(1);
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i)
            fn(i, j, mpp::local_startx_rt + i - 1, mpp::local_starty_rt + j - 1);
}

struct Field2 {
    const char *name;
    Array2<float> rt_domain_record::*member;
    bool routing;
    int id;
};
const std::vector<Field2> fields2 = {
    {"smcmax1", &rt_domain_record::smcmax1, false, 10},
    {"smcref1", &rt_domain_record::smcref1, false, 11},
    {"smcwlt1", &rt_domain_record::smcwlt1, false, 12},
    {"infxsrt", &rt_domain_record::infxsrt, false, 13},
    {"soldrain", &rt_domain_record::soldrain, false, 14},
    {"sfcheadrt", &rt_domain_record::sfcheadrt, false, 15},
    {"QBDRYRT", &rt_domain_record::QBDRYRT, true, 20},
    {"infxswgt", &rt_domain_record::infxswgt, true, 21},
    {"sfcheadsubrt", &rt_domain_record::sfcheadsubrt, true, 22},
    {"DHRT", &rt_domain_record::DHRT, true, 23},
    {"hlink2d", &rt_domain_record::hlink2d, true, 24},
    {"QINFLOWBASE", &rt_domain_record::QINFLOWBASE, true, 25},
    {"OVROUGHRT", &rt_domain_record::OVROUGHRT, true, 26},
    {"qstrmvolrt", &rt_domain_record::qstrmvolrt, true, 27},
    {"RETDEPRT", &rt_domain_record::RETDEPRT, true, 28},
    {"lake_inflort", &rt_domain_record::lake_inflort, true, 29},
};
struct Field3 {
    const char *name;
    Array3<float> rt_domain_record::*member;
    bool routing;
    int id;
};
const std::vector<Field3> fields3 = {{"stc", &rt_domain_record::stc, false, 1},
                                     {"smc", &rt_domain_record::smc, false, 2},
                                     {"sh2ox", &rt_domain_record::sh2ox, false, 3},
                                     {"sh2owgt", &rt_domain_record::sh2owgt, true, 4}};
struct Field1 {
    const char *name;
    Array1<float> rt_domain_record::*member;
    int id;
};
const std::vector<Field1> fields1 = {{"hlink", &rt_domain_record::hlink, 40},
                                     {"cvol", &rt_domain_record::cvol, 41},
                                     {"qlinkObs", &rt_domain_record::qlinkObs, 42},
                                     {"maskObs", &rt_domain_record::maskObs, 43},
                                     {"accLndRunOff", &rt_domain_record::accLndRunOff, 44},
                                     {"accQLateral", &rt_domain_record::accQLateral, 45},
                                     {"accStrmvolrt", &rt_domain_record::accStrmvolrt, 46},
                                     {"accBucket", &rt_domain_record::accBucket, 47}};

// Global link number of local link k (0: none).
int link_of(const rt_domain_record &rt, int k, const Switches &s) {
    if (s.chopt == 3)
        return k <= rt.nlinks ? rt.map_l2g(k) : 0;
    return k <= rt.nlinksl ? rt.LINKLS_S + k - 1 : 0;
}

// Fills the state: owned values everywhere; lakes only on their own process
// (the others hold -1, which the writer must not take).
void fill_state(const Switches &s, bool lakes_everywhere = false) {
    auto &rt = rt_domain(1);
    for (const auto &f : fields2) {
        auto &a = rt.*f.member;
        if (f.routing)
            for_rt([&](int i, int j, int gi, int gj) { a(i, j) = rt_val(f.id, gi, gj); });
        else
            for_land([&](int i, int j, int gi, int gj) { a(i, j) = val(f.id, gi, gj); });
    }
    for (const auto &f : fields3) {
        auto &a = rt.*f.member;
        if (!a.allocated())
            continue;
        for (int k = 1; k <= a.extent(3); ++k) {
            if (f.routing)
                for_rt([&](int i, int j, int gi, int gj) {
                    a(i, j, k) = rt_val(f.id * 100 + k, gi, gj);
                });
            else
                for_land([&](int i, int j, int gi, int gj) {
                    a(i, j, k) = rt_val(f.id * 100 + k, gi, gj);
                });
        }
    }
    auto &gw = module_gw_gw2d_data::gw2d(1);
    for_rt([&](int i, int j, int gi, int gj) { gw.HEAD(i, j) = val(60, gi, gj); });
    const int nr = rt.hlink.allocated() ? static_cast<int>(rt.hlink.size()) : 0;
    for (int k = 1; k <= nr; ++k) {
        const int g = link_of(rt, k, s);
        if (g <= 0 && s.chopt != 3)
            continue;
        for (const auto &f : fields1)
            if ((rt.*f.member).allocated())
                (rt.*f.member)(k) = val(f.id, g);
        rt.qlink(k, 1) = val(48, g);
        rt.qlink(k, 2) = val(49, g);
    }
    if (s.gwbase == 1) {
        if (s.udmp == 1)
            for (int k = 1; k <= rt.nlinksl; ++k)
                rt.z_gwsubbas(k) = val(50, link_of(rt, k, s));
        else
            for (int k = 1; k <= rt.numbasns; ++k)
                rt.z_gwsubbas(k) = val(50, rt.basnsInd(k));
    }
    for (int l = 1; l <= rt.nlakes; ++l) {
        const bool mine = lakes_everywhere || rt.lake_local(l) == l;
        rt.resht(l) = mine ? lake_level(l) : -1.0;
        rt.qlakeo(l) = mine ? val(51, l) : -1.0f;
    }
    rt.his_out_counts = 17;
}

::testing::AssertionResult same_bits(float a, float b) {
    if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " != " << b;
}

// Counts the values of the state that differ from what fill_state gave
// (fields the switches leave out are expected at init); names the first.
struct Expect {
    bool land_soil = true, sfcheadrt = true, infx = true, routing = true, sh2owgt = true;
    bool channel = true, acc = true, obs = true, bucket = true, head = true, lakes = true;
    bool retdep = true;
    bool nc_extras = true; // DHRT, hlink2d, QINFLOWBASE, OVROUGHRT
    // A grid-channel node outside the global numbering: the netCDF reader
    // sets it to 0, the binary one restores it.
    bool unmapped_kept = false;
};

int wrong_values(const Switches &s, const Expect &e, float init, std::string &first) {
    auto &rt = rt_domain(1);
    int wrong = 0;
    const auto check = [&](bool ok, const std::string &what) {
        if (!ok && wrong++ == 0)
            first = what;
    };
    const auto bits = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    for (const auto &f : fields2) {
        const std::string n = f.name;
        bool want = f.routing ? e.routing : true;
        if (n == "sfcheadrt")
            want = e.sfcheadrt;
        if (n == "infxsrt" || n == "soldrain")
            want = e.infx;
        if (n == "RETDEPRT")
            want = e.routing && e.retdep;
        if (n == "DHRT" || n == "hlink2d" || n == "QINFLOWBASE" || n == "OVROUGHRT")
            want = e.routing && e.nc_extras;
        if (n == "lake_inflort")
            want = e.channel;
        if (n == "qstrmvolrt" || n == "QBDRYRT" || n == "infxswgt" || n == "sfcheadsubrt")
            want = e.routing;
        auto &a = rt.*f.member;
        const float zero_or_init = (n == "sfcheadrt") ? 0.0f : init;
        const auto one = [&](int i, int j, int gi, int gj) {
            check(bits(a(i, j), want ? rt_val(f.id, gi, gj) : zero_or_init),
                  n + "(" + std::to_string(gi) + "," + std::to_string(gj) + ")");
        };
        if (f.routing)
            for_rt(one);
        else
            for_land(one);
    }
    for (const auto &f : fields3) {
        auto &a = rt.*f.member;
        if (!a.allocated())
            continue;
        const bool want = f.routing ? e.sh2owgt : e.land_soil;
        for (int k = 1; k <= a.extent(3); ++k) {
            const auto one = [&](int i, int j, int gi, int gj) {
                check(bits(a(i, j, k), want ? rt_val(f.id * 100 + k, gi, gj) : init),
                      std::string(f.name) + std::to_string(k));
            };
            if (f.routing)
                for_rt(one);
            else
                for_land(one);
        }
    }
    if (s.gwbase == 3) {
        auto &gw = module_gw_gw2d_data::gw2d(1);
        for_rt([&](int i, int j, int gi, int gj) {
            check(bits(gw.HEAD(i, j), e.head ? val(60, gi, gj) : init), "HEAD");
        });
    }
    const int nr = rt.hlink.allocated() ? static_cast<int>(rt.hlink.size()) : 0;
    for (int k = 1; k <= nr; ++k) {
        const int g = link_of(rt, k, s);
        if (g <= 0 && s.chopt != 3)
            continue; // elements beyond the own block of the reach list
        for (const auto &f : fields1) {
            if (!(rt.*f.member).allocated())
                continue;
            const std::string n = f.name;
            const bool is_acc = n.rfind("acc", 0) == 0;
            const bool is_obs = n == "qlinkObs" || n == "maskObs";
            bool want = e.channel;
            if (is_acc)
                want = want && e.acc;
            if (is_obs)
                want = want && e.obs;
            const float other = (g <= 0 && want && !e.unmapped_kept) ? 0.0f : init;
            check(
                bits((rt.*f.member)(k), want && (g > 0 || e.unmapped_kept) ? val(f.id, g) : other),
                n + "[" + std::to_string(g) + "]");
        }
        const float other = (g <= 0 && e.channel && !e.unmapped_kept) ? 0.0f : init;
        const bool restored = e.channel && (g > 0 || e.unmapped_kept);
        check(bits(rt.qlink(k, 1), restored ? val(48, g) : other), "qlink1");
        check(bits(rt.qlink(k, 2), restored ? val(49, g) : other), "qlink2");
    }
    if (s.gwbase == 1) {
        const int n = s.udmp == 1 ? rt.nlinksl : rt.numbasns;
        for (int k = 1; k <= n; ++k) {
            const int g = s.udmp == 1 ? link_of(rt, k, s) : rt.basnsInd(k);
            // 8-byte levels holding 4-byte values: the conversion is exact.
            check(bits(static_cast<float>(rt.z_gwsubbas(k)), e.bucket ? val(50, g) : init),
                  "z_gwsubbas");
        }
    }
    for (int l = 1; l <= rt.nlakes; ++l) {
        check(rt.resht(l) == (e.lakes ? lake_level(l) : static_cast<double>(init)), "resht");
        check(bits(rt.qlakeo(l), e.lakes ? val(51, l) : init), "qlakeo");
    }
    return wrong;
}

// Tells apart runs of this program at once (the process counts, and the plain
// and shuffled variants, run side by side in one directory): the process
// count and the I/O process's id. Every process first calls it at the same
// point.
std::string run_tag() {
    static const std::string tag = [] {
        int pid = static_cast<int>(::getpid());
        MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
        return "_np" + std::to_string(mpp::numprocs) + "_" + std::to_string(pid);
    }();
    return tag;
}

// A scratch directory shared by the processes of one run, named by the test
// and the run.
std::string scratch(const std::string &name) {
    mpp::mpp_land_init();
    const std::string d = "restart_scratch_" + name + run_tag();
    if (mpp::my_id == mpp::io_id) {
        fs::remove_all(d);
        fs::create_directories(d);
    }
    mpp::mpp_land_sync();
    return d;
}
void done(const std::string &d) {
    mpp::mpp_land_sync();
    if (mpp::my_id == mpp::io_id)
        fs::remove_all(d);
}

std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs f, which must stop the run; returns the stop's message.
std::string stop_message(const std::function<void()> &f) {
    tavren::ThrowOnStop guard;
    try {
        f();
    } catch (const tavren::FatalStop &e) {
        return e.what();
    }
    return "(no stop)";
}

struct Quiet {
    std::ostringstream log;
    Quiet() { tavren::set_message_stream(&log); }
    ~Quiet() { tavren::set_message_stream(nullptr); }
};

struct Layout {
    const char *name;
    Switches s;
};
const std::vector<Layout> layouts = {
    // grid channel with lakes, subsurface and overland routing, 2-D groundwater
    {"grid_channel", {1, 1, 3, 1, 3, 0, 4, 2, 0}},
    // reaches with per-reach accumulators and buckets per reach, one lake
    {"reaches_udmp", {1, 0, 1, 1, 1, 1, 4, 1, 7}},
    // reaches with bucket gathers, no lakes, 12 soil layers
    {"reaches_buckets", {0, 1, 1, 1, 2, 0, 12, 0, 5}},
    // land grid only: no routing-grid, channel or groundwater variables
    {"land_only", {0, 0, 0, 0, 3, 0, 4, 0, 0}},
};

} // namespace

class RestartNc : public ::testing::Test {
  protected:
    void SetUp() override { io::clear_state(); }
    void TearDown() override { io::clear_state(); }

    // Writes the restart of a domain of switches s to file, lets spoil change
    // it on the I/O process, and returns the message the reader stops with.
    static std::string spoiled_restart_stop(const Switches &s, const std::string &file,
                                            const std::function<void(tavren::NcFile &)> &spoil) {
        make_domain(s, 0.0f);
        fill_state(s);
        io::restart_out_nc(file, 1);
        if (mpp::my_id == mpp::io_id) {
            auto f = tavren::NcFile::open(file, tavren::NcMode::Write);
            spoil(f);
            f.close();
        }
        mpp::mpp_land_sync();
        make_domain(s, 0.0f);
        return stop_message([&] { io::restart_in_nc(file, 1); });
    }
};

// Write, read back into a fresh domain: every state field bit for bit.
TEST_F(RestartNc, RoundTripIsBitExactInEveryLayout) {
    const std::string d = scratch("nc_roundtrip");
    for (const auto &lay : layouts) {
        SCOPED_TRACE(lay.name);
        Quiet q;
        const std::string file = d + "/HYDRO_RST." + lay.name;
        make_domain(lay.s, -7.0f);
        fill_state(lay.s);
        io::restart_out_nc(file, 1);

        make_domain(lay.s, -3.0f);
        io::restart_in_nc(file, 1);
        Expect e;
        e.obs = lay.s.chopt == 3;
        e.acc = lay.s.chopt != 3 && lay.s.udmp == 1;
        e.channel = lay.s.chan == 1;
        e.lakes = lay.s.chan == 1 && lay.s.nlakes > 0;
        e.routing = lay.s.sub == 1 || lay.s.ovrt0 == 1 || lay.s.gwbase != 0;
        e.sh2owgt = e.routing && lay.s.sub == 1;
        e.infx = e.sfcheadrt = lay.s.ovrt0 == 1;
        std::string first;
        EXPECT_EQ(wrong_values(lay.s, e, -3.0f, first), 0) << "first: " << first;
        EXPECT_EQ(rt_domain(1).his_out_counts, 18);
        if (mpp::my_id == mpp::io_id) {
            EXPECT_EQ(module_namelist::nlst_rt(1).sincedate, "2020-01-01_12:00:00");
        }
        EXPECT_EQ(module_namelist::nlst_rt(1).DTCT, 5.0f);
    }
    done(d);
}

// The file holds the global fields, whatever the process count: compared on
// the I/O process with the functions the state was filled from.
TEST_F(RestartNc, FileHoldsTheGlobalFields) {
    const std::string d = scratch("nc_global");
    Quiet q;
    const Switches s = layouts[0].s;
    const std::string file = d + "/HYDRO_RST.global";
    make_domain(s, -7.0f);
    fill_state(s);
    io::restart_out_nc(file, 1);
    if (mpp::my_id == mpp::io_id) {
        auto f = tavren::NcFile::open(file);
        std::vector<float> g(8 * 6);
        f.get_var("sfcheadsubrt", g);
        int wrong = 0;
        for (int j = 1; j <= 6; ++j)
            for (int i = 1; i <= 8; ++i)
                wrong += !same_bits(g[(j - 1) * 8 + (i - 1)], val(22, i, j));
        EXPECT_EQ(wrong, 0);
        std::vector<float> land(4 * 3);
        f.get_var("stc3", land);
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 4; ++i)
                EXPECT_TRUE(same_bits(land[(j - 1) * 4 + (i - 1)], val(103, i, j)));
        std::vector<float> q1(7);
        f.get_var("qlink1", q1);
        for (int n = 1; n <= 7; ++n)
            EXPECT_TRUE(same_bits(q1[n - 1], val(48, n)));
        EXPECT_EQ(f.inq_var("resht").type, tavren::NcType::Double);
        std::vector<double> lev(2);
        f.get_var("resht", lev);
        EXPECT_EQ(lev[0], lake_level(1));
        EXPECT_EQ(lev[1], lake_level(2));
        EXPECT_EQ(f.get_att_text(tavren::nc_global, "Restart_Time").value(), "2020-01-02_06:00:00");
        EXPECT_EQ(f.get_att<int>(tavren::nc_global, "his_out_counts").value().at(0), 17);
    }
    done(d);
}

// ncdump -h of each layout against its golden header.
TEST_F(RestartNc, HeaderMatchesGolden) {
    const std::string d = scratch("nc_header");
    for (const auto &lay : layouts) {
        SCOPED_TRACE(lay.name);
        Quiet q;
        const std::string file = d + "/" + lay.name + ".nc";
        make_domain(lay.s, 0.0f);
        fill_state(lay.s);
        io::restart_out_nc(file, 1);
        if (mpp::my_id != mpp::io_id)
            continue;
        const std::string dump = d + "/" + lay.name + ".cdl";
        ASSERT_EQ(std::system(("ncdump -h " + file + " > " + dump).c_str()), 0);
        const auto body = [](const std::string &text) {
            const auto eol = text.find('\n'); // all but the file-name line
            return eol == std::string::npos ? text : text.substr(eol);
        };
        const std::string golden =
            bytes_of(std::string(RESTART_GOLDEN_DIR) + "/" + lay.name + ".cdl");
        ASSERT_FALSE(golden.empty()) << lay.name;
        EXPECT_EQ(body(bytes_of(dump)), body(golden));
    }
    done(d);
}

TEST_F(RestartNc, OpensWithXarray) {
    if (std::system("/usr/bin/python3 -c 'import xarray' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with xarray is not installed";
    const std::string d = scratch("nc_xarray");
    Quiet q;
    make_domain(layouts[0].s, 0.0f);
    fill_state(layouts[0].s);
    const std::string file = d + "/HYDRO_RST.x";
    io::restart_out_nc(file, 1);
    if (mpp::my_id == mpp::io_id) {
        const std::string cmd = "/usr/bin/python3 -c \"import xarray; d = xarray.open_dataset('" +
                                file +
                                "'); assert d['resht'].dtype == 'float64'; "
                                "assert d['HEAD'].shape == (6, 8)\"";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    done(d);
}

// The reader's switches, each against a file that holds every variable.
TEST_F(RestartNc, ReaderSwitches) {
    const std::string d = scratch("nc_switches");
    struct Case {
        const char *name;
        std::function<void(module_namelist::nlst_rt_record &)> set;
        Expect e;
        int nsoil_read = 4;
    };
    std::vector<Case> cases = {
        {"RST_TYP 0 keeps the soil layers", [](auto &nl) { nl.RST_TYP = 0; },
         [] {
             Expect e;
             e.acc = false;
             e.land_soil = false;
             return e;
         }()},
        {"OVRTSWCRT0 0 zeroes sfcheadrt, keeps infxsrt and soldrain",
         [](auto &nl) {
             nl.OVRTSWCRT0 = 0;
             nl.OVRTSWCRT = 0;
         },
         [] {
             Expect e;
             e.acc = false;
             e.sfcheadrt = false;
             e.infx = false;
             return e;
         }()},
        {"GW_RESTART 0 keeps the bucket levels", [](auto &nl) { nl.GW_RESTART = 0; },
         [] {
             Expect e;
             e.acc = false;
             e.bucket = false;
             return e;
         }()},
    };
    const Switches s{1, 1, 1, 1, 3, 0, 4, 2, 3};
    const std::string file = d + "/HYDRO_RST.sw";
    {
        Quiet q;
        make_domain(s, -7.0f);
        fill_state(s);
        io::restart_out_nc(file, 1);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Quiet q;
        make_domain(s, -3.0f);
        c.set(module_namelist::nlst_rt(1));
        io::restart_in_nc(file, 1);
        std::string first;
        EXPECT_EQ(wrong_values(s, c.e, -3.0f, first), 0) << "first: " << first;
    }

    // RSTRT_SWC 1: the accumulated channel and lake inflows restart from 0
    // (on processes with nodes, all here).
    {
        Quiet q;
        make_domain(s, -3.0f);
        module_namelist::nlst_rt(1).RSTRT_SWC = 1;
        io::restart_in_nc(file, 1);
        const auto &rt = rt_domain(1);
        for (const auto *a : {&rt.lake_inflort, &rt.qstrmvolrt})
            for (float v : *a)
                EXPECT_EQ(v, 0.0f);
        EXPECT_NE(q.log.str().find("1 Resetting RESTART Accumulation Variables to 0... 1"),
                  std::string::npos);
    }

    // Two passes over one file: the file's count plus 1 after each.
    {
        Quiet q;
        make_domain(s, -3.0f);
        io::restart_in_nc(file, 1);
        io::restart_in_nc(file, 1);
        EXPECT_EQ(rt_domain(1).his_out_counts, 18);
    }

    // A file of fewer soil layers: the others keep their values.
    {
        Quiet q;
        Switches s2 = s;
        s2.nsoil = 2;
        make_domain(s2, -7.0f);
        fill_state(s2);
        io::restart_out_nc(file + "2", 1);
        make_domain(s, -3.0f);
        io::restart_in_nc(file + "2", 1);
        const auto &rt = rt_domain(1);
        for_land([&](int i, int j, int gi, int gj) {
            EXPECT_TRUE(same_bits(rt.smc(i, j, 2), rt_val(202, gi, gj)));
            EXPECT_EQ(rt.smc(i, j, 3), -3.0f);
            EXPECT_EQ(rt.stc(i, j, 4), -3.0f);
        });
    }
    done(d);
}

// DTCT of the file bounded by DTRT_CH (10 s); Since_Date absent: start date.
TEST_F(RestartNc, ChannelStepAndSinceDate) {
    const std::string d = scratch("nc_dtct");
    const Switches s = layouts[3].s;
    const struct {
        float file_dtct;
        float want;
    } cases[] = {{5.0f, 5.0f}, {0.0f, 10.0f}, {-1.0f, 10.0f}, {30.0f, 10.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file_dtct);
        Quiet q;
        const std::string file = d + "/HYDRO_RST.dtct";
        make_domain(s, 0.0f);
        module_namelist::nlst_rt(1).DTCT = c.file_dtct;
        io::restart_out_nc(file, 1);
        make_domain(s, 0.0f);
        module_namelist::nlst_rt(1).DTCT = 99.0f;
        io::restart_in_nc(file, 1);
        EXPECT_EQ(module_namelist::nlst_rt(1).DTCT, c.want);
    }
    {
        Quiet q;
        const std::string file = d + "/HYDRO_RST.nosince";
        make_domain(s, 0.0f);
        io::restart_out_nc(file, 1);
        if (mpp::my_id == mpp::io_id) {
            int ncid = 0;
            ASSERT_EQ(nc_open(file.c_str(), NC_WRITE, &ncid), NC_NOERR);
            ASSERT_EQ(nc_redef(ncid), NC_NOERR);
            ASSERT_EQ(nc_del_att(ncid, NC_GLOBAL, "Since_Date"), NC_NOERR);
            ASSERT_EQ(nc_close(ncid), NC_NOERR);
        }
        make_domain(s, 0.0f);
        io::restart_in_nc(file, 1);
        if (mpp::my_id == mpp::io_id) {
            EXPECT_EQ(module_namelist::nlst_rt(1).sincedate, "2020-01-01_00:00:00");
        }
    }
    done(d);
}

// A restart of another domain never runs: every process stops, naming the
// dimension.
TEST_F(RestartNc, OtherDomainStops) {
    const std::string d = scratch("nc_mismatch");
    const std::string file = d + "/HYDRO_RST.other";
    const Switches s = layouts[0].s;
    struct Case {
        const char *dim;
        Switches read;
    };
    Switches wider = s, more_nodes = s, more_lakes = s;
    wider.gnx = 5;
    more_nodes.gnodes = 8;
    more_lakes.nlakes = 3;
    const Case cases[] = {{"dimension ix is 4, the domain has 5", wider},
                          {"dimension links is 7, the domain has 8", more_nodes},
                          {"dimension lakes is 2, the domain has 3", more_lakes}};
    {
        Quiet q;
        make_domain(s, 0.0f);
        fill_state(s);
        io::restart_out_nc(file, 1);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dim);
        Quiet q;
        make_domain(c.read, 0.0f);
        const std::string m = stop_message([&] { io::restart_in_nc(file, 1); });
        EXPECT_NE(m.find(c.dim), std::string::npos) << m;
        EXPECT_NE(m.find("another domain"), std::string::npos) << m;
    }
    // A run without channel routing reads the land and grid groups of a
    // channel restart; the network's dimensions do not concern it.
    {
        Quiet q;
        Switches no_channel = more_lakes;
        no_channel.chan = 0;
        make_domain(no_channel, -3.0f);
        EXPECT_EQ(stop_message([&] { io::restart_in_nc(file, 1); }), "(no stop)");
        EXPECT_EQ(rt_domain(1).sfcheadsubrt(1, 1),
                  val(22, mpp::local_startx_rt, mpp::local_starty_rt));
    }
    {
        Quiet q;
        make_domain(s, 0.0f);
        EXPECT_EQ(stop_message([&] { io::restart_in_nc(d + "/none", 1); }),
                  "In RESTART_IN_NC() - Problem opening file '" + d + "/none'");
    }
    done(d);
}

// A NaN or infinity in a restart file (from a run that went wrong before it
// wrote the file) stops the reader, naming the file, the variable and the
// element, instead of spreading through every flow of the restarted run.
TEST_F(RestartNc, NonFiniteValueStops) {
    const std::string d = scratch("nc_nonfinite");
    const Switches s = layouts[0].s;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *var;
        std::size_t at;
        double value;
        const char *where;
    } cases[] = {
        {"qlink1", 2, std::numeric_limits<double>::quiet_NaN(), "element 3 of links"},
        {"resht", 1, inf, "element 2 of lakes"},
        {"sfcheadsubrt", 5, -inf, "iyrt"},
        {"HEAD", 3, std::numeric_limits<double>::quiet_NaN(), "iyrt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.var);
        const std::string file = d + "/HYDRO_RST." + c.var;
        Quiet q;
        const std::string m = spoiled_restart_stop(s, file, [&c](tavren::NcFile &f) {
            // In the variable's own type: netCDF refuses to convert an
            // 8-byte infinity into a 4-byte variable.
            const auto info = f.inq_var(c.var);
            const auto spoil = [&](auto zero) {
                std::vector<decltype(zero)> v(info.size());
                f.get_var(c.var, v);
                v.at(c.at) = static_cast<decltype(zero)>(c.value);
                f.put_var(c.var, v);
            };
            if (info.type == tavren::NcType::Double)
                spoil(0.0);
            else
                spoil(0.0f);
        });
        EXPECT_NE(
            m.find("In RESTART_IN_NC() - restart file " + file + " holds a NaN or infinite value"),
            std::string::npos)
            << m;
        EXPECT_NE(m.find(std::string("\"") + c.var + "\""), std::string::npos) << m;
        EXPECT_NE(m.find(c.where), std::string::npos) << m;
    }
    done(d);
}

// A header that cannot be used (a date that is none, which would become the
// time units of every later output; an output count with no room for one
// more) and a grid stored in the other order (right count, read transposed)
// stop the reader naming the file.
TEST_F(RestartNc, UnusableHeaderOrLayoutStops) {
    const std::string d = scratch("nc_header");
    const Switches s = layouts[0].s;
    // A spoil that rewrites one global attribute of the restart file.
    auto global = [](const char *name, auto value) {
        return [name, value](tavren::NcFile &f) {
            f.redef();
            f.put_att(tavren::nc_global, name, value);
            f.enddef();
        };
    };
    const struct {
        const char *name;
        std::function<void(tavren::NcFile &)> spoil;
        const char *says;
    } cases[] = {
        {"since date", global("Since_Date", std::string_view("garbage-date-xx")),
         "its Since_Date 'garbage-date-xx    ' is not a date of the form YYYY-MM-DD_hh:mm:ss"},
        {"day past the month's end", global("Since_Date", std::string_view("2015-06-31_00:00:00")),
         "its Since_Date '2015-06-31_00:00:00' is not a date"},
        {"output count",
         global("his_out_counts", std::vector<int>{std::numeric_limits<int>::max()}),
         "leaves no count for the next output"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = d + "/HYDRO_RST.header";
        Quiet q;
        const std::string m = spoiled_restart_stop(s, file, c.spoil);
        EXPECT_NE(m.find("In RESTART_IN_NC() - restart file " + file + ": "), std::string::npos)
            << m;
        EXPECT_NE(m.find(c.says), std::string::npos) << m;
    }
    // A grid of the right size stored (ixrt, iyrt).
    {
        const std::string file = d + "/HYDRO_RST.transposed";
        Quiet q;
        make_domain(s, 0.0f);
        if (mpp::my_id == mpp::io_id) {
            auto f = tavren::NcFile::create(file);
            f.def_dim("ixrt", static_cast<std::size_t>(mpp::global_rt_nx));
            f.def_dim("iyrt", static_cast<std::size_t>(mpp::global_rt_ny));
            f.def_var("sfcheadsubrt", tavren::NcType::Float, {"ixrt", "iyrt"});
            f.enddef();
            f.put_var("sfcheadsubrt",
                      std::vector<float>(static_cast<std::size_t>(mpp::global_rt_nx) *
                                             static_cast<std::size_t>(mpp::global_rt_ny),
                                         1.0f));
            f.close();
        }
        mpp::mpp_land_sync();
        const std::string m = stop_message([&] { io::restart_in_nc(file, 1); });
        EXPECT_NE(m.find("cannot read variable sfcheadsubrt"), std::string::npos) << m;
        EXPECT_NE(m.find("it is stored as (ixrt, iyrt)"), std::string::npos) << m;
    }
    done(d);
}

// A run without subsurface routing (SUBRTSWCRT 0, overland routing on)
// defines the soil-moisture weights sh2owgt1..4 but never writes them: they
// hold the fill value. Read by a run with subsurface routing, such layers are
// no data and the weights keep their start values (they were taken as
// weights of 1e37, and the first step's excess over saturation blew the run
// up); the other fields are read as usual.
TEST_F(RestartNc, SoilWeightsOfNoDataKeepTheirStartValues) {
    const std::string d = scratch("nc_sh2owgt_fill");
    const std::string file = d + "/HYDRO_RST.no_subsurface";
    Quiet q;
    Switches written = layouts[0].s;
    written.sub = 0;
    make_domain(written, -7.0f);
    fill_state(written);
    io::restart_out_nc(file, 1);
    if (mpp::my_id == mpp::io_id) {
        auto f = tavren::NcFile::open(file);
        std::vector<float> g(8 * 6);
        f.get_var("sh2owgt2", g);
        EXPECT_EQ(g[0], NC_FILL_FLOAT) << "the writer filled the layer after all";
    }
    const Switches s = layouts[0].s;
    make_domain(s, -3.0f);
    rt_domain(1).sh2owgt.fill(1.0f);
    EXPECT_EQ(stop_message([&] { io::restart_in_nc(file, 1); }), "(no stop)");
    const auto &rt = rt_domain(1);
    int wrong = 0;
    for (const float w : rt.sh2owgt)
        wrong += w != 1.0f;
    EXPECT_EQ(wrong, 0) << "soil-moisture weights that are not their start value 1";
    for_rt([&](int i, int j, int gi, int gj) {
        EXPECT_TRUE(same_bits(rt.infxswgt(i, j), rt_val(21, gi, gj)));
        EXPECT_TRUE(same_bits(rt.sfcheadsubrt(i, j), val(22, gi, gj)));
    });
    done(d);
}

// Disaggregation weights that do not share each land cell's water (infxswgt)
// or soil moisture (sh2owgt) out whole would make or lose water in every
// step, with no word: the reader refuses them, naming the file, the variable
// and the land cell of the whole grid (the same text on every process
// count). The routing grid is 8 x 6 cells, 2 x 2 to a land cell; file index
// (j - 1) 8 + i - 1 is routing cell (i, j). Weights as the model makes them
// pass: a block of the floor 0.00001 alone (a land cell without soil water),
// shares of opposite sign that sum to 1, sums off by rounding.
TEST_F(RestartNc, WeightsThatMakeOrLoseWaterStop) {
    const std::string d = scratch("nc_weights");
    const Switches s = layouts[0].s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *name, *var;
        std::vector<std::size_t> at;
        std::vector<float> values;
        std::string says; // after "restart file <file>: "; empty: read without a stop
    } cases[] = {
        {"share of 5",
         "infxswgt",
         {20},
         {5.0f},
         "infxswgt of land cell (3, 2) (column from the west, row from the south) sums to "},
        {"shares of 0",
         "infxswgt",
         {20, 21, 28, 29},
         {0.0f, 0.0f, 0.0f, 0.0f},
         "infxswgt of land cell (3, 2) (column from the west, row from the south) sums to 0 "
         "over its 2 x 2 routing cells (5, 3) to (6, 4): the weights share the land cell's "
         "water among its routing cells, so they must sum to 1 (water would be made or lost)"},
        {"share not a number",
         "infxswgt",
         {47},
         {nan},
         "infxswgt is nan at routing cell (8, 6), of land cell (4, 3) (column from the west, row "
         "from the south): the weights share the land cell's water among its routing cells"},
        {"soil weight of 5", "sh2owgt2", {33}, {5.0f}, "sh2owgt2 of land cell (1, 3) "},
        {"negative soil weight",
         "sh2owgt1",
         {6, 7, 14, 15},
         {-0.5f, 1.5f, 1.5f, 1.5f},
         "sh2owgt1 is -0.5 at routing cell (7, 1), of land cell (4, 1) (column from the west, "
         "row from the south): the soil-moisture weights scale the land cell's soil moisture "
         "onto its routing cells and cannot be negative"},
        {"fill value in part of a layer",
         "sh2owgt3",
         {20},
         {NC_FILL_FLOAT},
         "sh2owgt3 holds the fill value 9.96921e+36 (no data) at routing cell (5, 3), of land "
         "cell (3, 2) (column from the west, row from the south), on 1 of its 48 cells"},
        {"a dry land cell's floor", "sh2owgt4", {0, 1, 8, 9}, {1e-5f, 1e-5f, 1e-5f, 1e-5f}, ""},
        {"shares of opposite sign", "infxswgt", {0, 1, 8, 9}, {3.0f, -2.0f, 0.5f, -0.5f}, ""},
        {"rounding", "sh2owgt1", {0, 1, 8, 9}, {1.0000002f, 0.9999999f, 1.0f, 1.0f}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Quiet q;
        const std::string file = d + "/HYDRO_RST.weights";
        const std::string m = spoiled_restart_stop(s, file, [&c](tavren::NcFile &f) {
            std::vector<float> v(f.inq_var(c.var).size());
            f.get_var(c.var, v);
            for (std::size_t k = 0; k < c.at.size(); ++k)
                v.at(c.at[k]) = c.values[k];
            f.put_var(c.var, v);
        });
        if (c.says.empty()) {
            EXPECT_EQ(m, "(no stop)");
            continue;
        }
        const std::string want = "In RESTART_IN_NC() - restart file " + file + ": " + c.says;
        EXPECT_EQ(m.substr(0, want.size()), want) << m;
    }
    done(d);
}

// Lake levels of a file that stores them in 4 bytes are converted on reading.
TEST_F(RestartNc, FourByteLakeLevelsAreConverted) {
    const std::string d = scratch("nc_float_levels");
    const std::string file = d + "/HYDRO_RST.float";
    Quiet q;
    const Switches s{0, 0, 0, 1, 3, 0, 4, 2, 0};
    make_domain(s, 0.0f);
    if (mpp::my_id == mpp::io_id) {
        auto f = tavren::NcFile::create(file);
        f.def_dim("lakes", 2);
        f.def_var("resht", tavren::NcType::Float, {"lakes"});
        f.enddef();
        f.put_var("resht", std::vector<float>{301.25f, 299.1f});
        f.close();
    }
    io::restart_in_nc(file, 1);
    EXPECT_EQ(rt_domain(1).resht(1), 301.25);
    EXPECT_EQ(rt_domain(1).resht(2), static_cast<double>(299.1f));
    done(d);
}

// A failed write stops every process and leaves the previous restart intact.
TEST_F(RestartNc, FailedWriteKeepsThePreviousFile) {
    const std::string d = scratch("nc_fault");
    const std::string file = d + "/HYDRO_RST.keep";
    const Switches s = layouts[0].s;
    Quiet q;
    make_domain(s, 0.0f);
    fill_state(s);
    io::restart_out_nc(file, 1);
    const std::string before = mpp::my_id == mpp::io_id ? bytes_of(file) : "";
    rt_domain(1).sfcheadsubrt.fill(1.0f);
    io::restart_fault_after = 20;
    const std::string m = stop_message([&] { io::restart_out_nc(file, 1); });
    EXPECT_NE(m.find("In RESTART_OUT_nc() - cannot write variable"), std::string::npos) << m;
    EXPECT_NE(m.find(file), std::string::npos) << m;
    if (mpp::my_id == mpp::io_id) {
        EXPECT_EQ(bytes_of(file), before);
        int entries = 0;
        for ([[maybe_unused]] const auto &x : fs::directory_iterator(d))
            ++entries;
        EXPECT_EQ(entries, 1) << "a temporary was left behind";
    }
    done(d);
}

// 8-byte fields cross the routing-grid gather and scatter bit for bit.
TEST_F(RestartNc, EightByteRoutingFieldsTravelExactly) {
    Quiet q;
    make_domain(layouts[0].s, 0.0f);
    const auto &rt = rt_domain(1);
    // Cell (2, 3) holds a head whose low 32 bits read as a 4-byte signalling
    // NaN, which must not be changed on the way. Compared bit for bit.
    const auto v = [](int gi, int gj) {
        if (gi == 2 && gj == 3)
            return std::bit_cast<double>(std::uint64_t{0x407360007F800001});
        return 310.0 + gi * 1.0e-7 + gj / 3.0;
    };
    Array2<double> l(rt.ixrt, rt.jxrt);
    for_rt([&](int i, int j, int gi, int gj) { l(i, j) = v(gi, gj); });
    std::vector<double> g(mpp::my_id == mpp::io_id ? 8 * 6 : 0);
    io::restart_gather_rt(std::span<const double>(l.span()), std::span<double>(g));
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    if (mpp::my_id == mpp::io_id) {
        for (int j = 1; j <= 6; ++j)
            for (int i = 1; i <= 8; ++i)
                EXPECT_EQ(bits(g[(j - 1) * 8 + i - 1]), bits(v(i, j))) << i << "," << j;
    }
    Array2<double> back(rt.ixrt, rt.jxrt);
    io::restart_scatter_rt(std::span<const double>(g), back.span());
    for_rt([&](int i, int j, int gi, int gj) { EXPECT_EQ(bits(back(i, j)), bits(v(gi, gj))); });
}

// ---- per-process binary restart ----

namespace {

// The byte counts of the records of a file, in order; -1 ends a damaged file.
std::vector<long> record_lengths(const std::string &path) {
    std::vector<long> out;
    const std::string b = bytes_of(path);
    std::size_t p = 0;
    while (p + 4 <= b.size()) {
        std::int32_t head = 0, tail = 0;
        std::memcpy(&head, b.data() + p, 4);
        if (head < 0 || p + 8 + static_cast<std::size_t>(head) > b.size())
            return out.push_back(-1), out;
        std::memcpy(&tail, b.data() + p + 4 + head, 4);
        if (tail != head)
            return out.push_back(-1), out;
        out.push_back(head);
        p += 8 + static_cast<std::size_t>(head);
    }
    return out;
}

// The records a file must hold under the switches of s, as byte counts.
std::vector<long> expected_lengths(const Switches &s) {
    const auto &rt = rt_domain(1);
    const long land = 4L * rt.ix * rt.jx, grid = 4L * rt.ixrt * rt.jxrt;
    std::vector<long> v{4, 19};
    for (const auto *a : {&rt.stc, &rt.smc, &rt.sh2ox})
        v.push_back(4L * static_cast<long>(a->size()));
    v.insert(v.end(), 6, land);
    if (!(s.sub == 1 || s.ovrt0 == 1 || s.gwbase != 0))
        return v;
    if (s.chan == 1) {
        const long nr = 4L * static_cast<long>(rt.hlink.size());
        v.insert(v.end(), {nr, nr, nr, nr, 8L * static_cast<long>(rt.resht.size()),
                           4L * static_cast<long>(rt.qlakeo.size()), grid});
    }
    if (s.gwbase == 1)
        v.push_back(8L * rt.numbasns);
    if (s.sub == 1 || s.ovrt0 == 1) {
        v.insert(v.end(), {grid, grid, grid});
        if (s.sub == 1)
            v.push_back(4L * static_cast<long>(rt.sh2owgt.size()));
        v.insert(v.end(), {grid, grid});
    }
    return v;
}

std::string restart_dir() {
    if (mpp::my_id == mpp::io_id)
        fs::create_directories("restart");
    mpp::mpp_land_sync();
    return "restart";
}

// The name the output schedule passes to the writer, and the one the reader
// gets from RESTART_FILE.
std::string bi_name(const std::string &tag) {
    return "HYDRO_RST." + tag + run_tag();
}
std::string own_file(const std::string &tag, int rank) {
    return "restart/" + bi_name(tag) + "." + std::to_string(rank);
}

// This process's restart of a tag in either form, and the read of it.
void write_restart(bool binary, const std::string &tag) {
    if (binary)
        io::restart_out_bi(bi_name(tag) + "." + std::to_string(mpp::my_id), 1);
    else
        io::restart_out_nc(bi_name(tag), 1);
}
void read_restart(bool binary, const std::string &tag) {
    if (binary)
        io::restart_in_bi("restart/" + bi_name(tag), 1);
    else
        io::restart_in_nc(bi_name(tag), 1);
}
void remove_files(const std::string &tag) {
    mpp::mpp_land_sync();
    fs::remove(own_file(tag, mpp::my_id));
}

} // namespace

class RestartBi : public ::testing::Test {
  protected:
    // Each process count works in a directory of its own, which holds its
    // "restart" directory and goes at the end.
    void SetUp() override {
        io::clear_state();
        dir_ = scratch("binary");
        home_ = fs::current_path();
        fs::current_path(dir_);
        restart_dir();
    }
    void TearDown() override {
        io::clear_state();
        fs::current_path(home_);
        done(dir_);
    }
    std::string dir_;
    fs::path home_;
};

// Each process's file holds the records of the switches; read back, every
// restored array is bit-identical, the others keep their values.
TEST_F(RestartBi, RoundTripIsBitExact) {
    const struct {
        const char *tag;
        Switches s;
    } cases[] = {
        {"bi_full", {1, 1, 1, 1, 3, 0, 4, 2, 5}},
        {"bi_land_only", {0, 0, 0, 1, 3, 0, 4, 2, 0}},
        {"bi_gw2_channel", {0, 0, 2, 1, 3, 0, 4, 1, 0}},
        {"bi_chan2_sub", {1, 0, 0, 2, 1, 0, 12, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        Quiet q;
        make_domain(c.s, -7.0f);
        fill_state(c.s, true);
        io::restart_out_bi(bi_name(c.tag) + "." + std::to_string(mpp::my_id), 1);
        EXPECT_EQ(record_lengths(own_file(c.tag, mpp::my_id)), expected_lengths(c.s));

        make_domain(c.s, -3.0f);
        module_namelist::nlst_rt(1).sincedate = "1999-01-01_00:00:00";
        io::restart_in_bi("restart/" + bi_name(c.tag), 1);
        const bool rt_on = c.s.sub == 1 || c.s.ovrt0 == 1 || c.s.gwbase != 0;
        Expect e;
        e.obs = e.acc = e.head = e.nc_extras = e.retdep = false;
        e.unmapped_kept = true;
        e.routing = c.s.sub == 1 || c.s.ovrt0 == 1;
        e.sh2owgt = c.s.sub == 1;
        e.sfcheadrt = e.routing;
        e.channel = e.lakes = rt_on && c.s.chan == 1;
        e.bucket = rt_on && c.s.gwbase == 1;
        std::string first;
        EXPECT_EQ(wrong_values(c.s, e, -3.0f, first), 0) << "first: " << first;
        // The file's count plus one, as the netCDF reader gives it.
        EXPECT_EQ(rt_domain(1).his_out_counts, 18);
        EXPECT_EQ(module_namelist::nlst_rt(1).sincedate, "2020-01-01_12:00:00");
        remove_files(c.tag);
    }
}

// The byte offset of record k (from 1) of a file of record lengths n.
std::streamoff record_offset(const std::vector<long> &n, int k) {
    std::streamoff p = 0;
    for (int i = 0; i + 1 < k; ++i)
        p += 8 + n[static_cast<std::size_t>(i)];
    return p;
}

// Writes value over the first value of record k of file f.
template <class T> void poke_first(const std::string &f, int k, T value) {
    const auto n = record_lengths(f);
    std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(record_offset(n, k) + 4);
    io.write(reinterpret_cast<const char *>(&value), sizeof value);
}

// The values of this run's soil-temperature array on process root.
std::string stc_values_of(int root) {
    int n = static_cast<int>(rt_domain(1).stc.size());
    mpp::mpp_land_bcast_int1_root(n, root);
    return std::to_string(n);
}

// A missing or truncated file of one process stops every process.
TEST_F(RestartBi, MissingOrTruncatedFileStops) {
    const Switches s{1, 1, 1, 1, 3, 0, 4, 2, 5};
    const int last = mpp::numprocs - 1;
    const std::string other = " is longer than this run's array of @ values: the file is of "
                              "another domain, process layout or set of switches";
    // The stop names the damaged file; after it, what the damaged process
    // (suffix) and the others (others) can say; with prefix_only, how the
    // message goes on. '@' stands for the values of the damaged process's
    // soil-temperature array.
    const struct {
        const char *tag;
        std::function<void(const std::string &)> damage;
        std::string message, suffix = "", others = "";
        bool prefix_only = false;
    } cases[] = {
        {"bi_missing", [](const std::string &f) { fs::remove(f); },
         "In RESTART_in_bi()- Could not find restart file "},
        // (the last record, RETDEPRT, is never read: cut into an earlier one,
        // which depends on the process count)
        {"bi_truncated", [](const std::string &f) { fs::resize_file(f, fs::file_size(f) / 2); },
         "In RESTART_in_bi() - failed to read the hydro restart file ", ": ", ": ", true},
        {"bi_short_record",
         // the file ends after the soil temperatures
         [](const std::string &f) {
             const auto n = record_lengths(f);
             fs::resize_file(f, static_cast<std::uintmax_t>(record_offset(n, 4)));
         },
         "In RESTART_in_bi() - failed to read the hydro restart file ",
         ": the file ends before record 4 (smc)", ": the file ends before record 4 (smc)"},
        // the soil temperatures with one value more than the array, as a
        // larger domain would have written them: not read as far as the
        // array reaches
        {"bi_longer_record",
         [](const std::string &f) {
             const auto n = record_lengths(f);
             std::string b = bytes_of(f);
             const auto at = static_cast<std::size_t>(record_offset(n, 3));
             const std::int32_t len = static_cast<std::int32_t>(n[2] + 4);
             const float extra = 1.0f;
             std::string rec(reinterpret_cast<const char *>(&len), 4);
             rec += b.substr(at + 4, static_cast<std::size_t>(n[2]));
             rec.append(reinterpret_cast<const char *>(&extra), 4);
             rec.append(reinterpret_cast<const char *>(&len), 4);
             b.replace(at, static_cast<std::size_t>(8 + n[2]), rec);
             std::ofstream(f, std::ios::binary | std::ios::trunc) << b;
         },
         "In RESTART_in_bi() - failed to read the hydro restart file ", ": record 3 (stc)" + other,
         ": record 3 (stc)" + other},
        // a NaN in the first value of the soil temperatures (the third
        // record), as a run that went wrong would have written it
        {"bi_nan",
         [](const std::string &f) { poke_first(f, 3, std::numeric_limits<float>::quiet_NaN()); },
         "In RESTART_in_bi() - NaN or infinite value in the hydro restart file ",
         ": record 3 (stc)", ": record 3 (stc)"},
        // an infinite lake level, an 8-byte record after the channel state
        {"bi_inf_resht",
         [](const std::string &f) { poke_first(f, 16, std::numeric_limits<double>::infinity()); },
         "In RESTART_in_bi() - NaN or infinite value in the hydro restart file ",
         ": record 16 (resht)", ": record 16 (resht)"},
        // the date since which the accumulations run (record 2), the time
        // units of every later output
        {"bi_bad_date",
         [](const std::string &f) {
             const auto n = record_lengths(f);
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             io.seekp(static_cast<std::streamoff>(8 + n[0] + 4));
             io.write("garbage-date-xx-:00", 19);
         },
         "In RESTART_in_bi() - the hydro restart file ",
         ": its Since_Date 'garbage-date-xx-:00' is not a date of the form YYYY-MM-DD_hh:mm:ss",
         ": its date or output count cannot be used"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        Quiet q;
        make_domain(s, 0.0f);
        fill_state(s, true);
        io::restart_out_bi(bi_name(c.tag) + "." + std::to_string(mpp::my_id), 1);
        mpp::mpp_land_sync();
        if (mpp::my_id == last)
            c.damage(own_file(c.tag, last));
        mpp::mpp_land_sync();
        make_domain(s, 0.0f);
        const std::string got =
            stop_message([&] { io::restart_in_bi("restart/" + bi_name(c.tag), 1); });
        std::string want =
            c.message + own_file(c.tag, last) + (mpp::my_id == last ? c.suffix : c.others);
        if (const auto at = want.find('@'); at != std::string::npos)
            want.replace(at, 1, stc_values_of(last));
        if (c.prefix_only) {
            EXPECT_EQ(got.substr(0, want.size()), want);
            // every process gives the damaged process's reason
            std::string io_text = got;
            int len = static_cast<int>(io_text.size());
            mpp::mpp_land_bcast_int1(len);
            mpp::mpp_land_bcast_char(len, io_text);
            EXPECT_EQ(got, io_text.substr(0, static_cast<std::size_t>(len)));
        } else {
            EXPECT_EQ(got, want);
        }
        remove_files(c.tag);
    }
}

// Writes value over the last value of record k of file f.
template <class T> void poke_last(const std::string &f, int k, T value) {
    const auto n = record_lengths(f);
    std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(record_offset(n, k) + 4 + n[static_cast<std::size_t>(k - 1)] -
             static_cast<std::streamoff>(sizeof value));
    io.write(reinterpret_cast<const char *>(&value), sizeof value);
}

// The binary reader refuses the same weights as the netCDF one, naming the
// file of the process that holds the land cell: the last value of a
// routing-grid record of the last process is its cell (8, 6) of the whole
// grid, in land cell (4, 3). A NaN among the weights is named by its land
// cell too.
TEST_F(RestartBi, WeightsThatMakeOrLoseWaterStop) {
    const Switches s{1, 1, 1, 1, 3, 0, 4, 2, 5};
    const int last = mpp::numprocs - 1;
    const struct {
        const char *tag;
        int record; // 21 infxswgt, 23 sh2owgt
        float value;
        const char *says;
    } cases[] = {
        {"bi_share_5", 21, 5.0f,
         "infxswgt of land cell (4, 3) (column from the west, row from the south) sums to "},
        {"bi_share_nan", 21, std::numeric_limits<float>::quiet_NaN(),
         "infxswgt is nan at routing cell (8, 6), of land cell (4, 3)"},
        {"bi_soil_weight_5", 23, 5.0f,
         "sh2owgt (soil layer 4) of land cell (4, 3) (column from the west, row from the south) "
         "averages "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        Quiet q;
        make_domain(s, 0.0f);
        fill_state(s, true);
        io::restart_out_bi(bi_name(c.tag) + "." + std::to_string(mpp::my_id), 1);
        mpp::mpp_land_sync();
        if (mpp::my_id == last)
            poke_last(own_file(c.tag, last), c.record, c.value);
        mpp::mpp_land_sync();
        make_domain(s, 0.0f);
        const std::string got =
            stop_message([&] { io::restart_in_bi("restart/" + bi_name(c.tag), 1); });
        const std::string want =
            "In RESTART_in_bi() - the hydro restart file " + own_file(c.tag, last) + ": " + c.says;
        EXPECT_EQ(got.substr(0, want.size()), want) << got;
        remove_files(c.tag);
    }
}

// A write that fails on one process stops every process, and every process's
// previous file stays as it was; no temporary is left.
TEST_F(RestartBi, FailedWriteKeepsThePreviousFiles) {
    const Switches s{1, 1, 1, 1, 3, 0, 4, 2, 5};
    const std::string tag = "bi_fault";
    Quiet q;
    make_domain(s, 0.0f);
    fill_state(s, true);
    const std::string name = bi_name(tag) + "." + std::to_string(mpp::my_id);
    io::restart_out_bi(name, 1);
    const std::string before = bytes_of(own_file(tag, mpp::my_id));
    ASSERT_FALSE(before.empty());
    rt_domain(1).sfcheadrt.fill(1.0f);
    io::restart_fault_after = 8;
    io::restart_fault_rank = mpp::numprocs - 1;
    EXPECT_EQ(stop_message([&] { io::restart_out_bi(name, 1); }),
              "FATAL ERROR: failed to output the hydro restart file.");
    EXPECT_EQ(bytes_of(own_file(tag, mpp::my_id)), before);
    mpp::mpp_land_sync();
    int left = 0;
    for (const auto &x : fs::directory_iterator("restart"))
        left += x.path().filename().string().find(bi_name(tag)) != std::string::npos &&
                x.path().filename().string().find(".part") != std::string::npos;
    EXPECT_EQ(left, 0);
    remove_files(tag);
}

namespace {

// The bank model's node state of domain 1, as the routing set-up leaves it
// (bankFree = bankVol, no overflow) with OVERBANK ob, or with distinct
// values per global node when filled.
void make_bank(int ob, bool filled) {
    auto &rt = rt_domain(1);
    module_namelist::nlst_rt(1).OVERBANK = ob;
    if (ob == 0)
        return;
    const int n = std::max(rt.nlinks, 1);
    rt.bankVol.allocate(n);
    rt.bankFree.allocate(n);
    rt.bankOverflow.allocate(n);
    for (int k = 1; k <= n; ++k) {
        const int g = k <= rt.nlinks ? rt.map_l2g(k) : 0;
        rt.bankVol(k) = val(70, g);
        rt.bankFree(k) = filled ? val(71, g) : rt.bankVol(k);
        rt.bankOverflow(k) = filled ? val(72, g) : 0.0f;
    }
    rt.bankOverflowSteps = filled ? 3 : 0;
}

} // namespace

// With OVERBANK 2 the free bank capacity, the overflow on its way back to
// the land and its count of channel sub-steps travel through both restart
// forms; a file written without the bank model reads with no error and
// leaves the set-up values.
TEST_F(RestartBi, BankStateTravelsAndOlderFilesKeepTheSetUp) {
    const Switches s{};
    for (const bool binary : {false, true})
        for (const int written_with : {2, 0}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "netCDF") + ", written with OVERBANK " +
                         std::to_string(written_with));
            Quiet q;
            const std::string tag = "bank" + std::to_string(written_with);
            make_domain(s, -7.0f);
            fill_state(s, true);
            make_bank(written_with, true);
            write_restart(binary, tag);

            make_domain(s, -3.0f);
            make_bank(2, false);
            read_restart(binary, tag);
            const auto &rt = rt_domain(1);
            const bool kept = written_with == 2;
            for (int k = 1; k <= rt.nlinks; ++k) {
                const int g = rt.map_l2g(k);
                if (g <= 0)
                    continue;
                EXPECT_TRUE(same_bits(rt.bankFree(k), kept ? val(71, g) : val(70, g))) << k;
                EXPECT_TRUE(same_bits(rt.bankOverflow(k), kept ? val(72, g) : 0.0f)) << k;
            }
            EXPECT_EQ(rt.bankOverflowSteps, kept ? 3 : 0);
            if (binary)
                remove_files(tag);
        }
}

// A binary restart of a domain of another size is refused at its first
// record of another length, in both directions: a larger domain's longer
// records were read as far as this run's arrays reach and the run went on
// with the wrong cells.
TEST_F(RestartBi, RestartOfAnotherDomainStops) {
    Switches small{1, 1, 1, 1, 3, 0, 4, 2, 5};
    Switches large = small;
    large.gnx = 9;
    const int last = mpp::numprocs - 1;
    const struct {
        const char *tag;
        const Switches &written, &read;
        const char *how;
    } cases[] = {
        {"bi_larger_domain", large, small, "longer"},
        {"bi_smaller_domain", small, large, "shorter"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        Quiet q;
        make_domain(c.written, 0.0f);
        fill_state(c.written, true);
        io::restart_out_bi(bi_name(c.tag) + "." + std::to_string(mpp::my_id), 1);
        make_domain(c.read, -3.0f);
        const std::string got =
            stop_message([&] { io::restart_in_bi("restart/" + bi_name(c.tag), 1); });
        EXPECT_EQ(got, "In RESTART_in_bi() - failed to read the hydro restart file " +
                           own_file(c.tag, last) + ": record 3 (stc) is " + c.how +
                           " than this run's array of " + stc_values_of(last) +
                           " values: the file is of another domain, process layout or set of "
                           "switches");
        // Nothing of the file was taken past the records read whole.
        EXPECT_EQ(rt_domain(1).stc.span()[0], -3.0f);
        remove_files(c.tag);
    }
}

// The water-management lakes' outflow excess still to return travels through
// both restart forms bit for bit (with the bank state before it in the
// binary file); a file written without water management leaves the run as it
// was: nothing before the lake set-up, or the excess it holds.
TEST_F(RestartBi, LakeExcessTravelsAndOlderFilesKeepTheSetUp) {
    const Switches s{};
    const auto excess = [](int l) { return 36.7 * l + 1.0e-9; };
    for (const bool binary : {false, true})
        for (const bool written_with : {true, false})
            for (const bool held_before : {false, true}) {
                SCOPED_TRACE(std::string(binary ? "binary" : "netCDF") +
                             (written_with ? ", with" : ", without") + " the excess, " +
                             (held_before ? "read after the lake set-up" : "read before it"));
                Quiet q;
                const std::string tag = std::string("excess") + (written_with ? "1" : "0");
                make_domain(s, -7.0f);
                fill_state(s, true);
                make_bank(2, true);
                io::dlakei_vol.deallocate();
                if (written_with) {
                    io::dlakei_vol.allocate(s.nlakes);
                    for (int l = 1; l <= s.nlakes; ++l)
                        io::dlakei_vol(l) = excess(l);
                }
                write_restart(binary, tag);

                make_domain(s, -3.0f);
                make_bank(2, false);
                io::dlakei_vol.deallocate();
                if (held_before) {
                    io::dlakei_vol.allocate(s.nlakes);
                    io::dlakei_vol.fill(5.0);
                }
                read_restart(binary, tag);
                const auto &rt = rt_domain(1);
                ASSERT_EQ(io::dlakei_vol.allocated(), written_with || held_before);
                for (int l = 1; l <= s.nlakes && io::dlakei_vol.allocated(); ++l)
                    EXPECT_EQ(io::dlakei_vol(l), written_with ? excess(l) : 5.0) << l;
                for (int k = 1; k <= rt.nlinks; ++k) {
                    if (rt.map_l2g(k) > 0) {
                        EXPECT_TRUE(same_bits(rt.bankFree(k), val(71, rt.map_l2g(k)))) << k;
                    }
                }
                EXPECT_EQ(rt.bankOverflowSteps, 3);
                if (binary)
                    remove_files(tag);
            }
}
