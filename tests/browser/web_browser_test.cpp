// The binding on its own: what a document handle stands for, which addresses are loaded,
// and the built-in pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "browser/helper_launch.h"
#include "browser/memory_watcher.h"
#include "engine/failure.h"
#include "tests/support/main_loop.h"
#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

bool anyHostEndsWith(const FixtureServer& server, std::string_view suffix) {
    auto requests = server.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const Request& r) { return r.host.ends_with(suffix); });
}

enum class Outcome { Complete, Lost, Neither };

// Pumps until the document is complete or says its page was lost, at most `bound`.
Outcome completeOrLost(Document& doc, std::chrono::milliseconds bound) {
    Outcome outcome = Outcome::Neither;
    pumpUntil(
        [&] {
            try {
                if (doc.readyState() == "complete") outcome = Outcome::Complete;
            } catch (const BrowserFailure&) {
                outcome = Outcome::Lost;
            }
            return outcome != Outcome::Neither;
        },
        bound);
    return outcome;
}

// A page that sends nothing for a while, then slow@x.test.
void addLatePage(FixtureServer& server, std::string path, std::chrono::milliseconds late) {
    server.addRoute(std::move(path), [late](const Request&, Reply& reply) {
        reply.hold(late);
        reply.send(Reply::full(200, "text/html", "<html><body>slow@x.test</body></html>"));
    });
}

TEST(WebBrowserTest, ReadsALoadedPage) {
    Harness h;
    h.server.addPage("/p", "<html><body><p>hi@x.test</p></body></html>");
    auto doc = h.load(h.server.url("/p"));
    EXPECT_EQ(doc->url(), h.server.url("/p"));
    EXPECT_EQ(doc->bodyMarkup(), "<p>hi@x.test</p>");
    EXPECT_EQ(h.wb.readyState(), READYSTATE_COMPLETE);

    auto blank = h.load("about:blank");
    EXPECT_EQ(blank->url(), "about:blank");
    EXPECT_EQ(blank->bodyMarkup(), "");
}

// The web process's memory cap leaves room for a page of 64 MB. Its text sits in a comment
// in the head, and the load gets a generous bound: on a loaded machine, parsing 64 MB (or
// reading a body of 64 MB) outlasts the run's own bounds, whatever the cap.
TEST(WebBrowserTest, ReadsAPageOf64Megabytes) {
    Harness h;
    h.server.addRoute("/large", [](const Request&, Reply& reply) {
        std::string paragraph = "<p>";
        while (paragraph.size() < (64 << 10)) paragraph += "Fresh pasta, wine and a terrace. ";
        paragraph += "</p>\n";
        std::string text;
        text.reserve((64 << 20) + paragraph.size());
        while (text.size() < (64 << 20)) text += paragraph;
        reply.send(Reply::full(200, "text/html",
                               "<!DOCTYPE html><html><head><!--" + text +
                                   "--></head><body><p>big@large.test</p></body></html>"));
    });
    auto doc = h.load(h.server.url("/large"), 120s);
    EXPECT_EQ(doc->bodyMarkup(), "<p>big@large.test</p>");
    EXPECT_EQ(doc->url(), h.server.url("/large"));
}

// The handle taken right after navigating speaks for the new page, never the one before.
TEST(WebBrowserTest, HandleStandsForTheNavigationItFollows) {
    Harness h;
    h.server.addPage("/first", "<html><body>first@x.test</body></html>");
    h.server.addRoute("/second", [](const Request&, Reply& reply) {
        reply.hold(1500ms);  // nothing arrives for a while
        reply.send(Reply::full(200, "text/html", "<html><body>second@x.test</body></html>"));
    });
    auto first = h.load(h.server.url("/first"));

    h.wb.navigate(h.server.url("/second"));
    auto second = h.wb.document();
    EXPECT_EQ(second->readyState(), "loading");
    EXPECT_NE(h.wb.readyState(), READYSTATE_COMPLETE);
    EXPECT_THROW(first->bodyMarkup(), DocumentFailure);

    ASSERT_TRUE(pumpUntil([&] { return second->readyState() == "complete"; }, 20s));
    EXPECT_EQ(second->bodyMarkup(), "second@x.test");
    EXPECT_EQ(second->url(), h.server.url("/second"));
}

