#include "engine/harvest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/failure.h"
#include "engine/text_lines.h"
#include "tests/support/fakes.h"
#include "tests/support/memory_lines.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

// Time stands still unless FakePump or FakePause adds to t, so the time a run takes can be
// asserted exactly.
struct FakeClock : Clock {
    TimePoint t{};
    TimePoint now() const override { return t; }
};

struct Page {
    std::string markup{};
    std::string url{};  // as the browser reports it; the address when empty
    bool noBody = false;
    bool neverCompletes = false;  // until stopped
    bool ignoresStop = false;
    bool tooLarge = false;  // the body cannot be read within the bounds
    // How many reads of the body meet a browser process that went away, and whether by a
    // crash (worth another try) or past the memory cap (not).
    int processEnds = 0;
    bool endsByCrash = true;
    std::vector<PageLink> links = {};
};

class FakeBrowser;

class FakeDocument : public Document {
  public:
    FakeDocument(FakeBrowser& b, int generation) : b_(b), generation_(generation) {}
    std::string readyState() override;
    std::string url() override;
    std::string bodyMarkup() override;
    std::vector<PageLink> links() override;

  private:
    FakeBrowser& b_;
    int generation_;
};

// Pages load one step per event: loading, interactive, complete.
class FakeBrowser : public Browser {
  public:
    explicit FakeBrowser(CallLog& log) : log_(log) {}

    void navigate(std::string_view address) override {
        log_.add("navigate " + std::string(address));
        if (failNavigate) throw BrowserFailure("navigation refused");
        address_ = address;
        auto it = pages.find(address_);
        page_ = it != pages.end() ? it->second : Page{};
        phase_ = 0;
        stopped_ = false;
        ++generation_;
    }
    int readyState() override { return phase_ >= 2 ? READYSTATE_COMPLETE : 1; }
    std::shared_ptr<Document> document() override {
        log_.add("document");
        return std::make_shared<FakeDocument>(*this, generation_);
    }
    void stop() override {
        log_.add("stop");
        if (page_.ignoresStop) return;
        stopped_ = true;
        phase_ = 2;
    }

    // One event's worth of progress; false when nothing is left to happen.
    bool step() {
        // A page that does not complete stays in phase 0, so each further wait costs clock time
        // until the caller gives up.
        if (phase_ >= 2 || (page_.neverCompletes && !stopped_)) return false;
        ++phase_;
        return true;
    }

    // The current page starts to obey a stop.
    void unstick() { page_.ignoresStop = false; }

    // Keyed by the exact address text, so two spellings that differ in case are two pages.
    std::map<std::string, Page> pages;
    bool failNavigate = false;

  private:
    friend class FakeDocument;
    CallLog& log_;
    std::string address_ = "about:blank";
    Page page_;
    // Phase 2 is complete: a new browser is idle, and a run reads its first line without waiting.
    int phase_ = 2;
    bool stopped_ = false;
    int generation_ = 0;
};

std::string FakeDocument::readyState() {
    // Indexed by the phase, which step() keeps between 0 and 2.
    static const char* states[] = {"loading", "interactive", "complete"};
    return states[b_.phase_];
}
std::string FakeDocument::url() {
    b_.log_.add("url");
    return b_.page_.url.empty() ? b_.address_ : b_.page_.url;
}
std::string FakeDocument::bodyMarkup() {
    b_.log_.add("body");
    if (b_.page_.noBody) throw DocumentFailure("no body");
    if (b_.page_.tooLarge) throw LimitFailure("too large");
    // Counts down in the map, because a second try navigates again and takes a new copy of the
    // page. With processEnds at 1 the first read throws and the second returns the markup; at 2
    // both throw.
    if (auto& kept = b_.pages[b_.address_]; kept.processEnds > 0) {
        --kept.processEnds;
        if (kept.endsByCrash) throw CrashFailure("The web process crashed");
        throw BrowserFailure("The web process ran out of memory");
    }
    return b_.page_.markup;
}

std::vector<PageLink> FakeDocument::links() {
    b_.log_.add("links");
    return b_.page_.links;
}

