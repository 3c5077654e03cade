#pragma once

// "Contact pages" on loopback pages: what a line whose own page has an address costs with the
// box ticked and unticked, and what a followed contact page adds beyond its own load and
// read. Prints one JSON object.

#include "tests/support/fixture_server.h"
#include "tests/support/server_process.h"

namespace nuvra::bench {

// How many lines each of its runs takes.
inline constexpr int kContactLines = 30;

// The pages it reads: /h0 onwards, a line's page that gives no address and links its
// contact page /kN, which does.
void addContactPages(test::FixtureServer& server);

// Returns 0, or 2 when a line did not give the address it should.
int contactBench(const test::ServerProcess& server);

}  // namespace nuvra::bench
