#include "bench/net_bench.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/chromium_loads.h"
#include "bench/json_writer.h"
#include "bench/net_pages.h"
#include "bench/run_lines.h"
#include "bench/stage.h"
#include "bench/timing.h"
#include "engine/result_line.h"

namespace nuvra::bench {
namespace {

using test::Steady;

// Every case meets a network of its own: three of lines, two of loads, two of Chromium's.
constexpr int kCases = 7;

// What a line or a load may take at most: the run's own bound on a page.
constexpr auto kNetBound = std::chrono::seconds(30);

// Begins a case's object: what it is, what it measures, and the subresources it fetches.
JsonWriter& beginCase(JsonWriter& out, const char* name, const char* measure, Subresources kind) {
    return out.beginObject()
        .field("name", std::string(name) + ", " + subresourcesName(kind))
        .field("subresources", subresourcesName(kind))
        .field("measure", measure);
}

// The lines, timed as the run benchmark times them, with the address each one found (empty
// for none). Returns how many lines did not find their page's own address.
int netLines(JsonWriter& out, const test::ServerProcess& server, Subresources kind,
             const std::vector<std::string>& lines) {
    Stage stage(&server, kind);
    std::vector<Steady::time_point> ends;
    test::RunOptions options;
    options.afterLine = [&](int) { ends.push_back(Steady::now()); };
    const auto start = Steady::now();
    test::RunOutcome record = stage.run(lines, options);
    const std::vector<double> lineMs = msPerLine(start, ends);
    std::vector<std::string> found(lines.size());
    for (std::size_t i = 0; i < record.results.size(); ++i) {
        const std::string& r = record.results[i];
        const int line = record.resultLines[i];
        const auto parts = splitResultLine(r);
        if (parts && parts->text.ends_with("@example.test") && line >= 1 &&
            line <= int(lines.size()))
            found[line - 1] = std::string(parts->text);
    }
    reportMessages(record);
    beginCase(out, "Nuvra lines", "line", kind)
        .field("line_ms", lineMs)
        .field("found", found)
        .endObject();
    int wrong = 0;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i] != netAddress(int(i))) {
            std::fprintf(stderr, "net: line %zu found \"%s\", not %s\n", i + 1, found[i].c_str(),
                         netAddress(int(i)).c_str());
            ++wrong;
        }
    return wrong;
}

// Each page loaded in turn, timed from the navigation until the browser reports the document
// complete and itself idle; a load that is not, within the bound, counts at the bound.
void netLoads(JsonWriter& out, const test::ServerProcess& server, Subresources kind,
              const std::vector<std::string>& urls) {
    Stage stage(&server, kind);
    std::vector<double> loadMs;
    int timedOut = 0;
    for (const auto& url : urls) {
        const auto ms = timedLoad(stage, url, kNetBound, std::chrono::milliseconds(20));
        if (!ms) ++timedOut;
        loadMs.push_back(ms ? *ms : double(kNetBound.count() * 1000));
    }
    stage.wb.stop();
    beginCase(out, "Nuvra loads", "load", kind)
        .field("loads_ms", loadMs)
        .field("timed_out", timedOut)
        .endObject();
}

}  // namespace

std::vector<std::unique_ptr<test::ServerProcess>> netServers(int pages) {
    std::vector<std::unique_ptr<test::ServerProcess>> servers;
    for (int i = 0; i < kCases; ++i)
        servers.push_back(std::make_unique<test::ServerProcess>([pages](test::FixtureServer& s) {
            s.shapeNetwork(netShape());
            addNetPages(s, pages);
        }));
    return servers;
}

// Every case meets a network of its own (a page server each, made before GTK starts): names
// never looked up, an idle link. The Chromium cases come last, so that its processes weigh
// on none of ours.
int netBench(const std::vector<std::unique_ptr<test::ServerProcess>>& servers, int pages,
             bool withPeer) {
    std::vector<std::string> lines;
    for (int i = 0; i < pages; ++i) lines.push_back(netLine(i));
    const test::NetworkShape shape = netShape();
    JsonWriter out;
    out.beginObject()
        .field("kind", "net")
        .field("pages", pages)
        .field("per_connection_ms", shape.perConnection.count())
        .field("per_name_ms", shape.perName.count())
        .field("bytes_per_second", shape.bytesPerSecond)
        .field("slow_failure_ms", shape.slowFailure.count())
        .field("bound_ms", kNetBound.count() * 1000)
        .field("expected",
               [&] {
                   std::vector<std::string> v;
                   for (int i = 0; i < pages; ++i) v.push_back(netAddress(i));
                   return v;
               }())
        .key("cases")
        .beginArray();
    std::size_t next = 0;
    int wrong = 0;
    for (Subresources kind :
         {Subresources::MarkupOnly, Subresources::All, Subresources::MarkupOnlyWithoutStyles}) {
        std::fprintf(stderr, "net: lines, %s\n", subresourcesName(kind));
        wrong += netLines(out, *servers[next++], kind, lines);
    }
    for (Subresources kind : {Subresources::MarkupOnly, Subresources::All}) {
        std::fprintf(stderr, "net: loads, %s\n", subresourcesName(kind));
        netLoads(out, *servers[next++], kind, lines);
    }
    out.endArray().key("peer").beginArray();
    for (bool images : {true, false}) {
        std::fprintf(stderr, "net: Chromium, images %s\n", images ? "on" : "off");
        if (withPeer)
            chromiumLoads(out, *servers[next], lines, images);
        else
            out.null();
        ++next;
    }
    out.endArray().key("load_after").fixed(loadAverage(), 2).endObject().printLine();
    // A line that lost or changed its address makes every figure above meaningless.
    return wrong == 0 ? 0 : 2;
}

}  // namespace nuvra::bench
