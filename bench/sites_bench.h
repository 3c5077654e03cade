#pragma once

// New sites: the lines on one host, then the same lines each on a site of its own
// (www.shopN.test, through the SOCKS side), each line timed. Then the loads on new sites,
// each timed from the navigation to the document complete, and the same loads in headless
// Chromium. Prints one JSON object.

#include "tests/support/server_process.h"

namespace nuvra::bench {

// Without `withPeer`, Chromium's loads are null. Returns 0, or 2 when a line did not find
// its page's address.
int sitesBench(const test::ServerProcess& server, int pages, bool withPeer);

}  // namespace nuvra::bench
