#include "browser/memory_watcher.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/proc_memory.h"

namespace nuvra {
namespace {

using namespace std::chrono_literals;

// A page that writes fresh memory as fast as the machine allows (some 2 GB/s) must not get
// far past the cap between two readings: below half the cap there is time to spare.
constexpr auto kCloseTick = 10ms;
constexpr auto kFarTick = 100ms;
// How often the processes below us are looked for again, and the helpers other than web
// processes read. A new web process starts small; a look reads a file for each of our
// threads, so it is the watcher's main cost.
constexpr auto kScanEvery = 500ms;
// The web process's end reaches the user-interface thread when it next runs its loop: after
// a pause of the run at the latest. A kill not claimed by then was of a process that no view
// had any more.
constexpr auto kClaimWithin = 10s;

constexpr std::string_view kWebProcessName = "WebKitWebProces";

// WebKit's helpers and the sandbox around them; other children of ours are not WebKit's.
bool isHelper(const ProcStat& p) {
    return p.name.starts_with("WebKit") || p.name == "bwrap" || p.name == "xdg-dbus-proxy";
}

// Only the sandbox starts processes below it: the helpers themselves start none.
bool startsHelpers(const ProcStat& p) {
    return p.name == "bwrap";
}

// Signals the process itself, never whatever later takes its pid.
UniqueFd openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

void killProcess(pid_t pid, const UniqueFd& pidFd) {
#ifdef SYS_pidfd_send_signal
    if (pidFd) {
        ::syscall(SYS_pidfd_send_signal, pidFd.get(), SIGKILL, nullptr, 0);
        return;
    }
#endif
    (void)pidFd;
    ::kill(pid, SIGKILL);
}

// Whether the process has ended, by its pid file descriptor (readable once it has, also
// while it is not yet reaped); nothing when there is none.
std::optional<bool> hasEnded(const UniqueFd& pidFd) {
    if (!pidFd) return std::nullopt;
    pollfd p{pidFd.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

std::shared_ptr<MemoryWatcher> MemoryWatcher::shared() {
    static std::mutex mutex;
    static std::weak_ptr<MemoryWatcher> current;
    std::lock_guard lock(mutex);
    auto watcher = current.lock();
    if (!watcher) {
        watcher = std::make_shared<MemoryWatcher>(Limits{});
        current = watcher;
    }
    return watcher;
}

MemoryWatcher::MemoryWatcher(Limits limits) : limits_(limits), thread_([this] { run(); }) {}

MemoryWatcher::~MemoryWatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool MemoryWatcher::claimKill() {
    std::lock_guard lock(mutex_);
    // The view's own end may be younger than the last tick.
    noteEnds();
    for (auto it = ends_.rbegin(); it != ends_.rend(); ++it) {
        if (it->claimed) continue;
        it->claimed = true;
        return it->killed;
    }
    return false;
}

void MemoryWatcher::noteEnds() {
    const auto now = Steady::now();
    while (!ends_.empty() && now - ends_.front().at > kClaimWithin) ends_.pop_front();
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        if (it->second.web && hasEnded(it->second.pidFd).value_or(false)) {
            ends_.push_back({it->first, now, false, false});
            it = tracked_.erase(it);
        } else {
            ++it;
        }
    }
}

void MemoryWatcher::run() {
    pthread_setname_np(pthread_self(), "nuvra-memory");
    const pid_t self = ::getpid();
    auto nextScan = Steady::now();
    std::unique_lock lock(mutex_);
    auto kill = [&](pid_t pid) {
        killProcess(pid, tracked_[pid].pidFd);
        ends_.push_back({pid, Steady::now(), true, false});
        tracked_.erase(pid);
    };
    while (!stopping_) {
        bool close = false;
        bool scanned = false;
        try {
            noteEnds();
            if (Steady::now() >= nextScan) {
                // The look itself runs without the mutex: it reads a file for each thread.
                lock.unlock();
                auto helpers = descendantsOf(self, startsHelpers);
                lock.lock();
                std::map<pid_t, Tracked> found;
                scanned = true;
                for (auto& p : helpers) {
                    if (!isHelper(p)) continue;
                    // One that has ended stays listed until it is reaped: it ends once.
                    if (std::any_of(ends_.begin(), ends_.end(),
                                    [&](const End& e) { return e.pid == p.pid; }))
                        continue;
                    auto known = tracked_.find(p.pid);
                    if (known != tracked_.end()) {
                        found.emplace(p.pid, std::move(known->second));
                        continue;
                    }
                    const bool web = p.name == kWebProcessName;
                    found.emplace(p.pid, Tracked{web ? openPidFd(p.pid) : UniqueFd(), web, 0});
                }
                // A web process that ended in the meantime is noted at the next tick.
                for (auto& [pid, t] : tracked_)
                    if (t.web && !found.count(pid)) found.emplace(pid, std::move(t));
                tracked_ = std::move(found);
                nextScan = Steady::now() + kScanEvery;
            }
            // The web processes at every tick, the other helpers at each look.
            long treeKb = residentKb(self).value_or(0);
            pid_t largest = 0;
            std::vector<pid_t> past;
            for (auto it = tracked_.begin(); it != tracked_.end();) {
                auto& [pid, t] = *it;
                if (t.web || scanned) {
                    auto kb = residentKb(pid);
                    if (!kb) {
                        // Gone and reaped: an end all the same, when it was a web process.
                        if (t.web) ends_.push_back({pid, Steady::now(), false, false});
                        it = tracked_.erase(it);
                        continue;
                    }
                    t.kb = *kb;
                }
                if (t.web && t.kb > limits_.processKb) {
                    past.push_back(pid);
                    ++it;
                    continue;
                }
                treeKb += t.kb;
                if (t.web && (!largest || t.kb > tracked_[largest].kb)) largest = pid;
                if (t.web && t.kb > limits_.processKb / 2) close = true;
                ++it;
            }
            for (pid_t pid : past) kill(pid);
            largestWebKb_.store(largest ? tracked_[largest].kb : 0, std::memory_order_relaxed);
            if (largest && treeKb > limits_.treeKb) kill(largest);
            if (treeKb > limits_.treeKb / 2) close = true;
        } catch (...) {
            // Out of memory ourselves, most likely: try again at the next tick.
            if (!lock.owns_lock()) lock.lock();
        }
        wake_.wait_for(lock, close ? kCloseTick : kFarTick, [this] { return stopping_; });
    }
}

}  // namespace nuvra
