// The memory watcher over stand-ins for web processes: children of this test that take the
// name WebKit's web process has in /proc.

#include "browser/memory_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "browser/helper_names.h"
#include "common/glib_loop.h"
#include "common/proc_memory.h"
#include "tests/support/named_child.h"

namespace nuvra {
namespace {

using namespace std::chrono_literals;
using test::NamedChild;

constexpr long kMb = 1024;

TEST(MemoryWatcherTest, EndsAWebProcessPastTheCapSoonAfter) {
    NamedChild web(kWebProcessName);
    NamedChild other("fixture");
    MemoryWatcher watcher({.processKb = 100 * kMb, .treeKb = 1 << 30});

    // Only WebKit's processes are ours to end.
    ASSERT_TRUE(other.take(150));
    EXPECT_FALSE(web.take(600));
    EXPECT_EQ(web.waitForEnd(5s), SIGKILL);
    EXPECT_LE(web.taken(), 100 + 250) << "MB written before it was ended";
    EXPECT_EQ(other.waitForEnd(0ms), std::nullopt);

    // The user-interface thread hears of it once.
    EXPECT_TRUE(watcher.claimKill());
    EXPECT_FALSE(watcher.claimKill());
}

// Two pages that each stay below the cap must not add up past the tree's: the larger one
// goes.
TEST(MemoryWatcherTest, EndsTheLargestWebProcessWhenTheTreeIsPastItsCap) {
    NamedChild small(kWebProcessName);
    NamedChild large(kWebProcessName);
    ASSERT_TRUE(large.take(80));
    const long tree = residentKb(getpid()).value_or(0) + residentKb(small.pid()).value_or(0) +
                      residentKb(large.pid()).value_or(0);
    MemoryWatcher watcher({.processKb = 1000 * kMb, .treeKb = tree + 40 * kMb});

    EXPECT_TRUE(small.take(60));
    EXPECT_EQ(large.waitForEnd(5s), SIGKILL);
    EXPECT_EQ(small.waitForEnd(200ms), std::nullopt);
    EXPECT_TRUE(watcher.claimKill());
    EXPECT_FALSE(watcher.claimKill());
}

TEST(MemoryWatcherTest, LeavesProcessesBelowTheCapsAlone) {
    NamedChild web(kWebProcessName);
    MemoryWatcher watcher({.processKb = 200 * kMb, .treeKb = 1 << 30});
    EXPECT_TRUE(web.take(100));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(web.waitForEnd(0ms), std::nullopt);
    EXPECT_FALSE(watcher.claimKill());
}

// A network process that WebKit starts and that is killed soon after, between two of the
// watcher's walks of every process below us, is counted all the same: the line that waits
// on it must not wait for its bound.
TEST(MemoryWatcherTest, CountsANetworkProcessThatEndsSoonAfterItsStart) {
    MemoryWatcher watcher({.processKb = 1000 * kMb, .treeKb = 1 << 30});
    // Past the first walk, and well before the next.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(watcher.networkEndsNow(), 0);
    {
        NamedChild network(kNetworkProcessName);
        std::this_thread::sleep_for(250ms);
        ASSERT_EQ(::kill(network.pid(), SIGKILL), 0);
        ASSERT_EQ(network.waitForEnd(5s), SIGKILL);
    }
    EXPECT_EQ(watcher.networkEndsNow(), 1);
    // Counted once, also once a walk no longer finds it.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(watcher.networkEndsNow(), 1);
}

// The main loop hears of each end as it is counted, without a look of its own; the calls
// stop when the handle goes, also once the watcher has gone before it.
TEST(MemoryWatcherTest, TellsTheMainLoopOfANetworkProcessEnd) {
    auto endNetworkProcess = [] {
        NamedChild network(kNetworkProcessName);
        std::this_thread::sleep_for(250ms);
        ASSERT_EQ(::kill(network.pid(), SIGKILL), 0);
        ASSERT_EQ(network.waitForEnd(5s), SIGKILL);
    };
    auto watcher = std::make_unique<MemoryWatcher>(
        MemoryWatcher::Limits{.processKb = 1000 * kMb, .treeKb = 1 << 30});
    std::vector<int> heard;
    auto listener = watcher->whenNetworkEnds([&] { heard.push_back(watcher->networkEnds()); });
    std::this_thread::sleep_for(50ms);
    endNetworkProcess();
    EXPECT_TRUE(iterateUntil([&] { return !heard.empty(); }, 5s));
    EXPECT_EQ(heard, std::vector<int>{1});

    listener.reset();
    endNetworkProcess();
    ASSERT_TRUE(iterateUntil([&] { return watcher->networkEndsNow() == 2; }, 5s, 20ms));
    iterateUntil([] { return false; }, 200ms);
    EXPECT_EQ(heard, std::vector<int>{1});

    listener = watcher->whenNetworkEnds([] {});
    watcher.reset();
    listener.reset();
}

// A kill of ours and a crash from outside, close together, in either order: each view hears
// of its own process's end soon after it, and only the end of the process we ended reads as
// one for memory.
struct CloseEndsCase {
    const char* name;
    bool crashFirst;
    // What the claims after the second end say, in turn.
    std::vector<bool> claims;
};

TEST(MemoryWatcherTest, TellsAKillOfOursFromACrashCloseToIt) {
    const CloseEndsCase cases[] = {
        {.name = "kill, then crash", .crashFirst = false, .claims = {false, true, false}},
        {.name = "crash, then kill", .crashFirst = true, .claims = {true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedChild hungry(kWebProcessName);
        NamedChild crashing(kWebProcessName);
        MemoryWatcher watcher({.processKb = 100 * kMb, .treeKb = 1 << 30});
        // Both are known to the watcher before either ends.
        std::this_thread::sleep_for(700ms);
        auto crash = [&] {
            ASSERT_EQ(::kill(crashing.pid(), SIGSEGV), 0);
            ASSERT_EQ(crashing.waitForEnd(5s), SIGSEGV);
        };
        if (c.crashFirst) crash();
        EXPECT_FALSE(hungry.take(600));
        ASSERT_EQ(hungry.waitForEnd(5s), SIGKILL);
        if (!c.crashFirst) crash();
        std::vector<bool> claims;
        for (std::size_t i = 0; i < c.claims.size(); ++i) claims.push_back(watcher.claimKill());
        EXPECT_EQ(claims, c.claims);
    }
}

}  // namespace
}  // namespace nuvra
