#pragma once

// Bounded waits on the main loop, for tests and benchmarks that run GTK.

#include <chrono>
#include <functional>

namespace nuvra::test {

// Runs the main loop until done() holds, at most `bound`. Returns whether it held.
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(10));
// Runs the main loop for a while, to let pending work settle.
void pumpFor(std::chrono::milliseconds duration);

}  // namespace nuvra::test
