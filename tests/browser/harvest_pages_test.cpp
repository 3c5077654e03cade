// The real harvest run over real pages: each hostile page is followed by a canary page whose
// address must still be harvested.

#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "browser/helper_names.h"
#include "browser/memory_watcher.h"
#include "common/process_sampler.h"
#include "engine/harvest.h"
#include "tests/browser/store_start.h"
#include "tests/support/given_timeline.h"
#include "tests/support/main_loop.h"
#include "tests/support/pages.h"
#include "tests/support/private_home.h"
#include "tests/support/processes.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"

extern char** environ;

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

constexpr char kDone[] = "Process complete: all errors have been listed";

// "{base}" stands for the fixture's "http://127.0.0.1:PORT", "{port}" for its port,
// "{refused}" for a port that refuses connections, "{secret}" for a local file holding
// secret@file.test, "{long}" for the long query of /long-url.
std::string expand(std::string text, const FixtureServer& server, const std::string& secret) {
    auto replace = [&](std::string_view key, const std::string& value) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    };
    replace("{base}", server.url(""));
    replace("{refused}", std::to_string(server.refusedPort()));
    replace("{port}", std::to_string(server.port()));
    replace("{secret}", secret);
    replace("{long}", std::string(kLongQuery, 'a'));
    return text;
}

struct HostileCase {
    const char* name;
    const char* line;
    // The result lines before the canary's, and the messages before the completion message.
    std::vector<const char*> results = {};
    std::vector<const char*> messages = {};
    // Pages that wait for the run's bound get a faster clock. Pages that take the machine's
    // memory or layout for long get a slower one: writing fresh memory runs at some 100 MB/s
    // on a shared machine, and what they test is the memory cap, not the bound.
    double clockFactor = 1;
};

// A bound of 90 s instead of 30.
constexpr double kSlowClock = 1.0 / 3;

std::ostream& operator<<(std::ostream& out, const HostileCase& c) {
    return out << c.name;
}

