#pragma once

// What tests and benchmarks read of this process and the processes it started, over the
// program's own /proc reader; bounded waits for children and programs run to their end.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::test {

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;       // the kernel's short name (at most 15 characters)
    double cpuSeconds = 0;  // user and system time so far
    long rssKb = 0;
    long pssKb = 0;
};

// The processes below `root` (children, their children, ...), leaving out the pids in
// `skip` and their subtrees. Processes that vanish while being read are left out. Memory is
// read only when asked: walking every page table costs our own process real CPU time.
std::vector<ProcessInfo> descendants(pid_t root, const std::set<pid_t>& skip = {},
                                     bool withMemory = false);

// CPU seconds of each thread of a process, summed by thread name.
std::map<std::string, double> threadCpu(pid_t pid);

// One process; false when it is gone.
bool readProcess(pid_t pid, ProcessInfo& out, bool withMemory = true);

// Kills these processes. Returns how many the signal reached.
int killAll(const std::vector<pid_t>& pids);

// Waits at most `bound` for a child to end, and reaps it: its wait status, or nothing while
// it runs on.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds bound);
// The same, and a child still running at the bound is killed and reaped: its wait status,
// or nothing when it had to be killed.
std::optional<int> endChild(pid_t pid, std::chrono::milliseconds bound);

// A program run to its end, at most `bound`, while the main loop goes on (so that this
// process can answer it).
struct ProgramResult {
    bool finished = false;  // it exited by itself within the bound
    int status = -1;        // its exit status when it did
    std::string out;
    std::string err;
    bool succeeded() const { return finished && status == 0; }
};
// `environment`, when given, is the child's whole environment ("NAME=value" entries).
ProgramResult runProgram(const std::vector<std::string>& argv,
                         std::chrono::milliseconds bound = std::chrono::seconds(20),
                         const std::vector<std::string>& environment = {});

// A program that runs beside the test, its output thrown away. Going away, this asks it to
// end (SIGTERM), and kills it when it has not within 5 s.
class StartedProgram {
  public:
    explicit StartedProgram(const std::vector<std::string>& argv);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Why it could not be started, or empty.
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    // False once it has ended (it is then reaped).
    bool running();

  private:
    pid_t pid_ = 0;
    bool ended_ = false;
    std::string error_;
};

}  // namespace nuvra::test
