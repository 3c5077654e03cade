#pragma once

// Hosts the real `wb` and the real harvest run in a small window, with the rest of the
// window faked, over pages served by a FixtureServer.

#include <gtkmm/window.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/web_browser.h"
#include "engine/host.h"
#include "engine/text_lines.h"
#include "tests/support/fixture_server.h"
#include "tests/support/private_home.h"

namespace nuvra::test {

// Set in a child's environment when the child must keep the HOME it was given.
inline constexpr char kKeepHomeVariable[] = "NUVRA_TEST_KEEP_HOME";

std::string makeTempDir(std::string_view prefix);

// A temporary directory, removed with everything in it when this goes.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix) : path_(makeTempDir(prefix)) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // A file in it holding text; returns its path.
    std::string write(std::string_view name, std::string_view text) const;

  private:
    std::filesystem::path path_;
};
// Every file under root whose content holds needle.
std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& root,
                                                std::string_view needle);

// Kills every web process this test process started (the sandbox puts them a few levels
// below us). Returns how many.
int killWebProcesses();
// The same for every helper whose short name begins so ("WebKitNetworkPr": the network
// process).
int killHelpers(std::string_view namePrefix);
// The helpers of that kind below us that are still running, by pid.
std::vector<int> helpersBelowUs(std::string_view namePrefix);
// The web processes below us, by pid.
std::vector<int> webProcesses();

// Registers, in the private home, a program for the schemes a page may hand to another
// program (mailto:, apt:, nuvra-probe:) that only writes down each address it is started
// with. Must come before GTK starts, so that GIO sees it.
void installSchemeRecorder();
// What the recorder was started with, one address a line.
std::string schemeRecorderLog();

class RecordingMessages : public MessageBox {
  public:
    void show(std::string_view text) override { shown.emplace_back(text); }
    std::vector<std::string> shown;
};

class Panels : public StatusPanels {
  public:
    void setPanel(int index, std::string_view text) override { panels.at(index) = text; }
    std::string panel(int index) const override { return panels.at(index); }
    std::array<std::string, kPanelCount> panels;
};

class Check : public Option {
  public:
    explicit Check(bool on) : on_(on) {}
    bool checked() const override { return on_; }

  private:
    bool on_;
};

// Runs `factor` times as fast as the steady clock: faster, so that the page bound passes
// quickly; or slower, so that a page on a slow machine gets to what is tested before it.
class FastClock : public Clock {
  public:
    explicit FastClock(double factor);
    TimePoint now() const override;

  private:
    TimePoint start_;
    double factor_;
};

struct RunOutcome {
    std::vector<std::string> results;  // the result list's lines
    std::vector<std::string> messages;
    std::string text() const;  // both, for failure output
};

class Harness {
  public:
    // The home page of the built-in site, where each run ends.
    static constexpr char kHome[] = "http://nuvra.example/";
    // The title of the window the browser is shown in.
    static constexpr char kWindowTitle[] = "nuvra-browser-test";

    Harness();
    ~Harness();

    FixtureServer server;
    WebBrowser wb;
    // Built-in pages by address; others get the browser's "not found" page.
    std::vector<std::pair<std::string, std::string>> builtIn;
    std::vector<std::string> builtInAsked;

    // "Process URLs" over these lines. A clock factor above 1 runs the bounds faster, one
    // below 1 slower.
    RunOutcome run(const std::vector<std::string>& lines, bool listErrors = true,
                   double clockFactor = 1);
    // The same, with the run seeing the browser and its pauses through these, which stand in
    // front of `wb` and a real pause.
    RunOutcome run(const std::vector<std::string>& lines, Browser& browser, Pause& pause);

    // Navigates and waits, at most `bound`, until the document is complete.
    std::shared_ptr<Document> load(std::string_view address,
                                   std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Whatever a page brought up besides the page itself: other windows, menus inside this
    // one, this one in full screen. Empty when there is nothing.
    std::vector<std::string> otherWindows();

    // Pumps the main context until done() holds or the bound passes.
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

  private:
    RunOutcome run(const std::vector<std::string>& lines, bool listErrors, double clockFactor,
                   Browser* browser, Pause* pause);

    Gtk::Window window_;
};

}  // namespace nuvra::test
