// module_channelupdate: calibration settings and phase adjustment (see
// module_channelupdate.hpp).
#include "model/extension/module_channelupdate.hpp"

namespace module_channelupdate {

namespace {
tavren::Array1<int> zeros_int() {
    tavren::Array1<int> a(max_order);
    a.fill(0);
    return a;
}
tavren::Array1<float> zeros_real() {
    tavren::Array1<float> a(max_order);
    a.fill(0.0f);
    return a;
}
} // namespace

float dis_dfactor = 0.0f, chan_dfactor = 0.0f, factor1dlow = 0.0f, factor1dhigh = 0.0f,
      peakmaxmin = 0.0f;
int phaseadjopt = 0, magadjopt = 0, coroption = 0;
tavren::Array1<int> dmophase = zeros_int(), dphase = zeros_int();
tavren::Array1<float> dqlink0 = zeros_real(), obs_max0 = zeros_real(), dqlink0min = zeros_real(),
                      dbias0 = zeros_real(), cor0 = zeros_real(), dcor = zeros_real();
tavren::Array1<float> botwid0, chan_ss0, chmann0;
tavren::Array1<float> botwid_low0, botwid_high0, chan_ss_low0, chan_ss_high0, chmann_low0,
    chmann_high0;
tavren::Array1<float> botwid, chan_ss, chmann;
tavren::Array1<float> botwid_low, botwid_high, chan_ss_low, chan_ss_high, chmann_low, chmann_high;
tavren::Array1<int> movesign;
tavren::Array1<float> v_obs_max, v_obs_min, dqlink_thresh, v_model_max, bias;
tavren::Array1<int> bias_count;
tavren::Array1<float> cor_old;
int adjustflag = 0;

void clear_state() {
    dis_dfactor = chan_dfactor = factor1dlow = factor1dhigh = peakmaxmin = 0.0f;
    phaseadjopt = magadjopt = coroption = 0;
    dmophase = zeros_int();
    dphase = zeros_int();
    for (auto *a : {&dqlink0, &obs_max0, &dqlink0min, &dbias0, &cor0, &dcor})
        *a = zeros_real();
    for (auto *a :
         {&botwid0,       &chan_ss0,    &chmann0,       &botwid_low0,  &botwid_high0, &chan_ss_low0,
          &chan_ss_high0, &chmann_low0, &chmann_high0,  &botwid,       &chan_ss,      &chmann,
          &botwid_low,    &botwid_high, &chan_ss_low,   &chan_ss_high, &chmann_low,   &chmann_high,
          &v_obs_max,     &v_obs_min,   &dqlink_thresh, &v_model_max,  &bias,         &cor_old})
        *a = {};
    movesign = {};
    bias_count = {};
    adjustflag = 0;
}

// Stand-ins until the bodies land (same branch).
void channel_ini() {}
void allocatearr() {}
void readchantbl() {}
void readchantblmm() {}
void setphaseini() {}
void getminmaxdiff(std::span<const float>, int, float &diff, float &vmin, float &vmax, int &kmin,
                   int &kmax, int) {
    diff = 0.0f;
    vmin = 9999.0f;
    vmax = -999.0f;
    kmin = kmax = -999;
}
std::vector<float> series_row(const tavren::Array2<float> &a, int j, int n) {
    std::vector<float> v;
    for (int c = 1; c <= n; ++c)
        v.push_back(a(j, c));
    return v;
}
void checkphaser() {}
void checkphase() {}
float calc_r(std::span<const float>, std::span<const float>) {
    return 0.0f;
}
int adjustment_direction(int, int, float, float, float, float) {
    return 0;
}
void adjustment(int, int, int) {}
void move_fast(int) {}
void move_slow(int) {}
void changephase(int, std::span<const int>) {}
void bisect(float &, float &, float &, int) {}
void channel_darun() {}
void output() {}

} // namespace module_channelupdate