TEST(WebBrowserTest, CompletesAnAddressWithoutScheme) {
    Harness h;
    h.server.addPage("/bare", "<html><body>bare@x.test</body></html>");
    std::string bare = h.server.url("/bare").substr(std::string("http://").size());
    auto doc = h.load(bare);
    EXPECT_EQ(doc->url(), "http://" + bare);
    EXPECT_EQ(doc->bodyMarkup(), "bare@x.test");
}

// Addresses that are never loaded at top level read as a page that could not be loaded.
TEST(WebBrowserTest, RefusesOtherSchemesAtTopLevel) {
    TempDir dir("nuvra-secret-");
    const std::string secret =
        dir.write("secret.html", "<html><body>secret@file.test</body></html>");
    const std::string cases[] = {
        "file://" + secret,    "FILE://" + secret,   "data:text/html,<p>data@x.test</p>",
        "ftp://files.x.test/", "nuvra-custom:thing", "javascript:document.write('js@x.test')",
    };
    Harness h;
    for (const auto& address : cases) {
        SCOPED_TRACE(address);
        auto doc = h.load(address);
        EXPECT_EQ(doc->bodyMarkup(), "");
        EXPECT_EQ(doc->url(), address);
    }
    EXPECT_TRUE(h.server.requests().empty());
}

// A page's own navigation to a refused address leaves the page where it is.
TEST(WebBrowserTest, PageCannotLeaveForRefusedAddresses) {
    TempDir dir("nuvra-secret-");
    const std::string secret =
        dir.write("secret.html", "<html><body>secret@file.test</body></html>");
    const std::string targets[] = {
        "file://" + secret,
        "data:text/html,<p>data@x.test</p>",
    };
    Harness h;
    int n = 0;
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        std::string path = "/leave" + std::to_string(n++);
        h.server.addPage(path, "<html><body><p>stay@x.test</p><iframe src=\"" + target +
                                   "\"></iframe><script>setTimeout(() => location.href = '" +
                                   target + "', 10);</script></body></html>");
        auto doc = h.load(h.server.url(path));
        pumpUntil([] { return false; }, 800ms);
        EXPECT_EQ(doc->url(), h.server.url(path));
        std::string body = doc->bodyMarkup();
        EXPECT_NE(body.find("stay@x.test"), std::string::npos) << body;
        EXPECT_EQ(body.find("secret@file.test"), std::string::npos) << body;
    }
}

TEST(WebBrowserTest, AnswersTheBuiltInSiteWithoutNetwork) {
    Harness h;
    h.builtIn = {
        {"http://nuvra.example/help",
         "<html><body><a id=a href=\"/more\">more</a>"
         "<script>setTimeout(() => document.getElementById('a')"
         ".click(), 10)</script></body></html>"},
        {"http://nuvra.example/more", "<html><body>more@nuvra.example</body></html>"},
        {"https://www.nuvra.example/x", "<html><body>sub@nuvra.example</body></html>"},
    };

    auto help = h.load("nuvra.example/help");
    ASSERT_TRUE(pumpUntil(
        [&] {
            return std::count(h.builtInAsked.begin(), h.builtInAsked.end(),
                              "http://nuvra.example/more") > 0 &&
                   h.wb.readyState() == READYSTATE_COMPLETE;
        },
        10s));
    auto more = h.wb.document();
    EXPECT_EQ(more->bodyMarkup(), "more@nuvra.example");
    EXPECT_EQ(more->url(), "http://nuvra.example/more");

    auto sub = h.load("https://www.nuvra.example/x");
    EXPECT_EQ(sub->bodyMarkup(), "sub@nuvra.example");
    EXPECT_EQ(sub->url(), "https://www.nuvra.example/x");

    auto missing = h.load("http://nuvra.example/nothing");
    EXPECT_NE(missing->bodyMarkup().find("Not found"), std::string::npos);
    EXPECT_EQ(missing->url(), "http://nuvra.example/nothing");

    // Every other name reaches the fixture through the proxy, so this would show a lookup.
    EXPECT_FALSE(anyHostEndsWith(h.server, "nuvra.example"));
}