// Each event moves the browser on; with nothing to happen, the wait sleeps to its limit.
class FakePump : public EventPump {
  public:
    FakePump(CallLog& log, FakeBrowser& b, FakeClock& c) : log_(log), b_(b), c_(c) {}
    // The hook runs once, then the page loads to its end in this one call, unlike a wait, which
    // moves it by one phase.
    void processPending() override {
        log_.add("pending");
        hook();
        while (b_.step()) {
        }
    }
    void waitForEvent(std::chrono::milliseconds limit) override {
        // Runs of waiting read as one entry.
        if (log_.entries.empty() || log_.entries.back() != "wait") log_.add("wait");
        hook();
        // Either the page moves or the clock does, not both. A loading page therefore costs no
        // time, and only a stuck one reaches a time limit.
        if (!b_.step()) c_.t += limit;
    }
    // Called before the browser moves, so a test sees the panels as they stand during the load. It
    // may start another run or put a new hook in its place.
    std::function<void()> onEvent;

  private:
    void hook() {
        // A copy: the hook may replace itself.
        if (auto h = onEvent) h();
    }
    CallLog& log_;
    FakeBrowser& b_;
    FakeClock& c_;
};

struct FakePause : Pause {
    CallLog& log;
    FakeClock& clock;
    FakePause(CallLog& l, FakeClock& c) : log(l), clock(c) {}
    void sleep(std::chrono::milliseconds d) override {
        log.add("sleep " + std::to_string(d.count()));
        clock.t += d;
    }
};

// Logs the reading of a line with its index, which counts from 0, while the line number panel
// counts from 1.
struct RecordingUrls : MemoryLines {
    CallLog& log;
    explicit RecordingUrls(CallLog& l) : log(l) {}
    std::string line(int i) const override {
        log.add("line " + std::to_string(i));
        return MemoryLines::line(i);
    }
};

class HarvestTest : public testing::Test {
  protected:
    // The stop flag is not part of the fixture and outlives a test, and RefusesAThousandLines ends
    // with it set, so it has to be cleared here. The other three fakes take the log as a pointer;
    // the rest get it in their constructors.
    void SetUp() override {
        stopRequested = false;
        status.log = &log;
        messages.log = &log;
        home.log = &log;
    }

    void setUrls(std::string_view text) { urls.setText(text); }
    // The log from the first entry equal to the given one, that entry included; empty when there
    // is none.
    std::vector<std::string> logFrom(const std::string& first) const {
        std::vector<std::string> out;
        bool on = false;
        for (const auto& e : log.entries) {
            on = on || e == first;
            if (on) out.push_back(e);
        }
        return out;
    }
    int count(const std::string& entry) const {
        return static_cast<int>(std::count(log.entries.begin(), log.entries.end(), entry));
    }

    // Declared first because the members below are built with references to it, and members are
    // built in the order of declaration. For the same reason harvest comes last.
    CallLog log;
    FakeClock clock;
    FakeBrowser browser{log};
    FakePump pump{log, browser, clock};
    FakePause pause{log, clock};
    Panels status;
    RecordingUrls urls{log};
    MemoryLines results;
    RecordingMessages messages;
    Check listErrors;
    Homing home;
    Harvest harvest{
        {urls, results, status, listErrors, messages, pump, pause, clock, browser, home}};
};

// Pins the whole sequence for one hit. The note in brackets after the URL is dropped before
// navigation, and the result carries the URL that the document reports, with its final slash, not
// the one in the list. The address panel is set before that URL is read, and the count panel after
// it.
TEST_F(HarvestTest, OneLineRunsInOrder) {
    browser.pages["http://a.example/x"] = {"<p>mail me: me@a.example</p>", "http://a.example/x/"};
    setUrls("http://a.example/x (YES)\r\n");
    harvest.run();
    const std::vector<std::string> expected = {"panel0 #1",
                                               "line 0",
                                               "panel3 http://a.example/x",
                                               "navigate http://a.example/x",
                                               "sleep 250",
                                               "document",
                                               "wait",
                                               "sleep 1000",
                                               "wait",
                                               "body",
                                               "panel2 me@a.example",
                                               "url",
                                               "panel1 1",
                                               "pending",
                                               "home",
                                               "message Process complete: 1 emails found"};
    EXPECT_EQ(log.entries, expected);
    EXPECT_EQ(results.text(), "me@a.example (http://a.example/x/)\r\n");
}