const HostileCase kHostileCases[] = {
    {.name = "BodyNeverFinishes",
     .line = "{base}/endless-body",
     .results = {"partial@hang.test ({base}/endless-body)"},
     .clockFactor = 4},
    {.name = "SubresourceHangs",
     .line = "{base}/hanging-script",
     .results = {"sub@hang.test ({base}/hanging-script)"},
     .clockFactor = 4},
    {.name = "DialogsInALoop",
     .line = "{base}/dialogs",
     .results = {"dialog@ok.test ({base}/dialogs)"}},
    {.name = "BeforeUnload",
     .line = "{base}/beforeunload",
     .results = {"unload@ok.test ({base}/beforeunload)"}},
    {.name = "WindowOpen", .line = "{base}/opener", .results = {"nopopup@ok.test ({base}/opener)"}},
    {.name = "DownloadAttachment",
     .line = "{base}/download",
     .results = {"No email found here ({base}/download)"}},
    {.name = "DownloadUnknownType",
     .line = "{base}/binary",
     .results = {"No email found here ({base}/binary)"}},
    {.name = "DownloadLink",
     .line = "{base}/download-link",
     .results = {"link@ok.test ({base}/download-link)"}},
    {.name = "BasicAuth", .line = "{base}/auth", .results = {"behind@auth.test ({base}/auth)"}},
    {.name = "HttpErrorPage",
     .line = "{base}/gone",
     .results = {"notfound@error.test ({base}/gone)"}},
    {.name = "MetaRefreshLoop",
     .line = "{base}/refresh",
     .results = {"refresh@loop.test ({base}/refresh)"},
     .clockFactor = 4},
    {.name = "EndlessScript",
     .line = "{base}/busy",
     .messages = {"Exception class name = BrowserFailure\n"
                  "Exception message = The page did not answer within 5 seconds"},
     .clockFactor = 4},
    {.name = "WebProcessKilled",
     .line = "{base}/crash",
     .messages =
         {"Exception class name = BrowserFailure\nException message = The web process crashed"}},
    {.name = "SvgDocument",
     .line = "{base}/image.svg",
     .messages = {"Exception class name = DocumentFailure\n"
                  "Exception message = The document is not an HTML document"}},
    {.name = "XmlDocument",
     .line = "{base}/data.xml",
     .messages = {"Exception class name = DocumentFailure\n"
                  "Exception message = The document is not an HTML document"}},
    {.name = "HtmlWithoutBody",
     .line = "{base}/no-body",
     .results = {"No email found here ({base}/no-body)"},
     .messages = {kUnreadableBodyMessage.data()}},
    {.name = "Redirect",
     .line = "{base}/redirect",
     .results = {"landed@redirect.test ({base}/landing)"}},
    {.name = "RedirectToData",
     .line = "{base}/redirect-data",
     .results = {"No email found here ({base}/redirect-data)"}},
    // WebKit itself ends the web process when a server sends it to a file: address, so the
    // guard reports the loss; nothing of the file is read.
    {.name = "RedirectToFile",
     .line = "{base}/redirect-file?{secret}",
     .messages =
         {"Exception class name = BrowserFailure\nException message = The web process crashed"}},
    {.name = "MemoryWithoutEnd",
     .line = "{base}/hog",
     .messages = {"Exception class name = BrowserFailure\n"
                  "Exception message = The web process ran out of memory"},
     .clockFactor = kSlowClock},
    {.name = "MemoryInOneLoop",
     .line = "{base}/hog-loop",
     .messages = {"Exception class name = BrowserFailure\n"
                  "Exception message = The web process ran out of memory"},
     .clockFactor = kSlowClock},
    {.name = "AddressWrittenByScript",
     .line = "{base}/scripted",
     .results = {"early@script.test ({base}/scripted)"}},
    {.name = "JunkBeforeTheAddress",
     .line = "{base}/junk-first",
     .results = {"service@junk.test ({base}/junk-first)"}},
    {.name = "AddressWrittenWithAtInBrackets",
     .line = "{base}/written-at",
     .results = {"kontakt@praxis-weber.test ({base}/written-at)"}},
    {.name = "HexFormWithoutItsScript",
     .line = "{base}/hex-form",
     .results = {"hex@form.test ({base}/hex-form)"}},
    // A body that would take long to arrive is dropped as soon as its headers are seen.
    {.name = "DownloadThatNeverEnds",
     .line = "{base}/download-held",
     .results = {"No email found here ({base}/download-held)"}},
    {.name = "Print", .line = "{base}/print", .results = {"printed@ok.test ({base}/print)"}},
    {.name = "PrintOnLoad",
     .line = "{base}/print-on-load",
     .results = {"onload@print.test ({base}/print-on-load)"}},
    {.name = "RedirectLoop",
     .line = "{base}/redirect-loop",
     .results = {"No email found here ({base}/redirect-loop)"}},
    {.name = "NavigatesToMailto",
     .line = "{base}/mailto",
     .results = {"stay@scheme.test ({base}/mailto)"}},
    {.name = "NavigatesToOtherSchemes",
     .line = "{base}/other-schemes",
     .results = {"other@scheme.test ({base}/other-schemes)"}},
    // WebKit refuses the port before any connection, and shows its empty page instead.
    {.name = "RestrictedPort",
     .line = "http://127.0.0.1:1/x",
     .results = {"No email found here (http://127.0.0.1:1/x)"}},
    {.name = "RefusedPort",
     .line = "http://127.0.0.1:{refused}/x",
     .results = {"No email found here (http://127.0.0.1:{refused}/x)"}},
    // The fixture hangs up on a TLS greeting.
    {.name = "TlsFailure",
     .line = "https://127.0.0.1:{port}/x",
     .results = {"No email found here (https://127.0.0.1:{port}/x)"}},
    {.name = "UnknownHost",
     .line = "http://nothing.invalid/page",
     .results = {"No email found here (http://nothing.invalid/page)"}},
    // Some 17 MB of markup is read whole: the address is in its last row.
    {.name = "LargePage", .line = "{base}/rows", .results = {"last@rows.test ({base}/rows)"}},
    // WebKit shows nothing of a response before 512 bytes of it have come: the page was never
    // there, so it is a miss.
    {.name = "TrickledBytes",
     .line = "{base}/trickle",
     .results = {"No email found here ({base}/trickle)"},
     .clockFactor = 4},
    {.name = "LongAddressFromScript",
     .line = "{base}/long-url",
     .results = {"long@url.test ({base}/long-url?{long})"}},
    // The line picker finds no file: address; what it finds instead goes to the fixture.
    {.name = "FileAddressLine",
     .line = "file://{secret}",
     .results = {"No email found here (http://secret.html/)"}},
};

class HostilePageTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePageTest, RunGoesOnToTheNextPage) {
    const HostileCase& c = GetParam();
    TempDir dir("nuvra-secret-");
    const std::string secret =
        dir.write("secret.html", "<html><body>secret@file.test</body></html>");

