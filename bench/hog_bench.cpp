#include "bench/hog_bench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "bench/json_writer.h"
#include "bench/run_lines.h"
#include "bench/stage.h"
#include "bench/tree_sampling.h"
#include "browser/helper_names.h"
#include "browser/memory_watcher.h"
#include "common/process_sampler.h"
#include "tests/support/pages.h"

namespace nuvra::bench {
namespace {

using test::msBetween;
using test::Steady;

// Samples the resident size of our process and every process below it (the page server
// left out) on a thread of its own, every 10 ms, also while the run's pauses hold the main
// loop. PSS costs a walk of every page table, so it is read less often.
class TreeSampler {
  public:
    TreeSampler(pid_t skip, SampleFailures& failures)
        : failures_(failures), sampler_(options(skip), [this](ProcessSample& s) { note(s); }) {}
    ~TreeSampler() { failures_.add(sampler_); }
    TreeSampler(const TreeSampler&) = delete;
    TreeSampler& operator=(const TreeSampler&) = delete;

    long rssKb() const { return rssKb_; }
    long pssKb() const { return pssKb_; }
    long webRssKb() const { return webRssKb_; }

  private:
    static SamplerOptions options(pid_t skip) {
        SamplerOptions options = treeOptions({skip});
        options.every = std::chrono::milliseconds(10);
        options.pssEvery = 20;
        return options;
    }
    void note(const ProcessSample& sample) {
        for (const auto& p : sample.below)
            if (p.stat.name == kWebProcessName) webRssKb_ = std::max(webRssKb_.load(), p.rssKb);
        rssKb_ = std::max(rssKb_.load(), sample.rssKb());
        if (sample.withPss) pssKb_ = std::max(pssKb_.load(), sample.pssKb());
    }

    std::atomic<long> rssKb_{0}, pssKb_{0}, webRssKb_{0};
    SampleFailures& failures_;
    ProcessSampler sampler_;  // last: it starts once the rest is there
};

}  // namespace

HogSize hogSize(bool tiny) {
    // The tiny run does not wait for the held script.
    if (tiny) return {.megabytes = 128, .holds = false};
    return {.megabytes = 4096, .holds = true};
}

void addHogPages(test::FixtureServer& server, HogSize size) {
    server.addPage("/hog-steps", test::steppingHogPage(size.megabytes, size.holds));
    server.addPage("/hog-loop", test::loopingHogPage(size.megabytes));
}

// Each hungry page on a fresh stage, then three ordinary pages: the first shows what the
// hungry page left behind, the other two what an ordinary line of the same run takes.
int hogBench(const test::ServerProcess& server, HogSize size) {
    JsonWriter out;
    out.beginObject()
        .field("kind", "hog")
        .field("allocates_mb", size.megabytes)
        .field("cap_mb", kWebProcessCapMb)
        .field("tree_cap_mb", kProcessTreeCapMb)
        .key("cases")
        .beginArray();
    int failures = 0;
    const char* paths[] = {"/hog-steps", "/hog-loop"};
    for (const char* path : paths) {
        const std::vector<std::string> lines{localUrl(server, path), localUrl(server, "/p0"),
                                             localUrl(server, "/p1"), localUrl(server, "/p2")};
        test::RunOutcome record;
        long rss = 0, pss = 0, web = 0;
        SampleFailures failedSamples;
        const auto start = Steady::now();
        {
            Stage stage;
            TreeSampler peak(server.pid(), failedSamples);
            record = stage.run(lines);
            rss = peak.rssKb();
            pss = peak.pssKb();
            web = peak.webRssKb();
        }
        const char* name = path == paths[0] ? "steps" : "one-loop";
        failedSamples.report(name);
        const double wall = msBetween(start, Steady::now()) / 1000;
        std::size_t hits = 0;
        for (const auto& line : record.results)
            if (isHit(line)) ++hits;
        if (hits != lines.size() - 1) ++failures;
        std::vector<double> lineMs;
        for (std::size_t i = 0; i + 1 < record.times.size(); ++i)
            lineMs.push_back(msBetween(record.times[i].start, record.times[i + 1].start));

        out.beginObject()
            .field("name", name)
            .field("lines", lines.size())
            .field("results", hits)
            .field("peak_rss_kb", rss)
            .field("peak_pss_kb", pss)
            .field("peak_web_rss_kb", web)
            .field("wall_s", wall)
            .field("line_ms", lineMs)
            .field("messages", record.messages)
            .field("failed_samples", failedSamples.count())
            .endObject();
    }
    out.endArray().endObject().printLine();
    return failures == 0 ? 0 : 2;
}

}  // namespace nuvra::bench
