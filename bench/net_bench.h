#pragma once

// An internet-like network: the pages of bench/net_pages.h, over a network shaped like the
// internet. Lines with images, media and fonts blocked, with everything fetched and with
// stylesheets blocked too; loads timed to the document complete, ours and headless
// Chromium's with images on and off. Prints one JSON object.

#include <memory>
#include <vector>

#include "tests/support/server_process.h"

namespace nuvra::bench {

// A network for each case: a page server each, serving pages 0 to pages-1. Made before GTK
// starts any thread of its own.
std::vector<std::unique_ptr<test::ServerProcess>> netServers(int pages);

// Without `withPeer`, Chromium's loads are null. Returns 0, or 2 when a line lost or changed
// its page's address.
int netBench(const std::vector<std::unique_ptr<test::ServerProcess>>& servers, int pages,
             bool withPeer);

}  // namespace nuvra::bench
