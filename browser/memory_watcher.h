#pragma once

// Our own guard of the memory cap. WebKit's memory check runs on the web process's main
// thread, and a script that never yields holds that thread: the check then never runs. So a
// thread of ours reads the resident size of every web process below this process and ends
// one that passes the cap, whatever its page is doing, also one that a line left behind.
// It also counts the ends of the network process, of which WebKit tells a view nothing, and
// asks the kernel to take a web process before anything else of ours when memory runs out.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/process_sampler.h"

namespace nuvra {

// What one web process may hold resident before it is ended. Far above an ordinary page
// (some 200 MB) and pages of tens of megabytes; a quarter of a million visible table rows
// take some 3.4 GB to lay out on this WebKit, and do not fit.
inline constexpr long kWebProcessCapMb = 2560;
// What our process and every helper WebKit started below it may hold together. Two pages
// that each stay below the cap (one a line left behind, one loading) must not add up.
inline constexpr long kProcessTreeCapMb = kWebProcessCapMb + 600;

class MemoryWatcher {
  public:
    struct Limits {
        long processKb = kWebProcessCapMb * 1024;
        long treeKb = kProcessTreeCapMb * 1024;
    };

    // The one watcher of this program: made for the first browser that asks, ended when the
    // last one lets go of it.
    static std::shared_ptr<MemoryWatcher> shared();

    explicit MemoryWatcher(Limits limits);
    ~MemoryWatcher();
    MemoryWatcher(const MemoryWatcher&) = delete;
    MemoryWatcher& operator=(const MemoryWatcher&) = delete;

    // For the user-interface thread, when a view's web process has ended as if it had
    // crashed: whether that process was one we ended lately for its memory. WebKit does not
    // say which process a view had; the view hears of its own end soon after it, so the
    // latest end not yet claimed is taken for it, be it our kill or one from elsewhere (a
    // crash, a kill from outside). Each end counts once.
    bool claimKill();
    // The resident size of the largest web process at the last reading, in kB; 0 when there
    // is none. Cheap: it reads no file.
    long largestWebProcessKb() const { return largestWebKb_.load(std::memory_order_relaxed); }
    // The web processes below us that the watcher knows and has not seen end, by pid.
    std::vector<pid_t> webProcesses() const;
    // How many network processes below us have ended so far. WebKit can leave a load that
    // was on its way when its network process went away neither failed nor finished, and
    // gives no word of that end: a page still waiting for its load asks this instead. A
    // process is known within a tick of its start, and its end counted within a tick of it.
    // Cheap: it reads no file.
    int networkEnds() const { return networkEnds_.load(std::memory_order_relaxed); }
    // The same, with every end up to now counted, for the user-interface thread as it sends
    // a navigation. When the count is not above `seen`, waits at most `bound` for one more
    // end: WebKit can report a lost network process a moment before the process has ended.
    int networkEndsNow(int seen = 0, std::chrono::milliseconds bound = {});
    // Calls `ended` on the main loop soon after an end of a network process is counted,
    // whichever thread counts it: a page still waiting for its load hears of the end as it
    // is found. The calls stop when the returned handle goes, which may outlive the watcher.
    std::shared_ptr<void> whenNetworkEnds(std::function<void()> ended);

  private:
    using Steady = std::chrono::steady_clock;
    struct End {
        pid_t pid;
        Steady::time_point at;
        bool killed;  // by us
        bool claimed;
    };

    // On the sampler's thread.
    void check(ProcessSample& sample);
    // With the mutex held.
    void kill(pid_t pid);
    // With the mutex held: notes the web processes that have ended since the last look, and
    // forgets ends older than a claim can be.
    void noteEnds();
    // With the mutex held: takes up the network processes a sample lists, and drops those a
    // walk no longer finds.
    void noteNetwork(const ProcessSample& sample);
    // With the mutex held: takes up a network process as soon as WebKit has started it,
    // between walks.
    void noteStarts();
    // With the mutex held: a web process that has reported itself to WebKit goes first when
    // the machine runs out of memory.
    void favour(pid_t pid);
    // With the mutex held: one more network process has ended; wakes those who wait on it.
    void countNetworkEnd();

    const Limits limits_;
    mutable std::mutex mutex_;
    // The live web processes below us, each with the pid file descriptor opened when it was
    // first seen; the mutex guards them.
    struct WebProcess {
        UniqueFd pidFd;
        bool favoured = false;  // the kernel's out-of-memory killer takes it first
    };
    std::map<pid_t, WebProcess> web_;
    // Kept until they are too old to claim, claimed or not: a process that has ended may
    // still be listed below us for a while, and must not be taken for a new one.
    std::deque<End> ends_;
    // The network processes below us, with their pid file descriptors; one that has ended is
    // kept, marked, until a walk no longer lists it, so that it ends once.
    struct Helper {
        UniqueFd pidFd;
        bool ended = false;
    };
    std::map<pid_t, Helper> network_;
    // The children WebKit started from our main thread, as last listed: whether each still
    // is to be looked into for a network process.
    std::map<pid_t, bool> started_;
    std::atomic<int> networkEnds_{0};
    // The main-loop sources woken at each network process end; shared with the handles.
    struct NetworkListeners;
    class NetworkListener;
    std::shared_ptr<NetworkListeners> networkListeners_;
    std::atomic<long> largestWebKb_{0};
    ProcessSampler sampler_;  // last: it starts once the rest is there
};

}  // namespace nuvra
