#pragma once
// module_floodforcing: the idealised forcing of flooding-risk runs, a design
// rain of HOURRAIN per hour during the first HOUR calls (then none) on top of
// a fixed daily cycle of 24 calls. Group FLOODINGRISK of "hydro.namelist"
// (HOUR, HOURRAIN, both 0 when absent), read by every process at its first
// call. The distributed forcing selector calls it for forcing type 24.
//
// One call, on the caller's block (ix x jx): writes "using flooding forcing
// type data "; prcp := HOURRAIN / 3600 while kk <= HOUR, else 0;
// c := cos(kk * 6.2832 / 24 - 3.1416) (single precision); t2 := 290 + c,
// q2 := 0.01, u := v := 1, pres := 100000, lwdown := 400 + 10c,
// swdown := 450 + 10c; kk := kk + 1. lai, vegfra and snodep are not touched.
// A "hydro.namelist" that cannot be opened, or a group that cannot be read,
// stops the run.

#include <span>

namespace module_floodforcing {

extern int hour;
extern float hourrain;
extern int kk;           // call counter, 1 at the first call
extern bool initialized; // the settings have been read

// Reads the settings and sets kk := 1 (without the call's line and without
// marking the module set up); nothing calls it.
void readnamelist();

// The same routine as getfloodforcing.
void getforcing(int ix, int jx, std::span<float> t2, std::span<float> q2, std::span<float> u,
                std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                std::span<float> swdown, std::span<float> prcp);

void clear_state();

} // namespace module_floodforcing

void getfloodforcing(int ix, int jx, std::span<float> t2, std::span<float> q2, std::span<float> u,
                     std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                     std::span<float> swdown, std::span<float> prcp);
