#pragma once

// What the benchmarks read about this process and the processes it started, from /proc.

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nuvra::bench {

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;       // the kernel's short name (at most 15 characters)
    double cpuSeconds = 0;  // user and system time so far
    long rssKb = 0;
    long pssKb = 0;
};

// The processes below `root` (children, their children, ...), leaving out the subtrees of
// the pids in `skip`. Processes that vanish while being read are left out. Memory is read
// only when asked: walking every page table costs our own process real CPU time.
std::vector<ProcessInfo> descendants(pid_t root, const std::set<pid_t>& skip = {},
                                     bool withMemory = false);

// CPU seconds of each thread of a process, summed by thread name.
std::map<std::string, double> threadCpu(pid_t pid);

// One process; false when it is gone.
bool readProcess(pid_t pid, ProcessInfo& out, bool withMemory = true);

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

// Points HOME and the XDG directories into a fresh temporary directory, removed at exit.
std::string usePrivateHome();

}  // namespace nuvra::bench
