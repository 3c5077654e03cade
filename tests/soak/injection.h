#pragma once

// The faults, carried out from outside the run at the times the run's hooks ask for: web and
// network processes killed, the page server refusing connections. A thread of its own does
// them, apart from the watchdog, so that a fault that blocks never hides a stalled run.

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/soak/plan.h"
#include "tests/support/rig.h"
#include "tests/support/server_process.h"

namespace nuvra::soak {

// Runs actions at their times, one after the other, on its own thread (its mutex makes it
// one of a kind).
class ActionQueue {
  public:
    ActionQueue();
    ~ActionQueue();

    void at(Steady::time_point when, std::function<void()> action);
    // Nothing waiting and nothing running.
    bool idle();

  private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Steady::time_point, std::function<void()>> queue_;
    bool ending_ = false;
    bool busy_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

// Arms the plan's faults on the rig's hooks; what each fault did is written into it.
class Injection {
  public:
    Injection(Plan& plan, test::Rig& rig, test::ServerProcess& server);
    ~Injection();
    Injection(const Injection&) = delete;
    Injection& operator=(const Injection&) = delete;

    // Waits, at most `bound`, until no fault is waiting or running (the refusal may still be
    // on its way back when the run ends). Then the faults may be read.
    bool settle(std::chrono::milliseconds bound);
    std::mutex& faultMutex() { return faultMutex_; }
    // The line the run is on: the rig's hooks tell.
    std::function<void(int line)> onLine;

  private:
    void killAt(Fault& f, Steady::time_point when, std::function<std::vector<pid_t>()> pick);
    void refuse(Fault& f);
    // The helpers of that kind ("web", "network"); waits a little for one to exist.
    std::vector<pid_t> find(const std::string& kind);
    // CPU seconds of each web process.
    std::map<pid_t, double> webCpu();
    // The web process that worked most since `before` was taken: the one that serves the
    // page. When none has worked yet, all of them.
    std::vector<pid_t> busiestWeb(const std::map<pid_t, double>& before);

    test::ServerProcess& server_;
    test::Rig& rig_;
    std::map<int, Fault*> faultAt_;
    std::mutex faultMutex_;
    int current_ = 0;
    ActionQueue queue_;  // last: its thread ends before the rest goes
};

}  // namespace nuvra::soak
