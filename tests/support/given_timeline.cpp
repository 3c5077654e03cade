#include "tests/support/given_timeline.h"

#include <algorithm>

#include "browser/memory_watcher.h"

namespace nuvra::test {

GivenTimeline::GivenTimeline()
    : thread_([this] {
          // The watcher the browser uses: it knows the web processes below us.
          auto watcher = MemoryWatcher::shared();
          GivenTime given([watcher] { return watcher->webProcesses(); });
          while (!stop_) {
              const auto elapsed = given.elapsed();
              {
                  std::lock_guard lock(mutex_);
                  readings_.emplace_back(Steady::now(), elapsed);
              }
              // Each reading reads a file for every thread of the processes.
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
      }) {}

GivenTimeline::~GivenTimeline() {
    stop_ = true;
    thread_.join();
}

GivenTimeline::Steady::duration GivenTimeline::at(Steady::time_point when) const {
    std::lock_guard lock(mutex_);
    auto after = std::upper_bound(readings_.begin(), readings_.end(), when,
                                  [](Steady::time_point t, const auto& r) { return t < r.first; });
    // Within a reading's interval of the moment.
    return after == readings_.begin() ? Steady::duration{} : std::prev(after)->second;
}

double GivenTimeline::msBetween(Steady::time_point from, Steady::time_point to) const {
    return std::chrono::duration<double, std::milli>(at(to) - at(from)).count();
}

}  // namespace nuvra::test
