// A browser process that ends under a line, killed from outside at each place where the run
// can meet its end: the line is read again in a fresh process and gives its hit line.

#include <glib-object.h>
#include <gtest/gtest.h>
#include <gtkmm/widget.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/glib_host.h"
#include "engine/harvest.h"
#include "tests/support/forwarding.h"
#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"
#include "tests/support/rig.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

constexpr char kDone[] = "Process complete: all errors have been listed";
constexpr char kCrashed[] =
    "Exception class name = BrowserFailure\nException message = The web process crashed";

enum class Place { Load, ReadPause, Body, DocumentUrl };

// Kills the chosen helpers at one place of the target line, on as many tries as it is told.
// Everything else goes to the real browser and a real pause. A kill during the load waits
// for both the request at the server and the view's report of the load's start, and comes
// with the second: WebKit can report an end before a start the process sent first, and the
// browser then sends the navigation again itself, which is another case.
class Killer {
  public:
    Killer(std::string target, Place place, int kills, const char* helper = kWebProcessName)
        : target_(std::move(target)), place_(place), left_(kills), helper_(helper) {}

    void navigating(std::string_view address) {
        std::lock_guard lock(loadMutex_);
        onTarget_ = address == target_;
        arrived_ = started_ = false;
        if (onTarget_) ++tries_;
    }
    // How often the run navigated to the target: once for each try.
    int tries() const { return tries_; }
    // From any thread.
    void at(Place place) {
        if (!onTarget_ || place != place_ || left_ == 0) return;
        if (killHelpers(helper_) > 0) --left_;
    }
    // From the server's thread.
    void loadArrived() { loadStep(arrived_); }
    // From the view, after the browser's own handler.
    void loadStarted() { loadStep(started_); }
    int left() const { return left_; }

  private:
    void loadStep(bool& step) {
        std::lock_guard lock(loadMutex_);
        if (!onTarget_) return;
        step = true;
        if (arrived_ && started_) at(Place::Load);
    }

    std::string target_;
    Place place_;
    std::atomic<int> left_;
    const char* helper_;
    std::atomic<bool> onTarget_ = false;
    int tries_ = 0;
    std::mutex loadMutex_;
    bool arrived_ = false;
    bool started_ = false;
};

// Tells the killer of each load the view starts. Connected after the browser's own handler,
// so the browser has taken the start in first.
class StartWatch {
  public:
    StartWatch(Gtk::Widget& view, Killer& killer)
        : view_(G_OBJECT(view.gobj())),
          id_(g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), &killer)) {}
    ~StartWatch() { g_signal_handler_disconnect(view_, id_); }
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;

  private:
    // WebKit's first load event: the load has started.
    static constexpr int kLoadStarted = 0;

    static void onLoadChanged(GObject*, int event, gpointer killer) {
        // Nothing may cross back into GLib; a kill that failed shows as a test failure.
        try {
            if (event == kLoadStarted) static_cast<Killer*>(killer)->loadStarted();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the kill at the load's start failed: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "the kill at the load's start failed";
        }
    }

    GObject* view_;
    gulong id_;
};

// The real browser and a real pause, with the killer at each place on their way.
struct KillingForwarders {
    explicit KillingForwarders(Browser& real, Killer& killer) : browser(real, steps) {
        steps.navigating = [&killer](std::string_view address) { killer.navigating(address); };
        steps.readingUrl = [&killer] { killer.at(Place::DocumentUrl); };
        steps.readingBody = [&killer] { killer.at(Place::Body); };
        steps.sleeping = [&killer](std::chrono::milliseconds duration, Pause& real) {
            if (duration != kReadPause) return real.sleep(duration);
            // Halfway through: the process ends while the run sleeps and sees nothing.
            real.sleep(duration / 2);
            killer.at(Place::ReadPause);
            real.sleep(duration - duration / 2);
        };
    }
    Steps steps;
    ThreadPause realPause;
    ForwardingBrowser browser;
    ForwardingPause pause{realPause, steps};
};

struct KillCase {
    const char* name;
    Place place;
    const char* helper;
    // The killed line's host: the fixture's own, or another site reached through the proxy.
    bool newSite;
    // Whether the kill takes the line's page with it. The address comes over with the body,
    // so once both are read a kill costs the line nothing.
    bool readAgain = true;
};

std::ostream& operator<<(std::ostream& out, const KillCase& c) {
    return out << c.name;
}

const KillCase kKillCases[] = {
    {.name = "WebProcessDuringTheLoad",
     .place = Place::Load,
     .helper = kWebProcessName,
     .newSite = false},
    {.name = "WebProcessInTheReadPause",
     .place = Place::ReadPause,
     .helper = kWebProcessName,
     .newSite = false},
    {.name = "WebProcessWhileTheBodyIsRead",
     .place = Place::Body,
     .helper = kWebProcessName,
     .newSite = false},
    {.name = "WebProcessWhenTheAddressIsAsked",
     .place = Place::DocumentUrl,
     .helper = kWebProcessName,
     .newSite = false,
     .readAgain = false},
    {.name = "NetworkProcessDuringALoadOnTheSameSite",
     .place = Place::Load,
     .helper = kNetworkProcessName,
     .newSite = false},
    {.name = "NetworkProcessDuringALoadOnANewSite",
     .place = Place::Load,
     .helper = kNetworkProcessName,
     .newSite = true},
};