TEST_F(HarvestTest, WaitsForTheBrowserBeforeReadingALine) {
    browser.navigate("http://home.example/");  // still loading when the run starts
    // Drops the entry of the navigation just made, so that the log holds the run alone.
    log.entries.clear();
    setUrls("plain words");
    harvest.run();
    EXPECT_EQ(logFrom("panel0 #1"),
              (std::vector<std::string>{"panel0 #1", "wait", "line 0", "home",
                                        "message Process complete: 0 emails found"}));
}

struct LineCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores and must
    // be unique in the table.
    const char* name;
    bool listErrors;
    const char* urls;
    const char* results;
    const char* message;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// HarvestTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class HarvestLines : public HarvestTest, public testing::WithParamInterface<LineCase> {};

TEST_P(HarvestLines, RecordsHitsMissesAndRejects) {
    browser.pages["http://hit.example/"] = {"x Hit@Example.test y", ""};
    browser.pages["http://miss.example/"] = {"<p>nothing here</p>", ""};
    // The list gives the bare host and the document reports a full URL, so the row that uses this
    // page shows which of the two is recorded.
    browser.pages["www.bare.example"] = {"a@bare.example", "http://www.bare.example/"};
    listErrors.on = GetParam().listErrors;
    setUrls(GetParam().urls);
    harvest.run();
    EXPECT_EQ(results.text(), GetParam().results);
    EXPECT_EQ(messages.shown, std::vector<std::string>{GetParam().message});
}

// With listing on, a rejected line and a page without an address each leave a result line, and the
// final message gives no count. An empty line in the middle is a reject with nothing in its
// brackets, but the line break at the end of the list starts no further line.
INSTANTIATE_TEST_SUITE_P(
    Lines, HarvestLines,
    testing::Values(LineCase{.name = "rejects_listed",
                             .listErrors = true,
                             .urls = "no address here\r\n\r\nhttp://hit.example/\r\n",
                             .results = "URL no good (no address here)\r\nURL no good ()\r\n"
                                        "Hit@Example.test (http://hit.example/)\r\n",
                             .message = "Process complete: all errors have been listed"},
                    LineCase{.name = "rejects_unlisted",
                             .listErrors = false,
                             .urls = "no address here\r\n\r\nhttp://hit.example/\r\n",
                             .results = "Hit@Example.test (http://hit.example/)\r\n",
                             .message = "Process complete: 1 emails found"},
                    LineCase{.name = "miss_listed",
                             .listErrors = true,
                             .urls = "http://miss.example/ (NO)",
                             .results = "No email found here (http://miss.example/)\r\n",
                             .message = "Process complete: all errors have been listed"},
                    LineCase{.name = "miss_unlisted",
                             .listErrors = false,
                             .urls = "http://miss.example/",
                             .results = "",
                             .message = "Process complete: 0 emails found"},
                    LineCase{.name = "bare_host_carries_document_url",
                             .listErrors = false,
                             .urls = "www.bare.example",
                             .results = "a@bare.example (http://www.bare.example/)\r\n",
                             .message = "Process complete: 1 emails found"},
                    LineCase{.name = "empty_list",
                             .listErrors = true,
                             .urls = "",
                             .results = "",
                             .message = "Process complete: all errors have been listed"}),
    [](const auto& info) { return info.param.name; });

