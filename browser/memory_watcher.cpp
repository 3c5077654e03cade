#include "browser/memory_watcher.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string_view>
#include <vector>

#include "browser/helper_names.h"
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

bool isWeb(const ProcStat& p) {
    return p.name == kWebProcessName;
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

MemoryWatcher::MemoryWatcher(Limits limits)
    : limits_(limits),
      sampler_({.list = isHelper,
                .descend = startsHelpers,
                .every = kFarTick,
                .walkEvery = kScanEvery,
                .readBetweenWalks = isWeb,
                .threadName = "nuvra-memory"},
               [this](ProcessSample& sample) { check(sample); }) {}

MemoryWatcher::~MemoryWatcher() = default;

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

void MemoryWatcher::check(ProcessSample& sample) {
    // A web process is signalled through a pidfd opened when it was first seen.
    std::map<pid_t, UniqueFd> pidFds;
    for (const auto& p : sample.below) {
        if (!isWeb(p.stat)) continue;
        auto known = pidFds_.find(p.stat.pid);
        pidFds.emplace(p.stat.pid,
                       known != pidFds_.end() ? std::move(known->second) : openPidFd(p.stat.pid));
    }
    pidFds_ = std::move(pidFds);

    // The web processes at every tick, the other helpers at each look.
    bool close = false;
    long treeKb = sample.root ? sample.root->rssKb : 0;
    ProcessReading* largest = nullptr;
    for (auto& p : sample.below) {
        const bool web = isWeb(p.stat);
        treeKb += p.rssKb;
        if (web && p.rssKb > limits_.processKb) {
            killProcess(p.stat.pid, pidFds_[p.stat.pid]);
            noteKill(p.stat.pid);
            treeKb -= p.rssKb;
            p.forget = true;
            continue;
        }
        if (web && (!largest || p.rssKb > largest->rssKb)) largest = &p;
        if (web && p.rssKb > limits_.processKb / 2) close = true;
    }
    largestWebKb_.store(largest ? largest->rssKb : 0, std::memory_order_relaxed);
    if (largest && treeKb > limits_.treeKb) {
        killProcess(largest->stat.pid, pidFds_[largest->stat.pid]);
        noteKill(largest->stat.pid);
        largest->forget = true;
    }
    if (treeKb > limits_.treeKb / 2) close = true;
    sample.nextAfter = close ? kCloseTick : kFarTick;
}

}  // namespace nuvra
