#pragma once
// The per-process message stream.
//
// Every process writes its messages to one stream: standard output at first,
// the process's diagnostic file once the routing model's initialisation opens
// it. Records are written as list-directed lines: a leading blank, then the
// items separated by blanks.

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace tavren {

// The stream messages go to now.
std::ostream &msg_stream();

// Sends later messages to the named file (created or truncated).
// Returns false, leaving the stream unchanged, when the file cannot be opened.
bool open_message_file(const std::string &path);

// Sends later messages to standard output again, closing any message file.
void reset_message_stream();

// Sends later messages to the given stream (tests); nullptr restores stdout.
void set_message_stream(std::ostream *os);

// This module's clear_state (tests): messages to standard output, no file open.
void clear_message_state();

// One list-directed record: " " + text, newline, flushed.
void msg_line(std::string_view text);

// Formats one item of a free-format record.
inline void put_item(std::ostream &os, std::string_view s) {
    os << s;
}
inline void put_item(std::ostream &os, const char *s) {
    os << s;
}
inline void put_item(std::ostream &os, const std::string &s) {
    os << s;
}
void put_item(std::ostream &os, float v);
void put_item(std::ostream &os, double v);
inline void put_item(std::ostream &os, int v) {
    os << v;
}
inline void put_item(std::ostream &os, long v) {
    os << v;
}
inline void put_item(std::ostream &os, long long v) {
    os << v;
}
inline void put_item(std::ostream &os, bool v) {
    os << (v ? 'T' : 'F');
}

// One record of several items separated by blanks.
template <class... Items> std::string record(const Items &...items) {
    std::ostringstream os;
    bool first = true;
    ((os << (first ? "" : " "), put_item(os, items), first = false), ...);
    return os.str();
}
template <class... Items> void msg_record(const Items &...items) {
    msg_line(record(items...));
}

} // namespace tavren