    const std::string launchedBefore = schemeRecorderLog();
    Harness h;
    addHostilePages(h.server);
    auto outcome =
        h.run({expand(c.line, h.server, secret), h.server.url(kCanaryPath)}, true, c.clockFactor);

    std::vector<std::string> results;
    for (const char* r : c.results) results.push_back(expand(r, h.server, secret));
    results.push_back("canary@fixture.test (" + h.server.url(kCanaryPath) + ")");
    std::vector<std::string> messages(c.messages.begin(), c.messages.end());
    messages.push_back(kDone);
    EXPECT_EQ(outcome.results, results) << outcome.text();
    EXPECT_EQ(outcome.messages, messages) << outcome.text();

    // Nothing a page offered for download, and no local file, came through.
    EXPECT_EQ(h.server.hits("/popup"), 0);
    EXPECT_TRUE(filesHolding(g_get_home_dir(), "download@bad.test").empty());
    EXPECT_TRUE(filesHolding(g_get_home_dir(), "binary@bad.test").empty());
    for (const auto& r : outcome.results) EXPECT_EQ(r.find("secret@file.test"), std::string::npos);
    // No address was handed to another program, and no window came up.
    EXPECT_EQ(schemeRecorderLog(), launchedBefore);
    EXPECT_EQ(h.otherWindows(), std::vector<std::string>{});
}

// The recorder the test above relies on does see what GIO starts.
TEST(SchemeRecorderTest, SeesAnAddressHandedToAnotherProgram) {
    ASSERT_TRUE(g_app_info_launch_default_for_uri("nuvra-probe:check", nullptr, nullptr));
    EXPECT_TRUE(pumpUntil(
        [] { return schemeRecorderLog().find("nuvra-probe:check") != std::string::npos; }, 10s))
        << schemeRecorderLog();
}

