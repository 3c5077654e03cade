#include "bench/sites_bench.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "bench/chromium_loads.h"
#include "bench/json_writer.h"
#include "bench/run_lines.h"
#include "bench/stage.h"
#include "bench/timing.h"
#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"

namespace nuvra::bench {
namespace {

using test::Steady;

// The lines of one case, timed as the run benchmark times them, with the web processes seen
// after each line: how many at most, and how many different ones in all (a process that
// starts and ends within one line is not seen).
void sitesCase(JsonWriter& out, const test::ServerProcess& server, const char* name,
               const std::vector<std::string>& lines, int& found) {
    Stage stage(&server);
    const std::set<pid_t> skip{server.pid()};
    std::set<pid_t> seen;
    int most = 0;
    std::vector<Steady::time_point> ends;
    std::vector<test::LineTimes> times;
    const auto start = Steady::now();
    std::vector<std::string> results = harvest(
        stage, lines,
        [&](int) {
            ends.push_back(Steady::now());
            int web = 0;
            for (const auto& p : test::descendants(getpid(), skip))
                if (test::kindOf(p.name) == "web") {
                    ++web;
                    seen.insert(p.pid);
                }
            most = std::max(most, web);
        },
        times);
    const std::vector<double> lineMs = msPerLine(start, ends);
    found = int(results.size());
    out.beginObject()
        .field("name", name)
        .field("lines", lines.size())
        .field("results", results.size())
        .field("line_ms", lineMs)
        .field("most_web_processes", most)
        .field("web_processes_seen", seen.size())
        .endObject();
}

// Each address loaded in turn, timed from the navigation until the browser reports the
// document complete; a load not complete within 30 s counts as failed.
void timedLoads(JsonWriter& out, const test::ServerProcess& server,
                const std::vector<std::string>& urls) {
    Stage stage(&server);
    std::vector<double> loadMs;
    int failed = 0;
    for (const auto& url : urls) {
        const auto ms =
            timedLoad(stage, url, std::chrono::seconds(30), std::chrono::milliseconds(50));
        if (ms)
            loadMs.push_back(*ms);
        else
            ++failed;
    }
    out.beginObject().field("loads_ms", loadMs).field("failed", failed).endObject();
}

}  // namespace

int sitesBench(const test::ServerProcess& server, int pages, bool withPeer) {
    std::vector<std::string> oneHost, newSites;
    for (int i = 0; i < pages; ++i) {
        oneHost.push_back(shopLine(server, 1, i));
        newSites.push_back(shopLine(server, i + 1, i));
    }
    int foundOne = 0, foundNew = 0;
    // Written as the cases run, in the order they run.
    JsonWriter out;
    out.beginObject().field("kind", "sites").field("pages", pages).key("cases").beginArray();
    sitesCase(out, server, "one host", oneHost, foundOne);
    sitesCase(out, server, "new sites", newSites, foundNew);
    out.endArray().key("nuvra_loads");
    timedLoads(out, server, newSites);
    out.key("peer");
    if (withPeer)
        chromiumLoads(out, server, newSites);
    else
        out.null();
    out.key("load_after").fixed(loadAverage(), 2).endObject().printLine();
    return foundOne == pages && foundNew == pages ? 0 : 2;
}

}  // namespace nuvra::bench
