// What the pages of a run fetch: nothing that cannot hold an address (images, media, fonts),
// everything that can (the document, scripts, frames, stylesheets), with the same results
// as when everything is fetched.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/subresources.h"
#include "tests/support/pages.h"
#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"
#include "tests/support/rig.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

constexpr char kDone[] = "Process complete: all errors have been listed";

// A PNG of one pixel: a page whose line is the picture itself must get real image bytes.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx"
    "\x9c\x63\xf8\x0f\x00\x00\x01\x01\x00\x05\x18\xd8N\0\0\0\0IEND\xae\x42\x60\x82",
    69);

void addPages(FixtureServer& s) {
    s.addPage(kCanaryPath, canaryPage());
    s.addPage("/rich",
              "<html><head><link rel=\"stylesheet\" href=\"/style.css\">"
              "<style>@font-face { font-family: Shop; src: url(/shop.woff2); }"
              " p { font-family: Shop; }</style><script src=\"/app.js\"></script></head><body>"
              "<img src=\"/photo.png\" alt=\"shop\">"
              "<video src=\"/clip.mp4\" preload=\"auto\" autoplay muted></video>"
              "<audio src=\"/sound.ogg\" preload=\"auto\"></audio>"
              "<iframe src=\"/frame\"></iframe><p>seen@rich.test</p></body></html>");
    s.addPage("/style.css", "body { color: #333; }", "text/css");
    s.addPage("/app.js", "window.fromScript = 1;", "text/javascript");
    s.addPage("/frame", page("<p>framed</p>"));
    s.addPage("/shop.woff2", "wOF2", "font/woff2");
    s.addPage("/photo.png", kPng, "image/png");
    s.addPage("/clip.mp4", std::string(4096, '\0'), "video/mp4");
    s.addPage("/sound.ogg", std::string(4096, '\0'), "audio/ogg");
    // Sites that show their address only once a picture has failed (or loaded) are rare,
    // but a blocked picture must not leave them with nothing.
    s.addPage("/after-picture",
              page("<img src=\"/missing.png\" onerror=\"document.body.insertAdjacentHTML("
                   "'beforeend', '<p>' + ['late', 'picture.test'].join('@') + '</p>')\">"
                   "<p>the address follows</p>"));
    s.addPage("/missing.png", "", "image/png");
}

