#pragma once

// The engine's event pump, pause and clock over GLib's main context and the system clock.

#include <glib.h>

#include <chrono>

#include "engine/host.h"

namespace nuvra {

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
