#include "support/write_behind.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavren::write_behind {

namespace {

struct Task {
    const void *owner = nullptr;
    std::size_t bytes = 0;
    std::function<void()> run;
    std::function<void(std::exception_ptr)> end; // the owner's last task instead
};

struct State {
    std::mutex m;
    std::condition_variable work; // a task was queued, or the worker is to end
    std::condition_variable done; // a task has run
    std::deque<Task> queue;
    std::unordered_map<const void *, int> pending; // tasks queued or running, per owner
    std::unordered_map<const void *, std::exception_ptr> failed;
    std::vector<std::exception_ptr> unclaimed; // failures of owners that ended
    std::size_t bytes = 0;                     // held by the queued and running tasks
    std::size_t max_bytes = 0;
    std::vector<std::vector<char>> spare; // storage given back, for later tasks
    std::size_t spare_bytes = 0;
    int busy = 0; // tasks queued or running
    bool running = false;
    bool stopping = false;
    std::thread worker;
};

// Never destroyed: a process that ends while the worker runs (a fatal stop)
// must not have the thread's object destroyed under it.
State &state() {
    static State *s = new State;
    return *s;
}

thread_local bool is_worker = false;

void loop() {
    is_worker = true;
    State &s = state();
    std::unique_lock lk(s.m);
    for (;;) {
        s.work.wait(lk, [&] { return !s.queue.empty() || s.stopping; });
        if (s.queue.empty())
            return;
        Task t = std::move(s.queue.front());
        s.queue.pop_front();
        const bool last = static_cast<bool>(t.end);
        std::exception_ptr earlier;
        if (t.owner != nullptr)
            if (const auto it = s.failed.find(t.owner); it != s.failed.end()) {
                earlier = it->second;
                if (last) // the owner ends: its failure goes to its last task
                    s.failed.erase(it);
            }
        lk.unlock();
        std::exception_ptr error;
        try {
            if (last)
                t.end(earlier);
            else if (!earlier)
                t.run();
        } catch (...) {
            error = std::current_exception();
        }
        // What the task held (a file handed over) ends before its failure
        // can be seen and the run stopped.
        t.run = nullptr;
        t.end = nullptr;
        lk.lock();
        if (error) {
            if (t.owner != nullptr && !last)
                s.failed.emplace(t.owner, error);
            else
                s.unclaimed.push_back(error);
        }
        if (t.owner != nullptr)
            if (const auto it = s.pending.find(t.owner); it != s.pending.end() && --it->second <= 0)
                s.pending.erase(it);
        s.bytes -= t.bytes;
        --s.busy;
        s.done.notify_all();
    }
}

// The first failure of an owner that ended, taken out; nullptr when none.
std::exception_ptr take_unclaimed(State &s) {
    if (s.unclaimed.empty())
        return nullptr;
    std::exception_ptr e = s.unclaimed.front();
    s.unclaimed.erase(s.unclaimed.begin());
    return e;
}

// That, or else the first failure an owner has not taken back yet.
std::exception_ptr take_any(State &s) {
    if (std::exception_ptr e = take_unclaimed(s))
        return e;
    if (!s.failed.empty()) {
        const auto it = s.failed.begin();
        std::exception_ptr e = it->second;
        s.failed.erase(it);
        return e;
    }
    return nullptr;
}

} // namespace

void start(std::size_t max_bytes) {
    State &s = state();
    std::lock_guard lk(s.m);
    s.max_bytes = max_bytes;
    if (s.running)
        return;
    s.stopping = false;
    s.running = true;
    s.worker = std::thread(loop);
}

void stop() {
    State &s = state();
    std::exception_ptr error;
    {
        std::unique_lock lk(s.m);
        if (!s.running)
            return;
        s.done.wait(lk, [&] { return s.busy == 0; });
        s.stopping = true;
        s.work.notify_all();
    }
    s.worker.join();
    {
        std::lock_guard lk(s.m);
        s.running = false;
        s.stopping = false;
        s.spare.clear();
        s.spare_bytes = 0;
        error = take_any(s);
    }
    if (error)
        std::rethrow_exception(error);
}

