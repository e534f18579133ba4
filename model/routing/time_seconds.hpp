#pragma once
// time_seconds: the time within the current month by the system clock.

#include <array>

// Seconds since the start of the month from the eight clock values (year,
// month, day, offset from UTC in minutes, hour, minute, second, millisecond):
// the whole seconds are summed as 4-byte integers and turned into a 4-byte
// real before the milliseconds are added, so the result has the resolution of
// a 4-byte real at its value (0.25 s from 2^21 s on).
double time_seconds_of(const std::array<int, 8> &clock);

// t := the time within the current month of the local system clock, s.
void time_seconds(double &t);
