// time_seconds: the time within the current month by the system clock.
#include "model/routing/time_seconds.hpp"

#include <chrono>
#include <ctime>

double time_seconds_of(const std::array<int, 8> &clock) {
    // The day counts in full, so midnight on day 1 gives 86400; day 31 at 23:59:59 gives 2764799,
    // well within an int.
    const int whole = clock[2] * 86400 + clock[4] * 3600 + clock[5] * 60 + clock[6];
    const float t = static_cast<float>(whole) + static_cast<float>(clock[7]) * 0.001f;
    return static_cast<double>(t);
}

void time_seconds(double &t) {
    using namespace std::chrono;
    // One clock reading supplies both the whole seconds and the milliseconds, so the two describe
    // the same instant.
    const auto now = system_clock::now();
    const std::time_t s = system_clock::to_time_t(now);
    const int ms =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&s, &tm);
    const std::array<int, 8> clock = {
        tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, static_cast<int>(tm.tm_gmtoff / 60),
        tm.tm_hour,        tm.tm_min,     tm.tm_sec,  ms};
    t = time_seconds_of(clock);
}
