#pragma once

// The one sampler of memory over a process and the processes below it, on a thread of its
// own, so that it reads on while the thread that owns it is held (a run's pauses block the
// main loop). Each sample reports what was read, process by process, to the owner, which
// draws its own figures or acts on them.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/proc_memory.h"

namespace nuvra {

// One process at one sample.
struct ProcessReading {
    // From the walk that last found it: pid, parent, name, state and CPU time then. The
    // root's is its pid alone.
    ProcStat stat;
    long rssKb = 0;             // at this sample, or at the last one that read it
    std::optional<long> pssKb;  // when this sample read the proportional size
    long peakKb = 0;            // VmHWM, when the sampler reads it
    // Set by the owner: not read again until a walk finds it anew (one it has just ended).
    bool forget = false;
};

struct ProcessSample {
    int number = 0;       // 0 for the first
    bool walked = false;  // the processes below the root were looked for anew
    bool withPss = false;
    std::optional<ProcessReading> root;  // nothing when it was not asked for or is gone
    std::vector<ProcessReading> below;   // by pid
    // Set by the owner: the wait before the next sample, when not the usual one.
    std::optional<std::chrono::milliseconds> nextAfter;

    // Over the root and every process below it.
    long rssKb() const;
    long pssKb() const;
};

struct SamplerOptions {
    pid_t root = 0;  // 0: this process
    bool withRoot = true;
    // Which processes below the root are listed (null: all), and below which ones the walk
    // goes on (null: all).
    std::function<bool(const ProcStat&)> list = {};
    std::function<bool(const ProcStat&)> descend = {};
    std::chrono::milliseconds every{100};
    // How often the processes below the root are looked for anew; zero: at every sample.
    // Between walks, only the processes `readBetweenWalks` names are read (null: all); the
    // others keep their last figures.
    std::chrono::milliseconds walkEvery{0};
    std::function<bool(const ProcStat&)> readBetweenWalks = {};
    // The proportional size at every n-th sample (the first among them); 0: never. Such a
    // sample takes the resident size from the same walk of the page tables.
    int pssEvery = 0;
    bool withPeak = false;
    const char* threadName = nullptr;  // at most 15 characters
};

class ProcessSampler {
  public:
    using OnSample = std::function<void(ProcessSample&)>;

    // Starts the thread, which samples at once. `onSample` runs on it, never at the same time
    // as itself from sampleNow().
    ProcessSampler(SamplerOptions options, OnSample onSample);
    ~ProcessSampler();
    ProcessSampler(const ProcessSampler&) = delete;
    ProcessSampler& operator=(const ProcessSampler&) = delete;

    // One sample on the caller's thread; what it throws reaches the caller.
    void sampleNow();

    // The samples the thread took, and those that failed: nothing leaves its thread, and
    // the next sample goes on.
    int samples() const;
    int failures() const;
    std::string firstFailure() const;

  private:
    void run();
    // Under sampling_.
    void sample();

    const SamplerOptions options_;
    const OnSample onSample_;
    const pid_t root_;

    std::mutex sampling_;  // one sample at a time, and what is below guarded by it
    std::map<pid_t, ProcessReading> tracked_;
    int number_ = 0;
    std::chrono::steady_clock::time_point nextWalk_{};
    std::optional<std::chrono::milliseconds> nextAfter_;

    mutable std::mutex mutex_;  // guards what is below
    std::condition_variable wake_;
    bool stopping_ = false;
    int samples_ = 0;
    int failures_ = 0;
    std::string firstFailure_;

    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace nuvra
