// Pages that leave for an address another program would open, during their load or late,
// when the run has already moved on: every later line must still be read as its own page.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_home.h"
#include "tests/support/rig.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

constexpr char kDone[] = "Process complete: all errors have been listed";
constexpr int kFollowers = 3;

struct LateCase {
    const char* name;
    // Script that leaves the page; "ADDR" stands for the address it leaves for.
    const char* leave;
    // When it runs: kWhileLoading, kWhenNextIsAsked, or this many milliseconds after load.
    int delayMs;
};

constexpr int kWhileLoading = -1;
// Once the run's next page has been asked of the server, while that page is on its way.
constexpr int kWhenNextIsAsked = -2;

std::ostream& operator<<(std::ostream& out, const LateCase& c) {
    return out << c.name;
}

std::string when(const LateCase& c, const std::string& script) {
    if (c.delayMs == kWhileLoading) return "<script>" + script + "</script>";
    if (c.delayMs == kWhenNextIsAsked)
        return "<script>fetch('/gate').then(() => {" + script + "});</script>";
    return "<script>addEventListener('load', () => setTimeout(() => {" + script + "}, " +
           std::to_string(c.delayMs) + "));</script>";
}

std::string leaving(const LateCase& c) {
    std::string script = c.leave;
    const std::string key = "ADDR";
    if (auto at = script.find(key); at != std::string::npos)
        script.replace(at, key.size(), "mailto:z@y.example");
    return "<!DOCTYPE html><html><body><p>first@late.test</p>"
           "<a id=m href=\"mailto:z@y.example\">mail</a>" +
           when(c, script) + "</body></html>";
}

const char* const kLocation = "location.href = 'ADDR';";
const char* const kClick =
    "document.getElementById('m').href = 'ADDR'; "
    "document.getElementById('m').click();";
const char* const kFrame =
    "const f = document.createElement('iframe'); f.src = 'ADDR'; "
    "document.body.appendChild(f);";
const char* const kOpen = "window.open('ADDR');";
// What a new user met: a package address, a clicked mail link and a mail address, in a row.
const char* const kAll =
    "location.href = 'apt:cowsay'; document.getElementById('m').click(); "
    "location.href = 'ADDR';";

// A page of this site: its own address must never be taken for the next line's.
const char* const kWebAddress = "location.href = '/elsewhere';";

const LateCase kLateCases[] = {
    {.name = "LocationWhileLoading", .leave = kLocation, .delayMs = kWhileLoading},
    {.name = "LocationAfter300ms", .leave = kLocation, .delayMs = 300},
    {.name = "LocationAfter1200ms", .leave = kLocation, .delayMs = 1200},
    {.name = "LocationWhenNextIsAsked", .leave = kLocation, .delayMs = kWhenNextIsAsked},
    {.name = "ClickWhileLoading", .leave = kClick, .delayMs = kWhileLoading},
    {.name = "ClickAfter300ms", .leave = kClick, .delayMs = 300},
    {.name = "ClickAfter1200ms", .leave = kClick, .delayMs = 1200},
    {.name = "ClickWhenNextIsAsked", .leave = kClick, .delayMs = kWhenNextIsAsked},
    {.name = "FrameWhileLoading", .leave = kFrame, .delayMs = kWhileLoading},
    {.name = "FrameAfter300ms", .leave = kFrame, .delayMs = 300},
    {.name = "FrameAfter1200ms", .leave = kFrame, .delayMs = 1200},
    {.name = "OpenWhileLoading", .leave = kOpen, .delayMs = kWhileLoading},
    {.name = "OpenAfter300ms", .leave = kOpen, .delayMs = 300},
    {.name = "OpenAfter1200ms", .leave = kOpen, .delayMs = 1200},
    {.name = "AllThreeWhileLoading", .leave = kAll, .delayMs = kWhileLoading},
    {.name = "AllThreeAfter1200ms", .leave = kAll, .delayMs = 1200},
    {.name = "AllThreeWhenNextIsAsked", .leave = kAll, .delayMs = kWhenNextIsAsked},
    {.name = "WebAddressAfter1200ms", .leave = kWebAddress, .delayMs = 1200},
    {.name = "WebAddressWhenNextIsAsked", .leave = kWebAddress, .delayMs = kWhenNextIsAsked},
};

class LateNavigationTest : public testing::TestWithParam<LateCase> {};

TEST_P(LateNavigationTest, EveryLaterLineIsReadAsItsOwnPage) {
    Harness h;
    h.server.addPage("/leaving", leaving(GetParam()));
    h.server.addPage("/elsewhere", "<p>elsewhere@late.test</p>");
    // The gate opens when the next page is asked for, and that page comes slowly, so that the
    // page left behind navigates while the run's next navigation is on its way.
    auto asked = std::make_shared<std::atomic<bool>>(false);
    h.server.addRoute("/gate", [asked](const Request&, Reply& reply) {
        for (int i = 0; i < 2000 && !*asked; ++i) std::this_thread::sleep_for(10ms);
        reply.send(Reply::full(200, "text/plain", "open"));
    });
    std::vector<std::string> lines{h.server.url("/leaving")};
    std::vector<std::string> expected{"first@late.test (" + lines[0] + ")"};
    for (int i = 0; i < kFollowers; ++i) {
        const std::string path = "/next" + std::to_string(i);
        const std::string body = "<!DOCTYPE html><html><body><p>next" + std::to_string(i) +
                                 "@late.test</p></body></html>";
        h.server.addRoute(path, [asked, body](const Request&, Reply& reply) {
            *asked = true;
            std::this_thread::sleep_for(300ms);
            reply.send(Reply::full(200, "text/html", body));
        });
        lines.push_back(h.server.url(path));
        expected.push_back("next" + std::to_string(i) + "@late.test (" + lines.back() + ")");
    }

    const std::string launchedBefore = schemeRecorderLog();
    auto outcome = h.run(lines);

    EXPECT_EQ(outcome.results, expected) << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
    EXPECT_EQ(schemeRecorderLog(), launchedBefore);
}

INSTANTIATE_TEST_SUITE_P(Pages, LateNavigationTest, testing::ValuesIn(kLateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvra::test
