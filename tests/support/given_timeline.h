#pragma once

// The time the web processes below us were given (GivenTime), read every 50 ms on
// a thread of its own while this lives, so that a test can tell how much of it passed
// between two moments it noted on the wall clock. The bounds that wait on a page count this
// time, so a test of such a bound measures it the same way, on a busy machine too.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "browser/given_time.h"

namespace nuvra::test {

class GivenTimeline {
  public:
    using Steady = std::chrono::steady_clock;
    GivenTimeline();
    ~GivenTimeline();
    GivenTimeline(const GivenTimeline&) = delete;
    GivenTimeline& operator=(const GivenTimeline&) = delete;

    // The given time between two moments while this lived, in milliseconds; at most their
    // wall time.
    double msBetween(Steady::time_point from, Steady::time_point to) const;

  private:
    // The given time at the wall time: the last reading at or before it.
    Steady::duration at(Steady::time_point when) const;

    mutable std::mutex mutex_;
    std::vector<std::pair<Steady::time_point, Steady::duration>> readings_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace nuvra::test
