#include "browser/memory_watcher.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string_view>
#include <vector>

#include "common/proc_memory.h"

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

struct Tracked {
    UniqueFd pidFd;
    bool web = false;
    long kb = 0;
};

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
    const auto now = Steady::now();
    while (!kills_.empty() && now - kills_.front().at > kClaimWithin) kills_.pop_front();
    if (kills_.empty()) return false;
    kills_.pop_front();
    return true;
}

void MemoryWatcher::noteKill(pid_t pid) {
    std::lock_guard lock(mutex_);
    kills_.push_back({pid, Steady::now()});
}

void MemoryWatcher::run() {
    pthread_setname_np(pthread_self(), "nuvra-memory");
    const pid_t self = ::getpid();
    std::map<pid_t, Tracked> tracked;
    auto nextScan = Steady::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        bool close = false;
        bool scanned = false;
        try {
            if (Steady::now() >= nextScan) {
                std::map<pid_t, Tracked> found;
                scanned = true;
                for (auto& p : descendantsOf(self, startsHelpers)) {
                    if (!isHelper(p)) continue;
                    auto known = tracked.find(p.pid);
                    if (known != tracked.end()) {
                        found.emplace(p.pid, std::move(known->second));
                        continue;
                    }
                    const bool web = p.name == kWebProcessName;
                    found.emplace(p.pid, Tracked{web ? openPidFd(p.pid) : UniqueFd(), web, 0});
                }
                tracked = std::move(found);
                nextScan = Steady::now() + kScanEvery;
            }
            // The web processes at every tick, the other helpers at each look.
            long treeKb = residentKb(self).value_or(0);
            pid_t largest = 0;
            for (auto it = tracked.begin(); it != tracked.end();) {
                auto& [pid, t] = *it;
                if (t.web || scanned) {
                    auto kb = residentKb(pid);
                    if (!kb) {
                        it = tracked.erase(it);
                        continue;
                    }
                    t.kb = *kb;
                }
                treeKb += t.kb;
                if (t.web && t.kb > limits_.processKb) {
                    killProcess(pid, t.pidFd);
                    noteKill(pid);
                    treeKb -= t.kb;
                    it = tracked.erase(it);
                    continue;
                }
                if (t.web && (!largest || t.kb > tracked[largest].kb)) largest = pid;
                if (t.web && t.kb > limits_.processKb / 2) close = true;
                ++it;
            }
            largestWebKb_.store(largest ? tracked[largest].kb : 0, std::memory_order_relaxed);
            if (largest && treeKb > limits_.treeKb) {
                killProcess(largest, tracked[largest].pidFd);
                noteKill(largest);
                tracked.erase(largest);
            }
            if (treeKb > limits_.treeKb / 2) close = true;
        } catch (...) {
            // Out of memory ourselves, most likely: try again at the next tick.
        }
        lock.lock();
        wake_.wait_for(lock, close ? kCloseTick : kFarTick, [this] { return stopping_; });
    }
}

}  // namespace nuvra
