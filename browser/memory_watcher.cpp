#include "browser/memory_watcher.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "browser/helper_launch.h"
#include "browser/helper_names.h"
#include "common/glib_ptr.h"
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
// Of the kernel's scale from -1000 to 1000: enough that a web process of ours goes before
// our own process, which holds the run, even when ours is the larger.
constexpr int kWebProcessOomScore = 300;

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

bool isNetwork(const ProcStat& p) {
    return p.name == kNetworkProcessName;
}

bool isListed(const ProcessSample& sample, pid_t pid) {
    return std::any_of(sample.below.begin(), sample.below.end(),
                       [&](const ProcessReading& p) { return p.stat.pid == pid; });
}

// A main-loop source that dispatches once each time another thread wakes it; its callback
// is a std::function<void()>.
gboolean dispatchWoken(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_ready_time(source, -1);
    return callback ? callback(data) : G_SOURCE_CONTINUE;
}

GSourceFuncs* wokenFuncs() {
    static GSourceFuncs funcs = [] {
        GSourceFuncs f{};
        f.dispatch = dispatchWoken;
        return f;
    }();
    return &funcs;
}

gboolean callListener(gpointer data) {
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
        // The listener hears of the next end; the count stays right for its own look.
    }
    return G_SOURCE_CONTINUE;
}

