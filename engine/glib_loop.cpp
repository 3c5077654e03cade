#include "engine/glib_loop.h"

#include "engine/glib_ptr.h"

#include <memory>
#include <thread>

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
    if (g_main_context_pending(context_)) {
        g_main_context_iteration(context_, FALSE);
        return;
    }
    // The timer only wakes the blocking iteration; it does nothing itself.
    auto ms = limit.count() < 0 ? 0 : limit.count();
    GSourcePtr timer(g_timeout_source_new(static_cast<guint>(ms)));
    g_source_set_callback(
        timer.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer.get(), context_);
    g_main_context_iteration(context_, TRUE);
}

void ThreadPause::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace nuvra
