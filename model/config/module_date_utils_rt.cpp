/*
 * Forwards the model's date routines to tavren::dates, which does the arithmetic. The wrappers
 * hand over one constant pair of callbacks, so a failure found there ends the run through
 * hydro_stop and message lines reach the model's own stream.
 */
#include "model/config/module_date_utils_rt.hpp"

#include "support/date_arith.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace module_date_utils_rt {
namespace {

// The main program's stop, and its message stream for the lines of
// monthabbr_to_mm.
void model_stop(std::string_view message) {
    hydro_stop(message);
}
void model_message(std::string_view line) {
    tavren::msg_line(line);
}
// Filled by position, stop first and message second. Both functions have the same signature, so a
// swapped pair may well compile unnoticed.
constexpr tavren::dates::DateHooks hooks{model_stop, model_message};

} // namespace

void geth_newdate(std::string &ndate, std::string_view odate, int idt) {
    tavren::dates::geth_newdate(ndate, odate, idt, hooks);
}

void geth_newdate_checked(std::string &ndate, std::string_view odate, int idt) {
    tavren::dates::geth_newdate_checked(ndate, odate, idt, hooks);
}

void geth_idts(std::string_view ndate, std::string_view odate, int &idt) {
    tavren::dates::geth_idts(ndate, odate, idt, hooks);
}

// Needs no hooks: every year gives 28 or 29, so nothing can fail.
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

} // namespace module_date_utils_rt
