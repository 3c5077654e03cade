/*
 * Times four runs of the same number of lines on one shared stage: pages that show an address and
 * pages that only link to one, each with contact pages off and then on. The page server must have
 * been given the linked pages through addContactPages, and the /p pages as well, before the runs
 * start. Each run is reduced to its line times, its load and read times and its hit count, and the
 * medians of these go into the JSON.
 */
#include "bench/contact_bench.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bench/json_writer.h"
#include "bench/run_lines.h"
#include "bench/stage.h"
#include "tests/support/pages.h"
#include "tests/support/rig.h"

namespace nuvra::bench {
namespace {

using test::msBetween;

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 4, 1, 3, 2 gives 2.5.
double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The shop page with its address moved to its contact page. The same sixty links to dishes
// come first.
std::string homeWithoutAddress(int n) {
    std::string page = test::shopPage(n);
    const std::string address = "Contact: shop" + std::to_string(n) + "@example.test";
    // The text must match what shopPage writes: if it is not found, replace throws
    // std::out_of_range.
    page.replace(page.find(address), address.size(),
                 "<a href=\"/k" + std::to_string(n) + "\">Kontakt</a>");
    return page;
}

struct Lines {
    std::vector<double> lineMs;
    // The load and read of the page each line read last: its followed page, when it has one.
    std::vector<double> lastLoadAndReadMs;
    int hits = 0;
};

Lines runLines(Stage& stage, const test::ServerProcess& server, const char* path, bool ticked) {
    std::vector<std::string> lines;
    for (int i = 0; i < kContactLines; ++i)
        lines.push_back(localUrl(server, path + std::to_string(i)));
    test::RunOptions options;
    options.contactPages = ticked;
    options.listErrors = false;
    const test::RunOutcome record = stage.run(lines, options);
    reportMessages(record);
    Lines r;
    for (const auto& line : record.results) r.hits += isHit(line);
    // A line lasts until the next one starts, so the last entry only closes the line before it.
    for (std::size_t i = 0; i + 1 < record.times.size(); ++i) {
        const auto& t = record.times[i];
        r.lineMs.push_back(msBetween(t.start, record.times[i + 1].start));
        // The marks of a line are those of the last page it navigated to.
        if (t.bodyDone > t.navigated)
            r.lastLoadAndReadMs.push_back(msBetween(t.navigated, t.bodyDone));
    }
    return r;
}

}  // namespace

void addContactPages(test::FixtureServer& server) {
    for (int i = 0; i < kContactLines; ++i) {
        server.addPage("/h" + std::to_string(i), homeWithoutAddress(i));
        server.addPage("/k" + std::to_string(i), test::shopPage(i));
    }
}

int contactBench(const test::ServerProcess& server) {
    Stage stage;
    const Lines plainHit = runLines(stage, server, "/p", false);
    const Lines tickedHit = runLines(stage, server, "/p", true);
    const Lines plainMiss = runLines(stage, server, "/h", false);
    const Lines followed = runLines(stage, server, "/h", true);
    JsonWriter out;
    // The cost of a followed page is a difference of two medians, not a median of paired
    // differences: 300 ms followed and 200 ms missed give 100.
    out.beginObject()
        .field("kind", "contact")
        .field("lines", kContactLines)
        .field("hit_line_unticked_ms", medianOf(plainHit.lineMs))
        .field("hit_line_ticked_ms", medianOf(tickedHit.lineMs))
        .field("miss_line_unticked_ms", medianOf(plainMiss.lineMs))
        .field("followed_line_ms", medianOf(followed.lineMs))
        .field("followed_page_ms", medianOf(followed.lineMs) - medianOf(plainMiss.lineMs))
        .field("followed_load_and_read_ms", medianOf(followed.lastLoadAndReadMs))
        .field("followed_hits", followed.hits)
        .field("plain_miss_hits", plainMiss.hits)
        .endObject()
        .printLine();
    // No hits with the option off shows that the followed run's addresses came from the linked
    // pages.
    const bool right = plainHit.hits == kContactLines && tickedHit.hits == kContactLines &&
                       followed.hits == kContactLines && plainMiss.hits == 0;
    return right ? 0 : 2;
}

}  // namespace nuvra::bench
