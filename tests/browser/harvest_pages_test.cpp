// The real harvest run over real pages: each hostile page is followed by a canary page whose
// address must still be harvested.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
#include "tests/support/main_loop.h"
#include "tests/support/pages.h"
#include "tests/support/private_home.h"
#include "tests/support/processes.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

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
    std::vector<const char*> results;
    std::vector<const char*> messages;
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
    {"BodyNeverFinishes",
     "{base}/endless-body",
     {"partial@hang.test ({base}/endless-body)"},
     {},
     4},
    {"SubresourceHangs", "{base}/hanging-image", {"sub@hang.test ({base}/hanging-image)"}, {}, 4},
    {"DialogsInALoop", "{base}/dialogs", {"dialog@ok.test ({base}/dialogs)"}, {}},
    {"BeforeUnload", "{base}/beforeunload", {"unload@ok.test ({base}/beforeunload)"}, {}},
    {"WindowOpen", "{base}/opener", {"nopopup@ok.test ({base}/opener)"}, {}},
    {"DownloadAttachment", "{base}/download", {"No email found here ({base}/download)"}, {}},
    {"DownloadUnknownType", "{base}/binary", {"No email found here ({base}/binary)"}, {}},
    {"DownloadLink", "{base}/download-link", {"link@ok.test ({base}/download-link)"}, {}},
    {"BasicAuth", "{base}/auth", {"behind@auth.test ({base}/auth)"}, {}},
    {"HttpErrorPage", "{base}/gone", {"notfound@error.test ({base}/gone)"}, {}},
    {"MetaRefreshLoop", "{base}/refresh", {"refresh@loop.test ({base}/refresh)"}, {}, 4},
    {"EndlessScript",
     "{base}/busy",
     {},
     {"Exception class name = BrowserFailure\n"
      "Exception message = The page did not answer within 5 seconds"},
     4},
    {"WebProcessKilled",
     "{base}/crash",
     {},
     {"Exception class name = BrowserFailure\nException message = The web process crashed"}},
    {"SvgDocument",
     "{base}/image.svg",
     {},
     {"Exception class name = DocumentFailure\n"
      "Exception message = The document is not an HTML document"}},
    {"XmlDocument",
     "{base}/data.xml",
     {},
     {"Exception class name = DocumentFailure\n"
      "Exception message = The document is not an HTML document"}},
    {"HtmlWithoutBody",
     "{base}/no-body",
     {"No email found here ({base}/no-body)"},
     {kUnreadableBodyMessage.data()}},
    {"Redirect", "{base}/redirect", {"landed@redirect.test ({base}/landing)"}, {}},
    {"RedirectToData", "{base}/redirect-data", {"No email found here ({base}/redirect-data)"}, {}},
    // WebKit itself ends the web process when a server sends it to a file: address, so the
    // guard reports the loss; nothing of the file is read.
    {"RedirectToFile",
     "{base}/redirect-file?{secret}",
     {},
     {"Exception class name = BrowserFailure\nException message = The web process crashed"}},
    {"MemoryWithoutEnd",
     "{base}/hog",
     {},
     {"Exception class name = BrowserFailure\n"
      "Exception message = The web process ran out of memory"},
     kSlowClock},
    {"MemoryInOneLoop",
     "{base}/hog-loop",
     {},
     {"Exception class name = BrowserFailure\n"
      "Exception message = The web process ran out of memory"},
     kSlowClock},
    {"AddressWrittenByScript", "{base}/scripted", {"early@script.test ({base}/scripted)"}, {}},
    {"JunkBeforeTheAddress", "{base}/junk-first", {"service@junk.test ({base}/junk-first)"}, {}},
    {.name = "AddressWrittenWithAtInBrackets",
     .line = "{base}/written-at",
     .results = {"kontakt@praxis-weber.test ({base}/written-at)"}},
    {.name = "HexFormWithoutItsScript",
     .line = "{base}/hex-form",
     .results = {"hex@form.test ({base}/hex-form)"}},
    // A body that would take long to arrive is dropped as soon as its headers are seen.
    {"DownloadThatNeverEnds",
     "{base}/download-held",
     {"No email found here ({base}/download-held)"},
     {}},
    {"Print", "{base}/print", {"printed@ok.test ({base}/print)"}, {}},
    {"PrintOnLoad", "{base}/print-on-load", {"onload@print.test ({base}/print-on-load)"}, {}},
    {"RedirectLoop", "{base}/redirect-loop", {"No email found here ({base}/redirect-loop)"}, {}},
    {"NavigatesToMailto", "{base}/mailto", {"stay@scheme.test ({base}/mailto)"}, {}},
    {"NavigatesToOtherSchemes",
     "{base}/other-schemes",
     {"other@scheme.test ({base}/other-schemes)"},
     {}},
    // WebKit refuses the port before any connection, and shows its empty page instead.
    {"RestrictedPort", "http://127.0.0.1:1/x", {"No email found here (http://127.0.0.1:1/x)"}, {}},
    {"RefusedPort",
     "http://127.0.0.1:{refused}/x",
     {"No email found here (http://127.0.0.1:{refused}/x)"},
     {}},
    // The fixture hangs up on a TLS greeting.
    {"TlsFailure",
     "https://127.0.0.1:{port}/x",
     {"No email found here (https://127.0.0.1:{port}/x)"},
     {}},
    {"UnknownHost",
     "http://nothing.invalid/page",
     {"No email found here (http://nothing.invalid/page)"},
     {}},
    // Some 17 MB of markup is read whole: the address is in its last row.
    {"LargePage", "{base}/rows", {"last@rows.test ({base}/rows)"}, {}},
    // WebKit shows nothing of a response before 512 bytes of it have come: the page was never
    // there, so it is a miss.
    {"TrickledBytes", "{base}/trickle", {"No email found here ({base}/trickle)"}, {}, 4},
    {"LongAddressFromScript", "{base}/long-url", {"long@url.test ({base}/long-url?{long})"}, {}},
    // The line picker finds no file: address; what it finds instead goes to the fixture.
    {"FileAddressLine", "file://{secret}", {"No email found here (http://secret.html/)"}, {}},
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

