// Whole runs through the real window: the demo list on the built-in pages, and fixture pages
// on the loopback server with saving, emptying, stopping, nesting, closing and failures in
// the middle of a run.

#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/failure.h"
#include "form_fixture.h"
#include "tests/support/fixture_server.h"
#include "ui/error_report.h"

namespace nuvra {
namespace {

using namespace nuvra::test;

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The demo list's results with "List errors"; `studioNord` is Studio Nord's line, which
// only "Contact pages" finds on the site's contact page.
std::string demoResults(const std::string& studioNord) {
    return crlfLines({
        "URL no good (Add URLs here manually. Go CTRL+V...)",
        "URL no good (-- The format needs to be = http://www. or www.)",
        "URL no good (-- PRESS button PROCESS URLs to test right now!)",
        "mario@trattoria-mario.test (http://www.pagine.nuvra.example/trattoria-da-mario/"
        "contatto)",
        "ordini@pizzeria-vesuvio.test (http://www.pagine.nuvra.example/pizzeria-vesuvio/"
        "contatto)",
        "No email found here (http://pagine.nuvra.example/gelateria-polare/contatto)",
        "kontakt@baeckerei-huber.test (http://www.branchenbuch.nuvra.example/bayern/"
        "m%C3%BCnchen/b%C3%A4ckerei-huber/)",
        "buero@planwerk-berlin.test (http://architekten.nuvra.example/berlin/10117"
        "#architektur;originIndex=0;origin=/architekten/berlin)",
        "vendite@ferramenta-rossi.test (http://www.pagine.nuvra.example/ferramenta-rossi/"
        "contatto)",
        studioNord,
        "post@lumen-grafik.test (http://www.lumen-grafik.nuvra.example/contact.php)",
        "prenotazioni@hotel-miramare.test (http://www.pagine.nuvra.example/hotel-miramare/"
        "contatto)",
        "libri@libreria-del-porto.test (http://www.pagine.nuvra.example/libreria-del-porto/"
        "contatto)",
        "URL no good (--Add one blank line )",
        "URL no good (--End with a second blank line )",
        "URL no good (--To give the spider time to close the last page)",
        "No email found here (http://www.example.com/)",
    });
}

TEST_F(FormTest, DemoListGivesItsResultsOffline) {
    // The last line's host is a real one: the proxy keeps it on this machine.
    FixtureServer server;
    server.addRoute("/", [](const Request& r, Reply& reply) {
        reply.send(Reply::full(200, "text/html",
                               "<p>Example page for " + r.host + ", no address here.</p>"));
    });
    form->wb.useProxy(server.proxyUri());

    form->cbListErrors.set_active(true);
    click(form->ToolButton1);

    EXPECT_BYTES_EQ(demoResults("No email found here (http://www.studio-nord.nuvra.example/)"),
                    form->Memo2.text());
    EXPECT_EQ(std::vector<std::string>{"Process complete: all errors have been listed"},
              messages.shown);
    EXPECT_EQ("#17", form->sb.panel(kLineNumberPanel));
    EXPECT_EQ("13", form->sb.panel(kResultCountPanel));
    EXPECT_EQ("libri@libreria-del-porto.test", form->sb.panel(kLastAddressPanel));
    EXPECT_EQ("www.example.com", form->sb.panel(kLoadingUrlPanel));
    EXPECT_TRUE(waitForPage(kHomeUrl));

    // With "Contact pages", Studio Nord's home page leads to its contact page; every other
    // line gives what it gave.
    form->Memo2.clear();
    form->cbContactPages.set_active(true);
    click(form->ToolButton1);
    EXPECT_BYTES_EQ(demoResults("hello@studio-nord.nuvra.example "
                                "(http://www.studio-nord.nuvra.example/contact)"),
                    form->Memo2.text());
    EXPECT_EQ("13", form->sb.panel(kResultCountPanel));
    EXPECT_EQ(2u, messages.shown.size());
    EXPECT_TRUE(waitForPage(kHomeUrl));
}

// Fixture pages: two with an address, one without; a line with no address.
class LoopbackRunTest : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        server.addPage("/a", "<html><body><p>Write to Anna@Shop.test today</p></body></html>");
        server.addPage("/none", "<html><body><p>No address on this page.</p></body></html>");
        server.addPage("/c", "<html><body><a href=\"mailto:c@c.test\">mail</a></body></html>");
    }

