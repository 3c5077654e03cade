#pragma once

// The stage of the run benchmarks and the soak: the real engine and the real browser in a
// window of its own, over pages that a fixture server serves from a child process. Needs a
// display (Xvfb) and a session bus.

#include <gtkmm/window.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "browser/web_browser.h"
#include "engine/host.h"
#include "tests/support/fixture_server.h"

namespace nuvra::bench {

using Steady = std::chrono::steady_clock;

inline constexpr char kHome[] = "http://nuvra.example/";

double msBetween(Steady::time_point a, Steady::time_point b);

// A page of the usual kind: some markup, a style block, a small script and the address
// shop<n>@example.com.
std::string shopPage(int n);

// The page server lives in a child process, so that its threads' CPU time is not counted as
// ours. It ends when we do (the pipe closes, or the parent-death signal comes). Fork it
// before GTK starts any thread of its own.
class ServerProcess {
  public:
    // `routes` runs in the child, before the server takes its first request.
    explicit ServerProcess(const std::function<void(test::FixtureServer&)>& routes);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }
    // The server's port refuses new connections, or takes them again; returns once it does.
    // Safe from any one thread at a time.
    void refuseConnections(bool refuse);

  private:
    pid_t pid_ = -1;
    int commands_ = -1;  // ours to write; closing it ends the server
    int answers_ = -1;
    std::uint16_t port_ = 0;
};

// What happens inside each line, timed without changing it.
struct LineTimes {
    Steady::time_point start, navigated, body, bodyDone, url, urlDone;
    // The engine's pauses, as slept.
    std::vector<std::pair<Steady::time_point, Steady::time_point>> sleeps;
};

// What one run left: the result list and the messages, each with the line (1-based) that
// was being processed, and the times of every line plus one entry where the last ended.
struct HarvestRecord {
    std::vector<std::string> results;
    std::vector<int> resultLines;
    std::vector<std::string> messages;
    std::vector<int> messageLines;
    std::vector<LineTimes> times;
};

// The browser in a window of its own, as the program shows it.
class Stage {
  public:
    Stage();
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // As at start-up: the home page is there before the first run.
    void loadHome();

    // "Process URLs" over the lines, with "List errors" checked. Calls `afterLine(n)` when
    // line n (1-based) is done. Messages are recorded, then shown in `box` when one is given.
    void harvest(const std::vector<std::string>& lines, const std::function<void(int)>& afterLine,
                 HarvestRecord& record, MessageBox* box = nullptr);

    // Called on the run's thread as each line begins, before each navigation and before each
    // read of a body.
    std::function<void(int line)> lineStarted;
    std::function<void()> navigating;
    std::function<void()> readingBody;

    Gtk::Window& window() { return window_; }
    WebBrowser wb;

  private:
    Gtk::Window window_;
};

}  // namespace nuvra::bench