// Whether the process has ended, by its pid file descriptor (readable once it has, also
// while it is not yet reaped); nothing when there is none.
std::optional<bool> hasEnded(const UniqueFd& pidFd) {
    if (!pidFd) return std::nullopt;
    pollfd p{pidFd.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

struct MemoryWatcher::NetworkListeners {
    std::mutex mutex;
    std::vector<GSource*> sources;
};

// One listener's source. It leaves the list before it goes, so that no thread wakes it then.
class MemoryWatcher::NetworkListener {
  public:
    NetworkListener(std::shared_ptr<NetworkListeners> listeners, std::function<void()> ended)
        : listeners_(std::move(listeners)),
          ended_(std::move(ended)),
          source_(g_source_new(wokenFuncs(), sizeof(GSource))) {
        g_source_set_name(source_.get(), "nuvra network end");
        g_source_set_callback(source_.get(), callListener, &ended_, nullptr);
        g_source_attach(source_.get(), nullptr);
        std::lock_guard lock(listeners_->mutex);
        listeners_->sources.push_back(source_.get());
    }
    ~NetworkListener() {
        std::lock_guard lock(listeners_->mutex);
        std::erase(listeners_->sources, source_.get());
    }
    NetworkListener(const NetworkListener&) = delete;
    NetworkListener& operator=(const NetworkListener&) = delete;

  private:
    std::shared_ptr<NetworkListeners> listeners_;
    std::function<void()> ended_;
    GSourcePtr source_;
};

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
      networkListeners_(std::make_shared<NetworkListeners>()),
      sampler_({.list = isHelper,
                .descend = startsHelpers,
                .every = kFarTick,
                .walkEvery = kScanEvery,
                .readBetweenWalks = isWeb,
                .threadName = "nuvra-memory"},
               [this](ProcessSample& sample) { check(sample); }) {}

MemoryWatcher::~MemoryWatcher() = default;

std::shared_ptr<void> MemoryWatcher::whenNetworkEnds(std::function<void()> ended) {
    return std::make_shared<NetworkListener>(networkListeners_, std::move(ended));
}

void MemoryWatcher::countNetworkEnd() {
    networkEnds_.fetch_add(1, std::memory_order_relaxed);
    // Safe from any thread: the source's context is woken to dispatch it.
    std::lock_guard lock(networkListeners_->mutex);
    for (GSource* source : networkListeners_->sources) g_source_set_ready_time(source, 0);
}

bool MemoryWatcher::claimKill() {
    std::lock_guard lock(mutex_);
    // The view's own end may be younger than the last sample.
    noteEnds();
    for (auto it = ends_.rbegin(); it != ends_.rend(); ++it) {
        if (it->claimed) continue;
        it->claimed = true;
        return it->killed;
    }
    return false;
}

int MemoryWatcher::networkEndsNow(int seen, std::chrono::milliseconds bound) {
    std::vector<UniqueFd> live;
    {
        std::lock_guard lock(mutex_);
        noteEnds();
        const int ends = networkEnds_.load(std::memory_order_relaxed);
        if (ends > seen || bound <= std::chrono::milliseconds::zero()) return ends;
        // Copies, so that the sampler may close its own while we wait without the mutex.
        for (const auto& [pid, helper] : network_)
            if (!helper.ended && helper.pidFd)
                live.emplace_back(::fcntl(helper.pidFd.get(), F_DUPFD_CLOEXEC, 0));
    }
    std::vector<pollfd> fds;
    for (const auto& fd : live)
        if (fd) fds.push_back({fd.get(), POLLIN, 0});
    if (!fds.empty()) ::poll(fds.data(), fds.size(), static_cast<int>(bound.count()));
    std::lock_guard lock(mutex_);
    noteEnds();
    return networkEnds_.load(std::memory_order_relaxed);
}

void MemoryWatcher::noteEnds() {
    const auto now = Steady::now();
    while (!ends_.empty() && now - ends_.front().at > kClaimWithin) ends_.pop_front();
    for (auto it = web_.begin(); it != web_.end();) {
        if (hasEnded(it->second.pidFd).value_or(false)) {
            ends_.push_back({it->first, now, false, false});
            it = web_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [pid, helper] : network_) {
        if (helper.ended || !hasEnded(helper.pidFd).value_or(false)) continue;
        helper.ended = true;
        countNetworkEnd();
    }
}

void MemoryWatcher::kill(pid_t pid) {
    if (auto known = web_.find(pid); known != web_.end()) {
        killProcess(pid, known->second.pidFd);
        web_.erase(known);
    } else {
        killProcess(pid, UniqueFd());
    }
    ends_.push_back({pid, Steady::now(), true, false});
}

void MemoryWatcher::noteNetwork(const ProcessSample& sample) {
    if (sample.walked) {
        for (auto it = network_.begin(); it != network_.end();) {
            if (isListed(sample, it->first)) {
                ++it;
                continue;
            }
            // Gone from the list without its descriptor saying so (none could be opened).
            if (!it->second.ended) countNetworkEnd();
            it = network_.erase(it);
        }
    }
    for (const auto& p : sample.below)
        if (isNetwork(p.stat) && !network_.count(p.stat.pid))
            network_.emplace(p.stat.pid, Helper{.pidFd = openPidFd(p.stat.pid)});
}

void MemoryWatcher::noteStarts() {
    // WebKit starts its helpers from our main thread, each inside a sandbox: that thread's
    // list of children shows a new one at once, where a walk of every thread would cost too
    // much to run at each tick.
    const pid_t self = ::getpid();
    const std::vector<pid_t> children = childrenOfThread(self, self);
    std::erase_if(started_, [&](const auto& entry) {
        return std::find(children.begin(), children.end(), entry.first) == children.end();
    });
    for (pid_t child : children) {
        if (started_.count(child)) continue;
        // Only a sandbox started for the network process, or that process itself, is of
        // interest.
        bool network = false;
        for (const auto& arg : argumentsOf(child))
            network = network || arg.ends_with("/WebKitNetworkProcess");
        if (auto stat = readProcStat(child); stat && isNetwork(*stat)) network = true;
        started_.emplace(child, network);
    }
    for (auto& [child, lookInto] : started_) {
        if (!lookInto) continue;
        std::vector<ProcStat> found;
        if (auto stat = readProcStat(child)) found.push_back(*stat);
        for (auto& below : descendantsOf(child)) found.push_back(std::move(below));
        for (const auto& p : found) {
            if (!isNetwork(p)) continue;
            lookInto = false;
            if (!network_.count(p.pid)) network_.emplace(p.pid, Helper{.pidFd = openPidFd(p.pid)});
        }
    }
}

void MemoryWatcher::favour(pid_t pid) {
    auto it = web_.find(pid);
    if (it == web_.end() || it->second.favoured || mayBeLaunching(pid)) return;
    // Once, whether or not the kernel lets us: a process of another user's sandbox may not.
    it->second.favoured = true;
    raiseOomScore(pid, kWebProcessOomScore);
}

std::vector<pid_t> MemoryWatcher::webProcesses() const {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> pids;
    for (const auto& [pid, process] : web_) pids.push_back(pid);
    return pids;
}

void MemoryWatcher::check(ProcessSample& sample) {
    std::lock_guard lock(mutex_);
    noteEnds();
    auto ended = [this](pid_t pid) {
        return std::any_of(ends_.begin(), ends_.end(), [&](const End& e) { return e.pid == pid; });
    };

    // A web process that has gone from the list without its descriptor saying so (none could
    // be opened) has ended all the same.
    for (auto it = web_.begin(); it != web_.end();) {
        if (!isListed(sample, it->first) && !it->second.pidFd) {
            ends_.push_back({it->first, Steady::now(), false, false});
            it = web_.erase(it);
        } else {
            ++it;
        }
    }

    noteNetwork(sample);
    noteStarts();

    bool close = false;
    long treeKb = sample.root ? sample.root->rssKb : 0;
    ProcessReading* largest = nullptr;
    for (auto& p : sample.below) {
        const bool web = isWeb(p.stat);
        // One that has ended stays listed until it is reaped: it ends once.
        if (web && ended(p.stat.pid)) {
            p.forget = true;
            continue;
        }
        // A web process is signalled through a pidfd opened when it was first seen.
        if (web && !web_.count(p.stat.pid))
            web_.emplace(p.stat.pid, WebProcess{.pidFd = openPidFd(p.stat.pid)});
        if (web && sample.walked) favour(p.stat.pid);
        treeKb += p.rssKb;
        // One still in its launch is left for a later tick: ended then, it would take this
        // whole program with it.
        if (web && p.rssKb > limits_.processKb && !mayBeLaunching(p.stat.pid)) {
            kill(p.stat.pid);
            treeKb -= p.rssKb;
            p.forget = true;
            continue;
        }
        if (web && (!largest || p.rssKb > largest->rssKb)) largest = &p;
        if (web && p.rssKb > limits_.processKb / 2) close = true;
    }
    largestWebKb_.store(largest ? largest->rssKb : 0, std::memory_order_relaxed);
    if (largest && treeKb > limits_.treeKb && !mayBeLaunching(largest->stat.pid)) {
        kill(largest->stat.pid);
        largest->forget = true;
    }
    if (treeKb > limits_.treeKb / 2) close = true;
    sample.nextAfter = close ? kCloseTick : kFarTick;
}

}  // namespace nuvra
