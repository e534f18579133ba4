#pragma once
// The tools' date routines: the main program's date arithmetic
// (model/config/module_date_utils_rt.hpp describes the forms, rules and
// messages), with failures ending the tool through tools_common::hydro_stop
// and every message line on standard output. geth_newdate2 is geth_newdate
// under its other name.

#include <string>
#include <string_view>

namespace tools_common {

void geth_newdate(std::string &ndate, std::string_view odate, int idt);
void geth_newdate2(std::string &ndate, std::string_view odate, int idt);
void geth_idts(std::string_view ndate, std::string_view odate, int &idt);
int nfeb(int year);
int nmdays(std::string_view hdate);
int monthabbr_to_mm(std::string_view mon);
void swap_date_format(std::string_view indate, std::string &outdate);
std::string mm_to_monthabbr(int ii);

} // namespace tools_common
