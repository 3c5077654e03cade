#pragma once

// The soak's short report on stdout, and what each fault did to the lines it touched on
// stderr.

#include <string>
#include <vector>

#include "tests/soak/checks.h"
#include "tests/soak/plan.h"
#include "tests/soak/watchdog.h"

namespace nuvra::soak {

std::string seconds(double ms);
std::string minutes(double ms);
double quantile(std::vector<double> v, double q);

// Returns the soak's exit status: 0 when every check passed, 1 otherwise.
int report(const Plan& plan, const Seen& seen, const Findings& findings, const MemoryPeak& peak);

}  // namespace nuvra::soak
