#include "engine/glib_host.h"

#include <thread>

#include "common/glib_loop.h"

namespace nuvra {
namespace {

// A source that keeps dispatching could hold a pump forever; past this many events the
// pump returns and the caller's loop goes on.
constexpr int kMaxPendingEvents = 10000;

}  // namespace

void GlibEventPump::processPending() {
    for (int i = 0; i < kMaxPendingEvents && g_main_context_pending(context_); ++i)
        g_main_context_iteration(context_, FALSE);
}

void GlibEventPump::waitForEvent(std::chrono::milliseconds limit) {
    iterateAtMost(context_, limit);
}

void ThreadPause::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace nuvra
