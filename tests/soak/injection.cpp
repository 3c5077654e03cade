/*
 * Turns the plan's faults into kills and refusals while the run goes on. The rig's hooks look up
 * the fault for the current line, sample CPU use where the choice of victim needs it, and queue a
 * timed action. The queue's own thread then carries the action out and writes the outcome into the
 * plan's Fault under faultMutex_. Call settle() before reading those outcomes, since an action may
 * still be waiting when the run ends.
 */
#include "tests/soak/injection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "browser/helper_launch.h"
#include "common/proc_memory.h"
#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"

namespace nuvra::soak {
namespace {

// Whether a connection to the port on 127.0.0.1 is taken.
bool connects(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

}  // namespace

ActionQueue::ActionQueue() : thread_([this] { loop(); }) {}

// Actions still waiting are dropped; one already running is finished, because join waits for it.
ActionQueue::~ActionQueue() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ActionQueue::at(Steady::time_point when, std::function<void()> action) {
    {
        std::lock_guard lock(mutex_);
        // Equal times keep the order in which they were added. The wake-up below matters when the
        // new action is due before the one the loop is sleeping towards.
        queue_.emplace(when, std::move(action));
    }
    wake_.notify_all();
}

bool ActionQueue::idle() {
    std::lock_guard lock(mutex_);
    // A running action has already left queue_, so an empty queue alone doesn't mean the work is
    // done.
    return queue_.empty() && !busy_;
}

void ActionQueue::loop() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (queue_.empty()) {
            // Bounded like every wait of the soak; the loop looks again.
            wake_.wait_for(lock, 1s);
            continue;
        }
        if (queue_.begin()->first > Steady::now()) {
            // The wait can end early, for an earlier action or for the ending, so the loop goes
            // round and looks at the front again.
            wake_.wait_until(lock, queue_.begin()->first);
            continue;
        }
        auto action = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        busy_ = true;
        // Run without the lock: refuse() calls at() from inside an action, which would deadlock on
        // mutex_ otherwise.
        lock.unlock();
        action();
        lock.lock();
        busy_ = false;
    }
}

Injection::Injection(Plan& plan, test::Rig& rig, test::ServerProcess& server)
    : server_(server), rig_(rig) {
    // Points into plan.faults, so that vector must neither move nor grow while the faults are in
    // use. If two faults shared a line, the later would win.
    for (auto& f : plan.faults) faultAt_[f.line] = &f;
    rig.lineStarted = [this](int line) {
        current_ = line;
        if (onLine) onLine(line);
        auto it = faultAt_.find(line);
        if (it != faultAt_.end() && it->second->kind == FaultKind::Refusal) refuse(*it->second);
    };
    rig.navigating = [this] {
        auto it = faultAt_.find(current_);
        if (it == faultAt_.end()) return;
        Fault& f = *it->second;
        // Each fault is sent once, even if the hook fires again on the same line.
        if (!f.armed) return;
        const auto when = Steady::now() + std::chrono::milliseconds(f.delayMs);
        switch (f.kind) {
            case FaultKind::WebWhileLoading:
                f.webCpuBefore = webCpu();
                killAt(f, when, [this, &f] { return busiestWeb(f.webCpuBefore); });
                break;
            case FaultKind::WebWhileReading:
                // Only the baseline is taken here; readingBody compares against it and sends the
                // kill.
                f.webCpuBefore = webCpu();
                break;
            case FaultKind::NetworkProcess:
                killAt(f, when, [this] { return find("network"); });
                break;
            case FaultKind::Refusal:
                break;
        }
    };
    rig.readingBody = [this] {
        auto it = faultAt_.find(current_);
        if (it == faultAt_.end() || it->second->kind != FaultKind::WebWhileReading) return;
        Fault& f = *it->second;
        if (!f.armed) return;
        // Picked before the read begins, so that the kill itself lands within it.
        std::vector<pid_t> pids = busiestWeb(f.webCpuBefore);
        killAt(f, Steady::now(), [pids] { return pids; });
    };
}

Injection::~Injection() {
    rig_.lineStarted = nullptr;
    rig_.navigating = nullptr;
    rig_.readingBody = nullptr;
}

bool Injection::settle(std::chrono::milliseconds bound) {
    const auto deadline = Steady::now() + bound;
    while (!queue_.idle()) {
        if (Steady::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Sent at `when`; the process is picked then.
void Injection::killAt(Fault& f, Steady::time_point when,
                       std::function<std::vector<pid_t>()> pick) {
    // Disarmed when queued, not when the kill happens, so a later hook can't queue it twice.
    f.armed = false;
    queue_.at(when, [this, &f, pick] {
        const std::vector<pid_t> pids = pick();
        bool inLaunch = false;
        for (pid_t pid : pids) inLaunch = inLaunch || mayBeLaunching(pid);
        // Said before the kill: WebKit's abort leaves no report behind.
        if (inLaunch) {
            std::fprintf(stderr, "soak: %s at line %d reaches a helper in its launch\n",
                         faultName(f.kind), f.line);
            std::fflush(stderr);
        }
        int killed = test::killAll(pids);
        std::lock_guard lock(faultMutex_);
        f.inLaunch = inLaunch;
        // A kill is a moment, so both ends are the same; a pick that finds no process leaves
        // injected false.
        f.from = f.to = Steady::now();
        f.processes = killed;
        f.injected = killed > 0;
    });
}

void Injection::refuse(Fault& f) {
    f.armed = false;
    queue_.at(Steady::now(), [this, &f] {
        server_.refuseConnections(true);
        const bool refused = !connects(server_.port());
        {
            std::lock_guard lock(faultMutex_);
            f.from = Steady::now();
        }
        // Queued rather than slept through, leaving the thread free for other actions. As it is
        // added while the first half is still busy, idle() can't turn true between the two.
        queue_.at(Steady::now() + kRefusal, [this, &f, refused] {
            server_.refuseConnections(false);
            const bool back = connects(server_.port());
            std::lock_guard lock(faultMutex_);
            f.to = Steady::now();
            f.injected = refused && back;
        });
    });
}

std::vector<pid_t> Injection::find(const std::string& kind) {
    std::vector<pid_t> found;
    // Up to 50 looks with 10 ms between them, about half a second plus the scans; the result may
    // still be empty.
    for (int tries = 0; tries < 50 && found.empty(); ++tries) {
        if (tries > 0) std::this_thread::sleep_for(10ms);
        for (const auto& p : test::descendants(getpid(), {server_.pid()}))
            if (test::kindOf(p.name) == kind) found.push_back(p.pid);
    }
    return found;
}

std::map<pid_t, double> Injection::webCpu() {
    std::map<pid_t, double> out;
    for (const auto& p : test::descendants(getpid(), {server_.pid()}))
        if (test::kindOf(p.name) == "web") out[p.pid] = p.cpuSeconds;
    return out;
}

std::vector<pid_t> Injection::busiestWeb(const std::map<pid_t, double>& before) {
    pid_t best = 0;
    double most = 0;
    for (const auto& [pid, cpu] : webCpu()) {
        auto was = before.find(pid);
        // A process at 2.0 s before and 2.3 s now used 0.3; one started since, at 0.5 s, counts in
        // full and wins.
        double used = cpu - (was == before.end() ? 0.0 : was->second);
        if (used > most) {
            most = used;
            best = pid;
        }
    }
    if (best) return {best};
    return find("web");
}

}  // namespace nuvra::soak
