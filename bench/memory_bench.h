#pragma once

// Memory: the pages spread over host names, one line each, each host reached through the page
// server's SOCKS side. Prints one JSON object: the memory of this process and every process
// it started after every page, of this process alone after every page, and in full at each
// of the marks.

#include <vector>

#include "browser/subresources.h"
#include "tests/support/server_process.h"

namespace nuvra::bench {

// `marksAt` names the lines after which memory is read in full. Returns 0, or 2 when a line
// did not find its page's address.
int memoryBench(const test::ServerProcess& server, int pages, int hosts, std::vector<int> marksAt,
                Subresources kind);

}  // namespace nuvra::bench
