/*
 * Reports the CPU time and memory of processes, and starts, awaits and ends children. Children are
 * reaped in two ways: waitForExit() polls waitpid(), with endChild() and StartedProgram built on
 * it, while runProgram() leaves it to a GLib child watch, which needs the main loop to run. One
 * child must not be given to both, since its status can be collected just once.
 */
#include "tests/support/processes.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "common/proc_memory.h"
#include "tests/support/main_loop.h"

namespace nuvra::test {
std::map<std::string, double> threadCpu(pid_t pid) {
    std::map<std::string, double> out;
    // Threads of one name are summed; one that ends between the listing and the read is left out.
    for (pid_t tid : threadsOf(pid))
        if (auto stat = readThreadStat(pid, tid)) out[stat->name] += stat->cpuSeconds;
    return out;
}

bool readProcess(pid_t pid, ProcessInfo& out, bool withMemory) {
    auto stat = readProcStat(pid);
    if (!stat) return false;
    out.pid = pid;
    out.name = std::move(stat->name);
    out.cpuSeconds = stat->cpuSeconds;
    if (!withMemory) return true;
    // Memory that cannot be read counts as zero; the call fails only when the process's stat
    // cannot be read.
    const MemoryUse use = readMemoryUse(pid).value_or(MemoryUse{});
    out.rssKb = use.rssKb;
    out.pssKb = use.pssKb;
    return true;
}

std::vector<ProcessInfo> descendants(pid_t root, const std::set<pid_t>& skip, bool withMemory) {
    std::vector<ProcessInfo> found;
    for (auto& stat :
         descendantsOf(root, [&](const ProcStat& s) { return skip.count(s.pid) == 0; })) {
        if (skip.count(stat.pid)) continue;
        ProcessInfo info;
        info.pid = stat.pid;
        info.name = std::move(stat.name);
        info.cpuSeconds = stat.cpuSeconds;
        // With memory asked for, a process that ended since the walk is dropped here.
        if (withMemory && !readProcess(info.pid, info, true)) continue;
        found.push_back(std::move(info));
    }
    return found;
}

int killAll(const std::vector<pid_t>& pids) {
    int killed = 0;
    for (pid_t pid : pids)
        if (::kill(pid, SIGKILL) == 0) ++killed;
    return killed;
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    // The first try comes before the deadline check, so a bound of 0 still polls once. A pid that
    // is not our child gives -1 and waits out the bound.
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

std::optional<int> endChild(pid_t pid, std::chrono::milliseconds bound) {
    if (auto status = waitForExit(pid, bound)) return status;
    ::kill(pid, SIGKILL);
    // A killed child ends at once; the bound only guards against a pid that is not ours.
    waitForExit(pid, std::chrono::seconds(10));
    // An empty result tells the caller that the bound passed and SIGKILL was sent.
    return std::nullopt;
}

ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                         const std::vector<std::string>& environment) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An empty list passes a null pointer below, so the program inherits this process's
    // environment instead of getting an empty one.
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    GPid pid = 0;
    int outFd = -1, errFd = -1;
    ProgramResult result;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, args.data(), environment.empty() ? nullptr : env.data(),
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
            nullptr, &pid, nullptr, &outFd, &errFd, &error)) {
        result.err = error ? error->message : "spawn failed";
        g_clear_error(&error);
        return result;
    }
    bool exited = false;
    using Watch = std::pair<bool*, int*>;
    // The watch writes into locals of this function, so it must be gone before the return: it ends
    // by firing, or is removed below. The destroy callback frees the pair in both cases.
    guint watch = g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid, gint status, gpointer data) {
            auto* r = static_cast<Watch*>(data);
            *r->first = true;
            *r->second = status;
        },
        new Watch(&exited, &result.status),
        [](gpointer data) { delete static_cast<Watch*>(data); });
    // Read both pipes as the program writes, so that it never blocks on a full one.
    auto drain = [](int fd, std::string& into) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            into.append(buf, static_cast<std::size_t>(n));
        }
    };
    // Without this, drain() would block in read() while the program is running but silent.
    g_unix_set_fd_nonblocking(outFd, TRUE, nullptr);
    g_unix_set_fd_nonblocking(errFd, TRUE, nullptr);
    pumpUntil(
        [&] {
            drain(outFd, result.out);
            drain(errFd, result.err);
            return exited;
        },
        bound);
    if (!exited) {
        kill(pid, SIGKILL);
        pumpUntil([&] { return exited; }, std::chrono::seconds(5));
    }
    if (!exited) g_source_remove(watch);
    drain(outFd, result.out);
    drain(errFd, result.err);
    close(outFd);
    close(errFd);
    g_spawn_close_pid(pid);
    // A program ended by a signal keeps the raw wait status, and finished is false. After exit(3)
    // the raw 768 becomes 3.
    result.finished = exited && WIFEXITED(result.status);
    if (result.finished) result.status = WEXITSTATUS(result.status);
    return result;
}

StartedProgram::StartedProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    GPid pid = 0;
    if (!g_spawn_async(
            nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                     G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid, &error)) {
        error_ = error ? error->message : "spawn failed";
        g_clear_error(&error);
        return;
    }
    pid_ = pid;
}

StartedProgram::~StartedProgram() {
    // running() also reaps a child that has ended, so no signal goes to a pid that may already
    // belong to another process.
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    endChild(pid_, std::chrono::seconds(5));
}

bool StartedProgram::running() {
    if (pid_ <= 0 || ended_) return false;
    // The status can be collected just once, so ended_ keeps the answer for later calls.
    if (waitForExit(pid_, std::chrono::milliseconds(0))) ended_ = true;
    return !ended_;
}

}  // namespace nuvra::test
