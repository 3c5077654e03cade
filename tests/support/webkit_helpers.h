#pragma once

// WebKit's helper processes below us, known by the names the browser knows them by: counted
// by kind, listed and killed by the tests, the soak and the benchmarks.

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "browser/helper_names.h"
#include "tests/support/processes.h"

namespace nuvra::test {

// WebKit's helpers by kind: "web", "network", or "other" for anything else (the sandbox,
// its D-Bus proxy, ...).
std::string kindOf(const std::string& name);

// CPU time of processes that come and go. Each sample keeps the last figure seen for every
// pid, so a process that ends between two samples still counts up to the earlier one.
class CpuTally {
  public:
    void sample(const std::vector<ProcessInfo>& processes);
    // Seconds by kind since the first sample (a pid first seen later counts from zero).
    std::map<std::string, double> sinceStart() const;

  private:
    std::map<pid_t, double> first_;
    std::map<pid_t, double> last_;
    std::map<pid_t, std::string> kind_;
    bool started_ = false;
};

// The helpers below us whose short name begins so, still running, by pid (the sandbox puts
// them a few levels below us).
std::vector<pid_t> helpersBelowUs(std::string_view namePrefix);
// The web processes below us, by pid.
std::vector<pid_t> webProcesses();
// Kills every helper below us whose short name begins so. Returns how many.
int killHelpers(std::string_view namePrefix);
// Kills every web process below us. Returns how many.
int killWebProcesses();

}  // namespace nuvra::test
