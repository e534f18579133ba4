// module_floodforcing: the flooding-risk design rain (see module_floodforcing.hpp).
#include "model/extension/module_floodforcing.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"

namespace module_floodforcing {

int hour = 0;
float hourrain = 0.0f;
int kk = 0;
bool initialized = false;

// Clearing initialized makes the next getforcing read the namelist again, which also restarts kk
// at 1.
void clear_state() {
    hour = 0;
    hourrain = 0.0f;
    kk = 0;
    initialized = false;
}

void readnamelist() {
    std::string text;
    try {
        text = tavren::read_namelist_file("hydro.namelist");
    } catch (const tavren::NamelistError &e) {
        tavren::msg_line(e.what());
        hydro_stop("getfloodforcing: cannot open hydro.namelist");
    }
    try {
        tavren::NamelistGroup g("FLOODINGRISK");
        g.add("HOUR", hour).add("HOURRAIN", hourrain);
        g.read(text);
    } catch (const tavren::NamelistError &e) {
        tavren::msg_line(e.what());
        hydro_stop("reading namelist FLOODINGRISK error.");
    }
    // Counting from 1 makes kk <= hour hold for exactly hour calls: with hour = 3, calls 1, 2 and
    // 3 are wet and call 4 is dry.
    kk = 1;
}

void getforcing(int ix, int jx, std::span<float> t2, std::span<float> q2, std::span<float> u,
                std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                std::span<float> swdown, std::span<float> prcp) {
    // ix is widened before the product so that a large block does not overflow int. A zero or
    // negative extent gives 0, which only empty fields match.
    const std::size_t n = ix > 0 && jx > 0 ? static_cast<std::size_t>(ix) * jx : 0;
    for (const std::span<float> &a : {t2, q2, u, v, pres, lwdown, swdown, prcp})
        if (a.size() != n)
            hydro_stop("getfloodforcing: a field holds " + std::to_string(a.size()) +
                       " elements, not " + std::to_string(n));
    tavren::msg_line("using flooding forcing type data ");
    if (!initialized) {
        readnamelist();
        initialized = true;
    }
    std::fill(prcp.begin(), prcp.end(), kk <= hour ? hourrain / 3600.0f : 0.0f);
    // The shift by 3.1416 puts the peak at kk = 12 and the low at kk = 24: c is about 1 at the
    // peak, so t2 is 291, lwdown 410 and swdown 460, against 289, 390 and 440 at the low.
    const float c = std::cos(static_cast<float>(kk) * 6.2832f / 24.0f - 3.1416f);
    std::fill(t2.begin(), t2.end(), 290.0f + c);
    std::fill(q2.begin(), q2.end(), 0.01f);
    std::fill(u.begin(), u.end(), 1.0f);
    std::fill(v.begin(), v.end(), 1.0f);
    std::fill(pres.begin(), pres.end(), 100000.0f);
    std::fill(lwdown.begin(), lwdown.end(), 400.0f + 10.0f * c);
    std::fill(swdown.begin(), swdown.end(), 450.0f + 10.0f * c);
    // The count moves with calls, not with model time, so a repeated call for the same time would
    // also use up rain and shift the daily cycle.
    ++kk;
}

} // namespace module_floodforcing

void getfloodforcing(int ix, int jx, std::span<float> t2, std::span<float> q2, std::span<float> u,
                     std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                     std::span<float> swdown, std::span<float> prcp) {
    module_floodforcing::getforcing(ix, jx, t2, q2, u, v, pres, lwdown, swdown, prcp);
}