    void setUrls(const std::vector<std::string>& lines) { form->Memo1.setText(crlfLines(lines)); }

    // Runs action from the main loop once the result list first changes, as a click made
    // while the run is reading its first page would.
    void onFirstResult(std::function<void()> action) {
        firstResult_ = form->Memo2.view().get_buffer()->signal_changed().connect(
            [this, action = std::move(action)] {
                firstResult_.disconnect();
                later(action);
            });
    }

    void TearDown() override {
        firstResult_.disconnect();
        FormTest::TearDown();
    }

    FixtureServer server;
    sigc::connection firstResult_;
};

TEST_F(LoopbackRunTest, ProcessesSavesAndEmpties) {
    const std::string a = server.url("/a"), none = server.url("/none"), c = server.url("/c");
    setUrls({"see " + a + " (YES)", "no address here", none, c});

    click(form->ToolButton1);
    EXPECT_BYTES_EQ(crlfLines({"Anna@Shop.test (" + a + ")", "c@c.test (" + c + ")"}),
                    form->Memo2.text());
    EXPECT_EQ("#4", form->sb.panel(kLineNumberPanel));
    EXPECT_EQ("2", form->sb.panel(kResultCountPanel));
    EXPECT_EQ("c@c.test", form->sb.panel(kLastAddressPanel));
    EXPECT_EQ(c, form->sb.panel(kLoadingUrlPanel));

    // Again with "List errors": the hits are there already; the reject and the miss come.
    form->cbListErrors.set_active(true);
    click(form->ToolButton1);
    EXPECT_BYTES_EQ(
        crlfLines({"Anna@Shop.test (" + a + ")", "c@c.test (" + c + ")",
                   "URL no good (no address here)", "No email found here (" + none + ")"}),
        form->Memo2.text());
    EXPECT_EQ((std::vector<std::string>{"Process complete: 2 emails found",
                                        "Process complete: all errors have been listed"}),
              messages.shown);

    TempDir dir;
    dialog.answers = {dir.file("found.csv")};
    click(form->ToolButton4);
    const std::string saved = crlfLines({
        "\"Emails found\",\"Source URLs for email addresses\"",
        "\"Anna@Shop.test\",\"" + a + "\"",
        "\"c@c.test\",\"" + c + "\"",
        "\"URL no good\",\"no address here\"",
        "\"No email found here\",\"" + none + "\"",
    });
    EXPECT_EQ(std::vector<std::string>{"nuvra.csv"}, dialog.proposed);
    EXPECT_BYTES_EQ("\xEF\xBB\xBF" + saved, readFile(dir.file("found.csv")));
    EXPECT_BYTES_EQ(saved, form->Memo2.text());
    EXPECT_EQ("Data saved under " + dir.file("found.csv"), messages.shown.back());
    EXPECT_TRUE(waitForPage(kHomeUrl));

    click(form->ToolButton5);
    EXPECT_EQ("", form->Memo2.text());
    EXPECT_EQ("0 emails", form->sb.panel(kLastAddressPanel));
    EXPECT_EQ("4", form->sb.panel(kResultCountPanel));  // As the last page with an address left it.

    // The next save proposes the file chosen before; with nothing to save, nothing happens.
    click(form->ToolButton4);
    EXPECT_EQ(1u, dialog.proposed.size());
}

