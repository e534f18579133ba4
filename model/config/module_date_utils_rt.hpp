#pragma once
// Date arithmetic on fixed-length date text.
//
// A date is written in one of two forms, told apart by its fifth character:
//
//   dashed  (fifth character "-")   compact (any other)
//   YYYY-MM-DD                 10   YYYYMMDD             8
//   YYYY-MM-DD_hh              13   YYYYMMDDhh          10
//   YYYY-MM-DD_hh:mm           16   YYYYMMDDhhmm        12
//   YYYY-MM-DD_hh:mm:ss        19   YYYYMMDDhhmmss      14
//   YYYY-MM-DD_hh:mm:ss.f...   21-24  YYYYMMDDhhmmssf...  15-18
//
// The length of the text, trailing blanks included, says which fields the date
// holds, and the last field it holds is the unit of increments and differences:
// days, hours, minutes, seconds or 10^-k seconds for k fraction digits. Callers
// that keep dates in longer buffers fit them first (tavren::fit_text).
//
// The character between date and time of a dashed date ("_" as a rule) is
// free and is carried into results.
//
// Every failure ends the run through hydro_stop. The line naming the offending
// date goes to standard output before it; monthabbr_to_mm writes its lines to
// the message stream instead.

#include <string>
#include <string_view>

namespace module_date_utils_rt {

// ndate receives odate plus idt units of odate's last field. ndate's current
// length is its field length: it is written in that length in odate's form
// (the year in four digits with leading zeros, fields odate lacks as 00); a length that form does
// not have leaves it unchanged, except that a dashed result of 11 or more characters still takes
// odate's separator.
void geth_newdate(std::string &ndate, std::string_view odate, int idt);

// idt receives ndate minus odate in units of their last field. Both dates must
// have the same length and form and be valid dates.
void geth_idts(std::string_view ndate, std::string_view odate, int &idt);

// Days of February: 29 in years divisible by 4 and not by 100, or by 400 and
// not by 3600; 28 otherwise.
int nfeb(int year);

// Days of the month of hdate (year in characters 1-4, month in 6-7).
int nmdays(std::string_view hdate);

// 1 to 12 for "Jan" to "Dec" (exact, case-sensitive match of the first three
// characters).
int monthabbr_to_mm(std::string_view mon);

// Rewrites indate in the other form; outdate keeps its length (the result is
// blank-padded or cut to it).
void swap_date_format(std::string_view indate, std::string &outdate);

// "Jan" to "Dec" for 1 to 12.
std::string mm_to_monthabbr(int ii);

// The copy of geth_newdate that the land-surface forcing module uses for the
// routing model's own dates: the same arithmetic, but odate is checked first
// (as geth_idts checks its dates) and its stops have their own texts.
void geth_newdate_checked(std::string &ndate, std::string_view odate, int idt);

} // namespace module_date_utils_rt