struct Case {
    const char* name;
    Subresources kind;
    // Subresources the server must see for the pages, and those it must not.
    std::vector<const char*> fetched;
    std::vector<const char*> notFetched;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

// Every page must give the same lines whatever is fetched; fetching everything shows that
// the pages do ask for what the default leaves out.
const Case kCases[] = {
    {.name = "MarkupOnly",
     .kind = Subresources::MarkupOnly,
     .fetched = {"/style.css", "/app.js", "/frame"},
     .notFetched = {"/photo.png", "/shop.woff2", "/clip.mp4", "/sound.ogg", "/missing.png"}},
    {.name = "Everything",
     .kind = Subresources::All,
     .fetched = {"/style.css", "/app.js", "/frame", "/photo.png", "/shop.woff2", "/clip.mp4",
                 "/sound.ogg", "/missing.png"},
     .notFetched = {}},
};

class SubresourceTest : public testing::TestWithParam<Case> {};

TEST_P(SubresourceTest, OnlyWhatCanHoldMarkupIsFetchedAndTheResultsStay) {
    const Case& c = GetParam();
    Harness h;
    addPages(h.server);
    h.wb.setSubresources(c.kind);
    // Every line on a fresh web process: the filter must reach each new one, long after its
    // store has gone from the disk.
    h.wb.setProcessRenewal({.afterLines = 1, .settleLines = 0, .growthKb = 0});
    // Each test runs in a process of its own, whose filter is still compiling when the first
    // line is sent: that line must wait for it.
    const std::vector<std::string> lines = {h.server.url("/rich"), h.server.url("/after-picture"),
                                            h.server.url(kCanaryPath)};
    std::set<pid_t> webProcesses;
    RunOptions options;
    options.afterLine = [&](int) {
        for (const auto& p : descendants(getpid()))
            if (kindOf(p.name) == "web") webProcesses.insert(p.pid);
    };
    auto outcome = h.run(lines, options);
    EXPECT_GT(webProcesses.size(), 1u) << "no line had a fresh web process";
    EXPECT_EQ(outcome.results, (std::vector<std::string>{
                                   "seen@rich.test (" + lines[0] + ")",
                                   "late@picture.test (" + lines[1] + ")",
                                   "canary@fixture.test (" + lines[2] + ")",
                               }))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();

    // Media may start loading a moment after the page's own load has ended: whatever is
    // fetched is there within a few seconds, and by then anything blocked would be too.
    auto seen = [&] {
        for (const char* path : c.fetched)
            if (h.server.hits(path) == 0) return false;
        return true;
    };
    for (int i = 0; i < 50 && !seen(); ++i) std::this_thread::sleep_for(100ms);
    for (const char* path : c.fetched) EXPECT_GT(h.server.hits(path), 0) << path;
    for (const char* path : c.notFetched) EXPECT_EQ(h.server.hits(path), 0) << path;

    // A line to a picture or a video is a document of its own, and ends as it always did.
    auto asPages = h.run({h.server.url("/photo.png"), h.server.url("/clip.mp4")});
    EXPECT_EQ(asPages.results, (std::vector<std::string>{
                                   "No email found here (" + h.server.url("/photo.png") + ")",
                                   "No email found here (" + h.server.url("/clip.mp4") + ")",
                               }))
        << asPages.text();
    EXPECT_EQ(asPages.messages, std::vector<std::string>{kDone}) << asPages.text();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SubresourceTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// While the parser waits for a slow script, the browser fetches what follows ahead of it;
// when the parser gets there, what was fetched must be used, not asked for again. Real sites
// put a slow library first on most pages, and each second fetch costs a line a round trip.
TEST(SubresourceTest, WhatIsFetchedAheadOfTheParserIsFetchedOnce) {
    Harness h;
    h.server.addRoute("/slow.js", [](const Request&, Reply& reply) {
        std::this_thread::sleep_for(500ms);
        reply.send(Reply::full(200, "text/javascript", "window.slow = 1;"));
    });
    const std::vector<std::string> ahead = {"/after.js", "/after.css", "/late.js", "/frame"};
    h.server.addPage("/after.js", "window.after = 1;", "text/javascript");
    h.server.addPage("/after.css", "p { color: #333; }", "text/css");
    h.server.addPage("/late.js", "window.late = 1;", "text/javascript");
    h.server.addPage("/frame", page("<p>framed</p>"));
    h.server.addPage("/ahead",
                     "<html><head><script src=\"/slow.js\"></script>"
                     "<script src=\"/after.js\"></script>"
                     "<link rel=\"stylesheet\" href=\"/after.css\"></head><body>"
                     "<p>once@ahead.test</p><iframe src=\"/frame\"></iframe>"
                     "<script src=\"/late.js\"></script></body></html>");
    const std::vector<std::string> lines = {h.server.url("/ahead"), h.server.url("/ahead?again")};
    auto outcome = h.run(lines);
    EXPECT_EQ(outcome.results, (std::vector<std::string>{
                                   "once@ahead.test (" + lines[0] + ")",
                                   "once@ahead.test (" + lines[1] + ")",
                               }))
        << outcome.text();
    // Each line fetches each of them once: nothing is kept from the line before (the
    // replies say nothing of caching), and nothing is asked for twice.
    EXPECT_EQ(h.server.hits("/slow.js"), 2);
    for (const auto& path : ahead) EXPECT_EQ(h.server.hits(path), 2) << path;
}

}  // namespace
}  // namespace nuvra::test