// A document whose web process went away fails with BrowserFailure; the next page loads.
TEST(WebBrowserTest, LostWebProcessFailsTheReadAndRecovers) {
    Harness h;
    h.server.addPage("/p", "<html><body>p@x.test</body></html>");
    auto doc = h.load(h.server.url("/p"));
    killWebProcesses();
    ASSERT_TRUE(pumpUntil(
        [&] {
            try {
                doc->readyState();
                return false;
            } catch (const BrowserFailure&) {
                return true;
            }
        },
        10s));
    EXPECT_THROW(doc->bodyMarkup(), BrowserFailure);
    auto again = h.load(h.server.url("/p"));
    EXPECT_EQ(again->bodyMarkup(), "p@x.test");
}

// The run sleeps through its pauses: a web process may die unseen before the next
// navigation, and its end is only heard once that page is on its way. It is not that page's.
TEST(WebBrowserTest, ProcessLostUnseenBeforeANavigationSparesThePageAfter) {
    Harness h;
    h.server.addPage("/p", "<html><body>p@x.test</body></html>");
    h.server.addPage("/next", "<html><body>next@x.test</body></html>");
    auto doc = h.load(h.server.url("/p"));
    ASSERT_GT(killWebProcesses(), 0);
    std::this_thread::sleep_for(300ms);  // gone, and no event handled since

    h.wb.navigate(h.server.url("/next"));
    auto next = h.wb.document();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(completeOrLost(*next, 20s), Outcome::Complete)
        << "the page after the lost one was lost with it";
    EXPECT_EQ(next->bodyMarkup(), "next@x.test");
    EXPECT_THROW(doc->bodyMarkup(), Failure);
}

}  // namespace
}  // namespace nuvra::test

namespace nuvra::test {
namespace {

// Each dialog is answered at once, without a window: alert returns, confirm declines and a
// prompt gives null.
TEST(WebBrowserTest, AnswersScriptDialogsAtOnce) {
    Harness h;
    h.server.addPage("/dialogs",
                     "<html><body><script>document.write([alert('a'), confirm('c'), "
                     "prompt('p', 'given')].map(String).join(' '))</script></body></html>");
    auto doc = h.load(h.server.url("/dialogs"));
    EXPECT_EQ(doc->bodyMarkup().substr(doc->bodyMarkup().find("</script>") + 9),
              "undefined false null");
}

}  // namespace
}  // namespace nuvra::test

namespace nuvra::test {
namespace {

// What a page asks for is refused without a prompt; the page learns it at once.
TEST(WebBrowserTest, DeniesPermissionRequests) {
    Harness h;
    h.server.addPage("/ask", R"(<html><body><p id=r></p><script>
        const out = [];
        const done = () => { if (out.length === 2) document.getElementById('r').textContent =
            out.sort().join(' ') + ' ' + ['fin', 'ished'].join(''); };
        navigator.geolocation.getCurrentPosition(
            () => { out.push('geolocation:granted'); done(); },
            e => { out.push('geolocation:' + e.code); done(); });
        Notification.requestPermission().then(p => { out.push('notification:' + p); done(); });
        </script></body></html>)");
    auto doc = h.load(h.server.url("/ask"));
    std::string body;
    ASSERT_TRUE(pumpUntil(
        [&] {
            body = doc->bodyMarkup();
            return body.find("finished") != std::string::npos;
        },
        10s))
        << body;
    EXPECT_NE(body.find("<p id=\"r\">geolocation:1 notification:denied finished</p>"),
              std::string::npos)
        << body;
}

}  // namespace
}  // namespace nuvra::test

namespace nuvra::test {
namespace {

// The events of a load that a new navigation cancels must not speak for the new page, however
// far the old load had come.
TEST(WebBrowserTest, NavigationThatReplacesALoadInFlight) {
    Harness h;
    addLatePage(h.server, "/slow", 1500ms);
    h.server.addPage("/fast", "<html><body>fast@x.test</body></html>");
    for (auto head : {0ms, 300ms}) {
        SCOPED_TRACE(head.count());
        h.wb.navigate(h.server.url("/slow"));
        pumpUntil([] { return false; }, head);
        h.wb.navigate(h.server.url("/fast"));
        auto doc = h.wb.document();
        ASSERT_TRUE(pumpUntil([&] { return pageLoaded(h.wb, *doc); }, 20s));
        EXPECT_EQ(doc->url(), h.server.url("/fast"));
        EXPECT_EQ(doc->bodyMarkup(), "fast@x.test");
    }
}

}  // namespace
}  // namespace nuvra::test