// "Contact pages": the linked pages come after the line's own page, in rank order, without
// the pauses, each named in panel 3 as it is loaded; a linked page whose browser process
// crashed is read again, one too large to read is passed over without a message.
TEST_F(HarvestTest, ContactPagesFollowTheRankedLinksWithoutPauses) {
    Check contactPages(true);
    Harvest following{{urls, results, status, listErrors, messages, pump, pause, clock, browser,
                       home, &contactPages}};
    browser.pages["http://a.example/"] = {
        .markup = "<p>no address</p>",
        .links = {{.href = "http://a.example/team", .text = "Team"},
                  {.href = "http://a.example/kontakt", .text = "Kontakt"},
                  {.href = "http://a.example/impressum", .text = "Impressum"}}};
    browser.pages["http://a.example/kontakt"] = {.markup = "call us", .tooLarge = true};
    browser.pages["http://a.example/impressum"] = {.markup = "x@a.example", .processEnds = 1};
    setUrls("http://a.example/\r\n");
    following.run();

    EXPECT_EQ(results.text(), "x@a.example (http://a.example/impressum)\r\n");
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Process complete: 1 emails found"});
    std::vector<std::string> loads, sleeps;
    for (const auto& e : log.entries) {
        if (e.starts_with("panel3 ") || e.starts_with("navigate ")) loads.push_back(e);
        if (e.starts_with("sleep ")) sleeps.push_back(e);
    }
    EXPECT_EQ(loads, (std::vector<std::string>{
                         "panel3 http://a.example/", "navigate http://a.example/",
                         "panel3 http://a.example/kontakt", "navigate http://a.example/kontakt",
                         "panel3 http://a.example/impressum", "navigate http://a.example/impressum",
                         "navigate http://a.example/impressum"}));
    EXPECT_EQ(sleeps, (std::vector<std::string>{"sleep 250", "sleep 1000"}));

    // Unticked, the same line reads its own page only, and never asks for its links.
    log.entries.clear();
    results.clear();
    listErrors.on = true;
    harvest.run();
    EXPECT_EQ(results.text(), "No email found here (http://a.example/)\r\n");
    EXPECT_EQ(count("links"), 0);
    EXPECT_EQ(count("navigate http://a.example/kontakt"), 0);
}

// Lines are compared whole, address and URL together, without regard to case. The second page
// repeats the first in capitals and is dropped; the third has the same address on another host and
// is kept.
TEST_F(HarvestTest, DuplicatesDifferingInCaseAreRecordedOnce) {
    browser.pages["http://a.example/"] = {"info@a.example", ""};
    browser.pages["http://A.EXAMPLE/"] = {"INFO@A.EXAMPLE", "http://A.EXAMPLE/"};
    browser.pages["http://b.example/"] = {"info@a.example", ""};
    results.append("earlier line");
    setUrls("http://a.example/\nhttp://A.EXAMPLE/\nhttp://b.example/\n");
    harvest.run();
    EXPECT_EQ(results.text(),
              "earlier line\r\ninfo@a.example (http://a.example/)\r\n"
              "info@a.example (http://b.example/)\r\n");
    // The count panel is refreshed for the duplicate too; the count covers every line.
    EXPECT_EQ(count("panel1 2"), 2);
    // Three, although this run added two lines: the line that was there before the run is counted
    // as well.
    EXPECT_EQ(messages.shown.back(), "Process complete: 3 emails found");
}

// A stop takes effect between lines. The first page is still read and recorded; the second line is
// fetched and its number shown, but its URL reaches neither the panel nor the browser.
TEST_F(HarvestTest, StopBeforeLineKEndsTheRunAtThatLine) {
    browser.pages["http://a.example/"] = {"a@a.example", ""};
    browser.pages["http://b.example/"] = {"b@b.example", ""};
    setUrls("http://a.example/\nhttp://b.example/\nhttp://c.example/\n");
    // "Stop URLs" pressed while line 1's page loads: line 1 is finished, line 2 is read
    // and not processed.
    pump.onEvent = [&] {
        if (status.panels[kLineNumberPanel] == "#1") Harvest::requestStop();
    };
    harvest.run();
    EXPECT_EQ(count("navigate http://b.example/"), 0);
    EXPECT_EQ(count("line 1"), 1);
    EXPECT_EQ(status.panels[kLineNumberPanel], "#2");
    EXPECT_EQ(status.panels[kLastAddressPanel], "a@a.example");
    EXPECT_EQ(status.panels[kLoadingUrlPanel], "http://a.example/");
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Process complete: 1 emails found"});
    EXPECT_EQ(count("home"), 1);
}