// A page that gives itself an address of 300 KB: the hit line carries it whole, and the
// result pane lays it out and goes on answering.
TEST_F(LoopbackRunTest, AHitLineOf300KilobytesIsShownAndThePaneGoesOnAnswering) {
    const std::string query(300000, 'a');
    server.addPage("/long",
                   "<html><body><p>long@url.test</p><script>history.replaceState(null, "
                   "'', '/long?' + 'a'.repeat(300000))</script></body></html>");
    setUrls({server.url("/long"), server.url("/a")});
    click(form->ToolButton1);
    EXPECT_BYTES_EQ(crlfLines({"long@url.test (" + server.url("/long") + "?" + query + ")",
                               "Anna@Shop.test (" + server.url("/a") + ")"}),
                    form->Memo2.text());

    // Scrolled to the far end of the long line, the pane still takes a click.
    auto adjustment = form->Memo2.view().get_hadjustment();
    if (adjustment) adjustment->set_value(adjustment->get_upper());
    const auto shown = messages.shown.size();
    clickAt(form->Memo2.view(), 20, 8);
    ASSERT_TRUE(pumpUntil([&] { return messages.shown.size() > shown; }, 5s));
    ASSERT_EQ(shown + 1, messages.shown.size());
    EXPECT_EQ("This memo is read-only!", messages.shown.back());
}

TEST_F(LoopbackRunTest, StopEndsTheRunAtTheNextLine) {
    setUrls({server.url("/a"), server.url("/c")});
    onFirstResult([&] { click(form->ToolButton2); });
    click(form->ToolButton1);
    EXPECT_BYTES_EQ(crlfLines({"Anna@Shop.test (" + server.url("/a") + ")"}), form->Memo2.text());
    EXPECT_EQ(0, server.hits("/c"));
    EXPECT_EQ("#2", form->sb.panel(kLineNumberPanel));
    EXPECT_EQ(std::vector<std::string>{"Process complete: 1 emails found"}, messages.shown);
    EXPECT_TRUE(waitForPage(kHomeUrl));
}

// A page that, while it loads, leaves for a package address, clicks a mail link and leaves
// for a mail address: every page after it is still read as its own.
TEST_F(LoopbackRunTest, APageThatLeavesForOtherProgramsKeepsTheRunInStep) {
    server.addPage("/leaves",
                   "<html><body><p>stay@leaves.test</p><a id=m href=\"mailto:x@y.example\">m</a>"
                   "<script>location.href = 'apt:cowsay';"
                   "document.getElementById('m').click();"
                   "location.href = 'mailto:z@y.example';</script></body></html>");
    std::vector<std::string> lines{server.url("/leaves")};
    std::vector<std::string> expected{"stay@leaves.test (" + lines[0] + ")"};
    for (int i = 0; i < 5; ++i) {
        const std::string path = "/after" + std::to_string(i);
        const std::string address = "after" + std::to_string(i) + "@leaves.test";
        server.addPage(path, "<html><body><p>" + address + "</p></body></html>");
        lines.push_back(server.url(path));
        expected.push_back(address + " (" + lines.back() + ")");
    }
    setUrls(lines);
    form->cbListErrors.set_active(true);
    click(form->ToolButton1);
    EXPECT_BYTES_EQ(crlfLines(expected), form->Memo2.text());
    EXPECT_EQ(std::vector<std::string>{"Process complete: all errors have been listed"},
              messages.shown);
}

TEST_F(LoopbackRunTest, ANestedRunRunsToItsEndAndTheOuterRunGoesOn) {
    const std::string a = server.url("/a"), c = server.url("/c");
    setUrls({a, c});
    int runsSeen = 0;
    onFirstResult([&] {
        runsSeen = form->activeRuns();
        click(form->ToolButton1);
    });
    click(form->ToolButton1);
    EXPECT_EQ(1, runsSeen);
    EXPECT_EQ(0, form->activeRuns());
    EXPECT_BYTES_EQ(crlfLines({"Anna@Shop.test (" + a + ")", "c@c.test (" + c + ")"}),
                    form->Memo2.text());
    // The nested run read both pages, the outer run the second one after it.
    EXPECT_EQ(2, server.hits("/a"));
    EXPECT_EQ(2, server.hits("/c"));
    EXPECT_EQ((std::vector<std::string>{"Process complete: 2 emails found",
                                        "Process complete: 2 emails found"}),
              messages.shown);
}

