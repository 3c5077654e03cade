/*
 * Reads process and thread figures from /proc and turns them into per-kind CPU totals, and sets up
 * a throwaway home. A walk of the process tree reads each process's stat data and, on request, its
 * memory; the resulting list is what the tally takes. The tally keeps state between samples, so
 * its first sample must come before the work being measured.
 */
#include "bench/processes.h"

#include "engine/proc_memory.h"
#include "tests/support/private_home.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nuvra::bench {
namespace {

bool readStat(pid_t pid, pid_t& ppid, std::string& name, double& cpuSeconds) {
    auto stat = readProcStat(pid);
    if (!stat) return false;
    ppid = stat->ppid;
    name = std::move(stat->name);
    cpuSeconds = stat->cpuSeconds;
    return true;
}

// The newline and colon pin the whole key, so "Pss" matches neither "SwapPss:" nor "Pss_Anon:".
// For "Pss" the number is sought 5 characters on, past newline, key and colon. A missing key gives
// 0.
long fieldKb(const std::string& text, const std::string& key) {
    auto at = text.find("\n" + key + ":");
    if (at == std::string::npos) return 0;
    return std::strtol(text.c_str() + at + key.size() + 2, nullptr, 10);
}

}  // namespace

std::map<std::string, double> threadCpu(pid_t pid) {
    std::map<std::string, double> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // A thread name may itself hold spaces or parentheses, so it runs from the first "(" to
        // the last ")".
        auto open = line.find('(');
        auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> fields;
        std::string field;
        while (rest >> field) fields.push_back(field);
        if (fields.size() < 13) continue;
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        // Counting starts at the state field, the third of the line, so indexes 11 and 12 are
        // fields 14 and 15: user and system time in clock ticks. Threads sharing a name add up.
        out[line.substr(open + 1, close - open - 1)] +=
            (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    }
    return out;
}

bool readProcess(pid_t pid, ProcessInfo& out, bool withMemory) {
    pid_t ppid = 0;
    out.pid = pid;
    if (!readStat(pid, ppid, out.name, out.cpuSeconds)) return false;
    if (!withMemory) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::stringstream text;
    // The leading newline lets a key on the very first line be found too.
    text << "\n" << in.rdbuf();
    out.rssKb = fieldKb(text.str(), "Rss");
    out.pssKb = fieldKb(text.str(), "Pss");
    return true;
}

std::vector<ProcessInfo> descendants(pid_t root, const std::set<pid_t>& skip, bool withMemory) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(std::stol(name));
        pid_t ppid = 0;
        std::string comm;
        double cpu = 0;
        if (readStat(pid, ppid, comm, cpu)) children[ppid].push_back(pid);
    }
    std::vector<ProcessInfo> found;
    std::vector<pid_t> todo = children[root];
    while (!todo.empty()) {
        pid_t pid = todo.back();
        todo.pop_back();
        // Leaving before the children are queued drops the whole subtree.
        if (skip.count(pid)) continue;
        ProcessInfo info;
        if (readProcess(pid, info, withMemory)) found.push_back(info);
        for (pid_t child : children[pid]) todo.push_back(child);
    }
    return found;
}

std::string kindOf(const std::string& name) {
    if (name.rfind("WebKitWebProces", 0) == 0) return "web";
    if (name.rfind("WebKitNetworkPr", 0) == 0) return "network";
    return "other";
}

void CpuTally::sample(const std::vector<ProcessInfo>& processes) {
    for (const auto& p : processes) {
        // A pid in the first sample starts from its current figure: 2.0 s, then 5.0 s, counts 3.0.
        // One first seen later starts from zero, so 1.5 s counts in full.
        if (!last_.count(p.pid)) first_[p.pid] = started_ ? 0.0 : p.cpuSeconds;
        last_[p.pid] = p.cpuSeconds;
        kind_[p.pid] = kindOf(p.name);
    }
    started_ = true;
}

std::map<std::string, double> CpuTally::sinceStart() const {
    std::map<std::string, double> out{{"web", 0.0}, {"network", 0.0}, {"other", 0.0}};
    for (const auto& [pid, seconds] : last_) out[kind_.at(pid)] += seconds - first_.at(pid);
    return out;
}

std::string usePrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvra-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // Static, so that the captureless exit handler can use it; built before the handler is
    // registered, it outlives it.
    static const std::string root = pattern;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
    test::usePrivateHome(root);
    setenv("LC_ALL", "C.UTF-8", 1);
    return root;
}

}  // namespace nuvra::bench
