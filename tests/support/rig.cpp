#include "tests/support/memory_lines.h"
#include "tests/support/rig.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <optional>
#include <stdexcept>

#include "engine/glib_host.h"
#include "engine/harvest.h"
#include "engine/text_lines.h"
#include "tests/support/fakes.h"
#include "tests/support/forwarding.h"
#include "tests/support/main_loop.h"

namespace nuvra::test {
namespace {

// The result list, noting which line each result came from.
class RecordingResults : public MemoryLines {
  public:
    // Holds the line counter by reference, so each append records the line current at that moment.
    RecordingResults(RunOutcome& outcome, const int& line) : outcome_(outcome), line_(line) {}
    void append(std::string_view text) override {
        MemoryLines::append(text);
        outcome_.resultLines.push_back(line_);
    }

  private:
    RunOutcome& outcome_;
    const int& line_;
};

// Wakes the main loop often, so that waits measured by a fast clock notice their bound
// even while nothing else happens.
class Ticker {
  public:
    // The callback does nothing; its firing every 20 ms is what makes the loop turn. The source
    // repeats until the destructor removes it.
    Ticker()
        : id_(g_timeout_add(
              20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr)) {}
    ~Ticker() { g_source_remove(id_); }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

  private:
    guint id_;
};

}  // namespace

// Keeps fractions of a millisecond, and is negative when b comes before a.
double msBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string RunOutcome::text() const {
    std::string out = "results:\n";
    for (const auto& r : results) out += "  " + r + "\n";
    out += "messages:\n";
    for (const auto& m : messages) out += "  " + m + "\n";
    return out;
}

Rig::Rig() {
    wb.setBuiltInPages([this](std::string_view url) -> std::optional<std::string> {
        // Noted before any matching, so addresses that get no built-in page are listed too. The
        // home page is matched first, so an entry for it in builtIn has no effect.
        builtInAsked.emplace_back(url);
        if (url == kHome) return std::string("<html><body><h1>Nuvra</h1></body></html>");
        for (const auto& [address, html] : builtIn)
            if (address == url) return html;
        return std::nullopt;
    });
    window_.set_title(kWindowTitle);
    window_.set_default_size(800, 600);
    window_.set_child(wb.widget());
    window_.present();
}

Rig::~Rig() {
    // Takes the browser's widget out first, so the window no longer holds it when the members are
    // destroyed.
    window_.unset_child();
    window_.hide();
}

// Returns type names, so that a failed check shows what was open; an empty list means nothing but
// our own window.
std::vector<std::string> Rig::otherWindows() {
    std::vector<std::string> found;
    for (auto* w : Gtk::Window::list_toplevels())
        if (w != &window_ && w->get_visible()) found.emplace_back(G_OBJECT_TYPE_NAME(w->gobj()));
    if (window_.is_fullscreen()) found.emplace_back("full screen");
    // A list's options and the context menu would be popovers inside the window.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            if (GTK_IS_POPOVER(child->gobj()) && child->get_visible())
                found.emplace_back(G_OBJECT_TYPE_NAME(child->gobj()));
            // Descends into popovers as well, and into hidden widgets, so a nested one is found
            // too. The function calls itself by name, hence std::function.
            walk(*child);
        }
    };
    walk(window_);
    return found;
}

RunOutcome Rig::run(const std::vector<std::string>& lines, bool listErrors, double clockFactor) {
    RunOptions options;
    options.listErrors = listErrors;
    options.clockFactor = clockFactor;
    return run(lines, options);
}

RunOutcome Rig::run(const std::vector<std::string>& lines, Browser& browser, Pause& pause) {
    RunOptions options;
    options.browser = &browser;
    options.pause = &pause;
    return run(lines, options);
}

RunOutcome Rig::run(const std::vector<std::string>& lines, const RunOptions& options) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    const int count = int(lines.size());
    RunOutcome outcome;
    auto& times = outcome.times;
    int current = 0;
    MemoryLines urls(text);
    RecordingResults results(outcome, current);
    Panels panels;
    Check option(options.listErrors);
    Check contactPages(options.contactPages);
    // Messages, each with the line that was being processed.
    RecordingMessages messages;
    messages.onShow = [&](const std::string& text) {
        outcome.messages.push_back(text);
        outcome.messageLines.push_back(current);
        if (options.box) options.box->show(text);
    };
    GlibEventPump pump;
    SteadyClock steady;
    FastClock fast(options.clockFactor);
    std::optional<Ticker> ticker;
    if (options.clockFactor > 1) ticker.emplace();
    Clock& clock = options.clockFactor != 1 ? static_cast<Clock&>(fast) : steady;

    // What happens inside each line is timed on its way to the browser and the pause.
    auto mark = [&](Steady::time_point LineTimes::*at) {
        if (!times.empty()) times.back().*at = Steady::now();
    };
    Steps timing;
    timing.navigating = [&](std::string_view) {
        mark(&LineTimes::navigated);
        if (navigating) navigating();
    };
    timing.readingUrl = [&] { mark(&LineTimes::url); };
    timing.urlRead = [&] { mark(&LineTimes::urlDone); };
    timing.readingBody = [&] {
        mark(&LineTimes::body);
        if (readingBody) readingBody();
    };
    timing.bodyRead = [&] { mark(&LineTimes::bodyDone); };
    timing.sleeping = [&](std::chrono::milliseconds duration, Pause& real) {
        const auto from = Steady::now();
        real.sleep(duration);
        if (!times.empty()) times.back().sleeps.emplace_back(from, Steady::now());
    };
    ThreadPause threadPause;
    ForwardingPause pause(options.pause ? *options.pause : threadPause, timing);
    ForwardingBrowser browser(options.browser ? *options.browser : wb, timing);
    Homing home(wb, kHome);
    // The line-number panel changes as each line begins: that is where the lines are timed.
    panels.onLine = [&](int line) {
        if (line > 1 && options.afterLine) options.afterLine(line - 1);
        current = line;
        times.emplace_back().start = Steady::now();
        if (lineStarted) lineStarted(line);
    };
    home.onHome = [&] {
        if (options.afterLine) options.afterLine(count);
        current = count + 1;
        times.emplace_back().start = Steady::now();
    };

    Harvest harvest(
        HarvestHost{urls, results, panels, option, messages, pump, pause, clock, browser, home,
                    &contactPages});
    harvest.run();

    // Whole lines: reading by index would cut a long one at 4096 characters.
    const std::string all = results.text();
    for (int i = 0; i < results.lineCount(); ++i) {
        auto span = lineSpan(all, i);
        outcome.results.push_back(span ? all.substr(span->begin, span->end - span->begin) : "");
    }
    return outcome;
}

std::shared_ptr<Document> Rig::load(std::string_view address, std::chrono::milliseconds bound) {
    wb.navigate(address);
    auto document = wb.document();
    bool done = pumpUntil([&] { return pageLoaded(wb, *document); }, bound);
    if (!done) throw std::runtime_error("the page did not load: " + std::string(address));
    return document;
}

void Rig::loadHome() {
    // Served by the callback set in the constructor, which answers this address itself.
    load(kHome, std::chrono::seconds(30));
}

Harness::Harness() {
    // Set during construction, so that the proxy is in place before a test can navigate.
    wb.useProxy(server.proxyUri());
}

}  // namespace nuvra::test
