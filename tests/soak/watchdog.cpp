/*
 * Ends the process when moved() has not been called for longer than kStall, and keeps the memory
 * sample with the highest total PSS. One thread checks the time since the last move, while the
 * sampler's callback sums each process tree into a candidate peak. One mutex guards what they
 * share with the caller.
 */
#include "tests/soak/watchdog.h"

#include <unistd.h>

#include <cstdio>

#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"

namespace nuvra::soak {

namespace {

// Reading PSS walks the page tables of every process: not too often.
SamplerOptions memoryOptions(pid_t skip) {
    auto ours = [skip](const ProcStat& s) { return s.pid != skip; };
    return {.list = ours, .descend = ours, .every = 3s, .pssEvery = 1};
}

}  // namespace

Watchdog::Watchdog(pid_t skip)
    : lastMove_(Steady::now()),
      thread_([this] { loop(); }),
      sampler_(memoryOptions(skip), [this](ProcessSample& s) { note(s); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so loop() cannot miss the notify between its check and its wait.
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Watchdog::moved(int line) {
    std::lock_guard lock(mutex_);
    lastMove_ = Steady::now();
    line_ = line;
}

MemoryPeak Watchdog::peak() {
    std::lock_guard lock(mutex_);
    return peak_;
}

void Watchdog::loop() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (Steady::now() - lastMove_ > kStall) {
            std::fprintf(
                stderr, "soak: FAIL: the run shows no progress for %lld s at line %d\n",
                (long long)std::chrono::duration_cast<std::chrono::seconds>(kStall).count(), line_);
            std::fflush(stderr);
            _exit(1);
        }
        // moved() does not notify: after moves at 0 s and 10 s this wakes at kStall + 1 s, finds
        // kStall - 9 s elapsed and waits again.
        wake_.wait_until(lock, lastMove_ + kStall + 1s);
    }
}

void Watchdog::note(const ProcessSample& sample) {
    MemoryPeak m;
    if (sample.root) {
        m.pssKb = sample.root->pssKb.value_or(0);
        m.rssKb = sample.root->rssKb;
    }
    m.pssByKind["ui"] = m.pssKb;
    m.processes = 1 + int(sample.below.size());
    for (const auto& p : sample.below) {
        m.pssKb += p.pssKb.value_or(0);
        m.rssKb += p.rssKb;
        m.pssByKind[test::kindOf(p.stat.name)] += p.pssKb.value_or(0);
    }
    std::lock_guard lock(mutex_);
    // Replaced whole: RSS and kinds come from the sample with the highest PSS, not from maxima of
    // their own.
    if (m.pssKb > peak_.pssKb) peak_ = m;
}

}  // namespace nuvra::soak
