#include "bench/heavy_bench.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "bench/json_writer.h"
#include "bench/run_lines.h"
#include "bench/stage.h"
#include "bench/tree_sampling.h"
#include "browser/helper_names.h"
#include "common/process_sampler.h"
#include "tests/support/pages.h"

namespace nuvra::bench {
namespace {

using test::msBetween;
using test::Steady;

// The peak resident size (VmHWM) of our process and every process below it, sampled every
// 100 ms on a thread of its own and after each line: a web process that is ended within the
// line still counts with its last figure. The sum over the processes is the figure.
class PeakSampler {
  public:
    PeakSampler(std::set<pid_t> skip, SampleFailures& failures)
        : failures_(failures),
          sampler_(options(std::move(skip)), [this](ProcessSample& s) { note(s); }) {
        sample();
    }
    ~PeakSampler() { failures_.add(sampler_); }
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;

    // Also called by the case after each line; what it throws there ends the case.
    void sample() { sampler_.sampleNow(); }
    long sumKb() const {
        std::lock_guard lock(mutex_);
        long sum = 0;
        for (const auto& [pid, kb] : peak_) sum += kb;
        return sum;
    }
    // The largest peak of one web process.
    long webKb() const {
        std::lock_guard lock(mutex_);
        long most = 0;
        for (pid_t pid : web_)
            if (auto it = peak_.find(pid); it != peak_.end()) most = std::max(most, it->second);
        return most;
    }

  private:
    static SamplerOptions options(std::set<pid_t> skip) {
        SamplerOptions options = treeOptions(std::move(skip));
        options.withPeak = true;
        return options;
    }
    void note(const ProcessSample& sample) {
        std::lock_guard lock(mutex_);
        auto keep = [this](const ProcessReading& p) {
            peak_[p.stat.pid] = std::max(peak_[p.stat.pid], p.peakKb);
        };
        if (sample.root) keep(*sample.root);
        for (const auto& p : sample.below) {
            keep(p);
            if (p.stat.name == kWebProcessName) web_.insert(p.stat.pid);
        }
    }
    SampleFailures& failures_;
    mutable std::mutex mutex_;
    std::map<pid_t, long> peak_;
    std::set<pid_t> web_;
    ProcessSampler sampler_;  // last: it calls into the members above, and goes before them
};

struct HeavyPage {
    enum class Kind { Ordinary, Text, HiddenRows, DivRows, TableRows };
    const char* name;
    const char* path;
    std::size_t bytes;
    Kind kind;
};

const HeavyPage kHeavyPages[] = {
    {"ordinary", "/p0", 0, HeavyPage::Kind::Ordinary},
    {"text-64MB", "/text64", 64u << 20, HeavyPage::Kind::Text},
    {"rows-17MB", "/rows17", 17u << 20, HeavyPage::Kind::HiddenRows},
    {"rows-64MB", "/rows64", 64u << 20, HeavyPage::Kind::HiddenRows},
    {"div-rows-250000", "/rows-div", 0, HeavyPage::Kind::DivRows},
    {"table-rows-250000", "/rows-table", 0, HeavyPage::Kind::TableRows},
};

}  // namespace

std::vector<std::pair<std::string, std::string>> heavyPages() {
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& p : kHeavyPages) {
        switch (p.kind) {
            case HeavyPage::Kind::Ordinary:
                break;
            case HeavyPage::Kind::Text:
                pages.emplace_back(p.path, test::textPage(p.bytes));
                break;
            case HeavyPage::Kind::HiddenRows:
                pages.emplace_back(p.path, test::sizedRowsPage(p.bytes));
                break;
            case HeavyPage::Kind::DivRows:
                pages.emplace_back(p.path, test::divRowsPage(250000, "rows@example.test"));
                break;
            case HeavyPage::Kind::TableRows:
                pages.emplace_back(p.path, test::rowsPage(250000, false, "rows@example.test"));
                break;
        }
    }
    return pages;
}

// Each page on a fresh stage, so that each peak is its own.
int heavyBench(const test::ServerProcess& server, const std::set<std::string>& only) {
    const std::set<pid_t> skip{server.pid()};
    JsonWriter out;
    out.beginObject().field("kind", "heavy").key("pages").beginArray();
    int failures = 0;
    for (const auto& p : kHeavyPages) {
        if (!only.empty() && p.kind != HeavyPage::Kind::Ordinary && !only.count(p.name)) continue;
        long before = 0, after = 0, webAfter = 0;
        SampleFailures failedSamples;
        std::vector<std::string> results, messages;
        std::vector<test::LineTimes> times;
        {
            Stage stage;
            PeakSampler peak(skip, failedSamples);
            before = peak.sumKb();
            results = harvest(
                stage, {localUrl(server, p.path)},
                [&](int) {
                    peak.sample();
                    after = peak.sumKb();
                    webAfter = peak.webKb();
                },
                times, &messages);
        }
        failedSamples.report(p.name);
        // The table's rows do not fit under the memory cap: its line must end with the cap's
        // message, and the line's time is the time until it.
        const bool tooLarge = p.kind == HeavyPage::Kind::TableRows;
        const bool memoryMessage =
            messages.size() == 1 &&
            messages.front().find("The web process ran out of memory") != std::string::npos;
        // The text page is read, or ends with the size message within the read's bound.
        const bool sizeMessage =
            messages.size() == 1 &&
            messages.front().find("The page body is too large to read (") != std::string::npos;
        const bool readOrSized = results.size() == 1 || (p.kind == HeavyPage::Kind::Text &&
                                                         sizeMessage && results.empty());
        if (tooLarge ? !memoryMessage || !results.empty() : !readOrSized) ++failures;
        const test::LineTimes& t = times.front();
        const bool read = t.sleeps.size() == 2 && t.bodyDone != Steady::time_point{};
        const double lineMs = msBetween(t.start, times.back().start);
        // The page's own load: from the navigation until its document is complete.
        const double loadMs = read ? msBetween(t.navigated, t.body) : 0;
        out.beginObject()
            .field("name", p.name)
            .field("bytes", p.bytes)
            .field("hit", results.size() == 1)
            .field("line_ms", lineMs)
            .field("load_ms", loadMs)
            .field("body_read_ms", read ? msBetween(t.body, t.bodyDone) : 0.0)
            // From the start of the body's read until the next line starts, read or not.
            .field("body_to_next_ms",
                   t.body != Steady::time_point{} ? msBetween(t.body, times.back().start) : 0.0)
            .field("beyond_load_ms", read ? lineMs - loadMs - msBetween(t.start, t.navigated) : 0.0)
            .field("memory_message", memoryMessage)
            .field("size_message", sizeMessage)
            .field("peak_before_kb", before)
            .field("peak_kb", after)
            .field("web_peak_kb", webAfter)
            .field("failed_samples", failedSamples.count())
            .endObject();
    }
    out.endArray().endObject().printLine();
    return failures == 0 ? 0 : 2;
}

}  // namespace nuvra::bench
