/*
 * Harvests one page per line and reports where the wall time and the CPU time went. CPU baselines
 * for this process, its threads and its helper processes are read once the stage exists and just
 * before the clock starts. The after-line callback then records when each line ended and samples
 * the helpers. After the run, the differences from the baselines and the medians of each line's
 * phases go into one JSON object.
 */
#include "bench/run_bench.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/json_writer.h"
#include "bench/run_lines.h"
#include "bench/stage.h"
#include "bench/timing.h"
#include "engine/harvest.h"
#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"

namespace nuvra::bench {
namespace {

using test::msBetween;
using test::Steady;

// What every line sleeps whatever its page does: the engine's own pauses, printed with the
// run so that the overhead beyond them is judged against the figure the engine used.
constexpr std::chrono::milliseconds kFixedPauses = kNavigatePause + kReadPause;

std::string pauseName(std::chrono::milliseconds pause) {
    return "pause of " + std::to_string(pause.count()) + " ms";
}

// User plus system time of all threads of this process; RUSAGE_SELF leaves out child processes,
// which the tally covers instead.
double cpuSecondsOfSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int runBench(const test::ServerProcess& server, int pages) {
    Stage stage;

    std::vector<std::string> lines;
    for (int i = 0; i < pages; ++i) lines.push_back(localUrl(server, "/p" + std::to_string(i)));

    const std::set<pid_t> skip{server.pid()};
    test::CpuTally helpers;
    // This first sample is the tally's baseline, so helper CPU spent on starting the stage is not
    // charged to the run.
    helpers.sample(test::descendants(getpid(), skip));
    const auto threadsStart = test::threadCpu(getpid());
    const double cpuStart = cpuSecondsOfSelf();
    const auto start = Steady::now();
    std::vector<Steady::time_point> ends;
    std::vector<test::LineTimes> times;
    std::vector<std::string> results = harvest(
        stage, lines,
        [&](int) {
            // The time is taken before the helpers are sampled, so reading the processes does not
            // lengthen the line that just ended.
            ends.push_back(Steady::now());
            // One sample a line: a helper that ends within a line loses at most that line.
            helpers.sample(test::descendants(getpid(), skip));
        },
        times);
    const auto end = Steady::now();
    const double ownCpu = cpuSecondsOfSelf() - cpuStart;
    // Which of our threads used it (threads that ended during the run are not listed).
    std::vector<std::pair<std::string, double>> threads;
    for (const auto& [name, seconds] : test::threadCpu(getpid())) {
        auto before = threadsStart.find(name);
        // A thread name missing from the baseline appeared during the run and counts from zero;
        // names that used under 0.05 s are dropped as too small to matter.
        double used = seconds - (before == threadsStart.end() ? 0.0 : before->second);
        if (used >= 0.05) threads.emplace_back(name, used);
    }
    helpers.sample(test::descendants(getpid(), skip));
    auto cpu = helpers.sinceStart();

    const std::vector<double> lineMs = msPerLine(start, ends);
    // The phases of each line, as medians over the lines.
    std::map<std::string, std::vector<double>> phase;
    // The last line is left out, because the final phase is measured up to the start of the
    // following line.
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        const test::LineTimes& t = times[i];
        // The phases are cut at the two pauses, so a line needs exactly two sleeps, the navigate
        // one and then the read one, and a body read that finished; a default time point means it
        // never did.
        if (t.sleeps.size() != 2 || t.bodyDone == Steady::time_point{}) continue;
        const auto& [nav0, nav1] = t.sleeps[0];
        const auto& [read0, read1] = t.sleeps[1];
        phase["1 idle wait before navigating"].push_back(msBetween(t.start, t.navigated));
        // The leading digit keeps the phases in order of time in the sorted map, and is cut off
        // when they are printed.
        phase["2 " + pauseName(kNavigatePause)].push_back(msBetween(nav0, nav1));
        phase["3 wait while loading"].push_back(msBetween(nav1, read0));
        phase["4 " + pauseName(kReadPause)].push_back(msBetween(read0, read1));
        phase["5 wait until complete"].push_back(msBetween(read1, t.body));
        phase["6 body read"].push_back(msBetween(t.body, t.bodyDone));
        // Lines without an address read after the body add nothing here, so the medians of phases
        // 7 and 8 may rest on fewer lines than the others.
        if (t.urlDone > t.bodyDone) {
            phase["7 address read"].push_back(msBetween(t.url, t.urlDone));
            phase["8 after the reads"].push_back(msBetween(t.urlDone, times[i + 1].start));
        }
    }
    JsonWriter out;
    out.beginObject()
        .field("kind", "run")
        .field("lines", pages)
        .field("results", results.size())
        .key("wall_s")
        .fixed(msBetween(start, end) / 1000, 3)
        .field("line_ms", lineMs)
        .field("fixed_pauses_ms", kFixedPauses.count())
        .key("own_cpu_s")
        .fixed(ownCpu, 3)
        .key("web_cpu_s")
        .fixed(cpu["web"], 3)
        .key("network_cpu_s")
        .fixed(cpu["network"], 3)
        .key("other_cpu_s")
        .fixed(cpu["other"], 3)
        .key("phase_ms")
        .beginObject();
    for (auto& [name, v] : phase) {
        std::sort(v.begin(), v.end());
        // An even count averages the two middle values: with four, v[1] and v[2]. A phase exists
        // only once a value was pushed, so v is never empty.
        double median =
            v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        out.field(name.substr(2), median);
    }
    out.endObject().key("own_threads_cpu_s").beginObject();
    for (const auto& [name, used] : threads) out.field(name, used);
    out.endObject().key("load_after").fixed(loadAverage(), 2).endObject().printLine();
    return results.size() == std::size_t(pages) ? 0 : 2;
}

}  // namespace nuvra::bench