namespace nuvra::test {
namespace {

// A web process caught in an endless script cannot act on a stop; the second stop ends it,
// so that the browser becomes idle and the next page loads.
TEST(WebBrowserTest, SecondStopEndsAStuckWebProcess) {
    Harness h;
    h.server.addPage("/busy", "<html><body><p>x</p><script>for (;;) {}</script></body></html>");
    h.server.addPage("/next", "<html><body>next@x.test</body></html>");
    h.wb.navigate(h.server.url("/busy"));
    ASSERT_TRUE(pumpUntil([&] { return h.server.hits("/busy") > 0; }, 10s));
    pumpUntil([] { return false; }, 500ms);
    h.wb.stop();
    pumpUntil([] { return false; }, 500ms);
    ASSERT_NE(h.wb.readyState(), READYSTATE_COMPLETE) << "the page is not stuck";
    h.wb.stop();
    EXPECT_TRUE(pumpUntil([&] { return h.wb.readyState() == READYSTATE_COMPLETE; }, 5s));
    auto next = h.load(h.server.url("/next"));
    EXPECT_EQ(next->bodyMarkup(), "next@x.test");
}

}  // namespace
}  // namespace nuvra::test

namespace nuvra::test {
namespace {

// An address on a site of its own, reached through the server's SOCKS side.
std::string onSite(const FixtureServer& server, std::string_view site, std::string_view path) {
    return "http://www." + std::string(site) + ".test:" + std::to_string(server.port()) +
           std::string(path);
}

// Nearly every line of a list is a new site. Each one in a web process of its own would cost
// the line about half a second, so pages of different sites run one after another in one.
TEST(WebBrowserTest, PagesOfDifferentSitesShareOneWebProcess) {
    Harness h;
    h.server.addPage("/p", "<html><body>p@x.test</body></html>");
    auto first = h.load(onSite(h.server, "shop1", "/p"));
    ASSERT_EQ(first->bodyMarkup(), "p@x.test");
    const std::vector<int> serving = webProcesses();
    ASSERT_EQ(serving.size(), 1u);
    for (auto site : {"shop2", "shop3", "another-shop", "shop1"}) {
        SCOPED_TRACE(site);
        auto doc = h.load(onSite(h.server, site, "/p"));
        EXPECT_EQ(doc->url(), onSite(h.server, site, "/p"));
        EXPECT_EQ(doc->bodyMarkup(), "p@x.test");
        EXPECT_EQ(webProcesses(), serving);
    }
}

// The web processes each navigation goes to, and whether it set off the start of a helper:
// a kill soon after it would then find that helper in its launch.
class LaunchWatch : public Browser {
  public:
    explicit LaunchWatch(Browser& real) : real_(real) {}
    void navigate(std::string_view address) override {
        real_.navigate(address);
        if (waitsForAHelper()) ++launches;
        serving.push_back(webProcesses());
    }
    int readyState() override { return real_.readyState(); }
    void betweenLines() override { real_.betweenLines(); }
    std::shared_ptr<Document> document() override { return real_.document(); }
    void stop() override { real_.stop(); }
    int launches = 0;
    std::vector<std::vector<pid_t>> serving;