bool active() {
    State &s = state();
    std::lock_guard lk(s.m);
    return s.running && !s.stopping;
}

bool on_worker() {
    return is_worker;
}

namespace {

void enqueue(Task t) {
    State &s = state();
    std::unique_lock lk(s.m);
    if (!s.running || s.stopping || is_worker) {
        lk.unlock();
        if (t.end)
            t.end(nullptr);
        else
            t.run();
        return;
    }
    const void *owner = t.owner;
    const std::size_t bytes = t.bytes;
    s.done.wait(lk, [&] { return s.busy == 0 || s.bytes + bytes <= s.max_bytes; });
    s.queue.push_back(std::move(t));
    s.bytes += bytes;
    ++s.busy;
    if (owner != nullptr)
        ++s.pending[owner];
    s.work.notify_one();
}

} // namespace

void submit(const void *owner, std::size_t bytes, std::function<void()> task) {
    enqueue({owner, bytes, std::move(task), nullptr});
}

void submit_last(const void *owner, std::function<void(std::exception_ptr)> end) {
    enqueue({owner, 0, nullptr, std::move(end)});
}

void wait(const void *owner) {
    if (is_worker || owner == nullptr)
        return;
    State &s = state();
    std::exception_ptr error;
    {
        std::unique_lock lk(s.m);
        s.done.wait(lk, [&] { return s.pending.count(owner) == 0; });
        if (const auto it = s.failed.find(owner); it != s.failed.end()) {
            error = it->second;
            s.failed.erase(it);
        }
    }
    if (error)
        std::rethrow_exception(error);
}

void wait_quietly(const void *owner) noexcept {
    if (is_worker || owner == nullptr)
        return;
    State &s = state();
    std::unique_lock lk(s.m);
    s.done.wait(lk, [&] { return s.pending.count(owner) == 0; });
    if (const auto it = s.failed.find(owner); it != s.failed.end()) {
        s.unclaimed.push_back(it->second);
        s.failed.erase(it);
    }
}

void wait_all() {
    if (is_worker)
        return;
    State &s = state();
    std::exception_ptr error;
    {
        std::unique_lock lk(s.m);
        s.done.wait(lk, [&] { return s.busy == 0; });
        error = take_any(s);
    }
    if (error)
        std::rethrow_exception(error);
}

std::vector<char> take_storage(std::size_t bytes) {
    State &s = state();
    {
        std::lock_guard lk(s.m);
        // The smallest that is large enough.
        std::size_t best = s.spare.size();
        for (std::size_t k = 0; k < s.spare.size(); ++k)
            if (s.spare[k].capacity() >= bytes &&
                (best == s.spare.size() || s.spare[k].capacity() < s.spare[best].capacity()))
                best = k;
        if (best < s.spare.size()) {
            std::vector<char> v = std::move(s.spare[best]);
            s.spare.erase(s.spare.begin() + static_cast<std::ptrdiff_t>(best));
            s.spare_bytes -= v.capacity();
            v.resize(bytes); // within the capacity: nothing moves
            return v;
        }
    }
    return std::vector<char>(bytes);
}

void give_back(std::vector<char> &&storage) {
    State &s = state();
    std::vector<char> dropped; // released outside the lock
    std::lock_guard lk(s.m);
    if (!s.running || storage.capacity() == 0 || s.spare_bytes + storage.capacity() > s.max_bytes) {
        dropped = std::move(storage);
        return;
    }
    s.spare_bytes += storage.capacity();
    s.spare.push_back(std::move(storage));
}

void rethrow_failure() {
    State &s = state();
    std::exception_ptr error;
    {
        std::lock_guard lk(s.m);
        error = take_unclaimed(s);
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace tavren::write_behind
