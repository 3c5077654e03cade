#pragma once

// A main context of its own and the thread that runs it, for the test servers: they go on
// answering while a test blocks its own thread.

#include <glib.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <thread>

#include "common/glib_ptr.h"

namespace nuvra::test {

// Runs f inside a GLib callback: whatever it throws is told on stderr and goes no further.
template <typename F>
void withinCallback(const char* where, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s failed\n", where);
    }
}

class LoopThread {
  public:
    LoopThread();
    // Stops the thread when it runs.
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    GMainContext* context() const { return context_.get(); }

    // Starts the thread and returns once setUp has returned on it. The context is the
    // thread's default throughout, and the thread holds it, so that work posted from another
    // thread always waits for this one. The loop runs only when setUp returns true; tearDown
    // runs after it, whether it ran or not, and then what is left pending. What either throws
    // is told on stderr; from setUp it counts as false.
    void start(std::function<bool()> setUp, std::function<void()> tearDown);
    // Quits the loop and waits for the thread to end. Only the first call does anything.
    void stop();

  private:
    GMainContextPtr context_;
    GMainLoopPtr loop_;
    std::thread thread_;
};

}  // namespace nuvra::test