INSTANTIATE_TEST_SUITE_P(Pages, HostilePageTest, testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The resident size of the largest web process below us, now and at its most while this
// lived, read every 10 ms on a thread of its own (the run's pauses hold the main loop).
class WebProcessPeak {
  public:
    WebProcessPeak()
        : sampler_({.withRoot = false,
                    .list = [](const ProcStat& p) { return p.name == kWebProcessName; },
                    .every = 10ms},
                   [this](ProcessSample& s) { note(s); }) {}
    WebProcessPeak(const WebProcessPeak&) = delete;
    WebProcessPeak& operator=(const WebProcessPeak&) = delete;
    long megabytes() const { return peakKb_ / 1024; }
    long nowMegabytes() const { return nowKb_ / 1024; }

  private:
    void note(const ProcessSample& sample) {
        long largest = 0;
        for (const auto& p : sample.below) largest = std::max(largest, p.rssKb);
        nowKb_ = largest;
        peakKb_ = std::max(peakKb_.load(), largest);
    }
    std::atomic<long> nowKb_{0}, peakKb_{0};
    ProcessSampler sampler_;  // last: it starts once the rest is there
};

// A page that starts to take memory without end in one loop as it is left: the one web
// process that serves every site runs its script instead of the next navigation. The next
// line waits a few seconds at most: the process is ended and the line read in a new one, on
// the ordinary clock. The process left behind never passes the cap by more than 250 MB.
TEST(MemoryCapTest, HoldsAProcessThatALineLeftBehind) {
    Harness h;
    addHostilePages(h.server);
    h.server.addPage("/left-behind", page("<p>left@behind.test</p><script>"
                                          "addEventListener('pagehide', () => {"
                                          "  const keep = [];"
                                          "  for (let i = 0; i < 4096; i++)"
                                          "    keep.push(new Uint8Array(1 << 20).fill(i));"
                                          "});</script>"));
    const std::string other = std::string("http://www.other-site.test") + kCanaryPath;

    WebProcessPeak peak;
    auto outcome = h.run({h.server.url("/left-behind"), other});
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"left@behind.test (" + h.server.url("/left-behind") + ")",
                                        "canary@fixture.test (" + other + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
    // An ordinary page's process holds some 150 MB. Writing fresh memory may run at 100 MB/s
    // on a shared machine.
    ASSERT_TRUE(pumpUntil([&] { return peak.megabytes() > 400; }, 60s))
        << "the page left behind never ran its script";
    EXPECT_TRUE(pumpUntil([&] { return peak.nowMegabytes() < 400; }, 120s))
        << "the process left behind still runs: " << peak.nowMegabytes() << " MB";
    EXPECT_LE(peak.megabytes(), kWebProcessCapMb + 250);
}

// A page whose script spins for a minute as it is left holds the one web process that
// serves every site: the next line's navigation does not start. After a few seconds the
// process is ended and the line read in a new one, well within the line's bound. The
// seconds are those the processes were given, as the browser counts them.
TEST(BusyProcessTest, ReadsTheNextLineInANewProcessWhenTheOneLeftBehindSpins) {
    GivenTimeline given;
    Harness h;
    addHostilePages(h.server);
    h.server.addPage("/spins-as-left", page("<p>left@spin.test</p><script>"
                                            "addEventListener('pagehide', () => {"
                                            "  const end = Date.now() + 60000;"
                                            "  while (Date.now() < end) {}"
                                            "});</script>"));
    const std::string other = std::string("http://www.other-site.test") + kCanaryPath;
    auto outcome = h.run({h.server.url("/spins-as-left"), other});
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"left@spin.test (" + h.server.url("/spins-as-left") + ")",
                                        "canary@fixture.test (" + other + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
    ASSERT_GE(outcome.times.size(), 3u);
    EXPECT_LE(given.msBetween(outcome.times[1].start, outcome.times[2].start), 15000)
        << outcome.text();
}

// A table of a quarter of a million rows of three cells takes the web process some 3.5 GB
// to lay out on this WebKit, in a plain view too: past the cap, so its line ends with "The
// web process ran out of memory", and the next line is harvested. Without the cap it stays
// finite all the same.
TEST(MemoryCapTest, EndsAQuarterOfAMillionTableRowsAtTheCap) {
    Harness h;
    addHostilePages(h.server);
    WebProcessPeak peak;
    auto outcome =
        h.run({h.server.url("/table-rows"), h.server.url(kCanaryPath)}, true, kSlowClock);
    EXPECT_EQ(outcome.results,
              std::vector<std::string>{"canary@fixture.test (" + h.server.url(kCanaryPath) + ")"})
        << outcome.text();
    EXPECT_EQ(outcome.messages,
              (std::vector<std::string>{"Exception class name = BrowserFailure\n"
                                        "Exception message = The web process ran out of memory",
                                        kDone}))
        << outcome.text();
    EXPECT_LE(peak.megabytes(), kWebProcessCapMb + 250);
}

// A client that drives this process's window over AT-SPI while it lives: WebKit then serves
// an accessibility tree of the page as well.
class AtSpiClient {
  public:
    AtSpiClient()
        : dir_("nuvra-atspi-"),
          client_({NUVRA_SYSTEM_PYTHON, NUVRA_ATSPI_CLIENT, std::to_string(getpid()),
                   (dir_.path() / "ready").string()}) {
        const auto ready = dir_.path() / "ready";
        // This process answers its questions from the main loop.
        ready_ = client_.error().empty() && pumpUntil(
                                                [&] {
                                                    std::ifstream in(ready);
                                                    std::string word;
                                                    return in >> word && word == "ready";
                                                },
                                                40s);
    }
    AtSpiClient(const AtSpiClient&) = delete;
    AtSpiClient& operator=(const AtSpiClient&) = delete;
    bool ready() const { return ready_; }

  private:
    TempDir dir_;
    StartedProgram client_;
    bool ready_ = false;
};

// A quarter of a million visible rows, each a <div> with a link and a short text, as
// catalogues and archives look: some 1.7 GB to lay out, under the cap. The page is still
// laying itself out for many seconds after its load event, and is read all the same, with
// no message. How long that takes is measured by the heavy benchmark.
struct HeavyCase {
    const char* name;
    bool atSpiClient;
};

std::ostream& operator<<(std::ostream& out, const HeavyCase& c) {
    return out << c.name;
}

class HeavyPageTest : public testing::TestWithParam<HeavyCase> {};

TEST_P(HeavyPageTest, QuarterOfAMillionVisibleRowsGiveTheirHitLine) {
    Harness h;
    addHostilePages(h.server);
    std::optional<AtSpiClient> client;
    if (GetParam().atSpiClient) {
        client.emplace();
        ASSERT_TRUE(client->ready()) << "no AT-SPI client could connect";
    }
    auto outcome =
        h.run({h.server.url("/visible-rows"), h.server.url(kCanaryPath)}, true, kSlowClock);
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"last@rows.test (" + h.server.url("/visible-rows") + ")",
                                        "canary@fixture.test (" + h.server.url(kCanaryPath) + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
}

INSTANTIATE_TEST_SUITE_P(Pages, HeavyPageTest,
                         testing::Values(HeavyCase{.name = "Alone", .atSpiClient = false},
                                         HeavyCase{.name = "WithAnAtSpiClient",
                                                   .atSpiClient = true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A script that never yields once the page has loaded holds every read: the line ends with
// the read's bound, at most 10 s after the load, and the next line is harvested. The
// seconds after the read began are those the page was given, as the read counts them.
TEST(EndlessScriptTest, AfterTheLoadCostsTheLineItsReadBound) {
    GivenTimeline given;
    Harness h;
    addHostilePages(h.server);
    auto outcome = h.run({h.server.url("/busy-after-load"), h.server.url(kCanaryPath)});
    EXPECT_EQ(outcome.results,
              std::vector<std::string>{"canary@fixture.test (" + h.server.url(kCanaryPath) + ")"})
        << outcome.text();
    EXPECT_EQ(outcome.messages,
              (std::vector<std::string>{"Exception class name = BrowserFailure\n"
                                        "Exception message = The page did not answer within 5 "
                                        "seconds",
                                        kDone}))
        << outcome.text();
    ASSERT_GE(outcome.times.size(), 2u);
    const LineTimes& line = outcome.times[0];
    ASSERT_NE(line.body, Steady::time_point{}) << "the body was never read";
    // The read begins a read pause after the load.
    const double beyondLoad =
        given.msBetween(line.body, outcome.times[1].start) + double(kReadPause.count());
    EXPECT_LE(beyondLoad, 10000) << outcome.text();
}

// Pages whose outcome depends on how far WebKit gets within the bound: the line may end with
// a hit, a miss or a failure message, but it ends, and the next page is harvested.
struct OverwhelmingPage {
    const char* name;
    const char* path;
    // Served by the case itself: that many bytes of text in one word, then an address.
    std::size_t textBytes = 0;
    // When set, a page that is not read ends with this failure and no other.
    const char* unread = nullptr;
    double clockFactor = 4;
};

std::ostream& operator<<(std::ostream& out, const OverwhelmingPage& p) {
    return out << p.name;
}

class OverwhelmingPageTest : public testing::TestWithParam<OverwhelmingPage> {};

TEST_P(OverwhelmingPageTest, LineEndsAndTheNextPageIsHarvested) {
    GivenTimeline given;
    Harness h;
    addHostilePages(h.server);
    const std::string path = GetParam().path;
    const std::string url = h.server.url(path);
    if (GetParam().textBytes) h.server.addPage(path, textPage(GetParam().textBytes));
    auto outcome = h.run({url, h.server.url(kCanaryPath)}, true, GetParam().clockFactor);

    ASSERT_FALSE(outcome.results.empty()) << outcome.text();
    EXPECT_EQ(outcome.results.back(), "canary@fixture.test (" + h.server.url(kCanaryPath) + ")")
        << outcome.text();
    ASSERT_FALSE(outcome.messages.empty()) << outcome.text();
    EXPECT_EQ(outcome.messages.back(), kDone);
    std::vector<std::string> failures(outcome.messages.begin(), outcome.messages.end() - 1);
    if (outcome.results.size() == 2) {
        const std::string& line = outcome.results.front();
        EXPECT_TRUE(line.ends_with(" (" + url + ")")) << outcome.text();
        // A page read in part may have lost its address; a page that could not be read says so.
        for (const auto& m : failures) EXPECT_EQ(m, kUnreadableBodyMessage) << outcome.text();
    } else {
        EXPECT_EQ(outcome.results.size(), 1u) << outcome.text();
        ASSERT_FALSE(failures.empty()) << outcome.text();
        EXPECT_TRUE(failures.back().starts_with("Exception class name = ")) << outcome.text();
        if (GetParam().unread) {
            EXPECT_EQ(failures, std::vector<std::string>{failures.back()}) << outcome.text();
            EXPECT_TRUE(failures.back().starts_with(GetParam().unread)) << outcome.text();
            // Given up within the read's bound, not its ceiling: the next line follows. The
            // bound counts the time the page was given.
            ASSERT_GE(outcome.times.size(), 2u);
            const LineTimes& line = outcome.times[0];
            ASSERT_NE(line.body, Steady::time_point{}) << "the body was never read";
            EXPECT_LE(given.msBetween(line.body, outcome.times[1].start), 10000)
                << outcome.text();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, OverwhelmingPageTest,
                         testing::Values(OverwhelmingPage{.name = "GzipBomb", .path = "/gzip-bomb"},
                                         OverwhelmingPage{.name = "DeepNesting", .path = "/deep"},
                                         // WebKit lays it out for some 30 s, growing in fits.
                                         OverwhelmingPage{
                                             .name = "TextOf64MB",
                                             .path = "/text64",
                                             .textBytes = 64u << 20,
                                             .unread = "Exception class name = LimitFailure\n"
                                                       "Exception message = The page body is too "
                                                       "large to read (",
                                             .clockFactor = 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// What only the user's own click opens: a file or colour chooser, a list's options, the
// context menu, full screen. Clicks go through the X server to the middle of the page while
// the run reads it; the page holds its load until it has been clicked.
struct ClickCase {
    const char* name;
    int button;
    const char* markup;  // inside the body; "clicked()" tells the server
};

std::ostream& operator<<(std::ostream& out, const ClickCase& c) {
    return out << c.name;
}

const ClickCase kClickCases[] = {
    {.name = "FileChooser",
     .button = 1,
     .markup =
         "<input type=file id=f><div id=t></div><script>t.onclick = () => { f.click(); clicked(); "
         "}</script>"},
    {.name = "ColorChooser",
     .button = 1,
     .markup =
         "<input type=color id=c><div id=t></div><script>t.onclick = () => { c.click(); clicked(); "
         "}</script>"},
    {.name = "OptionMenu",
     .button = 1,
     .markup =
         "<select id=t><option>one<option>two</select><script>t.onmousedown = clicked;</script>"},
    {.name = "ContextMenu",
     .button = 3,
     .markup = "<div id=t></div><script>t.oncontextmenu = clicked;</script>"},
    {.name = "Fullscreen",
     .button = 1,
     .markup =
         "<div id=t></div><script>t.onclick = () => { "
         "document.documentElement.requestFullscreen().catch(() => {}); clicked(); }</script>"},
};

class ClickedPageTest : public testing::TestWithParam<ClickCase> {};

TEST_P(ClickedPageTest, NothingOpensAndTheRunGoesOn) {
    const ClickCase& c = GetParam();
    Harness h;
    FixtureServer& server = h.server;
    server.addPage(kCanaryPath, canaryPage());
    server.addRoute("/clicked", [](const Request&, Reply& reply) {
        reply.send(Reply::full(204, "text/plain", ""));
    });
    server.addRoute("/after-click", [&server](const Request&, Reply& reply) {
        for (int i = 0; i < 300 && server.hits("/clicked") == 0; ++i)
            std::this_thread::sleep_for(50ms);
        reply.send(Reply::full(404, "text/plain", ""));
    });
    server.addPage("/clicked-page",
                   "<html><head><style>#t { position: fixed; inset: 0; width: 100%; height: "
                   "100%; }</style><script>function clicked() { fetch('/clicked'); }</script>"
                   "</head><body><p>picked@" +
                       std::string(c.name) + ".test</p>" + c.markup +
                       "<script async src=\"/after-click\"></script></body></html>");

    // Clicks until the page has seen one; xdotool runs on its own, reaped by GLib.
    const std::string button = std::to_string(c.button);
    auto clickOnce = [&] {
        if (server.hits("/clicked") > 0) return false;
        const std::vector<std::string> argv = {"xdotool",
                                               "search",
                                               "--onlyvisible",
                                               "--name",
                                               "^nuvra-browser-test$",
                                               "mousemove",
                                               "--window",
                                               "%1",
                                               "400",
                                               "300",
                                               "click",
                                               button};
        // xdotool asks only the X server, so this process need not answer it meanwhile.
        runProgram(argv, 10s);
        return true;
    };
    sigc::connection clicks = Glib::signal_timeout().connect(clickOnce, 300);
    auto outcome = h.run({server.url("/clicked-page"), server.url(kCanaryPath)});
    clicks.disconnect();

    ASSERT_GT(server.hits("/clicked"), 0) << "the page was never clicked";
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{
                  "picked@" + std::string(c.name) + ".test (" + server.url("/clicked-page") + ")",
                  "canary@fixture.test (" + server.url(kCanaryPath) + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
    EXPECT_EQ(h.otherWindows(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pages, ClickedPageTest, testing::ValuesIn(kClickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line forms of the sample list, served through the proxy so that no name is looked up.
TEST(SampleLinesTest, EveryFormIsLoadedAndReported) {
    struct Form {
        const char* line;
        const char* path;
        const char* address;
        const char* url;  // as the hit line reports it
    };
    const Form forms[] = {
        {.line = "http://www.directory.test/listing-one/contatto (YES!)",
         .path = "/listing-one/contatto",
         .address = "one@directory.test",
         .url = "http://www.directory.test/listing-one/contatto"},
        {.line = "directory.test/listing-two/contatto (NO)",
         .path = "/listing-two/contatto",
         .address = "two@directory.test",
         .url = "http://directory.test/listing-two/contatto"},
        {.line = "http://www.other-directory.test/city/m%C3%A4rkte/shop/",
         .path = "/city/m%C3%A4rkte/shop/",
         .address = "three@other.test",
         .url = "http://www.other-directory.test/city/m%C3%A4rkte/shop/"},
        {.line = "http://third.test/architects/123/#architektur;originIndex=0;origin=/architekten/"
                 "berlin",
         .path = "/architects/123/",
         .address = "four@third.test",
         .url = "http://third.test/architects/123/#architektur;originIndex=0;origin=/architekten/"
                "berlin"},
        {.line = "www.directory.test/listing-three/contatto (OK)",
         .path = "/listing-three/contatto",
         .address = "five@directory.test",
         .url = "http://www.directory.test/listing-three/contatto"},
        {.line = "http://www.company.test/",
         .path = "/",
         .address = "six@company.test",
         .url = "http://www.company.test/"},
        {.line = "http://www.company.test/contact.php",
         .path = "/contact.php",
         .address = "seven@company.test",
         .url = "http://www.company.test/contact.php"},
        {.line = "www.company.com",
         .path = "/",
         .address = "eight@company.test",
         .url = "http://www.company.com/"},
    };
    Harness h;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    for (const auto& f : forms) {
        lines.emplace_back(f.line);
        expected.push_back(std::string(f.address) + " (" + f.url + ")");
    }
    // The two home pages share a path; the host tells them apart.
    h.server.addRoute("/", [](const Request& r, Reply& reply) {
        const char* address =
            r.host == "www.company.com" ? "eight@company.test" : "six@company.test";
        reply.send(Reply::full(200, "text/html", page(std::string("<p>") + address + "</p>")));
    });
    for (const auto& f : forms)
        if (std::string_view(f.path) != "/")
            h.server.addPage(f.path, page(std::string("<p>") + f.address + "</p>"));

    auto outcome = h.run(lines, false);
    EXPECT_EQ(outcome.results, expected) << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"Process complete: 8 emails found"});
}

// Two pages as the browser hands their bodies over: a template's stand-in before the real
// address, and an address whose "@" is an image with an empty alt text.
TEST(WrittenAddressesTest, StandInIsPassedOverAndAnImageSignIsRead) {
    Harness h;
    h.server.addPage("/club", page("<p>Write to <a href=\"mailto:association@example.com\">"
                                   "association@example.com</a>, or to the board: "
                                   "<a href=\"mailto:vorstand@tc-gruen.test\">the board</a></p>"));
    h.server.addPage("/lab", page("<p>Tanaka Hanako<br>E-mail: tanaka<img src=\"/img/at.gif\" "
                                  "alt=\"\">lab.u-tokyo.ac.jp</p>"));
    auto outcome = h.run({h.server.url("/club"), h.server.url("/lab")}, false);
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"vorstand@tc-gruen.test (" + h.server.url("/club") + ")",
                                        "tanaka@lab.u-tokyo.ac.jp (" + h.server.url("/lab") + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"Process complete: 2 emails found"});
}

// Two pages as the browser hands their bodies over: an address glued to Japanese text on both
// sides ("お問い合わせは ... まで", "write to ... please"), and a name with an apostrophe.
TEST(WrittenAddressesTest, AddressGluedToJapaneseAndAnApostropheNameAreReadWhole) {
    Harness h;
    h.server.addPage("/jp", page("<meta charset=\"utf-8\"><p>\xE3\x81\x8A\xE5\x95\x8F\xE3"
                                 "\x81\x84\xE5\x90\x88\xE3\x82\x8F\xE3\x81\x9B\xE3\x81\xAF"
                                 "web@acme-shokai.co.jp\xE3\x81\xBE\xE3\x81\xA7</p>"));
    h.server.addPage("/ie", page("<p>Write to <a href=\"mailto:siobhan.o'brien@solicitors.ie\">"
                                 "Siobh&aacute;n O'Brien</a></p>"));
    auto outcome = h.run({h.server.url("/jp"), h.server.url("/ie")}, false);
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"web@acme-shokai.co.jp (" + h.server.url("/jp") + ")",
                                        "siobhan.o'brien@solicitors.ie (" + h.server.url("/ie") +
                                            ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"Process complete: 2 emails found"});
}

// Starts this test program again to run one start of the store check.
int runStart(int phase, const std::filesystem::path& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& entry : makePrivateHome(root)) env.push_back(std::move(entry));
    env.push_back(std::string(kKeepHomeVariable) + "=1");

    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto result = runProgram({self, kStoreStartFlag, std::to_string(phase)}, 90s, env);
    if (!result.succeeded()) ADD_FAILURE() << "start " << phase << ":\n" << result.err;
    return result.finished ? result.status : -1;
}

constexpr char kCookieMarker[] = "cookie-marker-5e1c";
constexpr char kStorageMarker[] = "storage-marker-5e1c";
constexpr char kCachedMarker[] = "cached-marker-5e1c";

TEST(KeepsNothingTest, SecondStartSeesNothingOfTheFirst) {
    TempDir dir("nuvra-starts-");
    const std::filesystem::path& root = dir.path();
    EXPECT_EQ(runStart(1, root), 0);
    EXPECT_EQ(runStart(2, root), 0);
    for (const char* marker : {kCookieMarker, kStorageMarker, kCachedMarker}) {
        auto found = filesHolding(root, marker);
        EXPECT_TRUE(found.empty()) << marker << " is kept in " << found.front();
    }
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        EXPECT_EQ(name.find("webkit"), std::string::npos) << it->path();
    }
}

}  // namespace

// One start of the program: stores a cookie, local storage and a cacheable script, and
// reports on the page whether any of them was there before.
int storeStart(int phase) {
    Harness h;
    // Whether the browser sent the cookie is known only here, so the page is told.
    h.server.addRoute("/store", [](const Request& r, Reply& reply) {
        const bool sent = r.header("Cookie").find(kCookieMarker) != std::string::npos;
        reply.send(Reply::full(
            200, "text/html",
            page(std::string("<script src=\"/cached.js\"></script><script>const seen = ") +
                 (sent ? "true" : "false") +
                 " || localStorage.getItem('keep') !== null;"
                 "localStorage.setItem('keep', '" +
                 kStorageMarker +
                 "');"
                 "document.write('<p>' + [seen ? 'kept' : 'fresh', 'start.test'].join('@'));"
                 "</script>"),
            std::string("Set-Cookie: keep=") + kCookieMarker + "; Max-Age=86400; Path=/\r\n"));
    });
    h.server.addRoute("/cached.js", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/javascript",
                               std::string("var cached = '") + kCachedMarker + "';",
                               "Cache-Control: public, max-age=86400\r\n"));
    });

    const std::string fresh = "fresh@start.test (http://store.test/store)";
    const std::string kept = "kept@start.test (http://store.test/store)";
    bool ok = false;
    RunOutcome outcome;
    if (phase == 1) {
        // Within one start the page does see what it stored: the check can see it.
        outcome = h.run({"http://store.test/store", "http://store.test/store"});
        ok = outcome.results == std::vector<std::string>{fresh, kept};
    } else {
        outcome = h.run({"http://store.test/store"});
        ok = outcome.results == std::vector<std::string>{fresh} && h.server.hits("/cached.js") == 1;
    }
    if (!ok)
        std::fprintf(stderr, "%s\nthe script was fetched %d times\n", outcome.text().c_str(),
                     h.server.hits("/cached.js"));
    return ok ? 0 : 1;
}

namespace {}  // namespace
}  // namespace nuvra::test

namespace nuvra::test {
namespace {

// A certificate error is a load that failed before the page: no prompt, a miss line.
TEST(TlsTest, UntrustedCertificateGivesAMissLine) {
    UntrustedTlsServer tls;
    ASSERT_TRUE(tls.ok()) << tls.error();
    Harness h;
    h.server.addPage(kCanaryPath, canaryPage());
    auto outcome = h.run({tls.url(), h.server.url(kCanaryPath)});
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"No email found here (" + tls.url() + ")",
                                        "canary@fixture.test (" + h.server.url(kCanaryPath) + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
}

}  // namespace
}  // namespace nuvra::test
