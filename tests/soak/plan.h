#pragma once

// The soak's plan: the kind of each line, the faults and the lines they fall on, picked by a
// seeded generator; and the pages the server gives each line.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/harvest.h"
#include "tests/support/fixture_server.h"
#include "tests/support/rig.h"

namespace nuvra::soak {

using namespace std::chrono_literals;
using test::msBetween;
using test::Steady;

constexpr char kDone[] = "Process complete: all errors have been listed";
// Every line's bound: its page's, the stop's grace and the fixed pauses.
constexpr auto kLineBound = kPageBound + kStopGrace + kNavigatePause + kReadPause;
constexpr auto kRefusal = 10s;
// A run that shows no new line for this long has hung.
constexpr auto kStall = 2 * kLineBound + 30s;

enum class Kind {
    Ordinary,
    Reject,
    EndlessBody,
    Dialogs,
    Download,
    RedirectChain,
    LargePage,
    LeavesForOtherPrograms
};

const char* kindName(Kind k);

constexpr Kind kHostileKinds[] = {Kind::EndlessBody, Kind::Dialogs,
                                  Kind::Download,    Kind::RedirectChain,
                                  Kind::LargePage,   Kind::LeavesForOtherPrograms};

struct Line {
    Kind kind = Kind::Ordinary;
    int host = 0;
    std::string path;      // on the server; empty for a reject line
    std::string text;      // as in the list
    std::string url;       // where the run goes
    std::string landing;   // where the page ends up
    std::string expected;  // the result line when no fault touches it
};

enum class FaultKind { WebWhileLoading, WebWhileReading, NetworkProcess, Refusal };
constexpr FaultKind kFaultKinds[] = {FaultKind::WebWhileLoading, FaultKind::WebWhileReading,
                                     FaultKind::NetworkProcess, FaultKind::Refusal};

const char* faultName(FaultKind k);

struct Fault {
    FaultKind kind = FaultKind::Refusal;
    int line = 0;                          // planned (1-based)
    int delayMs = 0;                       // after the navigation, for kills while loading
    std::map<pid_t, double> webCpuBefore;  // at the navigation, for kills of a web process
    bool armed = true;                     // not yet sent on its way
    bool injected = false;
    int processes = 0;  // how many the kill reached
    // The kill reached a helper before it had reported itself to WebKit, which then ends the
    // whole program (the README's limits).
    bool inLaunch = false;
    Steady::time_point from, to;
    std::vector<int> touched;  // lines running while it lasted
    int cost = 0;              // touched lines that lost their result
};

struct Plan {
    std::uint64_t seed = 0;
    int hosts = 0;
    std::vector<Line> lines;  // index 0 is line 1
    std::vector<Fault> faults;
};

// The kinds of each line and the lines of each fault. Faults fall on ordinary lines, with
// room around them so that each fault's cost and the page after it are its own.
Plan makePlan(std::uint64_t seed, int count, int hosts, bool isShort);

// Fills in the addresses once the server's port is known.
void addressLines(Plan& plan, std::uint16_t port);

// The pages of the kinds the browser tests know, one set for each line.
void addRoutes(const Plan& plan, test::FixtureServer& s);

}  // namespace nuvra::soak
