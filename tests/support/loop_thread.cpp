/*
 * Runs a GLib main loop on its own thread: start() waits for the set-up, stop() ends the loop and
 * joins.
 */
#include "tests/support/loop_thread.h"

#include <future>
#include <utility>

namespace nuvra::test {

LoopThread::LoopThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {}

LoopThread::~LoopThread() {
    stop();
}

void LoopThread::start(std::function<bool()> setUp, std::function<void()> tearDown) {
    std::promise<void> started;
    auto up = started.get_future();
    thread_ =
        std::thread([this, &started, setUp = std::move(setUp), tearDown = std::move(tearDown)] {
            g_main_context_acquire(context_.get());
            g_main_context_push_thread_default(context_.get());
            bool serve = false;
            withinCallback("the server's start", [&] { serve = setUp(); });
            // Reached even when setUp threw, since withinCallback swallows that; otherwise start()
            // would wait forever.
            started.set_value();
            if (serve) g_main_loop_run(loop_.get());
            withinCallback("the server's end", tearDown);
            while (g_main_context_iteration(context_.get(), FALSE)) {
            }
            g_main_context_pop_thread_default(context_.get());
            g_main_context_release(context_.get());
        });
    up.wait();
}

void LoopThread::stop() {
    if (!thread_.joinable()) return;
    // Posted to the context rather than called directly: a quit that came before g_main_loop_run
    // would be lost, because running marks the loop as running again.
    g_main_context_invoke(
        context_.get(),
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_.get());
    thread_.join();
}

}  // namespace nuvra::test
