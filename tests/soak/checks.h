#pragma once

// The checks of what the run left: every line gave what it should, unless a fault touched
// it; the run ended with its completion message; only message boxes came up; no line took
// longer than its bound; after each fault the next ordinary page was harvested.

#include <map>
#include <string>
#include <vector>

#include "tests/soak/plan.h"
#include "tests/support/rig.h"

namespace nuvra::soak {

// What the soak saw of the run.
struct Seen {
    test::RunOutcome record;
    std::vector<std::string> answered;   // the message boxes, as answered
    std::vector<std::string> strangers;  // any other window that came up
    Steady::time_point start, end;
};

struct Findings {
    std::vector<std::string> failures;  // the first 40
    // What each line left: index 0 before the first line, count + 1 after the last.
    std::vector<std::vector<std::string>> results, messages;
    int timed = 0;  // lines with times
    std::map<std::string, int> guardCount;
    int lostLines = 0;
    // Each line's time beyond its fixed pauses; those of ordinary lines no fault touched.
    std::vector<double> beyond, beyondOrdinary;
    double longest = 0;
    int longestLine = 0;

    void fail(std::string text);
};

bool isGuardMessage(const std::string& m);

// Also fills in each fault's touched lines and cost.
Findings check(Plan& plan, const Seen& seen);

}  // namespace nuvra::soak
