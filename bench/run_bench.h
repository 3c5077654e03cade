#pragma once

// The run: the pages /p0 onwards from 127.0.0.1, one line each, with the real engine and
// browser. Prints one JSON object: the wall time of each line and of its phases, and the CPU
// time of this process and of WebKit's web and network processes.

#include "tests/support/server_process.h"

namespace nuvra::bench {

// Returns 0, or 2 when a line did not find its page's address.
int runBench(const test::ServerProcess& server, int pages);

}  // namespace nuvra::bench
