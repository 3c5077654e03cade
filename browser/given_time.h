#pragma once

// A clock for the bounds that wait on a page's own work: the time that has passed, less the
// time the machine kept the page waiting for a CPU. On a quiet machine it runs with the wall
// clock. On a busy one, where the page's threads stand in line for a core, it runs slower,
// so that a page is given up only for what it did with the time it had, never because other
// programs took that time from it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace nuvra {

class GivenTime {
  public:
    using Steady = std::chrono::steady_clock;
    // Which processes do the page's work, asked anew at each reading: every thread of each,
    // and of this process, is a thread whose wait is taken off. Not only the main threads:
    // a main thread can sleep while a collector thread it waits for stands in line, and our
    // own reader of the web processes' memory is a thread of its own.
    explicit GivenTime(std::function<std::vector<pid_t>()> processes);

    // Since this was made. Never more than the wall clock's time, and it never goes back.
    Steady::duration elapsed();

  private:
    std::function<std::vector<pid_t>()> processes_;
    Steady::time_point start_;
    // For each thread: its wait when first read, and the most it has waited since.
    struct Waits {
        double first = 0;
        double since = 0;
    };
    std::map<std::pair<pid_t, pid_t>, Waits> waits_;  // by process and thread
    Steady::duration last_{};
};

}  // namespace nuvra