  private:
    Browser& real_;
};

// The one web process is started afresh between lines once it has grown: no line is lost or
// shows anything, and no process serves fewer lines than the renewal waits for. The new one
// starts up before the next line is sent, not under that line's load.
TEST(WebBrowserTest, RenewsTheWebProcessBetweenLinesAndLosesNothing) {
    Harness h;
    constexpr int kLines = 9, kAfter = 3;
    std::vector<std::string> lines, expected;
    for (int i = 1; i <= kLines; ++i) {
        const std::string path = "/p" + std::to_string(i);
        h.server.addPage(path, "<html><body>p" + std::to_string(i) + "@x.test</body></html>");
        lines.push_back(onSite(h.server, "shop" + std::to_string(i), path));
        expected.push_back("p" + std::to_string(i) + "@x.test (" + lines.back() + ")");
    }
    // Due as soon as it has served its lines, whatever its size.
    h.wb.setProcessRenewal({.afterLines = kAfter, .settleLines = 0, .growthKb = 0});
    h.loadHome();
    RunOptions options;
    LaunchWatch watch(h.wb);
    options.browser = &watch;
    auto outcome = h.run(lines, options);
    EXPECT_EQ(watch.launches, 0);
    // The run's last navigation takes the browser home.
    auto serving = watch.serving;
    serving.resize(std::min(serving.size(), std::size_t(kLines)));

    EXPECT_EQ(outcome.results, expected) << outcome.text();
    EXPECT_EQ(outcome.messages,
              std::vector<std::string>{"Process complete: all errors have been listed"})
        << outcome.text();
    ASSERT_EQ(serving.size(), std::size_t(kLines));
    int renewals = 0, run = 1;
    for (std::size_t i = 1; i < serving.size(); ++i) {
        ASSERT_EQ(serving[i].size(), 1u) << "after line " << i + 1;
        if (serving[i] == serving[i - 1]) {
            ++run;
            continue;
        }
        // The home page was the first process's first line.
        EXPECT_GE(run + (renewals == 0 ? 1 : 0), kAfter) << "after line " << i + 1;
        ++renewals;
        run = 1;
    }
    EXPECT_GE(renewals, 2);
}

// The run is between lines while the page's frame still loads: the process is renewed once
// that load has ended, not under it, and the browser says busy until the fresh process's page
// is there.
TEST(WebBrowserTest, RenewalBetweenLinesWaitsForTheLoadInFlight) {
    Harness h;
    h.server.addPage("/p", "<html><body>p@x.test</body></html>");
    h.server.addPage("/framed",
                     "<html><body>f@x.test<iframe src=\"/frame\"></iframe></body></html>");
    h.server.addRoute("/frame", [](const Request&, Reply& reply) {
        reply.hold(3s);
        reply.send(Reply::full(200, "text/html", "<html><body>frame</body></html>"));
    });
    // Due once the process has served the line that follows the first.
    h.wb.setProcessRenewal({.afterLines = 2, .settleLines = 0, .growthKb = 0});
    h.load(onSite(h.server, "shop1", "/p"));
    // The size it settles at is taken at the next navigation.
    ASSERT_TRUE(pumpUntil([] { return MemoryWatcher::shared()->largestWebProcessKb() > 0; }, 5s));
    h.wb.navigate(onSite(h.server, "shop2", "/framed"));
    auto doc = h.wb.document();
    ASSERT_TRUE(pumpUntil(
        [&] { return doc->readyState() == "interactive" && h.server.hits("/frame") > 0; }, 20s));
    const std::vector<pid_t> serving = webProcesses();
    doc.reset();

    h.wb.betweenLines();
    EXPECT_NE(h.wb.readyState(), READYSTATE_COMPLETE);
    pumpFor(300ms);
    EXPECT_EQ(webProcesses(), serving) << "renewed under the frame's load";
    ASSERT_TRUE(pumpUntil([&] { return h.wb.readyState() == READYSTATE_COMPLETE; }, 20s));
    EXPECT_NE(webProcesses(), serving) << "not renewed once the load had ended";

    auto next = h.load(onSite(h.server, "shop3", "/p"));
    EXPECT_EQ(next->bodyMarkup(), "p@x.test");
}

// A load in flight when the network process goes away ends at once, not at the run's bound,
// as a page lost for no fault of its own: on the site of the page before and on a new one.
TEST(WebBrowserTest, LostNetworkProcessEndsTheLoadInFlightAtOnce) {
    for (const char* site : {"shop1", "shop2"}) {
        SCOPED_TRACE(site);
        Harness h;
        addLatePage(h.server, "/slow", 3s);
        h.server.addPage("/p", "<html><body>p@x.test</body></html>");
        h.load(onSite(h.server, "shop1", "/p"));
        h.wb.navigate(onSite(h.server, site, "/slow"));
        auto doc = h.wb.document();
        ASSERT_TRUE(pumpUntil([&] { return h.server.hits("/slow") > 0; }, 10s));
        ASSERT_GT(killHelpers(kNetworkProcessName), 0);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(completeOrLost(*doc, 20s), Outcome::Lost);
        // Lost for no fault of the page's: worth another try.
        EXPECT_THROW(doc->readyState(), CrashFailure);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        auto again = h.load(onSite(h.server, "shop3", "/p"));
        EXPECT_EQ(again->bodyMarkup(), "p@x.test");
    }
}

}  // namespace
}  // namespace nuvra::test
