#pragma once

// Hungry pages: one that allocates in steps, and one that does in one loop that never
// yields, each followed by three ordinary pages. Prints one JSON object: the peak memory of
// the whole process tree while it runs, whether the next pages are harvested, and how long
// the line after the hungry one takes.

#include "tests/support/fixture_server.h"
#include "tests/support/server_process.h"

namespace nuvra::bench {

// How much the hungry pages take, and whether a held script keeps the stepping one loading
// meanwhile.
struct HogSize {
    int megabytes = 0;
    bool holds = false;
};

// Above the web process's cap, and bounded, so that a machine without the cap is never driven
// out of memory; with `tiny`, far below the cap, and not held.
HogSize hogSize(bool tiny);

// The hungry pages, for the page server.
void addHogPages(test::FixtureServer& server, HogSize size);

// Returns 0, or 2 when a line after a hungry page did not find its page's address.
int hogBench(const test::ServerProcess& server, HogSize size);

}  // namespace nuvra::bench
