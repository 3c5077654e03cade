#pragma once

// Pages as news, shop and blog sites make them, each on a site of its own and drawing on many
// outside hosts: pictures from CDNs, scripts and styles, web fonts, an ad in a frame, a video,
// a tracker. Some of those hosts refuse, some never answer, some have names that take long to
// fail. Served by the fixture server through its SOCKS side, over a network shaped like the
// internet (netShape()).

#include <string>
#include <vector>

#include "tests/support/fixture_server.h"

namespace nuvra::bench {

// The address page n holds (half of them written by its script), and its line.
std::string netAddress(int n);
std::string netLine(int n);

// Adds pages 0 to count-1 and everything they draw on.
void addNetPages(test::FixtureServer& server, int count);

// The network the pages are served over.
test::NetworkShape netShape();

}  // namespace nuvra::bench
