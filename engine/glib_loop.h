#pragma once

// The engine's event pump, pause and clock over GLib's main context and the system clock.

#include <glib.h>

#include <chrono>
#include <functional>

#include "engine/host.h"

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

class GlibEventPump : public EventPump {
  public:
    // The thread-default main context when none is given.
    explicit GlibEventPump(GMainContext* context = nullptr) : context_(context) {}
    void processPending() override;
    void waitForEvent(std::chrono::milliseconds limit) override;

  private:
    GMainContext* context_;
};

class ThreadPause : public Pause {
  public:
    void sleep(std::chrono::milliseconds duration) override;
};

class SteadyClock : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace nuvra
