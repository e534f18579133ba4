// lagfunction: the wait for a late forcing file (see lagFunction.hpp).
#include "model/forcing/lagFunction.hpp"

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "model/config/module_namelist.hpp"
#include "support/hydro_stop.hpp"
#include "support/text.hpp"

namespace lag_function {

namespace {
// Holds the run at one configured date until a flag file appears, and stops it when the file does
// not come in time. The polling loop goes through two small helpers that use an installed hook if
// there is one and the platform otherwise. The hooks are shared by all callers without a lock, so
// install them before the wait begins.
Hooks hooks;
} // namespace

Hooks set_hooks(Hooks h) {
    return std::exchange(hooks, std::move(h));
}

void clear_state() {
    hooks = Hooks{};
}

namespace {

bool file_exists(const std::string &path) {
    if (hooks.file_exists)
        return hooks.file_exists(path);
    std::error_code ec;
    // With the error code, a failed file test gives false and does not throw; it counts as not
    // found.
    return std::filesystem::exists(path, ec);
}

void sleep_seconds(int s) {
    if (hooks.sleep)
        hooks.sleep(s);
    else
        std::this_thread::sleep_for(std::chrono::seconds(s));
}

} // namespace

} // namespace lag_function

void lagfunction(std::string_view date) {
    const auto &nl = module_namelist::nlst_rt(1);
    if (nl.CHECKLAG == 0)
        return;
    // This precedes the division below, which a 0 would break.
    if (nl.SLEEPSECONDS < 1)
        hydro_stop("lagfunction: SLEEPSECONDS = " + std::to_string(nl.SLEEPSECONDS) +
                   " with CHECKLAG set; the wait for a late forcing file needs at least 1 s");
    if (tavren::fit_text(date, 19) != tavren::fit_text(nl.WAITDATE, 19))
        return;
    // Whole division: 100 s with sleeps of 30 s gives 3 attempts.
    const int n = nl.WAITMAXTIME / nl.SLEEPSECONDS;
    const std::string flag(tavren::trim_trailing(nl.LAGFLAGFILE));
    for (int attempt = 1; attempt <= n; ++attempt) {
        // The test comes before the sleep and is acted on after it.
        const bool found = lag_function::file_exists(flag);
        lag_function::sleep_seconds(nl.SLEEPSECONDS);
        if (found)
            return;
    }
    hydro_stop("failed to get the forcing data. ");
}
