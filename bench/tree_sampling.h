#pragma once

// What the memory samplers of the heavy-page and hungry-page benchmarks share: which
// processes they read, and the samples they could not take.

#include <sys/types.h>

#include <set>
#include <string>

#include "common/process_sampler.h"

namespace nuvra::bench {

// Samples that could not be taken: how many, and why the first one failed. The sampler keeps
// them instead of letting an exception end its thread; the case prints them.
class SampleFailures {
  public:
    int count() const { return count_; }
    // Takes over what a sampler counted, once it is done.
    void add(const ProcessSampler& sampler);
    // On stderr, once a case is over.
    void report(const char* sampler) const;

  private:
    int count_ = 0;
    std::string first_;
};

// Our process and every process below it, the ones in `skip` and what is below them left out.
SamplerOptions treeOptions(std::set<pid_t> skip);

}  // namespace nuvra::bench
