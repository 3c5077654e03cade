// The soak: one full-size run of the real engine and the real browser over loopback pages,
// with faults injected from outside at lines that a seeded generator picks. It answers the
// run's message boxes, checks what the run left and prints a short report; it exits with 1
// when a check fails.
//
//   nuvra_soak                 999 lines over 100 host names (script/soak)
//   nuvra_soak --short         30 lines, one fault of each kind (the smoke test)
//   --seed N                   the generator's seed (printed; random when not given)
//
// Needs a display (Xvfb) and a session bus.

#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/soak/checks.h"
#include "tests/soak/injection.h"
#include "tests/soak/plan.h"
#include "tests/soak/report.h"
#include "tests/soak/watchdog.h"
#include "tests/support/private_home.h"
#include "tests/support/rig.h"
#include "tests/support/server_process.h"
#include "ui/widgets.h"

namespace nuvra::soak {
namespace {

// Answers the run's message boxes as a person would, and closes any other window that
// appears, noting it.
class WindowWatch {
  public:
    explicit WindowWatch(Gtk::Window& stage) : stage_(stage.gobj()) {
        source_ = g_timeout_add(100, &WindowWatch::tick, this);
    }
    ~WindowWatch() { g_source_remove(source_); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    std::vector<std::string> answered;
    std::vector<std::string> strangers;

  private:
    static gboolean tick(gpointer data) {
        auto& self = *static_cast<WindowWatch*>(data);
        try {
            self.look();
        } catch (...) {
            self.strangers.push_back("(the watch failed)");
        }
        return G_SOURCE_CONTINUE;
    }
    void look() {
        GListModel* windows = gtk_window_get_toplevels();
        std::vector<GtkWindow*> shown;
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            auto* w = GTK_WINDOW(g_list_model_get_item(windows, i));
            if (w != stage_ && gtk_widget_get_visible(GTK_WIDGET(w)))
                shown.push_back(w);
            else
                g_object_unref(w);
        }
        for (GtkWindow* w : shown) {
            if (GTK_IS_MESSAGE_DIALOG(w)) {
                char* text = nullptr;
                g_object_get(w, "text", &text, nullptr);
                answered.emplace_back(text ? text : "");
                g_free(text);
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            } else {
                const char* title = gtk_window_get_title(w);
                strangers.push_back(std::string(G_OBJECT_TYPE_NAME(w)) + " \"" +
                                    (title ? title : "") + "\"");
                gtk_window_close(w);
            }
            g_object_unref(w);
        }
    }

    GtkWindow* stage_;
    guint source_ = 0;
};

int soak(Plan& plan, test::ServerProcess& server) {
    addressLines(plan, server.port());

    test::Rig rig;
    // Every host name reaches the page server through its SOCKS side; none is looked up.
    rig.wb.useProxy(server.proxyUri());
    rig.loadHome();

    Watchdog watchdog(server.pid());
    Injection injection(plan, rig, server);
    const auto began = Steady::now();
    injection.onLine = [&](int line) {
        watchdog.moved(line);
        if (line % 100 == 0)
            std::fprintf(stderr, "soak: line %d after %s\n", line,
                         minutes(msBetween(began, Steady::now())).c_str());
    };

    std::vector<std::string> lineTexts;
    for (const auto& l : plan.lines) lineTexts.push_back(l.text);
    DialogMessageBox box;
    box.setParent(&rig.window());
    WindowWatch watch(rig.window());
    Seen seen;
    seen.start = Steady::now();
    test::RunOptions options;
    options.box = &box;
    seen.record = rig.run(lineTexts, options);
    seen.end = Steady::now();
    // The refusal may still be on its way back.
    injection.settle(20s);
    const MemoryPeak peak = watchdog.peak();
    seen.answered = watch.answered;
    seen.strangers = watch.strangers;

    std::lock_guard lock(injection.faultMutex());
    const Findings findings = check(plan, seen);
    return report(plan, seen, findings, peak);
}

}  // namespace
}  // namespace nuvra::soak

int main(int argc, char** argv) {
    using namespace nuvra::soak;
    bool isShort = false;
    std::optional<std::uint64_t> seed;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            isShort = true;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--short] [--seed N]\n", argv[0]);
            return 64;
        }
    }
    if (!seed) seed = std::random_device{}();
    std::printf("soak: seed %llu\n", (unsigned long long)*seed);
    std::fflush(stdout);
    nuvra::test::usePrivateHomeUntilExit("nuvra-bench-");
    try {
        Plan plan =
            makePlan(*seed, isShort ? 30 : nuvra::kMaxRunLines, isShort ? 10 : 100, isShort);
        // Forked before GTK starts any thread of its own.
        nuvra::test::ServerProcess server([&plan](nuvra::test::FixtureServer& s) { addRoutes(plan, s); });
        if (!gtk_init_check()) {
            std::fprintf(stderr, "%s: no display; run under Xvfb\n", argv[0]);
            return 1;
        }
        Gtk::init_gtkmm_internals();
        return soak(plan, server);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