// A page that starts to take memory without end in one loop as it is left: the next line,
// on another site, goes to a new web process, and the one left behind still runs its script
// until it is ended, by WebKit when it gets to it, by our watcher at the cap otherwise.
// Either way it never passes the cap by more than 250 MB, and the next line is harvested.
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
    AtSpiClient() : dir_("nuvra-atspi-") {
        const std::string out = (dir_.path() / "out").string();
        const std::string pid = std::to_string(getpid());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
        const char* argv[] = {NUVRA_SYSTEM_PYTHON, NUVRA_ATSPI_CLIENT, pid.c_str(), nullptr};
        const bool spawned =
            posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // This process answers its questions from the main loop.
        ready_ = spawned && pumpUntil(
                                [&] {
                                    std::ifstream in(out);
                                    std::string word;
                                    return in >> word && word == "ready";
                                },
                                40s);
    }
    ~AtSpiClient() {
        if (pid_ > 0) endChild(pid_, 0ms);
    }
    AtSpiClient(const AtSpiClient&) = delete;
    AtSpiClient& operator=(const AtSpiClient&) = delete;
    bool ready() const { return ready_; }

  private:
    TempDir dir_;
    pid_t pid_ = 0;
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
                         testing::Values(HeavyCase{"Alone", false},
                                         HeavyCase{"WithAnAtSpiClient", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A script that never yields once the page has loaded holds every read: the line ends with
// the read's bound, at most 10 s after the load, and the next line is harvested.
TEST(EndlessScriptTest, AfterTheLoadCostsTheLineItsReadBound) {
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
        msBetween(line.body, outcome.times[1].start) + double(kReadPause.count());
    EXPECT_LE(beyondLoad, 10000) << outcome.text();
}

// Pages whose outcome depends on how far WebKit gets within the bound: the line may end with
// a hit, a miss or a failure message, but it ends, and the next page is harvested.
struct OverwhelmingPage {
    const char* name;
    const char* path;
};

std::ostream& operator<<(std::ostream& out, const OverwhelmingPage& p) {
    return out << p.name;
}

class OverwhelmingPageTest : public testing::TestWithParam<OverwhelmingPage> {};

TEST_P(OverwhelmingPageTest, LineEndsAndTheNextPageIsHarvested) {
    Harness h;
    addHostilePages(h.server);
    const std::string path = GetParam().path;
    const std::string url = h.server.url(path);
    auto outcome = h.run({url, h.server.url(kCanaryPath)}, true, 4);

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
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, OverwhelmingPageTest,
                         testing::Values(OverwhelmingPage{"GzipBomb", "/gzip-bomb"},
                                         OverwhelmingPage{"DeepNesting", "/deep"}),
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
    {"FileChooser", 1,
     "<input type=file id=f><div id=t></div><script>t.onclick = () => { f.click(); clicked(); "
     "}</script>"},
    {"ColorChooser", 1,
     "<input type=color id=c><div id=t></div><script>t.onclick = () => { c.click(); clicked(); "
     "}</script>"},
    {"OptionMenu", 1,
     "<select id=t><option>one<option>two</select><script>t.onmousedown = clicked;</script>"},
    {"ContextMenu", 3, "<div id=t></div><script>t.oncontextmenu = clicked;</script>"},
    {"Fullscreen", 1,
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
                       "<img src=\"/after-click\"></body></html>");

    // Clicks until the page has seen one; xdotool runs on its own, reaped by GLib.
    const std::string button = std::to_string(c.button);
    auto clickOnce = [&] {
        if (server.hits("/clicked") > 0) return false;
        std::string x = "400", y = "300";
        const char* argv[] = {"xdotool",
                              "search",
                              "--onlyvisible",
                              "--name",
                              "^nuvra-browser-test$",
                              "mousemove",
                              "--window",
                              "%1",
                              x.c_str(),
                              y.c_str(),
                              "click",
                              button.c_str(),
                              nullptr};
        g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr);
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
        {"http://www.directory.test/listing-one/contatto (YES!)", "/listing-one/contatto",
         "one@directory.test", "http://www.directory.test/listing-one/contatto"},
        {"directory.test/listing-two/contatto (NO)", "/listing-two/contatto", "two@directory.test",
         "http://directory.test/listing-two/contatto"},
        {"http://www.other-directory.test/city/m%C3%A4rkte/shop/", "/city/m%C3%A4rkte/shop/",
         "three@other.test", "http://www.other-directory.test/city/m%C3%A4rkte/shop/"},
        {"http://third.test/architects/123/#architektur;originIndex=0;origin=/architekten/berlin",
         "/architects/123/", "four@third.test",
         "http://third.test/architects/123/#architektur;originIndex=0;origin=/architekten/berlin"},
        {"www.directory.test/listing-three/contatto (OK)", "/listing-three/contatto",
         "five@directory.test", "http://www.directory.test/listing-three/contatto"},
        {"http://www.company.test/", "/", "six@company.test", "http://www.company.test/"},
        {"http://www.company.test/contact.php", "/contact.php", "seven@company.test",
         "http://www.company.test/contact.php"},
        {"www.company.com", "/", "eight@company.test", "http://www.company.com/"},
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

// Starts this test program again to run one start of the store check.
int runStart(int phase, const std::filesystem::path& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& entry : makePrivateHome(root)) env.push_back(std::move(entry));
    env.push_back(std::string(kKeepHomeVariable) + "=1");
    env.push_back("NUVRA_TEST_START=" + std::to_string(phase));

    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto result = runProgram({self, "--gtest_filter=KeepsNothingTest.DISABLED_OneStart",
                              "--gtest_also_run_disabled_tests"},
                             90s, env);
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

// One start of the program: stores a cookie, local storage and a cacheable script, and
// reports on the page whether any of them was there before.
TEST(KeepsNothingTest, DISABLED_OneStart) {
    const char* phaseText = g_getenv("NUVRA_TEST_START");
    if (!phaseText) GTEST_SKIP() << "started by SecondStartSeesNothingOfTheFirst";
    const int phase = std::atoi(phaseText);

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
    if (phase == 1) {
        // Within one start the page does see what it stored: the check can see it.
        auto outcome = h.run({"http://store.test/store", "http://store.test/store"});
        EXPECT_EQ(outcome.results, (std::vector<std::string>{fresh, kept})) << outcome.text();
    } else {
        auto outcome = h.run({"http://store.test/store"});
        EXPECT_EQ(outcome.results, std::vector<std::string>{fresh}) << outcome.text();
        EXPECT_EQ(h.server.hits("/cached.js"), 1);
    }
}

}  // namespace
}  // namespace nuvra::test

namespace nuvra::test {
namespace {

// A TLS server with a certificate nobody vouches for, in a process of its own.
class UntrustedTlsServer {
  public:
    UntrustedTlsServer() : dir_("nuvra-tls-") {
        const std::string key = (dir_.path() / "key.pem").string();
        const std::string cert = (dir_.path() / "cert.pem").string();
        ok_ = runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"},
                         30s)
                  .succeeded();
        if (!ok_) return;
        port_ = freePort();
        std::vector<std::string> args = {"openssl", "s_server",
                                         "-quiet",  "-www",
                                         "-accept", "127.0.0.1:" + std::to_string(port_),
                                         "-cert",   cert,
                                         "-key",    key};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ok_ = posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
              waitForListener(10s);
    }
    ~UntrustedTlsServer() {
        if (pid_ > 0) endChild(pid_, 0ms);
    }
    UntrustedTlsServer(const UntrustedTlsServer&) = delete;
    UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

    bool ok() const { return ok_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    static int freePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return ntohs(addr.sin_port);
    }
    bool waitForListener(std::chrono::milliseconds bound) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(port_));
            bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    TempDir dir_;
    bool ok_ = false;
    int port_ = 0;
    pid_t pid_ = 0;
};

// A certificate error is a load that failed before the page: no prompt, a miss line.
TEST(TlsTest, UntrustedCertificateGivesAMissLine) {
    UntrustedTlsServer tls;
    ASSERT_TRUE(tls.ok()) << "openssl could not start a TLS server";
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
