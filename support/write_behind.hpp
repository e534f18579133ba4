#pragma once
// Writing behind: a process's large writes handed to one worker thread, so
// that the process computes the next step while its output files are
// written.
//
// Tasks run on the worker one at a time in the order they were submitted,
// so the calls on each file keep their order and a file's bytes are those
// the same calls made in place give. Until start() (and after stop()) a
// submitted task runs at once, on the caller's thread: a program that never
// starts the worker (the tools, the tests of the writers) writes exactly as
// before.
//
// A task that throws is not lost: its exception is kept and the owner's
// later tasks are skipped (the file stays unpublished). wait(owner) rethrows
// it on the caller's thread, so a writer reports its own failure where it
// would have; the owner's last task (submit_last) is handed it instead, and
// what that throws is rethrown by wait_all() and rethrow_failure().
//
// The tasks must not call MPI, stop the run or write messages: only the
// file library and the file system.

#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace tavren::write_behind {

// Starts the worker. max_bytes bounds the data the waiting tasks hold:
// submit waits while more would be queued (a single larger task still runs).
void start(std::size_t max_bytes);

// Waits for every task (wait_all), then ends the worker.
void stop();

// Whether the worker is running.
bool active();

// Whether the caller is the worker thread.
bool on_worker();

// Queues task (or runs it at once when the worker is not running; an
// exception then propagates). owner: the object whose calls must wait for
// the task (nullptr: none). bytes: the data the task holds.
void submit(const void *owner, std::size_t bytes, std::function<void()> task);

// Queues the last task of owner, which is handed over with it and ends
// with it: end runs after owner's other tasks with the first exception one
// of them threw (nullptr when none), and whatever end throws goes to
// wait_all and rethrow_failure. What end holds is released before that, and
// the owner's address may then be used again. Without the worker end runs
// at once with nullptr, and its exception propagates.
void submit_last(const void *owner, std::function<void(std::exception_ptr)> end);

// Waits until owner's tasks have run; rethrows the first exception one of
// them threw. Called by the worker itself it returns at once.
void wait(const void *owner);

// As wait, but a failure is kept for wait_all instead of thrown (for
// destructors).
void wait_quietly(const void *owner) noexcept;

// Waits for every queued task; rethrows the first failure no owner took back.
void wait_all();

// Storage of bytes bytes for the values a queued task holds, taken from
// what earlier tasks gave back when one of them is large enough (its pages
// are then in memory already: a fresh grid-sized buffer costs more in page
// faults than the copy into it). The contents are unspecified.
std::vector<char> take_storage(std::size_t bytes);

// Gives storage back for later tasks (kept while the worker runs, up to
// the queue's bound in all; released otherwise).
void give_back(std::vector<char> &&storage);

// Rethrows the first failure of an owner that ended (see submit), without
// waiting for the queue.
void rethrow_failure();

} // namespace tavren::write_behind
