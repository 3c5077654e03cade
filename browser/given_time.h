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
    // Which processes do the page's work, asked anew at each reading: the main thread of
    // each, and this process's own, are the threads whose waits are taken off.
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
    std::map<pid_t, Waits> waits_;
    Steady::duration last_{};
};

}  // namespace nuvra