TEST_F(HarvestTest, StopDuringANestedRunAlsoEndsTheOuterRun) {
    browser.pages["http://a.example/"] = {"a@a.example", ""};
    browser.pages["http://n.example/"] = {"n@n.example", ""};
    browser.pages["http://b.example/"] = {"b@b.example", ""};
    setUrls("http://a.example/\nhttp://b.example/\n");
    bool nested = false;
    // Replaces itself from within its own call, which works because the pump calls a copy. The new
    // hook asks for the stop once the nested run loads its first page.
    pump.onEvent = [&] {
        // "Process URLs" pressed again during the outer run's first page.
        if (!nested && status.panels[kLoadingUrlPanel] == "http://a.example/") {
            nested = true;
            urls.setText("http://n.example/\nhttp://never.example/\n");
            pump.onEvent = [&] {
                if (status.panels[kLoadingUrlPanel] == "http://n.example/") Harvest::requestStop();
            };
            // The outer run is still counted here, as it is waiting inside the pump while this
            // hook runs.
            EXPECT_EQ(harvest.activeRuns(), 1);
            harvest.run();
            // Puts the outer list back, so that b.example really is the next line and its absence
            // from the log shows that the stop reached the outer run.
            urls.setText("http://a.example/\nhttp://b.example/\n");
        }
    };
    harvest.run();
    EXPECT_EQ(count("navigate http://never.example/"), 0);
    EXPECT_EQ(count("navigate http://b.example/"), 0);
    // The nested run finishes first, so its result comes before that of the run that was started
    // earlier.
    EXPECT_EQ(results.line(0), "n@n.example (http://n.example/)");
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(harvest.activeRuns(), 0);
}

// A stop requested while nothing runs must not end the next run, so the single line is still
// processed and recorded.
TEST_F(HarvestTest, AStartedRunClearsAnEarlierStop) {
    browser.pages["http://a.example/"] = {"a@a.example", ""};
    Harvest::requestStop();
    setUrls("http://a.example/");
    harvest.run();
    EXPECT_EQ(results.lineCount(), 1);
}

TEST_F(HarvestTest, FailureInsideTheGuardIsShownAndTheRunGoesOn) {
    browser.pages["http://b.example/"] = {"b@b.example", ""};
    setUrls("http://a.example/\nhttp://b.example/\n");
    pump.onEvent = nullptr;
    browser.failNavigate = true;
    // The message shown for the first line is the signal that lets navigation work again, so the
    // second line goes through in the same run.
    messages.onShow = [&](const std::string&) { browser.failNavigate = false; };
    harvest.run();
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{
                  "Exception class name = BrowserFailure\nException message = navigation refused",
                  "Process complete: 1 emails found"}));
}

// Two things follow from a missing body: a message of its own, and the same result line as for a
// page without an address.
TEST_F(HarvestTest, UnreadableBodyShowsCodeAndCountsAsAMiss) {
    browser.pages["http://svg.example/"] = {"", "", true};
    listErrors.on = true;
    setUrls("http://svg.example/");
    harvest.run();
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{std::string(kUnreadableBodyMessage),
                                        "Process complete: all errors have been listed"}));
    EXPECT_EQ(results.text(), "No email found here (http://svg.example/)\r\n");
}

// A page that was not read must not pass for one without an address.
TEST_F(HarvestTest, ABodyTooLargeToReadFailsTheLine) {
    browser.pages["http://big.example/"] = {"", "", false, false, false, true};
    browser.pages["http://b.example/"] = {"b@b.example", ""};
    // Listing errors must make no difference: even with it on, the large page leaves a message and
    // no "No email found here" line.
    for (bool on : {false, true}) {
        listErrors.on = on;
        messages.shown.clear();
        results.setText("");
        setUrls("http://big.example/\nhttp://b.example/\n");
        harvest.run();
        EXPECT_EQ(messages.shown[0],
                  "Exception class name = LimitFailure\nException message = too large");
        EXPECT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(results.text(), "b@b.example (http://b.example/)\r\n");
    }
}

