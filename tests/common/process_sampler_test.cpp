#include "common/process_sampler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/named_child.h"

namespace nuvra {
namespace {

using namespace std::chrono_literals;
using test::NamedChild;

constexpr long kMb = 1024;

// The samples a sampler handed over, kept for the test to read; the thread samples only
// once, at its start, so that every later sample is the test's own.
class Recorder {
  public:
    explicit Recorder(SamplerOptions options, std::function<void(ProcessSample&)> act = {})
        : act_(std::move(act)),
          sampler_(withLongWait(std::move(options)), [this](ProcessSample& s) {
              if (act_) act_(s);
              std::lock_guard lock(mutex_);
              samples_.push_back(s);
          }) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (sampler_.samples() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    }
    ProcessSample next() {
        sampler_.sampleNow();
        std::lock_guard lock(mutex_);
        return samples_.back();
    }
    ProcessSample first() {
        std::lock_guard lock(mutex_);
        return samples_.front();
    }

  private:
    static SamplerOptions withLongWait(SamplerOptions options) {
        options.every = std::chrono::hours(1);
        return options;
    }
    std::function<void(ProcessSample&)> act_;
    std::mutex mutex_;
    std::vector<ProcessSample> samples_;
    ProcessSampler sampler_;
};

const ProcessReading* find(const ProcessSample& s, pid_t pid) {
    auto it = std::find_if(s.below.begin(), s.below.end(),
                           [&](const ProcessReading& p) { return p.stat.pid == pid; });
    return it == s.below.end() ? nullptr : &*it;
}

// Only the listed processes are reported, the walk stops where it is told, and the resident
// size follows what a process writes.
TEST(ProcessSamplerTest, ReportsTheListedProcessesBelowTheRoot) {
    NamedChild shallow("shallow", "below-shallow");
    NamedChild other("unlisted");
    ASSERT_GT(shallow.grandchild(), 0);
    Recorder recorder({.list = [](const ProcStat& p) { return p.name != "unlisted"; },
                       .descend = [](const ProcStat& p) { return p.name != "shallow"; }});
    const ProcessSample before = recorder.first();
    ASSERT_NE(find(before, shallow.pid()), nullptr);
    EXPECT_EQ(find(before, shallow.pid())->stat.name, "shallow");
    EXPECT_EQ(find(before, shallow.grandchild()), nullptr);
    EXPECT_EQ(find(before, other.pid()), nullptr);
    ASSERT_TRUE(before.root);
    EXPECT_EQ(before.root->stat.pid, getpid());
    EXPECT_GT(before.root->rssKb, 0);

    ASSERT_TRUE(shallow.take(64));
    const ProcessSample after = recorder.next();
    ASSERT_NE(find(after, shallow.pid()), nullptr);
    const long grown = find(after, shallow.pid())->rssKb - find(before, shallow.pid())->rssKb;
    EXPECT_GE(grown, 60 * kMb);
    EXPECT_LE(grown, 70 * kMb);
    EXPECT_EQ(after.rssKb(), after.root->rssKb + find(after, shallow.pid())->rssKb);
}

// Between walks only the named processes are read, and the others keep their figures; a
// process the owner forgets, or one that ends, is no longer reported until a walk finds it.
TEST(ProcessSamplerTest, BetweenWalksReadsOnlyWhatItIsTold) {
    NamedChild watched("watched");
    NamedChild kept("kept");
    auto gone = std::make_unique<NamedChild>("gone");
    const pid_t gonePid = gone->pid();
    bool forgetWatched = false;
    Recorder recorder({.walkEvery = std::chrono::hours(1),
                       .readBetweenWalks = [](const ProcStat& p) { return p.name != "kept"; }},
                      [&](ProcessSample& s) {
                          for (auto& p : s.below)
                              if (p.stat.name == "watched") p.forget = forgetWatched;
                      });
    const ProcessSample first = recorder.first();
    EXPECT_TRUE(first.walked);
    ASSERT_NE(find(first, kept.pid()), nullptr);
    ASSERT_NE(find(first, gonePid), nullptr);

    ASSERT_TRUE(watched.take(32));
    ASSERT_TRUE(kept.take(32));
    gone.reset();
    forgetWatched = true;
    const ProcessSample between = recorder.next();
    EXPECT_FALSE(between.walked);
    ASSERT_NE(find(between, watched.pid()), nullptr);
    EXPECT_GE(find(between, watched.pid())->rssKb - find(first, watched.pid())->rssKb, 30 * kMb);
    ASSERT_NE(find(between, kept.pid()), nullptr);
    EXPECT_EQ(find(between, kept.pid())->rssKb, find(first, kept.pid())->rssKb);
    EXPECT_EQ(find(between, gonePid), nullptr);

    const ProcessSample afterForget = recorder.next();
    EXPECT_EQ(find(afterForget, watched.pid()), nullptr);
    EXPECT_NE(find(afterForget, kept.pid()), nullptr);
}

// The proportional size at every n-th sample only, from the same reading as the resident
// size; the peak at every sample.
TEST(ProcessSamplerTest, ReadsTheProportionalSizeAtEveryNthSample) {
    NamedChild child("child");
    ASSERT_TRUE(child.take(16));
    Recorder recorder({.pssEvery = 2, .withPeak = true});
    for (int n = 0; n < 4; ++n) {
        const ProcessSample s = n == 0 ? recorder.first() : recorder.next();
        SCOPED_TRACE(n);
        EXPECT_EQ(s.number, n);
        EXPECT_EQ(s.withPss, n % 2 == 0);
        const ProcessReading* p = find(s, child.pid());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pssKb.has_value(), n % 2 == 0);
        EXPECT_EQ(s.root->pssKb.has_value(), n % 2 == 0);
        if (p->pssKb) {
            EXPECT_GE(*p->pssKb, 15 * kMb);
        }
        EXPECT_GE(p->rssKb, 16 * kMb);
        EXPECT_GE(p->peakKb, p->rssKb);
    }
}

// What a sample throws on the thread is counted and kept, and the thread samples on; on the
// caller's thread it reaches the caller.
TEST(ProcessSamplerTest, AFailedSampleIsCountedAndTheNextOneFollows) {
    int calls = 0;
    ProcessSampler sampler({.withRoot = false, .every = 10ms}, [&](ProcessSample&) {
        if (calls++ == 0) throw std::runtime_error("first sample failed");
    });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (sampler.samples() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(sampler.samples(), 3);
    EXPECT_EQ(sampler.failures(), 1);
    EXPECT_EQ(sampler.firstFailure(), "first sample failed");

    ProcessSampler throwing({.every = std::chrono::hours(1)},
                            [](ProcessSample&) { throw std::runtime_error("on the caller"); });
    EXPECT_THROW(throwing.sampleNow(), std::runtime_error);
}

}  // namespace
}  // namespace nuvra
