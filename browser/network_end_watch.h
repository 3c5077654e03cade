#pragma once

// What the browser knows of the ends of the network process. WebKit can leave a load that
// was on its way when its network process went away neither failed nor finished, and gives
// a view no word of that end: the memory watcher counts the ends, and tells of each one.

#include <chrono>
#include <functional>
#include <memory>

#include "browser/memory_watcher.h"

namespace nuvra {

class NetworkEndWatch {
  public:
    // `ended` is called on the main loop with the count of ends, each time one is counted.
    NetworkEndWatch(std::shared_ptr<MemoryWatcher> memory, std::function<void(int ends)> ended);
    NetworkEndWatch(const NetworkEndWatch&) = delete;
    NetworkEndWatch& operator=(const NetworkEndWatch&) = delete;

    // At a navigation: counts every end up to now, and returns whether one came since the
    // last navigation.
    bool atNavigation();
    // The ends counted at the last navigation.
    int seen() const { return seen_; }
    // WebKit failed a load with its word for a lost network process: the next navigation
    // waits a moment for that process's end.
    void reportedLost() { lost_ = true; }

  private:
    std::shared_ptr<MemoryWatcher> memory_;
    int seen_;
    // The session's, not the page's: a renewal of the web process between lines puts a page
    // of its own in between, and the next navigation still waits for that end.
    bool lost_ = false;
    std::shared_ptr<void> listener_;
};

}  // namespace nuvra
