#pragma once

// The stage every browser benchmark runs on: the tests' rig (the real engine and browser in a
// small window), set up as the benchmark asks, with the home page loaded as at start-up; and
// the addresses of the pages the fixture server serves.

#include <optional>
#include <string>

#include "browser/subresources.h"
#include "tests/support/rig.h"
#include "tests/support/server_process.h"

namespace nuvra::bench {

class Stage : public test::Rig {
  public:
    // With a `proxy`, every host name reaches that server through its SOCKS side; none is
    // looked up. The subresources are left as the browser has them when not given.
    explicit Stage(const test::ServerProcess* proxy = nullptr,
                   std::optional<Subresources> subresources = std::nullopt);
};

// The name a setting of the subresources goes by in the JSON.
const char* subresourcesName(Subresources kind);

// A page of the server on 127.0.0.1; `path` begins with a slash.
std::string localUrl(const test::ServerProcess& server, const std::string& path);
// Page `page` on www.shopN.test, for N = `host`, reached through the server's SOCKS side.
std::string shopLine(const test::ServerProcess& server, int host, int page);

}  // namespace nuvra::bench
