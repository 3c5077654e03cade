/*
 * Harvests shop pages spread over several host names and takes a memory reading in the callback
 * after each line. Each reading sums this process and its descendants, leaving out the page
 * server. Three figures from it go into the per-line series, and the whole reading is kept only at
 * the requested marks. Nothing is printed until the run is over.
 */
#include "bench/memory_bench.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "bench/json_writer.h"
#include "bench/run_lines.h"
#include "bench/stage.h"
#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"

namespace nuvra::bench {
namespace {

struct MemoryMark {
    int after = 0;
    long pssKb = 0, rssKb = 0;
    int processes = 0;
    // Its values add up to pssKb, with this process under "ui".
    std::map<std::string, long> pssByKind;
    int webProcesses = 0;
};

MemoryMark measureMemory(int after, const std::set<pid_t>& skip) {
    MemoryMark mark;
    mark.after = after;
    // The descendants do not include this process, so it is read separately and counted by the 1 +
    // below.
    std::vector<test::ProcessInfo> all = test::descendants(getpid(), skip, true);
    test::ProcessInfo self;
    test::readProcess(getpid(), self);
    mark.pssByKind["ui"] = self.pssKb;
    mark.pssKb = self.pssKb;
    mark.rssKb = self.rssKb;
    mark.processes = 1 + int(all.size());
    for (const auto& p : all) {
        mark.pssKb += p.pssKb;
        mark.rssKb += p.rssKb;
        mark.pssByKind[test::kindOf(p.name)] += p.pssKb;
        if (test::kindOf(p.name) == "web") ++mark.webProcesses;
    }
    return mark;
}

}  // namespace

int memoryBench(const test::ServerProcess& server, int pages, int hosts, std::vector<int> marksAt,
                Subresources kind) {
    Stage stage(&server, kind);

    std::vector<std::string> lines;
    for (int i = 0; i < pages; ++i) lines.push_back(shopLine(server, i % hosts + 1, i));

    const std::set<pid_t> skip{server.pid()};
    std::vector<MemoryMark> marks;
    std::vector<test::LineTimes> times;
    std::vector<long> pssEach, uiEach, webEach;
    std::vector<std::string> results = harvest(
        stage, lines,
        [&](int done) {
            MemoryMark mark = measureMemory(done, skip);
            pssEach.push_back(mark.pssKb);
            uiEach.push_back(mark.pssByKind["ui"]);
            webEach.push_back(mark.webProcesses);
            // A line count listed twice still gives one mark, as when hosts equals pages.
            if (std::find(marksAt.begin(), marksAt.end(), done) != marksAt.end())
                marks.push_back(mark);
        },
        times);

    JsonWriter out;
    out.beginObject()
        .field("kind", "memory")
        .field("pages", pages)
        .field("hosts", hosts)
        .field("subresources", subresourcesName(kind))
        .field("results", results.size())
        .field("pss_kb_each", pssEach)
        .field("pss_ui_kb_each", uiEach)
        .field("web_processes_each", webEach)
        .key("marks")
        .beginArray();
    for (const auto& m : marks) {
        out.beginObject()
            .field("after", m.after)
            .field("pss_kb", m.pssKb)
            .field("rss_kb", m.rssKb)
            .field("processes", m.processes)
            .field("web_processes", m.webProcesses);
        for (const auto& [kind, kb] : m.pssByKind) out.field("pss_" + kind + "_kb", kb);
        out.endObject();
    }
    out.endArray().endObject().printLine();
    // Only hits are in the results, so a line that gave something else makes this 2.
    return results.size() == std::size_t(pages) ? 0 : 2;
}

}  // namespace nuvra::bench
