#include "browser/given_time.h"

#include <unistd.h>

#include <algorithm>

#include "common/proc_memory.h"

namespace nuvra {

GivenTime::GivenTime(std::function<std::vector<pid_t>()> processes)
    : processes_(std::move(processes)), start_(Steady::now()) {
    elapsed();
}

GivenTime::Steady::duration GivenTime::elapsed() {
    const auto wall = Steady::now() - start_;
    auto pids = processes_ ? processes_() : std::vector<pid_t>{};
    pids.push_back(::getpid());
    // The longest wait of any one thread: the page is only as far as its slowest part lets
    // it be. A thread first read late counts from then; one that has ended keeps its figure.
    double waited = 0;
    for (pid_t pid : pids) {
        for (pid_t tid : threadsOf(pid)) {
            auto schedule = readThreadSchedule(pid, tid);
            if (!schedule) continue;
            auto [it, added] =
                waits_.try_emplace({pid, tid}, Waits{.first = schedule->waitedSeconds});
            it->second.since =
                std::max(it->second.since, schedule->waitedSeconds - it->second.first);
        }
    }
    for (const auto& [pid, w] : waits_) waited = std::max(waited, w.since);
    const auto taken = std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double>(waited));
    last_ = std::max(last_, std::clamp(wall - taken, Steady::duration{}, wall));
    return last_;
}

}  // namespace nuvra
