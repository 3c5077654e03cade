#pragma once

// A count of the bytes that the finder's looks back and ahead cover, so that a test can tell
// linear work from quadratic by counting instead of timing. Only a build that defines
// NUVRA_METER_WORK counts; in every other build the calls are empty and cost nothing.

#include <cstddef>

namespace nuvra::work {

#ifdef NUVRA_METER_WORK
inline thread_local std::size_t bytes = 0;
inline void add(std::size_t n) {
    bytes += n;
}
#else
inline void add(std::size_t) {}
#endif

}  // namespace nuvra::work
