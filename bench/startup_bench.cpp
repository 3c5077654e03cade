// Start-up: from the start of a process until the main window is on screen and the home page
// is complete. Each run is a fresh process that starts through the program's own start-up
// function and tells its parent when both have happened: the window's first frame is
// painted, and the browser reports the home page idle and its document "complete". The parent takes
// the time just before it starts the run, so loading the program and its libraries counts. One run
// to warm the caches, then five; one JSON object on stdout. --tiny: one run and no warm-up.

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/json_writer.h"
#include "engine/browser.h"
#include "tests/support/private_home.h"
#include "tests/support/processes.h"
#include "ui/startup.h"

namespace {

using Steady = std::chrono::steady_clock;

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
        .count();
}

// The run itself. Prints "<main ns> <window built ns> <shown ns> <complete ns>" (steady
// clock, shared by all processes on the machine), then quits.
int child() {
    const long long entered = nowNs();
    long long built = 0;
    std::optional<long long> shown, complete;
    Gtk::Application* app = nullptr;
    nuvra::TForm1* Form1 = nullptr;
    auto finishIfDone = [&] {
        if (!shown || !complete) return;
        std::string line = std::to_string(entered) + " " + std::to_string(built) + " " +
                           std::to_string(*shown) + " " + std::to_string(*complete) + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        app->quit();
    };
    sigc::connection poll;

    int status = nuvra::runNuvra([&](Gtk::Application& started, nuvra::TForm1& form) {
        built = nowNs();
        app = &started;
        Form1 = &form;

        // The first frame painted after the window is mapped: that is when it is shown.
        Form1->signal_map().connect([&] {
            GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(Form1->gobj()));
            if (!clock) return;
            struct Once {
                std::function<void()> done;
                gulong id = 0;
            };
            auto* once = new Once{[&] {
                if (!shown) shown = nowNs();
                finishIfDone();
            }};
            once->id = g_signal_connect_data(
                clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer data) {
                    auto* o = static_cast<Once*>(data);
                    g_signal_handler_disconnect(c, o->id);
                    // Nothing may cross into GTK; without a report the parent gives up at
                    // its bound.
                    try {
                        o->done();
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "the first frame's report failed: %s\n", e.what());
                    } catch (...) {
                        std::fprintf(stderr, "the first frame's report failed\n");
                    }
                }),
                once, [](gpointer data, GClosure*) { delete static_cast<Once*>(data); },
                GConnectFlags(0));
        });

        // The browser seen through its own contract, as the run sees it.
        poll = Glib::signal_timeout().connect(
            [&] {
                try {
                    if (!complete) {
                        auto document = Form1->wb.document();
                        if (document && pageLoaded(Form1->wb, *document)) complete = nowNs();
                    }
                } catch (const std::exception&) {
                }
                finishIfDone();
                return !complete;
            },
            5);
    });
    poll.disconnect();
    return status;
}

struct Run {
    double mainMs = 0, builtMs = 0, shownMs = 0, completeMs = 0;
    double ms() const { return std::max(shownMs, completeMs); }
};

std::optional<Run> startOnce(const char* self) {
    const long long start = nowNs();
    // Bounded: a run that does not end on its own is ended; its report still counts.
    const auto run = nuvra::test::runProgram({self, "--child"}, std::chrono::seconds(60));
    std::istringstream in(run.out);
    long long entered = 0, built = 0, shown = 0, complete = 0;
    if (!(in >> entered >> built >> shown >> complete)) return std::nullopt;
    return Run{(entered - start) / 1e6, (built - start) / 1e6, (shown - start) / 1e6,
               (complete - start) / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--child") == 0) return child();
    const bool tiny = argc > 1 && std::strcmp(argv[1], "--tiny") == 0;
    nuvra::test::usePrivateHomeUntilExit("nuvra-bench-");
    const char* self = "/proc/self/exe";
    char path[4096];
    ssize_t n = readlink(self, path, sizeof path - 1);
    if (n <= 0) return 1;
    path[n] = '\0';

    std::optional<Run> warmup;
    if (!tiny) warmup = startOnce(path);
    std::vector<double> total, entered, built, shown, complete;
    for (int i = 0; i < (tiny ? 1 : 5); ++i) {
        auto run = startOnce(path);
        if (!run) {
            std::fprintf(stderr, "%s: a run did not report\n", argv[0]);
            return 1;
        }
        total.push_back(run->ms());
        entered.push_back(run->mainMs);
        built.push_back(run->builtMs);
        shown.push_back(run->shownMs);
        complete.push_back(run->completeMs);
    }
    nuvra::bench::JsonWriter out;
    out.beginObject()
        .field("kind", "startup")
        .key("warmup_ms")
        .fixed(warmup ? warmup->ms() : 0.0, 1)
        .field("runs_ms", total)
        .field("main_ms", entered)
        .field("built_ms", built)
        .field("shown_ms", shown)
        .field("complete_ms", complete)
        .endObject()
        .printLine();
    return 0;
}