// A browser process that ends under a line: a crash is read again once, with nothing shown
// unless the second try fails too; an end past the memory cap is shown at once. Never "code"
// as well: the body was not the page's fault.
TEST_F(HarvestTest, ALineWhoseProcessEndsIsReadAgainOnlyAfterACrash) {
    struct Case {
        const char* name;
        int ends;
        bool byCrash;
        int navigations;
        std::vector<std::string> results;
        std::vector<std::string> shown;
    };
    // The fake throws CrashFailure, but the message is expected to name the class as
    // BrowserFailure.
    const std::string crashed =
        "Exception class name = BrowserFailure\nException message = The web process crashed";
    const std::string memory =
        "Exception class name = BrowserFailure\nException message = The "
        "web process ran out of memory";
    // The cases run with listing on, so the final message gives no count, and a failed line that
    // passed for a miss would show up in the results.
    const std::string done = "Process complete: all errors have been listed";
    const Case cases[] = {
        {.name = "crash once",
         .ends = 1,
         .byCrash = true,
         .navigations = 2,
         .results = {"a@a.example (http://a.example/)"},
         .shown = {done}},
        {.name = "crash on both tries",
         .ends = 2,
         .byCrash = true,
         .navigations = 2,
         .results = {},
         .shown = {crashed, done}},
        {.name = "out of memory",
         .ends = 1,
         .byCrash = false,
         .navigations = 1,
         .results = {},
         .shown = {memory, done}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, and the navigations counted below are taken from the whole
        // log, so the traces of the case before have to go.
        log.entries.clear();
        messages.shown.clear();
        results.setText("");
        listErrors.on = true;
        browser.pages["http://a.example/"] = {"a@a.example", ""};
        // Set in the map and not on a loaded page, since that is where the fake counts the ends
        // down.
        browser.pages["http://a.example/"].processEnds = c.ends;
        browser.pages["http://a.example/"].endsByCrash = c.byCrash;
        browser.pages["http://b.example/"] = {"b@b.example", ""};
        setUrls("http://a.example/\nhttp://b.example/\n");
        harvest.run();
        auto expected = c.results;
        // The line after the failed one is expected in each case: whatever happened to the first
        // process, the run goes on.
        expected.push_back("b@b.example (http://b.example/)");
        std::string text;
        for (const auto& line : expected) text += line + "\r\n";
        EXPECT_EQ(results.text(), text);
        EXPECT_EQ(messages.shown, c.shown);
        EXPECT_EQ(count("navigate http://a.example/"), c.navigations);
    }
}

// Logs "observer line I of N" and "observer finished TEXT".
struct LoggingObserver : RunObserver {
    CallLog& log;
    explicit LoggingObserver(CallLog& l) : log(l) {}
    void lineStarted(int index, int lines) override {
        log.add("observer line " + std::to_string(index) + " of " + std::to_string(lines));
    }
    void finished(std::string_view message) override {
        log.add("observer finished " + std::string(message));
    }
};

TEST_F(HarvestTest, TheObserverHearsEachLineAndTheEndBeforeTheMessage) {
    LoggingObserver observer(log);
    harvest.setObserver(&observer);
    struct Case {
        const char* urls;
        bool listErrors;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {.urls = "no address\r\nnor here\r\n",
         .listErrors = false,
         .heard = {"observer line 0 of 2", "observer line 1 of 2",
                   "observer finished Process complete: 0 emails found",
                   "message Process complete: 0 emails found"}},
        {.urls = "",
         .listErrors = true,
         .heard = {"observer finished Process complete: all errors have been listed",
                   "message Process complete: all errors have been listed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.urls);
        log.entries.clear();
        listErrors.on = c.listErrors;
        setUrls(c.urls);
        harvest.run();
        std::vector<std::string> heard;
        for (const auto& e : log.entries)
            if (e.starts_with("observer") || e.starts_with("message")) heard.push_back(e);
        EXPECT_EQ(c.heard, heard);
    }

    // A refused run is no run: nothing to hear.
    log.entries.clear();
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "x\r\n";
    setUrls(text);
    harvest.run();
    for (const auto& e : log.entries) EXPECT_FALSE(e.starts_with("observer")) << e;
}

// The list ends in a line break and still counts as 1000 lines, one above the limit. The refusal
// comes before anything else: no navigation, no trip home, and the stop flag set beforehand is
// still set, whereas a run that starts would have cleared it.
TEST_F(HarvestTest, RefusesAThousandLines) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "http://a.example/\r\n";
    setUrls(text);
    Harvest::requestStop();
    harvest.run();
    EXPECT_EQ(messages.shown,
              std::vector<std::string>{
                  "The URL list has 1000 lines, but at most 999 lines can be processed in one "
                  "run. Split the list and run each part. Questions: support@nuvra.example"});
    EXPECT_EQ(count("home"), 0);
    EXPECT_EQ(count("navigate http://a.example/"), 0);
    EXPECT_TRUE(stopRequested);
}

// The page stays in its first phase, so the waits use up the page bound, one stop is sent and the
// markup loaded so far is searched like that of a complete page.
TEST_F(HarvestTest, APageThatNeverCompletesIsStoppedAndReadAsItStands) {
    browser.pages["http://slow.example/"] = {"partial@slow.example", ""};
    browser.pages["http://slow.example/"].neverCompletes = true;
    setUrls("http://slow.example/");
    const auto start = clock.t;
    harvest.run();
    EXPECT_EQ(count("stop"), 1);
    EXPECT_EQ(results.text(), "partial@slow.example (http://slow.example/)\r\n");
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Process complete: 1 emails found"});
    EXPECT_GE(clock.t - start, kPageBound);
    // The two extra seconds leave room for the pauses of 250 and 1000 milliseconds that a line
    // takes.
    EXPECT_LT(clock.t - start, kPageBound + 2s);
}

TEST_F(HarvestTest, APageThatIgnoresTheStopTimesOutInsideTheGuard) {
    browser.pages["http://stuck.example/"] = {"", "", false, true, true};
    browser.pages["http://b.example/"] = {"b@b.example", ""};
    setUrls("http://stuck.example/\nhttp://b.example/");
    // The page would otherwise still be busy when the second line waits for the browser to be
    // idle, and that wait is outside the guard.
    messages.onShow = [&](const std::string&) { browser.unstick(); };
    harvest.run();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0],
              "Exception class name = TimeoutFailure\nException message = The page did not "
              "start loading within 30 seconds");
    EXPECT_EQ(messages.shown[1], "Process complete: 1 emails found");
}

