/*
 * Keeps the message destination in two globals: g_file owns an opened file, and g_stream points to
 * it or to a caller's stream, null meaning standard output. Functions that switch destination set
 * both, so g_stream never outlives the file it points to.
 */
#include "messages.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>

namespace tavren {
namespace {
std::unique_ptr<std::ofstream> g_file;
std::ostream *g_stream = nullptr;
} // namespace

void clear_message_state() {
    g_file.reset();
    g_stream = nullptr;
}

std::ostream &msg_stream() {
    return g_stream ? *g_stream : std::cout;
}

bool open_message_file(const std::string &path) {
    auto f = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!*f)
        return false;
    std::cout.flush();
    // This closes any earlier file, leaving g_stream stale until the next statement.
    g_file = std::move(f);
    g_stream = g_file.get();
    return true;
}

void reset_message_stream() {
    if (g_file)
        g_file->flush();
    g_file.reset();
    g_stream = nullptr;
}

// The caller keeps ownership of the stream.
void set_message_stream(std::ostream *os) {
    g_file.reset();
    g_stream = os;
}

void msg_line(std::string_view text) {
    std::ostream &os = msg_stream();
    os << ' ' << text << '\n';
    os.flush();
}

namespace {
// Shortest text that reads back as the same value ("10", "0.5", "1e-07").
template <class F> void put_real(std::ostream &os, F v) {
    if (std::isnan(v)) {
        os << "NaN";
        return;
    }
    if (std::isinf(v)) {
        os << (v > 0 ? "Infinity" : "-Infinity");
        return;
    }
    char buf[64];
    // Converting in the item's own width keeps 0.1f as 0.1. No terminator is written, hence the
    // explicit length.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    os.write(buf, r.ptr - buf);
}
} // namespace

void put_item(std::ostream &os, float v) {
    put_real(os, v);
}
void put_item(std::ostream &os, double v) {
    put_real(os, v);
}

} // namespace tavren
