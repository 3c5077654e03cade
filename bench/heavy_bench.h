#pragma once

// Heavy pages: an ordinary page, then bodies of 17 and 64 MB of markup (hidden rows), one of
// a 64 MB run of text, 250,000 visible <div> rows and 250,000 visible table rows. Prints one
// JSON object: the time each line takes beyond its page's own load, the peak memory of the
// tree and of the largest web process, and whether the line ended with the memory cap's
// message (the table rows must).

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/server_process.h"

namespace nuvra::bench {

// The heavy pages by path, for the page server. Made in its child: they must not weigh on
// our own memory.
std::vector<std::pair<std::string, std::string>> heavyPages();

// `only`, when not empty, names the pages to run (the ordinary one always runs). Returns 0,
// or 2 when a line did not end as its page must.
int heavyBench(const test::ServerProcess& server, const std::set<std::string>& only);

}  // namespace nuvra::bench