TEST_F(LoopbackRunTest, HelpDuringARunShowsTheHelpPageAndTheRunGoesOn) {
    const std::string a = server.url("/a"), c = server.url("/c");
    setUrls({a, c});
    bool helpShown = false;
    // Every address the view takes, however short its stay: sampling it would miss a help
    // page that loads between two samples.
    GObject* view = G_OBJECT(form->wb.widget().gobj());
    auto onUri = +[](GObject* object, GParamSpec*, gpointer shown) {
        gchar* uri = nullptr;
        g_object_get(object, "uri", &uri, nullptr);
        if (uri && std::string_view(uri) == kHelpUrl) *static_cast<bool*>(shown) = true;
        g_free(uri);
    };
    const gulong watch = g_signal_connect(view, "notify::uri", G_CALLBACK(onUri), &helpShown);
    onFirstResult([&] { click(form->ToolButton7); });
    click(form->ToolButton1);
    g_signal_handler_disconnect(view, watch);
    EXPECT_TRUE(helpShown);
    EXPECT_BYTES_EQ(crlfLines({"Anna@Shop.test (" + a + ")", "c@c.test (" + c + ")"}),
                    form->Memo2.text());
    EXPECT_TRUE(waitForPage(kHomeUrl));
}

TEST_F(LoopbackRunTest, AClosedWindowStaysUntilTheRunHasEnded) {
    setUrls({server.url("/a"), server.url("/c")});
    bool visibleAfterClose = false;
    onFirstResult([&] {
        form->close();
        visibleAfterClose = form->get_visible();
    });
    messages.onShow = [&](const std::string&) { EXPECT_TRUE(form->get_visible()); };
    click(form->ToolButton1);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(2, form->Memo2.lineCount());
    EXPECT_EQ(std::vector<std::string>{"Process complete: 2 emails found"}, messages.shown);
    EXPECT_FALSE(form->get_visible());

    // Without a run, a close request closes at once.
    form->set_visible(true);
    form->close();
    EXPECT_FALSE(form->get_visible());
}

TEST_F(LoopbackRunTest, AFailedSaveDuringARunReachesTheErrorReportAndTheRunGoesOn) {
    RecordingMessages reports;
    sigc::connection report = installErrorReport(reports);
    TempDir dir;
    dialog.answers = {dir.file("missing/found.csv")};
    setUrls({server.url("/a"), server.url("/c")});
    onFirstResult([&] { click(form->ToolButton4); });
    click(form->ToolButton1);
    report.disconnect();

    ASSERT_EQ(1u, reports.shown.size());
    const std::string& text = reports.shown[0];
    EXPECT_NE(std::string::npos, text.find("missing")) << text;
    // The message's own last character is above the full stop, so one is added.
    EXPECT_EQ('.', text.back()) << text;
    // No confirmation; the rewritten list stays, and the run appended after it.
    EXPECT_BYTES_EQ(crlfLines({"\"Emails found\",\"Source URLs for email addresses\"",
                               "\"Anna@Shop.test\",\"" + server.url("/a") + "\"",
                               "c@c.test (" + server.url("/c") + ")"}),
                    form->Memo2.text());
    EXPECT_EQ(std::vector<std::string>{"Process complete: 3 emails found"}, messages.shown);
}

