// Channel and lake kernels: known values, degenerate coefficients, the
// validation stops, and mass balance of every scheme over whole runs.
//
// References are computed in double precision from the hydraulics (Manning's
// equation on the trapezoid, the weir and orifice laws), never from the
// kernels' own intermediate values.
#include "model/routing/module_channel_routing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"

using namespace module_channel_routing;

namespace {

const std::string stop_line = " The job is stopped due to the fatal error. ";

// A message line: the record after its leading blank.
std::string line_of(const std::string &record) {
    std::string line = " ";
    line += record;
    return line;
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Runs a call expected to stop the run; returns the messages written.
std::string stop_messages(const std::function<void()> &call) {
    tavren::testing::CapturedMessages cap;
    tavren::testing::expect_stop(call);
    return cap.text();
}

// Trapezoid of bottom width bw and side factor z, in double precision.
double area(double h, double bw, double z) {
    return (bw + z * h) * h;
}
double radius(double h, double bw, double z) {
    return area(h, bw, z) / (bw + 2.0 * h * std::sqrt(1.0 + z * z));
}
double manning_q(double h, double bw, double z, double so, double n) {
    return area(h, bw, z) * std::pow(radius(h, bw, z), 2.0 / 3.0) * std::sqrt(so) / n;
}
double manning_v(double h, double bw, double z, double so, double n) {
    return std::pow(radius(h, bw, z), 2.0 / 3.0) * std::sqrt(so) / n;
}

// Root of a monotonic function on [lo, hi] by bisection.
double bisect(const std::function<double(double)> &f, double lo, double hi) {
    const double flo = f(lo);
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        if ((f(mid) > 0.0) == (flo > 0.0))
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

double normal_depth(double q, double bw, double z, double so, double n) {
    return bisect([&](double h) { return manning_q(h, bw, z, so, n) - q; }, 1e-9, 1000.0);
}

// Triangular hydrograph: base flow, linear rise to the peak and fall back.
double triangle(int step, double base, double peak, int start, int rise, int fall) {
    if (step <= start || step >= start + rise + fall)
        return base;
    if (step <= start + rise)
        return base + (peak - base) * (step - start) / rise;
    return peak - (peak - base) * (step - start - rise) / fall;
}

// ---------------------------------------------------------------- musking

TEST(Musking, CoefficientsOfTextbookReach) {
    // K = 2.3 h, X = 0.15, dt = 1 h: C0 = 0.0631, C1 = 0.3442, C2 = 0.5927.
    // A unit flow in one argument and zero in the others gives that coefficient.
    EXPECT_NEAR(musking(1, 0.0f, 1.0f, 0.0f, 3600.0f, 2.3f, 0.15f), 0.0631f, 5e-5f);
    EXPECT_NEAR(musking(1, 1.0f, 0.0f, 0.0f, 3600.0f, 2.3f, 0.15f), 0.3442f, 5e-5f);
    EXPECT_NEAR(musking(1, 0.0f, 0.0f, 1.0f, 3600.0f, 2.3f, 0.15f), 0.5927f, 5e-5f);
}

TEST(Musking, SteadyFlowPassesExactly) {
    // Inflow = outflow = q at both ends: the reach passes q bit for bit, for
    // the example's reaches (0.07 to 2 h, MusX 0, 15 s sub-steps) and others.
    // Formed as C0 quc + C1 qup + C2 qdp, the rounding of C2 near 1 passed
    // some of them on a few 1e-7 high or low every sub-step.
    int inexact = 0;
    for (const float k : {0.07f, 0.1f, 0.3f, 0.58432f, 0.67f, 1.3f, 2.0f})
        for (const float x : {0.0f, 0.2f})
            for (const float dt : {15.0f, 300.0f})
                for (const float q : {0.37f, 7.3f, 123.4f}) {
                    float c0, c1, c2;
                    musking_coefficients(dt, k, x, c0, c1, c2);
                    if (c0 < 0.0f || c2 < 0.0f)
                        continue;
                    EXPECT_EQ(musking(1, q, q, q, dt, k, x), q) << k << " " << x << " " << dt;
                    inexact += c0 * q + c1 * q + c2 * q != q;
                }
    EXPECT_GT(inexact, 0) << "the cases should include ones the plain sum rounds";
}

TEST(Musking, DegenerateCoefficients) {
    struct Case {
        const char *what;
        float dt, k, x, qup, quc, qdp, expected;
    };
    const Case cases[] = {
        // K = 0: C0 = C1 = 1, C2 = -1, so the result is quc + qup - qdp.
        {"no storage", 1800.0f, 0.0f, 0.2f, 3.0f, 5.0f, 2.0f, 6.0f},
        {"no storage, negative result kept", 1800.0f, 0.0f, 0.3f, 1.0f, 1.0f, 7.0f, -5.0f},
        // X = 0.5 and K = dt: pure translation by one step, the result is qup.
        {"translation", 1800.0f, 0.5f, 0.5f, 3.0f, 5.0f, 2.0f, 3.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(musking(1, c.qup, c.quc, c.qdp, c.dt, c.k, c.x), c.expected, 1e-5f);
    }
}

TEST(Musking, HydrographThroughReachesConservesVolume) {
    // Three reaches in series, hourly steps; the wave has passed once the
    // last reach is back at the base flow.
    const int steps = 400;
    const int reaches = 3;
    std::vector<float> q(reaches, 10.0f), qprev(reaches, 10.0f);
    double vin = 0.0, vout = 0.0, peak_in = 0.0, peak_out = 0.0;
    int t_in = 0, t_out = 0;
    float inflow_prev = 10.0f;
    for (int t = 1; t <= steps; ++t) {
        const float inflow = static_cast<float>(triangle(t, 10.0, 110.0, 5, 6, 18));
        float up_prev = inflow_prev, up_now = inflow;
        for (int r = 0; r < reaches; ++r) {
            qprev[r] = q[r];
            q[r] = musking(r, up_prev, up_now, qprev[r], 3600.0f, 2.3f, 0.15f);
            up_prev = qprev[r];
            up_now = q[r];
        }
        inflow_prev = inflow;
        vin += inflow - 10.0;
        vout += q[reaches - 1] - 10.0;
        if (inflow > peak_in)
            peak_in = inflow, t_in = t;
        if (q[reaches - 1] > peak_out)
            peak_out = q[reaches - 1], t_out = t;
    }
    EXPECT_NEAR(q[reaches - 1], 10.0f, 1e-3f);
    EXPECT_NEAR(vout, vin, 1e-4 * vin);
    EXPECT_LT(peak_out, peak_in);
    EXPECT_GT(t_out, t_in);
}

// -------------------------------------------------------- Muskingum-Cunge

struct Channel {
    float so, dx, n, cs, bw;
    float z() const { return cs == 0.0f ? 1.0f : 1.0f / cs; }
};

TEST(MuskingumCunge, SteadyUniformFlowStaysSteady) {
    struct Case {
        float q, dt;
        Channel ch;
    };
    const Case cases[] = {
        {5.0f, 300.0f, {0.001f, 1000.0f, 0.035f, 1.0f, 10.0f}},
        {99.99f, 300.0f, {0.001f, 1000.0f, 0.035f, 1.0f, 10.0f}},
        {100.0f, 300.0f, {0.001f, 1000.0f, 0.035f, 1.0f, 10.0f}},
        {450.0f, 900.0f, {0.0002f, 5000.0f, 0.05f, 0.5f, 40.0f}},
        {0.8f, 60.0f, {0.02f, 250.0f, 0.06f, 2.0f, 1.5f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "Q = " << c.q << ", Bw = " << c.ch.bw);
        float qdc = -1.0f, vel = -1.0f;
        submuskingcunge(qdc, vel, 1, c.q, c.q, c.q, 0.0f, c.dt, c.ch.so, c.ch.dx, c.ch.n, c.ch.cs,
                        c.ch.bw);
        EXPECT_NEAR(qdc, c.q, 1e-4f * c.q);
        const double hn = normal_depth(c.q, c.ch.bw, c.ch.z(), c.ch.so, c.ch.n);
        const double vn = manning_v(hn, c.ch.bw, c.ch.z(), c.ch.so, c.ch.n);
        EXPECT_NEAR(vel, vn, 0.03 * vn);
        EXPECT_NEAR(
            muskingcunge(1, c.q, c.q, c.q, 0.0f, c.dt, c.ch.so, c.ch.dx, c.ch.n, c.ch.cs, c.ch.bw),
            qdc, 0.0f);
    }
}

TEST(MuskingumCunge, FloodWaveThroughChainIsConservedAttenuatedAndDelayed) {
    // Ten 1 km elements; the wave rises over 250 min and falls over 750 min.
    const Channel ch{0.0005f, 1000.0f, 0.04f, 1.0f, 20.0f};
    const float dt = 300.0f;
    const int elements = 10;
    const int steps = 3000;
    const double base = 5.0;
    std::vector<float> q(elements, static_cast<float>(base)), qprev = q;
    float inflow_prev = static_cast<float>(base);
    double vin = 0.0, vout = 0.0, peak_in = 0.0, peak_out = 0.0;
    int t_in = 0, t_out = 0;
    for (int t = 1; t <= steps; ++t) {
        const float inflow = static_cast<float>(triangle(t, base, 50.0, 10, 50, 150));
        float up_prev = inflow_prev, up_now = inflow;
        for (int e = 0; e < elements; ++e) {
            qprev[e] = q[e];
            float vel = 0.0f;
            submuskingcunge(q[e], vel, e, up_prev, up_now, qprev[e], 0.0f, dt, ch.so, ch.dx, ch.n,
                            ch.cs, ch.bw);
            up_prev = qprev[e];
            up_now = q[e];
        }
        inflow_prev = inflow;
        vin += (inflow - base) * dt;
        vout += (q[elements - 1] - base) * dt;
        if (inflow > peak_in)
            peak_in = inflow, t_in = t;
        if (q[elements - 1] > peak_out)
            peak_out = q[elements - 1], t_out = t;
    }
    EXPECT_NEAR(q[elements - 1], base, 0.01 * base) << "the wave has not passed";
    EXPECT_NEAR(vout, vin, 0.01 * vin);
    EXPECT_LT(peak_out, 0.98 * peak_in);
    EXPECT_GT(t_out, t_in + 10);
}

TEST(MuskingumCunge, StartDepthSwitchesAtOneHundred) {
    // A long, flat and rough element drained by a large earlier outflow: the
    // first secant step lands below zero and is discarded, so the iteration
    // ends on its start depth and the velocity shows which one it was.
    const Channel ch{0.0001f, 10000.0f, 0.1f, 1.0f, 10.0f};
    struct Case {
        float quc, ql, start;
    };
    const Case cases[] = {
        {100.0f, 0.0f, 10.0f}, {99.99f, 0.0f, 2.5f},  {0.0f, 100.0f, 10.0f},
        {0.0f, 99.99f, 2.5f},  {60.0f, 40.0f, 10.0f}, {150.0f, 0.0f, 10.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "quc = " << c.quc << ", ql = " << c.ql);
        float qdc = 0.0f, vel = 0.0f;
        submuskingcunge(qdc, vel, 1, 0.0f, c.quc, 1000.0f, c.ql, 60.0f, ch.so, ch.dx, ch.n, ch.cs,
                        ch.bw);
        const double v = manning_v(c.start, ch.bw, ch.z(), ch.so, ch.n);
        EXPECT_NEAR(vel, v, 1e-5 * v);
    }
}

TEST(MuskingumCunge, NoFlowGivesNoOutflow) {
    float qdc = -1.0f, vel = -1.0f;
    submuskingcunge(qdc, vel, 1, 0.0f, 0.0f, 0.0f, 0.0f, 300.0f, 0.001f, 1000.0f, 0.035f, 1.0f,
                    10.0f);
    EXPECT_EQ(qdc, 0.0f);
}

TEST(MuskingumCunge, NegativeTotalFallsBackToPartialSums) {
    // A receding element whose earlier outflow was negative: the routed total
    // is negative, the result is the larger partial sum (here the lateral
    // and upstream terms, which are zero).
    float qdc = -1.0f, vel = -1.0f;
    submuskingcunge(qdc, vel, 1, 0.0f, 0.0f, -10.0f, 0.0f, 300.0f, 0.001f, 1000.0f, 0.035f, 1.0f,
                    10.0f);
    EXPECT_EQ(qdc, 0.0f);
}

TEST(MuskingumCunge, ZeroSideSlopeParameterMeansUnitSideFactor) {
    float q0 = 0, v0 = 0, q1 = 0, v1 = 0;
    submuskingcunge(q0, v0, 1, 20.0f, 30.0f, 25.0f, 1.0f, 300.0f, 0.001f, 1000.0f, 0.035f, 0.0f,
                    10.0f);
    submuskingcunge(q1, v1, 1, 20.0f, 30.0f, 25.0f, 1.0f, 300.0f, 0.001f, 1000.0f, 0.035f, 1.0f,
                    10.0f);
    EXPECT_EQ(q0, q1);
    EXPECT_EQ(v0, v1);
}

TEST(MuskingumCunge, InvalidCoefficientsStop) {
    // The values printed are n, So, the side factor z (from Cs) and Bw.
    struct Case {
        const char *what;
        float n, so, cs, bw, z;
    };
    const Case cases[] = {
        {"zero roughness", 0.0f, 0.001f, 2.0f, 10.0f, 0.5f},
        {"negative roughness", -0.03f, 0.001f, 1.0f, 10.0f, 1.0f},
        {"flat bed", 0.035f, 0.0f, 1.0f, 10.0f, 1.0f},
        {"negative side slope", 0.035f, 0.001f, -2.0f, 10.0f, -0.5f},
        {"no bottom width", 0.035f, 0.001f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = line_of(tavren::record(
            "Error in channel coefficients -> Muskingum cunge", c.n, c.so, c.z, c.bw));
        for (bool function_form : {false, true}) {
            const std::string text = stop_messages([&] {
                float qdc = 0, vel = 0;
                if (function_form)
                    (void)muskingcunge(1, 5.0f, 5.0f, 5.0f, 0.0f, 300.0f, c.so, 1000.0f, c.n, c.cs,
                                       c.bw);
                else
                    submuskingcunge(qdc, vel, 1, 5.0f, 5.0f, 5.0f, 0.0f, 300.0f, c.so, 1000.0f, c.n,
                                    c.cs, c.bw);
            });
            const std::vector<std::string> lines = split_lines(text);
            ASSERT_GE(lines.size(), 2u) << text;
            EXPECT_EQ(lines[0], first);
            EXPECT_EQ(lines[1], stop_line + "In MUSKINGCUNGE() - Error in channel coefficients")
                << text;
        }
    }
}

TEST(MuskingumCunge, DivergingDepthWarnsThenStops) {
    // A flood whose normal depth lies above 100 m: the iteration follows it
    // there, warns and stops the run.
    const std::string text = stop_messages([] {
        float qdc = 0, vel = 0;
        submuskingcunge(qdc, vel, 42, 1.0e5f, 1.0e5f, 1.0e5f, 0.0f, 300.0f, 0.0001f, 1000.0f, 0.05f,
                        1.0f, 50.0f);
    });
    const std::vector<std::string> lines = split_lines(text);
    ASSERT_GE(lines.size(), 6u) << text;
    EXPECT_EQ(lines[0], " WARNING:");
    EXPECT_EQ(lines[1].rfind(" id,err,iters,h 42 ", 0), 0u) << lines[1];
    const std::string geometry =
        line_of(tavren::record("n,z,B,So,dx,X,dt,Km", 0.05f, 1.0f, 50.0f, 0.0001f, 1000.0f, ""));
    EXPECT_EQ(lines[2].rfind(geometry, 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].substr(lines[2].rfind(' ')), line_of(tavren::record(300.0f))) << lines[2];
    EXPECT_EQ(lines[3], line_of(tavren::record("qup,quc,qdp,ql", 1.0e5f, 1.0e5f, 1.0e5f, 0.0f)));
    // The depth is printed twice, the final one, above 100 m.
    const std::string depth = lines[1].substr(lines[1].rfind(' ') + 1);
    EXPECT_GT(std::stod(depth), 100.0);
    EXPECT_EQ(lines[4], " FATAL ERROR: Water Elevation Calculation is Diverging " + depth);
    EXPECT_EQ(lines[5], stop_line + "In MUSKINGCUNGE() - Water Elevation Calculation is Diverging");

    // The function form prints the diverging line without the depth.
    const std::string f = stop_messages([] {
        (void)muskingcunge(42, 1.0e5f, 1.0e5f, 1.0e5f, 0.0f, 300.0f, 0.0001f, 1000.0f, 0.05f, 1.0f,
                           50.0f);
    });
    EXPECT_NE(f.find("\n FATAL ERROR: Water Elevation Calculation is Diverging\n"),
              std::string::npos)
        << f;
}

// Reaches routed together, as the drivers route a sub-step, against each
// routed alone: every flow and velocity bit for bit, whatever the width, the
// order of the reaches or the reaches left out of the run.
struct ReachSet {
    std::vector<float> qup, quc, qdp, ql, so, dx, n, cs, bw, qdc, vel;
    std::vector<int> idx;
    std::vector<std::uint8_t> flag;
    void add(float up, float uc, float dp, float lat, float s, float len, float rough, float side,
             float width) {
        qup.push_back(up), quc.push_back(uc), qdp.push_back(dp), ql.push_back(lat);
        so.push_back(s), dx.push_back(len), n.push_back(rough), cs.push_back(side);
        bw.push_back(width);
        idx.push_back(100 + static_cast<int>(idx.size()));
        qdc.push_back(-7.0f), vel.push_back(-7.0f), flag.push_back(0);
    }
    McArrays arrays() {
        return {qup.data(), quc.data(), qdp.data(), ql.data(),  so.data(),  dx.data(),  n.data(),
                cs.data(),  bw.data(),  idx.data(), qdc.data(), vel.data(), flag.data()};
    }
    // The messages (and stop) of routing each reach alone, in order.
    std::string messages_alone(float dt) const {
        return stop_messages([&] {
            for (std::size_t r = 0; r < qup.size(); ++r) {
                float q = 0.0f, v = 0.0f;
                submuskingcunge(q, v, idx[r], qup[r], quc[r], qdp[r], ql[r], dt, so[r], dx[r], n[r],
                                cs[r], bw[r]);
            }
        });
    }
};

std::vector<int> widths() {
    std::vector<int> w{4, 0};
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2"))
        w.push_back(8);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
        w.push_back(16);
#endif
    return w;
}

// Routes the reaches `which` lists at every width, and checks each against
// the same reach routed alone, bit for bit; the reaches left out keep what
// their outflow and velocity held.
void expect_routed_as_alone(ReachSet &set, const std::vector<int> &which, float dt) {
    std::vector<float> alone_q(set.qup.size()), alone_v(set.qup.size());
    for (std::size_t r = 0; r < set.qup.size(); ++r)
        submuskingcunge(alone_q[r], alone_v[r], 1, set.qup[r], set.quc[r], set.qdp[r], set.ql[r],
                        dt, set.so[r], set.dx[r], set.n[r], set.cs[r], set.bw[r]);
    std::vector<char> routed(set.qup.size(), 0);
    for (const int r : which)
        routed[static_cast<std::size_t>(r)] = 1;
    for (const int width : widths()) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        std::fill(set.qdc.begin(), set.qdc.end(), -7.0f);
        std::fill(set.vel.begin(), set.vel.end(), -7.0f);
        submuskingcunge_many(which, set.arrays(), dt, width);
        int mismatches = 0;
        for (std::size_t r = 0; r < set.qup.size(); ++r) {
            const float q = routed[r] != 0 ? alone_q[r] : -7.0f;
            const float v = routed[r] != 0 ? alone_v[r] : -7.0f;
            if (std::memcmp(&q, &set.qdc[r], sizeof q) == 0 &&
                std::memcmp(&v, &set.vel[r], sizeof v) == 0)
                continue;
            if (++mismatches <= 5)
                ADD_FAILURE() << "reach " << r << ": " << set.qdc[r] << ", " << set.vel[r]
                              << " against " << q << ", " << v;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(MuskingumCunge, ReachesRoutedTogetherMatchEachAlone) {
    ReachSet set;
    std::mt19937 rng(20261227);
    const auto log_uniform = [&](double lo, double hi) {
        return static_cast<float>(
            std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng)));
    };
    // 2001 reaches routed: no width divides the count, so the last lanes run
    // short.
    for (int k = 0; k < 3001; ++k) {
        float up = log_uniform(1e-4, 5e3), uc = up * log_uniform(0.5, 2.0);
        float dp = up * log_uniform(0.3, 3.0), lat = log_uniform(1e-5, 50.0);
        if (k % 7 == 0)
            up = 0.0f; // a headwater reach
        if (k % 11 == 0)
            lat = 0.0f;
        if (k % 13 == 0)
            dp = -dp; // a negative earlier outflow: the partial-sum fallback
        if (k % 17 == 0)
            up = uc = dp = 0.0f; // no flow at all
        // Flat, wide and rough enough that no depth diverges.
        set.add(up, uc, dp, lat, log_uniform(1e-4, 0.05), log_uniform(50.0, 20000.0),
                log_uniform(0.02, 0.08), k % 19 == 0 ? 0.0f : log_uniform(0.3, 3.0),
                log_uniform(20.0, 200.0));
    }
    // Every third reach is left out; the rest in a shuffled order.
    std::vector<int> which;
    for (int r = 0; r < static_cast<int>(set.qup.size()); ++r)
        if (r % 3 != 2)
            which.push_back(r);
    std::shuffle(which.begin(), which.end(), rng);
    expect_routed_as_alone(set, which, 300.0f);
}

TEST(MuskingumCunge, ShortRunsMatchEachAlone) {
    // Runs shorter than one set of lanes, as long as one or two, and just
    // over, on either side of the length from which two sets of lanes share
    // a run: lanes that start empty, lanes that fall idle while others still
    // iterate, and a set that finishes alone.
    ReachSet set;
    for (int k = 0; k < 100; ++k) {
        const float up = k % 5 == 0 ? 0.0f : 0.5f * static_cast<float>(k * k);
        set.add(up, 1.1f * up + 0.2f, 0.9f * up, 0.01f * static_cast<float>(k % 4), 0.0005f,
                800.0f + 25.0f * static_cast<float>(k), 0.03f + 0.001f * static_cast<float>(k),
                k % 6 == 0 ? 0.0f : 1.5f, 8.0f + static_cast<float>(k));
    }
    for (const int count : {1, 7, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 100}) {
        SCOPED_TRACE(testing::Message() << count << " reaches");
        // Highest first: the run's order is not the table's.
        std::vector<int> which;
        for (int r = count - 1; r >= 0; --r)
            which.push_back(r);
        expect_routed_as_alone(set, which, 300.0f);
    }
}

TEST(MuskingumCunge, ReachesRoutedTogetherReportInReachOrder) {
    // A quiet reach, one whose iteration gives up after 100 steps (a
    // warning), a second quiet one, one whose depth diverges (warning and
    // stop), and one after it that a single-reach run never reaches.
    ReachSet set;
    set.add(5.0f, 5.0f, 5.0f, 0.0f, 0.001f, 1000.0f, 0.035f, 1.0f, 10.0f);
    set.add(21.893255f, 38.193695f, 11.328229f, 0.1f, 0.001f, 1000.0f, 0.04f, 1.0f, 5.0f);
    set.add(30.0f, 30.0f, 25.0f, 1.0f, 0.001f, 1000.0f, 0.035f, 1.0f, 10.0f);
    set.add(1.0e5f, 1.0e5f, 1.0e5f, 0.0f, 0.0001f, 1000.0f, 0.05f, 1.0f, 50.0f);
    set.add(1.0e5f, 1.0e5f, 1.0e5f, 0.0f, 0.0001f, 1000.0f, 0.05f, 1.0f, 50.0f);
    const float dt = 30.0f;
    const std::string alone = set.messages_alone(dt);
    ASSERT_NE(alone.find(" id,err,iters,h 101 "), std::string::npos) << alone;
    ASSERT_NE(alone.find(" id,err,iters,h 103 "), std::string::npos) << alone;
    ASSERT_EQ(alone.find(" id,err,iters,h 104 "), std::string::npos) << alone;
    const std::vector<int> which{0, 1, 2, 3, 4};
    for (const int width : widths()) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const std::string together =
            stop_messages([&] { submuskingcunge_many(which, set.arrays(), dt, width); });
        EXPECT_EQ(together, alone);
    }
}

TEST(MuskingumCunge, ReachesRoutedTogetherStopOnBadCoefficientsAsAlone) {
    // A bad reach behind 40 quiet ones: lanes take it mid-run, not at the
    // start, and the stop must still be the one a single reach gives.
    struct Case {
        const char *what;
        float n, so, cs, bw;
    };
    const Case cases[] = {
        {"zero roughness", 0.0f, 0.001f, 2.0f, 10.0f},
        {"flat bed", 0.035f, 0.0f, 1.0f, 10.0f},
        {"negative side slope", 0.035f, 0.001f, -2.0f, 10.0f},
        {"no bottom width", 0.035f, 0.001f, 1.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReachSet set;
        for (int k = 0; k < 40; ++k)
            set.add(5.0f + k, 5.5f + k, 4.5f + k, 0.1f, 0.001f, 1000.0f, 0.035f, 1.0f, 10.0f);
        set.add(5.0f, 5.0f, 5.0f, 0.0f, c.so, 1000.0f, c.n, c.cs, c.bw);
        for (int k = 0; k < 3; ++k)
            set.add(5.0f, 5.0f, 5.0f, 0.0f, 0.001f, 1000.0f, 0.035f, 1.0f, 10.0f);
        const float dt = 300.0f;
        const std::string alone = set.messages_alone(dt);
        ASSERT_NE(alone.find("Error in channel coefficients"), std::string::npos) << alone;
        std::vector<int> which(set.qup.size());
        for (std::size_t r = 0; r < which.size(); ++r)
            which[r] = static_cast<int>(r);
        for (const int width : widths()) {
            SCOPED_TRACE(testing::Message() << "width " << width);
            EXPECT_EQ(stop_messages([&] { submuskingcunge_many(which, set.arrays(), dt, width); }),
                      alone);
        }
    }
}

// -------------------------------------------------------- diffusive wave

TEST(Diffusion, FrictionSlopeFromWaterSurfaceDrop) {
    // n = 0.04, Bw = 5, Cs = 2 (z = 0.5), dx = 100.
    struct Case {
        const char *what;
        float z1, z2, h1, h2, minslope;
        double sf; // expected friction slope; 0 means no flow
    };
    const Case cases[] = {
        {"drop within the depth", 10.0f, 9.9f, 1.0f, 1.0f, 0.0005f, 0.001},
        {"drop above the depth: h1 / dx", 10.0f, 5.0f, 1.0f, 0.5f, 0.0005f, 0.01},
        {"downstream surface higher, minimum slope", 10.0f, 10.0f, 1.0f, 1.5f, 0.0005f, 0.0005},
        {"downstream higher, minimum slope above h1 / dx", 10.0f, 10.0f, 0.02f, 1.5f, 0.001f,
         0.0002},
        {"downstream higher, no minimum slope", 10.0f, 10.0f, 1.0f, 1.5f, 0.0f, 0.0},
        {"tiny drop raised to 1e-6", 10.0f, 10.0f, 1.0f, 0.99999f, 0.0f, 1e-6},
        {"dry node, large drop", 10.0f, 5.0f, 0.0f, 0.0f, 0.0005f, 0.0},
        {"dry node, level surfaces", 10.0f, 10.0f, 0.0f, 0.0f, 0.0005f, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float q = diffusion(3, c.z1, c.z2, c.h1, c.h2, 100.0f, 0.04f, 5.0f, 2.0f, c.minslope);
        const double expected = c.sf == 0.0 ? 0.0 : manning_q(c.h1, 5.0, 0.5, c.sf, 0.04);
        EXPECT_NEAR(q, expected, 2e-5 * expected);
        EXPECT_GE(q, 0.0f);
    }
}

TEST(Diffusion, InvalidCoefficientsStop) {
    struct Case {
        float n, cs, bw;
        const char *values;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{0.0f, 1.0f, 5.0f, "7 0 1 5"},
                          {0.04f, 0.0f, 5.0f, "7 0.04 0 5"},
                          {0.04f, 1.0f, -1.0f, "7 0.04 1 -1"},
                          {nan, 1.0f, 5.0f, "7 NaN 1 5"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values);
        const std::string text = stop_messages(
            [&] { (void)diffusion(7, 10.0f, 9.0f, 1.0f, 1.0f, 100.0f, c.n, c.bw, c.cs, 0.0005f); });
        EXPECT_EQ(text.substr(0, text.find(stop_line)),
                  std::string(" Error in Diffusion function ->channel coefficients\n"
                              " nod, n, Cs, Bw ") +
                      c.values + "\n");
        EXPECT_NE(text.find(stop_line + "In DIFFUSION() - Error channel coefficients.\n"),
                  std::string::npos);
    }
}

TEST(Head, DepthOfWettedArea) {
    struct Case {
        const char *what;
        float area, bw, z;
    };
    const Case cases[] = {
        {"y^2 + y = 0.5", 0.5f, 1.0f, 1.0f},
        {"rectangular", 12.0f, 4.0f, 0.0f},
        {"deeper than the first bracket", 1.0e5f, 10.0f, 1.0f},
        {"thin film in a wide channel", 0.0001f, 100.0f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double exact =
            bisect([&](double y) { return area(y, c.bw, c.z) - c.area; }, 0.0, 1e4);
        EXPECT_NEAR(head(1, c.area, c.bw, c.z), exact, 2e-4 * exact);
    }
    EXPECT_NEAR(head(1, 0.5f, 1.0f, 1.0f), 0.3660254, 0.0001 * 0.366);
    EXPECT_EQ(head(1, 0.000009f, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(head(1, 0.0f, 1.0f, 1.0f), 0.0f);
}

TEST(Head, RootOfTheSectionToRounding) {
    // The depth is the root of the quadratic, to a few units of the last
    // place over depths from a film to tens of metres, with no cancellation
    // in a wide channel; a section without side slope or without bottom
    // width has its own closed form. A NaN area is no depth.
    struct Case {
        const char *what;
        float area, bw, z;
        double depth;
    };
    const Case cases[] = {
        {"film in a wide channel", 0.001f, 200.0f, 2.0f, 0.0},
        {"shallow", 3.0f, 20.0f, 1.0f, 0.0},
        {"deep", 5000.0f, 60.0f, 0.5f, 0.0},
        {"rectangular", 12.0f, 4.0f, 0.0f, 3.0},
        {"triangular", 8.0f, 0.0f, 2.0f, 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double exact =
            c.depth > 0.0 ? c.depth
                          : bisect([&](double y) { return area(y, c.bw, c.z) - c.area; }, 0.0, 1e4);
        EXPECT_NEAR(head(1, c.area, c.bw, c.z), exact, 1e-6 * exact);
    }
    EXPECT_TRUE(std::isnan(head(1, std::numeric_limits<float>::quiet_NaN(), 10.0f, 1.0f)));
}

// The routines the drivers do not call.
TEST(ChannelHelpers, ClosedForms) {
    EXPECT_EQ(sgnf(-3.0f), -1.0f);
    EXPECT_EQ(sgnf(0.0f), 0.0f);
    EXPECT_EQ(sgnf(2.0f), 1.0f);
    EXPECT_EQ(kinematic(), 1.0f);
    EXPECT_FLOAT_EQ(areaf(3.0f, 2.0f, 1.0f, 0.5f), -0.5f);
    EXPECT_NEAR(manning(1.0f, 0.04f, 5.0f, 2.0f), manning_q(1.0, 5.0, 0.5, 1.0, 0.04), 1e-4);
    EXPECT_EQ(fndxcdt(100.0f, 1.0f, 0.001f, 1.0f, 100.0f, 60.0f), -1.0f); // X(L) <= 0
    EXPECT_NEAR(fndxcdt(10.0f, 10.0f, 0.001f, 1.0f, 2000.0f, 60.0f),
                2000.0 / 60.0 - 1.16065 - 0.2407 * std::log(0.5 - 10.0 / 40.0), 1e-4);
    // fndx returns the length where fndxcdt changes sign.
    const float len = fndx(10.0f, 10.0f, 0.001f, 1.0f, 2000.0f, 2300.0f);
    EXPECT_GT(len, 1800.0f);
    EXPECT_LT(len, 2000.0f);
    EXPECT_NEAR(fndxcdt(10.0f, 10.0f, 0.001f, 1.0f, len, 2300.0f), 0.0f, 1e-3f);
}

TEST(ChannelHelpers, CriticalDepth) {
    // Critical flow: Q^2 T = g A^3.
    float q = 10.0f;
    const double exact = bisect(
        [](double h) { return 100.0 * (5.0 + 2.0 * h) - 9.81 * std::pow(area(h, 5.0, 1.0), 3); },
        1e-6, 100.0);
    EXPECT_NEAR(criticaldepth(1, q, 5.0f, 1.0f), exact, 2e-4 * exact);
    EXPECT_EQ(q, 10.0f);

    // A trickle that is subcritical at both ends of the bracket is dropped.
    float trickle = 1e-12f;
    EXPECT_EQ(criticaldepth(1, trickle, 5.0f, 1.0f), 0.0f);
    EXPECT_EQ(trickle, 0.0f);

    const std::string text = stop_messages([] { (void)cdf(1.0f, 5.0f, 0.0f, 1.0f); });
    EXPECT_EQ(text, " FATAL ERROR: head is zero, will get division by zero error\n" + stop_line +
                        "In CDf() - head is zero\n"
                        " ---\n"
                        " FATAL ERROR! Program stopped. Recompile with environment variable "
                        "HYDRO_D set to 1 for enhanced debug information.\n \n");
}

TEST(ChannelHelpers, Smoothing121AlongChain) {
    // 1 -> 2 -> 3, and 4 -> 2: node 2 has two upstream nodes.
    tavren::Array2<int> up(4, 3);
    up(1, 1) = 1;
    up(2, 1) = 3, up(2, 2) = 1, up(2, 3) = 4;
    up(3, 1) = 2, up(3, 2) = 2;
    up(4, 1) = 1;
    const std::vector<int> down = {2, 3, 0, 2};
    std::vector<float> v = {3.0f, 6.0f, 9.0f, 0.0f};
    smoth121(v, 4, 0, up, down);
    EXPECT_FLOAT_EQ(v[0], (6.0f + 6.0f) / 3.0f); // head node
    EXPECT_FLOAT_EQ(v[1], ((3.0f + 12.0f + 9.0f) / 4 + (0.0f + 12.0f + 9.0f) / 4) / 2);
    EXPECT_FLOAT_EQ(v[2], (6.0f + 18.0f) / 3.0f); // outlet
    EXPECT_FLOAT_EQ(v[3], (6.0f + 0.0f) / 3.0f);
}

TEST(ChannelHelpers, SubDiffusionFlowsBothWays) {
    // Nodes 1 -> 2 -> 3 (3 has no downstream node), node 4 is a lake node.
    const std::vector<float> elev = {10.0f, 9.9f, 9.9f, 9.0f};
    const std::vector<float> h = {1.0f, 0.5f, 2.0f, 1.0f};
    const std::vector<float> len(4, 100.0f), n(4, 0.04f), bw(4, 5.0f), cs(4, 2.0f);
    const std::vector<int> down = {2, 3, 0, 3}, type = {0, 0, 0, 1}, list = {1, 2, 3, 4};
    std::vector<float> q(4, -99.0f);
    sub_diffusion(q, elev, h, len, n, bw, cs, 0, down, list, 4, type, -1.0f, 0.05f);
    // Node 1: drop 0.6, below its depth of 1 m: Sf = 0.006.
    EXPECT_NEAR(q[0], manning_q(1.0, 5.0, 0.5, 0.006, 0.04), 1e-4);
    // Node 2: the downstream surface is 1.5 m higher: Sf = -0.015, flow back
    // at the downstream depth.
    EXPECT_NEAR(q[1], -manning_q(2.0, 5.0, 0.5, 0.015, 0.04), 1e-3);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 0.0f);
}

// ------------------------------------------------------------ level pool

struct LakeParams {
    float area_km2, weir_e, max_e, weir_c, weir_l, orifice_e, orifice_c, orifice_a;
};

void step(const LakeParams &l, float qup, float quc, float ql, float dt, double &h, float &qdc) {
    levelpool(1, qup, quc, qdc, ql, dt, h, l.area_km2, l.weir_e, l.max_e, l.weir_c, l.weir_l,
              l.orifice_e, l.orifice_c, l.orifice_a);
}

double weir_q(const LakeParams &l, double h) {
    const double hw = std::min<double>(l.max_e, h) - l.weir_e;
    return hw > 0 ? l.weir_c * l.weir_l * hw * hw / 3.0 : 0.0;
}
double orifice_q(const LakeParams &l, double h) {
    return h > l.orifice_e ? l.orifice_c * l.orifice_a * std::sqrt(19.62 * (h - l.orifice_e)) : 0.0;
}

TEST(LevelPool, StillLakeStays) {
    const LakeParams lake{2.0f, 105.0f, 110.0f, 0.4f, 10.0f, 100.0f, 0.1f, 1.0f};
    for (float level : {100.0f, 99.0f}) { // at and below the orifice
        SCOPED_TRACE(level);
        double h = level;
        float qdc = -1.0f;
        for (int k = 0; k < 10; ++k)
            step(lake, 0.0f, 0.0f, 0.0f, 300.0f, h, qdc);
        EXPECT_EQ(h, level);
        EXPECT_EQ(qdc, 0.0f);
    }
}

TEST(LevelPool, WeirFlowIsHeadSquaredOverThree) {
    // WeirC = 1, WeirL = 1, head 3 m: 3 m3/s. Fed exactly that, the level holds.
    const LakeParams lake{1.0f, 10.0f, 20.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    double h = 13.0;
    float qdc = 0.0f;
    step(lake, 3.0f, 3.0f, 0.0f, 300.0f, h, qdc);
    EXPECT_EQ(qdc, 3.0f);
    EXPECT_EQ(h, 13.0f);
}

TEST(LevelPool, FullLakeReleasesAllItsInflow) {
    // A lake at the cap passes the upstream and the lateral inflow of the
    // sub-step through, the upstream inflow as the stages take it (its mean).
    const LakeParams lake{0.5f, 10.0f, 12.0f, 0.4f, 5.0f, 8.0f, 0.5f, 2.0f};
    struct Case {
        float qup, quc, ql;
    };
    const Case cases[] = {{60.0f, 60.0f, 20.0f}, {50.0f, 60.0f, 20.0f}, {900.0f, 900.0f, 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qup);
        double h = 12.0;
        float qdc = -1.0f;
        step(lake, c.qup, c.quc, c.ql, 3600.0f, h, qdc);
        EXPECT_EQ(h, 12.0);
        EXPECT_FLOAT_EQ(qdc, 0.5f * (c.qup + c.quc) + c.ql);
    }
}

// Water between two levels by the scheme's storage law (see
// StorageChangeEqualsInflowMinusOutflow), integrated in closed form.
double law_volume(const LakeParams &l, double lo, double hi) {
    const double a = l.area_km2 * 1.0e6, w = l.weir_e;
    const auto v = [&](double y) {
        return y > w ? a * w + a * (2.0 * (y - w) - w * std::log(y / w)) : a * y;
    };
    return v(hi) - v(lo);
}

TEST(LevelPool, LakeReachingTheCapReleasesItsInflowLessItsRise) {
    // A lake of 0.375 km2 some 300 m above the datum that fills to LkMxE in
    // one sub-step: inflow volume = released volume (qdc dt) + storage change
    // to the rounding of the 4-byte outflow. Releasing the whole inflow while
    // the level jumped to the cap created the rise's water (tens of m3 on a
    // store of 1e5 m3).
    struct Case {
        const char *what;
        double start;
        float qup, quc, ql, dt;
    };
    const LakeParams lake{0.375f, 303.0f, 305.0f, 0.4f, 10.0f, 300.5f, 0.1f, 1.0f};
    const Case cases[] = {
        {"above the crest, 15 s", 304.99, 400.0f, 420.0f, 3.0f, 15.0f},
        {"above the crest, 300 s", 304.9, 400.0f, 400.0f, 0.0f, 300.0f},
        {"from below the crest, 3600 s", 302.5, 500.0f, 700.0f, 5.0f, 3600.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double h = c.start;
        float qdc = -1.0f;
        step(lake, c.qup, c.quc, c.ql, c.dt, h, qdc);
        ASSERT_EQ(h, 305.0);
        const double vin = (0.5 * (c.qup + c.quc) + c.ql) * c.dt;
        const double rise = law_volume(lake, c.start, 305.0);
        EXPECT_GT(qdc, 0.0f);
        EXPECT_LT(qdc * c.dt, vin - 0.5 * rise); // something was kept
        EXPECT_NEAR(static_cast<double>(qdc) * c.dt + rise, vin, 1e-6 * vin)
            << "in " << vin << " out " << qdc * c.dt << " rise " << rise;
    }
}

TEST(LevelPool, FullLakeKeepsItsWater) {
    // A lake held at the cap by a varying inflow: over the run, outflow
    // volume equals inflow volume (storage does not change) within 0.1 %.
    const LakeParams lake{0.5f, 10.0f, 12.0f, 0.4f, 5.0f, 8.0f, 0.5f, 2.0f};
    const float dt = 300.0f, ql = 3.0f;
    double h = 12.0, vin = 0.0, vout = 0.0;
    float qdc = 0.0f, qin_prev = 900.0f;
    step(lake, qin_prev, qin_prev, ql, dt, h, qdc);
    for (int t = 1; t <= 500; ++t) {
        const float qin = static_cast<float>(triangle(t, 900.0, 1500.0, 10, 40, 200));
        const float q0 = qdc;
        step(lake, qin_prev, qin, ql, dt, h, qdc);
        ASSERT_EQ(h, 12.0);
        vin += (0.5 * (qin_prev + qin) + ql) * dt;
        vout += 0.5 * (static_cast<double>(q0) + qdc) * dt;
        qin_prev = qin;
    }
    EXPECT_NEAR(vout, vin, 1e-3 * vin);
}

TEST(LevelPool, LevelHeldInEightByteRealsSettlesAtAnyElevation) {
    // A lake fed 5 m3/s settles releasing 5 m3/s within 0.1 %, and over the
    // filling its storage change equals inflow minus outflow within 0.1 %;
    // with a 4-byte level the 1 km2 lake stalled near 4.98 m3/s and the
    // 100 km2 lake at 300 m lost about a third of its inflow.
    struct Case {
        const char *what;
        LakeParams lake;
        double start;
        int steps;
    };
    const Case cases[] = {
        {"1 km2 near 100 m", {1.0f, 100.0f, 110.0f, 0.4f, 10.0f, 95.0f, 0.1f, 1.0f}, 100.2, 40000},
        {"100 km2 at 300 m",
         {100.0f, 300.0f, 310.0f, 0.4f, 30.0f, 295.0f, 0.1f, 1.0f},
         300.8,
         400000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LakeParams &l = c.lake;
        const float dt = 300.0f, qin = 5.0f;
        double h = c.start, vin = 0.0, vout = 0.0, storage = 0.0;
        float qdc = static_cast<float>(weir_q(l, h) + orifice_q(l, h));
        for (int k = 0; k < c.steps; ++k) {
            const double h0 = h, q0 = qdc;
            step(l, qin, qin, 0.0f, dt, h, qdc);
            const double s = (h0 > l.weir_e) ? l.area_km2 * 1e6 * (1.0 + (h0 - l.weir_e) / h0)
                                             : l.area_km2 * 1e6;
            storage += s * (h - h0);
            vin += qin * dt;
            vout += 0.5 * (q0 + qdc) * dt;
        }
        EXPECT_NEAR(qdc, qin, 1e-3 * qin);
        EXPECT_NEAR(storage, vin - vout, 1e-3 * std::abs(vin - vout) + 1e-3 * qin * dt);
    }
}

TEST(LevelPool, NoStorageAreaAtOrBelowZeroLevel) {
    // Weir crest below 0 m and the surface at -1 m: the storage area of the
    // stages is 0 and the level does not move, whatever flows in. A lake
    // that stores nothing passes what it receives (releasing the weir and
    // orifice flow of the frozen level instead lost 19.5 m3/s here).
    const LakeParams lake{1.0f, -5.0f, 10.0f, 0.4f, 10.0f, -8.0f, 0.1f, 1.0f};
    double h = -1.0;
    float qdc = 0.0f;
    step(lake, 40.0f, 40.0f, 2.0f, 300.0f, h, qdc);
    EXPECT_EQ(h, -1.0);
    EXPECT_FLOAT_EQ(qdc, 42.0f);
}

TEST(LevelPool, ReleasedWaterAndStorageChangeAreTheInflow) {
    // Every sub-step: inflow volume = released volume qdc dt + the storage
    // change by the storage law, to the rounding of the 4-byte outflow, for
    // a lake rising over its weir, one falling after the flood and one below
    // its crest. Releasing the weir and orifice flow of the new level made a
    // rising lake release more than it lost (0.32 m3 a 30 s sub-step on
    // 2,200 m3 of inflow for this lake of 0.5 km2 some 350 m above the datum)
    // and a falling one less.
    struct Case {
        const char *what;
        double start;
        float qin, ql;
    };
    const LakeParams lake{0.5f, 349.5826f, 351.5826f, 0.4f, 10.0f, 347.0826f, 0.1f, 1.0f};
    const Case cases[] = {
        {"rising over the weir", 351.1, 73.0f, 1.0f},
        {"falling over the weir", 351.5, 2.0f, 0.0f},
        {"below the crest", 348.0, 10.0f, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float dt = 30.0f;
        double h = c.start;
        float qdc = 0.0f;
        for (int k = 0; k < 100; ++k) {
            const double h0 = h;
            step(lake, c.qin, c.qin, c.ql, dt, h, qdc);
            ASSERT_LT(h, lake.max_e);
            const double vin = (static_cast<double>(c.qin) + c.ql) * dt;
            const double stored = h >= h0 ? law_volume(lake, h0, h) : -law_volume(lake, h, h0);
            EXPECT_NEAR(static_cast<double>(qdc) * dt + stored, vin, 1e-6 * vin)
                << "sub-step " << k << ": out " << qdc * dt << " stored " << stored;
        }
    }
}

TEST(LevelPool, SteadyInflowReachesEquilibrium) {
    // Outflow approaches the inflow, and the level the one where the weir and
    // orifice together pass it.
    const LakeParams lake{0.1f, 3.0f, 10.0f, 0.4f, 10.0f, 0.0f, 0.1f, 1.0f};
    struct Case {
        float qup, quc, ql;
    };
    const Case cases[] = {{5.0f, 5.0f, 0.0f}, {4.0f, 4.0f, 1.0f}, {0.0f, 0.0f, 5.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.qup << " + " << c.ql);
        double h = 3.2;
        float qdc = 0.0f;
        for (int k = 0; k < 4000; ++k)
            step(lake, c.qup, c.quc, c.ql, 300.0f, h, qdc);
        const double heq =
            bisect([&](double y) { return weir_q(lake, y) + orifice_q(lake, y) - 5.0; }, 3.0, 10.0);
        EXPECT_NEAR(qdc, 5.0f, 1e-3f * 5.0f);
        EXPECT_NEAR(h, heq, 1e-4);
    }
}

TEST(LevelPool, StorageChangeEqualsInflowMinusOutflow) {
    // A flood hydrograph through a lake; storage per metre of level is the
    // lake area below the crest and the area times (1 + (H - WeirE) / H)
    // above it, as the scheme defines it. Outflow volume is the trapezoid of
    // the end-of-step outflows.
    struct Case {
        const char *what;
        LakeParams lake;
        float start, base, peak, ql;
    };
    const Case cases[] = {
        {"orifice only, below the crest",
         {0.1f, 8.0f, 10.0f, 0.4f, 10.0f, 0.0f, 0.2f, 1.0f},
         1.0f,
         0.8f,
         2.5f,
         0.1f},
        {"over the weir",
         {0.1f, 3.0f, 10.0f, 0.4f, 10.0f, 0.0f, 0.1f, 1.0f},
         3.8f,
         4.0f,
         30.0f,
         0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LakeParams &l = c.lake;
        const float dt = 300.0f;
        double h = c.start;
        float qdc = 0.0f;
        // Settle on the base inflow first, so that the run starts steady.
        for (int k = 0; k < 20000; ++k)
            step(l, c.base, c.base, c.ql, dt, h, qdc);
        double vin = 0.0, vout = 0.0, storage = 0.0, flood = 0.0;
        float qin_prev = c.base;
        for (int t = 1; t <= 6000; ++t) {
            const float qin = static_cast<float>(triangle(t, c.base, c.peak, 10, 40, 200));
            const double h0 = h, q0 = qdc;
            step(l, qin_prev, qin, c.ql, dt, h, qdc);
            ASSERT_LT(h, l.max_e) << "the run reached the cap";
            const double s = (h0 > l.weir_e) ? l.area_km2 * 1e6 * (1.0 + (h0 - l.weir_e) / h0)
                                             : l.area_km2 * 1e6;
            storage += s * (h - h0);
            vin += (0.5 * (qin_prev + qin) + c.ql) * dt;
            vout += 0.5 * (q0 + qdc) * dt;
            flood += (0.5 * (qin_prev + qin) - c.base) * dt;
            qin_prev = qin;
        }
        EXPECT_NEAR(storage, vin - vout, 1e-3 * flood)
            << "in " << vin << " out " << vout << " storage " << storage;
    }
}

} // namespace
