// nuvra_bench_run: the harvest run with the real engine and the real browser, over pages
// served from the loopback. The first argument picks the benchmark; each prints one JSON
// object a measurement on stdout:
//
//   run     50 pages from 127.0.0.1, each line and its phases timed, and the CPU time of the
//           processes (bench/run_bench.cpp); then "Contact pages", ticked and unticked, on
//           lines that need a contact page and lines that do not (bench/contact_bench.cpp);
//           then the panes' share (bench/pane_bench.cpp).
//   memory  300 pages over 30 host names: the memory after every page (bench/memory_bench.cpp).
//           "memory PAGES HOSTS" tries another spread, with the full marks at HOSTS and PAGES;
//           "memory PAGES HOSTS all" fetches every subresource.
//   hog     pages that allocate 4 GB, and the lines after them (bench/hog_bench.cpp).
//   heavy   pages of many megabytes or rows, each on a fresh stage (bench/heavy_bench.cpp).
//           "heavy NAME..." runs only those pages.
//   sites   300 lines on one host, then on a site each, beside headless Chromium
//           (bench/sites_bench.cpp). "sites PAGES" tries another count.
//   panes   the panes' share of a run, without the browser (bench/pane_bench.cpp).
//   net     40 pages with many outside hosts, over a network shaped like the internet
//           (bench/net_bench.cpp). "net PAGES" tries another count.
//
// --tiny runs a few pages only, for the smoke test. Needs a display (Xvfb) and a session bus.

#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/contact_bench.h"
#include "bench/heavy_bench.h"
#include "bench/hog_bench.h"
#include "bench/memory_bench.h"
#include "bench/net_bench.h"
#include "bench/pane_bench.h"
#include "bench/run_bench.h"
#include "bench/sites_bench.h"
#include "browser/subresources.h"
#include "tests/support/pages.h"
#include "tests/support/private_home.h"
#include "tests/support/server_process.h"
#include "ui/startup.h"

using namespace nuvra;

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
            else
                bench::addContactPages(s);
            bench::addHogPages(s, hog);
            s.addRoute("/hang", test::held(std::chrono::seconds(60)));
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    // The window draws as the program's does.
    chooseRenderer();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "%s: no display; run under Xvfb\n", argv[0]);
        return 1;
    }
    Gtk::init_gtkmm_internals();
    try {
        if (mode == "panes") return bench::paneBench(tiny);
        if (mode == "run") {
            const int run = bench::runBench(*server, pages);
            const int contact = tiny ? 0 : bench::contactBench(*server);
            const int panes = bench::paneBench(tiny);
            return run != 0 ? run : contact != 0 ? contact : panes;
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
