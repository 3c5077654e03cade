#include "tests/browser/harness.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "engine/glib_loop.h"
#include "engine/harvest.h"
#include "engine/proc_memory.h"

namespace nuvra::test {

std::string makeTempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string TempDir::write(std::string_view name, std::string_view text) const {
    auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& root,
                                                std::string_view needle) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        if (content.find(needle) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

int killWebProcesses() {
    return killHelpers("WebKitWebProces");
}

std::vector<int> helpersBelowUs(std::string_view namePrefix) {
    std::vector<int> found;
    for (const auto& p : descendantsOf(getpid())) {
        // A process that has ended but is not yet reaped serves nothing.
        if (p.name.starts_with(namePrefix) && p.state != 'Z') found.push_back(p.pid);
    }
    return found;
}

std::vector<int> webProcesses() {
    return helpersBelowUs("WebKitWebProces");
}

int killHelpers(std::string_view namePrefix) {
    int killed = 0;
    for (int pid : helpersBelowUs(namePrefix))
        if (kill(pid, SIGKILL) == 0) ++killed;
    return killed;
}

namespace {

std::filesystem::path recorderLog() {
    const char* data = g_getenv("XDG_DATA_HOME");
    return std::filesystem::path(data ? data : "/nonexistent") / "scheme-recorder.log";
}

}  // namespace

void installSchemeRecorder() {
    const char* data = g_getenv("XDG_DATA_HOME");
    const char* config = g_getenv("XDG_CONFIG_HOME");
    if (!data || !config) return;
    const std::filesystem::path apps = std::filesystem::path(data) / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(config);
    const auto script = std::filesystem::path(data) / "scheme-recorder.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << recorderLog().string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* schemes[] = {"mailto", "apt", "nuvra-probe"};
    std::ofstream desktop(apps / "nuvra-scheme-recorder.desktop");
    desktop << "[Desktop Entry]\nType=Application\nName=Scheme recorder\nNoDisplay=true\n"
            << "Exec=" << script.string() << " %u\nMimeType=";
    std::ofstream defaults(std::filesystem::path(config) / "mimeapps.list");
    defaults << "[Default Applications]\n";
    for (const char* scheme : schemes) {
        desktop << "x-scheme-handler/" << scheme << ";";
        defaults << "x-scheme-handler/" << scheme << "=nuvra-scheme-recorder.desktop\n";
    }
    desktop << "\n";
}

std::string schemeRecorderLog() {
    std::ifstream in(recorderLog(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

FastClock::FastClock(double factor) : start_(std::chrono::steady_clock::now()), factor_(factor) {}

Clock::TimePoint FastClock::now() const {
    return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        (std::chrono::steady_clock::now() - start_) * factor_);
}

std::string RunOutcome::text() const {
    std::string out = "results:\n";
    for (const auto& r : results) out += "  " + r + "\n";
    out += "messages:\n";
    for (const auto& m : messages) out += "  " + m + "\n";
    return out;
}

namespace {

class GoHome : public Home {
  public:
    explicit GoHome(Browser& browser) : browser_(browser) {}
    void goHome() override { browser_.navigate(Harness::kHome); }

  private:
    Browser& browser_;
};

// Wakes the main loop often, so that waits measured by a fast clock notice their bound
// even while nothing else happens.
class Ticker {
  public:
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

Harness::Harness() {
    wb.useProxy(server.proxyUri());
    wb.setBuiltInPages([this](std::string_view url) -> std::optional<std::string> {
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

std::vector<std::string> Harness::otherWindows() {
    std::vector<std::string> found;
    for (auto* w : Gtk::Window::list_toplevels())
        if (w != &window_ && w->get_visible()) found.emplace_back(G_OBJECT_TYPE_NAME(w->gobj()));
    if (window_.is_fullscreen()) found.emplace_back("full screen");
    // A list's options and the context menu would be popovers inside the window.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            if (GTK_IS_POPOVER(child->gobj()) && child->get_visible())
                found.emplace_back(G_OBJECT_TYPE_NAME(child->gobj()));
            walk(*child);
        }
    };
    walk(window_);
    return found;
}

Harness::~Harness() {
    window_.unset_child();
    window_.hide();
}

RunOutcome Harness::run(const std::vector<std::string>& lines, bool listErrors,
                        double clockFactor) {
    return run(lines, listErrors, clockFactor, nullptr, nullptr);
}

RunOutcome Harness::run(const std::vector<std::string>& lines, Browser& browser, Pause& pause) {
    return run(lines, true, 1, &browser, &pause);
}

RunOutcome Harness::run(const std::vector<std::string>& lines, bool listErrors,
                        double clockFactor, Browser* browser, Pause* pausing) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    MemoryLines urls(text);
    MemoryLines results;
    Panels panels;
    Check option(listErrors);
    RecordingMessages messages;
    GlibEventPump pump;
    ThreadPause pause;
    SteadyClock steady;
    FastClock fast(clockFactor);
    GoHome home(wb);
    std::optional<Ticker> ticker;
    if (clockFactor > 1) ticker.emplace();
    Clock& clock = clockFactor != 1 ? static_cast<Clock&>(fast) : steady;

    Harvest harvest(HarvestHost{urls, results, panels, option, messages, pump,
                                pausing ? *pausing : pause, clock, browser ? *browser : wb, home});
    harvest.run();

    RunOutcome outcome;
    // Whole lines: reading by index would cut a long one at 4096 characters.
    const std::string all = results.text();
    for (int i = 0; i < results.lineCount(); ++i) {
        auto span = lineSpan(all, i);
        outcome.results.push_back(span ? all.substr(span->begin, span->end - span->begin) : "");
    }
    outcome.messages = messages.shown;
    return outcome;
}

bool Harness::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    GlibEventPump pump;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pump.waitForEvent(std::min(left, std::chrono::milliseconds(50)));
    }
    return true;
}

std::shared_ptr<Document> Harness::load(std::string_view address, std::chrono::milliseconds bound) {
    wb.navigate(address);
    auto document = wb.document();
    bool done = pumpUntil(
        [&] { return document->readyState() == "complete" && wb.readyState() == 4; }, bound);
    if (!done) throw std::runtime_error("the page did not load: " + std::string(address));
    return document;
}

}  // namespace nuvra::test