// The killed line comes slowly, so that a kill during its load finds it still on its way.
void addPages(Harness& h, Killer& killer) {
    h.server.addPage("/first", "<html><body><p>first@retry.test</p></body></html>");
    h.server.addRoute("/killed", [&killer](const Request&, Reply& reply) {
        killer.loadArrived();
        reply.hold(1500ms);
        reply.send(
            Reply::full(200, "text/html", "<html><body><p>again@retry.test</p></body></html>"));
    });
    h.server.addPage("/after", "<html><body><p>after@retry.test</p></body></html>");
}

class KilledLineTest : public testing::TestWithParam<KillCase> {};

TEST_P(KilledLineTest, IsReadAgainAndGivesItsHitLine) {
    const KillCase& c = GetParam();
    Harness h;
    const std::string killed =
        c.newSite ? "http://www.retried-site.test/killed" : h.server.url("/killed");
    Killer killer(killed, c.place, 1, c.helper);
    addPages(h, killer);
    StartWatch watch(h.wb.widget(), killer);
    KillingForwarders kills(h.wb, killer);

    const auto start = std::chrono::steady_clock::now();
    auto outcome =
        h.run({h.server.url("/first"), killed, h.server.url("/after")}, kills.browser, kills.pause);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(killer.left(), 0) << "nothing was killed";
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"first@retry.test (" + h.server.url("/first") + ")",
                                        "again@retry.test (" + killed + ")",
                                        "after@retry.test (" + h.server.url("/after") + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
    if (c.readAgain) {
        EXPECT_EQ(killer.tries(), 2) << "the line was not read again";
        // Each try reached the server. A network process started anew may ask once more.
        EXPECT_GE(h.server.hits("/killed"), 2);
    } else {
        EXPECT_EQ(killer.tries(), 1) << "the line was read again";
        EXPECT_EQ(h.server.hits("/killed"), 1);
    }
    // Well within one page bound: the lost load ended as soon as its process did.
    EXPECT_LT(took, kPageBound) << outcome.text();
}

INSTANTIATE_TEST_SUITE_P(Places, KilledLineTest, testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Killed on both tries: two tries, one message, and the next page is harvested.
TEST(KilledTwiceTest, CostsTheLineTwoTriesAndOneMessage) {
    Harness h;
    Killer killer(h.server.url("/killed"), Place::Body, 2);
    addPages(h, killer);
    KillingForwarders kills(h.wb, killer);

    auto outcome = h.run({h.server.url("/first"), h.server.url("/killed"), h.server.url("/after")},
                         kills.browser, kills.pause);

    EXPECT_EQ(killer.left(), 0);
    EXPECT_EQ(killer.tries(), 2);
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"first@retry.test (" + h.server.url("/first") + ")",
                                        "after@retry.test (" + h.server.url("/after") + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, (std::vector<std::string>{kCrashed, kDone})) << outcome.text();
    EXPECT_EQ(h.server.hits("/killed"), 2);
}

// Kills the network process partway through the pause after each line's first navigation
// (from the second line on), later in the pause each time: the request may not have left,
// and the run sees nothing until it wakes.
class NetworkKiller {
  public:
    NetworkKiller(Browser& real, std::string firstLine)
        : last_(std::move(firstLine)), browser(real, steps_), pause(realPause_, steps_) {
        steps_.navigating = [this](std::string_view address) {
            firstTry_ = address != last_;
            last_ = address;
        };
        steps_.sleeping = [this](std::chrono::milliseconds duration, Pause& real) {
            if (duration != kNavigatePause || !firstTry_) return real.sleep(duration);
            firstTry_ = false;
            const auto at = 20ms + 30ms * (tries_++ % 8);
            real.sleep(at);
            if (killHelpers(kNetworkProcessName) > 0) ++kills_;
            real.sleep(duration - at);
        };
    }
    int kills() const { return kills_; }

  private:
    Steps steps_;
    ThreadPause realPause_;
    std::string last_;
    bool firstTry_ = false;
    int tries_ = 0;
    int kills_ = 0;

  public:
    ForwardingBrowser browser;
    ForwardingPause pause;
};

// WebKit can leave a load that was on its way when the network process went neither failed
// nor finished, and a web process that lived through that can do so again with its next
// load. Line after line, each one is read again at once and gives its hit line.
TEST(NetworkKilledWhileNavigatingTest, EveryLineIsReadAgainAndGivesItsHitLine) {
    Harness h;
    constexpr int kLines = 9;
    std::vector<std::string> lines, expected;
    for (int i = 1; i <= kLines; ++i) {
        const std::string n = std::to_string(i), path = "/p" + n;
        h.server.addPage(path, "<html><body><p>net" + n + "@retry.test</p></body></html>");
        lines.push_back("http://www.net" + n + ".test:" + std::to_string(h.server.port()) + path);
        expected.push_back("net" + n + "@retry.test (" + lines.back() + ")");
    }
    NetworkKiller killer(h.wb, lines.front());

    auto outcome = h.run(lines, killer.browser, killer.pause);

    EXPECT_EQ(killer.kills(), kLines - 1);
    EXPECT_EQ(outcome.results, expected) << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
}

}  // namespace
}  // namespace nuvra::test
