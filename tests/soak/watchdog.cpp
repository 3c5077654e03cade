#include "tests/soak/watchdog.h"

#include <unistd.h>

#include <cstdio>

#include "tests/support/processes.h"

namespace nuvra::soak {

Watchdog::Watchdog(pid_t skip) : skip_(skip), lastMove_(Steady::now()), thread_([this] { loop(); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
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
    auto nextSample = Steady::now();
    std::unique_lock lock(mutex_);
    while (!ending_) {
        const auto now = Steady::now();
        if (now - lastMove_ > kStall) {
            std::fprintf(stderr, "soak: FAIL: the run shows no progress for %lld s at line %d\n",
                         (long long)std::chrono::duration_cast<std::chrono::seconds>(kStall).count(),
                         line_);
            std::fflush(stderr);
            _exit(1);
        }
        if (now >= nextSample) {
            lock.unlock();
            MemoryPeak m = sample();
            lock.lock();
            if (m.pssKb > peak_.pssKb) peak_ = m;
            // Reading PSS walks the page tables of every process: not too often.
            nextSample = now + 3s;
            continue;
        }
        wake_.wait_until(lock, std::min(nextSample, lastMove_ + kStall + 1s));
    }
}

MemoryPeak Watchdog::sample() {
    MemoryPeak m;
    test::ProcessInfo self;
    test::readProcess(getpid(), self);
    m.pssKb = self.pssKb;
    m.rssKb = self.rssKb;
    m.pssByKind["ui"] = self.pssKb;
    auto all = test::descendants(getpid(), {skip_}, true);
    m.processes = 1 + int(all.size());
    for (const auto& p : all) {
        m.pssKb += p.pssKb;
        m.rssKb += p.rssKb;
        m.pssByKind[test::kindOf(p.name)] += p.pssKb;
    }
    return m;
}

}  // namespace nuvra::soak
