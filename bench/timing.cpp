/*
 * Turns steady-clock readings into milliseconds, for lines that ran back to back and for single
 * page loads polled until complete.
 */
#include "bench/timing.h"

#include <stdlib.h>

#include "engine/glib_host.h"

namespace nuvra::bench {

using test::msBetween;
using test::Steady;

// With a start at 100 ms and ends at 130 and 150, the result is 30 and 20; no ends give an empty
// list.
std::vector<double> msPerLine(Steady::time_point start,
                              const std::vector<Steady::time_point>& ends) {
    std::vector<double> ms;
    Steady::time_point from = start;
    for (auto t : ends) {
        ms.push_back(msBetween(from, t));
        from = t;
    }
    return ms;
}

std::optional<double> timedLoad(test::Rig& stage, const std::string& url,
                                std::chrono::milliseconds bound, std::chrono::milliseconds every) {
    GlibEventPump pump;
    const auto start = Steady::now();
    stage.wb.navigate(url);
    auto document = stage.wb.document();
    // The bound is tested before each look, so a load that completes during a wait running past it
    // still yields nothing.
    while (Steady::now() < start + bound) {
        if (pageLoaded(stage.wb, *document)) return msBetween(start, Steady::now());
        pump.waitForEvent(every);
    }
    return std::nullopt;
}

double loadAverage() {
    double load[3] = {0, 0, 0};
    // If this fails, the zeros above stand and 0 is returned.
    getloadavg(load, 3);
    return load[0];
}

}  // namespace nuvra::bench
