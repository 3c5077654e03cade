// The harvest run with the real engine and the real browser, over pages served from the
// loopback. Two measurements, each printed as one JSON object on stdout:
//
//   run     50 pages from 127.0.0.1: wall time of each line, and the CPU time of this
//           process and of WebKit's web and network processes.
//   memory  300 pages over 30 host names: the memory of this process and every process it
//           started, after every page (in full after page 30 and after page 300).
//           "memory PAGES HOSTS" tries another spread, with the full marks at HOSTS and PAGES.
//   hog     a page that allocates 4 GB in steps, and one that does in one loop that never
//           yields, each followed by three ordinary pages: the peak memory of the whole
//           process tree while it runs, whether the next pages are harvested, and how long
//           the line after the hungry one takes.
//   heavy   an ordinary page, then bodies of 17 and 64 MB of markup (hidden rows), one of a
//           64 MB run of text, 250,000 visible <div> rows and 250,000 visible table rows:
//           the time each line takes beyond its page's own load, the peak memory of the
//           tree and of the largest web process, and whether the line ended with the memory
//           cap's message (the table rows must). "heavy NAME..." runs only those pages.
//   sites   300 lines on one host, then the same 300 lines each on a site of its own
//           (www.shopN.test, through the SOCKS side): the time of each line. Then the 300
//           loads on new sites, each timed from the navigation to the document complete,
//           and the same loads in headless Chromium driven over its DevTools protocol.
//           "sites PAGES" tries another count.
//   panes   the panes' share of a run, without the browser: the engine's calls on the URL
//           list and the result list over 250, 500 and 999 lines of 4096 characters. The
//           run prints it too.
//   net     40 pages with many outside hosts, over a network shaped like the internet:
//           lines with images, media and fonts blocked, with everything fetched and with
//           stylesheets blocked too; loads timed to the document complete, ours and headless
//           Chromium's with images on and off. "net PAGES" tries another count.
//
// --tiny runs a few pages only, for the smoke test. Needs a display (Xvfb) and a session bus.

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/chromium_loads.h"
#include "bench/heavy_bench.h"
#include "bench/hog_bench.h"
#include "bench/json_writer.h"
#include "bench/memory_bench.h"
#include "bench/net_bench.h"
#include "bench/net_pages.h"
#include "bench/pane_bench.h"
#include "bench/run_lines.h"
#include "bench/sites_bench.h"
#include "bench/stage.h"
#include "bench/timing.h"
#include "bench/tree_sampling.h"
#include "browser/helper_names.h"
#include "browser/memory_watcher.h"
#include "browser/subresources.h"
#include "common/glib_ptr.h"
#include "common/proc_memory.h"
#include "common/process_sampler.h"
#include "engine/glib_host.h"
#include "engine/harvest.h"
#include "engine/result_line.h"
#include "tests/support/pages.h"
#include "tests/support/private_home.h"
#include "tests/support/processes.h"
#include "tests/support/rig.h"
#include "tests/support/server_process.h"

