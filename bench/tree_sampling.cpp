/*
 * Adds up sampling failures across samplers and builds the process filter they run with.
 */
#include "bench/tree_sampling.h"

#include <cstdio>
#include <utility>

namespace nuvra::bench {

void SampleFailures::add(const ProcessSampler& sampler) {
    // Must precede the addition: a zero count means no earlier sampler failed, so this one's
    // message is the first.
    if (count_ == 0) first_ = sampler.firstFailure();
    count_ += sampler.failures();
}

void SampleFailures::report(const char* sampler) const {
    if (count_ > 0)
        std::fprintf(stderr, "%s: %d samples failed, the first with: %s\n", sampler, count_,
                     first_.c_str());
}

SamplerOptions treeOptions(std::set<pid_t> skip) {
    auto ours = [skip = std::move(skip)](const ProcStat& s) { return skip.count(s.pid) == 0; };
    return {.list = ours, .descend = ours};
}

}  // namespace nuvra::bench
