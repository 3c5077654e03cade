#pragma once

// How the browser benchmarks time what they measure, and what they say of the machine's load
// beside it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/rig.h"

namespace nuvra::bench {

// The wall time of each line: from `start`, or the end of the line before, to its own end.
std::vector<double> msPerLine(test::Steady::time_point start,
                              const std::vector<test::Steady::time_point>& ends);

// Navigates to `url` and waits until the browser reports the document complete and itself
// idle, looking again at least every `every`: the milliseconds from the navigation, or
// nothing when the load was not complete within `bound`.
std::optional<double> timedLoad(test::Rig& stage, const std::string& url,
                                std::chrono::milliseconds bound, std::chrono::milliseconds every);

// The load average over the last minute, printed after a benchmark beside its figures.
double loadAverage();

}  // namespace nuvra::bench
