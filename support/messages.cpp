#include "messages.hpp"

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

std::ostream &msg_stream() { return g_stream ? *g_stream : std::cout; }

bool open_message_file(const std::string &path) {
    auto f = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!*f) return false;
    std::cout.flush();
    g_file = std::move(f);
    g_stream = g_file.get();
    return true;
}

void reset_message_stream() {
    if (g_file) g_file->flush();
    g_file.reset();
    g_stream = nullptr;
}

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
// Shortest text that reads back as the same value.
template <class F> void put_real(std::ostream &os, F v, int digits) {
    if (std::isnan(v)) {
        os << "NaN";
        return;
    }
    if (std::isinf(v)) {
        os << (v > 0 ? "Infinity" : "-Infinity");
        return;
    }
    char buf[64];
    for (int p = 1; p <= digits; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, static_cast<double>(v));
        F back = static_cast<F>(std::strtod(buf, nullptr));
        if (back == v) break;
    }
    os << buf;
}
} // namespace

void put_item(std::ostream &os, float v) { put_real(os, v, 9); }
void put_item(std::ostream &os, double v) { put_real(os, v, 17); }

} // namespace tavren
