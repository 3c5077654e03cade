#include "tests/support/webkit_helpers.h"

#include <unistd.h>

#include "common/proc_memory.h"

namespace nuvra::test {

std::string kindOf(const std::string& name) {
    if (name.starts_with(kWebProcessName)) return "web";
    if (name.starts_with(kNetworkProcessName)) return "network";
    return "other";
}

void CpuTally::sample(const std::vector<ProcessInfo>& processes) {
    for (const auto& p : processes) {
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

std::vector<pid_t> helpersBelowUs(std::string_view namePrefix) {
    std::vector<pid_t> found;
    for (const auto& p : descendantsOf(getpid())) {
        // A process that has ended but is not yet reaped serves nothing.
        if (p.name.starts_with(namePrefix) && p.state != 'Z') found.push_back(p.pid);
    }
    return found;
}

std::vector<pid_t> webProcesses() {
    return helpersBelowUs(kWebProcessName);
}

int killHelpers(std::string_view namePrefix) {
    return killAll(helpersBelowUs(namePrefix));
}

int killWebProcesses() {
    return killHelpers(kWebProcessName);
}

}  // namespace nuvra::test
