#include "common/process_sampler.h"

#include <pthread.h>
#include <unistd.h>

#include <exception>

namespace nuvra {

long ProcessSample::rssKb() const {
    long kb = root ? root->rssKb : 0;
    for (const auto& p : below) kb += p.rssKb;
    return kb;
}

long ProcessSample::pssKb() const {
    long kb = root ? root->pssKb.value_or(0) : 0;
    for (const auto& p : below) kb += p.pssKb.value_or(0);
    return kb;
}

ProcessSampler::ProcessSampler(SamplerOptions options, OnSample onSample)
    : options_(std::move(options)),
      onSample_(std::move(onSample)),
      root_(options_.root ? options_.root : ::getpid()),
      thread_([this] { run(); }) {}

ProcessSampler::~ProcessSampler() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ProcessSampler::sampleNow() {
    std::lock_guard lock(sampling_);
    sample();
}

int ProcessSampler::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

int ProcessSampler::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::string ProcessSampler::firstFailure() const {
    std::lock_guard lock(mutex_);
    return firstFailure_;
}

namespace {

// Reads one process into `reading`; false when it is gone.
bool readInto(pid_t pid, ProcessReading& reading, bool withPss, bool withPeak) {
    reading.pssKb.reset();
    if (withPss) {
        auto use = readMemoryUse(pid);
        if (!use) return false;
        reading.rssKb = use->rssKb;
        reading.pssKb = use->pssKb;
    } else {
        auto kb = residentKb(pid);
        if (!kb) return false;
        reading.rssKb = *kb;
    }
    if (withPeak) reading.peakKb = peakResidentKb(pid).value_or(reading.peakKb);
    return true;
}

// Out of memory, most likely, when even this fails: the count still tells.
void keepWhat(std::string& into, const char* what) noexcept {
    try {
        into = what;
    } catch (...) {
    }
}

}  // namespace

void ProcessSampler::sample() {
    const auto now = std::chrono::steady_clock::now();
    ProcessSample out;
    out.number = number_++;
    out.withPss = options_.pssEvery > 0 && out.number % options_.pssEvery == 0;
    out.walked = now >= nextWalk_;

    if (out.walked) {
        std::map<pid_t, ProcessReading> found;
        for (auto& stat : descendantsOf(root_, options_.descend)) {
            if (options_.list && !options_.list(stat)) continue;
            ProcessReading reading;
            if (auto known = tracked_.find(stat.pid); known != tracked_.end())
                reading = std::move(known->second);
            reading.stat = std::move(stat);
            reading.forget = false;
            const pid_t pid = reading.stat.pid;
            found.emplace(pid, std::move(reading));
        }
        tracked_ = std::move(found);
        nextWalk_ = std::chrono::steady_clock::now() + options_.walkEvery;
    }

    if (options_.withRoot) {
        ProcessReading root;
        root.stat.pid = root_;
        if (readInto(root_, root, out.withPss, options_.withPeak)) out.root = std::move(root);
    }
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        auto& [pid, reading] = *it;
        const bool read = out.walked || out.withPss || !options_.readBetweenWalks ||
                          options_.readBetweenWalks(reading.stat);
        if (read && !readInto(pid, reading, out.withPss, options_.withPeak)) {
            it = tracked_.erase(it);
            continue;
        }
        if (!read) reading.pssKb.reset();
        out.below.push_back(reading);
        ++it;
    }

    onSample_(out);

    for (const auto& reading : out.below)
        if (reading.forget) tracked_.erase(reading.stat.pid);
    nextAfter_ = out.nextAfter;
}

void ProcessSampler::run() {
    if (options_.threadName) pthread_setname_np(pthread_self(), options_.threadName);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        std::chrono::milliseconds wait = options_.every;
        std::string failure;
        bool failed = false;
        try {
            std::lock_guard sampling(sampling_);
            nextAfter_.reset();
            sample();
            wait = nextAfter_.value_or(options_.every);
        } catch (const std::exception& e) {
            failed = true;
            keepWhat(failure, e.what());
        } catch (...) {
            failed = true;
            keepWhat(failure, "an unknown exception");
        }
        lock.lock();
        ++samples_;
        if (failed && failures_++ == 0) firstFailure_ = std::move(failure);
        wake_.wait_for(lock, wait, [this] { return stopping_; });
    }
}

}  // namespace nuvra
