#pragma once
// The date arithmetic shared by the main program and the tools.
//
// The rules, forms and message texts are those described in
// model/config/module_date_utils_rt.hpp. The two callers differ only in how a
// failure ends the program and where the informational lines of
// monthabbr_to_mm go, so both are passed in (DateHooks); the lines written
// before a stop always go to standard output.

#include <string>
#include <string_view>

namespace tavren::dates {

struct DateHooks {
    // Ends the program with the message; must not return (if it does, the
    // process is aborted).
    void (*stop)(std::string_view message);
    // Writes one message line (monthabbr_to_mm's lines before its stop).
    void (*message)(std::string_view line);
};

void geth_newdate(std::string &ndate, std::string_view odate, int idt, const DateHooks &hooks);
void geth_newdate_checked(std::string &ndate, std::string_view odate, int idt,
                          const DateHooks &hooks);
void geth_idts(std::string_view ndate, std::string_view odate, int &idt, const DateHooks &hooks);
int nfeb(int year);
int nmdays(std::string_view hdate, const DateHooks &hooks);
int monthabbr_to_mm(std::string_view mon, const DateHooks &hooks);
void swap_date_format(std::string_view indate, std::string &outdate, const DateHooks &hooks);
std::string mm_to_monthabbr(int ii, const DateHooks &hooks);
// Whether date is a calendar date of the form YYYY-MM-DD_hh:mm:ss, the
// separators included, of a year 0 to 9999 (the years a start date takes).
bool is_full_date(std::string_view date);

} // namespace tavren::dates
