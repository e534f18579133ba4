/*
 * Ends a tool with a message and a status, reads its numeric arguments, and checks and words the
 * replacement of grouped outputs. The stops leave through std::exit, which runs no destructors of
 * local objects; code whose cleanup depends on unwinding therefore throws, as check_replaceable
 * does, and require_replaceable turns that exception into a stop. The argument readers share one
 * template, which either returns a value or ends the tool through fail().
 */
#include "tools/common/tool_stop.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>

#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/text.hpp"

namespace tools_common {

void hydro_stop(std::string_view message) {
    std::cout << " Stoped du to " << tavren::trim_trailing(message) << std::endl;
    std::exit(kStopCode);
}

void fail(std::string_view message, int code) {
    // Standard output goes first, so that earlier progress lines precede the error when both
    // streams share a destination.
    std::cout.flush();
    std::cerr << ' ' << message << std::endl;
    std::exit(code == 0 ? kExitFailure : code);
}

void stop_normally(std::string_view message) {
    std::cout << ' ' << message << std::endl;
    std::exit(0);
}

void stop_with_code(int code) {
    std::cout.flush();
    // A multiple of 256 would reach the shell as 0: 512 becomes 1 here, while 888 passes through
    // and shows as 120.
    std::exit(code % 256 == 0 ? kExitFailure : code);
}

void print_narg(int narg) {
    // A free-format record: the count in a 12-character integer field.
    std::cout << (tavren::ListRecord() << "narg = " << narg).str() << std::endl;
}

void usage_stop(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines)
        std::cout << ' ' << l << '\n';
    std::cout.flush();
    std::exit(kExitFailure);
}

namespace {

// Takes one value from the text; a wrong kind of text, a null value and a non-finite real all meet
// in the same failure below.
template <class T> T read_arg(std::string_view text, int position, const char *what) {
    std::istringstream in{std::string(text)};
    tavren::FreeFormatReader r(in, "argument " + std::to_string(position));
    T value{};
    bool ok = false;
    try {
        // A null value ("," or "/") leaves nothing read: an error too.
        ok = r.next(value) == tavren::Field::value;
    } catch (const tavren::TextReadError &) {
        ok = false;
    }
    // "nan" and "inf" read as numbers, but no argument of a tool means
    // either: taken in, they would run on into every value derived from them.
    if constexpr (std::is_floating_point_v<T>)
        ok = ok && std::isfinite(value);
    if (!ok) {
        fail("read error: argument " + std::to_string(position) + " \"" + std::string(text) +
             "\" is not " + what);
    }
    return value;
}

} // namespace

void check_replaceable(std::initializer_list<std::string> targets, std::string_view who) {
    for (const auto &t : targets) {
        std::error_code ec;
        // With an error code given, a target that does not exist yet simply counts as no directory
        // and passes.
        if (std::filesystem::is_directory(t, ec))
            throw std::runtime_error((who.empty() ? std::string() : std::string(who) + ": ") + t +
                                     " is a directory and cannot be replaced (no file changed)");
    }
}

void require_replaceable(std::initializer_list<std::string> targets, std::string_view who) {
    try {
        check_replaceable(targets, who);
    } catch (const std::runtime_error &e) {
        fail(e.what());
    }
}

std::string replaced_state(const std::vector<std::string> &replaced) {
    if (replaced.empty())
        return "no file changed";
    std::string state = "already replaced:";
    for (const auto &f : replaced)
        state += " " + f;
    return state;
}

std::string line_read_reason(const tavren::TextReadError &e) {
    const std::string what = e.what();
    const auto colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

int read_int_arg(std::string_view text, int position) {
    return read_arg<int>(text, position, "an integer");
}

float read_real_arg(std::string_view text, int position) {
    return read_arg<float>(text, position, "a finite number");
}

float read_spacing_arg(std::string_view text, int position, std::string_view name) {
    const float dx = read_real_arg(text, position);
    // Written as a negation, so whatever does not compare above 0 is refused.
    if (!(dx > 0))
        fail("argument " + std::to_string(position) + ": " + std::string(name) + " = \"" +
             std::string(tavren::trim_trailing(text)) +
             "\" is not a positive grid spacing (meters); no file changed");
    return dx;
}

} // namespace tools_common
