#pragma once

// What /proc tells of a process and the processes below it: its name, its parent, its CPU
// time and its memory. Plain system calls only, so that a thread of its own may call
// it at any time.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nuvra {

// Owns a file descriptor: closed when this goes.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

struct ProcStat {
    pid_t pid = 0;
    pid_t ppid = 0;
    char state = '?';       // 'R', 'S', ..., 'Z' for one that has ended and is not yet reaped
    std::string name;       // the kernel's short name, at most 15 characters
    double cpuSeconds = 0;  // user and system time so far
};

// From /proc/PID/stat; nothing when the process is gone.
std::optional<ProcStat> readProcStat(pid_t pid);
// The same for one thread of a process: its own name and CPU time.
std::optional<ProcStat> readThreadStat(pid_t pid, pid_t tid);
// The threads of a process, by id; empty when it is gone.
std::vector<pid_t> threadsOf(pid_t pid);

// How long one thread of a process has run on a CPU so far, and how long it has waited for
// one while it was ready to run (/proc/PID/task/TID/schedstat). The wait is what a busy
// machine takes from it. Nothing when it is gone or the kernel keeps no such figures.
struct ThreadSchedule {
    double ranSeconds = 0;
    double waitedSeconds = 0;
};
std::optional<ThreadSchedule> readThreadSchedule(pid_t pid, pid_t tid);

// The resident size in kB (/proc/PID/statm: the kernel's counters, no walk of the page
// tables, so cheap enough to read many times a second); nothing when the process is gone.
std::optional<long> residentKb(pid_t pid);

// What the whole of a process holds resident (/proc/PID/smaps_rollup). The proportional size
// shares each page among the processes that map it. The kernel walks every page table for
// it, which costs the reader real CPU time. Nothing when the process is gone.
struct MemoryUse {
    long rssKb = 0;
    long pssKb = 0;
};
std::optional<MemoryUse> readMemoryUse(pid_t pid);

// The most the process has held resident since it started (VmHWM), in kB; nothing when it
// is gone.
std::optional<long> peakResidentKb(pid_t pid);

// The children of a process, from every one of its threads.
std::vector<pid_t> childrenOf(pid_t pid);
// The children that one thread of a process started: one file, so cheap enough to read
// many times a second.
std::vector<pid_t> childrenOfThread(pid_t pid, pid_t tid);

// The arguments a process was started with; empty when it is gone.
std::vector<std::string> argumentsOf(pid_t pid);
// What a file descriptor of a process refers to ("socket:[1234]", a path, ...); nothing
// when it is not open or the process is gone.
std::optional<std::string> descriptorTarget(pid_t pid, int fd);
// The descriptors this process has open, by number.
std::vector<int> ownDescriptors();

// Raises the score by which the kernel's out-of-memory killer picks a process to at least
// `score`; never lowers it. Returns whether the process's score is now that high.
bool raiseOomScore(pid_t pid, int score);

// The processes below `root` (its children, their children, ...). A process for which
// `descend` says false is listed, but what is below it is not. Processes that end while
// they are read are left out.
std::vector<ProcStat> descendantsOf(pid_t root,
                                    const std::function<bool(const ProcStat&)>& descend = nullptr);

}  // namespace nuvra
