#pragma once

// Bounded waits on a GLib main context.

#include <glib.h>

#include <chrono>
#include <functional>

namespace nuvra {

// One iteration of the context (the default one when null): a pending event at once, else
// the next event, waiting for at most `limit`. The timer only wakes the blocking iteration.
void iterateAtMost(GMainContext* context, std::chrono::milliseconds limit);

// Runs the context until done() holds, at most `bound`, and returns whether it held. It
// blocks in the loop while nothing is pending; a timer wakes it at the bound, or every
// `recheck` for a condition that no event of the context announces.
bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds bound,
                  std::chrono::milliseconds recheck = std::chrono::milliseconds::max(),
                  GMainContext* context = nullptr);

}  // namespace nuvra
