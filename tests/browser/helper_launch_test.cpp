// A helper caught in its launch: WebKit has started its sandbox and waits for the helper to
// report its pid. Our check must see that time, for nothing of ours may end a helper in it:
// WebKit then ends the whole program, and no interface of its lets a program go on (the
// README's limits).

#include "browser/helper_launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/helper_names.h"
#include "common/proc_memory.h"
#include "tests/support/main_loop.h"
#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"
#include "tests/support/rig.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

// Whether the process is the sandbox WebKit starts a web process in.
bool isWebSandbox(pid_t pid) {
    for (const auto& arg : argumentsOf(pid))
        if (arg.ends_with("/WebKitWebProcess")) return true;
    return false;
}

// Stops the first web process sandbox that starts below us, and everything it starts, as
// soon as it is seen: the launch then waits until it is let go. A sandbox takes some
// milliseconds to set up and its helper a tenth of a second to load before it reports, and
// this looks every millisecond.
class LaunchCatcher {
  public:
    LaunchCatcher() {
        for (const auto& p : descendants(::getpid())) known_.insert(p.pid);
        thread_ = std::thread([this] { watch(); });
    }
    ~LaunchCatcher() {
        ending_ = true;
        thread_.join();
        letGo();
    }
    LaunchCatcher(const LaunchCatcher&) = delete;
    LaunchCatcher& operator=(const LaunchCatcher&) = delete;

    // The sandbox, once it is caught and held; 0 before.
    pid_t sandbox() const { return sandbox_; }
    std::vector<pid_t> held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        for (pid_t pid : held_) ::kill(pid, SIGCONT);
        held_.clear();
        letGo_ = true;
    }

  private:
    void watch() {
        const auto until = Steady::now() + 30s;
        while (!ending_ && Steady::now() < until) {
            std::this_thread::sleep_for(1ms);
            std::lock_guard lock(mutex_);
            if (letGo_) return;
            if (!sandbox_) {
                for (pid_t child : childrenOf(::getpid())) {
                    if (known_.count(child)) continue;
                    // Until it runs its own program, a child still shows ours.
                    const auto args = argumentsOf(child);
                    if (args.empty() || args == own_) continue;
                    known_.insert(child);
                    if (!isWebSandbox(child)) continue;
                    ::kill(child, SIGSTOP);
                    held_.push_back(child);
                    sandbox_ = child;
                }
            }
            if (!sandbox_) continue;
            for (const auto& p : descendantsOf(sandbox_)) {
                if (std::find(held_.begin(), held_.end(), p.pid) != held_.end()) continue;
                ::kill(p.pid, SIGSTOP);
                held_.push_back(p.pid);
            }
        }
    }

    const std::vector<std::string> own_ = argumentsOf(::getpid());
    std::set<pid_t> known_;
    std::mutex mutex_;
    std::vector<pid_t> held_;
    bool letGo_ = false;
    std::atomic<pid_t> sandbox_ = 0;
    std::atomic<bool> ending_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

// Helpers that have reported themselves, then one held in its launch, then the same one once
// it is let go and has served its page.
TEST(HelperLaunchTest, SeesAWebProcessInItsLaunchAndNotOnceItHasReported) {
    Harness h;
    h.server.addPage("/a", "<p>a@launch.test</p>");
    h.server.addPage("/b", "<p>b@launch.test</p>");
    h.load(h.server.url("/a"));
    EXPECT_FALSE(waitsForAHelper());
    for (const auto& p : descendants(::getpid()))
        EXPECT_FALSE(mayBeLaunching(p.pid)) << p.name << " " << p.pid;

    LaunchCatcher catcher;
    ASSERT_GT(killWebProcesses(), 0);
    h.wb.navigate(h.server.url("/b"));
    ASSERT_TRUE(pumpUntil([&] { return catcher.sandbox() != 0; }, 10s)) << "no launch seen";
    // Held for a while: the launch does not go on by itself.
    pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(waitsForAHelper());
    // The socket stays open in one of them at least, under the number the arguments give:
    // the sandbox may have handed it on to its child already.
    const auto held = catcher.held();
    EXPECT_TRUE(std::any_of(held.begin(), held.end(), mayBeLaunching));
    for (pid_t pid : held) {
        if (auto stat = readProcStat(pid); stat && stat->name == kWebProcessName) {
            EXPECT_TRUE(mayBeLaunching(pid));
        }
    }

    catcher.letGo();
    auto document = h.wb.document();
    ASSERT_TRUE(pumpUntil([&] { return document->readyState() == "complete"; }, 20s));
    EXPECT_FALSE(waitsForAHelper());
    const auto web = webProcesses();
    ASSERT_FALSE(web.empty());
    for (pid_t pid : web) EXPECT_FALSE(mayBeLaunching(pid));
}

}  // namespace
}  // namespace nuvra::test
