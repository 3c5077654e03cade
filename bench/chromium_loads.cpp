#include "bench/chromium_loads.h"

#include <chrono>
#include <cstdio>

#include "tests/support/processes.h"

namespace nuvra::bench {

void chromiumLoads(JsonWriter& json, const test::ServerProcess& server,
                   const std::vector<std::string>& urls, bool images) {
    const std::string driver = std::string(NUVRA_SOURCE_DIR) + "/bench/chromium_loads.py";
    std::vector<std::string> args{NUVRA_SYSTEM_PYTHON, driver, "--proxy", server.proxyUri()};
    if (!images) args.push_back("--no-images");
    args.insert(args.end(), urls.begin(), urls.end());
    // The driver bounds each of its own waits, and ends its Chromium on every way out; this
    // bound only keeps a driver that hangs regardless from stalling the benchmark.
    const auto driven = test::runProgram(args, std::chrono::minutes(30));
    std::fputs(driven.err.c_str(), stderr);
    if (!driven.succeeded()) {
        std::fprintf(stderr, "the Chromium driver failed\n");
        json.null();
        return;
    }
    std::string text = driven.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Python's json.dumps writes one object on one line; anything else would break ours.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}' ||
        text.find_first_of("\r\n") != std::string::npos) {
        std::fprintf(stderr, "the Chromium driver printed no JSON object: %s\n", text.c_str());
        json.null();
        return;
    }
    json.raw(text);
}

}  // namespace nuvra::bench
