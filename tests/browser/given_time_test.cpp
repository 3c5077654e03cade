// The clock of the bounds that wait on a page: it runs with the wall clock while the page's
// processes get the CPU they ask for, and slower while they stand in line for one.

#include "browser/given_time.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace nuvra {
namespace {

using namespace std::chrono_literals;

enum class Spins { No, MainThread, OtherThread };

void spinOn(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
    for (;;) {
    }
}

// A child that spins, on its main thread or on another, on one CPU, or sleeps, until it is
// ended.
class Child {
  public:
    Child(Spins spins, int cpu) : pid_(::fork()) {
        if (pid_ != 0) return;
        if (spins == Spins::MainThread) spinOn(cpu);
        if (spins == Spins::OtherThread) std::thread([cpu] { spinOn(cpu); }).detach();
        for (;;) ::pause();
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
};

int firstCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return 0;
}

double seconds(GivenTime::Steady::duration d) {
    return std::chrono::duration<double>(d).count();
}

TEST(GivenTimeTest, RunsSlowerOnlyWhileThePageWaitsForACpu) {
    struct Case {
        const char* name;
        Spins page;
        int rivals;  // spinners on the page's CPU
        double atLeast, atMost;  // of the wall clock's time
    };
    // A page that sleeps waits for no CPU, however busy the machine. A page that spins on a
    // CPU with two rivals gets about a third of it; others on the machine only lower that.
    const Case cases[] = {
        {.name = "sleeping page", .page = Spins::No, .rivals = 2, .atLeast = 0.9, .atMost = 1},
        {.name = "page sharing its CPU",
         .page = Spins::MainThread,
         .rivals = 2,
         .atLeast = 0,
         .atMost = 0.6},
        {.name = "page whose other thread shares its CPU",
         .page = Spins::OtherThread,
         .rivals = 2,
         .atLeast = 0,
         .atMost = 0.6},
    };
    const int cpu = firstCpu();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child page(c.page, cpu);
        ASSERT_GT(page.pid(), 0);
        std::vector<std::unique_ptr<Child>> rivals;
        for (int i = 0; i < c.rivals; ++i)
            rivals.push_back(std::make_unique<Child>(Spins::MainThread, cpu));
        const auto start = GivenTime::Steady::now();
        GivenTime given([&] { return std::vector<pid_t>{page.pid()}; });
        GivenTime::Steady::duration last{};
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(100ms);
            const auto now = given.elapsed();
            EXPECT_GE(now, last) << "went back";
            EXPECT_LE(now, GivenTime::Steady::now() - start);
            last = now;
        }
        const double wall = seconds(GivenTime::Steady::now() - start);
        EXPECT_GE(seconds(last), c.atLeast * wall) << seconds(last) << " s of " << wall;
        EXPECT_LE(seconds(last), c.atMost * wall) << seconds(last) << " s of " << wall;
    }
}

// A process that ends keeps the wait it had: the clock does not jump ahead of what the page
// was given.
TEST(GivenTimeTest, AProcessThatEndsKeepsItsWait) {
    const int cpu = firstCpu();
    auto page = std::make_unique<Child>(Spins::MainThread, cpu);
    Child rival(Spins::MainThread, cpu);
    const pid_t pid = page->pid();
    GivenTime given([pid] { return std::vector<pid_t>{pid}; });
    std::this_thread::sleep_for(500ms);
    const double before = seconds(given.elapsed());
    page.reset();
    const double after = seconds(given.elapsed());
    EXPECT_LT(after - before, 0.1) << before << " s, then " << after << " s";
}

}  // namespace
}  // namespace nuvra
