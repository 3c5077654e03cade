#pragma once

// The real harvest run (`Harvest`) over the real browser (`WebBrowser`) in a small window,
// with the rest of the window faked. Tests, benchmarks and the soak all run it. Needs a
// display (Xvfb) and a session bus.

#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/web_browser.h"
#include "engine/host.h"
#include "tests/support/fixture_server.h"

namespace nuvra::test {

using Steady = std::chrono::steady_clock;

double msBetween(Steady::time_point a, Steady::time_point b);

// What happens inside each line, timed without changing it.
struct LineTimes {
    Steady::time_point start, navigated, body, bodyDone, url, urlDone;
    // The engine's pauses, as slept.
    std::vector<std::pair<Steady::time_point, Steady::time_point>> sleeps;
};

// What one run left.
struct RunOutcome {
    std::vector<std::string> results;  // the result list's lines
    std::vector<int> resultLines;      // the line (1-based) each result came from
    std::vector<std::string> messages;
    std::vector<int> messageLines;  // likewise; the completion message is past the last line
    // The times of every line, and one entry more where the last ended.
    std::vector<LineTimes> times;
    std::string text() const;  // results and messages, for failure output
};

struct RunOptions {
    bool listErrors = true;
    // "Contact pages".
    bool contactPages = false;
    // Above 1 runs the bounds faster, below 1 slower.
    double clockFactor = 1;
    // When given, the run sees the browser and its pauses through these, which stand in
    // front of `wb` and a real pause.
    Browser* browser = nullptr;
    Pause* pause = nullptr;
    // Messages are recorded, then also shown here.
    MessageBox* box = nullptr;
    // Called when line n (1-based) is done.
    std::function<void(int line)> afterLine;
};

class Rig {
  public:
    // The home page of the built-in site, where each run ends.
    static constexpr char kHome[] = "http://nuvra.example/";
    // The title of the window the browser is shown in.
    static constexpr char kWindowTitle[] = "nuvra-browser-test";

    Rig();
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    WebBrowser wb;
    // Built-in pages by address besides the home page; others get the browser's "not found"
    // page.
    std::vector<std::pair<std::string, std::string>> builtIn;
    std::vector<std::string> builtInAsked;

    // Called on the run's thread as each line begins, before each navigation and before each
    // read of a body.
    std::function<void(int line)> lineStarted;
    std::function<void()> navigating;
    std::function<void()> readingBody;

    // "Process URLs" over these lines.
    RunOutcome run(const std::vector<std::string>& lines, const RunOptions& options);
    RunOutcome run(const std::vector<std::string>& lines, bool listErrors = true,
                   double clockFactor = 1);
    RunOutcome run(const std::vector<std::string>& lines, Browser& browser, Pause& pause);

    // Navigates and waits, at most `bound`, until the document is complete; throws when it
    // is not.
    std::shared_ptr<Document> load(std::string_view address,
                                   std::chrono::milliseconds bound = std::chrono::seconds(20));
    // As at start-up: the home page is there before the first run.
    void loadHome();
    // Whatever a page brought up besides the page itself: other windows, menus inside this
    // one, this one in full screen. Empty when there is nothing.
    std::vector<std::string> otherWindows();

    Gtk::Window& window() { return window_; }

  private:
    Gtk::Window window_;
};

struct OwnServer {
    FixtureServer server;
};

// A rig whose pages come from a page server of its own, in this process, which every host
// name reaches. The server is made before the browser and goes after it.
class Harness : public OwnServer, public Rig {
  public:
    Harness();
};

}  // namespace nuvra::test