// However tall or wide a page is, and however long the address found or the line loaded, the
// window keeps its size and the page scrolls inside the browser's own box.
TEST_F(LoopbackRunTest, NoPageChangesTheSizeOfTheWindowOrTheBrowser) {
    // Each page writes the viewport it was shown in, and the ways it could scroll, into its
    // address: "w768h289y@tall.test" is a page shown at 768 x 289 that scrolled down.
    const std::string report =
        "<script>addEventListener('load', () => { scrollTo(1e6, 1e6);"
        "document.body.insertAdjacentHTML('beforeend', '<p>w' + innerWidth + 'h' + innerHeight"
        " + (scrollX > 0 ? 'x' : '') + (scrollY > 0 ? 'y' : '') + '@' +"
        " location.pathname.slice(1) + '.test</p>'); });</script>";
    std::string tall = "<html><body>" + report;
    for (int i = 0; i < 20000; ++i) {
        tall += "<p>Row " + std::to_string(i) + " of a long article.</p>";
        if (i % 200 == 0)
            tall += "<img loading=\"lazy\" width=\"600\" height=\"400\" src=\"/picture\">";
    }
    server.addPage("/tall", tall + "</body></html>");
    server.addPage("/wide", "<html><body>" + report +
                                "<div style=\"width: 40000px\">wide</div><p style=\"white-space: "
                                "nowrap\">" +
                                std::string(20000, 'w') + "</p></body></html>");
    // An address and a line longer than the status panels hold (no x's: a name of x's alone is a
    // template's stand-in). The address is as long as a mailbox can be: a name of 64 characters
    // and a host of 249.
    const std::string label(63, 'y');
    const std::string longAddress = std::string(64, 'm') + "@" + label + "." + label + "." +
                                    label + "." + std::string(52, 'y') + ".test";
    server.addPage("/long", "<html><body><p>" + longAddress + "</p></body></html>");
    const std::string longLine = server.url("/long") + "?" + std::string(3000, 'q');
    const std::string tallUrl = server.url("/tall"), wideUrl = server.url("/wide");

    form->cbListErrors.set_active(true);
    setUrls(
        {tallUrl, server.url("/a?1"), wideUrl, server.url("/a?2"), longLine, server.url("/a?3")});
    const int windowWidth = form->get_width(), windowHeight = form->get_height();
    std::vector<std::string> changes;
    auto look = [&] {
        const std::pair<const char*, Rect> seen[] = {
            {"window", {0, 0, form->get_width(), form->get_height()}},
            {"client area", boundsIn(form->clientArea(), form->clientArea())},
            {"wb", boundsIn(form->wb.widget(), form->clientArea())},
        };
        const Rect expected[] = {
            {0, 0, windowWidth, windowHeight}, {0, 0, 794, 572}, {8, 248, 768, 289}};
        for (std::size_t i = 0; i < std::size(seen); ++i)
            if (!(seen[i].second == expected[i])) {
                std::ostringstream out;
                PrintTo(seen[i].second, &out);
                std::string change = std::string(seen[i].first) + " at line " +
                                     form->sb.panel(kLineNumberPanel) + ": " + out.str();
                if (std::find(changes.begin(), changes.end(), change) == changes.end())
                    changes.push_back(change);
            }
        return true;
    };
    sigc::connection watch = Glib::signal_timeout().connect(look, 20);
    click(form->ToolButton1);
    watch.disconnect();
    look();

    EXPECT_EQ(std::vector<std::string>{}, changes);
    EXPECT_EQ(794, windowWidth);
    EXPECT_BYTES_EQ(crlfLines({
                        "w768h289y@tall.test (" + tallUrl + ")",
                        "Anna@Shop.test (" + server.url("/a?1") + ")",
                        "w768h289x@wide.test (" + wideUrl + ")",
                        "Anna@Shop.test (" + server.url("/a?2") + ")",
                        longAddress + " (" + longLine + ")",
                        "Anna@Shop.test (" + server.url("/a?3") + ")",
                    }),
                    form->Memo2.text());
}

TEST(ErrorReportTest, ShowsTheMessageWithAFullStopWhenItEndsAboveOne) {
    struct Case {
        std::function<void()> fail;
        const char* shown;
    };
    const Case cases[] = {
        {.fail = [] { throw FileFailure("Cannot write /x/y.csv: No such file or directory"); },
         .shown = "Cannot write /x/y.csv: No such file or directory."},
        {.fail = [] { throw std::runtime_error("Stopped."); }, .shown = "Stopped."},
        {.fail = [] { throw std::runtime_error("Three dots..."); }, .shown = "Three dots..."},
        {.fail = [] { throw std::runtime_error("Ends in a blank "); }, .shown = "Ends in a blank "},
        {.fail = [] { throw 42; }, .shown = "Unknown failure."},
    };
    RecordingMessages reports;
    sigc::connection report = installErrorReport(reports);
    for (const auto& c : cases) {
        // Thrown in a handler the event loop runs; the loop goes on after the report.
        later(c.fail);
        pumpUntil([&] { return !reports.shown.empty(); }, 2s);
        ASSERT_EQ(1u, reports.shown.size()) << c.shown;
        EXPECT_EQ(c.shown, reports.shown[0]);
        reports.shown.clear();
    }
    report.disconnect();
}

}  // namespace
}  // namespace nuvra
