#pragma once
// Sends the message stream to a string while in scope (tests).
#include <sstream>
#include <string>

#include "support/messages.hpp"

namespace tavren::testing {
struct CapturedMessages {
    std::ostringstream os;
    CapturedMessages() { tavren::set_message_stream(&os); }
    ~CapturedMessages() { tavren::set_message_stream(nullptr); }
    CapturedMessages(const CapturedMessages &) = delete;
    CapturedMessages &operator=(const CapturedMessages &) = delete;
    std::string text() const { return os.str(); }
};
} // namespace tavren::testing
