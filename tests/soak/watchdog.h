#pragma once

// The watchdog only watches: it ends the soak when the run stops moving, and samples the
// memory of the process tree every few seconds. It carries out nothing, so nothing the
// faults do can hold it.

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/process_sampler.h"
#include "tests/soak/plan.h"

namespace nuvra::soak {

struct MemoryPeak {
    long pssKb = 0, rssKb = 0;
    int processes = 0;
    std::map<std::string, long> pssByKind;
};

class Watchdog {
  public:
    // `skip`: a process whose memory is not ours (the page server).
    explicit Watchdog(pid_t skip);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The run began this line.
    void moved(int line);
    MemoryPeak peak();

  private:
    void loop();
    // On the sampler's thread.
    void note(const ProcessSample& sample);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    Steady::time_point lastMove_;
    int line_ = 0;
    MemoryPeak peak_;
    std::thread thread_;      // it starts once the rest is there
    ProcessSampler sampler_;  // last: it calls into the members above, and goes before them
};

}  // namespace nuvra::soak
