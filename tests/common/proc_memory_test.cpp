#include "common/proc_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "tests/support/named_child.h"

namespace nuvra {
namespace {

const ProcStat* find(const std::vector<ProcStat>& all, pid_t pid) {
    auto it = std::find_if(all.begin(), all.end(), [&](const ProcStat& p) { return p.pid == pid; });
    return it == all.end() ? nullptr : &*it;
}

// A name with blanks and parentheses must not shift the fields after it; the grandchild is
// found below its parent, and not at all when the walk may not go below it.
TEST(ProcMemoryTest, FindsTheTreeBelowUsByNameAndParent) {
    test::NamedChild child("a) b (c", "inner");
    ASSERT_GT(child.grandchild(), 0);

    auto all = descendantsOf(getpid());
    const ProcStat* c = find(all, child.pid());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "a) b (c");
    EXPECT_EQ(c->ppid, getpid());
    const ProcStat* g = find(all, child.grandchild());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name, "inner");
    EXPECT_EQ(g->ppid, child.pid());

    auto shallow = descendantsOf(getpid(), [](const ProcStat& p) { return p.name != "a) b (c"; });
    EXPECT_NE(find(shallow, child.pid()), nullptr);
    EXPECT_EQ(find(shallow, child.grandchild()), nullptr);

    EXPECT_EQ(readProcStat(getpid())->ppid, getppid());
}

// Each thread reads as itself: its own name and its own CPU time, not the whole process's.
TEST(ProcMemoryTest, ReadsEachThreadByItself) {
    std::atomic<bool> spun{false}, stop{false};
    std::thread busy([&] {
        pthread_setname_np(pthread_self(), "busy) (thread");
        // 200 ms of its own CPU time, however busy the machine (within 10 s).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        timespec used{};
        while (std::chrono::steady_clock::now() < until &&
               (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used), used.tv_nsec < 200000000) &&
               used.tv_sec == 0) {
        }
        spun = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!spun) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The kernel's figure follows at its next tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::optional<ProcStat> found;
    for (pid_t tid : threadsOf(getpid()))
        if (auto t = readThreadStat(getpid(), tid); t && t->name == "busy) (thread") found = t;
    auto self = readThreadStat(getpid(), getpid());
    timespec own{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
    stop = true;
    busy.join();
    ASSERT_TRUE(found);
    EXPECT_GE(found->cpuSeconds, 0.1);
    ASSERT_TRUE(self);
    // This thread's figure leaves out the other's 200 ms (the kernel counts in ticks).
    EXPECT_NEAR(self->cpuSeconds, double(own.tv_sec) + double(own.tv_nsec) / 1e9, 0.05);
}

TEST(ProcMemoryTest, ResidentSizeFollowsWhatAProcessWrites) {
    test::NamedChild child("hungry");
    const long before = residentKb(child.pid()).value_or(-1);
    ASSERT_GT(before, 0);
    ASSERT_TRUE(child.take(64));
    const long after = residentKb(child.pid()).value_or(-1);
    EXPECT_GE(after - before, 60 * 1024);
    EXPECT_LE(after - before, 70 * 1024);
}

TEST(ProcMemoryTest, AProcessThatHasEndedReadsAsNothing) {
    pid_t pid = 0;
    {
        test::NamedChild child("short");
        pid = child.pid();
    }
    EXPECT_FALSE(readProcStat(pid));
    EXPECT_FALSE(residentKb(pid));
    EXPECT_TRUE(childrenOf(pid).empty());
}

}  // namespace
}  // namespace nuvra
