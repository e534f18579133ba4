/*
 * Passes the tools' date calls on to the shared routines in tavren::dates, adding hooks that
 * decide where failures and messages go. A failure reaches hydro_stop, and a message becomes a
 * line on standard output, flushed at once. Only nfeb is called without hooks.
 */
#include "tools/common/tool_dates.hpp"

#include "support/date_arith.hpp"
#include "tools/common/tool_stop.hpp"

#include <iostream>

namespace tools_common {
namespace {

void tool_stop(std::string_view message) {
    hydro_stop(message);
}
// A tool has no message stream: its lines are free-format lines on standard
// output.
void tool_message(std::string_view line) {
    std::cout << ' ' << line << std::endl;
}
// The stop routine comes first and the message routine second. Both have the same signature, so a
// swapped pair would still compile and would print failures without stopping.
constexpr tavren::dates::DateHooks hooks{tool_stop, tool_message};

} // namespace

void geth_newdate(std::string &ndate, std::string_view odate, int idt) {
    tavren::dates::geth_newdate(ndate, odate, idt, hooks);
}

void geth_newdate2(std::string &ndate, std::string_view odate, int idt) {
    tavren::dates::geth_newdate(ndate, odate, idt, hooks);
}

void geth_idts(std::string_view ndate, std::string_view odate, int &idt) {
    tavren::dates::geth_idts(ndate, odate, idt, hooks);
}

int nfeb(int year) {
    return tavren::dates::nfeb(year);
}

int nmdays(std::string_view hdate) {
    return tavren::dates::nmdays(hdate, hooks);
}

int monthabbr_to_mm(std::string_view mon) {
    return tavren::dates::monthabbr_to_mm(mon, hooks);
}

void swap_date_format(std::string_view indate, std::string &outdate) {
    tavren::dates::swap_date_format(indate, outdate, hooks);
}

std::string mm_to_monthabbr(int ii) {
    return tavren::dates::mm_to_monthabbr(ii, hooks);
}

} // namespace tools_common
