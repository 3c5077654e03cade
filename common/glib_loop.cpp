/*
 * Waits by running a GLib context on the calling thread: iterateUntil tests its condition between
 * single iterations of iterateAtMost, whose callbacks can make it true.
 */
#include "common/glib_loop.h"

#include <algorithm>
#include <memory>

#include "common/glib_ptr.h"

namespace nuvra {

void iterateAtMost(GMainContext* context, std::chrono::milliseconds limit) {
    if (g_main_context_pending(context)) {
        g_main_context_iteration(context, FALSE);
        return;
    }
    // The timer only wakes the blocking iteration; it does nothing itself.
    auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, G_MAXUINT);
    // Clamped first, since a negative or oversized limit would wrap in the cast to guint.
    GSourcePtr timer(g_timeout_source_new(static_cast<guint>(ms)));
    g_source_set_callback(
        timer.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer.get(), context);
    g_main_context_iteration(context, TRUE);
}

bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds bound,
                  std::chrono::milliseconds recheck, GMainContext* context) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // Rounded up: 0.4 ms left waits 1 ms, not a zero timeout that would spin.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        // Tested once more, as the condition may have come true since the loop's check.
        if (left.count() <= 0) return done();
        iterateAtMost(context, std::min(left, recheck));
    }
    return true;
}

}  // namespace nuvra
