#pragma once
// Checks a fatal path in-process.
//
// expect_stop(call) runs call with a throwing abort hook installed
// (tavren::ThrowOnStop) and returns the message of the fatal stop it makes:
// the text hydro_stop was given, without trailing blanks (the line on the
// message stream is "The job is stopped due to the fatal error. " + it). A
// call that returns without a stop fails the test and gives "".
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/hydro_stop.hpp"

namespace tavren::testing {

template <class Call> std::string expect_stop(Call &&call) {
    tavren::ThrowOnStop hook;
    try {
        std::forward<Call>(call)();
    } catch (const tavren::FatalStop &stop) {
        return stop.what();
    }
    ADD_FAILURE() << "expected a fatal stop, but the call returned";
    return {};
}

} // namespace tavren::testing