namespace {

using namespace nuvra;
using namespace nuvra::bench;
using test::msBetween;
using test::Steady;

// What every line sleeps whatever its page does: the engine's own pauses, printed with the
// run so that the overhead beyond them is judged against the figure the engine used.
constexpr std::chrono::milliseconds kFixedPauses = kNavigatePause + kReadPause;

std::string pauseName(std::chrono::milliseconds pause) {
    return "pause of " + std::to_string(pause.count()) + " ms";
}

double cpuSecondsOfSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int runBench(const test::ServerProcess& server, int pages) {
    Stage stage;

    std::vector<std::string> lines;
    for (int i = 0; i < pages; ++i) lines.push_back(localUrl(server, "/p" + std::to_string(i)));

    const std::set<pid_t> skip{server.pid()};
    test::CpuTally helpers;
    helpers.sample(test::descendants(getpid(), skip));
    const auto threadsStart = test::threadCpu(getpid());
    const double cpuStart = cpuSecondsOfSelf();
    const auto start = Steady::now();
    std::vector<Steady::time_point> ends;
    std::vector<test::LineTimes> times;
    std::vector<std::string> results = harvest(
        stage, lines,
        [&](int) {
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
        double used = seconds - (before == threadsStart.end() ? 0.0 : before->second);
        if (used >= 0.05) threads.emplace_back(name, used);
    }
    helpers.sample(test::descendants(getpid(), skip));
    auto cpu = helpers.sinceStart();

    const std::vector<double> lineMs = msPerLine(start, ends);
    // The phases of each line, as medians over the lines.
    std::map<std::string, std::vector<double>> phase;
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        const test::LineTimes& t = times[i];
        if (t.sleeps.size() != 2 || t.bodyDone == Steady::time_point{}) continue;
        const auto& [nav0, nav1] = t.sleeps[0];
        const auto& [read0, read1] = t.sleeps[1];
        phase["1 idle wait before navigating"].push_back(msBetween(t.start, t.navigated));
        phase["2 " + pauseName(kNavigatePause)].push_back(msBetween(nav0, nav1));
        phase["3 wait while loading"].push_back(msBetween(nav1, read0));
        phase["4 " + pauseName(kReadPause)].push_back(msBetween(read0, read1));
        phase["5 wait until complete"].push_back(msBetween(read1, t.body));
        phase["6 body read"].push_back(msBetween(t.body, t.bodyDone));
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
        double median =
            v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        out.field(name.substr(2), median);
    }
    out.endObject().key("own_threads_cpu_s").beginObject();
    for (const auto& [name, used] : threads) out.field(name, used);
    out.endObject().key("load_after").fixed(loadAverage(), 2).endObject().printLine();
    return results.size() == std::size_t(pages) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    bool tiny = argc > 2 && std::strcmp(argv[2], "--tiny") == 0;
    // "memory PAGES HOSTS" tries other spreads; the marks are then at HOSTS and PAGES.
    int pages = tiny ? 4 : mode == "run" ? 50 : 300;
    int hosts = tiny ? 2 : 30;
    // "memory PAGES HOSTS all" fetches every subresource, as before they were blocked.
    Subresources memoryKind = Subresources::MarkupOnly;
    if (mode == "memory" && (argc == 4 || argc == 5)) {
        pages = std::atoi(argv[2]);
        hosts = std::atoi(argv[3]);
        if (argc == 5 && std::strcmp(argv[4], "all") == 0) memoryKind = Subresources::All;
    }
    if (mode == "sites" && argc == 3 && !tiny) pages = std::atoi(argv[2]);
    if (mode == "net") {
        pages = tiny ? 1 : argc == 3 ? std::atoi(argv[2]) : 40;
        hosts = 1;
    }
    // The hungry pages are served in every mode; the tiny ones stay far below the cap.
    const bench::HogSize hog = bench::hogSize(mode == "hog" && tiny);
    if ((mode != "run" && mode != "memory" && mode != "heavy" && mode != "hog" && mode != "sites" &&
         mode != "panes" && mode != "net") ||
        pages < 1 || hosts < 1 || hosts > pages) {
        std::fprintf(
            stderr,
            "usage: %s run|memory|heavy|hog|sites|panes|net [--tiny] | memory PAGES HOSTS | "
            "memory PAGES HOSTS all | heavy PAGE... | sites PAGES | net PAGES\n",
            argv[0]);
        return 64;
    }
    test::usePrivateHomeUntilExit("nuvra-bench-");
    // Forked before GTK starts any thread of its own.
    std::optional<test::ServerProcess> server;
    std::vector<std::unique_ptr<test::ServerProcess>> netServers;
    try {
        if (mode == "net") netServers = bench::netServers(pages);
        // A heavy page is made in the child: it must not weigh on our own memory.
        const bool heavy = mode == "heavy";
        server.emplace([pages, heavy, hog](test::FixtureServer& s) {
            for (int i = 0; i < (heavy ? 1 : pages); ++i)
                s.addPage("/p" + std::to_string(i), test::shopPage(i));
            if (heavy)
                for (auto& [path, body] : bench::heavyPages()) s.addPage(path, std::move(body));
            bench::addHogPages(s, hog);
            s.addRoute("/hang", test::held(std::chrono::seconds(60)));
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    if (!gtk_init_check()) {
        std::fprintf(stderr, "%s: no display; run under Xvfb\n", argv[0]);
        return 1;
    }
    Gtk::init_gtkmm_internals();
    try {
        if (mode == "panes") return bench::paneBench(tiny);
        if (mode == "run") {
            const int run = runBench(*server, pages);
            const int panes = bench::paneBench(tiny);
            return run != 0 ? run : panes;
        }
        if (mode == "net") return bench::netBench(netServers, pages, !tiny);
        if (mode == "heavy")
            return bench::heavyBench(*server, std::set<std::string>(argv + 2, argv + argc));
        if (mode == "hog") return bench::hogBench(*server, hog);
        // The tiny run has no Chromium to compare with.
        if (mode == "sites") return bench::sitesBench(*server, pages, !tiny);
        // The first mark is where every host has been seen, or page 100 for a spread over
        // more hosts than that.
        return bench::memoryBench(*server, pages, hosts, {std::min(hosts, 100), pages}, memoryKind);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
