#include "hydro_stop.hpp"

#include "messages.hpp"

#include <cstdlib>
#include <iostream>

namespace tavren {
namespace {
AbortHook g_hook;
AbortHook g_default_end;
AbortHook g_salvage;
std::string g_last_message;

void default_abort() {
    // Once, and never from inside itself: a salvage that stops again goes
    // straight on to the end.
    if (AbortHook salvage = std::move(g_salvage)) {
        g_salvage = nullptr;
        try {
            salvage();
        } catch (...) {
            // Nothing more can be saved; the run ends as it would have.
        }
    }
    if (g_default_end)
        g_default_end();
    std::exit(1);
}
} // namespace

void clear_stop_state() {
    g_hook = nullptr;
    g_salvage = nullptr;
    g_last_message.clear();
}

AbortHook set_abort_hook(AbortHook hook) {
    AbortHook old = std::move(g_hook);
    g_hook = std::move(hook);
    return old;
}

AbortHook set_default_abort(AbortHook end) {
    AbortHook old = std::move(g_default_end);
    g_default_end = std::move(end);
    return old;
}

AbortHook set_stop_salvage(AbortHook salvage) {
    AbortHook old = std::move(g_salvage);
    g_salvage = std::move(salvage);
    return old;
}

void call_abort_hook() {
    if (g_hook)
        g_hook();
    else
        default_abort();
}

ThrowOnStop::ThrowOnStop() : previous_(set_abort_hook([] { throw FatalStop(g_last_message); })) {}
ThrowOnStop::~ThrowOnStop() {
    set_abort_hook(std::move(previous_));
}

std::string_view trim_trailing(std::string_view s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

} // namespace tavren

void hydro_stop(std::string_view message) {
    using namespace tavren;
    const std::string first =
        "The job is stopped due to the fatal error. " + std::string(trim_trailing(message));
    g_last_message = std::string(trim_trailing(message));
    const std::string lines[] = {
        first, "---",
        "FATAL ERROR! Program stopped. Recompile with environment variable HYDRO_D set to 1 for "
        "enhanced debug information.",
        ""};
    for (const std::string &l : lines)
        msg_line(l);
    msg_stream().flush();
    // The message stream is a diagnostic file once the run has opened one,
    // and the MPI abort shows only its own block on the terminal: the reason
    // for the stop goes to standard error as well, as one write.
    std::string err;
    for (const std::string &l : lines)
        err += " " + l + "\n";
    std::cerr << err << std::flush;
    call_abort_hook();
    // Only reached when an installed hook returns: end this process anyway,
    // since no caller has a path that goes on after a fatal stop.
    std::exit(1);
}
