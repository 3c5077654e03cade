#include "engine/proc_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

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
