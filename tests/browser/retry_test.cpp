// A browser process that ends under a line, killed from outside at each place where the run
// can meet its end: the line is read again in a fresh process and gives its hit line.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/glib_host.h"
#include "engine/harvest.h"
#include "tests/support/processes.h"
#include "tests/support/rig.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

constexpr char kDone[] = "Process complete: all errors have been listed";
constexpr char kCrashed[] =
    "Exception class name = BrowserFailure\nException message = The web process crashed";

enum class Place { Load, ReadPause, Body, DocumentUrl };

// Kills the chosen helpers at one place of the target line, on as many tries as it is told.
// Everything else goes to the real browser and a real pause. A kill during the load comes
// from the server, once the request is there.
class Killer {
  public:
    Killer(std::string target, Place place, int kills, const char* helper = kWebProcessName)
        : target_(std::move(target)), place_(place), left_(kills), helper_(helper) {}

    void navigating(std::string_view address) {
        onTarget_ = address == target_;
        if (onTarget_) ++tries_;
    }
    // How often the run navigated to the target: once for each try.
    int tries() const { return tries_; }
    // From any thread.
    void at(Place place) {
        if (!onTarget_ || place != place_ || left_ == 0) return;
        if (killHelpers(helper_) > 0) --left_;
    }
    int left() const { return left_; }

  private:
    std::string target_;
    Place place_;
    std::atomic<int> left_;
    const char* helper_;
    std::atomic<bool> onTarget_ = false;
    int tries_ = 0;
};

class KillingDocument : public Document {
  public:
    KillingDocument(std::shared_ptr<Document> real, Killer& killer)
        : real_(std::move(real)), killer_(killer) {}
    std::string readyState() override { return real_->readyState(); }
    std::string url() override {
        killer_.at(Place::DocumentUrl);
        return real_->url();
    }
    std::string bodyMarkup() override {
        killer_.at(Place::Body);
        return real_->bodyMarkup();
    }

  private:
    std::shared_ptr<Document> real_;
    Killer& killer_;
};

class KillingBrowser : public Browser {
  public:
    KillingBrowser(Browser& real, Killer& killer) : real_(real), killer_(killer) {}
    void navigate(std::string_view address) override {
        killer_.navigating(address);
        real_.navigate(address);
    }
    int readyState() override { return real_.readyState(); }
    std::shared_ptr<Document> document() override {
        auto real = real_.document();
        return real ? std::make_shared<KillingDocument>(real, killer_) : nullptr;
    }
    void stop() override { real_.stop(); }

  private:
    Browser& real_;
    Killer& killer_;
};

class KillingPause : public Pause {
  public:
    explicit KillingPause(Killer& killer) : killer_(killer) {}
    void sleep(std::chrono::milliseconds duration) override {
        if (duration == kReadPause) {
            // Halfway through: the process ends while the run sleeps and sees nothing.
            real_.sleep(duration / 2);
            killer_.at(Place::ReadPause);
            real_.sleep(duration - duration / 2);
            return;
        }
        real_.sleep(duration);
    }

  private:
    Killer& killer_;
    ThreadPause real_;
};

struct KillCase {
    const char* name;
    Place place;
    const char* helper;
    // The killed line's host: the fixture's own, or another site reached through the proxy.
    bool newSite;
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
    {.name = "WebProcessWhileTheAddressIsRead",
     .place = Place::DocumentUrl,
     .helper = kWebProcessName,
     .newSite = false},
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
        killer.at(Place::Load);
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
    KillingBrowser browser(h.wb, killer);
    KillingPause pause(killer);

    const auto start = std::chrono::steady_clock::now();
    auto outcome = h.run({h.server.url("/first"), killed, h.server.url("/after")}, browser, pause);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(killer.left(), 0) << "nothing was killed";
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"first@retry.test (" + h.server.url("/first") + ")",
                                        "again@retry.test (" + killed + ")",
                                        "after@retry.test (" + h.server.url("/after") + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
    EXPECT_EQ(killer.tries(), 2) << "the line was not read again";
    // Each try reached the server. A network process started anew may ask once more.
    EXPECT_GE(h.server.hits("/killed"), 2);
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
    KillingBrowser browser(h.wb, killer);
    KillingPause pause(killer);

    auto outcome = h.run({h.server.url("/first"), h.server.url("/killed"), h.server.url("/after")},
                         browser, pause);

    EXPECT_EQ(killer.left(), 0);
    EXPECT_EQ(killer.tries(), 2);
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"first@retry.test (" + h.server.url("/first") + ")",
                                        "after@retry.test (" + h.server.url("/after") + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, (std::vector<std::string>{kCrashed, kDone})) << outcome.text();
    EXPECT_EQ(h.server.hits("/killed"), 2);
}

}  // namespace
}  // namespace nuvra::test