// The wait for an idle browser comes before the line is read and is not covered by the guard of a
// line. Its timeout therefore leaves run() as an exception, with no message shown and no trip
// home.
TEST_F(HarvestTest, FailureOutsideTheGuardEndsTheRunWithoutCompletion) {
    browser.pages["http://stuck.example/"] = {"", "", false, true, true};
    browser.navigate("http://stuck.example/");  // busy for good before the first line
    setUrls("http://a.example/\n");
    try {
        harvest.run();
        FAIL() << "the idle wait should have timed out";
    } catch (const TimeoutFailure& e) {
        EXPECT_STREQ(e.what(), "The browser did not become idle within 30 seconds");
        // The report text is the exception's own text with a full stop added.
        EXPECT_EQ(errorReportText(e), "The browser did not become idle within 30 seconds.");
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(count("home"), 0);
    EXPECT_EQ(count("line 0"), 0);
    // The count of runs goes back to zero even when an exception ends the run.
    EXPECT_EQ(harvest.activeRuns(), 0);
}

TEST_F(HarvestTest, LinesDeletedDuringARunReadAsEmpty) {
    browser.pages["http://a.example/"] = {"", ""};
    listErrors.on = true;
    setUrls("http://a.example/\nhttp://b.example/\nhttp://c.example/\n");
    pump.onEvent = [&] {
        // Shortens the list once, during the first page; the check on the line count keeps later
        // events from setting it again.
        if (urls.lineCount() == 3) urls.setText("http://a.example/\n");
    };
    harvest.run();
    // The number of lines is fixed when the run starts: it still goes through three, and the two
    // that are gone read as empty and are listed as rejects.
    EXPECT_EQ(results.text(),
              "No email found here (http://a.example/)\r\nURL no good ()\r\nURL no good ()\r\n");
}

}  // namespace
}  // namespace nuvra::test
