#pragma once

// The peer the new-site and network benchmarks compare with: headless Chromium, driven by
// bench/chromium_loads.py over its DevTools protocol.

#include <string>
#include <vector>

#include "bench/json_writer.h"
#include "tests/support/server_process.h"

namespace nuvra::bench {

// The addresses loaded in headless Chromium, through the server's SOCKS side: the driver's
// JSON object, or null with the reason on stderr.
void chromiumLoads(JsonWriter& json, const test::ServerProcess& server,
                   const std::vector<std::string>& urls, bool images = true);

}  // namespace nuvra::bench
