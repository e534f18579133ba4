#pragma once
// The reset of every stateful module between tests.
//
// Each module with namespace-scope state has one clear_state() beside its
// variables; these call them all, so that each test starts from the state a
// program has before its start-up, whatever ran before it.
namespace tavren::testing {

// The modules of support/ (message stream, fatal-stop hook).
void clear_support_state();

// Every module: support/ and the model's (needs the model libraries).
void clear_all_state();

} // namespace tavren::testing
